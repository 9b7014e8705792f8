// Start-up and shutdown of the whole system.
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr int WIN_DESTROY_GUI = 666;
constexpr int WIN_DESTROY_MAIN = 662;

// What start-up shows when the current folder's path does not even fit the path buffer,
// so it cannot be named; a shorter one that is still too long is named in its text.
inline constexpr const char PLAYER_DIR_TOO_LONG_TEXT[] =
    "The player folder's path is too long: at most 228 characters are allowed.";

extern int g_quit;          // set by the shutdown; while set AppInit does nothing
extern int g_shutdownDone;  // the shutdown runs at most once
extern int g_screenWidth, g_screenHeight, g_displayBpp;
extern RECT g_windowRect;   // the output window's outer rectangle after placement

BOOL AppInit(int mode);
BOOL WindowsInit(int mode);
// MODE_INIT once: seeds the random generator and resets the texture-slot count; MODE_RUN:
// the device's test render (EngineTestRender), which no frame step calls; TRUE otherwise.
BOOL Engine(int mode);
// On the back buffer, cleared black: a full-target quad of ENGINE_TEST_FIRST, then one of
// ENGINE_TEST_SECOND blended over it by that colour's alpha, untextured, in one scene. The
// render states are back at the defaults afterwards. FALSE at the first refused call.
constexpr uint32_t ENGINE_TEST_FIRST = 0xFFFF0000;   // opaque red
constexpr uint32_t ENGINE_TEST_SECOND = 0x800000FF;  // blue at half
BOOL EngineTestRender();
// Start-up-shaped steps that no sequence calls: two that are ready at once, and one that is
// ready when the first is.
BOOL AppStageReady();
BOOL AppStageExtra();
BOOL AppStagesReady();
BOOL FilestructInit();
BOOL AppInitContent();

// One start-up step as AppInit runs it. Tests replace a step's function to watch the order
// or make it fail; `run` returns the step's result, `mustBeTrue` says how it is judged.
struct AppStep {
    const char* name;
    int (*run)();
    const char* failText;  // written into g_errorText before the step runs, or nullptr
    enum Check { MUST_BE_TRUE, MUST_BE_NONZERO, UNCHECKED } check;
};
constexpr int APP_STEP_COUNT = 19;
extern AppStep g_appSteps[APP_STEP_COUNT];
// The shutdown steps, in order.
constexpr int APP_SHUTDOWN_COUNT = 7;
struct AppShutdownStep {
    const char* name;
    BOOL (*run)(int mode);
};
extern AppShutdownStep g_appShutdownSteps[APP_SHUTDOWN_COUNT];

// Window placement as a pure function: the outer rectangle and whether the window
// becomes a caption-less popup.
struct WindowPlacement {
    int x, y, width, height;
    bool popup;
};
WindowPlacement WindowPlace(int screenW, int screenH, int renderW, int renderH, int frameX, int frameY, int caption);
