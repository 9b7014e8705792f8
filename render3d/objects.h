// The built-in objects of the 3D engine, loaded by OxlaInit from the program folder's obj\:
// the root table (slots 0..12, indexed by "Targy szelekt" and the generators), the camera
// marker, the test sphere and the morph cube; the galaxy point set; and the two small drawing
// functions of the tests (the sphere display and the morph cube). Render thread only.
#pragma once

#include <cstdint>

#include "render3d/container.h"
#include "runtime/types.h"

constexpr int OBJ3D_ROOT_SLOTS = 13;
constexpr int OBJ3D_FILE_SLOT = 1;  // the drawing effect's object file; slot 2's object before any file

// A root: the record and the node inside it; record null when empty.
struct Obj3dRoot {
    const Obj3dRecord* record;
    uint32_t node;
};
extern Obj3dRoot g_obj3dRoots[OBJ3D_ROOT_SLOTS];
extern Obj3dRecord g_obj3dCameraMarker, g_obj3dTestSphere, g_obj3dMorphCube;

constexpr int GALAXY_POINTS = 10000;
extern float g_galaxyPoints[GALAXY_POINTS][3];
extern int32_t g_galaxyCount;

// Loads the built-in objects (any earlier ones are freed first). FALSE when one of slots
// 0..12 or the three helpers does not load; what did load stays loaded until Obj3dFreeBuiltins.
BOOL Obj3dLoadBuiltins();
void Obj3dFreeBuiltins();
// The 10,000 points of the galaxy from the process's rand sequence.
void Obj3dBuildGalaxy();

// Root table slot i (clamped to 0..12); a null record for an empty slot.
Obj3dRoot Obj3dRootAt(int slot);

// Queues slot 0's sphere at a camera-space centre, drawn additively once per bracket (the
// guard is reset by "~3D START"); FALSE when a device call fails.
BOOL Obj3dDrawSphere(float x, float y, float z, float radius);
extern BOOL g_obj3dSphereDrawn;
// Morphs the cube by up to three weights and queues it at a camera-space position and scale.
BOOL Obj3dDrawMorphCube(const float weights[3], const float position[3], float scale);
