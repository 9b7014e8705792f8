// Three drawings for checking textures and texel alignment by eye. No effect uses them.
#pragma once

#include "runtime/types.h"

// `count` 2 x 2 sparkles in colours of palette 0 at random places of an A8R8G8B8 texture.
BOOL FxTestSparkles(int tex, int count);
// One 0xFF55AA pixel at (W / 2 + 11, H / 2 + 11) of an A8R8G8B8 texture (its phase stays 0).
BOOL FxTestDot(int tex, int a, int b);
// A white-and-black corner pattern in tex, its top-left 1/128 magnified over the target dst.
BOOL FxTestTexelAlign(int tex, int dst);
