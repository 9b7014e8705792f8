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

BOOL SourceRefillTselPipeLists() { return NotBuilt("SourceRefillTselPipeLists"); }
BOOL SourceRefillParamPipeLists() { return NotBuilt("SourceRefillParamPipeLists"); }
BOOL ShowSlotListName(int) { return NotBuilt("slot name listing"); }
BOOL ShowSlotLineFolderSelect(uint32_t) { return NotBuilt("ShowSlotLineFolderSelect"); }
BOOL ShowSlotSaveLine(uint32_t) { return NotBuilt("ShowSlotSaveLine"); }
BOOL ShowSlotSaveLineAsCb(uint32_t) { return NotBuilt("ShowSlotSaveLineAsCb"); }
BOOL ShowSlotLoadLineCb(uint32_t) { return NotBuilt("ShowSlotLoadLine"); }
BOOL ShowSlotListLineName(uint32_t) { return NotBuilt("ShowSlotListLineName"); }
BOOL SaveNamePopupCloseCb(uint32_t) { return NotBuilt("save-name pop-up"); }
BOOL ShowSlotSelectCb(uint32_t) { return NotBuilt("ShowSlotSelectCb"); }
void ActionTriggerByKey(const char*) { TraceNotBuilt("ActionTriggerByKey"); }
void ScriptWaitRelease() { TraceNotBuilt("script key wait"); }

BOOL PanelSceneRecorder(int mode) { return mode == 7 ? NotBuilt("scene recorder panel") : TRUE; }
BOOL PanelScript(int mode) { return mode == 7 ? NotBuilt("script panel") : TRUE; }
BOOL PanelSystem(int mode) { return mode == 7 ? NotBuilt("system panel") : TRUE; }
BOOL PanelSources(int mode) { return mode == 7 ? NotBuilt("texture sources panel") : TRUE; }

int g_saveNameOpen = 0;
BOOL SaveNamePopupDraw() { return NotBuilt("save-name pop-up"); }
