// The headless back end: no display. Frames are kept for the host (PNG output, tests),
// message boxes go to standard error, the desktop has a fixed size.
#include <cstdio>

#include "platform/backend/backend.h"
#include "platform/win32/codepage.h"

namespace {

DesktopInfo g_desktop{1920, 1080, 32, 3, 3, 19};

bool Init() { return true; }
void Shutdown() {}
void Pump() {}
void Desktop(DesktopInfo* out) { *out = g_desktop; }

int Box(HWND, const char* text, const char* caption, UINT type) {
    fprintf(stderr, "message box [%s]: %s\n", Cp1250ToUtf8(caption).c_str(), Cp1250ToUtf8(text).c_str());
    if ((type & 0xF) == MB_YESNO) return IDYES;
    return IDOK;
}

void WindowChanged(HWND) {}
void Present(HWND, const PresentFrame& frame) { PlatformStoreFrame(frame); }
void SetFullscreen(HWND, bool) {}
void SetCursorVisible(bool) {}

}  // namespace

void PlatformSetHeadlessDesktop(const DesktopInfo& info) { g_desktop = info; }

extern const PlatformBackend g_headlessBackend = {
    "headless", Init, Shutdown, Pump, Desktop, Box, WindowChanged, Present, SetFullscreen, SetCursorVisible,
};
