// The texture store: slot allocation, formats, render targets, failures and the old uploads.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/files.h"
#include "tests/display/display_fixture.h"

namespace {

// Exercises the texture store from slot allocation through surface creation to pixel conversion,
// upload and file loading. Create returns the new slot's index or -1, and the tests follow the
// store's global state: the slot table, its count, the last index created and the error codes.
// Tests that expect index 0 first rely on starting with an empty store. The upload tests place a
// 16-bit pixel copy in the slot by hand, while the load tests write small TGA files and let the
// store fill it.
int Create(int w = 16, int h = 16, int format = TEXFMT_R5G6B5, uint32_t flags = 0, BOOL z = FALSE) {
    if (!TexCreate(w, h, format, flags, z)) return -1;
    return g_texLastCreated;
}

}  // namespace

TEST_F(DisplayTest, SixtyFourSlotsThenErrorFive) {
    for (int i = 0; i < TEX_SLOTS; ++i) ASSERT_EQ(Create(8, 8), i);
    EXPECT_FALSE(TexCreate(8, 8, TEXFMT_R5G6B5, 0, FALSE));
    EXPECT_EQ(g_moduleError, MODERR_TEXFULL);
    // The refused creation changes neither the count nor the last index.
    EXPECT_EQ(g_texCount, TEX_SLOTS);
    EXPECT_EQ(g_texLastCreated, TEX_SLOTS - 1);
    TexFreeAll();
    EXPECT_EQ(g_texCount, 0);
    EXPECT_EQ(Create(), 0);
}

// Freed slots are stacked: after 10 and then 12 are freed, 12 comes back first, then 10, and only
// then the unused slot 20.
TEST_F(DisplayTest, FreedSlotsComeBackLastInFirstOut) {
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Create(), i);
    TexFree(10);
    EXPECT_EQ(Create(), 10);
    TexFree(10);
    TexFree(12);
    EXPECT_EQ(Create(), 12);
    EXPECT_EQ(Create(), 10);
    EXPECT_EQ(Create(), 20);
}

TEST_F(DisplayTest, SecondFreeOfASlotDoesNotHandItOutTwice) {
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Create(), i);
    EXPECT_TRUE(TexFree(3));
    // Freeing a free slot succeeds but must not list it again, or slot 3 would go to two textures;
    // the second creation below therefore gets 5.
    EXPECT_TRUE(TexFree(3));
    EXPECT_EQ(Create(), 3);
    EXPECT_EQ(Create(), 5);
    EXPECT_NE(g_tex[3].surface, nullptr);
}

TEST_F(DisplayTest, UnknownFormatFailsWithDisplayChangeAndGivesTheSlotBack) {
    int live = DDrawLiveSurfaces();
    EXPECT_FALSE(TexCreate(16, 16, 3, 0, FALSE));
    EXPECT_EQ(g_sysError, DISPLAYCHANGE);
    EXPECT_EQ(g_texCount, 1);  // the slot stays counted
    EXPECT_EQ(DDrawLiveSurfaces(), live);
    EXPECT_EQ(Create(), 0);  // and is not lost
    // Reusing slot 0 leaves the count at 1, because the count covers slots ever taken and does not
    // drop when one is given back.
    EXPECT_EQ(g_texCount, 1);
}

TEST_F(DisplayTest, FailedCreationTestReleasesWhatWasMade) {
    int live = DDrawLiveSurfaces();
    // The hook rejects whatever surface it gets, so creation fails after surfaces exist. Asking
    // for a target with a z-buffer means more than one has to be released.
    g_texBindTest = [](IDirectDrawSurface7*) { return static_cast<HRESULT>(DDERR_GENERIC); };
    EXPECT_FALSE(TexCreate(32, 32, TEXFMT_A8R8G8B8, TEXF_RENDERTARGET, TRUE));
    EXPECT_EQ(g_d3dResult, DDERR_GENERIC);
    EXPECT_EQ(DDrawLiveSurfaces(), live);
    // The hook is global, so it has to accept surfaces again before the next creation; slot 0
    // coming back shows that the failure returned it.
    g_texBindTest = [](IDirectDrawSurface7* s) { return s ? DD_OK : static_cast<HRESULT>(DDERR_GENERIC); };
    EXPECT_EQ(Create(), 0);
}

TEST_F(DisplayTest, SlotFormatsAndKinds) {
    struct Case {
        int format;
        PixelFormat pixels;
        // Bytes per row for a width of 32: 64 at 16 bits, 128 at 32 bits.
        int pitch;
    } cases[] = {
        {TEXFMT_X1R5G5B5, PixelFormat::X1R5G5B5, 64},
        {TEXFMT_R5G6B5, PixelFormat::R5G6B5, 64},
        {TEXFMT_A1R5G5B5, PixelFormat::X1R5G5B5, 64},  // no alpha pixels: behaves without alpha
        {TEXFMT_A4R4G4B4, PixelFormat::A4R4G4B4, 64},
        {TEXFMT_A8R8G8B8, PixelFormat::X8R8G8B8, 128},
    };
    for (const Case& c : cases) {
        int id = Create(32, 8, c.format);
        ASSERT_GE(id, 0) << c.format;
        const TextureSlot& t = g_tex[id];
        SurfaceMemory* m = DDrawSurfaceMemory(t.surface);
        EXPECT_EQ(m->format, c.pixels) << c.format;
        EXPECT_EQ(m->pitch, c.pitch) << c.format;
        EXPECT_EQ(t.desc.lPitch, c.pitch);
        // Compares the whole flag word, so an alpha flag would fail the test even for the formats
        // with alpha in their name.
        EXPECT_EQ(t.desc.ddpfPixelFormat.dwFlags, static_cast<DWORD>(DDPF_RGB));
        // The pixel copy holds 16-bit pixels whatever the slot's format, so its pitch is 32 * 2
        // even for the 32-bit slot.
        EXPECT_EQ(t.copyPitch, 64);
        EXPECT_FLOAT_EQ(t.aspect, 1.0f);
        EXPECT_TRUE(m->hasColorKey);  // managed textures carry the source key 0
    }
}

TEST_F(DisplayTest, RenderTargetsWithAndWithoutZ) {
    int live = DDrawLiveSurfaces();
    int plain = Create(64, 32, TEXFMT_R5G6B5, TEXF_RENDERTARGET, FALSE);
    ASSERT_GE(plain, 0);
    EXPECT_EQ(g_tex[plain].zbuffer, nullptr);
    EXPECT_EQ(DDrawSurfaceMemory(g_tex[plain].surface)->zbuffer, nullptr);
    EXPECT_EQ(g_tex[plain].viewport.width, 64u);
    EXPECT_EQ(g_tex[plain].viewport.height, 32u);
    EXPECT_EQ(g_tex[plain].clearRect.x2, 64);
    EXPECT_EQ(g_tex[plain].clearRect.y2, 32);
    EXPECT_EQ(DDrawLiveSurfaces(), live + 1);

    int withZ = Create(64, 32, TEXFMT_A8R8G8B8, TEXF_RENDERTARGET, TRUE);
    ASSERT_GE(withZ, 0);
    ASSERT_NE(g_tex[withZ].zbuffer, nullptr);
    SurfaceMemory* m = DDrawSurfaceMemory(g_tex[withZ].surface);
    ASSERT_NE(m->zbuffer, nullptr);
    EXPECT_EQ(m->zbuffer->format, PixelFormat::Z32);  // the display's z row at 32 bits
    // Three more than at the start: the plain target, this one and its z-buffer. Freeing this slot
    // later has to release two of them.
    EXPECT_EQ(DDrawLiveSurfaces(), live + 3);

    TexFree(plain);
    EXPECT_EQ(DDrawLiveSurfaces(), live + 2);
    TexFree(withZ);
    EXPECT_EQ(DDrawLiveSurfaces(), live);
}

TEST_F(DisplayTest, DynamicMarkersAndOffscreen) {
    int a = Create(16, 16, TEXFMT_R5G6B5, TEXF_DYNAMIC_A);
    EXPECT_EQ(g_texDynamicA, a);
    EXPECT_TRUE(g_tex[a].desc.ddsCaps.dwCaps2 & DDSCAPS2_HINTDYNAMIC);
    TexFree(a);
    // Freeing the marked slot clears the marker, so it cannot point at a slot that is handed out
    // again.
    EXPECT_EQ(g_texDynamicA, -1);
    g_makeOffscreen = 1;
    int o = Create(16, 16, TEXFMT_R5G6B5);
    // Creation reads this global, so it is reset at once to keep later textures from becoming
    // off-screen surfaces.
    g_makeOffscreen = 0;
    EXPECT_TRUE(g_tex[o].desc.ddsCaps.dwCaps & DDSCAPS_OFFSCREENPLAIN);
}

TEST_F(DisplayTest, MipChainsNeedAValidLevelCount) {
    g_texMipLevels = 0;
    EXPECT_FALSE(TexCreate(64, 64, TEXFMT_R5G6B5, TEXF_MIPMAP, FALSE));
    EXPECT_EQ(g_moduleError, MODERR_MIPCOUNT);
    g_texMipLevels = 3;
    int id = Create(64, 64, TEXFMT_R5G6B5, TEXF_MIPMAP);
    // Reset before the assertion, which would leave the test early and carry the level count over.
    g_texMipLevels = 0;
    ASSERT_GE(id, 0);
    // The chain starts with the full-size surface and each further level halves it.
    int sizes[3] = {64, 32, 16}, k = 0;
    for (int link = g_tex[id].firstLink; link != TEX_LINK_END && k < 4; link = TexLinkAt(link)->next, ++k)
        EXPECT_EQ(DDrawSurfaceMemory(TexLinkAt(link)->surface)->width, sizes[k]);
    EXPECT_EQ(k, 3);
}

TEST(TexConvertRow, OldUploadConversions) {
    struct Case {
        const char* what;
        // Source 1 is 5-5-5 and source 2 is 5-6-5.
        int source, slot;
        uint16_t in;
        // Into 5-5-5, green loses its low bit; into 5-6-5, that bit stays 0, so white becomes
        // 0xFFDF. At 32 bits, red and green fill their low three bits from the top of the next
        // channel and blue gets zeros: 0x4210 holds 16 in each channel, giving 0x84, 0x84, 0x80. A
        // pixel equal to the key keeps alpha 0.
        uint32_t out;
    } cases[] = {
        {"565 white into 555", 2, TEXFMT_X1R5G5B5, 0xFFFF, 0x7FFF},
        {"565 red into 555", 2, TEXFMT_X1R5G5B5, 0xF800, 0x7C00},
        {"565 green into 555", 2, TEXFMT_X1R5G5B5, 0x07E0, 0x03E0},
        {"555 white into 565", 1, TEXFMT_R5G6B5, 0x7FFF, 0xFFDF},
        {"555 blue into 565", 1, TEXFMT_R5G6B5, 0x001F, 0x001F},
        {"555 into A1555", 1, TEXFMT_A1R5G5B5, 0x1234, 0x9234},
        {"555 key into A1555", 1, TEXFMT_A1R5G5B5, 0x4210, 0x4210},
        {"555 white into 8888", 1, TEXFMT_A8R8G8B8, 0x7FFF, 0xFFFFFFF8},
        {"555 key into 8888", 1, TEXFMT_A8R8G8B8, 0x4210, 0x00848480},
        {"555 red into 8888", 1, TEXFMT_A8R8G8B8, 0x7C00, 0xFFF80000},
        {"same format copies", 2, TEXFMT_R5G6B5, 0xABCD, 0xABCD},
    };
    for (const Case& c : cases) {
        uint8_t src[2], dst[4] = {};
        memcpy(src, &c.in, 2);
        ASSERT_TRUE(TexConvertRow(src, dst, 1, c.source, c.slot, 0x4210)) << c.what;
        uint32_t got = 0;
        // Reads only as many bytes as the slot's format has; the rest of got is already zero.
        memcpy(&got, dst, c.slot == TEXFMT_A8R8G8B8 ? 4 : 2);
        EXPECT_EQ(got, c.out) << c.what;
    }
    uint8_t src[2] = {1, 2}, dst[2] = {7, 7};
    EXPECT_FALSE(TexConvertRow(src, dst, 1, 1, TEXFMT_A4R4G4B4, 0x4210));
    // A pair of formats with no conversion leaves the destination untouched.
    EXPECT_EQ(dst[0], 7);
}

TEST_F(DisplayTest, UploadFillsTheSurfaceAndNeedsPixels) {
    int id = Create(4, 2, TEXFMT_A8R8G8B8);
    ASSERT_GE(id, 0);
    // A new slot has no pixel copy yet, so there is nothing to upload.
    EXPECT_FALSE(TexUpload(id, 1));
    EXPECT_EQ(g_moduleError, MODERR_NOPIXELS);
    TextureSlot& t = g_tex[id];
    t.pixelCopy = static_cast<uint8_t*>(MemAlloc(4 * 2 * 2));
    uint16_t px[8] = {0x7FFF, 0x4210, 0, 0x001F, 0x7FFF, 0x7FFF, 0x7FFF, 0x4210};
    memcpy(t.pixelCopy, px, sizeof px);
    ASSERT_TRUE(TexUpload(id, 1));
    ASSERT_TRUE(SurfaceLock(id));
    const uint32_t* out = reinterpret_cast<const uint32_t*>(g_lockBits);
    EXPECT_EQ(out[0], 0xFFFFFFF8u);
    EXPECT_EQ(out[1], 0x00848480u);
    EXPECT_EQ(out[3], 0xFF0007F8u);  // green takes the top bits of blue
    // Index 7 is the last pixel of the second row, which works because a 4-pixel row fills its
    // 16-byte pitch.
    EXPECT_EQ(out[7], 0x00848480u);
    EXPECT_TRUE(SurfaceUnlock(id));
}

TEST_F(DisplayTest, UploadReadsNoMoreThanTheCopyHolds) {
    // The copy holds 16-bit rows: a same-format upload into a 16-bit slot copies them, one
    // into a 32-bit slot has no 32-bit pixels to read and writes nothing.
    struct Case {
        int format;
        BOOL ok;
    } cases[] = {{TEXFMT_R5G6B5, TRUE}, {TEXFMT_X1R5G5B5, TRUE}, {TEXFMT_A8R8G8B8, FALSE}};
    for (const Case& c : cases) {
        const int w = 8, h = 4;
        int id = Create(w, h, c.format);
        ASSERT_GE(id, 0);
        TextureSlot& t = g_tex[id];
        t.pixelCopy = static_cast<uint8_t*>(MemAlloc(size_t(w) * h * 2));  // exactly the copy, nothing after
        for (int i = 0; i < w * h; ++i) {
            // Every pixel differs, so a shifted or repeated row would fail the comparison.
            uint16_t v = uint16_t(0x1234 + i);
            memcpy(t.pixelCopy + 2 * i, &v, 2);
        }
        SurfaceMemory* m = DDrawSurfaceMemory(t.surface);
        // The fill pattern shows whether a refused upload wrote anything; its first and last bytes
        // are checked below.
        memset(m->bits, 0xAB, size_t(m->pitch) * h);
        // Cleared for each case so that an error seen afterwards comes from this upload.
        g_moduleError = MODERR_NONE;
        EXPECT_EQ(TexUpload(id, c.format), c.ok) << c.format;
        if (c.ok) {
            EXPECT_EQ(memcmp(m->bits, t.pixelCopy, size_t(w) * h * 2), 0) << c.format;
        } else {
            EXPECT_EQ(g_moduleError, MODERR_NOPIXELS);
            EXPECT_EQ(m->bits[0], 0xAB);
            EXPECT_EQ(m->bits[size_t(m->pitch) * h - 1], 0xAB);
        }
    }
}

namespace {

// A true-colour TGA, top row first, from 0x00RRGGBB pixels.
std::string Tga(int w, int h, const std::vector<uint32_t>& px) {
    // The 18-byte header stays zero except for type 2 (uncompressed true colour), the
    // low-byte-first width and height, 24 bits per pixel and the top-left origin bit. Pixels
    // follow as blue, green, red without row padding, so a 4 x 2 picture takes 18 + 24 = 42 bytes.
    std::string f(18, '\0');
    f[2] = 2;
    f[12] = char(w), f[13] = char(w >> 8), f[14] = char(h), f[15] = char(h >> 8);
    f[16] = 24, f[17] = 0x20;
    for (uint32_t p : px) f += std::string{char(p), char(p >> 8), char(p >> 16)};
    return f;
}

}  // namespace

TEST_F(DisplayTest, OldLoadPathTakesFilesOfTheSlotSizeOnly) {
    // White, then the colour key's grey, on a 4 x 2 picture.
    std::vector<uint32_t> px(8, 0xFFFFFF);
    // Each channel narrows to 0x80 >> 3 = 16, which makes 0x4210 in 5-5-5.
    px[1] = 0x808080;
    const std::string good = Tga(4, 2, px);
    WriteFile("pic.tga", good);
    WriteFile("PIC2.TGA", good);
    // The contents are a valid TGA, so only the file name can make this load fail.
    WriteFile("pic.png", good);
    WriteFile("small.tga", Tga(2, 2, std::vector<uint32_t>(4, 0xFFFFFF)));
    // The header still gives the right size, but the last 5 of the 24 pixel bytes are gone.
    WriteFile("cut.tga", good.substr(0, good.size() - 5));

    const int slot = Create(4, 2, TEXFMT_A8R8G8B8);
    const int freed = Create(4, 2, TEXFMT_A8R8G8B8);
    // Freed on purpose, to have an index within range whose slot holds no texture.
    TexFree(freed);
    ASSERT_TRUE(TexLoadFile(WinPath("pic.tga").c_str(), slot));
    ASSERT_NE(g_tex[slot].pixelCopy, nullptr);
    ASSERT_TRUE(SurfaceLock(slot));
    const uint32_t* out = reinterpret_cast<const uint32_t*>(g_lockBits);
    EXPECT_EQ(out[0], 0xFFFFFFF8u);
    EXPECT_EQ(out[1], 0x00848480u);  // 0x4210 is the colour key: alpha 0
    ASSERT_TRUE(SurfaceUnlock(slot));

    struct Case {
        const char* file;
        int id;
        BOOL ok;
        int error;
    } cases[] = {
        {"PIC2.TGA", slot, TRUE, MODERR_NONE},     {"pic.png", slot, FALSE, 2},
        {"pic.tga", freed, FALSE, MODERR_TEXINDEX}, {"pic.tga", TEX_SLOTS, FALSE, MODERR_TEXINDEX},
        {"missing.tga", slot, FALSE, MODERR_IMAGESIZE}, {"small.tga", slot, FALSE, MODERR_IMAGESIZE},
        {"cut.tga", slot, FALSE, MODERR_IMAGESIZE},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, because a successful load may replace the copy.
        uint8_t* copy = g_tex[slot].pixelCopy;
        SurfaceMemory* m = DDrawSurfaceMemory(g_tex[slot].surface);
        m->bits[0] = 0x55;  // a mark a failed load must leave
        g_moduleError = MODERR_NONE;
        EXPECT_EQ(TexLoadFile(WinPath(c.file).c_str(), c.id), c.ok) << c.file;
        EXPECT_EQ(g_moduleError, c.error) << c.file;
        if (!c.ok) {
            EXPECT_EQ(g_tex[slot].pixelCopy, copy) << c.file << ": the slot keeps its copy";
            EXPECT_EQ(m->bits[0], 0x55) << c.file << ": and its pixels";
        }
    }

    // A mip chain loads nothing.
    g_texMipLevels = 2;
    const int mip = Create(4, 2, TEXFMT_R5G6B5, TEXF_MIPMAP);
    g_texMipLevels = 0;
    ASSERT_GE(mip, 0);
    // The call reports success although it does nothing; the missing pixel copy is what shows that
    // no load took place.
    EXPECT_TRUE(TexLoadFile(WinPath("pic.tga").c_str(), mip));
    EXPECT_EQ(g_tex[mip].pixelCopy, nullptr);
}

TEST_F(DisplayTest, CreateFromFileLeavesNoSlotBehindWhenTheLoadFails) {
    WriteFile("pic.tga", Tga(4, 2, std::vector<uint32_t>(8, 0xFF0000)));
    ASSERT_TRUE(TexCreateFromFile(WinPath("pic.tga").c_str(), 4, 2, TEXFMT_R5G6B5, 0));
    const int made = g_texLastCreated;
    ASSERT_TRUE(SurfaceLock(made));
    // Index 7 is the last of the 4 x 2 pixels; red 0xFF narrows to 31, and 31 << 11 = 0xF800.
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(g_lockBits)[7], 0xF800u);  // red in 5-6-5
    ASSERT_TRUE(SurfaceUnlock(made));

    const int live = DDrawLiveSurfaces();
    // The file is 4 x 2, so the 8 x 8 slot is made first and the load then fails on the size. The
    // slot, its surface and the last created index all have to be put back.
    EXPECT_FALSE(TexCreateFromFile(WinPath("pic.tga").c_str(), 8, 8, TEXFMT_R5G6B5, 0));
    EXPECT_EQ(g_moduleError, MODERR_IMAGESIZE);
    EXPECT_EQ(g_texLastCreated, made);
    EXPECT_EQ(DDrawLiveSurfaces(), live);
    EXPECT_EQ(Create(), made + 1) << "the slot the failed load took is free again";
    // Slots 0 to made + 1 have been used, so the failed attempt added no slot of its own.
    EXPECT_EQ(g_texCount, made + 2);
}
