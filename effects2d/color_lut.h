// Colour lookup tables: the shared CPU appliers of the colour effects (per-channel tables,
// the cross-channel mix tables, the grey copy and the luminance-to-palette map) and the
// palette files. Each applier maps src into dst, which must have the same size and format;
// R5G6B5 and A8R8G8B8 are processed, other formats are left unchanged. Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr int PALETTE_BYTES = 768;  // red[256], green[256], blue[256]

extern uint8_t g_colorLut[3][256];
extern uint8_t g_pendingLut[3][256];  // tables left pending since the last pixel pass
extern int16_t g_mixTables[3][3][256];  // [input channel][output channel][value], quarter units
extern uint8_t g_palettes[10][PALETTE_BYTES];

void FxLutReset();  // the pending table := identity
BOOL FxLutApply(int src, int dst);
BOOL FxColorMixApply(int src, int dst);
BOOL FxGrayCopy(int src, int dst);
BOOL FxPaletteMapLuma(int src, int dst, const uint8_t* palette, int offset);
BOOL PaletteLoad(uint8_t* buffer, const char* path);  // exactly 768 bytes; a shorter file fails
BOOL PaletteSave(const uint8_t* buffer, const char* path);
