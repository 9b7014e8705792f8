// How the editors plug into the control layer and the line editor: the role actions of the
// effect-type, pipe-type and pipe-instance lists and of the lines and groups pages' lists,
// the right clicks that add an effect to the line, open a group or follow a pipe, the value
// pop-up's opening, the file-slot loader and the key blend, and the drawing of everything
// built above the panel base.
#include <cstdio>

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/versions.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "gui/later_steps.h"
#include "gui/line_panels.h"
#include "gui/pages.h"
#include "pipes/pipe_network.h"
#include "platform/diag/trace.h"
#include "gui/gui_draw.h"
#include "gui/keyboard.h"
#include "gui/pointer.h"
#include "render3d/navigation.h"
#include "runtime/vis.h"

namespace {

// Roles of panels not built yet report themselves as the control layer does without a hook.
void RoleNotBuilt(int role) {
    static char text[32];
    std::snprintf(text, sizeof text, "list role %d", role);
    TraceNotBuilt(text);
}

void RoleAction(int list, int item) {
    GuiList* l = GuiListAt(list);
    if (!l || item < 0 || item >= l->count) return;
    switch (l->role) {
        case LIST_EFFECT_TYPES: ParmPanelSelectType(static_cast<int>(l->data[item])); break;
        case LIST_PIPE_TYPES:
            g_pipeEditor.type = static_cast<int>(l->data[item]);
            g_pipeEditor.hasPipes = 0;
            PipePanelShow();
            break;
        case LIST_PIPE_INSTANCES:
            PipePanelSelectPipe(static_cast<int>(l->data[item]));
            g_pipeEditor.hasPipes = 1;
            PipePanelShow();
            break;
        default:
            if (!LinePanelsRoleAction(list, item)) RoleNotBuilt(l->role);
            break;
    }
}

// A pipe's page from its scope word.
int PipePageOfScope(uint32_t scope) {
    if (scope & 0xFFFFu) return -2;
    if (scope & 0x00FF0000u) return -3;
    if (scope & 0x0F000000u) return -4;
    return -1;
}

BOOL RightClick(int list, int item) {
    GuiList* l = GuiListAt(list);
    if (!l || item < 0 || item >= l->count) return TRUE;
    switch (l->role) {
        case LIST_EFFECT_TYPES:
            // The type is in the edit template now: a copy goes into the current line.
            if (LineAddEffect() != TRUE) return TRUE;
            return ParmPanelRebuild();
        case LIST_PIPE_SELECT: {
            const int pipe = static_cast<int>(static_cast<int32_t>(l->data[item]));
            if (!PipeIsLive(pipe)) return TRUE;
            const uint32_t scope = g_pipes[pipe].scope;
            GuiSetPage(PipePageOfScope(scope));
            PipePanelSelectPipe(pipe);
            g_pipeEditor.hasPipes = 1;
            return PipePanelShow();
        }
        default:
            if (!LinePanelsRightClick(list, item)) RoleNotBuilt(l->role);
            return TRUE;
    }
}

BOOL OwnFaderClick(int fader, float) {
    return fader == g_valueEditor.padFader || fader == g_valueEditor.trackballFader ? TRUE : FALSE;
}

void EditPanelChanged() { EditorsRebuild(); }

void CloseValueEditor() {
    if (g_valueEditor.open) ValueEditHide();
}

// The records of the effect or pipe that the editors show are about to go: nothing may keep
// pointing into them until the next rebuild.
void EffectFreeing(int index) {
    if (index >= 0 && index == g_parmPanel.effect) ParmPanelRelease();
    Nav3dForget(index);
}
void PipeFreeing(int index) {
    if (index >= 0 && index == g_pipePanel.current) {
        g_pipePanel.current = -1;
        ParmPanelRelease();
    }
}

void PipeListRefill() { PipeInstListFill(-1); }

// What the 3D navigation reads from the panel: the text focus, the pointer and the trackball.
bool NavTextFocus() { return GuiTextEntryActive(); }
bool EscapeKeptByGui() { return GuiTextEntryActive() || g_nav3d.mode != 0; }
void NavMouse(float* dx, float* dy, int* left) {
    *dx = g_mouseDeltaX, *dy = g_mouseDeltaY;
    *left = g_mouseLeftDown;
}
void NavTrackball(RotVec* target, const RotVec* orientation) {
    const float now[2] = {g_mouseX, g_mouseY}, before[2] = {g_mouseX - g_mouseDeltaX, g_mouseY - g_mouseDeltaY};
    float p0[2], p1[2];
    GuiArcballMap(before, p0);
    GuiArcballMap(now, p1);
    GuiArcballRotate(target, p0, p1, FALSE, orientation);
}
void PipePanelShowHook() {
    if (g_panelMode == 6) PipePanelShow();
}

}  // namespace

BOOL EditorsRebuild() {
    if (g_panelMode == 6) return PipePanelShow();
    if (g_panelMode >= 1 && g_panelMode <= 3) return ParmPanelRebuild();
    return TRUE;
}

void EditorsInstallHooks() {
    // The value editor's edit shows and takes the editor's own text, which the drag writes.
    GuiValueEditor& v = g_valueEditor;
    if (v.edit >= 0 && v.edit < g_guiCount.edits) {
        GuiEditFree(v.edit);
        g_guiEdits[v.edit].buffer = v.text;
        g_guiEdits[v.edit].maxLength = static_cast<int32_t>(sizeof v.text);
    }
    g_guiHooks.listRoleAction = RoleAction;
    g_guiHooks.listRightClick = RightClick;
    g_guiHooks.valueEditorOpen = ValueEditShow;
    g_guiHooks.valueEditorClose = CloseValueEditor;
    g_guiHooks.padFaderClick = OwnFaderClick;
    g_lineGui.editPanelChanged = EditPanelChanged;
    g_pipeEditor.listRefill = PipeListRefill;
    g_pipeEditor.panelShow = PipePanelShowHook;
    g_fileSlotLoad = ParamFileSlotLoad;
    g_paramKeyBlend = VersionKeyBlend;
    g_effectFreeing = EffectFreeing;
    g_pipeFreeing = PipeFreeing;
    g_nav3dGui = Nav3dGuiHooks{NavTextFocus, NavMouse, NavTrackball};
    g_visEscapeKept = EscapeKeptByGui;
}

BOOL EditorsDraw() {
    if (g_panelMode == 1 && g_parmPanel.typeList >= 0 && !GuiDrawControl(GUI_LIST, g_parmPanel.typeList, TRUE))
        return FALSE;
    const int32_t GuiCounts::*tables[] = {&GuiCounts::faders, &GuiCounts::bars,    &GuiCounts::labels,
                                          &GuiCounts::edits,  &GuiCounts::buttons, &GuiCounts::tabs,
                                          &GuiCounts::lists};
    for (int kind = GUI_FADER; kind <= GUI_LIST; ++kind) {
        auto field = tables[kind - GUI_FADER];
        for (int i = g_guiPanelBase.*field; i < g_guiCount.*field; ++i)
            if (i >= 0 && !GuiDrawControl(kind, i, TRUE)) return FALSE;
    }
    return TRUE;
}
