// Device effects that combine textures or set up the device for the effects after them:
// the three blends, the render options, remember and the renderer. None keeps state between
// frames. Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

struct EffectInstance;

constexpr int EFFECT_TYPE_RENDERER = 16;
constexpr int EFFECT_TYPE_REMEMBER = 27;
constexpr int EFFECT_TYPE_BLEND_FADE = 28;
constexpr int EFFECT_TYPE_MULTI_BLEND = 29;
constexpr int EFFECT_TYPE_STAGE_BLEND = 30;
constexpr int EFFECT_TYPE_RENDER_OPS = 31;

// "~RENDER_OPS" parameter positions.
enum : int {
    ROPS_LIFE = 0, ROPS_ADDRESS = 1, ROPS_COLOR = 2, ROPS_SPECULAR = 3, ROPS_SPECULAR_ENABLE = 4, ROPS_FACTOR = 5,
    ROPS_FACTOR_ALPHA = 6, ROPS_ALPHA_ENABLE = 7, ROPS_BLEND = 8, ROPS_ALPHATEST = 9, ROPS_ALPHAFUNC = 10,
    ROPS_ALPHAREF = 11, ROPS_STAGE0_OP = 12, ROPS_STAGE0_INV = 13, ROPS_FILTER = 14, ROPS_FORCE_BB = 15,
};
// "RENDERER" parameter positions.
enum : int {
    RND_TEX = 0, RND_POS = 1, RND_ZOOM = 2, RND_ROT = 3, RND_WRAP = 4, RND_COLOR = 5, RND_SPECULAR = 6,
    RND_TEX_POS = 7, RND_TEX_ZOOM = 8, RND_TO_BB = 9,
};
// Blend parameter positions shared by the three blends.
enum : int { BLEND_TEX0 = 0, BLEND_TEX1 = 1, FADE_POS = 2, FADE_FADE = 4, FADE_MOD2X = 5, MULTI_POS = 5 };

// The copies of the blends and the renderer stop once their summed coverage reaches this
// (in full targets); the first copy is always drawn.
constexpr float FX_COPY_BUDGET = 8.0f;

// An option list index as a device code: index + 1, the index clamped into 0..last so that
// a pipe driving it past the list gives the nearest listed code, never an unknown one.
uint32_t FxOptionCode(int index, int last);

// The render functions (MODE_RUN draws; every other mode returns TRUE).
int FxBlend(int mode, EffectInstance* instance);
int FxRenderOps(int mode, EffectInstance* instance);
int FxRemember(int mode, EffectInstance* instance);
int FxRenderer(int mode, EffectInstance* instance);

// Copies drawn by the last FxBlend or FxRenderer call (for the budget's tests and benchmarks).
extern int g_fxCopiesDrawn;
