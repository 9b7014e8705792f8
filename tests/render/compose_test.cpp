// The lines editor's picture on the back buffer: LINE 1 and LINE 2 by the crossfader, the
// direct blend when the MIXLINE is empty, the MIXLINE composing the line outputs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <initializer_list>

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

// A picture with structure: a yellow band above 1/8 and below 7/8 of the height (what the
// 4:3 back buffer crops away), a magenta band just inside the top one, and below it four
// quadrants red, green | blue, white. Where each lands shows the mapping and the crop.
constexpr uint32_t kYellow = 0xFFFF00, kMagenta = 0xFF00FF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF,
                   kWhite = 0xFFFFFF;
uint32_t PatternAt(float u, float v) {
    if (v < 0.125f || v >= 0.875f) return kYellow;
    if (v < 0.1875f) return kMagenta;
    if (v < 0.5f) return u < 0.5f ? kRed : kGreen;
    return u < 0.5f ? kBlue : kWhite;
}

std::string Hex(uint32_t c) {
    char text[16];
    snprintf(text, sizeof text, "0x%06X", c);
    return text;
}

// Each channel of a scaled by s (0..1), within a tolerance.
testing::AssertionResult Near(uint32_t got, uint32_t want, float s, int tolerance) {
    for (int shift : {16, 8, 0}) {
        const int g = (got >> shift) & 0xFF, w = static_cast<int>(((want >> shift) & 0xFF) * s + 0.5f);
        if (std::abs(g - w) > tolerance)
            return testing::AssertionFailure() << "got " << Hex(got) << ", want " << Hex(want) << " x " << s;
    }
    return testing::AssertionSuccess();
}

class PatternTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Start();
        Pattern(g_slotTextures[0]);
        Pattern(g_slotTextures[6]);
        g_crossfade = -1;
    }
    void TearDown() override {
        for (EffectLine& l : g_lines) l.count = 0;
        RenderTest::TearDown();
    }
    void Pattern(int id) {
        ASSERT_TRUE(SurfaceLock(id));
        const int n = static_cast<int>(g_tex[id].width), h = static_cast<int>(g_tex[id].height);
        const bool wide = g_tex[id].format == TEXFMT_A8R8G8B8;
        // The outermost rows filter across the crop's edge; a crop off by a texel shows further in.
        for (int y = 2; y < h - 2; y++) {
            uint8_t* row = g_lockBits + static_cast<size_t>(y) * g_lockPitch;
            for (int x = 0; x < n; x++) {
                const uint32_t c = PatternAt((x + 0.5f) / n, (y + 0.5f) / h);
                if (wide) {
                    const uint32_t p = 0xFF000000u | c;
                    memcpy(row + 4 * x, &p, 4);
                } else {
                    const uint16_t p = static_cast<uint16_t>((c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31));
                    memcpy(row + 2 * x, &p, 2);
                }
            }
        }
        ASSERT_TRUE(SurfaceUnlock(id));
    }
    void Line(int u, std::initializer_list<int> types) {
        g_lines[u].count = 0;
        for (int type : types) g_lines[u].items[g_lines[u].count++] = NewEffect(type);
    }
    // The back buffer against the pattern cropped to its aspect, scaled by s: the four
    // quadrant centres, the magenta band at the top and no yellow down the left quarter.
    void ExpectPattern(float s) {
        const int w = g_renderWidth, h = g_renderHeight;
        const float m = 0.5f - 0.5f * h / w;  // the texture rows cut at the top and the bottom
        const auto screenY = [&](float v) { return static_cast<int>((v - m) / (1 - 2 * m) * h); };
        const int tol = g_backDesc.ddpfPixelFormat.dwRGBBitCount == 32 ? 6 : 12;
        struct Spot {
            float u, v;
        } spots[] = {{0.25f, 0.34f}, {0.75f, 0.34f}, {0.25f, 0.7f}, {0.75f, 0.7f}, {0.25f, 0.16f}, {0.75f, 0.86f}};
        for (const Spot& p : spots) {
            const int x = static_cast<int>(p.u * w), y = screenY(p.v);
            EXPECT_TRUE(Near(Pixel(SURF_BACK, x, y), PatternAt(p.u, p.v), s, tol)) << "at " << x << ", " << y;
        }
        // The outermost rows filter across the crop's edge; a crop off by a texel shows further in.
        for (int y = 2; y < h - 2; y++) {
            const uint32_t p = Pixel(SURF_BACK, w / 4, y);
            EXPECT_FALSE(Green(p) > Blue(p) + 40 && Red(p) > Blue(p) + 40) << "the cropped band shows at y " << y << ": " << Hex(p);
        }
    }
};

TEST_F(PatternTest, LinesLandUprightAndCroppedToTheBackBuffer) {
    struct Case {
        const char* what;
        float crossfade;
        bool mix;
        float scale;  // of the pattern on the screen
    } cases[] = {
        {"LINE 1 alone", -1, false, 1.0f},
        {"LINE 2 alone", 1, false, 1.0f},
        {"LINE 1 at half over a black LINE 2", 0, false, 0.5f},
        {"LINE 1 through the MIXLINE", 0, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Line(0, {FX_TYPE_SOURCE});
        Line(1, {FX_TYPE_SOURCE});
        if (c.crossfade == 0 && !c.mix) TexFill(g_slotTextures[6], 0);
        g_lines[LINE_MIX].count = 0;
        if (c.mix) {
            Line(LINE_MIX, {FX_TYPE_SOURCE});
            SetParamValue(g_lines[LINE_MIX].items[0], 0, 13.0f);  // "1st Line End"
        }
        g_crossfade = c.crossfade;
        TexFill(SURF_BACK, 0x808080);
        ASSERT_TRUE(PanelLines(MODE_RUN));
        ExpectPattern(c.scale);
        Pattern(g_slotTextures[6]);
    }
}

TEST_F(PatternTest, EditorsShowTheirPreviewUprightAndCropped) {
    SCOPED_TRACE("the single-effect editor");
    // The single-effect editor: the edit template, a source of slot 0.
    if (EffectIsLive(EFFECT_EDIT_TEMPLATE)) EffectFree(EFFECT_EDIT_TEMPLATE);
    ASSERT_EQ(EffectInit(FX_TYPE_SOURCE, EFFECT_EDIT_TEMPLATE), TRUE);
    EffectReset(EFFECT_EDIT_TEMPLATE);
    panelviewmod = 0;
    ASSERT_TRUE(StateBlockDefaults());  // as every frame starts
    g_stateNext = g_stateDefault;
    TexFill(SURF_BACK, 0x808080);
    ASSERT_TRUE(PanelEffectEdit(MODE_RUN));
    ExpectPattern(1.0f);
    SCOPED_TRACE("the groups editor");
    // The groups editor: the current group, a source and a stand-in.
    EffectGroup group = {};
    group.count = 2;
    group.items[0] = NewEffect(FX_TYPE_SOURCE);
    group.items[1] = NewEffect(6);  // "~_BLUR"
    EffectGroup* saved = g_curGroup;
    g_curGroup = &group;
    g_previewSource = 0;
    TexFill(SURF_BACK, 0x808080);
    const BOOL ok = PanelGroups(MODE_RUN);
    g_curGroup = saved;
    ASSERT_TRUE(ok);
    ExpectPattern(1.0f);
}

// Effect types that are not built yet hand the picture on: to the next effect, and onto the
// list's target when they are last.
TEST_F(PatternTest, StandInsHandThePictureOn) {
    // Stand-ins of each kind, picked among the types still unbuilt: a CPU type (plain
    // textures), a device type drawn onto a render target, and one that may draw straight
    // onto the list's target.
    auto stub = [](uint32_t outMask, int skip) {
        for (int t = 1; t < EFFECT_TYPE_GROUP; t++) {
            const EffectType* e = EffectTypeGet(t);
            if (e && EffectTypeIsStub(t) && e->outputCount == 1 && e->inputCount == 1 && e->outputMask == outMask &&
                t != skip)
                return t;
        }
        return -1;
    };
    // As types get built, a kind may run short: a second CPU stand-in is then another instance
    // of the first, and a direct stand-in serves as the device one.
    const int cpu = stub(0x11F, -1), direct = stub(0x61F, -1);
    const int other = stub(0x11F, cpu), cpu2 = other >= 0 ? other : cpu;
    const int onTarget = stub(0x21F, -1), device = onTarget >= 0 ? onTarget : stub(0x61F, direct);
    if (cpu < 0 || cpu2 < 0 || device < 0 || direct < 0) GTEST_SKIP() << "no stand-ins of every kind are left";
    struct Case {
        const char* what;
        std::initializer_list<int> types;
    } cases[] = {
        {"a CPU stand-in after the source", {FX_TYPE_SOURCE, cpu}},
        {"a direct device stand-in last", {FX_TYPE_SOURCE, direct}},
        {"a device stand-in last", {FX_TYPE_SOURCE, device}},
        {"device then CPU stand-ins", {FX_TYPE_SOURCE, device, cpu, direct}},
        {"CPU then device stand-ins", {FX_TYPE_SOURCE, cpu, cpu2, device}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int type : c.types) ASSERT_TRUE(type == FX_TYPE_SOURCE || EffectTypeIsStub(type)) << type;
        // Stale pictures in every intermediate texture, so that a hand-on that fails shows.
        for (int id : {g_pairA[0], g_pairA[1], g_pairB[0], g_pairB[1], g_mirrorTarget})
            if (id >= 0) TexFill(id, 0);
        Line(0, c.types);
        TexFill(SURF_BACK, 0x808080);
        ASSERT_TRUE(PanelLines(MODE_RUN));
        ExpectPattern(1.0f);
    }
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

// The engine's test render: two full-target quads, the second blended over the first, and
// the render states back at the defaults afterwards.
TEST_F(DemoTest, EngineTestRenderBlendsTwoFullTargetQuads) {
    Start();
    ASSERT_TRUE(StateBlockDefaults());
    TexFill(SURF_BACK, 0x00FF00);
    ASSERT_TRUE(Engine(MODE_RUN));
    const int tol = g_backDesc.ddpfPixelFormat.dwRGBBitCount == 32 ? 2 : 9;
    for (int x : {0, g_renderWidth / 2, g_renderWidth - 1})
        for (int y : {0, g_renderHeight / 2, g_renderHeight - 1}) {
            const uint32_t p = Pixel(SURF_BACK, x, y);
            EXPECT_NEAR(Red(p), 127, tol) << x << ", " << y;
            EXPECT_EQ(Green(p), 0) << x << ", " << y;  // nothing of the old picture
            EXPECT_NEAR(Blue(p), 128, tol) << x << ", " << y;
        }
    EXPECT_EQ(0, memcmp(&g_stateCurrent, &g_stateDefault, sizeof g_stateCurrent));
    EXPECT_TRUE(Engine(MODE_INIT)) << "a second start of the engine does nothing";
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
