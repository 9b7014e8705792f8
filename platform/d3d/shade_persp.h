// The pixel loop of perspective-correct textured draws straight into a target (meshes of
// small triangles with per-vertex rhw, no depth test): one stage selecting the texture.
#pragma once

#include "platform/d3d/raster.h"

namespace d3dsoft {

// The loop for the prim's state, or null when it is not one this loop reproduces exactly.
// Sets p.rows as PickSpanFn does.
SpanFn PickSpanFnPersp(const DrawCtx& ctx, Prim& p);

// Whether the loop may take 256-bit lanes where the processor has them (the default: yes),
// so that tests can compare both forms; returns whether it will.
bool PerspAllowWide(bool allow);

}  // namespace d3dsoft
