// Text, inverted (button captions) or not, and half-transparent rectangles have pixel loops
// of their own: their pixels are those of the device's reference loop, for glyphs at any place and
// scale, any colour, sprites whose texels leave the font (addressed one by one), and
// rectangles of any size and opacity over them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "device/d3d_device.h"
#include "gui/gui_draw.h"
#include "platform/d3d/d3d7.h"
#include "runtime/settings.h"
#include "tests/render/render_fixture.h"

namespace {

// Draws one seeded scene of GUI text, sprites and rectangles and compares the back buffer's bytes
// between loop settings. SetUp puts noise in the font texture, so that a wrongly addressed texel
// is likely to change a pixel. Frame sets the raster options, clears, draws and returns a copy of
// the buffer; the test holds later frames against the first.
class GuiPixelLoopsTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Start();
        GuiSetDrawBackend(nullptr);
        std::mt19937 rng(17);
        ASSERT_TRUE(SurfaceLock(g_guiFontSlot));
        const size_t bytes = static_cast<size_t>(g_lockPitch) * g_tex[g_guiFontSlot].height;
        for (size_t i = 0; i < bytes; ++i) g_lockBits[i] = static_cast<uint8_t>(rng());
        ASSERT_TRUE(SurfaceUnlock(g_guiFontSlot));
    }
    void TearDown() override {
        g_alpha = 1.0f;
        D3DSetRasterOptions({});
        RenderTest::TearDown();
    }
    std::vector<uint8_t> Frame(bool fast, int threads, BOOL inverted) {
        D3DSetRasterOptions({threads, fast});
        EXPECT_TRUE(D3DSetTarget(SURF_BACK));
        EXPECT_TRUE(D3DClear(1, 0xFF203040));
        EXPECT_TRUE(D3DBeginScene());
        EXPECT_TRUE(GuiBeginSprites());
        // Seeded anew in each call: frames can only be compared if they all draw the same 300
        // items.
        std::mt19937 rng(8);
        const std::string line = "0123456789 abcdefghij KLMNOPQRST {|}~ \xE1\xE9\xF6";
        for (int i = 0; i < 300; ++i) {
            // The remainder becomes an int before 40 is taken off, as an unsigned 0 - 40 would
            // wrap to a huge number.
            const float x = float(int(rng() % 1100) - 40) + float(rng() % 16) / 16;
            const float y = float(int(rng() % 800) - 16) + float(rng() % 16) / 16;
            // About two in three stay at scale 1; the rest run from 0.25 to 0.25 + 15 / 4 = 4.
            const float scale = rng() % 3 ? 1.0f : 0.25f + float(rng() % 16) / 4;
            const DWORD colour = rng() % 2 ? 0xFFFFFF : rng() & 0xFFFFFF;
            if (rng() % 4 == 0) {
                const float alphas[] = {0.5f, 0.25f, 0.75f, 0.01f, 0.99f};
                EXPECT_TRUE(GuiDrawRect(x, y, x + float(rng() % 700) / 4, y + float(rng() % 200) / 4, rng() & 0xFFFFFF,
                                        alphas[rng() % 5]));
            } else if (rng() % 5 == 0) {
                // Both start between -1 and 0.75, so u = 0.75 spans 0.75 to 2.25, beyond the
                // texture's 0 to 1.
                const float u = float(int(rng() % 8) - 4) / 4, v = float(int(rng() % 8) - 4) / 4;
                EXPECT_TRUE(GuiDrawSpriteFrom(g_guiFontSlot, x, y, x + 5 + float(rng() % 200), y + 5 + float(rng() % 60),
                                              u, v, u + 1.5f, v + 0.25f, colour, 1.0f, inverted));
            } else {
                EXPECT_TRUE(GuiDrawText(x, y, line.c_str() + rng() % 8, 1 + int(rng() % line.size()), colour, scale,
                                        scale, inverted));
            }
        }
        EXPECT_TRUE(D3DEndScene());
        EXPECT_TRUE(SurfaceLock(SURF_BACK));
        // Copied before the unlock, while the pointer to the surface's bytes still holds.
        std::vector<uint8_t> out(g_lockBits, g_lockBits + static_cast<size_t>(g_lockPitch) * g_renderHeight);
        EXPECT_TRUE(SurfaceUnlock(SURF_BACK));
        return out;
    }
};

TEST_F(GuiPixelLoopsTest, FastLoopDrawsThePixelsOfTheReference) {
    for (const BOOL inverted : {TRUE, FALSE}) {
        for (const float alpha : {1.0f, 0.5f}) {
            g_alpha = alpha;
            // A reference fits one pair of inverted and alpha only, so each of the four pairs
            // draws its own.
            const std::vector<uint8_t> reference = Frame(false, 1, inverted);
            for (int threads : {1, 0})
                EXPECT_TRUE(Frame(true, threads, inverted) == reference)
                    << "inverted " << inverted << " alpha " << alpha << " threads " << threads;
        }
    }
}

}  // namespace
