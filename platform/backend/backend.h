// One small contract between the stand-ins and the machine, with two back ends:
// "sdl" (a real window, keyboard, mouse, message boxes; platform/backend/sdl/) and
// "headless" (no display: frames handed to the host, message boxes recorded, a fixed
// desktop; platform/backend/headless/). The host picks one before it loads the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

// Pixel layouts a back end can present (tightly described by pitch).
enum class PresentFormat : int { X8R8G8B8 = 0, R5G6B5 = 1, X1R5G5B5 = 2 };

struct PresentFrame {
    const void* pixels;
    int width, height, pitch;  // pitch in bytes
    PresentFormat format;
};

struct DesktopInfo {
    int width, height, bitsPerPixel;
    int frameX, frameY, caption;  // SM_CXFIXEDFRAME, SM_CYFIXEDFRAME, SM_CYCAPTION
};

struct PlatformBackend {
    const char* name;
    bool (*init)();                 // false when the machine cannot give this back end
    void (*shutdown)();
    void (*pumpEvents)();           // turns pending machine events into window messages and input
    void (*desktop)(DesktopInfo* out);
    int (*messageBox)(HWND owner, const char* text, const char* caption, UINT type);  // IDOK, IDYES, ...
    void (*windowChanged)(HWND wnd);  // a window was shown, moved, resized, retitled or destroyed
    void (*present)(HWND wnd, const PresentFrame& frame);  // shows a frame in the window's client area
    void (*setFullscreen)(HWND wnd, bool on);
    void (*setCursorVisible)(bool visible);
};

// Selects a back end by name ("sdl", "headless") or, for nullptr, the first that starts
// ("sdl" when a display is there, else "headless"). Returns false when none starts.
bool PlatformSelectBackend(const char* name);
const PlatformBackend& PlatformBackendInUse();
bool PlatformIsHeadless();
void PlatformShutdown();

// The record of message boxes (every back end keeps it; tests and the host read it).
struct MessageBoxRecord {
    std::string caption, text;
    UINT type;
};
const std::vector<MessageBoxRecord>& PlatformMessageBoxes();
void PlatformClearMessageBoxes();
void PlatformRecordMessageBox(const char* caption, const char* text, UINT type);

// Headless: the last frame presented, as 32-bit X8R8G8B8 rows (0 x 0 when none yet), and
// a counter that grows with every present.
struct CapturedFrame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint64_t serial = 0;
};
const CapturedFrame& PlatformLastFrame();
void PlatformStoreFrame(const PresentFrame& frame);  // used by the back ends' present

// Headless desktop size (tests): defaults 1920 x 1080, 32 bits, frame 3, caption 19.
void PlatformSetHeadlessDesktop(const DesktopInfo& info);

// The tick counter can be driven by hand (the headless host advances it per frame, tests
// set it); otherwise it follows the monotonic clock.
void PlatformClockManual(bool manual);
void PlatformClockSet(uint32_t ms);
void PlatformClockAdvance(uint32_t ms);

// Shell opens are reported here instead of running when a test asks for it.
using ShellOpenHook = bool (*)(const char* file);
void PlatformSetShellOpenHook(ShellOpenHook hook);

// Options the host passes through to the stand-ins (for instance "dialog": the headless
// answers to dialogs, "input": a scripted input file). Empty when not given.
void PlatformSetHostOption(const char* name, const char* value);
const char* PlatformHostOption(const char* name);
