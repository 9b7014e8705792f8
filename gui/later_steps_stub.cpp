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

BOOL ParmPanelRelease() { return NotBuilt("ParmPanelRelease"); }
BOOL ParmPanelRebuild() { return NotBuilt("ParmPanelRebuild"); }
BOOL ParmPanelEnterValueCb(uint32_t) { return NotBuilt("ParmPanelEnterValueCb"); }
BOOL ParmPanelRotateCb(uint32_t) { return NotBuilt("ParmPanelRotateCb"); }
BOOL ParmPanelRotateCb2(uint32_t) { return NotBuilt("ParmPanelRotateCb2"); }
BOOL ParmPanelRotateCb3(uint32_t) { return NotBuilt("ParmPanelRotateCb3"); }
BOOL VersionCopyValueToAll(uint32_t) { return NotBuilt("VersionCopyValueToAll"); }
BOOL GuiValueCopyPasteCb(uint32_t) { return NotBuilt("GuiValueCopyPasteCb"); }

// The pipe panel's page switch is here already; its lists and editor come later.
BOOL PipePanelReset() {
    GuiLoaderSlotsHide(-1);
    g_panelMode = 6;
    g_guiPage = 6;
    return NotBuilt("PipeInstListSelect, PipePanelShow");
}

BOOL GuiPadOpenFader(uint32_t) { return NotBuilt("GuiPadOpenFader"); }
BOOL GuiTrackballOpenFader(uint32_t) { return NotBuilt("GuiTrackballOpenFader"); }
void ActionTriggerByKey(const char*) { TraceNotBuilt("ActionTriggerByKey"); }

BOOL PanelSceneRecorder(int mode) { return mode == 7 ? NotBuilt("scene recorder panel") : TRUE; }
BOOL PanelPipesArrays(int mode) { return mode == 7 ? NotBuilt("pipe and array panels") : TRUE; }
BOOL PanelSystem(int mode) { return mode == 7 ? NotBuilt("system panel") : TRUE; }

int g_padOpen = 0, g_trackballOpen = 0;
BOOL ValueEditDrawButtons() { return NotBuilt("value pop-up"); }
BOOL ValueEditDrawFader() { return NotBuilt("value pop-up"); }
BOOL PadDraw() { return NotBuilt("two-axis pad"); }
BOOL TrackballDraw() { return NotBuilt("trackball"); }
