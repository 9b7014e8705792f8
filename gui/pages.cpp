// The page model and entering a page (see pages.h).
#include "gui/pages.h"

#include <algorithm>

#include "engine/effect_store.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "gui/fader_pages.h"
#include "gui/later_steps.h"
#include "pipes/pipe_network.h"
#include "platform/diag/trace.h"

// Turns a page code into the GUI's shared page state and prepares what that page shows. GuiSetPage
// stores the code, hides the loader slots, then lets one case rebuild or release the parameter
// editor, point the pipe panel at a scope, or arrange the slots. The pipe pages for a line and a
// group, and the mixer page, first enter an ordinary page through a nested call and then put their
// own code back. The effect pipe page instead depends on g_editorMode as an earlier page left it,
// so the order in which pages are entered matters.
const GuiPageTab g_guiPageTabs[GUI_PAGE_COUNT] = {
    {"Sour", 10, 0, 0, 49, 22},      {"Eff", 1, 50, 0, 99, 22},       {"Grp", 2, 100, 0, 149, 22},
    {"Line", 3, 150, 0, 199, 22},    {"Mix", 11, 200, 0, 249, 22},    {"Jelen", 4, 250, 0, 309, 22},
    {"Forg", 5, 310, 0, 359, 22},    {"EffPip", -2, 360, 0, 433.5f, 22}, {"GrpPip", -3, 434, 0, 507.5f, 22},
    {"LinPip", -4, 508, 0, 581.5f, 22}, {"GlbPip", -1, 582, 0, 655.5f, 22}, {"Sys", 7, 656, 0, 705, 22},
};

// 1 edits the template, 2 the current group and 3 the current line; EffectPipesPage and
// ParmPanelRefBase both branch on it.
int g_editorMode = 3;
int g_panelMode = 3;
int g_guiCurrentPage = 3;
int g_pipePageCode = 0;
int g_pipeEditorContext = 0;

namespace {

// Line scopes put line + 1 in the top byte, so this value stays distinct from them while there are
// fewer than 16 lines.
constexpr uint32_t kGlobalScope = 0x10000000u;

int CurrentLine() { return std::clamp<int>(g_curLineIndex, 0, LINE_COUNT - 1); }
int CurrentGroup() { return std::clamp<int>(g_curGroupIndex, 0, GROUP_COUNT - 1); }

// The current item of a line or group, or ITEM_EMPTY when it has none.
int32_t CurrentItem(const int32_t* items, int count, int current, int capacity) {
    // The count is capped by the array's capacity, so a count larger than the array cannot lead to
    // a read past its end.
    if (count <= 0 || current < 0 || current >= std::min(count, capacity)) return ITEM_EMPTY;
    return items[current];
}

// The owner is set before the reset. Page -1 does not come through here because its owner is the
// global scope, not g_editScope.
void OpenPipePanel() {
    g_pipePanelOwner = g_editScope;
    PipePanelReset();
}

// Picks the scope from the editor mode, not from the page number. With an empty group or line it
// returns before the panel is reset, so the previous pipe scope stays.
void EffectPipesPage() {
    g_pipePageCode = 7;
    switch (g_editorMode) {
        case 1:
            g_newPipeLine = -1;
            g_newPipeScope = EFFECT_EDIT_TEMPLATE + 1;
            break;
        case 2: {
            const EffectGroup& g = g_groups[CurrentGroup()];
            if (g.count <= 0) return;
            g_newPipeLine = CurrentGroup() / GROUPS_PER_LINE;
            // Effect scopes are the effect index plus one: effect 41 has scope 42.
            g_newPipeScope = static_cast<uint32_t>(CurrentItem(g.items, g.count, g.current, GROUP_ITEMS) + 1);
            break;
        }
        case 3: {
            const EffectLine& l = g_lines[CurrentLine()];
            if (l.count <= 0) return;
            g_newPipeLine = CurrentLine();
            g_newPipeScope = static_cast<uint32_t>(CurrentItem(l.items, l.count, l.current, LINE_ITEMS) + 1);
            break;
        }
        default: break;
    }
    OpenPipePanel();
}

// An editorMode of 0 keeps the current one, so after pages 4, 5, 7 or 10 the effect pipe page
// still works on the last edited target.
void Enter(int page, int panelMode, int editorMode) {
    g_panelMode = panelMode;
    if (editorMode) g_editorMode = editorMode;
    g_guiPage = page;
}

}  // namespace

BOOL GuiSetPage(int page) {
    Trace("    GUI page %d", page);
    g_redrawAll = 1;
    // The save-name pop-up belongs to the page it was opened on: leaving it cancels (a page
    // entered on the way to another is not left).
    static int s_depth = 0;
    if (s_depth == 0 && g_saveNameOpen && page != g_guiCurrentPage) SaveNamePopupCloseCb(0);
    struct Depth {
        Depth() { ++s_depth; }
        ~Depth() { --s_depth; }
    } depth;
    GuiLoaderSlotsHide(-1);
    // Must run while g_guiCurrentPage still names the old page. It gives back the folders that
    // entering page 5 replaced.
    if (g_guiCurrentPage == 5 && page != 5) {
        for (int s = 0; s < LOADER_SLOTS; s++) {
            g_loaderSlots[s].folder = g_loaderSlots[s].savedFolder;
            ShowSlotListName(s);
        }
    }
    g_guiCurrentPage = page;
    switch (page) {
        case -4:
            GuiSetPage(3);
            // The nested call stored 3 as the current page; without this line the tab would count
            // as page 3.
            g_guiCurrentPage = page;
            g_pipePageCode = 9;
            g_newPipeLine = CurrentLine();
            // Line index 1 gives 0x02000000; the group case shifts by 16 instead, so group index 1
            // gives 0x00020000.
            g_newPipeScope = static_cast<uint32_t>(CurrentLine() + 1) << 24;
            OpenPipePanel();
            break;
        case -3:
            GuiSetPage(2);
            g_guiCurrentPage = page;
            g_pipePageCode = 8;
            g_newPipeScope = static_cast<uint32_t>(CurrentGroup() + 1) << 16;
            g_newPipeLine = CurrentGroup() / GROUPS_PER_LINE;
            OpenPipePanel();
            break;
        case -2:
            EffectPipesPage();
            break;
        case -1:
            g_pipePageCode = 10;
            g_newPipeLine = -1;
            g_newPipeScope = g_pipePanelOwner = kGlobalScope;
            g_pipeOrderPos = 0;
            g_pipeEditorContext = 6;
            PipePanelReset();
            break;
        case 1:
            Enter(1, 1, 1);
            // ParmPanelRebuild reads g_editEffect, so the template has to be selected first.
            g_editEffect = EFFECT_EDIT_TEMPLATE;
            ParmPanelRebuild();
            ShowSlotListName(3);
            break;
        case 2:
            Enter(2, 2, 2);
            ShowSelectEditTarget(2);
            ShowSlotListName(4);
            break;
        case 3:
            ShowSlotListName(CurrentLine());
            GuiLoaderSlotsStack();
            GuiLoaderSlotsShow(CurrentLine());
            Enter(3, 3, 3);
            ShowSelectEditTarget(3);
            break;
        case 4:
            ParmPanelRelease();
            Enter(4, 4, 0);
            break;
        case 5:
            for (int s = 0; s < LOADER_SLOTS; s++) {
                // Saved before it is overwritten: a slot on folder 2 shows folder 9 while page 5
                // is open and returns to 2 on leaving.
                g_loaderSlots[s].savedFolder = g_loaderSlots[s].folder;
                g_loaderSlots[s].folder = 9;
                ShowSlotListName(s);
            }
            GuiLoaderSlotsSpread();
            GuiLoaderSlotsShow(-1);
            ParmPanelRelease();
            Enter(5, 5, 0);
            break;
        case 7:
            ParmPanelRelease();
            Enter(7, 7, 0);
            ShowSlotListName(5);
            break;
        case 10:
            ParmPanelRelease();
            Enter(10, 10, 0);
            SourceRefillTselPipeLists();
            SourceRefillParamPipeLists();
            break;
        case 11:
            ParmPanelRelease();
            // The mixer page builds on the line page's state, so that page is entered first unless
            // its panel is already up. Enter then replaces panel mode 3 with 11 but keeps the line
            // editor mode.
            if (g_panelMode != 3) GuiSetPage(3);
            g_guiCurrentPage = page;
            for (int s = 0; s < LOADER_SLOTS; s++) ShowSlotListName(s);
            GuiLoaderSlotsSpread();
            GuiLoaderSlotsShow(-1);
            // Released a second time so that no editor controls put up by the nested page 3 entry
            // remain when the fader page is built.
            ParmPanelRelease();
            Enter(11, 11, 3);
            FaderPageBuild(CurrentLine());
            break;
        default: break;
    }
    return TRUE;
}
