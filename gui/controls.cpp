// The control table: rows, record tables, the adders, moving, the hit test and the counts
// that panels are cut back to.
#include "gui/controls.h"

#include <cstring>

#include "engine/lines.h"
#include "runtime/files.h"

// Keeps each control in two linked layers: a hit row holds rectangle, kind, page and visibility,
// and its index leads to a record in that kind's table, whose control field leads back to the row.
// Areas have no record and bars have no row. The adders check for space first and then append, so
// g_guiCount alone marks the live part of each table. The hit test returns a row, while moving
// starts from a record and drags its row along. GuiPanelBaseSave has to run before the adds that
// GuiPanelCutBack should later drop.
GuiControl g_guiControls[GUI_CONTROL_MAX];
GuiFader g_guiFaders[GUI_FADER_MAX];
GuiBar g_guiBars[GUI_BAR_MAX];
GuiLabel g_guiLabels[GUI_LABEL_MAX];
GuiEdit g_guiEdits[GUI_EDIT_MAX];
GuiButton g_guiButtons[GUI_BUTTON_MAX];
GuiTab g_guiTabs[GUI_TAB_MAX];
GuiList g_guiLists[GUI_LIST_MAX];
GuiFileSel g_guiFileSels[GUI_FILESEL_MAX];
GuiCounts g_guiCount;

GuiPanelRange g_guiPanelRange[GUI_PANEL_SLOTS];
GuiCounts g_guiPanelBase;

int32_t g_guiPage = 0;
int32_t g_activeControl = -1;
GuiControl* g_activeRow = nullptr;
int32_t g_hoverControl = -1;
float g_mouseX = 512, g_mouseY = 384;  // the pointer's rest
int g_mouseButtons = 0;
uint32_t g_listNextColour = GUI_WHITE;
int32_t g_guiRecording = 0;
float g_lastSetValue = 0;
float* g_recordCurrentValue = nullptr;
GuiEditCursor g_editCursor;
// The two -1 entries are the fader and list indices; 0 there would name the first fader or list as
// being dragged.
GuiDragState g_guiDrag{-1, 0, 0, nullptr, 0, -1};
GuiHooks g_guiHooks;

namespace {

// A row for a record; the caller has checked that a row is free.
int AppendRow(float x1, float y1, float x2, float y2, int kind, int index, int visible) {
    int row = g_guiCount.rows++;
    // The page tag is read from g_guiPage at this moment, so a builder sets the page before adding
    // its controls.
    g_guiControls[row] = GuiControl{x1, y1, x2, y2, kind, index, 0, g_guiPage, visible};
    return row;
}

bool RowFree() { return g_guiCount.rows >= 0 && g_guiCount.rows < GUI_CONTROL_MAX; }

bool Free(int count, int max) { return count >= 0 && count < max; }

// A bounded plain copy of a caption: the text is never read as a format.
void CopyCaption(char (&dst)[GUI_CAPTION_SIZE], const char* src) {
    // strncpy writes no terminator when the source fills its limit. Zeroing first and copying at
    // most 31 of the 32 bytes keeps the last byte 0, and a null source leaves an empty caption.
    std::memset(dst, 0, sizeof dst);
    if (src) std::strncpy(dst, src, GUI_CAPTION_SIZE - 1);
}

// Every count must lie between 0 and the live count. A base of 40 rows against 30 live ones is
// refused, because cutting "back" to it would bring dropped rows to life.
bool CountsWithin(const GuiCounts& c, const GuiCounts& now) {
    return c.rows >= 0 && c.rows <= now.rows && c.faders >= 0 && c.faders <= now.faders && c.bars >= 0 &&
           c.bars <= now.bars && c.labels >= 0 && c.labels <= now.labels && c.edits >= 0 && c.edits <= now.edits &&
           c.buttons >= 0 && c.buttons <= now.buttons && c.tabs >= 0 && c.tabs <= now.tabs && c.lists >= 0 &&
           c.lists <= now.lists && c.fileSels >= 0 && c.fileSels <= now.fileSels;
}

}  // namespace

void GuiControlsReset() {
    // Runs before the tables are wiped, since the memset of g_guiEdits erases the only pointers to
    // owned blocks. It walks the whole table, not just the live part, to reach blocks of edits
    // already dropped from the count.
    for (int i = 0; i < GUI_EDIT_MAX; ++i) GuiEditFree(i);
    std::memset(g_guiControls, 0, sizeof g_guiControls);
    std::memset(g_guiFaders, 0, sizeof g_guiFaders);
    std::memset(g_guiBars, 0, sizeof g_guiBars);
    std::memset(g_guiLabels, 0, sizeof g_guiLabels);
    std::memset(g_guiEdits, 0, sizeof g_guiEdits);
    std::memset(g_guiButtons, 0, sizeof g_guiButtons);
    std::memset(g_guiTabs, 0, sizeof g_guiTabs);
    std::memset(g_guiLists, 0, sizeof g_guiLists);
    std::memset(g_guiFileSels, 0, sizeof g_guiFileSels);
    g_guiCount = GuiCounts{};
    for (auto& r : g_guiPanelRange) r = GuiPanelRange{};
    g_guiPanelBase = GuiCounts{};
    g_guiPage = 0;
    g_activeControl = -1;
    g_activeRow = nullptr;
    g_hoverControl = -1;
    g_mouseX = 512, g_mouseY = 384;
    g_mouseButtons = 0;
    g_listNextColour = GUI_WHITE;
    g_guiRecording = 0;
    g_lastSetValue = 0;
    g_recordCurrentValue = nullptr;
    g_editCursor = GuiEditCursor{};
    g_guiDrag = GuiDragState{-1, 0, 0, nullptr, 0, -1};
}

BOOL GuiAddArea(float x1, float y1, float x2, float y2) {
    if (!RowFree()) return FALSE;
    // With no record to point to, the index is just 0 and the row is the whole control.
    AppendRow(x1, y1, x2, y2, GUI_AREA, 0, 1);
    return TRUE;
}

BOOL GuiAddFader(float x1, float y1, float x2, float y2, float* value, float def, int steps, float* mirror,
                 GuiCallback callback, uint32_t user, uint32_t ref) {
    // Both tables are checked before either count moves, so a refusal cannot leave a record
    // without its row.
    if (!RowFree() || !Free(g_guiCount.faders, GUI_FADER_MAX) || steps < -1) return FALSE;
    int index = g_guiCount.faders++;
    int row = AppendRow(x1, y1, x2, y2, GUI_FADER, index, 1);
    // The initialiser is positional: the two zeros are lastDrawn and spare. Only the pointer and
    // the default are stored; *value is not written here.
    g_guiFaders[index] = GuiFader{row, x1, y1, x2, y2, value, def, steps, mirror, callback, 0, user, 0, ref};
    return TRUE;
}

BOOL GuiAddBar(float x1, float y1, float x2, float y2, float* value, int steps) {
    if (!Free(g_guiCount.bars, GUI_BAR_MAX) || steps < -1) return FALSE;
    g_guiBars[g_guiCount.bars++] = GuiBar{x1, y1, x2, y2, value, steps, 0};
    return TRUE;
}

BOOL GuiAddLabel(float x1, float y1, float x2, float y2, const char* text, float scaleX, float scaleY) {
    if (!RowFree() || !Free(g_guiCount.labels, GUI_LABEL_MAX)) return FALSE;
    // Six characters starting at x1 = 100 give 100 + 6 * 9.6 = 157.6; a null text gives zero
    // width. The text is measured only here, so changing the string later leaves the rectangle as
    // it was.
    if (x2 == -1) x2 = x1 + (text ? float(std::strlen(text)) : 0.0f) * g_charW;
    if (y2 == -1) y2 = y1 + g_charH;
    int index = g_guiCount.labels++;
    int row = AppendRow(x1, y1, x2, y2, GUI_LABEL, index, 1);
    g_guiLabels[index] = GuiLabel{row, x1, y1, x2, y2, text, scaleX, scaleY};
    return TRUE;
}

BOOL GuiAddEdit(float x, float y, char* buffer, int maxLength, int columns, int rows, GuiCallback callback,
                uint32_t user, int ownCopy) {
    if (!RowFree() || !Free(g_guiCount.edits, GUI_EDIT_MAX)) return FALSE;
    // maxLength of at least 1 leaves room for the terminator and keeps maxLength - 1 below from
    // going negative. A null buffer is accepted only when the edit makes its own.
    if (maxLength < 1 || columns < 1 || rows < 1 || (!buffer && !ownCopy)) return FALSE;
    char* text = buffer;
    if (ownCopy) {
        // Allocated before any count changes, so a failed allocation returns with the tables
        // untouched.
        text = static_cast<char*>(MemAlloc(size_t(maxLength)));
        if (!text) return FALSE;
        std::memset(text, 0, size_t(maxLength));
        // Copies at most maxLength - 1 bytes, so with maxLength 8 seven characters survive and the
        // zero fill ends the string.
        if (buffer) std::strncpy(text, buffer, size_t(maxLength - 1));
    }
    int index = g_guiCount.edits++;
    GuiEditFree(index);  // a block left behind by a table cleared without cutting back
    // The size comes from the character cell: 20 columns by 2 rows make 192 by 32 units.
    float x2 = x + float(columns) * g_charW, y2 = y + float(rows) * g_charH;
    int row = AppendRow(x, y, x2, y2, GUI_EDIT, index, 1);
    g_guiEdits[index] = GuiEdit{row, x, y, x2, y2, maxLength, columns, rows, user, text, callback, ownCopy ? 1 : 0};
    return TRUE;
}

BOOL GuiAddButton(float x1, float y1, float x2, float y2, const char* caption, GuiCallback callback,
                  uint32_t user, uint32_t ref) {
    if (!RowFree() || !Free(g_guiCount.buttons, GUI_BUTTON_MAX)) return FALSE;
    int index = g_guiCount.buttons++;
    int row = AppendRow(x1, y1, x2, y2, GUI_BUTTON, index, 1);
    GuiButton& b = g_guiButtons[index];
    // A reused slot still holds the record that was cut away, so it is blanked before the fields
    // are set.
    b = GuiButton{};
    b.control = row;
    b.x1 = x1, b.y1 = y1, b.x2 = x2, b.y2 = y2;
    CopyCaption(b.caption, caption);
    b.active = 1;
    b.callback = callback;
    b.user = user;
    b.ref = ref;
    return TRUE;
}

BOOL GuiAddTab(float x1, float y1, float x2, float y2, const char* caption, GuiCallback callback,
               uint32_t argument) {
    if (!RowFree() || !Free(g_guiCount.tabs, GUI_TAB_MAX)) return FALSE;
    int index = g_guiCount.tabs++;
    // The final 0 hides the row, so GuiHitTest passes over the tab until something sets the row's
    // visible field.
    int row = AppendRow(x1, y1, x2, y2, GUI_TAB, index, 0);
    GuiTab& t = g_guiTabs[index];
    t = GuiTab{};
    t.control = row;
    t.x1 = x1, t.y1 = y1, t.x2 = x2, t.y2 = y2;
    CopyCaption(t.caption, caption);
    t.callback = callback;
    t.argument = argument;
    return TRUE;
}

BOOL GuiAddList(float x, float y, float width, int rows, int role, void* bound, GuiCallback callback, uint32_t user) {
    if (!RowFree() || !Free(g_guiCount.lists, GUI_LIST_MAX) || rows < 1) return FALSE;
    int index = g_guiCount.lists++;
    // The hit row starts one character high whatever rows says; the number of visible rows is kept
    // only in the record.
    int row = AppendRow(x, y, x + width, y + g_charH, GUI_LIST, index, 1);
    GuiList& l = g_guiLists[index];
    // Also empties the item arrays and leaves the list closed and unscrolled. fileSel is set to -1
    // further down because the zero left here would name the first file selector.
    std::memset(&l, 0, sizeof l);
    l.control = row;
    l.x1 = x, l.y1 = y, l.x2 = x + width, l.y2 = y + g_charH;
    l.selection = 0.0f;
    l.width = width;
    l.rows = rows;
    l.role = role;
    l.bound = bound;
    l.callback = callback;
    l.user = user;
    l.fileSel = -1;
    return TRUE;
}

// The bound is the live count, not the table size, so an index kept from before a cut back yields
// null until the slot is used again.
GuiFader* GuiFaderAt(int index) {
    return index >= 0 && index < g_guiCount.faders ? &g_guiFaders[index] : nullptr;
}

GuiList* GuiListAt(int index) { return index >= 0 && index < g_guiCount.lists ? &g_guiLists[index] : nullptr; }

GuiControl* GuiRowAt(int index) {
    return index >= 0 && index < g_guiCount.rows ? &g_guiControls[index] : nullptr;
}

void GuiClearFaders() { g_guiCount.faders = 0; }
void GuiClearBars() { g_guiCount.bars = 0; }
void GuiClearLabels() { g_guiCount.labels = 0; }
void GuiClearEdits() {
    // Freeing comes first because the count is what tells which edits are live.
    for (int i = 0; i < g_guiCount.edits; ++i) GuiEditFree(i);
    g_guiCount.edits = 0;
}
void GuiClearButtons() { g_guiCount.buttons = 0; }
void GuiClearTabs() { g_guiCount.tabs = 0; }
void GuiClearLists() { g_guiCount.lists = 0; }
void GuiClearFileSels() { g_guiCount.fileSels = 0; }

namespace {

// The first five words of every moveable record.
struct Placed {
    int32_t* control;
    float *x1, *y1, *x2, *y2;
};

// The record types share no base class, so the fields are reached by name. The result points into
// the record itself, and writing through it moves the record.
template <class R>
Placed PlacedOf(R& r) {
    return Placed{&r.control, &r.x1, &r.y1, &r.x2, &r.y2};
}

bool PlacedAt(int kind, int index, Placed* out) {
    switch (kind) {
        case GUI_FADER:
            if (index < 0 || index >= g_guiCount.faders) return false;
            *out = PlacedOf(g_guiFaders[index]);
            return true;
        case GUI_LABEL:
            if (index < 0 || index >= g_guiCount.labels) return false;
            *out = PlacedOf(g_guiLabels[index]);
            return true;
        case GUI_EDIT:
            if (index < 0 || index >= g_guiCount.edits) return false;
            *out = PlacedOf(g_guiEdits[index]);
            return true;
        case GUI_BUTTON:
            if (index < 0 || index >= g_guiCount.buttons) return false;
            *out = PlacedOf(g_guiButtons[index]);
            return true;
        case GUI_TAB:
            if (index < 0 || index >= g_guiCount.tabs) return false;
            *out = PlacedOf(g_guiTabs[index]);
            return true;
        case GUI_LIST:
            if (index < 0 || index >= g_guiCount.lists) return false;
            *out = PlacedOf(g_guiLists[index]);
            return true;
        // Areas have no record and bars have no control field, so neither can be moved; *out stays
        // unwritten.
        default:
            return false;
    }
}

}  // namespace

BOOL GuiMoveControl(int kind, int index, float x, float y, int oneRow) {
    Placed p;
    if (!PlacedAt(kind, index, &p)) return FALSE;
    float w = *p.x2 - *p.x1, h = *p.y2 - *p.y1;
    *p.x1 = x, *p.y1 = y, *p.x2 = x + w, *p.y2 = y + h;
    GuiControl* row = GuiRowAt(*p.control);
    // If the control index names no live row, the record still moves and the call succeeds.
    if (row) {
        // The row is measured on its own because an earlier oneRow move can have left it shorter
        // than its record. A record 96 high moved to y = 50 ends at 146, while its row ends at 66
        // with oneRow set.
        float rw = row->x2 - row->x1, rh = row->y2 - row->y1;
        row->x1 = x, row->y1 = y, row->x2 = x + rw;
        row->y2 = oneRow ? y + g_charH : y + rh;
    }
    return TRUE;
}

namespace {
bool Holds(const GuiControl& c) {
    return c.x1 <= g_mouseX && g_mouseX <= c.x2 && c.y1 <= g_mouseY && g_mouseY <= c.y2;
}
bool OnPage(const GuiControl& c) { return (c.page == g_guiPage || c.page == 0) && c.visible; }
}  // namespace

int GuiHitTest(int start) {
    // An open drop-down over other controls takes the click.
    const GuiControl* active = GuiRowAt(g_activeControl);
    // Tested before start is applied, so the active list wins even when its row lies below start.
    if (active && active->kind == GUI_LIST && Holds(*active) && OnPage(*active)) return g_activeControl;
    if (start < 0) start = 0;
    // The lowest matching index wins. Controls spanning 50..100 and 100..150 both hold a pointer
    // at x = 100, and the one added first is returned.
    for (int i = start; i < g_guiCount.rows; ++i) {
        const GuiControl& c = g_guiControls[i];
        if (Holds(c) && OnPage(c)) return i;
    }
    return -1;
}

GuiCounts GuiCountsNow() { return g_guiCount; }

BOOL GuiPanelBegin(int slot) {
    if (slot < 0 || slot >= GUI_PANEL_SLOTS) return FALSE;
    // Begin and end are snapshots around a panel's adds: begin 10 and end 14 rows mean that rows
    // 10 to 13 are the panel's.
    g_guiPanelRange[slot].begin = g_guiCount;
    return TRUE;
}

BOOL GuiPanelEnd(int slot) {
    if (slot < 0 || slot >= GUI_PANEL_SLOTS) return FALSE;
    g_guiPanelRange[slot].end = g_guiCount;
    return TRUE;
}

void GuiPanelBaseSave() { g_guiPanelBase = g_guiCount; }

BOOL GuiPanelCutBack() {
    const GuiCounts& base = g_guiPanelBase;
    if (!CountsWithin(base, g_guiCount)) return FALSE;
    // The hook runs while g_guiCount still includes the selectors, so the index it gets is still a
    // live one.
    for (int i = base.fileSels; i < g_guiCount.fileSels; ++i)
        if (g_guiHooks.fileSelClear) g_guiHooks.fileSelClear(i);
    // With a base of 3 and 5 live edits, this frees 3 and 4.
    for (int i = base.edits; i < g_guiCount.edits; ++i) GuiEditFree(i);
    // Cut-away rows must not stay active or hovered.
    if (g_activeControl >= base.rows) g_activeControl = -1, g_activeRow = nullptr;
    // A value of -1 passes these tests unchanged, because CountsWithin has ruled out a negative
    // base.
    if (g_hoverControl >= base.rows) g_hoverControl = -1;
    if (g_guiDrag.fader >= base.faders) g_guiDrag.fader = -1;
    if (g_guiDrag.list >= base.lists) g_guiDrag.list = -1, g_guiDrag.text = nullptr;
    // Set last, since the loops above need the old counts to know what is being cut away.
    g_guiCount = base;
    g_redrawAll = 1;
    return TRUE;
}

BOOL GuiEditFree(int edit) {
    // Checked against the table size, not the live count, because GuiControlsReset and GuiAddEdit
    // also free slots outside the live part.
    if (edit < 0 || edit >= GUI_EDIT_MAX) return FALSE;
    GuiEdit& e = g_guiEdits[edit];
    if (e.ownCopy && e.buffer) {
        // A cursor whose view starts inside this block would point into freed memory, so it is
        // reset before the block goes.
        if (g_editCursor.start >= e.buffer && g_editCursor.start < e.buffer + e.maxLength) g_editCursor = GuiEditCursor{};
        MemFree(&e.buffer);
    }
    // Clearing the flag makes a second call harmless. A buffer supplied by the caller is never
    // freed here.
    e.ownCopy = 0;
    return TRUE;
}
