// Registration of the effect and pipe types and the three lines.
#pragma once

#include <cstdint>

#include "runtime/types.h"

// MODE_INIT registers the effect types, then the pipe types, and makes the three lines with
// six groups each; MODE_SHUTDOWN frees every instance and template it made, so a second
// start-up registers afresh.
BOOL WinGui(int mode);

// Texture format of the render targets and panel textures: R5G6B5 (2) on a 16-bit display,
// else A8R8G8B8 (16).
extern int32_t g_targetFormat;
