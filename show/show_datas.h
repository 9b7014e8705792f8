// The names under which a show's referenced files are copied into its "Datas" folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/types.h"

// The largest file copied into a data folder.
constexpr uint32_t SHOW_DATAS_COPY_MAX = 256u << 20;

// The bare file name of path (after its last "\" or "/") when it is one safe path component:
// not empty, not "." or "..", no ":" and no control characters. Otherwise the empty-slot
// mark "--empty--." is stored and FALSE returned, so nothing is ever written outside the
// folder.
BOOL ShowDatasName(const char* path, char* out, size_t capacity);

// The folder of a show file's path with its trailing backslash, followed by "Datas\".
void ShowDataFolderOf(const char* file, char* out);

// Copies one referenced file into the data folder beside the show being written, through a
// temporary file, under the bare name. FALSE (nothing written) leaves the reference to be
// stored as empty.
BOOL ShowCopyIntoDatas(const char* source, const char* bare);
