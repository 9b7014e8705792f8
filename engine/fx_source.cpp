// "~_SOURCE": puts a texture source into the list, drawn or handed on.
#include <algorithm>

#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "effects2d/fx_pass.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/render_targets.h"
#include "engine/texture_sources.h"
#include "runtime/saturate.h"

namespace {

const float* Value(const EffectInstance* e, int i) {
    static const float zero[6] = {};
    return e->params[i] ? e->params[i]->current : zero;
}

// A colour parameter as 0x00RRGGBB; components outside 0..1 are clamped first, so that a
// pipe cannot push one channel into the next or into the alpha byte.
uint32_t Pack(const float* c) {
    uint32_t out = 0;
    for (int k = 0; k < 3; k++) {
        const float v = std::clamp(c[k], 0.0f, 1.0f);
        out = out << 8 | static_cast<uint32_t>(SatTruncClamp(v * 255.0f, 0, 255));
    }
    return out;
}

BOOL ClearTarget(int id, uint32_t flags) {
    if (!D3DSetTarget(id)) return FALSE;
    // A depth clear only where there is a depth buffer.
    if (id >= 0 && !(TexIsLive(id) && g_tex[id].zbuffer)) flags &= ~uint32_t(fxc::CLEAR_ZBUFFER);
    return D3DClear(flags, 0);
}

}  // namespace

int FxSource(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    g_curEffect = e;
    g_fxInstance = e;
    const int id = SatTrunc(Value(e, 0)[0] + 0.5f);
    const int source = SourceResolve(id, e->inputs[0]);
    if (Value(e, 1)[0] == 1.0f) TexDrawQuad(source, e->output, Pack(Value(e, 2)), Pack(Value(e, 3)));
    else e->output = source;
    if (Value(e, 4)[0] > 0.5f && !ClearTarget(g_listTarget, fxc::CLEAR_TARGET | fxc::CLEAR_ZBUFFER)) return FALSE;
    if (Value(e, 5)[0] > 0.5f) {
        for (int a : g_pairA)
            if (!ClearTarget(a, fxc::CLEAR_TARGET)) return FALSE;
    }
    return TRUE;
}
