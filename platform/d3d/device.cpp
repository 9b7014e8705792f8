// The software Direct3D 7 device and Direct3D object (see d3d7.h): state, targets,
// clearing, vertex fetch, primitive assembly, and the hand-off of primitive batches to
// the rasterizer, in bands over the worker pool when they are large.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "platform/d3d/d3d7.h"
#include "platform/d3d/pool.h"
#include "platform/d3d/raster.h"

#if defined(__x86_64__) && D3D_HAVE_SSE2
#include <immintrin.h>
#define D3D_HAVE_STREAM 1
#endif

using namespace d3dsoft;

const GUID IID_IDirect3DTnLHalDevice = {0xF5049E78, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
const GUID IID_IDirect3DRGBDevice = {0xA4665C60, 0x2673, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

namespace {

std::atomic<int> g_optThreads{0};
std::atomic<uint64_t> g_busyNs{0};

// Adds the wall time of its scope to g_busyNs.
struct BusyTimer {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~BusyTimer() {
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
        g_busyNs.fetch_add(static_cast<uint64_t>(ns.count()), std::memory_order_relaxed);
    }
};
std::atomic<bool> g_optFast{true};

constexpr int MAX_SURFACE_SIDE = 1 << 15;
constexpr int FIRST_PRIMS = 512;            // triangles collected before they are drawn, at first
constexpr int MAX_PENDING = 8192;           // ... growing up to this many
constexpr int64_t PARALLEL_PIXELS = 16384;  // below this a batch runs on the calling thread
constexpr int STREAM_AFTER = 256;           // triangles of a batch stored plainly before streaming

bool SurfaceUsable(const SurfaceMemory* s) {
    if (!s || !s->bits || s->width <= 0 || s->height <= 0 || s->width > MAX_SURFACE_SIDE ||
        s->height > MAX_SURFACE_SIDE)
        return false;
    int bpp = PixelFormatBytes(s->format);
    return bpp > 0 && s->pitch >= s->width * bpp;
}

float FloatBits(DWORD v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
DWORD BitsOfFloat(float f) {
    DWORD v;
    std::memcpy(&v, &f, 4);
    return v;
}

struct FvfLayout {
    int stride = 0;
    int diffuse = -1, specular = -1;  // byte offsets, -1 absent
    int texCount = 0, tex0 = 0;       // tex0: offset of set 0; sets are 8 bytes apart
};

bool ParseFvf(DWORD fvf, FvfLayout& out) {
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW) return false;
    if (fvf & (D3DFVF_NORMAL | D3DFVF_RESERVED1)) return false;
    if (fvf & ~DWORD(0xFFFF)) return false;  // texture coordinate sizes other than 2D
    int off = 16;
    if (fvf & D3DFVF_DIFFUSE) out.diffuse = off, off += 4;
    if (fvf & D3DFVF_SPECULAR) out.specular = off, off += 4;
    out.texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (out.texCount > 8) return false;
    out.tex0 = off;
    out.stride = off + 8 * out.texCount;
    return true;
}

class SoftDevice;

// The triangles of a batch are binned into bands of rows by the bounds of their vertices;
// each band then sets up and draws the triangles binned to it, in batch order. A triangle
// that crosses bands is set up in each of them (set-up depends only on the vertices and
// the draw context), so every prim stays in the cache of the thread that draws it.

// The rows and columns the vertices of a triangle span, a row and a column wider, clipped
// to the viewport: the pixels the triangle covers lie inside (y0 > y1: none).
struct TriBounds {
    int y0, y1, x0, x1;
};
// floor(v) - 1 and ceil(v) + 1, clipped to [lo, hi]. v is first brought into
// [lo - 2, hi + 2], which leaves the clipped result as it is and the conversion in range.
D3D_INLINE int FloorBelow(float v, int lo, int hi) {
    const float c = std::min(std::max(v, lo - 2.0f), hi + 2.0f);
    int i = static_cast<int>(c);
    i -= c < static_cast<float>(i) ? 1 : 0;
    return std::min(std::max(i - 1, lo), hi + 1);
}
D3D_INLINE int CeilAbove(float v, int lo, int hi) {
    const float c = std::min(std::max(v, lo - 2.0f), hi + 2.0f);
    int i = static_cast<int>(c);
    i += c > static_cast<float>(i) ? 1 : 0;
    return std::max(std::min(i + 1, hi), lo - 1);
}
TriBounds BoundTriangle(const DrawCtx& ctx, const Vtx* v) {
    const TriBounds none{1, 0, 1, 0};
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y)) return none;
    const TriBounds b{FloorBelow(std::min({v[0].y, v[1].y, v[2].y}), ctx.vy0, ctx.vy1 - 1),
                      CeilAbove(std::max({v[0].y, v[1].y, v[2].y}), ctx.vy0, ctx.vy1 - 1),
                      FloorBelow(std::min({v[0].x, v[1].x, v[2].x}), ctx.vx0, ctx.vx1 - 1),
                      CeilAbove(std::max({v[0].x, v[1].x, v[2].x}), ctx.vx0, ctx.vx1 - 1)};
    return (b.y0 > b.y1 || b.x0 > b.x1) ? none : b;
}

// What a batch's triangles cover, summed as they are added.
struct PendingSummary {
    int live = 0;  // triangles with pixels
    int yMin = std::numeric_limits<int>::max(), yMax = std::numeric_limits<int>::min();
    int64_t pixels = 0, heights = 0;  // of their bounds
};

// A pending triangle: two whole cache lines.
struct alignas(64) TriRecord {
    Vtx v[3];
    uint8_t unused[128 - 3 * sizeof(Vtx)];
};
static_assert(sizeof(TriRecord) == 128);

struct BandJob {
    const DrawCtx* ctx;
    const TriRecord* tris;
    const int* binStart;  // band b draws the triangles binList[binStart[b] .. binStart[b + 1])
    const int* binList;
    int yStart, rowsPerBand, yEnd;
};

void RunBand(void* context, int band) {
    const BandJob& j = *static_cast<const BandJob*>(context);
    int ya = j.yStart + band * j.rowsPerBand;
    int yb = std::min(j.yEnd, ya + j.rowsPerBand - 1);
    Prim p;
    PickMemo memo;
    const int end = j.binStart[band + 1];
    for (int k = j.binStart[band]; k < end; ++k) {
        // The triangles come from memory (streamed there) in an order the hardware cannot
        // foresee: ask for the ones two ahead.
        if (k + 2 < end) {
            const char* ahead = reinterpret_cast<const char*>(&j.tris[j.binList[k + 2]]);
            __builtin_prefetch(ahead), __builtin_prefetch(ahead + 64);
        }
        const Vtx* t = j.tris[j.binList[k]].v;
        if (SetupTriangle(*j.ctx, t[0], t[1], t[2], p, memo)) RasterRows(*j.ctx, p, ya, yb);
    }
}

struct ClearJob {
    uint8_t* bits;
    int pitch, bpp, x0, x1, y0, rowsPerBand, y1;
    uint32_t value;
};

void FillRows(const ClearJob& j, int ya, int yb) {
    for (int y = ya; y <= yb; ++y) {
        uint8_t* row = j.bits + static_cast<ptrdiff_t>(y) * j.pitch;
        if (j.bpp == 2) {
            uint16_t v = static_cast<uint16_t>(j.value);
            uint16_t* p = reinterpret_cast<uint16_t*>(row) + j.x0;
            std::fill(p, p + (j.x1 - j.x0), v);
        } else {
            uint32_t* p = reinterpret_cast<uint32_t*>(row) + j.x0;
            std::fill(p, p + (j.x1 - j.x0), j.value);
        }
    }
}

void RunClearBand(void* context, int band) {
    const ClearJob& j = *static_cast<const ClearJob*>(context);
    int ya = j.y0 + band * j.rowsPerBand;
    FillRows(j, ya, std::min(j.y1, ya + j.rowsPerBand - 1));
}

class SoftDevice final : public IDirect3DDevice7 {
public:
    explicit SoftDevice(SurfaceMemory* target) {
        for (DWORD i = 0; i < D3D_RENDER_STATE_COUNT; ++i) rs_[i] = 0;
        rs_[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = 1;
        rs_[D3DRENDERSTATE_ZENABLE] = (target && target->zbuffer) ? D3DZB_TRUE : D3DZB_FALSE;
        rs_[D3DRENDERSTATE_FILLMODE] = 3;
        rs_[D3DRENDERSTATE_SHADEMODE] = 2;
        rs_[D3DRENDERSTATE_ZWRITEENABLE] = 1;
        rs_[D3DRENDERSTATE_LASTPIXEL] = 1;
        rs_[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
        rs_[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
        rs_[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
        rs_[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
        rs_[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
        rs_[D3DRENDERSTATE_FOGEND] = BitsOfFloat(1.0f);
        rs_[D3DRENDERSTATE_FOGDENSITY] = BitsOfFloat(1.0f);
        rs_[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFFu;
        rs_[D3DRENDERSTATE_CLIPPING] = 1;
        rs_[D3DRENDERSTATE_LIGHTING] = 1;
        rs_[D3DRENDERSTATE_COLORVERTEX] = 1;
        for (DWORD s = 0; s < D3D_STAGE_COUNT; ++s) {
            DWORD* t = ts_[s];
            for (DWORD i = 0; i < D3D_STAGE_STATE_COUNT; ++i) t[i] = 0;
            t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
            t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
            t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            t[D3DTSS_TEXCOORDINDEX] = s;
            t[D3DTSS_ADDRESS] = t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
            t[D3DTSS_MAGFILTER] = D3DTFG_POINT;
            t[D3DTSS_MINFILTER] = D3DTFN_POINT;
            t[D3DTSS_MIPFILTER] = D3DTFP_NONE;
            t[D3DTSS_MAXANISOTROPY] = 1;
            tex_[s] = nullptr;
        }
        target_ = target;
        if (target) viewport_ = D3DVIEWPORT7{0, 0, static_cast<DWORD>(target->width), static_cast<DWORD>(target->height), 0.0f, 1.0f};
    }

    ~SoftDevice() override { triCount_ = 0; }  // pending draws of an unfinished scene are dropped

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }

    HRESULT GetCaps(D3DDEVICEDESC7* d) override {
        if (!d) return D3DERR_INVALIDPARAMS;
        *d = D3DDEVICEDESC7{};
        d->dwDevCaps = D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_HWRASTERIZATION;
        d->dwMinTextureWidth = d->dwMinTextureHeight = 1;
        d->dwMaxTextureWidth = d->dwMaxTextureHeight = 4096;
        d->dwMaxTextureAspectRatio = 4096;
        d->wMaxTextureBlendStages = 2;
        d->wMaxSimultaneousTextures = 2;
        d->dwDeviceRenderBitDepth = 0x500;  // 16 and 32 bits
        d->dwDeviceZBufferBitDepth = 0x500;
        d->dwTextureOpCaps = 0x00FFFFFF;
        d->dwSrcBlendCaps = d->dwDestBlendCaps = 0x1FFF;
        d->dwAlphaCmpCaps = d->dwZCmpCaps = 0xFF;
        d->dwTextureFilterCaps = 0x3F;
        d->dwTextureAddressCaps = 0x1F;
        d->deviceGUID = IID_IDirect3DHALDevice;
        return D3D_OK;
    }

    HRESULT EnumTextureFormats(D3DEnumPixelFormatsCallback cb, void* context) override {
        if (!cb) return D3DERR_INVALIDPARAMS;
        const PixelFormat formats[] = {PixelFormat::X1R5G5B5, PixelFormat::R5G6B5,   PixelFormat::A1R5G5B5,
                                       PixelFormat::A4R4G4B4, PixelFormat::A8R8G8B8, PixelFormat::X8R8G8B8};
        for (PixelFormat f : formats)
            if (cb(f, context) == D3DENUMRET_CANCEL) break;
        return D3D_OK;
    }

    HRESULT BeginScene() override {
        Invalidate();
        inScene_ = true;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        Invalidate();
        inScene_ = false;
        return D3D_OK;
    }

    HRESULT SetRenderTarget(SurfaceMemory* target, DWORD) override {
        if (!SurfaceUsable(target) || !IsColorFormat(target->format)) return D3DERR_INVALIDPARAMS;
        Invalidate();
        target_ = target;
        return D3D_OK;
    }
    HRESULT GetRenderTarget(SurfaceMemory** target) override {
        if (!target) return D3DERR_INVALIDPARAMS;
        Invalidate();
        *target = target_;
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT7* vp) override {
        if (!vp) return D3DERR_INVALIDPARAMS;
        Invalidate();
        viewport_ = *vp;
        return D3D_OK;
    }
    HRESULT GetViewport(D3DVIEWPORT7* vp) override {
        if (!vp) return D3DERR_INVALIDPARAMS;
        *vp = viewport_;
        return D3D_OK;
    }

    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD color, float z, DWORD) override {
        if (!SurfaceUsable(target_)) return D3DERR_INVALIDCURRENTVIEWPORT;
        Invalidate();
        if (flags & D3DCLEAR_STENCIL) return D3DERR_STENCILBUFFER_NOTPRESENT;
        SurfaceMemory* zs = ZSurface();
        if ((flags & D3DCLEAR_ZBUFFER) && !zs) return D3DERR_ZBUFFER_NOTPRESENT;
        int vx0, vy0, vx1, vy1;
        ViewportRect(vx0, vy0, vx1, vy1);
        uint32_t colorRaw = EncodeAny(target_->format, color, target_->alphaPixels);
        double zc = std::isfinite(z) ? std::min(1.0, std::max(0.0, static_cast<double>(z))) : 1.0;
        uint32_t zq = static_cast<uint32_t>(std::min(4294967295.0, std::floor(zc * 4294967296.0)));
        DWORD n = (count == 0 || !rects) ? 1 : count;
        for (DWORD i = 0; i < n; ++i) {
            int x0 = vx0, y0 = vy0, x1 = vx1, y1 = vy1;
            if (count != 0 && rects) {
                x0 = std::max<int64_t>(x0, rects[i].x1), y0 = std::max<int64_t>(y0, rects[i].y1);
                x1 = std::min<int64_t>(x1, rects[i].x2), y1 = std::min<int64_t>(y1, rects[i].y2);
            }
            if (x0 >= x1 || y0 >= y1) continue;
            if (flags & D3DCLEAR_TARGET)
                Fill(target_->bits, target_->pitch, PixelFormatBytes(target_->format), x0, y0, x1, y1, colorRaw);
            if (flags & D3DCLEAR_ZBUFFER) {
                uint32_t v = zs->format == PixelFormat::Z16 ? (zq >> 16) : zq;
                Fill(zs->bits, zs->pitch, PixelFormatBytes(zs->format), x0, y0, x1, y1, v);
            }
        }
        if (flags & D3DCLEAR_TARGET) ++target_->serial;
        return D3D_OK;
    }

    HRESULT SetRenderState(DWORD state, DWORD value) override {
        if (state >= D3D_RENDER_STATE_COUNT) return D3DERR_INVALIDPARAMS;
        if (rs_[state] == value) return D3D_OK;
        Invalidate();
        rs_[state] = value;
        return D3D_OK;
    }
    HRESULT GetRenderState(DWORD state, DWORD* value) override {
        if (state >= D3D_RENDER_STATE_COUNT || !value) return D3DERR_INVALIDPARAMS;
        *value = rs_[state];
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD value) override {
        if (stage >= D3D_STAGE_COUNT || type >= D3D_STAGE_STATE_COUNT) return D3DERR_INVALIDPARAMS;
        if (ts_[stage][type] == value && type != D3DTSS_ADDRESS) return D3D_OK;
        Invalidate();
        ts_[stage][type] = value;
        if (type == D3DTSS_ADDRESS) ts_[stage][D3DTSS_ADDRESSU] = ts_[stage][D3DTSS_ADDRESSV] = value;
        if (type == D3DTSS_ADDRESSU) ts_[stage][D3DTSS_ADDRESS] = value;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, DWORD type, DWORD* value) override {
        if (stage >= D3D_STAGE_COUNT || type >= D3D_STAGE_STATE_COUNT || !value) return D3DERR_INVALIDPARAMS;
        *value = ts_[stage][type];
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, SurfaceMemory* texture) override {
        if (stage >= D3D_STAGE_COUNT) return D3DERR_INVALIDPARAMS;
        if (texture && (!SurfaceUsable(texture) || !IsColorFormat(texture->format))) return D3DERR_INVALIDPARAMS;
        if (tex_[stage] == texture) return D3D_OK;
        Invalidate();
        tex_[stage] = texture;
        return D3D_OK;
    }
    HRESULT GetTexture(DWORD stage, SurfaceMemory** texture) override {
        if (stage >= D3D_STAGE_COUNT || !texture) return D3DERR_INVALIDPARAMS;
        *texture = tex_[stage];
        return D3D_OK;
    }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
                          DWORD flags) override {
        return Draw(type, fvf, vertices, vertexCount, nullptr, vertexCount, flags);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
                                 const WORD* indices, DWORD indexCount, DWORD flags) override {
        if (!indices && indexCount) return D3DERR_INVALIDPARAMS;
        return Draw(type, fvf, vertices, vertexCount, indices, indexCount, flags);
    }

private:
    SurfaceMemory* ZSurface() const {
        SurfaceMemory* z = target_ ? target_->zbuffer : nullptr;
        if (!SurfaceUsable(z) || !IsDepthFormat(z->format)) return nullptr;
        if (z->width < target_->width || z->height < target_->height) return nullptr;
        return z;
    }

    void ViewportRect(int& x0, int& y0, int& x1, int& y1) const {
        int64_t w = target_->width, h = target_->height;
        x0 = static_cast<int>(std::min<int64_t>(viewport_.dwX, w));
        y0 = static_cast<int>(std::min<int64_t>(viewport_.dwY, h));
        x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(viewport_.dwX) + viewport_.dwWidth, w));
        y1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(viewport_.dwY) + viewport_.dwHeight, h));
    }

    void Fill(uint8_t* bits, int pitch, int bpp, int x0, int y0, int x1, int y1, uint32_t value) {
        BusyTimer busy;
        ClearJob j{bits, pitch, bpp, x0, x1, y0, 0, y1 - 1, value};
        int64_t pixels = static_cast<int64_t>(x1 - x0) * (y1 - y0);
        int threads = PoolThreads();
        if (pixels < PARALLEL_PIXELS * 4 || threads <= 1) {
            FillRows(j, y0, y1 - 1);
            return;
        }
        int bands = std::min(threads * 2, y1 - y0);
        j.rowsPerBand = (y1 - y0 + bands - 1) / bands;
        bands = (y1 - y0 + j.rowsPerBand - 1) / j.rowsPerBand;
        PoolRun(bands, &RunClearBand, &j);
    }

    // A texture as the stage reads it; a texture that is also the target is copied first.
    void BindStage(int s, DrawCtx& ctx) {
        StageCfg& st = ctx.stage[s];
        const DWORD* t = ts_[s];
        st.colorOp = t[D3DTSS_COLOROP];
        st.carg1 = t[D3DTSS_COLORARG1];
        st.carg2 = t[D3DTSS_COLORARG2];
        st.alphaOp = t[D3DTSS_ALPHAOP];
        st.aarg1 = t[D3DTSS_ALPHAARG1];
        st.aarg2 = t[D3DTSS_ALPHAARG2];
        st.magFilter = t[D3DTSS_MAGFILTER];
        st.minFilter = t[D3DTSS_MINFILTER];
        int set = static_cast<int>(t[D3DTSS_TEXCOORDINDEX] & 0xFFFF);
        st.texSet = fvf_.texCount == 0 ? -1 : (set < fvf_.texCount ? set : 0);
        auto readsTex = [](DWORD a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
        st.usesTexture = readsTex(st.carg1) || readsTex(st.carg2) || readsTex(st.aarg1) || readsTex(st.aarg2) ||
                         st.colorOp == D3DTOP_BLENDTEXTUREALPHA || st.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
                         st.alphaOp == D3DTOP_BLENDTEXTUREALPHA || st.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
        SurfaceMemory* tex = tex_[s];
        st.hasTexture = SurfaceUsable(tex) && IsColorFormat(tex->format);
        if (!st.hasTexture) return;
        TexView& v = st.tex;
        v.bits = tex->bits;
        v.width = tex->width, v.height = tex->height, v.pitch = tex->pitch;
        v.format = tex->format;
        v.alphaPixels = tex->alphaPixels;
        v.addrU = t[D3DTSS_ADDRESSU], v.addrV = t[D3DTSS_ADDRESSV];
        v.border = t[D3DTSS_BORDERCOLOR] | (tex->alphaPixels ? 0u : 0xFF000000u);
        v.keyed = rs_[D3DRENDERSTATE_COLORKEYENABLE] != 0 && tex->hasColorKey;
        v.keyMask = ColorMask(tex->format, tex->alphaPixels);
        v.keyLow = tex->colorKeyLow & v.keyMask, v.keyHigh = tex->colorKeyHigh & v.keyMask;
        // Reading the target while drawing into it: read a copy made before the draw.
        const uint8_t* tb = tex->bits;
        const uint8_t* te = tb + static_cast<ptrdiff_t>(tex->pitch) * tex->height;
        const uint8_t* gb = target_->bits;
        const uint8_t* ge = gb + static_cast<ptrdiff_t>(target_->pitch) * target_->height;
        if (tb < ge && gb < te) {
            feedback_ = true;
            std::vector<uint8_t>& copy = snapshot_[s];
            size_t bytes = static_cast<size_t>(te - tb);
            if (copy.size() < bytes) copy.resize(bytes);
            std::memcpy(copy.data(), tb, bytes);
            v.bits = copy.data();
        }
    }

    bool BuildCtx(DrawCtx& ctx) {
        if (!SurfaceUsable(target_) || !IsColorFormat(target_->format)) return false;
        ctx = DrawCtx{};
        feedback_ = false;
        ctx.target = target_->bits;
        ctx.targetPitch = target_->pitch;
        ctx.targetWidth = target_->width;
        ctx.targetFormat = target_->format;
        ctx.targetAlpha = target_->alphaPixels;
        ViewportRect(ctx.vx0, ctx.vy0, ctx.vx1, ctx.vy1);
        SurfaceMemory* zs = ZSurface();
        DWORD zen = rs_[D3DRENDERSTATE_ZENABLE];
        if (zs && (zen == D3DZB_TRUE || zen == D3DZB_USEW)) {
            ctx.zbits = zs->bits;
            ctx.zPitch = zs->pitch;
            ctx.zFormat = zs->format;
            ctx.zTest = true;
            ctx.zWrite = rs_[D3DRENDERSTATE_ZWRITEENABLE] != 0;
            ctx.zFunc = rs_[D3DRENDERSTATE_ZFUNC];
        }
        auto enabled = [](DWORD op) { return op >= D3DTOP_SELECTARG1 && op <= D3DTOP_DOTPRODUCT3; };
        ctx.stageCount = 0;
        if (enabled(ts_[0][D3DTSS_COLOROP])) ctx.stageCount = enabled(ts_[1][D3DTSS_COLOROP]) ? 2 : 1;
        for (int s = 0; s < 2; ++s) BindStage(s, ctx);
        ctx.colorKey = false;
        for (int s = 0; s < ctx.stageCount; ++s) ctx.colorKey |= ctx.stage[s].hasTexture && ctx.stage[s].tex.keyed;
        ctx.tfactor = rs_[D3DRENDERSTATE_TEXTUREFACTOR];
        ctx.blend = rs_[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
        ctx.srcBlend = rs_[D3DRENDERSTATE_SRCBLEND];
        ctx.destBlend = rs_[D3DRENDERSTATE_DESTBLEND];
        ctx.alphaTest = rs_[D3DRENDERSTATE_ALPHATESTENABLE] != 0;
        ctx.alphaFunc = rs_[D3DRENDERSTATE_ALPHAFUNC];
        ctx.alphaRef = rs_[D3DRENDERSTATE_ALPHAREF] & 0xFF;
        ctx.specular = rs_[D3DRENDERSTATE_SPECULARENABLE] != 0;
        ctx.fog = rs_[D3DRENDERSTATE_FOGENABLE] != 0;
        ctx.fogMode = rs_[D3DRENDERSTATE_FOGTABLEMODE];
        ctx.fogColor = rs_[D3DRENDERSTATE_FOGCOLOR];
        ctx.fogStart = FloatBits(rs_[D3DRENDERSTATE_FOGSTART]);
        ctx.fogEnd = FloatBits(rs_[D3DRENDERSTATE_FOGEND]);
        ctx.fogDensity = FloatBits(rs_[D3DRENDERSTATE_FOGDENSITY]);
        if (!std::isfinite(ctx.fogStart)) ctx.fogStart = 0;
        if (!std::isfinite(ctx.fogEnd)) ctx.fogEnd = 1;
        if (!std::isfinite(ctx.fogDensity)) ctx.fogDensity = 1;
        ctx.perspective = rs_[D3DRENDERSTATE_TEXTUREPERSPECTIVE] != 0;
        ctx.lastPixel = rs_[D3DRENDERSTATE_LASTPIXEL] != 0;
        ctx.cullMode = rs_[D3DRENDERSTATE_CULLMODE];
        ctx.fastPaths = g_optFast.load(std::memory_order_relaxed);
        return ctx.vx0 < ctx.vx1 && ctx.vy0 < ctx.vy1;
    }

    void Fetch(const uint8_t* base, DWORD i, const DrawCtx& ctx, Vtx& v) const {
        const uint8_t* p = base + static_cast<size_t>(i) * fvf_.stride;
        std::memcpy(&v.x, p, 16);
        v.diffuse = 0xFFFFFFFFu, v.specular = 0;
        if (fvf_.diffuse >= 0) std::memcpy(&v.diffuse, p + fvf_.diffuse, 4);
        if (fvf_.specular >= 0) std::memcpy(&v.specular, p + fvf_.specular, 4);
        for (int s = 0; s < 2; ++s) {
            int set = ctx.stage[s].texSet;
            if (set < 0) {
                v.u[s] = v.v[s] = 0;
            } else {
                std::memcpy(&v.u[s], p + fvf_.tex0 + 8 * set, 4);
                std::memcpy(&v.v[s], p + fvf_.tex0 + 8 * set + 4, 4);
            }
        }
    }

    void FlushPrims(const DrawCtx& ctx) {
        const int n = triCount_;
        if (n == 0) return;
        triCount_ = 0;
        BusyTimer busy;
        const int threads = PoolThreads();
#if D3D_HAVE_STREAM
        if (n > STREAM_AFTER) _mm_sfence();  // the streamed triangles are visible to the workers
#endif
        const PendingSummary sum = pending_;
        pending_ = PendingSummary{};
        const int yMin = sum.yMin, yMax = sum.yMax, live = sum.live;
        const int64_t pixels = sum.pixels;
        if (live == 0) return;
        const int rows = yMax - yMin + 1;
        if (threads <= 1 || pixels < PARALLEL_PIXELS || rows < 8) {
            Prim p;
            PickMemo memo;
            for (int i = 0; i < n; ++i) {
                const Vtx* t = tris_[i].v;
                if (bounds_[i].y0 <= bounds_[i].y1 && SetupTriangle(ctx, t[0], t[1], t[2], p, memo))
                    RasterRows(ctx, p, p.yMin, p.yMax);
            }
            return;
        }
        int bands = std::min(threads * 3, rows / 4);
        int rpb = (rows + bands - 1) / bands;
        // Many small triangles: a band per thread, so that fewer of them are set up in two.
        const int64_t meanHeight = sum.heights / live;
        if (live >= 64 * threads && 2 * meanHeight * threads < rows) rpb = std::max(rpb, (rows + threads - 1) / threads);
        bands = (rows + rpb - 1) / rpb;
        // y / rpb as a product: exact for y, rpb < 2^15 (the error stays below 2^-17).
        const uint64_t inverse = ((uint64_t{1} << 32) + rpb - 1) / rpb;
        auto band = [&](int y) { return static_cast<int>((static_cast<uint64_t>(y - yMin) * inverse) >> 32); };
        // Counting sort of the triangles into their bands, keeping batch order in each.
        binStart_.assign(bands + 1, 0);
        for (int i = 0; i < n; ++i) {
            if (bounds_[i].y0 > bounds_[i].y1) continue;
            const int b0 = band(bounds_[i].y0), b1 = band(bounds_[i].y1);
            for (int b = b0; b <= b1; ++b) ++binStart_[b + 1];
        }
        for (int b = 0; b < bands; ++b) binStart_[b + 1] += binStart_[b];
        binFill_.assign(binStart_.begin(), binStart_.end() - 1);
        if (binList_.size() < static_cast<size_t>(binStart_[bands])) binList_.resize(binStart_[bands]);
        for (int i = 0; i < n; ++i) {
            if (bounds_[i].y0 > bounds_[i].y1) continue;
            const int b0 = band(bounds_[i].y0), b1 = band(bounds_[i].y1);
            for (int b = b0; b <= b1; ++b) binList_[binFill_[b]++] = i;
        }
        BandJob j{&ctx, tris_.data(), binStart_.data(), binList_.data(), yMin, rpb, yMax};
        PoolRun(bands, &RunBand, &j);
    }

    void AddTriangle(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c) {
        if (static_cast<size_t>(triCount_) == bounds_.size()) {
            const size_t grown = std::max<size_t>(FIRST_PRIMS, 2 * bounds_.size());
            tris_.resize(grown), bounds_.resize(grown);
        }
        TriRecord& record = tris_[triCount_];
        TriRecord r;
        r.v[0] = a, r.v[1] = b, r.v[2] = c;
        const TriBounds tb = bounds_[triCount_] = BoundTriangle(ctx, r.v);
        if (tb.y0 <= tb.y1) {
            PendingSummary& s = pending_;
            ++s.live;
            s.yMin = std::min(s.yMin, tb.y0), s.yMax = std::max(s.yMax, tb.y1);
            s.pixels += static_cast<int64_t>(tb.y1 - tb.y0 + 1) * (tb.x1 - tb.x0 + 1);
            s.heights += tb.y1 - tb.y0 + 1;
        }
#if D3D_HAVE_STREAM
        // A large batch goes to the pool's workers, whose caches hold this buffer from the
        // last batch: streaming stores write it without fetching each line back first.
        if (triCount_ >= STREAM_AFTER) {
            std::memset(r.unused, 0, sizeof(r.unused));
            const __m128i* in = reinterpret_cast<const __m128i*>(&r);
            __m128i* out = reinterpret_cast<__m128i*>(&record);
            for (int k = 0; k < 8; ++k) _mm_stream_si128(out + k, _mm_load_si128(in + k));
        } else {
            std::memcpy(record.v, r.v, sizeof(r.v));
        }
#else
        std::memcpy(record.v, r.v, sizeof(r.v));
#endif
        if (++triCount_ == MAX_PENDING) FlushPrims(ctx);
    }

    // Draws what is pending and forgets the draw context (state is about to change, or
    // someone may look at the pixels).
    void Invalidate() {
        if (triCount_ > 0) FlushPrims(ctx_);
        ctxValid_ = false;
    }

    HRESULT Draw(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount, const WORD* indices,
                 DWORD count, DWORD) {
        if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDPRIMITIVETYPE;
        FvfLayout layout;
        if (!ParseFvf(fvf, layout)) return D3DERR_INVALIDVERTEXTYPE;
        if (count == 0 || vertexCount == 0) return D3D_OK;
        if (!vertices) return D3DERR_INVALIDPARAMS;
        if (!target_) return D3DERR_INVALIDCURRENTVIEWPORT;
        // Draws inside a scene with unchanged state collect into one batch, drawn at the
        // next state change, scene bracket, clear or target query.
        DrawCtx& ctx = ctx_;
        if (!ctxValid_ || fvf != ctxFvf_) {
            Invalidate();
            fvf_ = layout;
            if (!BuildCtx(ctx)) return D3D_OK;
            ctxValid_ = true;
            ctxFvf_ = fvf;
        }
        const uint8_t* base = static_cast<const uint8_t*>(vertices);
        auto index = [&](DWORD i, DWORD& out) {
            out = indices ? indices[i] : i;
            return out < vertexCount;
        };
        Vtx v[3];
        DWORD i0, i1, i2;
        // Points and lines are drawn at once: first whatever triangles are still pending.
        const bool immediate = type == D3DPT_POINTLIST || type == D3DPT_LINELIST || type == D3DPT_LINESTRIP;
        if (immediate && triCount_ > 0) FlushPrims(ctx);
        std::optional<BusyTimer> busy;
        if (immediate) busy.emplace();
        switch (type) {
            case D3DPT_POINTLIST:
                for (DWORD i = 0; i < count; ++i)
                    if (index(i, i0)) Fetch(base, i0, ctx, v[0]), RasterPoint(ctx, v[0]);
                break;
            case D3DPT_LINELIST:
            case D3DPT_LINESTRIP: {
                DWORD stepBy = type == D3DPT_LINELIST ? 2 : 1;
                for (DWORD i = 0; i + 1 < count; i += stepBy) {
                    if (!index(i, i0) || !index(i + 1, i1)) continue;
                    Fetch(base, i0, ctx, v[0]);
                    Fetch(base, i1, ctx, v[1]);
                    RasterLine(ctx, v[0], v[1]);
                }
                break;
            }
            case D3DPT_TRIANGLELIST:
                for (DWORD i = 0; i + 2 < count; i += 3) {
                    if (!index(i, i0) || !index(i + 1, i1) || !index(i + 2, i2)) continue;
                    Fetch(base, i0, ctx, v[0]), Fetch(base, i1, ctx, v[1]), Fetch(base, i2, ctx, v[2]);
                    AddTriangle(ctx, v[0], v[1], v[2]);
                }
                break;
            case D3DPT_TRIANGLESTRIP: {
                // Each vertex is fetched once: slots a and b hold vertices i - 2 and i - 1,
                // slot c takes vertex i, then the three rotate.
                Vtx w[3];
                bool ok[3] = {false, false, false};
                int a = 0, b = 1, c = 2;
                for (DWORD i = 0; i < count; ++i) {
                    ok[c] = index(i, i0);
                    if (ok[c]) Fetch(base, i0, ctx, w[c]);
                    // Triangle (i - 2, i - 1, i); odd ones swap the first two so that the
                    // strip keeps one winding.
                    if (i >= 2 && ok[a] && ok[b] && ok[c]) {
                        if (i & 1)
                            AddTriangle(ctx, w[b], w[a], w[c]);
                        else
                            AddTriangle(ctx, w[a], w[b], w[c]);
                    }
                    const int freed = a;
                    a = b, b = c, c = freed;
                }
                break;
            }
            case D3DPT_TRIANGLEFAN:
                for (DWORD i = 1; i + 1 < count; ++i) {
                    if (!index(0, i0) || !index(i, i1) || !index(i + 1, i2)) continue;
                    Fetch(base, i0, ctx, v[0]), Fetch(base, i1, ctx, v[1]), Fetch(base, i2, ctx, v[2]);
                    AddTriangle(ctx, v[0], v[1], v[2]);
                }
                break;
        }
        if (!inScene_ || feedback_) Invalidate();
        ++target_->serial;
        return D3D_OK;
    }

    ULONG refs_ = 1;
    DWORD rs_[D3D_RENDER_STATE_COUNT];
    DWORD ts_[D3D_STAGE_COUNT][D3D_STAGE_STATE_COUNT];
    SurfaceMemory* tex_[D3D_STAGE_COUNT];
    SurfaceMemory* target_ = nullptr;
    D3DVIEWPORT7 viewport_{0, 0, 0, 0, 0.0f, 1.0f};
    bool inScene_ = false;
    FvfLayout fvf_;
    DrawCtx ctx_;
    std::vector<TriRecord> tris_;  // pending triangles
    int triCount_ = 0;
    std::vector<TriBounds> bounds_;
    PendingSummary pending_;  // of the pending triangles that cover pixels
    std::vector<int> binStart_, binFill_, binList_;
    bool ctxValid_ = false;
    bool feedback_ = false;  // a bound texture is the target: every draw is drawn at once
    DWORD ctxFvf_ = 0;
    std::vector<uint8_t> snapshot_[2];
};

class SoftD3D final : public IDirect3D7 {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }
    HRESULT CreateDevice(const GUID&, SurfaceMemory* target, IDirect3DDevice7** device) override {
        if (!device) return D3DERR_INVALIDPARAMS;
        *device = nullptr;
        if (!SurfaceUsable(target) || !IsColorFormat(target->format)) return D3DERR_INVALID_DEVICE;
        *device = new SoftDevice(target);
        return D3D_OK;
    }
    HRESULT EnumZBufferFormats(D3DEnumPixelFormatsCallback cb, void* context) override {
        if (!cb) return D3DERR_INVALIDPARAMS;
        if (cb(PixelFormat::Z16, context) != D3DENUMRET_CANCEL) cb(PixelFormat::Z32, context);
        return D3D_OK;
    }

private:
    ULONG refs_ = 1;
};

}  // namespace

HRESULT Direct3DCreate7(IDirect3D7** out) {
    if (!out) return D3DERR_INVALIDPARAMS;
    *out = new SoftD3D();
    return D3D_OK;
}

void D3DSetRasterOptions(const D3DRasterOptions& options) {
    g_optThreads.store(options.threads);
    g_optFast.store(options.fastPaths);
    PoolSetThreads(options.threads);
}

uint64_t D3DBusyNanoseconds() { return g_busyNs.load(std::memory_order_relaxed); }

D3DRasterOptions D3DGetRasterOptions() {
    D3DRasterOptions o;
    o.threads = g_optThreads.load();
    o.fastPaths = g_optFast.load();
    return o;
}
