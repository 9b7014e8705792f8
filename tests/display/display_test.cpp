// The display: drivers, locks, presentation, the frame-rate text and the full-screen switch.
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "device/input.h"
#include "effects2d/fx_device.h"
#include "platform/gdi/gdi.h"
#include "tests/display/display_fixture.h"

// Drives the display through its globals and its start, shutdown, lock, present and switch calls,
// then checks surface memory, captured frames and live-object counts. A test that needs another
// mode shuts the running display down, changes globals such as g_displayBpp or g_fullscreen, and
// starts it again. The fixture's manual clock lets the frame-rate and debounce tests step time in
// exact milliseconds. The text table and the size choice need no display, and one test runs the
// player as a separate process.
TEST_F(DisplayTest, OneThreeDDriverAndTwoZFormats) {
    ASSERT_TRUE(DDrawCheck(1));
    EXPECT_EQ(g_driverCount, 1);
    EXPECT_STRNE(g_drivers[0].description, "");
    EXPECT_TRUE(GuidEqual(g_drivers[0].guid, GUID{}));
    ASSERT_EQ(g_zFormatCount, 2);
    EXPECT_EQ(g_zFormats[0].dwZBufferBitDepth, 16u);
    EXPECT_EQ(g_zFormats[1].dwZBufferBitDepth, 32u);
    EXPECT_EQ(g_zRow, 1);  // 32-bit desktop
    EXPECT_EQ(DDrawSurfaceMemory(g_backBuffer)->zbuffer, DDrawSurfaceMemory(g_zBuffer));
}

TEST_F(DisplayTest, SixteenBitStartUsesTheSixteenBitZRow) {
    DisplayInit(MODE_SHUTDOWN);
    g_displayBpp = 16;
    PlatformSetHeadlessDesktop({1920, 1080, 16, 3, 3, 19});
    ASSERT_TRUE(DisplayInit(MODE_INIT));
    // The desktop setting is separate from the display's own state and would carry over into later
    // tests, so it is put back as soon as the start has used it.
    PlatformSetHeadlessDesktop({1920, 1080, 32, 3, 3, 19});
    EXPECT_EQ(g_zRow, 0);
    EXPECT_EQ(g_rgb565, 1);
    EXPECT_EQ(DDrawSurfaceMemory(g_backBuffer)->format, PixelFormat::R5G6B5);
    EXPECT_EQ(DDrawSurfaceMemory(g_zBuffer)->format, PixelFormat::Z16);
    EXPECT_EQ(g_lockPitch, 640 * 2);
}

TEST_F(DisplayTest, LocksPublishBitsAndPitch) {
    EXPECT_EQ(g_lockPitch, 640 * 4);  // preset to the back buffer's pitch
    ASSERT_TRUE(SurfaceLock(-3));
    EXPECT_EQ(g_lockBits, DDrawSurfaceMemory(g_backBuffer)->bits);
    EXPECT_EQ(g_lockPitch, 640 * 4);
    // A second lock of a locked surface fails after a bounded number of retries.
    EXPECT_FALSE(SurfaceLock(-3));
    // The failed second lock leaves the first one in force, so one unlock succeeds and the next
    // finds nothing locked.
    EXPECT_TRUE(SurfaceUnlock(-3));
    EXPECT_FALSE(SurfaceUnlock(-3));

    ASSERT_TRUE(TexCreate(64, 32, TEXFMT_R5G6B5, 0, FALSE));
    int id = g_texLastCreated;
    ASSERT_TRUE(SurfaceLock(id));
    EXPECT_EQ(g_lockBits, DDrawSurfaceMemory(g_tex[id].surface)->bits);
    // A row of 64 texels at 2 bytes each is 128 bytes; the shared lock globals now describe the
    // texture, no longer the back buffer.
    EXPECT_EQ(g_lockPitch, 128);
    EXPECT_TRUE(SurfaceUnlock(id));

    for (int bad : {g_texCount, 63, -1, -5}) {
        // Cleared on each pass, so an error left by the previous index cannot satisfy the check.
        // Negative numbers are not valid as a group: -3 is the back buffer, while -1 and -5 are
        // refused.
        g_moduleError = 0;
        EXPECT_FALSE(SurfaceLock(bad)) << bad;
        EXPECT_EQ(g_moduleError, MODERR_TEXINDEX) << bad;
    }
}

TEST_F(DisplayTest, PresentShowsTheDebugFill) {
    uint64_t before = PlatformLastFrame().serial;
    ASSERT_TRUE(DisplayDebugFill(1));
    DisplayPresent();
    const CapturedFrame& f = PlatformLastFrame();
    EXPECT_EQ(f.serial, before + 1);
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 480);
    // ASSERT stops at the first wrong pixel, where EXPECT could report 640 x 480 = 307200
    // failures.
    for (uint32_t p : f.pixels) ASSERT_EQ(p, 0xFF0000u);
    DisplayDebugFill(0);
    DisplayPresent();
    EXPECT_EQ(PlatformLastFrame().pixels[1234], 0x00FF00u);
    // Nothing is presented while the display is being rebuilt.
    g_displayBusy = 1;
    DisplayPresent();
    g_displayBusy = 0;
    // The red and the green present each added one to the serial; the call made while busy added
    // none.
    EXPECT_EQ(PlatformLastFrame().serial, before + 2);
}

// The first figure is ms / frames, so 1013 / 60 gives 16.883. The second is the plain frame count,
// not a rate: 3 frames in 4000 ms still read "3 FPS". With zero frames there is nothing to divide
// by and the waiting text appears.
TEST(DisplayFps, TextTable) {
    struct Case {
        uint32_t ms, frames;
        const char* text;
    } cases[] = {
        {1013, 60, "16.883 ms 60 FPS"},
        {1605, 100, "16.050 ms 100 FPS"},
        {1001, 1, "1001.000 ms 1 FPS"},
        {4000, 3, "1333.333 ms 3 FPS"},
        {5000, 0, "Counting...."},
    };
    for (const Case& c : cases) {
        char buf[64];
        DisplayFpsText(c.ms, c.frames, buf, sizeof buf);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST_F(DisplayTest, FpsCountsWindowsOfOneSecondAndDrawsYellowOnBlack) {
    g_showFps = 1;
    DisplayFpsReset();
    // These presents fall at 0, 17, ... 986 ms, all inside the first second. The last advance
    // brings the clock to 59 x 17 = 1003 ms, so the next present closes the window and is itself
    // counted as frame 60.
    for (int i = 0; i < 59; ++i) {
        DisplayPresent();
        EXPECT_STREQ(DisplayFpsCurrent(), "Counting....");
        PlatformClockAdvance(17);
    }
    DisplayPresent();  // 1003 ms after the start, the 60th frame
    // 1003 / 60 is 16.7166..., and the expected text cuts it after three decimals instead of
    // rounding up to 16.717.
    EXPECT_STREQ(DisplayFpsCurrent(), "16.716 ms 60 FPS");
    g_showFps = 0;
    const CapturedFrame& f = PlatformLastFrame();
    int yellow = 0, black = 0;
    for (int y = 460; y < 476; ++y)
        for (int x = 0; x < 100; ++x) {
            uint32_t p = f.pixels[static_cast<size_t>(y) * 640 + x];
            // Thresholds let blended glyph edges count as yellow. The red test has no mask, so it
            // relies on captured pixels having a zero top byte.
            yellow += (p >> 16) > 0xC0 && (p >> 8 & 0xFF) > 0xC0 && (p & 0xFF) < 0x40;
            black += p == 0;
        }
    EXPECT_GT(yellow, 60);
    EXPECT_GT(black, 200);
}

TEST_F(DisplayTest, TextWithTheBuiltInFont) {
    // This choice is global and outlasts the display, so the test has to switch it off again at
    // its end.
    GdiForceBuiltinFont(true);
    EXPECT_FALSE(GdiUsingFreeType());
    DisplayDebugFill(1);
    EXPECT_TRUE(DisplayDrawText(630, 470, "Counting...."));  // partly outside: clipped
    EXPECT_TRUE(DisplayDrawText(-20, 100, "FPS"));
    EXPECT_TRUE(DisplayDrawText(10, 10, "8"));
    ASSERT_TRUE(SurfaceLock(-3));
    // Indexing by 640 pixels a row is right only because the 32-bit back buffer's pitch is exactly
    // 640 * 4 bytes.
    const uint32_t* px = reinterpret_cast<const uint32_t*>(g_lockBits);
    int yellow = 0;
    for (int y = 10; y < 26; ++y)
        for (int x = 10; x < 22; ++x) yellow += (px[y * 640 + x] & 0xFFFFFF) == 0xFFFF00u;
    EXPECT_GT(yellow, 20);
    // The row just above y = 10 still holds the red fill, so neither the glyph nor its background
    // reaches above the requested position.
    EXPECT_EQ(px[9 * 640 + 10] & 0xFFFFFF, 0xFF0000u);
    SurfaceUnlock(-3);
    GdiForceBuiltinFont(false);
}

namespace {
int g_creates = 0;
// The test must zero g_creates before the switch, or the first attempt would already count as the
// rebuild. The error code is written on both calls, including the one that succeeds.
BOOL FailingDevice() {
    ++g_creates;
    g_d3dResult = DDERR_GENERIC;
    return g_creates == 1 ? FALSE : TRUE;  // the new mode fails, the old one builds again
}
}  // namespace

TEST_F(DisplayTest, FullScreenSwitchAndDebounce) {
    ASSERT_TRUE(DisplayToggleFullscreen());
    EXPECT_EQ(g_fullscreen, 1);
    EXPECT_EQ(g_displayBusy, 0);
    EXPECT_TRUE(DDrawSurfaceMemory(g_primary) != nullptr);
    PlatformClockAdvance(1000);
    EXPECT_TRUE(DisplayToggleFullscreen());  // within 3 s: nothing happens
    EXPECT_EQ(g_fullscreen, 1);
    // Full-screen presents by flipping.
    DisplayDebugFill(0);
    uint64_t before = PlatformLastFrame().serial;
    DisplayPresent();
    EXPECT_EQ(PlatformLastFrame().serial, before + 1);
    EXPECT_EQ(PlatformLastFrame().pixels[0], 0x00FF00u);
    // This is 4000 ms after the switch and 3000 ms after the ignored call, so the debounce has run
    // out.
    PlatformClockAdvance(3000);
    ASSERT_TRUE(DisplayToggleFullscreen());
    EXPECT_EQ(g_fullscreen, 0);
}

TEST_F(DisplayTest, FullScreenSwitchTakesTheMouseAndGivesItBack) {
    PlatformClockAdvance(10000);
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    EXPECT_EQ(g_mouseAcquired, 0);
    ASSERT_TRUE(DisplayToggleFullscreen());
    EXPECT_EQ(g_mouseAcquired, 1);
    dinput::FeedMouseMove(2, 0);
    ASSERT_EQ(MouseReadEvents(), TRUE);
    EXPECT_EQ(g_mouseEventCount, 1);  // already acquired: the motion comes through
    // Exactly 3000 ms after the last switch is already enough for the next one to go through.
    PlatformClockAdvance(3000);
    ASSERT_TRUE(DisplayToggleFullscreen());
    EXPECT_EQ(g_fullscreen, 0);
    EXPECT_EQ(g_mouseAcquired, 0);
    dinput::FeedMouseMove(2, 0);
    // The read returns TRUE whether or not the mouse was held; only the event count tells the two
    // states apart.
    ASSERT_EQ(MouseReadEvents(), TRUE);
    EXPECT_EQ(g_mouseEventCount, 0);  // released: the read has to acquire it again

    // Without the input layer the switch still works and leaves the mouse alone.
    ASSERT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);
    // With input shut down there is no mouse step for the switch to call, so both toggles below
    // must cope with a null one.
    EXPECT_EQ(g_displaySwitchSteps.mouse, nullptr);
    PlatformClockAdvance(3000);
    ASSERT_TRUE(DisplayToggleFullscreen());
    EXPECT_EQ(g_mouseAcquired, 0);
    PlatformClockAdvance(3000);
    ASSERT_TRUE(DisplayToggleFullscreen());
}

TEST_F(DisplayTest, FailedSwitchRebuildsThePreviousModeAndPresentsAgain) {
    g_creates = 0;
    g_displaySwitchSteps.createDevice = FailingDevice;
    EXPECT_FALSE(DisplayToggleFullscreen());
    EXPECT_EQ(g_displayBusy, 0);
    EXPECT_EQ(g_fullscreen, 0);
    EXPECT_EQ(g_d3dResult, DDERR_GENERIC);  // the error is kept
    // The failed switch has to leave a usable back buffer and a cleared busy flag, otherwise the
    // present below would add no frame.
    ASSERT_NE(g_backBuffer, nullptr);
    uint64_t before = PlatformLastFrame().serial;
    DisplayDebugFill(1);
    DisplayPresent();
    EXPECT_EQ(PlatformLastFrame().serial, before + 1);
}

TEST_F(DisplayTest, FullScreenOnlyRefusesTheWindow) {
    DisplayInit(MODE_SHUTDOWN);
    g_fullscreen = 1;
    g_fullscreenOnly = 1;
    // With i32 at 0 the full-screen start itself sets g_displayBpp to 16, over the fixture's 32,
    // and therefore picks Z row 0.
    i32 = 0;
    ASSERT_TRUE(DisplayInit(MODE_INIT));
    EXPECT_EQ(g_displayBpp, 16);
    EXPECT_EQ(g_zRow, 0);
    // The refusal also returns TRUE, so only g_fullscreen shows that no switch took place.
    EXPECT_TRUE(DisplayToggleFullscreen());
    EXPECT_EQ(g_fullscreen, 1);
    DisplayInit(MODE_SHUTDOWN);
    g_fullscreen = 0;
    g_fullscreenOnly = 0;
    // The full-screen start left 16 here, so the depth must be set back by hand before the
    // windowed start.
    g_displayBpp = 32;
    ASSERT_TRUE(DisplayInit(MODE_INIT));
}

namespace {

// The first pixel and whether every pixel of a PNG written by the player equals it.
bool ReadPngUniform(const std::string& path, uint32_t* first, int* width, int* height) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes; anything shorter could not
    // hold the width at offset 16 and the height at 20.
    if (file.size() < 33) return false;
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
    };
    *width = static_cast<int>(be32(16));
    *height = static_cast<int>(be32(20));
    std::vector<uint8_t> idat;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence the step
    // of 12 + len. The length comes from the file, so it is checked against the end before any
    // copy. IDAT data may be split over several chunks and is joined before inflating.
    for (size_t at = 8; at + 8 <= file.size();) {
        uint32_t len = be32(at);
        if (at + 12 + len > file.size()) return false;
        if (memcmp(&file[at + 4], "IDAT", 4) == 0) idat.insert(idat.end(), &file[at + 8], &file[at + 8] + len);
        at += 12 + len;
    }
    // Every row is one filter byte plus 3 bytes a pixel, so 640 x 480 needs 480 x 1921 = 922080
    // bytes. The inflated data must have exactly this length.
    std::vector<uint8_t> raw(static_cast<size_t>(*height) * (1 + 3 * static_cast<size_t>(*width)));
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size()) return false;
    *first = static_cast<uint32_t>(raw[1]) << 16 | raw[2] << 8 | raw[3];
    for (int y = 0; y < *height; ++y) {
        const uint8_t* row = &raw[static_cast<size_t>(y) * (1 + 3 * static_cast<size_t>(*width))];
        // Only filter type 0 stores the colours directly; with another filter the bytes would be
        // differences and could not be compared.
        if (row[0] != 0) return false;
        for (int x = 0; x < *width; ++x)
            if ((static_cast<uint32_t>(row[1 + 3 * x]) << 16 | row[2 + 3 * x] << 8 | row[3 + 3 * x]) != *first)
                return false;
    }
    return true;
}

}  // namespace

TEST_F(DisplayTest, HeadlessPlayerPresentsTheDebugFill) {
    std::string out;
    std::string dir = Path("frames");
    int rc = RunCommand(std::string(ZENTROVA_PLAYER_BIN) + " --player-dir " + ZENTROVA_PLAYER_DIR +
                            " --headless --frames 3 --out " + dir,
                        &out);
    ASSERT_EQ(rc, 0) << out;
    // Files are numbered from 0, so these are the first and the last of the three frames.
    for (const char* name : {"/frame_00000.png", "/frame_00002.png"}) {
        uint32_t first = 0;
        int w = 0, h = 0;
        bool uniform = ReadPngUniform(dir + name, &first, &w, &h);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        // With the Direct3D device built the frame shows what the effects drew over the fill.
        if (!FxDevIsStandIn()) continue;
        ASSERT_TRUE(uniform) << name;
        EXPECT_EQ(first, 0xFF0000u) << name;
    }
}

TEST_F(DisplayTest, ADriverWithOneZFormatStartsOnlyAtSixteenBits) {
    DisplayInit(MODE_SHUTDOWN);
    // The start uses the table as it stands and does not query again, so lowering the count is
    // enough to hide the 32-bit row.
    g_zFormatCount = 1;
    EXPECT_FALSE(DisplayInit(MODE_INIT));  // 32 bits: row 1 is empty
    EXPECT_EQ(g_ddResult, DDERR_INVALIDPIXELFORMAT);
    DisplayInit(MODE_SHUTDOWN);
    g_displayBpp = 16;
    PlatformSetHeadlessDesktop({1920, 1080, 16, 3, 3, 19});
    EXPECT_TRUE(DisplayInit(MODE_INIT));
    PlatformSetHeadlessDesktop({1920, 1080, 32, 3, 3, 19});
    DisplayInit(MODE_SHUTDOWN);
    g_displayBpp = 32;
    // The query restores both Z formats; with the count still at 1 the 32-bit start would fail as
    // it did above.
    ASSERT_TRUE(DDrawQueryDevice());
    ASSERT_TRUE(DisplayInit(MODE_INIT));
}

TEST_F(DisplayTest, DriverTableKeepsSixteen) {
    g_driverCount = 0;
    char description[] = "driver", name[] = "display";
    // A null GUID means the default driver, and the same one is accepted every time: the table
    // does not reject duplicates.
    for (int i = 0; i < DRIVER_MAX; ++i) EXPECT_TRUE(DDrawEnumCallback(nullptr, description, name, nullptr, nullptr));
    EXPECT_FALSE(DDrawEnumCallback(nullptr, description, name, nullptr, nullptr));  // the 17th stops the listing
    EXPECT_EQ(g_driverCount, DRIVER_MAX);
    GUID unknown{9, 9, 9, {9}};
    // Emptied first, so that the refusal below comes from the GUID and not from a full table.
    g_driverCount = 0;
    EXPECT_FALSE(DDrawEnumCallback(&unknown, description, name, nullptr, nullptr));  // cannot open: stops
    EXPECT_EQ(g_ddResult, DDERR_INVALIDDIRECTDRAWGUID);
    EXPECT_EQ(g_driverCount, 0);
}

// The driver library's newer listing, its older one when the library lacks the newer, and
// no drivers without the library; every check lets its objects go.
TEST_F(DisplayTest, DriverListingsAndProbes) {
    int objects = DDrawLiveObjects();
    struct Case {
        const char* hidden;
        BOOL ok;
        int drivers;
    } cases[] = {
        {nullptr, TRUE, 1},
        {"DirectDrawEnumerateExA", TRUE, 1},
        {"DDRAW", FALSE, 0},
    };
    for (const Case& c : cases) {
        if (c.hidden) DDrawHideExport(c.hidden, true);
        // No case expects 7, so a matching count proves that the check wrote it, even where the
        // result is 0.
        g_driverCount = 7;
        EXPECT_EQ(DDrawCheck(1), c.ok) << (c.hidden ? c.hidden : "all there");
        if (c.hidden) DDrawHideExport(c.hidden, false);
        EXPECT_EQ(g_driverCount, c.drivers);
        if (c.drivers) {
            EXPECT_STREQ(g_drivers[0].description, "Zentrova software renderer");
        }
        EXPECT_EQ(DDrawLiveObjects(), objects);
    }
    EXPECT_TRUE(DDrawCheck(0));
    EXPECT_TRUE(DDrawProbeDX6());
    // Zeroed so that the 2 expected below can only come from this query.
    g_zFormatCount = 0;
    EXPECT_TRUE(DDrawQueryDevice());
    EXPECT_EQ(g_zFormatCount, 2);
    EXPECT_EQ(DDrawLiveObjects(), objects);

    // A chosen driver that is no longer there.
    const GUID saved = Guid;
    Guid = GUID{5, 5, 5, {5}};
    EXPECT_FALSE(DDrawQueryDevice());
    EXPECT_EQ(g_ddResult, DDERR_INVALIDDIRECTDRAWGUID);
    Guid = saved;
    EXPECT_EQ(DDrawLiveObjects(), objects);
}

// Shutdown waits for a pending flip only a moment, and not at all once the module quits.
TEST_F(DisplayTest, ShutdownFlipWaitIsBounded) {
    // Three busy answers cost four calls, the last one finding the flip done. A busyPolls of -1
    // stays busy until the wait gives up, and with quit set the status is not asked at all.
    struct Case {
        int busyPolls;
        int quit;
        int calls;  // -1: some, bounded
    } cases[] = {{0, 0, 1}, {3, 0, 4}, {-1, 0, -1}, {-1, 1, 0}};
    for (const Case& c : cases) {
        DDrawSetFlipBusy(c.busyPolls);
        g_quit = c.quit;
        int before = DDrawFlipStatusCalls();
        uint32_t start = GetTickCount();
        EXPECT_EQ(DisplayInit(MODE_SHUTDOWN), TRUE);
        int calls = DDrawFlipStatusCalls() - before;
        DDrawSetFlipBusy(0);
        g_quit = 0;
        if (c.calls >= 0) EXPECT_EQ(calls, c.calls) << c.busyPolls;
        else EXPECT_GT(calls, 4);
        EXPECT_LE(GetTickCount() - start, 500u) << c.busyPolls;
        EXPECT_EQ(g_primary, nullptr);
        EXPECT_EQ(g_dd, nullptr);
        EXPECT_EQ(DDrawLiveSurfaces(), baseline_);
        // Each case closed the display, so the next case and the teardown need a running one
        // again.
        ASSERT_TRUE(DisplayInit(MODE_INIT));
    }
}

// Closing the display, or releasing it for a switch, gives exclusive mode back.
TEST_F(DisplayTest, ExclusiveModeEndsOnClose) {
    DisplayInit(MODE_SHUTDOWN);
    g_fullscreen = 1;
    i32 = 1;
    ASSERT_TRUE(DisplayInit(MODE_INIT));
    IDirectDraw7* held = g_dd;
    // The extra reference keeps the object alive after shutdown clears g_dd, so its mode can still
    // be asked; the Release near the end balances it.
    held->AddRef();
    ASSERT_TRUE(held->Exclusive());
    EXPECT_TRUE(DisplayReleaseForSwitch(g_outputWindow));
    EXPECT_FALSE(held->Exclusive());
    EXPECT_EQ(g_primary, nullptr);
    // Releasing for a switch drops the surfaces but keeps the driver object: building them again
    // makes the same object exclusive once more.
    ASSERT_TRUE(DisplayCreateSurfaces(1));
    ASSERT_TRUE(held->Exclusive());
    DisplayInit(MODE_SHUTDOWN);
    EXPECT_EQ(g_dd, nullptr);
    EXPECT_FALSE(held->Exclusive());
    EXPECT_EQ(held->CooperativeWindow(), g_outputWindow);
    held->Release();
    g_fullscreen = 0;
    ASSERT_TRUE(DisplayInit(MODE_INIT));
}

// A stored choice outside the three sizes (the registry file can be edited by hand) keeps
// the size already in use; with none yet, the first size.
TEST(DisplaySize, ChoiceOutOfRange) {
    const DWORD saved = Resolution;
    // Zero sizes stand for no size chosen yet, the case in which a bad choice falls back to 640 x
    // 480.
    g_renderWidth = g_renderHeight = 0;
    Resolution = 7;
    DisplaySetResolution();
    EXPECT_EQ(g_renderWidth, 640);
    EXPECT_EQ(g_renderHeight, 480);
    EXPECT_EQ(g_halfWidth, 320.0f);
    Resolution = 1;
    DisplaySetResolution();
    // As a signed number this would be -1, so it tests the other end of the range. The size stays
    // at the 800 x 600 of choice 1 and does not drop back to the first.
    Resolution = 0xFFFFFFFFu;
    DisplaySetResolution();
    EXPECT_EQ(g_renderWidth, 800);
    EXPECT_EQ(g_renderHeight, 600);
    Resolution = saved;
    DisplaySetResolution();
}
