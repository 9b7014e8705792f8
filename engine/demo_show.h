// Small shows built in code, for tests and demonstrations.
#pragma once

#include "runtime/types.h"

// Builds the named show into the lines ("sources": a "~_SOURCE" in LINE 1 and another in
// LINE 2, each on its line's first picture, crossfader at the middle). FALSE for an unknown
// name or when an effect cannot be placed.
BOOL EngineDemoBuild(const char* name);
