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
#include "tests/display/display_fixture.h"

class FxTest : public DisplayTest {
public:
    static constexpr int N = 64;  // side of every texture

protected:
    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(Direct3DInit(MODE_INIT));
        ASSERT_TRUE(StateBlockDefaults());
        g_stateNext = g_stateDefault;
        g_texalign = 0.5f;  // what the start-up measurement finds on our device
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
        Direct3DInit(MODE_SHUTDOWN);
        TexFreeAll();
        DisplayTest::TearDown();
    }

    int Texture(int format, bool target) {
        if (!TexCreate(N, N, format, target ? uint32_t(TEXF_RENDERTARGET) : 0u, FALSE)) return -1;
        return g_texLastCreated;
    }
    // colour(x, y) as 0xRRGGBB.
    template <class F>
    void Fill(int id, F colour) {
        ASSERT_TRUE(TexLock(id));
        const bool wide = g_tex[id].format == TEXFMT_A8R8G8B8;
        for (int y = 0; y < N; y++) {
            uint8_t* row = g_texLockBits + y * g_texLockPitch;
            for (int x = 0; x < N; x++) {
                const uint32_t c = colour(x, y);
                if (wide) {
                    const uint32_t p = 0xFF000000u | c;
                    memcpy(row + 4 * x, &p, 4);
                } else {
                    const uint16_t p =
                        static_cast<uint16_t>((c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31));
                    memcpy(row + 2 * x, &p, 2);
                }
            }
        }
        ASSERT_TRUE(TexUnlock(id));
    }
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
                    px[y * N + x] = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
                }
            }
        EXPECT_TRUE(TexUnlock(id));
        return px;
    }
    static int Diff(uint32_t a, uint32_t b) {
        int d = 0;
        for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
        return d;
    }
    static int WorstDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int d = 0;
        for (size_t i = 0; i < a.size(); i++) d = std::max(d, Diff(a[i], b[i]));
        return d;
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
