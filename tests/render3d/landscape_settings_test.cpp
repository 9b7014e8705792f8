// The landscape's own settings reaching the tessellation: "Korbeer" (curve sets too),
// "Landfeloszto" (the flatness constant) and "feloszt korlat" (the depth and piece limits).
#include <cmath>
#include <vector>

#include "render3d/effects3d.h"
#include "render3d/generators.h"
#include "render3d/mesh.h"
#include "render3d/tessellate.h"
#include "tests/render3d/bracket_fixture.h"

namespace {

enum : int { L_RIBBON = 0, L_FLAT = 6, L_LIMITS = 8 };

class LandscapeSettingsTest : public Bracket3dTest {
protected:
    void SetUp() override {
        Bracket3dTest::SetUp();
        heights_.assign(128 * 128, 0);
        for (int i = 0; i < 128 * 128; ++i) heights_[i] = std::sin(0.2f * float(i % 128)) * std::cos(0.1f * float(i / 128));
        g_tess3dHeights = heights_.data();
        land_ = NewEffect(FX_TYPE_3D_LANDSCAPE);
        EffectReset(land_);
        object_ = NewEffect(FX_TYPE_3D_OBJECT);
        EffectReset(object_);
        g_effects[object_].params[2]->base[1] = 3;  // 30 ahead of the camera
    }
    void TearDown() override {
        g_tess3dHeights = nullptr;
        g_tess3dLandDepth = 16, g_tess3dLandPieces = 4000, g_tess3dLandFlat = 0.3f, g_tess3dLandCurves = FALSE;
        Bracket3dTest::TearDown();
    }
    // Pieces emitted for built-in object `slot` under the landscape.
    int Pieces(int slot) {
        SetParamValue(object_, 1, float(slot));
        List({start_, land_, object_, end_});
        const int32_t before = g_tess3dPieces;
        EXPECT_TRUE(EffectListRender(-1, SURF_BACK));
        return g_tess3dPieces - before;
    }
    std::vector<float> heights_;
    int land_ = -1, object_ = -1;
};

}  // namespace

TEST_F(LandscapeSettingsTest, TheSettingsBecomeTheLandscapeTerms) {
    List({start_, land_, end_});
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    // The defaults: no curve sets, flatness 0.3 e^(4 (0.1 - 1)), depth 16, pieces 4000.
    EXPECT_FALSE(g_tess3dLandCurves);
    EXPECT_NEAR(g_tess3dLandFlat, 0.3f * std::exp(-3.6f), 1e-6f);
    EXPECT_EQ(g_tess3dLandDepth, 16);
    EXPECT_EQ(g_tess3dLandPieces, 4000);
    SetParamValue(land_, L_RIBBON, 1);
    SetParamValue(land_, L_FLAT, 1);
    SetParamValue(land_, L_LIMITS, 0.5f);
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_TRUE(g_tess3dLandCurves);
    EXPECT_FLOAT_EQ(g_tess3dLandFlat, 0.3f);
    EXPECT_EQ(g_tess3dLandDepth, 12);    // trunc(16 - 8 x 0.5)
    EXPECT_EQ(g_tess3dLandPieces, 1000);  // 4000 x 2^-2
    const Tess3dLimits L = Tess3dCurrentLimits();
    EXPECT_EQ(L.landDepth, 12);
    EXPECT_EQ(L.landPieces, 1000);
    EXPECT_FLOAT_EQ(L.landFlat, 0.3f);
    // The limits decide: depth 13 emits now, where the start-up limit of 16 split.
    EXPECT_EQ(Tess3dDecide(10, 20, 2, 13, 1, 1, TRUE, L), TESS_EMIT);
    EXPECT_EQ(Tess3dDecide(10, 20, 2, 13, 1, 1, TRUE, Tess3dLimits{4, 10, 1000}), TESS_SPLIT);
    EXPECT_EQ(Tess3dLandscapeCells(40, 0.3f), 16);
    EXPECT_EQ(Tess3dLandscapeCells(40, 0.3f * std::exp(-3.6f)), 2);
}

TEST_F(LandscapeSettingsTest, FlatnessAndTheCurveSwitchChangeTheTessellation) {
    // The patch pillow (slot 5): a larger flatness constant splits finer.
    SetParamValue(land_, L_FLAT, 1);
    const int fine = Pieces(5);
    SetParamValue(land_, L_FLAT, 0);
    const int coarse = Pieces(5);
    EXPECT_GT(fine, coarse);
    // The curve-set globe (slot 6) takes the landscape rule only with "Korbeer" on.
    SetParamValue(land_, L_FLAT, 1);
    SetParamValue(land_, L_RIBBON, 0);
    const int plain = Pieces(6);
    SetParamValue(land_, L_RIBBON, 1);
    const int landscape = Pieces(6);
    EXPECT_NE(plain, landscape);
}
