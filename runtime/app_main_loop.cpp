#include "runtime/app_main_loop.h"

#include <cstring>

#include "device/d3d_device.h"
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
int g_appActive = 1;
int g_appActivateCount = 0;
int g_appWindowPlaced = 0;

namespace {

constexpr WPARAM SC_SCREENSAVE = 0xF140, SC_MONITORPOWER = 0xF170;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDBLCLK = 0x0206;

LRESULT GuiWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Closing the GUI window ends the program like closing the output window.
    if (msg == WM_CLOSE) {
        if (IsWindow(g_outputWindow)) PostMessage(g_outputWindow, WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProc(wnd, msg, wParam, lParam);
}

// The display and the device again after the desktop changed (to `bpp` bits when the
// message says); the textures went with the display, so they are made again too.
void RestartDisplay(WPARAM bpp) {
    if (bpp == 16 || bpp == 32) g_displayBpp = static_cast<int>(bpp);  // a window takes the desktop's depth
    Direct3DInit(MODE_SHUTDOWN);
    DisplayInit(MODE_SHUTDOWN);
    if (DisplayInit(MODE_INIT) != TRUE) {
        g_sysError = DISPLAYCHANGE;
        PostQuitMessage(-1);
        return;
    }
    if (Direct3DInit(MODE_INIT) != TRUE) {
        g_sysError = SYSE_D3DINIT;
        return;
    }
    if (g_displaySwitchSteps.rebuildTextures && g_displaySwitchSteps.rebuildTextures() != TRUE) g_sysError = SYSE_D3DINIT;
}

}  // namespace

BOOL AppGuiWindowCreate() {
    if (IsWindow(g_guiWindow)) return TRUE;
    WNDCLASS wc = {};
    wc.lpfnWndProc = GuiWindowProc;
    wc.hInstance = g_hInstance;
    wc.lpszClassName = "GuiWindow";
    RegisterClass(&wc);  // already registered by an earlier run: kept
    const int w = GUI_WINDOW_WIDTH + 2 * GetSystemMetrics(SM_CXFIXEDFRAME);
    const int h = GUI_WINDOW_HEIGHT + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFIXEDFRAME);
    // Beside the output on the right of the desktop, where a second screen would be.
    g_guiWindow = CreateWindowEx(0, "GuiWindow", "Zentrova GUI", WS_CAPTION | WS_SYSMENU,
                                 GetSystemMetrics(SM_CXSCREEN), 0, w, h, nullptr, nullptr, g_hInstance, nullptr);
    if (!g_guiWindow) {
        g_sysError = CREATEWINDOW;
        return FALSE;
    }
    ShowWindow(g_guiWindow, SW_SHOWNORMAL);
    return TRUE;
}

void AppGuiWindowDestroy() {
    if (IsWindow(g_guiWindow)) DestroyWindow(g_guiWindow);
    g_guiWindow = nullptr;
}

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
    if (g_guiWindowMode) {
        Trace("  GuiWindowPresent");
        GuiWindowPresent();
    }
    return TRUE;
}

bool AppFrameDue() {
    if (g_fullscreen) return g_appActive != 0;
    return !IsIconic(g_outputWindow);
}

int AppMainLoop(HINSTANCE instance, int showCommand) {
    g_hInstance = instance;
    g_quit = 0;
    g_shutdownDone = 0;
    FrameClockReset();
    g_appActive = 1;
    g_appActivateCount = 0;
    g_appWindowPlaced = 0;
    const bool started = (!g_guiWindowMode || AppGuiWindowCreate()) && AppInit(MODE_INIT) == TRUE;
    if (started) {
        // The output window is the stand-alone window from here on.
        SetWindowLongPtr(g_outputWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AppWndProc));
        ShowWindow(g_outputWindow, showCommand);
        g_appWindowPlaced = 1;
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
            if (!AppFrameDue()) {
                Sleep(10);  // minimised or in the background: no frame, no busy loop
                continue;
            }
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
    AppGuiWindowDestroy();
    g_appWindowPlaced = 0;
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
        case WM_MOVE:
        case WM_SIZE:
            // A window that moved or changed size shows its picture again at once.
            if (!g_fullscreen && !g_displayBusy && g_appWindowPlaced && !IsIconic(wnd) &&
                !(msg == WM_SIZE && wParam == SIZE_MINIMIZED) && g_dd)
                DisplayPresent();
            return 0;
        case WM_ACTIVATE:
            if ((wParam & 0xFFFF) != WA_INACTIVE) InputReacquire();
            break;
        case WM_KILLFOCUS:
            InputUnacquire();
            break;
        case WM_SYSKEYDOWN:
            if (!(lParam & KF_ALTDOWN_LPARAM)) break;
            if (wParam == VK_RETURN) {
                // A switch that fails has gone back to the mode that worked; the show goes on.
                if (DisplayToggleFullscreen() != TRUE) Trace("Alt+Enter: the display switch failed");
            } else if (wParam == VK_F4) {
                AppInit(MODE_SHUTDOWN);
                PostQuitMessage(0);
            }
            return 0;
        case WM_ACTIVATEAPP:
            g_appActive = wParam != 0 ? 1 : 0;
            // The first notifications come while the window is being set up.
            if (++g_appActivateCount > APP_IGNORED_ACTIVATIONS && g_fullscreen) {
                if (g_appActive) {
                    MouseAcquire();
                    ShowWindow(wnd, SW_SHOWMAXIMIZED);
                } else {
                    MouseUnacquire();
                    ShowWindow(wnd, SW_SHOWMINIMIZED);
                }
            }
            break;
        case WM_DISPLAYCHANGE:
            if (!g_fullscreen) RestartDisplay(wParam);
            break;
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
