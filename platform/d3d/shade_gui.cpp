// Pixel loops of GUI states (see shade_gui.h).
#include "platform/d3d/shade_gui.h"

#include "platform/d3d/pixel.h"

#if D3D_HAVE_SSE2
#include <immintrin.h>
#endif

namespace d3dsoft {

namespace {

// A point-sampled R5G6B5 texel, or its complement, by one colour.
template <bool INVERT>
void ShadeSpan565ByColour(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    constexpr PixelFormat X = PixelFormat::R5G6B5;
    const int64_t ds = p.dst0[0], dt = p.dst0[1];
    const int64_t s0 = SpanStartST(p, 0, y, x0), t0 = SpanStartST(p, 1, y, x0);
    uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch;
    const TexView& tex = ctx.stage[0].tex;
    const int n = x1 - x0;
    const uint32_t flat = p.flatArgb;
    const int alpha = static_cast<int>(p.constAlpha);
    // The row read directly when the span stays on one texel row inside the texture.
    const uint8_t* r0 = nullptr;
    if (dt == 0 && n > 0) {
        const int64_t sEnd = s0 + ds * (n - 1);
        const int64_t sMin = sEnd < s0 ? sEnd : s0, sMax = sEnd < s0 ? s0 : sEnd;
        const int64_t ty = (t0 + 0x8000) >> 16;
        if (ty >= 0 && ty < tex.height && ((sMin + 0x8000) >> 16) >= 0 && ((sMax + 0x8000) >> 16) < tex.width)
            r0 = tex.bits + ty * tex.pitch;
    }
    int k = 0;
#if D3D_HAVE_SSE2
    if (r0) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        // Channel lanes B, G, R, A of two pixels (the alpha lane is dropped: the target has none).
        __m128i colour = _mm_insert_epi16(UnpackV(flat), 255, 3);
        colour = _mm_unpacklo_epi64(colour, colour);
        const int64_t lastTexel = tex.width - 1;
        const bool unit = ds == 0x10000;
        const bool white = (flat & 0x00FFFFFFu) == 0x00FFFFFFu;
        // The last one to three pixels too, as a four-pixel step whose other pixels are
        // written back as they were, where the target row holds all four (the row is this
        // band's alone); the texels of the pixels past the span are clamped into the row.
        const int end = x0 + ((n + 3) & ~3) <= ctx.targetWidth ? n : n & ~3;
        for (; k < end; k += 4) {
            auto texel = [&](int i) {
                const int64_t x = (s0 + ds * (k + i) + 0x8000) >> 16;
                return static_cast<int>(LoadRaw<X>(r0, static_cast<int>(x < 0 ? 0 : x > lastTexel ? lastTexel : x)));
            };
            // Lanes from registers: a store of each texel and one wide load would stall. At
            // one texel a pixel (text at its own size) the four are neighbours in the row.
            const int64_t first = (s0 + ds * k + 0x8000) >> 16;
            const __m128i px = unit && first >= 0 && first + 3 <= lastTexel
                                   ? _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                                            r0 + 2 * static_cast<ptrdiff_t>(first))),
                                                        zero)
                                   : _mm_set_epi32(texel(3), texel(2), texel(1), texel(0));
            // The expanded texel (or its complement); its alpha byte is dropped below.
            __m128i expanded = Decode565x4(px);
            if constexpr (INVERT) expanded = _mm_xor_si128(expanded, _mm_set1_epi32(0x00FFFFFF));
            // By white, MODULATE leaves every channel as it is (x 255 / 255 rounds to x).
            __m128i result = _mm_or_si128(expanded, top);
            if (!white) {
                const __m128i lo = Div255V(_mm_mullo_epi16(_mm_unpacklo_epi8(expanded, zero), colour));
                const __m128i hi = Div255V(_mm_mullo_epi16(_mm_unpackhi_epi8(expanded, zero), colour));
                result = _mm_or_si128(_mm_packus_epi16(lo, hi), top);
            }
            __m128i* out = reinterpret_cast<__m128i*>(row + 4 * (x0 + k));
            if (k + 4 <= n) {
                _mm_storeu_si128(out, result);
            } else {
                const __m128i keep = _mm_cmpgt_epi32(_mm_set_epi32(3, 2, 1, 0), _mm_set1_epi32(n - k - 1));
                const __m128i was = _mm_loadu_si128(out);
                _mm_storeu_si128(out, _mm_or_si128(_mm_andnot_si128(keep, result), _mm_and_si128(keep, was)));
            }
        }
    }
#endif
    for (; k < n; ++k) {
        const int64_t s = s0 + ds * k;
        const uint32_t texel = r0 ? Decode<X>(LoadRaw<X>(r0, static_cast<int>((s + 0x8000) >> 16)), false)
                                  : SamplePoint<X>(tex, s, t0 + dt * k);
        const uint32_t c = ModulateRgb(INVERT ? ~texel : texel, flat, alpha);
        StoreRaw<PixelFormat::X8R8G8B8>(row, x0 + k, Encode<PixelFormat::X8R8G8B8>(c, false));
    }
}

}  // namespace

void ShadeSpanInverted565(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    ShadeSpan565ByColour<true>(ctx, p, y, x0, x1);
}

void ShadeSpanModulate565(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    ShadeSpan565ByColour<false>(ctx, p, y, x0, x1);
}

void ShadeSpanFlatBlend(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1) {
    uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch;
    const int n = x1 - x0;
    const uint32_t colour = (p.flatArgb & 0x00FFFFFFu) | (p.constAlpha << 24);
    int k = 0;
#if D3D_HAVE_SSE2
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    __m128i source = UnpackV(colour);
    source = _mm_mullo_epi16(_mm_unpacklo_epi64(source, source), _mm_set1_epi16(static_cast<short>(p.constAlpha)));
    const __m128i inverse = _mm_set1_epi16(static_cast<short>(255 - p.constAlpha));
    for (; k + 4 <= n; k += 4) {
        __m128i* out = reinterpret_cast<__m128i*>(row + 4 * (x0 + k));
        const __m128i dst = _mm_or_si128(_mm_loadu_si128(out), top);
        const __m128i lo = Div255V(_mm_add_epi16(source, _mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), inverse)));
        const __m128i hi = Div255V(_mm_add_epi16(source, _mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), inverse)));
        _mm_storeu_si128(out, _mm_or_si128(_mm_packus_epi16(lo, hi), top));
    }
#endif
    for (; k < n; ++k) {
        const uint32_t dst = Decode<PixelFormat::X8R8G8B8>(LoadRaw<PixelFormat::X8R8G8B8>(row, x0 + k), false);
        StoreRaw<PixelFormat::X8R8G8B8>(row, x0 + k, Encode<PixelFormat::X8R8G8B8>(BlendSrcAlpha(colour, dst), false));
    }
}

}  // namespace d3dsoft
