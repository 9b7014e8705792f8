// The trackball mapping and rotation (see gui_draw.h).
#include <cmath>

#include "gui/gui_draw.h"

// Maps a screen point to a disc centred on (524, 384) with a radius of 300 pixels. A point 150
// pixels to the right has length 0.5 and maps to about 0.707. Beyond the rim the length stays
// above 1, which GuiArcballRotate ignores.
void GuiArcballMap(const float point[2], float out[2]) {
    out[0] = (point[0] - 524.0f) * (1.0f / 300.0f);
    out[1] = (point[1] - 384.0f) * (1.0f / 300.0f);
    const float len = std::sqrt(out[0] * out[0] + out[1] * out[1]);
    // The centre would divide zero by zero.
    if (!(len > 0)) return;
    const float r = std::fmin(len, 1.0f);
    const float k = std::sin(3.1415f * r / 2.0f) / r;
    out[0] *= k;
    out[1] *= k;
}

BOOL GuiArcballRotate(RotVec* target, const float p0[2], const float p1[2], BOOL flip, const RotVec* orientation) {
    if (!target) return TRUE;
    const float d0 = p0[0] * p0[0] + p0[1] * p0[1], d1 = p1[0] * p1[0] + p1[1] * p1[1];
    if (!(d0 < 1.0f && d1 < 1.0f)) return TRUE;
    const float sz = flip ? 1.0f : -1.0f;
    // Lifts both points onto the unit sphere; flip picks the hemisphere.
    const float a[3] = {p0[0], p0[1], sz * std::sqrt(1.0f - d0)};
    const float b[3] = {p1[0], p1[1], sz * std::sqrt(1.0f - d1)};
    float axis[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const float cross = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // Radians to turns: a quarter turn is 0.25.
    float angle = std::atan2(cross, dot) * 0.15915963f;
    if (flip) angle = -angle;
    if (cross > 0) {
        for (float& c : axis) c /= cross;
    } else {
        // Parallel points give angle 0, so the axis is arbitrary.
        axis[0] = 1, axis[1] = 0, axis[2] = 0;
    }
    Mat3 r, m, t, mt, tmp;
    Mat3FromRotVec(&r, RotVec{axis[0] * angle, axis[1] * angle, axis[2] * angle});
    if (orientation) {
        Mat3FromRotVec(&m, *orientation);
    } else {
        m = Mat3{{1, 0, 0, 0, 0, -1, 0, 1, 0}};
    }
    // A rotation's transpose is its inverse.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) mt.m[i * 3 + j] = m.m[j * 3 + i];
    Mat3FromRotVec(&t, *target);
    // Carries the drag through the orientation before combining it with the target's rotation.
    Mat3Mul(&tmp, mt, r);
    Mat3Mul(&tmp, tmp, m);
    Mat3Mul(&tmp, t, tmp);
    RotVecFromMat3(target, tmp);
    return TRUE;
}
