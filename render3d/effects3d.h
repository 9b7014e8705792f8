// The object and curve effects of the 3D bracket: "~3D_OBJECT" draws a built-in object or an
// object file, "~3D_GORBE" a curve file as lines or camera-facing ribbons; either hands its
// object on to a following generator instead. Render thread only.
#pragma once

#include <cstdint>

#include "render3d/objects.h"
#include "runtime/math.h"
#include "runtime/types.h"

struct EffectInstance;

constexpr int FX_TYPE_3D_CURVE = 36;   // "~3D_GORBE"
constexpr int FX_TYPE_3D_OBJECT = 37;  // "~3D_OBJECT"

// Written by Fx3dObjectXform, read by Fx3dDrawObject.
struct Obj3dContext {
    Obj3dRoot node;
    Xform cameraPose, worldPose;
    float scale;  // s; 0 gives an inverse of 0, never an infinite one
    int shadingMode;
    float shadingStrength;
    int mirror;   // stage 0 address: 0 wrap, 1 mirror
    int texture;  // SurfaceId, or below 0 for none
    float su, sv, uOffset, vOffset;
    BOOL array;
};
// Written by Fx3dCurveXform and Fx3dCurve, read by Fx3dDrawCurve and Curve3dDrawFile.
struct Curve3dContext {
    const uint8_t* root;  // the segments; null when no curve file is loaded
    uint32_t channels, segments;
    Xform cameraPose, worldPose;
    float scale;
    uint32_t colour;  // 0x00RRGGBB
    int lightMode;    // 0..3
    int curveMode;    // 0..4
    float widthFactor;
    int textureAddress;  // stored
    float su, sv, uOffset, vOffset;
    int texture;
};
extern Obj3dContext g_obj3dContext;
extern Curve3dContext g_curve3dContext;
// Set to 1 when the effect hands its object on, cleared when it draws; read by the generators.
extern int g_obj3dHandOn, g_curve3dHandOn;
// Objects and curves given to the mesh or curve renderer since start-up (a running count).
extern int32_t g_obj3dDrawCount;

int Fx3dObject(int mode, EffectInstance* instance);
int Fx3dCurve(int mode, EffectInstance* instance);
void Fx3dObjectXform(EffectInstance* instance);
// World pose of parameters pos (base position) and pose (pose, scale and base), the state
// words 0..2 and the position exponent, its rows scaled by s; camera pose = world then view.
void Fx3dPoseXform(EffectInstance* instance, int pos, int pose, int posExp, float s, Xform* world, Xform* camera);
void Fx3dCurveXform(EffectInstance* instance);

// Mode 0: the context's camera-space pose and scale. Other modes multiply the scale by the
// factor; mode 1 applies the pose first and then the context's camera-space pose, mode 2 the
// context's world pose first and then the pose, mode 3 the pose alone.
BOOL Fx3dDrawObject(int mode, const Xform& pose, float factor, BOOL first);
BOOL Fx3dDrawCurve(int mode, const Xform& pose, float factor, const Curve3dContext& curve, BOOL first);
BOOL Curve3dDrawFile(const uint8_t* root, uint32_t channels, uint32_t segments, const Xform& pose,
                     const Curve3dContext& curve);

// The step count of one curve segment: 63 when the camera lies in its box or the box
// reaches before the camera plane, else sqrt(extent s lodFocal 0.5 / z) + 1 capped at 63.
int Curve3dSteps(float centreZ, float extents2, float extent, float scale);
