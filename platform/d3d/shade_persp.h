// The pixel loop of perspective-correct textured draws straight into a target (meshes of
// small triangles with per-vertex rhw, no depth test): one stage selecting the texture.
#pragma once

#include "platform/d3d/raster.h"

namespace d3dsoft {

// The loop for the prim's state, or null when it is not one this loop reproduces exactly.
// Sets p.rows as PickSpanFn does.
SpanFn PickSpanFnPersp(const DrawCtx& ctx, Prim& p);

}  // namespace d3dsoft
