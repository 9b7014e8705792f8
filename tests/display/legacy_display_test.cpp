// The older 8-bit display: the palette's table, a flip that shows palette colours, the
// flip's retries while the copy is still drawing and after the surfaces were lost, and a
// set-up that fails leaving nothing behind.
#include "device/display_legacy.h"
#include "tests/display/display_fixture.h"

namespace {

class LegacyDisplayTest : public DisplayTest {
protected:
    void TearDown() override {
        DisplayInitLegacy(MODE_SHUTDOWN);
        DDrawSetFlipStillDrawing(0);
        Guid = GUID{};
        DisplayTest::TearDown();
    }
    static void PutIndex(int x, int y, uint8_t index) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(g_legacyBack->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        static_cast<uint8_t*>(d.lpSurface)[y * d.lPitch + x] = index;
        ASSERT_EQ(g_legacyBack->Unlock(nullptr), DD_OK);
    }
    static uint32_t Shown(int x, int y) {
        const CapturedFrame& f = PlatformLastFrame();
        return f.pixels[static_cast<size_t>(y) * f.width + x] & 0xFFFFFF;
    }
};

}  // namespace

TEST_F(LegacyDisplayTest, ThePaletteRampClimbsAndStaysAtFullStrength) {
    LegacyPaletteBuild();  // the table is filled even with no display to set it on
    struct Case { int k; BYTE r, g, b; };
    const Case cases[] = {{0, 0, 0, 0}, {3, 3, 4, 3}, {100, 100, 132, 120}, {191, 191, 252, 229},
                          {200, 200, 255, 240}, {255, 255, 255, 255}};
    for (const Case& c : cases) {
        const PALETTEENTRY& e = g_legacyPaletteEntries[c.k];
        EXPECT_EQ(e.peRed, c.r) << c.k;
        EXPECT_EQ(e.peGreen, c.g) << c.k;
        EXPECT_EQ(e.peBlue, c.b) << c.k;
        EXPECT_EQ(e.peFlags, 1) << c.k;
    }
}

TEST_F(LegacyDisplayTest, AFlipShowsTheBackBufferThroughThePalette) {
    ASSERT_TRUE(DisplayInitLegacy(MODE_INIT));
    ASSERT_NE(g_legacyBack, nullptr);
    EXPECT_EQ(DDrawSurfaceMemory(g_legacyFront)->format, PixelFormat::P8);
    EXPECT_EQ(DDrawSurfaceMemory(g_legacyFront)->width, g_renderWidth);
    PutIndex(5, 7, 200);
    DDrawSetFlipStillDrawing(3);  // the flip waits out the copy
    ASSERT_TRUE(LegacyFlip());
    EXPECT_EQ(Shown(5, 7), 0xC8FFF0u);  // entry 200: 200, 255, 240
    EXPECT_EQ(Shown(6, 7), 0u);         // entry 0

    // Lost surfaces come back with a new palette, and the next flip shows the picture again.
    DDrawLoseSurfaces();
    EXPECT_EQ(g_legacyFront->IsLost(), DDERR_SURFACELOST);
    ASSERT_TRUE(LegacyFlip());
    EXPECT_EQ(g_legacyFront->IsLost(), DD_OK);
    EXPECT_EQ(Shown(5, 7), 0xC8FFF0u);
    IDirectDrawPalette* p = nullptr;
    ASSERT_EQ(g_legacyFront->GetPalette(&p), DD_OK);
    EXPECT_EQ(p, g_legacyPalette);
    p->Release();
    // Surfaces that come back lost again: the front and the back buffer still on their palette.
    SurfaceRestoreAll();
}

TEST_F(LegacyDisplayTest, AFailedSetUpLeavesNothing) {
    const int surfaces = DDrawLiveSurfaces(), objects = DDrawLiveObjects();
    Guid.data1 = 7;  // no such driver
    EXPECT_FALSE(DisplayInitLegacy(MODE_INIT));
    EXPECT_EQ(g_legacyDD, nullptr);
    EXPECT_EQ(g_ddResult, DDERR_INVALIDDIRECTDRAWGUID);
    Guid = GUID{};
    g_renderWidth = 9000;  // no such mode
    EXPECT_FALSE(DisplayInitLegacy(MODE_INIT));
    EXPECT_EQ(g_ddResult, DDERR_INVALIDMODE);
    DisplaySetResolution();
    EXPECT_EQ(DDrawLiveSurfaces(), surfaces);
    EXPECT_EQ(DDrawLiveObjects(), objects);
    EXPECT_FALSE(LegacyFlip());
    EXPECT_TRUE(DisplayInitLegacy(MODE_SHUTDOWN));
}
