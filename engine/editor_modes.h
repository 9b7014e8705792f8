// The editor modes' rendering road: the single-effect editor, the groups editor and the
// lines editor (the show: LINE 1 and LINE 2 by the crossfader, composed through the MIXLINE
// or blended directly when it is empty), the master panel that renders the MIXLINE, the
// flattening of a line into an effect list, and the line compositor. Render thread only.
#pragma once

#include "runtime/types.h"

constexpr int PANEL_MODE_DRAW = 7;

extern int g_mixEmpty;            // the MIXLINE has no items (set by the frame)
// g_lineTimeFactor (pipes/pipes_frame.h): the frame step's factor per line.
extern float g_composeAlign;      // "g_texalign" / width of the first pair-A target
extern const int g_lineFirstSlot[3];  // 0, 6, 4

// Flattens line u (0, 1, 2) into the effect list; FALSE when the list or its reset points
// overflowed (what fitted is kept).
BOOL LineFlatten(int u);

// The panels' controls: MODE_INIT builds them, PANEL_MODE_DRAW draws them (the panel GUI
// fills these; null builds and draws nothing).
struct EditorPanelControls {
    BOOL (*lines)(int mode);
    BOOL (*groups)(int mode);
    BOOL (*master)(int mode);
    BOOL (*effectEdit)(int mode);
};
extern EditorPanelControls g_editorPanelControls;

BOOL PanelEffectEdit(int mode);
BOOL PanelGroups(int mode);
BOOL PanelLines(int mode);
BOOL PanelMaster(int mode);
BOOL LineCompose(int src, int dst);
