// The pinhole camera of the current 3D bracket: one global block, its derived frustum
// planes, focals and log-depth constants, the projection, and the sphere, box and point-set
// tests. Camera space: x right, y down, z along the view; sx = x F / z + cx, sy = y F / z + cy.
// Called on the render thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/types.h"

struct CameraBlock {
    float nearZ, farZ, focalNum, focalDen;
    float centreX, centreY, width, height;
    float lodPixels;  // projected size below which a box counts as small
    float nearRatio;  // spheres nearer than nearRatio x radius get the plane tests (>= 2)
    float unread10;
    float left, right, top, bottom;  // x / z and y / z of the screen edges
    float leftPlane[2], rightPlane[2], topPlane[2], bottomPlane[2];
    float topLeftPlane[2], bottomRightPlane[2], bottomLeftPlane[2], topRightPlane[2];
    float invFar;
    float focal, lodFocal, screenFocal;  // the projection uses screenFocal
    float smallFactor;
    double depthScale;  // 1e-38 / near^2, double so that the tiny scale keeps its digits
    float depthFactor;
    float zero39, zero40, spare41;
    float eyeSeparation, rightEyeCentreX, leftEyeCentreX;
};
static_assert(sizeof(CameraBlock) == 45 * 4 + 4, "45 words (the double aligned)");

// Class codes of the three tests.
enum CamClass : int {
    CAM_BEYOND_FAR = 0,      // or all outside one plane
    CAM_OFF_SCREEN = 1,      // by the projected test
    CAM_OUTSIDE_PLANE = 2,   // outside a side or corner plane
    CAM_BEFORE_NEAR = 3,     // entirely nearer than near
    CAM_POINTS_CROSSING = 4,
    CAM_SMALL_BORDER = 5,
    CAM_CROSSING = 6,
    CAM_CAMERA_INSIDE = 7,
    CAM_POINTS_INSIDE = 8,
    CAM_SMALL_INSIDE = 9,
    CAM_INSIDE = 10,
};

extern CameraBlock g_camera;
// Level-of-detail and screen-size multipliers of the focal, set by the bracket's end settings.
extern float g_lodFocalMul, g_screenFocalMul;
// Drawn by the sphere test before it classifies, while the sphere display of the tests is on;
// null when nothing is to be shown.
extern void (*g_cam3dSphereDisplay)(float x, float y, float z, float r);

// The defaults: near 0.01, far 200, focal 0.5 / 0.0005, lodPixels 20, nearRatio 10, for a
// render target of width x height; derived words set up.
void Cam3dDefaults(CameraBlock* cam, float width, float height);
// Words 11..40 from words 0..10 and the multipliers. With a focal denominator of 0 the
// previous focal and frustum stay in force (a frustum of zero width would cull everything).
void Cam3dSetup(CameraBlock* cam);

// The log-depth code: the float's bit pattern as a signed integer, negatives 0, times 2^-31.
inline float Cam3dLogDepth(float v) {
    int32_t bits;
    std::memcpy(&bits, &v, 4);
    if (bits < 0) bits = 0;
    return float(bits) * (1.0f / 2147483648.0f);
}
void Cam3dProject(float out[2], const float p[3]);
// Writes sx, sy, sz (0 at near .. 0.95 at far, at most 1) and returns the rhw term
// screenFocal / z. Inline: the batches project every vertex through it.
inline float Cam3dProjectFog(float out[3], const float p[3]) {
    const float f = g_camera.screenFocal / p[2];
    out[0] = p[0] * f + g_camera.centreX;
    out[1] = p[1] * f + g_camera.centreY;
    const float code = Cam3dLogDepth(float(double(p[2]) * p[2] * g_camera.depthScale));
    const float sz = code * g_camera.depthFactor;
    out[2] = sz < 1 ? sz : 1;
    return f;
}

int Cam3dClip(float x, float y, float z, float r);
// An oriented box: centre, half extents, axes by rows; reuse keeps the axis projections of
// the previous call (boxes that share their axes).
int Cam3dCullBox(const float centre[3], const float extents[3], const float axes[9], BOOL reuse);
int Cam3dCull(const float* points, int count);  // count points of 3 floats
