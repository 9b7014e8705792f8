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
#include <cstring>
#include <utility>

namespace d3dsoft {

namespace {

enum PerspTarget : int { PT_8888 = 0, PT_565 = 1 };
enum PerspTex : int { PX_8888 = 0, PX_565 = 1 };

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
// Coordinates beyond this many 16.16 units take the scalar pixels (the lanes are 32 bits and
// the point sampler adds half a texel).
constexpr double LANE_LIMIT = 1073741824.0;

// SatI64 of two lanes, floor(v + 0.5), in the low two 32-bit lanes; a lane of ok is cleared
// when the lane is not finite or not inside the lane limit.
D3D_INLINE __m128i Round2(__m128d v, __m128d& ok) {
    const __m128d r = _mm_add_pd(v, _mm_set1_pd(0.5));
    const __m128d in = _mm_and_pd(_mm_cmplt_pd(r, _mm_set1_pd(LANE_LIMIT)), _mm_cmpgt_pd(r, _mm_set1_pd(-LANE_LIMIT)));
    ok = _mm_and_pd(ok, in);
    const __m128d tr = _mm_cvtepi32_pd(_mm_cvttpd_epi32(r));
    return _mm_cvttpd_epi32(_mm_sub_pd(tr, _mm_and_pd(_mm_cmpgt_pd(tr, r), _mm_set1_pd(1.0))));
}

// 16-bit weights of lanes 0 1 (lo) and 2 3 (hi), each repeated over a pixel's four channels.
D3D_INLINE void Weights(__m128i f, __m128i& lo, __m128i& hi) {
    const __m128i f16 = _mm_packs_epi32(f, f);
    const __m128i pairs = _mm_unpacklo_epi16(f16, f16);
    lo = _mm_unpacklo_epi32(pairs, pairs);
    hi = _mm_unpackhi_epi32(pairs, pairs);
}

// AddressIndex of four texel indices of one axis (|i| < 2^15): out is the index, border the
// lanes outside a BORDER texture (their index 0). false when a lane needs the remainders of
// a wrapped or mirrored side that is not a power of two, more than a tile away.
D3D_INLINE bool AddressLanes(__m128i i, int size, DWORD mode, __m128i& out, __m128i& border) {
    const __m128i zero = _mm_setzero_si128(), sz = _mm_set1_epi32(size), last = _mm_set1_epi32(size - 1);
    const __m128i below = _mm_cmpgt_epi32(zero, i), above = _mm_cmpgt_epi32(i, last);
    border = zero;
    out = i;
    const __m128i outside = _mm_or_si128(below, above);
    if (_mm_movemask_epi8(outside) == 0) return true;
    auto select = [](__m128i m, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
    };
    const bool pow2 = (size & (size - 1)) == 0;
    switch (mode) {
        case D3DTADDRESS_CLAMP: out = _mm_andnot_si128(below, select(above, last, i)); return true;
        case D3DTADDRESS_BORDER:
            border = outside;
            out = _mm_andnot_si128(outside, i);
            return true;
        case D3DTADDRESS_MIRROR:
            if (pow2) {
                const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(i, sz), sz);
                out = _mm_and_si128(select(odd, _mm_xor_si128(i, _mm_set1_epi32(-1)), i), last);
                return true;
            }
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi32(i, _mm_sub_epi32(zero, sz)),
                                               _mm_cmpgt_epi32(i, _mm_add_epi32(last, sz)))))
                return false;
            // One tile either side: -1 - i below, 2 size - 1 - i above.
            out = select(outside, _mm_sub_epi32(select(below, _mm_set1_epi32(-1), _mm_add_epi32(last, sz)), i), i);
            return true;
        default:
            if (pow2) {
                out = _mm_and_si128(i, last);
                return true;
            }
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi32(i, _mm_sub_epi32(zero, sz)),
                                               _mm_cmpgt_epi32(i, _mm_add_epi32(last, sz)))))
                return false;
            out = _mm_add_epi32(i, _mm_and_si128(below, sz));
            out = _mm_sub_epi32(out, _mm_and_si128(above, sz));
            return true;
    }
}

// One span as the loop works it.
struct SpanWork {
    PerspSpan sp;
    uint8_t* row;  // the target row
    int x0, n;
};

// A group of four pixels made ready for its texels: the 16.16 coordinates (their fractions
// are the weights), the addressed texel columns and rows (point sampling: xa and rowA only)
// and the lanes that read the border colour. lanes false: the group takes the scalar pixels.
struct Group {
    __m128i s, t, borderA, borderB, borderC, borderD;  // of texels (xa, a) (xb, a) (xa, b) (xb, b)
    alignas(16) int32_t xa[4], xb[4];
    const uint8_t* rowA[4];
    const uint8_t* rowB[4];
    bool lanes, pairs;  // pairs: xb = xa + 1 everywhere, no border: (xa, xb) read as one 8-byte load
};

// The coordinates and texel addresses of pixels k..k+3 of a span, the texels' lines asked
// for: the group is shaded a little later (Finish), when they have arrived.
template <PerspTex X, bool BILINEAR>
D3D_INLINE void Prepare(const TexView& tex, const SpanWork& w, int k, Group& g) {
    constexpr int texelBytes = X == PX_565 ? 2 : 4;
    const PerspSpan& sp = w.sp;
    // Lanes past the span take its last pixel's values (read, never stored).
    const int last = w.n - 1;
    const __m128d k01 = _mm_set_pd(std::min(k + 1, last), k);
    const __m128d k23 = _mm_set_pd(std::min(k + 3, last), std::min(k + 2, last));
    const __m128d sw = _mm_set1_pd(sp.w), sdw = _mm_set1_pd(sp.dw), eps = _mm_set1_pd(1e-12);
    const __m128d w01 = _mm_max_pd(_mm_add_pd(sw, _mm_mul_pd(sdw, k01)), eps);
    const __m128d w23 = _mm_max_pd(_mm_add_pd(sw, _mm_mul_pd(sdw, k23)), eps);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
    // (q + dq k) / w x 65536 with q and dq taken times 65536 first: scaling by a power of two
    // commutes with each rounding, so the quotient is the same (a lane that overflows is not
    // finite and takes the scalar pixels).
    auto coord = [&](double q0, double dq0) {
        const __m128d q = _mm_set1_pd(q0 * 65536.0), dq = _mm_set1_pd(dq0 * 65536.0);
        const __m128i a = Round2(_mm_div_pd(_mm_add_pd(q, _mm_mul_pd(dq, k01)), w01), ok);
        const __m128i b = Round2(_mm_div_pd(_mm_add_pd(q, _mm_mul_pd(dq, k23)), w23), ok);
        return _mm_unpacklo_epi64(a, b);
    };
    g.s = coord(sp.s, sp.ds), g.t = coord(sp.t, sp.dt);
    g.lanes = _mm_movemask_pd(ok) == 3;
    if (!g.lanes) return;
    const __m128i one = _mm_set1_epi32(1);
    __m128i ia, ib, ja, jb, bxa, bxb, bya, byb;
    if constexpr (BILINEAR) {
        const __m128i xv = _mm_srai_epi32(g.s, 16), yv = _mm_srai_epi32(g.t, 16);
        g.lanes = AddressLanes(xv, tex.width, tex.addrU, ia, bxa) &&
                  AddressLanes(_mm_add_epi32(xv, one), tex.width, tex.addrU, ib, bxb) &&
                  AddressLanes(yv, tex.height, tex.addrV, ja, bya) &&
                  AddressLanes(_mm_add_epi32(yv, one), tex.height, tex.addrV, jb, byb);
    } else {
        const __m128i half = _mm_set1_epi32(0x8000);
        g.lanes = AddressLanes(_mm_srai_epi32(_mm_add_epi32(g.s, half), 16), tex.width, tex.addrU, ia, bxa) &&
                  AddressLanes(_mm_srai_epi32(_mm_add_epi32(g.t, half), 16), tex.height, tex.addrV, ja, bya);
        ib = ia, jb = ja, bxb = bxa, byb = bya;
    }
    if (!g.lanes) return;
    g.borderA = _mm_or_si128(bxa, bya), g.borderB = _mm_or_si128(bxb, bya);
    g.borderC = _mm_or_si128(bxa, byb), g.borderD = _mm_or_si128(bxb, byb);
    const __m128i anyBorder = _mm_or_si128(_mm_or_si128(bxa, bxb), _mm_or_si128(bya, byb));
    g.pairs = _mm_movemask_epi8(_mm_andnot_si128(anyBorder, _mm_cmpeq_epi32(ib, _mm_add_epi32(ia, one)))) == 0xFFFF;
    _mm_store_si128(reinterpret_cast<__m128i*>(g.xa), ia);
    _mm_store_si128(reinterpret_cast<__m128i*>(g.xb), ib);
    alignas(16) int32_t ya[4], yb[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ya), ja);
    _mm_store_si128(reinterpret_cast<__m128i*>(yb), jb);
    for (int i = 0; i < 4; ++i) {
        g.rowA[i] = tex.bits + static_cast<ptrdiff_t>(ya[i]) * tex.pitch;
        g.rowB[i] = tex.bits + static_cast<ptrdiff_t>(yb[i]) * tex.pitch;
        __builtin_prefetch(g.rowA[i] + texelBytes * g.xa[i]);
        if constexpr (BILINEAR) __builtin_prefetch(g.rowB[i] + texelBytes * g.xa[i]);
    }
}

// Four texels of a texture of format X at columns x of rows r, as 0x??RRGGBB; the lanes of
// border read the border colour instead.
template <PerspTex X>
D3D_INLINE __m128i Gather(const TexView& tex, const uint8_t* const* r, const int32_t* x, __m128i border) {
    constexpr PixelFormat F = TexFormat<X>();
    auto at = [&](int i) { return static_cast<int>(LoadRaw<F>(r[i], x[i])); };
    __m128i c = _mm_set_epi32(at(3), at(2), at(1), at(0));
    if constexpr (X == PX_565) c = Decode565x4(c);
    if (_mm_movemask_epi8(border))
        c = _mm_or_si128(_mm_andnot_si128(border, c),
                         _mm_and_si128(border, _mm_set1_epi32(static_cast<int>(tex.border))));
    return c;
}

// Shades pixels k..k+3 of the span (those inside it) from their prepared group.
template <PerspTarget TG, PerspTex X, bool BILINEAR>
D3D_INLINE void Finish(const TexView& tex, const SpanWork& w, int k, const Group& g) {
    constexpr int targetBytes = TG == PT_8888 ? 4 : 2;
    const int n = w.n;
    if (!g.lanes) {
        for (int i = k; i < std::min(k + 4, n); ++i) PixelScalar<TG, X, BILINEAR>(tex, w.sp, w.row, w.x0 + i, i);
        return;
    }
    const __m128i zero = _mm_setzero_si128(), m8 = _mm_set1_epi32(0xFF);
    __m128i c;
    if constexpr (BILINEAR) {
        __m128i c00, c10, c01, c11;
        if (X == PX_8888 && g.pairs) {
            auto pair = [&](const uint8_t* r, int i) {
                return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 4 * static_cast<ptrdiff_t>(g.xa[i])));
            };
            // [left of pixels 0 1, right of pixels 0 1] and the same for pixels 2 3.
            const __m128i t01 = _mm_unpacklo_epi32(pair(g.rowA[0], 0), pair(g.rowA[1], 1));
            const __m128i t23 = _mm_unpacklo_epi32(pair(g.rowA[2], 2), pair(g.rowA[3], 3));
            const __m128i b01 = _mm_unpacklo_epi32(pair(g.rowB[0], 0), pair(g.rowB[1], 1));
            const __m128i b23 = _mm_unpacklo_epi32(pair(g.rowB[2], 2), pair(g.rowB[3], 3));
            c00 = _mm_unpacklo_epi64(t01, t23), c10 = _mm_unpackhi_epi64(t01, t23);
            c01 = _mm_unpacklo_epi64(b01, b23), c11 = _mm_unpackhi_epi64(b01, b23);
        } else {
            c00 = Gather<X>(tex, g.rowA, g.xa, g.borderA), c10 = Gather<X>(tex, g.rowA, g.xb, g.borderB);
            c01 = Gather<X>(tex, g.rowB, g.xa, g.borderC), c11 = Gather<X>(tex, g.rowB, g.xb, g.borderD);
        }
        __m128i fxlo, fxhi, fylo, fyhi;
        Weights(_mm_and_si128(_mm_srli_epi32(g.s, 8), m8), fxlo, fxhi);
        Weights(_mm_and_si128(_mm_srli_epi32(g.t, 8), m8), fylo, fyhi);
        const __m128i tlo = LerpV1(_mm_unpacklo_epi8(c00, zero), _mm_unpacklo_epi8(c10, zero), fxlo);
        const __m128i thi = LerpV1(_mm_unpackhi_epi8(c00, zero), _mm_unpackhi_epi8(c10, zero), fxhi);
        const __m128i blo = LerpV1(_mm_unpacklo_epi8(c01, zero), _mm_unpacklo_epi8(c11, zero), fxlo);
        const __m128i bhi = LerpV1(_mm_unpackhi_epi8(c01, zero), _mm_unpackhi_epi8(c11, zero), fxhi);
        c = _mm_packus_epi16(LerpV1(tlo, blo, fylo), LerpV1(thi, bhi, fyhi));
    } else {
        c = Gather<X>(tex, g.rowA, g.xa, g.borderA);
    }
    __m128i out;
    if constexpr (TG == PT_8888)
        out = _mm_or_si128(c, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    else
        out = Encode565x4(c);
    uint8_t* dst = w.row + targetBytes * static_cast<ptrdiff_t>(w.x0 + k);
    if (k + 4 <= n) {
        if constexpr (TG == PT_8888)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), out);
        return;
    }
    alignas(16) uint8_t stored[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(stored), out);
    std::memcpy(dst, stored, static_cast<size_t>(targetBytes) * (n - k));
}

// The groups of a span whose first group is prepared (in cur), each next one prepared
// before the one before it is shaded; spare holds the next.
template <PerspTarget TG, PerspTex X, bool BILINEAR>
D3D_INLINE void RunSpan(const TexView& tex, const SpanWork& w, Group* cur, Group* spare) {
    for (int k = 0; k < w.n; k += 4) {
        if (k + 4 < w.n) Prepare<X, BILINEAR>(tex, w, k + 4, *spare);
        Finish<TG, X, BILINEAR>(tex, w, k, *cur);
        std::swap(cur, spare);
    }
}

D3D_INLINE SpanWork Work(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    return {SpanStart(p, y, x0), ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch, x0, x1 - x0};
}

template <PerspTarget TG, PerspTex X, bool BILINEAR>
void ShadeSpanPersp(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    const TexView& tex = ctx.stage[0].tex;
    const SpanWork w = Work(ctx, p, y, x0, x1);
    Group a, b;
    Prepare<X, BILINEAR>(tex, w, 0, a);
    RunSpan<TG, X, BILINEAR>(tex, w, &a, &b);
}

// The spans of a prim, each one's first group prepared before the span before it is shaded
// (a small prim's spans are a group or two long).
template <PerspTarget TG, PerspTex X, bool BILINEAR>
void ShadeRowsPersp(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    const TexView& tex = ctx.stage[0].tex;
    Group groups[3];
    Group *pendingFirst = &groups[0], *nextFirst = &groups[1], *spare = &groups[2];
    SpanWork pending{};
    bool have = false;
    WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) D3D_INLINE_LAMBDA {
        const SpanWork next = Work(ctx, p, y, x0, x1);
        Prepare<X, BILINEAR>(tex, next, 0, *nextFirst);
        if (have) RunSpan<TG, X, BILINEAR>(tex, pending, pendingFirst, spare);
        std::swap(pendingFirst, nextFirst);
        pending = next;
        have = true;
    });
    if (have) RunSpan<TG, X, BILINEAR>(tex, pending, pendingFirst, spare);
}

struct PerspFns {
    SpanFn span;
    RowsFn rows;
};
constexpr int PERSP_VARIANTS = 2 * 2 * 2;
template <int I>
constexpr PerspFns PerspVariantAt() {
    constexpr auto tg = static_cast<PerspTarget>(I / 4);
    constexpr auto x = static_cast<PerspTex>(I / 2 % 2);
    constexpr bool bilinear = I % 2 != 0;
    return {&ShadeSpanPersp<tg, x, bilinear>, &ShadeRowsPersp<tg, x, bilinear>};
}
template <int... I>
constexpr auto MakePerspTable(std::integer_sequence<int, I...>) {
    return std::array<PerspFns, sizeof...(I)>{PerspVariantAt<I>()...};
}
const auto kPerspVariants = MakePerspTable(std::make_integer_sequence<int, PERSP_VARIANTS>{});
#endif

}  // namespace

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
    // Only the colour channels are read: the texture's alpha does not matter.
    int x;
    switch (st.tex.format) {
        case PixelFormat::X8R8G8B8:
        case PixelFormat::A8R8G8B8: x = PX_8888; break;
        case PixelFormat::R5G6B5: x = PX_565; break;
        default: return nullptr;
    }
    const PerspFns& fns = kPerspVariants[(tg * 2 + x) * 2 + (p.bilinear[0] ? 1 : 0)];
    p.rows = fns.rows;
    return fns.span;
#else
    (void)ctx, (void)p;
    return nullptr;
#endif
}

}  // namespace d3dsoft
