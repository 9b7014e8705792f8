// A started module whose GUI textures and back buffer hold noise, so that a GUI frame drawn
// from a wrong texel or over a wrong pixel shows; frames are compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "device/d3d_device.h"
#include "gui/gui_draw.h"
#include "gui/skin.h"
#include "tests/render/render_fixture.h"

// The page codes of the twelve tabs, the text-heaviest first.
inline constexpr int GUI_TAB_PAGES[] = {10, 1, 2, 3, 11, 4, 5, -2, -3, -4, -1, 7};

class GuiPixelsTest : public RenderTest {
protected:
    // Starts the module and fills the font, the skin atlas and the picture from `seed`.
    void StartWithNoise(unsigned seed) {
        Start();
        GuiSetDrawBackend(nullptr);
        std::mt19937 rng(seed);
        Noise(g_guiFontSlot, rng);
        Noise(g_guiAtlasSlot, rng);
        picture_.resize(BackBytes());
        for (uint8_t& b : picture_) b = static_cast<uint8_t>(rng());
    }
    size_t BackBytes() {
        EXPECT_TRUE(SurfaceLock(SURF_BACK));
        const size_t bytes = static_cast<size_t>(g_lockPitch) * g_renderHeight;
        EXPECT_TRUE(SurfaceUnlock(SURF_BACK));
        return bytes;
    }
    // Every texel of a slot random.
    void Noise(int slot, std::mt19937& rng) {
        ASSERT_TRUE(SurfaceLock(slot));
        const size_t bytes = static_cast<size_t>(g_lockPitch) * g_tex[slot].height;
        for (size_t i = 0; i < bytes; ++i) g_lockBits[i] = static_cast<uint8_t>(rng());
        ASSERT_TRUE(SurfaceUnlock(slot));
    }
    // Reads the back buffer into bytes, or writes bytes into it.
    void Picture(bool read, std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(SurfaceLock(SURF_BACK));
        const size_t n = static_cast<size_t>(g_lockPitch) * g_renderHeight;
        if (read)
            bytes.assign(g_lockBits, g_lockBits + n);
        else
            memcpy(g_lockBits, bytes.data(), n);
        ASSERT_TRUE(SurfaceUnlock(SURF_BACK));
    }
    // The GUI pass over the picture on the given number of drawing threads, as drawn.
    std::vector<uint8_t> GuiPass(int threads) {
        D3DSetRasterOptions({threads, true});
        Picture(false, picture_);
        EXPECT_TRUE(GuiRender());
        std::vector<uint8_t> out;
        Picture(true, out);
        return out;
    }
    void TearDown() override {
        g_alpha = 1.0f;
        D3DSetRasterOptions({});
        RenderTest::TearDown();
    }
    std::vector<uint8_t> picture_;  // the noise the frames are drawn over
};
