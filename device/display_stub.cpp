// Stand-in for the display until it is built: one driver, the render size from
// "Resolution", nothing presented.
#include <cstring>

#include "device/display.h"
#include "platform/diag/trace.h"
#include "runtime/settings.h"

// Holds the shared display state and answers the display calls with success after tracing them;
// only the driver list and the render size are really filled in.
int g_renderWidth = 0, g_renderHeight = 0;
int g_fullscreen = 0, g_fullscreenOnly = 0;
int g_driverCount = 0;
DriverInfo g_drivers[DRIVER_MAX];

BOOL DDrawCheck(int) {
    TraceNotBuilt("DDrawCheck");
    // Set rather than incremented, so repeated checks still leave one driver.
    g_driverCount = 1;
    strcpy(g_drivers[0].description, "Zentrova software renderer");
    memset(&g_drivers[0].guid, 0, sizeof(GUID));
    ActDevice = 0;
    return TRUE;
}

BOOL DDrawQueryDevice() {
    TraceNotBuilt("DDrawQueryDevice");
    return TRUE;
}

void DisplaySetResolution() {
    static const int sizes[3][2] = {{640, 480}, {800, 600}, {1024, 768}};
    // Resolution 1 gives 800 x 600. A value above 2 keeps the previous size, which is 0 x 0 before
    // the first valid choice.
    if (Resolution <= 2) {
        g_renderWidth = sizes[Resolution][0];
        g_renderHeight = sizes[Resolution][1];
    }
}

BOOL DisplayInit(int mode) {
    TraceNotBuilt(mode == MODE_SHUTDOWN ? "DisplayInit(shutdown)" : "DisplayInit");
    return TRUE;
}

BOOL DisplayDebugFill(int) {
    TraceNotBuilt("DisplayDebugFill");
    return TRUE;
}

BOOL DisplayPresent() {
    TraceNotBuilt("DisplayPresent");
    return TRUE;
}
