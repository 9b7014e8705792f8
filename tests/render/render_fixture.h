// A module started for real in a temporary player folder (the generated program folder
// copied in), with helpers to place effects and to read back pixels.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "device/display.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/render_targets.h"
#include "platform/backend/backend.h"
#include "runtime/app.h"
#include "runtime/settings.h"
#include "runtime/vis.h"
#include "tests/support/test_env.h"

// Gives render tests a started visualisation module with a bare host window and a private working
// folder. SetUp prepares all of this but does not start the module, so a test can change settings
// or files and then call Start. The helpers then create effects, set their parameters, fill the
// list renderer's input and read back pixels, all through the engine's global tables. TearDown
// undoes the steps and quits the module only if it was started.
inline LRESULT RenderHostProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(wnd, msg, wParam, lParam);
}

class RenderTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        SettingsResetDefaults();
        WNDCLASS wc = {};
        wc.lpfnWndProc = RenderHostProc;
        wc.lpszClassName = "RenderTestHost";
        RegisterClass(&wc);
        host_ = CreateWindowEx(0, "RenderTestHost", "host", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        mod_ = winampVisGetHeader()->getModule(0);
        mod_->hwndParent = host_;
        // The call returns allocated memory, which TearDown frees after changing back to this
        // folder.
        cwd_ = get_current_dir_name();
        std::filesystem::copy(ZENTROVA_PLAYER_DIR "/PROG", Path("PROG"), std::filesystem::copy_options::recursive);
        ASSERT_EQ(chdir(dir().c_str()), 0);
    }
    void TearDown() override {
        // The module quits while its host window still exists; the window goes next, because a
        // class cannot be unregistered while it has windows.
        if (g_started) VisQuit(mod_);
        DestroyWindow(host_);
        UnregisterClass("RenderTestHost", nullptr);
        MSG m;
        // Empties this thread's queue, so a leftover message, including a quit message, cannot
        // reach the next test.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        PlatformSetHostOption("demo", "");
        // Leaves the temporary folder before the base class finishes with it.
        ASSERT_EQ(chdir(cwd_), 0);
        free(cwd_);
        TempDirTest::TearDown();
    }
    // A failed assertion here returns only from this helper, not from the test that called it.
    void Start() {
        ASSERT_EQ(VisInit(mod_), 0);
        ASSERT_EQ(g_started, 1);
    }
    // A new effect of a type, placed in no line.
    int NewEffect(int type) {
        int index = -1;
        // A non-fatal check, because the fatal kind cannot be used in a function that returns a
        // value; the index starts at -1 for that case.
        EXPECT_EQ(EffectNew(type, &index), TRUE);
        return index;
    }
    void SetParamValue(int effect, int param, float value) {
        ParamRecord* p = g_effects[effect].params[param];
        ASSERT_NE(p, nullptr);
        // Both values are written so that the base and the current value agree. Only element 0 is
        // set.
        p->base[0] = value;
        p->current[0] = value;
    }
    // The list renderer's input.
    void List(std::initializer_list<int> effects) {
        // Replaces the former list rather than adding to it.
        FxListClear();
        for (int e : effects) FxListAppend(e);
    }
    // One pixel of a surface as 0xRRGGBB.
    uint32_t Pixel(int id, int x, int y) {
        EXPECT_TRUE(SurfaceLock(id));
        // The back buffer has no entry in g_tex, so its depth comes from the surface description.
        const bool wide = id == SURF_BACK ? g_backDesc.ddpfPixelFormat.dwRGBBitCount == 32
                                          : g_tex[id].format == TEXFMT_A8R8G8B8;
        uint32_t out;
        const uint8_t* row = g_lockBits + static_cast<size_t>(y) * g_lockPitch;
        if (wide) {
            memcpy(&out, row + 4 * x, 4);
            // Drops the top byte, alpha or unused, so that only colour is compared.
            out &= 0xFFFFFF;
        } else {
            uint16_t p;
            memcpy(&p, row + 2 * x, 2);
            const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            // Widens 5-6-5 bits to 8 by repeating the high bits at the bottom, so full intensity
            // stays full: 31 gives 248 | 7 = 255 and 63 gives 252 | 3 = 255.
            out = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        }
        EXPECT_TRUE(SurfaceUnlock(id));
        return out;
    }
    HWND host_ = nullptr;
    VisModule* mod_ = nullptr;
    char* cwd_ = nullptr;
};

// Channels of 0xRRGGBB.
inline int Red(uint32_t c) { return (c >> 16) & 0xFF; }
inline int Green(uint32_t c) { return (c >> 8) & 0xFF; }
inline int Blue(uint32_t c) { return c & 0xFF; }
