// DirectDraw copies and colour fills between textures and the display surfaces.
// Colours are raw pixel values of the target's format. Single-threaded.
#pragma once

#include <cstdint>

#include "platform/ddraw/ddraw.h"
#include "runtime/types.h"

// Copies (left, top)-(right, bottom) of slot `source` to the same place in slot `target`.
BOOL TexBltFast(int source, int target, int left, int top, int right, int bottom);
// Scaled copy between any two surfaces.
BOOL TexBltRect(IDirectDrawSurface7* source, IDirectDrawSurface7* target, int sx, int sy, int sw, int sh, int tx, int ty,
                int tw, int th);
// Scaled copy of the whole of slot a into the whole of slot b.
BOOL TexBlt(int a, int b);
// The whole of slot b, scaled down, into each mip level of slot a.
BOOL TexCopyMips(int a, int b);
// Colour fill of a whole surface: -3 the back buffer, -7 the GUI off-screen surface,
// otherwise a texture slot. Always TRUE.
BOOL TexFill(int id, uint32_t color);
// Colour fill of (x, y)-(x + width, y + height) of a surface.
BOOL TexFillRect(IDirectDrawSurface7* surface, int x, int y, int width, int height, uint32_t color);
