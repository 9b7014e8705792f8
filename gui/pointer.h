// The GUI pointer: moved by the mouse's relative motion with a speed-dependent gain,
// clamped to the GUI space, and its clicks dispatched. Render thread only.
#pragma once

#include "gui/controls.h"  // g_mouseX, g_mouseY, g_mouseButtons
#include "runtime/types.h"

extern int g_mouseMoved;          // the pointer moved this frame
extern int g_mouseLeftDown, g_mouseRightDown;
extern int g_mouseFreshPress;     // set only while a press itself is dispatched
extern float g_mouseDeltaX, g_mouseDeltaY;  // the pointer's motion over the last frame
extern int g_mouseFine;           // motion x 0.1

// Reads the frame's mouse events; FALSE when a dispatched click fails.
BOOL GuiInputFrame();
// The frame's buffered mouse events into motion, buttons and clicks.
BOOL GuiMouseRead();
// One click at the pointer (-1, -1), or at (x, y) with the pointer put back afterwards.
BOOL GuiOnClick(float x, float y);
// The speed-dependent gain on one axis: d units moved in dt seconds.
float GuiPointerGain(float d, float dt);
