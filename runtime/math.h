// Rotations, matrices, poses and cubic curves and patches. Pure functions, no state.
// Units: rotations are rotation vectors in turns (axis x angle, length 1 = one turn);
// turns become radians with MATH_TURN (6.283, not 2 pi, everywhere). Floats throughout.
// Matrices are stored by rows and vectors are rows: v' = v x M.
#pragma once

#include "runtime/types.h"

constexpr float MATH_TURN = 6.283f;  // radians per turn

struct RotVec {
    float x, y, z;
};

struct Mat3 {
    float m[9];  // m0..m8 by rows
};

// A rotation (possibly scaled) followed by a translation: p -> p x M + t.
struct Xform {
    Mat3 rot;
    float t[3];
};
static_assert(sizeof(Xform) == 12 * sizeof(float));

// A position with a rotation vector.
struct Pose {
    float pos[3];
    RotVec rot;
};

// Four cubics in u; row r holds (a, b, c, d) of a u^3 + b u^2 + c u + d, and the rows
// are the coefficients of v^3, v^2, v, 1.
struct CubicBlock {
    float row[4][4];
};

// The two leading coefficients (a, b) of a cubic curve coordinate.
struct CurvePair {
    float a, b;
};

extern const Mat3 g_mat3Identity;

void Mat3FromRotVec(Mat3* out, const RotVec& v);
void RotVecFromMat3(RotVec* out, const Mat3& m);
// Rotation about z by a, then about y by b, then about x by c (turns).
void Mat3FromAngles(Mat3* out, float a, float b, float c);
// out = a x b (row i of out = row i of a times b). out may alias either input.
void Mat3Mul(Mat3* out, const Mat3& a, const Mat3& b);
// out = v x m. out may alias v.
void Mat3MulVec(float out[3], const float v[3], const Mat3& m);

// The frame of a local object: p -> (p x M2 + L 10^s) x M1 + P k + W 10^s, with M1 from the
// pose's rotation and M2 from the local rotation r2.
void XformBuild(Xform* out, const float world[3], const Pose& pose, float k, const float local[3], const RotVec& r2,
                float s);
void XformApply(float out[3], const Xform& x, const float p[3]);

// Value and partial derivatives of up to three patch channels at (u, v). A null output is
// not computed; a null block leaves its channel's outputs as they were.
void PatchEval3(float value[3], float du[3], float dv[3], float u, float v, const CubicBlock* b0,
                const CubicBlock* b1, const CubicBlock* b2);

// Size estimate of a cubic curve from up to three coefficient pairs (count 1..3; pairs past
// count are taken as zero).
void CurveExtent(float* out, const CurvePair* p1, const CurvePair* p2, const CurvePair* p3, int count);

float MathSigmoid(float x);  // 1 / (1 + e^-x)

// The inverse by the adjugate over the determinant. A zero determinant gives the zero
// matrix and FALSE. out may alias m.
BOOL Mat3Inverse(Mat3* out, const Mat3& m);

float MathSign(float x);  // -1, 0 or 1 (0 for NaN)
float MathAbs(float x);
float MathSqrt(float x);
// x wrapped into the one period [p/2, 3p/2): the remainder of x - p/2 by p, taken on the
// side of p so that every x lands in the same period, plus p/2. A period that is not
// positive and finite wraps nothing: x comes back. An x that is NaN or infinite has no
// place in the period and gives p/2.
float MathWrap(float x, float p);

// Bounds of the cubic a t^3 + b t^2 + c t + d on [0, 1] (coef = a, b, c, d): the end
// values widened by a quarter of the slope terms. An estimate that always holds the cubic.
void CurveSegBounds(const float coef[4], float* lo, float* hi);
// Spread of one channel of a patch over the unit square: with each row cubic bounded on
// [0, 1] and v^k in [0, 1], hi - lo of the value's bound. BlockExtent3 sums it over up to
// three blocks (a null block counts 0).
float BlockExtent(const CubicBlock& b);
float BlockExtent3(const CubicBlock* b0, const CubicBlock* b1, const CubicBlock* b2);
// d/du and d/dv of three channels at (u, v), every block and output present.
void PatchPartials3(float du[3], float dv[3], float u, float v, const CubicBlock& b0, const CubicBlock& b1,
                    const CubicBlock& b2);
// out.row[r][c] = a[r] b[c].
void BlockOuter(CubicBlock* out, const float a[4], const float b[4]);
// out += b f. out may alias b.
void BlockAddScaled(CubicBlock* out, const CubicBlock& b, float f);

// Bilinear coefficients of a quad of four 2D points (corners p0 at (0,0), p1 at (1,0), p2
// at (0,1), p3 at (1,1)): per axis (p0, p1 - p0, p2 - p0, p0 + p3 - p1 - p2), so that
// q(s, t) = c0 + c1 s + c2 t + c3 s t.
void BilinearCoeffs(float cx[4], float cy[4], const float p0[2], const float p1[2], const float p2[2],
                    const float p3[2]);
// The same with the corners given by index into points[count]; FALSE (nothing written)
// when an index is outside the array.
BOOL BilinearCoeffsIndexed(float cx[4], float cy[4], const float (*points)[2], int count, int i0, int i1, int i2,
                           int i3);

// A value that bounces between random turning points inside [lo, hi]: each step moves it
// by its velocity; once it passes its limit the velocity reverses and a new limit is drawn
// towards the bound it now heads for, a fraction t = 0.2 + 0.8 x rand of the way there.
struct Bouncer {
    float value, velocity, limit;
};
void BouncerStep(Bouncer* b, float lo, float hi);
