// The pixel loop of inverted GUI text into a 32-bit target: the complemented texel of an
// R5G6B5 texture (the font), point sampled, modulated by one colour, not blended. Four
// pixels at a time, with the arithmetic of the per-pixel loop it stands in for (the
// complement of an expanded 5- or 6-bit channel, then MODULATE rounded as Mul255). Any
// pool worker may run it.
#pragma once

#include "platform/d3d/raster.h"

namespace d3dsoft {

// PickSpanFn's loop for a prim of one colour whose stage reads ~TEXTURE x DIFFUSE, point
// sampled, from an R5G6B5 texture without alpha pixels into an X8R8G8B8 target, unblended.
void ShadeSpanInverted565(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1);

}  // namespace d3dsoft
