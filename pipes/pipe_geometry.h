// What the geometry pipes read from outside the network: the ripple tank's current height
// grid and the surfaces the mesh renderer hands to "ObjectSpace" pipes.
#pragma once

#include <cstdint>

#include "runtime/math.h"

struct PipeInstance;

constexpr int TANK_SIZE = 128;
// The ripple tank's current 128 x 128 height buffer (row-major), published by the tank after
// every step; null while no tank runs ("WAVESPOOL" then reads 0).
extern const float* g_tankCurrent;

// The surface of a drawn object, put into g_pipeObjectSlots[k] by the mesh renderer for the
// pipe parked in entry k. A curve set gives two curve lists (records of 16 floats: three
// cubic quadruples, then start and length); a patch set gives faces of 65 floats (three
// 4 x 4 blocks for x, y, z, then the face's (u, v) map in floats 57..64). Exactly one of
// the two is used, the curve set first.
struct ObjectSpaceSurface {
    const float* uCurves;
    int32_t uCount;
    const float* vCurves;
    int32_t vCount;
    const float* faces;
    int32_t faceCount;
    Xform world;     // the object's world transform
    float invScale;  // 1 / the object scale
};
constexpr int OBJSPACE_CURVE_FLOATS = 16;
constexpr int OBJSPACE_FACE_FLOATS = 65;

// The "ObjectSpace" pipes waiting for their object to be drawn, by slot.
extern PipeInstance* g_objectSpaceParked[8];
// The mesh renderer's call when it draws an object armed with slot k + 1 (the effects arm
// slot 1, which meets the pipes with "Obj.Select" 0): evaluates the pipe parked in entry k
// against the surface and clears the entry and the slot.
void ObjectSpaceDrawn(int k, const ObjectSpaceSurface* surface);

// The geometry, curve and array cases.
int PipeCaseCurve(PipeInstance* p);
int PipeCaseArrayConn(PipeInstance* p);
int PipeCaseDimConnect(PipeInstance* p);
int PipeCaseDimSplit(PipeInstance* p);
int PipeCaseMatrixsum(PipeInstance* p);
int PipeCaseRotate(PipeInstance* p);
int PipeCaseFollow3d(PipeInstance* p);
int PipeCaseObjectSpace(PipeInstance* p);
int PipeCaseWaveSpool(PipeInstance* p);
int PipeCaseArrayRead(PipeInstance* p);
int PipeCaseEroter(PipeInstance* p);
