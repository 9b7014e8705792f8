// The editors of the panel GUI: the automatic parameter editor of the effect under edit
// (pages 1, 2 and 3, built above the panel base from its type's panel rows), the effect-type
// list beside it on page 1, the version panel, the value pop-up with the two-axis pad and
// the trackball, and the pipe editor of the four pipe pages. Every pointer a control binds
// is derived again from the records on each rebuild; a rebuild follows every change of the
// effect under edit, so no control outlives its record. Render thread only.
#pragma once

#include <cstdint>

#include "engine/param.h"
#include "gui/controls.h"
#include "runtime/types.h"

// The parameter editor as last built.
struct ParmPanelState {
    int effect;          // the effect shown, -1 none
    uint32_t refBase;    // the reference every control carries (GUI_NO_REF in editor mode 1)
    int paramCounter;    // parameters built so far
    int typeList;        // the effect-type list on page 1 (list index), -1 none
    int32_t typeChoice;  // its bound item
    char filePath[PATH_SIZE];  // the file selectors' chosen path
    int firstFader, firstButton, firstList;  // where the editor's records start
};
extern ParmPanelState g_parmPanel;
constexpr float PARM_TYPE_LIST_X = 830, PARM_TYPE_LIST_Y = 40;  // page 1: beside the editor
constexpr int PARM_TYPE_LIST_ROWS = 28;

BOOL ParmPanelBuild(float x, float y, int effect);
// The editor's "NAV" and "MOUSE" buttons of a 3D instance: navigation of effect `user` on
// and off, and its mouse steering.
BOOL ParmPanelNavCb(uint32_t user);
BOOL ParmPanelNavMouseCb(uint32_t user);
// The effect-type list: a page-1 control below the panel base, built once at start-up.
BOOL ParmPanelTypeListBuild();
BOOL ParmPanelSelectType(int type);
// The hooks of the editors into the control layer and the line editor (start-up).
void EditorsInstallHooks();
// The editors of the page shown built again (the pipe page rebuilds both of its editors).
BOOL EditorsRebuild();
// Draws every control built above the panel base (editors, pipe panel, fader page).
BOOL EditorsDraw();

// The reference base of the editor for the current editor mode and effect.
uint32_t ParmPanelRefBase(int effect);

// The rotation a drag step or a typed delta applies to a mirror vector (axis 0..2).
void ParmPanelRotate(float* mirror, int axis, float delta);

// The version panel of the effect (head == null) or of a file parameter's loaded head.
BOOL VersionPanelBuild(FileVersionBlock* head, float x, float y, uint32_t refBase, int param);
// File-slot players of a file-list parameter (user data: parameter | file selector << 8).
BOOL ParamFileSlotLoad(FileSlotBlock* block, int k);
BOOL ParamFileSlotBrowse(uint32_t user);
BOOL ParamFileSlotAssign(uint32_t user);

// The value pop-up, pad and trackball.
void ValueEditShow(int fader);
BOOL GuiPadOpenEffectParam(uint32_t code);
BOOL GuiPadOpenPipeParam(uint32_t code);
BOOL GuiPadOpenPipeTypeParam(uint32_t code);
BOOL GuiTrackballOpenEffectParam(uint32_t code);
BOOL GuiTrackballOpenPipeParam(uint32_t code);
struct GuiPadState {
    float* target;   // two floats: x, then y
    int steps;       // -1 both axes bipolar
    uint32_t ref;
};
struct GuiTrackballState {
    int kind;        // 0 effect, 1 pipe
    int slot;        // the parameter's state slot k
    float last[2];   // the last disc point
    uint32_t ref;
};
extern GuiPadState g_pad;
extern GuiTrackballState g_trackball;
extern float g_valueCopy;  // the "CPY" word
float* TrackballTarget();  // the vector the trackball turns, null none
// One frame of the pad's or the trackball's own fader under the pointer (first: the press).
void GuiPadTrackballDrag(int fader, int first);

// The pipe editor.
BOOL PipePanelShow();
BOOL PipePanelRefreshCb(uint32_t);
BOOL PipeInstListSelect();
BOOL PipeInstListFill(int keep);
BOOL PipeInstListRefill();
// The pipe becomes the current one (its place in the evaluation order); the instance list's
// items carry pipe indices.
void PipePanelSelectPipe(int pipe);
BOOL PipeDimListFill();
BOOL PipeDimSelectNotify(uint32_t);
struct PipePanelState {
    int selected;      // a pipe is shown (editor) rather than the chooser
    int current;       // the current pipe's index, -1 none
    int panelIndex;    // 0 chooser, 1..4 by dims 1, 2, 3, 6
    int instList, typeList, dimList, countList, nameEdit;  // record indices, -1 none
    int32_t dimChoice, typeChoice, instChoice;
    int recordRow;     // the recording target's row, -1 none
    char lengthText[32], timeText[32], maxTimeText[32];
    char dimText[8], arrayText[16];
};
extern PipePanelState g_pipePanel;
// The grey level of a pipe's activity in the instance list.
uint32_t PipeActivityColour(float activity);
