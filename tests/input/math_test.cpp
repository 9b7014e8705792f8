// The rotation, pose and cubic kit against hand-computed cases.
#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
