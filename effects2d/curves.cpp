// "INVERT", "POSTERIZE" and "ADJUST_CURVES": transfer curves into g_colorLut.
#include "effects2d/curves.h"

#include <algorithm>
#include <cmath>

#include "effects2d/color_lut.h"
#include "effects2d/fx_params.h"
#include "effects2d/fx_pass.h"
#include "runtime/saturate.h"

namespace {

constexpr float PI_ROUGH = 3.1415f;  // the curves' own constant; stored shows look as they did

// Table entries are bytes, so a float is held to 0..255 before the cast, which would otherwise be
// undefined outside that range.
uint8_t Byte(float v) { return static_cast<uint8_t>(SatTruncClamp(v, 0, 255)); }

// Component c of a per-channel parameter, or x when "3D params" is off.
int Component(const EffectInstance* e, int perChannelParam, int c) {
    return FxParam(e, perChannelParam) > 0.5f ? c : 0;
}

// Shared body of the three effects. A mode other than MODE_RUN, or a null instance, returns TRUE
// with the table untouched. The phase moves on before the table is built from it; a negative phase
// index means the effect has none.
int Run(int mode, EffectInstance* instance, void (*table)(const EffectInstance*), int phase, int speed) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    if (phase >= 0) ParamAdvancePhase(instance, phase, speed);
    table(instance);
    return FxLutApply(instance->inputs[0], instance->output);
}

}  // namespace

int FxInvertCurve(float x, const FxCurveShape& shape) {
    if (!std::isfinite(x)) x = 0.0f;
    // Folds x into one 512-wide period, 0..512, and then into a triangle: 0 gives 0, 256 gives
    // 256, 300 gives 212.
    x = std::remainder(x - 256.0f, 512.0f) + 256.0f;
    const float y = 256.0f - std::fabs(x - 256.0f);
    const float s0 = shape.slope0, s1 = shape.slope1;
    // The cubic f has f(0) = 0, f(1) = 1 and the slopes s0 and s1 at its ends. With both slopes 1,
    // a and b are 0 and f(t) = t.
    const float a = s0 + s1 - 2.0f, b = 3.0f - 2.0f * s0 - s1;
    auto f = [&](float t) { return ((a * t + b) * t + s0) * t; };
    float out;
    // With mirror, f bends the lower half and its point reflection the upper; both give 128 at y =
    // 128, so the halves meet. A peak of 256 is held to 255.
    if (!shape.mirror)
        out = 256.0f * f(y / 256.0f);
    else if (y < 128.0f)
        out = 128.0f * f(y / 128.0f);
    else
        out = 256.0f - 128.0f * f((256.0f - y) / 128.0f);
    return SatTruncClamp(out, 0, 255);
}

void FxLutNormalize() {
    for (auto& plane : g_colorLut) {
        int lo = 255, hi = 0;
        for (uint8_t v : plane) lo = std::min<int>(lo, v), hi = std::max<int>(hi, v);
        // Also keeps the division below from a zero span. With lo 50 and hi 200, an entry of 125
        // becomes 75 * 255 / 150 = 127.
        if (hi <= lo) continue;
        for (uint8_t& v : plane) v = static_cast<uint8_t>((v - lo) * 255 / (hi - lo));
    }
}

void FxInvertTable(const EffectInstance* e) {
    const bool normalise = FxParam(e, INVERT_NORMALISE) > 0.5f;
    for (int c = 0; c < 3; c++) {
        const int k = Component(e, INVERT_PER_CHANNEL, c);
        const float s = FxParam(e, INVERT_STRENGTH, k), p = FxParam(e, INVERT_POSITION, k) - 0.5f;
        FxCurveShape shape;
        shape.mirror = SatTrunc(FxParam(e, INVERT_MIRROR));
        shape.slope0 = s * FxParam(e, INVERT_D0, k) + 1.0f;
        shape.slope1 = s * FxParam(e, INVERT_D1, k) + 1.0f;
        // Strength 0 gives slopes 1 and no shift, so entry i stays i. Strength 1 at position 1
        // shifts by 256, the falling side of the triangle: a full inversion.
        const float shift = s * p * 512.0f;
        for (int i = 0; i < 256; i++) g_colorLut[c][i] = static_cast<uint8_t>(FxInvertCurve(i + shift, shape));
    }
    if (normalise) FxLutNormalize();
}

void FxPosterizeTable(const EffectInstance* e) {
    for (int c = 0; c < 3; c++) {
        const int k = Component(e, POSTER_PER_CHANNEL, c);
        const float s = FxParam(e, POSTER_STRENGTH, k);
        const float step = std::exp2(9.0f * FxFinite(FxParam(e, POSTER_STEP, k)));
        const float pz = FxParam(e, POSTER_PHASE, k) / 2, bb = FxParam(e, POSTER_BIAS, k) / 2;
        for (int i = 0; i < 256; i++) {
            const float t = (i - 128) / step + pz;
            // Takes the fraction off t, leaving the step's number. With step 64 and no phase or
            // bias, i = 200 gives t = 1.125, r = 1 and level 1.5 * 64 + 128 = 224, the middle of
            // its step.
            const float r = t - (std::remainder(t - 0.5f, 1.0f) + 0.5f);
            const int level = SatTruncClamp((r - pz + bb + 0.5f) * step + 128.0f, 0, 255);
            // A negative strength overshoots the ramp: the entry stays a byte.
            g_colorLut[c][i] = Byte(i * (1 - s) + level * s);
        }
    }
}

void FxAdjustCurvesTable(const EffectInstance* e) {
    for (int c = 0; c < 3; c++) {
        const float s = FxParam(e, CURVES_STRENGTH, c), d = FxParam(e, CURVES_DENSITY, c);
        const float p = FxParam(e, CURVES_PHASE, c);
        for (int i = 0; i < 256; i++) {
            // The sine spans about 0..254 and strength blends it with the plain ramp. Density 1
            // puts about five periods across the table, and a phase change of 1 also moves it
            // about five.
            const float v = 127.0f * s * (1.0f + std::sin(10.0f * PI_ROUGH * (d * i / 256.0f + p))) + (1 - s) * i;
            g_colorLut[c][i] = Byte(v);
        }
    }
}

int FxInvert(int mode, EffectInstance* instance) { return Run(mode, instance, FxInvertTable, -1, -1); }
int FxPosterize(int mode, EffectInstance* instance) {
    return Run(mode, instance, FxPosterizeTable, POSTER_PHASE, POSTER_SPEED);
}
int FxAdjustCurves(int mode, EffectInstance* instance) {
    return Run(mode, instance, FxAdjustCurvesTable, CURVES_PHASE, CURVES_SPEED);
}
