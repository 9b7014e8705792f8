// Values a pipe may drive any parameter to (not a number, huge, huge negative): every
// effect of these families still draws a frame, in both formats where it works in memory,
// without a crash, an overrun or an undefined conversion (the sanitizer build checks).
#include <cmath>
#include <string>

#include "effects2d/blends.h"
#include "effects2d/color_matrix.h"
#include "effects2d/curves.h"
#include "effects2d/filters.h"
#include "effects2d/film_looks.h"
#include "effects2d/grid_warps.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

using ExtremesTest = FxTest;

TEST_F(ExtremesTest, AnyParameterValueDrawsAFrame) {
    const int types[] = {EFFECT_TYPE_LINEARCOLOR, EFFECT_TYPE_INVERT,        EFFECT_TYPE_POSTERIZE,
                         EFFECT_TYPE_ADJUST_CURVES, EFFECT_TYPE_PALETTA,     EFFECT_TYPE_BLUR,
                         EFFECT_TYPE_CONTOUR,     EFFECT_TYPE_GLOWING_EDGES, EFFECT_TYPE_FIND_EDGES,
                         EFFECT_TYPE_SWIRL,       EFFECT_TYPE_WAVE_BAND,     EFFECT_TYPE_RIPPLE,
                         EFFECT_TYPE_FILM,        EFFECT_TYPE_SCRATCHES,     EFFECT_TYPE_SCROLL,
                         EFFECT_TYPE_GHOST,       EFFECT_TYPE_STROBE,        EFFECT_TYPE_GLASS_GRAIN,
                         EFFECT_TYPE_BLEND_FADE,  EFFECT_TYPE_MULTI_BLEND,   EFFECT_TYPE_STAGE_BLEND,
                         EFFECT_TYPE_RENDER_OPS,  EFFECT_TYPE_RENDERER};
    for (int type : types) {
        const bool cpu = !(g_effectTypes[type].outputMask & TEXMASK_RENDER_TARGET);
        for (int format : {TEXFMT_A8R8G8B8, TEXFMT_R5G6B5}) {
            if (!cpu && format != TEXFMT_A8R8G8B8) continue;
            const int src = Texture(format, !cpu), dst = Texture(format, !cpu);
            Fill(src, Gradient);
            const int e = Instance(type, src, dst);
            for (float v : {NAN, 1e30f, -1e30f, 3.0f, -3.0f}) {
                SCOPED_TRACE(std::string(g_effectTypes[type].name) + " at " + std::to_string(v));
                g_frameDt = 0.05f;
                for (int i = 0; i < g_effectTypes[type].paramCount; i++) {
                    ParamRecord* p = g_effects[e].params[i];
                    if (!p || p->fileSlots) continue;
                    for (float& b : p->base) b = v;
                }
                EXPECT_TRUE(Render(e));
                g_effects[e].inputs[0] = src;  // the renderer fills these before every call
                g_effects[e].output = dst;
            }
            EffectDelete(e);
            TexFree(dst);
            TexFree(src);
        }
    }
}

}  // namespace
