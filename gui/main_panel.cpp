// The main panel: the value editor, the pad's and the trackball's own faders, the yes/no
// question, the save-name pop-up, the tabs, the text-effect edits and the three loader
// slots; built once at start-up with page 0 (every page), drawn every frame.
#include <cstdio>
#include <utility>
#include <cstring>
#include <initializer_list>

#include "engine/lines.h"
#include "gui/controls.h"
#include "gui/file_selector.h"
#include "gui/gui_draw.h"
#include "gui/fader_pages.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "runtime/files.h"

// Builds the controls that stay available on every page and draws them with the loaded-slot marks
// on top. GuiMainPanel runs Build once on MODE_INIT; the order in it fixes the row numbers, with
// the editor, faders, question and pop-up ahead of the tabs, text edits and loader slots. Most
// parts that appear only on demand are built first and then hidden or parked off screen. Their
// indices stay in g_valueEditor, g_mainHandles and g_loaderSlots, through which they are found
// again.
GuiValueEditor g_valueEditor = {};
GuiMainHandles g_mainHandles = {};
char g_saveNameFolder[PATH_SIZE] = "";
char g_saveName[32] = "alap";
char g_textEffectBuffer[1024] = "";
int g_guiFirstPageRow = 0;

namespace {

BOOL SetPageCb(uint32_t page) { return GuiSetPage(static_cast<int32_t>(page)); }

void HideRow(int row) {
    if (GuiControl* r = GuiRowAt(row)) r->visible = 0;
}
// The newest record's row of a kind.
int FaderRow(int fader) { return GuiFaderAt(fader) ? GuiFaderAt(fader)->control : -1; }
void SetRowRect(int row, float x1, float y1, float x2, float y2) {
    if (GuiControl* r = GuiRowAt(row)) r->x1 = x1, r->y1 = y1, r->x2 = x2, r->y2 = y2;
}

BOOL BuildValueEditor() {
    GuiValueEditor& v = g_valueEditor;
    v.fader = g_guiCount.faders;
    // Built without a value to work on and then parked by ValueEditHide at the end of this
    // function.
    if (!GuiAddFader(100, 0, 924, -1, nullptr, 0, 0, nullptr, nullptr, 0, GUI_NO_REF)) return FALSE;
    v.edit = g_guiCount.edits;
    if (!GuiAddEdit(200, 0, v.text, sizeof v.text, 15, 1, ParmPanelEnterValueCb, 0, 1)) return FALSE;
    v.jog = g_guiCount.faders;
    if (!GuiAddFader(690, 0, 790, 0, &v.jogValue, 0, -1, nullptr, nullptr, 0, GUI_NO_REF)) return FALSE;
    const struct {
        int* index;
        float x1, y1, x2, y2;
        const char* caption;
        GuiCallback cb;
        uint32_t user;
    } buttons[] = {
        {&v.cpy, 100, 0, 140, 20, "CPY", GuiValueCopyPasteCb, 0},
        {&v.pas, 150, 0, 190, 20, "PAS", GuiValueCopyPasteCb, 1},
        {&v.addToMix, 350, 0, 450, 0, "AddToMIX", FaderAdd, 1},
        {&v.remove, 470, 0, 570, 0, "Remove", FaderDelete, 0},
        {&v.move, 590, 0, 690, 0, "Move", FaderPickUp, 0},
    };
    // The index pointer in each entry lets one loop build the buttons and store their handles. CPY
    // and PAS share a callback and differ only in the user value, 0 and 1.
    for (const auto& b : buttons) {
        *b.index = g_guiCount.buttons;
        if (!GuiAddButton(b.x1, b.y1, b.x2, b.y2, b.caption, b.cb, b.user, GUI_NO_REF)) return FALSE;
    }
    return ValueEditHide();
}

BOOL BuildPadAndTrackballFaders() {
    GuiValueEditor& v = g_valueEditor;
    v.padFader = g_guiCount.faders;
    if (!GuiAddFader(200, 40, 800, 640, nullptr, 0, 0, nullptr, nullptr, 0, GUI_NO_REF)) return FALSE;
    // The row gets an empty rectangle, its y2 less than its y1, so no point lies inside it. The
    // fader record keeps its 600 by 600 square. The trackball's fader is treated the same way.
    SetRowRect(FaderRow(v.padFader), 0, 0, 0, -1);
    v.trackballFader = g_guiCount.faders;
    if (!GuiAddFader(224, 84, 824, 684, nullptr, 0, 0, nullptr, nullptr, 0, GUI_NO_REF)) return FALSE;
    SetRowRect(FaderRow(v.trackballFader), 0, 0, 0, -1);
    return ValueEditHide();
}

BOOL BuildYesNo() {
    GuiMainHandles& h = g_mainHandles;
    h.yesNoLabel = g_guiCount.labels;
    // The hex escape is one byte and ends at the "m", which is not a hex digit; a following letter
    // from a to f would be read as part of it.
    if (!GuiAddLabel(820, 605, -1, -1, "Mar van.R\xE1mentsem?", 1, 1)) return FALSE;
    h.yes = g_guiCount.buttons;
    if (!GuiAddButton(820, 625, 920, 670, "IGEN", GuiYesNoAnswerCb, 1, GUI_NO_REF)) return FALSE;
    h.no = g_guiCount.buttons;
    if (!GuiAddButton(920, 625, 1020, 670, "NE", GuiYesNoAnswerCb, 0, GUI_NO_REF)) return FALSE;
    // The question is built out of sight; its label and both buttons are hidden together.
    HideRow(g_guiLabels[h.yesNoLabel].control);
    HideRow(g_guiButtons[h.yes].control);
    HideRow(g_guiButtons[h.no].control);
    return TRUE;
}

// The folder name is kept without its final backslash: a lines path "X\Lines\" loses its last
// character and becomes "X\Lines". The path must therefore end in one. The selector gets a local
// copy with the backslash put back.
BOOL BuildSaveNamePopup() {
    GuiMainHandles& h = g_mainHandles;
    // The folder the selector starts in: the lines folder (the "Lines" folder before one is chosen).
    if (g_linesPath[0])
        snprintf(g_saveNameFolder, sizeof g_saveNameFolder, "%.*s", static_cast<int>(strlen(g_linesPath) - 1), g_linesPath);
    else
        snprintf(g_saveNameFolder, sizeof g_saveNameFolder, "%sLines", PLAYERdir);
    // First row of the pop-up. Everything added from here to popupLastRow moves as one block, so
    // unrelated controls must not be added in between.
    h.popupFirstRow = g_guiCount.rows;
    if (!GuiAddLabel(200, 500, 499, -1, g_saveNameFolder, 1, 1)) return FALSE;
    const int sel = g_guiCount.fileSels;
    char folder[PATH_SIZE];
    snprintf(folder, sizeof folder, "%s\\", g_saveNameFolder);  // a selector's folder ends in a backslash
    if (!GuiAddFileSel(510, 500, 120, 10, folder, 2, " .lin .mix", g_saveNameFolder, nullptr, 0, 0))
        return FALSE;
    GuiFileSelScan(sel);
    GuiFileSelSelect(sel, g_saveNameFolder);
    if (!GuiAddLabel(200, 530, -1, -1, "Filename:", 1, 1)) return FALSE;
    if (!GuiAddEdit(300, 530, g_saveName, sizeof g_saveName, 16, 1, SaveNamePopupCloseCb, 1, 0)) return FALSE;
    if (!GuiAddButton(250, 580, 310, 610, "OK", SaveNamePopupCloseCb, 1, GUI_NO_REF)) return FALSE;
    if (!GuiAddButton(330, 580, 410, 610, "CANCEL", SaveNamePopupCloseCb, 0, GUI_NO_REF)) return FALSE;
    h.popupArea = g_guiCount.rows;
    if (!GuiAddArea(195, 500, 720, 700)) return FALSE;  // under the label and buttons too
    // Taken after the area is added, so the area moves along. The shift of -700 takes the top from
    // 500 to -200 and the area's lower edge from 700 to 0.
    h.popupLastRow = g_guiCount.rows - 1;
    // Parked above the panel until it opens.
    for (int row = h.popupFirstRow; row <= h.popupLastRow; row++) GuiMoveRowBy(row, 0, -700);
    HideRow(h.popupArea);
    return TRUE;
}

BOOL BuildTabs() {
    for (const GuiPageTab& t : g_guiPageTabs)
        if (!GuiAddTab(t.x1, t.y1, t.x2, t.y2, t.caption, SetPageCb, static_cast<uint32_t>(t.page))) return FALSE;
    return TRUE;
}

BOOL BuildTextEdits() {
    const struct {
        float x, y;
        // All three edits work on the same g_textEffectBuffer, so no length here may exceed its
        // 1024 bytes.
        int length, columns, rows;
    } edits[] = {{0, 600, 1024, 26, 8}, {250, 600, 1024, 26, 8}, {0, 740, 64, 64, 1}};
    for (int i = 0; i < 3; i++) {
        g_mainHandles.textEdits[i] = g_guiCount.edits;
        if (!GuiAddEdit(edits[i].x, edits[i].y, g_textEffectBuffer, edits[i].length, edits[i].columns, edits[i].rows,
                        nullptr, 0, 0))
            return FALSE;
        HideRow(g_guiEdits[g_mainHandles.textEdits[i]].control);
    }
    return TRUE;
}

// Has to run before any other control is added, or the dead fader would not get row 0. A failed
// step ends the build at once.
BOOL Build() {
    g_guiPage = 0;
    // Row 0 never dispatches.
    if (!GuiAddFader(0, -512, 0, -512, nullptr, 0, 0, nullptr, nullptr, 0, GUI_NO_REF)) return FALSE;
    // The fader was added only to take up the row; changing the kind of the newest row makes it
    // the one that never dispatches.
    g_guiControls[g_guiCount.rows - 1].kind = GUI_NEVER;
    if (!BuildValueEditor() || !BuildPadAndTrackballFaders() || !BuildYesNo() || !BuildSaveNamePopup()) return FALSE;
    // Rows below this number hold the dead fader, the value editor, the pad and trackball faders,
    // the question and the pop-up.
    g_guiFirstPageRow = g_guiCount.rows;
    g_activeControl = g_hoverControl = g_guiFirstPageRow;
    g_activeRow = GuiRowAt(g_activeControl);
    if (!GuiPanelBegin(0)) return FALSE;
    g_guiPage = 0;
    if (!BuildTabs() || !BuildTextEdits()) return FALSE;
    // Starting places only: GuiLoaderSlotsSpread moves the slots to their real positions below,
    // and they stay hidden after that.
    const float at[LOADER_SLOTS] = {700, 750, 800};
    for (int s = 0; s < LOADER_SLOTS; s++) {
        if (!GuiLoaderSlotBuild(s, at[s], 525)) return FALSE;
        // The saved folder is put back before the name is listed, so that ShowSlotListName finds
        // it in place.
        g_loaderSlots[s].folder = g_loaderSlots[s].savedFolder;
        ShowSlotListName(s);
    }
    GuiLoaderSlotsSpread();
    GuiLoaderSlotsHide(-1);
    return GuiPanelEnd(0);
}

// The loaded slot number, marked red on the digit faders while the user moves them.
BOOL DrawLoadedMarks() {
    for (const GuiLoaderSlot& s : g_loaderSlots) {
        const GuiFader* tens = GuiFaderAt(s.tensFader);
        const GuiFader* units = GuiFaderAt(s.unitsFader);
        const GuiControl* row = tens ? GuiRowAt(tens->control) : nullptr;
        // Skips slots that are hidden, not built or without a loaded number.
        if (!row || !row->visible || !units || s.loadedTens < 0 || s.loadedUnits < 0) continue;
        for (const auto& [f, digit] : {std::pair{tens, s.loadedTens}, std::pair{units, s.loadedUnits}}) {
            // Spreads the digits 0 to 9 over the fader's width. On a fader from 100 to 250, digit
            // 3 stands at 100 + 150 * 3 / 9 = 150, and the mark covers 150 to 156.
            const float x = f->x1 + (f->x2 - f->x1) * static_cast<float>(digit) / 9.0f;
            if (!GuiDrawRect(x, f->y1, x + 6, f->y2, 0xFF0000, 1.0f)) return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

BOOL GuiMainPanel(int mode) {
    if (mode == MODE_INIT) return Build();
    if (mode != 7) return TRUE;
    // The panel goes first, so the red marks are not painted over by the faders.
    if (!GuiDrawPanel(0, g_redrawAll ? TRUE : FALSE)) return FALSE;
    return DrawLoadedMarks();
}

BOOL ValueEditHide() {
    GuiValueEditor& v = g_valueEditor;
    v.open = 0;
    // Only y changes: the controls go to -10, above the screen, and keep their x for the next
    // opening.
    for (int f : {v.fader, v.jog}) {
        if (GuiFader* r = GuiFaderAt(f)) GuiMoveControl(GUI_FADER, f, r->x1, -10, 0);
    }
    if (v.edit >= 0 && v.edit < g_guiCount.edits) GuiMoveControl(GUI_EDIT, v.edit, g_guiEdits[v.edit].x1, -10, 0);
    // The jog's row and those of the five buttons are also made invisible, besides any parking.
    HideRow(FaderRow(v.jog));
    for (int b : {v.cpy, v.pas, v.addToMix, v.remove, v.move})
        if (b >= 0 && b < g_guiCount.buttons) HideRow(g_guiButtons[b].control);
    // The editor may have covered other controls, so everything is drawn again.
    g_redrawAll = 1;
    return TRUE;
}
