// "~3D_OBJECT": a root-table object or the object file, once or once per element of the
// array pipe on its pose, or handed on to the next generator.
#include <cmath>
#include <initializer_list>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "engine/texture_sources.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/effects3d.h"
#include "render3d/mesh.h"
#include "render3d/navigation.h"
#include "runtime/saturate.h"

// One shared context carries an object from its effect parameters to the mesh drawer. Fx3dObject
// fills it for element 0, through Fx3dObjectXform for pose, scale and texture mapping, and then
// either draws from it or leaves it filled with g_obj3dHandOn set. In the second case a later
// generator calls Fx3dDrawObject with poses of its own, so the context has to outlive the effect's
// run. Fx3dDrawObject trusts what it finds there, and the first draw of a run sets the device
// state that the later copies reuse.
Obj3dContext g_obj3dContext;
int g_obj3dHandOn;
int32_t g_obj3dDrawCount;

namespace {

// The order is the index into e->params, and OBJECT_PARAMS is the count checked by Fx3dHasParams
// before any slot is read.
enum ObjectParam {
    O_FILE = 0, O_SELECT, O_POS, O_POSE, O_POS_EXP, O_SIZE, O_SHADING, O_TEXTURE, O_UV_ZOOM, O_UV_POS, O_MIRROR,
    O_STRENGTH, O_DRAW, OBJECT_PARAMS
};

// A missing parameter or a non-finite value reads as 0, so one bad input cannot spread through the
// pose and scale arithmetic.
float Value(const EffectInstance* e, int i, int k = 0) {
    const ParamRecord* p = e->params[i];
    const float v = p ? p->current[k] : 0.0f;
    return std::isfinite(v) ? v : 0.0f;
}

// Applies inner first, then outer: inner's translation is turned by outer and then shifted. The
// local result lets out be the same object as either input.
void Compose(Xform* out, const Xform& inner, const Xform& outer) {
    Xform r;
    Mat3Mul(&r.rot, inner.rot, outer.rot);
    Mat3MulVec(r.t, inner.t, outer.rot);
    for (int i = 0; i < 3; ++i) r.t[i] += outer.t[i];
    *out = r;
}

// The root of the file selected in the file-list parameter, or slot 2's when none is loaded.
Obj3dRoot FileRoot(const EffectInstance* e) {
    const ParamRecord* p = e->params[O_FILE];
    if (p && p->fileSlots) {
        // Clamping makes an out-of-range selector pick the first or last file slot instead of
        // indexing past the array.
        const int k = SatTruncClamp(Value(e, O_FILE), 0, FILE_SLOT_COUNT - 1);
        const Obj3dRecord& f = p->fileSlots->files[k];
        if (f.root) return Obj3dRoot{&f, 0};
    }
    return g_obj3dRoots[2];
}

// Elements of the array pipe linked to parameter i; 1 when it is unlinked or no array.
int ArrayCount(const EffectInstance* e, int i) {
    const ParamRecord* p = e->params[i];
    if (!p || p->sourcePipe < 0 || p->sourcePipe >= PIPE_TABLE_SIZE) return 1;
    const PipeInstance& P = g_pipes[p->sourcePipe];
    return P.type >= 0 && P.values && P.count > 1 ? P.count : 1;
}

}  // namespace

// The local frame of a 3D effect's position (parameter pos) and pose (pose), scaled by s,
// then carried into camera space.
void Fx3dPoseXform(EffectInstance* e, int pos, int pose, int posExp, float s, Xform* world, Xform* camera) {
    // The caller must have run ParamUpdate on the pose parameter, since its six current values are
    // read here as they stand.
    const ParamRecord* q = e->params[pose];
    Pose p{{q->current[0], q->current[1], q->current[2]}, {q->current[3], q->current[4], q->current[5]}};
    const RotVec r2{e->state[0].f, e->state[1].f, e->state[2].f};
    XformBuild(world, e->params[pos]->base, p, q->scale, q->base, r2, Value(e, posExp) - 3);
    // Scaling the rotation and not the translation resizes the object without moving it.
    for (float& m : world->rot.m) m *= s;
    Compose(camera, *world, g_bracket3dScene.viewXform);
}

// Works on the element in g_paramElement, which the caller sets first; the array loop calls this
// again for each copy.
void Fx3dObjectXform(EffectInstance* e) {
    Obj3dContext& c = g_obj3dContext;
    for (int i : {O_POSE, O_SIZE, O_TEXTURE}) ParamUpdate(e->params[i]);
    // The size is a power of ten: 0 gives 1, 1 gives 1000 and -1 gives 0.001.
    c.scale = std::pow(10.0f, 3 * Value(e, O_SIZE));
    if (!std::isfinite(c.scale) || Nav3dHides(e)) c.scale = 0;  // a steered object blinks
    Fx3dPoseXform(e, O_POS, O_POSE, O_POS_EXP, c.scale, &c.worldPose, &c.cameraPose);
    c.texture = SourceResolve(SatTrunc(Value(e, O_TEXTURE) + 0.5f), e->inputs[0]);
    float aspect = 1;
    if (c.texture >= 0 && c.texture < TEX_SLOTS && TexIsLive(c.texture) && g_tex[c.texture].aspect > 0)
        aspect = g_tex[c.texture].aspect;
    // With aspect 2, a is 0.5: the v scale halves and v starts at 0.25, which centres a band of
    // 0.5 in the texture.
    const float a = 1 / aspect;
    c.su = 8 * Value(e, O_UV_ZOOM, 0);
    c.sv = 8 * a * Value(e, O_UV_ZOOM, 1);
    c.uOffset = 8 * Value(e, O_UV_POS, 0);
    c.vOffset = 8 * Value(e, O_UV_POS, 1) + 0.5f - a / 2;
}

// Mode 0 uses the context's camera pose, 1 applies pose before it, 2 applies pose after the
// object's world pose, and the rest take pose as the finished camera pose. Having no object counts
// as success.
BOOL Fx3dDrawObject(int mode, const Xform& pose, float factor, BOOL first) {
    const Obj3dContext& c = g_obj3dContext;
    if (!c.node.record || !c.node.record->root) return TRUE;
    if (first) {
        if (c.texture >= 0 && TexIsLive(c.texture) && !D3DSetTextureMip(0, c.texture, 0)) return FALSE;
        RenderStateBlock b = g_stateNext;
        b.words[33] = 1;  // ZENABLE
        b.words[32] = 0;  // LASTPIXEL
        b.words[17] = c.mirror ? 2 : 1;  // stage 0 ADDRESS: MIRROR or WRAP
        if (!StateBlockApply(&b) || !Batch3dSetShading(c.shadingMode, c.shadingStrength)) return FALSE;
        g_meshUScale = c.su, g_meshVScale = c.sv;
        g_meshUOffset = c.uOffset, g_meshVOffset = c.vOffset;
    }
    float s = c.scale;
    Xform at;
    switch (mode) {
        case 0: at = c.cameraPose; break;
        case 1: Compose(&at, pose, c.cameraPose); break;
        case 2: Compose(&at, c.worldPose, pose); break;
        default: at = pose; break;
    }
    // The context's scale already covers mode 0; poses from outside may bring a further factor,
    // which the mesh scale must include.
    if (mode != 0) s *= factor;
    g_meshScale = s;
    g_meshInvScale = s != 0 && std::isfinite(s) ? 1 / s : 0;
    ++g_obj3dDrawCount;
    const BOOL ok = Mesh3dDrawNode(c.node.record, c.node.node, at, MESH_LEVEL_TEST);
    g_meshScale = g_meshInvScale = 1;
    // An array still needs the landscape flag for its remaining copies, so Fx3dObject clears it
    // after the loop.
    if (!c.array) g_meshLandscapeTess = FALSE;
    return ok;
}

int Fx3dObject(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    if (!Fx3dHasParams(e, OBJECT_PARAMS)) return FALSE;
    if (!Bracket3dHasTarget()) return TRUE;
    if (!D3DBeginScene()) return FALSE;
    Obj3dContext& c = g_obj3dContext;
    const int copies = ArrayCount(e, O_POSE);
    c.array = copies > 1;
    const int32_t savedElement = g_paramElement;
    g_paramElement = 0;
    // Runs even when the object is handed on, because the generator reads the poses and mapping
    // from the context.
    Fx3dObjectXform(e);
    Nav3dPublish(e, c.worldPose.t, O_POS, O_POSE, O_POS_EXP);
    // The file slot is filled before the lookup below, which may select that very slot.
    g_obj3dRoots[OBJ3D_FILE_SLOT] = FileRoot(e);
    c.node = Obj3dRootAt(SatTrunc(Value(e, O_SELECT) + 0.5f));
    c.shadingMode = SatTrunc(Value(e, O_SHADING));
    c.shadingStrength = Value(e, O_STRENGTH);
    c.mirror = SatRound(Value(e, O_MIRROR)) == 1;
    BOOL ok = TRUE;
    if (SatRound(Value(e, O_DRAW, 0)) == 0) {
        if (SatRound(Value(e, O_DRAW, 1)) == 1) g_meshArmedSlot = 1;
        const Xform none{};
        ok = Fx3dDrawObject(0, none, 1.0f, TRUE);
        for (int i = 1; ok && i < copies; ++i) {
            g_paramElement = i;
            ParamUpdate(e->params[O_FILE]);
            g_obj3dRoots[OBJ3D_FILE_SLOT] = FileRoot(e);
            Fx3dObjectXform(e);
            ok = Fx3dDrawObject(0, none, 1.0f, FALSE);
        }
        if (c.array) g_meshLandscapeTess = FALSE;
        g_obj3dHandOn = 0;
    } else {
        g_obj3dHandOn = 1;
    }
    g_paramElement = savedElement;
    // The flush stands left of ok, so it runs after a failed draw too.
    ok = Bracket3dFlushAll() && ok;
    return D3DEndScene() && ok;
}
