// Small solvers and cubic bound estimates shared by the pipe cases and the tessellation.
// Pure functions, floats throughout.
#pragma once

#include "runtime/math.h"

// Roots of a x^2 + b x + c: 2 (x1 = (sqrt D - b) / 2a, x2 = (-b - sqrt D) / 2a) when a is
// not 0 and D >= 0, 1 (x1 = -c / b) for a linear equation, else 0.
int MathSolveQuadratic(float* x1, float* x2, float a, float b, float c);

// A face's (u, v) map: u = a0 + a1 s + a2 t + a3 s t, v = b0 + b1 s + b2 t + b3 s t.
struct QuadMap {
    float a[4], b[4];
};
// Inverts the map at (u, v). Call number 1 sets the four bounds from the face's corners,
// later calls widen them. 0 when (u, v) lies outside the quad; else 1 with (s, t) and, when
// the equation has two roots, the second in (s2, t2) and *twoRoots = 1.
int QuadInverseBilinear(float* s, float* t, float* s2, float* t2, int* twoRoots, float u, float v,
                        const QuadMap& face, float* minU, float* maxU, float* minV, float* maxV, int callNumber);

// Bounds of a t^3 + b t^2 + c t + d (coef = a, b, c, d) on [t0, t1]: the end values widened
// by the curvature terms; always holds the cubic.
void CurveSegBoundsRange(const float coef[4], float* lo, float* hi, float t0, float t1);
// The same estimate for one channel of a bicubic block over [ua, ub] x [va, vb].
void PatchBoundsRange(const CubicBlock& b, float* lo, float* hi, float ua, float ub, float va, float vb);
