// Lists: items, growing, expanding, the shift that keeps an open drop-down on screen, and
// what a click on a list does by its role.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "engine/lines.h"
#include "gui/controls.h"

namespace {

class GuiLists : public ::testing::Test {
protected:
    void SetUp() override { GuiControlsReset(); }
    void TearDown() override {
        GuiControlsReset();
        g_guiHooks = GuiHooks{};
    }
    // A list of `items` items named "item<i>" with data 100 + i.
    void Make(float y, int rows, int items, int role = LIST_INDEX_SELECT, void* bound = nullptr) {
        ASSERT_TRUE(GuiAddList(100, y, 96, rows, role, bound ? bound : &bound_, Callback, 42));
        int list = GuiCountsNow().lists - 1;
        for (int i = 0; i < items; ++i) {
            std::snprintf(names_[i], sizeof names_[i], "item%d", i);
            ASSERT_TRUE(GuiListAdd(list, names_[i], uint32_t(100 + i)));
        }
    }
    // Clicks row r of list 0 (rows counted from its top).
    BOOL ClickRow(int r, BOOL fresh = TRUE, BOOL right = FALSE) {
        const GuiList& l = g_guiLists[0];
        g_mouseX = l.x1 + 5;
        g_mouseY = l.y1 + float(r) * g_charH + 3;
        return GuiClickControl(l.control, right, fresh);
    }
    static BOOL Callback(uint32_t user) {
        s_calls++;
        EXPECT_EQ(user, 42u);
        return TRUE;
    }
    static inline int s_calls = 0;
    int32_t bound_ = -5;
    char names_[GUI_LIST_ITEMS + 1][12];
};

TEST_F(GuiLists, ItemsGrowTheListUpToItsRowsAndStopAtTheLimit) {
    Make(100, 4, 0);
    for (int i = 0; i < GUI_LIST_ITEMS; ++i) ASSERT_TRUE(GuiListAdd(0, "x", uint32_t(i)));
    EXPECT_FALSE(GuiListAdd(0, "x", 0));  // the 256th item
    const GuiList& l = g_guiLists[0];
    EXPECT_EQ(l.count, GUI_LIST_ITEMS);
    EXPECT_FLOAT_EQ(l.y2, 100 + g_charH + 4 * g_charH);
    EXPECT_FALSE(GuiListAdd(5, "x", 0));
    EXPECT_FALSE(GuiListAdd(-1, "x", 0));

    // The next-item colour colours one item only.
    ASSERT_TRUE(GuiListClear(0));
    EXPECT_FLOAT_EQ(l.y2, l.y1);
    g_listNextColour = 0xFF00FF;
    ASSERT_TRUE(GuiListAdd(0, "a", 0));
    ASSERT_TRUE(GuiListAdd(0, "b", 0));
    EXPECT_EQ(l.colour[0], 0xFF00FFu);
    EXPECT_EQ(l.colour[1], 0xFFFFFFu);

    ASSERT_TRUE(GuiListExpand(0));
    EXPECT_EQ(l.expanded, 1);
    EXPECT_FLOAT_EQ(g_guiControls[0].y2, l.y2);
}

TEST_F(GuiLists, ADropDownOpensShiftedToFitAndClosesBackInPlace) {
    Make(700, 8, 10);  // full height: 700 + 9 rows = 844
    GuiList& l = g_guiLists[0];
    GuiControl& row = g_guiControls[0];
    ASSERT_TRUE(ClickRow(0));
    EXPECT_EQ(l.open, 1);
    EXPECT_EQ(g_activeControl, 0);
    EXPECT_EQ(l.shift, 76);
    EXPECT_FLOAT_EQ(l.y1, 624);
    EXPECT_FLOAT_EQ(row.y1, 624);
    EXPECT_FLOAT_EQ(row.y2, 768);
    EXPECT_EQ(g_redrawAll, 1);

    // A rescan while open shifts again from the unshifted place, by at least the last shift.
    ASSERT_TRUE(GuiListShiftUp(0));
    EXPECT_FLOAT_EQ(l.y1, 624);
    ASSERT_TRUE(GuiListShiftDown(0));
    EXPECT_FLOAT_EQ(l.y1, 700);
    ASSERT_TRUE(GuiListClear(0));  // now it fits, but keeps the shift used since opening
    ASSERT_TRUE(GuiListShiftUp(0));
    EXPECT_EQ(l.shift, 76);
    ASSERT_TRUE(GuiListShiftDown(0));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(GuiListAdd(0, names_[i], 0));
    ASSERT_TRUE(GuiListShiftUp(0));

    ASSERT_TRUE(GuiListClose());
    EXPECT_EQ(l.open, 0);
    EXPECT_EQ(l.lastShift, 0);
    EXPECT_FLOAT_EQ(l.y1, 700);
    EXPECT_FLOAT_EQ(row.y1, 700);
    EXPECT_FLOAT_EQ(row.y2, 700 + g_charH);

    // A list that fits is not moved.
    GuiControlsReset();
    Make(100, 8, 10);
    ASSERT_TRUE(ClickRow(0));
    EXPECT_EQ(g_guiLists[0].shift, 0);
    EXPECT_FLOAT_EQ(g_guiControls[0].y2, g_guiLists[0].y2);
    EXPECT_TRUE(GuiListShiftUp(3) == FALSE && GuiListShiftDown(3) == FALSE);
}

TEST_F(GuiLists, ArrowsScrollAndRepeatWhileItemsNeedAFreshPress) {
    Make(100, 8, 20);
    GuiList& l = g_guiLists[0];
    l.expanded = 1;
    ASSERT_TRUE(GuiListExpand(0));
    l.scroll = 3;
    struct Step {
        int row;
        BOOL fresh;
        int scroll;
        float selection;
    } steps[] = {
        {0, FALSE, 2, 0},  // up arrow, repeating
        {7, FALSE, 3, 0},  // down arrow
        {7, TRUE, 4, 0},
        {2, FALSE, 4, 0},  // an item needs a fresh press
        {2, TRUE, 4, 5},   // row 2 below the up arrow: item 4 + 2 - 1
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "row " << s.row << " fresh " << s.fresh);
        ASSERT_TRUE(ClickRow(s.row, s.fresh));
        EXPECT_EQ(l.scroll, s.scroll);
        EXPECT_EQ(l.selection, s.selection);
    }
    EXPECT_EQ(bound_, 5);
    EXPECT_EQ(s_calls, 1);

    // At the top there is no up arrow: row 0 is item 0.
    l.scroll = 0;
    ASSERT_TRUE(ClickRow(0));
    EXPECT_EQ(bound_, 0);
    // Below the last item nothing is picked.
    GuiControlsReset();
    Make(100, 8, 3);
    GuiListExpand(0);
    bound_ = -5;
    ASSERT_TRUE(ClickRow(5));
    EXPECT_EQ(bound_, -5);
}

TEST_F(GuiLists, PickingByRole) {
    float slot = -1;
    struct Case {
        int role;
        int callbacks;  // how many times the list's callback is called
        int hooks;      // how many times the role's hook is called
        bool boundIsItem, boundIsData, boundIsFloat;
    } cases[] = {
        {LIST_INDEX_SELECT, 1, 0, true, false, false},  {LIST_SCRIPT_LINES, 1, 0, true, false, false},
        {LIST_FILE_SLOTS, 1, 0, false, false, true},    {LIST_PIPE_SELECT, 0, 0, false, true, false},
        {LIST_EFFECT_TYPES, 0, 1, true, false, false},  {LIST_LINES, 0, 1, true, false, false},
        {LIST_PIPE_INSTANCES, 0, 1, false, false, false}, {LIST_FILE_SELECTOR, 0, 1, false, false, false},
    };
    static int hooks;
    g_guiHooks.listRoleAction = [](int, int item) {
        EXPECT_EQ(item, 2);
        hooks++;
    };
    g_guiHooks.fileSelClick = [](int, int item, BOOL right) {
        EXPECT_EQ(item, 2);
        EXPECT_FALSE(right);
        hooks++;
        return TRUE;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        GuiControlsReset();
        hooks = 0, s_calls = 0, bound_ = -5, slot = -1;
        Make(100, 8, 4, c.role, c.boundIsFloat ? static_cast<void*>(&slot) : &bound_);
        ASSERT_TRUE(ClickRow(0));  // opens
        ASSERT_TRUE(ClickRow(2));  // picks item 2
        const GuiList& l = g_guiLists[0];
        EXPECT_EQ(l.open, 0);
        EXPECT_EQ(l.selection, 2.0f);
        EXPECT_FLOAT_EQ(g_guiControls[0].y2, 100 + g_charH);  // collapsed to one row
        EXPECT_EQ(s_calls, c.callbacks);
        EXPECT_EQ(hooks, c.hooks);
        EXPECT_EQ(bound_, c.boundIsItem ? 2 : (c.boundIsData ? 102 : -5));
        EXPECT_EQ(slot, c.boundIsFloat ? 2.0f : -1.0f);
    }
}

TEST_F(GuiLists, AHeadingInAPipeSelectListKeepsItOpen) {
    Make(100, 8, 0, LIST_PIPE_SELECT);
    ASSERT_TRUE(GuiListAdd(0, "Manual", uint32_t(-1)));
    ASSERT_TRUE(GuiListAdd(0, "#GlobalPipes", 0));
    ASSERT_TRUE(GuiListAdd(0, "LFO1", 7));
    ASSERT_TRUE(ClickRow(0));
    ASSERT_TRUE(ClickRow(1));
    EXPECT_EQ(g_guiLists[0].open, 1);
    EXPECT_EQ(bound_, -5);
    ASSERT_TRUE(ClickRow(0));  // "Manual"
    EXPECT_EQ(g_guiLists[0].open, 0);
    EXPECT_EQ(bound_, -1);
}

TEST_F(GuiLists, RightClicks) {
    static int followed;
    g_guiHooks.listRightClick = [](int, int item) {
        followed = item;
        return TRUE;
    };
    Make(100, 8, 0, LIST_PIPE_SELECT);
    ASSERT_TRUE(GuiListAdd(0, "Manual", uint32_t(-1)));
    ASSERT_TRUE(GuiListAdd(0, "#GlobalPipes", 0));
    ASSERT_TRUE(GuiListAdd(0, "LFO1", 7));
    GuiList& l = g_guiLists[0];
    struct Case {
        int open;
        float selection;
        int row;
        int followed;
    } cases[] = {
        {1, 0, 2, 2},   // the clicked pipe
        {1, 2, 1, 2},   // a heading: the selected pipe
        {1, 0, 0, -1},  // "Manual" with nothing selected: nothing
        {0, 2, 0, 2},   // closed: the selection
        {0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        followed = -1;
        l.open = c.open, l.selection = c.selection;
        if (c.open) g_guiControls[0].y2 = l.y2;
        ASSERT_TRUE(ClickRow(c.row, TRUE, TRUE));
        EXPECT_EQ(followed, c.followed) << c.open << " " << c.selection << " " << c.row;
    }

    // Other roles start a text drag with the item.
    GuiControlsReset();
    Make(100, 8, 3);
    GuiListExpand(0);
    ASSERT_TRUE(ClickRow(1, TRUE, TRUE));
    EXPECT_STREQ(g_guiDrag.text, "item1");
    EXPECT_EQ(g_guiDrag.list, 0);
    EXPECT_EQ(s_calls, 0);
    g_guiPage = 10;
    ASSERT_TRUE(ClickRow(1, TRUE, TRUE));
    EXPECT_EQ(s_calls, 1);  // on the sources page the callback follows
}

TEST_F(GuiLists, CutBackForgetsDragsAndActiveRowsAboveTheBase) {
    GuiPanelBaseSave();
    Make(100, 8, 3);
    GuiListExpand(0);
    ASSERT_TRUE(ClickRow(1, TRUE, TRUE));
    g_activeControl = 0;
    ASSERT_TRUE(GuiPanelCutBack());
    EXPECT_EQ(g_guiDrag.text, nullptr);
    EXPECT_EQ(g_activeControl, -1);
    EXPECT_EQ(GuiListAt(0), nullptr);
    EXPECT_FALSE(GuiListExpand(0));
}

}  // namespace
