// The cross-channel colour effects "LinearColor" (an affine colour transform baked into the
// nine mix tables) and "PALETTA" (per-channel palettes from the built-in set, a texture row,
// palette files or a pipe array, applied by luminance, per channel or across channels).
// Both work on plain textures through the appliers of color_lut.h. Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

struct EffectInstance;

constexpr int EFFECT_TYPE_LINEARCOLOR = 1;
constexpr int EFFECT_TYPE_PALETTA = 5;

enum : int {
    LINCOL_POSE = 0, LINCOL_CONTRAST = 1, LINCOL_HUE = 2, LINCOL_SATURATION = 3, LINCOL_SPACE = 4,
    LINCOL_PER_CHANNEL = 5, LINCOL_GREY = 6,
};
enum : int {
    PAL_STRENGTH = 0, PAL_CHOICE = 1, PAL_DENSITY = 2, PAL_ROT_POS = 3, PAL_ROT_SPEED = 4, PAL_COLOURS = 5,
    PAL_TEXTURE = 6, PAL_FILES = 7, PAL_MODE = 8, PAL_SOURCE = 9, PAL_INVERSE = 10, PAL_PER_CHANNEL = 11,
};
enum : int { PAL_MODE_LUMA = 0, PAL_MODE_CHANNELS = 1, PAL_MODE_TRI = 2 };
enum : int { PAL_SOURCE_BUILTIN = 0, PAL_SOURCE_TEXTURE = 1, PAL_SOURCE_FILES = 2 };

int FxLinearColor(int mode, EffectInstance* instance);
int FxPalette(int mode, EffectInstance* instance);

// An affine colour transform on row vectors: v -> v M + t, colours in 0..1.
struct ColorXform {
    float m[3][3];
    float t[3];
};
// The transform "LinearColor" builds from its parameters and state words.
ColorXform FxLinearColorXform(const EffectInstance* instance);
// g_mixTables := the transform (quarter units, entry = trunc(4 (i M[c][k] + 85 t[k]))).
void FxMixTablesFromXform(const ColorXform& x);

// The palette tables of "PALETTA": out[ch][c][j] for input channel ch, output channel c and
// level j (0..255 floats), for the current parameters. texRows: per channel the texture-input
// row the caller copied out (texWidth pixels of texFormat), or null (or texRows null) where
// the ramp stands in.
struct PaletteTables {
    float out[3][3][256];
};
void FxPaletteTables(const EffectInstance* instance, const uint8_t* const texRows[3], int texFormat, int texWidth,
                     PaletteTables* result);
