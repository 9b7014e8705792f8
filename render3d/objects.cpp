/*
 * Loads the built-in 3D objects into a table of root slots, generates the galaxy's points and
 * draws two helper shapes with additive blending. Loading starts by freeing what an earlier load
 * left, then fills the private records that the public roots point into, so those pointers hold
 * only until the next free. Both drawing functions end in one shared routine that swaps device
 * states and mesh globals, flushes the triangle batch and puts everything back. They need the load
 * to have run first; an object without a root draws nothing and counts as success.
 */
#include "render3d/objects.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "device/state_blocks.h"
#include "platform/crt/crt.h"
#include "platform/diag/trace.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/camera.h"
#include "render3d/mesh.h"
#include "runtime/files.h"
#include "runtime/settings.h"

Obj3dRoot g_obj3dRoots[OBJ3D_ROOT_SLOTS];
Obj3dRecord g_obj3dCameraMarker, g_obj3dTestSphere, g_obj3dMorphCube;
float g_galaxyPoints[GALAXY_POINTS][3];
int32_t g_galaxyCount;
BOOL g_obj3dSphereDrawn;

namespace {

// The files of slots 0 and 2..12 below PROG\ (slot 1 has none; slots 10..12 take the
// letters X, Y, Z).
const char* const kSlotFiles[OBJ3D_ROOT_SLOTS] = {
    "obj\\belso2\\gomb6lap_gorb_jo.cbo", nullptr, "obj\\belso2\\kugli2.cbj", "obj\\belso2\\bolygo0_jo.cbo",
    "obj\\belso2\\kerettest.cbj", "obj\\belso2\\belso2_jo.cbo", "obj\\belso2\\globusz.cbj",
    "obj\\belso2\\csiga3_1v.cbj", "obj\\belso2\\zbetu_lap.cbo", "obj\\belso2\\zbetu.cbo", "obj\\lap_X.cbo",
    "obj\\lap_Y.cbo", "obj\\lap_Z.cbo"};

// Owns the loaded slot objects; g_obj3dRoots only points into it.
Obj3dRecord g_slotRecords[OBJ3D_ROOT_SLOTS];

BOOL Load(const char* name, Obj3dRecord* r) {
    char path[PATH_SIZE];
    PathJoin(path, g_progPath, name);
    if (Obj3dLoad(path, kObj3dKindObjects, 4, r)) return TRUE;
    Trace("3D start-up: %s does not load", path);
    return FALSE;
}

}  // namespace

void Obj3dFreeBuiltins() {
    for (Obj3dRecord& r : g_slotRecords) Obj3dFree(&r);
    Obj3dFree(&g_obj3dCameraMarker);
    Obj3dFree(&g_obj3dTestSphere);
    Obj3dFree(&g_obj3dMorphCube);
    // The roots point into the records just freed, so they are nulled too. Slot 1 shares slot 2's
    // record, which is why freeing goes through the records and not the roots.
    for (Obj3dRoot& r : g_obj3dRoots) r = Obj3dRoot{nullptr, 0};
}

BOOL Obj3dLoadBuiltins() {
    Obj3dFreeBuiltins();
    BOOL ok = TRUE;
    // A failed slot keeps its null root and the loop goes on, so one run traces every file that
    // does not load.
    for (int i = 0; i < OBJ3D_ROOT_SLOTS; ++i) {
        if (!kSlotFiles[i]) continue;
        if (Load(kSlotFiles[i], &g_slotRecords[i]))
            g_obj3dRoots[i] = Obj3dRoot{&g_slotRecords[i], 0};
        else
            ok = FALSE;
    }
    // Must follow the loop, which fills slot 2; if that failed, slot 1 is empty as well.
    g_obj3dRoots[OBJ3D_FILE_SLOT] = g_obj3dRoots[2];
    // The helpers are drawn too (the navigation marker, the sphere display, the morph cube):
    // a missing one fails the start-up like a missing root.
    ok = Load("obj\\kameratest.cbj", &g_obj3dCameraMarker) && ok;
    // Load stands before && so that it still runs after an earlier failure.
    ok = Load("obj\\gomb.cbj", &g_obj3dTestSphere) && ok;
    ok = Load("obj\\kocka4v.cbo", &g_obj3dMorphCube) && ok;
    return ok;
}

Obj3dRoot Obj3dRootAt(int slot) {
    if (slot < 0) slot = 0;
    if (slot >= OBJ3D_ROOT_SLOTS) slot = OBJ3D_ROOT_SLOTS - 1;
    return g_obj3dRoots[slot];
}

void Obj3dBuildGalaxy() {
    const int round = std::fegetround();
    // Fixes the rounding mode so the points do not depend on the caller's; it is put back below.
    std::fesetround(FE_TONEAREST);
    auto u = [] { return float(crt::rand()) / 32767.0f; };
    for (int i = 0; i < GALAXY_POINTS; ++i) {
        // Each point takes four draws in a fixed order: radius, height, angular spread, arm.
        // Reordering them changes the whole galaxy. A draw of 32767 stays just under a quarter
        // turn, so the tangent is large but finite.
        const float r = std::tan(float(crt::rand()) * 3.14159265f / 65536.0f) * 0.3f;
        const float height = (std::acos(1 - 2 * u()) - 1.57075f) * 0.01f / (r * r + 1);
        const float e = (std::acos(1 - 2 * u()) - 1.57075f) * 0.2f;
        // Draws of 0..32767 give k = 0..31. Steps of 0.785 are about an eighth of a turn, so k = 8
        // lands almost on k = 0 and eight arms result; 5 * r winds them into spirals.
        const int k = crt::rand() / 1024;
        const float arm = 0.785f * float(k) + e + 5 * r;
        g_galaxyPoints[i][0] = std::sin(arm) * r * 100;
        g_galaxyPoints[i][1] = height * 100;
        g_galaxyPoints[i][2] = std::cos(arm) * r * 100;
    }
    std::fesetround(round);
    g_galaxyCount = GALAXY_POINTS;
}

namespace {

// Queues a node additively at a camera-space centre and scale with level 15, restoring the
// overhang and the changed states from the device's current block afterwards.
BOOL DrawAdditive(const Obj3dRecord* r, const float c[3], float scale) {
    if (!r || !r->root) return TRUE;
    const RenderStateBlock saved = g_stateCurrent;
    const float overhang = g_gridOverhang;
    RenderStateBlock b = g_stateCurrent;
    b.words[11] = 2;           // stage 0 ALPHAOP SELECTARG1
    b.words[12] = 3;           // of the texture factor
    b.words[4] = 0xFF000000u;  // TEXTUREFACTOR
    b.words[5] = 1;            // ALPHABLENDENABLE
    b.words[6] = 5;            // SRCALPHA
    b.words[7] = 2;            // ONE
    b.words[34] = 0;           // no depth writes
    if (!StateBlockApply(&b)) return FALSE;
    // Without overhang neighbouring grid pieces meet exactly; overlapping strips would be added
    // twice and show as brighter seams.
    g_gridOverhang = 0;
    const float s0 = g_meshScale, i0 = g_meshInvScale;
    g_meshScale = scale;
    g_meshInvScale = scale != 0 ? 1 / scale : 0;
    Xform pose{g_mat3Identity, {c[0], c[1], c[2]}};
    // The pose carries the scale in its rotation; g_meshScale and its inverse let the mesh code
    // scale radii and recover unscaled axes.
    for (float& m : pose.rot.m) m *= scale;
    BOOL ok = Mesh3dDrawNode(r, 0, pose, 15);
    // The flush must come before the states are restored, or the queued triangles would be drawn
    // with the wrong blending.
    ok = Batch3dFlush(&g_batchTris) && ok;
    g_meshScale = s0, g_meshInvScale = i0;
    g_gridOverhang = overhang;
    return StateBlockApply(&saved) && ok;
}

}  // namespace

BOOL Obj3dDrawSphere(float x, float y, float z, float radius) {
    if (g_obj3dSphereDrawn) return TRUE;
    // Set before drawing, so a failed or empty draw also uses up the bracket's one sphere.
    g_obj3dSphereDrawn = TRUE;
    const float c[3] = {x, y, z};
    return DrawAdditive(g_obj3dRoots[0].record, c, radius * std::sqrt(1.0f / 3.0f));
}

BOOL Obj3dDrawMorphCube(const float v[3], const float position[3], float scale) {
    Obj3dRecord& cube = g_obj3dMorphCube;
    if (!cube.root) return TRUE;  // the cube's root is checked like the table's
    const float m = std::fmax(v[0], std::fmax(v[1], v[2]));
    if (m > 0 && cube.keyCount >= 4 && cube.key0) {
        float sum = 0;
        for (int i = 0; i < 3; ++i) {
            // The weights sum to 1 and the largest input gets 0. For v = {2, 1, 0} they are 0, 0.5
            // and 1, leaving -0.5 for key0. When no input is positive the blend is skipped and the
            // cube keeps its current shape.
            g_morphWeights[1 + i] = 1 - v[i] / m;
            g_morphSources[1 + i] = cube.key1 + size_t(i) * cube.valueCount;
            sum += g_morphWeights[1 + i];
        }
        g_morphWeights[0] = 1 - sum;
        g_morphSources[0] = cube.key0;
        g_morphSourceCount = 4;
        MorphBlend(&cube, nullptr);
    }
    return DrawAdditive(&cube, position, scale);
}
