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
// Coordinates from this many 16.16 units on take the scalar pixels (the lanes are 32 bits
// and the point sampler adds half a texel).
constexpr int LANE_LIMIT = 1 << 30;

// SatI64 of two lanes, floor(v + 0.5), in the low two 32-bit lanes, exact for results inside
// 32 bits; a lane beyond them or not finite reads INT32_MIN or a value at least the lane
// limit away from zero, which InLanes turns away.
D3D_INLINE __m128i Round2(__m128d v) {
    const __m128d r = _mm_add_pd(v, _mm_set1_pd(0.5));
    const __m128d tr = _mm_cvtepi32_pd(_mm_cvttpd_epi32(r));
    return _mm_cvttpd_epi32(_mm_sub_pd(tr, _mm_and_pd(_mm_cmpgt_pd(tr, r), _mm_set1_pd(1.0))));
}

// Whether every lane of s and t lies in [-LANE_LIMIT, LANE_LIMIT): the sign of v + LANE_LIMIT,
// taken modulo 2^32, is clear exactly there.
D3D_INLINE bool InLanes(__m128i s, __m128i t) {
    const __m128i bias = _mm_set1_epi32(LANE_LIMIT);
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_add_epi32(s, bias), _mm_add_epi32(t, bias)))) == 0;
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

// One span as the loop works it: its start values, and s x rhw and t x rhw with their steps
// taken times 65536 (scaling by a power of two commutes with each rounding, so each lane's
// quotient is the scalar one times 65536; a lane that overflows is not finite and takes the
// scalar pixels).
struct SpanWork {
    PerspSpan sp;
    double s16, t16, ds16, dt16;
    uint8_t* row;  // the target row
    int x0, n;
};

// A group of four pixels made ready for its texels: the 16.16 coordinates (their fractions
// are the weights), the byte offsets in the texture of the addressed texels (point sampling:
// offA only) and the lanes that read the border colour. lanes false: the group takes the
// scalar pixels.
struct Group {
    __m128i s, t, borderA, borderB, borderC, borderD;  // of texels (xa, a) (xb, a) (xa, b) (xb, b)
    alignas(16) int32_t offA[4], offB[4], offC[4], offD[4];
    bool lanes;
    bool pairs;  // 32-bit texels, xb = xa + 1 everywhere, no border: (xa, xb) read as one 8-byte
                 // load at offA and offC (offB and offD are not made)
};

// The coordinates and texel offsets of pixels k..k+3 of a span, the texels' lines asked for:
// the group is shaded a little later (Finish), when they have arrived.
template <PerspTex X, bool BILINEAR, PerspAddr A>
D3D_INLINE void Prepare(const TexView& tex, const SpanWork& w, int k, Group& g) {
    constexpr int texelBytes = X == PX_565 ? 2 : 4;
    // Lanes past the span take its last pixel's values (read, never stored).
    const __m128d kv = _mm_set1_pd(k), last = _mm_set1_pd(w.n - 1);
    const __m128d k01 = _mm_min_pd(_mm_add_pd(kv, _mm_set_pd(1, 0)), last);
    const __m128d k23 = _mm_min_pd(_mm_add_pd(kv, _mm_set_pd(3, 2)), last);
    const __m128d sw = _mm_set1_pd(w.sp.w), sdw = _mm_set1_pd(w.sp.dw), eps = _mm_set1_pd(1e-12);
    const __m128d w01 = _mm_max_pd(_mm_add_pd(sw, _mm_mul_pd(sdw, k01)), eps);
    const __m128d w23 = _mm_max_pd(_mm_add_pd(sw, _mm_mul_pd(sdw, k23)), eps);
    auto coord = [&](double q0, double dq0) {
        const __m128d q = _mm_set1_pd(q0), dq = _mm_set1_pd(dq0);
        const __m128i a = Round2(_mm_div_pd(_mm_add_pd(q, _mm_mul_pd(dq, k01)), w01));
        const __m128i b = Round2(_mm_div_pd(_mm_add_pd(q, _mm_mul_pd(dq, k23)), w23));
        return _mm_unpacklo_epi64(a, b);
    };
    g.s = coord(w.s16, w.ds16), g.t = coord(w.t16, w.dt16);
    g.lanes = InLanes(g.s, g.t);
    if (!g.lanes) return;
    const __m128i one = _mm_set1_epi32(1);
    __m128i ia, ib, ja, jb, bxa, bxb, bya, byb;
    if constexpr (A == PA_WRAP2) {
        const __m128i wm = _mm_set1_epi32(tex.width - 1), hm = _mm_set1_epi32(tex.height - 1);
        __m128i xv, yv;
        if constexpr (BILINEAR) {
            xv = _mm_srai_epi32(g.s, 16), yv = _mm_srai_epi32(g.t, 16);
        } else {
            const __m128i half = _mm_set1_epi32(0x8000);
            xv = _mm_srai_epi32(_mm_add_epi32(g.s, half), 16), yv = _mm_srai_epi32(_mm_add_epi32(g.t, half), 16);
        }
        ia = _mm_and_si128(xv, wm), ja = _mm_and_si128(yv, hm);
        ib = _mm_and_si128(_mm_add_epi32(xv, one), wm), jb = _mm_and_si128(_mm_add_epi32(yv, one), hm);
        bxa = bxb = bya = byb = _mm_setzero_si128();
    } else if constexpr (BILINEAR) {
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
    if (A != PA_WRAP2 && !g.lanes) return;
    // y pitch + x bytes in one multiply-add of 16-bit halves: the picker takes only textures
    // whose pitch and sides fit them.
    const __m128i pitchBytes = _mm_set1_epi32((texelBytes << 16) | tex.pitch);
    auto offsets = [&](__m128i x, __m128i y, int32_t* out) {
        _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_madd_epi16(_mm_or_si128(_mm_slli_epi32(x, 16), y), pitchBytes));
    };
    offsets(ia, ja, g.offA);
    g.borderA = _mm_or_si128(bxa, bya);
    if constexpr (BILINEAR) {
        offsets(ia, jb, g.offC);
        g.borderB = _mm_or_si128(bxb, bya);
        g.borderC = _mm_or_si128(bxa, byb), g.borderD = _mm_or_si128(bxb, byb);
        const __m128i anyBorder = _mm_or_si128(_mm_or_si128(bxa, bxb), _mm_or_si128(bya, byb));
        g.pairs = X == PX_8888 &&
                  _mm_movemask_epi8(_mm_andnot_si128(anyBorder, _mm_cmpeq_epi32(ib, _mm_add_epi32(ia, one)))) == 0xFFFF;
        if (!g.pairs) offsets(ib, ja, g.offB), offsets(ib, jb, g.offD);
    }
    for (int i = 0; i < 4; ++i) {
        __builtin_prefetch(tex.bits + g.offA[i]);
        if constexpr (BILINEAR) __builtin_prefetch(tex.bits + g.offC[i]);
    }
}

// Four texels of a texture of format X at byte offsets off, as 0x??RRGGBB; the lanes of
// border read the border colour instead.
template <PerspTex X>
D3D_INLINE __m128i Gather(const TexView& tex, const int32_t* off, __m128i border) {
    constexpr PixelFormat F = TexFormat<X>();
    auto at = [&](int i) { return static_cast<int>(LoadRaw<F>(tex.bits + off[i], 0)); };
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
        if (g.pairs) {
            auto pair = [&](const int32_t* off, int i) {
                return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tex.bits + off[i]));
            };
            // [left of pixels 0 1, right of pixels 0 1] and the same for pixels 2 3.
            const __m128i t01 = _mm_unpacklo_epi32(pair(g.offA, 0), pair(g.offA, 1));
            const __m128i t23 = _mm_unpacklo_epi32(pair(g.offA, 2), pair(g.offA, 3));
            const __m128i b01 = _mm_unpacklo_epi32(pair(g.offC, 0), pair(g.offC, 1));
            const __m128i b23 = _mm_unpacklo_epi32(pair(g.offC, 2), pair(g.offC, 3));
            c00 = _mm_unpacklo_epi64(t01, t23), c10 = _mm_unpackhi_epi64(t01, t23);
            c01 = _mm_unpacklo_epi64(b01, b23), c11 = _mm_unpackhi_epi64(b01, b23);
        } else {
            c00 = Gather<X>(tex, g.offA, g.borderA), c10 = Gather<X>(tex, g.offB, g.borderB);
            c01 = Gather<X>(tex, g.offC, g.borderC), c11 = Gather<X>(tex, g.offD, g.borderD);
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
        c = Gather<X>(tex, g.offA, g.borderA);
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
    // One to three pixels: 4 or 8 bytes and what is left, stored without a call.
    const int rest = n - k;
    if constexpr (TG == PT_8888) {
        if (rest & 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), out);
            dst += 8, out = _mm_srli_si128(out, 8);
        }
        if (rest & 1) StoreRaw<PixelFormat::X8R8G8B8>(dst, 0, static_cast<uint32_t>(_mm_cvtsi128_si32(out)));
    } else {
        uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(out));
        if (rest & 2) {
            std::memcpy(dst, &low, 4);
            dst += 4, low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 4)));
        }
        if (rest & 1) StoreRaw<PixelFormat::R5G6B5>(dst, 0, low);
    }
}

// The groups of a span whose first group is prepared (in cur), each next one prepared
// before the one before it is shaded; spare holds the next.
template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A>
D3D_INLINE void RunSpan(const TexView& tex, const SpanWork& w, Group* cur, Group* spare) {
    for (int k = 0; k < w.n; k += 4) {
        if (k + 4 < w.n) Prepare<X, BILINEAR, A>(tex, w, k + 4, *spare);
        Finish<TG, X, BILINEAR>(tex, w, k, *cur);
        std::swap(cur, spare);
    }
}

D3D_INLINE SpanWork Work(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    const PerspSpan sp = SpanStart(p, y, x0);
    return {sp,     sp.s * 65536.0, sp.t * 65536.0, sp.ds * 65536.0, sp.dt * 65536.0,
            ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch, x0, x1 - x0};
}

template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A>
void ShadeSpanPersp(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    const TexView& tex = ctx.stage[0].tex;
    const SpanWork w = Work(ctx, p, y, x0, x1);
    Group a, b;
    Prepare<X, BILINEAR, A>(tex, w, 0, a);
    RunSpan<TG, X, BILINEAR, A>(tex, w, &a, &b);
}

// The spans of a prim, each one's first group prepared before the span before it is shaded
// (a small prim's spans are a group or two long).
template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A>
void ShadeRowsPersp(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    const TexView& tex = ctx.stage[0].tex;
    Group groups[3];
    Group *pendingFirst = &groups[0], *nextFirst = &groups[1], *spare = &groups[2];
    SpanWork works[2];
    SpanWork *pending = &works[0], *next = &works[1];
    bool have = false;
    WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) D3D_INLINE_LAMBDA {
        *next = Work(ctx, p, y, x0, x1);
        Prepare<X, BILINEAR, A>(tex, *next, 0, *nextFirst);
        if (have) RunSpan<TG, X, BILINEAR, A>(tex, *pending, pendingFirst, spare);
        std::swap(pendingFirst, nextFirst);
        std::swap(pending, next);
        have = true;
    });
    if (have) RunSpan<TG, X, BILINEAR, A>(tex, *pending, pendingFirst, spare);
}

struct PerspFns {
    SpanFn span;
    RowsFn rows;
};
constexpr int PERSP_VARIANTS = 2 * 2 * 2 * 2;
template <int I>
constexpr PerspFns PerspVariantAt() {
    constexpr auto tg = static_cast<PerspTarget>(I / 8);
    constexpr auto x = static_cast<PerspTex>(I / 4 % 2);
    constexpr bool bilinear = I / 2 % 2 != 0;
    constexpr auto a = static_cast<PerspAddr>(I % 2);
    return {&ShadeSpanPersp<tg, x, bilinear, a>, &ShadeRowsPersp<tg, x, bilinear, a>};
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
    const PerspFns& fns = kPerspVariants[((tg * 2 + x) * 2 + (p.bilinear[0] ? 1 : 0)) * 2 + (wrap2 ? PA_WRAP2 : PA_ANY)];
    p.rows = fns.rows;
    return fns.span;
#else
    (void)ctx, (void)p;
    return nullptr;
#endif
}

}  // namespace d3dsoft
