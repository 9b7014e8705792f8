#include "runtime/app_main_loop.h"

#include <cstring>

#include "device/display.h"
#include "device/input.h"
#include "platform/diag/trace.h"
#include "runtime/app.h"
#include "runtime/errors.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

BOOL (*g_appFrameHook)() = nullptr;
WPARAM g_appAnalyseValues[APP_ANALYSE_VALUES] = {};
int g_appAnalyseCount = 0;

namespace {

constexpr WPARAM SC_SCREENSAVE = 0xF140, SC_MONITORPOWER = 0xF170;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDBLCLK = 0x0206;

}  // namespace

int AppFrame() {
    static unsigned frame = 0;
    Trace("frame %u", frame++);
    // The host entry's steps in its order. Unlike it: no joystick step, no analysis while
    // it is off and no controller network while time is frozen.
    for (const VisFrameStep& step : g_visFrameSteps) {
        if (std::strcmp(step.name, "DirectInput") == 0) continue;
        if (std::strcmp(step.name, "SoundFrame") == 0 && !iAnalyse) continue;
        if (std::strcmp(step.name, "PipesFrame") == 0 && g_frozen) continue;
        Trace("  %s", step.name);
        if (step.run() != TRUE && step.mustSucceed) return FALSE;
    }
    return TRUE;
}

int AppMainLoop(HINSTANCE instance, int showCommand) {
    g_hInstance = instance;
    g_quit = 0;
    g_shutdownDone = 0;
    FrameClockReset();
    if (AppInit(MODE_INIT) == TRUE) {
        ShowWindow(g_outputWindow, showCommand);
        for (;;) {
            MSG m;
            bool quit = false;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (m.message == WM_QUIT) {
                    quit = true;
                    break;
                }
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            if (quit || g_quit) break;
            if (g_appFrameHook && !g_appFrameHook()) break;
            if (AppFrame() != TRUE) {
                Trace("frame failed: the loop ends");
                break;
            }
        }
    }
    AppInit(MODE_SHUTDOWN);
    ErrorCompose();
    WindowsInit(WIN_DESTROY_MAIN);
    return 0;
}

LRESULT AppWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_DESTROY:
            PostQuitMessage(0);
            break;
        case WM_CLOSE:
            AppInit(MODE_SHUTDOWN);
            return 0;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER) return 1;
            break;
        case WM_USER: {
            // The first ten fill the table; later ones cycle through its first nine places
            // and then the tenth.
            const int n = g_appAnalyseCount++;
            const int slot = n < APP_ANALYSE_VALUES ? n : (n - APP_ANALYSE_VALUES) % APP_ANALYSE_VALUES;
            g_appAnalyseValues[slot] = wParam;
            return 0;
        }
        default:
            break;
    }
    return DefWindowProc(wnd, msg, wParam, lParam);
}

AppPointer g_appPointer = {0, 0};
int g_appButtons = 0;

BOOL AppMessagePump() {
    if (g_fullscreen) MouseReadState();
    MSG m;
    while (PeekMessage(&m, g_outputWindow, 0, 0, PM_REMOVE)) {
        switch (m.message) {
            case WM_MOUSEMOVE:
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDOWN:
            case WM_RBUTTONUP:
            case WM_RBUTTONDBLCLK: {
                RECT r{};
                GetClientRect(g_outputWindow, &r);
                const int w = r.right - r.left, h = r.bottom - r.top;
                const int x = static_cast<int16_t>(m.lParam & 0xFFFF), y = static_cast<int16_t>(m.lParam >> 16 & 0xFFFF);
                g_appPointer.x = w > 0 ? x * g_renderWidth / w : x;
                g_appPointer.y = h > 0 ? y * g_renderHeight / h : y;
                if (m.message == WM_LBUTTONDOWN) g_appButtons |= 1;
                if (m.message == WM_LBUTTONDBLCLK) g_appButtons |= 2;
                if (m.message == WM_LBUTTONUP) g_appButtons &= ~3;
                if (m.message == WM_RBUTTONDOWN) g_appButtons |= 16;
                if (m.message == WM_RBUTTONDBLCLK) g_appButtons |= 32;
                if (m.message == WM_RBUTTONUP) g_appButtons &= ~48;
                break;
            }
            default:
                TranslateMessage(&m);
                DispatchMessage(&m);
                return TRUE;
        }
    }
    return TRUE;
}

void CursorShow() {
    while (ShowCursor(TRUE) < 0) {
    }
}

void CursorHide() {
    while (ShowCursor(FALSE) >= 0) {
    }
}
