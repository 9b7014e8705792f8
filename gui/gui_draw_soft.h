// The GUI-window back end of the GUI primitives: the GUI draws in software into the locked
// 640 x 480 surface of the separate GUI window (SurfaceId -7). Sprites are scaled copies
// from the locked atlas or font, tinted by their colour (inverted glyphs from the
// complemented texture); rectangles are outlines; the
// pointer is a sprite whose 16 x 16 pixels underneath are kept and put back at the start
// of the next pass, so the window needs no full redraw for the pointer to move.
#pragma once

#include "gui/gui_draw.h"

const GuiDrawBackend& GuiSoftwareBackend();
// Set when the GUI surface could not be locked for a pass (the pass then draws nothing).
extern int g_guiSurfaceLost;

// The pixels under the pointer: saved before the pointer is drawn, put back at the start
// of the next pass. Both need the GUI surface locked (inside a pass).
void GuiCursorSave();
void GuiCursorRestore();
