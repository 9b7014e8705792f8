// What the host sees: the exported header, the one visualisation module and its four entry
// points, the output window "Vis", and the one query of the host (the current title).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/types.h"

struct VisModule;

struct VisHeader {
    int version;  // 0x100
    const char* description;
    VisModule* (*getModule)(int which);
};

// The host's layout, field for field, with native pointers (on a 32-bit build the
// offsets are those of the host's published interface).
struct VisModule {
    const char* description;
    HWND hwndParent;         // filled by the host
    HINSTANCE hDllInstance;  // filled by the host
    int sRate;
    int nCh;
    int latencyMs;
    int delayMs;
    int spectrumNch;
    int waveformNch;
    unsigned char spectrumData[2][576];
    unsigned char waveformData[2][576];  // each byte a signed 8-bit sample stored as unsigned
    void (*Config)(VisModule*);
    int (*Init)(VisModule*);
    int (*Render)(VisModule*);
    void (*Quit)(VisModule*);
    void* userData;
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(VisModule, waveformData) == 1188 && offsetof(VisModule, Config) == 2340 &&
              sizeof(VisModule) == 2360, "the host's layout");
#endif
static_assert(sizeof(((VisModule*)nullptr)->waveformData[0]) == 576, "576 samples a channel");

constexpr int VIS_HEADER_VERSION = 0x100;

extern "C" VisHeader* winampVisGetHeader();

VisModule* VisGetModule(int which);
void VisConfig(VisModule* mod);
int VisInit(VisModule* mod);
int VisRender(VisModule* mod);
void VisQuit(VisModule* mod);

BOOL VisCreateWindow(int mode);
void VisGetSongTitle(char* buffer, size_t size);
void VisShutdown(VisModule* mod);
int VisErrorExit(VisModule* mod, HWND wnd, int result, const char* text);
LRESULT VisWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Filled by the GUI: true while Escape belongs to it (a text field being typed into, the 3D
// navigation), so that the output window does not quit on that Escape's release.
extern bool (*g_visEscapeKept)();

extern VisModule* g_visModule;
extern HWND g_outputWindow;
extern HINSTANCE g_hInstance;
extern const unsigned char* g_waveform[2];
extern int g_errorQuiet;
extern int g_started;  // start-up succeeded and the module has not quit since

// One step of a frame as VisRender runs it (tests replace `run` to watch the order).
struct VisFrameStep {
    const char* name;
    int (*run)();
    bool mustSucceed;  // a result other than TRUE ends the frame
};
constexpr int VIS_FRAME_STEP_COUNT = 8;
extern VisFrameStep g_visFrameSteps[VIS_FRAME_STEP_COUNT];
