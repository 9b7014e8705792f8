// The lines page from start-up on: it is entered as its tab enters it, and a click on an item
// of its "Effects:" list shows that item's editor, whole, in the very frame of the click:
// every fader it draws has its knob inside the fader and no sprite of the pass is reversed,
// whatever values the item's parameters hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/effect_store.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "gui/line_panels.h"
#include "gui/pages.h"
#include "platform/backend/backend.h"
#include "tests/gui/recording_backend.h"
#include "tests/gui/started_gui_fixture.h"

namespace {

class LineItemClickTest : public StartedGuiTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        PlatformSetHostOption("demo", GetParam());
        Start();
        VisRender(mod_);
    }

    // What one GUI pass draws now, checked against the control table.
    void CheckPass(const std::string& what) {
        SCOPED_TRACE(what);
        RecordingBackend rec;
        ASSERT_TRUE(GuiRender());
        for (const GuiQuad& q : rec.quads) {
            EXPECT_LE(q.x1, q.x2) << "reversed quad (" << q.x1 << ", " << q.y1 << ")-(" << q.x2 << ", " << q.y2 << ")";
            EXPECT_LE(q.y1, q.y2) << "reversed quad (" << q.x1 << ", " << q.y1 << ")-(" << q.x2 << ", " << q.y2 << ")";
        }
        for (int f = 0; f < g_guiCount.faders; f++) {
            const GuiFader& r = g_guiFaders[f];
            const GuiControl* row = GuiRowAt(r.control);
            const bool onPage = row && row->visible && (row->page == 3 || row->page == 0);
            if (!onPage || !r.value || r.x2 <= r.x1 || r.y2 <= r.y1 || row->y2 < 0) continue;
            int knobs = 0;
            for (const GuiQuad& q : rec.Sprites())
                if (SameRegion(q, skin::FADER_KNOB) && q.y1 == r.y1 && q.y2 == r.y2 && q.x1 >= r.x1 && q.x1 <= q.x2 &&
                    q.x2 <= r.x2)
                    knobs++;
            EXPECT_GE(knobs, 1) << "fader " << f << " at (" << r.x1 << ", " << r.y1 << ") value " << *r.value
                                << " steps " << r.steps << " draws no knob inside itself";
        }
    }
};

TEST_P(LineItemClickTest, EveryItemOfBothLinesShowsItsWholeEditorInTheFrameOfTheClick) {
    const GuiList& items = g_guiLists[g_linePanels.itemList];
    int clicked = 0;
    for (int line = 0; line < 2; line++) {
        const GuiButton& button = g_guiButtons[g_linePanels.lineButtons[line]];
        Click((button.x1 + button.x2) / 2, (button.y1 + button.y2) / 2);
        ASSERT_EQ(g_curLineIndex, line);
        for (int k = 0; k < items.count && k < items.rows; k++) {
            const std::string what = std::string(GetParam()) + " line " + std::to_string(line + 1) + " item " +
                                     std::to_string(k) + " " + (items.text[k] ? items.text[k] : "");
            Click(items.x1 + 20, ItemY(items, k));
            // The click itself rebuilt the editor for the item: nothing is left for a later frame.
            const int32_t item = g_curLine->items[k];
            EXPECT_EQ(g_curLine->current, k) << what;
            if (EffectIsLive(item)) {
                EXPECT_EQ(g_parmPanel.effect, item) << what;
            }
            CheckPass(what);
            VisRender(mod_);
            CheckPass(what + ", next frame");
            clicked++;
        }
    }
    EXPECT_GT(clicked, 0);
}

// The GUI opens on the lines page as its tab would open it: the page takes clicks at once
// and its editor shows the line's current item, not the single-effect editor's template.
TEST_P(LineItemClickTest, TheLinesPageIsEnteredAtStartUp) {
    EXPECT_EQ(g_guiPage, 3);
    EXPECT_EQ(g_panelMode, 3);
    const EffectLine& line = *g_curLine;
    ASSERT_GT(line.count, 0);
    ASSERT_GE(line.current, 0);
    if (EffectIsLive(line.items[line.current])) {
        EXPECT_EQ(g_parmPanel.effect, line.items[line.current]);
    }
    const GuiList& items = g_guiLists[g_linePanels.itemList];
    g_mouseX = items.x1 + 20, g_mouseY = ItemY(items, 0);
    EXPECT_EQ(GuiHitTest(0), items.control);
    const GuiControl* load = GuiRowAt(g_loaderSlots[g_curLineIndex].rows[3]);
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(load->visible);  // the current line's "L O A D"
}

INSTANTIATE_TEST_SUITE_P(Demos, LineItemClickTest, ::testing::Values("3d", "effects", "looks", "pipes", "sources"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// An empty show too: the line buttons take the first click.
using EmptyShowStartTest = StartedGuiTest;
TEST_F(EmptyShowStartTest, TheLinesPageTakesTheFirstClick) {
    EXPECT_EQ(g_guiPage, 3);
    EXPECT_EQ(g_parmPanel.effect, -1);  // nothing in the line, nothing to edit
    const GuiButton& two = g_guiButtons[g_linePanels.lineButtons[1]];
    Click((two.x1 + two.x2) / 2, (two.y1 + two.y2) / 2);
    EXPECT_EQ(g_curLineIndex, 1);
}

}  // namespace
