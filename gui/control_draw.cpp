// Drawing of each control kind through the GUI primitives. Every control is drawn again
// each frame; a fader whose value is unchanged is skipped unless forced.
#include <cmath>
#include <cstring>

#include "engine/gui_hooks.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "gui/controls.h"
#include "gui/gui_draw.h"
#include "gui/skin.h"
#include "pipes/pipe_network.h"

namespace {

constexpr DWORD GREY = 0x808080;
constexpr DWORD YELLOW = 0xFFFF00;
constexpr DWORD BLUE = 0x0000FF;
constexpr DWORD GREEN = 0x00FF00;
constexpr DWORD RED = 0xFF0000;
constexpr DWORD CYAN = 0x00FFFF;
constexpr DWORD FAINT = 0xC0C0D0;
// A fader whose reference holds 11 or more in its low four bits gets a second, wrapped knob.
constexpr uint32_t FIELD_WRAPPING = 11;

BOOL Sprite(float x1, float y1, float x2, float y2, const GuiSkinRegion& r, DWORD colour) {
    return GuiDrawSprite(x1, y1, x2, y2, r.u1, r.v1, r.u2, r.v2, colour, 1.0f);
}

// A control without a row counts as hidden, so it is skipped and not reported as an error.
bool RowShown(int control) {
    const GuiControl* row = GuiRowAt(control);
    return row && row->visible;
}

// A NaN fails both comparisons and comes back unchanged, so Knob and DrawBar test for it
// themselves.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Returns TRUE when there is nothing to tint, so callers can chain it after their own drawing.
BOOL RecordingTint(float x1, float y1, float x2, float y2, uint32_t ref) {
    if (!g_guiRecording || ref == GUI_NO_REF) return TRUE;
    return GuiDrawRect(x1, y1, x2, y2, BLUE, 0.25f);
}

// A knob of half-width k centred at p (units from x1), kept inside the fader. A value past
// the fader's range (a pipe, a show file or a 3D position can set any) pins the knob at the
// end it passed, as at that end's own value, instead of a reversed sprite reaching across.
BOOL Knob(const GuiFader& f, float w, float p, float k) {
    // With w = 100 and k = 8, a centre of 130 is pinned to 100 and the sprite spans 92..100. A NaN
    // goes to the left end.
    p = std::isnan(p) ? 0 : Clamp(p, 0, w);
    return Sprite(f.x1 + std::fmax(0.0f, p - k), f.y1, f.x1 + std::fmin(w, p + k), f.y2, skin::FADER_KNOB, GUI_WHITE);
}

BOOL DrawFader(GuiFader& f, BOOL force) {
    if (!f.value || !RowShown(f.control)) return TRUE;
    float v = *f.value;
    // A NaN differs from itself, so a fader holding one is not skipped here and is drawn on every
    // call.
    if (v == f.lastDrawn && !force) return TRUE;
    f.lastDrawn = v;
    float w = f.x2 - f.x1, k = 0.08f * w;
    float p = GuiFaderKnobCentre(f, v);
    BOOL ok = Sprite(f.x1, f.y1, f.x2, f.y2, skin::FADER_BACKGROUND, v == f.def ? GREY : GUI_WHITE);
    ok = ok && Knob(f, w, p, k);
    if (ok && (f.ref & 15) >= FIELD_WRAPPING) {
        // The second knob shows the value wrapped with period 2: 2.5 gives a remainder of -0.5,
        // which lands at 0.25 of the width, while the first knob stays pinned at the end.
        float r = std::remainder(v - 1.0f, 2.0f);  // -1..1
        ok = Knob(f, w, (r + 1.0f) / 2.0f * w, k);
    }
    // More ticks than the screen has units would only hang the frame (steps come from files).
    for (int i = 0; ok && f.steps > 0 && f.steps <= int(GUI_WIDTH) && i <= f.steps; ++i) {
        // Both ends get a tick, so 4 steps over a width of 100 put five ticks at 0, 25, 50, 75 and
        // 100.
        float x = f.x1 + float(i) * w / float(f.steps);
        ok = Sprite(x - 1, f.y2, x + 1, f.y2 + 6, skin::FADER_TICK, GUI_WHITE);
    }
    // A step count of -1 means a range of -1..1, so the line in the middle marks zero.
    if (ok && f.steps == -1) {
        float cx = (f.x1 + f.x2) / 2;
        ok = GuiDrawRect(cx - 1, f.y2 - 7.5f, cx + 1, f.y2, YELLOW, 1.0f);
    }
    return ok && RecordingTint(f.x1, f.y1, f.x2, f.y2, f.ref);
}

// Takes no force flag and is redrawn on every call. A bar without a value pointer is drawn as 0.
BOOL DrawBar(GuiBar& b) {
    float v = b.value ? *b.value : 0.0f;
    b.lastDrawn = v;
    float w = b.x2 - b.x1, k = 0.1f * w;
    // The value becomes a fraction of the width: -1..1 maps to 0..1, and with 4 steps a value of 2
    // gives 0.5. A step count of 0 uses the value as it is.
    float p = b.steps == -1 ? (v + 1) / 2 : v;
    if (b.steps >= 1) p /= float(b.steps);
    p = Clamp(p, 0, 1) * w;
    // A NaN passes through Clamp and would reach the sprite coordinates, so it is drawn at the
    // left end.
    if (!std::isfinite(p)) p = 0;
    return Sprite(b.x1, b.y1, b.x2, b.y2, skin::BAR_BACKGROUND, GUI_WHITE) &&
           Sprite(b.x1 + Clamp(p - k, 0, w), b.y1, b.x1 + Clamp(p + k, 0, w), b.y2, skin::BAR_MARKER, GUI_WHITE);
}

// The last n characters of a text of n or more characters.
const char* Tail(const char* text, int n) {
    // Keeps the end of a long text: "abcdef" with n = 4 gives "cdef". With n = 0 the result points
    // at the terminator, an empty text.
    size_t len = std::strlen(text);
    if (n < 0) n = 0;
    return len >= size_t(n) ? text + (len - size_t(n)) : text;
}

BOOL DrawLabel(const GuiLabel& l, BOOL force) {
    if (!force || !l.text || !RowShown(l.control)) return TRUE;
    // The width is checked and capped before the cast, because converting a NaN or an oversized
    // float to int is undefined. A span of 80 with characters 8 wide gives 81 / 8, so 10
    // characters fit.
    float fit = (l.x2 - l.x1 + 1) / g_charW;
    int n = std::isfinite(fit) && fit > 0 ? int(std::fmin(fit, 4096.0f)) : 0;
    return GuiDrawText(l.x1, l.y1, Tail(l.text, n), 32, GUI_WHITE, l.scaleX, l.scaleY, FALSE);
}

// The active edit shows its view; the cursor state must point into its own buffer.
bool CursorInside(const GuiEdit& e) {
    // The cursor state is shared by all edits, so its pointers may still belong to another buffer.
    // DrawEdit then treats the edit as inactive and shows the text from its start.
    const char* b = e.buffer;
    return g_editCursor.start >= b && g_editCursor.start <= b + e.maxLength && g_editCursor.end >= g_editCursor.start &&
           g_editCursor.end <= b + e.maxLength;
}

BOOL DrawEdit(const GuiEdit& e) {
    if (!e.buffer || !RowShown(e.control)) return TRUE;
    BOOL ok = TRUE;
    if (g_guiWindowOn) ok = GuiDrawRect(e.x1, e.y1, e.x2, e.y2, 0x000000, 0.0f);
    bool active = g_activeControl == e.control && CursorInside(e);
    const char* p = active ? g_editCursor.start : e.buffer;
    const char* end = e.buffer + e.maxLength;  // never past the buffer, even unterminated
    if (active) end = g_editCursor.end;
    // A carriage return ends a row early and is stepped over without being drawn. An empty line
    // gives n = 0 but still uses up a row, so the loop ends after at most e.rows passes.
    for (int line = 0; ok && line < e.rows && p < end && *p; ++line) {
        int n = 0;
        while (n < e.columns && p + n < end && p[n] && p[n] != 13) ++n;
        ok = GuiDrawText(e.x1, e.y1 + float(line) * g_charH, p, n, GUI_WHITE, 1, 1, FALSE);
        p += n;
        if (p < end && *p == 13) ++p;
    }
    if (ok && g_guiWindowOn && active) {
        float x = e.x1 + float(g_editCursor.column) * g_charW, y = e.y1 + float(g_editCursor.line) * g_charH;
        ok = GuiDrawRect(x, y, x + g_charW, y + g_charH, CYAN, 0.0f);
    }
    return ok;
}

BOOL DrawButton(const GuiButton& b, BOOL force) {
    if (!force || !RowShown(b.control)) return TRUE;
    BOOL ok = TRUE;
    // Buttons captioned "X" or "F" go without a frame. The test uses the stored caption, so an
    // inactive one stays frameless too.
    bool small = std::strcmp(b.caption, "X") == 0 || std::strcmp(b.caption, "F") == 0;
    if (!small) ok = Sprite(b.x1, b.y1, b.x2, b.y2, skin::BUTTON_FRAME, GUI_WHITE);
    const char* caption = b.active ? b.caption : "INAKTIV";
    // Centring uses the caption really shown, so "INAKTIV" is centred by its own length. The
    // bounded length keeps the read within the caption field.
    float len = float(strnlen(caption, GUI_CAPTION_SIZE));
    float x = (b.x1 + b.x2 - len * g_charW) / 2, y = (b.y1 + b.y2 - g_charH) / 2;
    ok = ok && GuiDrawText(x, y, caption, 16, GUI_WHITE, 1, 1, TRUE);
    return ok && RecordingTint(b.x1, b.y1, b.x2, b.y2, b.ref);
}

// The array panel's pipe instance list marks the pipe that "~ACTION" records into.
BOOL DrawRecordMark(const GuiList& l, int rowOffset) {
    if (l.role != LIST_PIPE_INSTANCES || !g_actionRecordPipe) return TRUE;
    // The list's data holds pipe numbers, so the record pointer is turned into an index of g_pipes
    // before comparing.
    long pipe = g_actionRecordPipe - g_pipes;
    int item = -1;
    for (int i = 0; i < l.count; ++i)
        if (long(l.data[i]) == pipe) item = i;
    if (item < 0) return TRUE;
    // Turns the item into a screen row: item 7 with scroll 5 and an up arrow is row 3. When that
    // row is scrolled out of view, the mark stays at the nearer edge, with "A" above it or "V"
    // below it to show the side.
    int r = item - l.scroll + rowOffset;
    float x = 430 - 2 * g_charW;
    if (r >= 0 && r < l.rows) return GuiDrawText(x, 150 + float(r) * g_charH - g_charH / 2, "R", 1, RED, 2, 2, FALSE);
    if (r < 0)
        return GuiDrawText(x, 150, "R", 1, RED, 2, 2, FALSE) && GuiDrawText(x, 150 - g_charH, "A", 1, RED, 2, 2, FALSE);
    float y = 150 + float(l.rows - 1) * g_charH;
    return GuiDrawText(x, y, "R", 1, RED, 2, 2, FALSE) && GuiDrawText(x, y + g_charH, "V", 1, RED, 2, 2, FALSE);
}

BOOL DrawListItem(const GuiList& l, int item, float y, int m) {
    const char* text = l.text[item];
    DWORD colour = l.colour[item] & 0xFFFFFF;
    // A leading "~" or "#" selects a colour and replaces the item's own. It is skipped before Tail
    // shortens the text, so the marker itself is not drawn.
    if (text[0] == '~') ++text, colour = FAINT;
    else if (text[0] == '#') ++text, colour = RED;
    return GuiDrawText(l.x1, y, Tail(text, m), m, colour, 1, 1, FALSE);
}

BOOL DrawList(const GuiList& l, BOOL force) {
    if (!force || !RowShown(l.control) || l.count < 0 || l.count > GUI_LIST_ITEMS) return TRUE;
    float fit = l.width / g_charW;
    // Narrow lists still get 16 characters, which also covers a width that is not finite.
    int m = std::isfinite(fit) && fit > 16 ? int(std::fmin(fit, 4096.0f)) : 16;
    if (!l.expanded && !l.open) {
        if (l.count == 0) return TRUE;
        if (l.selection == -1.0f) return GuiDrawText(l.x1, l.y1, FILE_EMPTY_MARK, m, GUI_WHITE, 1, 1, FALSE);
        // Written as a negated range test so that a NaN selection is rejected too, before the cast
        // to an index.
        if (!(l.selection >= 0 && l.selection < float(l.count))) return TRUE;
        int sel = int(l.selection);
        if (!l.text[sel]) return TRUE;
        // Entry 0 of a pipe list is the "Manual" choice, so it is greyed to show that no pipe is
        // linked.
        DWORD colour = l.role == LIST_PIPE_SELECT && sel == 0 ? GREY : GUI_WHITE;
        return GuiDrawText(l.x1, l.y1, Tail(l.text[sel], m), m, colour, 1, 1, FALSE);
    }
    bool onTop = g_activeControl == l.control && l.open && !l.expanded;
    // The active popup is left out of an ordinary pass and drawn when the caller passes
    // GUI_FORCE_ON_TOP, so that controls drawn after it do not cover it.
    if (onTop && force != GUI_FORCE_ON_TOP) return TRUE;
    BOOL ok = TRUE;
    if (l.open) ok = GuiDrawRect(l.x1, l.y1, l.x2, l.y2, BLUE, l.expanded ? 0.5f : 1.0f);
    int shown = l.count < l.rows ? l.count : l.rows;
    int scroll = l.scroll < 0 ? 0 : l.scroll;
    bool up = scroll > 0, down = scroll + shown < l.count;
    int row = 0;
    if (ok && up) {
        ok = Sprite(l.x1, l.y1, l.x2, l.y1 + g_charH, skin::LIST_UP_ARROW, GUI_WHITE);
        row = 1;
    }
    // Each arrow takes one row from the items. With 10 rows, 30 items and scroll 5, both arrows
    // show and rows 1 to 8 hold items 5 to 12.
    int last = down ? shown - 1 : shown;  // rows left for items
    for (int item = scroll; ok && row < last && item < l.count && l.text[item]; ++item, ++row)
        ok = DrawListItem(l, item, l.y1 + float(row) * g_charH, m);
    if (ok && down && shown > 0) {
        float y = l.y1 + float(shown - 1) * g_charH;
        ok = Sprite(l.x1, y, l.x2, y + g_charH, skin::LIST_DOWN_ARROW, GUI_WHITE);
    }
    int offset = up ? 1 : 0;
    if (ok && l.count > 0 && l.selection >= 0 && l.selection < float(GUI_LIST_ITEMS + 1)) {
        // Follows the same row shift as the items: selection 8 with scroll 5 and an up arrow is
        // highlighted on row 4. A selection scrolled out of the rows gets no highlight.
        int s = int(l.selection) - scroll + offset;
        if (s >= 0 && s < l.rows) {
            float y = l.y1 + float(s) * g_charH;
            ok = GuiDrawRect(l.x1, y, l.x2, y + g_charH, GREEN, 0.25f);
        }
    }
    return ok && DrawRecordMark(l, offset);
}

}  // namespace

// Gives the distance from x1 without clamping. Over a width of 200, a value of 1 with 4 steps
// gives 50, and 0 in the -1..1 range gives 100. The click code uses it too, so drawing and
// grabbing agree on where the knob is.
float GuiFaderKnobCentre(const GuiFader& f, float value) {
    float p = value;
    if (f.steps == -1) p = (value + 1) / 2;
    else if (f.steps > 0) p = value / float(f.steps);
    return p * (f.x2 - f.x1);
}

// A bad kind or index gives FALSE, unlike a hidden control, which gives TRUE. GuiDrawPanel stops
// at the first FALSE.
BOOL GuiDrawControl(int kind, int index, BOOL force) {
    switch (kind) {
        case GUI_FADER:
            return index >= 0 && index < g_guiCount.faders ? DrawFader(g_guiFaders[index], force) : FALSE;
        case GUI_BAR:
            return index >= 0 && index < g_guiCount.bars ? DrawBar(g_guiBars[index]) : FALSE;
        case GUI_LABEL:
            return index >= 0 && index < g_guiCount.labels ? DrawLabel(g_guiLabels[index], force) : FALSE;
        case GUI_EDIT:
            return index >= 0 && index < g_guiCount.edits ? DrawEdit(g_guiEdits[index]) : FALSE;
        case GUI_BUTTON:
            return index >= 0 && index < g_guiCount.buttons ? DrawButton(g_guiButtons[index], force) : FALSE;
        case GUI_TAB:
            return index >= 0 && index < g_guiCount.tabs;  // tabs draw nothing here
        case GUI_LIST:
            return index >= 0 && index < g_guiCount.lists ? DrawList(g_guiLists[index], force) : FALSE;
        default:
            return FALSE;
    }
}

BOOL GuiDrawPanel(int slot, BOOL force) {
    if (slot < 0 || slot >= GUI_PANEL_SLOTS) return FALSE;
    const GuiPanelRange& r = g_guiPanelRange[slot];
    // The entries must stand in the order of the control kinds from GUI_FADER to GUI_LIST, because
    // the loop below uses kind - GUI_FADER as the index into this table.
    const int32_t GuiCounts::*tables[] = {&GuiCounts::faders, &GuiCounts::bars,    &GuiCounts::labels,
                                          &GuiCounts::edits,  &GuiCounts::buttons, &GuiCounts::tabs,
                                          &GuiCounts::lists};
    for (int kind = GUI_FADER; kind <= GUI_LIST; ++kind) {
        auto field = tables[kind - GUI_FADER];
        int end = r.end.*field, now = g_guiCount.*field;
        if (end > now) end = now;  // a range left over from a panel since cut away
        for (int i = r.begin.*field; i < end; ++i)
            if (i >= 0 && !GuiDrawControl(kind, i, force)) return FALSE;
    }
    return TRUE;
}
