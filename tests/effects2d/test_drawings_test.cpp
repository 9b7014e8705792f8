// The three test drawings: what they draw, what they leave alone, and small textures.
#include "effects2d/test_drawings.h"

#include "platform/crt/crt.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

// Checks the test drawings by filling a texture with a known value, drawing, and looking at the
// pixels that changed. The fixture loads palette 0 with colours that can be recognised from their
// own channels, so a sparkle's colour can be checked without knowing which entry was picked. The
// drawings take texture ids directly, and the tests also cover unsuitable formats, very small
// textures and invalid ids.
class TestDrawingsTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        for (int e = 0; e < 256; ++e) {
            g_palettes[0][e] = static_cast<uint8_t>(e);
            g_palettes[0][256 + e] = 0x80;
            g_palettes[0][512 + e] = static_cast<uint8_t>(255 - e);
        }
    }
    // Not a colour of the palette above: its red of 0x12 would need a green of 0x80. A changed
    // pixel can therefore never be mistaken for the ground.
    static constexpr uint32_t kGround = 0x123456;
};

}  // namespace

TEST_F(TestDrawingsTest, SparklesLandInsideInPaletteColours) {
    const int tex = Texture(TEXFMT_A8R8G8B8, false);
    Fill(tex, [](int, int) { return kGround; });
    // A fixed seed makes the random drawing the same in every run.
    crt::srand(7);
    ASSERT_TRUE(FxTestSparkles(tex, 40));
    const std::vector<uint32_t> px = Read(tex);
    int changed = 0;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const uint32_t c = px[y * N + x];
            if (c == kGround) continue;
            ++changed;
            EXPECT_GE(x, 10);
            EXPECT_GE(y, 10);
            EXPECT_LE(x, N - 10 + 1);
            EXPECT_LE(y, N - 10 + 1);
            // Red is the entry's index, so it gives the other two channels: for 0x20 the pixel
            // must be 0x2080DF.
            const uint32_t e = c >> 16;
            EXPECT_EQ(c, e << 16 | 0x80u << 8 | (255 - e)) << x << "," << y;
        }
    // Only a low bound, as sparkles may fall on top of each other.
    EXPECT_GE(changed, 4);
}

TEST_F(TestDrawingsTest, WrongFormatNoCountOrATinyTextureDrawNothing) {
    struct Case { int format, size, count; };
    const Case cases[] = {{TEXFMT_R5G6B5, 64, 40}, {TEXFMT_A8R8G8B8, 64, 0}, {TEXFMT_A8R8G8B8, 8, 40}};
    for (const Case& c : cases) {
        ASSERT_TRUE(TexCreate(c.size, c.size, c.format, 0, FALSE));
        const int tex = g_texLastCreated;
        ASSERT_TRUE(SurfaceLock(tex));
        // Filled row by row, because the pitch may be larger than the row's pixels. The length
        // comes to two bytes per pixel for 5-6-5 and four otherwise.
        for (int y = 0; y < c.size; ++y) std::memset(g_lockBits + y * g_lockPitch, 0x11, c.size * 4 / (c.format == TEXFMT_R5G6B5 ? 2 : 1));
        ASSERT_TRUE(SurfaceUnlock(tex));
        // Sparkles on a tiny texture are clipped to it (checked by the sanitizers), the dot
        // falls outside it.
        if (c.size >= 64) { EXPECT_TRUE(FxTestSparkles(tex, c.count)); }
        // The dot is left out for the case with count 0: it ignores the count and would draw on a
        // 32-bit texture of that size.
        if (c.count == 40) { EXPECT_TRUE(FxTestDot(tex, 3, 4)); }
        ASSERT_TRUE(SurfaceLock(tex));  // unlocked again by the drawings
        for (int y = 0; y < c.size; ++y)
            for (int i = 0; i < c.size * (c.format == TEXFMT_R5G6B5 ? 2 : 4); ++i)
                ASSERT_EQ(g_lockBits[y * g_lockPitch + i], 0x11) << c.format << " " << c.size << " " << c.count;
        ASSERT_TRUE(SurfaceUnlock(tex));
    }
    ASSERT_TRUE(TexCreate(8, 8, TEXFMT_A8R8G8B8, 0, FALSE));
    EXPECT_TRUE(FxTestSparkles(g_texLastCreated, 500));
    // The ids just outside both ends of the texture table, -1 and TEX_SLOTS, must be refused.
    EXPECT_FALSE(FxTestSparkles(-1, 1));
    EXPECT_FALSE(FxTestDot(TEX_SLOTS, 0, 0));
}

TEST_F(TestDrawingsTest, TheDotSitsAtTheCentre) {
    const int tex = Texture(TEXFMT_A8R8G8B8, false);
    Fill(tex, [](int, int) { return kGround; });
    ASSERT_TRUE(FxTestDot(tex, 5, 9));
    const std::vector<uint32_t> px = Read(tex);
    // Every pixel is compared, so the dot has to be a single pixel, 11 to the right of and 11
    // below the middle.
    for (int i = 0; i < N * N; ++i)
        EXPECT_EQ(px[i], i == (N / 2 + 11) * N + N / 2 + 11 ? 0xFF55AAu : kGround) << i;
}

TEST_F(TestDrawingsTest, TexelAlignMagnifiesTheTopLeftTexels) {
    ASSERT_TRUE(TexCreate(256, 256, TEXFMT_A8R8G8B8, 0, FALSE));
    const int tex = g_texLastCreated;
    const int dst = Texture(TEXFMT_A8R8G8B8, true);
    ASSERT_TRUE(FxTestTexelAlign(tex, dst));
    const std::vector<uint32_t> px = Read(dst);
    // Texel (1, 1) is white, the rest of the corner black; each texel spans 32 target pixels.
    EXPECT_GT(px[48 * N + 48] & 0xFF, 200u);
    // The points lie well inside their texels, 8 in the first and 48 in the middle of the second,
    // and the limits of 200 and 40 leave room for filtering.
    EXPECT_LT(px[8 * N + 8] & 0xFF, 40u);
    EXPECT_LT(px[8 * N + 48] & 0xFF, 40u);
    EXPECT_LT(px[48 * N + 8] & 0xFF, 40u);
    // The 5-6-5 pattern: one white, one black pixel at the start of the first row.
    const int wide = Texture(TEXFMT_R5G6B5, false);
    Fill(wide, [](int, int) { return kGround; });
    ASSERT_TRUE(FxTestTexelAlign(wide, dst));
    // Read from the source and not from the target: the drawing writes its pattern into the
    // texture it is given.
    const std::vector<uint32_t> small = Read(wide);
    EXPECT_EQ(small[0], 0xFFFFFFu);
    EXPECT_EQ(small[1], 0u);
    EXPECT_NE(small[2], 0u);
}
