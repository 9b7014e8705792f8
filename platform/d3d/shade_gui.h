// Pixel loops of the states the panel GUI draws a lot of into a 32-bit target, four pixels
// at a time with the arithmetic of the per-pixel loops they stand in for: text (the texel
// of an R5G6B5 font, or its complement, point sampled, modulated by one colour: the expanded
// 5- or 6-bit channel or its complement, then MODULATE rounded as Mul255) and
// half-transparent flat rectangles (one colour blended SRCALPHA / INVSRCALPHA, rounded as
// BlendSrcAlpha). Any pool worker may run them.
#pragma once

#include "platform/d3d/raster.h"

namespace d3dsoft {

// PickSpanFn's loop for a prim of one colour whose stage reads ~TEXTURE x DIFFUSE, point
// sampled, from an R5G6B5 texture without alpha pixels into an X8R8G8B8 target, unblended.
void ShadeSpanInverted565(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1);
// The same without the complement: TEXTURE x DIFFUSE (plain text and skin sprites).
void ShadeSpanModulate565(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1);
// PickSpanFn's loop for a prim of one colour whose stage selects DIFFUSE, blended SRCALPHA /
// INVSRCALPHA at the prim's constant alpha, into an X8R8G8B8 target.
void ShadeSpanFlatBlend(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1);

}  // namespace d3dsoft
