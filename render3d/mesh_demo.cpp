// The demonstration mesh (see mesh_demo.h).
#include "render3d/mesh_demo.h"

#include <cmath>

#include "device/d3d_device.h"
#include "engine/effect_types.h"
#include "engine/render_targets.h"
#include "platform/diag/trace.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/mesh.h"
#include "runtime/files.h"
#include "runtime/settings.h"

namespace {

Obj3dRecord g_torus;
// Set only after a successful load, so a failed load is tried again on the next run, and the free
// function clears it so that a later run loads anew.
bool g_torusLoaded = false;

BOOL LoadTorus() {
    if (g_torusLoaded) return TRUE;
    char path[PATH_SIZE];
    PathJoin(path, g_progPath, "obj\\belso2\\kugli2.cbj");
    if (!Obj3dLoad(path, kObj3dKindObjects, 4, &g_torus)) {
        Trace("demo mesh: %s does not load", path);
        return FALSE;
    }
    g_torusLoaded = true;
    return TRUE;
}

}  // namespace

int Fx3dDemoMesh(int mode, EffectInstance* e) {
    if (mode == MODE_SHUTDOWN) return TRUE;
    if (mode != MODE_RUN || !e || !Bracket3dHasTarget()) return TRUE;
    if (!LoadTorus()) return FALSE;
    // Turning about two axes; the distance swings between 20 and 220 (the torus is 56 in
    // radius), so that it passes through the near plane once a cycle.
    const float t = g_frameTime;
    Mat3 a, b;
    Mat3FromAngles(&a, 0.11f * t, 0.07f * t, 0.0f);
    Mat3FromAngles(&b, 0.0f, 0.0f, 0.2f);  // turns
    Xform pose;
    Mat3Mul(&pose.rot, a, b);
    // At t = 0 the cosine is 1 and the distance 20; at t = 2 pi it is -1 and the distance 220. A
    // full swing takes 4 pi, about 12.6 units of frame time.
    pose.t[0] = 0, pose.t[1] = 0, pose.t[2] = 120 - 100 * std::cos(0.5f * t);
    // The mesh code reads these globals instead of parameters, so they are set before the draw,
    // whatever an earlier mesh left in them. The pose is unscaled, hence 1 for both.
    g_meshScale = g_meshInvScale = 1;
    g_meshUOffset = g_meshVOffset = 0;
    g_meshUScale = g_meshVScale = 1;
    if (!D3DBeginScene()) return FALSE;
    const int texture = g_slotTextures[0];
    if (texture >= 0 && !D3DSetTextureMip(0, texture, 0)) return FALSE;
    if (!Batch3dSetShading(1, 0.6f)) return FALSE;  // lit, MODULATE2X
    BOOL ok = Mesh3dDrawNode(&g_torus, 0, pose, MESH_LEVEL_TEST);
    // The flush stands left of &&, so it runs even when the node draw failed; the scene end below
    // is ordered the same way.
    ok = Bracket3dFlushAll() && ok;
    return D3DEndScene() && ok;
}

void Fx3dDemoMeshFree() {
    if (g_torusLoaded) Obj3dFree(&g_torus);
    g_torusLoaded = false;
}
