// The pixel loops of the 3D draws: depth-tested, perspective-correct, Gouraud-shaded
// triangles with one texture stage (MODULATE or MODULATE2X of texture and diffuse) and the
// specular colour added after it, as the 3D batches draw their lit, fogged meshes. Templates
// on target, texture and depth formats, filter, perspective and stage operation; the rest
// of the state must be such that only the colour channels reach the target (no blending,
// no alpha test, no alpha pixels in the target), which lets these loops skip alpha.
//
// Each pixel is what ShadeSpanGeneric computes: the same fixed-point colours and depth, the
// same perspective division, the same samplers. The depth test comes first: with no alpha
// test and no colour key, nothing before it can drop the pixel, so a hidden pixel is
// rejected before its texels are read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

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

// PerspectiveST of stage 0, the two divisions in one instruction (each lane rounds as the
// scalar division does).
D3D_INLINE void Perspective3d(const Span3dVals& sv, int k, int64_t& s, int64_t& t) {
    double w = sv.q[4] + sv.dq[4] * k;
    if (!(w > 1e-12)) w = 1e-12;
#if D3D_HAVE_SSE2
    const __m128d num = _mm_set_pd(sv.q[1] + sv.dq[1] * k, sv.q[0] + sv.dq[0] * k);
    const __m128d r = _mm_mul_pd(_mm_div_pd(num, _mm_set1_pd(w)), _mm_set1_pd(65536.0));
    s = SatI64(_mm_cvtsd_f64(r));
    t = SatI64(_mm_cvtsd_f64(_mm_unpackhi_pd(r, r)));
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
        const uint32_t zq = z < 0 ? 0u : (z > INT64_C(0xFFFFFFFF) ? 0xFFFFFFFFu : static_cast<uint32_t>(z));
        if (z16) {
            const uint32_t zv = zq >> 16;
            if (!ZPass(zFunc, zv, LoadRaw<PixelFormat::Z16>(zrow, x))) continue;
            if (zWrite) StoreRaw<PixelFormat::Z16>(zrow, x, zv);
        } else {
            if (!ZPass(zFunc, zq, LoadRaw<PixelFormat::Z32>(zrow, x))) continue;
            if (zWrite) StoreRaw<PixelFormat::Z32>(zrow, x, zq);
        }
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

// The rows of a prim. A narrow prim's depth rows, like its target rows (WalkRows), lie far
// apart where the hardware does not see them coming: they are asked for before the first span.
template <TargetKind TG, TexKind X, bool BILINEAR, bool PERSPECTIVE, Pow2Address ADDR>
void ShadeRows3d(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    const int zBytes = ctx.zFormat == PixelFormat::Z16 ? 2 : 4;
    if ((p.xMax - p.xMin) * zBytes < 256) {
        const int ya = std::max(yFrom, p.yMin), yb = std::min(yTo, p.yMax);
        for (int y = ya; y <= yb; ++y) {
            const uint8_t* zrow = ctx.zbits + static_cast<ptrdiff_t>(y) * ctx.zPitch;
            __builtin_prefetch(zrow + p.xMin * zBytes);
            __builtin_prefetch(zrow + p.xMax * zBytes);
        }
    }
    WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) { ShadeSpan3d<TG, X, BILINEAR, PERSPECTIVE, ADDR>(ctx, p, y, x0, x1); });
}

// The variant table, indexed by Index3d. Untextured variants ignore filter, perspective and
// addressing: those entries share one loop.
constexpr int TEX_KINDS = 3, ADDRESSINGS = 3, VARIANTS_3D = 2 * TEX_KINDS * 2 * 2 * ADDRESSINGS;
constexpr int Index3d(int tg, int x, int bilinear, int perspective, int address) {
    return (((tg * TEX_KINDS + x) * 2 + bilinear) * 2 + perspective) * ADDRESSINGS + address;
}
struct Fns3d {
    SpanFn span;
    RowsFn rows;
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
    return {&ShadeSpan3d<tg, x, b, q, a>, &ShadeRows3d<tg, x, b, q, a>};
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
    return fns.span;
}

}  // namespace d3dsoft
