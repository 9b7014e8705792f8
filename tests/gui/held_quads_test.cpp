// GUI passes hold their quads back and draw them grouped by state: whole frames drawn that
// way are those of drawing every quad at once, on every page, on one thread and in bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "device/d3d_device.h"
#include "engine/gui_hooks.h"
#include "gui/controls.h"
#include "gui/gui_draw.h"
#include "gui/pages.h"
#include "gui/skin.h"
#include "platform/d3d/d3d7.h"
#include "runtime/settings.h"
#include "tests/gui/gui_pixels_fixture.h"

namespace {

class HeldQuadsTest : public GuiPixelsTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        StartWithNoise(91);
    }
    void TearDown() override {
        g_guiSortQuads = 1;
        GuiPixelsTest::TearDown();
    }
    // The GUI pass over the picture.
    std::vector<uint8_t> Pass(bool sorted, int threads) {
        g_guiSortQuads = sorted ? 1 : 0;
        return GuiPass(threads);
    }
    // Quads of every state, overlapping at random (text, inverted text, blended and opaque
    // rectangles, sprites of the atlas and of the font at several opacities, some far off
    // the target or not a number), more than one hold keeps before it draws.
    std::vector<uint8_t> Scramble(bool sorted, int threads) {
        g_guiSortQuads = sorted ? 1 : 0;
        D3DSetRasterOptions({threads, true});
        Picture(false, picture_);
        EXPECT_TRUE(D3DSetTarget(SURF_BACK));
        EXPECT_TRUE(D3DBeginScene());
        GuiHoldBegin();
        EXPECT_TRUE(GuiBeginSprites());
        std::mt19937 rng(5);
        const std::string line = "0123456789 abcdefghij KLMNOPQRST \x01\t~ {|} 0123456789 abcdefghij KLMNOPQRST";
        const float alphas[] = {1.0f, 0.5f, 0.25f, 0.0f, 0.75f};
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int i = 0; i < 600; ++i) {
            const float x = float(int(rng() % 1100) - 40) + float(rng() % 8) / 8;
            const float y = float(int(rng() % 800) - 16) + float(rng() % 8) / 8;
            const DWORD colour = rng() % 2 ? 0xFFFFFF : rng() & 0xFFFFFF;
            const float alpha = alphas[rng() % 5];
            switch (rng() % 6) {
                case 0:
                case 1: {
                    const float scale = rng() % 4 ? 1.0f : 0.5f + float(rng() % 8) / 4;
                    const int chars = 1 + static_cast<int>(rng() % line.size());
                    EXPECT_TRUE(GuiDrawText(x, y, line.c_str() + rng() % 8, chars, colour, scale, scale, rng() % 4 == 0));
                    break;
                }
                case 2:
                    EXPECT_TRUE(GuiDrawRect(x, y, x + float(rng() % 300), y + float(rng() % 60), colour, alpha));
                    break;
                case 3: {
                    const GuiSkinRegion& r = rng() % 2 ? skin::FADER_BACKGROUND : skin::LIST_UP_ARROW;
                    EXPECT_TRUE(GuiDrawSprite(x, y, x + float(rng() % 120), y + 15, r.u1, r.v1, r.u2, r.v2, colour, alpha));
                    break;
                }
                case 4:
                    EXPECT_TRUE(GuiDrawSpriteFrom(g_guiFontSlot, x, y, x + 64, y + 48, 0, 0, 1, 1, colour, alpha,
                                                  rng() % 3 == 0));
                    break;
                default:
                    if (rng() % 4 == 0)
                        EXPECT_TRUE(GuiDrawRect(rng() % 2 ? nan : x, y, x + 30, rng() % 2 ? 1e30f : y + 30, colour, alpha));
                    else
                        EXPECT_TRUE(GuiDrawRect(x, y, x + 4, y + 500, colour, 1.0f));
                    break;
            }
        }
        EXPECT_TRUE(GuiHoldEnd());
        EXPECT_TRUE(D3DEndScene());
        std::vector<uint8_t> out;
        Picture(true, out);
        return out;
    }
};

TEST_F(HeldQuadsTest, EveryPageDrawsThePixelsOfEveryQuadAtOnce) {
    // Every tab, half transparent once.
    for (const float alpha : {1.0f, 0.5f}) {
        g_alpha = alpha;
        for (int page : GUI_TAB_PAGES) {
            GuiSetPage(page);
            const std::vector<uint8_t> reference = Pass(false, 1);
            EXPECT_NE(reference, picture_) << "page " << page;
            for (int threads : {1, 4, 0})
                EXPECT_TRUE(Pass(true, threads) == reference) << "page " << page << " threads " << threads;
        }
    }
}

TEST_F(HeldQuadsTest, OverlapsKeepTheirOrder) {
    const std::vector<uint8_t> reference = Scramble(false, 1);
    EXPECT_NE(reference, picture_);
    for (int threads : {1, 4, 0}) EXPECT_TRUE(Scramble(true, threads) == reference) << "threads " << threads;
}

// Outside a hold, and with sorting off, quads go to the device as they come.
TEST_F(HeldQuadsTest, NothingIsHeldOutsideAHold) {
    Picture(false, picture_);
    ASSERT_TRUE(D3DSetTarget(SURF_BACK));
    ASSERT_TRUE(D3DBeginScene());
    ASSERT_TRUE(GuiBeginSprites());
    ASSERT_TRUE(GuiDrawRect(10, 10, 50, 50, 0xFF0000, 1.0f));
    ASSERT_TRUE(D3DEndScene());
    std::vector<uint8_t> drawn;
    Picture(true, drawn);
    EXPECT_NE(drawn, picture_);
    EXPECT_TRUE(GuiHoldFlush());  // nothing held: nothing to draw
}

}  // namespace
