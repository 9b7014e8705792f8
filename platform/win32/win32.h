// Our stand-in for the parts of the Windows API that the module and the host use:
// windows and window classes, the per-process message queue, message boxes, system
// metrics, display settings, the tick counter, the current directory, files, folder
// scans and the shell's "open". The registry is in registry.h, dialogs in dialogs.h.
//
// Everything here runs on the thread that calls the module (the host's thread); the
// message queue is guarded anyway so that the audio thread of the host may post to it.
// Texts are Windows-1250 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using ULONG = uint32_t;
using HRESULT = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;  // pointer-sized: the host answers WM_USER 212 with a pointer

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct PlatformWindow;          // opaque window record
using HWND = PlatformWindow*;
using HINSTANCE = void*;
using HANDLE = void*;
using HDC = struct PlatformDC*;  // device context of a window or a surface (gdi.h)
using ATOM = WORD;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

struct RECT { LONG left, top, right, bottom; };
struct POINT { LONG x, y; };
struct GUID { uint32_t data1; uint16_t data2, data3; uint8_t data4[8]; };

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra, cbWndExtra;
    HINSTANCE hInstance;
    void* hIcon;
    void* hCursor;
    void* hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
};

// Messages (the numbers are those of the real system).
enum : UINT {
    WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_ACTIVATEAPP = 0x001C,
    WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113, WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_DISPLAYCHANGE = 0x007E, WM_USER = 0x0400,
};
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
enum : UINT { VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_F4 = 0x73 };
// WM_SYSKEYDOWN's lParam bit 29: the Alt key is down.
constexpr LPARAM KF_ALTDOWN_LPARAM = 1 << 29;
enum : WPARAM { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };

// Window styles and ShowWindow commands.
enum : DWORD { WS_OVERLAPPED = 0, WS_POPUP = 0x80000000u, WS_VISIBLE = 0x10000000u, WS_CAPTION = 0x00C00000u,
               WS_SYSMENU = 0x00080000u, WS_CLIPCHILDREN = 0x02000000u };
enum : int { GWL_STYLE = -16, GWL_EXSTYLE = -20 };
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5, SW_RESTORE = 9 };

// System metrics.
enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CYCAPTION = 4, SM_CXFIXEDFRAME = 7, SM_CYFIXEDFRAME = 8 };
enum : int { BITSPIXEL = 12 };
enum : DWORD { CDS_FULLSCREEN = 4 };
enum : LONG { DISP_CHANGE_SUCCESSFUL = 0, DISP_CHANGE_FAILED = -1 };

// Message boxes.
enum : UINT { MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNO = 0x4, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
              MB_ICONWARNING = 0x30, MB_SYSTEMMODAL = 0x1000, MB_SETFOREGROUND = 0x10000 };
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Window classes and windows.
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(const char* className, HINSTANCE instance);
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                    int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND wnd);
BOOL IsWindow(HWND wnd);
LRESULT DefWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL ShowWindow(HWND wnd, int cmd);
BOOL UpdateWindow(HWND wnd);
HWND SetFocus(HWND wnd);
HWND GetFocus();
BOOL SetForegroundWindow(HWND wnd);
BOOL MoveWindow(HWND wnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND wnd, RECT* rect);
BOOL GetClientRect(HWND wnd, RECT* rect);
BOOL ClientToScreen(HWND wnd, POINT* point);
LONG SetWindowLong(HWND wnd, int index, LONG value);
LONG GetWindowLong(HWND wnd, int index);
using LONG_PTR = intptr_t;
enum : int { GWLP_WNDPROC = -4 };
// GWLP_WNDPROC: replaces the window procedure (subclassing); returns the old one.
LONG_PTR SetWindowLongPtr(HWND wnd, int index, LONG_PTR value);
BOOL SetWindowText(HWND wnd, const char* text);
int GetWindowText(HWND wnd, char* text, int size);
BOOL IsWindowVisible(HWND wnd);
BOOL IsIconic(HWND wnd);  // minimised
int ShowCursor(BOOL show);  // returns the new display counter; the cursor shows while it is >= 0

// Messages.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SendNotifyMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL GetMessage(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax);
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };
BOOL PeekMessage(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);

// Message box: headless, the caption and text go to standard error and to the record of
// boxes (platform/backend/backend.h); windowed, a real box.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

// Desktop and display.
int GetSystemMetrics(int index);
HDC GetDC(HWND wnd);
int ReleaseDC(HWND wnd, HDC dc);
int GetDeviceCaps(HDC dc, int index);
LONG ChangeDisplaySettings(void* mode, DWORD flags);

// Tick counter: milliseconds of a monotonic clock, wrapping at 2^32.
DWORD GetTickCount();
void Sleep(DWORD ms);

// Current directory; GetCurrentDirectory writes a Windows-style path ("\" separators
// are not used: the Linux path is given as it is, without a trailing separator).
DWORD GetCurrentDirectory(DWORD size, char* buffer);
BOOL SetCurrentDirectory(const char* path);

// Files. Names are Windows paths: "\" is a separator, and when the exact name does not
// exist each component is looked up without regard to case (platform/win32/paths.h).
enum : DWORD { GENERIC_READ = 0x80000000u, GENERIC_WRITE = 0x40000000u };
enum : DWORD { FILE_SHARE_READ = 1, FILE_SHARE_WRITE = 2 };
enum : DWORD { CREATE_NEW = 1, CREATE_ALWAYS = 2, OPEN_EXISTING = 3, OPEN_ALWAYS = 4, TRUNCATE_EXISTING = 5 };
enum : DWORD { FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_NORMAL = 0x80, FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u };
enum : DWORD { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr int MAX_PATH = 260;

HANDLE CreateFile(const char* name, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                  HANDLE templ);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* done, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL CloseHandle(HANDLE handle);
BOOL DeleteFile(const char* name);
// Renames a file; with MOVEFILE_REPLACE_EXISTING an existing target is replaced in one step.
enum : DWORD { MOVEFILE_REPLACE_EXISTING = 1 };
BOOL MoveFileEx(const char* from, const char* to, DWORD flags);
BOOL CreateDirectory(const char* name, void* security);
DWORD GetFileAttributes(const char* name);  // INVALID_FILE_SIZE (all ones) when missing
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

struct WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    DWORD nFileSizeLow;
    char cFileName[MAX_PATH];
};
// The pattern's last component may hold '*' and '?'; "*." matches names without a dot.
HANDLE FindFirstFile(const char* pattern, WIN32_FIND_DATA* data);
BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data);
BOOL FindClose(HANDLE find);

// The shell's "open": starts the desktop's opener (xdg-open) with the one argument given,
// through an argument list, never through a command interpreter. Returns a value > 32 on
// success, as the real call does.
intptr_t ShellExecute(HWND owner, const char* operation, const char* file, const char* parameters,
                      const char* directory, int show);
