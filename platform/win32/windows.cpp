// Windows, window classes and the message queue.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/win32/win32.h"
#include "platform/win32/window_internal.h"

namespace {

// Keeps windows, classes and messages in process-wide lists and reports changes to the back end
// through its callbacks. A class is registered first, and a window copies its procedure from it.
// Messages reach that procedure directly through SendMessage, or by way of the queue, which
// GetMessage or PeekMessage reads and DispatchMessage delivers. A window handle is the address of
// its record and is looked up in the window list before the record is used. The mutex covers the
// queue alone, not windows, classes or focus.
struct WindowClass {
    // Lookups use this copy, since wc holds just the caller's pointer to the name.
    std::string name;
    WNDCLASS wc;
};

std::vector<WindowClass> g_classes;
// Held by unique_ptr so that a record's address, which is the HWND, stays the same when the vector
// grows or shrinks.
std::vector<std::unique_ptr<PlatformWindow>> g_windows;
HWND g_focus = nullptr;
int g_cursorCounter = 0;

std::mutex g_queueLock;
std::deque<MSG> g_queue;

bool SameName(const std::string& a, const char* b) { return b && strcasecmp(a.c_str(), b) == 0; }

// The result points into g_classes and is good until the next class is registered or removed.
WindowClass* FindClass(const char* name) {
    for (auto& c : g_classes)
        if (SameName(c.name, name)) return &c;
    return nullptr;
}

void NotifyBackend(HWND wnd) {
    if (PlatformBackendInUse().windowChanged) PlatformBackendInUse().windowChanged(wnd);
}

// The common way into a window procedure for sent, dispatched and internally raised messages. A
// window that is gone gives 0 instead of a call through a freed record.
LRESULT CallProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(wnd)) return 0;
    if (!wnd->proc) return DefWindowProc(wnd, msg, wParam, lParam);
    return wnd->proc(wnd, msg, wParam, lParam);
}

}  // namespace

const std::vector<std::unique_ptr<PlatformWindow>>& PlatformWindows() { return g_windows; }

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpszClassName[0] || FindClass(wc->lpszClassName)) return 0;
    g_classes.push_back({wc->lpszClassName, *wc});
    return static_cast<ATOM>(g_classes.size());
}

BOOL UnregisterClass(const char* className, HINSTANCE) {
    auto it = std::find_if(g_classes.begin(), g_classes.end(), [&](const WindowClass& c) { return SameName(c.name, className); });
    if (it == g_classes.end()) return FALSE;
    for (auto& w : g_windows)  // a class cannot go while one of its windows lives
        if (SameName(w->className, className)) return FALSE;
    g_classes.erase(it);
    return TRUE;
}

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                    int height, HWND parent, void*, HINSTANCE instance, void* param) {
    WindowClass* cls = FindClass(className);
    if (!cls) return nullptr;
    auto w = std::make_unique<PlatformWindow>();
    w->className = cls->name;
    w->title = title ? title : "";
    // A copy per window, so replacing it through SetWindowLongPtr leaves the class and its other
    // windows alone.
    w->proc = cls->wc.lpfnWndProc;
    w->style = style;
    w->exStyle = exStyle;
    // A negative size counts as 0: x = 10 and width = -5 give left = right = 10.
    w->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    w->parent = parent;
    w->instance = instance;
    HWND h = w.get();
    // Listed before WM_CREATE goes out, because CallProc turns away handles that are not in the
    // list.
    g_windows.push_back(std::move(w));
    // An answer of -1 refuses the window; its procedure still receives WM_DESTROY before the
    // caller gets null.
    if (CallProc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    NotifyBackend(h);
    return h;
}

BOOL IsWindow(HWND wnd) {
    if (!wnd) return FALSE;
    // The record is read only after its address has matched, so a stale pointer is not
    // dereferenced. A window being torn down may still be listed but no longer counts.
    for (auto& w : g_windows)
        if (w.get() == wnd) return !w->destroyed;
    return FALSE;
}

// The order matters: WM_DESTROY goes out while the handle is still valid, the flag then stops
// further calls to the procedure, the back end is told while the record exists, and the record is
// freed last.
BOOL DestroyWindow(HWND wnd) {
    if (!IsWindow(wnd)) return FALSE;
    CallProc(wnd, WM_DESTROY, 0, 0);
    wnd->destroyed = true;
    wnd->visible = false;
    NotifyBackend(wnd);
    if (g_focus == wnd) g_focus = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        // Left as they are, these messages would hold a freed address that a later window might be
        // given. They are blanked here, and Matches passes over them.
        for (auto& m : g_queue)
            if (m.hwnd == wnd) m.message = WM_NULL, m.hwnd = nullptr;
    }
    auto it = std::find_if(g_windows.begin(), g_windows.end(), [&](auto& w) { return w.get() == wnd; });
    g_windows.erase(it);
    return TRUE;
}

LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_CLOSE) DestroyWindow(wnd);
    return 0;
}

BOOL ShowWindow(HWND wnd, int cmd) {
    if (!IsWindow(wnd)) return FALSE;
    BOOL was = wnd->visible;
    // Every command but SW_HIDE makes the window visible, so a minimised window counts as visible
    // too.
    wnd->visible = cmd != SW_HIDE;
    wnd->minimized = cmd == SW_SHOWMINIMIZED;
    NotifyBackend(wnd);
    return was;
}

BOOL UpdateWindow(HWND wnd) { return IsWindow(wnd); }
BOOL IsWindowVisible(HWND wnd) { return IsWindow(wnd) && wnd->visible; }
BOOL IsIconic(HWND wnd) { return IsWindow(wnd) && wnd->minimized; }

HWND SetFocus(HWND wnd) {
    HWND old = g_focus;
    if (wnd && !IsWindow(wnd)) return nullptr;
    // Set before the two messages, so GetFocus already gives the new window inside their handlers.
    // Each message carries the other window in wParam.
    g_focus = wnd;
    if (old && old != wnd && IsWindow(old)) CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(wnd), 0);
    if (wnd && old != wnd) CallProc(wnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() { return g_focus; }

BOOL SetForegroundWindow(HWND wnd) {
    if (!IsWindow(wnd)) return FALSE;
    SetFocus(wnd);
    return TRUE;
}

BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL) {
    if (!IsWindow(wnd) || width < 0 || height < 0) return FALSE;
    wnd->rect = {x, y, x + width, y + height};
    NotifyBackend(wnd);
    // Width goes in the low 16 bits and height above them: 640 by 480 gives 0x01E00280.
    CallProc(wnd, WM_SIZE, SIZE_RESTORED, static_cast<LPARAM>((height << 16) | (width & 0xFFFF)));
    return TRUE;
}

// A window with a caption has a frame of SM_CXFIXEDFRAME / SM_CYFIXEDFRAME and the caption
// on top; a popup's client area is the whole window.
static RECT ClientArea(HWND wnd) {
    // With a frame of 3 by 3 and a caption of 20, a window {100, 100, 300, 200} has the client
    // area {103, 123, 297, 197}, in screen coordinates.
    RECT r = wnd->rect;
    if (wnd->style & WS_POPUP) return r;
    int fx = GetSystemMetrics(SM_CXFIXEDFRAME), fy = GetSystemMetrics(SM_CYFIXEDFRAME);
    int cap = GetSystemMetrics(SM_CYCAPTION);
    RECT c{r.left + fx, r.top + fy + cap, r.right - fx, r.bottom - fy};
    // A window smaller than its frame gets an empty client area, not a negative one.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

BOOL GetWindowRect(HWND wnd, RECT* rect) {
    if (!IsWindow(wnd) || !rect) return FALSE;
    *rect = wnd->rect;
    return TRUE;
}

BOOL GetClientRect(HWND wnd, RECT* rect) {
    if (!IsWindow(wnd) || !rect) return FALSE;
    RECT c = ClientArea(wnd);
    *rect = {0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

BOOL ClientToScreen(HWND wnd, POINT* point) {
    if (!IsWindow(wnd) || !point) return FALSE;
    RECT c = ClientArea(wnd);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

LONG SetWindowLong(HWND wnd, int index, LONG value) {
    if (!IsWindow(wnd)) return 0;
    LONG old = 0;
    if (index == GWL_STYLE) old = static_cast<LONG>(wnd->style), wnd->style = static_cast<DWORD>(value);
    else if (index == GWL_EXSTYLE) old = static_cast<LONG>(wnd->exStyle), wnd->exStyle = static_cast<DWORD>(value);
    NotifyBackend(wnd);
    return old;
}

LONG_PTR SetWindowLongPtr(HWND wnd, int index, LONG_PTR value) {
    if (!IsWindow(wnd)) return 0;
    // A procedure needs pointer width; the other indexes take the 32-bit route, which narrows
    // value to LONG.
    if (index != GWLP_WNDPROC) return SetWindowLong(wnd, index, static_cast<LONG>(value));
    const auto old = reinterpret_cast<LONG_PTR>(wnd->proc);
    wnd->proc = reinterpret_cast<WNDPROC>(value);
    return old;
}

LONG GetWindowLong(HWND wnd, int index) {
    if (!IsWindow(wnd)) return 0;
    if (index == GWL_STYLE) return static_cast<LONG>(wnd->style);
    if (index == GWL_EXSTYLE) return static_cast<LONG>(wnd->exStyle);
    return 0;
}

BOOL SetWindowText(HWND wnd, const char* text) {
    if (!IsWindow(wnd)) return FALSE;
    wnd->title = text ? text : "";
    NotifyBackend(wnd);
    return TRUE;
}

int GetWindowText(HWND wnd, char* text, int size) {
    if (!IsWindow(wnd) || !text || size <= 0) return 0;
    // One byte is kept for the zero: the title "Mixer" with size 4 gives "Mix" and returns 3.
    int n = static_cast<int>(std::min<size_t>(wnd->title.size(), static_cast<size_t>(size - 1)));
    memcpy(text, wnd->title.data(), static_cast<size_t>(n));
    text[n] = 0;
    return n;
}

int ShowCursor(BOOL show) {
    // Calls must balance: after two hides the counter is -2, the first show gives -1 and the
    // cursor stays hidden, the second gives 0 and it appears.
    g_cursorCounter += show ? 1 : -1;
    if (PlatformBackendInUse().setCursorVisible) PlatformBackendInUse().setCursorVisible(g_cursorCounter >= 0);
    return g_cursorCounter;
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) { return CallProc(wnd, msg, wParam, lParam); }

BOOL SendNotifyMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(wnd)) return FALSE;
    // Runs the procedure before returning, as SendMessage does, but drops its result.
    CallProc(wnd, msg, wParam, lParam);
    return TRUE;
}

BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // A null window is allowed; PostQuitMessage relies on it.
    if (wnd && !IsWindow(wnd)) return FALSE;
    std::lock_guard<std::mutex> lock(g_queueLock);
    g_queue.push_back({wnd, msg, wParam, lParam, GetTickCount()});
    return TRUE;
}

void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }

static bool Matches(const MSG& m, HWND wnd, UINT lo, UINT hi) {
    if (m.message == WM_NULL && m.hwnd == nullptr) return false;  // a message of a destroyed window
    // WM_QUIT passes the window filter, so a loop that reads one window's messages can still end.
    if (wnd && m.hwnd != wnd && m.message != WM_QUIT) return false;
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

BOOL PeekMessage(MSG* msg, HWND wnd, UINT lo, UINT hi, UINT remove) {
    // Done before the lock is taken: the mutex is not recursive, and a PostMessage made while
    // pumping needs it.
    if (PlatformBackendInUse().pumpEvents) PlatformBackendInUse().pumpEvents();
    std::lock_guard<std::mutex> lock(g_queueLock);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (!Matches(*it, wnd, lo, hi)) continue;
        if (msg) *msg = *it;
        if (remove & PM_REMOVE) g_queue.erase(it);
        return TRUE;
    }
    // Drop the husks of destroyed windows' messages.
    g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(), [](const MSG& m) { return m.message == WM_NULL && !m.hwnd; }),
                  g_queue.end());
    return FALSE;
}

BOOL GetMessage(MSG* msg, HWND wnd, UINT lo, UINT hi) {
    // Polls every 5 ms, so the back end keeps being pumped during the wait. The local copy lets
    // the WM_QUIT test work when msg is null.
    MSG m{};
    while (!PeekMessage(&m, wnd, lo, hi, PM_REMOVE)) Sleep(5);
    if (msg) *msg = m;
    return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
    // Messages posted without a window have no procedure to go to and end here.
    if (!msg || !msg->hwnd) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    PlatformRecordMessageBox(caption ? caption : "", text ? text : "", type);
    if (PlatformBackendInUse().messageBox) return PlatformBackendInUse().messageBox(owner, text, caption, type);
    // With no box to show, the answer is IDOK whatever buttons type asks for.
    return IDOK;
}

int GetSystemMetrics(int index) {
    DesktopInfo d{};
    // Called without a null check, so each back end must supply desktop.
    PlatformBackendInUse().desktop(&d);
    switch (index) {
        case SM_CXSCREEN: return d.width;
        case SM_CYSCREEN: return d.height;
        case SM_CXFIXEDFRAME: return d.frameX;
        case SM_CYFIXEDFRAME: return d.frameY;
        case SM_CYCAPTION: return d.caption;
        default: return 0;
    }
}

HDC GetDC(HWND wnd) {
    // Contexts live in this static or in the window record, so ReleaseDC has nothing to free, and
    // a window's context ends with the window.
    static PlatformDC screen{nullptr};
    if (!wnd) return &screen;
    if (!IsWindow(wnd)) return nullptr;
    return &wnd->dc;
}

int ReleaseDC(HWND, HDC dc) { return dc ? 1 : 0; }

int GetDeviceCaps(HDC, int index) {
    if (index != BITSPIXEL) return 0;
    DesktopInfo d{};
    PlatformBackendInUse().desktop(&d);
    return d.bitsPerPixel;
}

LONG ChangeDisplaySettings(void*, DWORD) { return DISP_CHANGE_SUCCESSFUL; }
