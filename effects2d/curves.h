// The curve effects "INVERT", "POSTERIZE" and "ADJUST_CURVES": each fills the per-channel
// table g_colorLut with one transfer curve per channel and hands it to FxLutApply (which
// leaves it pending when a "LinearColor" follows). Render thread only.
#pragma once

#include "runtime/types.h"

struct EffectInstance;

constexpr int EFFECT_TYPE_INVERT = 2;
constexpr int EFFECT_TYPE_POSTERIZE = 3;
constexpr int EFFECT_TYPE_ADJUST_CURVES = 4;

// Registration positions.
enum : int {
    INVERT_STRENGTH = 0, INVERT_POSITION = 1, INVERT_NORMALISE = 2, INVERT_MIRROR = 3, INVERT_D0 = 4, INVERT_D1 = 5,
    INVERT_PER_CHANNEL = 6,
};
enum : int {
    POSTER_STRENGTH = 0, POSTER_STEP = 1, POSTER_PHASE = 2, POSTER_SPEED = 3, POSTER_BIAS = 4, POSTER_PER_CHANNEL = 5,
};
enum : int { CURVES_STRENGTH = 0, CURVES_DENSITY = 1, CURVES_PHASE = 2, CURVES_SPEED = 3 };

int FxInvert(int mode, EffectInstance* instance);
int FxPosterize(int mode, EffectInstance* instance);
int FxAdjustCurves(int mode, EffectInstance* instance);

// The table builders the render functions use (plane c of g_colorLut), for the tests.
void FxInvertTable(const EffectInstance* instance);
void FxPosterizeTable(const EffectInstance* instance);
void FxAdjustCurvesTable(const EffectInstance* instance);

// The bent triangle wave of "INVERT": x in input levels, shifted; result 0..255.
struct FxCurveShape {
    int mirror;
    float slope0, slope1;
};
int FxInvertCurve(float x, const FxCurveShape& shape);
// Stretches each plane of g_colorLut to span 0..255 (a constant plane is left alone).
void FxLutNormalize();
