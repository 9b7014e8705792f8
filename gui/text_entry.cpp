// Typing into the active edit: printable keys insert at the cursor, Backspace and Delete
// remove, the arrows move, Enter confirms (the edit's callback) and Escape puts the text
// back as it was when typing began (and cancels the save-name pop-up). Either ends the
// typing.
#include <cstring>

#include "gui/controls.h"
#include "gui/keyboard.h"
#include "gui/later_steps.h"
#include "engine/lines.h"

namespace {

constexpr int SNAPSHOT_SIZE = 4096;

// The text as it was at the first key of this typing, for Escape.
struct Snapshot {
    int row = -1;  // the edit's row, -1 none
    char* buffer = nullptr;
    int length = 0;
    char text[SNAPSHOT_SIZE];
};
Snapshot g_snapshot;

GuiEdit* ActiveEdit(int* index) {
    const GuiControl* c = GuiRowAt(g_activeControl);
    if (!c || c->kind != GUI_EDIT || c->index < 0 || c->index >= g_guiCount.edits) return nullptr;
    GuiEdit& e = g_guiEdits[c->index];
    if (!e.buffer || e.maxLength < 1) return nullptr;
    char* cur = g_editCursor.cursor;
    if (!cur || cur < e.buffer || cur > e.buffer + e.maxLength - 1) return nullptr;
    *index = c->index;
    return &e;
}

void EndTyping() {
    g_activeControl = -1;
    g_activeRow = nullptr;
    g_editCursor = GuiEditCursor{};
    g_snapshot.row = -1;
    g_redrawAll = 1;
}

void TakeSnapshot(const GuiEdit& e) {
    if (g_snapshot.row == g_activeControl && g_snapshot.buffer == e.buffer) return;
    g_snapshot.row = g_activeControl;
    g_snapshot.buffer = e.buffer;
    const size_t n = strnlen(e.buffer, static_cast<size_t>(e.maxLength));
    g_snapshot.length = static_cast<int>(n < SNAPSHOT_SIZE ? n : SNAPSHOT_SIZE);
    memcpy(g_snapshot.text, e.buffer, static_cast<size_t>(g_snapshot.length));
}

// The view follows the cursor, the text end is refreshed after every change.
void Refresh(int index, GuiEdit& e) {
    g_editCursor.end = e.buffer + strnlen(e.buffer, static_cast<size_t>(e.maxLength));
    if (g_editCursor.cursor > g_editCursor.end) g_editCursor.cursor = g_editCursor.end;
    GuiEditViewFromCursor(index);
    g_redrawAll = 1;
}

void Insert(GuiEdit& e, char c) {
    char* end = g_editCursor.end;
    if (end - e.buffer >= e.maxLength - 1) return;  // full: the last byte keeps the terminator
    char* cur = g_editCursor.cursor;
    memmove(cur + 1, cur, static_cast<size_t>(end - cur));
    *cur = c;
    end[1] = 0;
    g_editCursor.cursor = cur + 1;
}

void Erase(char* at) {
    char* end = g_editCursor.end;
    if (at < end) memmove(at, at + 1, static_cast<size_t>(end - at));  // moves the terminator too
}

// Up or down one line of a multi-line edit, keeping the column where it can.
void MoveLine(int index, const GuiEdit& e, int by) {
    if (e.rows <= 1) return;
    GuiEditViewFromCursor(index);
    int line = g_editCursor.firstLine + g_editCursor.line + by;
    if (line < 0) return;
    g_editCursor.firstLine = line < g_editCursor.firstLine ? line : g_editCursor.firstLine;
    g_editCursor.line = line - g_editCursor.firstLine;
    GuiEditCursorFromView(index);
}

}  // namespace

void GuiTextEntryReset() { g_snapshot = Snapshot{}; }

bool GuiTextEntryActive() {
    int index;
    return ActiveEdit(&index) != nullptr;
}

BOOL GuiTextEntryKey(int code) {
    int index;
    GuiEdit* ep = ActiveEdit(&index);
    if (!ep) return FALSE;
    GuiEdit& e = *ep;
    g_editCursor.end = e.buffer + strnlen(e.buffer, static_cast<size_t>(e.maxLength));
    if (g_editCursor.end > e.buffer + e.maxLength - 1) {
        // No terminator inside the buffer: the last byte becomes one.
        e.buffer[e.maxLength - 1] = 0;
        g_editCursor.end = e.buffer + e.maxLength - 1;
    }
    if (g_editCursor.cursor > g_editCursor.end) g_editCursor.cursor = g_editCursor.end;
    TakeSnapshot(e);
    switch (code) {
        case KEY_ENTER:
        case KEY_NUM_ENTER: {
            GuiCallback cb = e.callback;
            const uint32_t user = e.user;
            EndTyping();
            if (cb) cb(user);
            return TRUE;
        }
        case KEY_ESCAPE: {
            const int keep = g_snapshot.length < e.maxLength ? g_snapshot.length : e.maxLength - 1;
            memcpy(e.buffer, g_snapshot.text, static_cast<size_t>(keep));
            e.buffer[keep] = 0;
            const bool savePopup = e.callback == SaveNamePopupCloseCb && g_saveNameOpen;
            EndTyping();
            // In the save-name pop-up's field Escape cancels the pop-up as well.
            if (savePopup) SaveNamePopupCloseCb(0);
            return TRUE;
        }
        case KEY_BACKSPACE:
            if (g_editCursor.cursor > e.buffer) Erase(--g_editCursor.cursor);
            break;
        case KEY_DELETE: Erase(g_editCursor.cursor); break;
        case KEY_LEFT:
            if (g_editCursor.cursor > e.buffer) g_editCursor.cursor--;
            break;
        case KEY_RIGHT:
            if (g_editCursor.cursor < g_editCursor.end) g_editCursor.cursor++;
            break;
        case KEY_HOME: g_editCursor.cursor = e.buffer; break;
        case KEY_END: g_editCursor.cursor = g_editCursor.end; break;
        case KEY_UP: MoveLine(index, e, -1); break;
        case KEY_DOWN: MoveLine(index, e, +1); break;
        default: {
            const char c = KeyTypedChar(code, g_keys.shift, g_keys.capsLock);
            if (!c) return FALSE;  // not a typing key: it stays a hot key
            Insert(e, c);
            break;
        }
    }
    Refresh(index, e);
    return TRUE;
}
