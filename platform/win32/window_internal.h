// The window record, shared by the stand-ins and the back ends inside libzplatform.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32.h"

// A device context: of a window (for its depth) or of a surface (GDI text, platform/gdi/).
struct PlatformDC {
    HWND wnd = nullptr;
    void* surface = nullptr;
};

struct PlatformWindow {
    std::string className, title;
    WNDPROC proc = nullptr;
    DWORD style = 0, exStyle = 0;
    RECT rect{};
    HWND parent = nullptr;
    HINSTANCE instance = nullptr;
    bool visible = false, minimized = false, destroyed = false;
    PlatformDC dc{this, nullptr};
    void* backendData = nullptr;  // the back end's own record for this window
};

const std::vector<std::unique_ptr<PlatformWindow>>& PlatformWindows();
