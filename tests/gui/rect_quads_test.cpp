// The device draws the GUI's quads as rectangles: whole GUI frames on every page are those of
// drawing each quad as two triangles, on one thread and in bands, opaque and half transparent,
// with the groups of quads of all states drawn together and one at a time.
#include <gtest/gtest.h>

#include <vector>

#include "device/d3d_device.h"
#include "engine/gui_hooks.h"
#include "gui/gui_draw.h"
#include "gui/pages.h"
#include "platform/d3d/d3d7.h"
#include "runtime/settings.h"
#include "tests/gui/gui_pixels_fixture.h"

namespace {

class RectQuadsTest : public GuiPixelsTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        StartWithNoise(57);
    }
    void TearDown() override {
        g_guiRectQuads = 1, g_guiGroupQuads = 1;
        GuiPixelsTest::TearDown();
    }
    std::vector<uint8_t> Pass(bool rects, int threads) {
        g_guiRectQuads = rects ? 1 : 0;
        return GuiPass(threads);
    }
};

TEST_F(RectQuadsTest, EveryPageDrawsThePixelsOfTwoTrianglesAQuad) {
    for (const float alpha : {1.0f, 0.5f}) {
        g_alpha = alpha;
        for (int page : GUI_TAB_PAGES) {
            GuiSetPage(page);
            const std::vector<uint8_t> reference = Pass(false, 1);
            EXPECT_NE(reference, picture_) << "page " << page;
            for (int threads : {1, 4, 0})
                EXPECT_TRUE(Pass(true, threads) == reference) << "page " << page << " threads " << threads;
            // Each group of quads drawn over the workers on its own.
            g_guiGroupQuads = 0;
            EXPECT_TRUE(Pass(true, 0) == reference) << "page " << page << " one group at a time";
            g_guiGroupQuads = 1;
        }
    }
}

}  // namespace
