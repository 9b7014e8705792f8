// IFS fractal trees: "~3D_IFS PARAM" writes up to four branch maps and the walk limits,
// "~3D_IFS_RENDER" places the tree and draws a built-in object at every node, or hands the
// tree on to a generator. The walk is depth-first with a shared budget, culls subtrees by a
// bounding sphere that every map sends into itself, and draws its seeded shrink and jitter
// from the process's rand sequence so a tree is the same in every frame. Render thread only.
#pragma once

#include <cstdint>

#include "render3d/objects.h"
#include "runtime/math.h"
#include "runtime/types.h"

struct EffectInstance;

constexpr int FX_TYPE_3D_IFS_PARAM = 38;   // "~3D_IFS PARAM"
constexpr int FX_TYPE_3D_IFS_RENDER = 39;  // "~3D_IFS_RENDER"
constexpr int IFS_BRANCHES = 4;
constexpr int IFS_LEAF_LIST = 256;
// Nodes visited by one walk at most, so that no setting makes a frame take seconds (the
// defaults visit about a hundred).
constexpr int IFS_NODE_CAP = 20000;

struct Ifs3dBranchMap {
    float scale;
    RotVec rot;
    float offset[3];
};

struct Ifs3dState {
    int branchCount;  // 1..4
    Ifs3dBranchMap branch[IFS_BRANCHES];
    float minSize;
    int maxLevel;
    float maxSum;
    float seed[3];  // shrink probability, jitter strength, start of the random numbers
    Obj3dRoot leaf;  // record null: nothing is drawn
    Xform renderPose, worldPose;
    float renderSize;
    Xform innerPose, innerPoseInv;  // T0 (rows scaled by innerSize) and its inverse T1
    float innerSize, innerSizeInv;
    int shadingMode;
    float strength;
    int wrap;  // 2 mirror, else wrap
    int texture;
    float uScale, vScale, uOffset, vOffset;
    float mapScale[IFS_BRANCHES];  // clamped to 0..0.999
    Xform map[IFS_BRANCHES];       // T0 then A_k then T1
    float boundCentre[3], boundRadius;
    float lodThreshold;
    Xform leafPose[IFS_LEAF_LIST];
    float leafSize[IFS_LEAF_LIST];
    int leafCount;
    int leafPhase, spherePhase;
    int nodeCount;  // nodes visited by the current walk
    BOOL failed;    // a draw of the current walk failed
};
extern Ifs3dState g_ifs3d;
// Set to 1 when "~3D_IFS_RENDER" hands its tree on, cleared when it draws.
extern int g_ifs3dHandOn;
// Called for every node the walk draws or collects (tests), null normally.
extern void (*g_ifs3dNodeObserver)(const Xform& pose, float size);

// The fractal defaults of the engine's start-up.
void Ifs3dDefaults();

int Fx3dIfsParam(int mode, EffectInstance* instance);
int Fx3dIfsRender(int mode, EffectInstance* instance);
// Draws the tree once: mode 0 at renderPose with renderSize; mode 1 at the pose then
// renderPose, mode 2 at worldPose then the pose, both with renderSize x factor; any other
// mode at the pose alone with renderSize x factor.
BOOL Fx3dIfsDraw(int mode, const Xform& pose, float factor, BOOL setStates);
BOOL Fx3dIfsStates();

BOOL Ifs3dRun(const Obj3dRoot& leaf, const Xform& root, float size);
void Ifs3dPrepare();
void Ifs3dBound();
// One node and its subtree; returns the budget left. Level word as for mesh nodes.
float Ifs3dBranch(const Xform& pose, int level, float budget, float size, int levelWord, int seed);

// Meeting points of q1(t) = A1 t^2 + B1 t + C1 and q2(t) = A2 t^2 + B2 t + C2.
float Quad3dRoot(float a1, float b1, float c1, float a2, float b2, float c2);
int Quad3dRoots(float a1, float b1, float c1, float a2, float b2, float c2, float* t1, float* t2);
