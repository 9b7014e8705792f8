// The loader slots as the master page spreads them and the line page stacks them: the path
// label, which shows the slot's file name, lies under no other control of its slot.
#include <gtest/gtest.h>

#include "gui/pages.h"
#include "tests/gui/started_gui_fixture.h"

namespace {

class LoaderSlotLayout : public StartedGuiTest {};

TEST_F(LoaderSlotLayout, ThePathLabelIsNotCovered) {
    for (int page : {11, 3}) {
        ASSERT_TRUE(GuiSetPage(page));
        for (int s = 0; s < LOADER_SLOTS; ++s) {
            const GuiLoaderSlot& slot = g_loaderSlots[s];
            const GuiControl* label = GuiRowAt(slot.rows[4]);
            ASSERT_NE(label, nullptr);
            if (!label->visible) continue;
            const float lx1 = label->x1, lx2 = label->x2, ly1 = label->y1, ly2 = label->y1 + g_charH;
            for (int part : {0, 1, 2, 3, 6, 7, 8}) {
                const GuiControl* r = GuiRowAt(slot.rows[part]);
                ASSERT_NE(r, nullptr);
                if (!r->visible) continue;
                const bool overlap = lx1 < r->x2 && r->x1 < lx2 && ly1 < r->y2 && r->y1 < ly2;
                EXPECT_FALSE(overlap) << "page " << page << " slot " << s << " part " << part;
            }
        }
    }
}

}  // namespace
