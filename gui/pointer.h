// The GUI pointer: moved by the mouse's relative motion with a speed-dependent gain,
// clamped to the GUI space; its clicks dispatched to the control under it, held buttons
// repeated and faders dragged. Render thread only.
#pragma once

#include <cstdint>

#include "gui/controls.h"  // g_mouseX, g_mouseY, g_mouseButtons
#include "runtime/types.h"

extern int g_mouseMoved;          // the pointer moved this frame
extern int g_mouseLeftDown, g_mouseRightDown;
extern int g_mouseFreshPress;     // set only while a press itself is dispatched
extern float g_mouseDeltaX, g_mouseDeltaY;  // the pointer's motion over the last frame
extern int g_mouseFine;           // motion x 0.1

// Mouse event offsets.
constexpr uint32_t MOUSE_OFS_X = 0, MOUSE_OFS_Y = 4, MOUSE_OFS_LEFT = 12, MOUSE_OFS_RIGHT = 13;
constexpr uint32_t MOUSE_REPEAT_FIRST_MS = 200, MOUSE_REPEAT_NEXT_MS = 50;
constexpr uint32_t MOUSE_DOUBLE_CLICK_MS_GUI = 200;

// The held button that repeats its click, and the drag of a fader.
struct GuiPointerState {
    uint32_t repeatButton;  // 0 none, MOUSE_OFS_LEFT or MOUSE_OFS_RIGHT
    uint32_t repeatTime;    // ms of the last press or repeat
    uint32_t repeatDelay;
    int firstDragFrame;     // the press's own frame of a drag
    float lastDrag;         // the last pointer value of a wrapping field's drag
    int axis;               // the rotation axis of a wrapping field being dragged (field - 13)
    float* dragMirror;      // the dragged fader's mirror and reference, for the rotation callbacks
    uint32_t dragRef;
    uint32_t lastPressTime; // for the double click
    int pressCount;         // presses seen (the first has nothing before it)
    int clickFileSel;       // the file selector whose item the last click chose, -1 none
    float dragDelta;        // the turn of the last drag step or typed delta of a wrapping field
};
extern GuiPointerState g_pointer;

// Back to the start-up state: the pointer at (512, 384), no buttons, no repeat, no drag.
void GuiPointerReset();
// Reads the frame's mouse events, then repeats the held button and drags the fader; FALSE
// when a dispatched click fails.
BOOL GuiInputFrame();
// The same on the events already read into g_mouseEvents.
BOOL GuiInputEvents();
// The frame's buffered mouse events into motion, buttons and clicks.
BOOL GuiMouseRead();
// One click at the pointer (-1, -1), or at (x, y) with the pointer put back afterwards.
BOOL GuiOnClick(float x, float y);
// One frame of the dragged fader.
void GuiFaderDrag();
// The speed-dependent gain on one axis: d units moved in dt seconds.
float GuiPointerGain(float d, float dt);
// A file selector's double click (the file browser fills it); null does nothing.
extern BOOL (*g_fileSelDoubleClick)(int fileSel);
