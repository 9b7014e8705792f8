// What a click does to each control kind, the text-edit cursor mapping, the standard
// callbacks of the small buttons beside faders, and the range of a parameter's widgets.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/effect_store.h"
#include "engine/lines.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "gui/controls.h"
#include "pipes/pipe_network.h"
#include "platform/diag/trace.h"

namespace {

// These bits in a button's reference decide which mouse button records it: right if one of them is
// set, left if none is.
constexpr uint32_t REF_LINE_GROUP_BITS = 0x1F000000u;  // bits 24..28
constexpr uint32_t FIELD_DRAG_START = 13;              // wrapping fields that drag from the press
constexpr float FADER_GRAB = 0.08f;                    // knob half-width, of the fader width

void RecordButton(const GuiButton& b) {
    if (!g_guiRecording || b.ref == GUI_NO_REF || !g_guiHooks.recordEvent) return;
    // The recorded value comes from g_recordCurrentValue when that is set, otherwise from the last
    // value set, such as the one GuiFaderResetCb stores.
    float value = g_recordCurrentValue ? *g_recordCurrentValue : g_lastSetValue;
    g_guiHooks.recordEvent(5, b.ref, value);
}

// A fresh left press chooses the fader and prepares the drag state without writing the value.
// Repeats while held get no further than the pad hook, and a fresh right press opens the value
// editor.
BOOL ClickFader(int index, BOOL right, BOOL fresh) {
    GuiFader* f = GuiFaderAt(index);
    if (!f) return TRUE;
    if (right) {
        if (fresh && g_guiHooks.valueEditorOpen) g_guiHooks.valueEditorOpen(index);
        return TRUE;
    }
    if (!fresh && g_guiDrag.fader != index) return TRUE;  // a repeat stays on the pressed fader
    float t;
    if (!GuiFaderPointerT(index, g_mouseX, &t)) return TRUE;  // no width: the value stays
    g_guiDrag.fader = index;
    // The hook comes before the test for a fresh press, so it sees held repeats as well. If it
    // returns TRUE, the rest of the click is dropped.
    if (g_guiHooks.padFaderClick && g_guiHooks.padFaderClick(index, t)) return TRUE;
    if (!fresh) return TRUE;
    g_guiDrag.grabOffset = 0;
    if ((f->ref & 15) >= FIELD_DRAG_START) {
        // The press position is kept in the fader's own range: t = 0.75 becomes 0.5 when the range
        // is -1..1.
        g_guiDrag.dragStart = f->steps == -1 ? 2 * t - 1 : t;
        return TRUE;
    }
    if (!f->value) return TRUE;
    float w = f->x2 - f->x1;
    float centre = f->x1 + GuiFaderKnobCentre(*f, *f->value);
    // A press on the knob remembers how far the pointer is from its centre. With a width of 100, a
    // centre at 50 and a press at 47, the offset is 3; a press more than 8 away leaves it at 0.
    if (std::fabs(centre - g_mouseX) <= FADER_GRAB * w) g_guiDrag.grabOffset = centre - g_mouseX;
    return TRUE;
}

BOOL ClickButton(int index, BOOL right, BOOL fresh) {
    if (!fresh || index < 0 || index >= g_guiCount.buttons) return TRUE;
    const GuiButton& b = g_guiButtons[index];
    // A right click runs the callback even on an inactive button, while a left click needs an
    // active one. In both cases recording follows the callback, so it sees the values the callback
    // has set.
    if (right) {
        if (b.callback && b.callback(b.user) != TRUE) return FALSE;
        if (b.ref & REF_LINE_GROUP_BITS) RecordButton(b);
        return TRUE;
    }
    if (!b.active || !b.callback) return TRUE;
    if (b.callback(b.user) != TRUE) return FALSE;
    if (!(b.ref & REF_LINE_GROUP_BITS)) RecordButton(b);
    return TRUE;
}

// The first click makes the edit active and puts the cursor at the end of the text. Later clicks
// on the same edit move the cursor to the pointer.
BOOL ClickEdit(int row, int index, BOOL fresh) {
    if (!fresh || index < 0 || index >= g_guiCount.edits) return TRUE;
    GuiEdit& e = g_guiEdits[index];
    if (!e.buffer) return TRUE;
    if (g_activeControl == row && g_editCursor.start) {
        // The extra 0.01 keeps a pointer on the far edge inside the last cell: 80 / 8.01 gives
        // column 9, where 80 / 8 would give 10.
        float col = (g_mouseX - e.x1) / (g_charW + 0.01f), line = (g_mouseY - e.y1) / (g_charH + 0.01f);
        g_editCursor.column = col > 0 && col < 4096 ? int(col) : 0;
        g_editCursor.line = line > 0 && line < 4096 ? int(line) : 0;
        // The clicked cell is first turned into a text position, which may stop short at the end
        // of a line. The view is then rebuilt from that position, so the shown column matches the
        // real one.
        GuiEditCursorFromView(index);
        return GuiEditViewFromCursor(index);
    }
    g_activeControl = row;
    g_activeRow = GuiRowAt(row);
    g_editCursor = GuiEditCursor{};
    g_editCursor.start = e.buffer;
    // The length is bounded by maxLength, so a buffer without a terminator still gets an end
    // inside it.
    g_editCursor.end = e.buffer + strnlen(e.buffer, size_t(e.maxLength));
    g_editCursor.cursor = g_editCursor.end;
    return GuiEditViewFromCursor(index);
}

void NotBuiltRole(int role) {
    static char text[32];
    std::snprintf(text, sizeof text, "list role %d", role);
    TraceNotBuilt(text);
}

// For roles whose bound variable is a 32-bit integer. File slot lists bind a float and must not go
// through here.
void WriteBound(const GuiList& l, int32_t value) {
    if (l.bound) *static_cast<int32_t*>(l.bound) = value;
}

// A left click on item `item` of an open or expanded list.
BOOL PickItem(int listIndex, GuiList& l, int item) {
    GuiControl* row = GuiRowAt(l.control);
    const char* text = l.text[item];
    if (l.role == LIST_PIPE_SELECT && text && text[0] == '#') return TRUE;  // a heading keeps it open
    l.open = 0;
    // The list goes back to its unshifted place and one-line height before the role's action runs
    // and before the hit test at the end. Clearing lastShift lets the next opening choose its
    // shift afresh.
    if (!l.expanded && row) {
        GuiListShiftDown(listIndex);
        l.lastShift = 0;
        row->y2 = row->y1 + g_charH;
    }
    l.selection = float(item);
    switch (l.role) {
        case LIST_PIPE_SELECT:
            // A pipe list stores the item's data, not its position, because the bound variable
            // holds a pipe number. The other integer roles store the position.
            WriteBound(l, int32_t(l.data[item]));
            if (g_activeControl == l.control) g_activeControl = -1, g_activeRow = nullptr;
            break;
        case LIST_FILE_SELECTOR:
            if (g_guiHooks.fileSelClick) g_guiHooks.fileSelClick(listIndex, item, FALSE);
            else NotBuiltRole(l.role);
            break;
        case LIST_INDEX_SELECT:
        case LIST_SCRIPT_LINES:
            WriteBound(l, item);
            if (l.callback) l.callback(l.user);
            break;
        case LIST_FILE_SLOTS:
            if (l.bound) *static_cast<float*>(l.bound) = float(item);
            if (l.callback) l.callback(l.user);
            break;
        case LIST_PIPE_INSTANCES:
            if (g_guiHooks.listRoleAction) g_guiHooks.listRoleAction(listIndex, item);
            else NotBuiltRole(l.role);
            break;
        case LIST_PIPE_TYPES:
        case LIST_EFFECT_TYPES:
        case LIST_LINE_GROUPS:
        case LIST_LINE_ITEMS:
        case LIST_LINES:
        case LIST_GROUP_EFFECTS:
            // The bound index is written before the hook is called, so the hook already finds the
            // new choice there.
            WriteBound(l, item);
            if (g_guiHooks.listRoleAction) g_guiHooks.listRoleAction(listIndex, item);
            else NotBuiltRole(l.role);
            break;
        default:
            WriteBound(l, item);
            break;
    }
    g_redrawAll = 1;
    // Closing the list changes what lies under the pointer, so the hovered control is looked up
    // again.
    g_hoverControl = GuiHitTest(0);
    return TRUE;
}

// The item under the pointer of an open or expanded list, -1 for an arrow or no item.
int ItemUnderPointer(const GuiList& l, int* rowOut) {
    float r = (g_mouseY - l.y1) / (g_charH + 0.01f);
    int row = r >= 0 && r < 4096 ? int(r) : -1;
    *rowOut = row;
    // These rows and arrows must be worked out as in DrawList, or a click would pick a different
    // item from the one shown.
    int shown = l.count < l.rows ? l.count : l.rows;
    bool up = l.scroll > 0, down = l.scroll + shown < l.count;
    if (row < 0 || (up && row == 0) || (down && row == shown - 1)) return -1;
    // The up arrow takes the first row, so with scroll 5 row 1 is item 5. Without scroll, row and
    // item are equal.
    int item = row + l.scroll - (up ? 1 : 0);
    return item >= 0 && item < l.count ? item : -1;
}

BOOL RightClickList(int listIndex, GuiList& l) {
    bool shownFull = l.open || l.expanded;
    int row, clicked = shownFull ? ItemUnderPointer(l, &row) : -1;
    // The selection is range-checked as a float before the cast. An empty list or a NaN gives -1.
    int selected = l.selection >= 0 && l.selection < float(l.count) ? int(l.selection) : -1;
    switch (l.role) {
        case LIST_EFFECT_TYPES:
            // An effect type is picked first, as by a left click, and then passed to the
            // right-click hook through the shared case below.
            if (clicked >= 0) PickItem(listIndex, l, clicked);
            [[fallthrough]];
        case LIST_LINE_ITEMS:
        case LIST_SCRIPT_LINES:
            if (clicked < 0) return TRUE;
            if (g_guiHooks.listRightClick) return g_guiHooks.listRightClick(listIndex, clicked);
            NotBuiltRole(l.role);
            return TRUE;
        case LIST_PIPE_SELECT: {
            // Follow the clicked pipe, else the selected one; "Manual" and headings follow nothing.
            int item = -1;
            if (l.open && clicked > 0 && l.text[clicked] && l.text[clicked][0] != '#') item = clicked;
            else if (selected > 0) item = selected;
            if (item < 0) return TRUE;
            if (g_guiHooks.listRightClick) return g_guiHooks.listRightClick(listIndex, item);
            NotBuiltRole(l.role);
            return TRUE;
        }
        case LIST_FILE_SELECTOR:
            if (g_guiHooks.fileSelClick) return g_guiHooks.fileSelClick(listIndex, clicked, TRUE);
            NotBuiltRole(l.role);
            return TRUE;
        default: {
            // Other roles hand the item's text to the drag state, using the clicked item or else
            // the selected one. The callback on page 10 runs even when neither exists.
            int item = clicked >= 0 ? clicked : selected;
            if (item >= 0 && l.text[item]) {
                g_guiDrag.text = l.text[item];
                g_guiDrag.textY = g_mouseY;
                g_guiDrag.list = listIndex;
            }
            if (g_guiPage == 10 && l.callback) l.callback(l.user);
            return TRUE;
        }
    }
}

// A closed list needs one fresh press to open and another to pick. A count out of range is refused
// before the item arrays are touched.
BOOL ClickList(int row, int index, BOOL right, BOOL fresh) {
    GuiList* lp = GuiListAt(index);
    GuiControl* r = GuiRowAt(row);
    if (!lp || !r || lp->count < 0 || lp->count > GUI_LIST_ITEMS) return TRUE;
    GuiList& l = *lp;
    if (right) return fresh ? RightClickList(index, l) : TRUE;
    if (!l.open && !l.expanded) {
        if (!fresh) return TRUE;
        // The rescan comes before GuiListShiftUp, so changes it makes to the list's height are
        // included when the list is fitted to the screen.
        if (l.fileSel >= 0 && g_guiHooks.fileSelRescan) g_guiHooks.fileSelRescan(l.fileSel);
        g_activeControl = row;
        g_activeRow = r;
        GuiListShiftUp(index);
        // The row must cover the whole open list for clicks to reach it. This follows the shift,
        // which moves both the row and the list.
        r->y2 = l.y2;
        l.open = 1;
        g_redrawAll = 1;
        return TRUE;
    }
    int clickedRow;
    int item = ItemUnderPointer(l, &clickedRow);
    int shown = l.count < l.rows ? l.count : l.rows;
    if (item < 0) {
        // The arrows scroll by one and repeat while held.
        if (l.scroll > 0 && clickedRow == 0) l.scroll--, g_redrawAll = 1;
        else if (l.scroll + shown < l.count && clickedRow == shown - 1) l.scroll++, g_redrawAll = 1;
        return TRUE;
    }
    // Items need a fresh press, so holding the button after opening a list does not pick the item
    // that appears under the pointer.
    if (!fresh) return TRUE;
    return PickItem(index, l, item);
}

// A list index of -1 marks the dragged text as coming from a label.
BOOL ClickLabel(int index) {
    if (index < 0 || index >= g_guiCount.labels) return TRUE;
    g_guiDrag.text = g_guiLabels[index].text;
    g_guiDrag.textY = g_mouseY;
    g_guiDrag.list = -1;
    return TRUE;
}

}  // namespace

BOOL GuiFaderPointerT(int fader, float x, float* t) {
    const GuiFader* f = GuiFaderAt(fader);
    if (!f) return FALSE;
    float w = f->x2 - f->x1;
    // The negated test also catches a NaN width. On FALSE the output is left unwritten, so callers
    // must check the result before using it.
    if (!(w > 0) || !std::isfinite(w)) return FALSE;
    float v = (x - f->x1) / w;
    *t = v < 0 ? 0 : (v > 1 ? 1 : v);
    return TRUE;
}

BOOL GuiClickControl(int row, BOOL right, BOOL fresh) {
    const GuiControl* c = GuiRowAt(row);
    if (!c) return TRUE;
    // A fresh right click on anything but a fader closes the value editor, before the control's
    // own action runs.
    if (right && fresh && c->kind != GUI_FADER && g_guiHooks.valueEditorClose) g_guiHooks.valueEditorClose();
    switch (c->kind) {
        case GUI_FADER:
            return ClickFader(c->index, right, fresh);
        case GUI_LABEL:
            return right ? TRUE : ClickLabel(c->index);
        case GUI_EDIT:
            return right ? TRUE : ClickEdit(row, c->index, fresh);
        case GUI_BUTTON:
            return ClickButton(c->index, right, fresh);
        case GUI_TAB:
            if (!right && fresh && c->index >= 0 && c->index < g_guiCount.tabs && g_guiTabs[c->index].callback)
                g_guiTabs[c->index].callback(g_guiTabs[c->index].argument);
            return TRUE;
        case GUI_LIST:
            return ClickList(row, c->index, right, fresh);
        default:
            return TRUE;
    }
}

namespace {

// Skips one line of an edit: up to a carriage return (consumed) or `columns - 1` characters.
const char* SkipLine(const char* p, const char* end, int columns) {
    // Lines wrap after columns - 1 characters, at least 1. GuiEditViewFromCursor counts with the
    // same width, and the two must stay equal or the view start and the cursor line would drift
    // apart.
    int width = columns > 1 ? columns - 1 : 1;
    for (int n = 0; p < end && *p; ) {
        if (*p++ == 13) break;
        if (++n >= width) break;
    }
    return p;
}

// Checks that the shared cursor and end pointers lie in this edit's buffer. The start pointer is
// not tested, because both callers work it out anew.
bool ActiveEdit(int edit, GuiEdit** out) {
    if (edit < 0 || edit >= g_guiCount.edits) return false;
    GuiEdit& e = g_guiEdits[edit];
    const char* b = e.buffer;
    if (!b || !g_editCursor.cursor || g_editCursor.cursor < b || g_editCursor.cursor > b + e.maxLength) return false;
    if (!g_editCursor.end || g_editCursor.end < b || g_editCursor.end > b + e.maxLength) return false;
    *out = &e;
    return true;
}

}  // namespace

// Works out the visible part and the cursor cell from the cursor's place in the text, scrolling no
// further than needed to keep the cursor in view.
BOOL GuiEditViewFromCursor(int edit) {
    GuiEdit* e;
    if (!ActiveEdit(edit, &e)) return FALSE;
    GuiEditCursor& c = g_editCursor;
    if (c.cursor > c.end) c.cursor = c.end;
    if (e->rows == 1) {
        int column = int(c.cursor - e->buffer);
        // With 10 columns and the cursor at 14, the view scrolls to first column 4 and the cursor
        // is shown at column 10, just after the last character.
        if (column - c.firstColumn > e->columns) c.firstColumn = column - e->columns;
        if (column < c.firstColumn) c.firstColumn = column;
        c.line = 0;
        c.column = column - c.firstColumn;
        c.start = e->buffer + c.firstColumn;
        return TRUE;
    }
    int line = 0, column = 0;
    int width = e->columns > 1 ? e->columns - 1 : 1;
    for (const char* p = e->buffer; p < c.cursor && *p; ++p) {
        if (*p == 13 || ++column >= width) ++line, column = 0;
    }
    // Scrolls down until the cursor is on the last row, or up until it is on the first. A cursor
    // already in view leaves firstLine as it was.
    if (line >= c.firstLine + e->rows) c.firstLine = line - e->rows + 1;
    if (line < c.firstLine) c.firstLine = line;
    c.line = line - c.firstLine;
    c.column = column;
    c.firstColumn = 0;
    const char* start = e->buffer;
    for (int i = 0; i < c.firstLine; ++i) start = SkipLine(start, c.end, e->columns);
    c.start = const_cast<char*>(start);
    return TRUE;
}

// The reverse of GuiEditViewFromCursor: walks from the view's first line to the given line and
// column and sets the cursor there.
BOOL GuiEditCursorFromView(int edit) {
    GuiEdit* e;
    if (!ActiveEdit(edit, &e)) return FALSE;
    GuiEditCursor& c = g_editCursor;
    const char* p = e->buffer;
    if (e->rows == 1) {
        p += c.firstColumn < 0 ? 0 : c.firstColumn;
        if (p > c.end) p = c.end;
        c.start = const_cast<char*>(p);
    } else {
        // The first walk finds where the view starts and must be stored before the second goes on
        // to the cursor's line.
        for (int i = 0; i < c.firstLine; ++i) p = SkipLine(p, c.end, e->columns);
        c.start = const_cast<char*>(p);
        for (int i = 0; i < c.line; ++i) p = SkipLine(p, c.end, e->columns);
    }
    // Stops at a carriage return or at the end of the text, so a click to the right of a short
    // line puts the cursor at that line's end.
    for (int i = 0; i < c.column && p < c.end && *p && *p != 13; ++i) ++p;
    c.cursor = const_cast<char*>(p);
    return TRUE;
}

BOOL GuiFaderResetCb(uint32_t fader) {
    GuiFader* f = GuiFaderAt(int(fader));
    if (!f || !f->value) return TRUE;
    // If bit 2 of the mouse buttons is set, the fader goes to zero instead of its default.
    float v = (g_mouseButtons & 2) ? 0.0f : f->def;
    *f->value = v;
    if (f->mirror) *f->mirror = v;
    g_lastSetValue = v;
    g_redrawAll = 1;
    return TRUE;
}

BOOL GuiFaderZero3Cb(uint32_t fader) {
    GuiFader* f = GuiFaderAt(int(fader));
    if (!f) return TRUE;
    // The first fader's mirror is taken as an array of three floats, so this callback suits a
    // fader that starts a group of three. The values of the three faders are zeroed separately,
    // and missing ones are skipped.
    if (f->mirror) f->mirror[0] = f->mirror[1] = f->mirror[2] = 0;
    for (int i = 0; i < 3; ++i)
        if (GuiFader* g = GuiFaderAt(int(fader) + i); g && g->value) *g->value = 0;
    g_redrawAll = 1;
    return TRUE;
}

namespace {

// The base takes the current value, the link is cut and the pipe-select list shows "Manual".
void Freeze(ParamRecord* p, uint32_t param) {
    if (!p) return;
    // The dimension count is limited to the array size, so a bad count in a record cannot run past
    // base and current.
    int dims = p->dims < 0 ? 0 : (p->dims > PARAM_DIMS_MAX ? PARAM_DIMS_MAX : p->dims);
    for (int i = 0; i < dims; ++i) p->base[i] = p->current[i];
    p->sourcePipe = -1;
    // Relies on the panel creating its pipe lists in parameter order from the panel's first list
    // on. Entry 0 is "Manual".
    if (GuiList* l = GuiListAt(g_guiPanelBase.lists + int(param))) l->selection = 0.0f;
    g_redrawAll = 1;
}

}  // namespace

BOOL GuiParamFreezeCb(uint32_t param) {
    if (g_editEffect < 0 || g_editEffect >= EFFECT_TABLE_SIZE || param >= uint32_t(EFFECT_PARAM_MAX)) return TRUE;
    Freeze(g_effects[g_editEffect].params[param], param);
    return TRUE;
}

BOOL GuiPipeParamFreezeCb(uint32_t param) {
    // The position is checked before it indexes the order table, and the pipe found there must be
    // live before its parameters are read.
    if (g_pipeOrderPos < 0 || g_pipeOrderPos >= g_pipeCount || param >= uint32_t(PIPE_PARAM_MAX)) return TRUE;
    int index = g_pipeOrder[g_pipeOrderPos];
    if (!PipeIsLive(index)) return TRUE;
    Freeze(g_pipes[index].params[param], param);
    return TRUE;
}

BOOL GuiPipeTypeParamFreezeCb(uint32_t param) {
    // The type's own parameter count is checked besides the array limit, so unused entries at the
    // end are not touched.
    if (!g_curPipeType || param >= uint32_t(PIPE_TYPE_PARAM_MAX) || int(param) >= g_curPipeType->paramCount)
        return TRUE;
    Freeze(g_curPipeType->params[param], param);
    return TRUE;
}

// Copies the record's range into its bars and faders as their step count, which then sets knob
// position and ticks. Widget indices out of range are skipped.
void ParamApplyRange(ParamRecord* record, GuiParamWidgets* widgets) {
    if (!record) return;
    if (widgets) {
        int dims = record->dims < 0 ? 0 : (record->dims > PARAM_DIMS_MAX ? PARAM_DIMS_MAX : record->dims);
        for (int i = 0; i < dims; ++i) {
            int bar = widgets->bars[i];
            if (bar >= 0 && bar < g_guiCount.bars) g_guiBars[bar].steps = record->range;
            if (GuiFader* f = GuiFaderAt(widgets->faders[i])) f->steps = record->range;
        }
    }
    // The shared pipe list is filled for this record first, then copied into the panel's own list,
    // because the next parameter fills it again.
    PipeListFill(&record->sourcePipe, nullptr);
    if (widgets) GuiListFillPipes(widgets->list, g_pipeSelectList);
}
