// The film and glass looks: the seeded grain and the scratches, which share the process-wide
// generator.
#include "effects2d/film_looks.h"
#include "platform/crt/crt.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

using FilmTest = FxTest;

// The same seed gives the same grain and leaves the generator in the same state; another
// seed gives other grain and another state.
TEST_F(FilmTest, SeededGrainRepeatsAndReseedsTheGenerator) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    const int e = Instance(EFFECT_TYPE_GLASS_GRAIN, src, dst);
    Set(e, GLASS_STRENGTH, {1});
    Set(e, GLASS_GRAIN_AMP, {1, 1});
    auto frame = [&](float seed, int* next) {
        Set(e, GLASS_SEED, {seed});
        crt::srand(12345);  // whatever came before
        EXPECT_TRUE(Render(e));
        *next = crt::rand();
        return Read(dst);
    };
    int n1, n2, n3;
    const std::vector<uint32_t> a = frame(0.25f, &n1), b = frame(0.25f, &n2), c = frame(0.75f, &n3);
    EXPECT_EQ(a, b);
    EXPECT_EQ(n1, n2);
    EXPECT_NE(a, c);
    EXPECT_NE(n1, n3);
    EXPECT_EQ(g_glassTilesDrawn, (16 + 1) * (16 + 1)) << "Resolution 0.5: 16 tiles, one more each way";
    EffectDelete(e);
}

// Pipe-driven resolutions keep the tile count between 2 and 128 across.
TEST_F(FilmTest, GlassResolutionIsKeptDrawable) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    const int e = Instance(EFFECT_TYPE_GLASS_GRAIN, src, dst);
    for (auto [res, across] : {std::pair{-5.0f, 2}, {0.0f, 2}, {1.0f, 128}, {40.0f, 128}}) {
        Set(e, GLASS_RESOLUTION, {res});
        ASSERT_TRUE(Render(e));
        EXPECT_EQ(g_glassTilesDrawn, (across + 1) * (across + 1)) << res;
    }
    EffectDelete(e);
}

// Scratches are white runs of one column each, inside the surface even when the length is
// driven past the surface's height; the rest is the input.
TEST_F(FilmTest, ScratchesStayInsideTheSurface) {
    for (int format : {TEXFMT_A8R8G8B8, TEXFMT_R5G6B5}) {
        SCOPED_TRACE(format);
        const int src = Texture(format, false), dst = Texture(format, false);
        Fill(src, [](int, int) { return 0x204060u; });
        const int e = Instance(EFFECT_TYPE_SCRATCHES, src, dst);
        Set(e, SCRATCH_COUNT, {1});
        for (float length : {0.5f, 3.0f, 50.0f}) {
            crt::srand(7);
            Set(e, SCRATCH_LENGTH, {length});
            ASSERT_TRUE(Render(e));
            const std::vector<uint32_t> out = Read(dst);
            int white = 0;
            for (uint32_t p : out) {
                EXPECT_TRUE(p == 0xFFFFFFu || Diff(p, 0x204060u) <= 4) << std::hex << p;
                white += p == 0xFFFFFFu;
            }
            EXPECT_GT(white, 0) << length;
            EXPECT_LE(white, 10 * N) << length;
        }
        EffectDelete(e);
    }
}

}  // namespace
