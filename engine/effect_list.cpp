// The effect-list renderer.
#include "engine/effect_list.h"

#include <initializer_list>

#include "device/display.h"
#include "device/texture_store.h"
#include "effects2d/color_lut.h"
#include "effects2d/fx_device.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/render_targets.h"
#include "engine/show_hooks.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

// Runs the flattened list once from first entry to last, handing each entry's output texture to
// the next as its input. Effects with an output alternate between the halves of a texture pair, to
// keep input and output apart; entries without one prepare drawing for a later entry and let the
// picture pass unchanged. Due reset points are handled before an entry, then its versions and
// parameters; after it g_stateNext is restored from g_stateCarry for all types but one. The list,
// g_renderLine and g_listTarget must be set before the call, and the result's texture is left in
// g_lastOutput.
int32_t g_fxList[FX_LIST_MAX];
int32_t g_fxListCount = 0;
// One longer than the number of points, so the end mark still fits behind a full table.
int32_t g_fxResetPoints[FX_RESET_POINTS + 1] = {FX_RESET_END};

int g_renderLine = 0;
int g_listTarget = SURF_BACK;
int g_lastOutput = 0;
EffectInstance* g_nextEffect = nullptr;
EffectInstance* g_nextInstance = nullptr;
int g_lutDeferred = 0;
int g_pingPong = 0;
int g_inBracket = 0;
EffectInstance* g_bracketEnd = nullptr;
RenderStateBlock g_stateCarry;
Bracket3dState g_bracket3d = {SURF_NONE, SURF_NONE};

namespace {

// Points in use; the end mark sits at this index.
int g_resetCount = 0;

const EffectType* TypeOf(int32_t effect) {
    if (!EffectIsLive(effect)) return nullptr;
    return EffectTypeGet(g_effects[effect].type);
}
// A dead effect gives -1, which matches none of the FX_TYPE_ values.
int TypeIndex(int32_t effect) {
    const EffectType* t = TypeOf(effect);
    return t ? t->index : -1;
}
bool IsRenderTarget(int id) { return TexIsLive(id) && g_tex[id].flags == TEXF_RENDERTARGET; }
void SetAspect(int id, float aspect) {
    if (TexIsLive(id)) g_tex[id].aspect = aspect;
}
float AspectOf(int id) { return TexIsLive(id) ? g_tex[id].aspect : 1.0f; }
BOOL Copy(int source, int target) { return TexDrawQuad(source, target, 0xFFFFFFFF, 0); }
// An effect inside a 3D bracket may have switched the render target; this returns to the
// bracket's, so that the following ones draw there. Outside a bracket it does nothing and
// succeeds.
BOOL BackToBracket() {
    if (g_inBracket && g_bracket3d.target != SURF_NONE) return D3DSetTarget(g_bracket3d.target);
    return TRUE;
}

}  // namespace

void FxListClear() {
    g_fxListCount = 0;
    g_resetCount = 0;
    g_fxResetPoints[0] = FX_RESET_END;
}

BOOL FxListAppend(int32_t effect) {
    if (g_fxListCount < 0 || g_fxListCount >= FX_LIST_MAX) return FALSE;
    g_fxList[g_fxListCount++] = effect;
    return TRUE;
}

BOOL FxListResetPoint() {
    // Groups ask for a point at both their ends, so two neighbours name the same position twice;
    // one reset is enough.
    if (g_resetCount > 0 && g_fxResetPoints[g_resetCount - 1] == g_fxListCount) return TRUE;
    if (g_resetCount >= FX_RESET_POINTS) return FALSE;
    g_fxResetPoints[g_resetCount++] = g_fxListCount;
    g_fxResetPoints[g_resetCount] = FX_RESET_END;
    return TRUE;
}

int FxRememberTarget(const EffectInstance* remember) {
    float slot = 0;
    if (remember && remember->params[0]) slot = remember->params[0]->current[0];
    const int s = SatTruncClamp(slot, 0, 1);
    const int line = g_renderLine >= 0 && g_renderLine <= 2 ? g_renderLine : 0;
    return g_rememberTargets[s + 2 * line];
}

BOOL EffectListRender(int src, int dst) {
    const int n = g_fxListCount < 0 ? 0 : g_fxListCount > FX_LIST_MAX ? FX_LIST_MAX : g_fxListCount;
    // An empty list hands src back as its result.
    g_lastOutput = src;
    for (int id : {g_pairA[0], g_pairA[1], g_pairB[0], g_pairB[1]}) SetAspect(id, 1.0f);
    g_bracketEnd = nullptr;
    g_inBracket = 0;
    const bool endsIn3d = n > 0 && TypeIndex(g_fxList[n - 1]) == FX_TYPE_3D_END;
    const int callerDst = dst;
    // A list that ends a 3D bracket for a target other than the back buffer draws into g_target3d.
    // The end of this function reports that texture as the result and puts callerDst back in
    // g_listTarget, so the caller finds two different ids and copies the picture across.
    if (endsIn3d && dst != SURF_BACK) {
        dst = g_target3d;
        g_listTarget = g_target3d;
    }
    FxLutReset();
    const bool offsc = g_offsc == 1.0f;
    int reset = 0;
    int& t = g_pingPong;
    // Masked to 0 or 1 because it indexes the two-entry pairs; the half in use carries over from
    // the previous call.
    t &= 1;
    int handOn = src;  // the output field of the entry before

    for (int i = 0; i < n; i++) {
        // Handled before the entry itself is checked, so a point takes effect even when the entry
        // there is dead. With points at 0 and 3, the resets come before entries 0 and 3; a point
        // at n is never reached.
        while (reset < FX_RESET_POINTS && g_fxResetPoints[reset] != FX_RESET_END && g_fxResetPoints[reset] <= i) {
            if (g_fxResetPoints[reset] == i) {
                g_stateCarry = g_stateDefault;
                StateBlockApply(&g_stateDefault);
            }
            reset++;
        }
        const int32_t cur = g_fxList[i];
        const EffectType* type = TypeOf(cur);
        if (!type || !type->renderFn) continue;  // nothing to draw; the picture goes on
        EffectInstance& e = g_effects[cur];
        const int32_t next = i + 1 < n ? g_fxList[i + 1] : -1;
        const EffectType* nextType = next >= 0 ? TypeOf(next) : nullptr;
        EffectInstance* nextInst = nextType ? &g_effects[next] : nullptr;
        // Only the entry directly behind counts: if it is dead this is null, even when live ones
        // follow.
        g_nextEffect = g_nextInstance = nextInst;
        const bool nextRemember = nextType && nextType->index == FX_TYPE_REMEMBER;
        int prev = handOn;

        if (e.versions) VersionUpdate(cur);
        // A 3D END had its parameters refreshed at the 3D START of its bracket, so the whole
        // bracket works with one set of values.
        if (type->index != FX_TYPE_3D_END) EffectRefreshParams(cur);

        if (type->index == FX_TYPE_SOURCE) {
            // A source that doesn't render starts with the picture it was handed as its output,
            // and the field is read again after the call. One that renders before an ordinary
            // device effect writes pair A's half 1 - t: t isn't flipped here, and the next device
            // effect writes half t.
            const bool render = e.params[1] && e.params[1]->current[0] == 1.0f;
            e.inputs[0] = prev;
            e.output = prev;
            if (render) {
                if (nextRemember) e.output = FxRememberTarget(nextInst);
                else if (nextInst && !(nextType->inputMask[0] & TEXMASK_RENDER_TARGET) && offsc &&
                         TexIsLive(g_mirrorTarget))
                    e.output = g_mirrorTarget;
                else if (nextInst) e.output = g_pairA[1 - t];
                else e.output = dst;
            }
            if (type->renderFn(MODE_RUN, &e) != TRUE) return FALSE;
            g_lastOutput = e.output;
            // The source had no target of its own to aim at the remember target, so its picture is
            // copied there.
            if (nextRemember && !render) {
                const int keep = FxRememberTarget(nextInst);
                if (!Copy(e.output, keep)) return FALSE;
                e.output = keep;
                g_lastOutput = keep;
            }
            if (!BackToBracket()) return FALSE;
        } else if (type->outputCount >= 1) {
            int input = prev;
            // An effect that can't read render targets gets a plain copy, in the half that it
            // won't write. With g_offsc on, the picture goes through g_mirrorTarget first, and the
            // entry before then reports that texture as its output.
            if (!(type->inputMask[0] & TEXMASK_RENDER_TARGET) && IsRenderTarget(prev)) {
                if (offsc && TexIsLive(g_mirrorTarget) && prev != g_mirrorTarget) {
                    if (!Copy(prev, g_mirrorTarget)) return FALSE;
                    SetAspect(g_mirrorTarget, AspectOf(prev));
                    prev = g_mirrorTarget;
                    if (i > 0 && EffectIsLive(g_fxList[i - 1])) g_effects[g_fxList[i - 1]].output = prev;
                }
                if (!PoolCopyToPlain(prev, g_pairB[1 - t])) return FALSE;
                input = g_pairB[1 - t];
                SetAspect(input, AspectOf(prev));
            }
            e.inputs[0] = input;
            int chosen;
            const bool device = (type->outputMask & TEXMASK_RENDER_TARGET) != 0;
            // With t = 0 the effect writes half 0, and a copied input sits in half 1. The flip
            // afterwards makes the next effect write half 1 and leaves half 0 for it to read. A
            // last effect that can draw directly writes dst, which saves a copy.
            if (device) {
                if ((type->outputMask & TEXMASK_DIRECT) && i == n - 1) chosen = dst;
                else if (nextRemember) chosen = FxRememberTarget(nextInst);
                else chosen = g_pairA[t];
            } else {
                chosen = g_pairB[t];
            }
            e.output = chosen;
            if (type->renderFn(MODE_RUN, &e) != TRUE) return FALSE;
            int output = chosen;
            // A deferred colour table leaves its input to go on to the effect that will do the
            // work. The flip here cancels the one below, so t stays as it was and the next effect
            // writes the half left unused, not the one holding its input.
            if (g_lutDeferred) {
                output = input;
                g_lutDeferred = 0;
                t = 1 - t;
            } else if (type->index == FX_TYPE_3D_END) {
                g_inBracket = 0;
                // A bracket drawn into a texture is moved to the target saved for it, which then
                // becomes the output.
                if (output != SURF_BACK && output != SURF_NONE && g_bracket3d.savedTarget != SURF_NONE) {
                    if (!Copy(output, g_bracket3d.savedTarget)) return FALSE;
                    output = g_bracket3d.savedTarget;
                }
            } else if (nextInst && device && g_targetId != chosen) {
                // The device's current target shows this: it isn't the chosen texture, so the
                // input is passed on instead.
                output = input;  // it drew nothing
            }
            if (type->index != FX_TYPE_3D_END && !BackToBracket()) return FALSE;
            g_lastOutput = output;
            if (output == g_mirrorTarget && output >= 0) {
                if (!SurfaceLock(output) || !SurfaceUnlock(output)) return FALSE;
            }
            // A device effect could be aimed at the remember target from the start; a CPU effect
            // writes pair B and needs this copy.
            if (nextRemember && !device) {
                const int keep = FxRememberTarget(nextInst);
                if (!Copy(output, keep)) return FALSE;
                output = keep;
            }
            t = 1 - t;
            e.output = output;
            g_lastOutput = output;
        } else {
            // j becomes the entry that finishes this one's drawing: the 3D END for a 3D START,
            // otherwise the next entry with an output. If there is none, j reaches n and the
            // target is SURF_NONE.
            int j = i;
            if (type->index == FX_TYPE_3D_START) {
                g_inBracket = 1;
                while (j < n && TypeIndex(g_fxList[j]) != FX_TYPE_3D_END) j++;
            } else {
                while (j < n) {
                    const EffectType* tj = TypeOf(g_fxList[j]);
                    if (tj && tj->outputCount > 0) break;
                    j++;
                }
            }
            if (j < n && TypeIndex(g_fxList[j]) == FX_TYPE_3D_END) {
                g_bracketEnd = &g_effects[g_fxList[j]];
                if (type->index == FX_TYPE_3D_START) EffectRefreshParams(g_fxList[j]);
            }
            if (j >= n) {
                e.output = SURF_NONE;
            } else {
                const EffectType* tj = TypeOf(g_fxList[j]);
                if ((tj->outputMask & TEXMASK_DIRECT) && j == n - 1 && dst == SURF_BACK) {
                    e.output = SURF_BACK;
                } else {
                    const int32_t after = j + 1 < n ? g_fxList[j + 1] : -1;
                    const EffectType* ta = after >= 0 ? TypeOf(after) : nullptr;
                    // Skips past the closing entry, because the effect behind it is the one that
                    // reads the finished picture.
                    g_nextEffect = g_nextInstance = ta ? &g_effects[after] : nullptr;
                    e.output = ta && ta->index == FX_TYPE_REMEMBER ? FxRememberTarget(&g_effects[after]) : g_pairA[t];
                }
            }
            e.inputs[0] = prev;
            if (type->renderFn(MODE_RUN, &e) != TRUE) return FALSE;
            // The field held the drawing target only for the call. The picture handed on hasn't
            // changed, so the next entry receives prev.
            e.output = prev;
        }
        // Render ops are the exception, so that what they put into g_stateNext reaches the next
        // effect.
        if (type->index != FX_TYPE_RENDER_OPS) g_stateNext = g_stateCarry;
        handOn = e.output;
    }
    if (endsIn3d && callerDst != SURF_BACK) {
        g_lastOutput = g_target3d;
        g_listTarget = callerDst;
    }
    return TRUE;
}
