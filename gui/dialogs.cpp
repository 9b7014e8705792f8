// The yes/no question, the save-error banner, hover and activation, and the open list
// drawn on top of everything.
#include <cstring>
#include <initializer_list>

#include "device/d3d_device.h"
#include "gui/controls.h"
#include "gui/gui_draw.h"
#include "gui/pages.h"
#include "engine/lines.h"
#include "runtime/errors.h"

// Carries a yes/no question from asking to answer: GuiYesNoAsk stores the callback and position,
// GuiYesNoDraw paints the box and makes its rows hittable, and GuiYesNoAnswerCb runs the callback
// on yes and hides the rows again. A callback that fails raises g_saveError, which
// GuiSaveErrorBanner then draws in a scene of its own. The remaining functions pick the hovered
// and active rows through the control table and paint marks or the open list over the panels.
GuiYesNo g_yesNo = {nullptr, 0, 820, 600, 1};
int g_saveError = 0;

namespace {

void SetVisible(int row, int visible) {
    if (GuiControl* r = GuiRowAt(row)) r->visible = visible;
}

void YesNoRowsVisible(int visible) {
    const GuiMainHandles& h = g_mainHandles;
    if (h.yesNoLabel >= 0 && h.yesNoLabel < g_guiCount.labels) SetVisible(g_guiLabels[h.yesNoLabel].control, visible);
    for (int b : {h.yes, h.no})
        if (b >= 0 && b < g_guiCount.buttons) SetVisible(g_guiButtons[b].control, visible);
}

}  // namespace

void GuiYesNoAsk(GuiCallback fn, uint32_t arg, float x, float y) {
    g_yesNo.fn = fn;
    g_yesNo.arg = arg;
    g_yesNo.x = x;
    g_yesNo.y = y;
    g_redrawAll = 1;
}

BOOL GuiYesNoAnswerCb(uint32_t answer) {
    const GuiCallback fn = g_yesNo.fn;
    g_yesNo.fn = nullptr;  // answered: a continuation that asks again opens a new question
    if (answer == 1 && fn) {
        g_yesNo.idle = 0;
        const BOOL ok = fn(g_yesNo.arg);
        g_yesNo.idle = 1;
        // Anything other than exactly TRUE counts as failure; g_sysError is cleared and the banner
        // flag reports it instead.
        if (ok != TRUE) {
            g_sysError = 0;
            g_saveError = 1;
        }
    }
    // If the callback asked a new question, fn is set again and the rows stay visible for it.
    if (!g_yesNo.fn) YesNoRowsVisible(0);
    // Hidden rows no longer take hits, so the hovered row is worked out afresh.
    GuiHoverUpdate();
    g_redrawAll = 1;
    return TRUE;
}

BOOL GuiYesNoDraw() {
    if (!GuiDrawRect(g_yesNo.x, g_yesNo.y, g_yesNo.x + 200, g_yesNo.y + 75, 0xFF0000, 1.0f)) return FALSE;
    YesNoRowsVisible(1);
    const GuiMainHandles& h = g_mainHandles;
    return GuiDrawControl(GUI_LABEL, h.yesNoLabel, TRUE) && GuiDrawControl(GUI_BUTTON, h.yes, TRUE) &&
           GuiDrawControl(GUI_BUTTON, h.no, TRUE);
}

BOOL GuiDrawSaveError() {
    static const char kText[] = "Error,save elsewhere!";
    const float len = static_cast<float>(strlen(kText));
    if (!GuiDrawRect(100, 364, 924, 404, 0x000000, 0)) return FALSE;
    // Subtracts half the width at four times the character width: 21 characters give 403.2, so the
    // text starts at 108.8 and is centred on 512.
    return GuiDrawText(512 - len * g_charW * 2, 384 - 2 * g_charH, kText, 64, 0xFF0000, 4, 1, FALSE);
}

BOOL GuiSaveErrorBanner() {
    if (!g_saveError) return TRUE;
    if (!D3DBeginScene()) return FALSE;
    const BOOL drawn = GuiBeginSprites() && GuiDrawSaveError();
    // The scene is ended even when drawing failed, because it was begun.
    const BOOL ended = D3DEndScene();
    return drawn && ended ? TRUE : FALSE;
}

BOOL GuiMarkCurrentLine(int panel) {
    if (panel < 0 || panel >= GUI_PANEL_SLOTS) return FALSE;
    const int line = g_curLineIndex < 0 ? 0 : g_curLineIndex > 2 ? 2 : g_curLineIndex;
    const GuiControl* r = GuiRowAt(g_guiPanelRange[panel].end.rows - 3 + line);
    if (!r) return TRUE;
    return GuiDrawRect(r->x1, r->y1, r->x2, r->y2, 0x00FF00, 0.5f);
}

void GuiHoverUpdate() { g_hoverControl = GuiHitTest(g_guiFirstPageRow); }
void GuiHoverUpdateFromTop() { g_hoverControl = GuiHitTest(0); }

void GuiActivateFirst() {
    g_activeControl = -1;
    g_activeRow = nullptr;
    // Index and row pointer are set together; with no visible row both keep their "none" values.
    for (int i = g_guiFirstPageRow; i < g_guiCount.rows; i++)
        if (g_guiControls[i].visible) {
            g_activeControl = i;
            g_activeRow = &g_guiControls[i];
            break;
        }
    GuiHoverUpdate();
}

BOOL GuiDrawOpenListOnTop() {
    const GuiControl* r = GuiRowAt(g_activeControl);
    if (!r || r->kind != GUI_LIST) return TRUE;
    const GuiList* l = GuiListAt(r->index);
    if (!l || !l->open) return TRUE;
    return GuiDrawControl(GUI_LIST, r->index, GUI_FORCE_ON_TOP);
}
