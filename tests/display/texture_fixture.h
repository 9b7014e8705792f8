// A display and device on the headless back end with small square textures of either format.
// Pixels are written and read back as 0x00RRGGBB (16-bit ones narrowed and widened).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "tests/display/display_fixture.h"

// Adds a Direct3D device and default render state to the display fixture, and moves pixels into
// and out of square test textures. Fill and Read both work between TexLock and TexUnlock, through
// the global bits pointer and pitch that the lock sets. The difference helpers then let tests
// compare pictures with a tolerance for rounding.
class TextureTest : public DisplayTest {
public:
    static constexpr int N = 64;  // side of every texture

protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(Direct3DInit(MODE_INIT));
        ASSERT_TRUE(StateBlockDefaults());
        g_stateNext = g_stateDefault;
        g_texalign = 0.5f;  // what the start-up measurement finds on our device
    }
    // Undoes SetUp from the top: the device goes first, then the textures, and the display they
    // were made on last.
    void TearDown() override {
        Direct3DInit(MODE_SHUTDOWN);
        TexFreeAll();
        DisplayTest::TearDown();
    }

    // Gives the new slot's index, or -1 on failure.
    int Texture(int format, bool target) {
        if (!TexCreate(N, N, format, target ? uint32_t(TEXF_RENDERTARGET) : 0u, FALSE)) return -1;
        return g_texLastCreated;
    }
    // colour(x, y) as 0xRRGGBB.
    template <class F>
    void Fill(int id, F colour) {
        ASSERT_TRUE(TexLock(id));
        // Any other format is written as 5-6-5, so only those two formats suit Fill and Read.
        const bool wide = g_tex[id].format == TEXFMT_A8R8G8B8;
        for (int y = 0; y < N; y++) {
            uint8_t* row = g_texLockBits + y * g_texLockPitch;
            for (int x = 0; x < N; x++) {
                const uint32_t c = colour(x, y);
                if (wide) {
                    const uint32_t p = 0xFF000000u | c;
                    memcpy(row + 4 * x, &p, 4);
                } else {
                    // For example 0xFF8040 gives red 31, green 32 and blue 8, packed as 0xFC08.
                    const uint16_t p =
                        static_cast<uint16_t>((c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31));
                    memcpy(row + 2 * x, &p, 2);
                }
            }
        }
        ASSERT_TRUE(TexUnlock(id));
    }
    // Uses EXPECT where Fill uses ASSERT, because a fatal assertion needs a function that returns
    // void.
    std::vector<uint32_t> Read(int id) {
        std::vector<uint32_t> px(N * N);
        EXPECT_TRUE(TexLock(id));
        const bool wide = g_tex[id].format == TEXFMT_A8R8G8B8;
        for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) {
                const uint8_t* row = g_texLockBits + y * g_texLockPitch;
                if (wide) {
                    memcpy(&px[y * N + x], row + 4 * x, 4);
                    px[y * N + x] &= 0xFFFFFF;
                } else {
                    uint16_t p;
                    memcpy(&p, row + 2 * x, 2);
                    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
                    // The top bits are repeated below, so 31 widens to 255 and 0 stays 0; a blue
                    // of 0x40 narrows to 8 and reads back as 0x42.
                    px[y * N + x] = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
                }
            }
        EXPECT_TRUE(TexUnlock(id));
        return px;
    }
    // The largest channel difference of two pixels.
    static int Diff(uint32_t a, uint32_t b) {
        int d = 0;
        // The channels become int before the subtraction, since an unsigned difference would wrap
        // when b is the larger.
        for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
        return d;
    }
    static int WorstDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int d = 0;
        for (size_t i = 0; i < a.size(); i++) d = std::max(d, Diff(a[i], b[i]));
        return d;
    }
};
