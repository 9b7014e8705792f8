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
#include "tests/display/texture_fixture.h"

class KaleidoTest : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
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
    int Target() { return Texture(TEXFMT_A8R8G8B8, true); }

    int src_ = -1, scratch0_ = -1, scratch1_ = -1, dst_ = -1;
};
