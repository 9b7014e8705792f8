// The filter effects "~_BLUR", "~CONTOUR  ", "~GLOWING_EDGES" and "~FIND_EDGES", built from
// the pass routines of fx_pass.h on the two scratch targets of the pool (s0, s1), which
// every call overwrites. Their outputs are render targets. Render thread only.
#pragma once

#include "runtime/types.h"

struct EffectInstance;

constexpr int EFFECT_TYPE_BLUR = 6;
constexpr int EFFECT_TYPE_CONTOUR = 7;
constexpr int EFFECT_TYPE_GLOWING_EDGES = 8;
constexpr int EFFECT_TYPE_FIND_EDGES = 9;

enum : int { BLUR_STRENGTH = 0, BLUR_EXTRA = 1, BLUR_STAGES = 2 };
enum : int { CONTOUR_STRENGTH = 0, CONTOUR_WIDTH = 1 };
enum : int { GLOW_STRENGTH = 0, GLOW_SHIFT = 1 };
enum : int { FIND_STRENGTH = 0, FIND_BIAS = 1, FIND_SHIFT = 2, FIND_GAIN = 3, FIND_ROT_POS = 4, FIND_ROT_SPEED = 5 };

int FxBlur(int mode, EffectInstance* instance);
int FxContour(int mode, EffectInstance* instance);
int FxGlowingEdges(int mode, EffectInstance* instance);
int FxFindEdges(int mode, EffectInstance* instance);

// How a blur of radius srcWidth x e x x / 16 texels is drawn with n stages: straight, or
// reduced by f into s1, blurred there with radius r, and expanded back. passes counts the
// shifted pass pairs.
struct BlurPlan {
    bool shrink;
    float f;  // reduction, 1 without a shrink
    float r;  // radius of the shifted passes, texels of the (reduced) picture
    int passes;
};
BlurPlan FxBlurPlan(float srcWidth, float e, float x, int n);

BOOL FxBlurDraw(int src, int dst, int s0, int s1, float e, float x, int n);
BOOL FxContourDraw(int src, int dst, int s0, int s1, float k, float w);
BOOL FxGlowingEdgesDraw(int src, int dst, float e, float t, int s0, int s1);
BOOL FxFindEdgesDraw(int src, int dst, int s0, int s1, float e, float angle, float b, float t, float m);

// The bounds that keep a pipe-driven strength from multiplying the passes: the contour's
// k = 0.2 x "Erő" and the edge finder's m = 2 x "Szorzó" + 1 stay within the sliders' range.
constexpr float CONTOUR_K_MAX = 0.2f;
constexpr float FIND_GAIN_MAX = 3.0f;
