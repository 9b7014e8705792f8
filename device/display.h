// The DirectDraw display: driver list, primary surface, back buffer and z-buffer, locks by
// SurfaceId, presentation, the frame-rate text and the windowed / full-screen switch.
// Everything runs on the host's thread.
//
// SurfaceId: -2 primary, -3 back buffer, -6 / -7 the GUI window's surfaces (GUI-window
// mode only), 0..63 texture slots (device/texture_store.h).
#pragma once

#include <cstdint>

#include "platform/ddraw/ddraw.h"
#include "runtime/types.h"

extern int g_renderWidth, g_renderHeight;  // chosen by DisplaySetResolution
extern int g_fullscreen, g_fullscreenOnly;
extern int g_displayBusy;    // set while DisplayToggleFullscreen rebuilds the display
extern int g_showFps;        // the frame-rate text (a GUI hot key toggles it)
extern int g_vsyncWait;      // windowed present waits for a scan-line window (always off)
extern int g_guiWindowMode;  // the separate GUI window (off unless a front end asks for it)
extern int g_rgb565;         // the primary has 5-6-5 pixels
extern uint8_t* g_lockBits;  // pixels of the last successful SurfaceLock
extern int g_lockPitch;      // its row pitch in bytes
// Half the render size and its negatives, for the software scene renderer.
extern float g_halfWidth, g_halfHeight, g_negHalfWidth, g_negHalfHeight;

// The DirectDraw objects of the display (null when it is down).
extern IDirectDraw7* g_dd;
extern IDirectDrawSurface7* g_primary;
extern IDirectDrawSurface7* g_backBuffer;
extern IDirectDrawSurface7* g_zBuffer;
extern DDSURFACEDESC2 g_primaryDesc, g_backDesc, g_zDesc;

// The z-buffer formats the chosen driver offers (DDrawQueryDevice) and the row the display
// and the render targets use (0 at 16 bits, else 1).
constexpr int ZFORMAT_MAX = 4;
extern int g_zFormatCount;
extern DDPIXELFORMAT g_zFormats[ZFORMAT_MAX];
extern int g_zRow;

BOOL DDrawCheck(int mode);       // mode 1 lists the 3D-capable drivers for the start-up dialog
BOOL DDrawProbeDX7();            // the newest interface on the default driver
BOOL DDrawProbeDX6();            // the older interface on the default driver (nothing calls it)
// Fills the driver table through the driver library's newer listing, or its older one
// when the library lacks it; FALSE without the library or without a 3D-capable driver.
BOOL DDrawEnumDrivers();
// One listed driver: kept when 3D-capable and the table has room; FALSE stops the listing.
BOOL DDrawEnumCallback(GUID* guid, char* description, char* name, void* context, void* monitor);
// The same for the older listing, which names no monitor.
BOOL DDrawEnumCallbackOld(GUID* guid, char* description, char* name, void* context);
BOOL DDrawQueryDevice();         // opens the chosen driver and reads its z-buffer formats
void DisplaySetResolution();     // g_renderWidth / g_renderHeight from "Resolution"
BOOL DisplayInit(int mode);      // MODE_INIT: display start-up; MODE_SHUTDOWN: release (always TRUE)
BOOL DisplayCreateSurfaces(int fullscreen);
BOOL DisplayGetCaps();
BOOL DisplayDebugFill(int on);   // the back buffer filled with the raw value 0xFF0000 (on) or 0xFF00
BOOL DisplayPresent();           // shows the finished frame; always TRUE
void DisplayDrawFps();
BOOL DisplayDrawText(int x, int y, const char* text);  // yellow on black, the default font
BOOL DisplayToggleFullscreen();
BOOL DisplayReleaseForSwitch(HWND wnd);
int DisplayGetScanLine();        // 2000 during the vertical blank
// GUI-window mode: the GUI draws into its own 640 x 480 surface (-7), shown in a window of
// its own (g_guiWindow, made before the display starts) through that window's primary (-6).
// GuiWindowPresent copies one half of the surface to the window per call, top then bottom.
constexpr int GUI_WINDOW_WIDTH = 640, GUI_WINDOW_HEIGHT = 480;
extern HWND g_guiWindow;
extern IDirectDraw7* g_guiDD;
extern IDirectDrawSurface7* g_guiPrimary;
extern IDirectDrawSurface7* g_guiSurface;
void GuiWindowPresent();

BOOL SurfaceLock(int id);        // publishes g_lockBits and g_lockPitch
BOOL SurfaceUnlock(int id);
BOOL SurfaceRestoreAll();
// The surface of a SurfaceId (-2, -3, -6, -7 or a created texture slot), or null.
IDirectDrawSurface7* DisplaySurface(int id);

// The software scene renderer's screen locks: which 1 primary, 2 or 0 back buffer.
uint8_t* DisplayLockScreen(int which);
uint8_t* DisplayLockScreenRetry(int which);  // rebuilds the display once when the lock fails
BOOL DisplayUnlockScreen(int which);
// Colour fill of a rectangle of the back buffer (which 0 or 2) or the primary (1); a 5-6-5
// colour pair is turned into 5-5-5 on a 5-5-5 display.
BOOL DisplayFillRect(const RECT& rect, uint32_t color, int which);

// The frame-rate text for a window of `elapsedMs` over `frames` frames
// ("16.883 ms 60 FPS"); frames 0 gives "Counting....". At most size-1 characters.
void DisplayFpsText(uint32_t elapsedMs, uint32_t frames, char* out, int size);
const char* DisplayFpsCurrent();  // what DisplayDrawFps draws now
void DisplayFpsReset();

// The steps of the full-screen switch that belong to other parts. Each is optional; a null
// step counts as done (TRUE). Installed by the Direct3D device layer, the render-target pool
// and the input layer. releaseDevice also runs at display start-up, so it must
// be harmless when the device is not up.
struct DisplaySwitchSteps {
    void (*releaseDevice)();      // releases the Direct3D device and the Direct3D object
    BOOL (*createDevice)();       // target id -1, then the device on the new back buffer
    void (*targetAndClear)();     // the back buffer as target, target and z cleared to 0xFF0000
    BOOL (*rebuildTextures)();    // the render-target pool (with 1) and the GUI textures
    void (*mouse)(BOOL acquire);  // acquire in full-screen mode, release in a window
};
extern DisplaySwitchSteps g_displaySwitchSteps;

// The driver table the start-up dialog lists.
constexpr int DRIVER_MAX = 16;
struct DriverInfo {
    char description[256];
    GUID guid;                       // zero for the primary display driver
    DDDEVICEIDENTIFIER2 identifier;  // as the driver reported it
};
extern int g_driverCount;
extern DriverInfo g_drivers[DRIVER_MAX];
