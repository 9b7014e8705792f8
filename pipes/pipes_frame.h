// The controller network's frame.
#pragma once

#include "runtime/types.h"

BOOL PipesFrame(int mode);
