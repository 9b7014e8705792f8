// The lines, groups and master pages on a started module: where their controls stand, and
// what their buttons and lists do to the lines and groups.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/editor_modes.h"
#include "engine/effect_store.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/effect_types.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "gui/later_steps.h"
#include "gui/line_panels.h"
#include "gui/pages.h"
#include "runtime/files.h"
#include "tests/gui/started_gui_fixture.h"

namespace {

class LinePanelsTest : public StartedGuiTest {
protected:
    // The button with a caption on a page.
    static const GuiButton* ButtonOn(int page, const char* caption) {
        for (int b = 0; b < g_guiCount.buttons; b++) {
            const GuiControl* row = GuiRowAt(g_guiButtons[b].control);
            if (row && row->page == page && std::strcmp(g_guiButtons[b].caption, caption) == 0) return &g_guiButtons[b];
        }
        return nullptr;
    }
    static const GuiFader* FaderOn(int page, const float* value) {
        for (int f = 0; f < g_guiCount.faders; f++) {
            const GuiControl* row = GuiRowAt(g_guiFaders[f].control);
            if (row && row->page == page && g_guiFaders[f].value == value) return &g_guiFaders[f];
        }
        return nullptr;
    }
    // Two new effects in the current line; their indices in line order.
    void AddTwo(int out[2]) {
        ASSERT_EQ(LineAddEffect(), TRUE);
        ASSERT_EQ(LineAddEffect(), TRUE);
        out[0] = g_curLine->items[0];
        out[1] = g_curLine->items[1];
    }
    const GuiList& ItemList() { return g_guiLists[g_linePanels.itemList]; }
    // Opens the groups drop-down and picks one of the line's groups.
    void PickGroup(int row) {
        const GuiList& groups = g_guiLists[g_linePanels.groupList];
        Click(groups.x1 + 20, groups.y1 + 8);
        ASSERT_TRUE(groups.open);
        Click(groups.x1 + 20, ItemY(groups, row));
        EXPECT_FALSE(groups.open);
    }
};

TEST_F(LinePanelsTest, ControlsStandWhereThePagesPutThem) {
    const float x0 = LINE_PANEL_EDITOR_X, h = g_charH;
    const struct {
        int page;
        const char* caption;
        float x1, y1, x2, y2;
    } buttons[] = {
        {3, "Remove", 950, 325, 1020, 345},       {3, "Effect", 750, 365, 820, 385},
        {3, "AddVersion", x0 + 10, 25, x0 + 120, 31 + h}, {3, "RemoveV", x0 + 130, 25, x0 + 200, 31 + h},
        {3, "Copy2CLIP", x0 + 10, 65, x0 + 120, 71 + h},  {3, "L::reset", 930, 0, 1023, 25},
        {3, "1", 965, 245, 1005, 275},             {3, " 2 ", 965, 285, 1005, 315},
        {3, "MIX", 965, 355, 1005, 385},           {2, "Effect", 750, 155, 820, 175},
        {2, "SAVE", 830, 555, 900, 579},           {2, "LOAD", 910, 555, 980, 579},
        {2, "AddVersion", x0 + 10, 25, x0 + 120, 31 + h}, {2, "Copy2CLIP", x0 + 10, 65, x0 + 120, 71 + h},
        {2, "MIX", 965, 355, 1005, 385},           {11, "1", 900, 200, 955, 230},
    };
    for (const auto& c : buttons) {
        const GuiButton* b = ButtonOn(c.page, c.caption);
        ASSERT_NE(b, nullptr) << c.page << " " << c.caption;
        EXPECT_EQ(b->x1, c.x1) << c.caption;
        EXPECT_EQ(b->y1, c.y1) << c.caption;
        EXPECT_EQ(b->x2, c.x2) << c.caption;
        EXPECT_EQ(b->y2, c.y2) << c.caption;
    }
    // The version buttons left the parameter editor: the page panels carry them.
    for (int b = g_guiPanelBase.buttons; b < g_guiCount.buttons; b++)
        EXPECT_STRNE(g_guiButtons[b].caption, "AddVersion");
    // The "KAMU!!!" button cannot be reached by the pointer.
    const GuiButton* hidden = ButtonOn(11, "KAMU!!!");
    ASSERT_NE(hidden, nullptr);
    EXPECT_GT(hidden->x1, GUI_WIDTH);

    const GuiList& items = ItemList();
    EXPECT_EQ(items.role, LIST_LINE_ITEMS);
    EXPECT_EQ(items.rows, 18);
    EXPECT_EQ(items.x1, 830);
    EXPECT_EQ(items.y1, 227 + g_charH);
    EXPECT_EQ(g_guiLists[g_linePanels.groupEffectList].role, LIST_LINE_GROUPS);
    EXPECT_EQ(g_guiLists[g_linePanels.groupEffectList].rows, 11);
    EXPECT_EQ(g_guiLists[g_linePanels.groupList].role, LIST_GROUP_EFFECTS);
    EXPECT_EQ(g_guiLists[g_linePanels.groupList].rows, 6);

    // The crossfaders, and the master's right column with its reset buttons.
    const GuiFader* lines = FaderOn(3, &g_crossfade);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->x1, 830);
    EXPECT_EQ(lines->y1, 195);
    EXPECT_EQ(lines->steps, -1);
    EXPECT_EQ(lines->def, -1);
    ASSERT_NE(FaderOn(11, &g_crossfade), nullptr);
    for (const float* v : {&g_fadeOut, &g_alpha, &g_timescale[0], &g_timescale[1]}) {
        const GuiFader* f = FaderOn(11, v);
        ASSERT_NE(f, nullptr);
        EXPECT_GE(f->x1, 900);
        EXPECT_LE(f->x2, 1023);
    }
    EXPECT_EQ(FaderOn(11, &g_timescale[0])->steps, -1);
    EXPECT_EQ(FaderOn(11, &g_fadeOut)->steps, 0);
}

TEST_F(LinePanelsTest, RemoveDeletesTheCurrentItem) {
    ASSERT_TRUE(GuiSetPage(3));
    int fx[2];
    AddTwo(fx);
    ASSERT_EQ(ItemList().count, 2);
    // A click on the first item makes it current and the editor shows it.
    Click(850, ItemY(ItemList(), 0));
    EXPECT_EQ(g_curLine->current, 0);
    EXPECT_EQ(g_editEffect, fx[0]);
    Click(985, 335);  // "Remove"
    ASSERT_EQ(g_lines[0].count, 1);
    EXPECT_EQ(g_lines[0].items[0], fx[1]);
    EXPECT_FALSE(EffectIsLive(fx[0]));
    EXPECT_EQ(ItemList().count, 1);
    EXPECT_EQ(ItemList().data[0], static_cast<uint32_t>(fx[1]));
    // "Remove" on an empty line does nothing harmful.
    Click(985, 335);
    Click(985, 335);
    EXPECT_EQ(g_lines[0].count, 0);
    EXPECT_EQ(ItemList().count, 0);
}

// A right click on a "Group" effect opens the group its number names; on another item it
// only closes what is open.
TEST_F(LinePanelsTest, RightClickOnAGroupEffectOpensItsGroup) {
    ASSERT_TRUE(GuiSetPage(3));
    ASSERT_EQ(LineAddEffect(), TRUE);  // a "~_SOURCE"
    ASSERT_TRUE(ParmPanelSelectType(EFFECT_TYPE_GROUP));
    ASSERT_TRUE(GuiSetPage(3));
    ASSERT_EQ(LineAddEffect(), TRUE);
    const int group = g_lines[0].items[1];
    ASSERT_EQ(g_effects[group].type, EFFECT_TYPE_GROUP);
    g_effects[group].params[0]->base[0] = 3;
    Click(850, ItemY(ItemList(), 0), true);
    EXPECT_EQ(g_guiCurrentPage, 3);
    Click(850, ItemY(ItemList(), 1), true);
    EXPECT_EQ(g_guiCurrentPage, 2);
    EXPECT_EQ(g_curGroupIndex, 2);
    EXPECT_EQ(g_guiLists[g_linePanels.groupList].selection, 2.0f);
}

TEST_F(LinePanelsTest, LineButtonsMakeALineCurrentAndTheListFollows) {
    ASSERT_TRUE(GuiSetPage(3));
    int fx[2];
    AddTwo(fx);
    Click(985, 300);  // " 2 "
    EXPECT_EQ(g_curLineIndex, 1);
    EXPECT_EQ(g_curLine, &g_lines[1]);
    EXPECT_EQ(ItemList().count, 0);
    EXPECT_EQ(ItemList().bound, &g_lines[1].current);
    Click(985, 370);  // "MIX"
    EXPECT_EQ(g_curLineIndex, LINE_MIX);
    Click(985, 260);  // "1"
    EXPECT_EQ(g_curLineIndex, 0);
    EXPECT_EQ(ItemList().count, 2);
    // Items changed behind the panels' back (a demo building a line in code) show at the next draw.
    g_curLine->items[0] = fx[1];
    g_curLine->count = 1;
    ASSERT_TRUE(GuiRender());
    ASSERT_EQ(ItemList().count, 1);
    EXPECT_EQ(ItemList().data[0], static_cast<uint32_t>(fx[1]));
    g_curLine->items[0] = fx[0], g_curLine->items[1] = fx[1];
    g_curLine->count = 2;
    ASSERT_TRUE(GuiRender());
    // A line chosen elsewhere (Alt+2, the script) shows at the next draw.
    ASSERT_EQ(ShowSlotSelectCb(1), TRUE);
    ASSERT_TRUE(GuiRender());
    EXPECT_EQ(ItemList().count, 0);
    // The master page's buttons choose the line too.
    ASSERT_TRUE(GuiSetPage(11));
    Click(927, 215);  // "1"
    EXPECT_EQ(g_curLineIndex, 0);
    ASSERT_TRUE(GuiRender());
    // The groups page's list shows the current line's six groups.
    ASSERT_TRUE(GuiSetPage(2));
    Click(985, 300);
    EXPECT_EQ(g_curLineIndex, 1);
    const GuiList& groups = g_guiLists[g_linePanels.groupList];
    ASSERT_EQ(groups.count, GROUPS_PER_LINE);
    EXPECT_STREQ(groups.text[0], "Group2.1");
    EXPECT_EQ(g_curGroupIndex / GROUPS_PER_LINE, 1);
    PickGroup(3);
    EXPECT_EQ(g_curGroupIndex, GROUPS_PER_LINE + 3);
    EXPECT_EQ(g_curGroup, &g_groups[GROUPS_PER_LINE + 3]);
}

TEST_F(LinePanelsTest, LineResetClearsTheCurrentLineOnly) {
    ASSERT_TRUE(GuiSetPage(3));
    int fx[2];
    AddTwo(fx);
    ASSERT_EQ(ShowSlotSelectCb(1), TRUE);
    ASSERT_EQ(LineAddEffect(), TRUE);
    const int other = g_lines[1].items[0];
    ASSERT_EQ(ShowSlotSelectCb(0), TRUE);
    Click(976, 12);  // "L::reset"
    EXPECT_EQ(g_lines[0].count, 0);
    EXPECT_FALSE(EffectIsLive(fx[0]));
    EXPECT_FALSE(EffectIsLive(fx[1]));
    EXPECT_EQ(ItemList().count, 0);
    EXPECT_EQ(g_editEffect, -1);
    EXPECT_EQ(g_lines[1].count, 1);
    EXPECT_TRUE(EffectIsLive(other));
}

TEST_F(LinePanelsTest, GroupSlotSavesAndLoadsTheCurrentGroup) {
    std::filesystem::create_directories(Path("Lines"));
    ASSERT_TRUE(GuiSetPage(2));
    PickGroup(2);
    ASSERT_EQ(g_curGroupIndex, 2);
    ASSERT_EQ(GroupAddEffect(), TRUE);
    ASSERT_EQ(GroupAddEffect(), TRUE);
    StrCopy(g_effects[g_groups[2].items[1]].name, "second", EFFECT_NAME_SIZE);
    const GuiList& effects = g_guiLists[g_linePanels.groupEffectList];
    ASSERT_EQ(effects.count, 2);
    *ShowSlotGroupDigit(0) = 4;
    *ShowSlotGroupDigit(1) = 7;
    Click(865, 567);  // "SAVE"
    EXPECT_TRUE(std::filesystem::exists(Path("Lines/GROUPS/47.grp")));
    Click(985, 125);  // the groups page's "Remove": the current group effect goes
    ASSERT_EQ(g_groups[2].count, 1);
    Click(945, 567);  // "LOAD"
    ASSERT_EQ(g_groups[2].count, 2);
    EXPECT_STREQ(g_effects[g_groups[2].items[1]].name, "second");
    EXPECT_EQ(g_guiLists[g_linePanels.groupEffectList].count, 2);
    // A slot with no file leaves the group as it is.
    *ShowSlotGroupDigit(1) = 8;
    Click(945, 567);
    EXPECT_EQ(g_groups[2].count, 2);
}

}  // namespace
