// The stand-alone window procedure's focus messages: losing the focus lets the input
// devices go, activation takes them again.
#include <gtest/gtest.h>

#include "device/display.h"
#include "device/input.h"
#include "platform/dinput/dinput.h"
#include "runtime/app_main_loop.h"
#include "runtime/vis.h"
#include "tests/support/test_env.h"

namespace {

class WindowFocusTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "FocusTestWindow";
        RegisterClass(&wc);
        g_outputWindow = CreateWindowEx(0, "FocusTestWindow", "t", 0, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        g_fullscreen = 0;
        dinput::FeedForeground(false);
        dinput::FeedForeground(true);
        ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
        ASSERT_EQ(KeyReadEvents(), TRUE);
    }
    void TearDown() override {
        EXPECT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);
        DestroyWindow(g_outputWindow);
        g_outputWindow = nullptr;
        UnregisterClass("FocusTestWindow", nullptr);
        TempDirTest::TearDown();
    }
};

}  // namespace

TEST_F(WindowFocusTest, KillFocusReleasesAndActivationTakesTheKeyboardAgain) {
    AppWndProc(g_outputWindow, WM_KILLFOCUS, 0, 0);
    dinput::FeedKey(30, true);  // while released: not ours
    AppWndProc(g_outputWindow, WM_ACTIVATE, WA_ACTIVE, 0);
    dinput::FeedKey(32, true);
    ASSERT_EQ(KeyReadEvents(), TRUE);
    ASSERT_EQ(g_keyEventCount, 1);
    EXPECT_EQ(g_keyEvents[0].dwOfs, 32u);
    // Deactivation alone takes nothing again and lets nothing go.
    AppWndProc(g_outputWindow, WM_ACTIVATE, WA_INACTIVE, 0);
    dinput::FeedKey(33, true);
    ASSERT_EQ(KeyReadEvents(), TRUE);
    ASSERT_EQ(g_keyEventCount, 1);
    EXPECT_EQ(g_keyEvents[0].dwOfs, 33u);
}
