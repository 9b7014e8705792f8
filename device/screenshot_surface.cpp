// Screenshots and thumbnails of surfaces, and the skin copy. Wait for the display's
// surface locks and the texture store; until then these are stand-ins.
#include "device/screenshot.h"
#include "platform/diag/trace.h"

void ScreenshotSave(int) { TraceNotBuilt("ScreenshotSave"); }

void SurfaceThumbnail(int, int, int, uint16_t*) { TraceNotBuilt("SurfaceThumbnail"); }

BOOL GuiTextureBlit(const uint16_t*, int, int, int, int) {
    TraceNotBuilt("GuiTextureBlit");
    return FALSE;
}
