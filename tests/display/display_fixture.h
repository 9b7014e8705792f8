// A display brought up on the headless back end: windowed, 640 x 480, 32-bit desktop.
#pragma once

#include <gtest/gtest.h>

#include "device/display.h"
#include "device/texture_store.h"
#include "platform/backend/backend.h"
#include "runtime/app.h"
#include "runtime/errors.h"
#include "runtime/settings.h"
#include "runtime/vis.h"
#include "tests/support/test_env.h"

// Gives each test a real window and a running display, and takes both down afterwards. SetUp puts
// the clock under manual control and writes the globals the display works from, then queries the
// driver and starts the display. TearDown shuts the display down first, compares the surface count
// with the one taken at the start, and only then destroys the window.
inline LRESULT FixtureWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

class DisplayTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        PlatformClockManual(true);
        PlatformClockSet(100000);
        WNDCLASS wc = {};
        wc.lpfnWndProc = FixtureWndProc;
        wc.lpszClassName = "DisplayTestWindow";
        RegisterClass(&wc);
        // CreateWindowEx takes the outer size, so any border and title bar come out of these 646 x
        // 505 pixels.
        g_outputWindow = CreateWindowEx(0, "DisplayTestWindow", "test", 0, 0, 0, 646, 505, nullptr, nullptr, nullptr,
                                        nullptr);
        ASSERT_NE(g_outputWindow, nullptr);
        g_fullscreen = 0;
        g_fullscreenOnly = 0;
        g_quit = 0;
        Resolution = 0;
        Guid = GUID{};
        DisplaySetResolution();
        g_displayBpp = 32;
        g_displaySwitchSteps = {};
        g_texBindTest = nullptr;
        g_texFreeHook = nullptr;
        // Counted before the query and the start, so a surface that either one makes and shutdown
        // does not free shows up in TearDown.
        baseline_ = DDrawLiveSurfaces();
        ASSERT_TRUE(DDrawQueryDevice());
        ASSERT_TRUE(DisplayInit(MODE_INIT));
        TexResetCount();
        ErrorReset();
    }
    void TearDown() override {
        DisplayInit(MODE_SHUTDOWN);
        EXPECT_EQ(DDrawLiveSurfaces(), baseline_) << "surfaces left behind";
        DestroyWindow(g_outputWindow);
        g_outputWindow = nullptr;
        UnregisterClass("DisplayTestWindow", nullptr);
        g_displaySwitchSteps = {};
        g_texBindTest = nullptr;
        g_texFreeHook = nullptr;
        PlatformClockManual(false);
        TempDirTest::TearDown();
    }
    int baseline_ = 0;
};
