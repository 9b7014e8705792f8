// The three line loader slots: nine controls each (folder fader, "SAVE", "SWD", "L O A D",
// the path label, the file selector, the two digit faders, the note edit), placed, stacked,
// spread, shown and hidden together.
#include <cstdio>
#include <cstring>

#include "engine/lines.h"
#include "gui/controls.h"
#include "gui/file_selector.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "runtime/files.h"

// Builds each line's loader controls and then treats them as one block. GuiLoaderSlotBuild adds
// the parts and notes the gui row of each; moving, hiding and showing go through these rows,
// whatever kind of control stands behind them. A slot therefore has to be built before it can be
// placed. Stacking puts all slots on one spot, spreading sets them next to each other.
GuiLoaderSlot g_loaderSlots[LOADER_SLOTS] = {};

namespace {

// Indexes the rows array of a slot. PARTS is the number of entries and bounds the loops, so a new
// part goes before it and needs room in rows.
enum Part { FOLDER, SAVE, SAVE_AS, LOAD, PATH, FILES, TENS, UNITS, NOTE, PARTS };

bool SlotOk(int slot) { return slot >= 0 && slot < LOADER_SLOTS; }

void SetVisible(int slot, int part, int visible) {
    if (GuiControl* r = GuiRowAt(g_loaderSlots[slot].rows[part])) r->visible = visible;
}

// The folder part of a path, up to and including its last backslash.
void FolderOf(const char* path, char* out, size_t size) {
    const char* cut = strrchr(path, '\\');
    // The backslash is kept: "a\b.lin" gives "a\", and a name without a folder gives an empty
    // string. A longer folder is cut to leave room for the ending zero, so size must be at least
    // 1.
    const size_t n = cut ? static_cast<size_t>(cut - path + 1) : 0;
    const size_t k = n < size - 1 ? n : size - 1;
    memcpy(out, path, k);
    out[k] = 0;
}

}  // namespace

BOOL GuiMoveRowBy(int row, float dx, float dy) {
    GuiControl* r = GuiRowAt(row);
    if (!r) return FALSE;
    const int i = r->index;
    // Points at the record's x1, and origin[1] below reads the float after it. This holds only
    // while y1 directly follows x1 in each of these record types.
    const float* origin = nullptr;
    int oneRow = 0;
    switch (r->kind) {
        case GUI_FADER: origin = GuiFaderAt(i) ? &g_guiFaders[i].x1 : nullptr; break;
        case GUI_LABEL: origin = i >= 0 && i < g_guiCount.labels ? &g_guiLabels[i].x1 : nullptr; break;
        case GUI_EDIT: origin = i >= 0 && i < g_guiCount.edits ? &g_guiEdits[i].x1 : nullptr; break;
        case GUI_BUTTON: origin = i >= 0 && i < g_guiCount.buttons ? &g_guiButtons[i].x1 : nullptr; break;
        case GUI_TAB: origin = i >= 0 && i < g_guiCount.tabs ? &g_guiTabs[i].x1 : nullptr; break;
        case GUI_LIST:
            origin = GuiListAt(i) ? &g_guiLists[i].x1 : nullptr;
            oneRow = 1;
            break;
        default:  // a row without a record
            // Here the row's own rectangle is all there is to move. The other kinds go through
            // GuiMoveControl, which takes the new position rather than the distance.
            r->x1 += dx, r->x2 += dx, r->y1 += dy, r->y2 += dy;
            return TRUE;
    }
    if (!origin) return FALSE;
    return GuiMoveControl(r->kind, i, origin[0] + dx, origin[1] + dy, oneRow);
}

BOOL GuiLoaderSlotBuild(int slot, float x, float y) {
    if (!SlotOk(slot)) return FALSE;
    GuiLoaderSlot& s = g_loaderSlots[slot];
    // A path that is already set is kept; only an empty one starts at the lines folder.
    if (!s.path[0]) snprintf(s.path, sizeof s.path, "%s", g_linesPath);
    // Minus one means nothing is loaded yet, and the red marks on the digit faders are left out.
    s.loadedTens = s.loadedUnits = -1;
    const uint32_t user = static_cast<uint32_t>(slot);
    int* rows = s.rows;
    // Gives the row the next added control will get, so each part notes its row and record index
    // before its own add.
    auto row = [] { return g_guiCount.rows; };
    rows[FOLDER] = row(), s.folderFader = g_guiCount.faders;
    if (!GuiAddFader(x, y, x + 150, y + 25, &s.folder, 0, 9, nullptr, ShowSlotLineFolderSelect, user, GUI_NO_REF))
        return FALSE;
    rows[SAVE] = row(), s.save = g_guiCount.buttons;
    if (!GuiAddButton(x, y + 30, x + 70, y + 54, "SAVE", ShowSlotSaveLine, user, GUI_NO_REF)) return FALSE;
    rows[SAVE_AS] = row(), s.saveAs = g_guiCount.buttons;
    if (!GuiAddButton(x + 155, y + 30, x + 195, y + 54, "SWD", ShowSlotSaveLineAsCb, user, GUI_NO_REF)) return FALSE;
    rows[LOAD] = row(), s.load = g_guiCount.buttons;
    if (!GuiAddButton(x, y + 60, x + 150, y + 84, "L O A D", ShowSlotLoadLineCb, user, user)) return FALSE;
    rows[PATH] = row(), s.pathLabel = g_guiCount.labels;
    // Under "L O A D", not behind it, so the file name shows.
    if (!GuiAddLabel(x, y + 84, x + 193, -1, s.path, 1, 1)) return FALSE;
    char folder[PATH_SIZE];
    FolderOf(s.path, folder, sizeof folder);
    // Two different indices: fileSel keeps the selector's place among the lists, while sel is its
    // place among the file selectors, which the scan and selection below need.
    rows[FILES] = row(), s.fileSel = g_guiCount.lists;
    const int sel = g_guiCount.fileSels;
    // Slot 2 looks for ".mix" files, the other two for ".lin".
    if (!GuiAddFileSel(x, y + 80, 16 * g_charW, 10, folder, 1, slot == 2 ? " .mix" : " .lin", s.path,
                       ShowSlotListLineName, user, 0))
        return FALSE;
    GuiFileSelScan(sel);
    GuiFileSelSelect(sel, s.path);
    rows[TENS] = row(), s.tensFader = g_guiCount.faders;
    if (!GuiAddFader(x, y + 100, x + 150, y + 120, &s.tens, 0, 9, nullptr, ShowSlotListLineName, user, GUI_NO_REF))
        return FALSE;
    rows[UNITS] = row(), s.unitsFader = g_guiCount.faders;
    if (!GuiAddFader(x, y + 125, x + 150, y + 145, &s.units, 0, 9, nullptr, ShowSlotListLineName, user, GUI_NO_REF))
        return FALSE;
    rows[NOTE] = row(), s.noteEdit = g_guiCount.edits;
    return GuiAddEdit(x, y + 150, s.note, sizeof s.note, 20, 6, nullptr, 0, 0);
}

void GuiLoaderSlotPlace(int slot, float x, float y) {
    if (!SlotOk(slot)) return;
    const GuiLoaderSlot& s = g_loaderSlots[slot];
    const GuiControl* folder = GuiRowAt(s.rows[FOLDER]);
    if (!folder) return;
    // Measured once, before anything moves: the folder fader is the first part to shift, and its
    // x1 changes with it. From 700 to 100 gives dx = -600 for every part, so the layout inside the
    // slot is kept.
    const float dx = x - folder->x1, dy = y - folder->y1;
    for (int part = 0; part < PARTS; part++) GuiMoveRowBy(s.rows[part], dx, dy);
}

// A negative slot means all of them, here and in GuiLoaderSlotsShow.
void GuiLoaderSlotsHide(int slot) {
    for (int s = 0; s < LOADER_SLOTS; s++)
        if (slot < 0 || slot == s)
            for (int part = 0; part < PARTS; part++) SetVisible(s, part, 0);
}

void GuiLoaderSlotsShow(int slot) {
    for (int s = 0; s < LOADER_SLOTS; s++) {
        if (slot >= 0 && slot != s) continue;
        // The file selector stays hidden unless the folder fader stands at 9, so it is decided
        // separately from the other parts.
        for (int part = 0; part < PARTS; part++) SetVisible(s, part, part == FILES ? 0 : 1);
        if (g_loaderSlots[s].folder == 9) SetVisible(s, FILES, 1);  // the script's folder
    }
}

// The slots overlap completely here, so they are readable only while a single one is shown.
void GuiLoaderSlotsStack() {
    for (int s = 0; s < LOADER_SLOTS; s++) GuiLoaderSlotPlace(s, 830, 525);
}

// From left to right the order is 0, 2, 1, with slot 2 between the two lines.
void GuiLoaderSlotsSpread() {
    GuiLoaderSlotPlace(0, 100, 525);
    GuiLoaderSlotPlace(1, 830, 525);
    GuiLoaderSlotPlace(2, 410, 525);
}
