// Colour fills and copies between surfaces of different formats and sizes.
#include <cstring>

#include "device/blits.h"
#include "platform/ddraw/pixel_convert.h"
#include "tests/display/display_fixture.h"

namespace {

// Hands back the slot id that TexCreate leaves in g_texLastCreated. The expectation doesn't stop
// the test, so after a failed creation the id is whatever that global held before.
int Make(int w, int h, int format) {
    EXPECT_TRUE(TexCreate(w, h, format, 0, FALSE));
    return g_texLastCreated;
}

// Reads the surface memory directly, without a lock. The value is raw, in the surface's own
// format: red is 0xF800 in 5-6-5 but 0x7C00 in 5-5-5.
uint32_t Pixel(int id, int x, int y) {
    SurfaceMemory* m = DDrawSurfaceMemory(g_tex[id].surface);
    int b = PixelFormatBytes(m->format);
    return PixelLoadRaw(m->bits + y * m->pitch + x * b, b);
}

}  // namespace

TEST_F(DisplayTest, FillsWholeAndRectangle) {
    int t = Make(8, 4, TEXFMT_R5G6B5);
    // Taken before the fill, since the test needs to see the fill itself raise the serial.
    uint32_t serial = DDrawSurfaceMemory(g_tex[t].surface)->serial;
    EXPECT_TRUE(TexFill(t, 0xF81F));
    EXPECT_GT(DDrawSurfaceMemory(g_tex[t].surface)->serial, serial);
    EXPECT_EQ(Pixel(t, 7, 3), 0xF81Fu);
    // The last numbers are a width and a height: x runs 2..4 and y 1..2, so (4, 2) is the last
    // pixel inside and (5, 2) is just outside.
    EXPECT_TRUE(TexFillRect(g_tex[t].surface, 2, 1, 3, 2, 0x07E0));
    EXPECT_EQ(Pixel(t, 1, 1), 0xF81Fu);
    EXPECT_EQ(Pixel(t, 2, 1), 0x07E0u);
    EXPECT_EQ(Pixel(t, 4, 2), 0x07E0u);
    EXPECT_EQ(Pixel(t, 5, 2), 0xF81Fu);
    EXPECT_EQ(Pixel(t, 2, 3), 0xF81Fu);
    // A rectangle reaching outside is refused and changes nothing.
    EXPECT_FALSE(TexFillRect(g_tex[t].surface, 6, 0, 3, 1, 0));
    EXPECT_FALSE(TexFillRect(g_tex[t].surface, -1, 0, 2, 1, 0));
    EXPECT_EQ(Pixel(t, 7, 0), 0xF81Fu);
    EXPECT_TRUE(TexFill(-3, 0x123456));
    ASSERT_TRUE(SurfaceLock(-3));
    // The index counts pixels, not bytes, so it finds the last pixel of the 640 x 480 back buffer
    // only with a pitch of 640 * 4 bytes.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(g_lockBits)[640 * 479 + 639], 0x123456u);
    SurfaceUnlock(-3);
    EXPECT_TRUE(TexFill(40, 0));  // no such slot: nothing, still TRUE
}

TEST_F(DisplayTest, ScaledBlitsConvertBetweenFormats) {
    // 2 x 2 pixels of 5-6-5: red, green / blue, white.
    int s = Make(2, 2, TEXFMT_R5G6B5);
    ASSERT_TRUE(SurfaceLock(s));
    uint16_t px[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    // Four bytes are one row of two 16-bit pixels. The second row is placed by the lock's pitch,
    // which may be wider than the pixels.
    memcpy(g_lockBits, px, 4);
    memcpy(g_lockBits + g_lockPitch, px + 2, 4);
    SurfaceUnlock(s);

    int big = Make(4, 4, TEXFMT_A8R8G8B8);  // 2x up, into 32 bits
    ASSERT_TRUE(TexBlt(s, big));
    struct Case {
        int x, y;
        uint32_t argb;
    } up[] = {{0, 0, 0xFFFF0000}, {1, 1, 0xFFFF0000}, {2, 0, 0xFF00FF00}, {3, 1, 0xFF00FF00},
              {0, 2, 0xFF0000FF}, {1, 3, 0xFF0000FF}, {2, 2, 0xFFFFFFFF}, {3, 3, 0xFFFFFFFF}};
    // Each source pixel becomes a 2 x 2 block: columns 0 and 1 read source column 0, columns 2 and
    // 3 read column 1. The source has no alpha, so the result is opaque, and a full 5- or 6-bit
    // channel becomes 0xFF.
    for (const Case& c : up) EXPECT_EQ(Pixel(big, c.x, c.y), c.argb) << c.x << "," << c.y;

    int small = Make(2, 2, TEXFMT_X1R5G5B5);  // 2x down, into 5-5-5
    ASSERT_TRUE(TexBlt(big, small));
    EXPECT_EQ(Pixel(small, 0, 0), 0x7C00u);
    EXPECT_EQ(Pixel(small, 1, 0), 0x03E0u);
    EXPECT_EQ(Pixel(small, 0, 1), 0x001Fu);
    EXPECT_EQ(Pixel(small, 1, 1), 0x7FFFu);

    // A sub-rectangle stretched into part of another surface.
    int wide = Make(8, 2, TEXFMT_R5G6B5);
    TexFill(wide, 0);
    // Source column 1 (green over white) is stretched from one pixel to four, filling x 4..7, so x
    // = 3 keeps the cleared value.
    ASSERT_TRUE(TexBltRect(g_tex[s].surface, g_tex[wide].surface, 1, 0, 1, 2, 4, 0, 4, 2));
    EXPECT_EQ(Pixel(wide, 3, 0), 0u);
    EXPECT_EQ(Pixel(wide, 4, 0), 0x07E0u);
    EXPECT_EQ(Pixel(wide, 7, 1), 0xFFFFu);
    EXPECT_FALSE(TexBltRect(g_tex[s].surface, g_tex[wide].surface, 1, 0, 2, 2, 0, 0, 2, 2));  // source too big
}

TEST_F(DisplayTest, BltFastCopiesInPlace) {
    int a = Make(4, 4, TEXFMT_A8R8G8B8);
    int b = Make(4, 4, TEXFMT_A8R8G8B8);
    TexFill(a, 0xFF112233);
    TexFill(b, 0);
    // Here the numbers are edges, with right and bottom excluded: x 1..2 and y 1..3 are copied to
    // the same place in b. That is why (2, 3) changes and (3, 3) doesn't.
    ASSERT_TRUE(TexBltFast(a, b, 1, 1, 3, 4));
    EXPECT_EQ(Pixel(b, 0, 0), 0u);
    EXPECT_EQ(Pixel(b, 1, 1), 0xFF112233u);
    EXPECT_EQ(Pixel(b, 2, 3), 0xFF112233u);
    EXPECT_EQ(Pixel(b, 3, 3), 0u);
    EXPECT_FALSE(TexBltFast(a, b, 2, 2, 6, 4));
    EXPECT_FALSE(TexBltFast(a, 50, 0, 0, 4, 4));
    // A locked surface cannot be copied into.
    ASSERT_TRUE(SurfaceLock(b));
    EXPECT_FALSE(TexBltFast(a, b, 0, 0, 4, 4));
    SurfaceUnlock(b);
}
