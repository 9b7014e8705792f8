// The controls of the lines page, the groups page and the master panel (see line_panels.h).
#include "gui/line_panels.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "engine/editor_modes.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/versions.h"
#include "gui/controls.h"
#include "gui/file_selector.h"
#include "gui/gui_draw.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "pipes/pipe_network.h"
#include "pipes/sound.h"
#include "runtime/files.h"
#include "runtime/settings.h"

// Builds the lines page, the groups page and the master panel out of general gui controls, then
// keeps their lists in step with the current line and group. LinePanelsInstall comes first: it
// clears the indices and fills the hooks. MODE_INIT on MasterControls then builds its own panel
// and, through the other two handlers, both pages. Each draw looks for changed data and refills
// the lists first if it finds any. Clicks take the same road: they change the engine's current
// line or group, and LinePanelsRefill derives the pointers, selections and list bindings from
// that.
LinePanels g_linePanels = {};

namespace {

constexpr int GROUPS_PAGE = 2, LINES_PAGE = 3, MASTER_PAGE = 11;
constexpr float X0 = LINE_PANEL_EDITOR_X;

// Clamped on reading, so a stray g_curLineIndex cannot reach past g_lines; the global itself is
// not corrected here.
int CurrentLine() { return std::clamp<int>(g_curLineIndex, 0, LINE_COUNT - 1); }
int CurrentGroup() { return std::clamp<int>(g_curGroupIndex, 0, GROUP_COUNT - 1); }

BOOL SetPageCb(uint32_t page) { return GuiSetPage(static_cast<int>(page)); }
BOOL LineDeleteItemCb(uint32_t) {
    LineDeleteItem();
    return TRUE;
}
BOOL GroupDeleteCurrentCb(uint32_t) {
    GroupDeleteCurrent();
    return TRUE;
}
BOOL LineResetCb(uint32_t) {
    // The data is cleared before the refill, since the refill copies the line's count and items
    // into the lists. Edit target 3 goes with the lines page, as target 2 does with the groups
    // page.
    LineClear(CurrentLine());
    LinePanelsRefill();
    ShowSelectEditTarget(3);
    g_redrawAll = 1;
    return TRUE;
}
BOOL GroupLoadCb(uint32_t) { return ShowSlotLoadGroup(); }
// A line button: that line becomes current and the lists show it.
BOOL LineButtonCb(uint32_t line) {
    // The result is kept aside so that the lists are refilled even when the selection reports
    // failure.
    const BOOL ok = ShowSlotSelectCb(line);
    LinePanelsRefill();
    if (g_guiCurrentPage == GROUPS_PAGE) ShowSelectEditTarget(2);
    return ok;
}

// Adds a control and keeps its kind index.
bool Button(int* index, float x1, float y1, float x2, float y2, const char* caption, GuiCallback cb,
            uint32_t user = 0) {
    // Taken before the add: a new record goes to the end of its array, so the present count is its
    // index. Fader and List rely on the same order.
    if (index) *index = g_guiCount.buttons;
    return GuiAddButton(x1, y1, x2, y2, caption, cb, user, GUI_NO_REF) == TRUE;
}
bool Label(float x, float y, const char* text) { return GuiAddLabel(x, y, -1, -1, text, 1, 1) == TRUE; }
bool Fader(int* index, float x1, float y1, float x2, float y2, float* value, float def, int steps,
           float* mirror = nullptr) {
    if (index) *index = g_guiCount.faders;
    return GuiAddFader(x1, y1, x2, y2, value, def, steps, mirror, nullptr, 0, GUI_NO_REF) == TRUE;
}
bool List(int* index, float x, float y, int rows, int role, void* bound, float width = 16 * 0.9f * g_charW) {
    *index = g_guiCount.lists;
    return GuiAddList(x, y, width, rows, role, bound, nullptr, 0) == TRUE;
}

// The three line buttons of the lines and groups pages.
bool LineButtons(int* buttons) {
    const char* captions[3] = {"1", " 2 ", "MIX"};
    const float y[3] = {245, 285, 355};
    bool ok = Label(950, 225, "Lines:");
    // The loop number travels as the callback's user value and is the line LineButtonCb selects.
    // After one failed add the rest are skipped, and their indices keep the -1 from
    // LinePanelsInstall.
    for (int l = 0; l < 3; l++)
        ok = ok && Button(&buttons[l], 965, y[l], 1005, y[l] + 30, captions[l], LineButtonCb, l);
    return ok;
}

// The version and clipboard buttons beside the parameter editor.
bool EditorButtons(GuiCallback copy) {
    // Heights follow the font: each button is g_charH + 6 high. With X0 at 308 the first spans 318
    // to 428. Only the copy callback differs between the two pages.
    return Button(nullptr, X0 + 10, 25, X0 + 120, 31 + g_charH, "AddVersion", VersionAdd) &&
           Button(nullptr, X0 + 130, 25, X0 + 200, 31 + g_charH, "RemoveV", VersionDelete) &&
           Button(nullptr, X0 + 10, 65, X0 + 120, 71 + g_charH, "Copy2CLIP", copy);
}

bool BuildLines() {
    LinePanels& p = g_linePanels;
    const EffectLine& line = g_lines[CurrentLine()];
    // Opens the line's first effect for editing. An empty line, or a negative first entry, leaves
    // g_editEffect as it was.
    if (line.count > 0 && line.items[0] >= 0) g_editEffect = line.items[0];
    bool ok = Label(830, 225, "Effects:");
    // Bound to the line that is current while building; FillList binds it anew on each refill, so
    // a later change of line does not write into the old one.
    ok = ok && List(&p.itemList, 830, 227 + g_charH, 18, LIST_LINE_ITEMS, &g_lines[CurrentLine()].current);
    ok = ok && Button(nullptr, 950, 325, 1020, 345, "Remove", LineDeleteItemCb);
    ok = ok && Button(nullptr, 750, 365, 820, 385, "Effect", SetPageCb, 1);
    ok = ok && EditorButtons(Copy2ClipLineItem);
    ok = ok && Label(830, 175, "FADERPIPE");
    // Works on the same g_crossfade as the master panel's crossfader, so moving either one moves
    // both.
    ok = ok && Fader(&p.linesCrossfader, 830, 195, 930, 215, &g_crossfade, -1, -1, g_masterFaderMirror);
    ok = ok && Button(nullptr, 930, 0, 1023, 25, "L::reset", LineResetCb);
    return ok && LineButtons(p.lineButtons);
}

bool BuildGroups() {
    LinePanels& p = g_linePanels;
    // The current group's effects under "Effects:", the line's six groups as a drop-down under
    // "Groups:", and the line's items as on the lines page.
    bool ok = Label(830, 225, "Effects:") && Label(950, 25, "Groups:") && Label(830, 25, "Effects:");
    // The role names read crosswise here: the effect list carries LIST_LINE_GROUPS and the
    // drop-down of groups LIST_GROUP_EFFECTS. LinePanelsRoleAction tells the lists apart by index,
    // not by role.
    ok = ok && List(&p.groupEffectList, 830, 27 + g_charH, 11, LIST_LINE_GROUPS, &g_groups[CurrentGroup()].current);
    ok = ok && List(&p.groupList, 950, 27 + g_charH, 6, LIST_GROUP_EFFECTS, &p.groupRow, 7 * g_charW);
    ok = ok && List(&p.groupsItemList, 830, 227 + g_charH, 18, LIST_LINE_ITEMS, &g_lines[CurrentLine()].current);
    ok = ok && Button(nullptr, 950, 115, 1020, 135, "Remove", GroupDeleteCurrentCb);
    ok = ok && Button(nullptr, 950, 325, 1020, 345, "Remove", LineDeleteItemCb);
    ok = ok && Button(nullptr, 750, 155, 820, 175, "Effect", SetPageCb, 1);
    // The group slot: the file at the two digits in the groups folder.
    ok = ok && Button(nullptr, 830, 555, 900, 579, "SAVE", ShowSlotSaveGroup);
    ok = ok && Button(nullptr, 910, 555, 980, 579, "LOAD", GroupLoadCb);
    // A lines path is expected to end in its backslash, because GROUPS is appended directly; an
    // empty path gives "Lines\GROUPS".
    std::snprintf(p.groupFolderText, sizeof p.groupFolderText, "%sGROUPS",
                  g_linesPath[0] ? g_linesPath : "Lines\\");
    ok = ok && GuiAddLabel(830, 585, 1023, -1, p.groupFolderText, 1, 1);
    // Without a chosen lines path the selector needs the full folder under PLAYERdir, while the
    // label above shows only the short form.
    char folder[PATH_SIZE];
    if (g_linesPath[0]) std::snprintf(folder, sizeof folder, "%s", g_linesPath);
    else std::snprintf(folder, sizeof folder, "%sLines\\", PLAYERdir);
    // The scan below addresses the selector by this index, so it is read before the add and used
    // only if the add succeeded.
    p.groupFileSel = g_guiCount.fileSels;
    ok = ok && GuiAddFileSel(830, 605, 16 * g_charW, 10, folder, 1, " .grp", nullptr, nullptr, 0, 0);
    if (ok) GuiFileSelScan(p.groupFileSel);
    // The faders edit the group slot's digits in place through these pointers; 0 asks for the tens
    // and 1 for the units.
    float* tens = ShowSlotGroupDigit(0);
    float* units = ShowSlotGroupDigit(1);
    ok = ok && Fader(nullptr, 830, 630, 920, 645, tens, 0, 9) && Fader(nullptr, 930, 630, 1020, 645, units, 0, 9);
    ok = ok && GuiAddEdit(830, 650, p.groupNote, sizeof p.groupNote, 20, 6, nullptr, 0, 0);
    ok = ok && EditorButtons(Copy2ClipGroupItem);
    return ok && LineButtons(p.groupLineButtons);
}

// Stacks a label, a fader 16 units below it and a reset button to the fader's right. For y = 300
// the fader and the "X" both span 316 to 331.
bool MasterRow(int* fader, float y, const char* label, float* value, float def, int steps) {
    // Must be read before Fader adds the record: the "X" button hands this index to
    // GuiFaderResetCb to name the fader it resets.
    const int index = g_guiCount.faders;
    return Label(900, y, label) && Fader(fader, 900, y + 16, 1003, y + 31, value, def, steps) &&
           Button(nullptr, 1007, y + 16, 1022, y + 31, "X", GuiFaderResetCb, static_cast<uint32_t>(index));
}

bool BuildMaster() {
    LinePanels& p = g_linePanels;
    bool ok = true;
    const char* captions[3] = {"1", " 2 ", "KAMU!!!"};
    // All three buttons are built, so masterLineButtons has an entry for every line and
    // MarkCurrentLine can index it as it does on the pages.
    const float x[3] = {900, 965, 2000};  // the third stands outside the screen
    for (int l = 0; l < 3; l++)
        ok = ok && Button(&p.masterLineButtons[l], x[l], 200, x[l] + 55, 230, captions[l], LineButtonCb, l);
    ok = ok && Label(900, 235, "FADERPIPE");
    ok = ok && Fader(&p.crossfader, 900, 251, 1022, 271, &g_crossfade, -1, -1, g_masterFaderMirror);
    ok = ok && Fader(&p.wheel, 900, 276, 1022, 290, &p.jogValue, 0, -1);
    ok = ok && MasterRow(&p.fadeOut, 300, "FadeOut", &g_fadeOut, 0, 0);
    ok = ok && Label(900, 340, "Volume Level") && GuiAddBar(900, 356, 1022, 366, &g_sound.normVolume, -1);
    ok = ok && MasterRow(&p.masterVolume, 375, "MASTERvolume", &g_sound.masterVolume, 0, -1);
    ok = ok && MasterRow(&p.guiAlpha, 415, "GUI alpha", &g_alpha, 1, 0);
    ok = ok && MasterRow(&p.timescale[0], 455, "Timescale1", &g_timescale[0], 0, -1);
    ok = ok && MasterRow(&p.timescale[1], 495, "Timescale2", &g_timescale[1], 0, -1);
    return ok;
}

// Builds one page's controls on its own page tag and panel slot.
BOOL BuildOn(int page, bool (*build)()) {
    // The page tag is put back whether or not the build succeeds, so controls added later do not
    // land on this page. GuiPanelEnd runs only after a complete build.
    const int keepPage = g_guiPage;
    if (!GuiPanelBegin(page)) return FALSE;
    g_guiPage = page;
    const bool ok = build();
    g_guiPage = keepPage;
    return ok && GuiPanelEnd(page);
}

// The fader page follows the crossfader's "!FADER!" pipe: both crossfaders write its value.
void BindMirrors() {
    // The build copies the mirror pointer into the fader, so a later change of g_masterFaderMirror
    // would go unnoticed without this copy on each draw. The test on value leaves alone a fader
    // that does not drive g_crossfade.
    for (int f : {g_linePanels.crossfader, g_linePanels.linesCrossfader})
        if (GuiFader* r = GuiFaderAt(f); r && r->value == &g_crossfade) r->mirror = g_masterFaderMirror;
}

// Whether a list still shows exactly these items (a script or a demo can change a line's items
// without going through the panels).
bool ListShows(int index, const int32_t* items, int count, int capacity) {
    const GuiList* l = GuiListAt(index);
    // A list that does not exist counts as up to date; otherwise the panels would look stale and
    // be refilled on every draw.
    if (!l) return true;
    // The same clamp as in FillList. Without it a count above the capacity would never match the
    // filled list.
    count = std::clamp(count, 0, capacity);
    if (l->count != count) return false;
    for (int k = 0; k < count; k++)
        if (l->data[k] != static_cast<uint32_t>(items[k])) return false;
    return true;
}

// The groups page's copy of the line's items needs no test of its own, because LinePanelsRefill
// fills both item lists from the same data.
bool PanelsStale() {
    const LinePanels& p = g_linePanels;
    if (p.shownLine != CurrentLine()) return true;
    const EffectLine& line = g_lines[CurrentLine()];
    const EffectGroup& group = g_groups[CurrentGroup()];
    return !ListShows(p.itemList, line.items, line.count, LINE_ITEMS) ||
           !ListShows(p.groupEffectList, group.items, group.count, GROUP_ITEMS);
}

// The refill has to come before the drawing: it sets g_redrawAll, which turns this very draw into
// a full one.
BOOL DrawPage(int page) {
    BindMirrors();
    // The current line or its items may have changed by a hot key, the script or a demo.
    if (PanelsStale()) LinePanelsRefill();
    return GuiDrawPanel(page, g_redrawAll ? TRUE : FALSE);
}

// A white frame around the button of the current line.
BOOL MarkCurrentLine(const int* buttons) {
    const int b = buttons[CurrentLine()];
    // A button that was not built is no drawing error, so the page goes on.
    if (b < 0 || b >= g_guiCount.buttons) return TRUE;
    const GuiButton& r = g_guiButtons[b];
    // Two strips, two units high, above and below the button. For a button from 965,245 to
    // 1005,275 they span x 963 to 1007, at y 243 to 245 and 275 to 277.
    return GuiDrawRect(r.x1 - 2, r.y1 - 2, r.x2 + 2, r.y1, GUI_WHITE, 1) &&
           GuiDrawRect(r.x1 - 2, r.y2, r.x2 + 2, r.y2 + 2, GUI_WHITE, 1);
}

// Builds on MODE_INIT, draws on PANEL_MODE_DRAW and accepts other modes without doing anything.
// The refill after the build gives the new lists their first contents.
BOOL LinesControls(int mode) {
    if (mode == MODE_INIT) {
        if (!BuildOn(LINES_PAGE, BuildLines)) return FALSE;
        LinePanelsRefill();
        return TRUE;
    }
    if (mode != PANEL_MODE_DRAW) return TRUE;
    return DrawPage(LINES_PAGE) && MarkCurrentLine(g_linePanels.lineButtons);
}

BOOL GroupsControls(int mode) {
    if (mode == MODE_INIT) {
        if (!BuildOn(GROUPS_PAGE, BuildGroups)) return FALSE;
        // Needed although LinesControls has already refilled: at that time the lists of this page
        // did not exist and were passed over.
        LinePanelsRefill();
        return TRUE;
    }
    if (mode != PANEL_MODE_DRAW) return TRUE;
    return DrawPage(GROUPS_PAGE) && MarkCurrentLine(g_linePanels.groupLineButtons);
}

// The master panel is built with the other page panels at start-up.
BOOL MasterControls(int mode) {
    if (mode == MODE_INIT) {
        if (!BuildOn(MASTER_PAGE, BuildMaster)) return FALSE;
        // Building the master panel pulls in both pages, so MODE_INIT should reach the three
        // through this handler only, or their controls would be added twice. The built flag is set
        // once all of them have succeeded.
        if (!LinesControls(MODE_INIT) || !GroupsControls(MODE_INIT)) return FALSE;
        g_linePanels.built = 1;
        return TRUE;
    }
    if (mode != PANEL_MODE_DRAW) return TRUE;
    // The thumbnails and digits come last so that they lie over the panel just drawn.
    return DrawPage(MASTER_PAGE) && MarkCurrentLine(g_linePanels.masterLineButtons) && LineSlotDisplay();
}

// The single-effect editor's controls are the parameter editor's.
BOOL EffectEditControls(int mode) {
    // Opens and closes panel slot 1 with nothing added in between, which leaves it an empty panel.
    if (mode == MODE_INIT) return GuiPanelBegin(1) && GuiPanelEnd(1);
    return TRUE;
}

void FillList(int index, const int32_t* items, int count, int capacity, int32_t* current, bool expand = true) {
    GuiList* l = GuiListAt(index);
    if (!l) return;
    // Saved before the clear, so the user's scroll position survives a refill.
    const int32_t keepScroll = l->scroll;
    GuiListClear(index);
    // A click writes its selection through this pointer, so it has to follow the line or group
    // being shown.
    l->bound = current;
    for (int k = 0; k < std::clamp(count, 0, capacity); k++) GuiListAdd(index, LineItemText(items[k]), items[k]);
    // An index outside the list shows no selection: with 3 items, a current of 3 gives -1.
    l->selection = *current >= 0 && *current < l->count ? static_cast<float>(*current) : -1;
    // A shorter list pulls the scroll back: 5 becomes 2 with 3 items. The inner max keeps the
    // upper bound at 0 for an empty list, since clamp needs its low bound not above its high one.
    l->scroll = std::clamp<int32_t>(keepScroll, 0, std::max(0, l->count - 1));
    if (expand) GuiListExpand(index);
}

}  // namespace

// Brings everything derived from the two current indices back into line: pointers, the group
// index, list contents and selections. Call it after changing either index or the items. It marks
// the line as shown, which stops PanelsStale from asking again.
void LinePanelsRefill() {
    LinePanels& p = g_linePanels;
    EffectLine& line = g_lines[CurrentLine()];
    g_curLine = &line;
    p.shownLine = CurrentLine();
    FillList(p.itemList, line.items, line.count, LINE_ITEMS, &line.current);
    FillList(p.groupsItemList, line.items, line.count, LINE_ITEMS, &line.current);
    // The groups list shows the six groups of the current line.
    const int first = CurrentLine() * GROUPS_PER_LINE;
    if (CurrentGroup() / GROUPS_PER_LINE != CurrentLine()) g_curGroupIndex = first + CurrentGroup() % GROUPS_PER_LINE;
    g_curGroup = &g_groups[CurrentGroup()];
    p.groupRow = CurrentGroup() - first;
    if (GuiList* l = GuiListAt(p.groupList)) {
        GuiListClear(p.groupList);
        l->bound = &p.groupRow;
        // Groups are stored complemented, so they are negative and cannot be taken for effect
        // numbers: group 0 is -1, group 12 is -13.
        for (int g = first; g < first + GROUPS_PER_LINE; g++) GuiListAdd(p.groupList, g_groups[g].name, ~g);
        l->selection = static_cast<float>(p.groupRow);
    }
    EffectGroup& group = *g_curGroup;
    FillList(p.groupEffectList, group.items, group.count, GROUP_ITEMS, &group.current);
    g_redrawAll = 1;
}

// Each test also asks for list >= 0, because an index that was never built is -1 and would match a
// list argument of -1.
bool LinePanelsRoleAction(int list, int item) {
    LinePanels& p = g_linePanels;
    if (list >= 0 && (list == p.itemList || list == p.groupsItemList)) {
        // The item list of the groups page lands here too, but there the edit target stays as it
        // is.
        if (g_guiCurrentPage == LINES_PAGE) ShowSelectEditTarget(3);
        LinePanelsRefill();
        return true;
    }
    if (list == p.groupList && list >= 0) {
        g_curGroupIndex = CurrentLine() * GROUPS_PER_LINE + std::clamp(item, 0, GROUPS_PER_LINE - 1);
        g_curGroup = &g_groups[g_curGroupIndex];
        LinePanelsRefill();
        if (g_guiCurrentPage == GROUPS_PAGE) ShowSelectEditTarget(2);
        return true;
    }
    if (list == p.groupEffectList && list >= 0) {
        LinePanelsRefill();
        if (g_guiCurrentPage == GROUPS_PAGE) ShowSelectEditTarget(2);
        return true;
    }
    return false;
}

bool LinePanelsRightClick(int list, int item) {
    // False means the list belongs to someone else. For the item lists the click counts as handled
    // even when there is nothing to open.
    if (list < 0 || (list != g_linePanels.itemList && list != g_linePanels.groupsItemList)) return false;
    const EffectLine& line = g_lines[CurrentLine()];
    if (item < 0 || item >= line.count) return true;
    const int32_t v = line.items[item];
    // A "Group" effect opens the group its number names.
    if (!EffectIsLive(v) || g_effects[v].type != EFFECT_TYPE_GROUP || !g_effects[v].params[0]) return true;
    const int k = static_cast<int>(g_effects[v].params[0]->base[0] + 0.5f);
    if (k < 1 || k > GROUPS_PER_LINE) return true;
    g_curGroupIndex = CurrentLine() * GROUPS_PER_LINE + k - 1;
    g_curGroup = &g_groups[g_curGroupIndex];
    // Refilled before the page changes, so the groups page comes up with the new group already in
    // its lists.
    LinePanelsRefill();
    GuiSetPage(GROUPS_PAGE);
    return true;
}

BOOL LineSlotDisplay() {
    for (int s = 0; s < LOADER_SLOTS; s++) {
        const GuiLoaderSlot& slot = g_loaderSlots[s];
        const GuiFader* tens = GuiFaderAt(slot.tensFader);
        const GuiFader* units = GuiFaderAt(slot.unitsFader);
        const GuiControl* row = tens ? GuiRowAt(tens->control) : nullptr;
        // Visibility is judged by the tens fader's row, since a slot's parts are shown together. A
        // hidden or unbuilt slot is skipped; only a failed drawing call returns FALSE.
        if (!tens || !units || !row || !row->visible) continue;
        if (!GuiDrawThumb(s, tens->x1, tens->y1 - 75)) return FALSE;
        for (const GuiFader* f : {units, tens}) {
            if (!f->value) continue;
            // Rounded and held to one character: 7.4 shows 7, and 9.8 rounds to 10 but shows 9.
            // The second element ends the string.
            const char digit[2] = {static_cast<char>('0' + std::clamp(static_cast<int>(*f->value + 0.5f), 0, 9)), 0};
            if (!GuiDrawText(f->x1 + 4, f->y1 + 4, digit, 1, GUI_WHITE, 1, 1, FALSE)) return FALSE;
        }
    }
    return TRUE;
}

// Has to run before the panels are built, as it wipes every stored index. Zero is a valid control
// index, so the lists, crossfaders, wheel, selector and line buttons are set to -1 to mean not
// built.
void LinePanelsInstall() {
    g_linePanels = LinePanels{};
    LinePanels& p = g_linePanels;
    p.itemList = p.groupsItemList = p.groupList = p.groupEffectList = p.linesCrossfader = p.crossfader = p.wheel = -1;
    p.groupFileSel = -1;
    for (int l = 0; l < 3; l++) p.lineButtons[l] = p.groupLineButtons[l] = p.masterLineButtons[l] = -1;
    g_editorPanelControls = {LinesControls, GroupsControls, MasterControls, EffectEditControls};
    g_lineGui.listRefill = LinePanelsRefill;
}
