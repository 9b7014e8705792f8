// The pixel loops: the generic one (every state, decided per pixel) and the specialised
// ones (templates on target format, texture format, filter, stage-0 operation and blend),
// found through a zero-initialised key. Both are built from pixel.h only; a specialised
// loop is picked only for state it reproduces exactly.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/d3d/raster.h"
#include "platform/d3d/rect.h"
#include "platform/d3d/shade_gui.h"
#include "platform/d3d/shade_multi.h"
#include "platform/d3d/shade_persp.h"

namespace d3dsoft {

static D3D_INLINE int ColorAt(int32_t c, int32_t dc, int k) {
    int64_t v = (static_cast<int64_t>(c) + static_cast<int64_t>(dc) * k + 0x8000) >> 16;
    return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v));
}
static D3D_INLINE uint32_t ArgbAt(const SpanVals& sv, int base, int k) {
    return Argb(ColorAt(sv.c[base], sv.dc[base], k), ColorAt(sv.c[base + 1], sv.dc[base + 1], k),
                ColorAt(sv.c[base + 2], sv.dc[base + 2], k), ColorAt(sv.c[base + 3], sv.dc[base + 3], k));
}
static D3D_INLINE uint32_t ZQuant(int64_t z) {
    if (z < 0) return 0;
    if (z > INT64_C(0xFFFFFFFF)) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(z);
}
static D3D_INLINE uint32_t AddSpecular(uint32_t c, uint32_t s) {
    return (c & 0xFF000000u) |
           Argb(0, Sat255(ChR(c) + ChR(s)), Sat255(ChG(c) + ChG(s)), Sat255(ChB(c) + ChB(s)));
}

static D3D_INLINE int Lerp255Channel(int c, int f, int w) {
    return static_cast<int>(Div255(static_cast<uint32_t>(c * w + f * (255 - w))));
}

static uint32_t ApplyFog(const DrawCtx& ctx, uint32_t c, double z, int specAlpha) {
    double f;
    switch (ctx.fogMode) {
        case D3DFOG_LINEAR: {
            double range = static_cast<double>(ctx.fogEnd) - ctx.fogStart;
            f = range != 0 ? (ctx.fogEnd - z) / range : 1.0;
            break;
        }
        case D3DFOG_EXP: f = std::exp(-static_cast<double>(ctx.fogDensity) * z); break;
        case D3DFOG_EXP2: {
            double d = ctx.fogDensity * z;
            f = std::exp(-d * d);
            break;
        }
        default: f = specAlpha / 255.0; break;
    }
    if (!(f >= 0)) f = 0;
    if (f > 1) f = 1;
    int w = static_cast<int>(std::floor(f * 255.0 + 0.5));
    uint32_t fc = ctx.fogColor;
    return (c & 0xFF000000u) | Argb(0, Lerp255Channel(ChR(c), ChR(fc), w), Lerp255Channel(ChG(c), ChG(fc), w),
                                    Lerp255Channel(ChB(c), ChB(fc), w));
}

void ShadeSpanGeneric(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    SpanVals sv;
    SpanSetup(p, y, x0, sv);
    uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch;
    uint8_t* zrow = ctx.zbits ? ctx.zbits + static_cast<ptrdiff_t>(y) * ctx.zPitch : nullptr;
    for (int x = x0, k = 0; x < x1; ++x, ++k) {
        int64_t s[2] = {0, 0}, t[2] = {0, 0};
        for (int i = 0; i < ctx.stageCount; ++i) {
            if (!ctx.stage[i].hasTexture) continue;
            if (p.perspective) {
                PerspectiveST(sv, k, i, s[i], t[i]);
            } else {
                s[i] = sv.st[2 * i] + sv.dst[2 * i] * k;
                t[i] = sv.st[2 * i + 1] + sv.dst[2 * i + 1] * k;
            }
        }
        if (ctx.colorKey) {
            bool out = false;
            for (int i = 0; i < ctx.stageCount && !out; ++i)
                if (ctx.stage[i].hasTexture && ctx.stage[i].tex.keyed) out = KeyedOutAny(ctx.stage[i].tex, s[i], t[i]);
            if (out) continue;
        }
        uint32_t diffuse = ArgbAt(sv, 0, k), specular = ArgbAt(sv, 4, k);
        uint32_t cur = diffuse;
        StageInputs in{diffuse, diffuse, 0xFFFFFFFFu, ctx.tfactor, specular};
        for (int i = 0; i < ctx.stageCount; ++i) {
            const StageCfg& st = ctx.stage[i];
            in.current = cur;
            in.texture = (st.usesTexture && st.hasTexture) ? SampleAny(st.tex, p.bilinear[i], s[i], t[i]) : 0xFFFFFFFFu;
            cur = StageCombine(st.colorOp, st.carg1, st.carg2, st.alphaOp, st.aarg1, st.aarg2, in, i == 0);
        }
        if (ctx.specular) cur = AddSpecular(cur, specular);
        if (ctx.fog) {
            double z = static_cast<double>(sv.z + sv.dz * k) / 4294967296.0;
            cur = ApplyFog(ctx, cur, z, ChA(specular));
        }
        if (ctx.alphaTest && !CompareFunc(ctx.alphaFunc, cur >> 24, ctx.alphaRef)) continue;
        if (zrow && ctx.zTest) {
            uint32_t zq = ZQuant(sv.z + sv.dz * k);
            if (ctx.zFormat == PixelFormat::Z16) {
                uint32_t z16 = zq >> 16;
                uint32_t old = LoadRaw<PixelFormat::Z16>(zrow, x);
                if (!CompareFunc(ctx.zFunc, z16, old)) continue;
                if (ctx.zWrite) StoreRaw<PixelFormat::Z16>(zrow, x, z16);
            } else {
                uint32_t old = LoadRaw<PixelFormat::Z32>(zrow, x);
                if (!CompareFunc(ctx.zFunc, zq, old)) continue;
                if (ctx.zWrite) StoreRaw<PixelFormat::Z32>(zrow, x, zq);
            }
        }
        if (ctx.blend) {
            uint32_t dst = DecodeAny(ctx.targetFormat, LoadRawAny(ctx.targetFormat, row, x), ctx.targetAlpha);
            cur = BlendAny(ctx.srcBlend, ctx.destBlend, cur, dst);
        }
        StoreRawAny(ctx.targetFormat, row, x, EncodeAny(ctx.targetFormat, cur, ctx.targetAlpha));
    }
}

// ---- Specialised loops ----
// OP: 0 SELECTARG TEXTURE, 1 MODULATE TEXTURE x DIFFUSE, 2 SELECTARG DIFFUSE (untextured).
// BLEND: 0 none (ONE / ZERO or blending off), 1 SRCALPHA / INVSRCALPHA, 2 ONE / ONE.
// Preconditions (PickSpanFn): one stage, affine, no z, no fog, no colour key, no alpha test,
// specular off or zero, and the stage's alpha constant over the prim (Prim::constAlpha).
enum FastOp : int { OP_TEX = 0, OP_MODULATE = 1, OP_DIFFUSE = 2 };
enum FastBlend : int { BL_NONE = 0, BL_SRCALPHA = 1, BL_ONEONE = 2 };
enum FastFormat : int { FF_565 = 0, FF_555 = 1, FF_8888 = 2 };
constexpr int OP_COUNT = 3, BL_COUNT = 3, FF_COUNT = 3;

template <FastFormat F>
constexpr PixelFormat FormatOf() {
    return F == FF_565 ? PixelFormat::R5G6B5 : (F == FF_555 ? PixelFormat::X1R5G5B5 : PixelFormat::X8R8G8B8);
}

#if D3D_HAVE_SSE2
// Four texels of a row of format F at consecutive indices from i, or at the given indices,
// as 0xAARRGGBB (opaque: these textures have no alpha pixels).
template <FastFormat F>
D3D_INLINE __m128i Texels4(const uint8_t* row, int64_t i) {
    if constexpr (F == FF_8888)
        return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * i)),
                            _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    else
        return Decode565x4(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 2 * i)),
                                              _mm_setzero_si128()));
}
template <FastFormat F>
D3D_INLINE __m128i Texels4(const uint8_t* row, int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
    const __m128i raw = _mm_set_epi32(static_cast<int>(LoadRaw<FormatOf<F>()>(row, static_cast<int>(i3))),
                                      static_cast<int>(LoadRaw<FormatOf<F>()>(row, static_cast<int>(i2))),
                                      static_cast<int>(LoadRaw<FormatOf<F>()>(row, static_cast<int>(i1))),
                                      static_cast<int>(LoadRaw<FormatOf<F>()>(row, static_cast<int>(i0))));
    if constexpr (F == FF_8888)
        return _mm_or_si128(raw, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    else
        return Decode565x4(raw);
}

// The four-pixels-at-a-time form of the per-pixel loop of ShadeSpanFast (texture rows t0r
// and t1r read directly, one colour), lane for lane the same arithmetic. Texels of four
// pixels come in as two registers of two pixels each (16-bit lanes); Store shades, blends
// and writes them into a target of format T.
template <FastFormat T, FastOp OP, FastBlend BLEND>
struct Shade4 {
    __m128i zero = _mm_setzero_si128();
    __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    __m128i alphaVal, diff, av, iav;
    Shade4(uint32_t flat, uint32_t constAlpha) {
        alphaVal = _mm_and_si128(_mm_set1_epi16(static_cast<short>(constAlpha)), alphaLanes);
        diff = _mm_insert_epi16(UnpackV(flat), 255, 3);
        diff = _mm_unpacklo_epi64(diff, diff);
        av = _mm_set1_epi16(static_cast<short>(constAlpha));
        iav = _mm_set1_epi16(static_cast<short>(255 - constAlpha));
    }
    D3D_INLINE __m128i Shade(__m128i c, __m128i d) const {
        if constexpr (OP == OP_MODULATE) c = Div255V(_mm_mullo_epi16(c, diff));
        c = _mm_or_si128(_mm_andnot_si128(alphaLanes, c), alphaVal);
        if constexpr (BLEND == BL_SRCALPHA) c = Div255V(_mm_add_epi16(_mm_mullo_epi16(c, av), _mm_mullo_epi16(d, iav)));
        return c;
    }
    // The four pixels as stored into a row of format T (the low 64 bits for R5G6B5), over
    // the pixels dst there (0xAARRGGBB, read only when blending).
    D3D_INLINE __m128i Result(__m128i lo, __m128i hi, __m128i dst) const {
        __m128i result;
        if constexpr (BLEND == BL_SRCALPHA)
            result = _mm_packus_epi16(Shade(lo, _mm_unpacklo_epi8(dst, zero)), Shade(hi, _mm_unpackhi_epi8(dst, zero)));
        else if constexpr (BLEND == BL_ONEONE)
            result = _mm_adds_epu8(_mm_packus_epi16(Shade(lo, zero), Shade(hi, zero)), dst);
        else
            result = _mm_packus_epi16(Shade(lo, zero), Shade(hi, zero));
        if constexpr (T == FF_8888)
            return _mm_or_si128(result, opaque);
        else
            return Encode565x4(result);
    }
    // Pixels k..k+3 of a target row.
    D3D_INLINE void Store(uint8_t* row, int k, __m128i lo, __m128i hi) const {
        __m128i dst = zero;
        if constexpr (BLEND != BL_NONE) dst = Texels4<T>(row, k);
        const __m128i result = Result(lo, hi, dst);
        if constexpr (T == FF_8888)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * k), result);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 2 * k), result);
    }
    // Pixels k..k+3 of a 32-bit target row of which only the first `valid` (1..3) are
    // shaded: the others are written back as they were read (the row must hold all four).
    D3D_INLINE void StoreFirst(uint8_t* row, int k, __m128i lo, __m128i hi, int valid) const {
        static_assert(T == FF_8888);
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * k));
        const __m128i result = Result(lo, hi, _mm_or_si128(raw, opaque));
        const __m128i keep = _mm_cmpgt_epi32(_mm_set_epi32(3, 2, 1, 0), _mm_set1_epi32(valid - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * k),
                         _mm_or_si128(_mm_andnot_si128(keep, result), _mm_and_si128(keep, raw)));
    }
};

// A span whose texel coordinate steps by exactly one texel per pixel: the texels of four
// pixels are consecutive and the weights the same for all. out: the span's first pixel.
// Starts at pixel k; returns the pixels done (k plus a multiple of 4); the caller does the rest.
template <FastFormat T, FastFormat X, bool BILINEAR, FastOp OP, FastBlend BLEND>
static D3D_INLINE int Run4Step1(const Shade4<T, OP, BLEND>& sh, uint8_t* out, const uint8_t* t0r, const uint8_t* t1r,
                                int64_t s0, uint32_t fy, int n, int k = 0) {
    const __m128i zero = sh.zero;
    const __m128i fyv = _mm_set1_epi16(static_cast<short>(fy)), gyv = _mm_set1_epi16(static_cast<short>(256 - fy));
    const uint32_t fx = BILINEAR ? static_cast<uint32_t>((s0 >> 8) & 0xFF) : 0;
    const __m128i fxv = _mm_set1_epi16(static_cast<short>(fx)), gxv = _mm_set1_epi16(static_cast<short>(256 - fx));
    const int64_t x = BILINEAR ? (s0 >> 16) : ((s0 + 0x8000) >> 16);
    for (; k + 4 <= n; k += 4) {
        __m128i p = Texels4<X>(t0r, x + k);
        __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
        if constexpr (BILINEAR) {
            // A weight of 0 leaves the left texel (the right one may lie past the row then).
            if (fx != 0) {
                __m128i r = Texels4<X>(t0r, x + k + 1);
                lo = LerpV(lo, _mm_unpacklo_epi8(r, zero), fxv, gxv);
                hi = LerpV(hi, _mm_unpackhi_epi8(r, zero), fxv, gxv);
            }
            if (fy != 0) {
                __m128i q = Texels4<X>(t1r, x + k);
                __m128i blo = _mm_unpacklo_epi8(q, zero), bhi = _mm_unpackhi_epi8(q, zero);
                if (fx != 0) {
                    __m128i r = Texels4<X>(t1r, x + k + 1);
                    blo = LerpV(blo, _mm_unpacklo_epi8(r, zero), fxv, gxv);
                    bhi = LerpV(bhi, _mm_unpackhi_epi8(r, zero), fxv, gxv);
                }
                lo = LerpV(lo, blo, fyv, gyv);
                hi = LerpV(hi, bhi, fyv, gyv);
            }
        }
        sh.Store(out, k, lo, hi);
    }
    return k;
}

// LerpPairs8888's texels from the texel columns x (each with its right neighbour inside the
// rows) and the weights fxlo, fxhi (as WeightLanes makes them).
D3D_INLINE void LerpPairsAt8888(const uint8_t* t0r, const uint8_t* t1r, const int32_t* x, __m128i fxlo, __m128i fxhi,
                                uint32_t fy, __m128i& lo, __m128i& hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    auto row = [&](const uint8_t* t, __m128i& rlo, __m128i& rhi) D3D_INLINE_LAMBDA {
        auto pair = [&](int i) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + 4 * static_cast<ptrdiff_t>(x[i])));
        };
        // [left of pixels 0 1, right of pixels 0 1] and the same for pixels 2 3.
        const __m128i p01 = _mm_unpacklo_epi32(pair(0), pair(1)), p23 = _mm_unpacklo_epi32(pair(2), pair(3));
        const __m128i l = _mm_or_si128(_mm_unpacklo_epi64(p01, p23), opaque);
        const __m128i r = _mm_or_si128(_mm_unpackhi_epi64(p01, p23), opaque);
        rlo = LerpV1(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero), fxlo);
        rhi = LerpV1(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero), fxhi);
    };
    row(t0r, lo, hi);
    if (fy != 0) {
        const __m128i fyv = _mm_set1_epi16(static_cast<short>(fy));
        __m128i blo, bhi;
        row(t1r, blo, bhi);
        lo = LerpV1(lo, blo, fyv);
        hi = LerpV1(hi, bhi, fyv);
    }
}

// The bilinear texels of four pixels of 32-bit rows t0r and t1r (t1r read only where fy is
// not 0) at the 16.16 coordinates sv, all inside the rows, each pixel's two neighbours read
// as one 8-byte load; as 16-bit channels of pixels 0 1 (lo) and 2 3 (hi). false, nothing
// read, where a pixel's texel is the last of the row (its right neighbour lies past it).
D3D_INLINE bool LerpPairs8888(const uint8_t* t0r, const uint8_t* t1r, __m128i sv, int lastTexel, uint32_t fy,
                              __m128i& lo, __m128i& hi) {
    const __m128i xv = _mm_srli_epi32(sv, 16);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(xv, _mm_set1_epi32(lastTexel)))) return false;
    alignas(16) int32_t x[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), xv);
    __m128i fxlo, fxhi;
    WeightLanes(sv, fxlo, fxhi);
    LerpPairsAt8888(t0r, t1r, x, fxlo, fxhi, fy, lo, hi);
    return true;
}

// Any other step along the row: four pixels' texels gathered, weights per pixel.
// LAST: pixels k..n-1 (one to three) as one four-pixel step, written by StoreFirst; the
// lanes past the span read the texels of its last pixel.
template <FastFormat T, FastFormat X, bool BILINEAR, FastOp OP, FastBlend BLEND, bool LAST = false>
static D3D_INLINE int Run4Gather(const Shade4<T, OP, BLEND>& sh, uint8_t* out, const uint8_t* t0r, const uint8_t* t1r,
                                 int64_t s0, int64_t ds, uint32_t fy, int lastTexel, int n, int k = 0) {
    const __m128i zero = sh.zero;
    const __m128i fyv = _mm_set1_epi16(static_cast<short>(fy)), gyv = _mm_set1_epi16(static_cast<short>(256 - fy));
    const __m128i w256 = _mm_set1_epi16(256);
    // Lane steps, modulo 2^32 (used where the lanes' coordinates lie inside a row).
    const uint32_t d = static_cast<uint32_t>(ds);
    const __m128i steps = _mm_set_epi32(static_cast<int>(3 * d), static_cast<int>(2 * d), static_cast<int>(d), 0);
    for (; LAST ? k < n : k + 4 <= n; k += 4) {
        int64_t s[4];
        if constexpr (BILINEAR)
            for (int i = 0; i < 4; ++i) s[i] = s0 + ds * (LAST ? std::min(k + i, n - 1) : k + i);
        __m128i lo, hi;
        bool paired = false;
        if constexpr (BILINEAR && X == FF_8888) {
            // The lanes past the span (LAST) take its last pixel's coordinate.
            const int m = LAST ? n - 1 - k : 3;
            const __m128i laneSteps = LAST ? _mm_set_epi32(static_cast<int>(d * std::min(3, m)),
                                                           static_cast<int>(d * std::min(2, m)),
                                                           static_cast<int>(d * std::min(1, m)), 0)
                                           : steps;
            paired = LerpPairs8888(t0r, t1r, _mm_add_epi32(_mm_set1_epi32(static_cast<int>(s0 + ds * k)), laneSteps),
                                   lastTexel, fy, lo, hi);
        }
        if (paired) {
        } else if constexpr (BILINEAR) {
            int64_t x[4], xr[4];
            short f[4];
            for (int i = 0; i < 4; ++i) {
                x[i] = s[i] >> 16;
                xr[i] = x[i] < lastTexel ? x[i] + 1 : x[i];
                f[i] = static_cast<short>((s[i] >> 8) & 0xFF);
            }
            const __m128i fxlo = _mm_set_epi16(f[1], f[1], f[1], f[1], f[0], f[0], f[0], f[0]);
            const __m128i fxhi = _mm_set_epi16(f[3], f[3], f[3], f[3], f[2], f[2], f[2], f[2]);
            const __m128i gxlo = _mm_sub_epi16(w256, fxlo), gxhi = _mm_sub_epi16(w256, fxhi);
            auto row = [&](const uint8_t* t, __m128i& rlo, __m128i& rhi) {
                __m128i l = Texels4<X>(t, x[0], x[1], x[2], x[3]);
                __m128i r = Texels4<X>(t, xr[0], xr[1], xr[2], xr[3]);
                rlo = LerpV(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(r, zero), fxlo, gxlo);
                rhi = LerpV(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(r, zero), fxhi, gxhi);
            };
            row(t0r, lo, hi);
            if (fy != 0) {
                __m128i blo, bhi;
                row(t1r, blo, bhi);
                lo = LerpV(lo, blo, fyv, gyv);
                hi = LerpV(hi, bhi, fyv, gyv);
            }
        } else {
            // The texels of a row read directly all lie in it: their 16.16 coordinates
            // (0 .. 2^31) fit 32-bit lanes. Lanes past the span (LAST) may leave the row:
            // they read its last texel instead.
            const __m128i sv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(s0 + 0x8000 + ds * k)), steps);
            __m128i ix = _mm_srli_epi32(sv, 16);
            if constexpr (LAST) {
                const __m128i limit = _mm_set1_epi32(lastTexel), over = _mm_cmpgt_epi32(ix, limit);
                ix = _mm_or_si128(_mm_andnot_si128(over, ix), _mm_and_si128(over, limit));
            }
            const __m128i p =
                Texels4<X>(t0r, _mm_cvtsi128_si32(ix), _mm_cvtsi128_si32(_mm_shuffle_epi32(ix, 1)),
                           _mm_cvtsi128_si32(_mm_shuffle_epi32(ix, 2)), _mm_cvtsi128_si32(_mm_shuffle_epi32(ix, 3)));
            lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
        }
        if constexpr (LAST)
            sh.StoreFirst(out, k, lo, hi, n - k);
        else
            sh.Store(out, k, lo, hi);
    }
    return LAST ? n : k;
}

// ---- Eight pixels as colour planes ----
// With a 16-bit texture or target the pixels are held as three planes, R, G and B in eight
// 16-bit lanes each (0..255): a 565 row splits into them with a few operations, and the
// per-channel arithmetic of the loops above then works on eight pixels per register
// without the unused alpha lanes. Lane for lane the same arithmetic as Shade4.
struct Planes8 {
    __m128i r, g, b;
};

// Eight raw R5G6B5 pixels as planes, expanded as Decode<R5G6B5> does: the high 16 bits of
// (c << 11) * 264 are (c << 3) | (c >> 2) for a 5-bit c, those of (c << 5) * 8320 are
// (c << 2) | (c >> 4) for a 6-bit one: c * 8.25 and c * 4.0625, rounded down.
D3D_INLINE Planes8 Split565(__m128i p) {
    const __m128i k5 = _mm_set1_epi16(264), k6 = _mm_set1_epi16(8320);
    return {_mm_mulhi_epu16(_mm_and_si128(p, _mm_set1_epi16(static_cast<short>(0xF800))), k5),
            _mm_mulhi_epu16(_mm_and_si128(p, _mm_set1_epi16(0x07E0)), k6), _mm_mulhi_epu16(_mm_slli_epi16(p, 11), k5)};
}
// Eight 0x??RRGGBB pixels (two registers of four) as planes.
D3D_INLINE Planes8 Split8888(__m128i lo, __m128i hi) {
    const __m128i m = _mm_set1_epi32(0xFF);
    auto plane = [&](int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, shift), m),
                               _mm_and_si128(_mm_srli_epi32(hi, shift), m));
    };
    return {plane(16), plane(8), plane(0)};
}
// Planes as eight R5G6B5 pixels, truncated as Encode<R5G6B5> does.
D3D_INLINE __m128i Join565(const Planes8& c) {
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi16(c.r, 8), _mm_set1_epi16(static_cast<short>(0xF800))),
                                     _mm_and_si128(_mm_slli_epi16(c.g, 3), _mm_set1_epi16(0x07E0))),
                        _mm_srli_epi16(c.b, 3));
}

// Eight texels of a row of format F at consecutive indices from i, or at the given ones.
template <FastFormat F>
D3D_INLINE Planes8 Texels8(const uint8_t* row, int64_t i) {
    if constexpr (F == FF_8888)
        return Split8888(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * i)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * i + 16)));
    else
        return Split565(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i)));
}
template <FastFormat F>
D3D_INLINE Planes8 Texels8(const uint8_t* row, const int64_t* i) {
    constexpr PixelFormat P = FormatOf<F>();
    auto at = [&](int j) { return static_cast<int>(LoadRaw<P>(row, static_cast<int>(i[j]))); };
    if constexpr (F == FF_8888)
        return Split8888(_mm_set_epi32(at(3), at(2), at(1), at(0)), _mm_set_epi32(at(7), at(6), at(5), at(4)));
    else
        return Split565(_mm_set_epi16(static_cast<short>(at(7)), static_cast<short>(at(6)), static_cast<short>(at(5)),
                                      static_cast<short>(at(4)), static_cast<short>(at(3)), static_cast<short>(at(2)),
                                      static_cast<short>(at(1)), static_cast<short>(at(0))));
}

D3D_INLINE Planes8 LerpPlanes(const Planes8& a, const Planes8& b, __m128i f, __m128i g) {
    return {LerpV(a.r, b.r, f, g), LerpV(a.g, b.g, f, g), LerpV(a.b, b.b, f, g)};
}

// Shades filtered texels of eight pixels, blends them and writes them into pixels k..k+7
// of a target row of format T.
template <FastFormat T, FastOp OP, FastBlend BLEND>
struct Shade8 {
    __m128i dr, dg, db, av, iav;
    Shade8(uint32_t flat, uint32_t constAlpha) {
        dr = _mm_set1_epi16(static_cast<short>(ChR(flat)));
        dg = _mm_set1_epi16(static_cast<short>(ChG(flat)));
        db = _mm_set1_epi16(static_cast<short>(ChB(flat)));
        av = _mm_set1_epi16(static_cast<short>(constAlpha));
        iav = _mm_set1_epi16(static_cast<short>(255 - constAlpha));
    }
    D3D_INLINE __m128i Channel(__m128i c, __m128i d, __m128i diffuse) const {
        if constexpr (OP == OP_MODULATE) c = Div255V(_mm_mullo_epi16(c, diffuse));
        if constexpr (BLEND == BL_SRCALPHA) c = Div255V(_mm_add_epi16(_mm_mullo_epi16(c, av), _mm_mullo_epi16(d, iav)));
        if constexpr (BLEND == BL_ONEONE) c = _mm_min_epi16(_mm_add_epi16(c, d), _mm_set1_epi16(255));
        return c;
    }
    D3D_INLINE void Store(uint8_t* row, int k, const Planes8& c) const {
        Planes8 d{};
        if constexpr (BLEND != BL_NONE) {
            if constexpr (T == FF_8888)
                d = Texels8<T>(row, k);
            else
                d = Split565(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * k)));
        }
        const Planes8 out{Channel(c.r, d.r, dr), Channel(c.g, d.g, dg), Channel(c.b, d.b, db)};
        if constexpr (T == FF_8888) {
            const __m128i bg = _mm_or_si128(out.b, _mm_slli_epi16(out.g, 8));
            const __m128i ar = _mm_or_si128(out.r, _mm_set1_epi16(static_cast<short>(0xFF00)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * k), _mm_unpacklo_epi16(bg, ar));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * k + 16), _mm_unpackhi_epi16(bg, ar));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * k), Join565(out));
        }
    }
};

// Run4Step1 eight pixels at a time on planes; FX / FY: the weights are not 0 (where one
// is, its lerp is left out: the neighbour may lie past the row).
template <FastFormat T, FastFormat X, bool BILINEAR, bool FX, bool FY, FastOp OP, FastBlend BLEND>
static D3D_INLINE int Run8Step1Loop(uint8_t* out, const uint8_t* t0r, const uint8_t* t1r, int64_t x, uint32_t fx,
                                    uint32_t fy, uint32_t flat, uint32_t constAlpha, int n) {
    const Shade8<T, OP, BLEND> sh(flat, constAlpha);
    const __m128i fxv = _mm_set1_epi16(static_cast<short>(fx)), gxv = _mm_set1_epi16(static_cast<short>(256 - fx));
    const __m128i fyv = _mm_set1_epi16(static_cast<short>(fy)), gyv = _mm_set1_epi16(static_cast<short>(256 - fy));
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        Planes8 c = Texels8<X>(t0r, x + k);
        if constexpr (BILINEAR && FX) c = LerpPlanes(c, Texels8<X>(t0r, x + k + 1), fxv, gxv);
        if constexpr (BILINEAR && FY) {
            Planes8 b = Texels8<X>(t1r, x + k);
            if constexpr (FX) b = LerpPlanes(b, Texels8<X>(t1r, x + k + 1), fxv, gxv);
            c = LerpPlanes(c, b, fyv, gyv);
        }
        sh.Store(out, k, c);
    }
    return k;
}
// Returns the pixels done (a multiple of 8).
template <FastFormat T, FastFormat X, bool BILINEAR, FastOp OP, FastBlend BLEND>
static D3D_INLINE int Run8Step1(uint8_t* out, const uint8_t* t0r, const uint8_t* t1r, int64_t s0, uint32_t fy,
                                uint32_t flat, uint32_t constAlpha, int n) {
    if constexpr (BILINEAR) {
        const int64_t x = s0 >> 16;
        const uint32_t fx = static_cast<uint32_t>((s0 >> 8) & 0xFF);
        if (fx != 0 && fy != 0)
            return Run8Step1Loop<T, X, true, true, true, OP, BLEND>(out, t0r, t1r, x, fx, fy, flat, constAlpha, n);
        if (fx != 0)
            return Run8Step1Loop<T, X, true, true, false, OP, BLEND>(out, t0r, t1r, x, fx, fy, flat, constAlpha, n);
        if (fy != 0)
            return Run8Step1Loop<T, X, true, false, true, OP, BLEND>(out, t0r, t1r, x, fx, fy, flat, constAlpha, n);
        return Run8Step1Loop<T, X, true, false, false, OP, BLEND>(out, t0r, t1r, x, fx, fy, flat, constAlpha, n);
    } else {
        return Run8Step1Loop<T, X, false, false, false, OP, BLEND>(out, t0r, t1r, (s0 + 0x8000) >> 16, 0, 0, flat,
                                                                   constAlpha, n);
    }
}

// Run4Gather eight pixels at a time on planes, a weight per lane.
template <FastFormat T, FastFormat X, bool BILINEAR, FastOp OP, FastBlend BLEND>
static D3D_INLINE int Run8Gather(uint8_t* out, const uint8_t* t0r, const uint8_t* t1r, int64_t s0, int64_t ds,
                                 uint32_t fy, int lastTexel, uint32_t flat, uint32_t constAlpha, int n) {
    const Shade8<T, OP, BLEND> sh(flat, constAlpha);
    const __m128i fyv = _mm_set1_epi16(static_cast<short>(fy)), gyv = _mm_set1_epi16(static_cast<short>(256 - fy));
    const __m128i w256 = _mm_set1_epi16(256);
    // The weight of a pixel is bits 8..15 of its s, which only the low 16 bits of s0 and
    // ds decide: the low halves of the eight s, stepped in 16-bit lanes.
    auto lo16 = [](int64_t v) { return static_cast<short>(static_cast<uint16_t>(v)); };
    __m128i sLo = _mm_set_epi16(lo16(s0 + 7 * ds), lo16(s0 + 6 * ds), lo16(s0 + 5 * ds), lo16(s0 + 4 * ds),
                                lo16(s0 + 3 * ds), lo16(s0 + 2 * ds), lo16(s0 + ds), lo16(s0));
    const __m128i sStep = _mm_set1_epi16(lo16(8 * ds));
    int k = 0;
    for (; k + 8 <= n; k += 8, sLo = _mm_add_epi16(sLo, sStep)) {
        int64_t s[8];
        for (int i = 0; i < 8; ++i) s[i] = s0 + ds * (k + i);
        Planes8 c;
        if constexpr (BILINEAR) {
            int64_t x[8], xr[8];
            for (int i = 0; i < 8; ++i) {
                x[i] = s[i] >> 16;
                xr[i] = x[i] < lastTexel ? x[i] + 1 : x[i];
            }
            const __m128i fxv = _mm_srli_epi16(sLo, 8);
            const __m128i gxv = _mm_sub_epi16(w256, fxv);
            c = LerpPlanes(Texels8<X>(t0r, x), Texels8<X>(t0r, xr), fxv, gxv);
            if (fy != 0) c = LerpPlanes(c, LerpPlanes(Texels8<X>(t1r, x), Texels8<X>(t1r, xr), fxv, gxv), fyv, gyv);
        } else {
            int64_t x[8];
            for (int i = 0; i < 8; ++i) x[i] = (s[i] + 0x8000) >> 16;
            c = Texels8<X>(t0r, x);
        }
        sh.Store(out, k, c);
    }
    return k;
}

// AddressIndex(i, size, mode) and AddressIndex(i + 1, size, mode) at once: the second
// follows from the first on every mode but the border. mask: size - 1 for a wrap of a
// power-of-two size, else -1.
static D3D_INLINE void AddressPair(int64_t i, int64_t size, DWORD mode, int64_t mask, int64_t& a, int64_t& b) {
    if (static_cast<uint64_t>(i) < static_cast<uint64_t>(size - 1)) {
        a = i, b = i + 1;
        return;
    }
    switch (mode) {
        case D3DTADDRESS_CLAMP:
        case D3DTADDRESS_BORDER:
            a = AddressIndex(i, size, mode), b = AddressIndex(i + 1, size, mode);
            return;
        case D3DTADDRESS_MIRROR: {
            // Tiles alternate in direction; the pair turns at either end of a tile. Within a
            // period either side, the usual case, without a division.
            const int64_t p = 2 * size;
            int64_t m = i;
            if (static_cast<uint64_t>(i + p) >= static_cast<uint64_t>(2 * p)) {
                m = i % p;
                if (m < 0) m += p;
            } else if (m < 0) {
                m += p;
            }
            if (m < size) {
                a = m, b = m + 1 < size ? m + 1 : m;
            } else {
                a = p - 1 - m, b = a > 0 ? a - 1 : 0;
            }
            return;
        }
        default:
            a = mask >= 0 ? (i & mask) : AddressIndex(i, size, mode);
            b = a + 1 < size ? a + 1 : 0;
            return;
    }
}

// The bilinear blend of four pixels from their texel pairs: t01 holds the left texels of
// pixels 0 1 then their right ones, t23 those of pixels 2 3, b01 and b23 the same of the row
// below; sv and tv the 16.16 coordinates in 32-bit lanes. As 16-bit channels of pixels 0 1
// (lo) and 2 3 (hi).
D3D_INLINE void LerpTexelPairs4(__m128i t01, __m128i t23, __m128i b01, __m128i b23, __m128i sv, __m128i tv,
                                __m128i& lo, __m128i& hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c00 = _mm_unpacklo_epi64(t01, t23), c10 = _mm_unpackhi_epi64(t01, t23);
    const __m128i c01 = _mm_unpacklo_epi64(b01, b23), c11 = _mm_unpackhi_epi64(b01, b23);
    __m128i fxlo, fxhi, fylo, fyhi;
    WeightLanes(sv, fxlo, fxhi);
    WeightLanes(tv, fylo, fyhi);
    const __m128i tlo = LerpV1(_mm_unpacklo_epi8(c00, zero), _mm_unpacklo_epi8(c10, zero), fxlo);
    const __m128i thi = LerpV1(_mm_unpackhi_epi8(c00, zero), _mm_unpackhi_epi8(c10, zero), fxhi);
    const __m128i blo = LerpV1(_mm_unpacklo_epi8(c01, zero), _mm_unpacklo_epi8(c11, zero), fxlo);
    const __m128i bhi = LerpV1(_mm_unpackhi_epi8(c01, zero), _mm_unpackhi_epi8(c11, zero), fxhi);
    lo = LerpV1(tlo, blo, fylo);
    hi = LerpV1(thi, bhi, fyhi);
}

// Texture coordinates that move along both axes or leave the texture: texels fetched with
// addressing, one by one as the per-pixel loop does, weights and shading four pixels at a
// time. ROW: the span runs along one texture row (dt == 0), whose rows are addressed once
// (bilinear 32-bit texels go the paired way either way).
// INSIDE: every texel the span reads lies inside the texture, no addressing needed.
// LAST (bilinear 32-bit texels into a 32-bit target, the row holding four pixels from k):
// pixels k..n-1 (one to three) as one four-pixel step written by StoreFirst, the lanes past
// the span reading the texels of its last pixel.
template <FastFormat T, FastFormat X, bool BILINEAR, FastOp OP, FastBlend BLEND, bool ROW, bool INSIDE = false,
          bool LAST = false>
static D3D_INLINE int Run4Sample(uint8_t* out, const TexView& tex, int64_t s0, int64_t t0, int64_t ds, int64_t dt,
                                 uint32_t flat, uint32_t constAlpha, int n, int kStart = 0) {
    static_assert(!LAST || (BILINEAR && X == FF_8888 && T == FF_8888 && !ROW));
    constexpr PixelFormat XP = FormatOf<X>();
    const Shade4<T, OP, BLEND> sh(flat, constAlpha);
    const __m128i zero = sh.zero;
    const __m128i w256 = _mm_set1_epi16(256);
    // FetchTexel with the row already addressed (null: outside a BORDER texture).
    const uint8_t* rowA = nullptr;
    const uint8_t* rowB = nullptr;
    if constexpr (ROW) {
        const int64_t iy = BILINEAR ? (t0 >> 16) : ((t0 + 0x8000) >> 16);
        const int64_t ya = AddressIndex(iy, tex.height, tex.addrV);
        rowA = ya < 0 ? nullptr : tex.bits + ya * tex.pitch;
        if constexpr (BILINEAR) {
            const int64_t yb = AddressIndex(iy + 1, tex.height, tex.addrV);
            rowB = yb < 0 ? nullptr : tex.bits + yb * tex.pitch;
        }
    }
    auto texel = [&](const uint8_t* r, int64_t x) {
        return (!r || x < 0) ? tex.border : Decode<XP>(LoadRaw<XP>(r, static_cast<int>(x)), tex.alphaPixels);
    };
    auto inside = [&](const uint8_t* r, int64_t x) {
        return Decode<XP>(LoadRaw<XP>(r, static_cast<int>(x)), tex.alphaPixels);
    };
    int k = kStart;
    if constexpr (BILINEAR && X == FF_8888) {
        // 32-bit texels: each pixel's two texel pairs, (x, y) (x + 1, y) and (x, y + 1)
        // (x + 1, y + 1), read as two 8-byte loads where the pair lies inside the texture,
        // else texel by texel, each axis addressed once (a wrap of a power-of-two size is a
        // mask, which is what the addressing gives, far outside the texture too).
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const int64_t w = tex.width, h = tex.height;
        const int64_t maskU = tex.addrU == D3DTADDRESS_WRAP && w > 0 && (w & (w - 1)) == 0 ? w - 1 : -1;
        const int64_t maskV = tex.addrV == D3DTADDRESS_WRAP && h > 0 && (h & (h - 1)) == 0 ? h - 1 : -1;
        auto pairs = [&](int64_t x, int64_t y, __m128i& top, __m128i& bottom) D3D_INLINE_LAMBDA {
            if (INSIDE || (static_cast<uint64_t>(x) < static_cast<uint64_t>(w - 1) &&
                           static_cast<uint64_t>(y) < static_cast<uint64_t>(h - 1))) {
                const uint8_t* r = tex.bits + y * tex.pitch + 4 * x;
                top = _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)), opaque);
                bottom = _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + tex.pitch)), opaque);
                return;
            }
            // FetchTexel's addressing of both texels of each axis; off a border the four
            // texels then come from two rows, a pair of a row as one 8-byte load where it
            // lies in order in memory.
            int64_t xa, xb, ya, yb;
            AddressPair(x, w, tex.addrU, maskU, xa, xb);
            AddressPair(y, h, tex.addrV, maskV, ya, yb);
            if ((xa | xb | ya | yb) >= 0) {
                const uint8_t* ra = tex.bits + ya * tex.pitch;
                const uint8_t* rb = tex.bits + yb * tex.pitch;
                auto pairOf = [&](const uint8_t* r) D3D_INLINE_LAMBDA {
                    if (xb == xa + 1) return _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 4 * xa)), opaque);
                    uint32_t a, b;
                    std::memcpy(&a, r + 4 * xa, 4);
                    std::memcpy(&b, r + 4 * xb, 4);
                    return _mm_or_si128(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)),
                                                           _mm_cvtsi32_si128(static_cast<int>(b))),
                                        opaque);
                };
                top = pairOf(ra);
                bottom = pairOf(rb);
                return;
            }
            const uint8_t* ra = ya < 0 ? nullptr : tex.bits + ya * tex.pitch;
            const uint8_t* rb = yb < 0 ? nullptr : tex.bits + yb * tex.pitch;
            auto v = [](uint32_t c) { return _mm_cvtsi32_si128(static_cast<int>(c)); };
            top = _mm_unpacklo_epi32(v(texel(ra, xa)), v(texel(ra, xb)));
            bottom = _mm_unpacklo_epi32(v(texel(rb, xa)), v(texel(rb, xb)));
        };
        // The coordinates step in 32-bit lanes, modulo 2^32: their bits 8..15, the weights,
        // are exact so. Inside the texture, where the 16.16 coordinates fit 32 bits, so are
        // their texel columns and rows.
        const bool laneTexels = INSIDE && w <= 0x10000 && h <= 0x10000;
        const uint32_t dsl = static_cast<uint32_t>(ds), dtl = static_cast<uint32_t>(dt);
        const __m128i sSteps = LaneSteps(dsl), tSteps = LaneSteps(dtl);
        for (; LAST ? k < n : k + 4 <= n; k += 4) {
            const int last = LAST ? std::min(3, n - 1 - k) : 3;
            const __m128i sv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(s0 + ds * k)),
                                             LAST ? LaneSteps(dsl, last) : sSteps);
            const __m128i tv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(t0 + dt * k)),
                                             LAST ? LaneSteps(dtl, last) : tSteps);
            __m128i top[4], bottom[4];
            if (laneTexels) {
                alignas(16) int32_t x[4], y[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(x), _mm_srli_epi32(sv, 16));
                _mm_store_si128(reinterpret_cast<__m128i*>(y), _mm_srli_epi32(tv, 16));
                for (int i = 0; i < 4; ++i) pairs(x[i], y[i], top[i], bottom[i]);
            } else {
                for (int i = 0; i < 4; ++i) {
                    const int j = k + std::min(i, last);
                    pairs((s0 + ds * j) >> 16, (t0 + dt * j) >> 16, top[i], bottom[i]);
                }
            }
            // [left of pixels 0 1, right of pixels 0 1] and the same for pixels 2 3.
            const __m128i t01 = _mm_unpacklo_epi32(top[0], top[1]), t23 = _mm_unpacklo_epi32(top[2], top[3]);
            const __m128i b01 = _mm_unpacklo_epi32(bottom[0], bottom[1]), b23 = _mm_unpacklo_epi32(bottom[2], bottom[3]);
            __m128i lo, hi;
            LerpTexelPairs4(t01, t23, b01, b23, sv, tv, lo, hi);
            if constexpr (LAST)
                sh.StoreFirst(out, k, lo, hi, n - k);
            else
                sh.Store(out, k, lo, hi);
        }
        return LAST ? n : k;
    }
    for (; k + 4 <= n; k += 4) {
        __m128i lo, hi;
        if constexpr (BILINEAR) {
            uint32_t c[4][4];  // per pixel: (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1)
            short fx[4], fy[4];
            // Along a row, four pixels whose texels all lie inside both rows (the two end
            // lanes bound the others) read them without addressing: a spot's or a quad's
            // middle, between the edges that need it.
            bool direct = false;
            if constexpr (ROW) {
                const int64_t xf = (s0 + ds * k) >> 16, xl = (s0 + ds * (k + 3)) >> 16;
                direct = rowA && rowB && std::min(xf, xl) >= 0 && std::max(xf, xl) + 1 < tex.width;
            }
            for (int i = 0; i < 4; ++i) {
                const int64_t s = s0 + ds * (k + i), t = t0 + dt * (k + i);
                const int64_t x = s >> 16, y = t >> 16;
                fx[i] = static_cast<short>((s >> 8) & 0xFF), fy[i] = static_cast<short>((t >> 8) & 0xFF);
                if constexpr (INSIDE) {
                    const uint8_t* r = tex.bits + y * tex.pitch;
                    c[0][i] = inside(r, x), c[1][i] = inside(r, x + 1);
                    c[2][i] = inside(r + tex.pitch, x), c[3][i] = inside(r + tex.pitch, x + 1);
                } else if constexpr (ROW) {
                    if (direct) {
                        c[0][i] = inside(rowA, x), c[1][i] = inside(rowA, x + 1);
                        c[2][i] = inside(rowB, x), c[3][i] = inside(rowB, x + 1);
                        continue;
                    }
                    const int64_t xa = AddressIndex(x, tex.width, tex.addrU);
                    const int64_t xb = AddressIndex(x + 1, tex.width, tex.addrU);
                    c[0][i] = texel(rowA, xa), c[1][i] = texel(rowA, xb);
                    c[2][i] = texel(rowB, xa), c[3][i] = texel(rowB, xb);
                } else {
                    c[0][i] = FetchTexel<XP>(tex, x, y);
                    c[1][i] = FetchTexel<XP>(tex, x + 1, y);
                    c[2][i] = FetchTexel<XP>(tex, x, y + 1);
                    c[3][i] = FetchTexel<XP>(tex, x + 1, y + 1);
                }
            }
            auto v4 = [](const uint32_t* q) {
                return _mm_set_epi32(static_cast<int>(q[3]), static_cast<int>(q[2]), static_cast<int>(q[1]),
                                     static_cast<int>(q[0]));
            };
            const __m128i fxlo = _mm_set_epi16(fx[1], fx[1], fx[1], fx[1], fx[0], fx[0], fx[0], fx[0]);
            const __m128i fxhi = _mm_set_epi16(fx[3], fx[3], fx[3], fx[3], fx[2], fx[2], fx[2], fx[2]);
            const __m128i fylo = _mm_set_epi16(fy[1], fy[1], fy[1], fy[1], fy[0], fy[0], fy[0], fy[0]);
            const __m128i fyhi = _mm_set_epi16(fy[3], fy[3], fy[3], fy[3], fy[2], fy[2], fy[2], fy[2]);
            const __m128i gxlo = _mm_sub_epi16(w256, fxlo), gxhi = _mm_sub_epi16(w256, fxhi);
            const __m128i gylo = _mm_sub_epi16(w256, fylo), gyhi = _mm_sub_epi16(w256, fyhi);
            const __m128i c00 = v4(c[0]), c10 = v4(c[1]), c01 = v4(c[2]), c11 = v4(c[3]);
            __m128i tlo = LerpV(_mm_unpacklo_epi8(c00, zero), _mm_unpacklo_epi8(c10, zero), fxlo, gxlo);
            __m128i thi = LerpV(_mm_unpackhi_epi8(c00, zero), _mm_unpackhi_epi8(c10, zero), fxhi, gxhi);
            __m128i blo = LerpV(_mm_unpacklo_epi8(c01, zero), _mm_unpacklo_epi8(c11, zero), fxlo, gxlo);
            __m128i bhi = LerpV(_mm_unpackhi_epi8(c01, zero), _mm_unpackhi_epi8(c11, zero), fxhi, gxhi);
            lo = LerpV(tlo, blo, fylo, gylo);
            hi = LerpV(thi, bhi, fyhi, gyhi);
        } else {
            uint32_t c[4];
            for (int i = 0; i < 4; ++i) {
                if constexpr (INSIDE)
                    c[i] = inside(tex.bits + ((t0 + dt * (k + i) + 0x8000) >> 16) * tex.pitch,
                                  (s0 + ds * (k + i) + 0x8000) >> 16);
                else if constexpr (ROW)
                    c[i] = texel(rowA, AddressIndex((s0 + ds * (k + i) + 0x8000) >> 16, tex.width, tex.addrU));
                else
                    c[i] = SamplePoint<XP>(tex, s0 + ds * (k + i), t0 + dt * (k + i));
            }
            const __m128i p = _mm_set_epi32(static_cast<int>(c[3]), static_cast<int>(c[2]), static_cast<int>(c[1]),
                                            static_cast<int>(c[0]));
            lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
        }
        sh.Store(out, k, lo, hi);
    }
    return k;
}
// Pixels k..n-1 of a span of a 32-bit texture into a 32-bit target, one at a time, rows
// t0r and t1r read directly, one colour (the end of a span the four-pixel runs left).
template <bool BILINEAR, FastOp OP, FastBlend BLEND>
static D3D_INLINE void Pixels8888(uint32_t* out, const uint32_t* t0r, const uint32_t* t1r, int64_t s0, int64_t ds,
                                  uint32_t fy, int lastTexel, uint32_t flat, uint32_t constAlpha, int k, int n) {
    if (k >= n) return;
    const __m128i diff = _mm_insert_epi16(UnpackV(flat), 255, 3);
    const __m128i av = _mm_set1_epi16(static_cast<short>(constAlpha));
    const __m128i iav = _mm_set1_epi16(static_cast<short>(255 - constAlpha));
    const __m128i fyv = _mm_set1_epi16(static_cast<short>(fy)), gyv = _mm_set1_epi16(static_cast<short>(256 - fy));
    // One texel per pixel with both weights 0: the bilinear result is that texel.
    const bool whole = BILINEAR && fy == 0 && ds == 0x10000 && ((s0 >> 8) & 0xFF) == 0;
    for (; k < n; ++k) {
        const int64_t s = s0 + ds * k;
        __m128i texel;
        if (whole) {
            texel = UnpackV(t0r[s >> 16] | 0xFF000000u);
        } else if constexpr (BILINEAR) {
            const int x = static_cast<int>(s >> 16);
            const int xr = x < lastTexel ? x + 1 : x;
            const short fx = static_cast<short>((s >> 8) & 0xFF);
            const __m128i fxv = _mm_set1_epi16(fx), gxv = _mm_set1_epi16(static_cast<short>(256 - fx));
            __m128i top = LerpV(UnpackV(t0r[x] | 0xFF000000u), UnpackV(t0r[xr] | 0xFF000000u), fxv, gxv);
            __m128i bot = LerpV(UnpackV(t1r[x] | 0xFF000000u), UnpackV(t1r[xr] | 0xFF000000u), fxv, gxv);
            texel = LerpV(top, bot, fyv, gyv);
        } else {
            texel = UnpackV(t0r[(s + 0x8000) >> 16] | 0xFF000000u);
        }
        __m128i c;
        if constexpr (OP == OP_MODULATE)
            c = Div255V(_mm_mullo_epi16(texel, diff));
        else
            c = texel;
        c = _mm_insert_epi16(c, static_cast<int>(constAlpha), 3);
        uint32_t result;
        if constexpr (BLEND == BL_SRCALPHA) {
            __m128i d = UnpackV(out[k] | 0xFF000000u);
            result = PackV(Div255V(_mm_add_epi16(_mm_mullo_epi16(c, av), _mm_mullo_epi16(d, iav))));
        } else if constexpr (BLEND == BL_ONEONE) {
            __m128i d = _mm_cvtsi32_si128(static_cast<int>(out[k] | 0xFF000000u));
            result = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_adds_epu8(_mm_packus_epi16(c, c), d)));
        } else {
            result = PackV(c);
        }
        out[k] = result | 0xFF000000u;
    }
}
#endif

// A span along one texture row (dt == 0) whose texels all lie inside the texture (the
// usual case: axis-aligned quads) reads that row, and the next for bilinear weights, directly:
// r0 and r1 are set, and fy is the vertical weight. Otherwise r0 stays null and every texel
// is addressed.
template <bool BILINEAR>
static D3D_INLINE void DirectRows(const TexView& tex, int64_t s0, int64_t t0, int64_t ds, int64_t dt, int n,
                                  const uint8_t*& r0, const uint8_t*& r1, uint32_t& fy) {
    if (dt != 0 || n <= 0) return;
    const int64_t sEnd = s0 + ds * (n - 1);
    const int64_t sMin = sEnd < s0 ? sEnd : s0, sMax = sEnd < s0 ? s0 : sEnd;
    if constexpr (BILINEAR) {
        const int64_t y0 = t0 >> 16;
        fy = static_cast<uint32_t>((t0 >> 8) & 0xFF);
        const int64_t yLast = fy ? y0 + 1 : y0;
        // The right neighbour is needed only where the weight is not 0.
        const int64_t xHi = (sMax >> 16) + (((sMax >> 8) & 0xFF) ? 1 : 0);
        if (y0 >= 0 && yLast < tex.height && (sMin >> 16) >= 0 && xHi < tex.width) {
            r0 = tex.bits + y0 * tex.pitch;
            r1 = fy ? r0 + tex.pitch : r0;
        }
    } else {
        const int64_t y = (t0 + 0x8000) >> 16;
        if (y >= 0 && y < tex.height && ((sMin + 0x8000) >> 16) >= 0 && ((sMax + 0x8000) >> 16) < tex.width)
            r0 = tex.bits + y * tex.pitch;
    }
}

template <FastFormat TF, FastFormat XF, bool BILINEAR, FastOp OP, FastBlend BLEND>
static void ShadeSpanFast(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    constexpr PixelFormat T = FormatOf<TF>();
    constexpr PixelFormat X = FormatOf<XF>();
    SpanVals sv;
    int64_t s0 = 0, t0 = 0;
    const int64_t ds = p.dst0[0], dt = p.dst0[1];
    // A flat colour needs only the texture coordinates of the span start.
    if (p.flatDiffuse) {
        if constexpr (OP != OP_DIFFUSE) s0 = SpanStartST(p, 0, y, x0), t0 = SpanStartST(p, 1, y, x0);
    } else {
        SpanSetup(p, y, x0, sv);
        s0 = sv.st[0], t0 = sv.st[1];
    }
    uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch;
    const TexView& tex = ctx.stage[0].tex;
    const uint32_t alpha = p.constAlpha << 24;
    const int n = x1 - x0;
    const uint32_t flat = p.flatArgb;

    if constexpr (OP == OP_TEX && !BILINEAR && BLEND == BL_NONE) {
        // Same-size copies: one texel per pixel along the row, no addressing needed.
        if (ds == 0x10000 && dt == 0) {
            int64_t ix = (s0 + 0x8000) >> 16, iy = (t0 + 0x8000) >> 16;
            if (ix >= 0 && ix + n <= tex.width && iy >= 0 && iy < tex.height) {
                const uint8_t* src = tex.bits + iy * tex.pitch;
                int k = 0;
                if constexpr (TF == FF_565 && XF == FF_565) {
                    // Expanding to 8 bits and truncating back gives the same bits.
                    std::memcpy(row + 2 * x0, src + 2 * ix, 2 * static_cast<size_t>(n));
                    return;
                }
#if D3D_HAVE_SSE2
                if constexpr (TF != FF_555 && XF != FF_555) {
                    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
                    for (; k + 4 <= n; k += 4) {
                        const __m128i c = Texels4<XF>(src, ix + k);
                        if constexpr (TF == FF_8888)
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * (x0 + k)), _mm_or_si128(c, opaque));
                        else
                            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 2 * (x0 + k)), Encode565x4(c));
                    }
                }
#endif
                for (; k < n; ++k) {
                    uint32_t c = (Decode<X>(LoadRaw<X>(src, static_cast<int>(ix) + k), false) & 0x00FFFFFFu) | alpha;
                    StoreRaw<T>(row, x0 + k, Encode<T>(c, false));
                }
                return;
            }
        }
    }
    const uint8_t* r0 = nullptr;
    const uint8_t* r1 = nullptr;
    uint32_t fy = 0;
    if constexpr (OP != OP_DIFFUSE) DirectRows<BILINEAR>(tex, s0, t0, ds, dt, n, r0, r1, fy);
    const int lastTexel = tex.width - 1;
    if constexpr (BLEND != BL_NONE) __builtin_prefetch(row + ctx.targetPitch + x0 * PixelFormatBytes(T));
#if D3D_HAVE_SSE2
    // 32-bit texture into a 32-bit target, rows read directly, one colour: in SSE2.
    if constexpr (TF == FF_8888 && XF == FF_8888 && OP != OP_DIFFUSE) {
        if (r0 && p.flatDiffuse) {
            uint32_t* out = reinterpret_cast<uint32_t*>(row) + x0;
            const uint32_t* t0r = reinterpret_cast<const uint32_t*>(r0);
            const uint32_t* t1r = reinterpret_cast<const uint32_t*>(r1);
            int k = 0;
            // One texel step per pixel: the texels of four pixels are consecutive and the
            // weights the same for all, four pixels at a time.
            uint8_t* out8 = row + 4 * x0;
            const Shade4<TF, OP, BLEND> sh(flat, p.constAlpha);
            if (ds == 0x10000)
                k = Run4Step1<TF, XF, BILINEAR, OP, BLEND>(sh, out8, r0, r1, s0, fy, n);
            else
                k = Run4Gather<TF, XF, BILINEAR, OP, BLEND>(sh, out8, r0, r1, s0, ds, fy, lastTexel, n);
            Pixels8888<BILINEAR, OP, BLEND>(out, t0r, t1r, s0, ds, fy, lastTexel, flat, p.constAlpha, k, n);
            return;
        }
    }
#endif
    int kFrom = 0;
#if D3D_HAVE_SSE2
    // The other pairs of the 32-bit and R5G6B5 formats: four-pixel runs, the rest below.
    if constexpr (TF != FF_555 && XF != FF_555 && OP != OP_DIFFUSE) {
        uint8_t* out8 = row + PixelFormatBytes(T) * x0;
        if (!r0 && p.flatDiffuse && dt == 0)
            kFrom = Run4Sample<TF, XF, BILINEAR, OP, BLEND, true>(out8, tex, s0, t0, ds, dt, flat, p.constAlpha, n);
        else if (!r0 && p.flatDiffuse && n > 0) {
            // The texels at the span's two ends bound those of every pixel between.
            const int64_t sEnd = s0 + ds * (n - 1), tEnd = t0 + dt * (n - 1);
            const int64_t round = BILINEAR ? 0 : 0x8000, reach = BILINEAR ? 1 : 0;
            const int64_t xLo = (std::min(s0, sEnd) + round) >> 16, xHi = ((std::max(s0, sEnd) + round) >> 16) + reach;
            const int64_t yLo = (std::min(t0, tEnd) + round) >> 16, yHi = ((std::max(t0, tEnd) + round) >> 16) + reach;
            const bool inside = xLo >= 0 && yLo >= 0 && xHi < tex.width && yHi < tex.height;
            if (inside)
                kFrom = Run4Sample<TF, XF, BILINEAR, OP, BLEND, false, true>(out8, tex, s0, t0, ds, dt, flat,
                                                                             p.constAlpha, n);
            else
                kFrom = Run4Sample<TF, XF, BILINEAR, OP, BLEND, false>(out8, tex, s0, t0, ds, dt, flat, p.constAlpha, n);
            // The last one to three pixels (the whole of many a small triangle's span) as one
            // masked four-pixel step, where the target row holds four pixels from there.
            if constexpr (TF == FF_8888 && XF == FF_8888 && BILINEAR) {
                if (kFrom < n && x0 + kFrom + 4 <= ctx.targetWidth) {
                    if (inside)
                        kFrom = Run4Sample<TF, XF, true, OP, BLEND, false, true, true>(out8, tex, s0, t0, ds, dt, flat,
                                                                                       p.constAlpha, n, kFrom);
                    else
                        kFrom = Run4Sample<TF, XF, true, OP, BLEND, false, false, true>(out8, tex, s0, t0, ds, dt, flat,
                                                                                        p.constAlpha, n, kFrom);
                }
            }
        }
    }
    if constexpr (!(TF == FF_8888 && XF == FF_8888) && TF != FF_555 && XF != FF_555 && OP != OP_DIFFUSE) {
        if (r0 && p.flatDiffuse) {
            uint8_t* out8 = row + PixelFormatBytes(T) * x0;
            // Eight pixels at a time on colour planes, then four.
            const Shade4<TF, OP, BLEND> sh(flat, p.constAlpha);
            if (ds == 0x10000) {
                kFrom = Run8Step1<TF, XF, BILINEAR, OP, BLEND>(out8, r0, r1, s0, fy, flat, p.constAlpha, n);
                kFrom = Run4Step1<TF, XF, BILINEAR, OP, BLEND>(sh, out8, r0, r1, s0, fy, n, kFrom);
            } else {
                kFrom = Run8Gather<TF, XF, BILINEAR, OP, BLEND>(out8, r0, r1, s0, ds, fy, lastTexel, flat,
                                                                p.constAlpha, n);
                kFrom = Run4Gather<TF, XF, BILINEAR, OP, BLEND>(sh, out8, r0, r1, s0, ds, fy, lastTexel, n, kFrom);
            }
        }
    }
#endif
    for (int k = kFrom; k < n; ++k) {
        uint32_t c;
        if constexpr (OP == OP_DIFFUSE) {
            c = p.flatDiffuse ? flat : ArgbAt(sv, 0, k);
            c = (c & 0x00FFFFFFu) | alpha;
        } else {
            const int64_t s = s0 + ds * k;
            uint32_t texel;
            if (r0) {
                if constexpr (BILINEAR) {
                    const int x = static_cast<int>(s >> 16);
                    const uint32_t fx = static_cast<uint32_t>((s >> 8) & 0xFF);
                    const int xr = x < lastTexel ? x + 1 : x;  // weight 0 where clamped
                    uint32_t top = Lerp8(Decode<X>(LoadRaw<X>(r0, x), false), Decode<X>(LoadRaw<X>(r0, xr), false), fx);
                    uint32_t bot = Lerp8(Decode<X>(LoadRaw<X>(r1, x), false), Decode<X>(LoadRaw<X>(r1, xr), false), fx);
                    texel = Lerp8(top, bot, fy);
                } else {
                    texel = Decode<X>(LoadRaw<X>(r0, static_cast<int>((s + 0x8000) >> 16)), false);
                }
            } else {
                const int64_t t = t0 + dt * k;
                texel = BILINEAR ? SampleBilinear<X>(tex, s, t) : SamplePoint<X>(tex, s, t);
            }
            if constexpr (OP == OP_TEX) {
                c = (texel & 0x00FFFFFFu) | alpha;
            } else {
                uint32_t d = p.flatDiffuse ? flat : ArgbAt(sv, 0, k);
                c = ModulateRgb(texel, d, static_cast<int>(p.constAlpha));
            }
        }
        if constexpr (BLEND != BL_NONE) {
            uint32_t dst = Decode<T>(LoadRaw<T>(row, x0 + k), false);
            c = BLEND == BL_SRCALPHA ? BlendSrcAlpha(c, dst) : BlendOneOne(c, dst);
        }
        StoreRaw<T>(row, x0 + k, Encode<T>(c, false));
    }
}

#if D3D_HAVE_SSE2
// ---- Additive sprites: eight pixels without the alpha lane ----
// ONE / ONE into a 32-bit target writes an opaque top whatever the alpha works out to, so
// the bilinear texels of eight pixels are held as three registers of 16-bit channels: blue
// and red of pixels 0..3 (each pixel's two channels in its own 32-bit lane), the same for
// pixels 4..7, and green of all eight (pixel i in the low half of lane i, pixel i + 4 in the
// high half). Lane for lane the arithmetic of LerpPairs8888 and Shade4.
struct AddPlanes {
    __m128i rbLo, rbHi, g;
};

// Blue and red of four 0x??RRGGBB pixels.
D3D_INLINE __m128i BlueRed(__m128i c) { return _mm_and_si128(c, _mm_set1_epi32(0x00FF00FF)); }
// Green of pixels 0..3 (lo) and 4..7 (hi) in that interleaved order. VEX: for the VEX-encoded
// builds only, each half picked by one byte shuffle (the same lanes).
template <bool VEX = false>
D3D_INLINE __m128i Greens(__m128i lo, __m128i hi) {
    if constexpr (VEX) {
        const __m128i pickLo = _mm_set_epi8(-128, -128, -128, 13, -128, -128, -128, 9, -128, -128, -128, 5, -128, -128, -128, 1);
        const __m128i pickHi = _mm_set_epi8(-128, 13, -128, -128, -128, 9, -128, -128, -128, 5, -128, -128, -128, 1, -128, -128);
        __m128i a, b;
        asm("vpshufb %2, %1, %0" : "=x"(a) : "x"(lo), "x"(pickLo));
        asm("vpshufb %2, %1, %0" : "=x"(b) : "x"(hi), "x"(pickHi));
        return _mm_or_si128(a, b);
    }
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi32(lo, 8), _mm_set1_epi32(0xFF)),
                        _mm_and_si128(_mm_slli_epi32(hi, 8), _mm_set1_epi32(0x00FF0000)));
}
// The weight (bits 8..15) of the 16.16 coordinates of four pixels, over both halves of
// each pixel's lane; and the weights of eight pixels in the green order.
D3D_INLINE __m128i WeightBoth(__m128i sv) {
    const __m128i w = _mm_and_si128(_mm_srli_epi32(sv, 8), _mm_set1_epi32(0xFF));
    return _mm_or_si128(w, _mm_slli_epi32(w, 16));
}
D3D_INLINE __m128i WeightGreens(__m128i svLo, __m128i svHi) {
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi32(svLo, 8), _mm_set1_epi32(0xFF)),
                        _mm_and_si128(_mm_slli_epi32(svHi, 8), _mm_set1_epi32(0x00FF0000)));
}

// Stores eight pixels at p; MASKED: the lanes of keepLo (pixels 0..3) and keepHi (4..7) keep
// the pixels there.
template <bool MASKED>
D3D_INLINE void Write8(__m128i* p, __m128i lo, __m128i hi, __m128i keepLo, __m128i keepHi) {
    if constexpr (MASKED) {
        lo = _mm_or_si128(_mm_andnot_si128(keepLo, lo), _mm_and_si128(keepLo, _mm_loadu_si128(p)));
        hi = _mm_or_si128(_mm_andnot_si128(keepHi, hi), _mm_and_si128(keepHi, _mm_loadu_si128(p + 1)));
    }
    _mm_storeu_si128(p, lo);
    _mm_storeu_si128(p + 1, hi);
}

// Eight shaded pixels' colours: the texels' planes times the flat colour where the stage
// modulates, packed into the 32-bit lanes of pixels 0..3 (lo) and 4..7 (hi).
template <FastOp OP>
struct Shade8Colour {
    __m128i diffRb, diffG;
    explicit Shade8Colour(uint32_t flat)
        : diffRb(_mm_set1_epi32(static_cast<int>(flat & 0x00FF00FFu))),
          diffG(_mm_set1_epi16(static_cast<short>(ChG(flat)))) {}
    D3D_INLINE void Pack(AddPlanes c, __m128i& lo, __m128i& hi) const {
        if constexpr (OP == OP_MODULATE) {
            c.rbLo = Div255V(_mm_mullo_epi16(c.rbLo, diffRb));
            c.rbHi = Div255V(_mm_mullo_epi16(c.rbHi, diffRb));
            c.g = Div255V(_mm_mullo_epi16(c.g, diffG));
        }
        const __m128i greenByte = _mm_set1_epi32(0xFF00);
        lo = _mm_or_si128(c.rbLo, _mm_and_si128(_mm_slli_epi32(c.g, 8), greenByte));
        hi = _mm_or_si128(c.rbHi, _mm_and_si128(_mm_srli_epi32(c.g, 8), greenByte));
    }
};

// Eight shaded pixels stored into pixels k..k+7 of a 32-bit target row with an opaque top:
// added to what is there (ADD, additive sprites) or written over it (unblended rectangles,
// Shade4's arithmetic lane for lane). keep: the 32-bit lanes of pixels 0..3 (lo) and 4..7
// (hi) written back as they were read.
template <FastOp OP, bool ADD>
struct Shade8Store : Shade8Colour<OP> {
    static constexpr FastOp kOp = OP;
    static constexpr bool kAdd = ADD;
    using Shade8Colour<OP>::Shade8Colour;
    template <bool MASKED = false>
    D3D_INLINE void Store(uint8_t* row, int k, AddPlanes c, __m128i keepLo = _mm_setzero_si128(),
                          __m128i keepHi = _mm_setzero_si128()) const {
        __m128i lo, hi;
        this->Pack(c, lo, hi);
        __m128i* p = reinterpret_cast<__m128i*>(row + 4 * k);
        if constexpr (ADD) {
            lo = _mm_adds_epu8(lo, _mm_loadu_si128(p));
            hi = _mm_adds_epu8(hi, _mm_loadu_si128(p + 1));
        }
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        Write8<MASKED>(p, _mm_or_si128(lo, opaque), _mm_or_si128(hi, opaque), keepLo, keepHi);
    }
};
template <FastOp OP>
using AddShade8 = Shade8Store<OP, true>;
template <FastOp OP>
using PutShade8 = Shade8Store<OP, false>;

// The bilinear texels of eight pixels of a 32-bit texture row t: x the texel column of each
// pixel (its right neighbour read with it, as one 8-byte load, as LerpPairs8888 reads
// them), f* their weights (WeightBoth, WeightGreens). VEX: for the VEX-encoded builds only,
// the lerps by LerpV1Vex, the weights shifted left by 7 (the same values).
template <bool VEX = false>
D3D_INLINE AddPlanes PairPlanes(const uint8_t* t, const int32_t x[8], __m128i fLo, __m128i fHi, __m128i fG) {
    auto pairs = [&](int i) {  // [left i, right i, left i+1, right i+1]
        const __m128 lo = _mm_castsi128_ps(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + 4 * static_cast<ptrdiff_t>(x[i]))));
        return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(t + 4 * static_cast<ptrdiff_t>(x[i + 1])));
    };
    const __m128 p01 = pairs(0), p23 = pairs(2), p45 = pairs(4), p67 = pairs(6);
    const __m128i lLo = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i rLo = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i lHi = _mm_castps_si128(_mm_shuffle_ps(p45, p67, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i rHi = _mm_castps_si128(_mm_shuffle_ps(p45, p67, _MM_SHUFFLE(3, 1, 3, 1)));
    auto lerp = [](__m128i a, __m128i b, __m128i f) D3D_INLINE_LAMBDA {
        if constexpr (VEX)
            return LerpV1Vex(a, b, f);
        else
            return LerpV1(a, b, f);
    };
    return AddPlanes{lerp(BlueRed(lLo), BlueRed(rLo), fLo), lerp(BlueRed(lHi), BlueRed(rHi), fHi),
                     lerp(Greens<VEX>(lLo, lHi), Greens<VEX>(rLo, rHi), fG)};
}

// Eight pixels from texture rows t0r and t1r (t1r read only where fy is not 0). VEX: as
// PairPlanes (fy itself not shifted).
template <bool VEX = false>
D3D_INLINE AddPlanes RowPlanes(const uint8_t* t0r, const uint8_t* t1r, uint32_t fy, const int32_t x[8], __m128i fLo,
                               __m128i fHi, __m128i fG) {
    AddPlanes c = PairPlanes<VEX>(t0r, x, fLo, fHi, fG);
    if (fy != 0) {
        const AddPlanes b = PairPlanes<VEX>(t1r, x, fLo, fHi, fG);
        if constexpr (VEX) {
            const __m128i fy7 = _mm_set1_epi16(static_cast<short>(fy << 7));
            c = {LerpV1Vex(c.rbLo, b.rbLo, fy7), LerpV1Vex(c.rbHi, b.rbHi, fy7), LerpV1Vex(c.g, b.g, fy7)};
        } else {
            const __m128i fyv = _mm_set1_epi16(static_cast<short>(fy));
            c = {LerpV1(c.rbLo, b.rbLo, fyv), LerpV1(c.rbHi, b.rbHi, fyv), LerpV1(c.g, b.g, fyv)};
        }
    }
    return c;
}

// The bilinear texels of pixels k..k+7 of 32-bit rows t0r and t1r (t1r read only where fy
// is not 0). The loop stops at the first eight whose texels include the last of the row (its
// right neighbour lies past it); returns the pixels done, k plus a multiple of 8.
// LAST: pixels k..n-1 (one to seven) as one masked eight-pixel step, the lanes past the span
// reading the texels of its last pixel (the target row must hold eight pixels from k);
// returns n, or k where a texel is the row's last.
template <FastOp OP, bool LAST = false>
static D3D_INLINE int Run8PairsAdd(const AddShade8<OP>& sh, uint8_t* out, const uint8_t* t0r, const uint8_t* t1r,
                                   int64_t s0, int64_t ds, uint32_t fy, int lastTexel, int n, int k) {
    const uint32_t d = static_cast<uint32_t>(ds);
    // Lane steps from pixel k; past the span's end (LAST) they stay at its last pixel.
    const int m = LAST ? n - 1 - k : 7;
    auto at = [&](int i) { return static_cast<int>(d * static_cast<uint32_t>(i < m ? i : m)); };
    const __m128i stepsLo = _mm_set_epi32(at(3), at(2), at(1), 0), stepsHi = _mm_set_epi32(at(7), at(6), at(5), at(4));
    const __m128i step8 = _mm_set1_epi32(static_cast<int>(8 * d)), last = _mm_set1_epi32(lastTexel);
    const __m128i base = _mm_set1_epi32(static_cast<int>(s0 + ds * k));
    __m128i svLo = _mm_add_epi32(base, stepsLo), svHi = _mm_add_epi32(base, stepsHi);
    for (; LAST ? k < n : k + 8 <= n; k += 8, svLo = _mm_add_epi32(svLo, step8), svHi = _mm_add_epi32(svHi, step8)) {
        const __m128i xLo = _mm_srli_epi32(svLo, 16), xHi = _mm_srli_epi32(svHi, 16);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(xLo, last), _mm_cmpeq_epi32(xHi, last)))) break;
        alignas(16) int32_t x[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(x), xLo);
        _mm_store_si128(reinterpret_cast<__m128i*>(x + 4), xHi);
        const AddPlanes c = RowPlanes(t0r, t1r, fy, x, WeightBoth(svLo), WeightBoth(svHi), WeightGreens(svLo, svHi));
        if constexpr (LAST) {
            const __m128i valid = _mm_set1_epi32(n - 1 - k);
            sh.template Store<true>(out, k, c, _mm_cmpgt_epi32(_mm_set_epi32(3, 2, 1, 0), valid),
                                    _mm_cmpgt_epi32(_mm_set_epi32(7, 6, 5, 4), valid));
            return n;
        } else {
            sh.Store(out, k, c);
        }
    }
    return k;
}
#endif

#if D3D_HAVE_SSE2
// The 16.16 start values of s and t of a span at (x0, y), PlaneStartST's bits: the two planes
// at once, floor(v 65536 + 0.5), where both lie well inside 32 bits (no saturation then).
struct SpanStarts {
    __m128d v, dx, dy;
    double x0, y0;
    SpanStarts(const Plane& s, const Plane& t, double px0, double py0)
        : v(_mm_set_pd(t.v, s.v)), dx(_mm_set_pd(t.dx, s.dx)), dy(_mm_set_pd(t.dy, s.dy)), x0(px0), y0(py0) {}
    // The two starts as the low 32-bit lanes (s, t); false, st untouched, where either lies
    // outside that range. VEX: for the VEX-encoded builds only, the range as one test of the
    // magnitude and the floor by one rounding (the same values).
    template <bool VEX = false>
    D3D_INLINE bool Lanes(int x, int y, __m128i& st) const {
        const __m128d r = _mm_add_pd(
            _mm_mul_pd(_mm_add_pd(_mm_add_pd(v, _mm_mul_pd(dx, _mm_set1_pd(x - x0))), _mm_mul_pd(dy, _mm_set1_pd(y - y0))),
                       _mm_set1_pd(65536.0)),
            _mm_set1_pd(0.5));
        const __m128d limit = _mm_set1_pd(1073741824.0);
        if constexpr (VEX) {
            if (_mm_movemask_pd(_mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), r), limit)) != 3) return false;  // NaN too
            __m128d down;
            asm("vroundpd $9, %1, %0" : "=x"(down) : "x"(r));  // toward -infinity, no inexact signal
            st = _mm_cvttpd_epi32(down);
            return true;
        }
        if (_mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(r, limit), _mm_cmpgt_pd(r, _mm_sub_pd(_mm_setzero_pd(), limit)))) != 3)
            return false;
        const __m128d tr = _mm_cvtepi32_pd(_mm_cvttpd_epi32(r));
        st = _mm_cvttpd_epi32(_mm_sub_pd(tr, _mm_and_pd(_mm_cmpgt_pd(tr, r), _mm_set1_pd(1.0))));
        return true;
    }
    // Lanes, as two integers; false, s and t untouched, where either lies outside that range.
    D3D_INLINE bool Fits(int x, int y, int64_t& s, int64_t& t) const {
        __m128i st;
        if (!Lanes(x, y, st)) return false;
        s = _mm_cvtsi128_si32(st), t = _mm_cvtsi128_si32(_mm_shuffle_epi32(st, 1));
        return true;
    }
    // Any start, by SpanStartST where Fits does not take it.
    D3D_INLINE void At(const Prim& p, int x, int y, int64_t& s, int64_t& t) const {
        if (!Fits(x, y, s, t)) s = SpanStartST(p, 0, y, x), t = SpanStartST(p, 1, y, x);
    }
};

// WeightLanes' weights shifted left by 7, as LerpV1Vex takes them, for code that runs only on
// processors with VEX: byte 1 of each coordinate spread by a byte shuffle into the high bytes
// of its pixel's four 16-bit lanes, then moved down by one bit.
D3D_INLINE void WeightLanes7(__m128i v, __m128i& lo, __m128i& hi) {
    const __m128i pick01 = _mm_set_epi8(5, -128, 5, -128, 5, -128, 5, -128, 1, -128, 1, -128, 1, -128, 1, -128);
    const __m128i pick23 = _mm_set_epi8(13, -128, 13, -128, 13, -128, 13, -128, 9, -128, 9, -128, 9, -128, 9, -128);
    __m128i a, b;
    asm("vpshufb %2, %1, %0" : "=x"(a) : "x"(v), "x"(pick01));
    asm("vpshufb %2, %1, %0" : "=x"(b) : "x"(v), "x"(pick23));
    lo = _mm_srli_epi16(a, 1), hi = _mm_srli_epi16(b, 1);
}

// The bilinear texels of four pixels of a 32-bit texture at the 16.16 coordinates in the
// 32-bit lanes of sv and tv, every texel and its right and lower neighbours inside the
// texture: each pixel's two texel pairs read as two 8-byte loads; as 16-bit channels of
// pixels 0 1 (lo) and 2 3 (hi). The texels' alpha bytes are left as stored, as the warp's
// shading replaces alpha with the prim's constant.
// The texels are found as y (pitch / 4) + x in 16-bit multiply-adds: the texture's columns,
// rows and pitch in texels must lie below 32768, its pitch a whole number of texels.
// PIXELS 2: pixels 0 1 only (lo; hi is left alone), the texels of lanes 2 3 not read.
// VEX: for the VEX-encoded builds only, the lerps by LerpV1Vex (the same values).
template <int PIXELS = 4, bool VEX = false>
D3D_INLINE void Bilinear4Inside(const uint8_t* bits, ptrdiff_t pitch, __m128i sv, __m128i tv, __m128i& lo,
                                __m128i& hi) {
    static_assert(PIXELS == 2 || PIXELS == 4);
    const __m128i xy = _mm_or_si128(_mm_srli_epi32(sv, 16), _mm_and_si128(tv, _mm_set1_epi32(static_cast<int>(0xFFFF0000u))));
    alignas(16) uint32_t texel[4];  // unsigned: widened for free
    _mm_store_si128(reinterpret_cast<__m128i*>(texel),
                    _mm_madd_epi16(xy, _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(pitch / 4) << 16 | 1u))));
    auto at = [&](int i) D3D_INLINE_LAMBDA { return bits + 4 * static_cast<ptrdiff_t>(texel[i]); };
    auto pair = [](const uint8_t* at) D3D_INLINE_LAMBDA {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    };
    // LerpTexelPairs4's arithmetic, each pair of pixels' left and right texels taken straight
    // from the halves of its register.
    const __m128i zero = _mm_setzero_si128();
    __m128i fxlo, fxhi, fylo, fyhi;
    if constexpr (VEX) {
        WeightLanes7(sv, fxlo, fxhi);
        WeightLanes7(tv, fylo, fyhi);
    } else {
        WeightLanes(sv, fxlo, fxhi);
        WeightLanes(tv, fylo, fyhi);
    }
    auto lerp = [](__m128i a, __m128i b, __m128i f) D3D_INLINE_LAMBDA {
        if constexpr (VEX)
            return LerpV1Vex(a, b, f);
        else
            return LerpV1(a, b, f);
    };
    auto across = [&](__m128i pairs, __m128i f) D3D_INLINE_LAMBDA {
        return lerp(_mm_unpacklo_epi8(pairs, zero), _mm_unpackhi_epi8(pairs, zero), f);
    };
    // [left of pixels i i+1, right of pixels i i+1], in the row and the one below.
    auto two = [&](int i, __m128i fx, __m128i fy) D3D_INLINE_LAMBDA {
        const uint8_t *ra = at(i), *rb = at(i + 1);
        const __m128i top = _mm_unpacklo_epi32(pair(ra), pair(rb));
        const __m128i bottom = _mm_unpacklo_epi32(pair(ra + pitch), pair(rb + pitch));
        return lerp(across(top, fx), across(bottom, fx), fy);
    };
    lo = two(0, fxlo, fylo);
    if constexpr (PIXELS == 4) hi = two(2, fxhi, fyhi);
}

// A step's lanes from its first pixel, lane i its last: 0, d, 2 d, 3 d held at lane i.
D3D_INLINE void WarpSteps(int64_t d, __m128i* out) {
    const __m128i all = LaneSteps(static_cast<uint32_t>(d));
    out[0] = _mm_setzero_si128();
    out[1] = _mm_shuffle_epi32(all, _MM_SHUFFLE(1, 1, 1, 0));
    out[2] = _mm_shuffle_epi32(all, _MM_SHUFFLE(2, 2, 1, 0));
    out[3] = all;
}

// The n pixels of a span from out whose 16.16 coordinates s, t (stepping by the lanes of
// WarpSteps) read every texel inside the texture, in 32-bit lanes: the four-pixel steps, the
// last one masked.
template <FastOp OP, FastBlend BLEND, bool VEX = false>
D3D_INLINE void WarpSpanInside(const Shade4<FF_8888, OP, BLEND>& sh, const uint8_t* bits, ptrdiff_t texPitch,
                               uint8_t* out, int64_t s, int64_t t, int64_t ds, int64_t dt, const __m128i* sSteps,
                               const __m128i* tSteps, int n) {
    for (int k = 0; k < n; k += 4) {
        const int last = std::min(3, n - 1 - k);
        const __m128i sv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(s + ds * k)), sSteps[last]);
        const __m128i tv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(t + dt * k)), tSteps[last]);
        __m128i lo, hi;
        if (last == 3) {
            Bilinear4Inside<4, VEX>(bits, texPitch, sv, tv, lo, hi);
            sh.Store(out, k, lo, hi);
        } else {
            if (last < 2)
                Bilinear4Inside<2, VEX>(bits, texPitch, sv, tv, lo, hi), hi = lo;
            else
                Bilinear4Inside<4, VEX>(bits, texPitch, sv, tv, lo, hi);
            sh.StoreFirst(out, k, lo, hi, n - k);
        }
    }
}

// For one span along one axis from its exact 16.16 coordinates, least cLo and greatest cHi:
// whether texel columns cLo >> 16 .. (cHi >> 16) + 1 all lie in one tile of a texture of at
// most 32767 texels, and how that tile then reads as the texture itself (WarpTile). A turned tile's
// first column is left out: a pixel there reads its pair's other texel, of weight 0, past the
// tile's end.
static D3D_INLINE bool SpanTileOf(int64_t cLo, int64_t cHi, int64_t size, DWORD mode, bool& turn, int64_t& shift) {
    const int64_t lo = cLo >> 16, hi = cHi >> 16;
    if (size <= 0 || lo < -(INT64_C(1) << 24) || hi >= (INT64_C(1) << 24)) return false;
    int64_t k = lo / size;
    k -= lo < k * size ? 1 : 0;  // floor
    const int64_t from = k * size;
    if (hi + 1 > from + size - 1) return false;
    if (k != 0 && mode != D3DTADDRESS_WRAP && mode != D3DTADDRESS_MIRROR) return false;
    turn = mode == D3DTADDRESS_MIRROR && (k & 1);
    if (turn && lo == from) return false;
    shift = turn ? (((k + 1) * size - 1) * 65536 + 255) : from * 65536;
    return true;
}

// Where every texel a warped prim reads lies inside one tile of its texture, and how its
// 16.16 coordinates c then read that tile as the texture itself: c - shift (the texture
// itself, or a wrapped tile: moved by whole sizes), or shift - c (a mirrored tile of odd
// index: turned about). Turned, the texel pair of a pixel is read in the other order with the
// complementary weight, which the filter's arithmetic gives exactly (a (256 - f) + b f =
// b (256 - f') + a f' with f' = 256 - f; a weight of 0 stays 0, reading the same texel);
// shift's low 255 make the turned weights the complements.
struct WarpTile {
    bool turnS, turnT;
    int64_t shiftS, shiftT;
};

// Whether the texels of a prim lie inside one tile along both axes of a texture of at most
// 32767 texels each way, at least 1/16 texel from its sides, its coordinates bounded by the
// planes at the corners of its pixel bounds (the fixed-point values of a span drift from them
// by less than 1/32 texel over 4096 pixels); and which tile, as WarpTile says.
static D3D_INLINE bool PrimTileOf(const Prim& p, const TexView& tex, WarpTile& tile) {
    const Plane &sp = p.plane[P_S0], &tp = p.plane[P_T0];
    const __m128d v = _mm_set_pd(tp.v, sp.v), dx = _mm_set_pd(tp.dx, sp.dx), dy = _mm_set_pd(tp.dy, sp.dy);
    const __m128d xa = _mm_mul_pd(dx, _mm_set1_pd(p.xMin - p.x0)), xb = _mm_mul_pd(dx, _mm_set1_pd(p.xMax - p.x0));
    const __m128d ya = _mm_mul_pd(dy, _mm_set1_pd(p.yMin - p.y0)), yb = _mm_mul_pd(dy, _mm_set1_pd(p.yMax - p.y0));
    const __m128d lo = _mm_add_pd(_mm_add_pd(v, _mm_min_pd(xa, xb)), _mm_min_pd(ya, yb));
    const __m128d hi = _mm_add_pd(_mm_add_pd(v, _mm_max_pd(xa, xb)), _mm_max_pd(ya, yb));
    const __m128d limit = _mm_set1_pd(16777216.0);
    const __m128d size = _mm_set_pd(tex.height, tex.width);
    // Within 2^24 texels (NaN is not), so that the tile index fits 32 bits.
    if (_mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(lo, _mm_sub_pd(_mm_setzero_pd(), limit)), _mm_cmplt_pd(hi, limit))) != 3)
        return false;
    const __m128d q = _mm_div_pd(lo, size), tq = _mm_cvtepi32_pd(_mm_cvttpd_epi32(q));
    const __m128d k = _mm_sub_pd(tq, _mm_and_pd(_mm_cmpgt_pd(tq, q), _mm_set1_pd(1.0)));  // floor(lo / size)
    const __m128d from = _mm_mul_pd(k, size), margin = _mm_set1_pd(1.0 / 16);
    const __m128d inside = _mm_and_pd(_mm_cmpge_pd(_mm_sub_pd(lo, from), margin),
                                      _mm_cmple_pd(_mm_sub_pd(hi, from), _mm_sub_pd(_mm_sub_pd(size, _mm_set1_pd(1.0)), margin)));
    if (_mm_movemask_pd(inside) != 3) return false;
    const __m128i kk = _mm_cvttpd_epi32(k);
    auto axis = [](int64_t index, int64_t n, DWORD mode, bool& turn, int64_t& shift) D3D_INLINE_LAMBDA {
        if (index != 0 && mode != D3DTADDRESS_WRAP && mode != D3DTADDRESS_MIRROR) return false;
        turn = mode == D3DTADDRESS_MIRROR && (index & 1);
        shift = turn ? (((index + 1) * n - 1) * 65536 + 255) : index * n * 65536;
        return true;
    };
    return axis(_mm_cvtsi128_si32(kk), tex.width, tex.addrU, tile.turnS, tile.shiftS) &&
           axis(_mm_cvtsi128_si32(_mm_shuffle_epi32(kk, 1)), tex.height, tex.addrV, tile.turnT, tile.shiftT);
}

// Whether each 64-bit lane of a exceeds b's (signed), for code that runs only on processors
// with VEX.
D3D_INLINE __m128i GreaterI64Vex(__m128i a, __m128i b) {
    __m128i r;
    asm("vpcmpgtq %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
}

// WalkRows's spans, in its order. In the VEX build a prim with one lower and one upper sloped
// edge, as the warp's cells are, has the two bounds stepped together in the 64-bit lanes of one
// register, each as StepBound steps it, which leaves the general registers to the spans; other
// prims, and the baseline build, take WalkRows.
template <bool VEX, class Span>
static D3D_INLINE void WarpWalkRows(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo, Span&& span) {
    if constexpr (!VEX) return WalkRows(ctx, p, yFrom, yTo, span);
    const EdgeStep *lower = nullptr, *upper = nullptr;
    int sloped = 0;
    for (int i = 0; i < p.edgeCount; ++i) {
        if (p.edge[i].P == 0) continue;
        ++sloped;
        (p.edge[i].lower ? lower : upper) = &p.edge[i];
    }
    if (sloped != 2 || !lower || !upper) return WalkRows(ctx, p, yFrom, yTo, span);
    int64_t ya = std::max(yFrom, p.yMin), yb = std::min(yTo, p.yMax);
    for (int i = 0; i < p.edgeCount; ++i)  // the horizontal edges limit the rows, as in WalkRows
        if (p.edge[i].P == 0 && !LimitRowsByFlatEdge(p, p.edge[i], ya, yb)) return;
    if (ya > yb) return;
    int64_t lq = lower->q, lr = lower->r, uq = upper->q, ur = upper->r;
    if (const int64_t skip = ya - p.yMin; skip > 0) {
        MoveBoundDown(*lower, skip, lq, lr);
        MoveBoundDown(*upper, skip, uq, ur);
    }
    PrefetchNarrowRows(ctx, p, ya, yb);
    // Lane 0 the lower bound's q + 1 (the first column), lane 1 the upper's (the end). A lane
    // steps by dq + 1 and then by -1 more where the remainder does not carry.
    auto plus1 = [](int64_t v) D3D_INLINE_LAMBDA { return static_cast<int64_t>(static_cast<uint64_t>(v) + 1); };
    __m128i q = _mm_set_epi64x(uq, plus1(lq)), r = _mm_set_epi64x(ur, lr);
    const __m128i dq1 = _mm_set_epi64x(plus1(upper->dq), plus1(lower->dq));
    const __m128i dr = _mm_set_epi64x(upper->dr, lower->dr), P = _mm_set_epi64x(upper->P, lower->P);
    const int64_t vx0 = ctx.vx0, vx1 = ctx.vx1;
    for (int y = static_cast<int>(ya), y1 = static_cast<int>(yb); y <= y1; ++y) {
        const int64_t xs = std::max<int64_t>(vx0, _mm_cvtsi128_si64(q));
        const int64_t xe = std::min<int64_t>(vx1, _mm_cvtsi128_si64(_mm_unpackhi_epi64(q, q)));
        r = _mm_add_epi64(r, dr);
        const __m128i noCarry = GreaterI64Vex(P, r);
        r = _mm_sub_epi64(r, _mm_andnot_si128(noCarry, P));
        q = _mm_add_epi64(_mm_add_epi64(q, dq1), noCarry);
        if (xs < xe) span(y, static_cast<int>(xs), static_cast<int>(xe));
    }
}

// One span of a prim's rows and the low 32 bits of its 16.16 start coordinates (SpanStarts,
// or SpanStartST where that range does not hold them).
struct WarpSpan {
    int y, x0, n;
    int32_t s, t;
};

// Spans of a warped prim every texel of which lies inside one tile (PrimTileOf), read as the
// texture itself: the four-pixel steps, then the last one to three pixels as one masked step.
// Apart from the walk over the prim's edges, so that the shading's constants stay in
// registers. Every span's masked last step lies inside the target row and the prim's bounds
// (ShadeRowsWarp sends the others to ShadeSpanFast).
template <FastOp OP, FastBlend BLEND, bool VEX>
static D3D_INLINE void WarpSpansInTileOf(const DrawCtx& ctx, const Prim& p, const WarpTile& tile,
                                         const WarpSpan* spans, int count) {
    const TexView& tex = ctx.stage[0].tex;
    const uint8_t* const bits = tex.bits;
    const ptrdiff_t texPitch = tex.pitch;
    const int64_t ds = tile.turnS ? -p.dst0[0] : p.dst0[0], dt = tile.turnT ? -p.dst0[1] : p.dst0[1];
    // A span's start moved into the tile, in 32-bit lanes (s, t): (c - shift), negated where
    // turned. The result lies inside the tile, so the low 32 bits of c and shift give it.
    const __m128i shift = _mm_set_epi32(0, 0, static_cast<int>(tile.shiftT), static_cast<int>(tile.shiftS));
    const __m128i turn = _mm_set_epi32(0, 0, tile.turnT ? -1 : 0, tile.turnS ? -1 : 0);
    uint8_t* const target = ctx.target;
    const ptrdiff_t pitch = ctx.targetPitch;
    const Shade4<FF_8888, OP, BLEND> sh(p.flatArgb, p.constAlpha);
    __m128i sSteps[4], tSteps[4];
    WarpSteps(ds, sSteps), WarpSteps(dt, tSteps);
    const __m128i ds4 = _mm_set1_epi32(static_cast<int>(4 * static_cast<uint32_t>(ds)));
    const __m128i dt4 = _mm_set1_epi32(static_cast<int>(4 * static_cast<uint32_t>(dt)));
    for (const WarpSpan* sp = spans; sp < spans + count; ++sp) {
        const int y = sp->y, x0 = sp->x0, n = sp->n;
        __m128i st = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&sp->s));
        st = _mm_sub_epi32(_mm_xor_si128(_mm_sub_epi32(st, shift), turn), turn);
        __m128i sv = _mm_shuffle_epi32(st, 0), tv = _mm_shuffle_epi32(st, _MM_SHUFFLE(1, 1, 1, 1));
        uint8_t* out = target + y * pitch + 4 * static_cast<ptrdiff_t>(x0);
        __m128i lo, hi;
        int k = 0;
        if (n >= 4) {
            sv = _mm_add_epi32(sv, sSteps[3]), tv = _mm_add_epi32(tv, tSteps[3]);
            for (;;) {
                Bilinear4Inside<4, VEX>(bits, texPitch, sv, tv, lo, hi);
                sh.Store(out, k, lo, hi);
                k += 4;
                if (k + 4 > n) break;
                sv = _mm_add_epi32(sv, ds4), tv = _mm_add_epi32(tv, dt4);
            }
            if (k == n) continue;
            sv = _mm_shuffle_epi32(_mm_add_epi32(sv, ds4), 0), tv = _mm_shuffle_epi32(_mm_add_epi32(tv, dt4), 0);
        }
        // The last one to three pixels, the lanes past the span reading its last pixel's texels;
        // one or two of them need only the first pair of lanes.
        const int last = n - 1 - k;
        sv = _mm_add_epi32(sv, sSteps[last]), tv = _mm_add_epi32(tv, tSteps[last]);
        if (last < 2)
            Bilinear4Inside<2, VEX>(bits, texPitch, sv, tv, lo, hi), hi = lo;
        else
            Bilinear4Inside<4, VEX>(bits, texPitch, sv, tv, lo, hi);
        sh.StoreFirst(out, k, lo, hi, n - k);
    }
}
// The warp's loops are compiled twice, as AddGroups is: for the baseline instruction set, and
// in the VEX encoding with the shorter lerp where the processor has it (the same pixels).
template <FastOp OP, FastBlend BLEND>
static __attribute__((noinline)) void WarpSpansInTileSse2(const DrawCtx& ctx, const Prim& p, const WarpTile& tile,
                                                          const WarpSpan* spans, int count) {
    WarpSpansInTileOf<OP, BLEND, false>(ctx, p, tile, spans, count);
}
template <FastOp OP, FastBlend BLEND>
static __attribute__((noinline, target("avx"))) void WarpSpansInTileVex(const DrawCtx& ctx, const Prim& p,
                                                                        const WarpTile& tile, const WarpSpan* spans,
                                                                        int count) {
    WarpSpansInTileOf<OP, BLEND, true>(ctx, p, tile, spans, count);
}

// The rows of a warped prim that crosses a side of a tile: most of its spans still lie inside
// one, and read it as the texture itself, as the in-tile loop does, with the tile found per
// span; the others sample with addressing.
template <FastOp OP, FastBlend BLEND, bool VEX>
static D3D_INLINE void WarpRowsAcrossTilesOf(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo, bool small) {
    constexpr SpanFn span = &ShadeSpanFast<FF_8888, FF_8888, true, OP, BLEND>;
    const TexView& tex = ctx.stage[0].tex;
    const int64_t ds = p.dst0[0], dt = p.dst0[1];
    const uint32_t flat = p.flatArgb, constAlpha = p.constAlpha;
    const int width = ctx.targetWidth;
    const int64_t texW = tex.width, texH = tex.height;
    uint8_t* const target = ctx.target;
    const ptrdiff_t pitch = ctx.targetPitch;
    const SpanStarts starts(p.plane[P_S0], p.plane[P_T0], p.x0, p.y0);
    const Shade4<FF_8888, OP, BLEND> sh(flat, constAlpha);
    __m128i steps[4][4];  // lanes of ds, -ds, dt, -dt
    if (small) WarpSteps(ds, steps[0]), WarpSteps(-ds, steps[1]), WarpSteps(dt, steps[2]), WarpSteps(-dt, steps[3]);
    WarpWalkRows<VEX>(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) D3D_INLINE_LAMBDA {
        const int n = x1 - x0;
        if ((n & 3) && x0 + ((n + 3) & ~3) > width) return span(ctx, p, y, x0, x1);
        int64_t s0, t0;
        starts.At(p, x0, y, s0, t0);
        uint8_t* out = target + y * pitch + 4 * static_cast<ptrdiff_t>(x0);
        // The four-pixel steps, then the last one to three pixels as one masked step.
        auto run = [&]<bool INSIDE>(int64_t s, int64_t t, int64_t dsRun, int64_t dtRun) D3D_INLINE_LAMBDA {
            const int k = Run4Sample<FF_8888, FF_8888, true, OP, BLEND, false, INSIDE>(out, tex, s, t, dsRun, dtRun,
                                                                                      flat, constAlpha, n);
            if (k < n)
                Run4Sample<FF_8888, FF_8888, true, OP, BLEND, false, INSIDE, true>(out, tex, s, t, dsRun, dtRun, flat,
                                                                                   constAlpha, n, k);
        };
        // The texels at the span's two ends bound those of every pixel between. A span inside
        // the texture itself lies in its tile 0.
        const int64_t sEnd = s0 + ds * (n - 1), tEnd = t0 + dt * (n - 1);
        bool turnS = false, turnT = false;
        int64_t shiftS = 0, shiftT = 0;
        if (small && SpanTileOf(std::min(s0, sEnd), std::max(s0, sEnd), texW, tex.addrU, turnS, shiftS) &&
            SpanTileOf(std::min(t0, tEnd), std::max(t0, tEnd), texH, tex.addrV, turnT, shiftT)) {
            const int64_t s = turnS ? shiftS - s0 : s0 - shiftS, t = turnT ? shiftT - t0 : t0 - shiftT;
            return WarpSpanInside<OP, BLEND, VEX>(sh, tex.bits, tex.pitch, out, s, t, turnS ? -ds : ds,
                                                  turnT ? -dt : dt, steps[turnS ? 1 : 0], steps[turnT ? 3 : 2], n);
        }
        const bool in = (std::min(s0, sEnd) >> 16) >= 0 && (std::min(t0, tEnd) >> 16) >= 0 &&
                        (std::max(s0, sEnd) >> 16) + 1 < texW && (std::max(t0, tEnd) >> 16) + 1 < texH;
        if (in) return run.template operator()<true>(s0, t0, ds, dt);
        run.template operator()<false>(s0, t0, ds, dt);
    });
}
template <FastOp OP, FastBlend BLEND>
static __attribute__((noinline)) void WarpRowsAcrossTilesSse2(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo,
                                                              bool small) {
    WarpRowsAcrossTilesOf<OP, BLEND, false>(ctx, p, yFrom, yTo, small);
}
template <FastOp OP, FastBlend BLEND>
static __attribute__((noinline, target("avx"))) void WarpRowsAcrossTilesVex(const DrawCtx& ctx, const Prim& p,
                                                                            int yFrom, int yTo, bool small) {
    WarpRowsAcrossTilesOf<OP, BLEND, true>(ctx, p, yFrom, yTo, small);
}

// The rows of a prim of one colour whose texture coordinates move along both axes (dt != 0:
// the cells of a warped grid), bilinear 32-bit texels into a 32-bit target: ShadeSpanFast's
// work for such spans without a call and a set-up per span. When every texel the prim reads
// lies inside one tile of the texture its spans, gathered first, read the texture directly,
// with no test of their ends.
template <FastOp OP, FastBlend BLEND, bool VEX>
static D3D_INLINE void ShadeRowsWarpOf(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    const TexView& tex = ctx.stage[0].tex;
    const bool small = tex.width > 0 && tex.height > 0 && tex.width <= 0x7FFF && tex.height <= 0x7FFF &&
                       tex.pitch % 4 == 0 && tex.pitch / 4 <= 0x7FFF;
    WarpTile tile;
    if (!(small && p.xMax - p.xMin < 4096 && std::fabs(p.plane[P_S0].dx) < 65536.0 &&
          std::fabs(p.plane[P_T0].dx) < 65536.0 && PrimTileOf(p, tex, tile)))
        return VEX ? WarpRowsAcrossTilesVex<OP, BLEND>(ctx, p, yFrom, yTo, small)
                   : WarpRowsAcrossTilesSse2<OP, BLEND>(ctx, p, yFrom, yTo, small);
    constexpr auto inTile = VEX ? &WarpSpansInTileVex<OP, BLEND> : &WarpSpansInTileSse2<OP, BLEND>;
    constexpr int CHUNK = 64;
    WarpSpan spans[CHUNK];
    int count = 0;
    // The starts are found here, where the walk leaves the planes' constants in registers.
    // Spans whose masked last step would pass the end of the target row, or that leave the
    // prim's bounds, go to ShadeSpanFast at once (rows apart: the order does not matter).
    const SpanStarts starts(p.plane[P_S0], p.plane[P_T0], p.x0, p.y0);
    // A span inside the bounds ends at most at xMax + 1, its masked step at xMax + 4: only a
    // prim that near the end of the row needs the row's end tested.
    const int width = ctx.targetWidth, xMin = p.xMin, xEnd = p.xMax + 1;
    const bool nearEnd = p.xMax + 4 > width;
    WarpWalkRows<VEX>(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) D3D_INLINE_LAMBDA {
        const int n = x1 - x0;
        if (x0 < xMin || x1 > xEnd || (nearEnd && (n & 3) && x0 + ((n + 3) & ~3) > width))
            return ShadeSpanFast<FF_8888, FF_8888, true, OP, BLEND>(ctx, p, y, x0, x1);
        WarpSpan& sp = spans[count++];
        sp.y = y, sp.x0 = x0, sp.n = n;
        __m128i st;
        if (starts.Lanes<VEX>(x0, y, st)) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&sp.s), st);
        } else {
            sp.s = static_cast<int32_t>(SpanStartST(p, 0, y, x0));
            sp.t = static_cast<int32_t>(SpanStartST(p, 1, y, x0));
        }
        if (count == CHUNK) inTile(ctx, p, tile, spans, count), count = 0;
    });
    if (count > 0) inTile(ctx, p, tile, spans, count);
}
// The walk and the gathering of the spans compiled twice too, with the loops of their build.
template <FastOp OP, FastBlend BLEND>
static __attribute__((noinline)) void ShadeRowsWarpSse2(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    ShadeRowsWarpOf<OP, BLEND, false>(ctx, p, yFrom, yTo);
}
template <FastOp OP, FastBlend BLEND>
static __attribute__((noinline, target("avx"))) void ShadeRowsWarpVex(const DrawCtx& ctx, const Prim& p, int yFrom,
                                                                      int yTo) {
    ShadeRowsWarpOf<OP, BLEND, true>(ctx, p, yFrom, yTo);
}
template <FastOp OP, FastBlend BLEND>
static D3D_INLINE void ShadeRowsWarp(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    // Modulating by white leaves every texel as it is (255 c / 255 is c exactly): the warps'
    // cells, white, take the loops without the multiply.
    if constexpr (OP == OP_MODULATE)
        if ((p.flatArgb & 0x00FFFFFFu) == 0x00FFFFFFu) return ShadeRowsWarp<OP_TEX, BLEND>(ctx, p, yFrom, yTo);
    if (kVexLoops)
        ShadeRowsWarpVex<OP, BLEND>(ctx, p, yFrom, yTo);
    else
        ShadeRowsWarpSse2<OP, BLEND>(ctx, p, yFrom, yTo);
}

// A blend reads the target: the 32-bit target row three below y, where the prim reaches it,
// is asked for, all n pixels from x0 (a narrow prim's rows were asked for at its ends only,
// and all at once).
static D3D_INLINE void PrefetchRowAhead(uint8_t* target, ptrdiff_t pitch, int y, int yMax, int x0, int n) {
    if (y + 3 > yMax) return;
    const uint8_t* ahead = target + (y + 3) * pitch + 4 * static_cast<ptrdiff_t>(x0);
    for (int b = 0; b < 4 * n; b += 64) __builtin_prefetch(ahead + b, 1);
    __builtin_prefetch(ahead + 4 * n - 4, 1);
}

// The rows of a prim of one colour whose rows each read one texture row (dt == 0), a 32-bit
// or R5G6B5 texture into a 32-bit target: ShadeSpanFast's work for such spans without a call
// per span, and the last one to three pixels of a span as one masked four-pixel step. Spans
// whose texels are not all inside the texture, and other prims, go to ShadeSpanFast; so do
// long spans of an R5G6B5 texture (eight pixels at a time there) and those whose masked step
// would pass the end of the target row.
template <FastFormat TF, FastFormat XF, bool BILINEAR, FastOp OP, FastBlend BLEND>
static void ShadeRowsFast(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    static_assert(TF == FF_8888 && (XF == FF_8888 || XF == FF_565) && OP != OP_DIFFUSE);
    constexpr SpanFn span = &ShadeSpanFast<TF, XF, BILINEAR, OP, BLEND>;
    // Additive sprites keep their spans: measured slower in the warp loop.
    if constexpr (XF == FF_8888 && BILINEAR && BLEND != BL_ONEONE)
        if (p.flatDiffuse && p.dst0[1] != 0) return ShadeRowsWarp<OP, BLEND>(ctx, p, yFrom, yTo);
    if (!p.flatDiffuse || p.dst0[1] != 0) {
        WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) { span(ctx, p, y, x0, x1); });
        return;
    }
    // Locals: the stores below may alias anything, which would reload fields every span.
    const TexView& tex = ctx.stage[0].tex;
    const Plane sPlane = p.plane[P_S0], tPlane = p.plane[P_T0];
    const double px0 = p.x0, py0 = p.y0;
    const int64_t ds = p.dst0[0];
    const uint32_t flat = p.flatArgb, constAlpha = p.constAlpha;
    const int lastTexel = tex.width - 1, width = ctx.targetWidth;
    uint8_t* const target = ctx.target;
    const ptrdiff_t pitch = ctx.targetPitch;
    const Shade4<TF, OP, BLEND> sh(flat, constAlpha);
    const __m128d stV = _mm_set_pd(tPlane.v, sPlane.v), stDx = _mm_set_pd(tPlane.dx, sPlane.dx);
    const __m128d stDy = _mm_set_pd(tPlane.dy, sPlane.dy), scale = _mm_set1_pd(65536.0), half = _mm_set1_pd(0.5);
    // Point sampling: when the texel coordinates at the corners of the prim's pixel bounds
    // are all at least a texel inside the texture (far more than the fixed-point steps drift
    // along a row of up to 4096 pixels), every span reads inside it and needs no check.
    bool inside = false;
    if constexpr (!BILINEAR) {
        if (p.xMax - p.xMin < 4096) {
            double sLo = HUGE_VAL, sHi = -HUGE_VAL, tLo = HUGE_VAL, tHi = -HUGE_VAL;
            for (int c = 0; c < 4; ++c) {
                const double ox = (c & 1 ? p.xMax : p.xMin) - px0, oy = (c & 2 ? p.yMax : p.yMin) - py0;
                const double sv = PlaneValue(sPlane, ox, oy), tv = PlaneValue(tPlane, ox, oy);
                sLo = std::min(sLo, sv), sHi = std::max(sHi, sv), tLo = std::min(tLo, tv), tHi = std::max(tHi, tv);
            }
            inside = sLo >= 0.5 && sHi <= tex.width - 2.0 && tLo >= 0.5 && tHi <= tex.height - 2.0;
            // A small prim's texture rows, like its target rows, are asked for before the
            // first span, so that their misses overlap.
            if (inside) {
                const int rowLo = static_cast<int>(tLo + 0.5), rowHi = static_cast<int>(tHi + 0.5);
                const int colLo = static_cast<int>(sLo + 0.5), colHi = static_cast<int>(sHi + 0.5);
                if (rowHi - rowLo < 64 && colHi - colLo < 64) {
                    for (int r = rowLo; r <= rowHi; ++r) {
                        const uint8_t* texRow = tex.bits + static_cast<ptrdiff_t>(r) * tex.pitch;
                        constexpr int texelBytes = PixelFormatBytes(FormatOf<XF>());
                        __builtin_prefetch(texRow + texelBytes * colLo);
                        __builtin_prefetch(texRow + texelBytes * colHi);
                    }
                }
            }
        }
    }
    WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) D3D_INLINE_LAMBDA {
        const int n = x1 - x0;
        if constexpr (BLEND != BL_NONE) PrefetchRowAhead(target, pitch, y, p.yMax, x0, n);
        if constexpr (XF != FF_8888) {
            if (n >= 16 || ((n & 3) && x0 + ((n + 3) & ~3) > width)) {
                span(ctx, p, y, x0, x1);
                return;
            }
        }
        const uint8_t* r0 = nullptr;
        const uint8_t* r1 = nullptr;
        uint32_t fy = 0;
        int64_t s0;
        if (inside) {
            // PlaneStartST for s and t at once: inside the texture both are positive (the
            // truncation is the floor) and small (no saturation; they fit 32 bits).
            const __m128d ox = _mm_set1_pd(x0 - px0), oy = _mm_set1_pd(y - py0);
            const __m128d r = _mm_add_pd(
                _mm_mul_pd(_mm_add_pd(_mm_add_pd(stV, _mm_mul_pd(stDx, ox)), _mm_mul_pd(stDy, oy)), scale), half);
            const __m128i st = _mm_cvttpd_epi32(r);
            s0 = _mm_cvtsi128_si32(st);
            r0 = r1 = tex.bits + ((_mm_cvtsi128_si32(_mm_shuffle_epi32(st, 1)) + 0x8000) >> 16) * tex.pitch;
        } else {
            s0 = PlaneStartST(sPlane, x0 - px0, y - py0);
            DirectRows<BILINEAR>(tex, s0, PlaneStartST(tPlane, x0 - px0, y - py0), ds, 0, n, r0, r1, fy);
            if (!r0) {
                span(ctx, p, y, x0, x1);
                return;
            }
        }
        uint8_t* out = target + y * pitch + 4 * static_cast<ptrdiff_t>(x0);
        const int k = ds == 0x10000 ? Run4Step1<TF, XF, BILINEAR, OP, BLEND>(sh, out, r0, r1, s0, fy, n)
                                    : Run4Gather<TF, XF, BILINEAR, OP, BLEND>(sh, out, r0, r1, s0, ds, fy, lastTexel, n);
        if (k == n) return;
        if (XF != FF_8888 || x0 + k + 4 <= width)
            Run4Gather<TF, XF, BILINEAR, OP, BLEND, true>(sh, out, r0, r1, s0, ds, fy, lastTexel, n, k);
        else if constexpr (XF == FF_8888)
            Pixels8888<BILINEAR, OP, BLEND>(reinterpret_cast<uint32_t*>(out), reinterpret_cast<const uint32_t*>(r0),
                                            reinterpret_cast<const uint32_t*>(r1), s0, ds, fy, lastTexel, flat,
                                            constAlpha, k, n);
    });
}

// One pixel of an additive bilinear span reading texels xl and xr of rows t0r and t1r with
// weights fx and fy: Pixels8888's arithmetic.
template <FastOp OP>
static D3D_INLINE void AddPixelAt(uint32_t* out, const uint32_t* t0r, const uint32_t* t1r, int64_t xl, int64_t xr,
                                  uint32_t fx, uint32_t fy, uint32_t flat) {
    const __m128i diff = _mm_insert_epi16(UnpackV(flat), 255, 3);
    const __m128i fyv = _mm_set1_epi16(static_cast<short>(fy)), gyv = _mm_set1_epi16(static_cast<short>(256 - fy));
    const __m128i fxv = _mm_set1_epi16(static_cast<short>(fx)), gxv = _mm_set1_epi16(static_cast<short>(256 - fx));
    const __m128i top = LerpV(UnpackV(t0r[xl] | 0xFF000000u), UnpackV(t0r[xr] | 0xFF000000u), fxv, gxv);
    const __m128i bot = LerpV(UnpackV(t1r[xl] | 0xFF000000u), UnpackV(t1r[xr] | 0xFF000000u), fxv, gxv);
    __m128i c = LerpV(top, bot, fyv, gyv);
    if constexpr (OP == OP_MODULATE) c = Div255V(_mm_mullo_epi16(c, diff));
    const __m128i d = _mm_cvtsi32_si128(static_cast<int>(*out | 0xFF000000u));
    *out = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_adds_epu8(_mm_packus_epi16(c, c), d))) | 0xFF000000u;
}

// Pixels k..n-1 of an additive bilinear span that all read the texture's last column, its
// neighbour being column `right` (as the texture's addressing gives it): Pixels8888's
// arithmetic with that neighbour. LEFT: pixels that all read the column left of the first
// one (texel -1, there column `right`) and the first one.
template <FastOp OP, bool LEFT = false>
static D3D_INLINE void EdgePixelsAdd(uint32_t* out, const uint32_t* t0r, const uint32_t* t1r, int64_t s0, int64_t ds,
                                     uint32_t fy, int64_t right, uint32_t flat, int k, int n) {
    for (; k < n; ++k) {
        const int64_t s = s0 + ds * k;
        AddPixelAt<OP>(out + k, t0r, t1r, LEFT ? right : s >> 16, LEFT ? 0 : right, static_cast<uint32_t>((s >> 8) & 0xFF),
                       fy, flat);
    }
}

// The columns of an additive sprite's spans: a rectangle's rows all start at one column
// with one texture coordinate, so where they run from the texture and how, and the texel
// columns and weights of each eight pixels, are worked out once for all of them. Spans of a
// start column, length and coordinate that differ from the last ones' are worked out afresh.
struct AddColumns {
    static constexpr int MAX_GROUPS = 16;  // spans of up to 128 pixels; longer ones are stepped as they go
    int x0 = 0, n = -1;
    int64_t s0 = 0;
    // The whole span by the span loop; or pixels [0, k) by it, [k, end) here and [end, n) by
    // EdgePixelsAdd.
    bool spanLoop = false;
    int k = 0, end = 0;
    // Pixels [k, done) as `groups` eight-pixel steps, the last one masked where `masked`
    // (its lanes past `done` reading the texels of pixel done - 1); the rest, [done, end), by
    // the four-pixel steps.
    int groups = 0, done = 0;
    bool masked = false, stepped = false;  // stepped: the span is too long for the table
    __m128i keepLo, keepHi;  // the masked step's lanes left as they are
    struct Group {
        __m128i fLo, fHi, fG;
        alignas(16) int32_t x[8];
    };
    Group group[MAX_GROUPS];

    bool Same(int x0_, int n_, int64_t s0_) const { return n_ == n && x0_ == x0 && s0_ == s0; }

    // Where a span's texels lie: a sprite's first pixels often read left of the texture, its
    // last ones its last column and the one past it (`right`, as the texture's addressing
    // gives it; -1 the border).
    void Split(int64_t ds, int lastTexel, int64_t right) {
        const int64_t sEnd = s0 + ds * (n - 1);
        const int64_t sMin = std::min(s0, sEnd), sMax = std::max(s0, sEnd);
        const int64_t xHi = (sMax >> 16) + (((sMax >> 8) & 0xFF) ? 1 : 0);
        spanLoop = false, k = 0, end = n;
        if (sMin < 0 || xHi > lastTexel) {
            if (ds <= 0 || ds == 0x10000 || (sMax >> 16) > lastTexel || lastTexel == 0) {
                spanLoop = true;
                return;
            }
            if (xHi > lastTexel) {
                const int64_t from = static_cast<int64_t>(lastTexel) << 16;  // the first coordinate of that column
                end = static_cast<int>(std::clamp<int64_t>(from > s0 ? (from - s0 + ds - 1) / ds : 0, 0, n));
                if (right < 0) {
                    spanLoop = true;
                    return;
                }
            }
            if (sMin < 0) k = static_cast<int>(std::min<int64_t>((-s0 + ds - 1) / ds, end));
        }
    }

    // The eight-pixel steps of [k, end): whole ones while no texel is the row's last, then
    // a masked one for the last one to seven pixels where the target row holds eight from
    // there (`room`: pixels from x0 to the row's end). vex: the weights as the VEX build of
    // the steps takes them (shifted left by 7).
    void Steps(int64_t ds, int lastTexel, int room, bool vex) {
        groups = 0, done = k, masked = false;
        stepped = end - k > 8 * MAX_GROUPS;
        if (stepped || ds == 0x10000) return;
        // From k on the coordinates lie inside the texture: they fit 32-bit lanes where it
        // is narrower than 32768 texels; a wider one's spans go to the span loop.
        if (lastTexel >= 0x7FFF) {
            spanLoop = true;
            return;
        }
        const uint32_t d = static_cast<uint32_t>(ds);
        const __m128i last = _mm_set1_epi32(lastTexel);
        auto fill = [&](int from, int count) {
            // Lanes past count repeat the last pixel.
            auto at = [&](int i) { return static_cast<int>(d * static_cast<uint32_t>(i < count ? i : count - 1)); };
            const __m128i base = _mm_set1_epi32(static_cast<int>(s0 + ds * from));
            const __m128i svLo = _mm_add_epi32(base, _mm_set_epi32(at(3), at(2), at(1), 0));
            const __m128i svHi = _mm_add_epi32(base, _mm_set_epi32(at(7), at(6), at(5), at(4)));
            const __m128i xLo = _mm_srli_epi32(svLo, 16), xHi = _mm_srli_epi32(svHi, 16);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(xLo, last), _mm_cmpeq_epi32(xHi, last)))) return false;
            Group& g = group[groups];
            _mm_store_si128(reinterpret_cast<__m128i*>(g.x), xLo);
            _mm_store_si128(reinterpret_cast<__m128i*>(g.x + 4), xHi);
            g.fLo = WeightBoth(svLo), g.fHi = WeightBoth(svHi), g.fG = WeightGreens(svLo, svHi);
            if (vex) g.fLo = _mm_slli_epi16(g.fLo, 7), g.fHi = _mm_slli_epi16(g.fHi, 7), g.fG = _mm_slli_epi16(g.fG, 7);
            ++groups;
            return true;
        };
        while (done + 8 <= end && fill(done, 8)) done += 8;
        const int rest = end - done;
        if (done + 8 > end && rest > 0 && done + 8 <= room && fill(done, rest)) {
            const __m128i valid = _mm_set1_epi32(rest - 1);
            keepLo = _mm_cmpgt_epi32(_mm_set_epi32(3, 2, 1, 0), valid);
            keepHi = _mm_cmpgt_epi32(_mm_set_epi32(7, 6, 5, 4), valid);
            masked = true;
            done = end;
        }
    }
};

// The eight-pixel steps of a span worked out by AddColumns, from the span's pixel k (out).
// VEX: the VEX build, its table's weights made for it (AddColumns::Steps).
template <class Shade8, bool TWO_ROWS, bool VEX = false>
static D3D_INLINE void AddGroupsOf(const Shade8& sh, uint8_t* out, const uint8_t* r0, const uint8_t* r1, uint32_t fy,
                                   const AddColumns& cols) {
    const int whole = cols.groups - (cols.masked ? 1 : 0);
    const uint32_t f = TWO_ROWS ? fy : 0;
    for (int g = 0; g < whole; ++g) {
        const AddColumns::Group& c = cols.group[g];
        sh.Store(out, 8 * g, RowPlanes<VEX>(r0, r1, f, c.x, c.fLo, c.fHi, c.fG));
    }
    if (cols.masked) {
        const AddColumns::Group& c = cols.group[whole];
        sh.template Store<true>(out, 8 * whole, RowPlanes<VEX>(r0, r1, f, c.x, c.fLo, c.fHi, c.fG), cols.keepLo,
                                cols.keepHi);
    }
}
// The eight-pixel steps of a row, compiled twice: for the baseline instruction set, and in
// the three-operand (VEX) encoding for processors that have it, which spares the loop its
// register copies. The same operations in both, so the same pixels.
template <class Shade8>
static __attribute__((noinline)) void AddGroupsSse2(const Shade8& sh, uint8_t* out, const uint8_t* r0,
                                                    const uint8_t* r1, uint32_t fy, const AddColumns& cols) {
    if (fy != 0)
        AddGroupsOf<Shade8, true>(sh, out, r0, r1, fy, cols);
    else
        AddGroupsOf<Shade8, false>(sh, out, r0, r1, fy, cols);
}
template <class Shade8>
static __attribute__((noinline, target("avx"))) void AddGroupsVex(const Shade8& sh, uint8_t* out, const uint8_t* r0,
                                                                  const uint8_t* r1, uint32_t fy,
                                                                  const AddColumns& cols) {
    if (fy != 0)
        AddGroupsOf<Shade8, true, true>(sh, out, r0, r1, fy, cols);
    else
        AddGroupsOf<Shade8, false, true>(sh, out, r0, r1, fy, cols);
}

// ---- Additive sprites: sixteen pixels in 256-bit registers ----
// Two eight-pixel steps of AddGroupsVex side by side, one in each 128-bit half of the
// registers (AVX2 works on the halves apart): the same table, the same lanes and the same
// operations, so the same pixels. Runs where the eight-pixel AVX2 loops do (Avx2Loops).
#define D3D_AVX2 inline __attribute__((always_inline, target("avx2")))

// The registers of AddPlanes for the pixels of groups a (low halves) and b (high halves).
struct AddPlanes16 {
    __m256i rbLo, rbHi, g;
};
D3D_AVX2 __m256i Both(__m128i a, __m128i b) { return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1); }
D3D_AVX2 __m256i LerpV1Avx2(__m256i a, __m256i b, __m256i f7) {
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), f7));
}
// Greens<true> in each half.
D3D_AVX2 __m256i Greens16(__m256i lo, __m256i hi) {
    const __m256i pickLo = _mm256_setr_epi8(1, -128, -128, -128, 5, -128, -128, -128, 9, -128, -128, -128, 13, -128, -128,
                                            -128, 1, -128, -128, -128, 5, -128, -128, -128, 9, -128, -128, -128, 13, -128,
                                            -128, -128);
    const __m256i pickHi = _mm256_setr_epi8(-128, -128, 1, -128, -128, -128, 5, -128, -128, -128, 9, -128, -128, -128, 13,
                                            -128, -128, -128, 1, -128, -128, -128, 5, -128, -128, -128, 9, -128, -128,
                                            -128, 13, -128);
    return _mm256_or_si256(_mm256_shuffle_epi8(lo, pickLo), _mm256_shuffle_epi8(hi, pickHi));
}
// Div255V of x m.
D3D_AVX2 __m256i Times255(__m256i x, __m256i m) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(x, m), _mm256_set1_epi16(128)),
                              _mm256_set1_epi16(257));
}
// [left i, right i, left i+1, right i+1] of the texel columns xa (low half) and xb (high
// half) of row t, as PairPlanes reads them.
D3D_AVX2 __m256 Pairs16(const uint8_t* t, const int32_t* xa, const int32_t* xb, int i) {
    auto half = [t, i](const int32_t* x) {
        const __m128 lo = _mm_castsi128_ps(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + 4 * static_cast<ptrdiff_t>(x[i]))));
        return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(t + 4 * static_cast<ptrdiff_t>(x[i + 1])));
    };
    return _mm256_insertf128_ps(_mm256_castps128_ps256(half(xa)), half(xb), 1);
}
// PairPlanes<true> of the texel columns xa (low halves) and xb (high halves) of row t.
D3D_AVX2 AddPlanes16 PairPlanes16(const uint8_t* t, const int32_t xa[8], const int32_t xb[8], __m256i fLo, __m256i fHi,
                                  __m256i fG) {
    const __m256 p01 = Pairs16(t, xa, xb, 0), p23 = Pairs16(t, xa, xb, 2), p45 = Pairs16(t, xa, xb, 4),
                 p67 = Pairs16(t, xa, xb, 6);
    const __m256i lLo = _mm256_castps_si256(_mm256_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i rLo = _mm256_castps_si256(_mm256_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i lHi = _mm256_castps_si256(_mm256_shuffle_ps(p45, p67, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i rHi = _mm256_castps_si256(_mm256_shuffle_ps(p45, p67, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i blueRed = _mm256_set1_epi32(0x00FF00FF);
    return AddPlanes16{LerpV1Avx2(_mm256_and_si256(lLo, blueRed), _mm256_and_si256(rLo, blueRed), fLo),
                       LerpV1Avx2(_mm256_and_si256(lHi, blueRed), _mm256_and_si256(rHi, blueRed), fHi),
                       LerpV1Avx2(Greens16(lLo, lHi), Greens16(rLo, rHi), fG)};
}
// Groups a and b of a table (AddColumns) from rows r0 and r1 (TWO_ROWS: r1 read, fy7 its
// weight shifted left by 7), shaded and stored as Shade8Store<OP, ADD> would store a then b
// at out; MASKED: b's lanes of keep (pixels 8..15) written back as they were read.
template <FastOp OP, bool ADD, bool TWO_ROWS, bool MASKED>
D3D_AVX2 void Store16(uint8_t* out, const uint8_t* r0, const uint8_t* r1, __m256i fy7, __m256i diffRb, __m256i diffG,
                      const AddColumns::Group& a, const AddColumns::Group& b, __m256i keep) {
    const __m256i fLo = Both(a.fLo, b.fLo), fHi = Both(a.fHi, b.fHi), fG = Both(a.fG, b.fG);
    AddPlanes16 c = PairPlanes16(r0, a.x, b.x, fLo, fHi, fG);
    if constexpr (TWO_ROWS) {
        const AddPlanes16 d = PairPlanes16(r1, a.x, b.x, fLo, fHi, fG);
        c = {LerpV1Avx2(c.rbLo, d.rbLo, fy7), LerpV1Avx2(c.rbHi, d.rbHi, fy7), LerpV1Avx2(c.g, d.g, fy7)};
    }
    if constexpr (OP == OP_MODULATE)
        c.rbLo = Times255(c.rbLo, diffRb), c.rbHi = Times255(c.rbHi, diffRb), c.g = Times255(c.g, diffG);
    const __m256i greenByte = _mm256_set1_epi32(0xFF00);
    const __m256i lo = _mm256_or_si256(c.rbLo, _mm256_and_si256(_mm256_slli_epi32(c.g, 8), greenByte));
    const __m256i hi = _mm256_or_si256(c.rbHi, _mm256_and_si256(_mm256_srli_epi32(c.g, 8), greenByte));
    // Pixels 0..3 of each group lie in lo, 4..7 in hi: a's eight, then b's.
    __m256i pa = _mm256_permute2x128_si256(lo, hi, 0x20), pb = _mm256_permute2x128_si256(lo, hi, 0x31);
    __m256i* p = reinterpret_cast<__m256i*>(out);
    const __m256i was = _mm256_loadu_si256(p + 1);
    if constexpr (ADD) {
        pa = _mm256_adds_epu8(pa, _mm256_loadu_si256(p));
        pb = _mm256_adds_epu8(pb, was);
    }
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    pa = _mm256_or_si256(pa, opaque), pb = _mm256_or_si256(pb, opaque);
    if constexpr (MASKED) pb = _mm256_blendv_epi8(pb, was, keep);
    _mm256_storeu_si256(p, pa);
    _mm256_storeu_si256(p + 1, pb);
}
// The steps of AddGroupsOf<Shade8Store<OP, ADD>, TWO_ROWS, true>, two groups at a time; an
// odd last one as AddGroupsOf steps it.
template <FastOp OP, bool ADD, bool TWO_ROWS>
D3D_AVX2 void AddGroups16Of(const Shade8Store<OP, ADD>& sh, uint8_t* out, const uint8_t* r0, const uint8_t* r1,
                            uint32_t fy, const AddColumns& cols) {
    const __m256i fy7 = _mm256_set1_epi16(static_cast<short>(fy << 7));
    const __m256i diffRb = Both(sh.diffRb, sh.diffRb), diffG = Both(sh.diffG, sh.diffG);
    const int pairs = cols.groups / 2;
    const bool maskedPair = cols.masked && cols.groups % 2 == 0;
    const int whole = pairs - (maskedPair ? 1 : 0);
    const __m256i none = _mm256_setzero_si256();
    for (int g = 0; g < whole; ++g)
        Store16<OP, ADD, TWO_ROWS, false>(out + 64 * g, r0, r1, fy7, diffRb, diffG, cols.group[2 * g],
                                          cols.group[2 * g + 1], none);
    if (maskedPair) {
        Store16<OP, ADD, TWO_ROWS, true>(out + 64 * whole, r0, r1, fy7, diffRb, diffG, cols.group[2 * whole],
                                         cols.group[2 * whole + 1], Both(cols.keepLo, cols.keepHi));
    } else if (cols.groups % 2 != 0) {
        const int g = cols.groups - 1;
        const AddColumns::Group& c = cols.group[g];
        const AddPlanes planes = RowPlanes<true>(r0, r1, TWO_ROWS ? fy : 0, c.x, c.fLo, c.fHi, c.fG);
        if (cols.masked)
            sh.template Store<true>(out, 8 * g, planes, cols.keepLo, cols.keepHi);
        else
            sh.Store(out, 8 * g, planes);
    }
}
template <class Shade8>
static __attribute__((noinline, target("avx2"))) void AddGroupsAvx2(const Shade8& sh, uint8_t* out, const uint8_t* r0,
                                                                   const uint8_t* r1, uint32_t fy,
                                                                   const AddColumns& cols) {
    if (fy != 0)
        AddGroups16Of<Shade8::kOp, Shade8::kAdd, true>(sh, out, r0, r1, fy, cols);
    else
        AddGroups16Of<Shade8::kOp, Shade8::kAdd, false>(sh, out, r0, r1, fy, cols);
}
#undef D3D_AVX2

// Shade8: AddShade8 (additive sprites) or PutShade8 (unblended rectangles).
template <class Shade8>
static D3D_INLINE void AddGroups(const Shade8& sh, uint8_t* out, const uint8_t* r0, const uint8_t* r1, uint32_t fy,
                                 const AddColumns& cols) {
    if (Avx2Loops())
        AddGroupsAvx2<Shade8>(sh, out, r0, r1, fy, cols);
    else if (kVexLoops)
        AddGroupsVex<Shade8>(sh, out, r0, r1, fy, cols);
    else
        AddGroupsSse2<Shade8>(sh, out, r0, r1, fy, cols);
}

// WalkRows for a prim whose edges are all vertical, as a merged rectangle's are: one span,
// the same on every row, without stepping the edges.
template <class Span>
D3D_INLINE void WalkRectRows(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo, Span&& span) {
    int64_t xs = ctx.vx0, xe = ctx.vx1;
    for (int i = 0; i < p.edgeCount; ++i) {
        const EdgeStep& e = p.edge[i];
        if (e.P <= 0 || e.dq != 0 || e.dr != 0 || e.r < 0 || e.r >= e.P) return WalkRows(ctx, p, yFrom, yTo, span);
        if (e.lower)
            xs = std::max(xs, e.q + 1);
        else
            xe = std::min(xe, e.q);
    }
    const int ya = std::max(yFrom, p.yMin), yb = std::min(yTo, p.yMax);
    if (ya > yb || xs >= xe) return;
    // As WalkRows: a narrow prim's rows are asked for before the first span.
    if ((p.xMax - p.xMin) * 4 < 256) {
        for (int y = ya; y <= yb; ++y) {
            const uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch;
            __builtin_prefetch(row + p.xMin * 4, 1);
            __builtin_prefetch(row + p.xMax * 4, 1);
        }
    }
    for (int y = ya; y <= yb; ++y) span(y, static_cast<int>(xs), static_cast<int>(xe));
}

// Pixels k..end-1 of an additive span too long for AddColumns' table, eight at a time as
// far as they go, then four at a time; returns the pixels done. room: the pixels of the
// target row from the span's first one on. Compiled twice, as AddGroups is.
template <FastOp OP>
static D3D_INLINE int AddSteppedOf(const AddShade8<OP>& add8, const Shade4<FF_8888, OP, BL_ONEONE>& sh, uint8_t* out,
                                   const uint8_t* r0, const uint8_t* r1, int64_t s0, int64_t ds, uint32_t fy,
                                   int lastTexel, int end, int k, int room) {
    k = Run8PairsAdd<OP>(add8, out, r0, r1, s0, ds, fy, lastTexel, end, k);
    // A last five to seven pixels as one masked eight-pixel step; four or fewer take the
    // four-pixel one below.
    if (end - k > 4 && end - k < 8 && k + 8 <= room)
        k = Run8PairsAdd<OP, true>(add8, out, r0, r1, s0, ds, fy, lastTexel, end, k);
    return Run4Gather<FF_8888, FF_8888, true, OP, BL_ONEONE>(sh, out, r0, r1, s0, ds, fy, lastTexel, end, k);
}
template <FastOp OP>
static __attribute__((noinline)) int AddSteppedSse2(const AddShade8<OP>& add8, const Shade4<FF_8888, OP, BL_ONEONE>& sh,
                                                    uint8_t* out, const uint8_t* r0, const uint8_t* r1, int64_t s0,
                                                    int64_t ds, uint32_t fy, int lastTexel, int end, int k, int room) {
    return AddSteppedOf<OP>(add8, sh, out, r0, r1, s0, ds, fy, lastTexel, end, k, room);
}
template <FastOp OP>
static __attribute__((noinline, target("avx"))) int AddSteppedVex(const AddShade8<OP>& add8,
                                                                  const Shade4<FF_8888, OP, BL_ONEONE>& sh,
                                                                  uint8_t* out, const uint8_t* r0, const uint8_t* r1,
                                                                  int64_t s0, int64_t ds, uint32_t fy, int lastTexel,
                                                                  int end, int k, int room) {
    return AddSteppedOf<OP>(add8, sh, out, r0, r1, s0, ds, fy, lastTexel, end, k, room);
}
template <FastOp OP>
static D3D_INLINE int AddStepped(const AddShade8<OP>& add8, const Shade4<FF_8888, OP, BL_ONEONE>& sh, uint8_t* out,
                                 const uint8_t* r0, const uint8_t* r1, int64_t s0, int64_t ds, uint32_t fy,
                                 int lastTexel, int end, int k, int room) {
    return kVexLoops ? AddSteppedVex<OP>(add8, sh, out, r0, r1, s0, ds, fy, lastTexel, end, k, room)
                     : AddSteppedSse2<OP>(add8, sh, out, r0, r1, s0, ds, fy, lastTexel, end, k, room);
}

// Where the pixels of a rectangle's row whose right part a second triangle draws (from column
// d on, its coordinates started afresh there, d - x0 pixels into the row) read the cells
// (s >> 8, the texel and its weight) of the row's continued coordinates, s0 + ds k: for
// each pixel k the low byte of its continued coordinate, and from the right the lowest and
// highest of them, so that an offset D moves no cell of pixels k.. exactly where
// -lowest(k) <= D <= 255 - highest(k). An offset of at most NEAR either way can move only
// the cells of pixels whose low byte lies that close to the end it moves towards: those are
// listed in order (nearTop: 256 - NEAR and up, for offsets above 0; nearBottom: below NEAR).
struct AddDiagonal {
    static constexpr int MAX_PIXELS = 512;  // rows wider than this are compared pixel by pixel
    static constexpr int NEAR = 32;
    int x0 = 0, n = -1;
    int64_t s0 = 0;
    uint8_t lowest[MAX_PIXELS], highest[MAX_PIXELS];
    int tops = 0, bottoms = 0;
    uint16_t nearTop[MAX_PIXELS], nearBottom[MAX_PIXELS];

    void Make(int x0_, int n_, int64_t s0_, int64_t ds) {
        x0 = x0_, n = n_, s0 = s0_;
        if (n > MAX_PIXELS) return;
        int lo = 255, hi = 0;
        tops = bottoms = 0;
        for (int k = n - 1; k >= 0; --k) {
            const int w = static_cast<int>((s0 + ds * k) & 0xFF);
            lo = std::min(lo, w), hi = std::max(hi, w);
            lowest[k] = static_cast<uint8_t>(lo), highest[k] = static_cast<uint8_t>(hi);
        }
        for (int k = 0; k < n; ++k) {
            const int w = static_cast<int>((s0 + ds * k) & 0xFF);
            if (w >= 256 - NEAR) nearTop[tops++] = static_cast<uint16_t>(k);
            if (w < NEAR) nearBottom[bottoms++] = static_cast<uint16_t>(k);
        }
    }
    bool Made(int x0_, int n_, int64_t s0_) const { return x0_ == x0 && n_ == n && s0_ == s0; }
    // The pixels an offset D may move, where it lies within NEAR (null: any pixel may).
    const uint16_t* Candidates(int64_t D, int& count) const {
        if (n > MAX_PIXELS || D < -NEAR || D > NEAR) return nullptr;
        count = D > 0 ? tops : bottoms;
        return D > 0 ? nearTop : nearBottom;
    }
    // Whether pixels k..n-1 read the same cells moved by D.
    bool Keeps(int k, int64_t ds, int64_t D) const {
        if (D == 0) return true;
        if (n <= MAX_PIXELS) return D >= -static_cast<int64_t>(lowest[k]) && D <= 255 - static_cast<int64_t>(highest[k]);
        for (int i = k; i < n; ++i) {
            const int64_t s = s0 + ds * i;
            if ((s >> 8) != ((s + D) >> 8)) return false;
        }
        return true;
    }
};

// The rows of additive (ONE / ONE) bilinear sprites of one colour, a 32-bit texture into a
// 32-bit target, each row reading two texture rows (dt == 0): ShadeRowsFast's work, the
// pixels eight at a time without the alpha lane, their texel columns and weights worked out
// once for the rows of a rectangle (AddColumns), and the spans' start values worked out two
// at a time. Anything else goes to ShadeRowsFast.
// SPLIT: a rectangle of two triangles whose second one starts its coordinates afresh at the
// diagonal (edge[2], stepped from the prim's first row: its column bound there, the first
// column of the right part). A row whose right part reads the cells of the continued
// coordinates is shaded as one span; one where that restart moves the cells of a few pixels
// as one span with those pixels shaded again one by one; any other as its two triangles' spans.
template <FastOp OP, bool SPLIT>
static void AddRows(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    constexpr RowsFn rows = &ShadeRowsFast<FF_8888, FF_8888, true, OP, BL_ONEONE>;
    constexpr SpanFn span = &ShadeSpanFast<FF_8888, FF_8888, true, OP, BL_ONEONE>;
    const TexView& tex = ctx.stage[0].tex;
    const Plane sPlane = p.plane[P_S0], tPlane = p.plane[P_T0];
    const double px0 = p.x0, py0 = p.y0;
    const int64_t ds = p.dst0[0];
    // The diagonal's bound at the row being walked.
    EdgeStep diagonal{};
    int64_t diagonalRow = 0;
    if constexpr (SPLIT) {
        diagonal = p.edge[2];
        diagonalRow = p.yMin;
    }
    auto splitAt = [&](int y, int x0, int x1) D3D_INLINE_LAMBDA {
        const int64_t skip = y - diagonalRow;
        if (skip > 0) {
            const int64_t r = diagonal.r + diagonal.dr * skip;
            diagonal.q += diagonal.dq * skip + r / diagonal.P, diagonal.r = r % diagonal.P;
        }
        const int64_t q = diagonal.q + (diagonal.lower ? 1 : 0);
        StepBound(diagonal);
        diagonalRow = y + 1;
        return static_cast<int>(std::clamp<int64_t>(q, x0, x1));
    };
    if (!p.flatDiffuse || p.dst0[1] != 0) {
        if constexpr (SPLIT) {
            WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) {
                const int d = splitAt(y, x0, x1);
                if (d > x0) span(ctx, p, y, x0, d);
                if (d < x1) span(ctx, p, y, d, x1);
            });
            return;
        }
        return rows(ctx, p, yFrom, yTo);
    }
    const uint32_t flat = p.flatArgb, constAlpha = p.constAlpha;
    const int lastTexel = tex.width - 1, texHeight = tex.height, width = ctx.targetWidth;
    const DWORD addrV = tex.addrV;
    // The neighbours of the last column and of the first, as the texture's addressing gives
    // them (-1: the border).
    const int64_t right = AddressIndex(tex.width, tex.width, tex.addrU), left = AddressIndex(-1, tex.width, tex.addrU);
    const uint8_t* const bits = tex.bits;
    const ptrdiff_t texPitch = tex.pitch;
    uint8_t* const target = ctx.target;
    const ptrdiff_t pitch = ctx.targetPitch;
    const Shade4<FF_8888, OP, BL_ONEONE> sh(flat, constAlpha);
    const AddShade8<OP> add8(flat);
    const SpanStarts starts(sPlane, tPlane, px0, py0);
    // Whether every row spans the same columns (the rectangle of a quad; not its triangles)
    // and so reads the same texel columns.
    bool sameSpans = sPlane.dy == 0;
    for (int i = 0; i < p.edgeCount; ++i) sameSpans &= p.edge[i].dq == 0 && p.edge[i].dr == 0;
    // The texture rows of a row whose t coordinate is t0: those above or below the texture
    // (a sprite's first or last rows) addressed once for the row; false where a border
    // reads its colour.
    auto texRows = [&](int64_t t0, int64_t& row0, int64_t& row1, uint32_t& fy) D3D_INLINE_LAMBDA {
        const int64_t y0 = t0 >> 16;
        fy = static_cast<uint32_t>((t0 >> 8) & 0xFF);
        row0 = y0 >= 0 && y0 < texHeight ? y0 : AddressIndex(y0, texHeight, addrV);
        row1 = !fy ? row0 : y0 + 1 < texHeight && y0 + 1 >= 0 ? y0 + 1 : AddressIndex(y0 + 1, texHeight, addrV);
        return row0 >= 0 && row1 >= 0;
    };
    // One span of a row; `table`: its columns may be worked out once for the spans like it.
    auto spanRow = [&](AddColumns& cols, bool table, int y, int x0, int x1) D3D_INLINE_LAMBDA {
        const int n = x1 - x0;
        if (n <= 0) return;
        PrefetchRowAhead(target, pitch, y, p.yMax, x0, n);
        int64_t s0, t0, row0, row1;
        uint32_t fy;
        if (!starts.Fits(x0, y, s0, t0) || !texRows(t0, row0, row1, fy)) return span(ctx, p, y, x0, x1);
        if (!cols.Same(x0, n, s0)) {
            cols.x0 = x0, cols.n = n, cols.s0 = s0;
            cols.Split(ds, lastTexel, right);
            cols.stepped = true;
            if (!cols.spanLoop && table) cols.Steps(ds, lastTexel, width - x0, kVexLoops);
        }
        if (cols.spanLoop) return span(ctx, p, y, x0, x1);
        int k = cols.k;
        const int end = cols.end;
        const uint8_t* r0 = bits + row0 * texPitch;
        const uint8_t* r1 = bits + row1 * texPitch;
        uint8_t* out = target + y * pitch + 4 * static_cast<ptrdiff_t>(x0);
        // The first pixels, left of the texture (stepping rightwards): where they all read
        // texel -1 and the first one, here; otherwise the span loop.
        if (k > 0) {
            if (left >= 0 && s0 >= -0x10000)
                EdgePixelsAdd<OP, true>(reinterpret_cast<uint32_t*>(out), reinterpret_cast<const uint32_t*>(r0),
                                        reinterpret_cast<const uint32_t*>(r1), s0, ds, fy, left, flat, 0, k);
            else
                span(ctx, p, y, x0, x0 + k);
        }
        EdgePixelsAdd<OP>(reinterpret_cast<uint32_t*>(out), reinterpret_cast<const uint32_t*>(r0),
                          reinterpret_cast<const uint32_t*>(r1), s0, ds, fy, right, flat, end, n);
        if (k == end) return;
        if (ds == 0x10000) {
            k = Run4Step1<FF_8888, FF_8888, true, OP, BL_ONEONE>(sh, out, r0, r1, s0, fy, end);
        } else if (cols.stepped) {
            k = AddStepped<OP>(add8, sh, out, r0, r1, s0, ds, fy, lastTexel, end, k, width - x0);
        } else {
            AddGroups(add8, out + 4 * static_cast<ptrdiff_t>(k), r0, r1, fy, cols);
            k = cols.done;
            k = Run4Gather<FF_8888, FF_8888, true, OP, BL_ONEONE>(sh, out, r0, r1, s0, ds, fy, lastTexel, end, k);
        }
        if (k == end) return;
        if (x0 + k + 4 <= width)
            Run4Gather<FF_8888, FF_8888, true, OP, BL_ONEONE, true>(sh, out, r0, r1, s0, ds, fy, lastTexel, end, k);
        else
            Pixels8888<true, OP, BL_ONEONE>(reinterpret_cast<uint32_t*>(out), reinterpret_cast<const uint32_t*>(r0),
                                            reinterpret_cast<const uint32_t*>(r1), s0, ds, fy, lastTexel, flat,
                                            constAlpha, k, end);
    };
    AddColumns cols;
    if constexpr (!SPLIT) {
        WalkRectRows(ctx, p, yFrom, yTo,
                     [&](int y, int x0, int x1) D3D_INLINE_LAMBDA { spanRow(cols, sameSpans, y, x0, x1); });
    } else {
        AddColumns parts;
        AddDiagonal cells;
        // A row as its two triangles' spans.
        auto splitRow = [&](int y, int x0, int d, int x1) __attribute__((noinline)) {
            spanRow(parts, false, y, x0, d);
            spanRow(parts, false, y, d, x1);
        };
        // A row whose right part, from d on, reads its coordinates continued from x0 (s0)
        // moved by `offset`: where that moves the cells of a few pixels only, the row is
        // shaded as one span, those pixels put back as they were and shaded one by one.
        auto patchRow = [&](int y, int x0, int d, int x1, int64_t s0, int64_t offset) __attribute__((noinline)) {
            constexpr int MAX_MOVED = 8;
            int moved[MAX_MOVED], count = 0;
            int64_t texels[MAX_MOVED][2];
            // Whether pixel x's cell moves; false where the row is to be drawn as two spans.
            auto note = [&](int x) D3D_INLINE_LAMBDA {
                const int64_t s = s0 + ds * (x - x0);
                if ((s >> 8) == ((s + offset) >> 8)) return true;
                if (count == MAX_MOVED) return false;
                // Its two texels, as the texture's addressing gives them; the border: the spans.
                const int64_t xl = (s + offset) >> 16;
                texels[count][0] = xl >= 0 && xl <= lastTexel ? xl : AddressIndex(xl, tex.width, tex.addrU);
                texels[count][1] = xl + 1 >= 0 && xl + 1 <= lastTexel ? xl + 1 : AddressIndex(xl + 1, tex.width, tex.addrU);
                if (texels[count][0] < 0 || texels[count][1] < 0) return false;
                moved[count++] = x;
                return true;
            };
            int listed = 0;
            if (const uint16_t* near = cells.Made(x0, x1 - x0, s0) ? cells.Candidates(offset, listed) : nullptr) {
                for (int i = 0; i < listed; ++i)
                    if (near[i] >= d - x0 && !note(x0 + near[i])) return splitRow(y, x0, d, x1);
            } else {
                for (int x = d; x < x1; ++x)
                    if (!note(x)) return splitRow(y, x0, d, x1);
            }
            int64_t s, t0, row0, row1;
            uint32_t fy;
            if (!starts.Fits(x0, y, s, t0) || !texRows(t0, row0, row1, fy)) return splitRow(y, x0, d, x1);
            uint32_t* row = reinterpret_cast<uint32_t*>(target + y * pitch);
            uint32_t kept[MAX_MOVED];
            for (int i = 0; i < count; ++i) kept[i] = row[moved[i]];
            spanRow(cols, sameSpans, y, x0, x1);
            const auto* r0 = reinterpret_cast<const uint32_t*>(bits + row0 * texPitch);
            const auto* r1 = reinterpret_cast<const uint32_t*>(bits + row1 * texPitch);
            for (int i = 0; i < count; ++i) {
                row[moved[i]] = kept[i];
                const int64_t sm = s0 + ds * (moved[i] - x0) + offset;
                AddPixelAt<OP>(row + moved[i], r0, r1, texels[i][0], texels[i][1], static_cast<uint32_t>((sm >> 8) & 0xFF),
                               fy, flat);
            }
        };
        WalkRectRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) D3D_INLINE_LAMBDA {
            const int d = splitAt(y, x0, x1);
            if (d > x0 && d < x1) {
                // The right part's start against the row's start continued to it.
                const int64_t s0 = PlaneStartST(sPlane, x0 - px0, y - py0);
                const int64_t offset = PlaneStartST(sPlane, d - px0, y - py0) - (s0 + ds * (d - x0));
                if (offset != 0) {
                    if (!cells.Made(x0, x1 - x0, s0)) cells.Make(x0, x1 - x0, s0, ds);
                    if (!cells.Keeps(d - x0, ds, offset)) return patchRow(y, x0, d, x1, s0, offset);
                }
            }
            spanRow(cols, sameSpans, y, x0, x1);
        });
    }
}
template <FastOp OP>
static void ShadeRowsAdd(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    AddRows<OP, false>(ctx, p, yFrom, yTo);
}
#endif

#if D3D_HAVE_SSE2
// ---- Rectangles ----
// Every row of a merged rectangle prim (rect.cpp) starts at the same column with the same s
// and step, so the texel columns and horizontal weights of its pixels are the same on every
// row: they are worked out once per prim, four pixels at a time as Run4Gather's paired
// loads take them, and only the texture rows and fy change from row to row.
struct RectColumns {
    static constexpr int MAX_GROUPS = 32;  // four-pixel groups held; wider spans use Run4Gather
    int x0 = 0, n = -1, groups = -1;       // the span the table is made for; groups -1: too many
    int64_t s0 = 0;                        // its start value
    bool inside = false;                   // whether its texels all lie inside the texture's rows
    struct alignas(16) Group {
        __m128i fxlo, fxhi;  // as WeightLanes makes them
        int32_t x[4];
        bool paired;  // no texel the row's last (its right neighbour inside the row)
    } g[MAX_GROUPS];

    bool Covers(int sx0, int sn) const { return n == sn && x0 == sx0; }
    // The groups of span (sx0, sn) starting at s, as LerpPairs8888 would take them (none
    // where they are too many).
    void Make(int sx0, int sn, int64_t s, int64_t ds, int lastTexel) {
        x0 = sx0, n = sn, s0 = s, groups = -1;
        if (sn / 4 > MAX_GROUPS) return;
        groups = sn / 4;
        const __m128i steps = LaneSteps(static_cast<uint32_t>(ds)), last = _mm_set1_epi32(lastTexel);
        for (int i = 0; i < groups; ++i) {
            const __m128i sv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(s + ds * 4 * i)), steps);
            const __m128i xv = _mm_srli_epi32(sv, 16);
            g[i].paired = !_mm_movemask_epi8(_mm_cmpeq_epi32(xv, last));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(g[i].x), xv);
            WeightLanes(sv, g[i].fxlo, g[i].fxhi);
        }
    }
};

// ShadeRectRows' work for the prims it takes (see there). VEX: the VEX build.
template <FastOp OP, FastBlend BLEND, bool VEX>
static D3D_INLINE void RectRowsOf(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    constexpr SpanFn span = &ShadeSpanFast<FF_8888, FF_8888, true, OP, BLEND>;
    const int64_t ds = p.dst0[0];
    const TexView& tex = ctx.stage[0].tex;
    const Plane sPlane = p.plane[P_S0], tPlane = p.plane[P_T0];
    const double px0 = p.x0, py0 = p.y0;
    const uint32_t flat = p.flatArgb, constAlpha = p.constAlpha;
    const int lastTexel = tex.width - 1, width = ctx.targetWidth;
    uint8_t* const target = ctx.target;
    const ptrdiff_t pitch = ctx.targetPitch;
    const Shade4<FF_8888, OP, BLEND> sh(flat, constAlpha);
    RectColumns cols;
    // Unblended, eight pixels a step without the alpha lane (PutShade8), from a table of
    // their columns made once (AddColumns): pixels [0, wide.done) of each row.
    const PutShade8<OP> put8(flat);
    AddColumns wide;
    WalkRectRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) D3D_INLINE_LAMBDA {
        const int n = x1 - x0;
        if constexpr (BLEND != BL_NONE) PrefetchRowAhead(target, pitch, y, p.yMax, x0, n);
        // s depends on the column alone (its plane's dy is 0): a span at the table's column
        // starts with its value, and its texels lie inside the rows where the table's did.
        if (!cols.Covers(x0, n)) {
            const int64_t s = PlaneStartST(sPlane, x0 - px0, y - py0);
            if constexpr (BLEND == BL_NONE) {
                wide.x0 = x0, wide.n = n, wide.s0 = s;
                wide.spanLoop = false, wide.k = 0, wide.end = n;
                wide.Steps(ds, lastTexel, width - x0, VEX);
                if (wide.spanLoop) wide.groups = 0, wide.done = 0;
            }
            // Four-pixel groups only for what the eight-pixel ones leave.
            if (BLEND == BL_NONE && wide.groups > 0)
                cols.x0 = x0, cols.n = n, cols.s0 = s, cols.groups = -1;
            else
                cols.Make(x0, n, s, ds, lastTexel);
            // DirectRows' test of the columns: the right neighbour is needed where the
            // weight is not 0.
            const int64_t sEnd = s + ds * (n - 1), sMin = std::min(s, sEnd), sMax = std::max(s, sEnd);
            const int64_t xHi = (sMax >> 16) + (((sMax >> 8) & 0xFF) ? 1 : 0);
            cols.inside = n > 0 && (sMin >> 16) >= 0 && xHi < tex.width;
        }
        const int64_t s0 = cols.s0;
        // DirectRows' test of the rows.
        const int64_t t0 = PlaneStartST(tPlane, x0 - px0, y - py0), ty = t0 >> 16;
        const uint32_t fy = static_cast<uint32_t>((t0 >> 8) & 0xFF);
        if (!cols.inside || ty < 0 || (fy ? ty + 1 : ty) >= tex.height) {
            span(ctx, p, y, x0, x1);
            return;
        }
        const uint8_t* const r0 = tex.bits + ty * tex.pitch;
        const uint8_t* const r1 = fy ? r0 + tex.pitch : r0;
        uint8_t* out = target + y * pitch + 4 * static_cast<ptrdiff_t>(x0);
        int k = 0;
        if constexpr (BLEND == BL_NONE) {
            if (wide.groups > 0) {
                if (fy != 0)
                    AddGroupsOf<PutShade8<OP>, true, VEX>(put8, out, r0, r1, fy, wide);
                else
                    AddGroupsOf<PutShade8<OP>, false, VEX>(put8, out, r0, r1, fy, wide);
                k = wide.done;
                if (k == n) return;
            }
        }
        if (k > 0) {
            k = Run4Gather<FF_8888, FF_8888, true, OP, BLEND>(sh, out, r0, r1, s0, ds, fy, lastTexel, n, k);
        } else if (cols.groups >= 0) {
            for (int i = 0; i < cols.groups; ++i, k += 4) {
                const RectColumns::Group& c = cols.g[i];
                if (c.paired) {
                    __m128i lo, hi;
                    LerpPairsAt8888(r0, r1, c.x, c.fxlo, c.fxhi, fy, lo, hi);
                    sh.Store(out, k, lo, hi);
                } else {
                    Run4Gather<FF_8888, FF_8888, true, OP, BLEND>(sh, out, r0, r1, s0, ds, fy, lastTexel, k + 4, k);
                }
            }
        } else {
            k = Run4Gather<FF_8888, FF_8888, true, OP, BLEND>(sh, out, r0, r1, s0, ds, fy, lastTexel, n);
        }
        if (k == n) return;
        if (x0 + k + 4 <= width)
            Run4Gather<FF_8888, FF_8888, true, OP, BLEND, true>(sh, out, r0, r1, s0, ds, fy, lastTexel, n, k);
        else
            Pixels8888<true, OP, BLEND>(reinterpret_cast<uint32_t*>(out), reinterpret_cast<const uint32_t*>(r0),
                                        reinterpret_cast<const uint32_t*>(r1), s0, ds, fy, lastTexel, flat, constAlpha,
                                        k, n);
    });
}
// RectRowsOf compiled twice, as AddGroups is: its row loop in the VEX encoding where the
// processor has it, the eight-pixel steps inlined.
template <FastOp OP, FastBlend BLEND>
static __attribute__((noinline)) void RectRowsSse2(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    RectRowsOf<OP, BLEND, false>(ctx, p, yFrom, yTo);
}
template <FastOp OP, FastBlend BLEND>
static __attribute__((noinline, target("avx"))) void RectRowsVex(const DrawCtx& ctx, const Prim& p, int yFrom,
                                                                 int yTo) {
    RectRowsOf<OP, BLEND, true>(ctx, p, yFrom, yTo);
}

// The rows of a merged rectangle prim of one colour, bilinear, a 32-bit texture into a
// 32-bit target, each row reading one pair of texture rows (dt == 0): ShadeRowsFast's work
// with the columns and weights from RectColumns. Anything else goes to ShadeRowsFast.
template <FastOp OP, FastBlend BLEND>
static void ShadeRectRows(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    // Modulating by white gives the texel itself (x 255 / 255 rounds back to x).
    if constexpr (OP == OP_MODULATE)
        if (p.flatDiffuse && (p.flatArgb & 0x00FFFFFFu) == 0x00FFFFFFu)
            return ShadeRectRows<OP_TEX, BLEND>(ctx, p, yFrom, yTo);
    constexpr RowsFn rows = &ShadeRowsFast<FF_8888, FF_8888, true, OP, BLEND>;
    if (!p.flatDiffuse || p.dst0[1] != 0 || p.dst0[0] == 0x10000 || p.plane[P_S0].dy != 0)
        return rows(ctx, p, yFrom, yTo);
    if (kVexLoops)
        RectRowsVex<OP, BLEND>(ctx, p, yFrom, yTo);
    else
        RectRowsSse2<OP, BLEND>(ctx, p, yFrom, yTo);
}
#endif

RowsFn RectangleRowsOf(RowsFn rows) {
#if D3D_HAVE_SSE2
    if (rows == &ShadeRowsFast<FF_8888, FF_8888, true, OP_TEX, BL_NONE>) return &ShadeRectRows<OP_TEX, BL_NONE>;
    if (rows == &ShadeRowsFast<FF_8888, FF_8888, true, OP_MODULATE, BL_NONE>)
        return &ShadeRectRows<OP_MODULATE, BL_NONE>;
    if (rows == &ShadeRowsFast<FF_8888, FF_8888, true, OP_TEX, BL_SRCALPHA>) return &ShadeRectRows<OP_TEX, BL_SRCALPHA>;
    if (rows == &ShadeRowsFast<FF_8888, FF_8888, true, OP_MODULATE, BL_SRCALPHA>)
        return &ShadeRectRows<OP_MODULATE, BL_SRCALPHA>;
#endif
    return rows;
}

RowsFn SplitRectangleRowsOf(RowsFn rows) {
#if D3D_HAVE_SSE2
    if (rows == &ShadeRowsAdd<OP_TEX>) return &AddRows<OP_TEX, true>;
    if (rows == &ShadeRowsAdd<OP_MODULATE>) return &AddRows<OP_MODULATE, true>;
#endif
    (void)rows;
    return nullptr;
}

// MODULATE of the complemented texture by one colour, point sampled (inverted text): the
// texel's complement, then the arithmetic of the modulate loop's tail, pixel by pixel.
template <FastFormat TF, FastFormat XF, FastBlend BLEND>
static void ShadeSpanInvFast(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    constexpr PixelFormat T = FormatOf<TF>();
    constexpr PixelFormat X = FormatOf<XF>();
    const int64_t ds = p.dst0[0], dt = p.dst0[1];
    const int64_t s0 = SpanStartST(p, 0, y, x0), t0 = SpanStartST(p, 1, y, x0);
    uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch;
    const TexView& tex = ctx.stage[0].tex;
    const int n = x1 - x0;
    const uint8_t* r0 = nullptr;
    const uint8_t* r1 = nullptr;
    uint32_t fy = 0;
    DirectRows<false>(tex, s0, t0, ds, dt, n, r0, r1, fy);
    for (int k = 0; k < n; ++k) {
        const int64_t s = s0 + ds * k;
        const uint32_t texel = r0 ? Decode<X>(LoadRaw<X>(r0, static_cast<int>((s + 0x8000) >> 16)), false)
                                  : SamplePoint<X>(tex, s, t0 + dt * k);
        uint32_t c = ModulateRgb(~texel, p.flatArgb, static_cast<int>(p.constAlpha));
        if constexpr (BLEND != BL_NONE) {
            const uint32_t dst = Decode<T>(LoadRaw<T>(row, x0 + k), false);
            c = BLEND == BL_SRCALPHA ? BlendSrcAlpha(c, dst) : BlendOneOne(c, dst);
        }
        StoreRaw<T>(row, x0 + k, Encode<T>(c, false));
    }
}
constexpr int INV_VARIANTS = FF_COUNT * FF_COUNT * BL_COUNT;
template <int I>
static constexpr SpanFn InvVariantAt() {
    return &ShadeSpanInvFast<static_cast<FastFormat>(I / (FF_COUNT * BL_COUNT)),
                             static_cast<FastFormat>(I / BL_COUNT % FF_COUNT), static_cast<FastBlend>(I % BL_COUNT)>;
}
template <int... I>
static constexpr auto MakeInvTable(std::integer_sequence<int, I...>) {
    return std::array<SpanFn, sizeof...(I)>{InvVariantAt<I>()...};
}
static const auto kInvVariants = MakeInvTable(std::make_integer_sequence<int, INV_VARIANTS>{});

// The key of a specialised loop; zero-initialised, every field an index into the table.
struct PixelKey {
    uint8_t target = 0, texture = 0, bilinear = 0, op = 0, blend = 0;
};

constexpr int VARIANTS = FF_COUNT * FF_COUNT * 2 * OP_COUNT * BL_COUNT;
static constexpr int KeyIndex(const PixelKey& k) {
    return (((k.target * FF_COUNT + k.texture) * 2 + k.bilinear) * OP_COUNT + k.op) * BL_COUNT + k.blend;
}

// The key of table entry i (the inverse of KeyIndex).
static constexpr PixelKey KeyAt(int i) {
    PixelKey k;
    k.blend = static_cast<uint8_t>(i % BL_COUNT);
    k.op = static_cast<uint8_t>((i / BL_COUNT) % OP_COUNT);
    k.bilinear = static_cast<uint8_t>((i / (BL_COUNT * OP_COUNT)) % 2);
    k.texture = static_cast<uint8_t>((i / (BL_COUNT * OP_COUNT * 2)) % FF_COUNT);
    k.target = static_cast<uint8_t>(i / (BL_COUNT * OP_COUNT * 2 * FF_COUNT));
    return k;
}
static_assert([] {
    for (int i = 0; i < VARIANTS; ++i)
        if (KeyIndex(KeyAt(i)) != i) return false;
    return true;
}());
template <int I>
static constexpr SpanFn VariantAt() {
    constexpr PixelKey k = KeyAt(I);
    return &ShadeSpanFast<static_cast<FastFormat>(k.target), static_cast<FastFormat>(k.texture), k.bilinear != 0,
                          static_cast<FastOp>(k.op), static_cast<FastBlend>(k.blend)>;
}
// The row loop of variant I, where it has one.
template <int I>
static constexpr RowsFn RowsVariantAt() {
#if D3D_HAVE_SSE2
    constexpr PixelKey k = KeyAt(I);
    if constexpr (k.target == FF_8888 && k.texture == FF_8888 && k.bilinear && k.op != OP_DIFFUSE && k.blend == BL_ONEONE)
        return &ShadeRowsAdd<static_cast<FastOp>(k.op)>;
    if constexpr (k.target == FF_8888 && (k.texture == FF_8888 || k.texture == FF_565) && k.op != OP_DIFFUSE)
        return &ShadeRowsFast<FF_8888, static_cast<FastFormat>(k.texture), k.bilinear != 0, static_cast<FastOp>(k.op),
                              static_cast<FastBlend>(k.blend)>;
#endif
    return nullptr;
}
template <int... I>
static constexpr auto MakeTable(std::integer_sequence<int, I...>) {
    return std::array<SpanFn, sizeof...(I)>{VariantAt<I>()...};
}
template <int... I>
static constexpr auto MakeRowsTable(std::integer_sequence<int, I...>) {
    return std::array<RowsFn, sizeof...(I)>{RowsVariantAt<I>()...};
}
static const auto kVariants = MakeTable(std::make_integer_sequence<int, VARIANTS>{});
static const auto kRowsVariants = MakeRowsTable(std::make_integer_sequence<int, VARIANTS>{});

static bool FastFormatOf(PixelFormat f, bool alphaPixels, uint8_t& out) {
    switch (f) {
        case PixelFormat::R5G6B5: out = FF_565; return true;
        case PixelFormat::X1R5G5B5: out = FF_555; return true;
        case PixelFormat::A1R5G5B5: out = FF_555; return !alphaPixels;
        case PixelFormat::X8R8G8B8: out = FF_8888; return true;
        case PixelFormat::A8R8G8B8: out = FF_8888; return !alphaPixels;
        default: return false;
    }
}

static bool IsArg(DWORD arg, DWORD which) { return arg == which; }

static SpanFn PickSpanFnSingle(const DrawCtx& ctx, Prim& p);

SpanFn PickSpanFn(const DrawCtx& ctx, Prim& p) {
    p.rows = nullptr;
    if (ctx.fastPaths)
        if (SpanFn fn = PickSpanFn3d(ctx, p)) return fn;
    if (const SpanFn persp = PickSpanFnPersp(ctx, p)) return persp;
    const SpanFn single = PickSpanFnSingle(ctx, p);
    if (single != &ShadeSpanGeneric) return single;
    // The states of two stages, constant-factor blends, specular and colour keys.
    p.rows = nullptr;
    if (const SpanFn multi = PickSpanFnMulti(ctx, p)) return multi;
    return &ShadeSpanGeneric;
}

static SpanFn PickSpanFnSingle(const DrawCtx& ctx, Prim& p) {
    if (!ctx.fastPaths || p.perspective || ctx.zTest || ctx.fog || ctx.colorKey || ctx.stageCount != 1)
        return &ShadeSpanGeneric;
    if (ctx.alphaTest && ctx.alphaFunc != D3DCMP_ALWAYS && ctx.alphaFunc >= D3DCMP_NEVER &&
        ctx.alphaFunc <= D3DCMP_ALWAYS)
        return &ShadeSpanGeneric;
    if (ctx.specular && !p.specularZero) return &ShadeSpanGeneric;
    PixelKey key;
    if (!FastFormatOf(ctx.targetFormat, ctx.targetAlpha, key.target)) return &ShadeSpanGeneric;
    const StageCfg& st = ctx.stage[0];
    if (st.hasTexture && st.tex.alphaPixels) return &ShadeSpanGeneric;  // texture alpha varies
    DWORD op = st.colorOp, a1 = st.carg1, a2 = st.carg2;
    // The complemented texture by one colour, point sampled, has a loop of its own.
    constexpr DWORD INV = D3DTA_TEXTURE | D3DTA_COMPLEMENT;
    const bool inverted = op == D3DTOP_MODULATE && ((a1 == INV && IsArg(a2, D3DTA_DIFFUSE)) ||
                                                    (IsArg(a1, D3DTA_DIFFUSE) && a2 == INV));
    if (inverted) {
        if (p.bilinear[0] || !p.flatDiffuse) return &ShadeSpanGeneric;
        a1 = D3DTA_TEXTURE, a2 = D3DTA_DIFFUSE;
    }
    if ((op == D3DTOP_SELECTARG1 && IsArg(a1, D3DTA_TEXTURE)) || (op == D3DTOP_SELECTARG2 && IsArg(a2, D3DTA_TEXTURE)))
        key.op = OP_TEX;
    else if (op == D3DTOP_MODULATE && ((IsArg(a1, D3DTA_TEXTURE) && IsArg(a2, D3DTA_DIFFUSE)) ||
                                       (IsArg(a1, D3DTA_DIFFUSE) && IsArg(a2, D3DTA_TEXTURE))))
        key.op = OP_MODULATE;
    else if ((op == D3DTOP_SELECTARG1 && IsArg(a1, D3DTA_DIFFUSE)) || (op == D3DTOP_SELECTARG2 && IsArg(a2, D3DTA_DIFFUSE)))
        key.op = OP_DIFFUSE;
    else
        return &ShadeSpanGeneric;
    if (key.op != OP_DIFFUSE) {
        if (!st.hasTexture || !FastFormatOf(st.tex.format, st.tex.alphaPixels, key.texture)) return &ShadeSpanGeneric;
        key.bilinear = p.bilinear[0] ? 1 : 0;
    }
    // The alpha must be constant over the prim: then it is the stage's result for any pixel.
    DWORD aop = st.alphaOp;
    if (aop == D3DTOP_DOTPRODUCT3) return &ShadeSpanGeneric;
    if (!p.flatDiffuse) {
        bool readsDiffuse = !(aop >= D3DTOP_SELECTARG1 && aop <= D3DTOP_DOTPRODUCT3) || aop == D3DTOP_BLENDDIFFUSEALPHA ||
                            aop == D3DTOP_BUMPENVMAP || aop == D3DTOP_BUMPENVMAPLUMINANCE ||
                            (st.aarg1 & D3DTA_SELECTMASK) == D3DTA_DIFFUSE ||
                            (st.aarg1 & D3DTA_SELECTMASK) == D3DTA_CURRENT ||
                            (st.aarg2 & D3DTA_SELECTMASK) == D3DTA_DIFFUSE ||
                            (st.aarg2 & D3DTA_SELECTMASK) == D3DTA_CURRENT || (st.aarg1 & D3DTA_SELECTMASK) > 4 ||
                            (st.aarg2 & D3DTA_SELECTMASK) > 4;
        if (readsDiffuse) return &ShadeSpanGeneric;
    }
    if (!p.flatSpecular &&
        ((st.aarg1 & D3DTA_SELECTMASK) == D3DTA_SPECULAR || (st.aarg2 & D3DTA_SELECTMASK) == D3DTA_SPECULAR))
        return &ShadeSpanGeneric;
    // Texture alpha is 255 for every texel (no alpha pixels, border alpha forced).
    uint32_t diffuse = Argb(static_cast<int>(p.plane[P_DA].v), static_cast<int>(p.plane[P_DR].v),
                            static_cast<int>(p.plane[P_DG].v), static_cast<int>(p.plane[P_DB].v));
    uint32_t specular = Argb(static_cast<int>(p.plane[P_SA].v), 0, 0, 0);
    StageInputs in{diffuse, diffuse, 0xFFFFFFFFu, ctx.tfactor, specular};
    p.constAlpha = StageCombine(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, aop, st.aarg1, st.aarg2, in, true) >> 24;

    DWORD sb = ctx.srcBlend, db = ctx.destBlend;
    if (!ctx.blend || (sb == D3DBLEND_ONE && db == D3DBLEND_ZERO))
        key.blend = BL_NONE;
    else if ((sb == D3DBLEND_SRCALPHA && db == D3DBLEND_INVSRCALPHA) || sb == D3DBLEND_BOTHSRCALPHA)
        key.blend = BL_SRCALPHA;
    else if (sb == D3DBLEND_ONE && db == D3DBLEND_ONE)
        key.blend = BL_ONEONE;
    else
        return &ShadeSpanGeneric;
    // An opaque source over SRCALPHA / INVSRCALPHA writes exactly its own colour.
    if (key.blend == BL_SRCALPHA && p.constAlpha == 255) key.blend = BL_NONE;
    if (inverted && key.target == FF_8888 && key.texture == FF_565 && key.blend == BL_NONE) return &ShadeSpanInverted565;
    if (inverted) return kInvVariants[(key.target * FF_COUNT + key.texture) * BL_COUNT + key.blend];
    if (key.op == OP_DIFFUSE && key.blend == BL_SRCALPHA && key.target == FF_8888 && p.flatDiffuse) return &ShadeSpanFlatBlend;
    p.rows = kRowsVariants[KeyIndex(key)];
    if (key.op == OP_MODULATE && !key.bilinear && key.target == FF_8888 && key.texture == FF_565 &&
        key.blend == BL_NONE && p.flatDiffuse)
        return &ShadeSpanModulate565;  // span by span (GUI rectangles); whole prims keep p.rows
    return kVariants[KeyIndex(key)];
}

}  // namespace d3dsoft
