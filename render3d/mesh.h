// Mesh objects: the level-of-detail walk of a node tree inside a loaded container image,
// the emission of mesh parts into the camera-space triangle batch, and the clipping of
// what reaches before the near plane. Nodes are named by their offset in the record's image
// (see container.h). Render thread only.
#pragma once

#include <cstdint>

#include "render3d/batches.h"
#include "render3d/container.h"
#include "runtime/math.h"

// Set by the drawing effect: the object scale S and its inverse, the texture offset and scale.
extern float g_meshScale, g_meshInvScale;
extern float g_meshUOffset, g_meshVOffset, g_meshUScale, g_meshVScale;
// The landscape's displacement terms: margin factor 1 + amplitude x heightScale while its
// tessellation flag is on; the margins published for the patch renderer.
extern BOOL g_meshLandscapeTess;
extern float g_meshLandscapeAmplitude, g_meshLandscapeHeightScale, g_meshLandscapeMargin2;
extern float g_meshMarginA, g_meshMarginB;
// The distance floor of the finest level (the bracket's end setting term) and whether a
// curve or patch renderer is running (the floor is then the term alone).
extern float g_meshDistanceFloor;
extern BOOL g_meshInSurface;

// "ObjectSpace" slots: the armed slot number (1..8, 0 none); per slot the node drawn, its
// world transform (pose, then the camera pose) and the inverse scale. The pipe waiting on
// slot s is in the pipes' parking entry s - 1; drawing the armed node hands it the node's
// surface and empties the slot.
constexpr int MESH_OBJECT_SLOTS = 8;
struct MeshObjectSlot {
    const Obj3dRecord* record;
    int64_t node;  // kObj3dNull when empty
    Xform world;
    float invScale;
};
extern int g_meshArmedSlot;
extern MeshObjectSlot g_meshObjectSlots[MESH_OBJECT_SLOTS];
extern Xform g_meshCameraPose;  // camera space to world, set by the bracket
void Mesh3dClearObjectSlots();

// Level words: (visibility << 2) | detail; visibility 0 hidden, 1 to be tested, 2 inside.
constexpr int MESH_LEVEL_TEST = 6;

BOOL Mesh3dDrawNode(const Obj3dRecord* record, uint32_t node, Xform pose, int level);
BOOL Mesh3dEmitPart(const Obj3dRecord* record, uint32_t part, const Xform& pose, BOOL far);
// Clips the primitives from firstIndex to the end of g_batchTris (triangles) or g_batchLines
// (lines) at near x 1.0001. A primitive whose clipped form does not fit the batch is dropped.
BOOL Mesh3dClipNear(Batch3d* batch, int firstIndex);
