/*
 * Steers one bound effect instance by keyboard and mouse while an overview camera orbits it.
 * Binding selects the instance; when it runs it publishes its position and the numbers of the
 * parameters to steer, and the next key step reads those, moves the values or the camera, and
 * swaps between modes 1 and 2, the second of which hides the instance. All of this meets in
 * g_nav3d, with two step counters telling whether a publication is still fresh. The last function
 * draws a camera-shaped marker mesh at a given pose.
 */
#include "render3d/navigation.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "device/input.h"
#include "device/state_blocks.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/param.h"
#include "engine/show_hooks.h"
#include "pipes/pipe_inputs.h"
#include "platform/diag/trace.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/effects3d.h"
#include "render3d/generators.h"
#include "render3d/ifs.h"
#include "render3d/mesh.h"
#include "render3d/objects.h"
#include "runtime/settings.h"

Nav3dState g_nav3d;
Nav3dGuiHooks g_nav3dGui;

namespace {

// A publication older than this many navigation steps means the instance no longer runs (a
// generator hidden in mode 2 skips every second frame).
constexpr unsigned kFreshSteps = 2;
// s_step starts at 1 because a published step of 0 means that nothing has been published since the
// last bind, reset or switch-off.
unsigned s_step = 1, s_publishedStep = 0;

// The steered instance's values, resolved from the live effect table every time: null when
// the instance or one of its parameters is gone or did not run lately.
struct Steered {
    EffectInstance* e;
    float *pos, *pose, *exponent;
};
// Pointers lead straight into the live parameters, so they are fetched again for each use and not
// kept. A publication from step 7 still counts at step 9 and is refused at step 10.
Steered Resolve() {
    const Nav3dState& n = g_nav3d;
    Steered s{nullptr, nullptr, nullptr, nullptr};
    if (n.boundEffect < 0 || !EffectIsLive(n.boundEffect)) return s;
    EffectInstance& e = g_effects[n.boundEffect];
    // The type check catches a table slot that now holds a different kind of effect. The unsigned
    // difference stays right when the counter wraps.
    if (e.type != n.boundType || s_publishedStep == 0 || s_step - s_publishedStep > kFreshSteps) return s;
    const Nav3dPublished& p = n.published;
    for (int i : {p.posParam, p.poseParam, p.expParam})
        if (i < 0 || i >= EFFECT_PARAM_MAX || !e.params[i]) return s;
    s = Steered{&e, e.params[p.posParam]->base, e.params[p.poseParam]->base, e.params[p.expParam]->base};
    return s;
}

bool Key(int code) { return g_keyDown[code & 0xFF] != 0; }

// A press among the key events read since the last step: a tap released within one frame
// leaves the held table clear again.
bool Pressed(int code) {
    const int count = std::clamp(g_keyEventCount, 0, INPUT_EVENT_MAX);
    // Bit 0x80 of the event data marks a press in DirectInput; releases are passed over.
    for (int i = 0; i < count; ++i)
        if (static_cast<int>(g_keyEvents[i].dwOfs & 0xFF) == code && (g_keyEvents[i].dwData & 0x80)) return true;
    return false;
}

void AddRow(float* v, const float* row, float k) {
    for (int i = 0; i < 3; ++i) v[i] += k * row[i];
}

// The orbit: the overview stands `distance` behind the steered instance along its view axis.
void Orbit() {
    Nav3dState& n = g_nav3d;
    const float* row2 = &n.overview.rot.m[6];
    for (int i = 0; i < 3; ++i) {
        n.orbit[i] = row2[i] * n.distance;
        n.overview.t[i] = n.recorded[i] - n.orbit[i];
    }
}

// The overview's rows become R x rows: a turn about the overview's own axis.
void Turn(int axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Mat3 R;
    switch (axis) {
        case 0: R = Mat3{{1, 0, 0, 0, c, s, 0, -s, c}}; break;
        case 1: R = Mat3{{c, 0, -s, 0, 1, 0, s, 0, c}}; break;
        default: R = Mat3{{c, s, 0, -s, c, 0, 0, 0, 1}}; break;
    }
    // R is the left factor, which mixes the rows with each other; as the right factor it would
    // turn about the world's axes.
    Mat3Mul(&g_nav3d.overview.rot, R, g_nav3d.overview.rot);
}

}  // namespace

void Nav3dReset() {
    Nav3dState& n = g_nav3d;
    n = Nav3dState{};
    n.boundEffect = -1;
    n.boundType = -1;
    // A half turn about x: the second and third axes start reversed, so the view runs along -z, in
    // step with the orbit vector below.
    n.overview.rot = Mat3{{1, 0, 0, 0, -1, 0, 0, 0, -1}};
    n.orbit[2] = -100;
    n.distance = 100;
    n.focal = 0.4f;
    n.turnRate = 1.0f;
    s_publishedStep = 0;
}

namespace {
// The start-up values before anything runs.
struct Nav3dInit {
    // Runs during static initialisation. g_nav3d is defined earlier in this file and so is
    // constructed before this object writes to it.
    Nav3dInit() { Nav3dReset(); }
} s_init;
}  // namespace

bool Nav3dSteerable(int type) {
    switch (type) {
        case FX_TYPE_3D_START:
        case FX_TYPE_3D_OBJECT:
        case FX_TYPE_3D_CURVE:
        case FX_TYPE_3D_IFS_RENDER:
        case FX_TYPE_3D_SYMMETRY:
        case FX_TYPE_3D_REPEAT:
        case FX_TYPE_3D_GALAXY: return true;
        default: return false;
    }
}

BOOL Nav3dBind(int index) {
    if (index < 0 || index >= EFFECT_TABLE_SIZE || !EffectIsLive(index) || !Nav3dSteerable(g_effects[index].type))
        return FALSE;
    Nav3dState& n = g_nav3d;
    n.boundEffect = index;
    n.boundType = g_effects[index].type;
    n.mode = 1;
    // Parameter numbers published by a previously bound instance must not be applied to the new
    // one, so steering waits for its first publication.
    s_publishedStep = 0;
    Trace("    navigation on: effect %d", index);
    return TRUE;
}

void Nav3dOff() {
    Nav3dState& n = g_nav3d;
    if (n.mode != 0) Trace("    navigation off");
    n.mode = 0;
    n.boundEffect = n.boundType = -1;
    s_publishedStep = 0;
}

void Nav3dForget(int index) {
    // The sign test keeps an index of -1 from matching the -1 that stands for unbound.
    if (index >= 0 && index == g_nav3d.boundEffect) Nav3dOff();
}

bool Nav3dArmed() { return g_nav3d.mode != 0; }

bool Nav3dSteers(const EffectInstance* e) {
    const Nav3dState& n = g_nav3d;
    return e && n.mode != 0 && n.boundEffect >= 0 && e == &g_effects[n.boundEffect];
}

bool Nav3dHides(const EffectInstance* e) { return g_nav3d.mode == 2 && Nav3dSteers(e); }

void Nav3dPublish(const EffectInstance* e, const float worldPos[3], int posParam, int poseParam, int expParam) {
    if (!Nav3dSteers(e)) return;
    Nav3dPublished& p = g_nav3d.published;
    // A NaN or infinity would pass through the recorded position into the overview's place, so it
    // becomes 0.
    for (int i = 0; i < 3; ++i) p.position[i] = std::isfinite(worldPos[i]) ? worldPos[i] : 0.0f;
    p.posParam = posParam, p.poseParam = poseParam, p.expParam = expParam;
    s_publishedStep = s_step;
    for (int i = 0; i < 3; ++i) g_nav3d.recorded[i] = p.position[i];
}

bool Nav3dTakesMouse() { return g_nav3d.mode != 0 && g_nav3d.mouseSteering != 0; }

bool Nav3dTakesKey(int code) {
    if (g_nav3d.mode == 0 || (g_nav3dGui.textFocus && g_nav3dGui.textFocus())) return false;
    const bool shift = Key(NAV_KEY_LSHIFT) || Key(NAV_KEY_RSHIFT);
    // Only the shifted distance keys are claimed, the pair that zooms in the key step.
    return shift && (code == NAV_KEY_MULTIPLY || code == NAV_KEY_DIVIDE);
}

// Keeps the largest component between about 0.1 and 1 by moving a power of ten into the exponent,
// one decade a call, within the exponent's limits. Position (2, 0, 0) with exponent 3 becomes
// (0.2, 0, 0) with exponent 4. The maximum is of squares, hence 0.01 for 0.1; a value just scaled
// down lands just above that bound, so it does not bounce back.
void Nav3dRescaleValues(float* pos, float* pose, float* exponent) {
    float m = 0;
    for (int i = 0; i < 3; ++i) m = std::fmax(m, std::fmax(pos[i] * pos[i], pose[i] * pose[i]));
    float k = 1;
    if (m > 1 && *exponent < 10) {
        *exponent += 1;
        k = 0.1f;
    } else if (m < 0.01f && *exponent > -2) {
        *exponent -= 1;
        k = 10;
    }
    if (k == 1) return;
    for (int i = 0; i < 3; ++i) {
        pos[i] *= k;
        pose[i] *= k;
    }
}

void Nav3dRescale() {
    const Steered s = Resolve();
    if (s.e) Nav3dRescaleValues(s.pos, s.pose, s.exponent);
}

BOOL Nav3dKeys() {
    Nav3dState& n = g_nav3d;
    if (n.mode == 0) return TRUE;
    if (n.boundEffect < 0 || !EffectIsLive(n.boundEffect) || g_effects[n.boundEffect].type != n.boundType) {
        Nav3dOff();
        return TRUE;
    }
    // 3 - mode turns 1 into 2 and 2 into 1, so the bound instance is hidden on every other step.
    n.mode = 3 - n.mode;
    ++s_step;
    const bool keys = !(g_nav3dGui.textFocus && g_nav3dGui.textFocus());
    if (keys && (Key(NAV_KEY_ESCAPE) || Pressed(NAV_KEY_ESCAPE))) {
        Nav3dOff();
        return TRUE;
    }
    // The orbit vector is what carries over between steps; the distance is derived from it again,
    // then the overview is placed around the newest recorded position.
    n.distance = std::sqrt(n.orbit[0] * n.orbit[0] + n.orbit[1] * n.orbit[1] + n.orbit[2] * n.orbit[2]);
    Orbit();

    const float a = n.turnRate * g_frameDt;
    const Steered s = Resolve();
    const float* rows = n.overview.rot.m;
    const bool shift = keys && (Key(NAV_KEY_LSHIFT) || Key(NAV_KEY_RSHIFT));
    if (!shift) {
        if (s.e && keys) {
            // The step grows with the view's extent and shrinks tenfold for each exponent unit,
            // since the stored value then counts ten times as much. Exponent 3, focal 0.4,
            // distance 100 and a = 0.02 give 0.08; exponent 4 gives 0.008.
            const float step = std::pow(10.0f, 3 - *s.exponent) * n.focal * n.distance * a * 0.1f;
            static const int kMove[3][2] = {{NAV_KEY_NUMPAD4, NAV_KEY_NUMPAD6},
                                            {NAV_KEY_NUMPAD8, NAV_KEY_NUMPAD2},
                                            {NAV_KEY_NUMPAD7, NAV_KEY_NUMPAD9}};
            for (int r = 0; r < 3; ++r) {
                if (Key(kMove[r][0])) AddRow(s.pos, rows + 3 * r, -step);
                if (Key(kMove[r][1])) AddRow(s.pos, rows + 3 * r, step);
            }
            Nav3dRescaleValues(s.pos, s.pose, s.exponent);
        }
    } else {
        if (Key(NAV_KEY_NUMPAD4)) Turn(1, a);
        if (Key(NAV_KEY_NUMPAD6)) Turn(1, -a);
        if (Key(NAV_KEY_NUMPAD8)) Turn(0, -a);
        if (Key(NAV_KEY_NUMPAD2)) Turn(0, a);
        if (Key(NAV_KEY_NUMPAD7)) Turn(2, -a);
        if (Key(NAV_KEY_NUMPAD9)) Turn(2, a);
        // Multiplying by exp(a) makes equal times in and out cancel, and keeps the distance
        // positive.
        if (Key(NAV_KEY_MULTIPLY)) n.distance *= std::exp(a);
        if (Key(NAV_KEY_DIVIDE)) n.distance *= std::exp(-a);
        if (Key(NAV_KEY_NUMPAD1) && n.focal < 2) n.focal *= std::exp(a);
        if (Key(NAV_KEY_NUMPAD3)) n.focal *= std::exp(-a);
        // Turns and zooms take effect here. Without it the next step would derive the distance
        // from the old orbit vector and lose the zoom.
        Orbit();
    }

    // The mouse: a drag moves the instance in the overview's screen plane, plain motion
    // turns it through the trackball.
    if (n.mouseSteering && s.e && g_nav3dGui.mouse) {
        float dx = 0, dy = 0;
        int left = 0;
        g_nav3dGui.mouse(&dx, &dy, &left);
        if (left) {
            // Value units per mouse unit: exponent 3, focal 0.4 and distance 100 give 80 / 1024,
            // about 0.078.
            const float k = std::pow(10.0f, 3 - *s.exponent) * 2 * n.focal * n.distance / 1024;
            AddRow(s.pos, rows, -dx * k);
            AddRow(s.pos, rows + 3, -dy * k);
        } else if (g_nav3dGui.trackball && (dx != 0 || dy != 0)) {
            g_nav3dGui.trackball(reinterpret_cast<RotVec*>(&s.e->state[0].f),
                                 reinterpret_cast<const RotVec*>(&s.e->state[13].f));
        }
    }
    if (s.e)
        Trace("    navigation: position %.4f %.4f %.4f exp %.0f, overview at %.2f %.2f %.2f", s.pos[0], s.pos[1],
              s.pos[2], *s.exponent, n.overview.t[0], n.overview.t[1], n.overview.t[2]);
    return TRUE;
}

BOOL Fx3dDrawCamMarker(float width, float height, const Xform& real) {
    Obj3dRecord& marker = g_obj3dCameraMarker;
    if (!marker.root) return TRUE;
    const Nav3dState& n = g_nav3d;
    if (marker.keyCount >= 6 && marker.key0) {
        // Weights of keys 1 to 5; entry 0 is not read. A 640 by 480 picture gives 0.75 for key 3.
        const float w[6] = {0, 1, 1, width > 0 ? height / width : 1, g_bracket3dScene.diagonal2, 0.1f};
        float sum = 0;
        for (int k = 1; k < 6; ++k) {
            g_morphWeights[k] = w[k];
            g_morphSources[k] = marker.key1 + size_t(k - 1) * marker.valueCount;
            sum += w[k];
        }
        // The weights add up to 1, so each key contributes its weighted difference from key 0.
        g_morphWeights[0] = 1 - sum;
        g_morphSources[0] = marker.key0;
        g_morphSourceCount = 6;
        MorphBlend(&marker, nullptr);
    }
    // Growing with the orbit distance offsets the perspective shrinking as the overview backs
    // away; the reset values give 80.
    const float scale = 2 * n.focal * n.distance;
    Xform pose;
    Mat3Mul(&pose.rot, real.rot, g_bracket3dScene.viewXform.rot);
    Mat3MulVec(pose.t, real.t, g_bracket3dScene.viewXform.rot);
    for (int i = 0; i < 3; ++i) pose.t[i] += g_bracket3dScene.viewXform.t[i];
    // Only the rotation is scaled, after the translation has been carried into view space. The
    // same factor must go into g_meshScale below.
    for (float& m : pose.rot.m) m *= scale;
    if (!Batch3dSetShading(1, 0.5f)) return FALSE;
    // A copy, so the shared default block stays unchanged. ONE with ONE adds the marker's light to
    // the picture, while the depth test still hides it behind nearer surfaces.
    RenderStateBlock b = g_stateDefault;
    b.words[33] = 1;         // ZENABLE
    b.words[34] = 0;         // no depth writes
    b.words[32] = 0;         // LASTPIXEL
    b.words[5] = 1;          // ALPHABLENDENABLE
    b.words[6] = 2;          // ONE
    b.words[7] = 2;          // ONE
    b.words[9] = 3;          // stage 0 colour argument 1: the texture factor
    b.words[4] = 0x606060u;  // TEXTUREFACTOR
    if (!StateBlockApply(&b)) return FALSE;
    g_meshUScale = g_meshVScale = 1;
    g_meshUOffset = g_meshVOffset = 0;
    g_meshScale = scale;
    // A zero or non-finite scale gives an inverse of 0 instead of an infinity or NaN.
    g_meshInvScale = scale != 0 && std::isfinite(scale) ? 1 / scale : 0;
    const BOOL ok = Mesh3dDrawNode(&marker, 0, pose, MESH_LEVEL_TEST);
    // Restored whether or not the draw succeeded, so the marker's scale does not leak into later
    // meshes.
    g_meshScale = g_meshInvScale = 1;
    return ok;
}
