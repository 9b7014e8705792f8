// What each control kind draws: which sprite, rectangle and text, where, in which colour
// and at which opacity, through the recording back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/pipe_store.h"
#include "gui/controls.h"
#include "pipes/pipe_network.h"
#include "tests/gui/recording_backend.h"

namespace {

// Adds controls to the global GUI tables, draws one control or a whole panel, and compares the
// quads and texts kept by the recording back end. Many tests walk a table of cases: clear the
// recording, write the case's state straight into the bound variable or the global control, draw,
// compare. The index given to a draw counts within one kind of control and starts at 0. The
// fixture resets the tables before and after each test, because controls keep pointers to
// variables of the test body. A derived fixture adds the storage that the list tests share.
class GuiDrawKinds : public ::testing::Test {
protected:
    void SetUp() override { GuiControlsReset(); }
    void TearDown() override { GuiControlsReset(); }
    RecordingBackend rec;
};

constexpr DWORD FULL = 0xFF400000u;  // the GUI word at alpha 1: a primitive at alpha 1

TEST_F(GuiDrawKinds, FaderBackgroundIsGreyAtTheDefaultAndTheKnobFollowsTheValue) {
    float v = 0.5f;
    ASSERT_TRUE(GuiAddFader(100, 10, 200, 20, &v, 0.5f, 0, nullptr, nullptr, 0, GUI_NO_REF));
    // The knob reaches 0.08 of the width to each side of its centre. Here the width is 100, so 0.5
    // gives 150 - 8 to 150 + 8, and 0 gives 92 to 108, cut to 100 to 108. The background is grey
    // only on an exact match with the default: 0.50001 already counts as changed.
    struct Case {
        float value;
        DWORD background;
        float knobX1, knobX2;
    } cases[] = {
        {0.5f, 0x808080, 142, 158},
        {0.50001f, 0xFFFFFF, 142.001f, 158.001f},
        {0.0f, 0xFFFFFF, 100, 108},  // the knob stays inside the fader
        {1.0f, 0xFFFFFF, 192, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        rec.Clear();
        // The fader reads its value through the pointer, so changing the local variable is enough
        // to move the knob.
        v = c.value;
        ASSERT_TRUE(GuiDrawControl(GUI_FADER, 0, TRUE));
        auto s = rec.Sprites();
        // The background must come first, or it would cover the knob.
        ASSERT_EQ(s.size(), 2u);
        EXPECT_TRUE(SameRegion(s[0], skin::FADER_BACKGROUND));
        EXPECT_EQ(s[0].colour, c.background);
        EXPECT_EQ(s[0].x1, 100);
        EXPECT_EQ(s[0].x2, 200);
        EXPECT_EQ(s[0].factor, FULL);
        EXPECT_TRUE(SameRegion(s[1], skin::FADER_KNOB));
        EXPECT_EQ(s[1].colour, 0xFFFFFFu);
        EXPECT_NEAR(s[1].x1, c.knobX1, 1e-3);
        EXPECT_NEAR(s[1].x2, c.knobX2, 1e-3);
        EXPECT_EQ(s[1].y1, 10);
        EXPECT_EQ(s[1].y2, 20);
    }
}

TEST_F(GuiDrawKinds, FaderIsSkippedWhenUnchangedUnlessForcedAndNotDrawnHiddenOrUnbound) {
    float v = 0.25f;
    ASSERT_TRUE(GuiAddFader(0, 0, 100, 10, &v, 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    // This fader has no value bound to it.
    ASSERT_TRUE(GuiAddFader(0, 0, 100, 10, nullptr, 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiDrawControl(GUI_FADER, 0, FALSE));
    EXPECT_EQ(rec.quads.size(), 2u);
    rec.Clear();
    // The value equals the one drawn last, so nothing is emitted, yet the call still succeeds.
    ASSERT_TRUE(GuiDrawControl(GUI_FADER, 0, FALSE));
    EXPECT_TRUE(rec.quads.empty());
    ASSERT_TRUE(GuiDrawControl(GUI_FADER, 0, TRUE));
    EXPECT_EQ(rec.quads.size(), 2u);
    rec.Clear();
    // Visibility is kept in the control record common to all kinds, not in the fader.
    g_guiControls[0].visible = 0;
    ASSERT_TRUE(GuiDrawControl(GUI_FADER, 0, TRUE));
    ASSERT_TRUE(GuiDrawControl(GUI_FADER, 1, TRUE));
    EXPECT_TRUE(rec.quads.empty());
    // Skipping a hidden or unbound fader is a success; an index past the two faders or an unknown
    // kind is an error.
    EXPECT_FALSE(GuiDrawControl(GUI_FADER, 2, TRUE));
    EXPECT_FALSE(GuiDrawControl(9, 0, TRUE));
}

TEST_F(GuiDrawKinds, WrappingFieldsShowASecondKnobHalfTheWidthAway) {
    // With steps -1 the value runs from -1 to 1 and the first centre is (value + 1) / 2; with
    // steps 0 it is the value itself. In all four rows the second centre equals value / 2, raised
    // by 1 when negative: -0.5 gives -0.25, hence 0.75.
    struct Case {
        int steps;
        float value;
        float first, second;  // knob centres, of the width
    } cases[] = {
        {-1, 0.5f, 0.75f, 0.25f},
        {-1, -0.5f, 0.25f, 0.75f},
        {-1, 0.0f, 0.5f, 0.0f},  // wraps round to the left end
        {0, 0.5f, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.steps << " " << c.value);
        // Each case needs its own steps, and the reset makes the new fader number 0 again. It also
        // drops the pointer to the previous round's v.
        GuiControlsReset();
        rec.Clear();
        float v = c.value;
        // The last argument brings the third sprite; faders made with GUI_NO_REF draw only a
        // background and one knob.
        ASSERT_TRUE(GuiAddFader(0, 0, 200, 10, &v, 9, c.steps, nullptr, nullptr, 0, 11));
        ASSERT_TRUE(GuiDrawControl(GUI_FADER, 0, TRUE));
        auto s = rec.Sprites();
        ASSERT_EQ(s.size(), 3u);
        const float k = 16;  // 0.08 x 200
        // Both knobs are cut at the ends of the fader: a centre at 0 gives -16 to 16, drawn as 0
        // to 16.
        EXPECT_NEAR(s[1].x1, std::fmax(0.0f, c.first * 200 - k), 1e-3);
        EXPECT_NEAR(s[2].x1, std::fmax(0.0f, c.second * 200 - k), 1e-3);
        EXPECT_NEAR(s[2].x2, std::fmin(200.0f, c.second * 200 + k), 1e-3);
    }
}

TEST_F(GuiDrawKinds, TicksCentreMarkAndRecordingTint) {
    float v = 2;
    ASSERT_TRUE(GuiAddFader(100, 0, 200, 10, &v, 0, 4, nullptr, nullptr, 0, 0x00000010));
    ASSERT_TRUE(GuiDrawControl(GUI_FADER, 0, TRUE));
    auto s = rec.Sprites();
    ASSERT_EQ(s.size(), 2u + 5u);  // five ticks for 0..4
    for (int i = 0; i <= 4; ++i) {
        const GuiQuad& t = s[2 + i];
        EXPECT_TRUE(SameRegion(t, skin::FADER_TICK));
        // Four steps over a width of 100 put the ticks 25 apart, each 2 wide around its place.
        // They hang below the fader, whose lower edge is at 10.
        EXPECT_FLOAT_EQ(t.x1, 100 + 25 * i - 1);
        EXPECT_FLOAT_EQ(t.x2, 100 + 25 * i + 1);
        EXPECT_FLOAT_EQ(t.y1, 10);
        EXPECT_FLOAT_EQ(t.y2, 16);
    }
    EXPECT_TRUE(rec.Rects().empty());  // not recording

    rec.Clear();
    g_guiRecording = 1;
    // Steps of -1 replace the ticks by a centre mark, so one draw shows both the mark and the
    // recording tint.
    g_guiFaders[0].steps = -1;
    ASSERT_TRUE(GuiDrawControl(GUI_FADER, 0, TRUE));
    auto r = rec.Rects();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].colour, 0xFFFF00u);  // the centre mark
    EXPECT_FLOAT_EQ(r[0].x1, 149);
    EXPECT_FLOAT_EQ(r[0].x2, 151);
    EXPECT_FLOAT_EQ(r[0].y1, 2.5f);
    EXPECT_EQ(r[1].colour, 0x0000FFu);  // the tint over the fader
    // The whole word is scaled, not its separate bytes: a quarter of 0xFF400000 is 0x3FD00000.
    EXPECT_EQ(r[1].factor, DWORD(FULL * 0.25));
    EXPECT_EQ(r[1].x1, 100);
    EXPECT_EQ(r[1].x2, 200);
}

TEST_F(GuiDrawKinds, BarMarkerIsClampedAndEveryDrawRecordsTheValue) {
    float v = 0;
    ASSERT_TRUE(GuiAddBar(0, 0, 100, 10, &v, 4));
    ASSERT_TRUE(GuiAddBar(0, 0, 100, 10, nullptr, -1));
    // The marker reaches 10 to each side of its centre. For bar 0, value 2 of 4 gives 50, so 40 to
    // 60; 9 is clamped to 4 and the marker is cut at 100; NAN is drawn like 0. Bar 1 has a range
    // of -1 to 1, so its 0 lies in the middle.
    struct Case {
        int bar;
        float value;
        float x1, x2;
    } cases[] = {{0, 2, 40, 60}, {0, 9, 90, 100}, {0, -3, 0, 10}, {0, NAN, 0, 10}, {1, 0, 40, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bar << " " << c.value);
        rec.Clear();
        v = c.value;
        ASSERT_TRUE(GuiDrawControl(GUI_BAR, c.bar, FALSE));  // drawn without force
        auto s = rec.Sprites();
        ASSERT_EQ(s.size(), 2u);
        EXPECT_TRUE(SameRegion(s[0], skin::BAR_BACKGROUND));
        EXPECT_TRUE(SameRegion(s[1], skin::BAR_MARKER));
        EXPECT_FLOAT_EQ(s[1].x1, c.x1);
        EXPECT_FLOAT_EQ(s[1].x2, c.x2);
    }
    // Unlike a fader, a bar without a bound value is still drawn, and 0 is what it records.
    EXPECT_EQ(g_guiBars[1].lastDrawn, 0.0f);
}

TEST_F(GuiDrawKinds, LabelsShowTheTailOfALongTextOnlyWhenForced) {
    // Two different cuts apply. A text too long for the width loses its beginning, so the end
    // stays readable. The cap of 32 characters drops the end instead: at width 1000 there is room
    // for 104 characters, and the first 32 of the 40 are shown.
    struct Case {
        const char* text;
        float width;
        std::string shown;
    } cases[] = {
        {"abcdefghij", 48, "fghij"},  // (48 + 1) / 9.6 = 5 characters fit
        {"abcde", 48, "abcde"},
        {"abc", 48, "abc"},
        {"abc", 9, "c"},  // (9 + 1) / 9.6: one character
        {"0123456789012345678901234567890123456789", 1000, "01234567890123456789012345678901"},  // 32 at most
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GuiControlsReset();
        rec.Clear();
        ASSERT_TRUE(GuiAddLabel(10, 20, 10 + c.width, -1, c.text, 2, 1));
        // An unforced draw of a label succeeds without drawing, even the first time.
        ASSERT_TRUE(GuiDrawControl(GUI_LABEL, 0, FALSE));
        EXPECT_TRUE(rec.quads.empty());
        ASSERT_TRUE(GuiDrawControl(GUI_LABEL, 0, TRUE));
        auto t = rec.Texts();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].text, c.shown);
        EXPECT_EQ(t[0].x, 10);
        EXPECT_EQ(t[0].y, 20);
        // The text is drawn at scale 2, which is where the 9.6 per character in the cases comes
        // from.
        EXPECT_FLOAT_EQ(t[0].cellW, 2 * g_charW);
        EXPECT_EQ(t[0].colour, 0xFFFFFFu);
        EXPECT_FALSE(t[0].inverted);
    }
}

TEST_F(GuiDrawKinds, ButtonsFrameAndCentreAnInvertedCaption) {
    ASSERT_TRUE(GuiAddButton(100, 100, 200, 124, "SAVE", nullptr, 0, GUI_NO_REF));
    // At 10 by 15 this button is too small for a frame and gets only its caption.
    ASSERT_TRUE(GuiAddButton(0, 0, 10, 15, "X", nullptr, 0, GUI_NO_REF));
    // The percent signs must appear as they are; a caption used as a format string would read
    // arguments that do not exist.
    ASSERT_TRUE(GuiAddButton(300, 100, 500, 124, "100%d%s", nullptr, 0, GUI_NO_REF));
    // An inactive button shows INAKTIV in place of its own caption.
    struct Case {
        int button;
        int active;
        bool frame;
        std::string caption;
    } cases[] = {{0, 1, true, "SAVE"}, {0, 0, true, "INAKTIV"}, {1, 1, false, "X"}, {2, 1, true, "100%d%s"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        rec.Clear();
        GuiButton& b = g_guiButtons[c.button];
        b.active = c.active;
        ASSERT_TRUE(GuiDrawControl(GUI_BUTTON, c.button, TRUE));
        auto s = rec.Sprites();
        ASSERT_EQ(s.size(), c.frame ? 1u : 0u);
        if (c.frame) {
            EXPECT_TRUE(SameRegion(s[0], skin::BUTTON_FRAME));
            EXPECT_EQ(s[0].x1, b.x1);
            EXPECT_EQ(s[0].y2, b.y2);
        }
        auto t = rec.Texts();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].text, c.caption);
        EXPECT_TRUE(t[0].inverted);
        // Centred by the length of the text shown, not of the stored caption: SAVE on 100 to 200
        // starts at (300 - 4 x 4.8) / 2 = 140.4.
        EXPECT_FLOAT_EQ(t[0].x, (b.x1 + b.x2 - float(c.caption.size()) * g_charW) / 2);
        EXPECT_FLOAT_EQ(t[0].y, (b.y1 + b.y2 - g_charH) / 2);
    }
    rec.Clear();
    ASSERT_TRUE(GuiDrawControl(GUI_BUTTON, 0, FALSE));  // only when forced
    ASSERT_TRUE(GuiAddTab(0, 0, 50, 20, "Eff", nullptr, 1));
    ASSERT_TRUE(GuiDrawControl(GUI_TAB, 0, TRUE));  // tabs draw nothing here
    EXPECT_TRUE(rec.quads.empty());
}

TEST_F(GuiDrawKinds, EditsBreakLinesAtReturnsAndColumns) {
    // With four columns, abcdef breaks after abcd, the return ends ef, and gh fills the third row.
    // The rest would need a fourth row and is dropped.
    char text[64] = "abcdef\rgh\rijklmnopq";
    ASSERT_TRUE(GuiAddEdit(10, 20, text, 64, 4, 3, nullptr, 0, 0));
    ASSERT_TRUE(GuiDrawControl(GUI_EDIT, 0, FALSE));  // always drawn
    auto t = rec.Texts();
    ASSERT_EQ(t.size(), 3u);  // three rows at most
    const char* lines[] = {"abcd", "ef", "gh"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t[i].text, lines[i]);
        EXPECT_EQ(t[i].x, 10);
        EXPECT_EQ(t[i].y, 20 + g_charH * float(i));
    }
    // An unterminated buffer is shown only as far as its length.
    char raw[4] = {'w', 'x', 'y', 'z'};
    // Ten columns leave room for more than four characters, so only the given length can stop the
    // reading.
    ASSERT_TRUE(GuiAddEdit(0, 0, raw, 4, 10, 1, nullptr, 0, 0));
    rec.Clear();
    ASSERT_TRUE(GuiDrawControl(GUI_EDIT, 1, TRUE));
    ASSERT_EQ(rec.Texts().size(), 1u);
    EXPECT_EQ(rec.Texts()[0].text, "wxyz");
}

struct ListFixture : GuiDrawKinds {
    int32_t bound = 0;
    char names[20][8];
    // Makes list 0 at x 100 to 196 from y 200, with each item's value equal to its index. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    void Fill(int items, int rows) {
        ASSERT_TRUE(GuiAddList(100, 200, 96, rows, LIST_INDEX_SELECT, &bound, nullptr, 0));
        for (int i = 0; i < items; ++i) {
            std::snprintf(names[i], sizeof names[i], "item%d", i);
            ASSERT_TRUE(GuiListAdd(0, names[i], uint32_t(i)));
        }
    }
};

TEST_F(ListFixture, AScrolledListShowsArrowsAndTheItemsBetween) {
    Fill(20, 8);
    GuiList& l = g_guiLists[0];
    // Twenty items do not fit in eight rows, and scroll 3 hides some at both ends. The arrows take
    // the first and the last row, which leaves six rows for items 3 to 8.
    l.expanded = 1;
    l.scroll = 3;
    l.selection = 5;
    ASSERT_TRUE(GuiDrawControl(GUI_LIST, 0, TRUE));
    auto s = rec.Sprites();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(SameRegion(s[0], skin::LIST_UP_ARROW));
    EXPECT_EQ(s[0].y1, 200);
    EXPECT_EQ(s[0].x2, 196);
    EXPECT_TRUE(SameRegion(s[1], skin::LIST_DOWN_ARROW));
    EXPECT_EQ(s[1].y1, 200 + 7 * g_charH);
    auto t = rec.Texts();
    ASSERT_EQ(t.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t[i].text, "item" + std::to_string(3 + i));
        EXPECT_EQ(t[i].y, 200 + g_charH * float(i + 1));
    }
    auto r = rec.Rects();  // expanded and not open: no blue, only the selection bar
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].colour, 0x00FF00u);
    EXPECT_EQ(r[0].factor, DWORD(FULL * 0.25));
    EXPECT_EQ(r[0].y1, 200 + 3 * g_charH);  // 5 - 3 + 1 for the arrow
    EXPECT_EQ(r[0].x2, 196);
}

TEST_F(ListFixture, SelectionBarAndBackgroundCases) {
    Fill(5, 8);
    GuiList& l = g_guiLists[0];
    // Five items fit in eight rows, so no arrows appear. Open gives the blue background, opaque
    // alone and at half alpha when the list is also expanded. The green bar needs a selection that
    // names an item: -1 and 12 give none, 4 is the last that does.
    struct Case {
        int open, expanded;
        float selection;
        int rects;  // blue background + green bar
        float blueAlpha;
    } cases[] = {
        {1, 0, 2, 2, 1.0f}, {1, 1, 2, 2, 0.5f}, {0, 1, -1, 0, 0}, {0, 1, 12, 0, 0}, {0, 1, 4, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.open << c.expanded << " " << c.selection);
        rec.Clear();
        l.open = c.open, l.expanded = c.expanded, l.selection = c.selection;
        ASSERT_TRUE(GuiDrawControl(GUI_LIST, 0, TRUE));
        auto r = rec.Rects();
        ASSERT_EQ(int(r.size()), c.rects);
        // The blue has to be the first rectangle, beneath the bar. With the list not open,
        // blueAlpha is not looked at.
        if (c.open) {
            EXPECT_EQ(r[0].colour, 0x0000FFu);
            EXPECT_EQ(r[0].factor, DWORD(FULL * c.blueAlpha));
        }
        EXPECT_EQ(rec.Texts().size(), 5u);
    }
}

TEST_F(ListFixture, PrefixesColoursAndLongItems) {
    ASSERT_TRUE(GuiAddList(0, 0, 96, 8, LIST_PIPE_SELECT, &bound, nullptr, 0));
    // The colour goes to the next item added and is then used up: the last item, which has no
    // prefix, comes out white.
    g_listNextColour = 0x123456;
    ASSERT_TRUE(GuiListAdd(0, "Manual", 0));
    // A leading # or ~ chooses the colour and is not shown itself.
    ASSERT_TRUE(GuiListAdd(0, "#Heading", 0));
    ASSERT_TRUE(GuiListAdd(0, "~faint", 0));
    // Of these 19 characters the last 16 are shown, so the text starts at 3.
    ASSERT_TRUE(GuiListAdd(0, "0123456789abcdefXYZ", 0));  // longer than 16 characters
    g_guiLists[0].expanded = 1;
    g_guiLists[0].selection = -1;
    ASSERT_TRUE(GuiDrawControl(GUI_LIST, 0, TRUE));
    auto t = rec.Texts();
    ASSERT_EQ(t.size(), 4u);
    struct Want {
        std::string text;
        DWORD colour;
    } want[] = {{"Manual", 0x123456}, {"Heading", 0xFF0000}, {"faint", 0xC0C0D0}, {"3456789abcdefXYZ", 0xFFFFFF}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t[i].text, want[i].text);
        EXPECT_EQ(t[i].colour, want[i].colour);
    }
}

TEST_F(ListFixture, AClosedDropDownShowsOneRow) {
    ASSERT_TRUE(GuiAddList(0, 0, 96, 8, LIST_PIPE_SELECT, &bound, nullptr, 0));
    ASSERT_TRUE(GuiDrawControl(GUI_LIST, 0, TRUE));
    EXPECT_TRUE(rec.quads.empty());  // no items: nothing
    ASSERT_TRUE(GuiListAdd(0, "Manual", 0));
    ASSERT_TRUE(GuiListAdd(0, "Pipe", 0));
    // Item 0 is grey only in the pipe selection role; the same item in an index list is white. A
    // selection of -1 shows the placeholder text.
    struct Case {
        int role;
        float selection;
        std::string text;
        DWORD colour;
    } cases[] = {{LIST_PIPE_SELECT, 0, "Manual", 0x808080},
                 {LIST_INDEX_SELECT, 0, "Manual", 0xFFFFFF},
                 {LIST_PIPE_SELECT, 1, "Pipe", 0xFFFFFF},
                 {LIST_PIPE_SELECT, -1, "--empty--.", 0xFFFFFF}};
    for (const Case& c : cases) {
        rec.Clear();
        g_guiLists[0].role = c.role;
        g_guiLists[0].selection = c.selection;
        ASSERT_TRUE(GuiDrawControl(GUI_LIST, 0, TRUE));
        auto t = rec.Texts();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].text, c.text);
        EXPECT_EQ(t[0].colour, c.colour);
        // A closed list shows its selection as text alone, without a bar or a background.
        EXPECT_TRUE(rec.Rects().empty());
    }
    rec.Clear();
    // Only a negative selection gets the placeholder; one past the end leaves the row blank.
    g_guiLists[0].selection = 7;  // past the items: nothing to show
    ASSERT_TRUE(GuiDrawControl(GUI_LIST, 0, TRUE));
    EXPECT_TRUE(rec.quads.empty());
}

TEST_F(ListFixture, TheActiveOpenDropDownIsDrawnOnlyOnTop) {
    Fill(3, 8);
    g_guiLists[0].open = 1;
    g_activeControl = g_guiLists[0].control;
    // The normal pass succeeds but leaves this list out, even when forced. It appears only in the
    // pass with GUI_FORCE_ON_TOP, where controls drawn earlier cannot cover it.
    ASSERT_TRUE(GuiDrawControl(GUI_LIST, 0, TRUE));
    EXPECT_TRUE(rec.quads.empty());
    ASSERT_TRUE(GuiDrawControl(GUI_LIST, 0, GUI_FORCE_ON_TOP));
    EXPECT_EQ(rec.Texts().size(), 3u);
}

TEST_F(ListFixture, ThePipeListMarksThePipeBeingRecordedInto) {
    ASSERT_TRUE(GuiAddList(300, 150, 96, 4, LIST_PIPE_INSTANCES, &bound, nullptr, 0));
    for (int i = 0; i < 10; ++i) {
        std::snprintf(names[i], sizeof names[i], "p%d", i);
        // The item's value is the pipe index, so pipe 25 is found as item 5.
        ASSERT_TRUE(GuiListAdd(0, names[i], uint32_t(20 + i)));
    }
    g_guiLists[0].expanded = 1;
    g_actionRecordPipe = &g_pipes[25];  // item 5
    const float x = 430 - 2 * g_charW;
    // With scroll 4 the up arrow takes row 0, item 4 row 1 and item 5 row 2. The R has cells of
    // double size, so it starts half a row higher to stay centred on its item. When item 5 is out
    // of view, a second letter tells the direction: A above the list, V at its last row.
    struct Case {
        int scroll;
        std::string marks;  // the letters drawn, top to bottom
        float y;            // of the first
    } cases[] = {
        {4, "R", 150 + 2 * g_charH - g_charH / 2},  // row 2: item 5 below the up arrow
        {7, "AR", 150 - g_charH},                   // scrolled past it
        {0, "RV", 150 + 3 * g_charH},               // further down than the rows shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll);
        rec.Clear();
        g_guiLists[0].scroll = c.scroll;
        ASSERT_TRUE(GuiDrawControl(GUI_LIST, 0, TRUE));
        std::string marks;
        // Stays at this huge value if no mark is found, so the comparison of y then fails as well.
        float firstY = 1e9f;
        for (const auto& t : rec.Texts()) {
            // Item names are recorded too; only red text at exactly this x is a mark.
            if (t.colour != 0xFF0000 || t.x != x) continue;
            EXPECT_NEAR(t.cellW, 2 * g_charW, 1e-3);
            firstY = std::fmin(firstY, t.y);
            marks += t.text;
        }
        // Both strings are sorted, so the order in which the letters are drawn does not matter.
        std::sort(marks.begin(), marks.end());
        std::string want = c.marks;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(marks, want);
        EXPECT_FLOAT_EQ(firstY, c.y);
    }
    // The pointer is global and would otherwise still mark a pipe in later tests.
    g_actionRecordPipe = nullptr;
}

TEST_F(GuiDrawKinds, AFailingPrimitiveFailsTheDrawAndThePanel) {
    float v = 0;
    // Controls added between begin and end belong to panel 1, which then draws them together: two
    // sprites from the fader and one text from the label.
    ASSERT_TRUE(GuiPanelBegin(1));
    ASSERT_TRUE(GuiAddFader(0, 0, 100, 10, &v, 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiAddLabel(0, 20, -1, -1, "abc", 1, 1));
    ASSERT_TRUE(GuiPanelEnd(1));
    ASSERT_TRUE(GuiDrawPanel(1, TRUE));
    EXPECT_EQ(rec.Sprites().size(), 2u);
    EXPECT_EQ(rec.Texts().size(), 1u);
    // From here on the back end reports failure, and the result has to travel up from the
    // primitive through the control to the panel.
    rec.FailFromNow();
    EXPECT_FALSE(GuiDrawControl(GUI_LABEL, 0, TRUE));
    EXPECT_FALSE(GuiDrawPanel(1, TRUE));
    EXPECT_FALSE(GuiDrawPanel(12, TRUE));
}

}  // namespace
