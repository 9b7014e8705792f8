// List items, the list's shape (expanded, shifted up to fit the screen) and closing.
#include <cmath>
#include <cstring>

#include "engine/lines.h"
#include "gui/controls.h"
#include "pipes/pipe_network.h"

namespace {
GuiControl* RowOf(const GuiList& l) { return GuiRowAt(l.control); }
}  // namespace

// Stores the text pointer and not a copy, so the caller must keep the text alive while the list
// shows it. A full list gives FALSE.
BOOL GuiListAdd(int list, const char* text, uint32_t data) {
    GuiList* l = GuiListAt(list);
    if (!l || l->count < 0 || l->count >= GUI_LIST_ITEMS) return FALSE;
    // The box grows until it is l->rows high; further items are reached by scrolling.
    if (l->count < l->rows) l->y2 += g_charH;
    l->text[l->count] = text;
    l->data[l->count] = data;
    l->colour[l->count] = g_listNextColour & 0xFFFFFF;
    l->count++;
    l->text[l->count] = nullptr;  // a null text ends the list
    // The colour applies to one item, so it must be set again before each coloured item.
    g_listNextColour = GUI_WHITE;
    return TRUE;
}

BOOL GuiListExpand(int list) {
    GuiList* l = GuiListAt(list);
    if (!l) return FALSE;
    l->expanded = 1;
    if (GuiControl* row = RowOf(*l)) row->y2 = l->y2;
    return TRUE;
}

BOOL GuiListClear(int list) {
    GuiList* l = GuiListAt(list);
    if (!l) return FALSE;
    l->y2 = l->y1;
    l->count = 0;
    l->open = 0;
    l->scroll = 0;
    l->selection = 0.0f;
    l->text[0] = nullptr;
    return TRUE;
}

namespace {
void MoveUp(GuiList& l, float dy) {
    l.y1 -= dy, l.y2 -= dy;
    if (GuiControl* row = RowOf(l)) row->y1 -= dy, row->y2 -= dy;
}
}  // namespace

BOOL GuiListShiftUp(int list) {
    GuiList* l = GuiListAt(list);
    if (!l) return FALSE;
    // Any earlier shift is undone first, so the overhang is measured from the list's original
    // place.
    GuiListShiftDown(list);
    float over = l->y2 - GUI_HEIGHT;
    int shift = std::isfinite(over) && over > 0 ? int(std::fmin(over, GUI_HEIGHT * 64)) : 0;
    // A list reopened before lastShift is cleared does not sit lower than before: an overhang of
    // 40 after an earlier shift of 60 still shifts by 60.
    if (shift < l->lastShift) shift = l->lastShift;
    l->shift = shift;
    MoveUp(*l, float(shift));
    return TRUE;
}

BOOL GuiListShiftDown(int list) {
    GuiList* l = GuiListAt(list);
    if (!l) return FALSE;
    // A negative distance moves the list and its row back down. With a shift of 0 nothing moves,
    // so repeated calls do no harm.
    MoveUp(*l, -float(l->shift));
    if (l->shift > l->lastShift) l->lastShift = l->shift;
    l->shift = 0;
    return TRUE;
}

BOOL GuiListClose() {
    g_redrawAll = 1;
    GuiControl* row = GuiRowAt(g_activeControl);
    if (!row || row->kind != GUI_LIST) return TRUE;
    int list = row->index;
    GuiList* l = GuiListAt(list);
    if (!l) return TRUE;
    GuiListShiftDown(list);
    l->lastShift = 0;
    l->open = 0;
    // An expanded list keeps its full height, because it stays visible after closing.
    if (!l->expanded) row->y2 = row->y1 + g_charH;
    if (l->fileSel >= 0 && g_guiHooks.fileSelClose) g_guiHooks.fileSelClose(l->fileSel);
    return TRUE;
}

namespace {
// Item texts that lists filled from the pipe network keep; the network's own list is
// refilled for every parameter, so a panel list cannot point into it.
constexpr int ITEM_TEXT_SIZE = PIPE_NAME_SIZE;
// Each list has its own text slots, so refilling one list leaves the texts of the others intact.
char s_itemText[GUI_LIST_MAX][GUI_LIST_ITEMS][ITEM_TEXT_SIZE];
}  // namespace

BOOL GuiListFillPipes(int list, const PipeSelectList& source) {
    // This also checks the list index, which is used directly from here on.
    if (!GuiListClear(list)) return FALSE;
    int count = source.count < 0 ? 0 : (source.count > PIPE_LIST_ROWS ? PIPE_LIST_ROWS : source.count);
    for (int i = 0; i < count && i < GUI_LIST_ITEMS; ++i) {
        char* text = s_itemText[list][i];
        std::memcpy(text, source.text[i], ITEM_TEXT_SIZE - 1);
        text[ITEM_TEXT_SIZE - 1] = 0;
        GuiListAdd(list, text, uint32_t(source.value[i]));
    }
    GuiList& l = g_guiLists[list];
    // A selection outside the copied items falls back to entry 0.
    l.selection = source.selected > 0 && source.selected < l.count ? float(source.selected) : 0.0f;
    return TRUE;
}
