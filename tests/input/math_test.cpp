// The rotation, pose and cubic kit against hand-computed cases.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/crt/crt.h"
#include "runtime/math.h"

namespace {

void ExpectMat(const Mat3& a, const Mat3& b, float tol, const char* what) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << what << " m" << i;
}

Mat3 Rot(float x, float y, float z) {
    Mat3 m;
    Mat3FromRotVec(&m, {x, y, z});
    return m;
}

TEST(Math, RotVecToMatrixCases) {
    const float q = 1.57075f;  // a quarter turn in this system's radians
    struct Case {
        RotVec v;
        Mat3 expect;
    } cases[] = {
        {{0, 0, 0}, g_mat3Identity},
        {{0, 0, 0.25f}, {{std::cos(q), std::sin(q), 0, -std::sin(q), std::cos(q), 0, 0, 0, 1}}},
        {{0.25f, 0, 0}, {{1, 0, 0, 0, std::cos(q), std::sin(q), 0, -std::sin(q), std::cos(q)}}},
        {{0, -0.25f, 0}, {{std::cos(q), 0, std::sin(q), 0, 1, 0, -std::sin(q), 0, std::cos(q)}}},
        // one full turn in 6.283 radians: not quite the identity
        {{0, 0, 1}, {{std::cos(6.283f), std::sin(6.283f), 0, -std::sin(6.283f), std::cos(6.283f), 0, 0, 0, 1}}},
    };
    for (const Case& c : cases) ExpectMat(Rot(c.v.x, c.v.y, c.v.z), c.expect, 1e-6f, "rotvec");
    Mat3 m = Rot(0, 0, 0.25f);
    EXPECT_EQ(m.m[1], std::sin(1.57075f));
    EXPECT_EQ(m.m[3], -m.m[1]);
}

TEST(Math, AnglesAgreeWithAxisRotations) {
    Mat3 m;
    Mat3FromAngles(&m, 0, 0, 0);
    ExpectMat(m, g_mat3Identity, 0, "angles 0");
    struct {
        float a, b, c;
        RotVec same;
    } cases[] = {{0.1f, 0, 0, {0, 0, 0.1f}}, {0, 0.2f, 0, {0, 0.2f, 0}}, {0, 0, -0.3f, {-0.3f, 0, 0}}};
    for (auto& c : cases) {
        Mat3FromAngles(&m, c.a, c.b, c.c);
        ExpectMat(m, Rot(c.same.x, c.same.y, c.same.z), 1e-6f, "angles");
    }
    // z first, then y, then x: the product of the three single rotations in that order
    Mat3 z = Rot(0, 0, 0.1f), y = Rot(0, 0.2f, 0), x = Rot(0.05f, 0, 0), zyx;
    Mat3Mul(&zyx, x, y);
    Mat3Mul(&zyx, zyx, z);
    Mat3FromAngles(&m, 0.1f, 0.2f, 0.05f);
    ExpectMat(m, zyx, 1e-6f, "zyx");
}

TEST(Math, CompositionAndInversion) {
    Mat3 ab;
    Mat3Mul(&ab, Rot(0, 0, 0.1f), Rot(0, 0, 0.15f));
    ExpectMat(ab, Rot(0, 0, 0.25f), 1e-6f, "z + z");
    const RotVec vs[] = {{0.1f, 0.2f, 0.05f}, {-0.3f, 0.1f, 0.2f}, {0, 0, 0.45f}};
    for (const RotVec& v : vs) {
        Mat3FromRotVec(&ab, v);
        Mat3 inv = Rot(-v.x, -v.y, -v.z), prod;
        Mat3Mul(&prod, ab, inv);
        ExpectMat(prod, g_mat3Identity, 1e-6f, "R x R^-1");
        // rows orthonormal
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                float d = ab.m[3 * i] * ab.m[3 * j] + ab.m[3 * i + 1] * ab.m[3 * j + 1] + ab.m[3 * i + 2] * ab.m[3 * j + 2];
                EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-6f);
            }
    }
    // vectors are rows: (1, 0, 0) turned a quarter about z is (0, 1, 0)
    float p[3] = {1, 0, 0}, r[3];
    Mat3MulVec(r, p, Rot(0, 0, 0.25f));
    EXPECT_NEAR(r[0], 0, 1e-4f);
    EXPECT_NEAR(r[1], 1, 1e-6f);
}

TEST(Math, AxisAngleRoundTrips) {
    RotVec out;
    RotVecFromMat3(&out, g_mat3Identity);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 0);
    const RotVec vs[] = {{0.1f, 0.2f, 0.05f}, {0, 0, 0.25f}, {0.3f, 0, 0}, {-0.2f, 0.1f, 0.3f},
                         {0, 0.45f, 0},       {0.001f, 0, 0}, {0.2f, -0.2f, -0.2f}};
    for (const RotVec& v : vs) {
        RotVecFromMat3(&out, Rot(v.x, v.y, v.z));
        EXPECT_NEAR(out.x, v.x, 2e-5f);
        EXPECT_NEAR(out.y, v.y, 2e-5f);
        EXPECT_NEAR(out.z, v.z, 2e-5f);
    }
    // near a half turn the axis stays put (the angle may come back from either side)
    RotVecFromMat3(&out, Rot(0, 0, 0.4999f));
    EXPECT_NEAR(std::fabs(out.z), 0.4999f, 1e-3f);
    EXPECT_NEAR(out.x, 0, 1e-4f);
    EXPECT_NEAR(out.y, 0, 1e-4f);
}

TEST(Math, XformBuildOffsetsAndPose) {
    const float W[3] = {0, 0, 1}, L[3] = {1, 0, 0};
    struct {
        float s;
        RotVec poseRot;
        float t[3];
    } cases[] = {
        {0, {0, 0, 0}, {3, 4, 7}},      // L + P k + W
        {1, {0, 0, 0}, {12, 4, 16}},    // offsets ten times larger, the pose not
        {0, {0, 0, 0.25f}, {2, 5, 7}},  // the local offset turned by the pose: (1,0,0) -> (0,1,0)
    };
    for (auto& c : cases) {
        Pose pose{{1, 2, 3}, c.poseRot};
        Xform x;
        XformBuild(&x, W, pose, 2.0f, L, {0, 0, 0}, c.s);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(x.t[i], c.t[i], 1e-4f) << "s " << c.s << " t" << i;
    }
    // matrix = M2 x M1: a local quarter turn about x, then the pose's quarter about z
    Pose pose{{0, 0, 0}, {0, 0, 0.25f}};
    const float zero[3] = {0, 0, 0};
    Xform x;
    XformBuild(&x, zero, pose, 1.0f, zero, {0.25f, 0, 0}, 0);
    float p[3] = {0, 1, 0}, r[3];
    XformApply(r, x, p);  // (0,1,0) -x-> (0,0,1) -z-> (0,0,1)
    EXPECT_NEAR(r[0], 0, 1e-4f);
    EXPECT_NEAR(r[1], 0, 1e-4f);
    EXPECT_NEAR(r[2], 1, 1e-4f);
    float p2[3] = {1, 0, 0};
    XformApply(r, x, p2);  // (1,0,0) -x-> (1,0,0) -z-> (0,1,0)
    EXPECT_NEAR(r[0], 0, 1e-4f);
    EXPECT_NEAR(r[1], 1, 1e-4f);
}

TEST(Math, PatchEvaluationAtCornersAndCentre) {
    CubicBlock constant{}, uv{}, mixed{};
    constant.row[3][3] = 5;  // 5
    uv.row[2][2] = 1;        // u v
    mixed.row[3][0] = 1;     // u^3
    mixed.row[1][3] = 1;     // + v^2
    struct {
        float u, v;
        float val[3], du[3], dv[3];
    } cases[] = {
        {0, 0, {5, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {1, 0, {5, 0, 1}, {0, 0, 3}, {0, 1, 0}},
        {0, 1, {5, 0, 1}, {0, 1, 0}, {0, 0, 2}},
        {1, 1, {5, 1, 2}, {0, 1, 3}, {0, 1, 2}},
        {0.5f, 0.5f, {5, 0.25f, 0.375f}, {0, 0.5f, 0.75f}, {0, 0.5f, 1}},
    };
    for (auto& c : cases) {
        float val[3], du[3], dv[3];
        PatchEval3(val, du, dv, c.u, c.v, &constant, &uv, &mixed);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(val[i], c.val[i]) << c.u << "," << c.v << " ch" << i;
            EXPECT_FLOAT_EQ(du[i], c.du[i]) << c.u << "," << c.v << " ch" << i;
            EXPECT_FLOAT_EQ(dv[i], c.dv[i]) << c.u << "," << c.v << " ch" << i;
        }
    }
    // null outputs are skipped, a null block leaves its channel alone
    float val[3] = {-7, -7, -7}, dv[3] = {-7, -7, -7};
    PatchEval3(val, nullptr, nullptr, 0.5f, 0.5f, nullptr, &uv, nullptr);
    EXPECT_EQ(val[0], -7);
    EXPECT_FLOAT_EQ(val[1], 0.25f);
    EXPECT_EQ(val[2], -7);
    PatchEval3(nullptr, nullptr, dv, 0.5f, 0.5f, &mixed, nullptr, nullptr);
    EXPECT_FLOAT_EQ(dv[0], 1);
    EXPECT_EQ(dv[1], -7);
}

TEST(Math, CurveExtentAndSigmoid) {
    struct {
        CurvePair p[3];
        int count;
        float expect;
    } cases[] = {
        {{{0, 2}, {9, 9}, {9, 9}}, 1, 2},   // pairs past count are zero
        {{{1, 0}, {0, 0}, {0, 0}}, 3, 3},   // A = 4.5: sqrt(2A)
        {{{1, -2}, {0, 0}, {0, 0}}, 2, 2},  // A < 0: sqrt(Sb)
        {{{1, 1}, {0, 1}, {0, 2}}, 3, std::sqrt(2 * 7.5f + 6)},
    };
    for (auto& c : cases) {
        float out = -1;
        CurveExtent(&out, &c.p[0], &c.p[1], &c.p[2], c.count);
        EXPECT_FLOAT_EQ(out, c.expect);
    }
    EXPECT_FLOAT_EQ(MathSigmoid(0), 0.5f);
    EXPECT_NEAR(MathSigmoid(3), 0.952574f, 1e-6f);
    EXPECT_NEAR(MathSigmoid(-3), 0.047426f, 1e-6f);
}


TEST(Math, InverseByTheAdjugate) {
    const Mat3 cases[] = {
        Rot(0.1f, 0.2f, 0.05f),
        {{2, 0, 0, 0, 4, 0, 0, 0, 0.5f}},
        {{1, 2, 3, 0, 1, 4, 5, 6, 0}},
        {{0, 1, 0, 0, 0, 1, 1, 0, 0}},  // a permutation
    };
    for (const Mat3& m : cases) {
        Mat3 inv, prod;
        ASSERT_EQ(Mat3Inverse(&inv, m), TRUE);
        Mat3Mul(&prod, m, inv);
        ExpectMat(prod, g_mat3Identity, 1e-5f, "m x inverse");
        Mat3 same = m;
        Mat3Inverse(&same, same);  // in place
        ExpectMat(same, inv, 0, "aliased");
    }
    // singular: the zero matrix and FALSE
    Mat3 out = g_mat3Identity;
    EXPECT_EQ(Mat3Inverse(&out, {{1, 2, 3, 2, 4, 6, 0, 1, 1}}), FALSE);
    ExpectMat(out, Mat3{}, 0, "singular");
}

TEST(Math, ScalarHelpers) {
    struct {
        float x, sign, abs, sqrt;
    } cases[] = {{2.25f, 1, 2.25f, 1.5f}, {-3, -1, 3, NAN}, {0, 0, 0, 0}, {-0.0f, 0, 0, -0.0f}};
    for (auto& c : cases) {
        EXPECT_EQ(MathSign(c.x), c.sign) << c.x;
        EXPECT_EQ(MathAbs(c.x), c.abs) << c.x;
        if (std::isnan(c.sqrt)) EXPECT_TRUE(std::isnan(MathSqrt(c.x)));
        else EXPECT_EQ(MathSqrt(c.x), c.sqrt) << c.x;
    }
    EXPECT_EQ(MathSign(NAN), 0);
    // every x lands in the one period [p/2, 3p/2), whatever its sign
    struct {
        float x, p, expect;
    } wraps[] = {
        {0.6f, 1, 0.6f}, {1.4f, 1, 1.4f}, {0.4f, 1, 1.4f}, {-0.6f, 1, 1.4f}, {-3.6f, 1, 1.4f},
        {2.4f, 1, 1.4f}, {0.5f, 1, 0.5f}, {1.5f, 1, 0.5f}, {7, 4, 3},         {-1, 4, 3},
        {5, 0, 5},       {5, -2, 5},      {5, INFINITY, 5}, {NAN, 2, 1},      {-INFINITY, 2, 1},
    };
    for (auto& w : wraps) EXPECT_NEAR(MathWrap(w.x, w.p), w.expect, 1e-5f) << w.x << " by " << w.p;
}

// The value of row cubic (a, b, c, d) at t.
float Cubic(const float q[4], float t) { return ((q[0] * t + q[1]) * t + q[2]) * t + q[3]; }

TEST(Math, BlockHelpers) {
    // cubic bounds on [0, 1] hold the cubic, and are tight at the ends for a line
    const float cubics[][4] = {{0, 0, 2, 1}, {4, -6, 2, 0}, {-1, 3, -3, 1}, {0, -2, 2, 0}, {0, 0, 0, 5}};
    for (const auto& q : cubics) {
        float lo, hi;
        CurveSegBounds(q, &lo, &hi);
        for (int i = 0; i <= 64; ++i) {
            float v = Cubic(q, i / 64.0f);
            EXPECT_LE(lo, v + 1e-6f);
            EXPECT_GE(hi, v - 1e-6f);
        }
    }
    float lo, hi;
    CurveSegBounds(cubics[0], &lo, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);

    // the extent holds the patch's spread over the unit square
    CubicBlock constant{}, ramp{}, saddle{};
    constant.row[3][3] = 5;
    ramp.row[3][2] = 2;    // 2u
    saddle.row[2][2] = 1;  // u v
    saddle.row[3][2] = -1; // - u
    EXPECT_EQ(BlockExtent(constant), 0);
    EXPECT_EQ(BlockExtent(ramp), 2);
    EXPECT_EQ(BlockExtent(saddle), 2);  // uv - u lies in [-1, 0]; the estimate is [-1, 1]
    EXPECT_EQ(BlockExtent3(&ramp, nullptr, &saddle), 4);
    EXPECT_EQ(BlockExtent3(nullptr, nullptr, nullptr), 0);

    // partials agree with the evaluator's
    float du[3], dv[3], du2[3], dv2[3];
    PatchPartials3(du, dv, 0.3f, 0.7f, ramp, saddle, constant);
    PatchEval3(nullptr, du2, dv2, 0.3f, 0.7f, &ramp, &saddle, &constant);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(du[i], du2[i]);
        EXPECT_EQ(dv[i], dv2[i]);
    }
    EXPECT_FLOAT_EQ(du[0], 2);
    EXPECT_FLOAT_EQ(du[1], 0.7f - 1);
    EXPECT_FLOAT_EQ(dv[1], 0.3f);

    // outer product, then a scaled add
    const float a[4] = {1, 2, 3, 4}, b[4] = {0.5f, -1, 0, 2};
    CubicBlock o;
    BlockOuter(&o, a, b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(o.row[r][c], a[r] * b[c]);
    CubicBlock sum = o;
    BlockAddScaled(&sum, o, -3);
    BlockAddScaled(&sum, constant, 2);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(sum.row[r][c], -2 * a[r] * b[c] + 2 * constant.row[r][c]);
}

TEST(Math, BilinearCoefficientsReproduceTheCorners) {
    const float pts[5][2] = {{1, 1}, {4, 2}, {0, 5}, {6, 7}, {9, 9}};
    float cx[4], cy[4];
    BilinearCoeffs(cx, cy, pts[0], pts[1], pts[2], pts[3]);
    auto at = [&](const float* c, float s, float t) { return c[0] + c[1] * s + c[2] * t + c[3] * s * t; };
    const float corner[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(at(cx, corner[k][0], corner[k][1]), pts[k][0]) << k;
        EXPECT_EQ(at(cy, corner[k][0], corner[k][1]), pts[k][1]) << k;
    }
    EXPECT_EQ(at(cx, 0.5f, 0.5f), (1 + 4 + 0 + 6) / 4.0f);  // the centre is the corners' mean
    // by index: the same; an index outside the array writes nothing
    float ix[4] = {}, iy[4] = {};
    EXPECT_EQ(BilinearCoeffsIndexed(ix, iy, pts, 5, 0, 1, 2, 3), TRUE);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ix[i], cx[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(iy[i], cy[i]);
    float untouched[4] = {7, 7, 7, 7}, also[4] = {7, 7, 7, 7};
    for (int bad : {-1, 5}) {
        EXPECT_EQ(BilinearCoeffsIndexed(untouched, also, pts, 5, 0, bad, 2, 3), FALSE);
        EXPECT_EQ(untouched[1], 7);
    }
    EXPECT_EQ(BilinearCoeffsIndexed(untouched, also, nullptr, 5, 0, 1, 2, 3), FALSE);
}

TEST(Math, BouncerTurnsInsideItsBounds) {
    crt::srand(7);
    Bouncer b{0.5f, 0.01f, 0.8f};
    int turns = 0;
    for (int i = 0; i < 5000; ++i) {
        Bouncer was = b;
        BouncerStep(&b, 0, 1);
        EXPECT_NEAR(b.value, was.value + was.velocity, 1e-6f);
        if (b.velocity != was.velocity) {
            ++turns;
            EXPECT_EQ(b.velocity, -was.velocity);
            // the new limit lies 20% to 100% of the way to the bound it now heads for
            float bound = b.velocity > 0 ? 1.0f : 0.0f;
            float t = (b.limit - b.value) / (bound - b.value);
            EXPECT_GE(t, 0.2f - 1e-4f);
            EXPECT_LE(t, 1.0f + 1e-4f);
        }
        EXPECT_GE(b.value, -0.01f - 1e-4f);
        EXPECT_LE(b.value, 1.01f + 1e-4f);
    }
    EXPECT_GT(turns, 10);
    // standing still never turns
    Bouncer still{0.3f, 0, 0.3f};
    BouncerStep(&still, 0, 1);
    EXPECT_EQ(still.velocity, 0);
    EXPECT_EQ(still.limit, 0.3f);
}

}  // namespace
