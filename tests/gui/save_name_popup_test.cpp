// The save-name pop-up of LINE 1's "SWD": Escape in its field and leaving the page cancel it,
// and its panel takes the clicks under its label and buttons.
#include <gtest/gtest.h>

#include <cstring>

#include "gui/keyboard.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "tests/gui/started_gui_fixture.h"

namespace {

class SaveNamePopup : public StartedGuiTest {
protected:
    void TearDown() override {
        SaveNamePopupCloseCb(0);
        StartedGuiTest::TearDown();
    }
    void Open() {
        ASSERT_TRUE(GuiSetPage(11));
        Click(276, 567);  // LINE 1's "SWD"
        ASSERT_EQ(g_saveNameOpen, 1);
    }
    // The row a click at (x, y) would reach, -1 none.
    static int RowAt(float x, float y) {
        g_mouseX = x, g_mouseY = y;
        return GuiHitTest(0);
    }
    static bool PopupRow(int row) {
        return row >= g_mainHandles.popupFirstRow && row <= g_mainHandles.popupLastRow;
    }
};

TEST_F(SaveNamePopup, EscapeInItsFieldPutsTheNameBackAndCancels) {
    Open();
    Click(339, 537);
    ASSERT_TRUE(GuiTextEntryActive());
    EXPECT_TRUE(GuiTextEntryKey(KEY_Q));
    EXPECT_STRNE(g_saveName, "alap");
    EXPECT_TRUE(GuiTextEntryKey(KEY_ESCAPE));
    EXPECT_STREQ(g_saveName, "alap");
    EXPECT_FALSE(GuiTextEntryActive());
    EXPECT_EQ(g_saveNameOpen, 0);
    EXPECT_FALSE(PopupRow(RowAt(339, 537)));
}

TEST_F(SaveNamePopup, LeavingThePageCancels) {
    Open();
    ASSERT_TRUE(GuiSetPage(11));  // the same page again keeps it
    EXPECT_EQ(g_saveNameOpen, 1);
    ASSERT_TRUE(GuiSetPage(1));
    EXPECT_EQ(g_saveNameOpen, 0);
    EXPECT_FALSE(PopupRow(RowAt(280, 595)));
}

TEST_F(SaveNamePopup, ItsPanelTakesTheClicksUnderItsLabelAndButtons) {
    // Inside the panel, left of the name field: over LINE 1's "L O A D" and fader.
    Open();
    for (const auto& p : {std::pair{220.0f, 597.0f}, std::pair{220.0f, 540.0f}, std::pair{280.0f, 595.0f}})
        EXPECT_TRUE(PopupRow(RowAt(p.first, p.second))) << p.first << ", " << p.second;
}

}  // namespace
