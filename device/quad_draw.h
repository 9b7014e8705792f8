// Drawing a texture slot as one target-filling quad (the basic picture move of the
// system), and into a pixel rectangle. Render thread only.
#pragma once

#include <cstdint>

#include "effects2d/fx_device.h"
#include "runtime/types.h"

// The four strip vertices TexDrawQuad draws for a target of (width, height) pixels:
// r = height / width, divided by the source's content aspect on the back buffer; the
// source band v = m .. 1 - m (m = 0.5 - r / 2); both coordinates shifted by
// texalign / sourceWidth.
void TexQuadVertices(float width, float height, bool backBuffer, float sourceAspect, float sourceWidth, float texalign,
                     uint32_t diffuse, uint32_t specular, TlVertex out[4]);

BOOL TexDrawQuad(int source, int target, uint32_t diffuse, uint32_t specular);
BOOL TexDrawQuadRect(int source, int target, uint32_t diffuse, uint32_t specular, float x1, float y1, float x2, float y2);
