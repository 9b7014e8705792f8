// The pixel loop of perspective-correct textured draws without depth: meshes of small
// triangles with per-vertex rhw drawn straight into a 32-bit or R5G6B5 target (the hills
// view's strips), one stage selecting the texture (32-bit or R5G6B5), point or bilinear, any
// addressing, no blending, no alpha test, no fog, no specular colour.
//
// Each pixel is what ShadeSpanGeneric computes: the span's plane values as SpanSetup takes
// them, per pixel the same two divisions in double (two lanes to an instruction, each lane
// rounding as the scalar division does), the same rounding to 16.16, and the samplers'
// texels, addressing and weights. Four pixels at a time; the last one or two of a span wait
// for the next span's last one or two and take one group with them (a lone one takes a group
// of two lanes). A group whose coordinates do not fit 32-bit lanes is done pixel by pixel
// with the scalar functions. A prim's rows are walked into a list of spans first, then its groups are
// shaded one after another across the spans, each one's texels fetched before the group
// before it is blended.
#include "platform/d3d/shade_persp.h"

#include <algorithm>
#include <array>
#include <cstdlib>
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

// Pixels k .. k + count - 1 of the span of row y from x0, pixel by pixel (out of line: the
// loops call it rarely).
template <PerspTarget TG, PerspTex X, bool BILINEAR>
__attribute__((noinline)) void PixelsScalar(const DrawCtx& ctx, const Prim& p, int y, int x0, int k, int count) {
    const PerspSpan sp = SpanStart(p, y, x0);
    uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch;
    for (int i = k; i < k + count; ++i) PixelScalar<TG, X, BILINEAR>(ctx.stage[0].tex, sp, row, x0 + i, i);
}

#if D3D_HAVE_SSE2
// Coordinates from this many 16.16 units on take the scalar pixels (the lanes are 32 bits
// and the point sampler adds half a texel).
constexpr int LANE_LIMIT = 1 << 30;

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

// The weights as the rounding multiplication takes them (Weights of bits 8..15 times 128):
// one byte shuffle puts each lane's bits 8..15 in the high byte of its pixel's four 16-bit
// lanes, then a shift halves them. VEX: only for the loops compiled for processors that have it.
D3D_INLINE void WeightsVex(__m128i v, __m128i& lo, __m128i& hi) {
    alignas(16) static constexpr int8_t pickLo[16] = {-1, 1, -1, 1, -1, 1, -1, 1, -1, 5, -1, 5, -1, 5, -1, 5};
    alignas(16) static constexpr int8_t pickHi[16] = {-1, 9, -1, 9, -1, 9, -1, 9, -1, 13, -1, 13, -1, 13, -1, 13};
    asm("vpshufb %2, %1, %0" : "=x"(lo) : "x"(v), "m"(*reinterpret_cast<const __m128i*>(pickLo)));
    asm("vpshufb %2, %1, %0" : "=x"(hi) : "x"(v), "m"(*reinterpret_cast<const __m128i*>(pickHi)));
    lo = _mm_srli_epi16(lo, 1), hi = _mm_srli_epi16(hi, 1);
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

// The prim's planes and texture for its spans, copied out of the prim and the draw: stores
// into the target then never make the compiler read them again. s x rhw and t x rhw and their
// steps are taken times 65536 per span (scaling by a power of two commutes with each rounding,
// so each lane's quotient is the scalar one times 65536; a lane that overflows is not finite
// and takes the scalar pixels).
struct PerspConsts {
    __m128d stV, stDx, stDy;  // s x rhw and t x rhw at the planes' origin, their steps along x and y
    __m128d wV, wDx, wDy;     // rhw likewise, in both lanes
    __m128d ds16, dt16;       // the steps along x of s x rhw and t x rhw, times 65536, in both lanes
    double x0, y0;            // the planes' origin
    __m128i wm, hm;           // sides less one (wrapped sides that are powers of two)
    __m128i pitchBytes;       // texel bytes << 16 | pitch, for one multiply-add of (x << 16 | y)
    TexView tex;
};

D3D_INLINE PerspConsts Consts(const DrawCtx& ctx, const Prim& p, int texelBytes) {
    const Plane &s = p.plane[P_S0], &t = p.plane[P_T0], &w = p.plane[P_Q];
    const TexView& tex = ctx.stage[0].tex;
    return {_mm_set_pd(t.v, s.v),
            _mm_set_pd(t.dx, s.dx),
            _mm_set_pd(t.dy, s.dy),
            _mm_set1_pd(w.v),
            _mm_set1_pd(w.dx),
            _mm_set1_pd(w.dy),
            _mm_set1_pd(s.dx * 65536.0),
            _mm_set1_pd(t.dx * 65536.0),
            p.x0,
            p.y0,
            _mm_set1_epi32(tex.width - 1),
            _mm_set1_epi32(tex.height - 1),
            _mm_set1_epi32((texelBytes << 16) | tex.pitch),
            tex};
}

// SatI64 of four lanes, floor(v + 0.5): lanes 0 1 from lo, 2 3 from hi; exact for results
// inside 32 bits. A lane beyond them or not finite reads INT32_MIN or INT32_MAX, which InLanes
// turns away. VEX: only for the loops compiled for processors that have it.
template <bool VEX>
D3D_INLINE __m128i Round4(__m128d lo, __m128d hi) {
    if constexpr (VEX) {
        // The four lanes in one 256-bit register, rounded down first (vroundpd, mode floor
        // without the inexact exception): the truncation then moves nothing, and a lane out of
        // 32 bits still reads INT32_MIN. The loops clear the upper halves when they end
        // (EndVex).
        alignas(32) static constexpr double half4[4] = {0.5, 0.5, 0.5, 0.5};
        __m128i out;
        asm("vinsertf128 $1, %x2, %t1, %t0\n\t"
            "vaddpd %3, %t0, %t0\n\t"
            "vroundpd $9, %t0, %t0\n\t"
            "vcvttpd2dq %t0, %x0"
            : "=&x"(out)
            : "x"(lo), "x"(hi), "m"(*reinterpret_cast<const double(*)[4]>(half4)));
        return out;
    }
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d rlo = _mm_add_pd(lo, half), rhi = _mm_add_pd(hi, half);
    const __m128i tlo = _mm_cvttpd_epi32(rlo), thi = _mm_cvttpd_epi32(rhi);
    // Truncation took a negative fraction up: one less there (all ones in the masks' halves).
    const __m128d mlo = _mm_cmpgt_pd(_mm_cvtepi32_pd(tlo), rlo), mhi = _mm_cmpgt_pd(_mm_cvtepi32_pd(thi), rhi);
    const __m128 down = _mm_shuffle_ps(_mm_castpd_ps(mlo), _mm_castpd_ps(mhi), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm_add_epi32(_mm_unpacklo_epi64(tlo, thi), _mm_castps_si128(down));
}

// The byte offsets in a texture of four texels, never negative.
struct TexelOffsets {
    uint64_t at[4];
};
// Lane I of v, zero-extended (vpextrd writes a 32-bit register, which clears its upper half).
// VEX: only for the loops compiled for processors that have it.
template <int I>
D3D_INLINE uint64_t LaneVex(__m128i v) {
    uint64_t r;
    asm("vpextrd %2, %1, %k0" : "=r"(r) : "x"(v), "i"(I));
    return r;
}

// The offsets of four lanes: with VEX one lane at a time, else two taken out of the register
// at once.
template <bool VEX>
D3D_INLINE TexelOffsets LaneOffsets(__m128i v) {
    if constexpr (VEX)
        return {{static_cast<uint32_t>(_mm_cvtsi128_si32(v)), LaneVex<1>(v), LaneVex<2>(v), LaneVex<3>(v)}};
    const uint64_t lo = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    const uint64_t hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    return {{lo & 0xFFFFFFFFu, lo >> 32, hi & 0xFFFFFFFFu, hi >> 32}};
}

// Four texels of a texture of format X at byte offsets off, as 0x??RRGGBB; the lanes of
// border read the border colour instead.
template <PerspTex X>
D3D_INLINE __m128i Gather(const TexView& tex, const TexelOffsets& off, __m128i border) {
    constexpr PixelFormat F = TexFormat<X>();
    auto at = [&](int i) { return static_cast<int>(LoadRaw<F>(tex.bits + off.at[i], 0)); };
    __m128i c = _mm_set_epi32(at(3), at(2), at(1), at(0));
    if constexpr (X == PX_565) c = Decode565x4(c);
    if (_mm_movemask_epi8(border))
        c = _mm_or_si128(_mm_andnot_si128(border, c),
                         _mm_and_si128(border, _mm_set1_epi32(static_cast<int>(tex.border))));
    return c;
}

// A group of one to four pixels of a span, its texels fetched a group before they are blended:
// the strips' texels lie anywhere in the texture, pixel after pixel, and their lines arrive
// while the group before is blended.
struct Fetched {
    __m128i c00, c10, c01, c11;  // texels (xa, a) (xb, a) (xa, b) (xb, b) of each lane; point: c00
    __m128i s, t;                // the lanes' 16.16 coordinates (their fractions are the weights)
    uint8_t* dst;                // the group's first pixel
    int count;                   // its pixels: 1 or 2 on two lanes, 3 or 4 on four; with a tail, 1 or 2
    bool lanes;                  // false: it takes the scalar pixels
    int span, k;                 // which pixels they are: the span's index, the first one's in it
    // A second span's last one or two pixels in lanes 2 3 (tailCount 0: none).
    uint8_t* tailDst;
    int tailCount, tailSpan, tailK;
};

// The texels of the lanes at 16.16 coordinates s and t (with two lanes, lanes 2 3 repeat
// lanes 0 1). false when a lane does not fit the lanes' addressing.
template <PerspTex X, bool BILINEAR, PerspAddr A, int LANES, bool VEX>
D3D_INLINE bool FetchTexels(const PerspConsts& c, __m128i s, __m128i t, Fetched& f) {
    if (!InLanes(s, t)) return false;
    const TexView& tex = c.tex;
    const __m128i one = _mm_set1_epi32(1), zero = _mm_setzero_si128();
    __m128i ia, ib, ja, jb, bxa, bxb, bya, byb;
    if constexpr (A == PA_WRAP2) {
        __m128i xv, yv;
        if constexpr (BILINEAR) {
            xv = _mm_srai_epi32(s, 16), yv = _mm_srai_epi32(t, 16);
        } else {
            const __m128i half = _mm_set1_epi32(0x8000);
            xv = _mm_srai_epi32(_mm_add_epi32(s, half), 16), yv = _mm_srai_epi32(_mm_add_epi32(t, half), 16);
        }
        ia = _mm_and_si128(xv, c.wm), ja = _mm_and_si128(yv, c.hm);
        ib = _mm_and_si128(_mm_add_epi32(xv, one), c.wm), jb = _mm_and_si128(_mm_add_epi32(yv, one), c.hm);
        bxa = bxb = bya = byb = zero;
    } else if constexpr (BILINEAR) {
        const __m128i xv = _mm_srai_epi32(s, 16), yv = _mm_srai_epi32(t, 16);
        if (!AddressLanes(xv, tex.width, tex.addrU, ia, bxa) ||
            !AddressLanes(_mm_add_epi32(xv, one), tex.width, tex.addrU, ib, bxb) ||
            !AddressLanes(yv, tex.height, tex.addrV, ja, bya) ||
            !AddressLanes(_mm_add_epi32(yv, one), tex.height, tex.addrV, jb, byb))
            return false;
    } else {
        const __m128i half = _mm_set1_epi32(0x8000);
        if (!AddressLanes(_mm_srai_epi32(_mm_add_epi32(s, half), 16), tex.width, tex.addrU, ia, bxa) ||
            !AddressLanes(_mm_srai_epi32(_mm_add_epi32(t, half), 16), tex.height, tex.addrV, ja, bya))
            return false;
        ib = ia, jb = ja, bxb = bxa, byb = bya;
    }
    // y pitch + x bytes in one multiply-add of 16-bit halves: the picker takes only textures
    // whose pitch and sides fit them.
    auto offsets = [&](__m128i x, __m128i y) {
        return LaneOffsets<VEX>(_mm_madd_epi16(_mm_or_si128(_mm_slli_epi32(x, 16), y), c.pitchBytes));
    };
    const TexelOffsets offA = offsets(ia, ja);
    if constexpr (!BILINEAR) {
        f.c00 = Gather<X>(tex, offA, _mm_or_si128(bxa, bya));
        return true;
    }
    bool pairs, below;
    if constexpr (A == PA_WRAP2) {
        // Wrapped over a power of two, the next column (row) is the one after exactly where
        // the index is not the last.
        const __m128i lastColumn = _mm_cmpeq_epi32(ia, c.wm), lastRow = _mm_cmpeq_epi32(ja, c.hm);
        if (X == PX_8888 && _mm_movemask_epi8(_mm_or_si128(lastColumn, lastRow)) == 0)
            pairs = below = true;
        else
            pairs = X == PX_8888 && _mm_movemask_epi8(lastColumn) == 0, below = _mm_movemask_epi8(lastRow) == 0;
    } else {
        const __m128i anyBorder = _mm_or_si128(_mm_or_si128(bxa, bxb), _mm_or_si128(bya, byb));
        const __m128i nextColumn = _mm_cmpeq_epi32(ib, _mm_add_epi32(ia, one));
        const __m128i nextRow = _mm_cmpeq_epi32(jb, _mm_add_epi32(ja, one));
        pairs = X == PX_8888 && _mm_movemask_epi8(_mm_andnot_si128(anyBorder, nextColumn)) == 0xFFFF;
        below = _mm_movemask_epi8(nextRow) == 0xFFFF;
    }
    // 32-bit texels, xb = xa + 1 everywhere, no border: (xa, xb) read as one 8-byte load, the
    // lower pairs at offsets lower from lowerBits.
    auto loadPairs = [&](const uint8_t* lowerBits, const TexelOffsets& lower) D3D_INLINE_LAMBDA {
        auto pair = [](const uint8_t* bits, const TexelOffsets& off, int i) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + off.at[i]));
        };
        // [left of pixels 0 1, right of pixels 0 1] and the same for pixels 2 3.
        const __m128i t01 = _mm_unpacklo_epi32(pair(tex.bits, offA, 0), pair(tex.bits, offA, 1));
        const __m128i b01 = _mm_unpacklo_epi32(pair(lowerBits, lower, 0), pair(lowerBits, lower, 1));
        const __m128i t23 = LANES == 4 ? _mm_unpacklo_epi32(pair(tex.bits, offA, 2), pair(tex.bits, offA, 3)) : t01;
        const __m128i b23 = LANES == 4 ? _mm_unpacklo_epi32(pair(lowerBits, lower, 2), pair(lowerBits, lower, 3)) : b01;
        f.c00 = _mm_unpacklo_epi64(t01, t23), f.c10 = _mm_unpackhi_epi64(t01, t23);
        f.c01 = _mm_unpacklo_epi64(b01, b23), f.c11 = _mm_unpackhi_epi64(b01, b23);
    };
    if (pairs && below) {
        // yb = ya + 1 everywhere too: the lower pairs lie one pitch below the upper ones.
        loadPairs(tex.bits + tex.pitch, offA);
        return true;
    }
    const TexelOffsets offC = offsets(ia, jb);
    if (pairs) {
        loadPairs(tex.bits, offC);
    } else {
        const TexelOffsets offB = offsets(ib, ja), offD = offsets(ib, jb);
        f.c00 = Gather<X>(tex, offA, _mm_or_si128(bxa, bya)), f.c10 = Gather<X>(tex, offB, _mm_or_si128(bxb, bya));
        f.c01 = Gather<X>(tex, offC, _mm_or_si128(bxa, byb)), f.c11 = Gather<X>(tex, offD, _mm_or_si128(bxb, byb));
    }
    return true;
}

// Stores the one or two pixels of lanes 0 1 of out (in the target's format) at dst.
template <PerspTarget TG>
D3D_INLINE void StoreTail(uint8_t* dst, __m128i out, int count) {
    if constexpr (TG == PT_8888) {
        if (count == 2)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), out);
        else
            StoreRaw<PixelFormat::X8R8G8B8>(dst, 0, static_cast<uint32_t>(_mm_cvtsi128_si32(out)));
    } else {
        const uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(out));
        if (count == 2)
            std::memcpy(dst, &low, 4);
        else
            StoreRaw<PixelFormat::R5G6B5>(dst, 0, low);
    }
}

// Stores the fetched group's pixels, its texels weighted by the coordinates' fractions.
template <PerspTarget TG, bool BILINEAR, int LANES, bool VEX>
D3D_INLINE void Blend(const Fetched& f) {
    __m128i col;
    if constexpr (BILINEAR) {
        const __m128i zero = _mm_setzero_si128();
        auto lerp = [](__m128i a, __m128i b, __m128i w) D3D_INLINE_LAMBDA {
            if constexpr (VEX)
                return LerpV1Vex(a, b, w);
            else
                return LerpV1(a, b, w);
        };
        __m128i fxlo, fxhi, fylo, fyhi;
        if constexpr (VEX) {
            WeightsVex(f.s, fxlo, fxhi);
            WeightsVex(f.t, fylo, fyhi);
        } else {
            // The weights' bits 8..15 of the coordinates.
            const __m128i m8 = _mm_set1_epi32(0xFF);
            Weights(_mm_and_si128(_mm_srli_epi32(f.s, 8), m8), fxlo, fxhi);
            Weights(_mm_and_si128(_mm_srli_epi32(f.t, 8), m8), fylo, fyhi);
        }
        const __m128i tlo = lerp(_mm_unpacklo_epi8(f.c00, zero), _mm_unpacklo_epi8(f.c10, zero), fxlo);
        const __m128i blo = lerp(_mm_unpacklo_epi8(f.c01, zero), _mm_unpacklo_epi8(f.c11, zero), fxlo);
        const __m128i lo = lerp(tlo, blo, fylo);
        if constexpr (LANES == 4) {
            // Pixels 2 3 widened: with VEX straight from the fetched group's upper half.
            auto high = [&](const __m128i& c) D3D_INLINE_LAMBDA {
                if constexpr (VEX) {
                    __m128i w;
                    asm("vpmovzxbw %1, %0" : "=x"(w) : "m"(*(reinterpret_cast<const uint64_t*>(&c) + 1)));
                    return w;
                } else {
                    return _mm_unpackhi_epi8(c, zero);
                }
            };
            const __m128i thi = lerp(high(f.c00), high(f.c10), fxhi);
            const __m128i bhi = lerp(high(f.c01), high(f.c11), fxhi);
            col = _mm_packus_epi16(lo, lerp(thi, bhi, fyhi));
        } else {
            col = _mm_packus_epi16(lo, lo);
        }
    } else {
        col = f.c00;
    }
    __m128i out;
    if constexpr (TG == PT_8888)
        out = _mm_or_si128(col, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    else
        out = Encode565x4(col);
    uint8_t* dst = f.dst;
    const int count = f.count;
    if (LANES == 4 && f.tailCount) {
        // Lanes 0 1 to this span, 2 3 to the tail's.
        StoreTail<TG>(f.tailDst, TG == PT_8888 ? _mm_srli_si128(out, 8) : _mm_srli_si128(out, 4), f.tailCount);
    }
    if (LANES == 4 && count == 4) {
        if constexpr (TG == PT_8888)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), out);
        return;
    }
    // One to three pixels: 4 or 8 bytes and what is left, stored without a call.
    if constexpr (TG == PT_8888) {
        if (count & 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), out);
            dst += 8, out = _mm_srli_si128(out, 8);
        }
        if (count & 1) StoreRaw<PixelFormat::X8R8G8B8>(dst, 0, static_cast<uint32_t>(_mm_cvtsi128_si32(out)));
    } else {
        uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(out));
        if (count & 2) {
            std::memcpy(dst, &low, 4);
            dst += 4, low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 4)));
        }
        if (count & 1) StoreRaw<PixelFormat::R5G6B5>(dst, 0, low);
    }
}

// A span of a prim's rows: row y, pixels x0 .. x1 - 1.
struct RowSpan {
    int y, x0, x1;
};

// A span's start values as the lanes take them, as SpanSetup computes them.
struct SpanLanes {
    __m128d s16, t16, w0;  // s x rhw and t x rhw times 65536, and rhw, at its first pixel (both lanes)
    __m128d last;          // its last pixel's index (both lanes)
    uint8_t* dst;          // its first pixel
    int n;                 // its pixels
};

template <PerspTarget TG>
D3D_INLINE SpanLanes StartLanes(const DrawCtx& ctx, const PerspConsts& c, const RowSpan& sp) {
    constexpr int targetBytes = TG == PT_8888 ? 4 : 2;
    const __m128d ox = _mm_set1_pd(sp.x0 - c.x0), oy = _mm_set1_pd(sp.y - c.y0);
    const __m128d st = _mm_add_pd(_mm_add_pd(c.stV, _mm_mul_pd(c.stDx, ox)), _mm_mul_pd(c.stDy, oy));
    const __m128d st16 = _mm_mul_pd(st, _mm_set1_pd(65536.0));
    const int n = sp.x1 - sp.x0;
    return {_mm_unpacklo_pd(st16, st16),
            _mm_unpackhi_pd(st16, st16),
            _mm_add_pd(_mm_add_pd(c.wV, _mm_mul_pd(c.wDx, ox)), _mm_mul_pd(c.wDy, oy)),
            _mm_set1_pd(n - 1),
            ctx.target + static_cast<ptrdiff_t>(sp.y) * ctx.targetPitch + targetBytes * static_cast<ptrdiff_t>(sp.x0),
            n};
}

// Fetches pixels k .. k + LANES - 1 of a span (those inside it): their coordinates, the same
// divisions and rounding as the scalar pixels', and their texels.
template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A, int LANES, bool VEX>
D3D_INLINE void FetchGroup(const PerspConsts& c, const SpanLanes& sl, int k, Fetched& f) {
    constexpr int targetBytes = TG == PT_8888 ? 4 : 2;
    const __m128d eps = _mm_set1_pd(1e-12), kv = _mm_set1_pd(k);
    // Lanes past the span take its last pixel's values (read, never stored).
    const __m128d e01 = _mm_min_pd(_mm_add_pd(kv, _mm_set_pd(1, 0)), sl.last);
    const __m128d w01 = _mm_max_pd(_mm_add_pd(sl.w0, _mm_mul_pd(c.wDx, e01)), eps);
    const __m128d s01 = _mm_div_pd(_mm_add_pd(sl.s16, _mm_mul_pd(c.ds16, e01)), w01);
    const __m128d t01 = _mm_div_pd(_mm_add_pd(sl.t16, _mm_mul_pd(c.dt16, e01)), w01);
    if constexpr (LANES == 4) {
        const __m128d e23 = _mm_min_pd(_mm_add_pd(kv, _mm_set_pd(3, 2)), sl.last);
        const __m128d w23 = _mm_max_pd(_mm_add_pd(sl.w0, _mm_mul_pd(c.wDx, e23)), eps);
        f.s = Round4<VEX>(s01, _mm_div_pd(_mm_add_pd(sl.s16, _mm_mul_pd(c.ds16, e23)), w23));
        f.t = Round4<VEX>(t01, _mm_div_pd(_mm_add_pd(sl.t16, _mm_mul_pd(c.dt16, e23)), w23));
    } else {
        f.s = Round4<VEX>(s01, s01), f.t = Round4<VEX>(t01, t01);
    }
    f.dst = sl.dst + targetBytes * k;
    f.count = std::min(LANES, sl.n - k);
    f.tailCount = 0;
    f.lanes = FetchTexels<X, BILINEAR, A, LANES, VEX>(c, f.s, f.t, f);
}

// Fetches the last one or two pixels of two spans, from ka in a (lanes 0 1) and from kb in b
// (lanes 2 3): the values the two-lane groups of each would have.
template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A, bool VEX>
D3D_INLINE void FetchTails(const PerspConsts& c, const SpanLanes& a, int ka, const SpanLanes& b, int kb, Fetched& f) {
    constexpr int targetBytes = TG == PT_8888 ? 4 : 2;
    const __m128d eps = _mm_set1_pd(1e-12), lanes01 = _mm_set_pd(1, 0);
    const __m128d e01 = _mm_min_pd(_mm_add_pd(_mm_set1_pd(ka), lanes01), a.last);
    const __m128d e23 = _mm_min_pd(_mm_add_pd(_mm_set1_pd(kb), lanes01), b.last);
    const __m128d w01 = _mm_max_pd(_mm_add_pd(a.w0, _mm_mul_pd(c.wDx, e01)), eps);
    const __m128d w23 = _mm_max_pd(_mm_add_pd(b.w0, _mm_mul_pd(c.wDx, e23)), eps);
    f.s = Round4<VEX>(_mm_div_pd(_mm_add_pd(a.s16, _mm_mul_pd(c.ds16, e01)), w01),
                      _mm_div_pd(_mm_add_pd(b.s16, _mm_mul_pd(c.ds16, e23)), w23));
    f.t = Round4<VEX>(_mm_div_pd(_mm_add_pd(a.t16, _mm_mul_pd(c.dt16, e01)), w01),
                      _mm_div_pd(_mm_add_pd(b.t16, _mm_mul_pd(c.dt16, e23)), w23));
    f.dst = a.dst + targetBytes * ka, f.count = a.n - ka;
    f.tailDst = b.dst + targetBytes * kb, f.tailCount = b.n - kb;
    f.lanes = FetchTexels<X, BILINEAR, A, 4, VEX>(c, f.s, f.t, f);
}

// Shades the fetched group: its lanes, or its pixels one by one.
template <PerspTarget TG, PerspTex X, bool BILINEAR, bool VEX>
D3D_INLINE void Finish(const DrawCtx& ctx, const Prim& p, const RowSpan* spans, const Fetched& f) {
    if (!f.lanes) {
        PixelsScalar<TG, X, BILINEAR>(ctx, p, spans[f.span].y, spans[f.span].x0, f.k, f.count);
        if (f.tailCount)
            PixelsScalar<TG, X, BILINEAR>(ctx, p, spans[f.tailSpan].y, spans[f.tailSpan].x0, f.tailK, f.tailCount);
    } else if (f.count > 2 || f.tailCount)
        Blend<TG, BILINEAR, 4, VEX>(f);
    else
        Blend<TG, BILINEAR, 2, VEX>(f);
}

// The spans' groups of four pixels, each one's texels fetched before the group before it is
// blended. A span's last one or two pixels wait for the next such tail and share its group;
// the last one left takes a group of two lanes.
template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A, bool VEX>
D3D_INLINE void ShadeSpans(const DrawCtx& ctx, const Prim& p, const PerspConsts& c, const RowSpan* spans, int count) {
    Fetched groups[2];
    Fetched *pending = &groups[0], *next = &groups[1];
    bool have = false;
    SpanLanes waiting{};  // the span of the tail that waits, its index (-1: none) and first pixel
    int waitingSpan = -1, waitingK = 0;
    auto shift = [&]() D3D_INLINE_LAMBDA {
        if (have) Finish<TG, X, BILINEAR, VEX>(ctx, p, spans, *pending);
        std::swap(pending, next);
        have = true;
    };
    for (int i = 0; i < count; ++i) {
        const SpanLanes sl = StartLanes<TG>(ctx, c, spans[i]);
        for (int k = 0; k < sl.n; k += 4) {
            if (sl.n - k > 2) {
                FetchGroup<TG, X, BILINEAR, A, 4, VEX>(c, sl, k, *next);
                next->span = i, next->k = k;
            } else if (waitingSpan < 0) {
                waiting = sl, waitingSpan = i, waitingK = k;
                continue;
            } else {
                FetchTails<TG, X, BILINEAR, A, VEX>(c, waiting, waitingK, sl, k, *next);
                next->span = waitingSpan, next->k = waitingK, next->tailSpan = i, next->tailK = k;
                waitingSpan = -1;
            }
            shift();
        }
    }
    if (waitingSpan >= 0) {
        FetchGroup<TG, X, BILINEAR, A, 2, VEX>(c, waiting, waitingK, *next);
        next->span = waitingSpan, next->k = waitingK;
        shift();
    }
    if (have) Finish<TG, X, BILINEAR, VEX>(ctx, p, spans, *pending);
}

template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A, bool VEX>
D3D_INLINE void ShadeSpanPerspOf(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    const PerspConsts c = Consts(ctx, p, X == PX_565 ? 2 : 4);
    const RowSpan span{y, x0, x1};
    ShadeSpans<TG, X, BILINEAR, A, VEX>(ctx, p, c, &span, 1);
}

// A prim's rows, walked a few at a time into a list of spans and then shaded: the walk's edge
// steps stay in registers, away from the pixels' lanes.
constexpr int ROWS_AT_ONCE = 32;

template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A, bool VEX>
D3D_INLINE void ShadeRowsPerspOf(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    const PerspConsts c = Consts(ctx, p, X == PX_565 ? 2 : 4);
    const int ya = std::max(yFrom, p.yMin), yb = std::min(yTo, p.yMax);
    RowSpan spans[ROWS_AT_ONCE];
    for (int y = ya; y <= yb; y += ROWS_AT_ONCE) {
        int count = 0;
        WalkRows(ctx, p, y, std::min(yb, y + ROWS_AT_ONCE - 1),
                 [&](int row, int x0, int x1) D3D_INLINE_LAMBDA { spans[count++] = {row, x0, x1}; });
        ShadeSpans<TG, X, BILINEAR, A, VEX>(ctx, p, c, spans, count);
    }
}

// The loops compiled twice: for the baseline instruction set, and in the three-operand (VEX)
// encoding for processors that have it, which spares them most of their register copies and
// lets them round down and lerp in one instruction each. The same values in both, so the
// same pixels.
template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A>
void ShadeSpanPersp(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    ShadeSpanPerspOf<TG, X, BILINEAR, A, false>(ctx, p, y, x0, x1);
}
template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A>
void ShadeRowsPersp(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    ShadeRowsPerspOf<TG, X, BILINEAR, A, false>(ctx, p, yFrom, yTo);
}
// The VEX loops' end: the 256-bit rounding leaves upper halves of registers in use, which
// would slow the code after it that is not VEX encoded.
D3D_INLINE void EndVex() { asm volatile("vzeroupper" ::: "memory"); }
template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A>
__attribute__((target("avx"))) void ShadeSpanPerspVex(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    ShadeSpanPerspOf<TG, X, BILINEAR, A, true>(ctx, p, y, x0, x1);
    EndVex();
}
template <PerspTarget TG, PerspTex X, bool BILINEAR, PerspAddr A>
__attribute__((target("avx"))) void ShadeRowsPerspVex(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    ShadeRowsPerspOf<TG, X, BILINEAR, A, true>(ctx, p, yFrom, yTo);
    EndVex();
}

struct PerspFns {
    SpanFn span;
    RowsFn rows;
};
constexpr int PERSP_VARIANTS = 2 * 2 * 2 * 2;
template <bool VEX, int I>
constexpr PerspFns PerspVariantAt() {
    constexpr auto tg = static_cast<PerspTarget>(I / 8);
    constexpr auto x = static_cast<PerspTex>(I / 4 % 2);
    constexpr bool bilinear = I / 2 % 2 != 0;
    constexpr auto a = static_cast<PerspAddr>(I % 2);
    if constexpr (VEX)
        return {&ShadeSpanPerspVex<tg, x, bilinear, a>, &ShadeRowsPerspVex<tg, x, bilinear, a>};
    else
        return {&ShadeSpanPersp<tg, x, bilinear, a>, &ShadeRowsPersp<tg, x, bilinear, a>};
}
template <bool VEX, int... I>
constexpr auto MakePerspTable(std::integer_sequence<int, I...>) {
    return std::array<PerspFns, sizeof...(I)>{PerspVariantAt<VEX, I>()...};
}
const auto kPerspVariants = MakePerspTable<false>(std::make_integer_sequence<int, PERSP_VARIANTS>{});
const auto kPerspVariantsVex = MakePerspTable<true>(std::make_integer_sequence<int, PERSP_VARIANTS>{});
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
    const int variant = ((tg * 2 + x) * 2 + (p.bilinear[0] ? 1 : 0)) * 2 + (wrap2 ? PA_WRAP2 : PA_ANY);
    const PerspFns& fns = kVexLoops ? kPerspVariantsVex[variant] : kPerspVariants[variant];
    p.rows = fns.rows;
    return fns.span;
#else
    (void)ctx, (void)p;
    return nullptr;
#endif
}

}  // namespace d3dsoft
