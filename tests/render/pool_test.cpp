// The render-target pool, the start-up test, the palettes and the effect manager's frame.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "device/blits.h"
#include "effects2d/color_lut.h"
#include "engine/editor_modes.h"
#include "engine/effect_manager.h"
#include "engine/gui_hooks.h"
#include "platform/diag/trace.h"
#include "platform/win32/registry.h"
#include "runtime/files.h"
#include "tests/render/render_fixture.h"

namespace {

// Starts the module with different settings and checks the textures, palettes and frame steps that
// result. Pool tests read the global texture ids and the g_tex records, and one follows actual
// pixels from a render target to a plain texture. Frame and start-up order is checked through
// trace text captured from stderr. The auto-load tests need no started module and drive the clock
// with made-up frame times.
TEST(PoolSizes, ResolutionSettings) {
    // Each pair is plain texture size, then render target size. Only setting 1 makes them differ,
    // and the out-of-range 3 gives the sizes of 0.
    const int expect[][2] = {{256, 256}, {256, 512}, {512, 512}, {256, 256}};
    for (int s = 0; s < 4; s++) {
        int tex, target;
        PoolSizesFor(s, &tex, &target);
        EXPECT_EQ(tex, expect[s][0]) << s;
        EXPECT_EQ(target, expect[s][1]) << s;
    }
}

using PoolTest = RenderTest;

TEST_F(PoolTest, StartUpMakesThePoolAndTheStartUpTextures) {
    Start();
    EXPECT_EQ(g_tex[g_pairA[0]].width, 256u);
    EXPECT_EQ(g_tex[g_pairA[0]].flags, uint32_t(TEXF_RENDERTARGET));
    EXPECT_NE(g_tex[g_target3d].zbuffer, nullptr);
    EXPECT_EQ(g_tex[g_texLogo].width, 256u);
    EXPECT_EQ(g_tex[g_texLogo].height, 128u);
    EXPECT_EQ(g_tex[g_texSpot].format, TEXFMT_A8R8G8B8);
    EXPECT_GE(g_mirrorTarget, 0);
    EXPECT_STREQ(g_textureBankNames[9], "t9.jpg");
    EXPECT_EQ(COLOR_KEY, 0x4108);
    // The start-up test measured the texel offset of the device's conventions.
    EXPECT_NEAR(g_texalign, 0.5f, 0.02f);
}

// The pair holds TextureResolution and inotOFFSC.
class PoolSettingTest : public RenderTest, public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(PoolSettingTest, RenderTestPassesAtEverySizeWithAndWithoutTheMirror) {
    TextureResolution = static_cast<DWORD>(GetParam().first);
    inotOFFSC = static_cast<DWORD>(GetParam().second);
    // The settings go both into the globals and into the registry before Start, so start-up finds
    // them whether or not it reads the registry again.
    RegWrite("TextureResolution", &TextureResolution, REG_DWORD, 4);
    RegWrite("inotOFFSC", &inotOFFSC, REG_DWORD, 4);
    Start();
    // The setting is inverted: 0 makes the mirror target, 1 leaves its id negative.
    EXPECT_EQ(g_mirrorTarget >= 0, inotOFFSC == 0);
    EXPECT_NEAR(g_texalign, 0.5f, 0.02f);
}
INSTANTIATE_TEST_SUITE_P(Sizes, PoolSettingTest,
                         testing::Values(std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 0}, std::pair{1, 1},
                                         std::pair{2, 1}));

TEST_F(PoolTest, DisplayRebuildMakesEverythingAnew) {
    Start();
    // The display switch must have this very function registered as its rebuild step; the test
    // then performs the free and the rebuild by hand.
    EXPECT_EQ(g_displaySwitchSteps.rebuildTextures, PoolRebuild);
    TexFreeAll();  // what the switch does first
    ASSERT_TRUE(PoolRebuild());
    std::vector<int> ids = {g_pairA[0], g_pairA[1], g_pairB[0], g_mirrorTarget, g_texLogo, g_texSpot, g_target3d};
    for (int id : ids) EXPECT_TRUE(TexIsLive(id)) << id;
    // adjacent_find sees only neighbouring equals, so the ids are sorted first. A duplicate would
    // mean two pool members share one texture.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(g_tex[g_texLogo].height, 128u);
}

// Uses the medium setting because there the copy has to shrink 512 to 256. A copy of only the
// first 256 rows and columns would miss the marked corner.
TEST_F(PoolTest, MediumCopiesTheWholeTargetIntoThePlainTexture) {
    TextureResolution = 1;
    RegWrite("TextureResolution", &TextureResolution, REG_DWORD, 4);
    inotOFFSC = 1;
    RegWrite("inotOFFSC", &inotOFFSC, REG_DWORD, 4);
    Start();
    ASSERT_EQ(g_poolTargetSize, 512);
    ASSERT_EQ(g_poolTexSize, 256);
    EXPECT_EQ(g_mirrorTarget, -1);
    // The bottom-right corner of the target must reach the CPU side.
    TexFill(g_pairA[0], 0);
    ASSERT_TRUE(SurfaceLock(g_pairA[0]));
    const int bpp = g_tex[g_pairA[0]].format == TEXFMT_A8R8G8B8 ? 4 : 2;
    // Whitens the square from 448 to 511. All bits set is white in both the 16-bit and the 32-bit
    // format, and rows are stepped by the pitch, which may exceed the visible width.
    for (int y = 448; y < 512; y++) memset(g_lockBits + size_t(y) * g_lockPitch + 448 * bpp, 0xFF, 64 * bpp);
    ASSERT_TRUE(SurfaceUnlock(g_pairA[0]));
    ASSERT_TRUE(PoolCopyToPlain(g_pairA[0], g_pairB[0]));
    // At half size the white square covers 224 to 255, so 250 lies inside it; 100 comes from
    // around 200 in the target, which is black.
    EXPECT_EQ(Pixel(g_pairB[0], 250, 250), 0xFFFFFFu);
    EXPECT_EQ(Pixel(g_pairB[0], 100, 100), 0u);

    // Low keeps the texture size: the source textures stay, the targets are made again.
    const int slot = g_slotTextures[3];
    // Going from medium to low changes only the target size, 512 to 256, so the slot keeps its id.
    g_texsize = 0;
    ASSERT_TRUE(RenderTargetsResize());
    EXPECT_EQ(g_slotTextures[3], slot);
    EXPECT_EQ(g_tex[g_pairA[1]].width, 256u);
    // High changes both.
    g_texsize = 2;
    ASSERT_TRUE(RenderTargetsResize());
    EXPECT_EQ(g_tex[g_pairA[1]].width, 512u);
    EXPECT_EQ(g_tex[g_slotTextures[3]].width, 512u);
    EXPECT_EQ(g_tex[g_pairB[1]].width, 512u);
}

TEST_F(PoolTest, PalettesMustBeWhole) {
    uint8_t pal[PALETTE_BYTES];
    memset(pal, 7, sizeof pal);
    // Five bytes more than needed: extra data at the end is accepted, while one byte too few is
    // refused.
    const std::string full(PALETTE_BYTES + 5, '\x42');
    WriteFile("full.pal", full);
    WriteFile("short.pal", std::string(PALETTE_BYTES - 1, '\x11'));
    EXPECT_FALSE(PaletteLoad(pal, WinPath("short.pal").c_str()));
    // The buffer was filled with 7 beforehand, so a partial read would show here.
    EXPECT_EQ(pal[0], 7);  // nothing half-read
    EXPECT_FALSE(PaletteLoad(pal, WinPath("missing.pal").c_str()));
    EXPECT_TRUE(PaletteLoad(pal, WinPath("full.pal").c_str()));
    EXPECT_EQ(pal[767], 0x42);

    // A short built-in palette stops the start-up at the 2D step; the file layer's error
    // names the file (it takes precedence over the step's own text).
    WriteFile("PROG/Pal/paletta3.pal", std::string(PALETTE_BYTES - 1, '\x11'));
    TraceEnable(true);
    testing::internal::CaptureStderr();
    // Calls VisInit directly because Start asserts success. The module stays unstarted and
    // tear-down then skips VisQuit.
    EXPECT_NE(VisInit(mod_), 0);
    const std::string trace = testing::internal::GetCapturedStderr();
    TraceEnable(false);
    EXPECT_NE(trace.find("init AppInitContent failed"), std::string::npos) << trace;
    ASSERT_FALSE(PlatformMessageBoxes().empty());
    const std::string text = PlatformMessageBoxes().back().text;
    EXPECT_NE(text.find("FILEREAD"), std::string::npos) << text;
    EXPECT_NE(text.find("paletta3.pal"), std::string::npos) << text;
}

TEST_F(PoolTest, FrameRunsItsStepsInOrderAndARefusalEndsItUnpresented) {
    Start();
    TraceEnable(true);
    testing::internal::CaptureStderr();
    VisRender(mod_);
    std::string out = testing::internal::GetCapturedStderr();
    const char* order[] = {"EffectManager", "RampStep",   "SliderApplyDelta", "SourceFrame", "fine pointer",
                           "editor mode 3", "keyboard input", "pointer input", "overlays", "GuiRender",
                           "PanelTextureReload", "DisplayPresent"};
    size_t at = 0;
    for (const char* step : order) {
        // Each search begins where the previous step was found, so a step that ran too early is
        // reported just like a missing one.
        const size_t found = out.find(step, at);
        EXPECT_NE(found, std::string::npos) << step << " missing or out of order in\n" << out;
        if (found != std::string::npos) at = found;
    }

    // The single-effect editor with a refusing source: the frame ends before the overlays
    // and is not presented; the next frame runs again.
    g_editorMode = 1;
    // Refuses only the run, as a source without a picture would.
    EffectTypeSetRender(FX_TYPE_SOURCE, [](int mode, EffectInstance*) { return mode == MODE_RUN ? FALSE : TRUE; });
    testing::internal::CaptureStderr();
    VisRender(mod_);
    out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("editor mode 1"), std::string::npos);
    EXPECT_EQ(out.find("overlays"), std::string::npos);
    EXPECT_EQ(out.find("DisplayPresent"), std::string::npos);
    // The real source render function goes back in, which shows that one refused frame does not
    // block later ones.
    EffectTypeSetRender(FX_TYPE_SOURCE, FxSource);
    testing::internal::CaptureStderr();
    VisRender(mod_);
    out = testing::internal::GetCapturedStderr();
    TraceEnable(false);
    EXPECT_NE(out.find("DisplayPresent"), std::string::npos);
    g_editorMode = 3;
}

}  // namespace

namespace {

TEST(AutoLoad, WaitsFiveMinutesThenLoadsAtSpreadIntervals) {
    AutoLoadReset();
    g_autoload = 1.0f;
    g_autoloadszorzo = 0.5f;
    float t = 0, firstLoad = -1;
    // 600 steps of 0.5 reach exactly 300, as halves add up without rounding in a float.
    for (; t < 300.0f; t += 0.5f) AutoLoadStep(0.5f);
    // The interval is redrawn at each load, so its value after the reset, 1, doubles as the sign
    // that no load has happened.
    EXPECT_EQ(g_autoLoad.interval, 1.0f);  // nothing loaded in the first five minutes
    while (t < 320.0f && firstLoad < 0) {
        AutoLoadStep(0.5f);
        t += 0.5f;
        if (g_autoLoad.interval != 1.0f) firstLoad = t;
    }
    // The first load comes once the five minutes and the initial interval of 1 second have passed,
    // give or take a step.
    EXPECT_NEAR(firstLoad, 301.5f, 0.6f);
    for (int k = 0; k < 50; k++) {
        const float interval = g_autoLoad.interval;
        EXPECT_GE(interval, 10.0f - 1e-3f);
        EXPECT_LE(interval, 180.0f + 1e-3f);
        // Steps until a load draws a new interval. The limit of 400 lies above the longest
        // interval, 180, and keeps a stalled clock from hanging the test.
        for (float waited = 0; g_autoLoad.interval == interval && waited < 400; waited += 0.5f) AutoLoadStep(0.5f);
    }
    // Off, or bad frame times: the clock does not move.
    g_autoload = 0.0f;
    // A copy, so that the later steps can be compared with it.
    const AutoLoadClock before = g_autoLoad;
    AutoLoadStep(-1.0f);
    AutoLoadStep(std::numeric_limits<float>::infinity());
    EXPECT_EQ(g_autoLoad.sinceStart, before.sinceStart);
    g_autoloadszorzo = 0.5f;
}

}  // namespace
