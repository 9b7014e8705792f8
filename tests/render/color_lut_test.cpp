// The colour-table appliers on plain textures.
#include <random>

#include "device/blits.h"
#include "effects2d/color_lut.h"
#include "tests/render/render_fixture.h"

namespace {

// Each test fills the colour or mix tables by hand, runs an applier from one plain texture to
// another and checks the resulting pixels. The appliers also depend on globals: g_nextInstance
// decides whether a table is drawn now or kept in g_pendingLut with g_lutDeferred set. SetUp
// therefore clears these before each test.
class ColorLutTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Start();
        g_nextInstance = nullptr;
        g_lutDeferred = 0;
        FxLutReset();
    }
    // The id comes from a global that the next creation overwrites, so it is returned at once.
    int Plain(int size, int format) {
        EXPECT_TRUE(TexCreate(size, size, format, 0, FALSE));
        return g_texLastCreated;
    }
    void Invert() {
        for (int p = 0; p < 3; p++)
            for (int i = 0; i < 256; i++) g_colorLut[p][i] = static_cast<uint8_t>(255 - i);
    }
};

TEST_F(ColorLutTest, TableMapsEveryPixelOrWaitsForTheNextLinearColor) {
    for (int format : {TEXFMT_A8R8G8B8, TEXFMT_R5G6B5}) {
        const int a = Plain(64, format), b = Plain(64, format);
        const bool wide = format == TEXFMT_A8R8G8B8;
        TexFill(a, wide ? 0x00FF0000 : 0xF800);
        TexFill(b, 0);
        Invert();
        ASSERT_TRUE(FxLutApply(a, b));
        // Red (255, 0, 0) inverts to cyan in both formats; the far corner shows that the last row
        // and column are reached.
        EXPECT_EQ(Pixel(b, 63, 63), 0x00FFFFu) << format;

        // Followed by a "LinearColor": nothing is drawn, the table stays pending.
        EffectInstance next = {};
        next.type = FX_TYPE_LINEARCOLOR;
        g_nextInstance = &next;
        TexFill(b, 0);
        Invert();
        ASSERT_TRUE(FxLutApply(a, b));
        EXPECT_EQ(g_lutDeferred, 1);
        EXPECT_EQ(Pixel(b, 0, 0), 0u);
        EXPECT_EQ(g_pendingLut[0][0], 255);
        // next lives only for this pass of the loop, so the global pointer must be dropped, and
        // the pending table reset, before the second format runs.
        g_nextInstance = nullptr;
        g_lutDeferred = 0;
        FxLutReset();
        TexFree(a);
        TexFree(b);
    }
}

TEST_F(ColorLutTest, MismatchedTexturesAreRefusedBeforeAnything) {
    const int a = Plain(64, TEXFMT_A8R8G8B8), b = Plain(32, TEXFMT_A8R8G8B8), c = Plain(64, TEXFMT_R5G6B5);
    Invert();
    EXPECT_FALSE(FxLutApply(a, b));
    EXPECT_FALSE(FxLutApply(a, c));
    EXPECT_FALSE(FxColorMixApply(a, c));
    EXPECT_FALSE(FxGrayCopy(a, b));
    // Invert puts 255 in entry 0, so a 0 here means that the refusals came before the table was
    // merged.
    EXPECT_EQ(g_pendingLut[0][0], 0);  // not composed
}

TEST_F(ColorLutTest, MixTablesMapAWhole512TextureOfEitherFormat) {
    // Output red := green, green := blue, blue := red, in quarter units.
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 256; i++) g_mixTables[c][k][i] = static_cast<int16_t>(c == (k + 1) % 3 ? 4 * i : 0);
    const int a = Plain(512, TEXFMT_R5G6B5), b = Plain(512, TEXFMT_R5G6B5);
    // The fixed seed gives the same pixels on every run.
    std::mt19937 rng(7);
    ASSERT_TRUE(SurfaceLock(a));
    std::vector<uint16_t> src(512 * 512);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            src[y * 512 + x] = static_cast<uint16_t>(rng());
            // Rows are stepped by the lock's pitch, which may exceed the 1024 bytes of pixels; src
            // keeps a packed copy for the comparison.
            memcpy(g_lockBits + size_t(y) * g_lockPitch + 2 * x, &src[y * 512 + x], 2);
        }
    ASSERT_TRUE(SurfaceUnlock(a));
    ASSERT_TRUE(FxColorMixApply(a, b));
    ASSERT_TRUE(SurfaceLock(b));
    int wrong = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            const uint16_t p = src[y * 512 + x];
            const int r = (p >> 8) & 0xF8, g = (p >> 3) & 0xFC, bl = (p << 3) & 0xF8;
            // Green's six bits lose the lowest in five-bit red, and blue's five leave green's
            // lowest bit 0. Pure red 0xF800 has r = 248 and must become 0x001F.
            const uint16_t want = static_cast<uint16_t>((g >> 3) << 11 | (bl >> 2) << 5 | r >> 3);
            uint16_t got;
            memcpy(&got, g_lockBits + size_t(y) * g_lockPitch + 2 * x, 2);
            // Mismatches are counted, so a broken table gives one failure instead of up to
            // 262,144.
            wrong += got != want;
        }
    ASSERT_TRUE(SurfaceUnlock(b));
    EXPECT_EQ(wrong, 0);
}

}  // namespace
