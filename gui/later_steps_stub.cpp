// Stand-ins for the panel steps that later work builds (see later_steps.h).
#include "engine/lines.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "platform/diag/trace.h"

namespace {
BOOL NotBuilt(const char* what) {
    TraceNotBuilt(what);
    return TRUE;
}
}  // namespace

BOOL PanelSceneRecorder(int mode) { return mode == 7 ? NotBuilt("scene recorder panel") : TRUE; }
BOOL PanelSystem(int mode) { return mode == 7 ? NotBuilt("system panel") : TRUE; }

