// The host's entry points, the frame sequence and the output window.
#include "runtime/vis.h"

#include <cstring>

#include "device/d3d_device.h"
#include "device/display.h"
#include "device/input.h"
#include "device/state_blocks.h"
#include "engine/effect_manager.h"
#include "pipes/pipes_frame.h"
#include "pipes/sound.h"
#include "platform/diag/trace.h"
#include "runtime/app.h"
#include "runtime/dialogs.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/settings.h"

VisModule* g_visModule = nullptr;
HWND g_outputWindow = nullptr;
HINSTANCE g_hInstance = nullptr;
const unsigned char* g_waveform[2] = {nullptr, nullptr};
int g_errorQuiet = 0;
int g_started = 0;

namespace {

constexpr UINT kHostPlaylistPos = 125;
constexpr UINT kHostEntryTitle = 212;

VisModule g_module = {
    "Zentrova plugin v1.0", nullptr, nullptr, 0, 2, 15, 0, 0, 2, {}, {}, VisConfig, VisInit, VisRender, VisQuit,
    nullptr,
};

VisHeader g_header = {VIS_HEADER_VERSION, "Zentrova version 1.0", VisGetModule};

// Whether the parts of an earlier start-up are still up (a start-up ran since the last
// full shutdown).
bool g_partsUp = false;

int FrameInput() { return DirectInput(MODE_RUN); }
int FrameClockStep() {
    FrameClock();
    return TRUE;
}
int FrameSound() {
    SoundFrame();
    return TRUE;
}
int FramePipes() { return PipesFrame(MODE_RUN); }
int FrameStateDefaults() { return StateBlockDefaults(); }
int FrameStateCopy() {
    g_stateNext = g_stateDefault;
    return TRUE;
}
int FrameEffects() { return EffectManager(MODE_RUN); }
int FramePresent() { return DisplayPresent(); }

}  // namespace

VisFrameStep g_visFrameSteps[VIS_FRAME_STEP_COUNT] = {
    {"DirectInput", FrameInput, false},
    {"FrameClock", FrameClockStep, false},
    {"SoundFrame", FrameSound, false},
    {"PipesFrame", FramePipes, false},
    {"StateBlockDefaults", FrameStateDefaults, true},
    {"StateBlockCopy", FrameStateCopy, false},
    {"EffectManager", FrameEffects, true},
    {"DisplayPresent", FramePresent, false},
};

extern "C" __attribute__((visibility("default"))) VisHeader* winampVisGetHeader() { return &g_header; }

VisModule* VisGetModule(int which) { return which == 0 ? &g_module : nullptr; }

void VisConfig(VisModule* mod) {
    ConfigDialogRun(mod ? mod->hDllInstance : nullptr, mod ? mod->hwndParent : nullptr);
}

int VisInit(VisModule* mod) {
    g_visModule = mod;
    g_started = 0;
    if (g_partsUp) {
        // Start-up ran before (then quit or failed): take its parts down first, so that
        // nothing is registered or created twice.
        AppInit(MODE_SHUTDOWN);
        g_partsUp = false;
    }
    // A fresh start: no flag or channel of an earlier attempt may speak for this one.
    g_errorQuiet = 0;
    g_dialogExit = 0;
    ErrorReset();
    g_quit = 0;
    g_shutdownDone = 0;
    FrameClockReset();

    g_partsUp = true;
    if (AppInit(MODE_INIT) == TRUE) {
        g_waveform[0] = mod->waveformData[0];
        g_waveform[1] = mod->waveformData[1];
        DisplayDebugFill(1);
        ShowWindow(g_outputWindow, SW_SHOWNORMAL);
        ShowWindow(mod->hwndParent, SW_SHOWNORMAL);
        SetFocus(mod->hwndParent);
        g_started = 1;
        return 0;
    }
    ErrorCompose();
    if (g_sysError == EXIT) {
        g_errorQuiet = 1;
        VisErrorExit(mod, g_outputWindow, 0, "");
    } else {
        VisErrorExit(mod, g_outputWindow, 0, g_errorText);
    }
    // The host learns of the failure from the result (and from the quit message that the
    // window's destruction posted).
    return 1;
}

int VisErrorExit(VisModule* mod, HWND wnd, int result, const char* text) {
    char message[128];
    StrCopy(message, text ? text : "", sizeof message);
    VisShutdown(mod);
    if (!g_errorQuiet) MessageBox(wnd, message, "Vis", MB_OK);
    DestroyWindow(wnd);
    if (wnd == g_outputWindow) g_outputWindow = nullptr;
    UnregisterClass("Vis", mod ? mod->hDllInstance : nullptr);
    return result;
}

int VisRender(VisModule*) {
    // After a failed start-up the host may still call once before it sees the quit message.
    if (!g_started) return 0;
    static unsigned frame = 0;
    Trace("frame %u", frame++);
    for (int i = 0; i < VIS_FRAME_STEP_COUNT; ++i) {
        const VisFrameStep& step = g_visFrameSteps[i];
        Trace("  %s", step.name);
        // A step that must succeed ends the frame: no render-state defaults, nothing is
        // rendered; a failed effect manager, nothing is presented.
        if (step.run() != TRUE && step.mustSucceed) return 0;
    }
    return 0;
}

void VisQuit(VisModule* mod) {
    VisShutdown(mod);
    UnregisterClass("Vis", mod ? mod->hDllInstance : nullptr);
    g_started = 0;
}

void VisShutdown(VisModule* mod) {
    // The device first: it holds its render target, depth buffer and bound textures, which
    // would otherwise stay alive after the display let them go.
    Direct3DInit(MODE_SHUTDOWN);
    DisplayInit(MODE_SHUTDOWN);
    ShowCursor(TRUE);
    HWND host = mod ? mod->hwndParent : nullptr;
    SendNotifyMessage(host, WM_SIZE, SIZE_RESTORED, 0);
    SendNotifyMessage(host, WM_SIZE, SIZE_MAXIMIZED, 0);
}

BOOL VisCreateWindow(int mode) {
    if (mode != MODE_INIT) return TRUE;
    VisModule* mod = g_visModule;
    HWND host = mod ? mod->hwndParent : nullptr;
    HINSTANCE inst = mod ? mod->hDllInstance : nullptr;
    if (IsWindow(g_outputWindow)) return TRUE;  // kept from an earlier start-up
    WNDCLASS wc = {};
    wc.lpfnWndProc = VisWndProc;
    wc.hInstance = inst;
    wc.lpszClassName = "Vis";
    if (!RegisterClass(&wc)) {
        MessageBox(host, "Error registering the window class", "Error occured:", MB_OK);
        return TRUE;
    }
    g_outputWindow = CreateWindowEx(0, "Vis", mod ? mod->description : "", 0, 0, 0, g_renderWidth, g_renderHeight, host,
                                    nullptr, inst, nullptr);
    g_hInstance = inst;
    if (!g_outputWindow) MessageBox(host, "Error creating window", "Error Occured:", MB_OK);
    return TRUE;
}

bool (*g_visEscapeKept)() = nullptr;

namespace {
// Whether the GUI had Escape when it was pressed: the GUI handles the press within the frame,
// so by the release the text field or the navigation it ended may already be gone.
bool g_escapeHeldForGui = false;

bool EscapeKept() { return g_visEscapeKept && g_visEscapeKept(); }
}  // namespace

LRESULT VisWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
        case WM_ERASEBKGND:
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) g_escapeHeldForGui = EscapeKept();
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_KEYUP:
            if (wParam == VK_ESCAPE) {
                const bool kept = g_escapeHeldForGui || EscapeKept();
                g_escapeHeldForGui = false;
                if (!kept) PostQuitMessage(0);
            }
            return 0;
        default:
            return DefWindowProc(wnd, msg, wParam, lParam);
    }
}

void VisGetSongTitle(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    HWND host = g_visModule ? g_visModule->hwndParent : nullptr;
    if (!IsWindow(host)) return;
    LRESULT pos = SendMessage(host, WM_USER, 0, kHostPlaylistPos);
    const char* title = reinterpret_cast<const char*>(SendMessage(host, WM_USER, static_cast<WPARAM>(pos), kHostEntryTitle));
    StrCopy(buffer, title, size);
}
