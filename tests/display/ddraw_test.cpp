// The DirectDraw stand-in's own rules: locks, device contexts, attachments, colour keys.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/backend/backend.h"
#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi.h"

namespace {

// Gives each test a DirectDraw object and checks for leaks. The surface count is taken before the
// test body and compared after the object's release, so a test must release the surfaces it makes.
struct DDrawFixture : ::testing::Test {
    IDirectDraw7* dd = nullptr;
    void SetUp() override {
        PlatformSelectBackend("headless");
        void* obj = nullptr;
        ASSERT_EQ(DirectDrawCreateEx(nullptr, &obj, IID_IDirectDraw7, nullptr), DD_OK);
        dd = static_cast<IDirectDraw7*>(obj);
        baseline = DDrawLiveSurfaces();
    }
    void TearDown() override {
        dd->Release();
        EXPECT_EQ(DDrawLiveSurfaces(), baseline);
    }
    // The caller owns the reference returned. A failed creation is reported without stopping the
    // test, and s then stays null unless CreateSurface wrote to it.
    IDirectDrawSurface7* Make(int w, int h, PixelFormat f, DWORD caps = DDSCAPS_TEXTURE) {
        DDSURFACEDESC2 d = DDrawSurfaceDescOf(w, h, f, caps);
        IDirectDrawSurface7* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }
    int baseline = 0;
};

}  // namespace

// One description is reused, and each step alters it so that a different check refuses it.
TEST_F(DDrawFixture, CreationChecksItsArguments) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    IDirectDrawSurface7* s = nullptr;
    d.dwWidth = 0, d.dwHeight = 10;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPARAMS);
    d.dwWidth = 100000, d.dwHeight = 100000;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_TOOBIGSIZE);
    // Back to a valid size, so that the 24-bit pixel format is what gets refused.
    d.dwWidth = 10;
    d.dwHeight = 10;
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = DDPIXELFORMAT{};
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    d.ddpfPixelFormat.dwRGBBitCount = 24;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(s, nullptr);
    // With just the caps flag set, the size and pixel format left in the description no longer
    // count. A flipping primary needs exclusive mode, which the fixture never asks for.
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_NOEXCLUSIVEMODE);
    void* other = nullptr;
    GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DirectDrawCreateEx(&unknown, &other, IID_IDirectDraw7, nullptr), DDERR_INVALIDDIRECTDRAWGUID);
    // The newest interface refuses the 3D query here, while an IDirectDraw4 answers one for
    // IDirect3D3 in ModuleLookupAndOlderInterfaces.
    EXPECT_EQ(dd->QueryInterface(IID_IDirect3D7, &other), E_NOINTERFACE);
}

TEST_F(DDrawFixture, LocksAndDeviceContextsExcludeEachOther) {
    IDirectDrawSurface7* s = Make(8, 8, PixelFormat::R5G6B5);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // 8 pixels of 2 bytes make a 16-byte row. The pointer checked next is the surface's own
    // memory, not a copy.
    EXPECT_EQ(d.lPitch, 16);
    EXPECT_EQ(d.lpSurface, DDrawSurfaceMemory(s)->bits);
    HDC dc = nullptr;
    EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACEBUSY);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACEBUSY);
    // Read while the lock is still held, so the growth seen below comes from Unlock, not from
    // Lock.
    uint32_t serial = DDrawSurfaceMemory(s)->serial;
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_GT(DDrawSurfaceMemory(s)->serial, serial);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    // The same exclusion the other way round: this succeeds only because the lock is gone, and
    // while the context is out Lock is refused.
    ASSERT_EQ(s->GetDC(&dc), DD_OK);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_TRUE(TextOutA(dc, 0, 0, "x", 1));
    EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(s->ReleaseDC(dc), DDERR_NODC);
    s->Release();
}

TEST_F(DDrawFixture, DepthBuffersAttachOnce) {
    IDirectDrawSurface7* t = Make(16, 16, PixelFormat::X8R8G8B8);
    IDirectDrawSurface7* z = Make(16, 16, PixelFormat::Z16, DDSCAPS_ZBUFFER);
    IDirectDrawSurface7* small = Make(8, 8, PixelFormat::Z32, DDSCAPS_ZBUFFER);
    IDirectDrawSurface7* colour = Make(16, 16, PixelFormat::R5G6B5);
    // The colour surface has the right size but is no depth buffer. The small one is a depth
    // buffer, but 8 x 8 against a 16 x 16 target.
    EXPECT_EQ(t->AddAttachedSurface(colour), DDERR_CANNOTATTACHSURFACE);
    EXPECT_EQ(t->AddAttachedSurface(small), DDERR_CANNOTATTACHSURFACE);
    ASSERT_EQ(t->AddAttachedSurface(z), DD_OK);
    EXPECT_EQ(t->AddAttachedSurface(z), DDERR_SURFACEALREADYATTACHED);
    EXPECT_EQ(DDrawSurfaceMemory(t)->zbuffer, DDrawSurfaceMemory(z));
    DDSCAPS2 caps{DDSCAPS_ZBUFFER, 0, 0, 0};
    IDirectDrawSurface7* got = nullptr;
    ASSERT_EQ(t->GetAttachedSurface(&caps, &got), DD_OK);
    EXPECT_EQ(got, z);
    // GetAttachedSurface added a reference of its own, which has to be given back or z would
    // outlive the test.
    got->Release();
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillDepth = 0xFFFF;
    EXPECT_EQ(z->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DD_OK);
    // A row is 16 pixels of 2 bytes, so byte 31 is the second byte of the row's last pixel: the
    // fill reached the end of the row.
    EXPECT_EQ(DDrawSurfaceMemory(z)->bits[31], 0xFF);
    z->Release();  // still held by the attachment
    EXPECT_EQ(DDrawSurfaceOf(DDrawSurfaceMemory(t)->zbuffer), z);
    small->Release();
    colour->Release();
    // Releasing the target also lets go of the attached z, whose creation reference is already
    // gone. The count in TearDown would show it if it stayed alive.
    t->Release();
}

TEST_F(DDrawFixture, KeyedCopySkipsKeyPixels) {
    IDirectDrawSurface7* src = Make(4, 1, PixelFormat::R5G6B5);
    IDirectDrawSurface7* dst = Make(4, 1, PixelFormat::R5G6B5);
    uint16_t px[4] = {0x0000, 0xF800, 0x0000, 0x001F};
    memcpy(DDrawSurfaceMemory(src)->bits, px, sizeof px);
    // Low and high ends of the key range are both 0, so it matches just the pixel value 0x0000.
    DDCOLORKEY key{0, 0};
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // Green doesn't occur in the source, so a skipped pixel can be told from a copied one.
    fx.dwFillColor = 0x07E0;
    dst->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    // The key set on the source takes effect through the SRCCOLORKEY flag. Pixels 0 and 2 are
    // 0x0000 and leave the green; 1 and 3 are copied.
    ASSERT_EQ(dst->BltFast(0, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    uint16_t out[4];
    memcpy(out, DDrawSurfaceMemory(dst)->bits, sizeof out);
    EXPECT_EQ(out[0], 0x07E0);
    EXPECT_EQ(out[1], 0xF800);
    EXPECT_EQ(out[2], 0x07E0);
    EXPECT_EQ(out[3], 0x001F);
    src->Release();
    dst->Release();
}

// The driver library's entry points by name, and the older interfaces of an object.
TEST_F(DDrawFixture, ModuleLookupAndOlderInterfaces) {
    // Upper or lower case and a ".dll" ending make no difference to a module name, unlike the
    // export names below. Empty and null names find nothing.
    struct Name {
        const char* module;
        bool found;
    } modules[] = {{"DDRAW", true}, {"ddraw.dll", true}, {"DDraw", true}, {"D3D8", false}, {"", false}, {nullptr, false}};
    for (const Name& m : modules) EXPECT_EQ(DDrawGetModuleHandle(m.module) != nullptr, m.found) << (m.module ? m.module : "null");
    HINSTANCE lib = DDrawGetModuleHandle("DDRAW");
    EXPECT_EQ(DDrawGetProcAddress(lib, "DirectDrawEnumerateExA"), reinterpret_cast<DDrawProc>(&DirectDrawEnumerateExA));
    EXPECT_EQ(DDrawGetProcAddress(lib, "DirectDrawCreate"), reinterpret_cast<DDrawProc>(&DirectDrawCreate));
    EXPECT_EQ(DDrawGetProcAddress(lib, "directdrawcreate"), nullptr);  // names are exact
    EXPECT_EQ(DDrawGetProcAddress(lib, "NoSuchEntry"), nullptr);
    EXPECT_EQ(DDrawGetProcAddress(nullptr, "DirectDrawCreate"), nullptr);
    EXPECT_EQ(DDrawGetProcAddress(lib, "DDRAW"), nullptr);
    // Hiding is not tied to an object, so each hidden name is shown again before the test goes on.
    // Hiding the module's own name makes the module lookup fail instead.
    DDrawHideExport("DirectDrawEnumerateExA", true);
    EXPECT_EQ(DDrawGetProcAddress(lib, "DirectDrawEnumerateExA"), nullptr);
    DDrawHideExport("DirectDrawEnumerateExA", false);
    DDrawHideExport("DDRAW", true);
    EXPECT_EQ(DDrawGetModuleHandle("DDRAW"), nullptr);
    DDrawHideExport("DDRAW", false);

    // Counts are compared with this start value because the fixture's own object is alive too.
    int objects = DDrawLiveObjects();
    IDirectDraw* first = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
    EXPECT_EQ(DDrawLiveObjects(), objects + 1);
    void* dd4 = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IDirectDraw4, &dd4), DD_OK);
    void* d3d = nullptr;
    ASSERT_EQ(static_cast<IDirectDraw4*>(dd4)->QueryInterface(IID_IDirect3D3, &d3d), DD_OK);
    // Both DirectDraw references go while d3d is still held. The count stays one up because it
    // counts objects, not interfaces.
    static_cast<IDirectDraw4*>(dd4)->Release();
    first->Release();
    EXPECT_EQ(DDrawLiveObjects(), objects + 1);  // the 3D interface holds its object
    int formats = 0;
    // Captures nothing, so it converts to a plain callback pointer; the counter travels through
    // the void pointer. Formats whose flags are exactly DDPF_ZBUFFER are counted, so one that also
    // had a stencil flag would not be.
    auto count = [](DDPIXELFORMAT* pf, void* n) -> HRESULT {
        *static_cast<int*>(n) += pf->dwFlags == DDPF_ZBUFFER;
        return DDENUMRET_OK;
    };
    EXPECT_EQ(static_cast<IDirect3D3*>(d3d)->EnumZBufferFormats(IID_IDirect3DHALDevice, count, &formats), DD_OK);
    EXPECT_EQ(formats, 2);
    static_cast<IDirect3D3*>(d3d)->Release();
    EXPECT_EQ(DDrawLiveObjects(), objects);

    int listed = 0;
    // The single entry expected is the default display driver, listed with a null GUID. Returning
    // TRUE asks for further entries, so a second one would be counted.
    auto list = [](GUID* guid, char* description, char*, void* n) -> BOOL {
        EXPECT_EQ(guid, nullptr);
        EXPECT_STRNE(description, "");
        ++*static_cast<int*>(n);
        return TRUE;
    };
    EXPECT_EQ(DirectDrawEnumerateA(list, &listed), DD_OK);
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(DirectDrawEnumerateA(nullptr, nullptr), DDERR_INVALIDPARAMS);
}
