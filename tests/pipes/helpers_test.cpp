// The numeric helpers shared by the pipe cases, including the half-way ties of the IEEE
// remainder.
#include <gtest/gtest.h>

#include <cmath>

#include "pipes/pipe_math.h"

// Checks the wrapping and scaling helpers against tables of values. Wrapping follows the tie rule
// of the IEEE remainder, so odd whole numbers give 1 and even ones 0.
TEST(PipeHelpers, Wrap01KeepsBothEnds) {
    struct Row {
        float x, want;
    } rows[] = {{0.25f, 0.25f}, {1.0f, 1.0f}, {2.0f, 0.0f}, {3.0f, 1.0f}, {-0.25f, 0.75f},
                {1.75f, 0.75f}, {0.0f, 0.0f}, {-1.0f, 1.0f}, {1152.5f, 0.5f}};
    for (const Row& r : rows) EXPECT_FLOAT_EQ(PipeWrap01(r.x), r.want) << r.x;
}

// The period is 2h: with h = 1, 3 is halfway between 2 and 4, ties to 4 and gives -1.
TEST(PipeHelpers, WrapSymHalfRange) {
    struct Row {
        float x, h, want;
    } rows[] = {{0.5f, 1, 0.5f}, {1.5f, 1, -0.5f}, {1.0f, 1, 1.0f}, {3.0f, 1, -1.0f},
                {65537.0f, 65536, 65537.0f - 131072.0f}, {-2.5f, 1, -0.5f}};
    for (const Row& r : rows) EXPECT_FLOAT_EQ(PipeWrapSym(r.x, r.h), r.want) << r.x;
}

TEST(PipeHelpers, FactorsAndRates) {
    EXPECT_FLOAT_EQ(PipeF2(3), 1.0f);
    EXPECT_NEAR(PipeF2(0), 0.125f, 1e-6);
    EXPECT_NEAR(PipeF2(6), 8.0f, 1e-5);
    EXPECT_NEAR(PipeF2(4.5f), std::pow(2.0f, 1.5f), 1e-5);
    EXPECT_NEAR(PipeF10(0), 0.001f, 1e-8);
    EXPECT_NEAR(PipeF10(6), 1000.0f, 1e-2);
    EXPECT_NEAR(PipeF2F10(4, 5), 200.0f, 1e-3);
    // The three values fit exp(6 * (0.7 - x)): x = 0 gives exp(4.2) = 66.686.
    EXPECT_FLOAT_EQ(PipeRate(0.7f), 1.0f);
    EXPECT_NEAR(PipeRate(0.0f), 66.686f, 1e-2);
    EXPECT_NEAR(PipeRate(1.0f), 0.1653f, 1e-4);
}
