// The software Direct3D 7 device and Direct3D object (see d3d7.h): state, targets,
// clearing, points and lines, and the hand-off of triangle draws to batches (batch.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/d3d/batch.h"
#include "platform/d3d/d3d7.h"
#include "platform/d3d/pool.h"
#include "platform/d3d/raster.h"
#include "platform/d3d/rect.h"
#include "platform/ddraw/ddraw.h"

#if D3D_HAVE_SSE2
#include <emmintrin.h>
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
constexpr int64_t PARALLEL_CLEAR = 65536;  // pixels below which a clear runs on the calling thread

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

// A reference on the surface that owns a piece of pixel memory, so that the memory stays
// alive while the device may still draw into it or read it: a surface released by its
// owner while it is the target, a bound texture, or the z-buffer of pending triangles
// goes away only when the device lets go of it. Memory that no surface owns (tests'
// own buffers) is not counted.
class SurfaceHold {
public:
    SurfaceHold() = default;
    SurfaceHold(const SurfaceHold&) = delete;
    SurfaceHold& operator=(const SurfaceHold&) = delete;
    ~SurfaceHold() { Set(nullptr); }
    void Set(SurfaceMemory* memory) {
        if (memory == memory_) return;
        IDirectDrawSurface7* next = memory ? DDrawSurfaceOf(memory) : nullptr;
        if (next) next->AddRef();
        if (surface_) surface_->Release();
        surface_ = next;
        memory_ = memory;
    }

private:
    SurfaceMemory* memory_ = nullptr;
    IDirectDrawSurface7* surface_ = nullptr;
};

// A clear of one rectangle of the target, its depth buffer or both: one pass over the pool
// fills the rows of every plane a band holds.
struct ClearJob {
    struct Plane {
        uint8_t* bits;
        int pitch, bpp;
        uint32_t value;
    };
    Plane plane[2];
    int planes;
    int x0, x1, y0, rowsPerBand, y1;
    // Where each band is marked once its rows are filled (none: not marked), so that the
    // triangles drawn next can start on rows already cleared.
    TriangleBatch::BandMarks* marks;
    uint64_t number;
};

// Fills n pixels of bpp bytes (2 or 4) from p with the raw value v, 32 bytes a step (left
// to the compiler, it stores a pixel at a time: four to eight times the stores).
void FillPixels(uint8_t* p, int n, int bpp, uint32_t v) {
    const uint32_t pattern = bpp == 2 ? (v & 0xFFFFu) * 0x10001u : v;
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(bpp);
    size_t i = 0;
    // Pixel by pixel up to a 16-byte boundary, where the row's pixels lie on one.
    const size_t misalign = reinterpret_cast<uintptr_t>(p) & 15;
    if (misalign % static_cast<size_t>(bpp) == 0)
        for (const size_t head = std::min(bytes, (16 - misalign) & 15); i < head; i += bpp)
            std::memcpy(p + i, &pattern, bpp);
#if D3D_HAVE_SSE2
    const __m128i v4 = _mm_set1_epi32(static_cast<int>(pattern));
    for (; i + 32 <= bytes; i += 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 16), v4);
    }
    if (i + 16 <= bytes) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v4), i += 16;
#else
    const uint64_t v2 = pattern * 0x100000001ull;
    for (; i + 8 <= bytes; i += 8) std::memcpy(p + i, &v2, 8);
#endif
    for (; i < bytes; i += bpp) std::memcpy(p + i, &pattern, bpp);
}

void FillRows(const ClearJob& j, int ya, int yb) {
    for (int k = 0; k < j.planes; ++k) {
        const ClearJob::Plane& pl = j.plane[k];
        const ptrdiff_t left = static_cast<ptrdiff_t>(j.x0) * pl.bpp;
        for (int y = ya; y <= yb; ++y)
            FillPixels(pl.bits + static_cast<ptrdiff_t>(y) * pl.pitch + left, j.x1 - j.x0, pl.bpp, pl.value);
    }
}

void RunClearBand(void* context, int band) {
    const ClearJob& j = *static_cast<const ClearJob*>(context);
    int ya = j.y0 + band * j.rowsPerBand;
    FillRows(j, ya, std::min(j.y1, ya + j.rowsPerBand - 1));
    if (j.marks) j.marks[band].store(j.number, std::memory_order_release);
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
        targetHold_.Set(target);
        if (target) viewport_ = D3DVIEWPORT7{0, 0, static_cast<DWORD>(target->width), static_cast<DWORD>(target->height), 0.0f, 1.0f};
    }

    // Pending draws of an unfinished scene are dropped; the holds let their surfaces go.
    ~SoftDevice() override { EndClear(), batch_.Drop(), quads_.Drop(); }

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
        EndClear();
        inScene_ = false;
        return D3D_OK;
    }

    HRESULT SetRenderTarget(SurfaceMemory* target, DWORD) override {
        if (!SurfaceUsable(target) || !IsColorFormat(target->format)) return D3DERR_INVALIDPARAMS;
        Invalidate();
        EndClear();
        target_ = target;
        targetHold_.Set(target);
        return D3D_OK;
    }
    HRESULT GetRenderTarget(SurfaceMemory** target) override {
        if (!target) return D3DERR_INVALIDPARAMS;
        Invalidate();
        EndClear();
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
            ClearJob j{};
            if (flags & D3DCLEAR_TARGET)
                j.plane[j.planes++] = {target_->bits, target_->pitch, PixelFormatBytes(target_->format), colorRaw};
            if (flags & D3DCLEAR_ZBUFFER)
                j.plane[j.planes++] = {zs->bits, zs->pitch, PixelFormatBytes(zs->format),
                                       zs->format == PixelFormat::Z16 ? (zq >> 16) : zq};
            if (j.planes == 0) continue;
            j.x0 = x0, j.x1 = x1, j.y0 = y0, j.y1 = y1 - 1;
            Fill(j, (flags & D3DCLEAR_ZBUFFER) ? zs : nullptr);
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
        texHold_[stage].Set(texture);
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

    // Clears j's rows. A large clear inside a scene is handed to the pool's workers and
    // returns at once, so that the caller goes on building its draws meanwhile; whatever
    // touches the pixels next ends it first (EndClear here, the pool for its next batch,
    // DirectDraw's access hook for locks, copies and GDI).
    void Fill(const ClearJob& j, SurfaceMemory* zs) {
        BusyTimer busy;
        EndClear();
        const int rows = j.y1 - j.y0 + 1;
        const int64_t pixels = static_cast<int64_t>(j.x1 - j.x0) * rows * j.planes;
        const int threads = PoolThreads();
        if (pixels < PARALLEL_CLEAR || threads <= 1) {
            FillRows(j, j.y0, j.y1);
            return;
        }
        clearJob_ = j;
        int bands = std::min(threads * 2, rows);
        clearJob_.rowsPerBand = (rows + bands - 1) / bands;
        bands = (rows + clearJob_.rowsPerBand - 1) / clearJob_.rowsPerBand;
        if (!inScene_) {
            PoolRun(bands, &RunClearBand, &clearJob_);
            return;
        }
        // The z-buffer may be detached and released while the workers clear it.
        clearZHold_.Set(zs);
        if (bands <= TriangleBatch::MAX_MARKED_BANDS) {
            clearJob_.marks = clearMarks_.get();
            clearJob_.number = ++clearNumber_;
        }
        clearing_ = PoolStart(bands, &RunClearBand, &clearJob_);
        if (clearing_ == 0) {
            clearZHold_.Set(nullptr);
        } else if (clearJob_.marks) {
            // The triangles drawn next start on the rows cleared first.
            batch_.FollowRows(clearing_, {clearJob_.marks, clearJob_.number, clearJob_.y0, clearJob_.rowsPerBand,
                                          clearJob_.y1});
        }
    }

    // Waits for a clear still running on the workers: this device's, or one another device
    // started on this thread (it may clear the same pixels).
    void EndClear() {
        PoolEndStarted();
        if (clearing_ == 0) return;
        PoolFinish(clearing_);
        clearing_ = 0;
        clearZHold_.Set(nullptr);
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
            EndClear();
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
        // The z-buffer can be detached from the target while triangles drawn with it are
        // pending; the hold keeps it until the next context is built.
        const bool zOn = zs && (zen == D3DZB_TRUE || zen == D3DZB_USEW);
        zHold_.Set(zOn ? zs : nullptr);
        if (zOn) {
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

    void Fetch(const uint8_t* base, DWORD i, const DrawCtx& ctx, Vtx& v) const { FetchVertex(fvf_, base, i, ctx, v); }

    void FlushPrims(const DrawCtx& ctx) {
        if (batch_.Empty() && quads_.Empty()) return;
        BusyTimer busy;
        batch_.Flush(ctx);
        quads_.Flush(ctx);
    }

    // Draws what is pending and forgets the draw context (state is about to change, or
    // someone may look at the pixels).
    void Invalidate() {
        FlushPrims(ctx_);
        ctxValid_ = false;
    }

    HRESULT Draw(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount, const WORD* indices,
                 DWORD count, DWORD flags) {
        if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDPRIMITIVETYPE;
        VertexLayout layout;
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
        DWORD i0, i1;
        // Points and lines are drawn at once: first whatever triangles are still pending.
        // Triangles are drawn now only when the batch has no room for them.
        const bool immediate = type == D3DPT_POINTLIST || type == D3DPT_LINELIST || type == D3DPT_LINESTRIP;
        if (immediate) FlushPrims(ctx), EndClear();
        const bool kept = (flags & D3DDP_QUADSKEPT) != 0;
        const bool quadList =
            (flags & D3DDP_QUADLIST) && IsQuadList(type, fvf_, base, vertexCount, indices, count, kept);
        std::optional<BusyTimer> busy;
        if (immediate || (quadList ? quads_.Overflows(count, kept) : batch_.Overflows(type, count))) busy.emplace();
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
            default:
                // One batch pending at a time, so that draws keep their order.
                if (quadList) {
                    if (!batch_.Empty()) FlushPrims(ctx);
                    quads_.Add(ctx, fvf_, base, count, kept);
                } else {
                    if (!quads_.Empty()) FlushPrims(ctx);
                    batch_.Add(ctx, fvf_, type, base, vertexCount, indices, count);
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
    // Declared before the batch, so that pending draws are dropped before the surfaces go.
    SurfaceHold targetHold_, texHold_[D3D_STAGE_COUNT], zHold_;
    D3DVIEWPORT7 viewport_{0, 0, 0, 0, 0.0f, 1.0f};
    bool inScene_ = false;
    VertexLayout fvf_;
    DrawCtx ctx_;
    TriangleBatch batch_;  // triangles drawn with ctx_, not yet drawn
    QuadBatch quads_;      // quads likewise (only one of the two holds any)
    bool ctxValid_ = false;
    bool feedback_ = false;  // a bound texture is the target: every draw is drawn at once
    DWORD ctxFvf_ = 0;
    std::vector<uint8_t> snapshot_[2];
    ClearJob clearJob_{};
    unsigned clearing_ = 0;  // the pool batch clearing clearJob_'s rows, while not ended
    // The clear's bands as they are filled: entry k holds the number of the last clear whose band k is done.
    std::unique_ptr<TriangleBatch::BandMarks[]> clearMarks_{
        new TriangleBatch::BandMarks[TriangleBatch::MAX_MARKED_BANDS]()};
    uint64_t clearNumber_ = 0;
    SurfaceHold clearZHold_;  // the z-buffer being cleared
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
