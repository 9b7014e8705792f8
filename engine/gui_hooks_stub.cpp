// Stand-ins for the panel GUI until it is built: the values keep their start-up defaults
// and the steps draw nothing.
#include "engine/gui_hooks.h"
#include "platform/diag/trace.h"

float g_fadeOut = 0;
float g_curtainAmount = 0;
int g_screenshotRequest = 0;
float g_timescale[2] = {0, 0};
int g_previewSource = 0;

namespace {
BOOL NotBuilt(const char* what) {
    TraceNotBuilt(what);
    return TRUE;
}
}  // namespace

BOOL GuiActionStatus() { return NotBuilt("~ACTION status texts"); }
