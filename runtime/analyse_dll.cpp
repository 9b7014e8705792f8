/*
 * Loads a sound-analysis library at run time and forwards calls to the functions found in it. One
 * file-wide record holds the library handle, the five function pointers and two state flags; init
 * fills it, shutdown resets it and the other calls read it. Init has to come first: before it a
 * start gives FALSE, the mixer and monitor calls give 0, and a stop only clears its flag.
 */
#include "runtime/analyse_dll.h"

#include "platform/win32/sync.h"
#include "platform/win32/win32.h"
#include "runtime/vis.h"

namespace {

using Plain = int (*)();
using Start = int (*)(HWND window, UINT message);

struct Bridge {
    HMODULE library = nullptr;
    Plain showMonitor = nullptr, hideMonitor = nullptr, stopAnalyse = nullptr, mixerProperties = nullptr;
    Start startAnalyse = nullptr;
    bool started = false, monitor = false;
};
Bridge g_bridge;

// Needs the library loaded. A name it does not export gives null, and F must match the real
// signature because the cast checks nothing.
template <typename F>
F Entry(const char* name) {
    return reinterpret_cast<F>(GetProcAddress(g_bridge.library, name));
}

}  // namespace

BOOL AnalyseDllInit(int mode) {
    if (mode == MODE_INIT) {
        // A repeated init keeps the handle it has, so the single FreeLibrary at shutdown balances
        // the load.
        if (!g_bridge.library) g_bridge.library = LoadLibrary("Tonmeter.dll");
        if (!g_bridge.library) {
            MessageBox(nullptr, "Couldn't find TONMETER.DLL file. Program execution aborted.", "UNRECOVERABLE ERROR",
                       MB_ICONSTOP | MB_SETFOREGROUND | 0x2000);
            return FALSE;
        }
        g_bridge.showMonitor = Entry<Plain>("ShowMonitor");
        g_bridge.hideMonitor = Entry<Plain>("HideMonitor");
        g_bridge.startAnalyse = Entry<Start>("StartAnalyse");
        g_bridge.stopAnalyse = Entry<Plain>("StopAnalyse");
        g_bridge.mixerProperties = Entry<Plain>("MixerProperties");
        return g_bridge.showMonitor && g_bridge.hideMonitor && g_bridge.startAnalyse && g_bridge.stopAnalyse &&
                       g_bridge.mixerProperties
                   ? TRUE
                   : FALSE;
    }
    if (mode == MODE_SHUTDOWN) {
        // The stop goes first because its pointer leads into the library that is freed next; the
        // reset then drops all pointers into it.
        AnalyseStop();
        if (g_bridge.library) FreeLibrary(g_bridge.library);
        g_bridge = Bridge{};
        return TRUE;
    }
    return FALSE;
}

// Each call checks its entry: a library that lacks one (an init that gave FALSE) is not
// called through a null pointer.
BOOL AnalyseStart() {
    if (!g_bridge.startAnalyse) return FALSE;
    if (g_bridge.startAnalyse(g_outputWindow, WM_USER) != 0) return FALSE;
    g_bridge.started = true;
    return TRUE;
}

void AnalyseStop() {
    if (g_bridge.started && g_bridge.stopAnalyse) g_bridge.stopAnalyse();
    g_bridge.started = false;
}

int AnalyseMixer() { return g_bridge.mixerProperties ? g_bridge.mixerProperties() : 0; }

int AnalyseMonitorToggle() {
    Plain call = g_bridge.monitor ? g_bridge.hideMonitor : g_bridge.showMonitor;
    if (!call) return 0;
    // The flag flips before the call and whatever the call returns, so the next toggle picks the
    // other function.
    g_bridge.monitor = !g_bridge.monitor;
    return call();
}

BOOL AnalyseMode(int mode) { return mode == MODE_INIT || mode == MODE_SHUTDOWN ? TRUE : FALSE; }
