// The control table: add limits, hit-test precedence, moving, panel cut-back, clicks and
// the standard callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/lines.h"
#include "gui/controls.h"

namespace {

// Exercises the global control tables: controls go in through the GuiAdd functions, and the tests
// then read the rows, the per-kind records and the counts directly. A row in g_guiControls carries
// the page, visibility and rectangle used for hit-testing, and the kind's own table holds the
// rest; a bar has a record but no row. A click travels from the mouse globals through GuiHitTest,
// which returns a row index, to GuiClickControl, which starts a drag or calls the control's
// callback. Because all of this state is global, the fixture resets it around each test, and rows
// and records are then numbered from 0 in the order they were added.
class GuiTable : public ::testing::Test {
protected:
    void SetUp() override { GuiControlsReset(); }
    void TearDown() override { GuiControlsReset(); }
};

// Compares the whole struct, so a change in a count that a test does not name still shows up.
bool SameCounts(const GuiCounts& a, const GuiCounts& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// These live at file scope because the adders in kAddCases capture nothing and hand over their
// addresses, which the table may keep after the call returns.
float g_value = 0;
char g_text[64] = "text";
int32_t g_bound = 0;

struct AddCase {
    const char* kind;
    int limit;  // the kind's own table
    // False for a kind that has a record but no row in g_guiControls; such a kind can still be
    // added when the rows are full.
    bool takesRow;
    std::function<BOOL()> add;
};

// An area has no table of its own, so its limit is that of the rows. The two edit entries differ
// in the last argument: 0 edits the caller's buffer in place, 1 makes the edit allocate its own
// copy, and both share the GUI_EDIT_MAX limit.
const AddCase kAddCases[] = {
    {"area", GUI_CONTROL_MAX, true, [] { return GuiAddArea(0, 0, 10, 10); }},
    {"fader", GUI_FADER_MAX, true,
     [] { return GuiAddFader(0, 0, 10, 10, &g_value, 0, 0, nullptr, nullptr, 0, GUI_NO_REF); }},
    {"bar", GUI_BAR_MAX, false, [] { return GuiAddBar(0, 0, 10, 10, &g_value, 0); }},
    {"label", GUI_LABEL_MAX, true, [] { return GuiAddLabel(0, 0, -1, -1, g_text, 1, 1); }},
    {"edit", GUI_EDIT_MAX, true, [] { return GuiAddEdit(0, 0, g_text, 64, 8, 1, nullptr, 0, 0); }},
    {"own edit", GUI_EDIT_MAX, true, [] { return GuiAddEdit(0, 0, g_text, 64, 8, 1, nullptr, 0, 1); }},
    {"button", GUI_BUTTON_MAX, true, [] { return GuiAddButton(0, 0, 10, 10, "OK", nullptr, 0, GUI_NO_REF); }},
    {"tab", GUI_TAB_MAX, true, [] { return GuiAddTab(0, 0, 10, 10, "Eff", nullptr, 1); }},
    {"list", GUI_LIST_MAX, true, [] { return GuiAddList(0, 0, 100, 8, LIST_INDEX_SELECT, &g_bound, nullptr, 0); }},
};

TEST_F(GuiTable, EveryAdderStopsAtItsLimitAndARefusedAddChangesNothing) {
    for (const AddCase& c : kAddCases) {
        SCOPED_TRACE(c.kind);
        GuiControlsReset();
        for (int i = 0; i < c.limit; ++i) ASSERT_TRUE(c.add()) << i;
        GuiCounts full = GuiCountsNow();
        // The reset at the top of the loop leaves this kind alone in the tables, so rows equals
        // the number of successful adds, or 0 for bars.
        EXPECT_EQ(full.rows, c.takesRow ? c.limit : 0);
        EXPECT_FALSE(c.add());
        // The refused add must not leave a half-made control behind, such as a row taken without
        // its record.
        EXPECT_TRUE(SameCounts(full, GuiCountsNow()));
    }
}

TEST_F(GuiTable, TheRowAfterTheLastIsRefusedByEveryKindThatTakesARow) {
    for (int i = 0; i < GUI_CONTROL_MAX - 1; ++i) ASSERT_TRUE(GuiAddArea(0, 0, 1, 1));
    // Sits between the areas to show that it uses up no row: 1023 areas plus this bar still leave
    // room for one more area.
    ASSERT_TRUE(GuiAddBar(0, 0, 1, 1, &g_value, 0));
    ASSERT_TRUE(GuiAddArea(0, 0, 1, 1));  // the 1024th row
    GuiCounts full = GuiCountsNow();
    for (const AddCase& c : kAddCases) {
        SCOPED_TRACE(c.kind);
        // Apart from areas, the kinds tested here have empty tables of their own, so a refusal can
        // come from the full row table alone. Bars are left out here and checked below.
        if (c.takesRow) {
            EXPECT_FALSE(c.add());
        }
        EXPECT_EQ(GuiCountsNow().rows, GUI_CONTROL_MAX);
    }
    EXPECT_TRUE(GuiAddBar(0, 0, 1, 1, &g_value, 0));  // bars need no row
    // The bar count is the one difference allowed between the two snapshots.
    full.bars++;
    EXPECT_TRUE(SameCounts(full, GuiCountsNow()));
}

TEST_F(GuiTable, AddersFillRecordAndRow) {
    // Set before adding, because a new row takes the page that is current at the time of the add.
    g_guiPage = 3;
    ASSERT_TRUE(GuiAddLabel(10, 20, -1, -1, "abcd", 2, 1));
    const GuiControl& label = g_guiControls[0];
    EXPECT_EQ(label.kind, GUI_LABEL);
    EXPECT_EQ(label.page, 3);
    // The width and height of -1 ask for a size taken from the text: four characters wide and one
    // line high.
    EXPECT_FLOAT_EQ(label.x2, 10 + 4 * g_charW);
    EXPECT_FLOAT_EQ(label.y2, 20 + g_charH);

    ASSERT_TRUE(GuiAddEdit(5, 6, g_text, 64, 20, 6, nullptr, 0, 0));
    EXPECT_FLOAT_EQ(g_guiControls[1].x2, 5 + 20 * g_charW);
    EXPECT_FLOAT_EQ(g_guiControls[1].y2, 6 + 6 * g_charH);
    EXPECT_EQ(g_guiEdits[0].buffer, g_text);  // edited in place

    // A caption is copied as it stands and bounded: a '%' is not a format.
    ASSERT_TRUE(GuiAddButton(0, 0, 50, 20, "50%s %n %d", nullptr, 0, GUI_NO_REF));
    EXPECT_STREQ(g_guiButtons[0].caption, "50%s %n %d");
    EXPECT_EQ(g_guiButtons[0].active, 1);
    std::string longCaption(100, 'A');
    ASSERT_TRUE(GuiAddTab(0, 0, 50, 20, longCaption.c_str(), nullptr, 7));
    // The 100 characters are cut so that the terminator still fits in the caption array.
    EXPECT_EQ(std::strlen(g_guiTabs[0].caption), size_t(GUI_CAPTION_SIZE - 1));
    EXPECT_EQ(g_guiControls[g_guiTabs[0].control].visible, 0);  // tabs start hidden

    ASSERT_TRUE(GuiAddList(100, 200, 150, 8, LIST_INDEX_SELECT, &g_bound, nullptr, 0));
    const GuiList& l = g_guiLists[0];
    EXPECT_FLOAT_EQ(l.x2, 250);
    // A new list is one text line high although it was given 8 rows, since it starts closed and
    // empty.
    EXPECT_FLOAT_EQ(l.y2, 200 + g_charH);
    EXPECT_EQ(l.selection, 0.0f);
    EXPECT_EQ(l.count, 0);
}

TEST_F(GuiTable, AnOwnCopyEditKeepsItsOwnBlockUntilThePanelIsCutBack) {
    char source[16] = "hello";
    // Saved before the edit is added, so that the edit lies above the base and the later cut-back
    // removes it.
    GuiPanelBaseSave();
    ASSERT_TRUE(GuiAddEdit(0, 0, source, 8, 8, 1, nullptr, 0, 1));
    GuiEdit& e = g_guiEdits[0];
    ASSERT_NE(e.buffer, source);
    EXPECT_STREQ(e.buffer, "hello");
    // The source now reads "jello"; an edit that shared the buffer would show the change.
    source[0] = 'j';
    EXPECT_STREQ(e.buffer, "hello");

    // Cutting back frees the block (the sanitizer tree reports a leak otherwise).
    ASSERT_TRUE(GuiPanelCutBack());
    // The reference still names slot 0 of the edit table, which now lies past the count, so the
    // cleared pointer can be read there.
    EXPECT_EQ(e.buffer, nullptr);
    EXPECT_EQ(GuiCountsNow().edits, 0);

    // A text longer than the block is cut to fit, terminated.
    ASSERT_TRUE(GuiAddEdit(0, 0, g_text, 3, 3, 1, nullptr, 0, 1));
    // A block of 3 holds two characters and the terminator, so "text" becomes "te".
    EXPECT_STREQ(g_guiEdits[0].buffer, "te");
}

TEST_F(GuiTable, CutBackRestoresTheBaseAndRefusesABaseAboveTheTables) {
    ASSERT_TRUE(GuiAddArea(0, 0, 1, 1));
    ASSERT_TRUE(GuiAddList(0, 0, 100, 4, LIST_INDEX_SELECT, &g_bound, nullptr, 0));
    GuiPanelBaseSave();
    GuiCounts base = GuiCountsNow();
    ASSERT_TRUE(GuiAddFader(0, 0, 100, 10, &g_value, 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiAddButton(0, 0, 1, 1, "B", nullptr, 0, GUI_NO_REF));
    // Row 3 is the button (area 0, list 1, fader 2, button 3). The base has two rows, so the
    // cut-back removes the active row and must drop the index to it.
    g_activeControl = 3;
    ASSERT_TRUE(GuiPanelCutBack());
    EXPECT_TRUE(SameCounts(base, GuiCountsNow()));
    EXPECT_EQ(g_activeControl, -1);

    g_guiPanelBase.faders = 5;  // more than the table holds
    EXPECT_FALSE(GuiPanelCutBack());
    // The bad base is refused before any table is cut, so no kind ends up shortened on its own.
    EXPECT_TRUE(SameCounts(base, GuiCountsNow()));
    // Valid slots end at GUI_PANEL_SLOTS - 1; this call and the next try the nearest number
    // outside each end.
    EXPECT_FALSE(GuiPanelBegin(GUI_PANEL_SLOTS));
    EXPECT_FALSE(GuiPanelEnd(-1));
}

TEST_F(GuiTable, HitTestPrecedence) {
    // rows: 0 area on page 0, 1 area on page 2, 2 hidden area, 3 list (active), 4 area.
    ASSERT_TRUE(GuiAddArea(0, 0, 100, 100));
    g_guiPage = 2;
    ASSERT_TRUE(GuiAddArea(0, 0, 100, 100));
    ASSERT_TRUE(GuiAddArea(200, 0, 300, 100));
    g_guiControls[2].visible = 0;
    ASSERT_TRUE(GuiAddList(0, 50, 100, 8, LIST_INDEX_SELECT, &g_bound, nullptr, 0));
    // Stretches the row by hand to y 50 to 300, as if the list were open; when closed it would be
    // one text line high.
    g_guiControls[3].y2 = 300;
    ASSERT_TRUE(GuiAddArea(200, 0, 300, 100));

    struct Case {
        int page, active;
        float x, y;
        int start, expected;
    } cases[] = {
        {2, -1, 50, 50, 0, 0},     // lowest index wins on overlap
        {2, -1, 50, 50, 1, 1},     // ... from the start row upwards
        {5, -1, 50, 50, 0, 0},     // a page-0 row shows on every page
        {5, -1, 50, 50, 1, -1},    // rows 1 and 3 belong to page 2
        {2, 3, 50, 60, 0, 3},      // the active list takes the click over lower rows
        {2, 3, 50, 400, 0, -1},    // ... only where it holds the pointer
        {2, -1, 250, 50, 0, 4},    // a hidden row is skipped
        {2, -1, 100, 100, 0, 0},   // edges are inclusive
        {2, -1, 100.01f, 50, 0, -1},
        {2, -1, 500, 500, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " page " << c.page << " start " << c.start);
        g_guiPage = c.page;
        g_activeControl = c.active;
        g_mouseX = c.x, g_mouseY = c.y;
        EXPECT_EQ(GuiHitTest(c.start), c.expected);
    }
    // A hidden or off-page active list does not take the click.
    g_guiPage = 2, g_activeControl = 3, g_mouseX = 50, g_mouseY = 60;
    // With the list hidden, the point (50, 60) falls to row 0 again. Starting from row 2 finds
    // nothing, since rows 2 and 3 are hidden and row 4 begins at x 200.
    g_guiControls[3].visible = 0;
    EXPECT_EQ(GuiHitTest(0), 0);
    EXPECT_EQ(GuiHitTest(2), -1);
}

TEST_F(GuiTable, ABarIsNeverHit) {
    ASSERT_TRUE(GuiAddArea(0, 0, 100, 100));
    ASSERT_TRUE(GuiAddBar(0, 0, 100, 100, &g_value, 0));
    g_mouseX = g_mouseY = 50;
    EXPECT_EQ(GuiHitTest(0), 0);
    // The area is the sole row, so a search from row 1 starts past the end and returns -1.
    EXPECT_EQ(GuiHitTest(1), -1);
}

TEST_F(GuiTable, MoveKeepsSizeAndMovesTheRow) {
    ASSERT_TRUE(GuiAddButton(10, 10, 60, 30, "B", nullptr, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiAddList(0, 0, 100, 8, LIST_INDEX_SELECT, &g_bound, nullptr, 0));
    // Makes the list look open, so that the move below has a height to collapse.
    g_guiControls[1].y2 = 200;
    ASSERT_TRUE(GuiMoveControl(GUI_BUTTON, 0, 100, 200, 0));
    EXPECT_FLOAT_EQ(g_guiButtons[0].x2, 150);
    EXPECT_FLOAT_EQ(g_guiControls[0].y2, 220);
    // The last argument of 1 brings the list back to one text line, where the button above kept
    // its size of 50 by 20.
    ASSERT_TRUE(GuiMoveControl(GUI_LIST, 0, 300, 400, 1));
    EXPECT_FLOAT_EQ(g_guiControls[1].y1, 400);
    EXPECT_FLOAT_EQ(g_guiControls[1].y2, 400 + g_charH);
    EXPECT_FALSE(GuiMoveControl(GUI_BUTTON, 1, 0, 0, 0));
    EXPECT_FALSE(GuiMoveControl(GUI_BAR, 0, 0, 0, 0));
    EXPECT_FALSE(GuiMoveControl(42, 0, 0, 0, 0));
}

TEST_F(GuiTable, FaderPressGrabsTheKnobOrJumpsAndAZeroWidthFaderKeepsItsValue) {
    float v = 0.5f;
    // With v at 0.5 on a track from 100 to 200, the knob centre is at 150. The second fader starts
    // and ends at x 300, so its width is 0.
    ASSERT_TRUE(GuiAddFader(100, 0, 200, 10, &v, 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiAddFader(300, 0, 300, 10, &v, 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    struct Case {
        float x;
        int fader;
        float grab;
    } cases[] = {
        {155, 0, -5},  // within 0.08 w of the knob centre (150): grabbed
        {170, 0, 0},   // further: the knob jumps
        {300, -1, 0},  // no width: nothing is dragged
    };
    for (const Case& c : cases) {
        // Clears the previous drag, so that a fader number of -1 afterwards means this click
        // started none.
        g_guiDrag = GuiDragState{-1, 0, 0, nullptr, 0, -1};
        g_mouseX = c.x, g_mouseY = 5;
        EXPECT_TRUE(GuiClickControl(GuiHitTest(0), FALSE, TRUE));
        EXPECT_EQ(g_guiDrag.fader, c.fader);
        // The offset is knob centre minus pointer: 150 - 155 = -5, inside the limit of 8. At 170
        // the distance is 20, so no offset is kept.
        EXPECT_FLOAT_EQ(g_guiDrag.grabOffset, c.grab);
    }
    // A marker value: a failed call must leave the output as it was.
    float t = 7;
    EXPECT_FALSE(GuiFaderPointerT(1, 300, &t));
    EXPECT_EQ(t, 7);
    EXPECT_EQ(v, 0.5f);
    // The pointer at 90 is left of the track, which would give -0.1, so the result is clamped to
    // 0. At 175 it is 75 / 100.
    ASSERT_TRUE(GuiFaderPointerT(0, 90, &t));
    EXPECT_EQ(t, 0);
    ASSERT_TRUE(GuiFaderPointerT(0, 175, &t));
    EXPECT_FLOAT_EQ(t, 0.75f);
    EXPECT_FALSE(GuiFaderPointerT(2, 0, &t));

    // An auto-repeat only continues on the fader the press started on.
    g_guiDrag.fader = 1;
    // The pointer is now over fader 0 while the drag belongs to fader 1, so the repeat must not
    // take the drag over.
    g_mouseX = 150;
    EXPECT_TRUE(GuiClickControl(0, FALSE, FALSE));
    EXPECT_EQ(g_guiDrag.fader, 1);
}

int g_calls = 0;
uint32_t g_lastUser = 0;
BOOL CountCb(uint32_t user) {
    ++g_calls;
    g_lastUser = user;
    return TRUE;
}
BOOL RefuseCb(uint32_t) { return FALSE; }

TEST_F(GuiTable, ButtonAndTabClicks) {
    ASSERT_TRUE(GuiAddButton(0, 0, 50, 20, "Go", CountCb, 11, GUI_NO_REF));
    ASSERT_TRUE(GuiAddButton(0, 30, 50, 50, "No", RefuseCb, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiAddTab(100, 0, 150, 20, "Eff", CountCb, 1));
    g_calls = 0;
    EXPECT_TRUE(GuiClickControl(0, FALSE, TRUE));
    EXPECT_EQ(g_lastUser, 11u);
    EXPECT_TRUE(GuiClickControl(0, FALSE, FALSE));  // a repeat does nothing
    g_guiButtons[0].active = 0;
    EXPECT_TRUE(GuiClickControl(0, FALSE, TRUE));  // inactive: no left click
    EXPECT_TRUE(GuiClickControl(0, TRUE, TRUE));   // the right click ignores it
    // The two calls are the first fresh left click and the right click; the repeat and the click
    // on the inactive button add none.
    EXPECT_EQ(g_calls, 2);
    EXPECT_FALSE(GuiClickControl(1, FALSE, TRUE));  // a refusing callback aborts
    EXPECT_TRUE(GuiClickControl(2, FALSE, TRUE));
    EXPECT_EQ(g_lastUser, 1u);
    EXPECT_EQ(g_calls, 3);
    // A row index outside the table counts as a click on nothing and returns TRUE, unlike a
    // callback that refuses.
    EXPECT_TRUE(GuiClickControl(-1, FALSE, TRUE));
    EXPECT_TRUE(GuiClickControl(99, FALSE, TRUE));
}

int g_recorded = 0;
void Record(int kind, uint32_t, float value) {
    EXPECT_EQ(kind, 5);
    g_recorded++;
    g_lastSetValue = value;
}

TEST_F(GuiTable, ButtonEventsAreRecordedByTheirReference) {
    g_guiHooks.recordEvent = Record;
    ASSERT_TRUE(GuiAddButton(0, 0, 50, 20, "A", CountCb, 0, 0x00000010));  // no line bits
    ASSERT_TRUE(GuiAddButton(0, 0, 50, 20, "B", CountCb, 0, 0x01000010));  // line bits
    ASSERT_TRUE(GuiAddButton(0, 0, 50, 20, "C", CountCb, 0, GUI_NO_REF));
    // A reference without line bits is recorded on a left click, one with line bits on a right
    // click, and GUI_NO_REF or recording switched off records nothing.
    struct Case {
        int button;
        BOOL right, recording;
        int recorded;
    } cases[] = {
        {0, FALSE, TRUE, 1}, {0, TRUE, TRUE, 0}, {1, FALSE, TRUE, 0},
        {1, TRUE, TRUE, 1},  {2, FALSE, TRUE, 0}, {0, FALSE, FALSE, 0},
    };
    for (const Case& c : cases) {
        g_recorded = 0;
        g_guiRecording = c.recording;
        EXPECT_TRUE(GuiClickControl(c.button, c.right, TRUE));
        EXPECT_EQ(g_recorded, c.recorded) << c.button << " right " << c.right;
    }
    // TearDown does not assign the hooks, so Record is taken out here to keep it from serving
    // later tests.
    g_guiHooks = GuiHooks{};
}

TEST_F(GuiTable, FaderResetAndZero3Callbacks) {
    float v[3] = {0.3f, 0.4f, 0.5f}, mirror[3] = {1, 2, 3}, m0 = 9;
    ASSERT_TRUE(GuiAddFader(0, 0, 10, 10, &v[0], 0.25f, 0, &m0, nullptr, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiAddFader(0, 0, 10, 10, &v[1], 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiAddFader(0, 0, 10, 10, &v[2], 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    EXPECT_TRUE(GuiFaderResetCb(0));
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(m0, 0.25f);
    // The reset writes the default of 0.25 to the bound value, to the mirror and to
    // g_lastSetValue.
    EXPECT_EQ(g_lastSetValue, 0.25f);
    g_mouseButtons = 2;  // right button held: to zero
    EXPECT_TRUE(GuiFaderResetCb(0));
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_TRUE(GuiFaderResetCb(77));

    v[0] = 1;
    // Replaces the single float m0 with an array, because the callback writes three consecutive
    // floats through the first fader's mirror; faders 1 and 2 have none of their own.
    g_guiFaders[0].mirror = mirror;
    EXPECT_TRUE(GuiFaderZero3Cb(0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i], 0.0f);
        EXPECT_EQ(mirror[i], 0.0f);
    }
    v[2] = 1;
    EXPECT_TRUE(GuiFaderZero3Cb(2));  // the faders after the last one do not exist
    EXPECT_EQ(v[2], 0.0f);
}

}  // namespace
