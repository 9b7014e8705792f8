// The ripple tank: a frozen clock, the time-step cap, drops and pushes, how an impulse
// spreads and dies away, which pixels excite the surface; and the hills view's strips.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects2d/ripple_tank.h"
#include "pipes/pipe_geometry.h"
#include "platform/crt/crt.h"
#include "render3d/tessellate.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

// Drives the ripple tank through Render and by direct calls, then reads the simulation's global
// arrays to see what a frame did to them. The fixture flattens both height buffers and the
// velocities around every test, since this state is global and would otherwise leak from one test
// into the next. Each frame with a running clock steps the surface between the two height buffers,
// and g_tankIndex tells which one is current. The later tests feed pixels straight into the arrays
// and look at the hills view, first over a wavy array and then over a flat one.
class TankTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        Clear();
    }
    void TearDown() override {
        Clear();
        // A stepped frame leaves these two pointers set. The frozen clock test expects
        // g_tankCurrent to be null after its frames, so a pointer left by an earlier test would
        // fail it.
        g_tankCurrent = nullptr;
        g_tess3dHeights = nullptr;
        FxTest::TearDown();
    }
    static void Clear() {
        std::memset(g_tankHeights, 0, sizeof g_tankHeights);
        std::memset(g_tankVelocity, 0, sizeof g_tankVelocity);
        g_tankIndex = 0;
        g_tankDropCarry = 0;
    }
    // The buffer is chosen anew at each call, so after a Render this reads the current surface,
    // while a reference kept from before may belong to the other buffer.
    static float& HeightAt(int row, int col) { return g_tankHeights[g_tankIndex & 1][row * TANK_CELLS + col]; }
    static float& VelocityAt(int row, int col) { return g_tankVelocity[row * TANK_CELLS + col]; }
    // A tank instance reading a black plain texture.
    int Tank() {
        // Black adds no motion of its own, so what moves in these tests comes from the settings or
        // from cells written by hand.
        const int black = Texture(TEXFMT_A8R8G8B8, false);
        Fill(black, [](int, int) { return 0u; });
        return Instance(EFFECT_TYPE_RIPPLE_TANK, black, -1);
    }
    static float MaxAbs(const float* a) {
        float m = 0;
        for (int i = 0; i < TANK_AREA; i++) m = std::max(m, std::fabs(a[i]));
        return m;
    }
    static float Spread(const float* a) {
        // Highest minus lowest, so a surface that has come to rest at some level other than 0
        // still counts as flat. MaxAbs would report that level instead.
        const auto [lo, hi] = std::minmax_element(a, a + TANK_AREA);
        return *hi - *lo;
    }
};

TEST_F(TankTest, FrozenClockChangesNothing) {
    const int e = Tank();
    // Drops and a push are both switched on, so that a step or an injection made in spite of the
    // stopped clock would leave a trace in the arrays.
    Set(e, TANK_DROP_COUNT, {1});
    Set(e, TANK_PUSH_FORCE, {1});
    HeightAt(10, 20) = 1;
    VelocityAt(30, 40) = 0.5f;
    static float heights[2][TANK_AREA], velocity[TANK_AREA];
    // Both buffers are saved, not just the current one. An even number of steps brings g_tankIndex
    // back to 0, so the index alone could not show that nothing ran.
    std::memcpy(heights, g_tankHeights, sizeof heights);
    std::memcpy(velocity, g_tankVelocity, sizeof velocity);
    g_frameDt = 0;
    for (int i = 0; i < 3; i++) ASSERT_TRUE(Render(e));
    EXPECT_EQ(std::memcmp(heights, g_tankHeights, sizeof heights), 0);
    EXPECT_EQ(std::memcmp(velocity, g_tankVelocity, sizeof velocity), 0);
    EXPECT_EQ(g_tankIndex, 0);
    EXPECT_EQ(g_tankDropCarry, 0);
    EXPECT_EQ(g_tankCurrent, nullptr) << "nothing was stepped, so nothing was published";
}

TEST_F(TankTest, TimeStepIsCappedAndSetsTheCoefficients) {
    const int e = Tank();
    Set(e, TANK_DAMPING, {0.5f});
    Set(e, TANK_SPRING, {0.25f});
    struct Case {
        // The step is 0.35 times the frame time, at most 0.06. A frame of 0.1 s gives 0.035; one
        // of 0.2 s would give 0.07 and is cut to 0.06, as is a whole second.
        float frameDt, dt;
    } cases[] = {{0.1f, 0.035f}, {1.0f / 60, 0.35f / 60}, {0.2f, 0.06f}, {1.0f, 0.06f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameDt);
        g_frameDt = c.frameDt;
        ASSERT_TRUE(Render(e));
        EXPECT_FLOAT_EQ(g_tankKt, c.dt);
        // With damping 0.5 and spring 0.25 both coefficients follow the capped step, not the frame
        // time. For dt = 0.06 they are 0.9328 and 1.5, the same for the 0.2 s and the 1 s frame.
        EXPECT_FLOAT_EQ(g_tankKd, 1 - 1.12f * c.dt);
        EXPECT_FLOAT_EQ(g_tankKs, 25 * c.dt);
    }
    // Two steps a frame bring the same buffer back, and it is the one published.
    EXPECT_EQ(g_tankIndex, 0);
    EXPECT_EQ(g_tankCurrent, g_tankHeights[0]);
    EXPECT_EQ(g_tess3dHeights, g_tankHeights[0]);
    EXPECT_FLOAT_EQ(g_tess3dHeightAmplitude, 5.0f);
}

TEST_F(TankTest, DropsCarryFractionsAndPushesWrapRoundTheGrid) {
    const int e = Tank();
    Set(e, TANK_DROP_COUNT, {0.5f});  // five drops a second
    Set(e, TANK_DROP_FORCE, {0});
    // Five drops a second over 0.1 s is half a drop, so the first frame only saves 0.5 and the
    // second completes one drop. The count uses the full frame time; the step of 0.035 would give
    // 0.175.
    g_frameDt = 0.1f;
    ASSERT_TRUE(Render(e));
    EXPECT_NEAR(g_tankDropCarry, 0.5f, 1e-5f);
    ASSERT_TRUE(Render(e));
    EXPECT_NEAR(g_tankDropCarry, 0.0f, 1e-5f) << "the whole drop was used";
    Set(e, TANK_DROP_COUNT, {1e30f});  // a pipe far out of range: one grid's worth at most
    ASSERT_TRUE(Render(e));
    // The carry must stay a finite fraction even here, as it is added to in the next frame and a
    // huge or infinite rest would never be worked off.
    EXPECT_TRUE(std::isfinite(g_tankDropCarry));
    EXPECT_LT(g_tankDropCarry, 1);

    // A push at a position goes into one cell before the steps spread it; positions wrap.
    Set(e, TANK_DROP_COUNT, {0});
    Set(e, TANK_DAMPING, {0});
    Set(e, TANK_SPRING, {0});  // no spring: the pushed cell keeps its velocity to itself
    struct Case {
        float x, y;
        // The cell is 64 + 128 x position, wrapped to 0..127, with x giving the column and y the
        // row. So 0.5 gives 128, which is cell 0, and -0.75 gives -32, which is cell 96.
        int row, col;
    } cases[] = {{0, 0, 64, 64}, {0.5f, 0.5f, 0, 0}, {-0.5f, 0.25f, 96, 0}, {0.25f, -0.75f, 96, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // The push of the case before would otherwise still be in the velocities and break the
        // count of moved cells.
        Clear();
        Set(e, TANK_PUSH_POS, {c.x, c.y});
        Set(e, TANK_PUSH_FORCE, {1});
        ASSERT_TRUE(Render(e));
        EXPECT_GT(VelocityAt(c.row, c.col), 0);
        EXPECT_GT(HeightAt(c.row, c.col), 0);
        int moved = 0;
        for (int i = 0; i < TANK_AREA; i++) moved += g_tankVelocity[i] != 0;
        EXPECT_EQ(moved, 1);
    }
}

TEST_F(TankTest, ImpulseSpreadsSymmetricallyAndDiesAway) {
    const int e = Tank();
    g_frameDt = 1.0f / 30;
    // One moving cell in the middle of a flat surface. The start is symmetric about row 64 and
    // column 64, so the rings must be too.
    VelocityAt(64, 64) = 1;
    float early = 0, spreadEarly = 0;
    for (int frame = 1; frame <= 300; frame++) {
        ASSERT_TRUE(Render(e));
        const float* h = g_tankHeights[g_tankIndex];
        if (frame == 5) {
            early = MaxAbs(g_tankVelocity);
            spreadEarly = Spread(h);
            EXPECT_NE(HeightAt(64, 68), 0) << "the ring has moved out";
        }
        if (frame == 5 || frame == 40) {
            // The cell d rows down and f columns right is compared with its mirror image above,
            // its mirror image to the left and the cell with d and f swapped. The tolerance has an
            // absolute part for cells near 0 and a relative one for rounding in larger heights.
            for (int d = 1; d < 20; d += 3)
                for (int f = 0; f < 20; f += 7) {
                    const float ref = HeightAt(64 + d, 64 + f), tol = 1e-5f + 1e-4f * std::fabs(ref);
                    EXPECT_NEAR(HeightAt(64 - d, 64 + f), ref, tol) << frame << ": " << d << ", " << f;
                    EXPECT_NEAR(HeightAt(64 + d, 64 - f), ref, tol) << frame << ": " << d << ", " << f;
                    EXPECT_NEAR(HeightAt(64 + f, 64 + d), ref, tol) << frame << ": " << d << ", " << f;
                }
        }
    }
    EXPECT_LT(MaxAbs(g_tankVelocity), early * 1e-2f);
    EXPECT_LT(Spread(g_tankHeights[g_tankIndex]), spreadEarly * 1e-2f) << "the surface has come to rest, flat";
    double sum = 0;
    // Summed in double, because rounding in a long float sum could use up the tolerance of 1e-6.
    for (int i = 0; i < TANK_AREA; i++) sum += g_tankHeights[g_tankIndex][i];
    EXPECT_NEAR(g_tess3dHeightBase, -sum / TANK_AREA, 1e-6) << "the base is minus the mean";
}

TEST_F(TankTest, OnlyPixelsAboveTheThresholdExcite) {
    for (int format : {TEXFMT_A8R8G8B8, TEXFMT_R5G6B5}) {
        const int tex = Texture(format, false);
        for (int mode : {TANK_INJECT_ALL, TANK_INJECT_BRIGHTNESS, TANK_INJECT_SET}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", mode " << mode);
            Clear();
            Fill(tex, [](int, int) { return 0u; });
            // With threshold 0 a black pixel is exactly at the threshold, so this also checks that
            // the comparison is strict.
            ASSERT_TRUE(RippleTankInject(tex, g_tankVelocity, g_tankHeights[0], TANK_CELLS, TANK_CELLS, 0, 1, mode));
            EXPECT_EQ(MaxAbs(g_tankVelocity), 0) << "black never excites";
            EXPECT_EQ(MaxAbs(g_tankHeights[0]), 0);

            // A white last column: the grid's last columns read it, and only them (the
            // rounded column of a grid wider than the texture stays inside it).
            Fill(tex, [](int x, int) { return x == N - 1 ? 0xFFFFFFu : 0u; });
            ASSERT_TRUE(RippleTankInject(tex, g_tankVelocity, g_tankHeights[0], TANK_CELLS, TANK_CELLS, 700, 1, mode));
            // TANK_INJECT_SET writes into the heights, the other two modes into the velocities.
            // The array a mode does not use must stay all zero.
            const float* touched = mode == TANK_INJECT_SET ? g_tankHeights[0] : g_tankVelocity;
            const float* other = mode == TANK_INJECT_SET ? g_tankVelocity : g_tankHeights[0];
            // White sums to 765 in the 32-bit format and to 4 x 187 = 748 in 5-6-5, so both lie
            // above 700. Except in TANK_INJECT_ALL, which gives the full 1, the result is 0.002
            // per unit of excess: 0.13 for 765 and 0.096 for 748.
            const int white = format == TEXFMT_A8R8G8B8 ? 3 * 255 : 4 * (2 * 31 + 63 + 2 * 31);
            const float expect = mode == TANK_INJECT_ALL ? 1.0f : 0.002f * static_cast<float>(white - 700);
            for (int row : {0, 77, 127}) {
                EXPECT_EQ(touched[row * TANK_CELLS + 125], 0);
                EXPECT_NEAR(touched[row * TANK_CELLS + 126], expect, 1e-5f);
                EXPECT_NEAR(touched[row * TANK_CELLS + 127], expect, 1e-5f);
            }
            EXPECT_EQ(MaxAbs(other), 0);
        }
    }
    EXPECT_FALSE(RippleTankInject(-1, g_tankVelocity, g_tankHeights[0], TANK_CELLS, TANK_CELLS, 0, 1, 0));
}

TEST_F(TankTest, HillsViewDrawsSixtyFourOrOneHundredTwentyEightStrips) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    for (int i = 0; i < TANK_AREA; i++) g_tankHeights[0][i] = 0.01f * std::sin(0.2f * i);
    const int e = Instance(EFFECT_TYPE_HILLS_VIEW, src, dst);
    Set(e, HILLS_STRENGTH, {0.5f});
    struct Case {
        float vmod;
        // An odd "vmod" gives 128 strips, an even one 64.
        int strips;
    } cases[] = {{0, 64}, {1, 128}, {2, 64}, {3, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vmod);
        Set(e, HILLS_VMOD, {c.vmod});
        // Cleared before each case, so the number read afterwards belongs to this one Render.
        g_hillsStrips = 0;
        ASSERT_TRUE(Render(e));
        EXPECT_EQ(g_hillsStrips, c.strips);
        // Two vertices for each edge, and one edge more than there are strips: 64 strips give 130,
        // 128 give 258.
        EXPECT_EQ(g_hillsStripLength, 2 * c.strips + 2);
    }
    EXPECT_FALSE(FxHillsWorldDraw(src, dst, &g_effects[e], nullptr, 128, 128, 30, 0));
}

TEST_F(TankTest, FlatTankWithDefaultsShowsThePictureUnmoved) {
    // Every rhw is 0 here (clamped by the device): the copy must still be whole and exact.
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    // The target starts black, so a part of the picture that the view fails to cover shows up as a
    // large difference.
    Fill(dst, [](int, int) { return 0u; });
    const int e = Instance(EFFECT_TYPE_HILLS_VIEW, src, dst);
    ASSERT_TRUE(Render(e));
    EXPECT_LE(WorstDiff(Read(src), Read(dst)), 2);
}

}  // namespace
