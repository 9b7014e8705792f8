// The 10-bit fixed-point resampler and its format conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/image.h"

namespace {

// These tests hand small pictures built in memory to ImageResample and compare the bytes it leaves
// in a target buffer. They cover picking source rows for a stretched or flipped rectangle,
// converting between pixel layouts, and clearing alpha for a colour key. Get16 joins two bytes,
// low byte first, so i counts 16-bit texels rather than bytes. The tests share no state, as each
// fills its own source and target.
uint16_t Get16(const std::vector<uint8_t>& b, size_t i) { return uint16_t(b[i * 2] | b[i * 2 + 1] << 8); }

TEST(ImageResample, DoubledRowsAndAFlippedRectangle) {
    // 4 x 2 source in 5-6-5, value = row * 16 + column, onto a 4 x 4 target.
    std::vector<uint16_t> src(8);
    for (int i = 0; i < 8; ++i) src[i] = uint16_t((i / 4) * 16 + i % 4);
    std::vector<uint8_t> dst(4 * 4 * 2);
    ASSERT_TRUE(ImageResample(src.data(), IMAGE_565, 0, 0, 4, 2, 4, 2, dst.data(), 8, 4, 4, IMAGE_TEX_R5G6B5, 0));
    const uint16_t rows[4] = {0, 0, 16, 16};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Get16(dst, size_t(y * 4 + x)), rows[y] + x);
    // Bottom to top: (0, 1)-(4, -1) clamps to rows 1..0 and flips the picture.
    ASSERT_TRUE(ImageResample(src.data(), IMAGE_565, 0, 1, 4, -1, 4, 2, dst.data(), 8, 4, 2, IMAGE_TEX_R5G6B5, 0));
    // Texel 4 starts the second target row. Going from 1 to -1 over two rows steps by -1, so the
    // target rows read source rows 1 and 0, whose first values are 16 and 0.
    EXPECT_EQ(Get16(dst, 0), 16);
    EXPECT_EQ(Get16(dst, 4), 0);
    // A rectangle starting at the far edge reads the last row, never past it.
    ASSERT_TRUE(ImageResample(src.data(), IMAGE_565, 0, 2, 4, 0, 4, 2, dst.data(), 8, 4, 2, IMAGE_TEX_R5G6B5, 0));
    // The rows wanted here are 2 and 1; row 2 is clamped to 1, so both target rows start with 16.
    EXPECT_EQ(Get16(dst, 0), 16);
    EXPECT_EQ(Get16(dst, 4), 16);
    EXPECT_FALSE(ImageResample(nullptr, IMAGE_565, 0, 0, 4, 2, 4, 2, dst.data(), 8, 4, 4, IMAGE_TEX_R5G6B5, 0));
}

TEST(ImageResample, ConversionTable) {
    const uint8_t bgr[3] = {0x18, 0x84, 0xF8};  // blue, green, red
    // These come to 0x7E03 and 0xFC23. Widening only shifts: 5-bit green 0x10 becomes 0x80 and
    // 6-bit green 0x21 becomes 0x84, with no high bits copied into the low ones.
    const uint16_t p555 = 0x7C00 | (0x10 << 5) | 0x03, p565 = 0xF800 | (0x21 << 5) | 0x03;
    struct Case { const void* src; int layout; int format; std::vector<uint8_t> expect; };
    const Case cases[] = {
        {&p555, IMAGE_555, IMAGE_TEX_A1R5G5B5, {0x03, 0xFE}},
        {&p555, IMAGE_555, IMAGE_TEX_R5G6B5, {0x03, 0xFC}},
        {&p555, IMAGE_555, IMAGE_TEX_A8R8G8B8, {0x18, 0x80, 0xF8, 0}},
        {&p565, IMAGE_565, IMAGE_TEX_A1R5G5B5, {0x03, 0x7E}},
        {&p565, IMAGE_565, IMAGE_TEX_R5G6B5, {uint8_t(p565), uint8_t(p565 >> 8)}},
        {&p565, IMAGE_565, IMAGE_TEX_A8R8G8B8, {0x18, 0x84, 0xF8, 0}},
        {bgr, IMAGE_BGR, IMAGE_TEX_A1R5G5B5, {0x03, 0x7E}},
        {bgr, IMAGE_BGR, IMAGE_TEX_R5G6B5, {0x23, 0xFC}},
        {bgr, IMAGE_BGR, IMAGE_TEX_A8R8G8B8, {0x18, 0x84, 0xF8, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dst(4, 0xEE);
        const int bytes = c.format == IMAGE_TEX_A8R8G8B8 ? 4 : 2;
        // The key 0x4210 matches none of the sources, so the 5-5-5 source gains the alpha bit
        // (0x7E03 becomes 0xFE03), while 5-6-5 and BGR sources leave it clear.
        ASSERT_TRUE(ImageResample(c.src, c.layout, 0, 0, 1, 1, 1, 1, dst.data(), bytes, 1, 1, c.format, 0x4210));
        dst.resize(size_t(bytes));
        EXPECT_EQ(dst, c.expect) << c.layout << " -> " << c.format;
    }
    // X1R5G5B5 and A4R4G4B4 get nothing written.
    for (int format : {IMAGE_TEX_X1R5G5B5, IMAGE_TEX_A4R4G4B4}) {
        std::vector<uint8_t> dst(2, 0xEE);
        EXPECT_TRUE(ImageResample(&p555, IMAGE_555, 0, 0, 1, 1, 1, 1, dst.data(), 2, 1, 1, format, 0));
        EXPECT_EQ(dst, std::vector<uint8_t>(2, 0xEE));
    }
}

TEST(ImageResample, ColourKeyClearsAlphaOnlyForTheKey) {
    // The top bit takes no part in the comparison: 0xC108 counts as the key and comes out as
    // 0x4108, while 0x4109 gains alpha and becomes 0xC109.
    const uint16_t src[3] = {0x4108, 0x4109, 0xC108};  // the key, another colour, the key with the top bit set
    std::vector<uint8_t> dst(6);
    ASSERT_TRUE(ImageResample(src, IMAGE_555, 0, 0, 3, 1, 3, 1, dst.data(), 6, 3, 1, IMAGE_TEX_A1R5G5B5, 0x4108));
    EXPECT_EQ(Get16(dst, 0), 0x4108);
    EXPECT_EQ(Get16(dst, 1), 0xC109);
    EXPECT_EQ(Get16(dst, 2), 0x4108);
}

TEST(ImageResample, Scales256x128OntoASquareSlot) {
    std::vector<uint8_t> src(256 * 128 * 3);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) src[size_t((y * 256 + x) * 3)] = uint8_t(y), src[size_t((y * 256 + x) * 3 + 1)] = uint8_t(x);
    std::vector<uint8_t> dst(256 * 256 * 4);
    ASSERT_TRUE(ImageResample(src.data(), IMAGE_BGR, 0, 0, 256, 128, 256, 128, dst.data(), 1024, 256, 256,
                              IMAGE_TEX_A8R8G8B8, 0));
    // The odd step visits even and odd rows and ends on 255, which must read source row 127. Rows
    // are repeated, not blended: row 17 shows exactly 8.
    for (int y = 0; y < 256; y += 17)
        for (int x = 0; x < 256; x += 13) {
            EXPECT_EQ(dst[size_t(y * 1024 + x * 4)], y / 2);
            EXPECT_EQ(dst[size_t(y * 1024 + x * 4 + 1)], x);
        }
}

}  // namespace
