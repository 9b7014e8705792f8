// The blur's spread and its shrink path, and the bounds that keep pipe-driven strengths of
// the contour and the edge finder from multiplying their passes.
#include <cmath>

#include "effects2d/filters.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

using FilterTest = FxTest;

TEST_F(FilterTest, BlurOfOneTexelSpreadsSymmetrically) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    constexpr int C = N / 2;
    Fill(src, [](int x, int y) { return x == C && y == C ? 0xFFFFFFu : 0u; });
    // Radius 64 x 1 x 0.25 / 16 = 1 texel: one pair of half-texel passes, no shrink.
    ASSERT_TRUE(FxBlurDraw(src, dst, g_fxScratch[0], g_fxScratch[1], 1.0f, 0.25f, 1));
    const std::vector<uint32_t> p = Read(dst);
    auto at = [&](int x, int y) { return int(p[y * N + x] & 0xFF); };
    EXPECT_LT(at(C, C), 255) << "nothing was spread";
    EXPECT_GT(at(C + 1, C), 0);
    EXPECT_GT(at(C, C - 1), 0);
    int total = 0;
    for (int dy = -3; dy <= 3; dy++)
        for (int dx = -3; dx <= 3; dx++) {
            total += at(C + dx, C + dy);
            EXPECT_NEAR(at(C + dx, C + dy), at(C - dx, C + dy), 1) << dx << "," << dy;
            EXPECT_NEAR(at(C + dx, C + dy), at(C + dx, C - dy), 1) << dx << "," << dy;
            EXPECT_NEAR(at(C + dx, C + dy), at(C + dy, C + dx), 1) << dx << "," << dy;
        }
    EXPECT_NEAR(total, 255, 12) << "the blur keeps the light";
    EXPECT_EQ(at(C + 4, C), 0) << "spread past the radius";
}

TEST_F(FilterTest, LargeRadiiShrinkFirst) {
    struct Case {
        float width, e, x;
        int stages;
        bool shrink;
        float f, r;
        int passes;
    } cases[] = {
        {256, 0, 0.0625f, 1, false, 1, 0, 1},          // strength 0: one plain copy
        {256, 0.25f, 0.25f, 4, false, 1, 1, 1},         // radius 1
        {256, 0.5f, 0.5f, 4, false, 1, 4, 4},           // radius 4 = the stages: four pass pairs
        {256, 1, 1, 4, true, 0.25f, 4, 4},              // radius 16: a quarter, blurred by 4
        {256, 1, 0.5f, 0, true, 0.125f, 0, 1},          // no stages: reduced by 1 / radius
        {256, 0.01f, 0.25f, 0, true, 1, 0, 1},          // ... but never enlarged by a radius below 1
        {256, 1e9f, 1, 4, true, 4.0f / 256, 4, 4},      // a pipe's huge strength: the picture's width
        {256, 1, 1, 1000, true, 0.25f, 4, 4},           // stages past the slider count as 4
        {256, NAN, 1, 4, false, 1, 0, 1},               // not a number: a copy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "e " << c.e << " x " << c.x << " stages " << c.stages);
        const BlurPlan p = FxBlurPlan(c.width, c.e, c.x, c.stages);
        EXPECT_EQ(p.shrink, c.shrink);
        EXPECT_FLOAT_EQ(p.f, c.f);
        EXPECT_FLOAT_EQ(p.r, c.r);
        EXPECT_EQ(p.passes, c.passes);
    }
    // Drawn: a flat picture stays flat through the shrink and the expansion.
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, [](int, int) { return 0x806040u; });
    ASSERT_TRUE(FxBlurDraw(src, dst, g_fxScratch[0], g_fxScratch[1], 1, 1, 2));
    const std::vector<uint32_t> p = Read(dst);
    for (int y = 4; y < N - 4; y += 7)
        for (int x = 4; x < N - 4; x += 7) EXPECT_LE(Diff(p[y * N + x], 0x806040u), 2) << x << "," << y;
    // No stages and a radius far below a texel: the picture comes back as it was.
    Fill(src, Gradient);
    ASSERT_TRUE(FxBlurDraw(src, dst, g_fxScratch[0], g_fxScratch[1], 0.01f, 0.25f, 0));
    EXPECT_LE(WorstDiff(Read(dst), Read(src)), 3);
}

// Strengths beyond the sliders, as a pipe may drive them, draw what the slider's end draws.
TEST_F(FilterTest, PipeDrivenStrengthsStayWithinTheSlidersRange) {
    struct Case {
        const char* what;
        int type, param;
        float atEnd, beyond;
    } cases[] = {
        {"contour", EFFECT_TYPE_CONTOUR, CONTOUR_STRENGTH, 1.0f, 1e6f},
        {"contour, a quarter past", EFFECT_TYPE_CONTOUR, CONTOUR_STRENGTH, 1.0f, 1.25f},
        {"find edges", EFFECT_TYPE_FIND_EDGES, FIND_GAIN, 1.0f, 1e9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
        // Squares with sharp edges: both effects show at the edges.
        Fill(src, [](int x, int y) { return ((x / 8 + y / 8) & 1) ? 0xC0A080u : 0x405060u; });
        const int e = Instance(c.type, src, dst);
        if (c.type == EFFECT_TYPE_FIND_EDGES) Set(e, FIND_STRENGTH, {1});
        Set(e, c.param, {c.atEnd});
        ASSERT_TRUE(Render(e));
        const std::vector<uint32_t> end = Read(dst);
        EXPECT_GT(WorstDiff(end, Read(src)), 8) << "the effect shows nothing";
        Set(e, c.param, {c.beyond});
        ASSERT_TRUE(Render(e));
        EXPECT_EQ(WorstDiff(Read(dst), end), 0);
        EffectDelete(e);
        TexFree(dst);
        TexFree(src);
    }
}

}  // namespace

namespace {

// "Rot.poz" 0.5 is a whole turn: cos 1, sin about 0, so the edge finder differences along
// the vertical texture axis. Stripes across that axis show edges; stripes along it show
// only the flat bias.
TEST_F(FilterTest, EdgeFinderDirectionFollowsTheAngle) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    const int e = Instance(EFFECT_TYPE_FIND_EDGES, src, dst);
    Set(e, FIND_STRENGTH, {1});
    Set(e, FIND_ROT_POS, {0.5f});
    auto spread = [&](bool acrossY) {
        Fill(src, [acrossY](int x, int y) { return (((acrossY ? y : x) / 4) & 1) ? 0xE0E0E0u : 0x202020u; });
        EXPECT_TRUE(Render(e));
        const std::vector<uint32_t> p = Read(dst);
        int lo = 255, hi = 0;
        for (int y = 8; y < N - 8; y++)
            for (int x = 8; x < N - 8; x++) {
                const int v = p[y * N + x] & 0xFF;
                lo = std::min(lo, v), hi = std::max(hi, v);
            }
        return hi - lo;
    };
    EXPECT_GT(spread(true), 60) << "horizontal edges are found";
    EXPECT_LE(spread(false), 4) << "vertical edges are not";
}

}  // namespace
