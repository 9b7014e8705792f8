// Quad drawing (see quad_draw.h).
#include "device/quad_draw.h"

#include "device/d3d_device.h"
#include "device/display.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "engine/render_targets.h"
#include "platform/ddraw/ddraw.h"
#include "runtime/errors.h"
#include "runtime/settings.h"

namespace {
// Draws one texture slot as a four-vertex strip, either over the whole target or into a pixel
// rectangle. Both draws build their vertices from the corner tables here, bind the source, apply a
// state block and draw between scene begin and end. A failing step returns FALSE and the later
// steps are skipped.
const float kCx[4] = {0, 1, 0, 1};
const float kCy[4] = {0, 0, 1, 1};

// A dead slot gives null, so BindSource clears stage 0 and still succeeds.
SurfaceMemory* SlotMemory(int slot) { return TexIsLive(slot) && g_tex[slot].surface ? DDrawSurfaceMemory(g_tex[slot].surface) : nullptr; }

// The source on stage 0, nothing on stage 1. Like every device call of the device layer the
// binds record g_d3dResult, so a failed bind reports its own code rather than an older one.
BOOL BindSource(int source) {
    if (!g_device) return FALSE;
    g_d3dResult = g_device->SetTexture(0, SlotMemory(source));
    if (g_d3dResult != D3D_OK) return FALSE;
    g_d3dResult = g_device->SetTexture(1, nullptr);
    return g_d3dResult == D3D_OK;
}
}  // namespace

void TexQuadVertices(float width, float height, bool backBuffer, float sourceAspect, float sourceWidth, float texalign,
                     uint32_t diffuse, uint32_t specular, TlVertex out[4]) {
    // A 640 x 480 back buffer and a source aspect of 1 give r = 0.75 and m = 0.125, so v runs from
    // 0.125 to 0.875. An aspect of 0.75 gives r = 1 and m = 0, the full source.
    float r = width > 0 ? height / width : 1.0f;
    if (backBuffer && sourceAspect > 0) r /= sourceAspect;
    const float m = 0.5f - r * 0.5f;
    const float shift = sourceWidth > 0 ? texalign / sourceWidth : 0.0f;
    for (int i = 0; i < 4; ++i)
        out[i] = TlVertex{width * kCx[i], height * kCy[i], 0.8f, 1.25f, diffuse, specular, kCx[i] + shift,
                          (1 - 2 * m) * kCy[i] + shift + m};
}

BOOL TexDrawQuad(int source, int target, uint32_t diffuse, uint32_t specular) {
    if (!D3DSetTarget(target) || !D3DBeginScene()) return FALSE;
    const bool back = target == -3;
    const float aspect = TexIsLive(source) ? g_tex[source].aspect : 1.0f;
    // The target takes over the source's aspect, so a later draw from it to the back buffer
    // divides by that same value.
    if (!back && target >= 0 && TexIsLive(target) && TexIsLive(source)) g_tex[target].aspect = aspect;
    TlVertex v[4];
    const float srcW = TexIsLive(source) ? static_cast<float>(g_tex[source].width) : 0.0f;
    TexQuadVertices(g_targetWidth, g_targetHeight, back, aspect, srcW, g_texalign, diffuse, specular, v);
    if (!BindSource(source)) return FALSE;
    g_stateQuad = g_stateNext;
    // Words 8 to 27 come from the default block, the others from g_stateNext.
    for (int w = 8; w <= 27; ++w) g_stateQuad.words[w] = g_stateDefault.words[w];
    if (!StateBlockApply(&g_stateQuad)) return FALSE;
    if (!D3DDraw(D3DPT_TRIANGLESTRIP, v, 4) || !D3DEndScene()) return FALSE;
    if (target >= 0 && target == g_mirrorTarget) {
        if (!SurfaceLock(target)) return FALSE;
        return SurfaceUnlock(target);
    }
    return TRUE;
}

BOOL TexDrawQuadRect(int source, int target, uint32_t diffuse, uint32_t specular, float x1, float y1, float x2,
                     float y2) {
    // The rectangle takes the whole source, with no aspect band or texalign shift.
    TlVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = TlVertex{x1 + (x2 - x1) * kCx[i], y1 + (y2 - y1) * kCy[i], 0.9f, 1.1111112f, diffuse, specular, kCx[i],
                        kCy[i]};
    if (!BindSource(source) || !D3DSetTarget(target) || !StateBlockApply(&g_stateDefault)) return FALSE;
    return D3DBeginScene() && D3DDraw(D3DPT_TRIANGLESTRIP, v, 4) && D3DEndScene();
}
