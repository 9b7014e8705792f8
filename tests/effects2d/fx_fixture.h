// A display and device on the headless back end, the effect types registered, and small
// textures of both formats: render targets for the device effects, plain textures for the
// colour effects. Pixels are read back as 0x00RRGGBB (16-bit ones widened).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "effects2d/color_lut.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/render_targets.h"
#include "engine/wingui.h"
#include "runtime/settings.h"
#include "tests/display/texture_fixture.h"

class FxTest : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        WinGui(MODE_SHUTDOWN);
        ASSERT_TRUE(WinGui(MODE_INIT));
        g_nextInstance = nullptr;
        g_lutDeferred = 0;
        FxLutReset();
        g_frameDt = 0.0f;
        g_fxScratch[0] = Texture(TEXFMT_A8R8G8B8, true);
        g_fxScratch[1] = Texture(TEXFMT_A8R8G8B8, true);
    }
    void TearDown() override {
        g_frameDt = 0.0f;
        g_fxScratch[0] = g_fxScratch[1] = -1;
        WinGui(MODE_SHUTDOWN);
        TextureTest::TearDown();
    }

    // A registered instance of a type at its defaults, reading src and writing dst.
    int Instance(int type, int src, int dst) {
        int index = -1;
        EXPECT_TRUE(EffectNew(type, &index));
        EffectReset(index);
        g_effects[index].inputs[0] = src;
        g_effects[index].output = dst;
        return index;
    }
    ParamRecord& Par(int index, int i) { return *g_effects[index].params[i]; }
    void Set(int index, int i, std::initializer_list<float> v) {
        int k = 0;
        for (float f : v) Par(index, i).base[k++] = f;
    }
    // As the list renderer does: the current values, then the render function.
    int Render(int index) {
        EffectRefreshParams(index);
        EffectInstance& e = g_effects[index];
        return g_effectTypes[e.type].renderFn(MODE_RUN, &e);
    }
};

// A smooth picture without symmetries of its own.
inline uint32_t Gradient(int x, int y) {
    const uint32_t r = 20 + x * 3, g = 10 + y * 3, b = (x * 2 + y) & 0xFF;
    return r << 16 | g << 8 | b;
}
