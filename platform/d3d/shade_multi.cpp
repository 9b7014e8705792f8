// The run-by-run pixel loop (see shade_multi.h). A span is shaded in runs of up to RUN pixels:
// each stage's texels are sampled into a buffer, the stages combine the buffers, the specular
// colour is added, and the result is blended over the target and stored. Every step is the
// generic loop's arithmetic (pixel.h), four pixels at a time in SSE2. It takes a
// prim only when everything the generic loop decides per pixel is constant over it: one flat
// diffuse and specular colour, textures without alpha pixels (so every alpha is constant, and
// with it the blend factors and the alpha test), affine coordinates, no z, no fog.
#include "platform/d3d/shade_multi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace d3dsoft {
#if D3D_HAVE_SSE2
namespace {

constexpr int RUN = 64;  // pixels per run, a multiple of 4

// Where an argument comes from in a run: a per-pixel buffer (its bits flipped), or one value.
enum ArgKind : uint8_t { ARG_CONST = 0, ARG_TEXTURE = 1, ARG_CURRENT = 2 };
struct ArgPlan {
    ArgKind kind = ARG_CONST;
    uint32_t value = 0;  // ARG_CONST: the argument; else the mask its bits are flipped with
};
// Blends over the target with constant factors fs, fd (0..255) for the colour channels.
enum BlendKind : uint8_t {
    BLEND_NONE,      // fs 255, fd 0: the source
    BLEND_SRC_PLUS,  // fs 255: s + d fd / 255
    BLEND_DST_PLUS,  // fd 255: d + s fs / 255
    BLEND_MIX,       // fs + fd <= 255: (s fs + d fd) / 255
    BLEND_MULTIPLY,  // DESTCOLOR / ZERO or ZERO / SRCCOLOR: s d / 255
};
struct StagePlan {
    bool sample = false;  // the texture is sampled (else it reads as white)
    bool keyed = false;   // its texture's colour key applies
    bool coords = false;  // the stage has a texture: its coordinates are stepped
    bool bilinear = false;
    const TexView* tex = nullptr;
    DWORD op = D3DTOP_SELECTARG1;
    ArgPlan a1, a2;
    uint32_t weight = 0;  // the alpha that the BLEND...ALPHA ops lerp by
};
struct Plan {
    int stages = 1;
    StagePlan st[2];
    bool keyed = false;
    uint32_t specular = 0;  // added to the colour (alpha 0); 0: nothing to add
    BlendKind blend = BLEND_NONE;
    uint32_t fs = 255, fd = 0;
};

// The flat colour of a plane group (P_DA or P_SA), as the generic loop reads it.
uint32_t FlatColour(const Prim& p, int base) {
    auto ch = [&](int k) { return Sat255(static_cast<int>(p.plane[base + k].v)); };
    return Argb(ch(0), ch(1), ch(2), ch(3));
}

DWORD ArgSource(DWORD arg) {
    const DWORD sel = arg & D3DTA_SELECTMASK;
    return sel > D3DTA_SPECULAR ? DWORD(D3DTA_CURRENT) : sel;  // as CombineArg reads it
}

// The colour ops computed here; the others stay with the generic loop.
bool ColorOpSupported(DWORD op) {
    switch (op) {
        case D3DTOP_SELECTARG1:
        case D3DTOP_SELECTARG2:
        case D3DTOP_MODULATE:
        case D3DTOP_ADD:
        case D3DTOP_ADDSIGNED:
        case D3DTOP_ADDSIGNED2X:
        case D3DTOP_SUBTRACT:
        case D3DTOP_ADDSMOOTH:
        case D3DTOP_BLENDDIFFUSEALPHA:
        case D3DTOP_BLENDTEXTUREALPHA:
        case D3DTOP_BLENDFACTORALPHA:
        case D3DTOP_BLENDCURRENTALPHA:
        case D3DTOP_BLENDTEXTUREALPHAPM:
        case D3DTOP_PREMODULATE: return true;
        default: return false;
    }
}

// A blend factor of the colour channels with the source alpha a and an opaque target;
// false for the factors that read the colours.
bool ConstFactor(DWORD f, uint32_t a, uint32_t& out) {
    switch (f) {
        case D3DBLEND_ZERO: out = 0; return true;
        case D3DBLEND_ONE: out = 255; return true;
        case D3DBLEND_SRCALPHA: out = a; return true;
        case D3DBLEND_INVSRCALPHA: out = 255 - a; return true;
        case D3DBLEND_DESTALPHA: out = 255; return true;
        case D3DBLEND_INVDESTALPHA: out = 0; return true;
        case D3DBLEND_SRCALPHASAT: out = 0; return true;  // min(a, 255 - 255)
        default: return false;
    }
}

// The stage results' alphas, constant over the prim: the stage combiner run on the flat
// colours, with the texture's alpha 255 (no alpha pixels; the border's alpha is forced then).
void StageAlphas(const DrawCtx& ctx, const Prim& p, uint32_t alpha[2], StageInputs& in) {
    const uint32_t diffuse = FlatColour(p, P_DA);
    in = StageInputs{diffuse, diffuse, 0xFFFFFFFFu, ctx.tfactor, FlatColour(p, P_SA)};
    for (int i = 0; i < ctx.stageCount; ++i) {
        const StageCfg& st = ctx.stage[i];
        const uint32_t r = StageCombine(st.colorOp, st.carg1, st.carg2, st.alphaOp, st.aarg1, st.aarg2, in, i == 0);
        alpha[i] = r >> 24;
        in.current = r;
    }
}

bool MakePlan(const DrawCtx& ctx, const Prim& p, Plan& pl, uint32_t& finalAlpha) {
    uint32_t alpha[2] = {255, 255};
    StageInputs rep;
    StageAlphas(ctx, p, alpha, rep);
    pl.stages = ctx.stageCount;
    pl.keyed = false;
    for (int i = 0; i < ctx.stageCount; ++i) {
        const StageCfg& st = ctx.stage[i];
        StagePlan& sp = pl.st[i];
        sp.coords = st.hasTexture;
        sp.sample = st.usesTexture && st.hasTexture;
        sp.keyed = ctx.colorKey && st.hasTexture && st.tex.keyed;
        pl.keyed = pl.keyed || sp.keyed;
        sp.bilinear = p.bilinear[i];
        sp.tex = &st.tex;
        sp.op = st.colorOp;
        // The ops that reduce to arg 1 here: the texture's alpha is 255.
        if (sp.op == D3DTOP_BLENDTEXTUREALPHA || sp.op == D3DTOP_BLENDTEXTUREALPHAPM || sp.op == D3DTOP_PREMODULATE)
            sp.op = D3DTOP_SELECTARG1;
        // What the stage reads, with the constant parts as the combiner would see them.
        StageInputs in = rep;
        in.current = i == 0 ? rep.diffuse : alpha[0] << 24;
        in.texture = 0xFFFFFFFFu;
        switch (sp.op) {
            case D3DTOP_BLENDDIFFUSEALPHA: sp.weight = static_cast<uint32_t>(ChA(in.diffuse)); break;
            case D3DTOP_BLENDFACTORALPHA: sp.weight = static_cast<uint32_t>(ChA(in.tfactor)); break;
            case D3DTOP_BLENDCURRENTALPHA: sp.weight = static_cast<uint32_t>(ChA(in.current)); break;
            default: sp.weight = 0; break;
        }
        auto arg = [&](DWORD a) {
            ArgPlan ap;
            const DWORD src = ArgSource(a);
            const bool perPixel = (src == D3DTA_TEXTURE && sp.sample) || (src == D3DTA_CURRENT && i > 0);
            if (perPixel && !(a & D3DTA_ALPHAREPLICATE)) {
                ap.kind = src == D3DTA_TEXTURE ? ARG_TEXTURE : ARG_CURRENT;
                ap.value = (a & D3DTA_COMPLEMENT) ? 0xFFFFFFFFu : 0u;
            } else {
                ap.value = CombineArg(a, in);  // a constant, or an alpha (constant) replicated
            }
            return ap;
        };
        sp.a1 = arg(st.carg1);
        sp.a2 = arg(st.carg2);
        // An op that gives one argument as it is: a MODULATE by white (x 255 / 255 is x),
        // an ADD or SUBTRACT of black.
        auto is = [](const ArgPlan& a, uint32_t rgb) { return a.kind == ARG_CONST && (a.value & 0xFFFFFFu) == rgb; };
        if ((sp.op == D3DTOP_MODULATE && is(sp.a2, 0xFFFFFFu)) || (sp.op == D3DTOP_ADD && is(sp.a2, 0)) ||
            (sp.op == D3DTOP_SUBTRACT && is(sp.a2, 0)))
            sp.op = D3DTOP_SELECTARG1;
        else if ((sp.op == D3DTOP_MODULATE && is(sp.a1, 0xFFFFFFu)) || (sp.op == D3DTOP_ADD && is(sp.a1, 0)))
            sp.op = D3DTOP_SELECTARG2;
    }
    finalAlpha = alpha[ctx.stageCount - 1];
    pl.specular = ctx.specular ? (FlatColour(p, P_SA) & 0x00FFFFFFu) : 0;

    pl.blend = BLEND_NONE;
    pl.fs = 255, pl.fd = 0;
    if (ctx.blend) {
        DWORD sb = ctx.srcBlend, db = ctx.destBlend;
        if (sb == D3DBLEND_BOTHSRCALPHA)
            sb = D3DBLEND_SRCALPHA, db = D3DBLEND_INVSRCALPHA;
        else if (sb == D3DBLEND_BOTHINVSRCALPHA)
            sb = D3DBLEND_INVSRCALPHA, db = D3DBLEND_SRCALPHA;
        if (sb < D3DBLEND_ZERO || sb > D3DBLEND_SRCALPHASAT) sb = D3DBLEND_ONE;
        if (db < D3DBLEND_ZERO || db > D3DBLEND_SRCALPHASAT) db = D3DBLEND_ZERO;
        // The target multiplied by the source (light maps): no constant factors, one product.
        if ((sb == D3DBLEND_DESTCOLOR && db == D3DBLEND_ZERO) || (sb == D3DBLEND_ZERO && db == D3DBLEND_SRCCOLOR)) {
            pl.blend = BLEND_MULTIPLY;
            return true;
        }
        if (!ConstFactor(sb, finalAlpha, pl.fs) || !ConstFactor(db, finalAlpha, pl.fd)) return false;
        if (pl.fs == 255 && pl.fd == 0)
            pl.blend = BLEND_NONE;
        else if (pl.fs == 255)
            pl.blend = BLEND_SRC_PLUS;
        else if (pl.fd == 255)
            pl.blend = BLEND_DST_PLUS;
        else if (pl.fs + pl.fd <= 255)
            pl.blend = BLEND_MIX;
        else
            return false;  // the sums pass 16 bits
    }
    return true;
}

// ---- Sampling: the texels of pixels k..k+m-1 of a span, as SamplePoint / SampleBilinear give them.

template <PixelFormat X>
D3D_INLINE uint32_t TexelOf(const TexView& tex, const uint8_t* row, int64_t x) {
    return (!row || x < 0) ? tex.border : Decode<X>(LoadRaw<X>(row, static_cast<int>(x)), false);
}

// The lerps of the loops built twice: LerpV1 in the baseline build; in the VEX build
// LerpV1Vex, the same values from three instructions, whose weights are f << 7.
template <bool VEX>
D3D_INLINE __m128i LerpOf(__m128i a, __m128i b, __m128i f) {
    if constexpr (VEX) return LerpV1Vex(a, b, f);
    return LerpV1(a, b, f);
}
// WeightLanes for LerpOf<VEX>: bits 8..15 of the lanes of v, shifted up 7 for VEX.
template <bool VEX>
D3D_INLINE void WeightLanesOf(__m128i v, __m128i& lo, __m128i& hi) {
    if constexpr (VEX) {
        const __m128i f16 =
            _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(v, 1), _mm_set1_epi32(0xFF << 7)), _mm_setzero_si128());
        const __m128i f2 = _mm_unpacklo_epi16(f16, f16);
        lo = _mm_unpacklo_epi32(f2, f2), hi = _mm_unpackhi_epi32(f2, f2);
    } else {
        WeightLanes(v, lo, hi);
    }
}

// Four pixels' texel pairs lerped across, pixel i's from row(i) at columns x[i] and x[i] + 1
// (inside the row, one 8-byte load), by the weights fxlo, fxhi (WeightLanesOf<VEX>): pixels
// 0 1 in lo, 2 3 in hi, as 16-bit channels.
template <bool VEX = false, class RowOf>
D3D_INLINE void LerpAcross4(RowOf row, const int64_t* x, __m128i fxlo, __m128i fxhi, __m128i& lo, __m128i& hi) {
    const __m128i zero = _mm_setzero_si128();
    auto pair = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row(i) + x[i])); };
    // [left of pixels 0..3] and [right of pixels 0..3].
    const __m128i p01 = _mm_unpacklo_epi32(pair(0), pair(1)), p23 = _mm_unpacklo_epi32(pair(2), pair(3));
    const __m128i l = _mm_unpacklo_epi64(p01, p23), rt = _mm_unpackhi_epi64(p01, p23);
    lo = LerpOf<VEX>(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(rt, zero), fxlo);
    hi = LerpOf<VEX>(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(rt, zero), fxhi);
}

// Four bilinear texels of 32-bit rows (no alpha pixels), pixel i's from rows r0[i] and r1[i]
// at columns x[i] and x[i] + 1, all inside the rows; the weights in bits 8..15 of the 32-bit
// lanes of sv (across) and tv (down): SampleBilinear's Lerp8s, lane for lane. The alpha
// bytes are left as the texels hold them (see ShadeRun).
template <bool VEX>
D3D_INLINE __m128i Bilinear4Rows(const uint32_t* const* r0, const uint32_t* const* r1, const int64_t* x, __m128i sv,
                                 __m128i tv) {
    __m128i fxlo, fxhi, fylo, fyhi;
    WeightLanesOf<VEX>(sv, fxlo, fxhi);
    WeightLanesOf<VEX>(tv, fylo, fyhi);
    __m128i tlo, thi, blo, bhi;
    LerpAcross4<VEX>([&](int i) D3D_INLINE_LAMBDA { return r0[i]; }, x, fxlo, fxhi, tlo, thi);
    LerpAcross4<VEX>([&](int i) D3D_INLINE_LAMBDA { return r1[i]; }, x, fxlo, fxhi, blo, bhi);
    return _mm_packus_epi16(LerpOf<VEX>(tlo, blo, fylo), LerpOf<VEX>(thi, bhi, fyhi));
}

// How a constant weight is applied: 0 reads one texel (no neighbour), 128 is (a + b + 1) >> 1
// = Lerp8's (128 a + 128 b + 128) >> 8, a byte average; any other one lerp with one
// multiplication (LerpV1).
enum WeightKind : uint8_t { W_ZERO, W_HALF, W_ANY };
constexpr WeightKind WeightKindOf(uint32_t f) { return f == 0 ? W_ZERO : f == 128 ? W_HALF : W_ANY; }

// Four bilinear texels along rows r0 and r1 of 32-bit texels, pixel i's at columns x[i] and
// x[i] + 1, all inside the rows; the weights across in bits 8..15 of the 32-bit lanes of sv,
// the weight down the same for every pixel: fyv, of kind FY (the lower row is not read for
// a weight 0). SampleBilinear's Lerp8s, lane for lane; the alpha bytes as the texels hold them.
template <WeightKind FY>
D3D_INLINE __m128i BilinearAlong4(const uint32_t* r0, const uint32_t* r1, const int64_t* x, __m128i sv, __m128i fyv) {
    __m128i fxlo, fxhi;
    WeightLanes(sv, fxlo, fxhi);
    auto lerpRow = [&](const uint32_t* r, __m128i& lo, __m128i& hi) D3D_INLINE_LAMBDA {
        LerpAcross4([r](int) D3D_INLINE_LAMBDA { return r; }, x, fxlo, fxhi, lo, hi);
    };
    __m128i tlo, thi;
    lerpRow(r0, tlo, thi);
    if constexpr (FY == W_ZERO) {
        return _mm_packus_epi16(tlo, thi);
    } else {
        __m128i blo, bhi;
        lerpRow(r1, blo, bhi);
        if constexpr (FY == W_HALF) return _mm_avg_epu8(_mm_packus_epi16(tlo, thi), _mm_packus_epi16(blo, bhi));
        return _mm_packus_epi16(LerpV1(tlo, blo, fyv), LerpV1(thi, bhi, fyv));
    }
}

// Pixels i..end-1 of a run along rows r0 and r1, whose columns all lie in the rows with
// their right neighbours (s the coordinate of pixel i, ds its step, fy the weight down),
// four at a time; returns the first pixel not done.
template <WeightKind FY>
D3D_INLINE int AlongRunsOf(const uint32_t* r0, const uint32_t* r1, int64_t s, int64_t ds, uint32_t fy, int i, int end,
                           uint32_t* out) {
    const __m128i sSteps = LaneSteps(static_cast<uint32_t>(ds)), fyv = _mm_set1_epi16(static_cast<short>(fy));
    for (; i + 4 <= end; i += 4, s += 4 * ds) {
        const int64_t x[4] = {s >> 16, (s + ds) >> 16, (s + 2 * ds) >> 16, (s + 3 * ds) >> 16};
        const __m128i sv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(s)), sSteps);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), BilinearAlong4<FY>(r0, r1, x, sv, fyv));
    }
    return i;
}

// AlongRunsOf compiled twice: for the baseline instruction set, and in the three-operand
// (VEX) encoding for processors that have it, which spares the loop its register copies.
// The same operations in both, so the same pixels; ZENTROVA_D3D_NO_VEX keeps the baseline.
using AlongFn = int (*)(const uint32_t*, const uint32_t*, int64_t, int64_t, uint32_t, int, int, uint32_t*);
template <WeightKind FY>
__attribute__((noinline)) int AlongRunsSse2(const uint32_t* r0, const uint32_t* r1, int64_t s, int64_t ds, uint32_t fy,
                                            int i, int end, uint32_t* out) {
    return AlongRunsOf<FY>(r0, r1, s, ds, fy, i, end, out);
}
template <WeightKind FY>
__attribute__((noinline, target("avx"))) int AlongRunsVex(const uint32_t* r0, const uint32_t* r1, int64_t s, int64_t ds,
                                                          uint32_t fy, int i, int end, uint32_t* out) {
    return AlongRunsOf<FY>(r0, r1, s, ds, fy, i, end, out);
}
// The loop for a weight down fy.
AlongFn AlongRuns(uint32_t fy) {
    static constexpr AlongFn kFns[2][3] = {
        {&AlongRunsSse2<W_ZERO>, &AlongRunsSse2<W_HALF>, &AlongRunsSse2<W_ANY>},
        {&AlongRunsVex<W_ZERO>, &AlongRunsVex<W_HALF>, &AlongRunsVex<W_ANY>},
    };
    return kFns[kVexLoops ? 1 : 0][WeightKindOf(fy)];
}

// Pixels 0.. of a run across the rows of a 32-bit texture (s, t the coordinates of pixel 0,
// ds, dt their steps), every texel read inside it, four at a time; a group wholly keyed out
// (skip) is left black. Returns the first pixel not done. SMALL: the texture is smaller than
// 32768 in each direction and pitch, so that the coordinates (inside it, below 2^31) step in
// 32-bit lanes and each texel's offset, row x pitch + column x 4, comes from one 16-bit
// multiply-add, as the key's groups take it. Compiled twice as AlongRunsOf is.
template <bool SMALL, bool VEX>
D3D_INLINE int AcrossRunsOf(const uint8_t* bits, int64_t pitch, int64_t s, int64_t t, int64_t ds, int64_t dt, int m,
                            const uint8_t* skip, uint32_t* out) {
    // The weights step in 32-bit lanes (their bits 8..15 are exact modulo 2^32).
    const __m128i sSteps = LaneSteps(static_cast<uint32_t>(ds)), tSteps = LaneSteps(static_cast<uint32_t>(dt));
    const __m128i s4 = _mm_set1_epi32(static_cast<int>(4 * ds)), t4 = _mm_set1_epi32(static_cast<int>(4 * dt));
    const __m128i pitchv = _mm_set1_epi32(static_cast<int>(pitch));
    __m128i sv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(s)), sSteps);
    __m128i tv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(t)), tSteps);
    int i = 0;
    for (; i + 4 <= m; i += 4, s += 4 * ds, t += 4 * dt, sv = _mm_add_epi32(sv, s4), tv = _mm_add_epi32(tv, t4)) {
        if (skip) {
            uint32_t marks;
            std::memcpy(&marks, skip + i, 4);
            if (marks == 0x01010101u) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_setzero_si128());
                continue;
            }
        }
        const uint32_t* r0[4];
        const uint32_t* r1[4];
        int64_t x[4];
        if constexpr (SMALL) {
            const __m128i off = _mm_add_epi32(_mm_madd_epi16(_mm_srli_epi32(tv, 16), pitchv),
                                              _mm_slli_epi32(_mm_srli_epi32(sv, 16), 2));
            alignas(16) uint32_t o[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(o), off);
            for (int j = 0; j < 4; ++j) {
                x[j] = 0;
                r0[j] = reinterpret_cast<const uint32_t*>(bits + o[j]);
                r1[j] = reinterpret_cast<const uint32_t*>(bits + o[j] + pitch);
            }
        } else {
            for (int j = 0; j < 4; ++j) {
                x[j] = (s + ds * j) >> 16;
                r0[j] = reinterpret_cast<const uint32_t*>(bits + ((t + dt * j) >> 16) * pitch);
                r1[j] = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(r0[j]) + pitch);
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Bilinear4Rows<VEX>(r0, r1, x, sv, tv));
    }
    return i;
}
using AcrossFn = int (*)(const uint8_t*, int64_t, int64_t, int64_t, int64_t, int64_t, int, const uint8_t*, uint32_t*);
template <bool SMALL>
__attribute__((noinline)) int AcrossRunsSse2(const uint8_t* bits, int64_t pitch, int64_t s, int64_t t, int64_t ds,
                                             int64_t dt, int m, const uint8_t* skip, uint32_t* out) {
    return AcrossRunsOf<SMALL, false>(bits, pitch, s, t, ds, dt, m, skip, out);
}
template <bool SMALL>
__attribute__((noinline, target("avx"))) int AcrossRunsVex(const uint8_t* bits, int64_t pitch, int64_t s, int64_t t,
                                                           int64_t ds, int64_t dt, int m, const uint8_t* skip,
                                                           uint32_t* out) {
    return AcrossRunsOf<SMALL, true>(bits, pitch, s, t, ds, dt, m, skip, out);
}
// The loop for a texture: small (SMALL above) or not.
AcrossFn AcrossRuns(bool small) {
    static constexpr AcrossFn kFns[2][2] = {
        {&AcrossRunsSse2<false>, &AcrossRunsSse2<true>},
        {&AcrossRunsVex<false>, &AcrossRunsVex<true>},
    };
    return kFns[kVexLoops ? 1 : 0][small ? 1 : 0];
}

// Consecutive columns from x of 32-bit rows (one texel step per pixel), the same weights
// fx, fy for every pixel, each kind of weight computed its cheapest exact way (WeightKind).
// The alpha bytes are left as the texels hold them (see ShadeRun). Four pixels at a time
// from pixel 0 while the columns read lie inside the rows (x >= 0); returns the pixels done.
template <WeightKind FX, WeightKind FY>
int Step1Runs(const uint32_t* r0, const uint32_t* r1, int64_t x, uint32_t fx, uint32_t fy, int m, int64_t width,
              uint32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i fxv = _mm_set1_epi16(static_cast<short>(fx)), fyv = _mm_set1_epi16(static_cast<short>(fy));
    auto load = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // One row's texels of four pixels, lerped across, as bytes (lo, hi unused) or, for a lerp
    // down by any weight, as 16-bit channels.
    auto across = [&](const uint32_t* r, __m128i& lo, __m128i& hi) D3D_INLINE_LAMBDA {
        const __m128i a = load(r);
        if constexpr (FX == W_ZERO) {
            lo = a;
        } else if constexpr (FX == W_HALF) {
            lo = _mm_avg_epu8(a, load(r + 1));
        } else {
            const __m128i b = load(r + 1);
            lo = LerpV1(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), fxv);
            hi = LerpV1(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), fxv);
            if constexpr (FY != W_ANY) lo = _mm_packus_epi16(lo, hi);
            return;
        }
        if constexpr (FY == W_ANY) hi = _mm_unpackhi_epi8(lo, zero), lo = _mm_unpacklo_epi8(lo, zero);
    };
    const int64_t reach = FX == W_ZERO ? 4 : 5;  // columns read from a pixel group's first
    if (x < 0) return 0;  // (only where a run lies wholly before the row)
    int i = 0;
    for (; i + 4 <= m && x + i + reach <= width; i += 4) {
        __m128i tlo, thi;
        across(r0 + x + i, tlo, thi);
        if constexpr (FY == W_HALF) {
            __m128i blo, bhi;
            across(r1 + x + i, blo, bhi);
            tlo = _mm_avg_epu8(tlo, blo);
        } else if constexpr (FY == W_ANY) {
            __m128i blo, bhi;
            across(r1 + x + i, blo, bhi);
            tlo = _mm_packus_epi16(LerpV1(tlo, blo, fyv), LerpV1(thi, bhi, fyv));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), tlo);
    }
    return i;
}
int Step1RunsAny(const uint32_t* r0, const uint32_t* r1, int64_t x, uint32_t fx, uint32_t fy, int m, int64_t width,
                 uint32_t* out) {
    using Fn = int (*)(const uint32_t*, const uint32_t*, int64_t, uint32_t, uint32_t, int, int64_t, uint32_t*);
    static constexpr Fn kFns[3][3] = {
        {&Step1Runs<W_ZERO, W_ZERO>, &Step1Runs<W_ZERO, W_HALF>, &Step1Runs<W_ZERO, W_ANY>},
        {&Step1Runs<W_HALF, W_ZERO>, &Step1Runs<W_HALF, W_HALF>, &Step1Runs<W_HALF, W_ANY>},
        {&Step1Runs<W_ANY, W_ZERO>, &Step1Runs<W_ANY, W_HALF>, &Step1Runs<W_ANY, W_ANY>},
    };
    return kFns[WeightKindOf(fx)][WeightKindOf(fy)](r0, r1, x, fx, fy, m, width, out);
}

// The texels of pixels k..k+m-1 of a span, in out or, where they are a texture row's own
// texels (one per pixel, inside the row, the four-pixel steps' reads too), in that row.
// skip (or null): the pixels keyed out, whose texels across texture rows are not read (0).
template <PixelFormat X>
const uint32_t* SampleRun(const TexView& tex, bool bilinear, int64_t s0, int64_t t0, int64_t ds, int64_t dt, int k,
                          int m, uint32_t* out, const uint8_t* skip) {
    if (dt != 0) {
        // Across texture rows (turned quads). Where the texels of the run's two ends, and
        // so of every pixel between, lie inside the texture, bilinear texels of 32-bit
        // textures are read without addressing, four pixels at a time.
        int i = 0;
        if constexpr (PixelFormatBytes(X) == 4) {
            const int64_t sa = s0 + ds * k, sb = s0 + ds * (k + m - 1), ta = t0 + dt * k, tb = t0 + dt * (k + m - 1);
            if (bilinear && (std::min(sa, sb) >> 16) >= 0 && (std::max(sa, sb) >> 16) + 1 < tex.width &&
                (std::min(ta, tb) >> 16) >= 0 && (std::max(ta, tb) >> 16) + 1 < tex.height) {
                const bool small = tex.width < 32768 && tex.height < 32768 && tex.pitch < 32768;
                i = AcrossRuns(small)(tex.bits, tex.pitch, sa, ta, ds, dt, m, skip, out);
            }
        }
        for (; i < m; ++i) {
            if (skip && skip[i]) {
                out[i] = 0;
                continue;
            }
            const int64_t s = s0 + ds * (k + i), t = t0 + dt * (k + i);
            out[i] = bilinear ? SampleBilinear<X>(tex, s, t) : SamplePoint<X>(tex, s, t);
        }
        return out;
    }
    // Along one texture row (or two, filtered): the rows are addressed once.
    auto rowAt = [&](int64_t iy) -> const uint8_t* {
        const int64_t y = AddressIndex(iy, tex.height, tex.addrV);
        return y < 0 ? nullptr : tex.bits + y * tex.pitch;
    };
    constexpr bool wide = PixelFormatBytes(X) == 4;
    const int64_t padded = (m + 3) & ~3;
    if (!bilinear) {
        const uint8_t* r = rowAt((t0 + 0x8000) >> 16);
        auto pixels = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const int64_t x = AddressIndex((s0 + ds * (k + i) + 0x8000) >> 16, tex.width, tex.addrU);
                out[i] = TexelOf<X>(tex, r, x);
            }
        };
        if constexpr (wide) {
            // One texel per pixel: the row's own texels, in place where the run lies in it,
            // else those in it copied and the others addressed.
            const int64_t x = ((s0 + 0x8000) >> 16) + k;
            if (r && ds == 0x10000) {
                if (x >= 0 && x + padded <= tex.width) return reinterpret_cast<const uint32_t*>(r) + x;
                const int lead = static_cast<int>(std::clamp<int64_t>(-x, 0, m));
                pixels(0, lead);
                const auto* row = reinterpret_cast<const uint32_t*>(r);
                const int done = lead + Step1Runs<W_ZERO, W_ZERO>(row, row, x + lead, 0, 0, m - lead, tex.width, out + lead);
                pixels(done, m);
                return out;
            }
        }
        pixels(0, m);
        return out;
    }
    const int64_t iy = t0 >> 16;
    const uint32_t fy = static_cast<uint32_t>((t0 >> 8) & 0xFF);
    const uint8_t* ra = rowAt(iy);
    const uint8_t* rb = rowAt(iy + 1);
    auto pixels = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const int64_t s = s0 + ds * (k + i);
            const int64_t x = s >> 16;
            const uint32_t fx = static_cast<uint32_t>((s >> 8) & 0xFF);
            const int64_t xa = AddressIndex(x, tex.width, tex.addrU);
            const uint32_t c00 = TexelOf<X>(tex, ra, xa);
            if (fx == 0 && fy == 0) {
                out[i] = c00;
                continue;
            }
            const int64_t xb = AddressIndex(x + 1, tex.width, tex.addrU);
            out[i] = Lerp8(Lerp8(c00, TexelOf<X>(tex, ra, xb), fx),
                           Lerp8(TexelOf<X>(tex, rb, xa), TexelOf<X>(tex, rb, xb), fx), fy);
        }
    };
    int i = 0;
    // Both rows in the texture (the lower one only where it has weight), four pixels at a
    // time while every column and its right neighbour lie inside the row.
    if constexpr (wide) {
        if (ra && (rb || fy == 0)) {
            const uint32_t* r0 = reinterpret_cast<const uint32_t*>(ra);
            const uint32_t* r1 = reinterpret_cast<const uint32_t*>(rb ? rb : ra);
            const int64_t lastLeft = tex.width - 2;
            if (ds == 0x10000) {
                // One texel step per pixel, the weights the same for all: both 0, the row's
                // own texels (in place where the run lies in it); else the pixels whose
                // texels lie in the rows four at a time, those before and after addressed.
                const uint32_t fx = static_cast<uint32_t>((s0 >> 8) & 0xFF);
                const int64_t x = (s0 >> 16) + k;
                if (fx == 0 && fy == 0 && x >= 0 && x + padded <= tex.width) return r0 + x;
                // Pixels a..b-1 whose texels are not all in the row: their texels addressed
                // into short rows, then lerped as the others are.
                auto edge = [&](int a, int b) {
                    for (; a < b; a += 16) {
                        const int count = std::min(16, b - a), groups = (count + 3) & ~3;
                        alignas(16) uint32_t ta[21], tb[21], res[16];
                        for (int j = 0; j <= groups; ++j) {
                            const int64_t c = AddressIndex(x + a + j, tex.width, tex.addrU);
                            ta[j] = TexelOf<X>(tex, ra, c), tb[j] = TexelOf<X>(tex, rb, c);
                        }
                        Step1RunsAny(ta, tb, 0, fx, fy, groups, groups + 1, res);
                        std::memcpy(out + a, res, sizeof(uint32_t) * static_cast<size_t>(count));
                    }
                };
                const int lead = static_cast<int>(std::clamp<int64_t>(-x, 0, m));
                edge(0, lead);
                i = lead + Step1RunsAny(r0, r1, x + lead, fx, fy, m - lead, tex.width, out + lead);
                edge(i, m);
                i = m;
            } else {
                // The pixels before the row (a quad's edge) addressed one by one.
                auto in = [&](int j) {
                    const int64_t x = (s0 + ds * (k + j)) >> 16;
                    return x >= 0 && x <= lastLeft;
                };
                for (; i < m && !in(i); ++i) pixels(i, i + 1);
                // From there the columns move one way: they stay in the row up to where
                // the first one leaves it. The last four-pixel step may pass the run's end
                // (its lanes there unused) where its columns are in the row too.
                const int64_t s = s0 + ds * (k + i);
                int64_t inside = padded - i;
                if (!in(static_cast<int>(padded) - 1)) {
                    if (ds > 0) inside = std::min(inside, (((lastLeft + 1) << 16) - 1 - s) / ds + 1);
                    if (ds < 0) inside = std::min(inside, s / -ds + 1);
                }
                const int end = i < m ? i + static_cast<int>(inside) : m;
                i = AlongRuns(fy)(r0, r1, s, ds, fy, i, end, out);
            }
        }
    }
    pixels(i, m);
    return out;
}

// Marks pixels 0.. of a run whose nearest texels (s, t the coordinates of pixel 0 moved to
// their nearest texel's corner, ds, dt their steps) all lie in a texture smaller than 32768
// in each direction and pitch: those whose texel, masked, is low..low + span; four pixels
// at a time. Adds the pixels marked now to marked; returns the first pixel not done.
// Inlined in KeyRunOf, which is compiled twice.
template <PixelFormat X>
D3D_INLINE int KeyGroupsOf(const uint8_t* bits, int64_t pitch, uint32_t mask, uint32_t low, uint32_t span, int64_t s,
                           int64_t t, int64_t ds, int64_t dt, int m, uint8_t* skip, int& marked) {
    // The coordinates (inside the texture, so below 2^31) in 32-bit lanes, each texel's
    // offset row x pitch + column x size from one 16-bit multiply-add, the range test
    // unsigned (both sides' sign bits flipped).
    const __m128i s4 = _mm_set1_epi32(static_cast<int>(4 * ds)), t4 = _mm_set1_epi32(static_cast<int>(4 * dt));
    __m128i sv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(s)), LaneSteps(static_cast<uint32_t>(ds)));
    __m128i tv = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(t)), LaneSteps(static_cast<uint32_t>(dt)));
    const __m128i pitchv = _mm_set1_epi32(static_cast<int>(pitch));
    const __m128i maskv = _mm_set1_epi32(static_cast<int>(mask)), lowv = _mm_set1_epi32(static_cast<int>(low));
    const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i spanv = _mm_set1_epi32(static_cast<int>(span ^ 0x80000000u));
    constexpr int SIZE_SHIFT = PixelFormatBytes(X) == 4 ? 2 : 1;
    int i = 0, count = 0;  // (a local count: the marks' stores could alias marked)
    for (; i + 4 <= m; i += 4, sv = _mm_add_epi32(sv, s4), tv = _mm_add_epi32(tv, t4)) {
        const __m128i off = _mm_add_epi32(_mm_madd_epi16(_mm_srli_epi32(tv, 16), pitchv),
                                          _mm_slli_epi32(_mm_srli_epi32(sv, 16), SIZE_SHIFT));
        alignas(16) uint32_t o[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(o), off);
        const __m128i raw = _mm_set_epi32(
            static_cast<int>(LoadRaw<X>(bits + o[3], 0)), static_cast<int>(LoadRaw<X>(bits + o[2], 0)),
            static_cast<int>(LoadRaw<X>(bits + o[1], 0)), static_cast<int>(LoadRaw<X>(bits + o[0], 0)));
        const __m128i kept = _mm_cmpgt_epi32(_mm_xor_si128(_mm_sub_epi32(_mm_and_si128(raw, maskv), lowv), sign), spanv);
        const __m128i kept16 = _mm_packs_epi32(kept, kept);
        const uint32_t keptBytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packs_epi16(kept16, kept16)));
        const uint32_t out = ~keptBytes & 0x01010101u;
        uint32_t was;
        std::memcpy(&was, skip + i, 4);
        const uint32_t now = was | out;
        std::memcpy(skip + i, &now, 4);
        count += static_cast<int>(((out & ~was) * 0x01010101u) >> 24);
    }
    marked += count;
    return i;
}
// Marks the pixels of k..k+m-1 whose nearest texel is within the colour key (KeyedOut);
// returns how many are marked now, of those not marked before. Compiled twice with its
// groups, as AlongRunsOf is.
template <PixelFormat X>
D3D_INLINE int KeyRunOf(const TexView& tex, int64_t s0, int64_t t0, int64_t ds, int64_t dt, int k, int m,
                        uint8_t* skip) {
    int marked = 0;
    // Where the nearest texels of the run's two ends, and so of every pixel between, lie
    // inside the texture, they are read without addressing.
    const int64_t sa = s0 + ds * k + 0x8000, sb = s0 + ds * (k + m - 1) + 0x8000;
    const int64_t ta = t0 + dt * k + 0x8000, tb = t0 + dt * (k + m - 1) + 0x8000;
    if (m > 0 && (std::min(sa, sb) >> 16) >= 0 && (std::max(sa, sb) >> 16) < tex.width &&
        (std::min(ta, tb) >> 16) >= 0 && (std::max(ta, tb) >> 16) < tex.height) {
        // Without branches: a texel's key decides about half the pixels of a glyph's row. The
        // texture's fields are read once (the marks' stores could alias them).
        if (tex.keyHigh < tex.keyLow) return 0;  // an empty key range takes nothing out
        const uint32_t mask = tex.keyMask, low = tex.keyLow, span = tex.keyHigh - tex.keyLow;
        const uint8_t* const bits = tex.bits;
        const int64_t pitch = tex.pitch;
        int i = 0;
        if (tex.width < 32768 && tex.height < 32768 && tex.pitch < 32768) {
            i = KeyGroupsOf<X>(bits, pitch, mask, low, span, sa, ta, ds, dt, m, skip, marked);
        }
        int64_t sx = sa + ds * i, ty = ta + dt * i;
        for (; i < m; ++i, sx += ds, ty += dt) {
            const uint32_t raw = LoadRaw<X>(bits + (ty >> 16) * pitch, static_cast<int>(sx >> 16)) & mask;
            const int out = raw - low <= span;
            const int was = skip[i];
            skip[i] = static_cast<uint8_t>(was | out);
            marked += out & (was ^ 1);
        }
        return marked;
    }
    for (int i = 0; i < m; ++i) {
        if (skip[i]) continue;
        const bool out = KeyedOut<X>(tex, s0 + ds * (k + i), t0 + dt * (k + i));
        skip[i] = out;
        marked += out;
    }
    return marked;
}

template <PixelFormat X>
__attribute__((noinline)) int KeyRunSse2(const TexView& tex, int64_t s0, int64_t t0, int64_t ds, int64_t dt, int k,
                                         int m, uint8_t* skip) {
    return KeyRunOf<X>(tex, s0, t0, ds, dt, k, m, skip);
}
template <PixelFormat X>
__attribute__((noinline, target("avx"))) int KeyRunVex(const TexView& tex, int64_t s0, int64_t t0, int64_t ds,
                                                       int64_t dt, int k, int m, uint8_t* skip) {
    return KeyRunOf<X>(tex, s0, t0, ds, dt, k, m, skip);
}

// A box of texels, columns c0..c1 and rows r0..r1 (inclusive); empty when c1 < c0.
struct TexelBox {
    int64_t c0, c1, r0, r1;
};

// The smallest box holding every texel of `in` (inside the texture) that the colour key
// keeps. Past its first and last kept rows a row is read from each end only up to the box
// found so far, so a glyph's cell costs about its blank margins.
template <PixelFormat X>
TexelBox KeptBoxOf(const TexView& tex, TexelBox in) {
    if (tex.keyHigh < tex.keyLow) return in;  // an empty key range keeps every texel
    const uint32_t mask = tex.keyMask, low = tex.keyLow, span = tex.keyHigh - tex.keyLow;
    constexpr bool wide = PixelFormatBytes(X) == 4;
    // The key's range test unsigned, as KeyGroupsOf makes it: both sides' sign bits flipped.
    const __m128i maskv = _mm_set1_epi32(static_cast<int>(mask)), lowv = _mm_set1_epi32(static_cast<int>(low));
    const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i spanv = _mm_set1_epi32(static_cast<int>(span ^ 0x80000000u));
    auto kept4 = [&](const uint8_t* at) D3D_INLINE_LAMBDA {  // bit j: texel j of four kept
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i v = _mm_xor_si128(_mm_sub_epi32(_mm_and_si128(raw, maskv), lowv), sign);
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, spanv)));
    };
    auto kept = [&](const uint8_t* row, int64_t c) D3D_INLINE_LAMBDA {
        return (LoadRaw<X>(row, static_cast<int>(c)) & mask) - low > span;
    };
    // The first kept texel of columns [from, to) of a row, or to; the last, or from - 1.
    auto first = [&](const uint8_t* row, int64_t from, int64_t to) {
        int64_t c = from;
        if constexpr (wide)
            for (; c + 4 <= to; c += 4)
                if (const int m = kept4(row + 4 * c)) return c + __builtin_ctz(static_cast<unsigned>(m));
        for (; c < to; ++c)
            if (kept(row, c)) return c;
        return to;
    };
    auto last = [&](const uint8_t* row, int64_t from, int64_t to) {
        int64_t c = to;
        if constexpr (wide)
            for (; c - 4 >= from; c -= 4)
                if (const int m = kept4(row + 4 * (c - 4))) return c - 4 + (31 - __builtin_clz(static_cast<unsigned>(m)));
        for (; c > from; --c)
            if (kept(row, c - 1)) return c - 1;
        return from - 1;
    };
    auto rowAt = [&](int64_t r) { return tex.bits + r * tex.pitch; };
    TexelBox out{in.c1 + 1, in.c0 - 1, in.r1 + 1, in.r0 - 1};
    // The first row with a kept texel, then the last; the rows between only widen the box.
    for (int64_t r = in.r0; r <= in.r1; ++r) {
        const int64_t c = first(rowAt(r), in.c0, in.c1 + 1);
        if (c > in.c1) continue;
        out.c0 = c, out.c1 = last(rowAt(r), c, in.c1 + 1), out.r0 = out.r1 = r;
        break;
    }
    if (out.c1 < out.c0) return out;
    for (int64_t r = in.r1; r > out.r0; --r) {
        const int64_t c = first(rowAt(r), in.c0, in.c1 + 1);
        if (c > in.c1) continue;
        out.c0 = std::min(out.c0, c), out.c1 = std::max(out.c1, last(rowAt(r), c, in.c1 + 1)), out.r1 = r;
        break;
    }
    for (int64_t r = out.r0 + 1; r < out.r1; ++r) {
        const uint8_t* row = rowAt(r);
        out.c0 = first(row, in.c0, out.c0);  // (out.c0 itself where none lies left of it)
        const int64_t right = last(row, out.c1 + 1, in.c1 + 1);
        if (right > out.c1) out.c1 = right;
    }
    return out;
}

using SampleFn = const uint32_t* (*)(const TexView&, bool, int64_t, int64_t, int64_t, int64_t, int, int, uint32_t*,
                                     const uint8_t*);
using KeyFn = int (*)(const TexView&, int64_t, int64_t, int64_t, int64_t, int, int, uint8_t*);
using KeptBoxFn = TexelBox (*)(const TexView&, TexelBox);
struct TextureLoops {
    SampleFn sample = nullptr;
    KeyFn key = nullptr;
    KeptBoxFn keptBox = nullptr;
};
template <PixelFormat X>
TextureLoops LoopsOf() {
    return {&SampleRun<X>, kVexLoops ? &KeyRunVex<X> : &KeyRunSse2<X>, &KeptBoxOf<X>};
}
TextureLoops TextureFns(PixelFormat f) {
    switch (f) {
        case PixelFormat::X1R5G5B5: return LoopsOf<PixelFormat::X1R5G5B5>();
        case PixelFormat::R5G6B5: return LoopsOf<PixelFormat::R5G6B5>();
        case PixelFormat::A1R5G5B5: return LoopsOf<PixelFormat::A1R5G5B5>();
        case PixelFormat::A4R4G4B4: return LoopsOf<PixelFormat::A4R4G4B4>();
        case PixelFormat::A8R8G8B8: return LoopsOf<PixelFormat::A8R8G8B8>();
        case PixelFormat::X8R8G8B8: return LoopsOf<PixelFormat::X8R8G8B8>();
        default: return {};
    }
}

// ---- The stage combiner on runs: colour channels only (the alphas are the plan's constants).

struct ArgRun {
    const uint32_t* buf;  // null: value
    uint32_t value;       // the value, or the flip mask of buf
};

// ColorOpChannel of four pixels' channels (bytes), lane for lane.
template <DWORD OP>
D3D_INLINE __m128i OpV(__m128i a, __m128i b, __m128i w, __m128i iw) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (OP == D3DTOP_SELECTARG1) return a;
    if constexpr (OP == D3DTOP_SELECTARG2) return b;
    if constexpr (OP == D3DTOP_ADD) return _mm_adds_epu8(a, b);
    if constexpr (OP == D3DTOP_SUBTRACT) return _mm_subs_epu8(a, b);
    const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
    const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
    auto each = [&](auto f) { return _mm_packus_epi16(f(alo, blo), f(ahi, bhi)); };
    const __m128i c128 = _mm_set1_epi16(128);
    if constexpr (OP == D3DTOP_MODULATE)
        return each([](__m128i x, __m128i y) { return Div255V(_mm_mullo_epi16(x, y)); });
    if constexpr (OP == D3DTOP_ADDSIGNED)
        return each([&](__m128i x, __m128i y) { return _mm_sub_epi16(_mm_add_epi16(x, y), c128); });
    if constexpr (OP == D3DTOP_ADDSIGNED2X)
        return each([&](__m128i x, __m128i y) { return _mm_slli_epi16(_mm_sub_epi16(_mm_add_epi16(x, y), c128), 1); });
    if constexpr (OP == D3DTOP_ADDSMOOTH)
        return each([](__m128i x, __m128i y) {
            return _mm_sub_epi16(_mm_add_epi16(x, y), Div255V(_mm_mullo_epi16(x, y)));
        });
    if constexpr (OP == D3DTOP_BLENDDIFFUSEALPHA)  // any lerp by a constant weight
        return each([&](__m128i x, __m128i y) {
            return Div255V(_mm_add_epi16(_mm_mullo_epi16(x, w), _mm_mullo_epi16(y, iw)));
        });
    return a;
}

// The op over a run, each argument a run (RUN1, RUN2) or one value: the values, and what the
// op makes of them alone, stay out of the loop.
template <DWORD OP, bool RUN1, bool RUN2>
D3D_INLINE void OpRunOf(const ArgRun& a1, const ArgRun& a2, uint32_t weight, int m, uint32_t* out) {
    const __m128i w = _mm_set1_epi16(static_cast<short>(weight)), iw = _mm_set1_epi16(static_cast<short>(255 - weight));
    const __m128i v1 = _mm_set1_epi32(static_cast<int>(a1.value)), v2 = _mm_set1_epi32(static_cast<int>(a2.value));
    auto at = [](const ArgRun& a, __m128i v, int i) D3D_INLINE_LAMBDA {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.buf + i)), v);
    };
    for (int i = 0; i < m; i += 4) {
        const __m128i x = RUN1 ? at(a1, v1, i) : v1, y = RUN2 ? at(a2, v2, i) : v2;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), OpV<OP>(x, y, w, iw));
    }
}
template <DWORD OP>
D3D_INLINE void OpRun(const ArgRun& a1, const ArgRun& a2, uint32_t weight, int m, uint32_t* out) {
    if (a1.buf && a2.buf) return OpRunOf<OP, true, true>(a1, a2, weight, m, out);
    if (a1.buf) return OpRunOf<OP, true, false>(a1, a2, weight, m, out);
    if (a2.buf) return OpRunOf<OP, false, true>(a1, a2, weight, m, out);
    return OpRunOf<OP, false, false>(a1, a2, weight, m, out);
}

D3D_INLINE void ApplyOpOf(DWORD op, const ArgRun& a1, const ArgRun& a2, uint32_t weight, int m, uint32_t* out) {
    switch (op) {
        case D3DTOP_SELECTARG1: return OpRun<D3DTOP_SELECTARG1>(a1, a2, weight, m, out);
        case D3DTOP_SELECTARG2: return OpRun<D3DTOP_SELECTARG2>(a1, a2, weight, m, out);
        case D3DTOP_MODULATE: return OpRun<D3DTOP_MODULATE>(a1, a2, weight, m, out);
        case D3DTOP_ADD: return OpRun<D3DTOP_ADD>(a1, a2, weight, m, out);
        case D3DTOP_ADDSIGNED: return OpRun<D3DTOP_ADDSIGNED>(a1, a2, weight, m, out);
        case D3DTOP_ADDSIGNED2X: return OpRun<D3DTOP_ADDSIGNED2X>(a1, a2, weight, m, out);
        case D3DTOP_SUBTRACT: return OpRun<D3DTOP_SUBTRACT>(a1, a2, weight, m, out);
        case D3DTOP_ADDSMOOTH: return OpRun<D3DTOP_ADDSMOOTH>(a1, a2, weight, m, out);
        default: return OpRun<D3DTOP_BLENDDIFFUSEALPHA>(a1, a2, weight, m, out);  // the constant-weight lerps
    }
}
// ApplyOpOf compiled twice, as AlongRunsOf is.
__attribute__((noinline)) void ApplyOpSse2(DWORD op, const ArgRun& a1, const ArgRun& a2, uint32_t weight, int m,
                                           uint32_t* out) {
    ApplyOpOf(op, a1, a2, weight, m, out);
}
__attribute__((noinline, target("avx"))) void ApplyOpVex(DWORD op, const ArgRun& a1, const ArgRun& a2, uint32_t weight,
                                                         int m, uint32_t* out) {
    ApplyOpOf(op, a1, a2, weight, m, out);
}
void ApplyOp(DWORD op, const ArgRun& a1, const ArgRun& a2, uint32_t weight, int m, uint32_t* out) {
    if (kVexLoops)
        ApplyOpVex(op, a1, a2, weight, m, out);
    else
        ApplyOpSse2(op, a1, a2, weight, m, out);
}

// ---- Blending and storing.

// Blends four pixels s over the target's d (channels as bytes; alphas not used).
template <BlendKind B>
D3D_INLINE __m128i BlendV(__m128i s, __m128i d, __m128i fsv, __m128i fdv, bool addWhole) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    if constexpr (B == BLEND_SRC_PLUS) {
        if (addWhole) return _mm_adds_epu8(s, d);  // fd 255: d 255 / 255 is d
        return _mm_adds_epu8(s, _mm_packus_epi16(Div255V(_mm_mullo_epi16(dlo, fdv)), Div255V(_mm_mullo_epi16(dhi, fdv))));
    } else if constexpr (B == BLEND_MULTIPLY) {
        return _mm_packus_epi16(Div255V(_mm_mullo_epi16(slo, dlo)), Div255V(_mm_mullo_epi16(shi, dhi)));
    } else if constexpr (B == BLEND_DST_PLUS) {
        return _mm_adds_epu8(d, _mm_packus_epi16(Div255V(_mm_mullo_epi16(slo, fsv)), Div255V(_mm_mullo_epi16(shi, fsv))));
    } else {
        return _mm_packus_epi16(Div255V(_mm_add_epi16(_mm_mullo_epi16(slo, fsv), _mm_mullo_epi16(dlo, fdv))),
                                Div255V(_mm_add_epi16(_mm_mullo_epi16(shi, fsv), _mm_mullo_epi16(dhi, fdv))));
    }
}

template <PixelFormat T, BlendKind B>
void StoreRun(uint8_t* row, int x, int m, const uint32_t* src, uint32_t fs, uint32_t fd, const uint8_t* skip) {
    const __m128i fsv = _mm_set1_epi16(static_cast<short>(fs)), fdv = _mm_set1_epi16(static_cast<short>(fd));
    const bool addWhole = fd == 255;
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    auto load = [](const void* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    if constexpr (T == PixelFormat::X8R8G8B8) {
        {
            // The target's pixels read, blended and written in place, four at a time; the
            // skipped ones (keyed out) written back as they were.
            uint8_t* at = row + 4 * static_cast<ptrdiff_t>(x);
            const __m128i zero = _mm_setzero_si128();
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                __m128i c = load(src + i);
                if (!skip) {
                    if constexpr (B != BLEND_NONE) c = BlendV<B>(c, load(at + 4 * i), fsv, fdv, addWhole);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4 * i), _mm_or_si128(c, opaque));
                    continue;
                }
                uint32_t marks;
                std::memcpy(&marks, skip + i, 4);
                if (marks == 0x01010101u) continue;  // all four keyed out
                if constexpr (B == BLEND_NONE) {
                    // The target is read only where some of the four are skipped.
                    if (!marks) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4 * i), _mm_or_si128(c, opaque));
                        continue;
                    }
                }
                const __m128i d = load(at + 4 * i);
                if constexpr (B != BLEND_NONE) c = BlendV<B>(c, d, fsv, fdv, addWhole);
                c = _mm_or_si128(c, opaque);
                if (marks) {
                    // A lane per pixel: all ones where it is skipped.
                    __m128i k = _mm_cvtsi32_si128(static_cast<int>(marks));
                    k = _mm_unpacklo_epi8(k, k);
                    k = _mm_unpacklo_epi16(k, k);
                    k = _mm_xor_si128(_mm_cmpeq_epi32(k, zero), _mm_set1_epi32(-1));
                    c = _mm_or_si128(_mm_and_si128(k, d), _mm_andnot_si128(k, c));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4 * i), c);
            }
            if (i == m) return;
            if (skip) {
                for (int j = i; j < m; ++j) {
                    if (skip[j]) continue;
                    uint32_t c = src[j];
                    if constexpr (B != BLEND_NONE) {
                        const __m128i v = BlendV<B>(_mm_cvtsi32_si128(static_cast<int>(c)),
                                                    _mm_cvtsi32_si128(static_cast<int>(LoadRaw<T>(row, x + j))), fsv,
                                                    fdv, addWhole);
                        c = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
                    }
                    StoreRaw<T>(row, x + j, c | 0xFF000000u);
                }
                return;
            }
            // The last one to three pixels through a four-pixel buffer.
            alignas(16) uint32_t s4[4] = {}, d4[4] = {};
            for (int j = i; j < m; ++j) s4[j - i] = src[j], d4[j - i] = LoadRaw<T>(row, x + j);
            __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(s4));
            if constexpr (B != BLEND_NONE) c = BlendV<B>(c, _mm_load_si128(reinterpret_cast<const __m128i*>(d4)), fsv, fdv, addWhole);
            _mm_store_si128(reinterpret_cast<__m128i*>(s4), c);
            for (int j = i; j < m; ++j) StoreRaw<T>(row, x + j, s4[j - i] | 0xFF000000u);
            return;
        }
    }
    alignas(16) uint32_t res[RUN];
    const uint32_t* out = src;
    if constexpr (B != BLEND_NONE) {
        alignas(16) uint32_t dst[RUN];
        for (int i = 0; i < m; ++i) dst[i] = Decode<T>(LoadRaw<T>(row, x + i), false);
        for (int i = m; i < ((m + 3) & ~3); ++i) dst[i] = 0;
        for (int i = 0; i < m; i += 4)
            _mm_store_si128(reinterpret_cast<__m128i*>(res + i),
                            BlendV<B>(load(src + i), _mm_load_si128(reinterpret_cast<const __m128i*>(dst + i)), fsv, fdv,
                                      addWhole));
        out = res;
    }
    for (int i = 0; i < m; ++i)
        if (!skip || !skip[i]) StoreRaw<T>(row, x + i, Encode<T>(out[i], false));
}

template <PixelFormat T>
void StoreAny(const Plan& pl, uint8_t* row, int x, int m, const uint32_t* src, const uint8_t* skip) {
    switch (pl.blend) {
        case BLEND_NONE: return StoreRun<T, BLEND_NONE>(row, x, m, src, pl.fs, pl.fd, skip);
        case BLEND_SRC_PLUS: return StoreRun<T, BLEND_SRC_PLUS>(row, x, m, src, pl.fs, pl.fd, skip);
        case BLEND_DST_PLUS: return StoreRun<T, BLEND_DST_PLUS>(row, x, m, src, pl.fs, pl.fd, skip);
        case BLEND_MIX: return StoreRun<T, BLEND_MIX>(row, x, m, src, pl.fs, pl.fd, skip);
        case BLEND_MULTIPLY: return StoreRun<T, BLEND_MULTIPLY>(row, x, m, src, pl.fs, pl.fd, skip);
    }
}

// ---- The span.

// What a prim's spans share: the coordinate steps and the texture loops of its stages.
struct RunFns {
    int64_t ds[2] = {0, 0}, dt[2] = {0, 0};
    SampleFn sampler[2] = {nullptr, nullptr};
    KeyFn key[2] = {nullptr, nullptr};
    KeptBoxFn keptBox[2] = {nullptr, nullptr};
};
RunFns RunFnsOf(const Prim& p, const Plan& pl) {
    RunFns f;
    for (int i = 0; i < pl.stages; ++i) {
        if (!pl.st[i].coords) continue;
        f.ds[i] = SpanStepST(p, 2 * i), f.dt[i] = SpanStepST(p, 2 * i + 1);
        const TextureLoops loops = TextureFns(pl.st[i].tex->format);
        if (pl.st[i].sample) f.sampler[i] = loops.sample;
        if (pl.st[i].keyed) f.key[i] = loops.key, f.keptBox[i] = loops.keptBox;
    }
    return f;
}

// A convex polygon of the target's plane, clipped by half-planes.
struct ConvexPolygon {
    static constexpr int MAX = 24;  // a rectangle clipped by the prim's edges and eight strips
    int n = 0;
    double x[MAX], y[MAX];
    // Keeps the part where a x + b y + c >= 0.
    void Clip(double a, double b, double c) {
        double f[MAX], ox[MAX], oy[MAX];
        bool all = true;
        for (int i = 0; i < n; ++i) f[i] = a * x[i] + b * y[i] + c, all = all && f[i] >= 0;
        if (all) return;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const int j = i + 1 == n ? 0 : i + 1;
            if (f[i] >= 0 && m < MAX) ox[m] = x[i], oy[m++] = y[i];
            if ((f[i] >= 0) != (f[j] >= 0) && m < MAX) {
                const double t = f[i] / (f[i] - f[j]);
                ox[m] = x[i] + t * (x[j] - x[i]), oy[m++] = y[i] + t * (y[j] - y[i]);
            }
        }
        n = m;
        std::memcpy(x, ox, sizeof(double) * static_cast<size_t>(m));
        std::memcpy(y, oy, sizeof(double) * static_cast<size_t>(m));
    }
};

// Where a keyed prim can write pixels: the pixels beyond it have nearest texels that the
// key takes out, so they write nothing. Rows yLo..yHi, and in each row y the columns
// between lines lo[i] + step[i] (y - y0) and hi[i] + step[i] (y - y0) (those where a keyed
// texture coordinate lies in the range of its kept texels).
struct KeptWindow {
    static constexpr int MAX_LINES = 4;  // s and t of two stages
    int y0 = 0, yLo = 0, yHi = -1;
    int lines = 0;
    double lo[MAX_LINES], hi[MAX_LINES], step[MAX_LINES];

    // Narrows [from, to) of row y to the columns that may be written (to <= from: none), a
    // pixel of slack either side for the rounding here.
    D3D_INLINE void Columns(int y, int& from, int& to) const {
        const double d = y - y0;
        double xl = from - 1.0, xr = to + 1.0;
        for (int i = 0; i < lines; ++i) xl = std::max(xl, lo[i] + step[i] * d), xr = std::min(xr, hi[i] + step[i] * d);
        if (!(xl <= xr)) {
            to = from;
            return;
        }
        // (Truncation: within a pixel of ceil and floor, on the far side.)
        from = std::max(from, static_cast<int>(xl) - 1);
        to = std::min(to, static_cast<int>(xr) + 2);
    }
};

// The window of rows [ya, yb] of a keyed prim, from the box of the texels its keyed stages'
// key keeps among the nearest texels its pixels there reach; false where no stage gives one
// (a texel range reaching outside the texture, where addressing would bring in others, or
// one too large to be worth reading).
bool KeptWindowOf(const Prim& p, const Plan& pl, const RunFns& fns, int ya, int yb, KeptWindow& w) {
    w = KeptWindow{};
    w.y0 = w.yLo = ya, w.yHi = yb;
    // The pixel centres of the rows lie in the prim's columns and rows, on the inner side of
    // each sloped edge: left of an upper bound's line (x < floor(X) <= X, X the bound's
    // exact value q + r / P stepped by dq + dr / P a row, 0 <= r < P) and right of a lower
    // one's (x >= floor(X) + 1 > X). Each side a hundredth of a pixel wider for the rounding.
    constexpr double SLACK = 0.01;
    ConvexPolygon poly;
    poly.n = 4;
    const double xa = p.xMin - SLACK, xb = p.xMax + SLACK, yt = ya - SLACK, ybot = yb + SLACK;
    poly.x[0] = xa, poly.y[0] = yt, poly.x[1] = xb, poly.y[1] = yt;
    poly.x[2] = xb, poly.y[2] = ybot, poly.x[3] = xa, poly.y[3] = ybot;
    for (int i = 0; i < p.edgeCount; ++i) {
        const EdgeStep& e = p.edge[i];
        if (e.P == 0) continue;  // horizontal: the rows are the prim's
        // X(y) = X0 + slope (y - yMin) - (1 for an upper bound: r / P < 1).
        const double slope = static_cast<double>(e.dq) + static_cast<double>(e.dr) / static_cast<double>(e.P);
        const double x0 = static_cast<double>(e.q) - slope * p.yMin;
        if (e.lower)
            poly.Clip(1, -slope, -x0 + SLACK);  // x - X(y) >= 0
        else
            poly.Clip(-1, slope, x0 + 1 + SLACK);  // X(y) + 1 - x >= 0
    }
    if (poly.n == 0) {
        w.yHi = ya - 1;
        return true;
    }
    double area = 0;
    for (int i = 0; i < poly.n; ++i) {
        const int j = i + 1 == poly.n ? 0 : i + 1;
        area += poly.x[i] * poly.y[j] - poly.x[j] * poly.y[i];
    }
    const double pixels = std::fabs(area) / 2 + p.xMax - p.xMin + yb - ya + 2;  // with the rim's pixels
    // How far a pixel's 16.16 coordinate may lie from its plane's value, in texels: half a
    // unit at the span's start and half a unit for each step after it.
    const double drift = (p.xMax - p.xMin + 4.0) / 65536.0;
    const double reach = std::max(std::fabs(p.xMin - p.x0), std::fabs(p.xMax - p.x0)) + 1;  // of |x - p.x0|
    bool bounded = false;
    // The part of the prim the window leaves, for its rows; in a band of few rows the row
    // walk finds them at about the cost.
    const bool clipRows = yb - ya >= 32;
    ConvexPolygon kept = poly;
    for (int i = 0; i < pl.stages; ++i) {
        if (!fns.keptBox[i]) continue;
        const TexView& tex = *pl.st[i].tex;
        const Plane* pa[2] = {&p.plane[P_S0 + 2 * i], &p.plane[P_T0 + 2 * i]};
        // The nearest texels the prim's pixels can reach: floor(v + 1/2) for the values v of
        // the coordinates, whose extremes are at the polygon's corners.
        int64_t lo[2], hi[2];
        bool usable = true;
        for (int a = 0; a < 2 && usable; ++a) {
            double vmin = HUGE_VAL, vmax = -HUGE_VAL;
            for (int k = 0; k < poly.n; ++k) {
                const double v = PlaneValue(*pa[a], poly.x[k] - p.x0, poly.y[k] - p.y0);
                vmin = std::min(vmin, v), vmax = std::max(vmax, v);
            }
            const double size = a == 0 ? tex.width : tex.height;
            const double l = vmin + 0.5 - drift, h = vmax + 0.5 + drift;
            usable = l >= 0 && h < size;  // (false for NaN)
            if (usable) lo[a] = static_cast<int64_t>(l), hi[a] = static_cast<int64_t>(h);
        }
        if (!usable || (hi[0] - lo[0] + 1.0) * (hi[1] - lo[1] + 1.0) > 2 * pixels + 256) continue;
        const TexelBox box = fns.keptBox[i](tex, TexelBox{lo[0], hi[0], lo[1], hi[1]});
        if (box.c1 < box.c0) {
            w.yHi = ya - 1;
            return true;
        }
        bounded = true;
        // Nearest texel c is kept for plane values in [c - 0.5, c + 0.5): the strip of the
        // target where the coordinate lies in [first - 0.5, last + 0.5], the drift wider.
        const double keptLo[2] = {box.c0 - 0.5 - drift, box.r0 - 0.5 - drift};
        const double keptHi[2] = {box.c1 + 0.5 + drift, box.r1 + 0.5 + drift};
        for (int a = 0; a < 2; ++a) {
            const Plane& pla = *pa[a];
            // v(x, y) = c + dx x + dy y.
            const double c = pla.v - pla.dx * p.x0 - pla.dy * p.y0;
            if (clipRows) {
                kept.Clip(pla.dx, pla.dy, c - keptLo[a] + SLACK);
                kept.Clip(-pla.dx, -pla.dy, keptHi[a] - c + SLACK);
            }
            // The strip's columns row by row, where it is not next to flat along a row (its
            // rows then come from the clipped polygon alone).
            if (std::fabs(pla.dx) * reach < 1e-3 || w.lines == KeptWindow::MAX_LINES) continue;
            const double inv = 1 / pla.dx;
            const double a0 = PlaneValue(pla, 0, ya - p.y0);  // at column p.x0 of row ya
            const double xlo = p.x0 + ((inv > 0 ? keptLo[a] : keptHi[a]) - a0) * inv;
            const double xhi = p.x0 + ((inv > 0 ? keptHi[a] : keptLo[a]) - a0) * inv;
            const double step = -pla.dy * inv;
            if (!std::isfinite(xlo) || !std::isfinite(xhi) || !std::isfinite(step)) continue;  // no bound from it
            w.lo[w.lines] = xlo, w.hi[w.lines] = xhi, w.step[w.lines] = step;
            ++w.lines;
        }
    }
    if (!bounded) return false;
    if (kept.n == 0) {
        w.yHi = ya - 1;
        return true;
    }
    double top = HUGE_VAL, bottom = -HUGE_VAL;
    for (int k = 0; k < kept.n; ++k) top = std::min(top, kept.y[k]), bottom = std::max(bottom, kept.y[k]);
    // (The corners lie within the rows, a hundredth of a pixel either side.)
    w.yLo = std::max(ya, static_cast<int>(std::floor(top)) - 1);
    w.yHi = std::min(yb, static_cast<int>(std::ceil(bottom)) + 1);
    return true;
}

// Pixels [from, to) of row y of a prim's span that starts at x0: their coordinates stepped
// from x0, as for the whole span.
template <PixelFormat T>
void ShadeRun(const DrawCtx& ctx, const Prim& p, const Plan& pl, const RunFns& fns, int y, int x0, int from, int to) {
    const int n = to - x0;
    if (to <= from) return;
    uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch;
    int64_t s[2] = {0, 0}, t[2] = {0, 0};
    const int64_t* const ds = fns.ds;
    const int64_t* const dt = fns.dt;
    const SampleFn* const sampler = fns.sampler;
    const KeyFn* const key = fns.key;
    for (int i = 0; i < pl.stages; ++i)
        if (pl.st[i].coords) s[i] = SpanStartST(p, 2 * i, y, x0), t[i] = SpanStartST(p, 2 * i + 1, y, x0);
    // The four-pixel steps run to a multiple of 4: the lanes past a run's end hold whatever
    // lies there (texels of the row, or zeros), never stored. The alpha bytes of the runs are
    // not used either: every op and blend here works channel by channel, alphas that reach
    // a colour are the plan's constants, and the store makes the pixel opaque. So a stage
    // that selects a run takes it as it is, and texels may be read in place in their row.
    alignas(16) uint32_t texels[2][RUN];
    alignas(16) uint32_t cur[RUN];
    alignas(16) uint8_t skip[RUN];
    for (int k = from - x0; k < n; k += RUN) {
        const int m = std::min(RUN, n - k);
        int skipped = 0;
        if (pl.keyed) {
            std::memset(skip, 0, sizeof skip);  // (a fixed size: four stores, no call)
            for (int i = 0; i < pl.stages; ++i)
                if (key[i]) skipped += key[i](*pl.st[i].tex, s[i], t[i], ds[i], dt[i], k, m, skip);
            if (skipped == m) continue;  // nothing to draw
        }
        const uint32_t* tex[2] = {texels[0], texels[1]};
        for (int i = 0; i < pl.stages; ++i) {
            if (!sampler[i]) continue;
            tex[i] = sampler[i](*pl.st[i].tex, pl.st[i].bilinear, s[i], t[i], ds[i], dt[i], k, m, texels[i],
                                skipped ? skip : nullptr);
            if (tex[i] == texels[i])
                for (int j = m; j & 3; ++j) texels[i][j] = 0;
        }
        const uint32_t* now = cur;  // the current colour's run
        for (int i = 0; i < pl.stages; ++i) {
            const StagePlan& sp = pl.st[i];
            auto run = [&](const ArgPlan& a) {
                if (a.kind == ARG_TEXTURE) return ArgRun{tex[i], a.value};
                if (a.kind == ARG_CURRENT) return ArgRun{now, a.value};
                return ArgRun{nullptr, a.value};
            };
            const ArgRun a1 = run(sp.a1), a2 = run(sp.a2);
            const ArgRun* picked = sp.op == D3DTOP_SELECTARG1 ? &a1 : sp.op == D3DTOP_SELECTARG2 ? &a2 : nullptr;
            if (picked && picked->buf && picked->value == 0) {
                now = picked->buf;
                continue;
            }
            ApplyOp(sp.op, a1, a2, sp.weight, m, cur);
            now = cur;
        }
        if (pl.specular) {
            const __m128i sv = _mm_set1_epi32(static_cast<int>(pl.specular));
            for (int i = 0; i < m; i += 4) {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now + i));
                _mm_store_si128(reinterpret_cast<__m128i*>(cur + i), _mm_adds_epu8(c, sv));
            }
            now = cur;
        }
        StoreAny<T>(pl, row, x0 + k, m, now, skipped ? skip : nullptr);
    }
}

template <PixelFormat T>
void MultiSpan(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    Plan pl;
    uint32_t alpha;
    if (!MakePlan(ctx, p, pl, alpha)) return;  // not reached: the pick made the same plan
    ShadeRun<T>(ctx, p, pl, RunFnsOf(p, pl), y, x0, x0, x1);
}

template <PixelFormat T>
void MultiRows(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    Plan pl;
    uint32_t alpha;
    if (!MakePlan(ctx, p, pl, alpha)) return;
    const RunFns fns = RunFnsOf(p, pl);
    const int ya = std::max(yFrom, p.yMin), yb = std::min(yTo, p.yMax);
    KeptWindow w;
    if (pl.keyed && ya <= yb && KeptWindowOf(p, pl, fns, ya, yb, w)) {
        // A keyed prim (a glyph) is shaded only where its nearest texels can be kept.
        if (w.yLo > w.yHi) return;
        WalkRows(ctx, p, w.yLo, w.yHi, [&](int y, int x0, int x1) {
            int from = x0, to = x1;
            w.Columns(y, from, to);
            ShadeRun<T>(ctx, p, pl, fns, y, x0, from, to);
        });
        return;
    }
    WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) { ShadeRun<T>(ctx, p, pl, fns, y, x0, x0, x1); });
}

// A prim whose alpha test fails everywhere.
void NothingSpan(const DrawCtx&, const Prim&, int, int, int) {}
void NothingRows(const DrawCtx&, const Prim&, int, int) {}

bool ReadsSpecular(const StageCfg& st) {
    return ArgSource(st.carg1) == D3DTA_SPECULAR || ArgSource(st.carg2) == D3DTA_SPECULAR ||
           ArgSource(st.aarg1) == D3DTA_SPECULAR || ArgSource(st.aarg2) == D3DTA_SPECULAR;
}

}  // namespace

SpanFn PickSpanFnMulti(const DrawCtx& ctx, Prim& p) {
    if (!ctx.fastPaths || p.perspective || ctx.zTest || ctx.fog) return nullptr;
    if (ctx.stageCount < 1 || ctx.stageCount > 2 || !p.flatDiffuse) return nullptr;
    bool readsSpecular = ctx.specular && !p.specularZero;
    for (int i = 0; i < ctx.stageCount; ++i) {
        const StageCfg& st = ctx.stage[i];
        if (!ColorOpSupported(st.colorOp) || st.alphaOp == D3DTOP_DOTPRODUCT3) return nullptr;
        if (st.usesTexture && st.hasTexture && (!IsColorFormat(st.tex.format) || st.tex.alphaPixels)) return nullptr;
        readsSpecular = readsSpecular || ReadsSpecular(st);
    }
    if (readsSpecular && !p.flatSpecular) return nullptr;
    Plan pl;
    uint32_t alpha = 255;
    if (!MakePlan(ctx, p, pl, alpha)) return nullptr;
    p.constAlpha = alpha;
    if (ctx.alphaTest && !CompareFunc(ctx.alphaFunc, alpha, ctx.alphaRef)) {
        p.rows = &NothingRows;
        return &NothingSpan;
    }
    switch (ctx.targetFormat) {
        case PixelFormat::R5G6B5: p.rows = &MultiRows<PixelFormat::R5G6B5>; return &MultiSpan<PixelFormat::R5G6B5>;
        case PixelFormat::X1R5G5B5:
        case PixelFormat::A1R5G5B5:
            if (ctx.targetAlpha) return nullptr;
            p.rows = &MultiRows<PixelFormat::X1R5G5B5>;
            return &MultiSpan<PixelFormat::X1R5G5B5>;
        case PixelFormat::X8R8G8B8:
        case PixelFormat::A8R8G8B8:
            if (ctx.targetAlpha) return nullptr;
            p.rows = &MultiRows<PixelFormat::X8R8G8B8>;
            return &MultiSpan<PixelFormat::X8R8G8B8>;
        default: return nullptr;
    }
}
#else
SpanFn PickSpanFnMulti(const DrawCtx&, Prim&) { return nullptr; }  // the runs are made of SSE2
#endif

}  // namespace d3dsoft
