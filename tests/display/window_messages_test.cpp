// The stand-alone window procedure's messages on a live display: move and size present
// again, Alt+Enter switches the mode, Alt+F4 shuts down and quits, activation in full-screen
// mode minimises and maximises, and a desktop change restarts the display.
#include <cstring>

#include "device/d3d_device.h"
#include "runtime/app_main_loop.h"
#include "tests/display/display_fixture.h"

namespace {

int g_shutdowns = 0;
int g_rebuilds = 0;

class WindowMessagesTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        std::memcpy(savedStops_, g_appShutdownSteps, sizeof savedStops_);
        for (AppShutdownStep& s : g_appShutdownSteps) s.run = [](int) { return ++g_shutdowns, TRUE; };
        g_shutdowns = g_rebuilds = 0;
        g_appWindowPlaced = 1;
        g_appActive = 1;
        g_appActivateCount = 0;
        ShowWindow(g_outputWindow, SW_SHOWNORMAL);
        DrainQueue();
    }
    void TearDown() override {
        std::memcpy(g_appShutdownSteps, savedStops_, sizeof savedStops_);
        g_appWindowPlaced = 0;
        g_quit = g_shutdownDone = 0;
        g_displayBusy = 0;
        DrainQueue();
        Direct3DInit(MODE_SHUTDOWN);
        DisplayTest::TearDown();
    }
    // The quit message's code, or -100 when none is waiting.
    static int DrainQueue() {
        int quit = -100;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message == WM_QUIT) quit = static_cast<int>(m.wParam);
        return quit;
    }
    static LRESULT Send(UINT msg, WPARAM wp, LPARAM lp = 0) { return AppWndProc(g_outputWindow, msg, wp, lp); }
    AppShutdownStep savedStops_[APP_SHUTDOWN_COUNT];
};

}  // namespace

TEST_F(WindowMessagesTest, MoveAndSizePresentWhenTheWindowCanShowIt) {
    struct Case {
        const char* what;
        bool busy, minimised, placed;
        bool presents;
    };
    const Case cases[] = {{"placed", false, false, true, true},
                          {"switching", true, false, true, false},
                          {"minimised", false, true, true, false},
                          {"not placed yet", false, false, false, false}};
    for (const Case& c : cases) {
        for (UINT msg : {WM_MOVE, WM_SIZE}) {
            g_displayBusy = c.busy;
            g_appWindowPlaced = c.placed;
            ShowWindow(g_outputWindow, c.minimised ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
            const uint64_t before = PlatformLastFrame().serial;
            EXPECT_EQ(Send(msg, 0), 0) << c.what;
            EXPECT_EQ(PlatformLastFrame().serial > before, c.presents) << c.what << " " << msg;
        }
    }
}

TEST_F(WindowMessagesTest, AltEnterSwitchesAndAltF4Quits) {
    EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_RETURN, 0), 0);  // no Alt: not the switch
    EXPECT_EQ(g_fullscreen, 0);
    PlatformClockAdvance(5000);  // clear of an earlier switch's debounce
    EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_RETURN, KF_ALTDOWN_LPARAM), 0);
    EXPECT_EQ(g_fullscreen, 1);
    EXPECT_EQ(Send(WM_SYSKEYDOWN, 'X', KF_ALTDOWN_LPARAM), 0);  // other Alt keys: nothing
    EXPECT_EQ(g_shutdowns, 0);
    EXPECT_EQ(DrainQueue(), -100);
    EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN_LPARAM), 0);
    EXPECT_EQ(g_shutdowns, APP_SHUTDOWN_COUNT);
    EXPECT_EQ(DrainQueue(), 0);
    PlatformClockAdvance(5000);  // past the switch's debounce
    g_quit = 0;
    EXPECT_TRUE(DisplayToggleFullscreen());
    EXPECT_EQ(g_fullscreen, 0);
}

TEST_F(WindowMessagesTest, ActivationMinimisesAndRestoresOnlyInFullScreen) {
    for (int i = 0; i < APP_IGNORED_ACTIVATIONS; ++i) Send(WM_ACTIVATEAPP, FALSE);
    EXPECT_EQ(g_appActive, 0);
    EXPECT_FALSE(IsIconic(g_outputWindow));  // windowed: only recorded
    EXPECT_TRUE(AppFrameDue());              // a visible window draws even in the background
    Send(WM_ACTIVATEAPP, TRUE);
    g_fullscreen = 1;  // the flag alone: the procedure reads it
    Send(WM_ACTIVATEAPP, FALSE);
    EXPECT_TRUE(IsIconic(g_outputWindow));
    EXPECT_FALSE(AppFrameDue());
    Send(WM_ACTIVATEAPP, TRUE);
    EXPECT_FALSE(IsIconic(g_outputWindow));
    EXPECT_TRUE(AppFrameDue());
    g_fullscreen = 0;
    ShowWindow(g_outputWindow, SW_SHOWMINIMIZED);
    EXPECT_FALSE(AppFrameDue());
}

TEST_F(WindowMessagesTest, ADesktopChangeRestartsTheDisplay) {
    g_displaySwitchSteps.rebuildTextures = [] { return ++g_rebuilds, TRUE; };
    Send(WM_DISPLAYCHANGE, 16);
    EXPECT_EQ(g_displayBpp, 16);  // the new desktop depth is recorded
    EXPECT_EQ(g_zRow, 0);         // and picks the display's z-buffer format
    g_displayBpp = 32;
    Send(WM_DISPLAYCHANGE, 0);    // no depth given: the one in use
    EXPECT_EQ(g_displayBpp, 32);
    EXPECT_NE(g_dd, nullptr);
    EXPECT_NE(g_device, nullptr);
    EXPECT_EQ(g_rebuilds, 2);
    EXPECT_EQ(g_sysError, 0);
    EXPECT_EQ(DrainQueue(), -100);
    // A display that cannot start again ends the program with -1.
    Guid.data1 = 0x1234;  // a driver that is not there
    Send(WM_DISPLAYCHANGE, 32);
    EXPECT_EQ(g_sysError, DISPLAYCHANGE);
    EXPECT_EQ(DrainQueue(), -1);
    Guid = GUID{};
    // Full screen: nothing happens.
    ErrorReset();
    ASSERT_TRUE(DisplayInit(MODE_INIT));
    g_fullscreen = 1;
    Send(WM_DISPLAYCHANGE, 32);
    EXPECT_EQ(g_rebuilds, 2);
    g_fullscreen = 0;
}
