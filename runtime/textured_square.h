// A texture slot drawn as an alpha-blended square over a whole render target (depth 0.8,
// reciprocal w 1.25), the texture's alpha over what the target holds. The live system
// draws its quads through TexDrawQuad; this one is for tools and tests. Render thread.
#pragma once

#include <cstdint>

#include "runtime/types.h"

// source: a texture slot; target: a slot or -3 (the back buffer). The blend states are
// set for the draw and put back to the device's defaults after it (blending off, ONE / ONE).
BOOL TexDrawSquareBlended(int source, int target, uint32_t diffuse);
