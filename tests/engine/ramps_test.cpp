// Value ramps: zero durations, two ramps on one value, a frozen clock, a full table, and a
// ramp whose record is freed.
#include <gtest/gtest.h>

#include "engine/param.h"
#include "engine/ramps.h"
#include "engine/show_hooks.h"
#include "runtime/files.h"
#include "runtime/settings.h"

namespace {

class RampTest : public ::testing::Test {
protected:
    void SetUp() override {
        RampReset();
        g_frameDt = 0.5f;
    }
    void TearDown() override {
        RampReset();
        g_frameDt = 0;
    }
};

TEST_F(RampTest, OneTable) {
    struct Case {
        const char* what;
        float duration, dt;
        int steps;
        float value;  // after the steps
        int left;     // ramps still running
    } cases[] = {
        {"first step writes from", 2, 0.5f, 1, 0, 1},
        {"halfway", 2, 0.5f, 3, 5, 1},
        {"the step that reaches the end writes to", 2, 0.5f, 4, 10, 0},
        {"zero duration ends in its first step", 0, 0.5f, 1, 10, 0},
        {"a negative duration ends at once", -1, 0.5f, 1, 10, 0},
        {"a frozen clock holds the value", 2, 0, 50, 0, 1},
    };
    for (const Case& c : cases) {
        RampReset();
        g_frameDt = c.dt;
        float v = -5;
        ASSERT_EQ(RampAdd(&v, 0, 10, c.duration), 1) << c.what;
        for (int i = 0; i < c.steps; i++) RampStep();
        EXPECT_FLOAT_EQ(v, c.value) << c.what;
        EXPECT_EQ(RampCount(), c.left) << c.what;
    }
}

TEST_F(RampTest, TwoRampsOnOneValueTheLaterWins) {
    float v = 0;
    ASSERT_EQ(RampAdd(&v, 0, 10, 2), 1);
    ASSERT_EQ(RampAdd(&v, 100, 200, 1), 1);
    RampStep();
    EXPECT_EQ(v, 100.0f);
    RampStep();
    EXPECT_EQ(v, 200.0f);  // the second has ended; the first still runs
    EXPECT_EQ(RampCount(), 1);
    RampStep();
    EXPECT_EQ(v, 5.0f);
}

TEST_F(RampTest, TheTableHolds128) {
    float v[RAMP_MAX + 1] = {};
    for (int i = 0; i < RAMP_MAX; i++) ASSERT_EQ(RampAdd(&v[i], 0, 1, 1), 1) << i;
    EXPECT_EQ(RampAdd(&v[RAMP_MAX], 0, 1, 1), 0);
    EXPECT_EQ(RampAdd(nullptr, 0, 1, 1), 0);
    RampStep();
    RampStep();
    EXPECT_EQ(RampCount(), 0);
    EXPECT_EQ(RampAdd(&v[RAMP_MAX], 0, 1, 1), 1);  // free entries are taken again
}

TEST_F(RampTest, AFreedRecordCancelsItsRamps) {
    auto* record = static_cast<ParamRecord*>(MemAlloc(sizeof(ParamRecord)));
    ASSERT_NE(record, nullptr);
    *record = ParamRecord{};
    float other = 0;
    ASSERT_EQ(RampAdd(&record->base[2], 0, 1, 10), 1);
    ASSERT_EQ(RampAdd(&other, 0, 1, 10), 1);
    ParamRecordFree(&record);
    EXPECT_EQ(RampCount(), 1);  // only the ramp into the freed record went
    RampStep();                 // and nothing is written through it (ASan would see it)
    EXPECT_EQ(other, 0.0f);
}

}  // namespace
