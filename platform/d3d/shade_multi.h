// The pixel loop of the states the specialised single-stage loops leave to the generic one:
// two texture stages (ADD, SUBTRACT, MODULATE, ... of CURRENT and TEXTURE), the alpha taken
// from the texture factor, frame blends with constant factors (SRCALPHA / ZERO, ONE / SRCALPHA,
// ...), a specular colour added, colour-keyed textures. It works a span in short runs, stage by
// stage, four pixels at a time, with the arithmetic of the generic loop.
#pragma once

#include "platform/d3d/raster.h"

namespace d3dsoft {

// The loop for the prim's state, or null when it is not one this loop reproduces exactly
// (the caller then keeps the generic loop). Sets p.rows and p.constAlpha as PickSpanFn does.
SpanFn PickSpanFnMulti(const DrawCtx& ctx, Prim& p);

}  // namespace d3dsoft
