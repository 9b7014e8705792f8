// The SDL2 back end: a real window per presented window, the back buffer uploaded as a
// streaming texture and drawn scaled to the client area; full screen as a desktop
// full-screen window; keys to the window procedures; message boxes.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/backend/sdl/sdl_events.h"
#include "platform/win32/codepage.h"
#include "platform/win32/window_internal.h"

namespace {

// Gives a program window its SDL window, renderer and texture on the first Present or
// SetFullscreen, through Ensure, and hangs the record on the window's backendData. Title, size and
// visibility then flow outwards through SyncWindow, and frames through Present. Input flows back
// through Pump, which polls SDL, finds the program window by way of SdlWindowOf and turns the
// event into a window message. The record lives until SyncWindow meets a destroyed window or
// Shutdown runs, and both free it through DestroyRec.
struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // Size and format the texture was created with; Present compares a frame against them to
    // decide whether the texture can be reused.
    int texW = 0, texH = 0;
    uint32_t texFormat = 0;
    // While set, SyncWindow leaves the SDL window's size alone, so the client size doesn't shrink
    // a full-screen window.
    bool fullscreen = false;
};

std::vector<SdlEventListener> g_listeners;

// Null until Ensure has made a record, and again after DestroyRec.
SdlWindow* Rec(HWND w) { return static_cast<SdlWindow*>(w->backendData); }

// Returns false before touching SDL when nothing could be seen: a dummy or offscreen driver, or
// neither display variable set.
bool Init() {
    const char* drv = getenv("SDL_VIDEODRIVER");
    if (drv && (std::string(drv) == "dummy" || std::string(drv) == "offscreen")) return false;
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) return false;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    // The result is ignored on purpose of order: video is already up, and a failure here still
    // leaves Init successful.
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    return true;
}

void DestroyRec(HWND w) {
    SdlWindow* r = Rec(w);
    if (!r) return;
    // Children go before their owner: the texture belongs to the renderer, and the renderer draws
    // to the window.
    if (r->texture) SDL_DestroyTexture(r->texture);
    if (r->renderer) SDL_DestroyRenderer(r->renderer);
    if (r->window) SDL_DestroyWindow(r->window);
    delete r;
    // Clearing the pointer makes a second call harmless and drops the window from SdlTopWindows.
    w->backendData = nullptr;
}

void Shutdown() {
    // The records must go first, while SDL is still up; SDL_Quit ends the library their handles
    // belong to.
    for (auto& w : PlatformWindows()) DestroyRec(w.get());
    SDL_Quit();
}

void Desktop(DesktopInfo* out) {
    SDL_DisplayMode m{};
    *out = {1920, 1080, 32, 3, 3, 19};
    if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
        out->width = m.w;
        out->height = m.h;
        // SDL counts only colour bits for xRGB formats, so a 32-bit RGB888 desktop gives 24 and is
        // reported as 32; RGB565 gives 16 and stays 16.
        out->bitsPerPixel = SDL_BITSPERPIXEL(m.format) >= 24 ? 32 : 16;
    }
}

// Zero means the key has no mapping, and Pump then sends no message for it. SDL's letter codes are
// lower-case ASCII while virtual keys are upper-case, so SDLK_c becomes 'A' + 2 = 'C'.
UINT VirtualKey(SDL_Keycode k) {
    if (k == SDLK_ESCAPE) return VK_ESCAPE;
    if (k == SDLK_RETURN) return VK_RETURN;
    if (k == SDLK_SPACE) return VK_SPACE;
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<UINT>(0x70 + (k - SDLK_F1));
    return 0;
}

// The windows shown through SDL.
std::vector<HWND> SdlTopWindows() {
    std::vector<HWND> out;
    for (const auto& w : PlatformWindows())
        if (w && w->backendData && !w->destroyed) out.push_back(w.get());
    return out;
}

// SDL's window events as the window messages a window procedure expects.
void WindowEvent(HWND target, const SDL_WindowEvent& w) {
    switch (w.event) {
        case SDL_WINDOWEVENT_CLOSE: PostMessage(target, WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_MOVED:
            // x goes in the low word and y in the high one. The mask stops a negative x from
            // spilling into y: x = -10, y = 20 gives 0x0014FFF6.
            PostMessage(target, WM_MOVE, 0, static_cast<LPARAM>((w.data2 & 0xFFFF) << 16 | (w.data1 & 0xFFFF)));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            PostMessage(target, WM_SIZE, SIZE_RESTORED, static_cast<LPARAM>((w.data2 & 0xFFFF) << 16 | (w.data1 & 0xFFFF)));
            break;
        case SDL_WINDOWEVENT_MINIMIZED: PostMessage(target, WM_SIZE, SIZE_MINIMIZED, 0); break;
        case SDL_WINDOWEVENT_MAXIMIZED: PostMessage(target, WM_SIZE, SIZE_MAXIMIZED, 0); break;
        case SDL_WINDOWEVENT_RESTORED: PostMessage(target, WM_SIZE, SIZE_RESTORED, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            PostMessage(target, WM_ACTIVATE, WA_ACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            PostMessage(target, WM_ACTIVATE, WA_INACTIVE, 0);
            PostMessage(target, WM_KILLFOCUS, 0, 0);
            break;
        default: break;
    }
}

// The program is active while one of its windows has the keyboard: focus moving between our
// own windows (the output and the GUI window) is no activation change. Every top window hears
// of a change, as a window procedure expects.
bool g_appActive = false;
void PostActivation() {
    // Reads the present state rather than an event, so a loss on one window followed by a gain on
    // another compares as still active.
    const bool active = SDL_GetKeyboardFocus() != nullptr;
    if (active == g_appActive) return;
    g_appActive = active;
    for (HWND w : SdlTopWindows()) PostMessage(w, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

void Pump() {
    SDL_Event e;
    bool focusMoved = false;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST))
            focusMoved = true;
        // Listeners run before the window handling and also see event types the switch ignores.
        for (SdlEventListener l : g_listeners) l(e);
        HWND target = nullptr;
        switch (e.type) {
            case SDL_QUIT:
                PostQuitMessage(0);
                break;
            case SDL_WINDOWEVENT:
                target = SdlWindowOf(e.window.windowID);
                if (target) WindowEvent(target, e.window);
                break;
            case SDL_DISPLAYEVENT:
                // A screen came, went or turned: the windows hear that the desktop changed.
                for (HWND w : SdlTopWindows()) PostMessage(w, WM_DISPLAYCHANGE, 0, 0);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                target = SdlWindowOf(e.key.windowID);
                // An event that names no known window goes to the one holding the program's own
                // focus.
                if (!target) target = GetFocus();
                if (target && e.type == SDL_KEYDOWN && (e.key.keysym.mod & KMOD_ALT) &&
                    (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_F4)) {
                    // Alt with a key is a system key: Alt+Enter, Alt+F4.
                    PostMessage(target, WM_SYSKEYDOWN, e.key.keysym.sym == SDLK_RETURN ? VK_RETURN : VK_F4,
                                KF_ALTDOWN_LPARAM);
                } else if (target) {
                    UINT vk = VirtualKey(e.key.keysym.sym);
                    // Alt combinations other than Enter and F4 also arrive here as plain keys, as
                    // does the release of those two.
                    if (vk) SendMessage(target, e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk, 0);
                }
                break;
            default:
                break;
        }
    }
    // Waits until the queue is drained, so a focus move between two of our windows is judged by
    // where it ended.
    if (focusMoved) PostActivation();
}

int Box(HWND, const char* text, const char* caption, UINT type) {
    std::string t = Cp1250ToUtf8(text), c = Cp1250ToUtf8(caption);
    // The low four bits choose the buttons; types other than Yes/No get a single OK.
    if ((type & 0xF) == MB_YESNO) {
        const SDL_MessageBoxButtonData buttons[] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
                                                    {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"}};
        SDL_MessageBoxData data{SDL_MESSAGEBOX_INFORMATION, nullptr, c.c_str(), t.c_str(), 2, buttons, nullptr};
        int hit = IDNO;
        // A box that could not be shown counts as No.
        if (SDL_ShowMessageBox(&data, &hit) != 0) return IDNO;
        return hit;
    }
    Uint32 flags = (type & 0xF0) == MB_ICONSTOP ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, c.c_str(), t.c_str(), nullptr);
    return IDOK;
}

void SyncWindow(HWND w) {
    SdlWindow* r = Rec(w);
    if (!r) return;
    if (w->destroyed) {
        DestroyRec(w);
        return;
    }
    RECT c;
    GetClientRect(w, &c);
    // A client area of zero becomes 1x1, since SDL wants positive sizes.
    int cw = std::max<int>(1, c.right), ch = std::max<int>(1, c.bottom);
    SDL_SetWindowTitle(r->window, Cp1250ToUtf8(w->title.c_str()).c_str());
    if (!r->fullscreen) {
        int ow, oh;
        SDL_GetWindowSize(r->window, &ow, &oh);
        // Passes on real differences only, because a resize comes back through Pump as WM_SIZE.
        if (ow != cw || oh != ch) SDL_SetWindowSize(r->window, cw, ch);
    }
    if (w->visible) SDL_ShowWindow(r->window);
    else SDL_HideWindow(r->window);
}

void WindowChanged(HWND w) { SyncWindow(w); }

// Returns the existing record or builds one; null means SDL could not create the window, and
// nothing is kept, so the next call tries again.
SdlWindow* Ensure(HWND w) {
    if (SdlWindow* r = Rec(w)) return r;
    RECT c;
    GetClientRect(w, &c);
    auto* r = new SdlWindow;
    r->window = SDL_CreateWindow(Cp1250ToUtf8(w->title.c_str()).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 std::max<int>(1, c.right), std::max<int>(1, c.bottom), SDL_WINDOW_RESIZABLE);
    if (!r->window) {
        delete r;
        return nullptr;
    }
    r->renderer = SDL_CreateRenderer(r->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // Without acceleration, drawing falls back to software. If that fails too, the record is still
    // kept and Present stops at its renderer check.
    if (!r->renderer) r->renderer = SDL_CreateRenderer(r->window, -1, SDL_RENDERER_SOFTWARE);
    // The way back from SDL to the program's window, read by SdlWindowOf under the same key.
    SDL_SetWindowData(r->window, "hwnd", w);
    w->backendData = r;
    return r;
}

void Present(HWND w, const PresentFrame& f) {
    // Comes before the early returns, so the host gets the frame even when it can't be drawn.
    PlatformStoreFrame(f);
    if (!IsWindow(w)) return;
    SdlWindow* r = Ensure(w);
    if (!r || !r->renderer) return;
    // SDL's RGB888 takes four bytes per pixel with one unused, which matches X8R8G8B8. Formats
    // other than the two tested are taken as 555.
    uint32_t fmt = f.format == PresentFormat::X8R8G8B8 ? SDL_PIXELFORMAT_RGB888
                   : f.format == PresentFormat::R5G6B5 ? SDL_PIXELFORMAT_RGB565
                                                       : SDL_PIXELFORMAT_RGB555;
    // A change from 640x480 to 800x600 rebuilds the texture; frames of equal size and format reuse
    // it. After a failed creation the texture is null, so the next frame tries again.
    if (!r->texture || r->texW != f.width || r->texH != f.height || r->texFormat != fmt) {
        if (r->texture) SDL_DestroyTexture(r->texture);
        r->texture = SDL_CreateTexture(r->renderer, fmt, SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
        r->texW = f.width;
        r->texH = f.height;
        r->texFormat = fmt;
        if (!r->texture) return;
    }
    SDL_UpdateTexture(r->texture, nullptr, f.pixels, f.pitch);
    SDL_RenderClear(r->renderer);
    // Null rectangles stretch the whole texture over the whole target, without keeping the aspect
    // ratio.
    SDL_RenderCopy(r->renderer, r->texture, nullptr, nullptr);
    SDL_RenderPresent(r->renderer);
    if (w->visible) SDL_ShowWindow(r->window);
}

void SetFullscreen(HWND w, bool on) {
    // Ensure rather than Rec, so full screen can be set before the first frame.
    SdlWindow* r = Ensure(w);
    if (!r) return;
    r->fullscreen = on;
    SDL_SetWindowFullscreen(r->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void SetCursorVisible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

}  // namespace

// Listeners are called in the order added. Don't add one from inside a listener: Pump is walking
// this vector, and growing it may move its storage.
void SdlAddEventListener(SdlEventListener listener) { g_listeners.push_back(listener); }

// Null when SDL no longer knows the id, or when the stored handle fails IsWindow, as for an event
// still queued after its window went.
HWND SdlWindowOf(uint32_t id) {
    SDL_Window* sw = SDL_GetWindowFromID(id);
    if (!sw) return nullptr;
    HWND w = static_cast<HWND>(SDL_GetWindowData(sw, "hwnd"));
    return IsWindow(w) ? w : nullptr;
}

// Entries are matched by position, so their order must follow PlatformBackend. The extern is
// needed because a const at namespace scope is otherwise local to its source file.
extern const PlatformBackend g_sdlBackend = {
    "sdl", Init, Shutdown, Pump, Desktop, Box, WindowChanged, Present, SetFullscreen, SetCursorVisible,
};
