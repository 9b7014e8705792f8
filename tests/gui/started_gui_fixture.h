// A started module with its GUI, clicked as the pointer dispatches clicks.
#pragma once

#include <gtest/gtest.h>

#include "gui/controls.h"
#include "gui/pointer.h"
#include "tests/render/render_fixture.h"

class StartedGuiTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Start();
    }
    // A click at a point of the GUI space.
    void Click(float x, float y, bool right = false) {
        g_mouseX = x, g_mouseY = y;
        g_mouseButtons = right ? 2 : 1;
        const int row = GuiHitTest(0);
        ASSERT_GE(row, 0) << "nothing at " << x << ", " << y;
        EXPECT_TRUE(GuiClickControl(row, right ? TRUE : FALSE, TRUE));
        g_mouseButtons = 0;
    }
    // The centre of a list item's row.
    static float ItemY(const GuiList& l, int item) { return l.y1 + (item - l.scroll) * (g_charH + 0.01f) + 8; }
};
