// Images, screenshots and thumbnails on the real texture store and back buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/image.h"
#include "device/screenshot.h"
#include "device/tga.h"
#include "runtime/files.h"
#include "tests/display/display_fixture.h"
#include "tests/images/image_fixtures.h"

namespace {

// These tests run image loading, pixel upload, screenshots and thumbnails against real texture
// slots and the back buffer, then read the result back. Create makes a slot and returns its index,
// or -1 on failure, and Texel16 locks a slot to fetch one texel. The code under test reports
// through globals such as g_tex, g_moduleError and g_lockBits, so a test resets the value it is
// about to check before the call. Surface -3 is the back buffer.
class ImageSlots : public DisplayTest {
protected:
    int Create(int w, int h, int format) {
        if (!TexCreate(w, h, format, 0, FALSE)) return -1;
        return g_texLastCreated;
    }
    // Valid only for slots with 16-bit texels, because x is scaled by 2 bytes. Rows are found
    // through g_lockPitch, which need not equal the width in bytes.
    uint16_t Texel16(int id, int x, int y) {
        EXPECT_TRUE(SurfaceLock(id));
        uint16_t v;
        memcpy(&v, g_lockBits + size_t(y) * size_t(g_lockPitch) + size_t(x) * 2, 2);
        SurfaceUnlock(id);
        return v;
    }
};

TEST_F(ImageSlots, LoadsAPictureOntoASlot) {
    // 256 x 128, 24-bit, row y has blue = y: on a 256 x 256 slot every row appears twice.
    Bytes rows;
    // BMP stores the bottom row first, so the loop runs downwards. Blue is y * 2, at most 254, and
    // a row of 768 bytes is a multiple of 4 and needs no padding.
    for (int y = 127; y >= 0; --y)
        for (int x = 0; x < 256; ++x) rows.insert(rows.end(), {uint8_t(y * 2), uint8_t(x), 0});
    WriteFile("pic.bmp", AsString(BmpFile(256, 128, 24, 0, {}, rows)));
    const int id = Create(256, 256, TEXFMT_R5G6B5);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(TexLoadImage(WinPath("pic.bmp").c_str(), id));
    // The aspect is height over width of the picture, 128 / 256, not of the square slot.
    EXPECT_FLOAT_EQ(g_tex[id].aspect, 0.5f);
    // Target row 101 shows source row 50 with blue 100, which is 12 in five bits.
    for (int y : {0, 1, 100, 101, 254, 255}) EXPECT_EQ(Texel16(id, 3, y) & 0x1F, ((y / 2) * 2) >> 3) << y;
    EXPECT_EQ(g_tex[id].pixelCopy, nullptr);  // not the size of the slot's copy

    // A missing file leaves the slot as it was and still returns TRUE.
    g_tex[id].aspect = 0.75f;
    EXPECT_TRUE(TexLoadImage(WinPath("none.jpg").c_str(), id));
    EXPECT_FLOAT_EQ(g_tex[id].aspect, 0.75f);
    g_moduleError = 0;
    // g_texCount is the first index past the slots in use, so it must be refused.
    EXPECT_FALSE(TexLoadImage(WinPath("pic.bmp").c_str(), g_texCount));
    EXPECT_EQ(g_moduleError, MODERR_TEXINDEX);
}

TEST_F(ImageSlots, UploadsKeyAlphaAndRefusesMissingPixels) {
    const int id = Create(2, 1, TEXFMT_A1R5G5B5);
    ASSERT_GE(id, 0);
    const uint16_t src[2] = {COLOR_KEY, 0x1234};
    ASSERT_TRUE(TexUploadPixels(id, src, IMAGE_555, 0, 0, 2, 1, 2, 1));
    EXPECT_EQ(Texel16(id, 0, 0), COLOR_KEY);
    // A colour other than the key gets the alpha bit: 0x1234 | 0x8000 is 0x9234. The key texel
    // above keeps it clear.
    EXPECT_EQ(Texel16(id, 1, 0), 0x9234);
    g_moduleError = 0;
    EXPECT_FALSE(TexUploadPixels(id, nullptr, IMAGE_555, 0, 0, 2, 1, 2, 1));
    EXPECT_EQ(g_moduleError, MODERR_NOPIXELS);
}

TEST_F(ImageSlots, ScreenshotAndThumbnailOfTheBackBuffer) {
    StrCopy(g_shotsPath, WinPath("SHOTS\\").c_str(), sizeof g_shotsPath);
    ASSERT_TRUE(SurfaceLock(-3));
    for (int y = 0; y < g_renderHeight; ++y)
        for (int x = 0; x < g_renderWidth; ++x) {
            // Blue holds the low byte of x, green that of y, and red is fixed at 0x40, so swapped
            // axes or channels show up: x = 300, y = 5 gives 0x0040052C.
            const uint32_t v = uint32_t(x & 0xFF) | uint32_t(y & 0xFF) << 8 | 0x400000u;
            memcpy(g_lockBits + size_t(y) * g_lockPitch + size_t(x) * 4, &v, 4);
        }
    SurfaceUnlock(-3);
    ScreenshotSave(-3);
    const std::string file = ReadFile("SHOTS/ZentrovaShot0000.tga");
    ASSERT_GT(file.size(), 18u);
    std::vector<uint8_t> pic(size_t(g_renderWidth) * g_renderHeight * 3);
    // The decoder returns the number of bytes it produced, so equality with the buffer size means
    // a complete picture.
    ASSERT_EQ(TgaDecode(reinterpret_cast<const uint8_t*>(file.data()), file.size(), pic.data(), pic.size(), IMAGE_BGR,
                        nullptr, nullptr),
              pic.size());
    for (int y = 0; y < g_renderHeight; y += 37)
        for (int x = 0; x < g_renderWidth; x += 41) {
            const uint8_t* p = &pic[size_t(y * g_renderWidth + x) * 3];
            ASSERT_EQ(p[0], x & 0xFF);
            ASSERT_EQ(p[1], y & 0xFF);
            ASSERT_EQ(p[2], 0x40);
        }

    // A uniform back buffer gives a uniform 64 x 48 thumbnail without margins.
    ASSERT_TRUE(SurfaceLock(-3));
    for (int y = 0; y < g_renderHeight; ++y)
        for (int x = 0; x < g_renderWidth; ++x) {
            const uint32_t v = 0x00FF0000u;
            memcpy(g_lockBits + size_t(y) * g_lockPitch + size_t(x) * 4, &v, 4);
        }
    SurfaceUnlock(-3);
    std::vector<uint16_t> thumb(64 * 48, 0);
    SurfaceThumbnail(-3, 64, 48, thumb.data());
    // Full red, 0x00FF0000, is 0xF800 in 5-6-5; a black margin would show as 0.
    for (uint16_t v : thumb) ASSERT_EQ(v, 0xF800);

    // The copy into the skin is clipped to it.
    const int skin = Create(256, 256, TEXFMT_R5G6B5);
    g_guiSkinTexture = skin;
    // From (230, 240) only 26 columns and 16 rows of the block fit in the 256 x 256 skin. Texel
    // (255, 255) is the last one copied, and column 229 lies just outside.
    EXPECT_TRUE(GuiTextureBlit(thumb.data(), 64, 48, 230, 240));
    EXPECT_EQ(Texel16(skin, 255, 255), 0xF800);
    EXPECT_EQ(Texel16(skin, 229, 255), 0);
    g_guiSkinTexture = -1;
}

// The start-up textures from the generated player folder, in their slot formats.
TEST_F(ImageSlots, GeneratedStartUpTexturesLoad) {
    struct Row { const char* file; int w, h, format; float aspect; };
    const Row rows[] = {
        {"PROG/gomb6464.jpg", 64, 64, TEXFMT_A8R8G8B8, 1.0f},   {"PROG/Perforacio16.jpg", 16, 16, TEXFMT_R5G6B5, 1.0f},
        {"PROG/null.gui.bmp", 256, 256, TEXFMT_R5G6B5, 1.0f},   {"PROG/K_charset.bmp", 128, 128, TEXFMT_R5G6B5, 1.0f},
        {"PROG/zlogo.bmp", 256, 128, TEXFMT_R5G6B5, 0.5f},      {"PROG/zlogo.bmp", 256, 128, TEXFMT_A8R8G8B8, 0.5f},
        {"PROG/t3.jpg", 256, 256, TEXFMT_A1R5G5B5, 1.0f},       {"DATAS/t7.jpg", 512, 512, TEXFMT_A8R8G8B8, 1.0f},
    };
    for (const Row& r : rows) {
        std::string path = std::string(ZENTROVA_PLAYER_DIR) + "/" + r.file;
        for (char& c : path)
            if (c == '/') c = '\\';
        const int id = Create(r.w, r.h, r.format);
        ASSERT_GE(id, 0);
        // No row expects 9.0. As TexLoadImage also returns TRUE for a missing file, the changed
        // aspect is what proves that a picture was really loaded.
        g_tex[id].aspect = 9.0f;
        g_moduleError = 0;
        ASSERT_TRUE(TexLoadImage(path.c_str(), id));
        EXPECT_EQ(g_moduleError, 0) << r.file;
        EXPECT_FLOAT_EQ(g_tex[id].aspect, r.aspect) << r.file;
    }
}

}  // namespace
