// The lines editor's picture on the back buffer: LINE 1 and LINE 2 by the crossfader, the
// direct blend when the MIXLINE is empty, the MIXLINE composing the line outputs. Pixels
// are read just above and left of the centre, where the panel GUI's pointer rests.
#include "device/blits.h"
#include "engine/editor_modes.h"
#include "engine/gui_hooks.h"
#include "engine/wingui.h"
#include "platform/backend/backend.h"
#include "tests/render/render_fixture.h"

namespace {

class ComposeTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Start();
        const bool wide = g_targetFormat == TEXFMT_A8R8G8B8;
        TexFill(g_slotTextures[0], wide ? 0xFF0000 : 0xF800);  // LINE 1's picture: red
        TexFill(g_slotTextures[6], wide ? 0x0000FF : 0x001F);  // LINE 2's: blue
        for (int u = 0; u < 2; u++) {
            g_lines[u].count = 1;
            g_lines[u].items[0] = NewEffect(FX_TYPE_SOURCE);
        }
    }
    uint32_t Show(float crossfade) {
        g_crossfade = crossfade;
        TexFill(SURF_BACK, 0x00FF00);
        EXPECT_TRUE(PanelLines(MODE_RUN));
        return Pixel(SURF_BACK, g_renderWidth / 2 - 8, g_renderHeight / 2 - 8);
    }
};

TEST_F(ComposeTest, CrossfaderPicksOrBlendsTheLines) {
    struct Case {
        float crossfade;
        int r, g, b;
    } cases[] = {{-1, 255, 0, 0}, {1, 0, 0, 255}, {0, 128, 0, 127}};
    for (const Case& c : cases) {
        const uint32_t p = Show(c.crossfade);
        EXPECT_NEAR(Red(p), c.r, 4) << c.crossfade;
        EXPECT_NEAR(Green(p), c.g, 4) << c.crossfade;
        EXPECT_NEAR(Blue(p), c.b, 4) << c.crossfade;
    }
}

TEST_F(ComposeTest, MixLineReadsTheLineOutputs) {
    const int mix = NewEffect(FX_TYPE_SOURCE);
    g_lines[LINE_MIX].count = 1;
    g_lines[LINE_MIX].items[0] = mix;
    SetParamValue(mix, 0, 13.0f);  // "1st Line End"
    uint32_t p = Show(0);
    EXPECT_NEAR(Red(p), 255, 4);
    EXPECT_NEAR(Blue(p), 0, 4);
    SetParamValue(mix, 0, 14.0f);
    p = Show(0);
    EXPECT_NEAR(Red(p), 0, 4);
    EXPECT_NEAR(Blue(p), 255, 4);
    g_lines[LINE_MIX].count = 0;
}

TEST_F(ComposeTest, FadeOutDarkensTheWholeFrame) {
    g_crossfade = -1;
    struct Case {
        float fade;
        int red;
    } cases[] = {{0.0f, 255}, {0.5f, 127}, {1.0f, 0}};
    for (const Case& c : cases) {
        g_fadeOut = c.fade;
        VisRender(mod_);
        EXPECT_NEAR(Red(Pixel(SURF_BACK, g_renderWidth / 2 - 8, g_renderHeight / 2 - 8)), c.red, 3) << c.fade;
    }
    g_fadeOut = 0;
}

TEST_F(ComposeTest, EmptyLineShowsBlack) {
    g_lines[0].count = 0;
    EXPECT_EQ(Show(-1), 0u);
}

}  // namespace

namespace {

using DemoTest = RenderTest;

TEST_F(DemoTest, SourcesShowBlendsTwoLinesUnderTheLogo) {
    PlatformSetHostOption("demo", "sources");
    Start();
    ASSERT_EQ(g_lines[0].count, 1);
    ASSERT_EQ(g_lines[1].count, 1);
    EXPECT_EQ(g_effects[g_lines[1].items[0]].type, FX_TYPE_SOURCE);
    EXPECT_EQ(g_crossfade, 0.0f);
    const bool wide = g_targetFormat == TEXFMT_A8R8G8B8;
    TexFill(g_slotTextures[0], wide ? 0xFF0000 : 0xF800);
    TexFill(g_slotTextures[6], wide ? 0x0000FF : 0x001F);
    VisRender(mod_);
    const uint32_t p = Pixel(SURF_BACK, g_renderWidth / 2 - 8, g_renderHeight / 2 - 8);
    EXPECT_NEAR(Red(p), 128, 4);
    EXPECT_NEAR(Blue(p), 127, 4);
    // The logo's corner: not the blend any more where the logo has colour.
    bool logo = false;
    for (int y = 4; y < 60 && !logo; y++)
        for (int x = g_renderWidth * 3 / 4 + 4; x < g_renderWidth - 4 && !logo; x++)
            logo = Pixel(SURF_BACK, x, y) != p;
    EXPECT_TRUE(logo);
}

TEST_F(DemoTest, EmptyShowIsBlackUnderTheLogo) {
    Start();
    EXPECT_EQ(g_lines[0].count + g_lines[1].count + g_lines[2].count, 0);
    VisRender(mod_);
    EXPECT_EQ(Pixel(SURF_BACK, g_renderWidth / 2 - 8, g_renderHeight / 2 - 8), 0u);
    EXPECT_EQ(Pixel(SURF_BACK, 5, g_renderHeight - 5), 0u);
}

TEST_F(DemoTest, UnknownDemoStopsTheStartUp) {
    PlatformSetHostOption("demo", "no such show");
    EXPECT_NE(VisInit(mod_), 0);
}

}  // namespace

namespace {

// A 16-bit desktop: every pool texture is R5G6B5 and the same road gives the same picture.
class SixteenBitTest : public RenderTest {
protected:
    void SetUp() override {
        PlatformSetHeadlessDesktop({1920, 1080, 16, 3, 3, 19});
        RenderTest::SetUp();
    }
    void TearDown() override {
        RenderTest::TearDown();
        PlatformSetHeadlessDesktop({1920, 1080, 32, 3, 3, 19});
    }
};

TEST_F(SixteenBitTest, StartUpTestAndTheBlendHoldOnSixteenBitTargets) {
    PlatformSetHostOption("demo", "sources");
    Start();
    ASSERT_EQ(g_targetFormat, TEXFMT_R5G6B5);
    EXPECT_EQ(g_tex[g_pairA[0]].format, TEXFMT_R5G6B5);
    EXPECT_NEAR(g_texalign, 0.5f, 0.05f);
    TexFill(g_slotTextures[0], 0xF800);
    TexFill(g_slotTextures[6], 0x001F);
    VisRender(mod_);
    const uint32_t p = Pixel(SURF_BACK, g_renderWidth / 2 - 8, g_renderHeight / 2 - 8);
    EXPECT_NEAR(Red(p), 128, 9);
    EXPECT_NEAR(Blue(p), 127, 9);
}

}  // namespace
