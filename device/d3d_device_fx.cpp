// The few direct device calls the render path makes (declared in effects2d/fx_device.h).
#include "device/d3d_device.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "platform/ddraw/ddraw.h"
#include "runtime/errors.h"

// Forwards texture, render-state and strip-drawing calls to the Direct3D device. The texture and
// state setters leave the outcome in g_d3dResult, or return FALSE with it untouched when no device
// exists. A slot that is not live or has no surface becomes a null pointer, which unbinds the
// stage.
BOOL FxDevSetTexture(int stage, int texture) {
    if (!g_device) return FALSE;
    SurfaceMemory* mem = TexIsLive(texture) && g_tex[texture].surface ? DDrawSurfaceMemory(g_tex[texture].surface) : nullptr;
    g_d3dResult = g_device->SetTexture(static_cast<DWORD>(stage), mem);
    return g_d3dResult == D3D_OK;
}

BOOL FxDevSetTextureMemory(int stage, SurfaceMemory* memory) {
    if (!g_device) return FALSE;
    g_d3dResult = g_device->SetTexture(static_cast<DWORD>(stage), memory);
    return g_d3dResult == D3D_OK;
}

BOOL FxDevRenderState(uint32_t state, uint32_t value) {
    if (!g_device) return FALSE;
    g_d3dResult = g_device->SetRenderState(state, value);
    return g_d3dResult == D3D_OK;
}

BOOL FxDevDrawStrip(const TlVertex* v, int count) { return D3DDraw(D3DPT_TRIANGLESTRIP, v, count); }

BOOL FxDevDrawStrip2(const TlVertex2* v, int count) {
    // A negative count must stop here, because the cast to DWORD would turn -1 into 4294967295
    // vertices.
    if (!g_device || count < 0) return FALSE;
    g_d3dResult = g_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX2, v, static_cast<DWORD>(count), D3DDP_WAIT);
    return g_d3dResult == D3D_OK;
}

bool FxDevIsStandIn() { return false; }
