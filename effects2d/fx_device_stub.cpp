// Stand-in for the Direct3D device layer until it is built: targets are tracked and clears
// fill the surfaces, nothing is drawn.
#include <cstring>

#include "device/blits.h"
#include "device/display.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "platform/diag/trace.h"

// Keeps the current target's id and size, which the drawing code reads to lay out its quads, and
// lets clears reach the surfaces through TexFill. Scene, state, texture and strip calls just
// report success, so an effect runs through all its steps; the first draw call leaves one trace
// message.
int g_targetId = -1;
float g_targetWidth = 0, g_targetHeight = 0;
RenderStateBlock g_stateQuad;
RenderStateBlock g_stateAux1;
RenderStateBlock g_stateAux2;

namespace {
void Once() {
    static bool said = false;
    if (!said) TraceNotBuilt("Direct3D drawing");
    said = true;
}
}  // namespace

BOOL D3DSetTarget(int id) {
    // A target that is already bound keeps the size read when it was bound.
    if (id == g_targetId) return TRUE;
    if (id == SURF_BACK) {
        g_targetWidth = static_cast<float>(g_renderWidth);
        g_targetHeight = static_cast<float>(g_renderHeight);
    } else if (TexIsLive(id) && (g_tex[id].flags & TEXF_RENDERTARGET || g_tex[id].surface)) {
        g_targetWidth = static_cast<float>(g_tex[id].width);
        g_targetHeight = static_cast<float>(g_tex[id].height);
    } else {
        // A refused id leaves the previous target and its size in force.
        return FALSE;
    }
    g_targetId = id;
    return TRUE;
}

BOOL D3DClear(uint32_t flags, uint32_t color) {
    if (g_targetId == -1) return FALSE;
    // The mask drops the colour's top byte; a z-buffer flag alone changes nothing and still
    // succeeds.
    if (flags & 1) TexFill(g_targetId, color & 0xFFFFFF);
    return TRUE;
}
BOOL D3DBeginScene() { return TRUE; }
BOOL D3DEndScene() { return TRUE; }
BOOL StateBlockApply(const RenderStateBlock*) { return TRUE; }
BOOL TexDrawQuad(int source, int target, uint32_t, uint32_t) {
    Once();
    if (!D3DSetTarget(target)) return FALSE;
    if (target != SURF_BACK && TexIsLive(source)) g_tex[target].aspect = g_tex[source].aspect;
    return TRUE;
}
BOOL FxDevSetTexture(int, int) { return TRUE; }
BOOL FxDevRenderState(uint32_t, uint32_t) { return TRUE; }
BOOL FxDevDrawStrip(const TlVertex*, int) {
    Once();
    return TRUE;
}
BOOL FxDevDrawStrip2(const TlVertex2*, int) {
    Once();
    return TRUE;
}
bool FxDevIsStandIn() { return true; }
