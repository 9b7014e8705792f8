// An output window for the input devices to attach to, with nothing held from an earlier
// test. The devices themselves are started by the tests or their fixtures.
#pragma once

#include <gtest/gtest.h>

#include "device/display.h"
#include "platform/dinput/dinput.h"
#include "platform/win32/win32.h"
#include "runtime/vis.h"
#include "tests/support/test_env.h"

class InputWindowTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "InputTestWindow";
        RegisterClass(&wc);
        g_outputWindow = CreateWindowEx(0, "InputTestWindow", "t", 0, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(g_outputWindow, nullptr);
        g_fullscreen = 0;
        dinput::FeedForeground(false);  // no key or button held from an earlier test
        dinput::FeedForeground(true);
    }
    void TearDown() override {
        dinput::FeedForeground(true);
        DestroyWindow(g_outputWindow);
        g_outputWindow = nullptr;
        UnregisterClass("InputTestWindow", nullptr);
        TempDirTest::TearDown();
    }
};
