// Every effect of the colour, curve, filter, grid-warp, blend and film families at its neutral setting
// leaves the picture as it was, in both texture formats where the effect works in memory.
#include <string>

#include "effects2d/blends.h"
#include "effects2d/color_matrix.h"
#include "effects2d/curves.h"
#include "effects2d/filters.h"
#include "effects2d/film_looks.h"
#include "effects2d/grid_warps.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

// One effect type with at most one parameter changed, at a setting where the output must equal the
// input. The test takes 0 and up as parameter indexes, so -1 can stand for none.
struct Neutral {
    const char* what;
    int type;
    bool cpu;       // plain textures, exact; else render targets within one step of rounding
    int param = -1;  // a parameter set away from its default, or -1
    float value = 0;
};

// Rows without a parameter rely on the type's defaults being neutral, so a changed default can
// fail its row here.
const Neutral CASES[] = {
    {"LinearColor, colours kept", EFFECT_TYPE_LINEARCOLOR, true, LINCOL_SATURATION, 0.5f},
    {"INVERT at its defaults", EFFECT_TYPE_INVERT, true},
    {"POSTERIZE at its defaults", EFFECT_TYPE_POSTERIZE, true},
    {"ADJUST_CURVES at its defaults", EFFECT_TYPE_ADJUST_CURVES, true},
    {"PALETTA per channel, strength 0", EFFECT_TYPE_PALETTA, true, PAL_MODE, 1},
    {"~_BLUR strength 0", EFFECT_TYPE_BLUR, false},
    {"~CONTOUR strength 0", EFFECT_TYPE_CONTOUR, false},
    {"~GLOWING_EDGES strength 0", EFFECT_TYPE_GLOWING_EDGES, false},
    {"~FIND_EDGES strength 0", EFFECT_TYPE_FIND_EDGES, false},
    {"_SWIRL at its defaults", EFFECT_TYPE_SWIRL, false},
    {"SAV amplitude 0, mode 0", EFFECT_TYPE_WAVE_BAND, false, WAVE_MODE, 0},
    {"SAV amplitude 0, mode 1", EFFECT_TYPE_WAVE_BAND, false, WAVE_MODE, 1},
    {"SAV amplitude 0, mode 2", EFFECT_TYPE_WAVE_BAND, false, WAVE_MODE, 2},
    {"SAV amplitude 0, mode 3", EFFECT_TYPE_WAVE_BAND, false, WAVE_MODE, 3},
    {"BLENDES_FADE at its defaults", EFFECT_TYPE_BLEND_FADE, false},
    {"MULTITTBLEND at its defaults", EFFECT_TYPE_MULTI_BLEND, false},
    {"RENDERER into its output", EFFECT_TYPE_RENDERER, false, RND_TO_BB, 0},
    {"_FILMES without borders", EFFECT_TYPE_FILM, false},
    {"KARCOK without scratches", EFFECT_TYPE_SCRATCHES, true},
    {"FUTAS at rest", EFFECT_TYPE_SCROLL, false},
    {"SZELLEMKEP blur 0", EFFECT_TYPE_GHOST, false},
    {"STROBOSZKOP strength 0, mode 0", EFFECT_TYPE_STROBE, false, STROBE_MODE, 0},
    {"STROBOSZKOP strength 0, mode 1", EFFECT_TYPE_STROBE, false, STROBE_MODE, 1},
    {"STROBOSZKOP strength 0, mode 2", EFFECT_TYPE_STROBE, false, STROBE_MODE, 2},
    {"UVEGES_DARA strength 0", EFFECT_TYPE_GLASS_GRAIN, false},
};

TEST_F(FxTest, NeutralSettingsLeaveThePictureUnchanged) {
    for (const Neutral& c : CASES) {
        // A stub is reported by the row's name here and ends the test, instead of showing up as a
        // picture difference.
        ASSERT_FALSE(EffectTypeIsStub(c.type)) << c.what;
        for (int format : {TEXFMT_A8R8G8B8, TEXFMT_R5G6B5}) {
            // A cpu row runs twice, once per format; the others run in 32-bit only.
            if (!c.cpu && format != TEXFMT_A8R8G8B8) continue;
            SCOPED_TRACE(std::string(c.what) + (format == TEXFMT_R5G6B5 ? ", 16-bit" : ", 32-bit"));
            const int src = Texture(format, !c.cpu), dst = Texture(format, !c.cpu);
            ASSERT_GE(dst, 0);
            Fill(src, Gradient);
            // The output starts as a flat colour unlike the gradient, so an effect that writes
            // nothing fails the comparison.
            Fill(dst, [](int, int) { return 0x123456u; });
            const int e = Instance(c.type, src, dst);
            if (c.param >= 0) Set(e, c.param, {c.value});
            ASSERT_TRUE(Render(e));
            // The input is read back rather than compared with Gradient, because a 16-bit texture
            // cannot hold it exactly: a red of 23 does not fit in five bits. Both sides have then
            // lost the same precision, and the cpu rows can ask for a difference of 0.
            EXPECT_LE(WorstDiff(Read(dst), Read(src)), c.cpu ? 0 : 1);
            // The instance goes first, as its input and output still name the two textures; each
            // round frees its own pair.
            EffectDelete(e);
            TexFree(dst);
            TexFree(src);
        }
    }
}

}  // namespace
