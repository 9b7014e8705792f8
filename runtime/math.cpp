// Rotation vectors, matrices, poses and cubic evaluation. Every intermediate is a float.
#include "runtime/math.h"

#include <algorithm>
#include <cmath>

#include "platform/crt/crt.h"

// Turns rotation vectors and angles into matrices and back, composes them into frames, and
// evaluates, bounds and combines cubic curves and patches. XformBuild chains the rotation helpers
// into one frame, which XformApply then runs points through. The patch code treats a block as four
// cubics in u whose results are the coefficients of a cubic in v; evaluation collapses it in that
// order and BlockExtent bounds it the same way. Results go to caller-owned outputs, and
// BouncerStep alone draws random numbers, so its results depend on the generator's state.
const Mat3 g_mat3Identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

namespace {

struct V3 {
    float x, y, z;
};

V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// a + b or a - b, whichever keeps b on a's side.
V3 Aligned(V3 a, V3 b) { return Dot(a, b) >= 0.0f ? Add(a, b) : Sub(a, b); }

}  // namespace

void Mat3FromRotVec(Mat3* out, const RotVec& v) {
    float s = v.x * v.x + v.y * v.y + v.z * v.z;
    // The negated test also catches NaN. A zero vector has no axis, and dividing by its length
    // below would fill the matrix with NaN.
    if (!(s > 0.0f)) {
        *out = g_mat3Identity;
        return;
    }
    // The length is the angle in turns and the direction is the axis. For v = (0, 0, 0.25) the
    // angle is 1.57075, so row 0 comes out as about (0, 1, 0): the x axis turns onto y.
    float len = std::sqrt(s);
    float angle = MATH_TURN * len;
    float c = std::cos(angle), S = std::sin(angle), t = 1.0f - c;
    float x = v.x / len, y = v.y / len, z = v.z / len;
    float* m = out->m;
    m[0] = x * x * t + c;
    m[1] = x * y * t + z * S;
    m[2] = x * z * t - y * S;
    m[3] = x * y * t - z * S;
    m[4] = y * y * t + c;
    m[5] = y * z * t + x * S;
    m[6] = x * z * t + y * S;
    m[7] = y * z * t - x * S;
    m[8] = z * z * t + c;
}

void RotVecFromMat3(RotVec* out, const Mat3& M) {
    const float* m = M.m;
    V3 r0{m[0] - 1.0f, m[1], m[2]}, r1{m[3], m[4] - 1.0f, m[5]}, r2{m[6], m[7], m[8] - 1.0f};
    V3 s = Aligned(Cross(r0, r1), Cross(r1, r2));
    V3 axis = Aligned(s, Cross(r2, r0));
    float n = Dot(axis, axis);
    // No axis remains when M is the identity, and the result is then the zero vector.
    if (!(n > 0.0f)) {
        *out = {0.0f, 0.0f, 0.0f};
        return;
    }
    // e has length 2 |sin| and the trace minus 1 is 2 cos, so atan2 needs no scaling. The axis
    // found above may point either way; when e opposes it the sine turns negative, and the
    // negative angle times the flipped axis is still the right vector. At a half turn e vanishes,
    // but the axis still comes from the rows.
    V3 e{m[5] - m[7], m[6] - m[2], m[1] - m[3]};
    float sine = std::sqrt(Dot(e, e));
    if (Dot(e, axis) < 0.0f) sine = -sine;
    float angle = std::atan2(sine, m[0] + m[4] + m[8] - 1.0f);
    // Divides by the axis length and converts to turns together. A quarter turn about z gives axis
    // (0, 0, 2) and angle 1.5708, so f = 0.125 and z = 0.25.
    float f = angle / (std::sqrt(n) * MATH_TURN);
    *out = {axis.x * f, axis.y * f, axis.z * f};
}

void Mat3FromAngles(Mat3* out, float a, float b, float c) {
    float P = MATH_TURN * a, Q = MATH_TURN * b, R = MATH_TURN * c;
    float cP = std::cos(P), sP = std::sin(P), cQ = std::cos(Q), sQ = std::sin(Q), cR = std::cos(R), sR = std::sin(R);
    float* m = out->m;
    // The entries are the written-out product X(c) x Y(b) x Z(a). Since vectors are rows, the turn
    // by c acts on a vector first and the turn by a last.
    m[0] = cQ * cP;
    m[1] = sP * cQ;
    m[2] = -sQ;
    m[3] = sR * sQ * cP - cR * sP;
    m[4] = sR * sQ * sP + cR * cP;
    m[5] = sR * cQ;
    m[6] = cR * sQ * cP + sR * sP;
    m[7] = cR * sQ * sP - sR * cP;
    m[8] = cR * cQ;
}

void Mat3Mul(Mat3* out, const Mat3& a, const Mat3& b) {
    // Built in a local because later entries still read a and b, either of which may be *out.
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[3 * i + j] = a.m[3 * i] * b.m[j] + a.m[3 * i + 1] * b.m[3 + j] + a.m[3 * i + 2] * b.m[6 + j];
    *out = r;
}

void Mat3MulVec(float out[3], const float v[3], const Mat3& m) {
    float x = v[0], y = v[1], z = v[2];
    out[0] = x * m.m[0] + y * m.m[3] + z * m.m[6];
    out[1] = x * m.m[1] + y * m.m[4] + z * m.m[7];
    out[2] = x * m.m[2] + y * m.m[5] + z * m.m[8];
}

void XformBuild(Xform* out, const float world[3], const Pose& pose, float k, const float local[3], const RotVec& r2,
                float s) {
    Mat3 m1, m2;
    Mat3FromRotVec(&m1, pose.rot);
    float T[3] = {pose.pos[0] * k, pose.pos[1] * k, pose.pos[2] * k};
    Mat3FromRotVec(&m2, r2);
    // The power of ten scales the two offsets, not the pose position (that takes k) and not the
    // rotation. With s = -1 a local offset of 2 becomes 0.2.
    float f = std::pow(10.0f, s);
    float L[3] = {local[0] * f, local[1] * f, local[2] * f};
    float W[3] = {world[0] * f, world[1] * f, world[2] * f};
    // The local rotation comes first in the product, then the pose's. The local offset below is
    // turned by the pose's rotation alone.
    Mat3Mul(&out->rot, m2, m1);
    float lm[3];
    Mat3MulVec(lm, L, m1);
    for (int i = 0; i < 3; ++i) out->t[i] = lm[i] + T[i] + W[i];
}

void XformApply(float out[3], const Xform& x, const float p[3]) {
    float r[3];
    Mat3MulVec(r, p, x.rot);
    for (int i = 0; i < 3; ++i) out[i] = r[i] + x.t[i];
}

void PatchEval3(float value[3], float du[3], float dv[3], float u, float v, const CubicBlock* b0,
                const CubicBlock* b1, const CubicBlock* b2) {
    const CubicBlock* blocks[3] = {b0, b1, b2};
    for (int ch = 0; ch < 3; ++ch) {
        const CubicBlock* b = blocks[ch];
        if (!b) continue;
        if (du) {
            float D[4];
            for (int r = 0; r < 4; ++r) {
                const float* q = b->row[r];
                // The u derivative of each row cubic, which is then evaluated as a cubic in v.
                D[r] = (3.0f * q[0] * u + 2.0f * q[1]) * u + q[2];
            }
            du[ch] = ((D[0] * v + D[1]) * v + D[2]) * v + D[3];
        }
        if (value || dv) {
            float R[4] = {0, 0, 0, 0};
            // Row 3 is the constant term in v. It drops out of d/dv, so it is evaluated only when
            // the value is wanted.
            int rows = value ? 4 : 3;
            for (int r = 0; r < rows; ++r) {
                const float* q = b->row[r];
                R[r] = ((q[0] * u + q[1]) * u + q[2]) * u + q[3];
            }
            if (value) value[ch] = ((R[0] * v + R[1]) * v + R[2]) * v + R[3];
            if (dv) dv[ch] = (3.0f * R[0] * v + 2.0f * R[1]) * v + R[2];
        }
    }
}

void CurveExtent(float* out, const CurvePair* p1, const CurvePair* p2, const CurvePair* p3, int count) {
    const CurvePair* pairs[3] = {p1, p2, p3};
    float sa = 0.0f, sab = 0.0f, sb = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (i >= count || !pairs[i]) continue;
        float a = pairs[i]->a, b = pairs[i]->b;
        sa += a * a;
        sab += a * b;
        sb += b * b;
    }
    // |A| + A is 2A or 0, so the root is never of a negative number. The result is the larger of
    // |b| and |3a + b|, half the second derivative's length at either end of the curve. For a = 1,
    // b = -3, A is -4.5 and the result is 3, from b.
    float A = 4.5f * sa + 3.0f * sab;
    *out = std::sqrt(std::fabs(A) + A + sb);
}

float MathSigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

BOOL Mat3Inverse(Mat3* out, const Mat3& M) {
    const float* m = M.m;
    // The cofactors of row 0 serve twice: for the determinant and as the first column of the
    // inverse.
    float c0 = m[4] * m[8] - m[5] * m[7], c1 = m[5] * m[6] - m[3] * m[8], c2 = m[3] * m[7] - m[4] * m[6];
    float det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    // The test is for exact zero; a tiny determinant is still inverted and gives large entries.
    if (det == 0.0f) {
        *out = Mat3{};
        return FALSE;
    }
    float f = 1.0f / det;
    Mat3 r = {{c0 * f, (m[2] * m[7] - m[1] * m[8]) * f, (m[1] * m[5] - m[2] * m[4]) * f,
               c1 * f, (m[0] * m[8] - m[2] * m[6]) * f, (m[2] * m[3] - m[0] * m[5]) * f,
               c2 * f, (m[1] * m[6] - m[0] * m[7]) * f, (m[0] * m[4] - m[1] * m[3]) * f}};
    *out = r;
    return TRUE;
}

float MathSign(float x) { return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f; }
float MathAbs(float x) { return std::fabs(x); }
float MathSqrt(float x) { return std::sqrt(x); }

float MathWrap(float x, float p) {
    if (!(p > 0.0f) || !std::isfinite(p)) return x;
    float h = 0.5f * p;
    // fmod keeps the sign of its first argument, so a negative remainder is lifted by p. With p =
    // 4, x = 1 gives -1, then 3, and the result is 5, inside [2, 6).
    float r = std::fmod(x - h, p);
    if (r < 0.0f) r += p;
    float w = r + h;
    return w < p + h ? w : h;  // r + p can round up to p itself
}

void CurveSegBounds(const float coef[4], float* lo, float* hi) {
    float a = coef[0], b = coef[1], c = coef[2], d = coef[3];
    // A curve strays from its chord by at most an eighth of its largest second derivative, which
    // runs linearly from 2b to 2s; hence the quarter of b or s. Upward curvature lowers only lo,
    // downward curvature raises only hi. For t^2 - t both ends are 0 and lo is -0.25, the true
    // minimum.
    float v0 = d, v1 = a + b + c + d, s = 3.0f * a + b;
    *lo = std::min(v0, v1) - 0.25f * std::max({0.0f, s, b});
    *hi = std::max(v0, v1) - 0.25f * std::min({0.0f, s, b});
}

float BlockExtent(const CubicBlock& b) {
    float lo = 0.0f, hi = 0.0f;
    for (int r = 0; r < 4; ++r) {
        float l, h;
        CurveSegBounds(b.row[r], &l, &h);
        if (r == 3) {  // the row of v^0
            lo += l;
            hi += h;
        } else {
            // This row is multiplied by a power of v between 0 and 1, so its share can shrink to 0
            // and the bound must include 0. Row 3 bounded by [2, 5] and row 0 by [1, 3], the rest
            // zero, give [2, 8] and an extent of 6.
            lo += std::min(0.0f, l);
            hi += std::max(0.0f, h);
        }
    }
    return hi - lo;
}

float BlockExtent3(const CubicBlock* b0, const CubicBlock* b1, const CubicBlock* b2) {
    float sum = 0.0f;
    for (const CubicBlock* b : {b0, b1, b2})
        if (b) sum += BlockExtent(*b);
    return sum;
}

void PatchPartials3(float du[3], float dv[3], float u, float v, const CubicBlock& b0, const CubicBlock& b1,
                    const CubicBlock& b2) {
    PatchEval3(nullptr, du, dv, u, v, &b0, &b1, &b2);
}

void BlockOuter(CubicBlock* out, const float a[4], const float b[4]) {
    // The resulting patch is the product of cubic a in v and cubic b in u.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->row[r][c] = a[r] * b[c];
}

void BlockAddScaled(CubicBlock* out, const CubicBlock& b, float f) {
    // Adds to what out already holds, so out must be initialised before the first call.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->row[r][c] += b.row[r][c] * f;
}

void BilinearCoeffs(float cx[4], float cy[4], const float p0[2], const float p1[2], const float p2[2],
                    const float p3[2]) {
    float* c[2] = {cx, cy};
    for (int k = 0; k < 2; ++k) {
        c[k][0] = p0[k];
        c[k][1] = p1[k] - p0[k];
        c[k][2] = p2[k] - p0[k];
        // The twist term is zero when the quad is a parallelogram, and the map is then affine.
        c[k][3] = p0[k] + p3[k] - p1[k] - p2[k];
    }
}

BOOL BilinearCoeffsIndexed(float cx[4], float cy[4], const float (*points)[2], int count, int i0, int i1, int i2,
                           int i3) {
    if (!points) return FALSE;
    // All four indices are checked before anything is written.
    for (int i : {i0, i1, i2, i3})
        if (i < 0 || i >= count) return FALSE;
    BilinearCoeffs(cx, cy, points[i0], points[i1], points[i2], points[i3]);
    return TRUE;
}

void BouncerStep(Bouncer* b, float lo, float hi) {
    b->value += b->velocity;
    // A zero velocity never counts as passing, so such a bouncer stays put and draws no random
    // number.
    bool passed = b->velocity > 0.0f ? b->value > b->limit : b->velocity < 0.0f && b->value < b->limit;
    if (!passed) return;
    b->velocity = -b->velocity;
    float t = 0.2f + 0.8f * (static_cast<float>(crt::rand()) / static_cast<float>(crt::RAND_TOP));
    // Chosen after the reversal, so it is the bound now ahead. At value 1.1 heading down to lo =
    // 0, the new limit lies between 0.88 (t = 0.2) and 0. The value is not clamped and may
    // overshoot its limit by part of a step.
    float bound = b->velocity > 0.0f ? hi : lo;
    b->limit = b->value + t * (bound - b->value);
}
