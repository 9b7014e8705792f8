// Software drawing into a locked surface: rectangle fill, a scaled and colour-masked copy
// from a texture's pixels, lines and a rectangle outline, on 16-bit (5-6-5) or 32-bit
// (0x00RRGGBB) pixels. The caller sets the state below and holds the target's lock.
// Every routine stays inside the clip rectangle (0, 0)-(clip width, clip height).
#pragma once

#include <cstdint>

#include "runtime/types.h"

extern uint8_t* g_swTarget;       // the locked target's pixels
extern int g_swTargetPitch;       // bytes per row of a 16-bit target; a 32-bit target's rows are twice that
extern int g_swClipWidth, g_swClipHeight;
extern const uint8_t* g_swSource;  // the locked source texture's pixels
extern int g_swSourceShift;       // source rows are 1 << shift pixels long
extern int g_swSourceWidth, g_swSourceHeight;  // copies read only rows 0..height - 1; 0 height: no copy
extern int g_swSourceFormat;      // 2 = 5-6-5, anything else 32-bit
extern int g_guiBpp;              // depth of the GUI window's surface (lines, copies)

BOOL SwFillRect(int x1, int y1, int x2, int y2, uint32_t color);  // depth from g_displayBpp
void SwBlitClipped(int sx, int sy, int sw, int sh, int tx, int ty, int tw, int th, uint32_t mask);
void SwBlitScaled(int sx, int sy, int sw, int sh, int tx, int ty, int tw, int th, uint32_t mask);
void SwVLine(int x, int y1, int y2, uint32_t color);
void SwHLine(int x1, int x2, int y, uint32_t color);
void SwRect(int x1, int y1, int x2, int y2, uint32_t color);
