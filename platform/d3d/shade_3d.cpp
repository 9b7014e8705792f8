// The pixel loops of the 3D draws: depth-tested, perspective-correct, Gouraud-shaded
// triangles with one texture stage (MODULATE or MODULATE2X of texture and diffuse) and the
// specular colour added after it, as the 3D batches draw their lit, fogged meshes. Templates
// on target, texture and depth formats, filter, perspective and stage operation; the rest
// of the state must be such that only the colour channels reach the target (no blending,
// no alpha test, no alpha pixels in the target), which lets these loops skip alpha.
//
// Each pixel is what ShadeSpanGeneric computes: the same fixed-point colours and depth, the
// same samplers, and in ShadeSpan3d and ShadeSmallRows3d the same perspective division. The
// four-pixel loops (lanes::) divide for perspective in float, which moves a texel coordinate
// by far less than 1/8 texel; everything else in them is exact. The depth test comes first:
// with no alpha test and no colour key, nothing before it can drop the pixel, so a hidden
// pixel is rejected before its texels are read.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>  // the AVX2 loops' intrinsics
#endif

#include "platform/d3d/hidden_depth.h"
#include "platform/d3d/raster.h"

namespace d3dsoft {

namespace {

enum TexKind : int { TK_NONE = 0, TK_8888 = 1, TK_565 = 2 };
enum TargetKind : int { TG_8888 = 0, TG_565 = 1 };

template <TexKind X>
constexpr PixelFormat TexFormatOf() {
    return X == TK_565 ? PixelFormat::R5G6B5 : PixelFormat::X8R8G8B8;
}

// One colour channel of a span at pixel k: ColorAt of the generic loop, with c + dc k kept
// as a running 64-bit sum (exact, so the same value).
D3D_INLINE int Channel(int64_t v) {
    v = (v + 0x8000) >> 16;
    return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v));
}

D3D_INLINE bool ZPass(DWORD func, uint32_t z, uint32_t old) {
    // The two functions the 3D batches use, tested first; CompareFunc for the others.
    if (func == D3DCMP_LESSEQUAL) return z <= old;
    if (func == D3DCMP_LESS) return z < old;
    return CompareFunc(func, z, old);
}

// The depth test of pixel x of a row at depth z (32-bit fraction, clamped here), the depth
// stored where it passes and depth writes are on.
D3D_INLINE bool DepthPixel(uint8_t* zrow, int x, int64_t z, bool z16, DWORD zFunc, bool zWrite) {
    const uint32_t zq = z < 0 ? 0u : (z > INT64_C(0xFFFFFFFF) ? 0xFFFFFFFFu : static_cast<uint32_t>(z));
    if (z16) {
        const uint32_t zv = zq >> 16;
        if (!ZPass(zFunc, zv, LoadRaw<PixelFormat::Z16>(zrow, x))) return false;
        if (zWrite) StoreRaw<PixelFormat::Z16>(zrow, x, zv);
    } else {
        if (!ZPass(zFunc, zq, LoadRaw<PixelFormat::Z32>(zrow, x))) return false;
        if (zWrite) StoreRaw<PixelFormat::Z32>(zrow, x, zq);
    }
    return true;
}

// The span's start values and steps that these loops read, computed as SpanSetup computes
// them: depth, the diffuse and specular colour channels (not their alphas) and stage 0's
// coordinates.
struct Span3dVals {
    int64_t z, dz;
    int32_t c[8], dc[8];  // as SpanVals: diffuse a r g b, specular a r g b (alphas unused)
    int64_t st[2], dst[2];
    double q[5], dq[5];  // q[0], q[1] and q[4] used
};

template <bool TEXTURED, bool PERSPECTIVE>
D3D_INLINE void Setup3d(const Prim& p, int y, int x0, bool specular, Span3dVals& sv) {
    const double ox = x0 - p.x0, oy = y - p.y0;
    auto at = [&](int k) { return PlaneAt(p, k, ox, oy); };
    sv.z = Clamp64(SatI64(at(P_Z) * 4294967296.0), SPAN_START_LIMIT);
    sv.dz = Clamp64(SatI64(p.plane[P_Z].dx * 4294967296.0), SPAN_STEP_LIMIT);
    auto channels = [&](int base, bool flat) D3D_INLINE_LAMBDA {
        for (int k = base + 1; k < base + 4; ++k) {
            if (flat) {
                sv.c[k] = static_cast<int32_t>(p.plane[P_DA + k].v) << 16;
                sv.dc[k] = 0;
                continue;
            }
            double v = at(P_DA + k), d = p.plane[P_DA + k].dx;
            v = std::min(1.0e9, std::max(-1.0e9, v * 65536.0));
            d = std::min(1.0e8, std::max(-1.0e8, d * 65536.0));
            sv.c[k] = SatI32(v);
            sv.dc[k] = SatI32(d);
        }
    };
    channels(0, p.flatDiffuse);
    if (specular) channels(4, p.flatSpecular);
    if constexpr (TEXTURED) {
        if constexpr (PERSPECTIVE) {
            sv.q[0] = at(P_S0), sv.dq[0] = p.plane[P_S0].dx;
            sv.q[1] = at(P_T0), sv.dq[1] = p.plane[P_T0].dx;
            sv.q[4] = at(P_Q), sv.dq[4] = p.plane[P_Q].dx;
        } else {
            for (int k = 0; k < 2; ++k) {
                sv.st[k] = SpanStartST(p, k, y, x0);
                sv.dst[k] = SpanStepST(p, k);
            }
        }
    }
}

// SatI64 with one test where the value is in range (and so not NaN), as it nearly always is.
D3D_INLINE int64_t SatI64InRange(double v) {
    if (__builtin_expect(std::fabs(v) < 4.0e18, 1)) {
        const double r = v + 0.5;
        const int64_t f = static_cast<int64_t>(r);
        return f - (static_cast<double>(f) > r ? 1 : 0);
    }
    return SatI64(v);
}

// PerspectiveST of stage 0, the two divisions in one instruction (each lane rounds as the
// scalar division does).
D3D_INLINE void Perspective3d(const Span3dVals& sv, int k, int64_t& s, int64_t& t) {
    double w = sv.q[4] + sv.dq[4] * k;
    if (!(w > 1e-12)) w = 1e-12;
#if D3D_HAVE_SSE2
    const __m128d num = _mm_set_pd(sv.q[1] + sv.dq[1] * k, sv.q[0] + sv.dq[0] * k);
    const __m128d r = _mm_mul_pd(_mm_div_pd(num, _mm_set1_pd(w)), _mm_set1_pd(65536.0));
    s = SatI64InRange(_mm_cvtsd_f64(r));
    t = SatI64InRange(_mm_cvtsd_f64(_mm_unpackhi_pd(r, r)));
#else
    s = SatI64((sv.q[0] + sv.dq[0] * k) / w * 65536.0);
    t = SatI64((sv.q[1] + sv.dq[1] * k) / w * 65536.0);
#endif
}

// Texture addressing for a texture whose sides are powers of two, both directions alike:
// the index masked, which is what AddressIndex's remainders give for such sizes.
enum Pow2Address : int { PA_NONE = 0, PA_WRAP = 1, PA_MIRROR = 2 };
template <Pow2Address A>
D3D_INLINE int64_t AddressPow2(int64_t i, int64_t size) {
    if constexpr (A == PA_WRAP) return i & (size - 1);
    else return (i & size) ? (~i & (size - 1)) : (i & (size - 1));
}
template <PixelFormat F, Pow2Address A>
D3D_INLINE uint32_t TexelPow2(const TexView& t, int64_t ix, int64_t iy) {
    const int64_t x = AddressPow2<A>(ix, t.width), y = AddressPow2<A>(iy, t.height);
    return Decode<F>(LoadRaw<F>(t.bits + y * t.pitch, static_cast<int>(x)), t.alphaPixels);
}
// SamplePoint and SampleBilinear for such a texture.
template <PixelFormat F, bool BILINEAR, Pow2Address A>
D3D_INLINE uint32_t SamplePow2(const TexView& t, int64_t s, int64_t tt) {
    if constexpr (!BILINEAR) {
        return TexelPow2<F, A>(t, (s + 0x8000) >> 16, (tt + 0x8000) >> 16);
    } else {
        const int64_t x0 = s >> 16, y0 = tt >> 16;
        const uint32_t fx = static_cast<uint32_t>((s >> 8) & 0xFF), fy = static_cast<uint32_t>((tt >> 8) & 0xFF);
        const uint32_t c00 = TexelPow2<F, A>(t, x0, y0);
        if (fx == 0 && fy == 0) return c00;
        const uint32_t c10 = TexelPow2<F, A>(t, x0 + 1, y0);
        const uint32_t c01 = TexelPow2<F, A>(t, x0, y0 + 1);
        const uint32_t c11 = TexelPow2<F, A>(t, x0 + 1, y0 + 1);
        return Lerp8(Lerp8(c00, c10, fx), Lerp8(c01, c11, fx), fy);
    }
}

// One span. The depth format, the operation and the specular colour are decided per pixel
// (the branches always go one way in a span); the rest is fixed by the template.
template <TargetKind TG, TexKind X, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR>
[[gnu::noinline]] void ShadeSpan3d(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    const StageCfg& st = ctx.stage[0];
    const bool z16 = ctx.zFormat == PixelFormat::Z16, twice = st.colorOp == D3DTOP_MODULATE2X;
    const bool specular = ctx.specular && !p.specularZero;
    Span3dVals sv;
    Setup3d<X != TK_NONE, PERSPECTIVE>(p, y, x0, specular, sv);
    uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch;
    uint8_t* zrow = ctx.zbits + static_cast<ptrdiff_t>(y) * ctx.zPitch;
    const DWORD zFunc = ctx.zFunc;
    const bool zWrite = ctx.zWrite;
    const TexView& tex = st.tex;
    int64_t z = sv.z;
    int64_t dr = sv.c[1], dg = sv.c[2], db = sv.c[3];
    int64_t sr = sv.c[5], sg = sv.c[6], sb = sv.c[7];
    // Perspective: the coordinates of up to CHUNK pixels at a time, ahead of their pixels, so
    // that the divisions overlap rather than wait for each other.
    constexpr int CHUNK = 16;
    int64_t cs[CHUNK], ct[CHUNK];
    const int n = x1 - x0;
    for (int x = x0, k = 0; x < x1;
         ++x, ++k, z += sv.dz, dr += sv.dc[1], dg += sv.dc[2], db += sv.dc[3], sr += sv.dc[5], sg += sv.dc[6],
             sb += sv.dc[7]) {
        if constexpr (PERSPECTIVE && X != TK_NONE) {
            if ((k & (CHUNK - 1)) == 0) {
                const int m = std::min(CHUNK, n - k);
                for (int j = 0; j < m; ++j) Perspective3d(sv, k + j, cs[j], ct[j]);
            }
        }
        if (!DepthPixel(zrow, x, z, z16, zFunc, zWrite)) continue;
        uint32_t texel = 0xFFFFFFFFu;
        if constexpr (X != TK_NONE) {
            int64_t ps, pt;
            if constexpr (PERSPECTIVE) {
                ps = cs[k & (CHUNK - 1)], pt = ct[k & (CHUNK - 1)];
            } else {
                ps = sv.st[0] + sv.dst[0] * k;
                pt = sv.st[1] + sv.dst[1] * k;
            }
            constexpr PixelFormat F = TexFormatOf<X>();
            if constexpr (ADDR != PA_NONE)
                texel = SamplePow2<F, BILINEAR, ADDR>(tex, ps, pt);
            else
                texel = BILINEAR ? SampleBilinear<F>(tex, ps, pt) : SamplePoint<F>(tex, ps, pt);
        }
        int r = Channel(dr), g = Channel(dg), b = Channel(db);
        if (!twice) {
            r = Mul255(ChR(texel), r), g = Mul255(ChG(texel), g), b = Mul255(ChB(texel), b);
        } else {
            r = Sat255(static_cast<int>(Div255(static_cast<uint32_t>(2 * ChR(texel) * r))));
            g = Sat255(static_cast<int>(Div255(static_cast<uint32_t>(2 * ChG(texel) * g))));
            b = Sat255(static_cast<int>(Div255(static_cast<uint32_t>(2 * ChB(texel) * b))));
        }
        if (specular) r = Sat255(r + Channel(sr)), g = Sat255(g + Channel(sg)), b = Sat255(b + Channel(sb));
        const uint32_t c = Argb(255, r, g, b);
        if constexpr (TG == TG_8888)
            StoreRaw<PixelFormat::X8R8G8B8>(row, x, c);
        else
            StoreRaw<PixelFormat::R5G6B5>(row, x, Encode<PixelFormat::R5G6B5>(c, false));
    }
}

// A narrow prim's depth rows, like its target rows (WalkRows), lie far apart where the
// hardware does not see them coming: they are asked for before the first span.
D3D_INLINE void PrefetchDepthRows(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    const int zBytes = ctx.zFormat == PixelFormat::Z16 ? 2 : 4;
    if ((p.xMax - p.xMin) * zBytes < 256) {
        const int ya = std::max(yFrom, p.yMin), yb = std::min(yTo, p.yMax);
        for (int y = ya; y <= yb; ++y) {
            const uint8_t* zrow = ctx.zbits + static_cast<ptrdiff_t>(y) * ctx.zPitch;
            __builtin_prefetch(zrow + p.xMin * zBytes);
            __builtin_prefetch(zrow + p.xMax * zBytes);
        }
    }
}

// Spans hidden behind what the depth buffer holds, found before anything else of them is
// made (where meshes overlap, most spans are). A span's depths z0 + dz k are those of
// Setup3d, SpanLanes and ShadeSpan3d to the bit, and linear: stored (clamped, for 16 bits
// shifted), their least is the one at an end. Under LESS or LESSEQUAL, every pixel fails when
// that least is behind the greatest the buffer holds over the span; nothing of such a span
// is drawn or written. Other depth functions are never skipped.
class HiddenSpans {
public:
    HiddenSpans(const DrawCtx& ctx, const Prim& p)
        : on_(ctx.zTest && ctx.zbits && (ctx.zFunc == D3DCMP_LESS || ctx.zFunc == D3DCMP_LESSEQUAL)),
          lessEqual_(ctx.zFunc == D3DCMP_LESSEQUAL),
          z16_(ctx.zFormat == PixelFormat::Z16),
          dz_(Clamp64(SatI64(p.plane[P_Z].dx * 4294967296.0), SPAN_STEP_LIMIT)),
          zbits_(ctx.zbits),
          zPitch_(ctx.zPitch),
          width_(ctx.targetWidth) {}

    D3D_INLINE bool Hidden(const Prim& p, int y, int x0, int x1) const {
        if (!on_) return false;
        const int n = x1 - x0;
        const int64_t z0 = Clamp64(SatI64(PlaneAt(p, P_Z, x0 - p.x0, y - p.y0) * 4294967296.0), SPAN_START_LIMIT);
        const int64_t zEnd = z0 + dz_ * (n - 1);
        int64_t least = std::min(z0, zEnd);
        least = least < 0 ? 0 : (least > INT64_C(0xFFFFFFFF) ? INT64_C(0xFFFFFFFF) : least);
        if (z16_) least >>= 16;
        // Hidden when no stored depth exceeds the threshold.
        const int64_t threshold = least - (lessEqual_ ? 1 : 0);
        if (threshold < 0) return false;
        const uint8_t* zrow = zbits_ + static_cast<ptrdiff_t>(y) * zPitch_;
        const auto t = static_cast<uint32_t>(threshold);
        return z16_ ? DepthNoneAbove<2>(zrow, x0, x1, t, width_) : DepthNoneAbove<4>(zrow, x0, x1, t, width_);
    }

private:
    bool on_, lessEqual_, z16_;
    int64_t dz_;
    const uint8_t* zbits_;
    int zPitch_, width_;
};

// Whether hidden spans are worth looking for, from what the thread's last prims found: a
// mesh in front of everything has none, while prims behind others are most often hidden from
// their first span on. One prim in eight looks whatever the last ones found.
struct HiddenOdds {
    int score = 0;  // -4..4: prims whose first span was hidden, less those whose was not
    unsigned count = 0;
    D3D_INLINE bool Worth() { return score >= 0 || (++count & 7) == 0; }
    D3D_INLINE void Found(bool hidden) { score = hidden ? std::min(score + 1, 4) : std::max(score - 1, -4); }
};
[[gnu::tls_model("initial-exec")]] thread_local HiddenOdds t_hiddenOdds;

// The rows of a prim, span by span, from its first span that is not hidden (HiddenSpans).
// A prim that shows one span most often shows the rest: from there on they are not tested.
// start() is called once, before the first span drawn.
template <class Start, class Span>
D3D_INLINE void WalkShownRows(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo, Start&& start, Span&& span) {
    HiddenOdds& odds = t_hiddenOdds;
    if (!odds.Worth()) {
        start();
        WalkRows(ctx, p, yFrom, yTo, span);
        return;
    }
    const HiddenSpans hidden(ctx, p);
    bool shown = false, first = true;
    WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) D3D_INLINE_LAMBDA {
        if (!shown) {
            const bool behind = hidden.Hidden(p, y, x0, x1);
            if (first) odds.Found(behind), first = false;
            if (behind) return;
            shown = true;
            start();
        }
        span(y, x0, x1);
    });
}

// The rows of a prim, span by span. Small prims (of many copies of a mesh, most of them
// visible) and the loops that go pixel by pixel do not look for hidden spans: their spans
// cost little more than the look.
template <SpanFn SPAN>
void ShadeRows3d(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    PrefetchDepthRows(ctx, p, yFrom, yTo);
    WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) { SPAN(ctx, p, y, x0, x1); });
}

#if D3D_HAVE_SSE2
// Four pixels at a time, for untextured draws and 32-bit textures whose sides are powers of
// two (wrapped or mirrored). Depth, colours, samples and the combiner are those of
// ShadeSpan3d to the bit; the exception is the perspective division, done in float (one
// float division per pixel, four at a time) rather than in double: a texel coordinate may
// differ from the double one by far less than 1/8 texel. Spans whose values do not fit
// 32-bit lanes (depth outside 0..2^32-1, colours or texel coordinates beyond 2^30) or whose
// float coordinates would not be that close take ShadeSpan3d.
namespace lanes {

constexpr int64_t LANE_LIMIT = INT64_C(1) << 30;
// Prims whose rectangle of pixels is this small are drawn pixel by pixel (ShadeSmallRows3d).
constexpr int SMALL_PRIM_PIXELS = 16;
D3D_INLINE bool InLanes(int64_t a, int64_t b) {
    return a > -LANE_LIMIT && a < LANE_LIMIT && b > -LANE_LIMIT && b < LANE_LIMIT;
}

D3D_INLINE __m128i Select(__m128i m, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
// Four 32-bit lanes holding 0..0xFFFF to 16 bits, in the low half.
D3D_INLINE __m128i Pack16(__m128i v) {
    const __m128i bias = _mm_set1_epi32(0x8000);
    const __m128i p = _mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_sub_epi32(v, bias));
    return _mm_add_epi16(p, _mm_set1_epi16(static_cast<short>(0x8000)));
}

// One-instruction forms of the above for the VEX-encoded loop, whose processors have SSE4.1
// (written as instructions: the baseline build cannot take their intrinsics). Same results:
// SelectVex where every byte of a lane of m is alike, Pack16Vex for lanes within 0..0xFFFF.
D3D_INLINE __m128i SelectVex(__m128i m, __m128i a, __m128i b) {
    __m128i r;
    asm("vpblendvb %3, %1, %2, %0" : "=x"(r) : "x"(a), "x"(b), "x"(m));
    return r;
}
D3D_INLINE __m128i Pack16Vex(__m128i v) {
    __m128i r;
    asm("vpackusdw %1, %1, %0" : "=x"(r) : "x"(v));
    return r;
}
// Two registers of signed 32-bit lanes to unsigned 16 bits, saturated (a low, b high).
D3D_INLINE __m128i PackUnsigned16Vex(__m128i a, __m128i b) {
    __m128i r;
    asm("vpackusdw %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
}
// The unsigned least of 16-bit lanes.
D3D_INLINE __m128i MinUnsigned16Vex(__m128i a, __m128i b) {
    __m128i r;
    asm("vpminuw %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
}
template <bool VEX>
D3D_INLINE __m128i SelectOf(__m128i m, __m128i a, __m128i b) {
    if constexpr (VEX) return SelectVex(m, a, b);
    else return Select(m, a, b);
}
template <bool VEX>
D3D_INLINE __m128i Pack16Of(__m128i v) {
    if constexpr (VEX) return Pack16Vex(v);
    else return Pack16(v);
}

// The depth test on unsigned 32-bit lanes, as CompareFunc.
D3D_INLINE __m128i DepthPass(DWORD func, __m128i z, __m128i old) {
    const __m128i bias = _mm_set1_epi32(INT32_MIN), ones = _mm_set1_epi32(-1);
    const __m128i a = _mm_xor_si128(z, bias), b = _mm_xor_si128(old, bias);
    switch (func) {
        case D3DCMP_NEVER: return _mm_setzero_si128();
        case D3DCMP_LESS: return _mm_cmplt_epi32(a, b);
        case D3DCMP_EQUAL: return _mm_cmpeq_epi32(a, b);
        case D3DCMP_LESSEQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(a, b), ones);
        case D3DCMP_GREATER: return _mm_cmpgt_epi32(a, b);
        case D3DCMP_NOTEQUAL: return _mm_xor_si128(_mm_cmpeq_epi32(a, b), ones);
        case D3DCMP_GREATEREQUAL: return _mm_xor_si128(_mm_cmplt_epi32(a, b), ones);
        default: return ones;
    }
}

// The low 32 bits of v, as a lane holds them.
D3D_INLINE int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// A depth function as DepthGroups tests it. The four ordering functions are one signed
// comparison of biased values (a < b as ~a > ~b), inverted for the ones that pass on
// equality; the others go through DepthPass.
struct DepthOrder {
    __m128i key, invert;
    bool ordering;
    DWORD func;
    explicit DepthOrder(DWORD f)
        : key(_mm_set1_epi32(f == D3DCMP_LESS || f == D3DCMP_GREATEREQUAL ? INT32_MAX : INT32_MIN)),
          invert(_mm_set1_epi32(f == D3DCMP_LESSEQUAL || f == D3DCMP_GREATEREQUAL ? -1 : 0)),
          ordering(Ordering(f)),
          func(f) {}
    static bool Ordering(DWORD f) {
        return f == D3DCMP_LESS || f == D3DCMP_LESSEQUAL || f == D3DCMP_GREATER || f == D3DCMP_GREATEREQUAL;
    }
    D3D_INLINE __m128i Pass(__m128i z, __m128i old) const {
        if (!ordering) return DepthPass(func, z, old);
        return PassOrdering(z, old);
    }
    // Pass for an ordering function.
    D3D_INLINE __m128i PassOrdering(__m128i z, __m128i old) const {
        return _mm_xor_si128(_mm_cmpgt_epi32(_mm_xor_si128(z, key), _mm_xor_si128(old, key)), invert);
    }
};

// The depth state of the loops that keep depth in lanes: a 16-bit buffer written to under an
// ordering depth function.
D3D_INLINE bool LaneDepthState(const DrawCtx& ctx) {
    return DepthOrder::Ordering(ctx.zFunc) && ctx.zWrite && ctx.zFormat == PixelFormat::Z16;
}

// m (1..4) pixels of BYTES bytes each; the rest of the register is zero. Fixed-size copies
// only: a copy of m pixels would be a library call.
template <int BYTES>
D3D_INLINE __m128i LoadPixels(const uint8_t* p, int m) {
    using Pixel = std::conditional_t<BYTES == 2, uint16_t, uint32_t>;
    if (m == 4) {
        if constexpr (BYTES == 2) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        else return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    Pixel v[4] = {0, 0, 0, 0};
    std::memcpy(&v[0], p, BYTES);
    if (m > 1) std::memcpy(&v[1], p + BYTES, BYTES);
    if (m > 2) std::memcpy(&v[2], p + 2 * BYTES, BYTES);
    if constexpr (BYTES == 2)
        return _mm_setr_epi16(static_cast<short>(v[0]), static_cast<short>(v[1]), static_cast<short>(v[2]), 0, 0, 0,
                              0, 0);
    else
        return _mm_setr_epi32(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), 0);
}
template <int BYTES>
D3D_INLINE void StorePixels(uint8_t* p, int m, __m128i v) {
    if (m == 4) {
        if constexpr (BYTES == 2) _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
        else _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        return;
    }
    if constexpr (BYTES == 2) {
        const uint64_t all = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
        const uint16_t a = static_cast<uint16_t>(all), b = static_cast<uint16_t>(all >> 16);
        const uint16_t c = static_cast<uint16_t>(all >> 32);
        std::memcpy(p, &a, 2);
        if (m > 1) std::memcpy(p + 2, &b, 2);
        if (m > 2) std::memcpy(p + 4, &c, 2);
    } else {
        const uint32_t a = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
        const uint32_t b = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0x55)));
        const uint32_t c = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0xAA)));
        std::memcpy(p, &a, 4);
        if (m > 1) std::memcpy(p + 4, &b, 4);
        if (m > 2) std::memcpy(p + 8, &c, 4);
    }
}

// A 32-bit texel in the low lane; four of them in one register (through registers: a
// register loaded from four separate stores would wait for all of them to retire).
D3D_INLINE __m128i Texel(const uint8_t* row, int32_t x) {
    uint32_t v;
    std::memcpy(&v, row + 4 * static_cast<ptrdiff_t>(x), 4);
    return _mm_cvtsi32_si128(static_cast<int>(v));
}
D3D_INLINE __m128i Four(const __m128i* c) {
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(c[0], c[1]), _mm_unpacklo_epi32(c[2], c[3]));
}

// The span loop's constants. The VEX-encoded loop reads them from the prim's PrimLanes: it
// would otherwise build each of them from an immediate (three instructions) in every group.
struct LaneConstants {
    __m128i low8 = _mm_set1_epi32(0xFF);  // a fraction's byte in a 32-bit lane
    __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    __m128i w128 = _mm_set1_epi16(128), w256 = _mm_set1_epi16(256), w257 = _mm_set1_epi16(257);
    __m128i b128 = _mm_set1_epi8(static_cast<char>(128));
};

// The sides of a texture in 16-bit lanes, columns in the low four, rows in the high four,
// and the bytes of a texel and of a row, alternating (a texel's offset from its column and
// row in one multiply-add; pitches up to 32767 bytes).
struct PairSides {
    __m128i size, mask, last, bytes;
    PairSides(int w, int h, int pitch)
        : size(_mm_setr_epi16(S(w), S(w), S(w), S(w), S(h), S(h), S(h), S(h))),
          mask(_mm_sub_epi16(size, _mm_set1_epi16(1))),
          last(_mm_sub_epi16(size, _mm_set1_epi16(2))),
          bytes(_mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(pitch) << 16 | 4u))) {}
    static short S(int v) { return static_cast<short>(v); }
};

// Bilinear samples from two 8-byte loads a pixel, one a row: the texel pair (i, i + 1) that
// holds both addressed texels of a direction, the weight of i + 1 set so that the lerp is the
// one of the two texels in their own order (Lerp8 (a, b, f) is Lerp8 (b, a, 256 - f); a pair
// of one texel twice takes it whole). Not where the two lie apart (a wrapped seam) at a pixel
// that is drawn (`drawn`: all ones in its 32-bit lane): Set fails. A pixel that is not drawn
// may take a wrong pair; its base stays within the texture, so reading it is safe.
// Columns and rows of the four pixels are addressed together, in 16-bit lanes (indices
// within 2^14, sides within 2^14). Mirrored, the two addressed texels of a direction are
// always neighbours or one texel: there is no seam to find.
struct TexelPairs {
    __m128i offset;  // bytes from the texture's start to each pixel's pair
    // The weights of i + 1 (0..256), 16 bits: columns of pixels 0..3, then rows. In the VEX
    // build times 128, 256 as 32767, for the rounding multiplication (LerpV1Vex), which
    // takes 32767 as a whole weight: (d 32767 + 2^14) >> 15 is d for any |d| <= 255.
    __m128i w;
    template <Pow2Address A, bool VEX>
    D3D_INLINE bool Set(__m128i xi, __m128i yi, __m128i fx, __m128i fy, __m128i drawn, const PairSides& sd,
                        const LaneConstants& k) {
        const __m128i i0 = _mm_packs_epi32(xi, yi), f = _mm_packs_epi32(fx, fy), full = k.w256;
        __m128i b;
        if constexpr (A == PA_MIRROR) {
            // i addresses a0 = i or its mirror image (mask - i, i ^ mask) and i + 1 the texel
            // after a0 or before it: the pair starts at a0 or a0 - 1, the weight of its second
            // texel f or 256 - f. At the mirror's two edges both texels are one: a0 = mask, not
            // mirrored, takes the pair before it whole; a0 = 0, mirrored, the pair from 0 with
            // weight 0.
            const __m128i mirrored = _mm_cmpeq_epi16(_mm_and_si128(i0, sd.size), sd.size);  // all ones or 0
            b = _mm_add_epi16(_mm_and_si128(_mm_xor_si128(i0, mirrored), sd.mask), mirrored);
            const __m128i wv = _mm_add_epi16(_mm_xor_si128(f, mirrored), _mm_and_si128(mirrored, k.w257));
            const __m128i high = _mm_cmpgt_epi16(b, sd.last), low = _mm_cmplt_epi16(b, _mm_setzero_si128());
            // high and low never hold together (last >= 0): full where high, else wv unless low.
            if constexpr (VEX)
                w = SelectVex(high, full, _mm_andnot_si128(low, wv));
            else
                w = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(high, low), wv), _mm_and_si128(high, full));
            b = _mm_max_epi16(_mm_min_epi16(b, sd.last), _mm_setzero_si128());
        } else {
            const __m128i one = _mm_set1_epi16(1);
            const __m128i a0 = _mm_and_si128(i0, sd.mask), a1 = _mm_and_si128(_mm_add_epi16(i0, one), sd.mask);
            b = _mm_min_epi16(_mm_min_epi16(a0, a1), sd.last);
            const __m128i d0 = _mm_sub_epi16(a0, b), d1 = _mm_sub_epi16(a1, b);
            const __m128i apart = _mm_or_si128(_mm_cmpgt_epi16(d0, one), _mm_cmpgt_epi16(d1, one));
            if (_mm_movemask_epi8(_mm_and_si128(apart, _mm_packs_epi32(drawn, drawn))) != 0) return false;
            w = _mm_add_epi16(_mm_and_si128(_mm_cmpeq_epi16(d1, one), f),
                              _mm_and_si128(_mm_cmpeq_epi16(d0, one), _mm_sub_epi16(full, f)));
        }
        offset = _mm_madd_epi16(_mm_unpacklo_epi16(b, _mm_unpackhi_epi64(b, b)), sd.bytes);
        if constexpr (VEX) w = _mm_sub_epi16(_mm_slli_epi16(w, 7), _mm_srli_epi16(w, 8));
        return true;
    }
    // The samples of pixels J and J + 1 (J: 0 or 2), b g r a in 16-bit lanes, pixel J first.
    // Each lerp is Lerp8's (a (256 - w) + b w + 128) >> 8, taken as 256 a + 128 + (b - a) w:
    // it lies in 0..65408, so its 16-bit sum modulo 2^16 is exact.
    template <int J, bool VEX>
    D3D_INLINE __m128i Samples(const uint8_t* bits, ptrdiff_t pitch, const LaneConstants& k) const {
        // The offsets lie within 0..2^31 - 1 (indices and pitch within 2^15): zero-extended,
        // they need no sign extension to address.
        auto at = [&](__m128i v) D3D_INLINE_LAMBDA { return bits + static_cast<uint32_t>(_mm_cvtsi128_si32(v)); };
        const uint8_t* p = at(J == 0 ? offset : _mm_shuffle_epi32(offset, 0xAA));
        const uint8_t* q = at(_mm_shuffle_epi32(offset, J == 0 ? 0x55 : 0xFF));
        const __m128i zero = _mm_setzero_si128(), half = k.w128;
        // Each pixel's weights over its four channels.
        const __m128i wc = _mm_unpacklo_epi16(w, w), wr = _mm_unpackhi_epi16(w, w);
        const __m128i hx = J == 0 ? _mm_unpacklo_epi32(wc, wc) : _mm_unpackhi_epi32(wc, wc);
        const __m128i hy = J == 0 ? _mm_unpacklo_epi32(wr, wr) : _mm_unpackhi_epi32(wr, wr);
        // One row of both pixels: their pairs in one register, the first texels of both, then
        // the second ones; 256 a + 128 is the first texels interleaved with bytes of 128.
        auto lerpRow = [&](ptrdiff_t row) D3D_INLINE_LAMBDA {
            const __m128 lo = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + row)));
            const __m128i v = _mm_castps_si128(_mm_loadh_pi(lo, reinterpret_cast<const __m64*>(q + row)));
            const __m128i u = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i a = _mm_unpacklo_epi8(u, zero), b = _mm_unpackhi_epi8(u, zero);
            if constexpr (VEX) return LerpV1Vex(a, b, hx);
            const __m128i base = _mm_unpacklo_epi8(k.b128, u);
            return _mm_srli_epi16(_mm_add_epi16(base, _mm_mullo_epi16(_mm_sub_epi16(b, a), hx)), 8);
        };
        const __m128i top = lerpRow(0), bottom = lerpRow(pitch);
        if constexpr (VEX) return LerpV1Vex(top, bottom, hy);
        const __m128i base = _mm_or_si128(_mm_slli_epi16(top, 8), half);
        return _mm_srli_epi16(_mm_add_epi16(base, _mm_mullo_epi16(_mm_sub_epi16(bottom, top), hy)), 8);
    }
};

// Texel indices after addressing (wrap or mirror on a side of `size`, a power of two).
template <Pow2Address A>
D3D_INLINE __m128i Address(__m128i i, __m128i size, __m128i mask) {
    const __m128i a = _mm_and_si128(i, mask);
    if constexpr (A == PA_WRAP) return a;
    const __m128i mirrored = _mm_cmpeq_epi32(_mm_and_si128(i, size), size);
    return Select(mirrored, _mm_sub_epi32(mask, a), a);
}

// Channel of two pixels' colours, each lane of c one of b g r (a: unused) and biased by 1/2,
// to 16 bits: two pixels per register. Without the upper bound (UPPER false) a channel of
// 255 or more is kept up to 32767, for a sum that saturates at 255 anyway.
// With VEX and the upper bound, an unsigned pack and least give the same channels.
template <bool UPPER, bool VEX = false>
D3D_INLINE __m128i Channels(__m128i c0, __m128i c1) {
    if constexpr (UPPER && VEX)
        return MinUnsigned16Vex(PackUnsigned16Vex(_mm_srai_epi32(c0, 16), _mm_srai_epi32(c1, 16)),
                                _mm_set1_epi16(255));
    const __m128i v = _mm_max_epi16(_mm_packs_epi32(_mm_srai_epi32(c0, 16), _mm_srai_epi32(c1, 16)), _mm_setzero_si128());
    return UPPER ? _mm_min_epi16(v, _mm_set1_epi16(255)) : v;
}
// Per-pixel 16-bit lanes (f f f f of pixel 0, of pixel 1) of f in four 32-bit lanes.
D3D_INLINE void Spread(__m128i f, __m128i& f01, __m128i& f23) {
    const __m128i w = _mm_packs_epi32(f, f);
    const __m128i d = _mm_unpacklo_epi16(w, w);
    f01 = _mm_unpacklo_epi32(d, d), f23 = _mm_unpackhi_epi32(d, d);
}

// One colour's channels (b g r 0) at the first pixel of a group, biased by 1/2 so that a
// shift rounds them; the other pixels' are the steps of PrimLanes::colourSteps away (exact
// integer sums, so the values of a running sum).
struct ColourLanes {
    __m128i c;
    const __m128i* steps;  // to pixels 1, 2, 3 and to the next group
    D3D_INLINE void Start(__m128i v, const __m128i* s) { c = _mm_add_epi32(v, _mm_set1_epi32(0x8000)), steps = s; }
    D3D_INLINE void Next() { c = _mm_add_epi32(c, steps[3]); }
    template <bool UPPER = true, bool VEX = false>
    D3D_INLINE __m128i Pair(int j) const {  // pixels j and j + 1 (j: 0 or 2)
        const __m128i a = j == 0 ? c : _mm_add_epi32(c, steps[j - 1]);
        return Channels<UPPER, VEX>(a, _mm_add_epi32(c, steps[j]));
    }
};

// SatI32 of two values within +-2^30 (low two lanes of the result).
D3D_INLINE __m128i RoundPair(__m128d v) {
    const __m128d r = _mm_add_pd(v, _mm_set1_pd(0.5));
    const __m128i i = _mm_cvttpd_epi32(r);  // towards zero
    const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(i), r)), 0x08);
    return _mm_add_epi32(i, up);  // less one where the truncation went up
}

// A 128-bit value twice over, as a 256-bit register holds it: written where only 128-bit
// registers are at hand, read whole by the eight-pixel loop.
struct alignas(32) Twice {
    __m128i half[2];
    // In one store, so that the loop's loads of it are forwarded from that store while it
    // is still on its way to the cache (two halves stored apart would stall each load).
    [[gnu::target("avx2")]] D3D_INLINE void SetWhole(__m128i v) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(half), _mm256_broadcastsi128_si256(v));
    }
};

// The eight-pixel loop's steps and constants (SpanLanes8Of), made once a prim. The loop reads
// them where they lie: made at every span, each would cost its broadcast and a copy to the
// stack there.
struct EightLanes {
    Twice colourSteps[2][4];  // dc x 1, 2, 3 (pixels 1..3 of a half) and dc x 8
    Twice dz8, key, invert;
    Twice dq[3];  // the floats of four pixels' steps of s, t and w (dqs, dqt, dqw)
    Twice size, mask, last, bytes;  // PairSides
    Twice width, wMask, height, hMask;
    Twice low8, alpha, w128, w256, w257;
    Twice w255, one16, one32;  // 255 and 1 in 16-bit lanes, 1 in 32-bit ones
};

// What the loop keeps of a prim from span to span: the colour planes two channels a
// register ((b, g) and (r, 0) of the diffuse and the specular colour), their fixed-point
// steps, and the other steps, all as Setup3d computes them.
struct PrimLanes {
    __m128d v[2][2], dx[2][2], dy[2][2];
    __m128i dc[2];  // b g r 0
    __m128i colourSteps[2][4];  // dc x 1, 2, 3, 4
    int64_t dz, maxStep;
    __m128i dzLanes, dz4;  // dz x 0, 1, 2, 3 and dz x 4, modulo 2^32
    __m128 dqs, dqt, dqw;  // four pixels' steps
    __m128 kqs, kqt, kqw;  // the offsets of pixels 0..3 of a group from its first
    __m128i dst4[2];
    int64_t dst[2];
    bool specular;
    // Every span within the prim's columns and rows fits the lanes: its spans skip the
    // checks of SpanStartChecked and take their start values the short way.
    bool fits;
    // Depth and rhw, s and t planes two a register, for the start values of such spans
    // (z w s t side by side for the eight-pixel loop's 256-bit ones).
    __m128d zwV, stV, zwDx, stDx, zwDy, stDy;
    // The texture's sides; bilinear samples read texel pairs where it has two texels a side.
    bool pairs;
    PairSides sides;
    LaneConstants constants;
    __m128i width, wMask, height, hMask;
    // The eight-pixel loop's (made where it runs: the spans of the prim take it then).
    bool eightLanes = false;
    EightLanes eight;
    // Twice the sides in texels: a whole number of these off a coordinate reads the same
    // texels, wrapped or mirrored.
    int64_t sPeriod, tPeriod;
    DepthOrder depthOrder;
    PrimLanes(const TexView& t, DWORD zFunc)
        : pairs(t.width >= 2 && t.height >= 2 && t.width <= 16384 && t.height <= 16384 && t.pitch > 0 &&
                t.pitch <= 32767),
          sides(t.width, t.height, t.pitch),
          width(_mm_set1_epi32(t.width)),
          wMask(_mm_set1_epi32(t.width - 1)),
          height(_mm_set1_epi32(t.height)),
          hMask(_mm_set1_epi32(t.height - 1)),
          sPeriod(2 * int64_t{t.width}),
          tPeriod(2 * int64_t{t.height}),
          depthOrder(zFunc) {}
};

// A plane's values at the four corners of a prim's rectangle of pixel centres, two a register
// (its left and right column in the top row, then in the bottom row), as PlaneValue.
struct Corners {
    __m128d top, bottom;
};
D3D_INLINE Corners CornerValues(const Plane& pl, __m128d ox, __m128d oyTop, __m128d oyBottom) {
    const __m128d h = _mm_add_pd(_mm_set1_pd(pl.v), _mm_mul_pd(_mm_set1_pd(pl.dx), ox)), dy = _mm_set1_pd(pl.dy);
    return {_mm_add_pd(h, _mm_mul_pd(dy, oyTop)), _mm_add_pd(h, _mm_mul_pd(dy, oyBottom))};
}
// Whether a < b at all four corners (false where either is not a number).
D3D_INLINE bool AllLess(const Corners& a, const Corners& b) {
    return _mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(a.top, b.top), _mm_cmplt_pd(a.bottom, b.bottom))) == 3;
}
D3D_INLINE Corners Scaled(const Corners& c, double f, double add) {
    const __m128d m = _mm_set1_pd(f), a = _mm_set1_pd(add);
    return {_mm_add_pd(_mm_mul_pd(c.top, m), a), _mm_add_pd(_mm_mul_pd(c.bottom, m), a)};
}
D3D_INLINE Corners Splat(double v) { return {_mm_set1_pd(v), _mm_set1_pd(v)}; }
D3D_INLINE Corners Abs(const Corners& c) {
    const __m128d sign = _mm_set1_pd(-0.0);
    return {_mm_andnot_pd(sign, c.top), _mm_andnot_pd(sign, c.bottom)};
}
D3D_INLINE double Least(const Corners& c) {
    const __m128d m = _mm_min_pd(c.top, c.bottom);
    return std::min(_mm_cvtsd_f64(m), _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
}
D3D_INLINE double Greatest(const Corners& c) {
    const __m128d m = _mm_max_pd(c.top, c.bottom);
    return std::max(_mm_cvtsd_f64(m), _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
}

// Whether every span inside the prim's columns and rows passes the checks of
// SpanStartChecked. Each checked quantity is linear in the pixel (|s| - bound w convex), so
// its extremes over the rectangle of pixel centres are at its corners; the margins cover the
// rounding of a span's own start values and steps, and of the double arithmetic (well within
// 1e-12 of the planes' terms), so that no span of a prim passing here would fail there.
template <bool TEXTURED, bool PERSPECTIVE>
D3D_INLINE bool AllSpansFit(const Prim& p, const PrimLanes& pl) {
    const int64_t width = static_cast<int64_t>(p.xMax) - p.xMin;
    if (width < 0 || p.yMax < p.yMin) return false;
    if (pl.maxStep * width >= LANE_LIMIT - INT64_C(1000000000)) return false;
    const double ox0 = p.xMin - p.x0, ox1 = p.xMax - p.x0, oy0 = p.yMin - p.y0, oy1 = p.yMax - p.y0;
    const __m128d ox = _mm_set_pd(ox1, ox0), oyTop = _mm_set1_pd(oy0), oyBottom = _mm_set1_pd(oy1);
    const double cols = static_cast<double>(width);
    const double aox = std::max(std::fabs(ox0), std::fabs(ox1)) + cols, aoy = std::max(std::fabs(oy0), std::fabs(oy1));
    // A bound on the terms of a plane's value anywhere in the rectangle and at a span's end.
    auto terms = [&](const Plane& c) { return std::fabs(c.v) + std::fabs(c.dx) * aox + std::fabs(c.dy) * aoy; };
    const Plane& z = p.plane[P_Z];
    // Depth: start and end of every span within 0..2^32 - 1 (the step rounds by up to 1/2 a pixel).
    constexpr double Z_SCALE = 4294967296.0;
    if (!(std::fabs(z.dx) * Z_SCALE < static_cast<double>(SPAN_STEP_LIMIT / 2))) return false;
    const double zMargin = 2 + 0.5 * cols + 1e-12 * terms(z) * Z_SCALE;
    const Corners zc = Scaled(CornerValues(z, ox, oyTop, oyBottom), Z_SCALE, 0);
    if (!(AllLess(Splat(zMargin), zc) && AllLess(zc, Splat(4294967295.0 - zMargin)))) return false;
    if constexpr (TEXTURED) {
        const Corners s = CornerValues(p.plane[P_S0], ox, oyTop, oyBottom);
        const Corners t = CornerValues(p.plane[P_T0], ox, oyTop, oyBottom);
        if constexpr (PERSPECTIVE) {
            const Plane& wp = p.plane[P_Q];
            const Corners w = CornerValues(wp, ox, oyTop, oyBottom);
            const double ew = 2e-12 * terms(wp), bound = static_cast<double>(LANE_LIMIT / 2) / 65536.0;
            const double wLo = Least(w) - ew, wHi = Greatest(w) + ew;
            if (!(wLo > 1e-12 && wHi <= 8 * wLo)) return false;
            // |s| + its error below bound (w - its error) at each corner.
            const Corners room = Scaled(w, bound, -bound * ew);
            if (!AllLess(Scaled(Abs(s), 1, 2e-12 * terms(p.plane[P_S0])), room)) return false;
            if (!AllLess(Scaled(Abs(t), 1, 2e-12 * terms(p.plane[P_T0])), room)) return false;
        } else {
            // s and t in 16.16 within the lanes at both ends of every span.
            for (int k = 0; k < 2; ++k) {
                const double margin = 2 + 0.5 * cols + 1e-12 * terms(p.plane[P_S0 + k]) * 65536.0;
                const Corners c = Scaled(Abs(k == 0 ? s : t), 65536.0, margin);
                if (!AllLess(c, Splat(static_cast<double>(LANE_LIMIT)))) return false;
            }
        }
    }
    return true;
}

// Fills pl.eight from the rest of pl (the eight-pixel loop's build).
[[gnu::target("avx2")]] void MakeEightLanes(PrimLanes& pl);

template <bool TEXTURED, bool PERSPECTIVE>
D3D_INLINE void PrimSetup(const DrawCtx& ctx, const Prim& p, PrimLanes& pl) {
    pl.specular = ctx.specular && !p.specularZero;
    pl.dz = Clamp64(SatI64(p.plane[P_Z].dx * 4294967296.0), SPAN_STEP_LIMIT);
    pl.dz4 = _mm_set1_epi32(Low32(4 * pl.dz));
    pl.dzLanes = _mm_setr_epi32(0, Low32(pl.dz), Low32(2 * pl.dz),
                                Low32(3 * pl.dz));
    pl.maxStep = 0;
    const Plane none{};
    for (int c = 0; c < 2; ++c) {
        const Plane* q = &p.plane[c == 0 ? P_DA : P_SA];
        const Plane& b = q[3], &g = q[2], &r = q[1];
        pl.v[c][0] = _mm_set_pd(g.v, b.v), pl.v[c][1] = _mm_set_pd(none.v, r.v);
        pl.dx[c][0] = _mm_set_pd(g.dx, b.dx), pl.dx[c][1] = _mm_set_pd(none.dx, r.dx);
        pl.dy[c][0] = _mm_set_pd(g.dy, b.dy), pl.dy[c][1] = _mm_set_pd(none.dy, r.dy);
        const __m128d scale = _mm_set1_pd(65536.0), lo = _mm_set1_pd(-1.0e8), hi = _mm_set1_pd(1.0e8);
        auto step = [&](__m128d d) { return RoundPair(_mm_min_pd(_mm_max_pd(_mm_mul_pd(d, scale), lo), hi)); };
        pl.dc[c] = _mm_unpacklo_epi64(step(pl.dx[c][0]), step(pl.dx[c][1]));
        pl.colourSteps[c][0] = pl.dc[c];
        pl.colourSteps[c][1] = _mm_add_epi32(pl.dc[c], pl.dc[c]);
        pl.colourSteps[c][2] = _mm_add_epi32(pl.colourSteps[c][1], pl.dc[c]);
        pl.colourSteps[c][3] = _mm_slli_epi32(pl.dc[c], 2);
        if (c == 1 && !pl.specular) continue;
        alignas(16) int32_t d[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(d), pl.dc[c]);
        for (int k = 0; k < 3; ++k) pl.maxStep = std::max<int64_t>(pl.maxStep, d[k] < 0 ? -int64_t{d[k]} : d[k]);
    }
    if constexpr (TEXTURED) {
        if constexpr (PERSPECTIVE) {
            pl.dqs = _mm_set1_ps(static_cast<float>(p.plane[P_S0].dx * 4));
            pl.dqt = _mm_set1_ps(static_cast<float>(p.plane[P_T0].dx * 4));
            pl.dqw = _mm_set1_ps(static_cast<float>(p.plane[P_Q].dx * 4));
            const __m128 k = _mm_setr_ps(0, 1, 2, 3), quarter = _mm_set1_ps(0.25f);
            pl.kqs = _mm_mul_ps(_mm_mul_ps(pl.dqs, quarter), k);
            pl.kqt = _mm_mul_ps(_mm_mul_ps(pl.dqt, quarter), k);
            pl.kqw = _mm_mul_ps(_mm_mul_ps(pl.dqw, quarter), k);
        } else {
            for (int k = 0; k < 2; ++k) {
                pl.dst[k] = SpanStepST(p, k);
                pl.dst4[k] = _mm_set1_epi32(static_cast<int32_t>(4 * pl.dst[k]));
            }
        }
    }
    const Plane& z = p.plane[P_Z];
    const Plane& w = PERSPECTIVE ? p.plane[P_Q] : none;
    const Plane& s = TEXTURED ? p.plane[P_S0] : none;
    const Plane& t = TEXTURED ? p.plane[P_T0] : none;
    pl.zwV = _mm_set_pd(w.v, z.v), pl.zwDx = _mm_set_pd(w.dx, z.dx), pl.zwDy = _mm_set_pd(w.dy, z.dy);
    pl.stV = _mm_set_pd(t.v, s.v), pl.stDx = _mm_set_pd(t.dx, s.dx), pl.stDy = _mm_set_pd(t.dy, s.dy);
    pl.fits = AllSpansFit<TEXTURED, PERSPECTIVE>(p, pl);
    pl.eightLanes = Avx2Loops();
    if (pl.eightLanes) MakeEightLanes(pl);
}

// A colour's channels (b g r 0) at the start of a span, as Setup3d computes them.
D3D_INLINE __m128i ColourStart(const PrimLanes& pl, int c, __m128d ox, __m128d oy) {
    const __m128d scale = _mm_set1_pd(65536.0), lo = _mm_set1_pd(-1.0e9), hi = _mm_set1_pd(1.0e9);
    auto start = [&](int j) D3D_INLINE_LAMBDA {
        const __m128d v = _mm_add_pd(_mm_add_pd(pl.v[c][j], _mm_mul_pd(pl.dx[c][j], ox)), _mm_mul_pd(pl.dy[c][j], oy));
        return RoundPair(_mm_min_pd(_mm_max_pd(_mm_mul_pd(v, scale), lo), hi));
    };
    return _mm_unpacklo_epi64(start(0), start(1));
}

// The depth test of a span four pixels at a time: the span's depths (z0 + dz k) against the
// buffer's, from the span's first pixel. Every depth of a span the lanes draw lies within
// 0..2^32 - 1 (SpanStartChecked, AllSpansFit), so its running sums modulo 2^32 in 32-bit
// lanes are the exact values.
struct DepthGroups {
    __m128i z, dz4;       // depths of the group's four pixels, and their step
    const uint8_t* zrow;  // the span's first depth value
    bool z16;
    const DepthOrder& order;
    // dzLanes: dz x 0, 1, 2, 3 and dz4: dz x 4, modulo 2^32.
    D3D_INLINE DepthGroups(const uint8_t* zr, bool z16Buffer, const DepthOrder& o, int64_t z0, __m128i dzLanes,
                           __m128i dzFour)
        : z(_mm_add_epi32(_mm_set1_epi32(Low32(z0)), dzLanes)),
          dz4(dzFour),
          zrow(zr),
          z16(z16Buffer),
          order(o) {}
    // The group at pixel k: its depths as stored (zq), the buffer's (old, mt of them read) and
    // the pixels that pass, m (1..4) of them in the span. USUAL: a 16-bit buffer and an
    // ordering function, known.
    template <bool USUAL>
    D3D_INLINE __m128i Test(int k, int m, int mt, __m128i& zq, __m128i& old) const {
        if (USUAL || z16) {
            zq = _mm_srli_epi32(z, 16);
            old = _mm_unpacklo_epi16(LoadPixels<2>(zrow + 2 * k, mt), _mm_setzero_si128());
        } else {
            zq = z;
            old = LoadPixels<4>(zrow + 4 * k, mt);
        }
        const __m128i pass = USUAL ? order.PassOrdering(zq, old) : order.Pass(zq, old);
        if (m == 4) return pass;
        return _mm_and_si128(pass, _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(m)));
    }
    D3D_INLINE void Next() { z = _mm_add_epi32(z, dz4); }
};

// The start values of a span that the lanes read.
struct SpanStart3d {
    int64_t z0 = 0;
    double qs0 = 0, qt0 = 0, qw0 = 0;
    int64_t st0[2] = {0, 0};
    // Perspective coordinates moved by whole texture periods: their own steps along the span.
    bool moved = false;
    double dqs = 0, dqt = 0;
};

// A whole number of periods near v (floor), as a multiple of period.
D3D_INLINE double PeriodsBelow(double v, double period) { return period * std::floor(v / period); }
D3D_INLINE int64_t PeriodsBelow(int64_t v, int64_t period) {
    const int64_t q = v / period;
    return period * (q - (v % period < 0 ? 1 : 0));
}

// A fitting span's start values from its depth and rhw (zw) and s and t (st) planes' values.
template <bool TEXTURED, bool PERSPECTIVE>
D3D_INLINE void SpanStartFrom(__m128d zw, __m128d st, SpanStart3d& v) {
    // SatI64 of a value known to lie within 0..2^32: truncation is the floor there.
    v.z0 = static_cast<int64_t>(_mm_cvtsd_f64(zw) * 4294967296.0 + 0.5);
    if constexpr (TEXTURED) {
        if constexpr (PERSPECTIVE) {
            v.qs0 = _mm_cvtsd_f64(st), v.qt0 = _mm_cvtsd_f64(_mm_unpackhi_pd(st, st));
            v.qw0 = _mm_cvtsd_f64(_mm_unpackhi_pd(zw, zw));
        } else {
            v.st0[0] = SatI64(_mm_cvtsd_f64(st) * 65536.0);
            v.st0[1] = SatI64(_mm_cvtsd_f64(_mm_unpackhi_pd(st, st)) * 65536.0);
        }
    }
}

// The start values of a span of a prim whose spans all fit (PrimLanes::fits) and that lies
// within its rectangle: those of SpanStartChecked, two planes a register, with no checks.
template <bool TEXTURED, bool PERSPECTIVE>
D3D_INLINE void SpanStartFitting(const PrimLanes& pl, double oxd, double oyd, SpanStart3d& v) {
    const __m128d ox = _mm_set1_pd(oxd), oy = _mm_set1_pd(oyd);
    const __m128d zw = _mm_add_pd(_mm_add_pd(pl.zwV, _mm_mul_pd(pl.zwDx, ox)), _mm_mul_pd(pl.zwDy, oy));
    const __m128d st = _mm_add_pd(_mm_add_pd(pl.stV, _mm_mul_pd(pl.stDx, ox)), _mm_mul_pd(pl.stDy, oy));
    SpanStartFrom<TEXTURED, PERSPECTIVE>(zw, st, v);
}

// The start values of any span, as Setup3d computes them; false where the span's values do
// not fit the lanes (ShadeSpan3d draws it then). All are linear in the pixel, s / w monotonic
// while w > 0: the two ends tell. Texel coordinates far out (a ribbon's run along its curve,
// a tiled floor) are moved by whole periods of the wrapped or mirrored texture towards 0,
// which reads the same texels: exactly for affine spans, within the float loop's rounding
// for perspective ones.
template <bool TEXTURED, bool PERSPECTIVE, Pow2Address ADDR>
D3D_INLINE bool SpanStartChecked(const Prim& p, const PrimLanes& pl, double oxd, double oyd, int y, int x0,
                                 int64_t last, SpanStart3d& v) {
    const int64_t z0 = Clamp64(SatI64(PlaneAt(p, P_Z, oxd, oyd) * 4294967296.0), SPAN_START_LIMIT);
    const int64_t zEnd = z0 + pl.dz * last;
    if (z0 < 0 || zEnd < 0 || z0 > INT64_C(0xFFFFFFFF) || zEnd > INT64_C(0xFFFFFFFF)) return false;
    v.z0 = z0;
    // Colour starts are within 1e9.
    if (pl.maxStep * last >= LANE_LIMIT - INT64_C(1000000000)) return false;
    if constexpr (TEXTURED) {
        if constexpr (PERSPECTIVE) {
            double qs0 = PlaneAt(p, P_S0, oxd, oyd), qt0 = PlaneAt(p, P_T0, oxd, oyd);
            const double qw0 = PlaneAt(p, P_Q, oxd, oyd);
            // |s| = |qs / w| 65536 below half the limit (rounding aside) at both ends, without dividing.
            const double e = static_cast<double>(last);
            const double bound = static_cast<double>(LANE_LIMIT / 2) / 65536.0;
            const double dw = p.plane[P_Q].dx;
            const double w1 = qw0 + dw * e;
            if (!(qw0 > 1e-12 && w1 > 1e-12)) return false;
            // The float planes lose precision where w shrinks much along the span: w within a
            // factor of 8 and s, t within 2^13 texels keep the float coordinate within 1/20 texel.
            if (qw0 > 8 * w1 || w1 > 8 * qw0) return false;
            double ds = p.plane[P_S0].dx, dt = p.plane[P_T0].dx;
            auto within = [&](double limit, double qs, double qt) D3D_INLINE_LAMBDA {
                const double s1 = qs + ds * e, t1 = qt + dt * e;
                return std::fabs(qs) < limit * qw0 && std::fabs(qt) < limit * qw0 && std::fabs(s1) < limit * w1 &&
                       std::fabs(t1) < limit * w1;
            };
            if (!within(bound, qs0, qt0)) {
                if constexpr (ADDR == PA_NONE) {
                    return false;
                } else {
                    // Moved in double from within 2^22 texels, the coordinates keep far more
                    // than the float loop's precision.
                    if (!within(4194304.0, qs0, qt0)) return false;
                    const double cs = PeriodsBelow(qs0 / qw0, static_cast<double>(pl.sPeriod));
                    const double ct = PeriodsBelow(qt0 / qw0, static_cast<double>(pl.tPeriod));
                    qs0 -= cs * qw0, ds -= cs * dw;
                    qt0 -= ct * qw0, dt -= ct * dw;
                    if (!within(bound, qs0, qt0)) return false;
                    v.moved = true, v.dqs = ds, v.dqt = dt;
                }
            }
            v.qs0 = qs0, v.qt0 = qt0, v.qw0 = qw0;
        } else {
            for (int k = 0; k < 2; ++k) {
                v.st0[k] = SpanStartST(p, k, y, x0);
                if (InLanes(v.st0[k], v.st0[k] + pl.dst[k] * last)) continue;
                if constexpr (ADDR == PA_NONE) return false;
                v.st0[k] -= PeriodsBelow(v.st0[k], (k == 0 ? pl.sPeriod : pl.tPeriod) << 16);
                if (!InLanes(v.st0[k], v.st0[k] + pl.dst[k] * last)) return false;
            }
        }
    }
    return true;
}

// USUAL: the state most 3D draws have, known to the loop so that it tests none of it per
// group: a 16-bit depth buffer written to, an ordering depth function and a specular colour.
template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR, bool VEX, bool USUAL>
D3D_INLINE void SpanLanesOf(const DrawCtx& ctx, const Prim& p, const PrimLanes& pl, int y, int x0, int x1) {
    const StageCfg& st = ctx.stage[0];
    const bool z16 = USUAL || ctx.zFormat == PixelFormat::Z16, twice = st.colorOp == D3DTOP_MODULATE2X;
    const bool specular = USUAL || pl.specular;
    const int n = x1 - x0;
    const int64_t last = n - 1;
    const double oxd = x0 - p.x0, oyd = y - p.y0;
    auto scalar = [&] {
        ShadeSpan3d<TG, TEXTURED ? TK_8888 : TK_NONE, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, y, x0, x1);
    };
    SpanStart3d v;
    if (pl.fits && x0 >= p.xMin && x1 - 1 <= p.xMax && y >= p.yMin && y <= p.yMax) {
        SpanStartFitting<TEXTURED, PERSPECTIVE>(pl, oxd, oyd, v);
    } else if (!SpanStartChecked<TEXTURED, PERSPECTIVE, ADDR>(p, pl, oxd, oyd, y, x0, last, v)) {
        return scalar();
    }
    constexpr int BPP = TG == TG_8888 ? 4 : 2;
    uint8_t* zrow = ctx.zbits + static_cast<ptrdiff_t>(y) * ctx.zPitch + static_cast<ptrdiff_t>(x0) * (z16 ? 2 : 4);
    DepthGroups depth(zrow, z16, pl.depthOrder, v.z0, pl.dzLanes, pl.dz4);
    // The groups before the first with a pixel that passes (all of a span hidden where meshes
    // overlap) are tested before the rest of the start values are made, then stepped over.
    const int room = ctx.targetWidth - x0;
    int k = 0, m, mt;
    __m128i zq, old, pass;
    int passBits;
    auto test = [&] D3D_INLINE_LAMBDA {  // the group at pixel k
        m = std::min(4, n - k);
        // Pixels up to the row's width (the depth buffer is at least as wide) may be read and
        // written back as they were: whole registers where the row allows.
        mt = k + 4 <= room ? 4 : m;
        pass = depth.Test<USUAL>(k, m, mt, zq, old);
        passBits = _mm_movemask_ps(_mm_castsi128_ps(pass));
    };
    for (;; k += 4, depth.Next()) {
        if (k >= n) return;
        test();
        if (passBits != 0) break;
    }
    const double qs0 = v.qs0, qt0 = v.qt0, qw0 = v.qw0;
    const int64_t* st0 = v.st0;
    uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch + static_cast<ptrdiff_t>(x0) * BPP;
    const bool zWrite = USUAL || ctx.zWrite;
    const TexView& tex = st.tex;

    const __m128d ox = _mm_set1_pd(oxd), oy = _mm_set1_pd(oyd);
    ColourLanes diffuse{}, spec{};
    diffuse.Start(ColourStart(pl, 0, ox, oy), pl.colourSteps[0]);
    if (specular) spec.Start(ColourStart(pl, 1, ox, oy), pl.colourSteps[1]);
    // Texel coordinates, 16.16: affine ones step exactly in 32 bits (they fit); perspective
    // ones from float planes.
    __m128i sA = _mm_setzero_si128(), tA = sA, dsA = sA, dtA = sA;
    __m128 qs = _mm_setzero_ps(), qt = qs, qw = qs;
    // The steps of s and t: the prim's, or a moved span's own (read where they lie, rather
    // than copied a span).
    __m128 movedSteps[2];
    const __m128 *dqs = &pl.dqs, *dqt = &pl.dqt;
    if constexpr (TEXTURED) {
        if constexpr (PERSPECTIVE) {
            __m128 kqs = pl.kqs, kqt = pl.kqt;
            if (v.moved) {
                // The moved planes' steps, as PrimSetup makes the prim's.
                const __m128 k4 = _mm_setr_ps(0, 1, 2, 3), quarter = _mm_set1_ps(0.25f);
                movedSteps[0] = _mm_set1_ps(static_cast<float>(v.dqs * 4));
                movedSteps[1] = _mm_set1_ps(static_cast<float>(v.dqt * 4));
                dqs = &movedSteps[0], dqt = &movedSteps[1];
                kqs = _mm_mul_ps(_mm_mul_ps(*dqs, quarter), k4), kqt = _mm_mul_ps(_mm_mul_ps(*dqt, quarter), k4);
            }
            qs = _mm_add_ps(_mm_set1_ps(static_cast<float>(qs0)), kqs);
            qt = _mm_add_ps(_mm_set1_ps(static_cast<float>(qt0)), kqt);
            qw = _mm_add_ps(_mm_set1_ps(static_cast<float>(qw0)), pl.kqw);
        } else {
            auto start = [&](int k) {
                const int64_t s = st0[k], d = pl.dst[k];
                return _mm_setr_epi32(static_cast<int32_t>(s), static_cast<int32_t>(s + d),
                                      static_cast<int32_t>(s + 2 * d), static_cast<int32_t>(s + 3 * d));
            };
            sA = start(0), tA = start(1);
            dsA = pl.dst4[0], dtA = pl.dst4[1];
        }
    }
    const bool pairs = pl.pairs;
    const PairSides& sides = pl.sides;
    // The baseline loop takes its constants as immediates, cheaper there than loads.
    const LaneConstants immediate;
    const LaneConstants& kc = VEX ? pl.constants : immediate;
    const __m128i &width = pl.width, &wMask = pl.wMask, &height = pl.height, &hMask = pl.hMask;
    // Everything but the depth to pixel k, as the running sums of the groups before it.
    auto step = [&] D3D_INLINE_LAMBDA {
        diffuse.Next();
        if (specular) spec.Next();
        if constexpr (TEXTURED) {
            if constexpr (PERSPECTIVE) {
                qs = _mm_add_ps(qs, *dqs), qt = _mm_add_ps(qt, *dqt), qw = _mm_add_ps(qw, pl.dqw);
            } else {
                sA = _mm_add_epi32(sA, dsA), tA = _mm_add_epi32(tA, dtA);
            }
        }
    };
    for (int j = 0; j < k; j += 4) step();

    for (;;) {
        if (passBits != 0) {
            if (zWrite) {
                const __m128i nz = SelectOf<VEX>(pass, zq, old);
                if (z16)
                    StorePixels<2>(zrow + 2 * k, mt, Pack16Of<VEX>(nz));
                else
                    StorePixels<4>(zrow + 4 * k, mt, nz);
            }
            // The texels of the four pixels, as 16-bit channels, two pixels a register.
            __m128i t01 = _mm_set1_epi16(255), t23 = t01;
            if constexpr (TEXTURED) {
                __m128i s, t;
                if constexpr (PERSPECTIVE) {
                    const __m128 r = _mm_div_ps(_mm_set1_ps(65536.0f), qw);
                    s = _mm_cvtps_epi32(_mm_mul_ps(qs, r));
                    t = _mm_cvtps_epi32(_mm_mul_ps(qt, r));
                } else {
                    s = sA, t = tA;
                }
                const uint8_t* bits = tex.bits;
                const ptrdiff_t pitch = tex.pitch;
                alignas(16) int32_t ix0[4], iy0[4];
                if constexpr (BILINEAR) {
                    const __m128i xi = _mm_srai_epi32(s, 16), yi = _mm_srai_epi32(t, 16);
                    const __m128i mask8 = kc.low8;
                    const __m128i fx = _mm_and_si128(_mm_srli_epi32(s, 8), mask8);
                    const __m128i fy = _mm_and_si128(_mm_srli_epi32(t, 8), mask8);
                    TexelPairs tp;
                    if (pairs && tp.Set<ADDR, VEX>(xi, yi, fx, fy, pass, sides, kc)) {
                        t01 = tp.Samples<0, VEX>(bits, pitch, kc);
                        t23 = tp.Samples<2, VEX>(bits, pitch, kc);
                    } else {
                        const __m128i one = _mm_set1_epi32(1);
                        alignas(16) int32_t ix1[4], iy1[4];
                        const __m128i ax0 = Address<ADDR>(xi, width, wMask), ay0 = Address<ADDR>(yi, height, hMask);
                        const __m128i ax1 = Address<ADDR>(_mm_add_epi32(xi, one), width, wMask);
                        const __m128i ay1 = Address<ADDR>(_mm_add_epi32(yi, one), height, hMask);
                        _mm_store_si128(reinterpret_cast<__m128i*>(ix0), ax0);
                        _mm_store_si128(reinterpret_cast<__m128i*>(iy0), ay0);
                        _mm_store_si128(reinterpret_cast<__m128i*>(ix1), ax1);
                        _mm_store_si128(reinterpret_cast<__m128i*>(iy1), ay1);
                        __m128i c00[4], c10[4], c01[4], c11[4];
                        for (int j = 0; j < 4; ++j) {
                            const uint8_t* r0 = bits + iy0[j] * pitch;
                            const uint8_t* r1 = bits + iy1[j] * pitch;
                            c00[j] = Texel(r0, ix0[j]), c10[j] = Texel(r0, ix1[j]);
                            c01[j] = Texel(r1, ix0[j]), c11[j] = Texel(r1, ix1[j]);
                        }
                        const __m128i full = _mm_set1_epi16(256);
                        __m128i fx01, fx23, fy01, fy23;
                        Spread(fx, fx01, fx23);
                        Spread(fy, fy01, fy23);
                        const __m128i gx01 = _mm_sub_epi16(full, fx01), gx23 = _mm_sub_epi16(full, fx23);
                        const __m128i gy01 = _mm_sub_epi16(full, fy01), gy23 = _mm_sub_epi16(full, fy23);
                        const __m128i zero = _mm_setzero_si128();
                        const __m128i a = Four(c00), b = Four(c10), c = Four(c01), d = Four(c11);
                        auto lo = [&](__m128i v) { return _mm_unpacklo_epi8(v, zero); };
                        auto hi = [&](__m128i v) { return _mm_unpackhi_epi8(v, zero); };
                        t01 = LerpV(LerpV(lo(a), lo(b), fx01, gx01), LerpV(lo(c), lo(d), fx01, gx01), fy01, gy01);
                        t23 = LerpV(LerpV(hi(a), hi(b), fx23, gx23), LerpV(hi(c), hi(d), fx23, gx23), fy23, gy23);
                    }
                } else {
                    const __m128i half = _mm_set1_epi32(0x8000);
                    _mm_store_si128(reinterpret_cast<__m128i*>(ix0),
                                    Address<ADDR>(_mm_srai_epi32(_mm_add_epi32(s, half), 16), width, wMask));
                    _mm_store_si128(reinterpret_cast<__m128i*>(iy0),
                                    Address<ADDR>(_mm_srai_epi32(_mm_add_epi32(t, half), 16), height, hMask));
                    __m128i c[4];
                    for (int j = 0; j < 4; ++j) c[j] = Texel(bits + iy0[j] * pitch, ix0[j]);
                    const __m128i v = Four(c);
                    t01 = _mm_unpacklo_epi8(v, _mm_setzero_si128());
                    t23 = _mm_unpackhi_epi8(v, _mm_setzero_si128());
                }
            }
            // texture x diffuse (or twice that), then the specular colour added; the pack to
            // bytes saturates at 255. Div255V is exact up to 65025; from there on (only twice
            // the product gets there), with the sums saturated at 65535, it gives 255 or 256,
            // which the pack takes to 255 as Sat255 does.
            auto combine = [&](__m128i texel, __m128i d, __m128i sp) D3D_INLINE_LAMBDA {
                __m128i x = _mm_mullo_epi16(texel, d);  // <= 65025
                if (twice) x = _mm_adds_epu16(x, x);
                x = _mm_mulhi_epu16(_mm_adds_epu16(x, kc.w128), kc.w257);
                if (specular) x = _mm_adds_epi16(x, sp);  // saturated at 32767
                return x;
            };
            const __m128i d01 = diffuse.Pair<true, VEX>(0), d23 = diffuse.Pair<true, VEX>(2);
            __m128i s01 = _mm_setzero_si128(), s23 = s01;
            // The specular sum saturates in the pack: its channels need no upper bound.
            if (specular) s01 = spec.Pair<false>(0), s23 = spec.Pair<false>(2);
            const __m128i argb = _mm_or_si128(_mm_packus_epi16(combine(t01, d01, s01), combine(t23, d23, s23)),
                                              kc.alpha);
            uint8_t* out = row + static_cast<ptrdiff_t>(k) * BPP;
            if constexpr (TG == TG_8888) {
                if (passBits == 15)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), argb);
                else
                    StorePixels<4>(out, mt, SelectOf<VEX>(pass, argb, LoadPixels<4>(out, mt)));
            } else {
                const __m128i enc = _mm_or_si128(
                    _mm_or_si128(_mm_and_si128(_mm_srli_epi32(argb, 8), _mm_set1_epi32(0xF800)),
                                 _mm_and_si128(_mm_srli_epi32(argb, 5), _mm_set1_epi32(0x07E0))),
                    _mm_and_si128(_mm_srli_epi32(argb, 3), _mm_set1_epi32(0x001F)));
                const __m128i pass16 = _mm_packs_epi32(pass, pass);
                StorePixels<2>(out, mt, SelectOf<VEX>(pass16, Pack16Of<VEX>(enc), LoadPixels<2>(out, mt)));
            }
        }
        k += 4;
        if (k >= n) return;
        depth.Next();
        step();
        test();
    }
}

// The span loop compiled twice: for the baseline instruction set, and in the three-operand
// (VEX) encoding for processors that have it, which spares the loop most of its register
// copies. The same operations in both, so the same pixels.
template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR>
[[gnu::noinline]] void SpanLanesSse2(const DrawCtx& ctx, const Prim& p, const PrimLanes& pl, int y, int x0, int x1) {
    SpanLanesOf<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, false, false>(ctx, p, pl, y, x0, x1);
}
template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR>
[[gnu::noinline, gnu::target("avx")]] void SpanLanesVex(const DrawCtx& ctx, const Prim& p, const PrimLanes& pl, int y,
                                                         int x0, int x1) {
    if (pl.specular && LaneDepthState(ctx))
        SpanLanesOf<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, true, true>(ctx, p, pl, y, x0, x1);
    else
        SpanLanesOf<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, true, false>(ctx, p, pl, y, x0, x1);
}

// Eight pixels at a time in 256-bit registers, for processors with AVX2 and the usual state
// of 3D draws (USUAL of SpanLanesOf). Each 128-bit half is one of the four-pixel groups of
// SpanLanesOf, computed with the same operations: the same integer arithmetic, the same
// float sums and divisions per pixel (the second half's coordinates are the first half's
// plus one group's step, as the four-pixel loop's running sums are), the same samples and
// combiner. So the same pixels. Spans of fewer than eight pixels and other states take the
// four-pixel loop.
#pragma GCC push_options
#pragma GCC target("avx2")

// Two four-pixel registers as one: a the low half (pixels 0..3), b the high one.
D3D_INLINE __m256i Join(__m128i a, __m128i b) { return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1); }
D3D_INLINE __m256 Join(__m128 a, __m128 b) { return _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1); }
D3D_INLINE __m256i Both(__m128i a) { return _mm256_broadcastsi128_si256(a); }
D3D_INLINE __m256i Load8(const Twice& t) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(t.half)); }
D3D_INLINE __m256 Load8f(const Twice& t) { return _mm256_castsi256_ps(Load8(t)); }
// Two planes' registers side by side (b g r 0, or z w s t).
D3D_INLINE __m256d Side(const __m128d* a) { return _mm256_loadu_pd(reinterpret_cast<const double*>(a)); }

// ColourStart's four channels in one register: the same sums, products and bounds lane by
// lane, and the floor (exact) for RoundPair's truncation less one where it went up.
D3D_INLINE __m128i ColourStart8(const PrimLanes& pl, int c, __m256d ox, __m256d oy) {
    const __m256d v = _mm256_add_pd(_mm256_add_pd(Side(pl.v[c]), _mm256_mul_pd(Side(pl.dx[c]), ox)),
                                    _mm256_mul_pd(Side(pl.dy[c]), oy));
    const __m256d b = _mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(v, _mm256_set1_pd(65536.0)), _mm256_set1_pd(-1.0e9)),
                                    _mm256_set1_pd(1.0e9));
    return _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_add_pd(b, _mm256_set1_pd(0.5))));
}

// SpanStartFitting with depth, rhw, s and t in one register.
template <bool TEXTURED, bool PERSPECTIVE>
D3D_INLINE void SpanStartFitting8(const PrimLanes& pl, __m256d ox, __m256d oy, SpanStart3d& v) {
    const __m256d zwst = _mm256_add_pd(_mm256_add_pd(Side(&pl.zwV), _mm256_mul_pd(Side(&pl.zwDx), ox)),
                                       _mm256_mul_pd(Side(&pl.zwDy), oy));
    SpanStartFrom<TEXTURED, PERSPECTIVE>(_mm256_castpd256_pd128(zwst), _mm256_extractf128_pd(zwst, 1), v);
}

// m (1..8) 16-bit pixels (depth, 565 colours), and 32-bit ones, by LoadPixels and
// StorePixels on each half.
D3D_INLINE __m128i LoadPixels16x8(const uint8_t* p, int m) {
    if (m == 8) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = LoadPixels<2>(p, std::min(m, 4));
    return m > 4 ? _mm_unpacklo_epi64(lo, LoadPixels<2>(p + 8, m - 4)) : lo;
}
D3D_INLINE void StorePixels16x8(uint8_t* p, int m, __m128i v) {
    if (m == 8) return _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    StorePixels<2>(p, std::min(m, 4), v);
    if (m > 4) StorePixels<2>(p + 8, m - 4, _mm_unpackhi_epi64(v, v));
}
D3D_INLINE __m256i LoadPixels32x8(const uint8_t* p, int m) {
    if (m == 8) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m128i lo = LoadPixels<4>(p, std::min(m, 4));
    return Join(lo, m > 4 ? LoadPixels<4>(p + 16, m - 4) : _mm_setzero_si128());
}
D3D_INLINE void StorePixels32x8(uint8_t* p, int m, __m256i v) {
    if (m == 8) return _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    StorePixels<4>(p, std::min(m, 4), _mm256_castsi256_si128(v));
    if (m > 4) StorePixels<4>(p + 16, m - 4, _mm256_extracti128_si256(v, 1));
}
// Eight 32-bit lanes holding 0..0xFFFF to 16 bits, in order.
D3D_INLINE __m128i Pack16x8(__m256i v) {
    return _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Texel indices after addressing, as Address.
template <Pow2Address A>
D3D_INLINE __m256i Address8(__m256i i, __m256i size, __m256i mask) {
    const __m256i a = _mm256_and_si256(i, mask);
    if constexpr (A == PA_WRAP) return a;
    const __m256i mirrored = _mm256_cmpeq_epi32(_mm256_and_si256(i, size), size);
    return _mm256_blendv_epi8(a, _mm256_sub_epi32(mask, a), mirrored);
}

// Channels, two pixels of each half a register (pixels 0 1 4 5 or 2 3 6 7).
template <bool UPPER>
D3D_INLINE __m256i Channels8(__m256i c0, __m256i c1, const Twice& w255) {
    const __m256i a = _mm256_srai_epi32(c0, 16), b = _mm256_srai_epi32(c1, 16);
    if constexpr (UPPER) return _mm256_min_epu16(_mm256_packus_epi32(a, b), Load8(w255));
    return _mm256_max_epi16(_mm256_packs_epi32(a, b), _mm256_setzero_si256());
}
// ColourLanes over eight pixels: the channels at pixels 0 and 4, and their steps
// (EightLanes::colourSteps) to pixels 1..3 (and 5..7) and to the next eight.
struct ColourLanes8 {
    __m256i c;
    const Twice *steps, *w255;
    D3D_INLINE void Start(__m128i v, const __m128i* s4, const Twice* s, const Twice& top) {
        const __m128i c0 = _mm_add_epi32(v, _mm_set1_epi32(0x8000));
        c = Join(c0, _mm_add_epi32(c0, s4[3]));
        steps = s, w255 = &top;
    }
    D3D_INLINE void Next() { c = _mm256_add_epi32(c, Load8(steps[3])); }
    template <bool UPPER = true>
    D3D_INLINE __m256i Pair(int j) const {  // pixels j, j + 1 and j + 4, j + 5 (j: 0 or 2)
        return j == 0 ? Channels8<UPPER>(c, _mm256_add_epi32(c, Load8(steps[0])), *w255)
                      : Channels8<UPPER>(_mm256_add_epi32(c, Load8(steps[1])), _mm256_add_epi32(c, Load8(steps[2])),
                                         *w255);
    }
};

// TexelPairs over eight pixels: each half is the four-pixel one of its pixels.
struct TexelPairs8 {
    alignas(32) uint32_t offset[8];
    __m256i w;
    template <Pow2Address A>
    D3D_INLINE bool Set(__m256i xi, __m256i yi, __m256i fx, __m256i fy, __m256i drawn, const EightLanes& sd) {
        const __m256i size = Load8(sd.size), mask = Load8(sd.mask), last = Load8(sd.last), full = Load8(sd.w256);
        const __m256i i0 = _mm256_packs_epi32(xi, yi), f = _mm256_packs_epi32(fx, fy);
        __m256i b;
        if constexpr (A == PA_MIRROR) {
            const __m256i mirrored = _mm256_cmpeq_epi16(_mm256_and_si256(i0, size), size);
            b = _mm256_add_epi16(_mm256_and_si256(_mm256_xor_si256(i0, mirrored), mask), mirrored);
            const __m256i wv =
                _mm256_add_epi16(_mm256_xor_si256(f, mirrored), _mm256_and_si256(mirrored, Load8(sd.w257)));
            const __m256i high = _mm256_cmpgt_epi16(b, last), low = _mm256_cmpgt_epi16(_mm256_setzero_si256(), b);
            w = _mm256_blendv_epi8(_mm256_andnot_si256(low, wv), full, high);
            b = _mm256_max_epi16(_mm256_min_epi16(b, last), _mm256_setzero_si256());
        } else {
            const __m256i one = Load8(sd.one16);
            const __m256i a0 = _mm256_and_si256(i0, mask), a1 = _mm256_and_si256(_mm256_add_epi16(i0, one), mask);
            b = _mm256_min_epi16(_mm256_min_epi16(a0, a1), last);
            const __m256i d0 = _mm256_sub_epi16(a0, b), d1 = _mm256_sub_epi16(a1, b);
            const __m256i apart = _mm256_or_si256(_mm256_cmpgt_epi16(d0, one), _mm256_cmpgt_epi16(d1, one));
            if (_mm256_movemask_epi8(_mm256_and_si256(apart, _mm256_packs_epi32(drawn, drawn))) != 0) return false;
            w = _mm256_add_epi16(_mm256_and_si256(_mm256_cmpeq_epi16(d1, one), f),
                                 _mm256_and_si256(_mm256_cmpeq_epi16(d0, one), _mm256_sub_epi16(full, f)));
        }
        const __m256i o = _mm256_madd_epi16(_mm256_unpacklo_epi16(b, _mm256_unpackhi_epi64(b, b)), Load8(sd.bytes));
        _mm256_store_si256(reinterpret_cast<__m256i*>(offset), o);
        w = _mm256_sub_epi16(_mm256_slli_epi16(w, 7), _mm256_srli_epi16(w, 8));
        return true;
    }
    // The samples of pixels J, J + 1, J + 4 and J + 5 (J: 0 or 2), as TexelPairs::Samples
    // with the rounding multiplication.
    template <int J>
    D3D_INLINE __m256i Samples(const uint8_t* bits, ptrdiff_t pitch) const {
        const uint8_t *p0 = bits + offset[J], *p1 = bits + offset[J + 1];
        const uint8_t *p4 = bits + offset[J + 4], *p5 = bits + offset[J + 5];
        const __m256i zero = _mm256_setzero_si256();
        const __m256i wc = _mm256_unpacklo_epi16(w, w), wr = _mm256_unpackhi_epi16(w, w);
        const __m256i hx = J == 0 ? _mm256_unpacklo_epi32(wc, wc) : _mm256_unpackhi_epi32(wc, wc);
        const __m256i hy = J == 0 ? _mm256_unpacklo_epi32(wr, wr) : _mm256_unpackhi_epi32(wr, wr);
        auto pairOf = [&](const uint8_t* a, const uint8_t* b) D3D_INLINE_LAMBDA {
            const __m128 lo = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)));
            return _mm_castps_si128(_mm_loadh_pi(lo, reinterpret_cast<const __m64*>(b)));
        };
        auto lerp = [&](__m256i a, __m256i b, __m256i f7) D3D_INLINE_LAMBDA {
            return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), f7));
        };
        auto lerpRow = [&](ptrdiff_t row) D3D_INLINE_LAMBDA {
            const __m256i v = Join(pairOf(p0 + row, p1 + row), pairOf(p4 + row, p5 + row));
            const __m256i u = _mm256_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
            return lerp(_mm256_unpacklo_epi8(u, zero), _mm256_unpackhi_epi8(u, zero), hx);
        };
        return lerp(lerpRow(0), lerpRow(pitch), hy);
    }
};

template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR, bool SPECULAR>
D3D_INLINE void SpanLanes8Of(const DrawCtx& ctx, const Prim& p, const PrimLanes& pl, int y, int x0, int x1) {
    const StageCfg& st = ctx.stage[0];
    const bool twice = st.colorOp == D3DTOP_MODULATE2X;
    const int n = x1 - x0;
    const int64_t last = n - 1;
    const double oxd = x0 - p.x0, oyd = y - p.y0;
    const __m256d ox = _mm256_set1_pd(oxd), oy = _mm256_set1_pd(oyd);
    const EightLanes& e = pl.eight;
    SpanStart3d v;
    if (pl.fits && x0 >= p.xMin && x1 - 1 <= p.xMax && y >= p.yMin && y <= p.yMax) {
        SpanStartFitting8<TEXTURED, PERSPECTIVE>(pl, ox, oy, v);
    } else if (!SpanStartChecked<TEXTURED, PERSPECTIVE, ADDR>(p, pl, oxd, oyd, y, x0, last, v)) {
        return ShadeSpan3d<TG, TEXTURED ? TK_8888 : TK_NONE, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, y, x0, x1);
    }
    constexpr int BPP = TG == TG_8888 ? 4 : 2;
    uint8_t* zrow = ctx.zbits + static_cast<ptrdiff_t>(y) * ctx.zPitch + static_cast<ptrdiff_t>(x0) * 2;
    // Depths as DepthGroups keeps them (modulo 2^32, exact), eight pixels a register.
    const __m128i dz4 = pl.dz4;
    const __m128i z0 = _mm_add_epi32(_mm_set1_epi32(Low32(v.z0)), pl.dzLanes);
    __m256i z = Join(z0, _mm_add_epi32(z0, dz4));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const int room = ctx.targetWidth - x0;
    int k = 0, m, mt;
    __m256i zq, old, pass;
    int passBits;
    auto test = [&] D3D_INLINE_LAMBDA {  // the eight pixels from k
        m = std::min(8, n - k);
        mt = k + 8 <= room ? 8 : m;
        zq = _mm256_srli_epi32(z, 16);
        old = _mm256_cvtepu16_epi32(LoadPixels16x8(zrow + 2 * k, mt));
        const __m256i key = Load8(e.key);
        pass = _mm256_xor_si256(_mm256_cmpgt_epi32(_mm256_xor_si256(zq, key), _mm256_xor_si256(old, key)),
                                Load8(e.invert));
        if (m < 8) pass = _mm256_and_si256(pass, _mm256_cmpgt_epi32(_mm256_set1_epi32(m), lane));
        passBits = _mm256_movemask_ps(_mm256_castsi256_ps(pass));
    };
    for (;; k += 8, z = _mm256_add_epi32(z, Load8(e.dz8))) {
        if (k >= n) return;
        test();
        if (passBits != 0) break;
    }
    uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch + static_cast<ptrdiff_t>(x0) * BPP;
    const TexView& tex = st.tex;
    ColourLanes8 diffuse, spec;
    diffuse.Start(ColourStart8(pl, 0, ox, oy), pl.colourSteps[0], e.colourSteps[0], e.w255);
    if constexpr (SPECULAR) spec.Start(ColourStart8(pl, 1, ox, oy), pl.colourSteps[1], e.colourSteps[1], e.w255);
    __m256i sA = _mm256_setzero_si256(), tA = sA, dsA = sA, dtA = sA;
    __m256 qs = _mm256_setzero_ps(), qt = qs, qw = qs;
    // The steps of s, t and w: the prim's, or a moved span's own.
    const Twice *dqs = &e.dq[0], *dqt = &e.dq[1];
    Twice movedSteps[2];
    if constexpr (TEXTURED) {
        if constexpr (PERSPECTIVE) {
            // The four-pixel loop's running sums: its first group, and the next one a step on.
            __m128 kqs = pl.kqs, kqt = pl.kqt, d4s = pl.dqs, d4t = pl.dqt;
            if (v.moved) {
                const __m128 k4 = _mm_setr_ps(0, 1, 2, 3), quarter = _mm_set1_ps(0.25f);
                d4s = _mm_set1_ps(static_cast<float>(v.dqs * 4));
                d4t = _mm_set1_ps(static_cast<float>(v.dqt * 4));
                kqs = _mm_mul_ps(_mm_mul_ps(d4s, quarter), k4), kqt = _mm_mul_ps(_mm_mul_ps(d4t, quarter), k4);
                movedSteps[0].SetWhole(_mm_castps_si128(d4s)), movedSteps[1].SetWhole(_mm_castps_si128(d4t));
                dqs = &movedSteps[0], dqt = &movedSteps[1];
            }
            const __m128 s0 = _mm_add_ps(_mm_set1_ps(static_cast<float>(v.qs0)), kqs);
            const __m128 t0 = _mm_add_ps(_mm_set1_ps(static_cast<float>(v.qt0)), kqt);
            const __m128 w0 = _mm_add_ps(_mm_set1_ps(static_cast<float>(v.qw0)), pl.kqw);
            qs = Join(s0, _mm_add_ps(s0, d4s)), qt = Join(t0, _mm_add_ps(t0, d4t)), qw = Join(w0, _mm_add_ps(w0, pl.dqw));
        } else {
            auto start = [&](int c) {
                const int64_t s = v.st0[c], d = pl.dst[c];
                return _mm256_setr_epi32(static_cast<int32_t>(s), static_cast<int32_t>(s + d),
                                         static_cast<int32_t>(s + 2 * d), static_cast<int32_t>(s + 3 * d),
                                         static_cast<int32_t>(s + 4 * d), static_cast<int32_t>(s + 5 * d),
                                         static_cast<int32_t>(s + 6 * d), static_cast<int32_t>(s + 7 * d));
            };
            sA = start(0), tA = start(1);
            dsA = _mm256_set1_epi32(static_cast<int32_t>(8 * pl.dst[0]));
            dtA = _mm256_set1_epi32(static_cast<int32_t>(8 * pl.dst[1]));
        }
    }
    const bool pairs = pl.pairs;
    auto step = [&] D3D_INLINE_LAMBDA {
        diffuse.Next();
        if constexpr (SPECULAR) spec.Next();
        if constexpr (TEXTURED) {
            if constexpr (PERSPECTIVE) {
                const __m256 ds = Load8f(*dqs), dt = Load8f(*dqt), dw = Load8f(e.dq[2]);
                qs = _mm256_add_ps(_mm256_add_ps(qs, ds), ds);
                qt = _mm256_add_ps(_mm256_add_ps(qt, dt), dt);
                qw = _mm256_add_ps(_mm256_add_ps(qw, dw), dw);
            } else {
                sA = _mm256_add_epi32(sA, dsA), tA = _mm256_add_epi32(tA, dtA);
            }
        }
    };
    for (int j = 0; j < k; j += 8) step();

    for (;;) {
        if (passBits != 0) {
            StorePixels16x8(zrow + 2 * k, mt, Pack16x8(_mm256_blendv_epi8(old, zq, pass)));
            __m256i t01 = _mm256_set1_epi16(255), t23 = t01;
            if constexpr (TEXTURED) {
                __m256i s, t;
                if constexpr (PERSPECTIVE) {
                    const __m256 r = _mm256_div_ps(_mm256_set1_ps(65536.0f), qw);
                    s = _mm256_cvtps_epi32(_mm256_mul_ps(qs, r));
                    t = _mm256_cvtps_epi32(_mm256_mul_ps(qt, r));
                } else {
                    s = sA, t = tA;
                }
                const uint8_t* bits = tex.bits;
                const ptrdiff_t pitch = tex.pitch;
                const __m256i zero = _mm256_setzero_si256();
                alignas(32) int32_t ix0[8], iy0[8];
                if constexpr (BILINEAR) {
                    const __m256i xi = _mm256_srai_epi32(s, 16), yi = _mm256_srai_epi32(t, 16);
                    const __m256i mask8 = Load8(e.low8);
                    const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(s, 8), mask8);
                    const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(t, 8), mask8);
                    TexelPairs8 tp;
                    if (pairs && tp.Set<ADDR>(xi, yi, fx, fy, pass, e)) {
                        t01 = tp.Samples<0>(bits, pitch);
                        t23 = tp.Samples<2>(bits, pitch);
                    } else {
                        const __m256i one = Load8(e.one32);
                        const __m256i width = Load8(e.width), wMask = Load8(e.wMask);
                        const __m256i height = Load8(e.height), hMask = Load8(e.hMask);
                        alignas(32) int32_t ix1[8], iy1[8];
                        _mm256_store_si256(reinterpret_cast<__m256i*>(ix0), Address8<ADDR>(xi, width, wMask));
                        _mm256_store_si256(reinterpret_cast<__m256i*>(iy0), Address8<ADDR>(yi, height, hMask));
                        _mm256_store_si256(reinterpret_cast<__m256i*>(ix1),
                                           Address8<ADDR>(_mm256_add_epi32(xi, one), width, wMask));
                        _mm256_store_si256(reinterpret_cast<__m256i*>(iy1),
                                           Address8<ADDR>(_mm256_add_epi32(yi, one), height, hMask));
                        __m128i c00[8], c10[8], c01[8], c11[8];
                        for (int j = 0; j < 8; ++j) {
                            const uint8_t* r0 = bits + iy0[j] * pitch;
                            const uint8_t* r1 = bits + iy1[j] * pitch;
                            c00[j] = Texel(r0, ix0[j]), c10[j] = Texel(r0, ix1[j]);
                            c01[j] = Texel(r1, ix0[j]), c11[j] = Texel(r1, ix1[j]);
                        }
                        // Spread's weights per pixel: pixels 0 1 4 5, then 2 3 6 7.
                        auto spread = [&](__m256i f, __m256i& f01, __m256i& f23) D3D_INLINE_LAMBDA {
                            const __m256i w = _mm256_packs_epi32(f, f);
                            const __m256i d = _mm256_unpacklo_epi16(w, w);
                            f01 = _mm256_unpacklo_epi32(d, d), f23 = _mm256_unpackhi_epi32(d, d);
                        };
                        __m256i fx01, fx23, fy01, fy23;
                        spread(fx, fx01, fx23);
                        spread(fy, fy01, fy23);
                        const __m256i full = Load8(e.w256), w128 = Load8(e.w128);
                        const __m256i gx01 = _mm256_sub_epi16(full, fx01), gx23 = _mm256_sub_epi16(full, fx23);
                        const __m256i gy01 = _mm256_sub_epi16(full, fy01), gy23 = _mm256_sub_epi16(full, fy23);
                        auto eight = [&](const __m128i* c) D3D_INLINE_LAMBDA { return Join(Four(c), Four(c + 4)); };
                        const __m256i a = eight(c00), b = eight(c10), c = eight(c01), d = eight(c11);
                        auto lo = [&](__m256i x) D3D_INLINE_LAMBDA { return _mm256_unpacklo_epi8(x, zero); };
                        auto hi = [&](__m256i x) D3D_INLINE_LAMBDA { return _mm256_unpackhi_epi8(x, zero); };
                        auto lerpV = [&](__m256i x, __m256i y2, __m256i f, __m256i g) D3D_INLINE_LAMBDA {
                            const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(x, g), _mm256_mullo_epi16(y2, f));
                            return _mm256_srli_epi16(_mm256_add_epi16(sum, w128), 8);
                        };
                        t01 = lerpV(lerpV(lo(a), lo(b), fx01, gx01), lerpV(lo(c), lo(d), fx01, gx01), fy01, gy01);
                        t23 = lerpV(lerpV(hi(a), hi(b), fx23, gx23), lerpV(hi(c), hi(d), fx23, gx23), fy23, gy23);
                    }
                } else {
                    const __m256i half = _mm256_set1_epi32(0x8000);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(ix0),
                                       Address8<ADDR>(_mm256_srai_epi32(_mm256_add_epi32(s, half), 16),
                                                      Load8(e.width), Load8(e.wMask)));
                    _mm256_store_si256(reinterpret_cast<__m256i*>(iy0),
                                       Address8<ADDR>(_mm256_srai_epi32(_mm256_add_epi32(t, half), 16),
                                                      Load8(e.height), Load8(e.hMask)));
                    __m128i c[8];
                    for (int j = 0; j < 8; ++j) c[j] = Texel(bits + iy0[j] * pitch, ix0[j]);
                    const __m256i all = Join(Four(c), Four(c + 4));
                    t01 = _mm256_unpacklo_epi8(all, zero);
                    t23 = _mm256_unpackhi_epi8(all, zero);
                }
            }
            // As the four-pixel loop's combine.
            auto combine = [&](__m256i texel, int j) D3D_INLINE_LAMBDA {
                __m256i x = _mm256_mullo_epi16(texel, diffuse.Pair(j));
                if (twice) x = _mm256_adds_epu16(x, x);
                x = _mm256_mulhi_epu16(_mm256_adds_epu16(x, Load8(e.w128)), Load8(e.w257));
                if constexpr (SPECULAR) x = _mm256_adds_epi16(x, spec.Pair<false>(j));
                return x;
            };
            const __m256i c01 = combine(t01, 0), c23 = combine(t23, 2);
            const __m256i argb = _mm256_or_si256(_mm256_packus_epi16(c01, c23), Load8(e.alpha));
            uint8_t* out = row + static_cast<ptrdiff_t>(k) * BPP;
            if constexpr (TG == TG_8888) {
                if (passBits == 0xFF)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), argb);
                else
                    StorePixels32x8(out, mt, _mm256_blendv_epi8(LoadPixels32x8(out, mt), argb, pass));
            } else {
                const __m256i enc = _mm256_or_si256(
                    _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(argb, 8), _mm256_set1_epi32(0xF800)),
                                    _mm256_and_si256(_mm256_srli_epi32(argb, 5), _mm256_set1_epi32(0x07E0))),
                    _mm256_and_si256(_mm256_srli_epi32(argb, 3), _mm256_set1_epi32(0x001F)));
                const __m128i pass16 = _mm_packs_epi32(_mm256_castsi256_si128(pass), _mm256_extracti128_si256(pass, 1));
                StorePixels16x8(out, mt, _mm_blendv_epi8(LoadPixels16x8(out, mt), Pack16x8(enc), pass16));
            }
        }
        k += 8;
        if (k >= n) return;
        z = _mm256_add_epi32(z, Load8(e.dz8));
        step();
        test();
    }
}

[[gnu::noinline]] void MakeEightLanes(PrimLanes& pl) {
    EightLanes& e = pl.eight;
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 3; ++k) e.colourSteps[c][k].SetWhole(pl.colourSteps[c][k]);
        e.colourSteps[c][3].SetWhole(_mm_add_epi32(pl.colourSteps[c][3], pl.colourSteps[c][3]));
    }
    e.dz8.SetWhole(_mm_add_epi32(pl.dz4, pl.dz4));
    e.key.SetWhole(pl.depthOrder.key), e.invert.SetWhole(pl.depthOrder.invert);
    e.dq[0].SetWhole(_mm_castps_si128(pl.dqs)), e.dq[1].SetWhole(_mm_castps_si128(pl.dqt));
    e.dq[2].SetWhole(_mm_castps_si128(pl.dqw));
    e.size.SetWhole(pl.sides.size), e.mask.SetWhole(pl.sides.mask), e.last.SetWhole(pl.sides.last);
    e.bytes.SetWhole(pl.sides.bytes);
    e.width.SetWhole(pl.width), e.wMask.SetWhole(pl.wMask);
    e.height.SetWhole(pl.height), e.hMask.SetWhole(pl.hMask);
    const LaneConstants& k = pl.constants;
    e.low8.SetWhole(k.low8), e.alpha.SetWhole(k.alpha);
    e.w128.SetWhole(k.w128), e.w256.SetWhole(k.w256), e.w257.SetWhole(k.w257);
    e.w255.SetWhole(_mm_set1_epi16(255)), e.one16.SetWhole(_mm_set1_epi16(1)), e.one32.SetWhole(_mm_set1_epi32(1));
}

using SpanFn8 = void (*)(const DrawCtx& ctx, const Prim& p, const PrimLanes& pl, int y, int x0, int x1);
template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR, bool SPECULAR>
[[gnu::noinline]] void SpanLanes8(const DrawCtx& ctx, const Prim& p, const PrimLanes& pl, int y, int x0, int x1) {
    SpanLanes8Of<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, SPECULAR>(ctx, p, pl, y, x0, x1);
}
template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR>
[[gnu::noinline]] void SpanLanesAvx2(const DrawCtx& ctx, const Prim& p, const PrimLanes& pl, int y, int x0, int x1) {
    if (x1 - x0 >= 8 && LaneDepthState(ctx)) {
        if (pl.specular)
            SpanLanes8<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, true>(ctx, p, pl, y, x0, x1);
        else
            SpanLanes8<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, false>(ctx, p, pl, y, x0, x1);
    } else
        SpanLanesVex<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, pl, y, x0, x1);
}

#pragma GCC pop_options
template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR>
D3D_INLINE void SpanLanes(const DrawCtx& ctx, const Prim& p, const PrimLanes& pl, int y, int x0, int x1) {
    if (pl.eightLanes)
        SpanLanesAvx2<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, pl, y, x0, x1);
    else if (kVexLoops)
        SpanLanesVex<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, pl, y, x0, x1);
    else
        SpanLanesSse2<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, pl, y, x0, x1);
}

// SamplePow2's bilinear sample of a 32-bit texture as 16-bit channels (b g r, then alpha)
// in the low half: both rows' lerps in one register, then the one between them, each
// rounded as Lerp8 rounds it (c0 (256 - f) + c1 f + 128 stays within 16 bits).
template <Pow2Address A>
D3D_INLINE __m128i BilinearPow2x16(const TexView& t, int64_t s, int64_t tt) {
    const int64_t x0 = s >> 16, y0 = tt >> 16;
    const int fx = static_cast<int>((s >> 8) & 0xFF), fy = static_cast<int>((tt >> 8) & 0xFF);
    const int xa = static_cast<int>(AddressPow2<A>(x0, t.width));
    const int xb = static_cast<int>(AddressPow2<A>(x0 + 1, t.width));
    const uint8_t* ra = t.bits + AddressPow2<A>(y0, t.height) * t.pitch;
    const uint8_t* rb = t.bits + AddressPow2<A>(y0 + 1, t.height) * t.pitch;
    constexpr PixelFormat F = PixelFormat::X8R8G8B8;
    const __m128i zero = _mm_setzero_si128();
    // Left texels (row y0, row y0 + 1) and right ones.
    const __m128i left = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(LoadRaw<F>(ra, xa))),
                           _mm_cvtsi32_si128(static_cast<int>(LoadRaw<F>(rb, xa)))), zero);
    const __m128i right = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(LoadRaw<F>(ra, xb))),
                           _mm_cvtsi32_si128(static_cast<int>(LoadRaw<F>(rb, xb)))), zero);
    const __m128i round = _mm_set1_epi16(128);
    auto lerp = [&](__m128i c0, __m128i c1, int f) D3D_INLINE_LAMBDA {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(c0, _mm_set1_epi16(static_cast<int16_t>(256 - f))),
                                          _mm_mullo_epi16(c1, _mm_set1_epi16(static_cast<int16_t>(f))));
        return _mm_srli_epi16(_mm_add_epi16(sum, round), 8);
    };
    const __m128i rows = lerp(left, right, fx);
    return lerp(rows, _mm_srli_si128(rows, 8), fy);  // its alpha is never read
}

// A prim of a few pixels (far meshes, many copies of one), pixel by pixel: ShadeSpan3d's
// pixels to the bit, with what does not change along a row (steps, state) made once for the
// prim, each span's colour starts two channels at a time, and the colour channels, the
// combiner and the specular sum of a pixel in one register. The 32-bit lanes hold a colour
// over the prim's columns unless its step is extreme (inside a prim colours stay within
// 0..255, so only rounding at huge coordinates comes near): such prims take ShadeSpan3d.
template <bool TEXTURED, bool PERSPECTIVE>
struct SmallPrim3d {
    // Per colour (diffuse, specular): the planes of (b, g) and (r, 0), the steps (b g r 0)
    // and, for a flat one, its constant channels.
    __m128d v[2][2], dx[2][2], dy[2][2];
    __m128i dc[2], flat[2];
    bool isFlat[2];
    bool specular;
    int64_t dz, dst[2];

    // false: a colour does not fit the lanes over the prim's columns.
    D3D_INLINE bool Make(const DrawCtx& ctx, const Prim& p) {
        specular = ctx.specular && !p.specularZero;
        dz = Clamp64(SatI64(p.plane[P_Z].dx * 4294967296.0), SPAN_STEP_LIMIT);
        const int64_t columns = p.xMax - p.xMin;
        const __m128d scale = _mm_set1_pd(65536.0), lo = _mm_set1_pd(-1.0e8), hi = _mm_set1_pd(1.0e8);
        for (int c = 0; c < 2; ++c) {
            const int base = c == 0 ? P_DA : P_SA;
            const Plane &r = p.plane[base + 1], &g = p.plane[base + 2], &b = p.plane[base + 3];
            isFlat[c] = c == 0 ? p.flatDiffuse : p.flatSpecular;
            if (c == 1 && !specular) {
                // Channel(0) is 0: nothing is added.
                isFlat[c] = true;
                flat[c] = dc[c] = _mm_setzero_si128();
                continue;
            }
            if (isFlat[c]) {
                auto at = [&](const Plane& q) { return static_cast<int32_t>(q.v) << 16; };
                flat[c] = _mm_set_epi32(0, at(r), at(g), at(b));
                dc[c] = _mm_setzero_si128();
                continue;
            }
            v[c][0] = _mm_set_pd(g.v, b.v), v[c][1] = _mm_set_pd(0, r.v);
            dx[c][0] = _mm_set_pd(g.dx, b.dx), dx[c][1] = _mm_set_pd(0, r.dx);
            dy[c][0] = _mm_set_pd(g.dy, b.dy), dy[c][1] = _mm_set_pd(0, r.dy);
            auto step = [&](__m128d d) { return RoundPair(_mm_min_pd(_mm_max_pd(_mm_mul_pd(d, scale), lo), hi)); };
            dc[c] = _mm_unpacklo_epi64(step(dx[c][0]), step(dx[c][1]));
            // A start within +-1e9, plus the rounding bias, stays within 32 bits.
            alignas(16) int32_t d[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(d), dc[c]);
            const int64_t most = std::max({std::abs(int64_t{d[0]}), std::abs(int64_t{d[1]}), std::abs(int64_t{d[2]})});
            if (most * columns > INT64_C(1100000000)) return false;
        }
        if constexpr (TEXTURED && !PERSPECTIVE) {
            dst[0] = SpanStepST(p, 0);
            dst[1] = SpanStepST(p, 1);
        }
        return true;
    }
    // Colour c's channels (b g r 0) at the start of a span, as Setup3d computes them.
    D3D_INLINE __m128i Start(int c, __m128d ox, __m128d oy) const {
        if (isFlat[c]) return flat[c];
        const __m128d scale = _mm_set1_pd(65536.0), lo = _mm_set1_pd(-1.0e9), hi = _mm_set1_pd(1.0e9);
        auto start = [&](int j) {
            const __m128d s = _mm_add_pd(_mm_add_pd(v[c][j], _mm_mul_pd(dx[c][j], ox)), _mm_mul_pd(dy[c][j], oy));
            return RoundPair(_mm_min_pd(_mm_max_pd(_mm_mul_pd(s, scale), lo), hi));
        };
        return _mm_unpacklo_epi64(start(0), start(1));
    }
};

// One sloped edge's column bound in the walk of a few-pixel prim: q and r in registers, the
// steps read from the edge.
struct FewBound {
    int64_t q, r;
    const EdgeStep* e;
};
// Edge e's bound moved skip rows down from the prim's first row, as WalkRows moves it.
D3D_INLINE FewBound FewBoundAt(const EdgeStep& e, int64_t skip) {
    FewBound b{e.q, e.r, &e};
    if (skip > 0) MoveBoundDown(e, skip, b.q, b.r);
    return b;
}
// StepBound's step: the carry of the remainder by a conditional move, not a branch.
D3D_INLINE void StepFewBound(FewBound& b) {
    const int64_t r = b.r + b.e->dr, less = r - b.e->P;
    const bool carry = r >= b.e->P;
    b.q += b.e->dq + carry;
    b.r = carry ? less : r;
}
// The column bounds xs[k], xe[k] of rows k = 0..rows - 1 (rows at most FEW_ROWS) of a
// triangle whose bounds b[0..NL-1] are lower ones and the rest upper, in a loop of their own
// that keeps the bounds in registers; the rows with pixels as bits of the result.
constexpr int FEW_ROWS = 16;
struct FewRows {
    int32_t xs[FEW_ROWS], xe[FEW_ROWS];
};
template <int NL>
D3D_INLINE uint32_t FewBoundRows(int rows, FewBound (&b)[3], int64_t vx0, int64_t vx1, FewRows& out) {
    uint32_t shown = 0;
    for (int k = 0; k < rows; ++k) {
        const int64_t s = std::max(std::max(vx0, b[0].q + 1), NL == 2 ? b[1].q + 1 : vx0);
        const int64_t e = std::min(std::min(vx1, b[2].q), NL == 1 ? b[1].q : vx1);
        StepFewBound(b[0]), StepFewBound(b[1]), StepFewBound(b[2]);
        out.xs[k] = static_cast<int32_t>(s), out.xe[k] = static_cast<int32_t>(e);
        shown |= static_cast<uint32_t>(s < e) << k;
    }
    return shown;
}
// Whether bounds b stay within 32-bit lanes over FEW_ROWS steps: divisors of at most 2^30
// (a sloped edge keeps 0 <= r < P and 0 <= dr < P, so a remainder plus its step stays below
// 2^31), columns and column steps small enough that FEW_ROWS steps keep them within +-2^30.
// Each range is one unsigned test of the bounds' values or-ed together.
D3D_INLINE bool FitLanes(const FewBound (&b)[3]) {
    constexpr uint64_t most = uint64_t{1} << 30, column = uint64_t{1} << 29, step = uint64_t{1} << 24;
    const auto u = [](int64_t v) { return static_cast<uint64_t>(v); };
    const uint64_t divisors = u(b[0].e->P - 1) | u(b[1].e->P - 1) | u(b[2].e->P - 1);
    const uint64_t columns = u(b[0].q + int64_t{column}) | u(b[1].q + int64_t{column}) | u(b[2].q + int64_t{column});
    const uint64_t steps = u(b[0].e->dq + int64_t{step}) | u(b[1].e->dq + int64_t{step}) | u(b[2].e->dq + int64_t{step});
    return divisors < most && columns < 2 * column && steps < 2 * step;
}
// FewBoundRows with the three bounds stepped together in 32-bit lanes (all fit, FitLanes):
// the same sums and carries, so the same columns.
template <int NL>
D3D_INLINE uint32_t FewBoundRowsLanes(int rows, const FewBound (&b)[3], int vx0, int vx1, FewRows& out) {
    auto lanes = [&](auto field) D3D_INLINE_LAMBDA {
        return _mm_setr_epi32(static_cast<int32_t>(field(0)), static_cast<int32_t>(field(1)),
                              static_cast<int32_t>(field(2)), 0);
    };
    __m128i q = lanes([&](int i) { return b[i].q; }), r = lanes([&](int i) { return b[i].r; });
    const __m128i dq = lanes([&](int i) { return b[i].e->dq; }), dr = lanes([&](int i) { return b[i].e->dr; });
    // The unused fourth lane: P 1, so that its remainder 0 never carries.
    const __m128i P = _mm_setr_epi32(static_cast<int32_t>(b[0].e->P), static_cast<int32_t>(b[1].e->P),
                                     static_cast<int32_t>(b[2].e->P), 1);
    const __m128i below = _mm_sub_epi32(P, _mm_set1_epi32(1));
    uint32_t shown = 0;
    for (int k = 0; k < rows; ++k) {
        const int q0 = _mm_cvtsi128_si32(q), q1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(q, 1));
        const int q2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(q, 2));
        const int s = std::max(std::max(vx0, q0 + 1), NL == 2 ? q1 + 1 : vx0);
        const int e = std::min(std::min(vx1, q2), NL == 1 ? q1 : vx1);
        // r + dr >= P carries one column.
        r = _mm_add_epi32(r, dr);
        const __m128i carry = _mm_cmpgt_epi32(r, below);
        r = _mm_sub_epi32(r, _mm_and_si128(carry, P));
        q = _mm_sub_epi32(_mm_add_epi32(q, dq), carry);
        out.xs[k] = s, out.xe[k] = e;
        shown |= static_cast<uint32_t>(s < e) << k;
    }
    return shown;
}
template <int NL>
D3D_INLINE uint32_t FewBoundRowsAny(int rows, FewBound (&b)[3], const DrawCtx& ctx, FewRows& out) {
    if (FitLanes(b))
        return FewBoundRowsLanes<NL>(rows, b, ctx.vx0, ctx.vx1, out);
    return FewBoundRows<NL>(rows, b, ctx.vx0, ctx.vx1, out);
}
// WalkRows's spans for a prim of a few pixels. Most are triangles with three sloped edges:
// their bounds are stepped in registers, and their rows, a few and close together, are not
// asked for ahead (a prim of more rows asks for them in WalkRows). Others take WalkRows.
// The shown rows only are drawn (tall slivers have many empty ones).
template <class Span>
D3D_INLINE void WalkFewRows(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo, Span&& span) {
    const EdgeStep* e = p.edge;
    const int lowers = p.edgeCount == 3 ? e[0].lower + e[1].lower + e[2].lower : 0;
    const int ya = std::max(yFrom, p.yMin), yb = std::min(yTo, p.yMax);
    if (p.edgeCount != 3 || e[0].P == 0 || e[1].P == 0 || e[2].P == 0 || lowers == 0 || lowers == 3 ||
        yb - ya >= FEW_ROWS)
        return WalkRows(ctx, p, yFrom, yTo, span);
    if (ya > yb) return;
    const int64_t skip = ya - p.yMin;
    // The odd one out (the lone lower or the lone upper bound) and the other two.
    const bool lone = lowers == 1;
    const int i = e[0].lower == lone ? 0 : (e[1].lower == lone ? 1 : 2);
    const int j = i == 0 ? 1 : 0, k = i == 2 ? 1 : 2;
    FewRows rows;
    uint32_t shown;
    if (lone) {
        FewBound b[3] = {FewBoundAt(e[i], skip), FewBoundAt(e[j], skip), FewBoundAt(e[k], skip)};
        shown = FewBoundRowsAny<1>(yb - ya + 1, b, ctx, rows);
    } else {
        FewBound b[3] = {FewBoundAt(e[j], skip), FewBoundAt(e[k], skip), FewBoundAt(e[i], skip)};
        shown = FewBoundRowsAny<2>(yb - ya + 1, b, ctx, rows);
    }
    for (; shown != 0; shown &= shown - 1) {
        const int r = __builtin_ctz(shown);
        span(ya + r, rows.xs[r], rows.xe[r]);
    }
}

// The covered pixels of a few-pixel prim in the order its row walk finds them: for each, its
// column, its row and its place in its span, four written at a time (the lanes after a span's
// end are overwritten by the next span or by Pad's copies of the last pixel).
struct FewPixels {
    static constexpr int MOST = SMALL_PRIM_PIXELS;
    alignas(16) int32_t x[MOST + 4], y[MOST + 4], k[MOST + 4];
    int n = 0;
    bool fits = true;  // every span lay within the prim's columns and the list held them all

    D3D_INLINE void AddSpan(const Prim& p, int row, int x0, int x1) {
        const int len = x1 - x0;
        if (len <= 0) return;
        if (len - 1 > p.xMax - p.xMin || n + len > MOST) {
            fits = false;
            return;
        }
        const __m128i up = _mm_setr_epi32(0, 1, 2, 3), four = _mm_set1_epi32(4), ys = _mm_set1_epi32(row);
        __m128i xs = _mm_add_epi32(_mm_set1_epi32(x0), up), ks = up;
        for (int j = 0; j < len; j += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(x + n + j), xs);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + n + j), ys);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(k + n + j), ks);
            xs = _mm_add_epi32(xs, four), ks = _mm_add_epi32(ks, four);
        }
        n += len;
    }
    // The pixels set-up found covered (p.fewCovered): in each row, a run of bits (a convex
    // prim's centres of a row are one run), the row walk's span.
    D3D_INLINE void AddCovered(const Prim& p) {
        const int cols = p.xMax - p.xMin + 1;
        const uint32_t rowBits = (1u << cols) - 1;
        int y = p.fewRow;
        for (uint32_t left = p.fewCovered; left != 0; left >>= cols, ++y) {
            const uint32_t run = left & rowBits;
            if (run == 0) continue;
            const int x0 = p.xMin + __builtin_ctz(run);
            AddSpan(p, y, x0, x0 + __builtin_popcount(run));
        }
    }
    // The lanes after the last pixel, up to the end of its group: copies of it.
    D3D_INLINE void Pad() {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + n), _mm_set1_epi32(x[n - 1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + n), _mm_set1_epi32(y[n - 1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(k + n), _mm_set1_epi32(k[n - 1]));
    }
};

// Whether the offsets ShadeSmallGroups3d makes of the draw's target, depth buffer and
// texture fit 32 bits.
D3D_INLINE bool GroupsFit(const DrawCtx& ctx) {
    const TexView& tex = ctx.stage[0].tex;
    const int64_t texBytes = static_cast<int64_t>(std::abs(tex.pitch)) * tex.height;
    if (tex.width > (1 << 28) || tex.height > (1 << 28) || texBytes >= (INT64_C(1) << 30)) return false;
    constexpr int64_t OFFSETS = INT64_C(1) << 30;
    return ctx.targetPitch > 0 && ctx.zPitch > 0 && int64_t{ctx.targetPitch} * ctx.vy1 < OFFSETS &&
           int64_t{ctx.zPitch} * ctx.vy1 < OFFSETS && ctx.vx1 < (1 << 24);
}

// The states ShadeSmallGroups3d draws, besides the depth state (UsualDepthFunc).
constexpr bool GroupsState(TargetKind tg, bool textured, bool bilinear, Pow2Address address) {
    return tg == TG_8888 && textured && bilinear && address != PA_NONE;
}
// The depth function of the usual depth state of 3D draws (a 16-bit buffer, LESS or
// LESSEQUAL), which the few-pixel loops know as a template argument; 0 for any other state.
D3D_INLINE DWORD UsualDepthFunc(const DrawCtx& ctx) {
    if (ctx.zFormat != PixelFormat::Z16) return 0;
    return ctx.zFunc == D3DCMP_LESS || ctx.zFunc == D3DCMP_LESSEQUAL ? ctx.zFunc : 0;
}

// A few-pixel prim of the usual textured state (32-bit target, bilinear samples of a wrapped
// or mirrored 32-bit texture, a 16-bit depth buffer under ZF), its covered pixels four at a
// time across rows: each lane takes the start values of its pixel's span, made as the span
// loop makes them, and steps them by its place in the span, all in double, where every sum
// and rounding is exact within the ranges tested (the span loop's values to the bit). false
// where a value leaves those ranges: the caller then draws the prim span by span. A group
// may have been written by then; the span loop writes its pixels again with the same colour
// and depth, or finds them no longer in front under LESS, which leaves the same pixels.
// Lambdas inside the AVX2 loop take its target (they do not inherit it).
#define D3D_AVX2_LAMBDA __attribute__((always_inline, target("avx2")))
template <bool PERSPECTIVE, Pow2Address ADDR, DWORD ZF>
[[gnu::noinline, gnu::target("avx2")]] bool ShadeSmallGroups3d(const DrawCtx& ctx, const Prim& p,
                                                               int yFrom, int yTo) {
    const StageCfg& st = ctx.stage[0];
    const TexView& tex = st.tex;
    if (!p.fewGroups && !GroupsFit(ctx)) return false;  // the pick checked the ranges of its prims
    FewPixels px;
    const int ya = std::max(yFrom, p.yMin), yb = std::min(yTo, p.yMax);
    if (p.fewRows != 0 && p.fewRow == ya && p.fewRows == yb - ya + 1)
        px.AddCovered(p);
    else if (p.edgesLater)
        return false;
    else
        WalkFewRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) D3D_INLINE_LAMBDA { px.AddSpan(p, y, x0, x1); });
    if (!px.fits) return false;
    if (px.n == 0) return true;
    px.Pad();
    const bool zWrite = ctx.zWrite;
    const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
    const __m256d signless = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    auto outside = [&](__m256d v, double limit) D3D_AVX2_LAMBDA {  // all ones where not |v| < limit
        return _mm256_cmp_pd(_mm256_and_pd(v, signless), _mm256_set1_pd(limit), _CMP_NLT_UQ);
    };
    // Each colour's per-pixel steps (b g r) as Setup3d rounds them, or a flat colour's channels.
    // The sums are exact in double whatever their size: no colour needs to fit 32 bits here.
    const bool specular = ctx.specular && !p.specularZero;
    bool isFlat[2];
    __m256d steps[2][3];
    __m128i flatChannels[2];
    for (int c = 0; c < (specular ? 2 : 1); ++c) {
        const Plane* q = &p.plane[c == 0 ? P_DA : P_SA];
        isFlat[c] = c == 0 ? p.flatDiffuse : p.flatSpecular;
        if (isFlat[c]) {
            auto at = [&](const Plane& f) { return static_cast<int32_t>(f.v) << 16; };
            const __m128i v = _mm_setr_epi32(at(q[3]), at(q[2]), at(q[1]), 0);
            const __m128i f = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(0x8000)), 16);
            flatChannels[c] = _mm_min_epi32(_mm_max_epi32(f, _mm_setzero_si128()), _mm_set1_epi32(255));
            continue;
        }
        __m256d d = _mm256_mul_pd(_mm256_setr_pd(q[3].dx, q[2].dx, q[1].dx, 0), _mm256_set1_pd(65536.0));
        d = _mm256_min_pd(_mm256_max_pd(d, _mm256_set1_pd(-1.0e8)), _mm256_set1_pd(1.0e8));
        d = _mm256_floor_pd(_mm256_add_pd(d, _mm256_set1_pd(0.5)));
        steps[c][0] = _mm256_permute4x64_pd(d, 0x00);
        steps[c][1] = _mm256_permute4x64_pd(d, 0x55);
        steps[c][2] = _mm256_permute4x64_pd(d, 0xAA);
    }
    const int64_t dzStep = Clamp64(SatI64(p.plane[P_Z].dx * 4294967296.0), SPAN_STEP_LIMIT);
    const __m256d dz = _mm256_set1_pd(static_cast<double>(dzStep));
    const __m128i one = _mm_set1_epi32(1), low8 = _mm_set1_epi32(0xFF);
    const __m128i wMask = _mm_set1_epi32(tex.width - 1), hMask = _mm_set1_epi32(tex.height - 1);
    const __m128i wSize = _mm_set1_epi32(tex.width), hSize = _mm_set1_epi32(tex.height);
    const __m128i pitch = _mm_set1_epi32(tex.pitch);
    const __m128i zPitch = _mm_set1_epi32(ctx.zPitch), targetPitch = _mm_set1_epi32(ctx.targetPitch);
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i w256 = _mm256_set1_epi16(256), w128 = _mm256_set1_epi16(128), by257 = _mm256_set1_epi16(257);
    const __m256i doubled = st.colorOp == D3DTOP_MODULATE2X ? _mm256_set1_epi16(-1) : _mm256_setzero_si256();
    const int* bits = reinterpret_cast<const int*>(tex.bits);
    for (int g = 0; g < px.n; g += 4) {
        const __m128i xi = _mm_load_si128(reinterpret_cast<const __m128i*>(px.x + g));
        const __m128i yi = _mm_load_si128(reinterpret_cast<const __m128i*>(px.y + g));
        const __m128i ki = _mm_load_si128(reinterpret_cast<const __m128i*>(px.k + g));
        // The offsets of each pixel's span start from the plane origin, as the span loop takes them.
        const __m256d ox = _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(xi, ki)), _mm256_set1_pd(p.x0));
        const __m256d oy = _mm256_sub_pd(_mm256_cvtepi32_pd(yi), _mm256_set1_pd(p.y0));
        const __m256d k = _mm256_cvtepi32_pd(ki);
        auto at = [&](int plane) D3D_AVX2_LAMBDA {  // PlaneAt at each lane's span start
            const Plane& q = p.plane[plane];
            return _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(q.v), _mm256_mul_pd(_mm256_set1_pd(q.dx), ox)),
                                 _mm256_mul_pd(_mm256_set1_pd(q.dy), oy));
        };
        // Depth: the span's start rounded (exact for |z 2^32| < 2^51), plus dz k, clamped, to 16 bits.
        const __m256d zm = _mm256_mul_pd(at(P_Z), _mm256_set1_pd(4294967296.0));
        __m256d bad = outside(zm, 2251799813685248.0);
        __m256d z = _mm256_add_pd(_mm256_floor_pd(_mm256_add_pd(zm, half)), _mm256_mul_pd(dz, k));
        z = _mm256_min_pd(_mm256_max_pd(z, zero), _mm256_set1_pd(4294967295.0));
        const __m128i zv = _mm256_cvttpd_epi32(_mm256_mul_pd(z, _mm256_set1_pd(1.0 / 65536.0)));
        // Colour channels b g r of colour c, 0..255 in 32-bit lanes: the span's start as
        // ColourStart rounds it, the step times k, then Channel.
        __m128i ch[2][3];
        for (int c = 0; c < 2; ++c) {
            if (c == 1 && !specular) break;
            if (isFlat[c]) {
                ch[c][0] = _mm_shuffle_epi32(flatChannels[c], 0x00);
                ch[c][1] = _mm_shuffle_epi32(flatChannels[c], 0x55);
                ch[c][2] = _mm_shuffle_epi32(flatChannels[c], 0xAA);
                continue;
            }
            const int base = c == 0 ? P_DA : P_SA;
            for (int j = 0; j < 3; ++j) {
                __m256d v = _mm256_mul_pd(at(base + 3 - j), _mm256_set1_pd(65536.0));
                v = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-1.0e9)), _mm256_set1_pd(1.0e9));
                const __m256d sum =
                    _mm256_add_pd(_mm256_floor_pd(_mm256_add_pd(v, half)), _mm256_mul_pd(steps[c][j], k));
                __m256d q = _mm256_floor_pd(_mm256_mul_pd(_mm256_add_pd(sum, _mm256_set1_pd(32768.0)),
                                                          _mm256_set1_pd(1.0 / 65536.0)));
                q = _mm256_min_pd(_mm256_max_pd(q, zero), _mm256_set1_pd(255.0));
                ch[c][j] = _mm256_cvttpd_epi32(q);
            }
        }
        // Texel coordinates in 16.16, as Perspective3d or the affine start and step give them.
        __m256d s, t;
        if constexpr (PERSPECTIVE) {
            const __m256d w = _mm256_max_pd(_mm256_add_pd(at(P_Q), _mm256_mul_pd(_mm256_set1_pd(p.plane[P_Q].dx), k)),
                                            _mm256_set1_pd(1e-12));
            const __m256d scale = _mm256_set1_pd(65536.0);
            s = _mm256_mul_pd(
                _mm256_div_pd(_mm256_add_pd(at(P_S0), _mm256_mul_pd(_mm256_set1_pd(p.plane[P_S0].dx), k)), w), scale);
            t = _mm256_mul_pd(
                _mm256_div_pd(_mm256_add_pd(at(P_T0), _mm256_mul_pd(_mm256_set1_pd(p.plane[P_T0].dx), k)), w), scale);
            s = _mm256_floor_pd(_mm256_add_pd(s, half)), t = _mm256_floor_pd(_mm256_add_pd(t, half));
        } else {
            const __m256d scale = _mm256_set1_pd(65536.0);
            const __m256d s0 = _mm256_mul_pd(at(P_S0), scale), t0 = _mm256_mul_pd(at(P_T0), scale);
            bad = _mm256_or_pd(bad, _mm256_or_pd(outside(s0, 1073741824.0), outside(t0, 1073741824.0)));
            s = _mm256_add_pd(_mm256_floor_pd(_mm256_add_pd(s0, half)),
                              _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(SpanStepST(p, 0))), k));
            t = _mm256_add_pd(_mm256_floor_pd(_mm256_add_pd(t0, half)),
                              _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(SpanStepST(p, 1))), k));
        }
        bad = _mm256_or_pd(bad, _mm256_or_pd(outside(s, 1073741824.0), outside(t, 1073741824.0)));
        if (_mm256_movemask_pd(bad) != 0) return false;
        const __m128i si = _mm256_cvttpd_epi32(s), ti = _mm256_cvttpd_epi32(t);
        // BilinearPow2x16's texels and weights, four pixels a register.
        auto address = [&](__m128i i, __m128i size, __m128i mask) D3D_AVX2_LAMBDA {
            const __m128i a = _mm_and_si128(i, mask);
            if constexpr (ADDR == PA_WRAP) return a;
            const __m128i mirrored = _mm_cmpeq_epi32(_mm_and_si128(i, size), size);
            return _mm_xor_si128(a, _mm_and_si128(mirrored, mask));
        };
        const __m128i x0 = _mm_srai_epi32(si, 16), y0 = _mm_srai_epi32(ti, 16);
        const __m128i fx = _mm_and_si128(_mm_srli_epi32(si, 8), low8), fy = _mm_and_si128(_mm_srli_epi32(ti, 8), low8);
        const __m128i ca = _mm_slli_epi32(address(x0, wSize, wMask), 2);
        const __m128i cb = _mm_slli_epi32(address(_mm_add_epi32(x0, one), wSize, wMask), 2);
        const __m128i ra = _mm_mullo_epi32(address(y0, hSize, hMask), pitch);
        const __m128i rb = _mm_mullo_epi32(address(_mm_add_epi32(y0, one), hSize, hMask), pitch);
        auto texels = [&](__m128i offset) D3D_AVX2_LAMBDA {
            return _mm256_cvtepu8_epi16(_mm_i32gather_epi32(bits, offset, 1));
        };
        const __m256i c00 = texels(_mm_add_epi32(ra, ca)), c10 = texels(_mm_add_epi32(ra, cb));
        const __m256i c01 = texels(_mm_add_epi32(rb, ca)), c11 = texels(_mm_add_epi32(rb, cb));
        const __m256i fx16 = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(fx, spread));
        const __m256i fy16 = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(fy, spread));
        auto lerp = [&](__m256i a, __m256i b, __m256i f) D3D_AVX2_LAMBDA {
            const __m256i sum =
                _mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_sub_epi16(w256, f)), _mm256_mullo_epi16(b, f));
            return _mm256_srli_epi16(_mm256_add_epi16(sum, w128), 8);
        };
        const __m256i sample = lerp(lerp(c00, c10, fx16), lerp(c01, c11, fx16), fy16);
        // Each pixel's channels b g r 0 in 16-bit lanes, pixels 0 and 1 in the low half.
        auto pixels16 = [&](const __m128i (&c)[3]) D3D_AVX2_LAMBDA {
            const __m128i bg = _mm_or_si128(c[0], _mm_slli_epi32(c[1], 16));
            return _mm256_set_m128i(_mm_unpackhi_epi32(bg, c[2]), _mm_unpacklo_epi32(bg, c[2]));
        };
        // The combiner and the specular sum of ShadeSmallRows3d.
        __m256i product = _mm256_mullo_epi16(sample, pixels16(ch[0]));
        product = _mm256_adds_epu16(product, _mm256_and_si256(product, doubled));
        __m256i lit = _mm256_mulhi_epu16(_mm256_adds_epu16(product, w128), by257);
        if (specular) lit = _mm256_add_epi16(lit, pixels16(ch[1]));
        const __m256i packed = _mm256_packus_epi16(lit, lit);
        const __m128i four =
            _mm_unpacklo_epi64(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
        const __m128i out = _mm_or_si128(four, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
        // The depth test of the group's pixels that are in the list.
        const __m128i zOffset = _mm_add_epi32(_mm_mullo_epi32(yi, zPitch), _mm_slli_epi32(xi, 1));
        auto depthAt = [&](int offset) D3D_INLINE_LAMBDA {
            uint16_t v;
            std::memcpy(&v, ctx.zbits + static_cast<uint32_t>(offset), 2);
            return static_cast<int>(v);
        };
        __m128i old = _mm_cvtsi32_si128(depthAt(_mm_cvtsi128_si32(zOffset)));
        old = _mm_insert_epi32(old, depthAt(_mm_extract_epi32(zOffset, 1)), 1);
        old = _mm_insert_epi32(old, depthAt(_mm_extract_epi32(zOffset, 2)), 2);
        old = _mm_insert_epi32(old, depthAt(_mm_extract_epi32(zOffset, 3)), 3);
        __m128i pass = ZF == D3DCMP_LESS ? _mm_cmpgt_epi32(old, zv)
                                         : _mm_xor_si128(_mm_cmpgt_epi32(zv, old), _mm_set1_epi32(-1));
        pass = _mm_and_si128(pass, _mm_cmpgt_epi32(_mm_set1_epi32(px.n - g), _mm_setr_epi32(0, 1, 2, 3)));
        alignas(16) uint32_t colours[4], depths[4], zOffsets[4], offsets[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(colours), out);
        _mm_store_si128(reinterpret_cast<__m128i*>(depths), zv);
        _mm_store_si128(reinterpret_cast<__m128i*>(zOffsets), zOffset);
        _mm_store_si128(reinterpret_cast<__m128i*>(offsets),
                        _mm_add_epi32(_mm_mullo_epi32(yi, targetPitch), _mm_slli_epi32(xi, 2)));
        for (unsigned m = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(pass))); m != 0; m &= m - 1) {
            const int i = __builtin_ctz(m);
            if (zWrite) {
                const auto d = static_cast<uint16_t>(depths[i]);
                std::memcpy(ctx.zbits + zOffsets[i], &d, 2);
            }
            std::memcpy(ctx.target + offsets[i], &colours[i], 4);
        }
    }
    return true;
}
#undef D3D_AVX2_LAMBDA

// A prim whose set-up left its edges for later, drawn by a row walk: its copy with edges.
[[gnu::cold, gnu::noinline]] static void RowsWithEdges(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo,
                                                     RowsFn rows) {
    Prim withEdges = p;
    MakeLaterEdges(withEdges);
    rows(ctx, withEdges, yFrom, yTo);
}

// ShadeSmallRows3d's spans one at a time, for the prims of other states and those the groups
// leave.
template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR, DWORD ZF>
void ShadeSmallSpans3d(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    constexpr SpanFn pixelByPixel = &ShadeSpan3d<TG, TEXTURED ? TK_8888 : TK_NONE, BILINEAR, PERSPECTIVE, ADDR>;
    SmallPrim3d<TEXTURED, PERSPECTIVE> sp;
    if (!sp.Make(ctx, p)) return ShadeRows3d<pixelByPixel>(ctx, p, yFrom, yTo);
    const StageCfg& st = ctx.stage[0];
    const bool z16 = ZF != 0 || ctx.zFormat == PixelFormat::Z16, twice = st.colorOp == D3DTOP_MODULATE2X;
    const DWORD zFunc = ZF != 0 ? ZF : ctx.zFunc;
    const bool zWrite = ctx.zWrite;
    const TexView& tex = st.tex;
    WalkFewRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) D3D_INLINE_LAMBDA {
        if (x1 - x0 - 1 > p.xMax - p.xMin) return pixelByPixel(ctx, p, y, x0, x1);  // not the prim's columns
        const double oxd = x0 - p.x0, oyd = y - p.y0;
        const __m128d ox = _mm_set1_pd(oxd), oy = _mm_set1_pd(oyd);
        int64_t z = Clamp64(SatI64InRange(PlaneAt(p, P_Z, oxd, oyd) * 4294967296.0), SPAN_START_LIMIT);
        __m128i diffuse = sp.Start(0, ox, oy), spec = sp.Start(1, ox, oy);
        Span3dVals sv;
        int64_t s0 = 0, t0 = 0;
        if constexpr (TEXTURED && PERSPECTIVE) {
            sv.q[0] = PlaneAt(p, P_S0, oxd, oyd), sv.dq[0] = p.plane[P_S0].dx;
            sv.q[1] = PlaneAt(p, P_T0, oxd, oyd), sv.dq[1] = p.plane[P_T0].dx;
            sv.q[4] = PlaneAt(p, P_Q, oxd, oyd), sv.dq[4] = p.plane[P_Q].dx;
        } else if constexpr (TEXTURED) {
            s0 = SpanStartST(p, 0, y, x0), t0 = SpanStartST(p, 1, y, x0);
        }
        uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch;
        uint8_t* zrow = ctx.zbits + static_cast<ptrdiff_t>(y) * ctx.zPitch;
        const __m128i bias = _mm_set1_epi32(0x8000), round = _mm_set1_epi16(128), by257 = _mm_set1_epi16(257);
        const __m128i doubled = twice ? _mm_set1_epi16(-1) : _mm_setzero_si128();
        for (int x = x0, k = 0; x < x1; ++x, ++k, z += sp.dz, diffuse = _mm_add_epi32(diffuse, sp.dc[0]),
                 spec = _mm_add_epi32(spec, sp.dc[1])) {
            if (!DepthPixel(zrow, x, z, z16, zFunc, zWrite)) continue;
            __m128i t16 = _mm_set_epi16(0, 0, 0, 0, 255, 255, 255, 255);
            if constexpr (TEXTURED) {
                int64_t ps, pt;
                if constexpr (PERSPECTIVE) {
                    Perspective3d(sv, k, ps, pt);
                } else {
                    ps = s0 + sp.dst[0] * k;
                    pt = t0 + sp.dst[1] * k;
                }
                if constexpr (BILINEAR) {
                    t16 = BilinearPow2x16<ADDR>(tex, ps, pt);
                } else {
                    const uint32_t texel = SamplePow2<PixelFormat::X8R8G8B8, false, ADDR>(tex, ps, pt);
                    t16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(texel)), _mm_setzero_si128());
                }
            }
            // Channel of each: (v + 0x8000) >> 16 within 0..255; diffuse b g r 0, specular b g r 0.
            const __m128i channels = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(diffuse, bias), 16),
                                                     _mm_srai_epi32(_mm_add_epi32(spec, bias), 16));
            const __m128i ch = _mm_min_epi16(_mm_max_epi16(channels, _mm_setzero_si128()), _mm_set1_epi16(255));
            // Mul255 of texel and diffuse: (x + 127) / 255 is (x + 128) x 257 >> 16 for x up to
            // 255 x 255; MODULATE2X's 2x held at 65535 - 128 still gives 256 or more where
            // it would be over 255 (the store holds it at 255).
            __m128i product = _mm_mullo_epi16(t16, ch);
            product = _mm_adds_epu16(product, _mm_and_si128(product, doubled));
            const __m128i lit = _mm_mulhi_epu16(_mm_adds_epu16(product, round), by257);
            // The specular channels added, each sum held at 255.
            const __m128i sum = _mm_add_epi16(lit, _mm_srli_si128(ch, 8));
            const uint32_t out =
                static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum))) | 0xFF000000u;
            if constexpr (TG == TG_8888)
                StoreRaw<PixelFormat::X8R8G8B8>(row, x, out);
            else
                StoreRaw<PixelFormat::R5G6B5>(row, x, Encode<PixelFormat::R5G6B5>(out, false));
        }
    });
}

// ZF: the depth function of the usual depth state of 3D draws (a 16-bit buffer, LESS or
// LESSEQUAL), known to the loop so that its pixels test neither; 0 for any other state.
template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR, DWORD ZF>
void ShadeSmallRows3d(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    if constexpr (GroupsState(TG, TEXTURED, BILINEAR, ADDR) && ZF != 0) {
        if (Avx2Loops() && ShadeSmallGroups3d<PERSPECTIVE, ADDR, ZF>(ctx, p, yFrom, yTo)) return;
    }
    if (p.edgesLater)
        return RowsWithEdges(ctx, p, yFrom, yTo, &ShadeSmallSpans3d<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, ZF>);
    ShadeSmallSpans3d<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, ZF>(ctx, p, yFrom, yTo);
}

template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR>
void ShadeSpan3dV(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    PrimLanes pl(ctx.stage[0].tex, ctx.zFunc);
    PrimSetup<TEXTURED, PERSPECTIVE>(ctx, p, pl);
    SpanLanes<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, pl, y, x0, x1);
}
// The rows of a prim whose state the eight-pixel loop takes (an ordering depth function, a
// 16-bit depth buffer written to): its spans go straight to the loop for their length and
// the prim's specular colour, with no state looked at a span. Spans of five to seven pixels
// take one eight-pixel step (its lanes past the span masked) rather than two groups of four.
template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR>
void ShadeRowsEight(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    PrefetchDepthRows(ctx, p, yFrom, yTo);
    PrimLanes pl(ctx.stage[0].tex, ctx.zFunc);
    SpanFn8 eight = nullptr;
    auto setup = [&] {
        PrimSetup<TEXTURED, PERSPECTIVE>(ctx, p, pl);
        if (pl.eightLanes)
            eight = pl.specular ? &SpanLanes8<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, true>
                                : &SpanLanes8<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, false>;
    };
    WalkShownRows(ctx, p, yFrom, yTo, setup, [&](int y, int x0, int x1) D3D_INLINE_LAMBDA {
        if (!eight)
            SpanLanes<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, pl, y, x0, x1);
        else if (x1 - x0 >= 5)
            eight(ctx, p, pl, y, x0, x1);
        else
            SpanLanesVex<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, pl, y, x0, x1);
    });
}

template <TargetKind TG, bool TEXTURED, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR>
void ShadeRows3dV(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    // A prim of a few pixels (far meshes, many copies of one) costs less pixel by pixel
    // than the set-up of the lanes.
    if ((p.xMax - p.xMin + 1) * (p.yMax - p.yMin + 1) <= SMALL_PRIM_PIXELS || p.edgesLater) {
        const DWORD zf = UsualDepthFunc(ctx);
        if (zf == D3DCMP_LESS)
            return ShadeSmallRows3d<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, D3DCMP_LESS>(ctx, p, yFrom, yTo);
        if (zf == D3DCMP_LESSEQUAL)
            return ShadeSmallRows3d<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, D3DCMP_LESSEQUAL>(ctx, p, yFrom, yTo);
        return ShadeSmallRows3d<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR, 0>(ctx, p, yFrom, yTo);
    }
    if (Avx2Loops() && LaneDepthState(ctx))
        return ShadeRowsEight<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, yFrom, yTo);
    PrefetchDepthRows(ctx, p, yFrom, yTo);
    // The lanes' set-up waits for the first span drawn: most prims have none.
    PrimLanes pl(ctx.stage[0].tex, ctx.zFunc);
    WalkShownRows(
        ctx, p, yFrom, yTo, [&] { PrimSetup<TEXTURED, PERSPECTIVE>(ctx, p, pl); },
        [&](int y, int x0, int x1) { SpanLanes<TG, TEXTURED, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, pl, y, x0, x1); });
}

}  // namespace lanes
#endif

// The variant table, indexed by Index3d. Untextured variants ignore filter, perspective and
// addressing: those entries share one loop.
constexpr int TEX_KINDS = 3, ADDRESSINGS = 3, VARIANTS_3D = 2 * TEX_KINDS * 2 * 2 * ADDRESSINGS;
constexpr int Index3d(int tg, int x, int bilinear, int perspective, int address) {
    return (((tg * TEX_KINDS + x) * 2 + bilinear) * 2 + perspective) * ADDRESSINGS + address;
}
struct Fns3d {
    SpanFn span;
    RowsFn rows;
    bool fewGroups;  // rows takes a few-pixel prim to ShadeSmallGroups3d in some depth states
};
template <int I>
constexpr Fns3d VariantAt3d() {
    constexpr int address = I % ADDRESSINGS, perspective = I / ADDRESSINGS % 2, bilinear = I / ADDRESSINGS / 2 % 2;
    constexpr auto x = static_cast<TexKind>(I / (4 * ADDRESSINGS) % TEX_KINDS);
    constexpr auto tg = static_cast<TargetKind>(I / (4 * ADDRESSINGS * TEX_KINDS));
    static_assert(Index3d(tg, x, bilinear, perspective, address) == I);
    constexpr bool textured = x != TK_NONE;
    constexpr bool b = textured && bilinear, q = textured && perspective;
    constexpr Pow2Address a = textured ? static_cast<Pow2Address>(address) : PA_NONE;
#if D3D_HAVE_SSE2
    if constexpr (x == TK_NONE || (x == TK_8888 && a != PA_NONE)) {
        return {&lanes::ShadeSpan3dV<tg, textured, b, q, a>, &lanes::ShadeRows3dV<tg, textured, b, q, a>,
                lanes::GroupsState(tg, textured, b, a)};
    }
#endif
    constexpr SpanFn span = &ShadeSpan3d<tg, x, b, q, a>;
    return {span, &ShadeRows3d<span>, false};
}
template <int... I>
constexpr auto MakeTable3d(std::integer_sequence<int, I...>) {
    return std::array<Fns3d, sizeof...(I)>{VariantAt3d<I>()...};
}
const auto kVariants3d = MakeTable3d(std::make_integer_sequence<int, VARIANTS_3D>{});

bool TextureKind(const StageCfg& st, int& out) {
    if (!st.hasTexture) {
        out = TK_NONE;
        return true;
    }
    // Only the colour channels are read: the texture's alpha does not matter.
    switch (st.tex.format) {
        case PixelFormat::X8R8G8B8:
        case PixelFormat::A8R8G8B8: out = TK_8888; return true;
        case PixelFormat::R5G6B5: out = TK_565; return true;
        default: return false;
    }
}

}  // namespace

SpanFn PickSpanFn3d(const DrawCtx& ctx, Prim& p) {
    // Depth-tested or perspective draws only: the others have loops of their own.
    const bool depth = ctx.zTest && ctx.zbits;
    if (!depth) return nullptr;
    if (ctx.fog || ctx.colorKey || ctx.stageCount != 1 || ctx.targetAlpha) return nullptr;
    if (ctx.alphaTest && !(ctx.alphaFunc == D3DCMP_ALWAYS || ctx.alphaFunc < D3DCMP_NEVER ||
                           ctx.alphaFunc > D3DCMP_ALWAYS))
        return nullptr;
    if (ctx.blend && !(ctx.srcBlend == D3DBLEND_ONE && ctx.destBlend == D3DBLEND_ZERO)) return nullptr;
    int tg;
    switch (ctx.targetFormat) {
        case PixelFormat::X8R8G8B8:
        case PixelFormat::A8R8G8B8: tg = TG_8888; break;
        case PixelFormat::R5G6B5: tg = TG_565; break;
        default: return nullptr;
    }
    if (ctx.zFormat != PixelFormat::Z16 && ctx.zFormat != PixelFormat::Z32) return nullptr;
    const StageCfg& st = ctx.stage[0];
    if (st.colorOp != D3DTOP_MODULATE && st.colorOp != D3DTOP_MODULATE2X) return nullptr;
    if (!((st.carg1 == D3DTA_TEXTURE && st.carg2 == D3DTA_DIFFUSE) ||
          (st.carg1 == D3DTA_DIFFUSE && st.carg2 == D3DTA_TEXTURE)))
        return nullptr;
    int x;
    if (!TextureKind(st, x)) return nullptr;
    const bool bilinear = x != TK_NONE && p.bilinear[0];
    const bool perspective = x != TK_NONE && p.perspective;
    const auto pow2 = [](int n) { return n > 0 && (n & (n - 1)) == 0; };
    Pow2Address address = PA_NONE;
    if (x != TK_NONE && st.tex.addrU == st.tex.addrV && pow2(st.tex.width) && pow2(st.tex.height)) {
        if (st.tex.addrU == D3DTADDRESS_WRAP) address = PA_WRAP;
        if (st.tex.addrU == D3DTADDRESS_MIRROR) address = PA_MIRROR;
    }
    const Fns3d& fns = kVariants3d[Index3d(tg, x, bilinear, perspective, address)];
    p.rows = fns.rows;
#if D3D_HAVE_SSE2
    // The depth states ShadeRows3dV takes to the groups.
    p.fewGroups = fns.fewGroups && Avx2Loops() && lanes::UsualDepthFunc(ctx) != 0 && lanes::GroupsFit(ctx);
#endif
    return fns.span;
}

}  // namespace d3dsoft
