// The names under which a show's referenced files are copied into its "Datas" folder.
#pragma once

#include <cstddef>

#include "runtime/types.h"

// The bare file name of path (after its last "\" or "/") when it is one safe path component:
// not empty, not "." or "..", no ":" and no control characters. Otherwise the empty-slot
// mark "--empty--." is stored and FALSE returned, so nothing is ever written outside the
// folder.
BOOL ShowDatasName(const char* path, char* out, size_t capacity);
