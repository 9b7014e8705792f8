#include "render3d/bracket.h"

#include <cmath>
#include <cstring>

#include "device/d3d_device.h"
#include "device/quad_draw.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/param.h"
#include "engine/render_targets.h"
#include "engine/show_hooks.h"
#include "render3d/batches.h"
#include "render3d/camera.h"
#include "render3d/effects3d.h"
#include "render3d/mesh.h"
#include "render3d/mesh_layout.h"
#include "render3d/navigation.h"
#include "render3d/objects.h"
#include "runtime/errors.h"
#include "runtime/saturate.h"

Bracket3dScene g_bracket3dScene = {0, -1, -1, {}, {}, 0.4f, {0, 0, 1},
                                   {3.5f, 0, 1, 1, 1, 0, 0, 0, 0, 4, 10, 1000, 0}};

namespace {

enum StartParam {
    P_CAM_WORLD = 0, P_CAM_POSE, P_POS_EXP, P_FOG_COLOUR, P_LIGHT_COLOUR, P_LIGHT_AMBIENT, P_FOG_MIN, P_LIGHT_DIR,
    P_DIAGONAL, P_NEAR_EXP, P_FAR_EXP, P_ENVMAP, P_ENV_TEXTURE, P_CLEAR_BB, START_PARAMS
};
enum EndParam {
    E_OVERHANG = 0, E_NORMAL_MODE, E_UW_SIZE, E_LOD, E_SCREEN, E_TEST_SPHERES, E_IFS_SPHERES, E_IFS_TEST,
    E_TRIANGLE_TEST, E_SPLIT, E_LIMITS, E_FLOOR, END_PARAMS
};

constexpr DWORD kZFunc = 23;  // the depth compare, kept outside the state blocks

// The rotation of each cube face (turns).
const RotVec kFaceRotations[6] = {{0, 0.5f, 0}, {0, 0.25f, 0}, {0, -0.25f, 0}, {0.25f, 0, 0}, {-0.25f, 0, 0}, {0, 0, 0}};

float Value(const EffectInstance* e, int i, int k = 0) {
    const ParamRecord* p = e->params[i];
    return p ? p->current[k] : 0.0f;
}

void ReadEndSettings(const EffectInstance* e) {
    for (int i = 0; i < END_PARAMS; ++i)
        if (!e->params[i]) return;
    Bracket3dEndSettings& s = g_bracket3dScene.end;
    s.overhang = 10 * Value(e, E_OVERHANG);
    s.normalMode = SatTrunc(Value(e, E_NORMAL_MODE));
    s.uwSize = 5 * Value(e, E_UW_SIZE);
    s.lodMul = std::exp2(4 * Value(e, E_LOD));
    s.screenMul = std::exp2(3 * Value(e, E_SCREEN));
    s.testSpheres = SatRound(Value(e, E_TEST_SPHERES));
    s.ifsSpheres = SatRound(Value(e, E_IFS_SPHERES));
    s.ifsTestSpheres = SatRound(Value(e, E_IFS_TEST));
    s.triangleTest = SatRound(Value(e, E_TRIANGLE_TEST));
    s.splitRatio = 2 * std::exp2(Value(e, E_SPLIT));
    const float x = Value(e, E_LIMITS);
    s.depthLimit = SatTrunc(10 - 8 * x);
    s.pieceLimit = SatTrunc(1000 * std::exp2(-4 * x));
    const float v = Value(e, E_FLOOR);
    s.distanceFloor = v * std::exp2(3 * v);
    g_gridOverhangKept = s.overhang;
    g_lodFocalMul = s.lodMul;
    g_screenFocalMul = s.screenMul;
    g_meshDistanceFloor = s.distanceFloor;
}

BOOL BindInput(int stage, int id) {
    if (id >= 0 && TexIsLive(id)) return D3DSetTextureMip(stage, id, 0);
    if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
    return D3DRecord(g_device->SetTexture(DWORD(stage), nullptr));
}

uint8_t Channel(float v) { return uint8_t(SatTruncClamp(255 * v, 0, 255)); }

void Normalise(float v[3]) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0)
        for (int i = 0; i < 3; ++i) v[i] /= len;
}

// "EnvTextIn" 1..10: the source-slot textures; 11..14: the first four remember targets.
int TexturePoolEntry(int e) {
    if (e >= 1 && e <= 10) return g_slotTextures[e - 1];
    if (e >= 11 && e <= 14) return g_rememberTargets[e - 11];
    return -1;
}

// The sky of a cube face: the sphere of slot 0 around the eye, scaled by sqrt(near x far),
// turned with the world and textured with the soft spot. It is drawn at once, before the
// depth clear, so that everything the bracket draws later lies in front of it.
BOOL DrawSkySphere(const Xform& view) {
    const Obj3dRoot sphere = g_obj3dRoots[0];
    const float radius = std::sqrt(g_camera.nearZ * g_camera.farZ);
    const float fogStart = g_shade3d.fogStart;
    const float u0 = g_meshUOffset, v0 = g_meshVOffset, us = g_meshUScale, vs = g_meshVScale;
    const float s0 = g_meshScale, i0 = g_meshInvScale;
    if (g_texSpot >= 0 && TexIsLive(g_texSpot) && !D3DSetTextureMip(0, g_texSpot, 0)) return FALSE;
    g_shade3d.fogStart = g_camera.farZ;  // the sky lies inside the far distance: no fog on it
    if (!Batch3dSetShading(1, 0)) return FALSE;
    g_meshUOffset = g_meshVOffset = 0;
    g_meshUScale = g_meshVScale = 0.5f;
    g_meshScale = radius;
    g_meshInvScale = radius > 0 ? 1 / radius : 0;
    Xform pose{view.rot, {0, 0, 0}};
    for (float& m : pose.rot.m) m *= radius;
    // Seen from its centre the sphere has no distance to choose a detail level by: its fine
    // mesh is drawn whole; a sphere of patches or curves is tessellated as usual.
    const int64_t fine = Obj3dRef(sphere.record, sphere.node + MeshNode::kFinePart);
    BOOL ok = fine != kObj3dNull ? Mesh3dEmitPart(sphere.record, uint32_t(fine), pose, FALSE)
                                 : Mesh3dDrawNode(sphere.record, sphere.node, pose, 15);
    ok = Batch3dFlush(&g_batchTris) && ok;
    g_meshUOffset = u0, g_meshVOffset = v0, g_meshUScale = us, g_meshVScale = vs;
    g_meshScale = s0, g_meshInvScale = i0;
    g_shade3d.fogStart = fogStart;
    return Batch3dSetShading(0, 0) && ok;
}

}  // namespace

BOOL Fx3dHasParams(const EffectInstance* e, int n) {
    for (int i = 0; i < n; ++i)
        if (!e->params[i]) return FALSE;
    return TRUE;
}

BOOL Bracket3dHasTarget() { return g_bracket3d.target != SURF_NONE; }

BOOL Bracket3dFlushAll() {
    return Batch3dFlush(&g_batchPoints) && Batch3dFlush(&g_batchLines) && Batch3dFlush(&g_batchTris);
}

void Fx3dSphereProject(float* u, float* v, const float d[3]) {
    constexpr float kPi = 3.1415f, k = -0.5f, a = kPi * (1 - k) / k, b = k / (2 * kPi * kPi);
    const float rho = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    const float theta = std::atan2(rho, -d[2]);
    if (!(rho > 1e-12f)) {
        *u = theta > kPi / 2 ? 1.0f : 0.5f;
        *v = 0.5f;
        return;
    }
    const float w = theta * (theta + a) * b / rho;
    *u = 0.5f + d[0] * w;
    *v = 0.5f + d[1] * w;
}

BOOL Fx3dFillBackground(uint32_t specular, uint32_t diffuse, float width, float height, float scale) {
    static const float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    Tl3dTex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = Tl3dTex{kCorners[i][0] * width, kCorners[i][1] * height, 0.99f, 0.99f, diffuse, specular,
                           kCorners[i][0] * scale, kCorners[i][1] * scale};
    if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
    return D3DRecord(g_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, v, 4, D3DDP_WAIT));
}

int Fx3dStart(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    if (!Fx3dHasParams(e, START_PARAMS)) return FALSE;
    if (g_bracketEnd) ReadEndSettings(g_bracketEnd);
    g_curEffect = e;
    Bracket3dScene& s = g_bracket3dScene;

    for (int k = 0; k < 8; ++k) g_envChain[1 + k] = g_texMips[k];
    s.cubeMode = SatTruncClamp(Value(e, P_ENVMAP) * 6 + 0.5f, 0, 6);
    if (s.cubeMode != 0 && !TexIsLive(g_envChain[s.cubeMode == 6 ? 3 : 2])) s.cubeMode = 0;

    // Target: the list's output, or the pool's 3D target (which has depth) for anything but
    // the back buffer; the list copies the result on.
    int target = e->output;
    g_bracket3d.target = target;
    g_bracket3d.savedTarget = SURF_NONE;
    if (target == SURF_NONE) return TRUE;
    if (g_stateNext.words[2] != 0 && g_listTarget >= 0) target = g_listTarget;
    if (target != SURF_BACK) {
        g_bracket3d.savedTarget = target;
        target = g_target3d;
    }
    s.cubeSavedTarget = SURF_NONE;
    if (s.cubeMode != 0) {
        s.cubeSavedTarget = target;
        target = g_envChain[s.cubeMode == 6 ? 3 : 2];
    }
    g_bracket3d.target = target;

    // Environment texture: 0 the input, 1..14 the pool's texture table.
    const int envIn = SatRound(Value(e, P_ENV_TEXTURE));
    s.environmentTexture = envIn <= 0 ? e->inputs[0] : TexturePoolEntry(envIn);
    g_envChain[0] = s.environmentTexture;

    if (!D3DSetTarget(target)) return FALSE;
    const float width = g_targetWidth, height = g_targetHeight;

    Mesh3dClearObjectSlots();
    g_obj3dSphereDrawn = FALSE;
    g_obj3dHandOn = g_curve3dHandOn = 0;  // nothing handed on or armed outlives its bracket
    g_meshLandscapeTess = FALSE;
    g_obj3dRoots[OBJ3D_FILE_SLOT] = g_obj3dRoots[2];  // no object file of an earlier bracket outlives it
    s.diagonal2 = 2 * Value(e, P_DIAGONAL);
    CameraBlock& cam = g_camera;
    cam.farZ = std::pow(10.0f, 6 * Value(e, P_FAR_EXP));
    cam.focalNum = 0.5f;
    cam.width = width;
    cam.height = height;
    cam.centreX = width / 2;
    cam.centreY = height / 2;

    // Camera pose: built like any local object. Normal mode: its y axis becomes the view
    // direction. Cube mode: a 90-degree face turned by the face's rotation, the eye moved
    // forward along the pose's z axis.
    const ParamRecord* pose = e->params[P_CAM_POSE];
    Pose p{{pose->current[0], pose->current[1], pose->current[2]}, {pose->current[3], pose->current[4], pose->current[5]}};
    const RotVec r2{e->state[0].f, e->state[1].f, e->state[2].f};
    XformBuild(&s.cameraPose, e->params[P_CAM_WORLD]->base, p, pose->scale, pose->base, r2, Value(e, P_POS_EXP) - 3);
    float* m = s.cameraPose.rot.m;
    if (s.cubeMode == 0) {
        const float row1[3] = {m[3], m[4], m[5]};
        for (int i = 0; i < 3; ++i) {
            m[3 + i] = -m[6 + i];
            m[6 + i] = row1[i];
        }
        cam.nearZ = cam.farZ * std::pow(10.0f, -6 * Value(e, P_NEAR_EXP));
        cam.focalDen = s.diagonal2 / width;
    } else {
        const float forward = cam.farZ * std::pow(10.0f, 6 * (Value(e, P_ENVMAP, 1) - 1));
        for (int i = 0; i < 3; ++i) s.cameraPose.t[i] += forward * m[6 + i];
        cam.nearZ = cam.farZ * std::pow(10.0f, 6 * (Value(e, P_ENVMAP, 2) - 1));
        cam.focalDen = 1 / width;
        Mat3 face;
        Mat3FromRotVec(&face, kFaceRotations[s.cubeMode - 1]);
        Mat3Mul(&s.cameraPose.rot, face, s.cameraPose.rot);
    }
    g_shade3d.fogStart = cam.farZ * Value(e, P_FOG_MIN);
    // While navigating, the bracket looks through the overview camera; the real camera is
    // kept for its marker.
    const Xform realPose = s.cameraPose;
    const bool navigating = s.cubeMode == 0 && Nav3dArmed();
    if (navigating) {
        Nav3dPublish(e, realPose.t, P_CAM_WORLD, P_CAM_POSE, P_POS_EXP);
        const Nav3dState& nav = g_nav3d;
        s.cameraPose = nav.overview;
        cam.farZ += std::sqrt(nav.orbit[0] * nav.orbit[0] + nav.orbit[1] * nav.orbit[1] + nav.orbit[2] * nav.orbit[2]);
        cam.focalDen = nav.focal / width;
        g_shade3d.fogStart = cam.farZ;
    }
    Cam3dSetup(&cam);

    // World to camera: the transposed rotation, the rotated and negated position.
    Xform& view = s.viewXform;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) view.rot.m[3 * r + c] = m[3 * c + r];
    Mat3MulVec(view.t, s.cameraPose.t, view.rot);
    for (float& t : view.t) t = -t;
    g_meshCameraPose = s.cameraPose;

    float light[3] = {Value(e, P_LIGHT_DIR, 0), Value(e, P_LIGHT_DIR, 1), Value(e, P_LIGHT_DIR, 2)};
    Normalise(light);
    Mat3MulVec(s.lightDirCamera, light, view.rot);
    std::memcpy(g_shade3d.lightDir, s.lightDirCamera, sizeof s.lightDirCamera);
    for (int c = 0; c < 3; ++c) {
        g_shade3d.fogColour[c] = Channel(Value(e, P_FOG_COLOUR, c));
        g_shade3d.lightColour[c] = Channel(Value(e, P_LIGHT_COLOUR, c));
    }
    g_shade3d.ambient = Value(e, P_LIGHT_AMBIENT);
    if (!Batch3dSetShading(0, 0)) return FALSE;

    if (!D3DBeginScene() || !BindInput(0, e->inputs[0]) || !BindInput(1, -1)) return FALSE;
    RenderStateBlock block = g_stateDefault;
    block.words[32] = 0;  // LASTPIXEL
    block.words[3] = 1;   // SPECULARENABLE: the fog colour arrives as specular
    if (!StateBlockApply(&block) || !D3DRecord(g_device->SetRenderState(kZFunc, D3DCMP_LESSEQUAL))) return FALSE;
    // A cube face shows the sky sphere; without the sphere object the fog colour fills it,
    // so that the face never keeps stale pixels.
    const BOOL sky = s.cubeMode != 0 && g_obj3dRoots[0].record && g_obj3dRoots[0].record->root;
    if (sky && !DrawSkySphere(view)) return FALSE;
    if ((s.cubeMode != 0 && !sky) || (s.cubeMode == 0 && SatRound(Value(e, P_CLEAR_BB)) == 1)) {
        const uint32_t fog = uint32_t(g_shade3d.fogColour[0]) << 16 | uint32_t(g_shade3d.fogColour[1]) << 8 |
                             g_shade3d.fogColour[2];
        if (!Fx3dFillBackground(0, fog, width, height, 0)) return FALSE;
    }
    block = g_stateNext;
    block.words[33] = 1;  // ZENABLE
    if (!StateBlockApply(&block) || !D3DRecord(g_device->SetRenderState(kZFunc, D3DCMP_LESS)) ||
        !D3DClear(D3DCLEAR_ZBUFFER, 0))
        return FALSE;
    if (navigating && !Nav3dHides(e) && !Fx3dDrawCamMarker(width, height, realPose)) return FALSE;
    if (!Bracket3dFlushAll()) return FALSE;
    return D3DEndScene();
}

namespace {

// Four screen points (fractions of the target) and their texture coordinates, one strip.
BOOL DrawQuad2d(const float p[4][2], const float t[4][2]) {
    Tl3dTex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = Tl3dTex{g_targetWidth * p[i][0], g_targetHeight * p[i][1], 0.9f, 1 / 0.9f, 0xFFFFFF, 0, t[i][0], t[i][1]};
    if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
    return D3DBeginScene() &&
           D3DRecord(g_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, v, 4, D3DDP_WAIT | D3DDP_DONOTCLIP)) &&
           D3DEndScene();
}

void FacePoint(float out[2], const Mat3& r, float s, float t) {
    const float d[3] = {2 * s - 1, 2 * t - 1, 1};
    float w[3];
    Mat3MulVec(w, d, r);
    Fx3dSphereProject(&out[0], &out[1], w);
}

}  // namespace

BOOL Fx3dEndCompose() {
    Bracket3dScene& sc = g_bracket3dScene;
    const int env = g_rememberTargets[0];
    if (!TexIsLive(env)) return TRUE;  // nowhere to compose into: the face stays as it is
    g_envChain[0] = env;
    if (!D3DSetTarget(env)) return FALSE;
    RenderStateBlock block = g_stateDefault;
    block.words[8] = D3DTOP_SELECTARG1;
    block.words[17] = D3DTADDRESS_MIRROR;
    block.words[3] = 0;   // SPECULARENABLE
    block.words[33] = 0;  // ZENABLE
    if (!StateBlockApply(&block) || !BindInput(0, g_bracket3d.target) || !BindInput(1, -1)) return FALSE;
    Mat3 r;
    Mat3FromRotVec(&r, kFaceRotations[sc.cubeMode - 1]);
    if (sc.cubeMode != 6) {
        float grid[9][9][2];
        for (int j = 0; j < 9; ++j)
            for (int i = 0; i < 9; ++i) FacePoint(grid[j][i], r, i * 0.125f, j * 0.125f);
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                const float p[4][2] = {{grid[j][i][0], grid[j][i][1]}, {grid[j][i + 1][0], grid[j][i + 1][1]},
                                       {grid[j + 1][i][0], grid[j + 1][i][1]},
                                       {grid[j + 1][i + 1][0], grid[j + 1][i + 1][1]}};
                const float t[4][2] = {{i * 0.125f, j * 0.125f}, {(i + 1) * 0.125f, j * 0.125f},
                                       {i * 0.125f, (j + 1) * 0.125f}, {(i + 1) * 0.125f, (j + 1) * 0.125f}};
                if (!DrawQuad2d(p, t)) return FALSE;
            }
    } else {
        // The face behind: its border, pushed out to the rim of the fisheye.
        float border[17][2];
        for (int k = 0; k <= 16; ++k) {
            const int edge = (k / 4) % 4, step = k % 4;
            const float a = step * 0.25f;
            const float b[4][2] = {{1, a}, {1 - a, 1}, {0, 1 - a}, {a, 0}};
            border[k][0] = k == 16 ? 1 : b[edge][0];
            border[k][1] = k == 16 ? 0 : b[edge][1];
        }
        for (int k = 0; k < 16; ++k) {
            float p0[2], p1[2], q0[2], q1[2];
            FacePoint(p0, r, border[k][0], border[k][1]);
            FacePoint(p1, r, border[k + 1][0], border[k + 1][1]);
            auto pushOut = [](const float from[2], float to[2]) {
                const float dx = from[0] - 0.5f, dy = from[1] - 0.5f;
                const float len = std::sqrt(dx * dx + dy * dy);
                const float scale = len > 0 ? 0.51f / len : 0;
                to[0] = 0.5f + dx * scale;
                to[1] = 0.5f + dy * scale;
            };
            pushOut(p0, q0);
            pushOut(p1, q1);
            const float p[4][2] = {{p0[0], p0[1]}, {p1[0], p1[1]}, {q0[0], q0[1]}, {q1[0], q1[1]}};
            const float t[4][2] = {{border[k][0], border[k][1]}, {border[k + 1][0], border[k + 1][1]}, {0, 0}, {0, 0}};
            if (!DrawQuad2d(p, t)) return FALSE;
        }
    }
    return TexDrawQuad(env, sc.cubeSavedTarget, 0xFFFFFF, 0);
}

int Fx3dEnd(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    Mesh3dClearObjectSlots();
    int result = g_bracket3d.target;
    if (g_bracket3dScene.cubeMode != 0 && result != SURF_NONE) {
        if (!Fx3dEndCompose()) return FALSE;
        result = g_bracket3dScene.cubeSavedTarget;
        g_bracket3dScene.cubeMode = 0;
    }
    g_stateNext = g_stateDefault;
    // The list asked for its output in e->output: the picture goes there when it is elsewhere.
    if (result != SURF_NONE && e->output != result && e->output != SURF_NONE && TexIsLive(result) &&
        (e->output == SURF_BACK || TexIsLive(e->output))) {
        return TexDrawQuad(result, e->output, 0xFFFFFFFF, 0);
    }
    e->output = result;
    return TRUE;
}
