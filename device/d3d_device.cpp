// The Direct3D device layer (see d3d_device.h).
#include "device/d3d_device.h"

#include "device/display.h"
#include "device/texture_store.h"
#include "platform/ddraw/ddraw.h"
#include "runtime/errors.h"
#include "runtime/types.h"

// Owns the Direct3D object and device, and turns surface ids and texture slots into device calls.
// Direct3DInit installs callbacks for DirectDraw, the texture store and the display switch, then
// builds the device and its default states. Drawing code then picks a target, clears it and draws
// between D3DBeginScene and D3DEndScene. The cached setters skip a call by comparing with
// file-level copies, so the states they cover should be changed only through them.
IDirect3D7* g_d3d = nullptr;
IDirect3DDevice7* g_device = nullptr;
D3DVIEWPORT7 g_screenViewport = {0, 0, 0, 0, 0.0f, 1.0f};
D3DRECT g_screenClearRect = {0, 0, 0, 0};
// Setting this to -1 makes the next D3DSetTarget reach the device, because no real target has that
// id.
int g_targetId = -1;
float g_targetWidth = 0, g_targetHeight = 0;
int g_textureSlot = -1;

namespace {

// The caches of the cached setters (first values as the device layer starts them).
struct StageCache {
    DWORD colorOp = 0, colorArg1 = 0, colorArg2 = 0, alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
    DWORD addressU = 0, addressV = 0;
};
// Indexed by texture stage; the setters check for 0 or 1 before they touch it.
StageCache g_stageCache[2];
DWORD g_cacheTextureFactor = 0, g_cacheAlphaBlend = 0, g_cacheAlphaTest = 0;
uint8_t g_cacheAlphaRef = 0;
DWORD g_cacheAlphaFunc = 1, g_cacheSrcBlend = 2, g_cacheDestBlend = 2;

// With no device the error is still recorded, so g_d3dResult explains the FALSE.
BOOL RenderState(DWORD state, DWORD value) {
    if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
    return D3DRecord(g_device->SetRenderState(state, value));
}
BOOL StageState(int stage, DWORD type, DWORD value) {
    if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
    return D3DRecord(g_device->SetTextureStageState(static_cast<DWORD>(stage), type, value));
}

// A cached stage state: the device call only when the value differs, the cache only on success.
BOOL CachedStage(int stage, DWORD type, DWORD value, DWORD StageCache::*field) {
    if (stage < 0 || stage > 1) return FALSE;
    // The member pointer picks which cached field to compare, so one function serves the colour,
    // alpha and address states.
    DWORD& cache = g_stageCache[stage].*field;
    if (cache == value) return TRUE;
    if (!StageState(stage, type, value)) return FALSE;
    // Reached only after success. After a failure the old value stays, so asking for the same
    // value again retries the device call.
    cache = value;
    return TRUE;
}
BOOL CachedRender(DWORD state, DWORD value, DWORD& cache) {
    if (cache == value) return TRUE;
    if (!RenderState(state, value)) return FALSE;
    cache = value;
    return TRUE;
}

// The Direct3D calls here take surface memory rather than DirectDraw surfaces. A null surface
// stays null, which as a texture means unbind.
SurfaceMemory* MemoryOf(IDirectDrawSurface7* surface) { return surface ? DDrawSurfaceMemory(surface) : nullptr; }

// The DirectDraw object answers QueryInterface for the Direct3D object through this.
HRESULT AnswerInterface(IDirectDraw7*, const GUID& iid, void** out) {
    if (!out) return D3DERR_INVALIDPARAMS;
    *out = nullptr;
    // Any other interface is refused with *out already null, so the caller never sees a stale
    // pointer.
    if (!GuidEqual(iid, IID_IDirect3D7)) return E_NOINTERFACE;
    IDirect3D7* d3d = nullptr;
    // The new object belongs to whoever asked. For D3DCreateDevice that is g_d3d, released in
    // ReleaseDevice.
    HRESULT hr = Direct3DCreate7(&d3d);
    *out = d3d;
    return hr;
}

// The texture store's creation test: bind on stage 0, then unbind.
HRESULT BindTest(IDirectDrawSurface7* surface) {
    if (!g_device) return D3D_OK;  // no device yet (start-up textures made before it)
    HRESULT hr = g_device->SetTexture(0, MemoryOf(surface));
    // Stage 0 ends up empty whatever was bound before, so a draw after this test needs its own
    // texture binding.
    g_device->SetTexture(0, nullptr);
    return hr;
}

// Whether the memory is the slot's surface or one of its mip levels.
bool SlotHolds(int id, const SurfaceMemory* mem) {
    const TextureSlot& t = g_tex[id];
    if (MemoryOf(t.surface) == mem) return true;
    if (!(t.flags & TEXF_MIPMAP)) return false;
    int link = t.firstLink;
    // The guard caps the walk at TEX_LINKS steps, so links that form a loop cannot hang it; a null
    // link is the normal end.
    for (int guard = 0; guard < TEX_LINKS; ++guard) {
        const TexImageLink* l = TexLinkAt(link);
        if (!l) break;
        if (MemoryOf(l->surface) == mem) return true;
        link = l->next;
    }
    return false;
}

// The texture store frees a slot: it stops being the render target and is unbound from
// every stage. The device keeps the target's surface until the next target is set, so the
// next D3DSetTarget (even of a new slot with the same id) really switches.
void ForgetSlot(int id) {
    // Both ids are dropped before the device check, so they are right even when no device exists.
    if (g_targetId == id) g_targetId = -1;
    if (g_textureSlot == id) g_textureSlot = -1;
    if (!g_device || id < 0 || id >= TEX_SLOTS) return;
    // Each stage is checked because D3DSetTextureMip can bind to stages other than 0, and the
    // bound memory may be a mip level rather than the slot's main surface.
    for (DWORD stage = 0; stage < D3D_STAGE_COUNT; ++stage) {
        SurfaceMemory* bound = nullptr;
        if (g_device->GetTexture(stage, &bound) == D3D_OK && bound && SlotHolds(id, bound))
            g_device->SetTexture(stage, nullptr);
    }
}

// The device goes before the object that created it. Clearing the pointers lets this run
// repeatedly, as D3DCreateDevice does at its start.
void ReleaseDevice() {
    if (g_device) g_device->Release();
    if (g_d3d) g_d3d->Release();
    g_device = nullptr;
    g_d3d = nullptr;
    g_targetId = -1;
    g_textureSlot = -1;
}

BOOL CreateDeviceStep() {
    g_targetId = -1;
    return D3DCreateDevice();
}

void TargetAndClearStep() {
    // D3DClear works on the current target, so it runs only if the switch to the back buffer
    // succeeded. The colour is red with alpha 0.
    if (D3DSetTarget(-3)) D3DClear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000);
}

// Accepts each format without storing it, so the enumeration runs to its end and Direct3DInit
// learns only whether the call worked.
HRESULT AcceptFormat(PixelFormat, void*) { return D3DENUMRET_OK; }

}  // namespace

BOOL D3DRecord(HRESULT hr) {
    g_d3dResult = hr;
    // Only D3D_OK itself counts as success; another non-error code would also give FALSE.
    return hr == D3D_OK ? TRUE : FALSE;
}

// Builds everything anew: the old device is released, then come the object, the device on the back
// buffer, the viewport and the default states. If the viewport or the defaults fail, the device
// stays in place although the result is FALSE.
BOOL D3DCreateDevice() {
    ReleaseDevice();
    if (!g_dd) return FALSE;
    // DirectDraw passes this request to AnswerInterface, so the hook set in Direct3DInit has to be
    // installed first.
    HRESULT hr = g_dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&g_d3d));
    g_ddResult = hr;
    if (hr != D3D_OK || !g_d3d) {
        g_d3d = nullptr;
        return FALSE;
    }
    // If this fails g_d3d is kept; the next ReleaseDevice frees it.
    if (!D3DRecord(g_d3d->CreateDevice(IID_IDirect3DHALDevice, MemoryOf(g_backBuffer), &g_device))) {
        g_device = nullptr;
        return FALSE;
    }
    if (!D3DRecord(g_device->SetViewport(&g_screenViewport))) return FALSE;
    return D3DSetDefaults();
}

BOOL D3DSetDefaults() {
    if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
    if (!RenderState(D3DRENDERSTATE_ZWRITEENABLE, 1) || !RenderState(D3DRENDERSTATE_ZENABLE, 1) ||
        !RenderState(D3DRENDERSTATE_SPECULARENABLE, 1) || !RenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE) ||
        !RenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1))
        return FALSE;
    StageState(0, D3DTSS_MINFILTER, 3);
    StageState(0, D3DTSS_MAGFILTER, 3);
    StageState(0, D3DTSS_MIPFILTER, 3);
    // This replaces the min and mag filters set just above with point sampling, so only the mip
    // filter keeps its value.
    if (!D3DSetFilter(0)) return FALSE;
    if (!D3DSetFog(0, 0xFFFFFF, 0.1f, 100.0f, 0.66f)) return FALSE;
    // Results are ignored in this loop. The stage setup further down checks its own calls.
    for (int s = 0; s < 2; ++s) {
        D3DSetColorOp(s, D3DTOP_DISABLE);
        D3DSetColorArg1(s, D3DTA_TEXTURE);
        D3DSetColorArg2(s, D3DTA_TEXTURE);
        D3DSetAlphaOp(s, D3DTOP_DISABLE);
        D3DSetAlphaArg1(s, D3DTA_TEXTURE);
        D3DSetAlphaArg2(s, D3DTA_TEXTURE);
        D3DSetTexAddress(s, D3DTADDRESS_WRAP, 0);
        D3DSetTexAddress(s, D3DTADDRESS_WRAP, 1);
    }
    // The top byte is alpha: 0x80 is 128 of 255, about half, and is the weight
    // D3DTOP_BLENDFACTORALPHA uses.
    if (!D3DSetTextureFactor(0x80000000u)) return FALSE;
    // Stage 0 passes through MODULATE and ends on SELECTARG1, stage 1 through BLENDFACTORALPHA and
    // ends disabled, so the texture colour is shown alone. The arguments stay set, so changing an
    // operation later is enough to modulate with the diffuse colour or blend with the previous
    // stage.
    if (!D3DSetColorArg1(0, D3DTA_TEXTURE) || !D3DSetColorOp(0, D3DTOP_MODULATE) || !D3DSetColorArg2(0, D3DTA_DIFFUSE) ||
        !D3DSetColorArg1(1, D3DTA_TEXTURE) || !D3DSetColorOp(1, D3DTOP_BLENDFACTORALPHA) ||
        !D3DSetColorArg2(1, D3DTA_CURRENT) || !D3DSetColorOp(0, D3DTOP_SELECTARG1) || !D3DSetColorOp(1, D3DTOP_DISABLE))
        return FALSE;
    return D3DSetAlphaBlend(0) && D3DSetSrcBlend(D3DBLEND_ONE) && D3DSetDestBlend(D3DBLEND_ONE) && D3DSetAlphaTest(0);
}

BOOL Direct3DInit(int mode) {
    if (mode == MODE_SHUTDOWN) {
        ReleaseDevice();
        return TRUE;
    }
    if (mode != MODE_INIT) return TRUE;
    // The hooks and screen rectangles come before device creation because D3DCreateDevice uses the
    // interface hook and sends g_screenViewport. They stay in place even when a later step returns
    // FALSE.
    DDrawSetInterfaceHook(&AnswerInterface);
    g_texBindTest = &BindTest;
    g_texFreeHook = &ForgetSlot;
    g_displaySwitchSteps.releaseDevice = &ReleaseDevice;
    g_displaySwitchSteps.createDevice = &CreateDeviceStep;
    g_displaySwitchSteps.targetAndClear = &TargetAndClearStep;
    g_screenViewport = D3DVIEWPORT7{0, 0, static_cast<DWORD>(g_renderWidth), static_cast<DWORD>(g_renderHeight), 0.0f, 1.0f};
    g_screenClearRect = D3DRECT{0, 0, g_renderWidth, g_renderHeight};
    if (!g_dd) return FALSE;
    if (!D3DCreateDevice()) return FALSE;
    if (!D3DRecord(g_device->EnumTextureFormats(&AcceptFormat, nullptr))) return FALSE;
    D3DDEVICEDESC7 desc;
    // The capabilities themselves are not used; only a failing query stops the start.
    if (!D3DRecord(g_device->GetCaps(&desc))) return FALSE;
    return D3DSetDefaults();
}

// Switches the render target and then its viewport. The id and size globals are written last, so
// after a failure they still describe the previous target.
BOOL D3DSetTarget(int id) {
    // Skipping on an equal id relies on ForgetSlot and ReleaseDevice resetting it. Without that, a
    // new slot reusing a freed id would never be bound.
    if (id == g_targetId) return TRUE;
    if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
    float w, h;
    if (id == -3 || id == -7) {
        SurfaceMemory* mem = MemoryOf(id == -3 ? g_backBuffer : DisplaySurface(-7));
        if (!mem) return FALSE;
        if (!D3DRecord(g_device->SetRenderTarget(mem, 0))) return FALSE;
        if (id == -3 && !D3DRecord(g_device->SetViewport(&g_screenViewport))) return FALSE;
        w = static_cast<float>(g_renderWidth), h = static_cast<float>(g_renderHeight);
    } else {
        // Only a created render-target slot can be drawn into.
        if (!TexIsLive(id) || !g_tex[id].surface || !(g_tex[id].flags & TEXF_RENDERTARGET)) return FALSE;
        const TextureSlot& t = g_tex[id];
        if (!D3DRecord(g_device->SetRenderTarget(MemoryOf(t.surface), 0))) return FALSE;
        D3DVIEWPORT7 vp{t.viewport.x, t.viewport.y, t.viewport.width, t.viewport.height, t.viewport.minZ, t.viewport.maxZ};
        // A slot without its own viewport gets one covering its full size: a 256 x 256 slot draws
        // into 0..256 both ways with depth 0..1.
        if (vp.dwWidth == 0 || vp.dwHeight == 0) vp = D3DVIEWPORT7{0, 0, t.width, t.height, 0.0f, 1.0f};
        if (!D3DRecord(g_device->SetViewport(&vp))) return FALSE;
        w = static_cast<float>(t.width), h = static_cast<float>(t.height);
    }
    g_targetWidth = w, g_targetHeight = h;
    g_targetId = id;
    return TRUE;
}

BOOL D3DClear(uint32_t flags, uint32_t color) {
    // There is nothing to clear until a D3DSetTarget has succeeded.
    if (g_targetId == -1 || !g_device) return FALSE;
    D3DRECT rect = g_screenClearRect;
    if (g_targetId >= 0) {
        if (!TexIsLive(g_targetId)) return FALSE;
        const TexRect& r = g_tex[g_targetId].clearRect;
        rect = D3DRECT{r.x1, r.y1, r.x2, r.y2};
        // An empty or inverted rectangle stands for the whole slot: all zeros on a 512 x 512 slot
        // clears 0..512 both ways.
        if (rect.x2 <= rect.x1 || rect.y2 <= rect.y1)
            rect = D3DRECT{0, 0, static_cast<LONG>(g_tex[g_targetId].width), static_cast<LONG>(g_tex[g_targetId].height)};
    }
    // The GUI off-screen surface (-7) clears its whole render-size area, like the back buffer.
    return D3DRecord(g_device->Clear(1, &rect, flags, color, 1.0f, 0));
}

BOOL D3DBeginScene() { return g_device ? D3DRecord(g_device->BeginScene()) : D3DRecord(D3DERR_INVALID_DEVICE); }
BOOL D3DEndScene() { return g_device ? D3DRecord(g_device->EndScene()) : D3DRecord(D3DERR_INVALID_DEVICE); }

BOOL D3DSetTexture(int slot) {
    if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
    // A slot that is not live gives null memory, which unbinds stage 0, yet its number is still
    // stored in g_textureSlot.
    SurfaceMemory* mem = TexIsLive(slot) ? MemoryOf(g_tex[slot].surface) : nullptr;
    if (!D3DRecord(g_device->SetTexture(0, mem))) return FALSE;
    g_textureSlot = slot;
    return TRUE;
}

// Leaves g_textureSlot alone, even for stage 0, so that variable reflects D3DSetTexture calls
// only.
BOOL D3DSetTextureMip(int stage, int id, int level) {
    if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
    if (stage < 0 || !TexIsLive(id)) return FALSE;
    const TextureSlot& t = g_tex[id];
    IDirectDrawSurface7* surface = t.surface;
    if (t.flags & TEXF_MIPMAP) {
        // Down the chain `level` links, stopping at its last level.
        const TexImageLink* l = TexLinkAt(t.firstLink);
        // Stops at the wanted level or the last one, whichever comes first: with 4 levels, level 9
        // follows three links and binds the fourth.
        for (int k = 0; l && k < level && k < t.mipLevels - 1; ++k) {
            const TexImageLink* next = TexLinkAt(l->next);
            if (!next) break;
            l = next;
        }
        // If the chain gives no surface, the slot's main surface is bound instead.
        if (l && l->surface) surface = l->surface;
    }
    return D3DRecord(g_device->SetTexture(static_cast<DWORD>(stage), MemoryOf(surface)));
}

// count is in vertices, not primitives: two separate triangles in a triangle list are 6.
BOOL D3DDraw(D3DPRIMITIVETYPE type, const void* vertices, int count) {
    if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
    if (count < 0) return FALSE;
    return D3DRecord(g_device->DrawPrimitive(type, D3DFVF_TLVERTEX, vertices, static_cast<DWORD>(count), D3DDP_WAIT));
}

// count is in vertices here too, six for each quad, so 10 quads pass 60.
BOOL D3DDrawQuads(const void* vertices, int count) {
    if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
    if (count < 0) return FALSE;
    return D3DRecord(g_device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, vertices, static_cast<DWORD>(count),
                                             D3DDP_WAIT | D3DDP_QUADLIST | D3DDP_QUADSKEPT));
}

// Render states take DWORDs, so a float travels as its bit pattern: 1.0f is sent as 0x3F800000.
// Copying the bytes avoids reading a float through an integer pointer.
static DWORD FloatWord(float f) {
    DWORD v;
    static_assert(sizeof(v) == sizeof(f));
    __builtin_memcpy(&v, &f, 4);
    return v;
}

// Mode 0 turns fog off and ignores the other arguments. Linear fog uses start and end, while the
// other modes use only density.
BOOL D3DSetFog(DWORD mode, DWORD color, float start, float end, float density) {
    if (mode == 0) return RenderState(D3DRENDERSTATE_FOGENABLE, 0) && RenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_NONE);
    if (!RenderState(D3DRENDERSTATE_FOGTABLEMODE, mode) || !RenderState(D3DRENDERSTATE_FOGCOLOR, color)) return FALSE;
    if (mode == D3DFOG_LINEAR) {
        if (!RenderState(D3DRENDERSTATE_FOGSTART, FloatWord(start)) || !RenderState(D3DRENDERSTATE_FOGEND, FloatWord(end)))
            return FALSE;
    } else if (!RenderState(D3DRENDERSTATE_FOGDENSITY, FloatWord(density))) {
        return FALSE;
    }
    // Enabled last, so a failure while setting the values does not switch fog on with half of
    // them.
    return RenderState(D3DRENDERSTATE_FOGENABLE, 1);
}

// Not cached: each call reaches the device. The mip filter is left as it is.
BOOL D3DSetFilter(int linear) {
    DWORD f = linear ? D3DTFG_LINEAR : D3DTFG_POINT;
    return StageState(0, D3DTSS_MINFILTER, f) && StageState(0, D3DTSS_MAGFILTER, f);
}

BOOL D3DSetColorOp(int s, DWORD v) { return CachedStage(s, D3DTSS_COLOROP, v, &StageCache::colorOp); }
BOOL D3DSetColorArg1(int s, DWORD v) { return CachedStage(s, D3DTSS_COLORARG1, v, &StageCache::colorArg1); }
BOOL D3DSetColorArg2(int s, DWORD v) { return CachedStage(s, D3DTSS_COLORARG2, v, &StageCache::colorArg2); }
BOOL D3DSetAlphaOp(int s, DWORD v) { return CachedStage(s, D3DTSS_ALPHAOP, v, &StageCache::alphaOp); }
BOOL D3DSetAlphaArg1(int s, DWORD v) { return CachedStage(s, D3DTSS_ALPHAARG1, v, &StageCache::alphaArg1); }
BOOL D3DSetAlphaArg2(int s, DWORD v) { return CachedStage(s, D3DTSS_ALPHAARG2, v, &StageCache::alphaArg2); }

BOOL D3DSetTexAddress(int stage, DWORD value, int which) {
    if (stage < 0 || stage > 1) return FALSE;
    StageCache& c = g_stageCache[stage];
    switch (which) {
        case 0: return CachedStage(stage, D3DTSS_ADDRESSU, value, &StageCache::addressU);
        case 1: return CachedStage(stage, D3DTSS_ADDRESSV, value, &StageCache::addressV);
        case 2:
            // Skips only when both directions already match; with U equal and V different, the
            // combined state is sent and both copies are updated.
            if (c.addressU == value && c.addressV == value) return TRUE;
            if (!StageState(stage, D3DTSS_ADDRESS, value)) return FALSE;
            c.addressU = c.addressV = value;
            return TRUE;
        default: return FALSE;
    }
}

BOOL D3DSetTextureFactor(DWORD v) { return CachedRender(D3DRENDERSTATE_TEXTUREFACTOR, v, g_cacheTextureFactor); }
BOOL D3DSetAlphaBlend(DWORD v) { return CachedRender(D3DRENDERSTATE_ALPHABLENDENABLE, v, g_cacheAlphaBlend); }
BOOL D3DSetAlphaTest(DWORD v) { return CachedRender(D3DRENDERSTATE_ALPHATESTENABLE, v, g_cacheAlphaTest); }
// Spelled out because the cached value is a uint8_t, which cannot bind to the DWORD reference
// CachedRender takes.
BOOL D3DSetAlphaRef(uint8_t v) {
    if (g_cacheAlphaRef == v) return TRUE;
    if (!RenderState(D3DRENDERSTATE_ALPHAREF, v)) return FALSE;
    g_cacheAlphaRef = v;
    return TRUE;
}
BOOL D3DSetAlphaFunc(DWORD v) { return CachedRender(D3DRENDERSTATE_ALPHAFUNC, v, g_cacheAlphaFunc); }
BOOL D3DSetSrcBlend(DWORD v) { return CachedRender(D3DRENDERSTATE_SRCBLEND, v, g_cacheSrcBlend); }
BOOL D3DSetDestBlend(DWORD v) { return CachedRender(D3DRENDERSTATE_DESTBLEND, v, g_cacheDestBlend); }

// The getters read the cached copy without asking the device. Any stage other than 1 reads stage
// 0, so 5 is answered rather than rejected as in the setters.
static const StageCache& CacheOf(int stage) { return g_stageCache[stage == 1 ? 1 : 0]; }
DWORD D3DGetColorOp(int s) { return CacheOf(s).colorOp; }
DWORD D3DGetColorArg1(int s) { return CacheOf(s).colorArg1; }
DWORD D3DGetColorArg2(int s) { return CacheOf(s).colorArg2; }
DWORD D3DGetAlphaOp(int s) { return CacheOf(s).alphaOp; }
DWORD D3DGetAlphaArg1(int s) { return CacheOf(s).alphaArg1; }
DWORD D3DGetAlphaArg2(int s) { return CacheOf(s).alphaArg2; }
DWORD D3DGetTexAddress(int s, int which) {
    const StageCache& c = CacheOf(s);
    if (which == 0) return c.addressU;
    if (which == 1) return c.addressV;
    // The result 0 is no Direct3D address mode, so it cannot be mistaken for a shared one. Any
    // selector other than 0 and 1 lands here, although the setter refuses values above 2.
    return c.addressU == c.addressV ? c.addressU : 0;
}
DWORD D3DGetTextureFactor() { return g_cacheTextureFactor; }
