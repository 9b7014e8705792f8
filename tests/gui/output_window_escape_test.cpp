// Escape in the output window quits, except while the GUI has it: typing into a text field
// (Escape puts the text back) and the 3D navigation (Escape ends it).
#include <gtest/gtest.h>

#include "engine/demo_show.h"
#include "engine/lines.h"
#include "gui/keyboard.h"
#include "gui/pages.h"
#include "render3d/navigation.h"
#include "tests/gui/started_gui_fixture.h"

namespace {

class OutputWindowEscape : public StartedGuiTest {
protected:
    static void Drain() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Escape pressed and released, with the GUI's own handling of the press in between
    // (nullptr: the release comes before the frame that handles the press).
    static bool EscapeQuits(void (*frame)()) {
        Drain();
        VisWndProc(g_outputWindow, WM_KEYDOWN, VK_ESCAPE, 0);
        if (frame) frame();
        VisWndProc(g_outputWindow, WM_KEYUP, VK_ESCAPE, 0);
        MSG m;
        bool quit = false;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message == WM_QUIT) quit = true;
        return quit;
    }
    static void TypingEscape() { GuiTextEntryKey(KEY_ESCAPE); }
    static void NavigationEscape() { Nav3dOff(); }
};

TEST_F(OutputWindowEscape, QuitsOnlyWhenNeitherATextFieldNorTheNavigationHasIt) {
    EXPECT_TRUE(EscapeQuits(nullptr));

    // LINE 1's "SWD" opens the save-name pop-up; a click into its field starts typing.
    ASSERT_TRUE(GuiSetPage(11));
    Click(276, 567);
    Click(339, 537);
    ASSERT_TRUE(GuiTextEntryActive());
    EXPECT_FALSE(EscapeQuits(&TypingEscape));
    EXPECT_FALSE(GuiTextEntryActive());
    ASSERT_TRUE(GuiSetPage(11));
    Click(276, 567);  // Escape cancelled the pop-up: open it again
    Click(339, 537);
    ASSERT_TRUE(GuiTextEntryActive());
    EXPECT_FALSE(EscapeQuits(nullptr));  // a quick tap: released before the frame
    GuiTextEntryKey(KEY_ESCAPE);
    EXPECT_TRUE(EscapeQuits(nullptr));

    // The navigation armed on the torus of the 3D show.
    ASSERT_TRUE(EngineDemoBuild("3d"));
    ASSERT_GT(g_lines[0].count, 1);
    ASSERT_TRUE(Nav3dBind(g_lines[0].items[1]));
    EXPECT_FALSE(EscapeQuits(&NavigationEscape));
    EXPECT_EQ(g_nav3d.mode, 0);
    EXPECT_TRUE(EscapeQuits(nullptr));
}

}  // namespace
