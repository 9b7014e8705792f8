// The 3D engine's start-up: built-in objects and camera defaults.
#pragma once

#include "runtime/types.h"

BOOL OxlaInit();
