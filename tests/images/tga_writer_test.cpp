// The run-length TGA writer, screenshots and thumbnails.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "device/image.h"
#include "device/screenshot.h"
#include "device/tga.h"
#include "runtime/files.h"
#include "tests/images/image_fixtures.h"
#include "tests/support/test_env.h"

namespace {

// These tests encode frames as run-length TGA, check packets and header bytes directly, and decode
// the result to compare pixels; others check screenshot numbering and the scaling and copying of
// thumbnails. Params32 fills everything but the output fields first, because TgaWriteBound needs
// them to size the buffer, and only then stores the pointer. The returned struct points into px
// and *out, so both must outlive it and must not be resized before TgaWrite runs.
TgaWriteParams Params32(const std::vector<uint32_t>& px, int w, int h, std::vector<uint8_t>* out) {
    TgaWriteParams p = {};
    p.pixels = reinterpret_cast<const uint8_t*>(px.data());
    p.width = w, p.height = h, p.sourceBits = 32, p.rowLength = w;
    p.rle = 1, p.outputBits = 32, p.origin = 0;
    out->assign(TgaWriteBound(p), 0);
    p.out = out->data();
    return p;
}

TEST(TgaWrite, PacketsOfTheExample) {
    // Eight equal pixels, then three different ones: 0x87 P, then 0x02 P P P.
    std::vector<uint32_t> px(8, 0x00112233);
    px.insert(px.end(), {0x00000001, 0x00000002, 0x00000003});
    std::vector<uint8_t> out;
    TgaWriteParams p = Params32(px, 11, 1, &out);
    const size_t n = TgaWrite(&p);
    // The header takes 18 bytes, the run 1 + 4 and the literal packet 1 + 3 * 4, 36 in all. A
    // packet's low seven bits hold the count less one, and the top bit marks a run: 0x80 | 7 is
    // 0x87.
    ASSERT_EQ(n, 18u + 1 + 4 + 1 + 12);
    EXPECT_EQ(out[2], 10);     // run-length true colour
    EXPECT_EQ(out[16], 32);
    EXPECT_EQ(out[17], 0x28);  // top row first, 8 alpha bits
    EXPECT_EQ(out[18], 0x87);
    EXPECT_EQ(0, memcmp(&out[19], "\x33\x22\x11\xFF", 4));  // alpha stored as 0xFF
    EXPECT_EQ(out[23], 0x02);
    EXPECT_EQ(out[24], 1);
    EXPECT_EQ(out[27], 0xFF);
    p.rle = 0;
    EXPECT_EQ(TgaWrite(&p), 0u);  // uncompressed output is not written
}

// Encode, then decode with our reader: runs of 1, 2, 127, 128, 129 and noise, across rows.
TEST(TgaWrite, RoundTripsThroughTheDecoder) {
    std::vector<std::vector<uint32_t>> patterns;
    std::vector<uint32_t> mixed;
    // A packet holds at most 128 pixels, so 127, 128 and 129 sit around that limit and 129 needs
    // two packets. Neighbouring runs differ in colour and so cannot merge. They add up to 648
    // pixels, and the resize fills the rest with one long run.
    for (int run : {1, 2, 127, 128, 129, 1, 3, 256, 1})
        for (int i = 0; i < run; ++i) mixed.push_back(uint32_t(run * 0x010203));
    mixed.resize(1000, 0x00ABCDEF);
    patterns.push_back(mixed);
    std::vector<uint32_t> noise(1000);
    uint32_t x = 1;
    // The fixed seed gives the same noise each time, and the shift leaves 24 bits, so the unused
    // top byte is zero.
    for (uint32_t& v : noise) v = (x = x * 1103515245u + 12345u) >> 8;
    patterns.push_back(noise);
    std::vector<uint32_t> alternating(1000);
    // No two neighbours are equal, which leaves the encoder no run to find.
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i & 1 ? 0xFFFFFF : 0;
    patterns.push_back(alternating);
    for (const auto& px : patterns) {
        std::vector<uint8_t> out;
        TgaWriteParams p = Params32(px, 40, 25, &out);
        const size_t n = TgaWrite(&p);
        ASSERT_GT(n, 0u);
        ASSERT_LE(n, out.size());
        std::vector<uint8_t> pic(40 * 25 * 3);
        ASSERT_EQ(TgaDecode(out.data(), n, pic.data(), pic.size(), IMAGE_BGR, nullptr, nullptr), pic.size());
        // Only 24 bits are compared: the decoded picture has no fourth byte, and the run of 256
        // puts a 1 in the source's top byte.
        for (size_t i = 0; i < px.size(); ++i)
            ASSERT_EQ(uint32_t(pic[i * 3] | pic[i * 3 + 1] << 8 | pic[i * 3 + 2] << 16), px[i] & 0xFFFFFF) << i;
    }
}

TEST(TgaWrite, NoisyFrameFitsItsBuffer) {
    // Noise: literal packets all through, one header byte per 128 pixels.
    std::vector<uint16_t> px(1024 * 768);
    uint32_t x = 7;
    // The mask clears bit 5, the lowest green bit of 5-6-5, which 16-bit output cannot keep
    // anyway.
    for (uint16_t& v : px) v = uint16_t((x = x * 1103515245u + 12345u) >> 16) & 0x7FDF;
    TgaWriteParams p = {};
    p.pixels = reinterpret_cast<const uint8_t*>(px.data());
    p.width = 1024, p.height = 768, p.sourceBits = 16, p.rowLength = 1024, p.rle = 1, p.outputBits = 16, p.origin = 1;
    std::vector<uint8_t> out(TgaWriteBound(p));
    p.out = out.data();
    const size_t n = TgaWrite(&p);
    // Pixels alone take 1572864 bytes. One header byte per 128 pixels adds about 6144, well over
    // 1024, so the bound has to grow with the pixel count.
    EXPECT_GT(n, 1024u * 768 * 2 + 1024);  // more than the old "raw size + 1024"
    EXPECT_LE(n, out.size());
}

class Screenshots : public TempDirTest {
protected:
    // Only the path is set here; the SHOTS folder is left for the first ScreenshotWrite to create.
    void SetUp() override {
        TempDirTest::SetUp();
        StrCopy(g_shotsPath, WinPath("SHOTS\\").c_str(), sizeof g_shotsPath);
    }
    // Red rises every three rows up to 15, and green and blue together number the column, so a
    // flipped or shifted picture cannot match. Pixel (13, 10) is 3 << 11 | 5 << 5 | 1, or 0x18A1.
    static std::vector<uint16_t> Frame() {
        std::vector<uint16_t> f(64 * 48);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) f[size_t(y * 64 + x)] = uint16_t((y / 3) << 11 | (x % 8) << 5 | (x / 8));
        return f;
    }
};

TEST_F(Screenshots, NumbersFillTheFirstGapAndTheFolderIsMade) {
    const std::vector<uint16_t> f = Frame();
    EXPECT_EQ(ScreenshotWrite(f.data(), 64, 48, 128, 16), 0);  // SHOTS did not exist
    EXPECT_EQ(ScreenshotWrite(f.data(), 64, 48, 128, 16), 1);
    EXPECT_EQ(ScreenshotWrite(f.data(), 64, 48, 128, 16), 2);
    std::filesystem::remove(Path("SHOTS/ZentrovaShot0001.tga"));
    // The return value is the number used in the file name, the lowest one free. With 1 deleted it
    // is 1 again, and the next call passes 0 to 2 and takes 3.
    EXPECT_EQ(ScreenshotWrite(f.data(), 64, 48, 128, 16), 1);
    EXPECT_EQ(ScreenshotWrite(f.data(), 64, 48, 128, 16), 3);
    EXPECT_TRUE(std::filesystem::exists(Path("SHOTS/ZentrovaShot0003.tga")));
    EXPECT_EQ(ScreenshotWrite(nullptr, 64, 48, 128, 16), -1);
    // A depth of 24 is refused with -1, as a null frame is.
    EXPECT_EQ(ScreenshotWrite(f.data(), 64, 48, 128, 24), -1);
}

TEST_F(Screenshots, TheFileShowsTheFrame) {
    const std::vector<uint16_t> f = Frame();
    ASSERT_EQ(ScreenshotWrite(f.data(), 64, 48, 128, 16), 0);
    const std::string file = ReadFile("SHOTS/ZentrovaShot0000.tga");
    const auto* d = reinterpret_cast<const uint8_t*>(file.data());
    ASSERT_GT(file.size(), 18u);
    EXPECT_EQ(d[2], 10);
    EXPECT_EQ(d[16], 16);
    EXPECT_EQ(d[17], 0);  // bottom row first
    std::vector<uint8_t> pic(64 * 48 * 2);
    // The file is stored bottom row first but decodes to top row first, so it can be compared with
    // the frame index by index.
    ASSERT_EQ(TgaDecode(d, file.size(), pic.data(), pic.size(), IMAGE_565, nullptr, nullptr), pic.size());
    for (size_t i = 0; i < f.size(); ++i)  // 5-6-5 stored as 5-5-5: the lowest green bit is lost
        ASSERT_EQ(uint16_t(pic[i * 2] | pic[i * 2 + 1] << 8), f[i] & ~0x20) << i;

    // A 32-bit frame stores alpha 0xFF whatever the X byte holds.
    std::vector<uint32_t> f32(8 * 2, 0x00336699);
    ASSERT_EQ(ScreenshotWrite(f32.data(), 8, 2, 32, 32), 1);
    const std::string file32 = ReadFile("SHOTS/ZentrovaShot0001.tga");
    EXPECT_EQ(uint8_t(file32[17]), 8);
    // Sixteen equal pixels in two rows of 8 make a single run, 0x80 | 15, so packets may cross the
    // end of a row.
    EXPECT_EQ(uint8_t(file32[18]), 0x8F);
    EXPECT_EQ(file32.substr(19, 4), std::string("\x99\x66\x33\xFF", 4));
}

TEST(Thumbnail, LetterboxAndAverages) {
    // 640 x 480 and 800 x 600 fill the whole 64 x 48 picture.
    for (int w : {640, 800}) {
        // Cells cover 10 x 10 pixels at 640 but 12.5 x 12.5 at 800, so uneven cells must still
        // average a flat colour without rounding loss.
        const int h = w * 3 / 4;
        std::vector<uint16_t> src(size_t(w) * h, uint16_t(10 << 11 | 40 << 5 | 20));
        std::vector<uint16_t> thumb(64 * 48, 0xFFFF);
        ThumbnailMake(src.data(), w, h, w * 2, 2, 64, 48, thumb.data());
        for (uint16_t v : thumb) ASSERT_EQ(v, uint16_t(10 << 11 | 40 << 5 | 20));
    }
    // 512 x 512 gives 48 x 48 with 8 black columns on each side; 32-bit white scales to 31/63/31.
    std::vector<uint32_t> sq(512 * 512, 0x00FFFFFF);
    // The filler 0x1234 shows that margins are really written as black, not merely skipped. The
    // picture is 48 wide, and (64 - 48) / 2 leaves 8 columns on either side.
    std::vector<uint16_t> thumb(64 * 48, 0x1234);
    ThumbnailMake(sq.data(), 512, 512, 2048, 4, 64, 48, thumb.data());
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(thumb[size_t(y * 64 + x)], x < 8 || x >= 56 ? 0 : 0xFFFF) << x << "," << y;
    // Each cell averages exactly its own pixels, and two calls agree.
    std::vector<uint16_t> half(128 * 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) half[size_t(y * 128 + x)] = uint16_t((x & 1) ? 31 : 0);
    std::vector<uint16_t> a(64 * 48), b(64 * 48);
    ThumbnailMake(half.data(), 128, 96, 256, 2, 64, 48, a.data());
    ThumbnailMake(half.data(), 128, 96, 256, 2, 64, 48, b.data());
    EXPECT_EQ(a, b);
    // Each cell covers 2 x 2 pixels; 62 / 4 is 15.5 and is rounded down.
    EXPECT_EQ(a[0], 15);  // (0 + 31 + 0 + 31) / 4
}

TEST(Thumbnail, CopyIntoTheAtlasIsClipped) {
    std::vector<uint8_t> atlas(16 * 8 * 2, 0);
    std::vector<uint16_t> block(255 * 255, 0x7777);
    // A block far larger than the atlas, partly off its edges.
    EXPECT_TRUE(ThumbnailBlit(atlas.data(), 16, 8, 32, block.data(), 255, 255, 10, -3));
    // Columns 10 to 15 are covered in all eight rows, because the block starts three rows above
    // the atlas and reaches far below it. Both bytes of a texel are 0x77, so checking the low one
    // is enough.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(atlas[size_t((y * 16 + x) * 2)], x >= 10 ? 0x77 : 0) << x;
    // Sixteen texels need a pitch of exactly 32 bytes, so 30 is refused. A block wholly outside,
    // as in the next call, copies nothing yet still succeeds.
    EXPECT_FALSE(ThumbnailBlit(atlas.data(), 16, 8, 30, block.data(), 4, 4, 0, 0));  // not packed
    EXPECT_TRUE(ThumbnailBlit(atlas.data(), 16, 8, 32, block.data(), 4, 4, 300, 300));
}

}  // namespace
