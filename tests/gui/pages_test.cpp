// Entering pages, the main panel's build and its pop-ups, the loader slots and the stored
// callbacks, on a started module.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "device/input.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "gui/controls.h"
#include "gui/gui_draw.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "gui/pointer.h"
#include "pipes/pipe_network.h"
#include "tests/render/render_fixture.h"

namespace {

// Each test starts a fresh module, then calls the page, pop-up, tab and pointer functions directly
// instead of going through a running frame loop. Results are read back from the globals those
// calls leave: the mode and pipe variables, the control rows and the loader slots. The helpers
// choose a current group or line by writing the globals, so a page must be entered afterwards for
// the choice to show. The order of page entries within a test matters, because some pages keep
// state from the page before.
class GuiPagesTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Start();
    }
    // Sets index and pointer together, since code may read either one; no bounds check, so g must
    // be a valid group.
    void CurrentGroup(int g) {
        g_curGroupIndex = g;
        g_curGroup = &g_groups[g];
    }
    void CurrentLine(int l) {
        g_curLineIndex = l;
        g_curLine = &g_lines[l];
    }
    // False for a row that does not exist as well as for a hidden one, so EXPECT_FALSE on it does
    // not prove that the row is there.
    bool RowVisible(int row) { return GuiRowAt(row) && GuiRowAt(row)->visible; }
};

TEST_F(GuiPagesTest, PagesSetModesAndPipeState) {
    // Negative page numbers are the pipe pages: they share panel mode 6 and differ in pipe code,
    // and -3 alone pairs it with the groups' editor mode 2.
    struct Case {
        int page;
        int panelMode, editorMode, guiPage, pipeCode;
    } cases[] = {
        {1, 1, 1, 1, -1},   {2, 2, 2, 2, -1},  {3, 3, 3, 3, -1},  {4, 4, 3, 4, -1}, {5, 5, 3, 5, -1},
        {7, 7, 3, 7, -1},   {10, 10, 3, 10, -1}, {11, 11, 3, 11, -1}, {-1, 6, 3, 6, 10}, {-4, 6, 3, 6, 9},
        {-3, 6, 2, 6, 8},
    };
    for (const Case& c : cases) {
        // Every case starts from the lines page with the pipe code at -1, so nothing carries over
        // from the case before, and an expected -1 means that entering the page set no pipe code.
        ASSERT_TRUE(GuiSetPage(3));
        g_pipePageCode = -1;
        EXPECT_TRUE(GuiSetPage(c.page));
        EXPECT_EQ(g_guiCurrentPage, c.page);
        EXPECT_EQ(g_panelMode, c.panelMode) << c.page;
        EXPECT_EQ(g_editorMode, c.editorMode) << c.page;
        EXPECT_EQ(g_guiPage, c.guiPage) << c.page;
        EXPECT_EQ(g_pipePageCode, c.pipeCode) << c.page;
        EXPECT_EQ(g_redrawAll, 1);
    }
    // A page number that names no page changes only the current page.
    ASSERT_TRUE(GuiSetPage(2));
    EXPECT_TRUE(GuiSetPage(42));
    EXPECT_EQ(g_guiCurrentPage, 42);
    EXPECT_EQ(g_panelMode, 2);
    EXPECT_EQ(g_guiPage, 2);
}

TEST_F(GuiPagesTest, PipePagesScopeNewPipes) {
    // The group pipe page with group 8 current (the third group of LINE 2).
    CurrentGroup(8);
    ASSERT_TRUE(GuiSetPage(-3));
    // The scope holds the group's one-based number from bit 16 up: index 8 gives 9. The line is
    // zero-based: 8 / 6 groups per line = 1.
    EXPECT_EQ(g_newPipeScope, 9u << 16);
    EXPECT_EQ(g_newPipeLine, 1);
    EXPECT_EQ(g_pipePanelOwner, g_editScope);

    CurrentLine(1);
    ASSERT_TRUE(GuiSetPage(-4));
    // A line's scope carries its one-based number from bit 24 up, so line index 1 gives 2 << 24.
    EXPECT_EQ(g_newPipeScope, 2u << 24);
    EXPECT_EQ(g_newPipeLine, 1);
    EXPECT_EQ(g_editorMode, 3);

    ASSERT_TRUE(GuiSetPage(-1));
    EXPECT_EQ(g_newPipeScope, 0x10000000u);
    EXPECT_EQ(g_pipePanelOwner, 0x10000000u);
    // The master's pipes belong to no single line, hence -1.
    EXPECT_EQ(g_newPipeLine, -1);
    EXPECT_EQ(g_pipeEditorContext, 6);

    ASSERT_TRUE(GuiSetPage(1));
    // Coming from the effect editor, page -2 does open the pipe panel, unlike the case of an empty
    // group in the next test.
    ASSERT_TRUE(GuiSetPage(-2));
    EXPECT_EQ(g_newPipeScope, 674u);
    EXPECT_EQ(g_newPipeLine, -1);
    EXPECT_EQ(g_panelMode, 6);
}

TEST_F(GuiPagesTest, EffectPipesOfAnEmptyGroupChangeNothingElse) {
    CurrentGroup(3);
    g_groups[3].count = 0;
    ASSERT_TRUE(GuiSetPage(2));
    // Marker values that differ from what the pipe pages above set, so finding them unchanged
    // shows that the page entry returned before choosing a scope.
    g_newPipeScope = 1234;
    g_newPipeLine = 2;
    ASSERT_TRUE(GuiSetPage(-2));
    EXPECT_EQ(g_guiCurrentPage, -2);
    // The page number and pipe code are still updated; the modes keep page 2's values because
    // there is no effect whose pipes could be shown.
    EXPECT_EQ(g_pipePageCode, 7);
    EXPECT_EQ(g_panelMode, 2);
    EXPECT_EQ(g_editorMode, 2);
    EXPECT_EQ(g_guiPage, 2);
    EXPECT_EQ(g_newPipeScope, 1234u);
    EXPECT_EQ(g_newPipeLine, 2);
}

TEST_F(GuiPagesTest, MasterPageFromTheEffectEditorPassesThroughTheLines) {
    ASSERT_TRUE(GuiSetPage(1));
    ASSERT_EQ(g_editorMode, 1);
    ASSERT_TRUE(GuiSetPage(11));
    EXPECT_EQ(g_editorMode, 3);
    EXPECT_EQ(g_panelMode, 11);
    EXPECT_EQ(g_guiCurrentPage, 11);
    // All three loader slots spread along the bottom; file selectors only for the script.
    const float x[LOADER_SLOTS] = {100, 830, 410};
    for (int s = 0; s < LOADER_SLOTS; s++) {
        const GuiLoaderSlot& slot = g_loaderSlots[s];
        EXPECT_TRUE(RowVisible(slot.rows[0])) << s;
        EXPECT_FLOAT_EQ(GuiRowAt(slot.rows[0])->x1, x[s]);
        EXPECT_FLOAT_EQ(GuiRowAt(slot.rows[0])->y1, 525);
        EXPECT_FLOAT_EQ(GuiRowAt(slot.rows[2])->x1, x[s] + 155);  // "SWD" keeps its offset
        EXPECT_FLOAT_EQ(GuiRowAt(slot.rows[8])->y1, 525 + 150);   // the note edit
        EXPECT_FALSE(RowVisible(slot.rows[5])) << s;
    }
    // The lines page stacks the slots and shows only the current line's.
    CurrentLine(1);
    ASSERT_TRUE(GuiSetPage(3));
    for (int s = 0; s < LOADER_SLOTS; s++) {
        // Slot numbers match line numbers here, so line index 1 leaves slot 1 visible. The hidden
        // slots are moved to x 830 as well.
        EXPECT_EQ(RowVisible(g_loaderSlots[s].rows[0]), s == 1) << s;
        EXPECT_FLOAT_EQ(GuiRowAt(g_loaderSlots[s].rows[0])->x1, 830);
    }
}

TEST_F(GuiPagesTest, ScriptPagePointsTheSlotsAtItsFolderAndLeavingRestoresThem) {
    // Gives the slots folders 2, 3 and 4: all different and none equal to the script's 9, so a
    // swapped or missed restore would show.
    for (int s = 0; s < LOADER_SLOTS; s++) g_loaderSlots[s].folder = static_cast<float>(s + 2);
    ASSERT_TRUE(GuiSetPage(5));
    for (int s = 0; s < LOADER_SLOTS; s++) {
        EXPECT_EQ(g_loaderSlots[s].folder, 9);
        EXPECT_TRUE(RowVisible(g_loaderSlots[s].rows[5])) << "file selector of slot " << s;
    }
    ASSERT_TRUE(GuiSetPage(7));
    for (int s = 0; s < LOADER_SLOTS; s++) {
        EXPECT_EQ(g_loaderSlots[s].folder, s + 2);
        EXPECT_FALSE(RowVisible(g_loaderSlots[s].rows[0]));
    }
}

TEST_F(GuiPagesTest, MainPanelRowsAndTabs) {
    EXPECT_EQ(g_guiControls[0].kind, GUI_NEVER);
    EXPECT_EQ(g_guiCount.tabs, GUI_PAGE_COUNT);
    for (int t = 0; t < GUI_PAGE_COUNT; t++) {
        EXPECT_STREQ(g_guiTabs[t].caption, g_guiPageTabs[t].caption);
        EXPECT_FALSE(RowVisible(g_guiTabs[t].control));
        // The argument is stored unsigned; the cast brings negative page numbers back for the
        // comparison.
        EXPECT_EQ(static_cast<int32_t>(g_guiTabs[t].argument), g_guiPageTabs[t].page);
    }
    // Every main-panel row is on every page; page panels start at the first page row.
    for (int r = 0; r < g_guiPanelRange[0].end.rows; r++) EXPECT_EQ(g_guiControls[r].page, 0) << r;
    EXPECT_EQ(g_guiPanelRange[0].begin.rows, g_guiFirstPageRow);
    // Only the start-up editor of the edit template sits above the base.
    ParmPanelRelease();
    EXPECT_EQ(g_guiPanelBase.rows, g_guiCount.rows);
    // Closed at start: the value editor's buttons, the question and the text-effect edits.
    EXPECT_FALSE(RowVisible(g_guiButtons[g_valueEditor.cpy].control));
    EXPECT_FALSE(RowVisible(g_guiButtons[g_mainHandles.yes].control));
    for (int e : g_mainHandles.textEdits) EXPECT_FALSE(RowVisible(g_guiEdits[e].control));
    // The value editor's edit field is parked above the screen, so its position is tested rather
    // than its visibility.
    EXPECT_LT(g_guiEdits[g_valueEditor.edit].y1, 0);
}

TEST_F(GuiPagesTest, TabHitAndClick) {
    struct Case {
        // Both edges of a tab count as inside: 49 and 22 hit, while 49.5 falls in the gap between
        // two tabs and 23 lies below the row.
        float x, y;
        int tab;
    } cases[] = {{0, 0, 0}, {49, 22, 0}, {49.5f, 10, -1}, {225, 5, 4}, {433.75f, 5, -1}, {705, 22, 11}, {300, 23, -1}};
    for (const Case& c : cases) EXPECT_EQ(GuiTabAt(c.x, c.y), c.tab) << c.x << "," << c.y;
    EXPECT_FALSE(GuiTabClick(12));
    // Tab numbers are positions in the row, not page numbers: tab 4 enters page 11.
    ASSERT_TRUE(GuiTabClick(4));
    EXPECT_EQ(g_guiCurrentPage, 11);
}

BOOL Failing(uint32_t) { return FALSE; }
// Stays -1 until Succeeding runs; nothing resets it, so the first check in the test below relies
// on no earlier call.
int g_answered = -1;
BOOL Succeeding(uint32_t arg) {
    g_answered = static_cast<int>(arg);
    return TRUE;
}

TEST_F(GuiPagesTest, YesNoQuestion) {
    GuiYesNoAsk(Succeeding, 5, 800, 600);
    // Answering no still returns TRUE and clears the stored continuation, so a later yes cannot
    // run it.
    EXPECT_TRUE(GuiYesNoAnswerCb(0));  // "NE": the continuation does not run
    EXPECT_EQ(g_answered, -1);
    EXPECT_EQ(g_yesNo.fn, nullptr);
    GuiYesNoAsk(Succeeding, 5, 800, 600);
    EXPECT_TRUE(GuiYesNoAnswerCb(1));
    EXPECT_EQ(g_answered, 5);
    EXPECT_EQ(g_saveError, 0);
    // A failing overwrite shows the banner until the next click.
    GuiYesNoAsk(Failing, 0, 800, 600);
    // The answer callback returns TRUE even though the continuation failed; the failure is
    // reported through g_saveError alone, and the question closes all the same.
    EXPECT_TRUE(GuiYesNoAnswerCb(1));
    EXPECT_EQ(g_saveError, 1);
    EXPECT_EQ(g_yesNo.fn, nullptr);
    EXPECT_FALSE(RowVisible(g_guiButtons[g_mainHandles.yes].control));
    GuiOnClick(-1, -1);
    EXPECT_EQ(g_saveError, 0);
}

TEST_F(GuiPagesTest, StoredCallbacks) {
    // Words 1 to 4 name callbacks, and ParmPanelRotateCb is 4, after its numbered siblings. Stored
    // data holds these words, so reordering them would change what existing data calls. Zero and
    // out-of-range words give no callback.
    struct Case {
        uint32_t word;
        GuiCallback fn;
    } cases[] = {{0, nullptr},
                 {1, VersionCopyValueToAll},
                 {2, ParmPanelRotateCb2},
                 {3, ParmPanelRotateCb3},
                 {4, ParmPanelRotateCb},
                 {5, nullptr},
                 {0xFFFFFFFFu, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(GuiCallbackFromIndex(c.word), c.fn) << c.word;
    EXPECT_EQ(GuiCallbackIndexOf(ParmPanelRotateCb), 4u);
    EXPECT_EQ(GuiCallbackIndexOf(nullptr), 0u);
    // A function outside the table is stored as 0, so it reads back as no callback.
    EXPECT_EQ(GuiCallbackIndexOf(Failing), 0u);
}

}  // namespace

namespace {

// The pointer from buffered mouse events: motion with its gain, clamped to the GUI space,
// and a left press on a tab.
class GuiPointerTest : public GuiPagesTest {
protected:
    // Replaces the queue rather than adding to it. Offsets 0 and 4 carry x and y motion, 12 and 13
    // the left and right buttons, with 0x80 for a press and 0 for a release. The list must fit in
    // g_mouseEvents.
    void Events(std::initializer_list<std::pair<DWORD, int32_t>> events) {
        g_mouseEventCount = 0;
        for (const auto& [ofs, data] : events) {
            InputEvent e{};
            e.dwOfs = ofs;
            e.dwData = static_cast<DWORD>(data);
            g_mouseEvents[g_mouseEventCount++] = e;
        }
    }
};

TEST_F(GuiPointerTest, GainGrowsWithSpeed) {
    struct Case {
        // The result is a distance, not a factor. With no elapsed time 10 stays 10. At 0.02 s, 2
        // units (100 a second) grow by about 1.1, 20 units double to 40, and 200 units triple to
        // 600. Negative motion mirrors positive.
        float d, dt, lo, hi;
    } cases[] = {{0, 0.02f, 0, 0}, {10, 0, 10, 10}, {2, 0.02f, 2.2f, 2.3f}, {-2, 0.02f, -2.3f, -2.2f},
                 {20, 0.02f, 39.9f, 40.1f}, {200, 0.02f, 599, 600.1f}};
    for (const Case& c : cases) {
        const float g = GuiPointerGain(c.d, c.dt);
        EXPECT_GE(g, c.lo) << c.d << " in " << c.dt;
        EXPECT_LE(g, c.hi) << c.d << " in " << c.dt;
    }
}

TEST_F(GuiPointerTest, MotionIsClampedAndALeftPressOnATabEntersItsPage) {
    // The gain depends on the frame time, so it is fixed here.
    g_frameDtRaw = 0.02f;
    g_mouseX = 512, g_mouseY = 384;
    Events({{0, -100000}, {4, -100000}});
    ASSERT_TRUE(GuiMouseRead());
    EXPECT_EQ(g_mouseX, 0);
    EXPECT_EQ(g_mouseY, 0);
    EXPECT_EQ(g_mouseMoved, 1);
    Events({{0, 100000}, {4, 100000}});
    ASSERT_TRUE(GuiMouseRead());
    // The far limits themselves are allowed: the pointer can rest on 1024 and 768, not just below
    // them.
    EXPECT_EQ(g_mouseX, 1024);
    EXPECT_EQ(g_mouseY, 768);

    // Onto "Sys" (656..705, 0..22), then a press and a release in the same read.
    g_mouseX = 680, g_mouseY = 10;
    // The button state after the read is already released, so the page can change only if each
    // event is handled in turn.
    Events({{12, 0x80}, {12, 0}});
    ASSERT_TRUE(GuiMouseRead());
    EXPECT_EQ(g_guiCurrentPage, 7);
    EXPECT_EQ(g_mouseButtons, 0u);
    // A right press on a tab enters nothing.
    g_mouseX = 225;
    Events({{13, 0x80}, {13, 0}});
    ASSERT_TRUE(GuiMouseRead());
    EXPECT_EQ(g_guiCurrentPage, 7);
    // The queue is global; emptying it keeps these clicks from being read again.
    g_mouseEventCount = 0;
}

}  // namespace
