// A fader whose value lies past its range (a 3D position, a pipe, a show file) keeps its
// knob inside the fader, pinned at the end it passed, through the recording back end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/controls.h"
#include "tests/gui/recording_backend.h"

namespace {

class FaderKnobRange : public ::testing::Test {
protected:
    void SetUp() override { GuiControlsReset(); }
    void TearDown() override { GuiControlsReset(); }
    // The knob sprites of one draw of a fader at (204, 130)-(304, 145).
    std::vector<GuiQuad> Knobs(int steps, float value, uint32_t ref = GUI_NO_REF) {
        GuiControlsReset();
        rec.Clear();
        v = value;
        EXPECT_TRUE(GuiAddFader(204, 130, 304, 145, &v, 0, steps, nullptr, nullptr, 0, ref));
        EXPECT_TRUE(GuiDrawControl(GUI_FADER, 0, TRUE));
        std::vector<GuiQuad> knobs;
        for (const GuiQuad& q : rec.Sprites())
            if (SameRegion(q, skin::FADER_KNOB)) knobs.push_back(q);
        return knobs;
    }
    RecordingBackend rec;
    float v = 0;
};

TEST_F(FaderKnobRange, AValuePastEitherEndPinsTheKnobAtThatEnd) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int steps;
        float value;
        float sameAs;  // the value inside the range whose knob it shows
    } cases[] = {
        {-1, 19, 1},  {-1, -4, -1}, {-1, inf, 1}, {-1, -inf, -1}, {-1, nan, -1},
        {0, 2, 1},    {0, -0.5f, 0}, {0, nan, 0},
        {7, 9, 7},    {7, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "steps " << c.steps << " value " << c.value);
        const std::vector<GuiQuad> past = Knobs(c.steps, c.value);
        const std::vector<GuiQuad> end = Knobs(c.steps, c.sameAs);
        ASSERT_EQ(past.size(), 1u);
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(past[0].x1, end[0].x1);
        EXPECT_EQ(past[0].x2, end[0].x2);
        // Never reversed, never outside the fader.
        EXPECT_LT(past[0].x1, past[0].x2);
        EXPECT_GE(past[0].x1, 204);
        EXPECT_LE(past[0].x2, 304);
    }
}

TEST_F(FaderKnobRange, TheSecondKnobOfAWrappingFieldStaysInsideToo) {
    for (float value : {19.0f, -4.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(value);
        const std::vector<GuiQuad> knobs = Knobs(-1, value, 11);
        ASSERT_EQ(knobs.size(), 2u);
        for (const GuiQuad& k : knobs) {
            EXPECT_LT(k.x1, k.x2);
            EXPECT_GE(k.x1, 204);
            EXPECT_LE(k.x2, 304);
        }
    }
}

}  // namespace
