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
#include "platform/diag/trace.h"
#include "render3d/batches.h"
#include "render3d/camera.h"
#include "render3d/mesh.h"
#include "runtime/errors.h"
#include "runtime/saturate.h"

Bracket3dScene g_bracket3dScene = {0, -1, {}, {}, 0.4f, {0, 0, 1},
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

BOOL Record(HRESULT hr) {
    g_d3dResult = hr;
    return hr == D3D_OK ? TRUE : FALSE;
}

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
    if (!g_device) return Record(D3DERR_INVALID_DEVICE);
    return Record(g_device->SetTexture(DWORD(stage), nullptr));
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

}  // namespace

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
    if (!g_device) return Record(D3DERR_INVALID_DEVICE);
    return Record(g_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, v, 4, D3DDP_WAIT));
}

int Fx3dStart(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    for (int i = 0; i < START_PARAMS; ++i)
        if (!e->params[i]) return FALSE;
    if (g_bracketEnd) ReadEndSettings(g_bracketEnd);
    g_curEffect = e;
    Bracket3dScene& s = g_bracket3dScene;

    s.cubeMode = SatTrunc(Value(e, P_ENVMAP) * 6 + 0.5f);
    if (s.cubeMode != 0) {
        // The cube-map faces and their compose come with the sky sphere; until then a cube
        // bracket renders its normal view.
        TraceNotBuilt("cube-map faces of the 3D bracket");
        s.cubeMode = 0;
    }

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
    g_bracket3d.target = target;

    // Environment texture: 0 the input, 1..14 the pool's texture table.
    const int envIn = SatRound(Value(e, P_ENV_TEXTURE));
    s.environmentTexture = envIn <= 0 ? e->inputs[0] : TexturePoolEntry(envIn);
    g_envChain[0] = s.environmentTexture;

    if (!D3DSetTarget(target)) return FALSE;
    const float width = g_targetWidth, height = g_targetHeight;

    Mesh3dClearObjectSlots();
    s.diagonal2 = 2 * Value(e, P_DIAGONAL);
    CameraBlock& cam = g_camera;
    cam.farZ = std::pow(10.0f, 6 * Value(e, P_FAR_EXP));
    cam.focalNum = 0.5f;
    cam.width = width;
    cam.height = height;
    cam.centreX = width / 2;
    cam.centreY = height / 2;

    // Camera pose: built like any local object, then its y axis becomes the view direction.
    const ParamRecord* pose = e->params[P_CAM_POSE];
    Pose p{{pose->current[0], pose->current[1], pose->current[2]}, {pose->current[3], pose->current[4], pose->current[5]}};
    const RotVec r2{e->state[0].f, e->state[1].f, e->state[2].f};
    XformBuild(&s.cameraPose, e->params[P_CAM_WORLD]->base, p, pose->scale, pose->base, r2, Value(e, P_POS_EXP) - 3);
    float* m = s.cameraPose.rot.m;
    const float row1[3] = {m[3], m[4], m[5]};
    for (int i = 0; i < 3; ++i) {
        m[3 + i] = -m[6 + i];
        m[6 + i] = row1[i];
    }
    cam.nearZ = cam.farZ * std::pow(10.0f, -6 * Value(e, P_NEAR_EXP));
    cam.focalDen = s.diagonal2 / width;
    g_shade3d.fogStart = cam.farZ * Value(e, P_FOG_MIN);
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
    if (!StateBlockApply(&block) || !Record(g_device->SetRenderState(kZFunc, D3DCMP_LESSEQUAL))) return FALSE;
    if (SatRound(Value(e, P_CLEAR_BB)) == 1) {
        const uint32_t fog = uint32_t(g_shade3d.fogColour[0]) << 16 | uint32_t(g_shade3d.fogColour[1]) << 8 |
                             g_shade3d.fogColour[2];
        if (!Fx3dFillBackground(0, fog, width, height, 0)) return FALSE;
    }
    block = g_stateNext;
    block.words[33] = 1;  // ZENABLE
    if (!StateBlockApply(&block) || !Record(g_device->SetRenderState(kZFunc, D3DCMP_LESS)) ||
        !D3DClear(D3DCLEAR_ZBUFFER, 0))
        return FALSE;
    if (!Bracket3dFlushAll()) return FALSE;
    return D3DEndScene();
}

int Fx3dEnd(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    Mesh3dClearObjectSlots();
    g_stateNext = g_stateDefault;
    const int target = g_bracket3d.target;
    // The list asked for its output in e->output: the picture goes there when it is elsewhere.
    if (target != SURF_NONE && e->output != target && e->output != SURF_NONE && TexIsLive(target) &&
        (e->output == SURF_BACK || TexIsLive(e->output))) {
        if (!TexDrawQuad(target, e->output, 0xFFFFFFFF, 0)) return FALSE;
        return TRUE;
    }
    e->output = target;
    return TRUE;
}
