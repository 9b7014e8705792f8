// The 3D bracket: "~3D START" opens it (target, camera, light, fog, background, depth
// clear), the 3D effects after it draw into its target, "~3D END" closes it and hands the
// target on. The targets live in the effect list's g_bracket3d; the scene terms are here.
// Render thread only.
//
// Queued state is consumed at flush time: the shading mode and fog terms in force when a
// batch is flushed decide how its geometry is projected, so whoever queues geometry under
// its own shading flushes before restoring the previous terms.
#pragma once

#include "runtime/math.h"
#include "runtime/types.h"

struct EffectInstance;

// The values read from the list's "~3D END" (kept when the list has none).
struct Bracket3dEndSettings {
    float overhang;         // 10 x "tullogas"
    int normalMode;         // stored, read by nothing
    float uwSize;           // 5 x value, read by nothing
    float lodMul, screenMul;  // 2^(4 v), 2^(3 v)
    int testSpheres, ifsSpheres, ifsTestSpheres, triangleTest;
    float splitRatio;       // 2 x 2^v
    int depthLimit;         // 10 - 8x
    int pieceLimit;         // 1000 x 2^(-4x)
    float distanceFloor;    // v x 2^(3 v)
};

struct Bracket3dScene {
    int cubeMode;           // 0 normal; 1..6 face cubeMode - 1
    int cubeSavedTarget;    // the target in force before a cube face took it
    int environmentTexture;
    Xform cameraPose;       // camera in world space: rows = camera axes, then the position
    Xform viewXform;        // world to camera space
    float diagonal2;
    float lightDirCamera[3];
    Bracket3dEndSettings end;
};
extern Bracket3dScene g_bracket3dScene;

int Fx3dStart(int mode, EffectInstance* instance);
int Fx3dEnd(int mode, EffectInstance* instance);
// One triangle strip over the target at z 0.99, rhw 0.99, u, v = corner x texture scale.
BOOL Fx3dFillBackground(uint32_t specular, uint32_t diffuse, float width, float height, float textureScale);
// Composes the cube face just drawn into the fisheye environment texture (remember target 1)
// and draws that into the target the face replaced.
BOOL Fx3dEndCompose();
// The fisheye position of a direction: -z at the centre, +z on the circle of radius 0.5.
void Fx3dSphereProject(float* u, float* v, const float d[3]);
// Whether the effect has its first n parameter records (a 3D effect without them fails).
BOOL Fx3dHasParams(const EffectInstance* e, int n);
// Inside a bracket: FALSE when the bracket has no target (the effect then draws nothing).
BOOL Bracket3dHasTarget();
// Flushes the points, lines and triangles batches; FALSE at the first failed draw.
BOOL Bracket3dFlushAll();
