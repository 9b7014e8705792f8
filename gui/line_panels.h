// The controls of the lines page, the groups page and the master panel: the item and group
// lists, the line buttons, "Remove", "L::reset", the version and clipboard buttons, the group
// slot, and the master's crossfader, wheel and level faders. Built once at start-up on their
// own pages; the engine reaches them through g_editorPanelControls. Render thread only.
#pragma once

#include "runtime/types.h"

// Virtual x of the parameter editor's column that the version buttons stand beside.
constexpr float LINE_PANEL_EDITOR_X = 308;

struct LinePanels {
    // Lines page (3).
    int itemList;           // role 74: the current line's items
    int linesCrossfader;    // the page's own crossfader
    int lineButtons[3];     // "1", " 2 ", "MIX"
    // Groups page (2).
    int groupEffectList;    // role 73: the current group's effects
    int groupList;          // role 79: the current line's six groups (a drop-down)
    int groupsItemList;     // role 74: the current line's items, as on the lines page
    int groupRow;           // the groups list's selection (0..5)
    int groupFileSel;
    char groupFolderText[264];
    char groupNote[128];
    int groupLineButtons[3];
    // Master panel (11).
    int crossfader;
    int wheel;              // the jog: held away from the centre it moves the crossfader
    float jogValue;
    int masterLineButtons[3];  // "1", " 2 ", "KAMU!!!"
    int fadeOut, masterVolume, guiAlpha, timescale[2];
    int shownLine;  // the line the lists show
    int built;
};
extern LinePanels g_linePanels;

// Fills the engine's hooks and the line editor's list refill (the permanent panels' start-up).
void LinePanelsInstall();
// Refills the item, group and group-effect lists from the current line and group.
void LinePanelsRefill();
// The list roles of the lines and groups pages: left click (after the selection was
// written) and right click. Return false for a list that is not theirs.
bool LinePanelsRoleAction(int list, int item);
bool LinePanelsRightClick(int list, int item);
// The thumbnail and digits of each line's loaded slot, over its loader slot.
BOOL LineSlotDisplay();
