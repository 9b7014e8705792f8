// The GUI-window mode: the GUI window's two surfaces, the software GUI back end drawing a
// sprite, an outline and the pointer into the 640 x 480 surface, the pointer's pixels put
// back on the next pass, and the present in two bands.
#include <cstring>

#include "device/blits.h"
#include "engine/gui_hooks.h"
#include "gui/controls.h"
#include "gui/gui_draw.h"
#include "gui/gui_draw_soft.h"
#include "runtime/app_main_loop.h"
#include "tests/display/display_fixture.h"

namespace {

constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000;
constexpr uint16_t kAtlasGreen = 0x07E0;      // 5-6-5
constexpr uint32_t kGreenWide = 0x00FC00;     // the same green on a 32-bit surface

class GuiWindowTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        DisplayInit(MODE_SHUTDOWN);
        ASSERT_TRUE(AppGuiWindowCreate());
        g_guiWindowMode = 1;
        ASSERT_TRUE(DisplayInit(MODE_INIT));
        g_guiScaleX = 640.0f / 1024, g_guiScaleY = 480.0f / 768;
        GuiSetDrawBackend(&GuiSoftwareBackend());
    }
    void TearDown() override {
        GuiSetDrawBackend(nullptr);
        DisplayInit(MODE_SHUTDOWN);
        g_guiWindowMode = 0;
        AppGuiWindowDestroy();
        g_guiScaleX = g_guiScaleY = 1;
        DisplayTest::TearDown();
    }
    static uint32_t Pixel(int x, int y) {
        EXPECT_TRUE(SurfaceLock(-7));
        uint32_t p = 0;
        std::memcpy(&p, g_lockBits + y * g_lockPitch + x * 4, 4);
        EXPECT_TRUE(SurfaceUnlock(-7));
        return p & 0xFFFFFF;
    }
    // One GUI pass: the pointer at (mx, my) units, drawn last.
    static void Pass(float mx, float my, bool withShapes) {
        g_mouseX = mx, g_mouseY = my;
        ASSERT_TRUE(GuiBeginSprites());
        if (withShapes) {
            EXPECT_TRUE(GuiDrawSprite(0, 0, 512, 384, 0, 0, 0.5f, 0.5f, 0xFFFFFF, 1.0f));  // pixels 0..319 x 0..239
            EXPECT_TRUE(GuiDrawRect(600, 500, 800, 700, kRed, 1.0f));                       // 375,312 .. 500,437
        }
        EXPECT_TRUE(GuiDrawCursor());
        EXPECT_TRUE(GuiEndSprites());
    }
};

}  // namespace

TEST_F(GuiWindowTest, TheSurfacesExistOnlyInTheMode) {
    ASSERT_NE(DisplaySurface(-6), nullptr);
    ASSERT_NE(DisplaySurface(-7), nullptr);
    EXPECT_EQ(DDrawSurfaceMemory(DisplaySurface(-7))->width, 640);
    EXPECT_EQ(DDrawSurfaceMemory(DisplaySurface(-7))->height, 480);
    EXPECT_TRUE(SurfaceLock(-6));
    EXPECT_TRUE(SurfaceUnlock(-6));
    // Without the GUI window the mode cannot start.
    DisplayInit(MODE_SHUTDOWN);
    AppGuiWindowDestroy();
    EXPECT_FALSE(DisplayInit(MODE_INIT));
    DisplayInit(MODE_SHUTDOWN);
    g_guiWindowMode = 0;
    ASSERT_TRUE(DisplayInit(MODE_INIT));
    EXPECT_EQ(DisplaySurface(-6), nullptr);
    EXPECT_EQ(DisplaySurface(-7), nullptr);
    EXPECT_FALSE(SurfaceLock(-7));
}

TEST_F(GuiWindowTest, ASoftwareFrameShowsTheSpriteTheOutlineAndThePointer) {
    ASSERT_TRUE(TexCreate(256, 256, TEXFMT_R5G6B5, 0, FALSE));
    g_guiAtlasSlot = g_texLastCreated;
    ASSERT_TRUE(SurfaceLock(g_guiAtlasSlot));
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) std::memcpy(g_lockBits + y * g_lockPitch + x * 2, &kAtlasGreen, 2);
    ASSERT_TRUE(SurfaceUnlock(g_guiAtlasSlot));
    TexFill(-7, kBlue);

    Pass(900, 100, true);  // the pointer at pixel (562, 62)
    EXPECT_EQ(Pixel(10, 10), kGreenWide);    // the sprite
    EXPECT_EQ(Pixel(319, 239), kGreenWide);
    EXPECT_EQ(Pixel(321, 241), kBlue);
    EXPECT_EQ(Pixel(375, 312), kRed);        // the outline
    EXPECT_EQ(Pixel(450, 437), kRed);
    EXPECT_EQ(Pixel(420, 380), kBlue);       // not filled
    EXPECT_EQ(Pixel(565, 65), kGreenWide);   // the pointer
    EXPECT_EQ(g_guiBoundTexture, -1);        // the pass let the atlas go

    // An inverted glyph cell: the complemented texture, tinted (white here).
    ASSERT_TRUE(GuiBeginSprites());
    EXPECT_TRUE(GuiDrawSpriteFrom(g_guiAtlasSlot, 0, 600, 100, 700, 0, 0, 0.1f, 0.1f, 0xFFFFFF, 1.0f, TRUE));
    EXPECT_TRUE(GuiEndSprites());
    EXPECT_EQ(Pixel(30, 400), 0xFF03FFu);  // ~0x00FC00

    // The next pass puts back what the pointer covered before drawing it elsewhere.
    Pass(100, 700, false);  // pixel (62, 437)
    EXPECT_EQ(Pixel(565, 65), kBlue);
    EXPECT_EQ(Pixel(65, 440), kGreenWide);

    // The window shows the surface after both bands went out.
    GuiWindowPresent();
    GuiWindowPresent();
    const CapturedFrame& f = PlatformLastFrame();
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 480);
    EXPECT_EQ(f.pixels[10 * 640 + 10] & 0xFFFFFF, kGreenWide);
    EXPECT_EQ(f.pixels[312 * 640 + 375] & 0xFFFFFF, kRed);
    EXPECT_EQ(f.pixels[440 * 640 + 65] & 0xFFFFFF, kGreenWide);
    EXPECT_EQ(f.pixels[65 * 640 + 565] & 0xFFFFFF, kBlue);
}

TEST_F(GuiWindowTest, APassWithoutTheSurfaceDrawsNothing) {
    DisplayInit(MODE_SHUTDOWN);
    g_guiWindowMode = 0;
    ASSERT_TRUE(DisplayInit(MODE_INIT));
    EXPECT_FALSE(GuiBeginSprites());
    EXPECT_EQ(g_guiSurfaceLost, 1);
    EXPECT_FALSE(GuiDrawRect(0, 0, 10, 10, kRed, 1.0f));
    EXPECT_TRUE(GuiEndSprites());
}
