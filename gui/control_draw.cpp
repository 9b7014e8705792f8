// Drawing of each control kind through the GUI primitives (not built yet: nothing is drawn).
#include "gui/controls.h"
#include "platform/diag/trace.h"

float GuiFaderKnobCentre(const GuiFader& f, float value) {
    float p = value;
    if (f.steps == -1) p = (value + 1) / 2;
    else if (f.steps > 0) p = value / float(f.steps);
    return p * (f.x2 - f.x1);
}

BOOL GuiDrawControl(int, int, BOOL) {
    TraceNotBuilt("GuiDrawControl");
    return TRUE;
}

BOOL GuiDrawPanel(int slot, BOOL) {
    if (slot < 0 || slot >= GUI_PANEL_SLOTS) return FALSE;
    TraceNotBuilt("GuiDrawPanel");
    return TRUE;
}
