// The geometry, curve and array pipes over small in-memory inputs.
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "pipes/pipe_geometry.h"
#include "pipes_fixture.h"
#include "runtime/cubic_solvers.h"

namespace {

// Checks pipes and solvers on small inputs whose results can be worked out on paper. A typical
// geometry test makes a pipe, sets its parameters or links another pipe to it, evaluates it and
// reads the output; state such as the curve position carries over between evaluations. Curve pipes
// read a byte image owned by the test, so it has to be attached after it is built and detached
// before the base fixture tears down. The solver tests at the end need no pipe.
constexpr int CURVE = 6, ARRAYCONN = 8, DIMSPLIT = 10, FOLLOW = 13, WAVESPOOL = 15, ARRAYREAD = 17, EROTER = 18;
constexpr int ADDER = 7;

// A curve file image in memory: channel and segment counts, then per segment one cubic per
// channel and the {length, start} header.
struct CurveFixture {
    // The attached record points straight into this vector, so a later Build can move or overwrite
    // what the pipe reads and has to be followed by a new Attach.
    std::vector<uint8_t> bytes;
    // Coefficients go highest power first, so {0, 0, 1, 1} is 1 + t. lenStart needs at least as
    // many entries as segs.
    void Build(uint32_t channels, const std::vector<std::vector<std::array<float, 4>>>& segs,
               const std::vector<std::array<float, 2>>& lenStart) {
        bytes.assign(8, 0);
        const uint32_t s = static_cast<uint32_t>(segs.size());
        memcpy(bytes.data(), &channels, 4);
        memcpy(bytes.data() + 4, &s, 4);
        for (size_t i = 0; i < segs.size(); i++) {
            for (const auto& q : segs[i]) Append(q.data(), 4);
            const float h[4] = {lenStart[i][0], lenStart[i][1], 0, 0};
            Append(h, 4);
        }
    }
    void Append(const float* f, int n) {
        const size_t at = bytes.size();
        bytes.resize(at + 4 * n);
        memcpy(bytes.data() + at, f, 4 * n);
    }
    void Attach(ParamRecord& load) {
        ASSERT_NE(load.fileSlots, nullptr);
        Obj3dRecord& r = load.fileSlots->files[0];
        r.body = bytes.data();
        r.root = bytes.data() + 8;
        r.dataSize = static_cast<uint32_t>(bytes.size() - 8);
    }
    static void Detach(ParamRecord& load) { memset(&load.fileSlots->files[0], 0, sizeof(Obj3dRecord)); }
};

class GeometryTest : public PipesTest {
protected:
    // A CurveFixture is a local of the test body, so its bytes are gone when TearDown runs. The
    // records are cleared first so that the base TearDown does not meet dangling pointers.
    void TearDown() override {
        g_tankCurrent = nullptr;
        for (int i = 0; i < PIPE_TABLE_SIZE; i++)
            if (g_pipes[i].type == CURVE && g_pipes[i].params[0] && g_pipes[i].params[0]->fileSlots)
                CurveFixture::Detach(*g_pipes[i].params[0]);
        PipesTest::TearDown();
    }
};

// Two segments of length 1: channel 0 runs t then 1 + t, channel 1 is 5 then 7.
TEST_F(GeometryTest, CurvePlaysSegmentsEndsAndModes) {
    CurveFixture c;
    c.Build(2, {{{0, 0, 1, 0}, {0, 0, 0, 5}}, {{0, 0, 1, 1}, {0, 0, 0, 7}}}, {{1, 0}, {1, 1}});
    const int p = Make(CURVE, 3);
    c.Attach(Par(p, 0));
    // The curve length is 2, so u 0.75 is position 1.5, halfway into the second segment: x = 1 +
    // 0.5, y = 7. u 1.5 wraps to 0.5 and lands on the joint at position 1, where y = 5 shows that
    // the first segment owns its end. u 1.0 does not wrap and gives the end point.
    struct Row {
        float u, x, y;
    } rows[] = {{0.25f, 0.5f, 5}, {0.75f, 1.5f, 7}, {1.0f, 2.0f, 7}, {0.0f, 0.0f, 5}, {1.5f, 1.0f, 5}};
    for (const Row& r : rows) {
        Par(p, 1).base[0] = r.u;
        Set(p, 2, 0.0f);  // no playing: the position stays
        Eval(p);
        EXPECT_FLOAT_EQ(Out(p, 0, 0), r.x) << "u " << r.u;
        EXPECT_FLOAT_EQ(Out(p, 0, 1), r.y) << "u " << r.u;
        EXPECT_EQ(Out(p, 0, 2), 0.0f) << "a third channel the curve lacks";
    }
    // Scale multiplies the position channels.
    Par(p, 1).base[0] = 0.25f;
    Set(p, 7, 0.5f);
    Eval(p);
    EXPECT_FLOAT_EQ(Out(p, 0, 0), 0.25f);
    Set(p, 7, 1.0f);

    // "Idoszorzo" 1 in edit mode 0 plays the whole curve (L = 2) in 2 seconds: cyclic wraps,
    // "Stop at 0,1" stops at the end.
    Set(p, 2, 1.0f);
    // The expected 0.01 means a step of 0.02: 0.99 + 0.02 = 1.01, which wraps to 0.01 here and is
    // held at 1 in the second run.
    Par(p, 1).base[0] = 0.99f;
    Set(p, 5, 0.0f);
    Eval(p);
    EXPECT_NEAR(Par(p, 1).base[0], 0.01f, 1e-5f);
    Par(p, 1).base[0] = 0.99f;
    Set(p, 5, 1.0f);
    Eval(p);
    EXPECT_EQ(Par(p, 1).base[0], 1.0f);
}

TEST_F(GeometryTest, CurveWithZeroLengthSegmentStaysFinite) {
    CurveFixture c;
    // The first segment has no length, so scaling position 0 into it would mean 0 / 0. The
    // expected 3 is its constant term; the second segment would give 4.
    c.Build(1, {{{0, 0, 1, 3}}, {{0, 0, 1, 4}}}, {{0, 0}, {1, 0}});
    const int p = Make(CURVE, 1);
    c.Attach(Par(p, 0));
    Set(p, 2, 0.0f);
    Par(p, 1).base[0] = 0.0f;
    Eval(p);
    EXPECT_EQ(Out(p), 3.0f);
    // A curve whose every segment has length 0 gives L = 0: no step, no NaN.
    c.Build(1, {{{0, 0, 1, 3}}}, {{0, 0}});
    c.Attach(Par(p, 0));
    Set(p, 2, 1.0f);
    Eval(p);
    EXPECT_TRUE(std::isfinite(Out(p)));
    EXPECT_TRUE(std::isfinite(Par(p, 1).base[0]));
    // Counts the image cannot hold: nothing is read.
    c.Build(1, {{{0, 0, 1, 9}}}, {{1, 0}});
    const uint32_t many = 1000;
    // One segment of one channel takes 16 bytes for the cubic and 16 for the header, so 32 bytes
    // cannot hold 1000 segments. The -1 in the output is a marker that must survive.
    memcpy(c.bytes.data() + 4, &many, 4);
    c.Attach(Par(p, 0));
    Par(p, 0).fileSlots->files[0].dataSize = 32;
    P(p).out[0] = -1.0f;
    Eval(p);
    EXPECT_EQ(Out(p), -1.0f);
}

TEST_F(GeometryTest, ArrayConnTakesInputsInOrder) {
    const int a = Make(ADDER, 1, 3), b = Make(ADDER, 1, 2);
    for (int e = 0; e < 3; e++) P(a).values[e] = 10.0f + e;
    for (int e = 0; e < 2; e++) P(b).values[e] = 20.0f + e;
    // Four elements hold all three of the first input and 20 from the second; 21 no longer fits
    // and is dropped.
    const int c = Make(ARRAYCONN, 1, 4);
    Link(c, 0, a);
    Link(c, 1, b);
    Eval(c);
    const float want[4] = {10, 11, 12, 20};
    for (int e = 0; e < 4; e++) EXPECT_EQ(Out(c, e), want[e]) << e;
}

TEST_F(GeometryTest, DimSplitSameStepAndOutOfRange) {
    const int p = Make(DIMSPLIT, 3);
    SetVec(p, 0, {10, 11, 12, 13, 14, 15});
    // Parameter 1 picks the start component and parameter 2 the mode: 0 repeats that component in
    // each output, 1 moves on by one per output.
    Set(p, 1, 2.0f);
    Set(p, 2, 0.0f);
    Eval(p);
    for (int d = 0; d < 3; d++) EXPECT_EQ(Out(p, 0, d), 12.0f);
    // Step from component 4: 14, 15, then past the six components: 0.
    Set(p, 1, 4.0f);
    Set(p, 2, 1.0f);
    Eval(p);
    EXPECT_EQ(Out(p, 0, 0), 14.0f);
    EXPECT_EQ(Out(p, 0, 1), 15.0f);
    EXPECT_EQ(Out(p, 0, 2), 0.0f);
    // A non-finite selector reads component 0.
    Set(p, 1, NAN);
    Set(p, 2, 0.0f);
    Eval(p);
    EXPECT_EQ(Out(p, 0, 0), 10.0f);
}

TEST_F(GeometryTest, ArrayReadSingleAndModes) {
    const int p = Make(ARRAYREAD, 1);
    Set(p, 0, 0.7f);
    for (float at : {0.0f, 0.3f, 0.99f}) {
        Set(p, 1, at);
        Eval(p);
        EXPECT_FLOAT_EQ(Out(p), 0.7f) << "one element reads the same everywhere";
    }
    const int t = Make(ADDER, 1, 4);
    for (int e = 0; e < 4; e++) P(t).values[e] = static_cast<float>(e);
    const int r = Make(ARRAYREAD, 1);
    Link(r, 0, t);
    Set(r, 2, 0.0f);
    // Position 0.3 over four elements is 0.3 * 4 = 1.2. Mode 0 cuts this to element 1, while modes
    // 1 and 2 give the blend 0.8 * 1 + 0.2 * 2 = 1.2.
    struct Row {
        float mode, want;
    } rows[] = {{0, 1.0f}, {1, 1.2f}, {2, 1.2f}};
    for (const Row& row : rows) {
        Set(r, 1, 0.3f);
        Set(r, 3, row.mode);
        Eval(r);
        EXPECT_NEAR(Out(r), row.want, 1e-5f) << "mode " << row.mode;
    }
    Set(r, 1, NAN);
    Eval(r);
    EXPECT_TRUE(std::isfinite(Out(r)));
}

TEST_F(GeometryTest, FollowLooksAtTargetAndKeepsRotationStraightUp) {
    const int p = Make(FOLLOW, 6);
    // The target lies straight above the position, where no heading is defined, so the pipe keeps
    // the angles in out2. Distinct seed values make that visible.
    P(p).out2[0] = 0.1f, P(p).out2[1] = 0.2f, P(p).out2[2] = 0.3f;
    SetVec(p, 0, {1, 2, 3});
    SetVec(p, 1, {1, 2, 8});
    Eval(p);
    EXPECT_EQ(Out(p, 0, 0), 1.0f);
    EXPECT_EQ(Out(p, 0, 3), 0.1f);
    EXPECT_EQ(Out(p, 0, 5), 0.3f);
    // Looking along +y with z up is the identity.
    SetVec(p, 1, {1, 7, 3});
    Eval(p);
    for (int d = 3; d < 6; d++) EXPECT_NEAR(Out(p, 0, d), 0.0f, 1e-5f);
}

TEST_F(GeometryTest, EroterCountsSourcesAndSigns) {
    // The five lines carry y values 1 to 5, which sum to 15 and come out negated, while the one
    // plane adds +1 along z. Reading only the first line would give -1.
    const int lines = Make(ADDER, 3, 5);
    for (int e = 0; e < 5; e++) {
        float* v = P(lines).values + 3 * e;
        v[0] = 0, v[1] = static_cast<float>(e + 1), v[2] = 0;
    }
    const int f = Make(EROTER, 3);
    Set(f, 3, 2.0f);  // lines: constant
    Link(f, 4, lines);
    SetVec(f, 5, {1, 0, 0});
    Set(f, 6, 1.0f);
    SetVec(f, 8, {0, 0, 1});  // one plane
    Set(f, 9, 1.0f);
    Set(f, 10, 0.0f);
    Eval(f);
    EXPECT_NEAR(Out(f, 0, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(Out(f, 0, 1), -15.0f, 1e-4f) << "five lines";
    EXPECT_NEAR(Out(f, 0, 2), 1.0f, 1e-5f) << "one plane";

    // A positive point charge at +x pushes the input point towards -x.
    const int g = Make(EROTER, 3);
    Set(g, 0, 3.0f);
    SetVec(g, 1, {1, 0, 0});
    Set(g, 2, 1.0f);
    Eval(g);
    EXPECT_NEAR(Out(g, 0, 0), -1.0f, 1e-5f);
}

TEST_F(GeometryTest, WaveSpoolReadsTankAndZeroOutside) {
    static float tank[TANK_SIZE * TANK_SIZE];
    // Each cell holds its own index, so the value read back names the cell. Parameter 1 feeds
    // output 0 and parameter 2 feeds output 1.
    for (int i = 0; i < TANK_SIZE * TANK_SIZE; i++) tank[i] = static_cast<float>(i);
    g_tankCurrent = tank;
    const int p = Make(WAVESPOOL, 2);
    SetVec(p, 1, {0.5f, 0.25f});  // column 64, row 32
    SetVec(p, 2, {1.0f, 0.5f});   // column 128: outside
    Eval(p);
    EXPECT_EQ(Out(p, 0, 0), tank[32 * TANK_SIZE + 64]);
    EXPECT_EQ(Out(p, 0, 1), 0.0f);
    SetVec(p, 1, {-0.01f, NAN});
    Eval(p);
    EXPECT_EQ(Out(p, 0, 0), tank[0]) << "-0.01 truncates to column 0, NaN to row 0";
}

// A surface x = 1 from a curve set: U gives the height A(s) = s and the radius B = 1, V the
// cross-section (G, H) = (1, s). The pipe waits until its object is drawn.
TEST_F(GeometryTest, ObjectSpaceParksThenSitsOnTheSurface) {
    // Start and length sit at 12 and 13, the reverse of the {length, start} order in the curve
    // file image. For the point (0.5, 0.25, 0.1), A = 0.5 gives z, (G, H) = (1, 0.25) gives x and
    // y, and 0.1 is the distance off the surface, so x is 1.1 or 0.9 depending on the side.
    float U[16] = {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    float V[16] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    U[12] = V[12] = 0.0f;  // start
    U[13] = V[13] = 1.0f;  // length
    ObjectSpaceSurface s{U, 1, V, 1, nullptr, 0, {}, 1.0f};
    s.world.rot = g_mat3Identity;
    const int p = Make(14, 6);
    Set(p, 0, 2.0f);
    SetVec(p, 1, {0.5f, 0.25f, 0.1f});
    Set(p, 2, 0.0f);
    P(p).out[0] = -7.0f;
    PipesFrame(MODE_RUN);
    EXPECT_EQ(g_objectSpaceParked[2], &P(p));
    EXPECT_EQ(Out(p), -7.0f) << "not drawn: the output stays";
    for (float side : {0.0f, 1.0f}) {
        Set(p, 2, side);
        // Drawing empties the slot, so the pipe has to be parked again for each side.
        g_objectSpaceParked[2] = &P(p);
        ObjectSpaceDrawn(2, &s);
        EXPECT_EQ(g_objectSpaceParked[2], nullptr);
        EXPECT_NEAR(Out(p, 0, 0), side > 0.5f ? 1.1f : 0.9f, 1e-4f);
        EXPECT_NEAR(Out(p, 0, 1), 0.25f, 1e-4f);
        EXPECT_NEAR(Out(p, 0, 2), 0.5f, 1e-4f);
    }
    ObjectSpaceDrawn(2, &s);  // nobody parked: nothing happens
}

TEST(CubicSolvers, QuadraticAndBilinearRoundTrip) {
    float a, b;
    // With two roots the larger comes first. A zero leading term leaves the linear equation 2x - 4
    // = 0 with root 2, and a constant has no root.
    EXPECT_EQ(MathSolveQuadratic(&a, &b, 1, -3, 2), 2);
    EXPECT_FLOAT_EQ(a, 2.0f);
    EXPECT_FLOAT_EQ(b, 1.0f);
    EXPECT_EQ(MathSolveQuadratic(&a, &b, 0, 2, -4), 1);
    EXPECT_FLOAT_EQ(a, 2.0f);
    EXPECT_EQ(MathSolveQuadratic(&a, &b, 1, 0, 1), 0);
    EXPECT_EQ(MathSolveQuadratic(&a, &b, 0, 0, 1), 0);

    unsigned seed = 7;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    for (int n = 0; n < 200; n++) {
        // A convex quad: a unit square with its corners moved a little.
        const float p0[2] = {rnd() * 0.2f, rnd() * 0.2f}, p1[2] = {1 + rnd() * 0.2f, rnd() * 0.2f};
        const float p2[2] = {rnd() * 0.2f, 1 + rnd() * 0.2f}, p3[2] = {1 + rnd() * 0.2f, 1 + rnd() * 0.2f};
        QuadMap m;
        BilinearCoeffs(m.a, m.b, p0, p1, p2, p3);
        const float s = 0.05f + 0.9f * rnd(), t = 0.05f + 0.9f * rnd();
        const float u = m.a[0] + m.a[1] * s + m.a[2] * t + m.a[3] * s * t;
        const float v = m.b[0] + m.b[1] * s + m.b[2] * t + m.b[3] * s * t;
        float rs, rt, s2 = -9, t2 = -9, lo[4];
        int two = 0;
        ASSERT_EQ(QuadInverseBilinear(&rs, &rt, &s2, &t2, &two, u, v, m, &lo[0], &lo[1], &lo[2], &lo[3], 1), 1);
        // The inverse can have two solutions in either order; the one inside the unit square is
        // wanted.
        if (two && !(rs >= 0 && rs <= 1 && rt >= 0 && rt <= 1)) rs = s2, rt = t2;
        EXPECT_NEAR(rs, s, 2e-3f);
        EXPECT_NEAR(rt, t, 2e-3f);
        // No corner coordinate exceeds 1.2, so (5, 5) is outside each quad.
        EXPECT_EQ(QuadInverseBilinear(&rs, &rt, &s2, &t2, &two, 5.0f, 5.0f, m, &lo[0], &lo[1], &lo[2], &lo[3], 2), 0);
    }
}

TEST(CubicSolvers, BoundsHoldTheCubic) {
    unsigned seed = 11;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) & 0xFFFF) / 32767.5f - 1.0f;
    };
    for (int n = 0; n < 300; n++) {
        const float c[4] = {4 * rnd(), 4 * rnd(), 4 * rnd(), rnd()};
        // t1 is up to 1 above t0, so the range can run past the unit interval and may or may not
        // contain turning points. Only containment is checked: loose bounds pass too.
        const float t0 = 0.5f * (rnd() + 1), t1 = t0 + 0.5f * (rnd() + 1);
        float lo, hi;
        CurveSegBoundsRange(c, &lo, &hi, t0, t1);
        for (int k = 0; k <= 50; k++) {
            const float t = t0 + (t1 - t0) * k / 50.0f;
            const float v = ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
            EXPECT_GE(v, lo - 1e-4f);
            EXPECT_LE(v, hi + 1e-4f);
        }
        CubicBlock b;
        for (auto& row : b.row)
            for (float& x : row) x = rnd();
        // Row r is a cubic in u and the factor of v^(3 - r). The 11 x 11 samples include both ends
        // of each range.
        PatchBoundsRange(b, &lo, &hi, 0.2f, 0.7f, 0.1f, 0.9f);
        for (int i = 0; i <= 10; i++)
            for (int j = 0; j <= 10; j++) {
                const float u = 0.2f + 0.05f * i, v = 0.1f + 0.08f * j;
                float val = 0;
                for (int r = 0; r < 4; r++)
                    val += (((b.row[r][0] * u + b.row[r][1]) * u + b.row[r][2]) * u + b.row[r][3]) *
                           std::pow(v, static_cast<float>(3 - r));
                EXPECT_GE(val, lo - 1e-4f);
                EXPECT_LE(val, hi + 1e-4f);
            }
    }
}

}  // namespace
