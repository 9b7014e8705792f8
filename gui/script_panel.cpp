/*
 * Builds and draws the page where the show script is edited, saved and played, and holds the
 * callbacks of its controls. A button makes a command from a loader slot's digits or from the text
 * of one shared edit field, ScriptInsert puts it into g_script, and ScriptListRefresh rebuilds the
 * line list and the end-time list beside it. The selection lives both in the list and in g_script,
 * and the refresh copies it from the list to the script. The script engine reaches back into the
 * page through g_scriptHooks. Until Build has succeeded, the list and field helpers return null
 * and their callers do nothing.
 */
#include "gui/script_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/lines.h"
#include "engine/script.h"
#include "engine/show_hooks.h"
#include "gui/controls.h"
#include "gui/file_selector.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "platform/diag/trace.h"
#include "runtime/files.h"
#include "runtime/saturate.h"

// Zeroed, so built is 0 and the control indices below it are not used before Build fills them in.
ScriptPanel g_scriptPanel = {};

namespace {

constexpr int PAGE = 5;
constexpr int LIST_ROWS = 18;
constexpr const char* DEFAULT_SCRIPT = "zentrova.scr";  // in the lines folder

ScriptPanel& P() { return g_scriptPanel; }

GuiList* ScriptList() { return P().built ? GuiListAt(P().scriptList) : nullptr; }
GuiList* EndList() { return P().built ? GuiListAt(P().endList) : nullptr; }
GuiEdit* Field() { return P().built && P().field < g_guiCount.edits ? &g_guiEdits[P().field] : nullptr; }

void FieldShow(int visible) {
    GuiEdit* e = Field();
    if (!e) return;
    if (GuiControl* row = GuiRowAt(e->control)) row->visible = visible;
    g_redrawAll = 1;
}

// The command field takes a text, its limit and what Enter does.
void FieldAsk(const char* text, GuiCallback done) {
    GuiEdit* e = Field();
    // The text is stored even when there is no field. Buffer, limit and callback are set together
    // because ScriptEditLine may have left the field pointing into a script line.
    StrCopy(P().fieldText, text, sizeof P().fieldText);
    if (!e) return;
    e->buffer = P().fieldText;
    e->maxLength = SCRIPT_FIELD_SIZE;
    e->callback = done;
    FieldShow(1);
}

void FieldRelease() {
    // Points the field back at fieldText before hiding it, so it does not keep writing into the
    // text of a script line edited earlier.
    if (GuiEdit* e = Field()) {
        e->buffer = P().fieldText;
        e->maxLength = SCRIPT_FIELD_SIZE;
        e->callback = nullptr;
    }
    FieldShow(0);
}

// A slot's two digits as characters.
char Digit(float v) { return static_cast<char>('0' + SatTruncClamp(v, 0, 9)); }

BOOL InsertSlotCommand(const char* command, int slot) {
    // The slot's digits become two characters: tens 0 and units 7 with "LA" give "LA 07". Digit
    // clamps to 0..9, so a stored 12 still yields one character, '9'. The new line is run at once.
    if (slot < 0 || slot >= LOADER_SLOTS) return FALSE;
    const GuiLoaderSlot& s = g_loaderSlots[slot];
    char text[SCRIPT_TEXT_SIZE];
    snprintf(text, sizeof text, "%s %c%c", command, Digit(s.tens), Digit(s.units));
    return ScriptInsertLine(text, TRUE);
}

// Inserts "<command> <field>" after the selection, measures and runs it in the given mode.
BOOL AddFromField(const char* command, float duration, int mode) {
    char text[SCRIPT_TEXT_SIZE];
    snprintf(text, sizeof text, "%s %s", command, P().fieldText);
    // ScriptInsert's success is read from the count: if it did not grow, the field is closed and
    // nothing is run.
    const int before = g_script.count;
    ScriptInsert(&g_script, text, duration);
    FieldRelease();
    if (g_script.count == before) return TRUE;  // the script is full
    // The first refresh moves the selection onto the new line, which ScriptExecLine then runs.
    // Measuring comes between them so that the second refresh shows the new end times, and the
    // last one shows what running the line changed.
    ScriptListRefresh(0);
    ScriptMeasure(&g_script);
    ScriptListRefresh(-1);
    ScriptExecLine(&g_script, g_script.selection, mode);
    ScriptListRefresh(-1);
    return TRUE;
}

// The script list keeps the selection in view; the end-time list follows it.
void ListFollow() {
    GuiList* l = ScriptList();
    if (!l) return;
    l->selection = static_cast<float>(g_script.selection);
    if (g_script.selection >= l->scroll + l->rows) l->scroll++;
    if (GuiList* e = EndList()) e->selection = l->selection, e->scroll = l->scroll;
}

void ListReset() {
    // The lists are zeroed first because ScriptListRefresh takes the selection from the list and
    // writes it over g_script.selection.
    if (GuiList* l = ScriptList()) l->selection = 0, l->scroll = 0;
    ScriptListRefresh(-1);
}

float* CrossfadeMirror() {
    // Finds the first fader bound to g_crossfade that has a mirror, or null. Draw clears this
    // page's own mirror before calling, so the search finds another page's fader.
    for (int i = 0; i < g_guiCount.faders; i++)
        if (g_guiFaders[i].value == &g_crossfade && g_guiFaders[i].mirror) return g_guiFaders[i].mirror;
    return nullptr;
}

void TriggerAction(const char* label, int line) {
    // Makes the given line current for the one call, then restores index and pointer together,
    // since the two must name the same line. The line has to be a valid index of g_lines.
    const int keep = g_curLineIndex;
    g_curLineIndex = line;
    g_curLine = &g_lines[line];
    ActionTriggerByKey(label);
    g_curLineIndex = keep;
    g_curLine = &g_lines[keep];
}

// A script's load goes through the line's loader slot: pointed at the script's folder
// (folder 9) and the digits, it loads as the slot's own "L O A D" does.
int LoadLine(const char* path, int line, int tens, int units) {
    if (line < 0 || line >= LOADER_SLOTS) return 0;
    GuiLoaderSlot& s = g_loaderSlots[line];
    // Only the folder choice is put back after the load; the digits and the path stay in the slot.
    // The same number indexes both the slot and the line. Returns 1 when loaded, 0 on failure or a
    // bad line.
    const float folder = s.folder;
    s.folder = 9;
    s.tens = static_cast<float>(tens);
    s.units = static_cast<float>(units);
    StrCopy(s.path, path, sizeof s.path);
    const int keep = g_curLineIndex;
    g_curLineIndex = line;
    g_curLine = &g_lines[line];
    const BOOL loaded = ShowSlotLoadLine(tens, units);
    g_curLineIndex = keep;
    g_curLine = &g_lines[keep];
    s.folder = folder;
    // The script page lists nothing of the lines; any other page shows the new line.
    if (g_guiCurrentPage != PAGE) GuiSetPage(g_guiCurrentPage);
    return loaded == TRUE ? 1 : 0;
}

BOOL ListRightClick(int list, int item);
// The handler that was installed before this page's own; ListRightClick passes other lists on to
// it.
BOOL (*g_otherRightClick)(int, int) = nullptr;

// A right click on a script line edits it; other lists keep their own handler.
BOOL ListRightClick(int list, int item) {
    const GuiList* l = GuiListAt(list);
    if (l && l->role == LIST_SCRIPT_LINES && list == P().scriptList) {
        // A click below the last line leaves the selection alone, so the line selected before is
        // the one edited.
        if (item >= 0 && item < g_script.count) g_script.selection = item;
        return ScriptEditLine(0);
    }
    return g_otherRightClick ? g_otherRightClick(list, item) : TRUE;
}

BOOL ListPicked(uint32_t) {
    if (GuiList* l = ScriptList()) {
        if (GuiList* e = EndList()) e->selection = l->selection, e->scroll = l->scroll;
    }
    return TRUE;
}

BOOL EndListPicked(uint32_t) {
    GuiList* e = EndList();
    GuiList* l = ScriptList();
    if (e && l) {
        // This list was built without a bound variable, so the script's selection is set here by
        // hand. The scroll is not copied, because Draw takes it from the script list.
        g_script.selection = SatTruncClamp(e->selection, 0, SCRIPT_LINES_MAX - 1);
        l->selection = e->selection;
    }
    return TRUE;
}

bool IsOnePathComponent(const char* name) {
    // The name is joined to a folder, so separators, a colon and ".." anywhere in it are refused,
    // even in "a..b". The unsigned cast keeps accented letters: as a signed char, byte 0xE1 is -31
    // and would count as a control character.
    if (!name[0] || strstr(name, "..")) return false;
    for (const char* p = name; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':' || static_cast<unsigned char>(*p) < 32) return false;
    return true;
}

BOOL Build() {
    ScriptPanel& p = P();
    const int keepPage = g_guiPage;
    if (!GuiPanelBegin(PAGE)) return FALSE;
    g_guiPage = PAGE;
    // A script already chosen is kept. The default is used when path and name fit with their
    // terminator, and the folder is the same text cut at its last backslash: "lines\zentrova.scr"
    // gives "lines".
    if (!g_script.file[0] && strlen(g_linesPath) + strlen(DEFAULT_SCRIPT) < sizeof g_script.file) {
        snprintf(g_script.file, sizeof g_script.file, "%s%s", g_linesPath, DEFAULT_SCRIPT);
        StrCopy(g_script.folder, g_script.file, sizeof g_script.folder);
        if (char* cut = strrchr(g_script.folder, '\\')) *cut = 0;
    }
    StrCopy(p.name, "newscript.scr", sizeof p.name);
    StrCopy(p.jumpText, "0.0", sizeof p.jumpText);
    p.editLine = -1;
    bool ok = true;
    // Captures ok by reference, so after one failed add the remaining buttons are skipped like the
    // other controls.
    auto button = [&](float x1, float y1, float x2, float y2, const char* caption, GuiCallback cb, uint32_t user) {
        ok = ok && GuiAddButton(x1, y1, x2, y2, caption, cb, user, GUI_NO_REF);
    };
    // Each index is the count read just before its add, so the two lines must stay together.
    p.crossfader = g_guiCount.faders;
    ok = ok && GuiAddFader(360, 495, 664, 515, &g_crossfade, -1, -1, nullptr, nullptr, 0, GUI_NO_REF);
    p.field = g_guiCount.edits;
    ok = ok && GuiAddEdit(10, 400, p.fieldText, SCRIPT_FIELD_SIZE, 17, 1, nullptr, 0, 0);
    p.scriptList = g_guiCount.lists;
    ok = ok && GuiAddList(700, 40, 19 * g_charW, LIST_ROWS, LIST_SCRIPT_LINES, &g_script.selection, ListPicked, 0);
    ok = ok && GuiListExpand(p.scriptList);
    p.endList = g_guiCount.lists;
    ok = ok && GuiAddList(895, 40, 9 * g_charW, LIST_ROWS, LIST_INDEX_SELECT, nullptr, EndListPicked, 0);
    ok = ok && GuiListExpand(p.endList);
    ok = ok && GuiAddLabel(20, 245, -1, -1, "NEW SCRIPT:", 1, 1);
    p.nameEdit = g_guiCount.edits;
    ok = ok && GuiAddEdit(140, 245, p.name, sizeof p.name, 16, 1, nullptr, 0, 0);
    button(300, 267, 380, 287, "CREATE", ScriptCreate, 0);
    ok = ok && GuiAddLabel(20, 295, -1, -1, "Script:", 1, 1);
    char folder[PATH_SIZE];
    StrCopy(folder, g_script.folder[0] ? g_script.folder : g_linesPath, sizeof folder);
    const size_t n = strlen(folder);
    // The browser's folder is given a closing backslash when it lacks one. The backslash and the
    // terminator need two more bytes, hence n + 1 < sizeof folder.
    if (n > 0 && folder[n - 1] != '\\' && n + 1 < sizeof folder) strcat(folder, "\\");
    p.scriptBrowser = g_guiCount.fileSels;
    ok = ok && GuiAddFileSel(140, 295, 16 * g_charW, 10, folder, 1, " .scr", g_script.file, ScriptSelectNext, 0, 0);
    ok = ok && GuiAddLabel(20, 340, -1, -1, "NEXT script:", 1, 1);
    p.nextBrowser = g_guiCount.fileSels;
    ok = ok && GuiAddFileSel(140, 340, 16 * g_charW, 10, folder, 1, " .scr", g_script.next, nullptr, 0, 0);
    // The indices are valid only if all adds so far worked. The scan comes before the selection so
    // that the current file can be found among the entries.
    if (ok) {
        GuiFileSelScan(p.scriptBrowser);
        GuiFileSelSelect(p.scriptBrowser, g_script.file);
        GuiFileSelScan(p.nextBrowser);
    }
    // The user value is the loader slot whose digits the command takes: slot 0 on the left, slot 1
    // on the right.
    for (uint32_t line : {0u, 1u}) {
        const float x = line == 0 ? 20 : 420;
        button(x, 100, x + 100, 130, "LP >>", ScriptAddLP, line);
        button(x, 140, x + 100, 160, "LA >>", ScriptAddLA, line);
    }
    button(220, 100, 320, 130, "LM >>", ScriptAddLM, 0);
    button(220, 200, 320, 230, "LS >>", ScriptAddLS, 0);
    button(600, 200, 690, 230, "REMOVE <<", ScriptRemoveLine, 0);
    button(462, 330, 562, 350, "Wait", ScriptAddWT, 0);
    button(462, 360, 562, 380, "Action", ScriptAskAP, 0);
    button(462, 400, 562, 420, "M I X", ScriptAskMX, 0);
    button(462, 450, 562, 470, "D O", ScriptAskDO, 0);
    button(600, 300, 690, 330, "SAVE", ScriptSave, 0);
    button(600, 360, 690, 390, "LOAD", ScriptLoad, 0);
    button(800, 400, 830, 430, ">", ScriptPlay, 0);
    button(840, 400, 870, 430, "\x7f", ScriptStop, 0);
    button(880, 400, 910, 430, "<<", ScriptRewind, 0);
    button(920, 400, 950, 430, "II", ScriptToggle, 0);
    button(960, 400, 990, 430, "PP", ScriptToggle, 1);
    ok = ok && GuiAddLabel(800, 440, 900, 460, p.timeText, 1, 1);
    p.jumpEdit = g_guiCount.edits;
    ok = ok && GuiAddEdit(840, 470, p.jumpText, sizeof p.jumpText, 8, 1, ScriptJump, 0, 0);
    button(940, 470, 1000, 490, "JUMP!", ScriptJump, 0);
    button(840, 500, 940, 520, "SYNC", ScriptSync, 0);
    g_guiPage = keepPage;
    if (!ok || !GuiPanelEnd(PAGE)) return FALSE;
    // Set before the calls below, because FieldShow and ScriptListRefresh go through helpers that
    // return null while built is 0.
    p.built = 1;
    FieldShow(0);
    ScriptPanelHooksInstall();
    ScriptListRefresh(-1);
    return TRUE;
}

BOOL Draw() {
    ScriptPanel& p = P();
    if (!p.built) return TRUE;
    snprintf(p.timeText, sizeof p.timeText, "%0.2f", g_script.time);
    if (GuiFader* f = GuiFaderAt(p.crossfader)) {
        f->mirror = nullptr;  // its own copy is not the master's: look past it
        f->mirror = CrossfadeMirror();
    }
    // Repeated on every draw, so the end times stay beside their lines however the script list was
    // scrolled.
    if (GuiList* l = ScriptList()) {
        if (GuiList* e = EndList()) e->selection = l->selection, e->scroll = l->scroll;
    }
    return GuiDrawPanel(PAGE, g_redrawAll ? TRUE : FALSE);
}

}  // namespace

void ScriptPanelHooksInstall() {
    g_scriptHooks.crossfadeMirror = CrossfadeMirror;
    g_scriptHooks.triggerAction = TriggerAction;
    g_scriptHooks.loadLine = LoadLine;
    g_scriptHooks.listFollow = ListFollow;
    g_scriptHooks.listReset = ListReset;
    // On a second call this page's handler is already in place; saving it as the other one would
    // make ListRightClick call itself without end.
    if (g_guiHooks.listRightClick != ListRightClick) {
        g_otherRightClick = g_guiHooks.listRightClick;
        g_guiHooks.listRightClick = ListRightClick;
    }
}

BOOL PanelScript(int mode) {
    if (mode == MODE_INIT) return Build();
    if (mode == 7) return Draw();
    return TRUE;
}

void ScriptWaitRelease() { g_scriptWait = 0; }

// Rebuilds both lists from g_script. Direction 0 steps the selection down after an insert, 1 steps
// it up after a removal, and -1 keeps it.
void ScriptListRefresh(int direction) {
    GuiList* l = ScriptList();
    GuiList* e = EndList();
    if (!l || !e) return;
    // Selection and scroll are read before the lists are cleared and written back at the end. A
    // negative or NaN selection counts as 0.
    int s = l->selection >= 0 ? SatTrunc(l->selection) : 0;
    int scroll = l->scroll;
    if (direction == 0) {
        if (l->count > 0) s++;
        if (s >= scroll + l->rows) scroll++;
    } else if (direction == 1) {
        if (s > 0) s--;
        if (s < scroll) scroll = s;
    }
    const int count = std::min<int>(std::max<int>(g_script.count, 0), SCRIPT_LINES_MAX);
    // Keeps the selection on a line that exists: after the script shrinks to 4 lines, a selection
    // of 6 becomes 3, and an empty script gives 0.
    if (s >= count) s = count > 0 ? count - 1 : 0;
    GuiListClear(P().scriptList);
    GuiListClear(P().endList);
    for (int i = 0; i < count; i++) {
        GuiListAdd(P().scriptList, g_script.lines[i].text, static_cast<uint32_t>(i));
        GuiListAdd(P().endList, g_script.lines[i].endText, static_cast<uint32_t>(i));
    }
    if (scroll > s) scroll = s;
    if (scroll < 0) scroll = 0;
    l->selection = e->selection = static_cast<float>(s);
    l->scroll = e->scroll = scroll;
    g_script.selection = s;
    g_redrawAll = 1;
}

BOOL ScriptInsertLine(const char* text, BOOL run) {
    const int before = g_script.count;
    ScriptInsert(&g_script, text, 0);
    // An unchanged count means no line was added. Going on would step the selection and run a line
    // that was there before.
    if (g_script.count == before) return TRUE;  // the script is full
    ScriptListRefresh(0);
    if (run) {
        ScriptExecLine(&g_script, g_script.selection, SCRIPT_RUN);
        ScriptListRefresh(-1);
    }
    return TRUE;
}

BOOL ScriptAddLA(uint32_t line) { return InsertSlotCommand("LA", static_cast<int>(line)); }
BOOL ScriptAddLP(uint32_t line) { return InsertSlotCommand("LP", static_cast<int>(line)); }
BOOL ScriptAddLM(uint32_t) { return InsertSlotCommand("LM", LINE_MIX); }
BOOL ScriptAddLS(uint32_t) { return ScriptInsertLine("LS", FALSE); }
BOOL ScriptAddWT(uint32_t) {
    ScriptInsert(&g_script, "WT", 0);
    // Direction -1 leaves the selection on the line it was on, and the new line is not run.
    ScriptListRefresh(-1);
    return TRUE;
}

BOOL ScriptAskMX(uint32_t) {
    // Shows the field with a sample text; the line is added later, when Enter calls ScriptAddMX
    // with whatever the text is by then. The DO and AP buttons work the same way.
    FieldAsk("0.00,1.00,1.00", ScriptAddMX);
    return TRUE;
}
BOOL ScriptAskDO(uint32_t) {
    FieldAsk("1.00", ScriptAddDO);
    return TRUE;
}
BOOL ScriptAskAP(uint32_t) {
    FieldAsk("A,HK", ScriptAddAP);
    return TRUE;
}

BOOL ScriptAddMX(uint32_t) {
    float d = 0;
    // The duration is the number after the last comma: "0.00,1.00,2.50" lasts 2.5. Without a comma
    // or a readable number it is 0, and the line is still added. It runs in preview mode, unlike
    // DO and AP.
    const char* last = strrchr(P().fieldText, ',');
    if (!last || !ScriptParseNumber(last + 1, &d, nullptr)) d = 0;
    return AddFromField("MX", d, SCRIPT_PREVIEW);
}
BOOL ScriptAddDO(uint32_t) {
    float d = 0;
    if (!ScriptParseNumber(P().fieldText, &d, nullptr)) d = 0;
    return AddFromField("DO", d, SCRIPT_RUN);
}
BOOL ScriptAddAP(uint32_t) { return AddFromField("AP", 0, SCRIPT_RUN); }

BOOL ScriptEditLine(uint32_t) {
    ScriptPanel& p = P();
    const int s = g_script.selection;
    GuiEdit* e = Field();
    if (!e || s < 0 || s >= g_script.count) return TRUE;
    p.editLine = s;
    // The field edits the script line in place, so its text is copied first and ScriptEditLineDone
    // can restore it.
    StrCopy(p.editCopy, g_script.lines[s].text, sizeof p.editCopy);
    e->buffer = g_script.lines[s].text;
    e->maxLength = 18;  // 17 characters
    e->callback = ScriptEditLineDone;
    FieldShow(1);
    return TRUE;
}

BOOL ScriptEditLineDone(uint32_t) {
    ScriptPanel& p = P();
    ScriptMeasure(&g_script);
    const int s = p.editLine;
    // Measuring marks a text it can't use with SCRIPT_INVALID_DURATION. The old text then goes
    // back and the script is measured again, so the end times belong to the restored line. The
    // range test covers lines removed while the field was open.
    if (s >= 0 && s < g_script.count && g_script.lines[s].duration == SCRIPT_INVALID_DURATION) {
        StrCopy(g_script.lines[s].text, p.editCopy, sizeof g_script.lines[s].text);
        ScriptMeasure(&g_script);
    }
    p.editLine = -1;
    ScriptListRefresh(-1);
    FieldRelease();
    return TRUE;
}

BOOL ScriptRemoveLine(uint32_t) {
    ScriptRemove(&g_script);
    ScriptListRefresh(1);
    return TRUE;
}

BOOL ScriptSave(uint32_t) {
    const BOOL ok = ScriptFileWrite(&g_script, g_script.file);
    Trace("    script saved to %s: %s", g_script.file, ok ? "done" : "failed");
    // A failed write is reported through g_saveError and the trace; the callback itself still
    // returns TRUE.
    if (!ok) g_saveError = 1;
    return TRUE;
}

BOOL ScriptLoad(uint32_t) {
    const int r = ScriptFileRead(&g_script, g_script.file);
    Trace("    script load %s: %s", g_script.file,
          r == TRUE ? "done" : r == SCRIPT_BAD_VERSION ? "bad version" : "failed");
    // Compared with TRUE because a bad version has a result code of its own. The lists and the
    // selection then stay as they were.
    if (r != TRUE) return TRUE;
    ScriptMeasure(&g_script);
    ListReset();
    return TRUE;
}

BOOL ScriptCreate(uint32_t) {
    ScriptPanel& p = P();
    if (!IsOnePathComponent(p.name)) {
        Trace("    script name \"%s\" refused: not a file name", p.name);
        return TRUE;
    }
    char path[PATH_SIZE];
    // The stored folder has no closing backslash and gets one here, while g_linesPath brings its
    // own. A path that would be cut is refused before g_script.file changes. ScriptSave then
    // writes the lines now in g_script under the new name.
    const int n = g_script.folder[0] ? snprintf(path, sizeof path, "%s\\%s", g_script.folder, p.name)
                                     : snprintf(path, sizeof path, "%s%s", g_linesPath, p.name);
    if (n < 0 || n >= static_cast<int>(sizeof path)) return TRUE;
    StrCopy(g_script.file, path, sizeof g_script.file);
    return ScriptSave(0);
}

BOOL ScriptSelectNext(uint32_t) {
    StrCopy(g_script.folder, g_script.file, sizeof g_script.folder);
    // A text without a dot is taken as a folder and kept whole; otherwise the file name is cut
    // off. The loader slots then select their folders again, since folder 9 follows the script's
    // folder.
    if (strchr(g_script.folder, '.')) {
        if (char* cut = strrchr(g_script.folder, '\\')) *cut = 0;
    }
    for (uint32_t s = 0; s < LOADER_SLOTS; s++) ShowSlotLineFolderSelect(s);
    return TRUE;
}

BOOL ScriptPlay(uint32_t) {
    g_script.play = 1;
    return TRUE;
}
BOOL ScriptStop(uint32_t) {
    // The time and the next line are kept, so ScriptPlay goes on from the same place.
    g_script.play = 0;
    g_scriptSync = 0;
    return TRUE;
}
BOOL ScriptRewind(uint32_t) {
    // The play flag is untouched: a running script carries on from its first line.
    g_script.time = 0;
    g_script.nextLine = 0;
    ListReset();
    return TRUE;
}
BOOL ScriptToggle(uint32_t which) {
    // A reference, so the flip lands in the script itself: 0 turns play, any other value turns
    // hold.
    int& flag = which == 0 ? g_script.play : g_script.hold;
    flag = flag ? 0 : 1;
    return TRUE;
}
BOOL ScriptSync(uint32_t) {
    g_scriptSync = 1;
    g_script.play = 1;
    g_script.time = 0;
    g_script.nextLine = 0;
    return TRUE;
}

BOOL ScriptJump(uint32_t) {
    ScriptPanel& p = P();
    float t = 0;
    // The end is exclusive: with a total of 30, a jump to 29.9 is taken and one to 30 is refused.
    // A refused jump resets the text and leaves the script's time alone.
    if (!ScriptParseNumber(p.jumpText, &t, nullptr) || t < 0 || t >= g_script.total) {
        StrCopy(p.jumpText, "0.0", sizeof p.jumpText);
        return TRUE;
    }
    g_jumpTime = t;
    g_jumpMode = 1;
    g_script.nextLine = 0;
    g_script.time = t;
    ScriptTickOf(&g_script);
    g_jumpMode = 0;
    return TRUE;
}
