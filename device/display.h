// The DirectDraw display: driver list, display and back buffer, presentation.
#pragma once

#include "runtime/types.h"

extern int g_renderWidth, g_renderHeight;  // chosen by DisplaySetResolution
extern int g_fullscreen, g_fullscreenOnly;

BOOL DDrawCheck(int mode);       // lists the 3D-capable drivers for the start-up dialog
BOOL DDrawQueryDevice();         // opens the chosen driver and reads its capabilities
void DisplaySetResolution();     // g_renderWidth / g_renderHeight from "Resolution"
BOOL DisplayInit(int mode);
BOOL DisplayDebugFill(int on);   // the back buffer filled with the raw value 0xFF0000
BOOL DisplayPresent();

// The driver table the start-up dialog lists.
constexpr int DRIVER_MAX = 8;
struct DriverInfo {
    char description[256];
    GUID guid;
};
extern int g_driverCount;
extern DriverInfo g_drivers[DRIVER_MAX];
