// Text goes to the device in runs of glyphs, one triangle list per run: whole GUI frames
// drawn that way are those of one strip per glyph, on the calling thread and in bands.
#include <gtest/gtest.h>

#include <cstring>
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

class TextRunsTest : public GuiPixelsTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        StartWithNoise(77);
    }
    void TearDown() override {
        GuiSetDrawBackend(nullptr);
        D3DSetRasterOptions({});
        RenderTest::TearDown();
    }
    // One frame over the picture: the page's own panels, then text of every kind drawn by
    // the primitives, with rectangles and sprites between them.
    std::vector<uint8_t> Frame(bool runs, int threads) {
        GuiDrawBackend strips = GuiDirect3DBackend();
        strips.quads = nullptr;  // one strip per glyph
        GuiSetDrawBackend(runs ? nullptr : &strips);
        D3DSetRasterOptions({threads, true});
        Picture(false, picture_);
        EXPECT_TRUE(GuiRender());
        EXPECT_TRUE(D3DSetTarget(SURF_BACK));
        EXPECT_TRUE(D3DBeginScene());
        EXPECT_TRUE(GuiBeginSprites());
        std::mt19937 rng(3);
        const std::string line = "0123456789 abcdefghij KLMNOPQRST \x01\t~ {|} 0123456789 abcdefghij KLMNOPQRST";
        for (int i = 0; i < 400; ++i) {
            const float x = float(int(rng() % 1100) - 40) + float(rng() % 8) / 8;
            const float y = float(int(rng() % 800) - 16) + float(rng() % 8) / 8;
            const float scale = rng() % 4 ? 1.0f : 0.5f + float(rng() % 8) / 4;
            const DWORD colour = rng() % 2 ? 0xFFFFFF : rng() & 0xFFFFFF;
            const int chars = 1 + static_cast<int>(rng() % line.size());
            EXPECT_TRUE(GuiDrawText(x, y, line.c_str() + rng() % 8, chars, colour, scale, scale, rng() % 5 == 0));
            if (rng() % 6 == 0) {
                EXPECT_TRUE(GuiDrawRect(x, y, x + 40, y + 12, rng() & 0xFFFFFF, 0.5f));
            }
            if (rng() % 8 == 0) {
                const GuiSkinRegion& r = skin::POINTER;
                EXPECT_TRUE(GuiDrawSprite(x, y, x + 24, y + 24, r.u1, r.v1, r.u2, r.v2, 0xFFFFFF, 0.75f));
            }
        }
        EXPECT_TRUE(D3DEndScene());
        std::vector<uint8_t> out;
        Picture(true, out);
        return out;
    }
};

TEST_F(TextRunsTest, RunsDrawThePixelsOfOneStripPerGlyph) {
    static char text[] = "0123456789 abcdefghij KLMNOPQRST";
    for (int page : {5, 11, 10}) {
        GuiSetPage(page);
        if (page == 10) {
            // Text-heavy rows on the main panel, drawn on every page (as the frame benchmark adds them).
            const int keep = g_guiPage;
            g_guiPage = g_guiPage ? g_guiPage : page;
            // As many as the label table still holds beside the panels, up to 120.
            int added = 0;
            while (added < 120 && GuiAddLabel(float(added / 44 * 330), float(30 + added % 44 * 16), -1, -1, text, 1, 1))
                ++added;
            ASSERT_GE(added, 20);
            g_guiPage = keep;
            g_guiPanelRange[0].end = GuiCountsNow();
        }
        const std::vector<uint8_t> strips = Frame(false, 1);
        EXPECT_NE(strips, picture_) << "page " << page;
        for (bool runs : {false, true})
            for (int threads : {1, 4, 0})
                EXPECT_TRUE(Frame(runs, threads) == strips) << "page " << page << " runs " << runs << " threads " << threads;
    }
}

}  // namespace
