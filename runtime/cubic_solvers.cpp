#include "runtime/cubic_solvers.h"

#include <algorithm>
#include <cmath>

int MathSolveQuadratic(float* x1, float* x2, float a, float b, float c) {
    if (a != 0.0f) {
        const float D = b * b - 4.0f * a * c;
        if (D < 0.0f) return 0;
        const float r = std::sqrt(D);
        *x1 = (r - b) * 0.5f / a;
        *x2 = (-b - r) * 0.5f / a;
        return 2;
    }
    if (b != 0.0f) {
        *x1 = -c / b;
        return 1;
    }
    return 0;
}

namespace {

float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// s from one of the two map equations at a known t, taking the better-conditioned one.
float SolveS(const QuadMap& f, float u, float v, float t) {
    const float du = f.a[1] + f.a[3] * t, dv = f.b[1] + f.b[3] * t;
    if (std::fabs(du) >= std::fabs(dv)) return du != 0.0f ? (u - f.a[0] - f.a[2] * t) / du : 0.0f;
    return (v - f.b[0] - f.b[2] * t) / dv;
}

}  // namespace

int QuadInverseBilinear(float* s, float* t, float* s2, float* t2, int* twoRoots, float u, float v,
                        const QuadMap& f, float* minU, float* maxU, float* minV, float* maxV, int callNumber) {
    // Corners in order around the quad: (0,0), (1,0), (1,1), (0,1).
    const float cu[4] = {f.a[0], f.a[0] + f.a[1], f.a[0] + f.a[1] + f.a[2] + f.a[3], f.a[0] + f.a[2]};
    const float cv[4] = {f.b[0], f.b[0] + f.b[1], f.b[0] + f.b[1] + f.b[2] + f.b[3], f.b[0] + f.b[2]};
    for (int i = 0; i < 4; i++) {
        if (callNumber == 1 && i == 0) {
            *minU = *maxU = cu[0];
            *minV = *maxV = cv[0];
        }
        *minU = std::min(*minU, cu[i]);
        *maxU = std::max(*maxU, cu[i]);
        *minV = std::min(*minV, cv[i]);
        *maxV = std::max(*maxV, cv[i]);
    }
    *twoRoots = 0;
    // Orientation from the quad's signed area; the point must lie on the inner side of all
    // four edges.
    float area = 0.0f;
    for (int i = 0; i < 4; i++) area += Cross(cu[i], cv[i], cu[(i + 1) & 3], cv[(i + 1) & 3]);
    for (int i = 0; i < 4; i++) {
        const int j = (i + 1) & 3;
        const float c = Cross(cu[j] - cu[i], cv[j] - cv[i], u - cu[i], v - cv[i]);
        if ((area > 0.0f && c < 0.0f) || (area < 0.0f && c > 0.0f)) return 0;
    }
    // Eliminating s gives a quadratic in t.
    const float U = u - f.a[0], V = v - f.b[0];
    const float qa = f.b[2] * f.a[3] - f.a[2] * f.b[3];
    const float qb = U * f.b[3] - f.a[2] * f.b[1] - V * f.a[3] + f.b[2] * f.a[1];
    const float qc = U * f.b[1] - V * f.a[1];
    float r1 = 0.0f, r2 = 0.0f;
    const int n = MathSolveQuadratic(&r1, &r2, qa, qb, qc);
    if (n == 0) {
        *t = 0.0f;
        *s = SolveS(f, u, v, 0.0f);
        return 1;
    }
    *t = r1;
    *s = SolveS(f, u, v, r1);
    if (n == 2) {
        *t2 = r2;
        *s2 = SolveS(f, u, v, r2);
        *twoRoots = 1;
    }
    return 1;
}

namespace {

float Cubic(const float c[4], float t) { return ((c[0] * t + c[1]) * t + c[2]) * t + c[3]; }

}  // namespace

void CurveSegBoundsRange(const float coef[4], float* lo, float* hi, float t0, float t1) {
    const float a = coef[0], b = coef[1];
    const float V0 = Cubic(coef, t0), V1 = Cubic(coef, t1);
    const float h = t1 - t0;
    const float m = 1.5f * a * (t0 + t1) + b;
    const float q = std::fabs(3.0f * a * h);
    *lo = std::min(V0, V1) - h * h * (0.25f * std::max(m, 0.0f) + 0.01604f * q);
    *hi = std::max(V0, V1) + h * h * (0.01604f * q - 0.25f * std::min(m, 0.0f));
}

void PatchBoundsRange(const CubicBlock& b, float* lo, float* hi, float ua, float ub, float va, float vb) {
    // The rows are cubics in u giving the coefficients of the cubic in v. At each u end the
    // v cubic is bounded over [va, vb]; across u each row is bounded over [ua, ub] and the
    // row bounds combine with the extremes of v^k over [va, vb].
    float l = 0.0f, h = 0.0f;
    bool first = true;
    for (float u : {ua, ub}) {
        float vc[4];
        for (int r = 0; r < 4; r++) vc[r] = Cubic(b.row[r], u);
        float a, c;
        CurveSegBoundsRange(vc, &a, &c, va, vb);
        l = first ? a : std::min(l, a);
        h = first ? c : std::max(h, c);
        first = false;
    }
    float sumLo = 0.0f, sumHi = 0.0f;
    for (int r = 0; r < 4; r++) {
        float rl, rh;
        CurveSegBoundsRange(b.row[r], &rl, &rh, ua, ub);
        const int k = 3 - r;
        const float p0 = std::pow(va, static_cast<float>(k)), p1 = std::pow(vb, static_cast<float>(k));
        float pl = std::min(p0, p1), ph = std::max(p0, p1);
        if (k % 2 == 0 && va < 0.0f && vb > 0.0f) pl = 0.0f;
        const float cands[4] = {rl * pl, rl * ph, rh * pl, rh * ph};
        sumLo += *std::min_element(cands, cands + 4);
        sumHi += *std::max_element(cands, cands + 4);
    }
    *lo = std::min(l, sumLo);
    *hi = std::max(h, sumHi);
}
