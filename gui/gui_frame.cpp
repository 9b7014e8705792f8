// The GUI space and the per-frame GUI pass, in the order the panels overlap: page panel,
// main panel and tab bar, the question, the pop-ups, an open list on top, the pointer.
#include <algorithm>

#include "device/d3d_device.h"
#include "device/display.h"
#include "effects2d/fx_device.h"
#include "engine/editor_modes.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/render_targets.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "gui/gui_draw.h"
#include "gui/fader_pages.h"
#include "gui/later_steps.h"
#include "gui/line_panels.h"
#include "gui/pages.h"
#include "gui/pointer.h"
#include "platform/diag/trace.h"

float g_guiScaleX = 1, g_guiScaleY = 1;
float g_guiInvScaleX = 1, g_guiInvScaleY = 1;
int g_guiWidth = 1024, g_guiHeight = 768;
int g_guiTarget = SURF_BACK;
int g_guiWindowOn = 0;
int g_guiHidden = 0;
namespace {
int g_guiBaseOpen = 0;  // start-up: permanent panels are still being built
}  // namespace

BOOL GuiSpaceInit(int atlas) {
    GuiControlsReset();  // the character cell is fixed: 6 x 1.6 by 10 x 1.6 units
    g_mouseX = 512, g_mouseY = 384;
    g_panelMode = g_guiCurrentPage = 3;  // an empty show opens in the lines editor
    g_redrawAll = 1;
    g_guiWidth = g_guiWindowOn ? 640 : g_renderWidth;
    g_guiHeight = g_guiWindowOn ? 480 : g_renderHeight;
    if (g_guiWidth <= 0 || g_guiHeight <= 0) return FALSE;
    g_guiScaleX = static_cast<float>(g_guiWidth) / 1024.0f;
    g_guiScaleY = static_cast<float>(g_guiHeight) / 768.0f;
    g_guiInvScaleX = 1.0f / g_guiScaleX;
    g_guiInvScaleY = 1.0f / g_guiScaleY;
    g_guiTarget = SURF_BACK;
    g_guiAtlasSlot = atlas;
    g_guiFontSlot = g_texCharset;
    return TRUE;
}

BOOL GuiPermanentPanelsInit() {
    LinePanelsInstall();  // the master panel, built next, brings the lines and groups pages
    if (!GuiMainPanel(MODE_INIT) || !PanelSources(MODE_INIT)) return FALSE;
    if (!PanelScript(MODE_INIT)) return FALSE;
    if (!PanelSystem(MODE_INIT) || !PanelSceneRecorder(MODE_INIT)) return FALSE;
    GuiPanelBaseSave();  // page panels are cut back to here
    g_guiBaseOpen = 1;
    return TRUE;
}

// The start-up's parameter panel comes after every permanent panel (the master panel too):
// the panel base moves up to include them, once.
BOOL GuiParamPanelBuild(int) {
    if (g_guiBaseOpen && !ParmPanelTypeListBuild()) return FALSE;
    if (g_guiBaseOpen) GuiPanelBaseSave();
    g_guiBaseOpen = 0;
    EditorsInstallHooks();
    return ParmPanelRebuild();
}

// The GUI opens on the lines page, entered as its tab enters it once the start-up show is
// built: the page's rows take clicks and its editor shows the line's current item.
BOOL GuiOpenFirstPage() { return GuiSetPage(3); }

namespace {

BOOL PagePanelDraw() {
    switch (g_panelMode) {
        case 1: return PanelEffectEdit(PANEL_MODE_DRAW);
        case 2: PanelGroups(PANEL_MODE_DRAW); break;
        case 3: PanelLines(PANEL_MODE_DRAW); break;
        case 4: PanelSceneRecorder(PANEL_MODE_DRAW); break;
        case 5: PanelScript(PANEL_MODE_DRAW); break;
        case 6: PanelPipesArrays(PANEL_MODE_DRAW); break;
        case 7: PanelSystem(PANEL_MODE_DRAW); break;
        case 10: PanelSources(PANEL_MODE_DRAW); break;
        case 11: PanelMaster(PANEL_MODE_DRAW); break;
        default: break;
    }
    return TRUE;
}

// Everything between begin- and end-scene; FALSE at the first failing draw.
BOOL Pass() {
    if (g_pickedUpFader >= 0 && !PickedUpFaderDraw()) return FALSE;
    if (!g_padOpen && !g_trackballOpen && g_mouseMoved) GuiHoverUpdateFromTop();
    if (!PagePanelDraw()) return FALSE;
    if (!EditorsDraw()) return FALSE;
    if (!GuiMainPanel(PANEL_MODE_DRAW)) return FALSE;
    if (!GuiDrawTabBar()) return FALSE;
    if (g_yesNo.fn && !GuiYesNoDraw()) return FALSE;
    if (g_saveNameOpen) {
        if (!GuiDrawRect(195, 500, 725, 700, 0x0000FF, 1.0f) || !SaveNamePopupDraw()) return FALSE;
    }
    if (g_valueEditor.open && !ValueEditDrawButtons()) return FALSE;
    if (!GuiDrawOpenListOnTop()) return FALSE;
    if (g_valueEditor.open && !ValueEditDrawFader()) return FALSE;
    if (g_padOpen && !PadDraw()) return FALSE;
    if (g_trackballOpen && !TrackballDraw()) return FALSE;
    return GuiDrawCursor();
}

}  // namespace

BOOL GuiRender() {
    Trace("    GuiRender");
    if (g_guiHidden) return TRUE;
    if (!D3DBeginScene()) return FALSE;
    GuiHoldBegin();
    const BOOL passed = GuiBeginSprites() && Pass();
    const BOOL drawn = GuiHoldEnd() && passed;
    GuiEndSprites();
    const BOOL ended = D3DEndScene();  // a scene that was begun is always ended
    return drawn && ended ? TRUE : FALSE;
}

