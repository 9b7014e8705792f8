// The pixel loop of perspective-correct textured draws without depth: meshes of small
// triangles with per-vertex rhw drawn straight into a 32-bit or R5G6B5 target (the hills
// view's strips), one stage selecting the texture (32-bit or R5G6B5), point or bilinear, any
// addressing, no blending, no alpha test, no fog, no specular colour.
//
// Each pixel is what ShadeSpanGeneric computes: the span's plane values as SpanSetup takes
// them, per pixel the same two divisions in double (two lanes to an instruction, each lane
// rounding as the scalar division does), the same rounding to 16.16, and the samplers'
// texels, addressing and weights. Four pixels at a time; a group whose coordinates do not
// fit 32-bit lanes is done pixel by pixel with the scalar functions. The strips' texels lie
// anywhere in the texture, pixel after pixel: each group's texel addresses are worked out,
// and their lines asked for, a group (or a span) before the group is shaded.
#include "platform/d3d/shade_persp.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#if D3D_HAVE_SSE2 && defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define PERSP_HAVE_WIDE 1
#else
#define PERSP_HAVE_WIDE 0
#endif

namespace d3dsoft {

namespace {

enum PerspTarget : int { PT_8888 = 0, PT_565 = 1 };
enum PerspTex : int { PX_8888 = 0, PX_565 = 1 };
// Texel addressing: any modes and sides, or both axes wrapped over sides that are powers of
// two (a mask, never a border).
enum PerspAddr : int { PA_ANY = 0, PA_WRAP2 = 1 };

template <PerspTex X>
constexpr PixelFormat TexFormat() {
    return X == PX_565 ? PixelFormat::R5G6B5 : PixelFormat::X8R8G8B8;
}

// The span's start values, as SpanSetup computes them for stage 0 and rhw.
struct PerspSpan {
    double s, t, w;     // s x rhw, t x rhw (texel units), rhw at the span's first pixel
    double ds, dt, dw;  // their steps per pixel
};

D3D_INLINE PerspSpan SpanStart(const Prim& p, int y, int x0) {
    const double ox = x0 - p.x0, oy = y - p.y0;
    return {PlaneAt(p, P_S0, ox, oy), PlaneAt(p, P_T0, ox, oy), PlaneAt(p, P_Q, ox, oy),
            p.plane[P_S0].dx,         p.plane[P_T0].dx,         p.plane[P_Q].dx};
}

// The generic loop's pixel k of the span, pixel by pixel: PerspectiveST and the sampler.
template <PerspTarget TG, PerspTex X, bool BILINEAR>
D3D_INLINE void PixelScalar(const TexView& tex, const PerspSpan& sp, uint8_t* row, int x, int k) {
    double w = sp.w + sp.dw * k;
    if (!(w > 1e-12)) w = 1e-12;
    const int64_t s = SatI64((sp.s + sp.ds * k) / w * 65536.0);
    const int64_t t = SatI64((sp.t + sp.dt * k) / w * 65536.0);
    constexpr PixelFormat F = TexFormat<X>();
    const uint32_t c = BILINEAR ? SampleBilinear<F>(tex, s, t) : SamplePoint<F>(tex, s, t);
    if constexpr (TG == PT_8888)
        StoreRaw<PixelFormat::X8R8G8B8>(row, x, c | 0xFF000000u);
    else
        StoreRaw<PixelFormat::R5G6B5>(row, x, Encode<PixelFormat::R5G6B5>(c, false));
}

#if D3D_HAVE_SSE2
struct PerspFns {
    SpanFn span;
    RowsFn rows;
};

// The loop twice: on 128-bit lanes, and with the coordinates' doubles and the bilinear
// weights on 256-bit lanes (AVX2) for processors that have them. Both compute the same
// pixels, lane by lane.
namespace narrow {
#define PERSP_WIDE 0
#define PERSP_SPAN_LAMBDA D3D_INLINE_LAMBDA
#include "platform/d3d/shade_persp.inc"
#undef PERSP_SPAN_LAMBDA
#undef PERSP_WIDE
}  // namespace narrow

#if PERSP_HAVE_WIDE
#pragma GCC push_options
#pragma GCC target("avx2")
namespace wide {
#define PERSP_WIDE 1
#define PERSP_SPAN_LAMBDA
#include "platform/d3d/shade_persp.inc"
#undef PERSP_SPAN_LAMBDA
#undef PERSP_WIDE
}  // namespace wide
#pragma GCC pop_options
#endif

std::atomic<bool> g_allowWide{true};

// The 256-bit loop where the processor has AVX2 and it is allowed, else the 128-bit one.
const PerspFns* Variants() {
#if PERSP_HAVE_WIDE
    static const bool hasWide = __builtin_cpu_supports("avx2");
    if (hasWide && g_allowWide.load(std::memory_order_relaxed)) return wide::kPerspVariants.data();
#endif
    return narrow::kPerspVariants.data();
}
#endif

}  // namespace

bool PerspAllowWide(bool allow) {
#if D3D_HAVE_SSE2
    g_allowWide.store(allow, std::memory_order_relaxed);
#if PERSP_HAVE_WIDE
    return allow && __builtin_cpu_supports("avx2");
#endif
#endif
    (void)allow;
    return false;
}

SpanFn PickSpanFnPersp(const DrawCtx& ctx, Prim& p) {
#if D3D_HAVE_SSE2
    if (!ctx.fastPaths || !p.perspective || ctx.stageCount != 1) return nullptr;
    // Nothing but the stage's colour may reach the target: no depth test, fog, colour key,
    // specular colour, alpha test, blend or alpha pixels in the target.
    if ((ctx.zTest && ctx.zbits) || ctx.fog || ctx.colorKey || ctx.targetAlpha) return nullptr;
    if (ctx.specular && !p.specularZero) return nullptr;
    if (ctx.alphaTest && ctx.alphaFunc != D3DCMP_ALWAYS && ctx.alphaFunc >= D3DCMP_NEVER &&
        ctx.alphaFunc <= D3DCMP_ALWAYS)
        return nullptr;
    if (ctx.blend && !(ctx.srcBlend == D3DBLEND_ONE && ctx.destBlend == D3DBLEND_ZERO)) return nullptr;
    int tg;
    switch (ctx.targetFormat) {
        case PixelFormat::X8R8G8B8:
        case PixelFormat::A8R8G8B8: tg = PT_8888; break;
        case PixelFormat::R5G6B5: tg = PT_565; break;
        default: return nullptr;
    }
    const StageCfg& st = ctx.stage[0];
    const bool selectsTexture = (st.colorOp == D3DTOP_SELECTARG1 && st.carg1 == D3DTA_TEXTURE) ||
                                (st.colorOp == D3DTOP_SELECTARG2 && st.carg2 == D3DTA_TEXTURE);
    if (!selectsTexture || !st.hasTexture || !st.usesTexture || !st.tex.bits || st.tex.width <= 0 ||
        st.tex.height <= 0)
        return nullptr;
    // Texel offsets are made from 16-bit rows, columns and pitch.
    if (st.tex.pitch <= 0 || st.tex.pitch > INT16_MAX || st.tex.height > INT16_MAX + 1 || st.tex.width > INT16_MAX + 1)
        return nullptr;
    // Only the colour channels are read: the texture's alpha does not matter.
    int x;
    switch (st.tex.format) {
        case PixelFormat::X8R8G8B8:
        case PixelFormat::A8R8G8B8: x = PX_8888; break;
        case PixelFormat::R5G6B5: x = PX_565; break;
        default: return nullptr;
    }
    auto pow2 = [](int v) { return (v & (v - 1)) == 0; };
    const bool wrap2 = st.tex.addrU == D3DTADDRESS_WRAP && st.tex.addrV == D3DTADDRESS_WRAP && pow2(st.tex.width) &&
                       pow2(st.tex.height);
    const PerspFns& fns = Variants()[((tg * 2 + x) * 2 + (p.bilinear[0] ? 1 : 0)) * 2 + (wrap2 ? PA_WRAP2 : PA_ANY)];
    p.rows = fns.rows;
    return fns.span;
#else
    (void)ctx, (void)p;
    return nullptr;
#endif
}

}  // namespace d3dsoft
