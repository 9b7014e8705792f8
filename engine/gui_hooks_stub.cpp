// Stand-ins for the panel GUI until it is built: the values keep their start-up defaults
// and the steps draw nothing.
#include "engine/gui_hooks.h"
#include "platform/diag/trace.h"

float g_guiScaleX = 1, g_guiScaleY = 1;
int g_editorMode = 3;
float g_fadeOut = 0;
float g_curtainAmount = 0;
int g_screenshotRequest = 0;
float g_timescale[2] = {0, 0};
int g_previewSource = 0;
int g_guiWindowOn = 0;

namespace {
BOOL NotBuilt(const char* what) {
    TraceNotBuilt(what);
    return TRUE;
}
}  // namespace

BOOL GuiPermanentPanelsInit() { return NotBuilt("main panel, PanelMaster and PanelPlayback controls"); }
BOOL GuiParamPanelBuild(int) { return NotBuilt("parameter panel"); }
BOOL GuiFaderPagesReset() { return NotBuilt("fader pages"); }
BOOL GuiCallbacksAppend() { return NotBuilt("GuiCallbackTable"); }
BOOL GuiSliderStep() { return NotBuilt("SliderApplyDelta"); }
BOOL GuiActionStatus() { return NotBuilt("~ACTION status texts"); }
BOOL GuiFinePointer() { return NotBuilt("fine pointer"); }
BOOL GuiKeyboard() { return NotBuilt("keyboard input"); }
BOOL GuiRender() { return NotBuilt("GuiRender"); }
BOOL GuiPanelTextureReload() { return NotBuilt("PanelTextureReload"); }
BOOL GuiSaveErrorBanner() { return TRUE; }
