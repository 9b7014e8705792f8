// The 2D start-up: palettes and colour tables, ending with the effect manager's main
// initialisation.
#pragma once

#include "runtime/types.h"

BOOL VemuInit();
