// "~FÉNYEK_GPU": strength 0 hands the input on, the number of spots with and without an
// array pipe, the spots at the centre when their paths have no radius, and a spot that
// stays round on a target that is not square.
#include <cmath>
#include <cstring>
#include <vector>

#include "device/display.h"
#include "effects2d/light_spots.h"
#include "engine/pipe_store.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

int Red(uint32_t c) { return (c >> 16) & 0xFF; }
int Green(uint32_t c) { return (c >> 8) & 0xFF; }
int Blue(uint32_t c) { return c & 0xFF; }

class LightsTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        // The soft spot of the player folder: white in the middle, black at the rim.
        ASSERT_TRUE(TexCreate(64, 64, TEXFMT_A8R8G8B8, 0, FALSE));
        g_texSpot = g_texLastCreated;
        ASSERT_TRUE(SurfaceLock(g_texSpot));
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                const double r = std::hypot(x - 31.5, y - 31.5) / 32.0;
                const uint32_t g = r >= 1 ? 0 : static_cast<uint32_t>(255 * (0.5 + 0.5 * std::cos(M_PI * r)));
                const uint32_t p = 0xFF000000u | g * 0x010101u;
                memcpy(g_lockBits + y * g_lockPitch + 4 * x, &p, 4);
            }
        ASSERT_TRUE(SurfaceUnlock(g_texSpot));
    }
    void TearDown() override {
        g_texSpot = -1;
        FxTest::TearDown();
    }
    // A single white spot of size `size` at the centre over a white input.
    int OneSpot(int src, int dst, float size) {
        Fill(src, [](int, int) { return 0xFFFFFFu; });
        const int e = Instance(EFFECT_TYPE_LIGHTS, src, dst);
        Set(e, LIGHTS_STRENGTH, {1});
        Set(e, LIGHTS_GREY, {0});
        Set(e, LIGHTS_SIZE, {size, 0, 0});
        Set(e, LIGHTS_COLOUR1, {1, 1, 1});
        return e;
    }
};

TEST_F(LightsTest, StrengthZeroGivesTheInput) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    const int e = Instance(EFFECT_TYPE_LIGHTS, src, dst);
    Set(e, LIGHTS_RADIUS, {0.5f, 0.3f, 0.1f});
    Set(e, LIGHTS_GREY, {1});
    ASSERT_TRUE(Render(e));
    EXPECT_LE(WorstDiff(Read(src), Read(dst)), 1);
    EXPECT_EQ(g_lightsDrawn, 0) << "spots of no colour are not drawn";
    Set(e, LIGHTS_STRENGTH, {0.002f});  // the grey of the clear is 254 already: a trace of the spots
    ASSERT_TRUE(Render(e));
    EXPECT_LE(WorstDiff(Read(src), Read(dst)), 2);
    EXPECT_EQ(g_lightsDrawn, 3);
}

TEST_F(LightsTest, ThreeSpotsAndOneMorePerArrayElement) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    const int e = Instance(EFFECT_TYPE_LIGHTS, src, dst);
    Set(e, LIGHTS_STRENGTH, {1});
    for (float rad : {0.0f, 0.5f, 1.0f}) {
        Set(e, LIGHTS_EXTRA_SIZE, {rad});
        ASSERT_TRUE(Render(e));
        EXPECT_EQ(g_lightsDrawn, 3) << rad;
    }

    // Five extra spots, one per element, each where its element puts it.
    PipeInstance& P = g_pipes[PIPE_TABLE_SIZE - 1];
    const PipeInstance saved = P;
    float values[10] = {-0.4f, -0.4f, 0.4f, -0.4f, 0, 0, -0.4f, 0.4f, 0.4f, 0.4f};
    P.type = 0, P.dims = 2, P.count = 5, P.values = values;
    Par(e, LIGHTS_EXTRA_POS).sourcePipe = PIPE_TABLE_SIZE - 1;
    Par(e, LIGHTS_EXTRA_POS).scale = 1;
    Set(e, LIGHTS_SIZE, {0, 0, 0});  // only the extra spots light
    Set(e, LIGHTS_EXTRA_SIZE, {0.08f});
    Fill(src, [](int, int) { return 0xFFFFFFu; });
    ASSERT_TRUE(Render(e));
    EXPECT_EQ(g_lightsDrawn, 8);
    EXPECT_EQ(g_paramElement, 0);
    const std::vector<uint32_t> out = Read(dst);
    for (int k = 0; k < 5; k++) {
        const int x = static_cast<int>((values[2 * k] + 0.5f) * N), y = static_cast<int>((values[2 * k + 1] + 0.5f) * N);
        EXPECT_GE(Red(out[y * N + x]), 200) << "spot " << k;
    }
    EXPECT_EQ(out[(N / 2) * N + N / 4], 0u) << "dark between the spots";
    Par(e, LIGHTS_EXTRA_POS).sourcePipe = -1;
    P = saved;
}

TEST_F(LightsTest, PathsWithoutRadiusMeetAtTheCentre) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    const int e = OneSpot(src, dst, 0.3f);
    Set(e, LIGHTS_SPEED, {1, -1, 0.5f});
    Set(e, LIGHTS_SIZE, {0.3f, 0.3f, 0.3f});
    Set(e, LIGHTS_COLOUR1, {1, 0, 0});
    Set(e, LIGHTS_COLOUR1 + 1, {0, 1, 0});
    Set(e, LIGHTS_COLOUR1 + 2, {0, 0, 1});
    g_frameDt = 0.5f;
    for (int frame = 0; frame < 3; frame++) {
        ASSERT_TRUE(Render(e));
        const std::vector<uint32_t> out = Read(dst);
        const uint32_t c = out[(N / 2) * N + N / 2];
        EXPECT_TRUE(Red(c) >= 240 && Green(c) >= 240 && Blue(c) >= 240) << std::hex << c << ": white where the three meet";
        EXPECT_EQ(out[0], 0u);
    }
    EXPECT_NE(g_effects[e].state[0].f, 0.0f) << "the angles move on";
}

// Render targets of 128 x 64 and 64 x 128: the lit blob is as tall as it is wide and sits in
// the middle, and the output's content aspect becomes 1.
TEST_F(LightsTest, SpotStaysRoundOnATargetThatIsNotSquare) {
    for (auto [w, h] : {std::pair{128, 64}, std::pair{64, 128}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        ASSERT_TRUE(TexCreate(w, h, TEXFMT_A8R8G8B8, TEXF_RENDERTARGET, FALSE));
        const int dst = g_texLastCreated;
        g_tex[dst].aspect = 0.5f;
        const int src = Texture(TEXFMT_A8R8G8B8, true);
        const int e = OneSpot(src, dst, 0.2f);
        ASSERT_TRUE(Render(e));
        EXPECT_FLOAT_EQ(g_tex[dst].aspect, 1.0f);
        std::vector<uint32_t> px(static_cast<size_t>(w) * h);
        ASSERT_TRUE(SurfaceLock(dst));
        for (int y = 0; y < h; y++) memcpy(&px[static_cast<size_t>(y) * w], g_lockBits + y * g_lockPitch, 4 * w);
        ASSERT_TRUE(SurfaceUnlock(dst));
        int across = 0, down = 0;
        for (int x = 0; x < w; x++) across += (px[(h / 2) * w + x] & 0xFF) > 128;
        for (int y = 0; y < h; y++) down += (px[y * w + w / 2] & 0xFF) > 128;
        const int expected = static_cast<int>(2 * 0.2f * 0.6f * w / 2);  // half the spot's 2 s x W is lit above half
        EXPECT_NEAR(across, down, 2);
        EXPECT_NEAR(across, expected, 3);
        int left = 0;
        while ((px[(h / 2) * w + left] & 0xFF) <= 128) left++;
        EXPECT_NEAR(left + across / 2.0, w / 2.0, 1.5) << "in the middle";
        EffectDelete(e);
    }
}

}  // namespace
