// A display and device on the headless back end with four small 32-bit render targets: a
// gradient source, the two scratches and an output. Pixels are read back as 0x00RRGGBB.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "effects2d/kaleidoscope.h"
#include "runtime/settings.h"
#include "tests/display/display_fixture.h"

class KaleidoTest : public DisplayTest {
public:
    static constexpr int N = 64;  // side of every target

protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(Direct3DInit(MODE_INIT));
        ASSERT_TRUE(StateBlockDefaults());
        g_stateNext = g_stateDefault;
        g_texalign = 0.5f;  // what the start-up measurement finds on our device
        src_ = Target();
        scratch0_ = Target();
        scratch1_ = Target();
        dst_ = Target();
        ASSERT_GE(dst_, 0);
        // A smooth picture without symmetries of its own: red rises to the right, green
        // downwards, blue along the diagonal.
        Fill(src_, [](int x, int y) {
            uint32_t r = 20 + x * 3, g = 10 + y * 3, b = (x * 2 + y) & 0xFF;
            return r << 16 | g << 8 | b;
        });
    }
    void TearDown() override {
        Direct3DInit(MODE_SHUTDOWN);
        TexFreeAll();
        DisplayTest::TearDown();
    }

    int Target() {
        if (!TexCreate(N, N, TEXFMT_A8R8G8B8, TEXF_RENDERTARGET, FALSE)) return -1;
        return g_texLastCreated;
    }
    template <class F>
    void Fill(int id, F colour) {
        ASSERT_TRUE(TexLock(id));
        for (int y = 0; y < N; y++) {
            auto* row = reinterpret_cast<uint32_t*>(g_texLockBits + y * g_texLockPitch);
            for (int x = 0; x < N; x++) row[x] = 0xFF000000u | colour(x, y);
        }
        ASSERT_TRUE(TexUnlock(id));
    }
    std::vector<uint32_t> Read(int id) {
        std::vector<uint32_t> px(N * N);
        EXPECT_TRUE(TexLock(id));
        for (int y = 0; y < N; y++)
            memcpy(&px[y * N], g_texLockBits + y * g_texLockPitch, N * 4);
        EXPECT_TRUE(TexUnlock(id));
        for (uint32_t& p : px) p &= 0xFFFFFF;
        return px;
    }
    // The largest channel difference of two pixels.
    static int Diff(uint32_t a, uint32_t b) {
        int d = 0;
        for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
        return d;
    }

    int src_ = -1, scratch0_ = -1, scratch1_ = -1, dst_ = -1;
};
