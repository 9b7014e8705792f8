// The Direct3D device layer.
#pragma once

#include "runtime/types.h"

BOOL Direct3DInit(int mode);
