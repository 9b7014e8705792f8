// The stand-alone window procedure's focus messages: losing the focus lets the input
// devices go, activation takes them again.
#include <gtest/gtest.h>

#include "device/display.h"
#include "device/input.h"
#include "platform/dinput/dinput.h"
#include "runtime/app_main_loop.h"
#include "runtime/vis.h"
#include "tests/input/input_window_fixture.h"

namespace {

class WindowFocusTest : public InputWindowTest {
protected:
    void SetUp() override {
        InputWindowTest::SetUp();
        ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
        ASSERT_EQ(KeyReadEvents(), TRUE);
    }
    void TearDown() override {
        EXPECT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);
        InputWindowTest::TearDown();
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
