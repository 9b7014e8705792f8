// The text-edit cursor mapping, the freeze callbacks and the range of a parameter's widgets.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/param.h"
#include "gui/controls.h"
#include "pipes/pipe_network.h"
#include "tests/engine/engine_fixture.h"

namespace {

class GuiEdits : public ::testing::Test {
protected:
    void SetUp() override { GuiControlsReset(); }
    void TearDown() override { GuiControlsReset(); }
    // Clicks at a character cell of edit 0.
    BOOL ClickCell(int column, int line) {
        const GuiEdit& e = g_guiEdits[0];
        g_mouseX = e.x1 + float(column) * g_charW + 2;
        g_mouseY = e.y1 + float(line) * g_charH + 2;
        return GuiClickControl(e.control, FALSE, TRUE);
    }
    long CursorAt() const { return g_editCursor.cursor - g_guiEdits[0].buffer; }
    long StartAt() const { return g_editCursor.start - g_guiEdits[0].buffer; }
};

TEST_F(GuiEdits, MultiRowEditScrollsToTheCursorAndClicksLandOnText) {
    char text[32] = "abcdefghij\rkl";  // lines of four: "abcd" "efgh" "ij\r" "kl"
    ASSERT_TRUE(GuiAddEdit(100, 100, text, 32, 5, 2, nullptr, 0, 0));
    ASSERT_TRUE(ClickCell(0, 0));  // another edit: active with the cursor at the end
    EXPECT_EQ(g_activeControl, 0);
    EXPECT_EQ(CursorAt(), 13);
    EXPECT_EQ(g_editCursor.firstLine, 2);
    EXPECT_EQ(g_editCursor.line, 1);
    EXPECT_EQ(g_editCursor.column, 2);
    EXPECT_EQ(StartAt(), 8);

    struct Case {
        int column, line;
        long cursor;
        int viewLine, viewColumn;
    } cases[] = {
        {1, 0, 9, 0, 1},
        {4, 0, 10, 0, 2},  // past the end of a line: at its return
        {1, 1, 12, 1, 1},
        {9, 1, 13, 1, 2},  // past the text: at its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << "," << c.line);
        ASSERT_TRUE(ClickCell(c.column, c.line));
        EXPECT_EQ(CursorAt(), c.cursor);
        EXPECT_EQ(g_editCursor.line, c.viewLine);
        EXPECT_EQ(g_editCursor.column, c.viewColumn);
        EXPECT_EQ(g_editCursor.firstLine, 2);
    }
    // A repeat of the press does nothing.
    g_mouseX = 100, g_mouseY = 100;
    EXPECT_TRUE(GuiClickControl(0, FALSE, FALSE));
    EXPECT_EQ(CursorAt(), 13);
}

TEST_F(GuiEdits, OneRowEditScrollsSideways) {
    char text[16] = "abcdefgh";
    ASSERT_TRUE(GuiAddEdit(0, 0, text, 16, 4, 1, nullptr, 0, 0));
    ASSERT_TRUE(ClickCell(0, 0));
    EXPECT_EQ(g_editCursor.firstColumn, 4);
    EXPECT_EQ(g_editCursor.column, 4);
    EXPECT_EQ(StartAt(), 4);
    ASSERT_TRUE(ClickCell(1, 0));
    EXPECT_EQ(CursorAt(), 5);
    EXPECT_EQ(g_editCursor.column, 1);

    // The cursor state of a freed edit is forgotten with it.
    GuiControlsReset();
    ASSERT_TRUE(GuiAddEdit(0, 0, text, 16, 4, 1, nullptr, 0, 1));
    ASSERT_TRUE(ClickCell(0, 0));
    ASSERT_NE(g_editCursor.start, nullptr);
    ASSERT_TRUE(GuiEditFree(0));
    EXPECT_EQ(g_editCursor.start, nullptr);
    EXPECT_FALSE(GuiEditViewFromCursor(0));
    EXPECT_FALSE(GuiEditCursorFromView(7));
}

class GuiParamWidgetsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        GuiControlsReset();
    }
    void TearDown() override {
        GuiControlsReset();
        EngineTest::TearDown();
    }
};

TEST_F(GuiParamWidgetsTest, FreezeKeepsTheCurrentValueUnlinksAndShowsManual) {
    ParamRecord p{};
    ParamInit(&p, 0.1f, 0, 3, 1, 0, 1);
    p.current[0] = 0.7f, p.current[1] = 0.8f, p.current[2] = 0.9f, p.current[3] = 5;
    p.sourcePipe = 4;
    // The panel's pipe-select lists start at the panel base.
    ASSERT_TRUE(GuiAddList(0, 0, 96, 8, LIST_PIPE_SELECT, nullptr, nullptr, 0));
    GuiPanelBaseSave();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(GuiAddList(0, 0, 96, 8, LIST_PIPE_SELECT, nullptr, nullptr, 0));
    for (int i = 0; i < 4; ++i) g_guiLists[i].selection = 3;

    MakeTemplate(10);
    g_editEffect = EFFECT_EDIT_TEMPLATE;
    ParamRecord* keep = g_effects[EFFECT_EDIT_TEMPLATE].params[2];
    g_effects[EFFECT_EDIT_TEMPLATE].params[2] = &p;
    EXPECT_TRUE(GuiParamFreezeCb(2));
    g_effects[EFFECT_EDIT_TEMPLATE].params[2] = keep;
    EXPECT_EQ(p.sourcePipe, -1);
    EXPECT_EQ(p.base[0], 0.7f);
    EXPECT_EQ(p.base[2], 0.9f);
    EXPECT_EQ(p.base[3], 0.1f);  // past dims: untouched
    EXPECT_EQ(g_guiLists[3].selection, 0.0f);
    EXPECT_EQ(g_guiLists[1].selection, 3.0f);

    // Numbers outside the tables are ignored.
    g_editEffect = -1;
    EXPECT_TRUE(GuiParamFreezeCb(2));
    g_editEffect = EFFECT_EDIT_TEMPLATE;
    EXPECT_TRUE(GuiParamFreezeCb(EFFECT_PARAM_MAX));
    EXPECT_TRUE(GuiPipeParamFreezeCb(0));  // no pipes
    g_curPipeType = nullptr;
    EXPECT_TRUE(GuiPipeTypeParamFreezeCb(0));
}

TEST_F(GuiParamWidgetsTest, ApplyRangeSetsComponentStepsAndRefillsThePipeList) {
    int pipe = NewPipe(0, SCOPE_GLOBAL);
    ASSERT_GE(pipe, 0);
    float v[6] = {};
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(GuiAddBar(0, 0, 10, 10, &v[i], 0));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(GuiAddFader(0, 0, 10, 10, &v[i], 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiAddList(0, 0, 96, 8, LIST_PIPE_SELECT, nullptr, nullptr, 0));
    GuiParamWidgets w{-1, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, 0, -1};

    ParamRecord p{};
    ParamInit(&p, 0, 4, 2, 1, 0, 1);
    p.sourcePipe = pipe;
    ParamApplyRange(&p, &w);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(g_guiBars[i].steps, i < 2 ? 4 : 0);
        EXPECT_EQ(g_guiFaders[i].steps, i < 2 ? 4 : 0);
    }
    const GuiList& l = g_guiLists[0];
    ASSERT_EQ(l.count, 3);
    EXPECT_STREQ(l.text[0], "Manual");
    EXPECT_EQ(l.text[1][0], '#');
    EXPECT_STREQ(l.text[2], g_pipes[pipe].name);
    EXPECT_EQ(l.data[2], uint32_t(pipe));
    EXPECT_EQ(l.selection, 2.0f);
    // The list keeps its own texts when the network's list is refilled for another record.
    PipeListFill(nullptr, nullptr);
    std::strcpy(g_pipeSelectList.text[2], "changed");
    EXPECT_STREQ(l.text[2], g_pipes[pipe].name);

    // Indices outside the tables are skipped; no widgets: only the list of the network.
    GuiParamWidgets bad{-1, {600, -3, 0, 0, 0, 0}, {512, 99, 0, 0, 0, 0}, 77, -1};
    ParamApplyRange(&p, &bad);
    ParamApplyRange(&p, nullptr);
    ParamApplyRange(nullptr, &w);
    EXPECT_EQ(l.count, 3);
}

}  // namespace
