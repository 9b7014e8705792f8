// Small shows built in code, for tests and demonstrations.
#pragma once

#include "runtime/types.h"

// Builds the named show into the lines ("sources": a "~_SOURCE" in LINE 1 and another in
// LINE 2, each on its line's first playlist item, crossfader at the middle; "clips": the
// same with the generated clip playing in LINE 1). FALSE for an unknown
// name or when an effect cannot be placed.
BOOL EngineDemoBuild(const char* name);
