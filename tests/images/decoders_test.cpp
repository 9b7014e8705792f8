// The TGA, BMP and JPEG decoders and the whole-file loader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "device/image.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "tests/images/image_fixtures.h"
#include "tests/support/test_env.h"

namespace {

// 24-bit test picture: pixel (x, y) = blue x*40, green y*80, red 200.
Bytes Bgr(int w, int h) {
    Bytes b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.push_back(uint8_t(x * 40)), b.push_back(uint8_t(y * 80)), b.push_back(200);
    return b;
}

Bytes RowsReversed(const Bytes& px, int w, int h, int bpp) {
    Bytes r;
    for (int y = h - 1; y >= 0; --y) r.insert(r.end(), px.begin() + y * w * bpp, px.begin() + (y + 1) * w * bpp);
    return r;
}

uint16_t At16(const Bytes& b, size_t i) { return uint16_t(b[i * 2] | b[i * 2 + 1] << 8); }

enum Kind { TGA, BMP, JPEG };

// Decodes like ImageLoadFile does, in memory: the header's size, an exact buffer.
size_t Decode(Kind kind, const Bytes& file, int layout, Bytes* out, int* w = nullptr, int* h = nullptr) {
    int width = 0, height = 0;
    if (kind == TGA && !TgaHeaderCheck(file.data(), file.size(), &width, &height)) return 0;
    if (kind == BMP && !BmpHeaderCheck(file.data(), file.size(), &width, &height)) return 0;
    if (kind == JPEG) {
        g_imageWidth = g_imageHeight = 0;
        g_jpegSizeOnly = 1;
        JpegDecode(file.data(), file.size(), nullptr, 0, layout);
        g_jpegSizeOnly = 0;
        width = g_imageWidth, height = g_imageHeight;
        if (width < 1 || height < 1) return 0;
    }
    out->assign(size_t(width) * size_t(height) * size_t(ImageLayoutBytes(layout)), 0xCD);
    if (w) *w = width;
    if (h) *h = height;
    if (kind == TGA) return TgaDecode(file.data(), file.size(), out->data(), out->size(), layout, nullptr, nullptr);
    if (kind == BMP) return BmpDecode(file.data(), file.size(), out->data(), out->size(), layout);
    return JpegDecode(file.data(), file.size(), out->data(), out->size(), layout);
}

TEST(TgaDecode, BothOriginsGiveTheSamePicture) {
    const Bytes px = Bgr(3, 2);
    Bytes top = TgaHeader(2, 3, 2, 24, true), bottom = TgaHeader(2, 3, 2, 24, false);
    top.insert(top.end(), px.begin(), px.end());
    const Bytes rev = RowsReversed(px, 3, 2, 3);
    bottom.insert(bottom.end(), rev.begin(), rev.end());
    for (const Bytes* f : {&top, &bottom}) {
        Bytes out;
        int w, h;
        ASSERT_EQ(Decode(TGA, *f, IMAGE_BGR, &out, &w, &h), 18u);
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        EXPECT_EQ(out, px);
    }
}

TEST(TgaDecode, RunAndRawPacketsIn16Bit) {
    // 0x85: six copies of one pixel; 0x02: three literal pixels.
    Bytes f = TgaHeader(10, 9, 1, 16, true);
    f.push_back(0x85), Put16(f, 0x7C00);  // red
    f.push_back(0x02), Put16(f, 0x03E0), Put16(f, 0x001F), Put16(f, 0x8421);
    Bytes out;
    ASSERT_EQ(Decode(TGA, f, IMAGE_555, &out), 18u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(At16(out, i), 0x7C00);
    EXPECT_EQ(At16(out, 6), 0x03E0);
    EXPECT_EQ(At16(out, 7), 0x001F);
    EXPECT_EQ(At16(out, 8), 0x0421);  // the top bit is not a colour bit
    ASSERT_EQ(Decode(TGA, f, IMAGE_565, &out), 18u);
    EXPECT_EQ(At16(out, 6), 0x07C0);  // green doubled
    ASSERT_EQ(Decode(TGA, f, IMAGE_BGR, &out), 27u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 0xF8);

    // A run longer than the picture stops at its last pixel.
    Bytes over = TgaHeader(10, 2, 1, 16, true);
    over.push_back(0xFF), Put16(over, 0x1234);
    ASSERT_EQ(Decode(TGA, over, IMAGE_555, &out), 4u);
}

TEST(TgaDecode, ColourMappedAndItsLimits) {
    // Entries 2 and 3 of a 24-bit colour map, indices 2, 3, 2 raw and as a run.
    Bytes map = {10, 20, 30, 40, 50, 60};
    Bytes raw = TgaHeader(1, 3, 1, 8, true, 1, 2, 2, 24);
    raw.insert(raw.end(), map.begin(), map.end());
    raw.insert(raw.end(), {2, 3, 2});
    Bytes out;
    ASSERT_EQ(Decode(TGA, raw, IMAGE_BGR, &out), 9u);
    EXPECT_EQ(out, (Bytes{10, 20, 30, 40, 50, 60, 10, 20, 30}));
    Bytes rle = TgaHeader(9, 3, 1, 8, true, 1, 2, 2, 24);
    rle.insert(rle.end(), map.begin(), map.end());
    rle.insert(rle.end(), {0x82, 3});
    ASSERT_EQ(Decode(TGA, rle, IMAGE_BGR, &out), 9u);
    EXPECT_EQ(out, (Bytes{40, 50, 60, 40, 50, 60, 40, 50, 60}));

    Bytes pastEnd = TgaHeader(1, 1, 1, 8, true, 1, 200, 57, 24);  // entries 200..256
    pastEnd.resize(pastEnd.size() + 57 * 3 + 1);
    EXPECT_EQ(Decode(TGA, pastEnd, IMAGE_BGR, &out), 0u);
    Bytes noMap = TgaHeader(9, 1, 1, 8, true);
    noMap.insert(noMap.end(), {0x80, 0});
    EXPECT_EQ(Decode(TGA, noMap, IMAGE_BGR, &out), 0u);
    Bytes badDepth = TgaHeader(2, 1, 1, 12, true);
    badDepth.resize(40);
    EXPECT_EQ(Decode(TGA, badDepth, IMAGE_BGR, &out), 0u);
}

TEST(BmpDecode, RowPaddingIn24And8Bit) {
    const Bytes px = Bgr(5, 3);
    Bytes data;
    for (int y = 2; y >= 0; --y) {
        data.insert(data.end(), px.begin() + y * 15, px.begin() + (y + 1) * 15);
        data.push_back(0xAA);  // 15 -> 16 bytes
    }
    Bytes out;
    ASSERT_EQ(Decode(BMP, BmpFile(5, 3, 24, 0, {}, data), IMAGE_BGR, &out), 45u);
    EXPECT_EQ(out, px);
    ASSERT_EQ(Decode(BMP, BmpFile(5, 3, 24, 0, {}, data), IMAGE_565, &out), 30u);
    EXPECT_EQ(At16(out, 0), (200 >> 3) << 11);

    // 8-bit, width 5: rows of 8 bytes in the file (3 padding bytes).
    Bytes pal(256 * 4, 0);
    for (int i = 0; i < 256; ++i) pal[i * 4] = uint8_t(i), pal[i * 4 + 2] = uint8_t(255 - i);
    Bytes idx = {1, 2, 3, 4, 5, 9, 9, 9, 6, 7, 8, 9, 10, 9, 9, 9};  // bottom row first
    ASSERT_EQ(Decode(BMP, BmpFile(5, 2, 8, 0, pal, idx), IMAGE_BGR, &out), 30u);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[2], 249);   // top row = file row 1
    EXPECT_EQ(out[15], 1);
    EXPECT_EQ(out[17], 254);
}

TEST(BmpDecode, HonoursOffsetHeaderAndPaletteSize) {
    // A 108-byte header, a 2-entry palette and 6 unused bytes before the pixels.
    Bytes pal = {0, 0, 255, 0, 255, 0, 0, 0};
    Bytes idx = {0, 1, 0, 0};  // width 2, one row: padded to 4
    Bytes out;
    ASSERT_EQ(Decode(BMP, BmpFile(2, 1, 8, 0, pal, idx, 108, 6), IMAGE_BGR, &out), 6u);
    EXPECT_EQ(out, (Bytes{0, 0, 255, 255, 0, 0}));
    // A palette larger than 256 entries is refused.
    Bytes f = BmpFile(2, 1, 8, 0, pal, idx);
    Put32(f, 0);
    f[46] = 0x01, f[47] = 0x01;  // 257 colours used
    EXPECT_EQ(Decode(BMP, f, IMAGE_BGR, &out), 0u);
}

TEST(BmpDecode, RunLengthEightAndFourBit) {
    Bytes pal(256 * 4, 0);
    for (int i = 0; i < 256; ++i) pal[i * 4] = uint8_t(i * 10);  // blue = 10 x index
    // 4 x 3, bottom row first: row 0 = run 3 of 1 + literal {2}; row 1 = delta (1, 1) to
    // (1, 2), literal {3, 4, 5}; end.
    Bytes rle8 = {3, 1, 1, 2, 0, 0, 0, 2, 1, 1, 0, 3, 3, 4, 5, 0, 0, 1};
    Bytes out;
    ASSERT_EQ(Decode(BMP, BmpFile(4, 3, 8, 1, pal, rle8), IMAGE_BGR, &out), 36u);
    auto blue = [&](int x, int y) { return out[size_t((y * 4 + x) * 3)]; };
    EXPECT_EQ(blue(1, 0), 30);  // file row 2 = top
    EXPECT_EQ(blue(0, 0), 0);   // skipped by the delta
    EXPECT_EQ(blue(3, 0), 50);
    EXPECT_EQ(blue(0, 2), 10);
    EXPECT_EQ(blue(3, 2), 20);
    EXPECT_EQ(blue(2, 1), 0);  // row 1 skipped

    // RLE4: run of 4 alternating 1/2 then literal 3 nibbles {3,4,5}, one row of 7.
    Bytes rle4 = {4, 0x12, 0, 3, 0x34, 0x50, 0, 1};
    ASSERT_EQ(Decode(BMP, BmpFile(7, 1, 8, 2, pal, rle4), IMAGE_BGR, &out), 21u);
    const uint8_t expect[7] = {10, 20, 10, 20, 30, 40, 50};
    for (int x = 0; x < 7; ++x) EXPECT_EQ(out[size_t(x) * 3], expect[x]) << x;

    // Data that ends before the end-of-picture escape loads nothing.
    Bytes cut = {3, 1, 0, 0};
    EXPECT_EQ(Decode(BMP, BmpFile(4, 3, 8, 1, pal, cut), IMAGE_BGR, &out), 0u);
}

TEST(JpegDecode, ColourAndGreyThroughTheRowWriter) {
    Bytes rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) rgb.push_back(uint8_t(x * 10)), rgb.push_back(uint8_t(y * 15)), rgb.push_back(128);
    const Bytes jpeg = JpegEncodeTest(rgb, 24, 16, 3, 98);
    Bytes out;
    int w, h;
    ASSERT_EQ(Decode(JPEG, jpeg, IMAGE_BGR, &out, &w, &h), size_t(24 * 16 * 3));
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 16);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        EXPECT_NEAR(out[i + 2], rgb[i], 6);  // red
        EXPECT_NEAR(out[i + 1], rgb[i + 1], 6);
        EXPECT_NEAR(out[i], rgb[i + 2], 6);
    }
    Bytes bgrx;
    ASSERT_EQ(Decode(JPEG, jpeg, IMAGE_BGRX, &bgrx), size_t(24 * 16 * 4));
    EXPECT_EQ(bgrx[3], 0);
    Bytes p555;
    ASSERT_EQ(Decode(JPEG, jpeg, IMAGE_555, &p555), size_t(24 * 16 * 2));
    EXPECT_EQ(At16(p555, 5), uint16_t((out[17] & 0xF8) << 7 | (out[16] & 0xF8) << 2 | out[15] >> 3));

    // Four components are read as (inverted) CMYK: red = C x K / 255 and so on.
    Bytes cmyk;
    for (int i = 0; i < 64; ++i) cmyk.insert(cmyk.end(), {255, 0, 128, 255});
    ASSERT_EQ(Decode(JPEG, JpegEncodeTest(cmyk, 8, 8, 4), IMAGE_BGR, &out), 192u);
    EXPECT_NEAR(out[2], 255, 3);
    EXPECT_NEAR(out[1], 0, 3);
    EXPECT_NEAR(out[0], 128, 3);

    const Bytes grey = JpegEncodeTest(Bytes(64, 77), 8, 8, 1);
    ASSERT_EQ(Decode(JPEG, grey, IMAGE_BGR, &out), 192u);
    EXPECT_NEAR(out[0], 77, 2);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[1], out[2]);
}

TEST(JpegDecode, ErrorsComeBackAsZero) {
    Bytes junk = {0xFF, 0xD8, 0xFF, 0xC0, 0, 0};
    Bytes out(1024);
    EXPECT_EQ(JpegDecode(junk.data(), junk.size(), out.data(), out.size(), IMAGE_BGR), 0u);
    // An output too small for the picture is refused before anything is written.
    const Bytes jpeg = JpegEncodeTest(Bytes(64 * 3, 50), 8, 8, 3);
    Bytes small(100, 0xCD);
    EXPECT_EQ(JpegDecode(jpeg.data(), jpeg.size(), small.data(), small.size(), IMAGE_BGR), 0u);
    EXPECT_EQ(small, Bytes(100, 0xCD));
}

TEST(JpegDecode, EndlessScansAreCutShort) {
    Bytes rgb(32 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13);
    Bytes jpeg = JpegEncodeTest(rgb, 32, 32, 3, 90, true);
    Bytes out;
    ASSERT_EQ(Decode(JPEG, jpeg, IMAGE_BGR, &out), 32u * 32 * 3);
    // The last scan repeated 1500 times: the library only warns, the decoder gives up.
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
    ASSERT_GT(lastScan, 0u);
    const Bytes scan(jpeg.begin() + long(lastScan), jpeg.end() - 2);
    Bytes many(jpeg.begin(), jpeg.end() - 2);
    for (int k = 0; k < 1500; ++k) many.insert(many.end(), scan.begin(), scan.end());
    many.insert(many.end(), {0xFF, 0xD9});
    EXPECT_EQ(Decode(JPEG, many, IMAGE_BGR, &out), 0u);
}

// The decoder's work is scans times pixels: many scans of a small picture decode, the same
// scans of a large one are given up early.
TEST(JpegDecode, ScansTimesPixelsAreBounded) {
    const struct {
        int side, scans;
        bool decodes;
    } cases[] = {{1024, 200, true}, {3000, 40, false}};
    for (const auto& c : cases) {
        Bytes grey(size_t(c.side) * size_t(c.side), 0x80);
        Bytes jpeg = JpegEncodeTest(grey, c.side, c.side, 1, 75, true);
        size_t lastScan = 0, scans = 0;
        for (size_t i = 0; i + 1 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i, ++scans;
        ASSERT_GT(lastScan, 0u);
        const Bytes scan(jpeg.begin() + long(lastScan), jpeg.end() - 2);
        Bytes many(jpeg.begin(), jpeg.end() - 2);
        for (size_t k = scans; k < size_t(c.scans); ++k) many.insert(many.end(), scan.begin(), scan.end());
        many.insert(many.end(), {0xFF, 0xD9});
        Bytes out;
        const size_t got = Decode(JPEG, many, IMAGE_555, &out);
        EXPECT_EQ(got, c.decodes ? out.size() : 0u) << c.side;
    }
}

// Hostile files: every truncation, flipped bytes and huge sizes decode fully or not at
// all, and never read or write outside their buffers (AddressSanitizer in CI).
TEST(Decoders, HostileFilesNeverOverrun) {
    Bytes tgaRle = TgaHeader(10, 7, 5, 24, false);
    for (int i = 0; i < 7; ++i) tgaRle.insert(tgaRle.end(), {0x84, 1, 2, 3, 0x00, 4, 5, 6});
    Bytes tgaMap = TgaHeader(9, 4, 4, 8, true, 1, 0, 4, 16, 3);
    tgaMap.insert(tgaMap.end(), {'i', 'd', '!', 1, 2, 3, 4, 5, 6, 7, 8, 0x8F, 2});
    Bytes pal(256 * 4, 7);
    Bytes bmpRle = BmpFile(6, 4, 8, 1, pal, {3, 1, 0, 3, 1, 2, 3, 0, 0, 0, 2, 1, 1, 2, 9, 0, 0, 1});
    Bytes bmpRle4 = BmpFile(6, 2, 8, 2, pal, {6, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1});
    Bytes bmp24 = BmpFile(3, 3, 24, 0, {}, Bytes(36, 9));
    Bytes rgb;
    for (int i = 0; i < 20 * 12; ++i) rgb.insert(rgb.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7)});
    Bytes jpeg = JpegEncodeTest(rgb, 20, 12, 3, 80);
    struct Case { Kind kind; const Bytes* file; };
    const Case cases[] = {{TGA, &tgaRle}, {TGA, &tgaMap}, {BMP, &bmpRle}, {BMP, &bmpRle4}, {BMP, &bmp24}, {JPEG, &jpeg}};
    for (const Case& c : cases) {
        Bytes out;
        const size_t full = Decode(c.kind, *c.file, IMAGE_BGR, &out);
        ASSERT_GT(full, 0u);
        for (size_t n = 0; n < c.file->size(); ++n) {
            Bytes cut(c.file->begin(), c.file->begin() + n);
            cut.shrink_to_fit();
            const size_t r = Decode(c.kind, cut, IMAGE_BGR, &out);
            EXPECT_TRUE(r == 0 || r == out.size()) << n;
        }
        for (size_t i = 0; i < c.file->size(); ++i)
            for (uint8_t x : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
                Bytes f = *c.file;
                f[i] ^= x;
                const size_t r = Decode(c.kind, f, IMAGE_555, &out);
                EXPECT_TRUE(r == 0 || r == out.size()) << i;
            }
    }
    // Huge dimensions are refused by the header checks.
    Bytes hugeTga = TgaHeader(10, 30000, 30000, 24, true);
    hugeTga.insert(hugeTga.end(), {0xFF, 1, 2, 3});
    EXPECT_FALSE(TgaHeaderCheck(hugeTga.data(), hugeTga.size(), nullptr, nullptr));
    Bytes hugeBmp = BmpFile(1, 1, 24, 0, {}, Bytes(4));
    hugeBmp[18] = 0x01, hugeBmp[20] = 0x01;  // width 0x10001
    EXPECT_FALSE(BmpHeaderCheck(hugeBmp.data(), hugeBmp.size(), nullptr, nullptr));
    hugeBmp[18] = 1, hugeBmp[20] = 0, hugeBmp[25] = 0xFF;  // negative height
    EXPECT_FALSE(BmpHeaderCheck(hugeBmp.data(), hugeBmp.size(), nullptr, nullptr));
}

class ImageLoad : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g_moduleError = 0;
        g_sysError = 0;
    }
    void TearDown() override {
        MemFree(&g_imageBuffer);
        TempDirTest::TearDown();
    }
    BOOL Load(const std::string& name, const Bytes& content, int texFormat) {
        WriteFile(name, AsString(content));
        MemFree(&g_imageBuffer);
        return ImageLoadFile(WinPath(name).c_str(), texFormat);
    }
};

TEST_F(ImageLoad, PicksTheDecoderByExtension) {
    const Bytes jpeg = JpegEncodeTest(Bytes(8 * 4 * 3, 200), 8, 4, 3);
    for (const char* name : {"a.JPG", "b.jfif", "c.jpeg"}) {
        ASSERT_TRUE(Load(name, jpeg, IMAGE_TEX_R5G6B5)) << name;
        EXPECT_EQ(g_imageWidth, 8);
        EXPECT_EQ(g_imageHeight, 4);
        EXPECT_EQ(g_imageFormat, IMAGE_565);
        EXPECT_NE(g_imageBuffer, nullptr);
    }
    EXPECT_FALSE(Load("d.png", jpeg, IMAGE_TEX_R5G6B5));
    EXPECT_EQ(g_moduleError, 0);
    EXPECT_EQ(g_imageBuffer, nullptr);
    EXPECT_FALSE(ImageLoadFile(WinPath("missing.bmp").c_str(), IMAGE_TEX_R5G6B5));
    EXPECT_EQ(g_moduleError, 0);
    EXPECT_EQ(g_sysError, 0);

    Bytes tga = TgaHeader(2, 2, 1, 24, true);
    tga.insert(tga.end(), {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(Load("e.tga", tga, IMAGE_TEX_A8R8G8B8));
    EXPECT_EQ(g_imageFormat, IMAGE_BGR);
    EXPECT_EQ(0, memcmp(g_imageBuffer, "\1\2\3\4\5\6", 6));
}

TEST_F(ImageLoad, FailedDecodesPublishNothing) {
    // 4096 pixels wide is past the JPEG limit.
    const Bytes wide = JpegEncodeTest(Bytes(4096 * 8, 10), 4096, 8, 1, 50);
    EXPECT_FALSE(Load("wide.jpg", wide, IMAGE_TEX_R5G6B5));
    EXPECT_EQ(g_moduleError, MODERR_IMAGESIZE);
    EXPECT_EQ(g_imageBuffer, nullptr);
    EXPECT_EQ(g_imageWidth, 0);
    g_moduleError = 0;
    Bytes truncated = TgaHeader(2, 4, 4, 24, true);
    truncated.resize(30);
    EXPECT_FALSE(Load("short.tga", truncated, IMAGE_TEX_R5G6B5));
    EXPECT_EQ(g_moduleError, MODERR_IMAGESIZE);
    EXPECT_EQ(g_imageBuffer, nullptr);
    g_moduleError = 0;
    Bytes huge = BmpFile(1, 1, 24, 0, {}, Bytes(4));
    huge[20] = 1;  // width 0x10001: its low 16 bits would say 1
    EXPECT_FALSE(Load("huge.bmp", huge, IMAGE_TEX_R5G6B5));
    EXPECT_EQ(g_moduleError, MODERR_IMAGESIZE);
    EXPECT_EQ(g_imageBuffer, nullptr);
}

// A file larger than any picture the decoders take is refused before it is read: a valid
// header followed by gigabytes (a sparse file, so the test costs no disk).
TEST_F(ImageLoad, FilesPastThePictureCapAreRefusedUnread) {
    const Bytes jpeg = JpegEncodeTest(Bytes(8 * 4 * 3, 200), 8, 4, 3);
    struct Case {
        const char* name;
        Bytes head;
        uint64_t size;
        int32_t module, sys;
    } cases[] = {
        {"over.jpg", jpeg, uint64_t(FILE_CAP_PICTURE) + 1, MODERR_FILETOOBIG, 0},
        {"over.bmp", BmpFile(2, 2, 24, 0, {}, Bytes(16)), uint64_t(FILE_CAP_PICTURE) + 1, MODERR_FILETOOBIG, 0},
        // Four gigabytes: the size does not even read as 32 bits.
        {"four_gigabytes.tga", TgaHeader(2, 2, 1, 24, true), uint64_t(1) << 32, 0, FILESIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.name, AsString(c.head));
        ASSERT_EQ(truncate(Path(c.name).c_str(), static_cast<off_t>(c.size)), 0);
        g_moduleError = g_sysError = 0;
        MemFree(&g_imageBuffer);
        EXPECT_FALSE(ImageLoadFile(WinPath(c.name).c_str(), IMAGE_TEX_R5G6B5));
        EXPECT_EQ(g_imageBuffer, nullptr);
        EXPECT_EQ(g_moduleError, c.module);
        EXPECT_EQ(g_sysError, c.sys);
        ErrorCompose();
        EXPECT_NE(std::string(g_errorText).find(c.name), std::string::npos) << g_errorText;
    }
    ErrorReset();
}

}  // namespace
