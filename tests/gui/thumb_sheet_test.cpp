// Thumbnails drawn from the GUI's sheet: the sources page has the pixels of thumbnails scaled
// from their slot textures, pass after pass while the sheet fills, on one thread and in
// bands, opaque and half transparent; a slot whose picture changes shows the new one within
// as many passes as there are thumbnails.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "device/d3d_device.h"
#include "device/texture_store.h"
#include "engine/gui_hooks.h"
#include "engine/texture_sources.h"
#include "gui/gui_draw.h"
#include "gui/pages.h"
#include "gui/sources_panel.h"
#include "platform/d3d/d3d7.h"
#include "runtime/settings.h"
#include "tests/gui/gui_pixels_fixture.h"

namespace {

class ThumbSheetTest : public GuiPixelsTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        StartWithNoise(23);
        GuiSetPage(SOURCES_PAGE);
    }
    void TearDown() override {
        g_guiThumbSheet = 1;
        GuiPixelsTest::TearDown();
    }
    std::vector<uint8_t> Pass(bool sheet) {
        g_guiThumbSheet = sheet ? 1 : 0;
        return GuiPass(0);
    }
    // The live slot textures the page shows.
    std::vector<int> Shown() {
        std::vector<int> out;
        for (int s = 0; s < SOURCE_SLOTS; ++s)
            if (TexIsLive(SourceSlotTexture(s))) out.push_back(SourceSlotTexture(s));
        return out;
    }
};

TEST_F(ThumbSheetTest, PassesDrawThePixelsOfScaledThumbnails) {
    std::mt19937 rng(3);
    for (int slot : Shown()) Noise(slot, rng);
    ASSERT_FALSE(Shown().empty());
    for (const float alpha : {1.0f, 0.5f}) {
        g_alpha = alpha;
        for (int threads : {1, 0}) {
            D3DSetRasterOptions({threads, true});
            const std::vector<uint8_t> reference = Pass(false);
            for (int pass = 0; pass < 20; ++pass)
                ASSERT_TRUE(Pass(true) == reference) << "pass " << pass << " threads " << threads;
        }
    }
    EXPECT_NE(GuiThumbSheet(), nullptr);
}

TEST_F(ThumbSheetTest, ANewPictureShowsWithinAPassPerThumbnail) {
    const std::vector<int> shown = Shown();
    ASSERT_FALSE(shown.empty());
    for (int pass = 0; pass < 20; ++pass) Pass(true);
    std::mt19937 rng(8);
    Noise(shown[0], rng);
    const std::vector<uint8_t> now = Pass(false);
    // The sheet still held the old picture: at first it shows, then the new one.
    EXPECT_FALSE(Pass(true) == now);
    int passes = 1;
    while (passes < 20 && !(Pass(true) == now)) ++passes;
    EXPECT_LE(passes, 16);
    for (int pass = 0; pass < 4; ++pass) EXPECT_TRUE(Pass(true) == now);
}

}  // namespace
