// The stand-alone road to the engine: a main loop with its own message pump, the stand-alone
// window procedure and the cursor helpers. The player does not use them; the program
// zentrova-standalone (standalone/) does.
#pragma once

#include "platform/win32/win32.h"
#include "runtime/types.h"

// Start-up, then frames in the host entry's order until the quit message, a failed frame or
// the frame hook saying stop; then shutdown. Returns 0.
int AppMainLoop(HINSTANCE instance, int showCommand);
// Called before every frame by AppMainLoop (when set): the stand-alone front end feeds its
// sound and paces the frames here; FALSE ends the loop.
extern BOOL (*g_appFrameHook)();

// The stand-alone window procedure (AppMainLoop makes it the output window's):
//   WM_MOVE / WM_SIZE    windowed and not switching: the picture is presented again
//   WM_ACTIVATE          the input devices are taken again; WM_KILLFOCUS lets them go
//   Alt+Enter            window <-> full screen; Alt+F4 shuts down and quits
//   WM_ACTIVATEAPP       records g_appActive; full screen, after the first notifications:
//                        mouse taken and window maximised, or let go and minimised
//   WM_DISPLAYCHANGE     windowed: display and device started again (DISPLAYCHANGE and a
//                        quit with -1 when the display cannot start, SYSE_D3DINIT when the
//                        device cannot)
//   WM_CLOSE shuts down, WM_DESTROY quits, screen saver and monitor power are refused,
//   WM_USER keeps the analysis library's values.
LRESULT AppWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
extern int g_appActive;          // the application is in the foreground (WM_ACTIVATEAPP)
extern int g_appActivateCount;   // WM_ACTIVATEAPP notifications since the loop started
extern int g_appWindowPlaced;    // the output window is placed and shown
constexpr int APP_IGNORED_ACTIVATIONS = 2;
// A frame is drawn only while it can be seen: full screen, while active; in a window,
// while the window is not minimised.
bool AppFrameDue();

// GUI-window mode (g_guiWindowMode): the separate 640 x 480 GUI window, made before the
// display starts and destroyed after the shutdown. FALSE (CREATEWINDOW) when it cannot be.
BOOL AppGuiWindowCreate();
void AppGuiWindowDestroy();

// The ten values posted by the analysis library as WM_USER messages (its wParam).
constexpr int APP_ANALYSE_VALUES = 10;
extern WPARAM g_appAnalyseValues[APP_ANALYSE_VALUES];
extern int g_appAnalyseCount;  // messages received

// Reads the output window's messages: in full-screen mode the mouse comes from the input
// layer; mouse messages set g_appPointer (client position scaled to the render size) and
// g_appButtons (left down 1, left double click 2, right down 16, right double click 32);
// the first other message is translated and dispatched and ends the call. TRUE.
BOOL AppMessagePump();
struct AppPointer {
    int x, y;
};
extern AppPointer g_appPointer;
extern int g_appButtons;

void CursorShow();  // ShowCursor until the display counter is at least 0
void CursorHide();  // ShowCursor until it is below 0

// The frame steps run by AppMainLoop, as the trace names them.
int AppFrame();
