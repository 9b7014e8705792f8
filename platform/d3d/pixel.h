// Pixel building blocks of the software device: pixel formats in and out, exact 8-bit
// products, texture addressing and sampling, the stage combiner and blending. Both the
// generic pixel loop and the specialised ones are made of these functions only, which is
// what keeps their pixels identical. Pure functions; any thread.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/d3d/d3d7.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define D3D_HAVE_SSE2 1
#endif

namespace d3dsoft {

// The hot helpers are forced inline: this code lives in a shared library, where calls
// between exported functions would otherwise go through the PLT.
#define D3D_INLINE inline __attribute__((always_inline))
#define D3D_INLINE_LAMBDA __attribute__((always_inline))

// x / 255 rounded to nearest, for any non-negative x (255 is odd, so there are no ties).
D3D_INLINE uint32_t Div255(uint32_t x) { return (x + 127u) / 255u; }
D3D_INLINE int Mul255(int a, int b) { return static_cast<int>(Div255(static_cast<uint32_t>(a * b))); }
D3D_INLINE int Sat255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// 0xAARRGGBB helpers.
D3D_INLINE int ChA(uint32_t c) { return static_cast<int>(c >> 24); }
D3D_INLINE int ChR(uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
D3D_INLINE int ChG(uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
D3D_INLINE int ChB(uint32_t c) { return static_cast<int>(c & 0xFF); }
D3D_INLINE uint32_t Argb(int a, int r, int g, int b) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}

D3D_INLINE uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
D3D_INLINE uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
D3D_INLINE uint32_t Expand4(uint32_t v) { return (v << 4) | v; }

// The raw pixel at x of a row.
template <PixelFormat F>
D3D_INLINE uint32_t LoadRaw(const uint8_t* row, int x) {
    if constexpr (PixelFormatBytes(F) == 2) {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
}

// A raw pixel as 0xAARRGGBB; alpha reads 255 unless the surface has alpha pixels.
template <PixelFormat F>
D3D_INLINE uint32_t Decode(uint32_t p, bool alphaPixels) {
    if constexpr (F == PixelFormat::R5G6B5) {
        return Argb(255, Expand5(p >> 11), Expand6((p >> 5) & 63), Expand5(p & 31));
    } else if constexpr (F == PixelFormat::X1R5G5B5 || F == PixelFormat::A1R5G5B5) {
        int a = (F == PixelFormat::A1R5G5B5 && alphaPixels) ? ((p & 0x8000) ? 255 : 0) : 255;
        return Argb(a, Expand5((p >> 10) & 31), Expand5((p >> 5) & 31), Expand5(p & 31));
    } else if constexpr (F == PixelFormat::A4R4G4B4) {
        int a = alphaPixels ? Expand4(p >> 12) : 255;
        return Argb(a, Expand4((p >> 8) & 15), Expand4((p >> 4) & 15), Expand4(p & 15));
    } else if constexpr (F == PixelFormat::A8R8G8B8) {
        return alphaPixels ? p : (p | 0xFF000000u);
    } else {
        return p | 0xFF000000u;
    }
}

// 0xAARRGGBB as a raw pixel (channels truncated); a surface without alpha pixels gets an
// opaque top.
template <PixelFormat F>
D3D_INLINE uint32_t Encode(uint32_t c, bool alphaPixels) {
    uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    if constexpr (F == PixelFormat::R5G6B5) {
        return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    } else if constexpr (F == PixelFormat::X1R5G5B5 || F == PixelFormat::A1R5G5B5) {
        uint32_t top = (F == PixelFormat::X1R5G5B5 || !alphaPixels || a >= 128) ? 0x8000u : 0u;
        return top | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    } else if constexpr (F == PixelFormat::A4R4G4B4) {
        uint32_t top = alphaPixels ? (a >> 4) : 15u;
        return (top << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    } else if constexpr (F == PixelFormat::A8R8G8B8) {
        return alphaPixels ? c : (c | 0xFF000000u);
    } else {
        return c | 0xFF000000u;
    }
}

template <PixelFormat F>
D3D_INLINE void StoreRaw(uint8_t* row, int x, uint32_t v) {
    if constexpr (PixelFormatBytes(F) == 2) {
        uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(row + 2 * x, &w, 2);
    } else {
        std::memcpy(row + 4 * x, &v, 4);
    }
}

// Runtime-format versions (the generic loop).
uint32_t DecodeAny(PixelFormat f, uint32_t raw, bool alphaPixels);
uint32_t EncodeAny(PixelFormat f, uint32_t argb, bool alphaPixels);
uint32_t LoadRawAny(PixelFormat f, const uint8_t* row, int x);
void StoreRawAny(PixelFormat f, uint8_t* row, int x, uint32_t raw);
// The bits of a raw pixel that carry colour (and alpha, when the surface has alpha pixels).
uint32_t ColorMask(PixelFormat f, bool alphaPixels);
bool IsColorFormat(PixelFormat f);
bool IsDepthFormat(PixelFormat f);

// Saturating conversions of values that vertices can drive.
D3D_INLINE int64_t SatI64(double v) {
    if (!(v == v)) return 0;
    if (v >= 4.0e18) return INT64_C(4000000000000000000);
    if (v <= -4.0e18) return -INT64_C(4000000000000000000);
    double r = v + 0.5;
    int64_t f = static_cast<int64_t>(r);  // floor(r), without a library call
    return f - (static_cast<double>(f) > r ? 1 : 0);
}
D3D_INLINE int32_t SatI32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    double r = v + 0.5;
    int64_t f = static_cast<int64_t>(r);
    f -= static_cast<double>(f) > r ? 1 : 0;
    return f > 2147483647 ? 2147483647 : static_cast<int32_t>(f);
}

// Texture addressing of one integer texel index. Returns -1 for BORDER outside.
D3D_INLINE int64_t AddressIndex(int64_t i, int64_t size, DWORD mode) {
    if (static_cast<uint64_t>(i) < static_cast<uint64_t>(size)) return i;
    switch (mode) {
        case D3DTADDRESS_CLAMP: return i < 0 ? 0 : (i >= size ? size - 1 : i);
        case D3DTADDRESS_BORDER: return (i < 0 || i >= size) ? -1 : i;
        case D3DTADDRESS_MIRROR: {
            // One tile either side, the usual case, without a division.
            if (i >= size && i < 2 * size) return 2 * size - 1 - i;
            if (i < 0 && i >= -size) return -1 - i;
            int64_t p = 2 * size;
            int64_t m = i % p;
            if (m < 0) m += p;
            return m >= size ? p - 1 - m : m;
        }
        default: {
            if (i >= size && i < 2 * size) return i - size;
            if (i < 0 && i >= -size) return i + size;
            int64_t m = i % size;
            return m < 0 ? m + size : m;
        }
    }
}

// One texture as the samplers see it.
struct TexView {
    const uint8_t* bits = nullptr;
    int width = 0, height = 0, pitch = 0;
    PixelFormat format = PixelFormat::Unknown;
    bool alphaPixels = false;
    bool keyed = false;  // colour key in force for this draw
    uint32_t keyLow = 0, keyHigh = 0, keyMask = 0;
    uint32_t border = 0;  // 0xAARRGGBB, alpha already forced when the texture has none
    DWORD addrU = D3DTADDRESS_WRAP, addrV = D3DTADDRESS_WRAP;
};

// Lerp of two 0xAARRGGBB colours by f/256 (f in 0..256), rounded to nearest, two channels
// at a time.
D3D_INLINE uint32_t Lerp8(uint32_t c0, uint32_t c1, uint32_t f) {
    const uint32_t m = 0x00FF00FFu;
    uint32_t g = 256u - f;
    uint32_t rb = (((c0 & m) * g + (c1 & m) * f + 0x00800080u) >> 8) & m;
    uint32_t ag = ((((c0 >> 8) & m) * g + ((c1 >> 8) & m) * f + 0x00800080u) >> 8) & m;
    return rb | (ag << 8);
}

// Texel (ix, iy) after addressing, as 0xAARRGGBB.
template <PixelFormat F>
D3D_INLINE uint32_t FetchTexel(const TexView& t, int64_t ix, int64_t iy) {
    int64_t x = AddressIndex(ix, t.width, t.addrU);
    int64_t y = AddressIndex(iy, t.height, t.addrV);
    if (x < 0 || y < 0) return t.border;
    return Decode<F>(LoadRaw<F>(t.bits + y * t.pitch, static_cast<int>(x)), t.alphaPixels);
}

// s, t: texel-space coordinates in 16.16 fixed point, already moved by -0.5 texel so that
// texel centres sit on integers.
template <PixelFormat F>
D3D_INLINE uint32_t SamplePoint(const TexView& t, int64_t s, int64_t tt) {
    return FetchTexel<F>(t, (s + 0x8000) >> 16, (tt + 0x8000) >> 16);
}
template <PixelFormat F>
D3D_INLINE uint32_t SampleBilinear(const TexView& t, int64_t s, int64_t tt) {
    int64_t x0 = s >> 16, y0 = tt >> 16;
    uint32_t fx = static_cast<uint32_t>((s >> 8) & 0xFF), fy = static_cast<uint32_t>((tt >> 8) & 0xFF);
    uint32_t c00 = FetchTexel<F>(t, x0, y0);
    if (fx == 0 && fy == 0) return c00;
    uint32_t c10 = FetchTexel<F>(t, x0 + 1, y0);
    uint32_t c01 = FetchTexel<F>(t, x0, y0 + 1);
    uint32_t c11 = FetchTexel<F>(t, x0 + 1, y0 + 1);
    return Lerp8(Lerp8(c00, c10, fx), Lerp8(c01, c11, fx), fy);
}
// True when the nearest texel is within the colour key.
template <PixelFormat F>
D3D_INLINE bool KeyedOut(const TexView& t, int64_t s, int64_t tt) {
    int64_t x = AddressIndex((s + 0x8000) >> 16, t.width, t.addrU);
    int64_t y = AddressIndex((tt + 0x8000) >> 16, t.height, t.addrV);
    if (x < 0 || y < 0) return false;
    uint32_t raw = LoadRaw<F>(t.bits + y * t.pitch, static_cast<int>(x)) & t.keyMask;
    return raw >= t.keyLow && raw <= t.keyHigh;
}

#if D3D_HAVE_SSE2
// Four raw 16-bit R5G6B5 pixels (in the low halves of 32-bit lanes) as 0xAARRGGBB with an
// opaque top: Decode<R5G6B5> lane by lane.
D3D_INLINE __m128i Decode565x4(__m128i p) {
    const __m128i m5 = _mm_set1_epi32(31), m6 = _mm_set1_epi32(63);
    __m128i r = _mm_and_si128(_mm_srli_epi32(p, 11), m5);
    __m128i g = _mm_and_si128(_mm_srli_epi32(p, 5), m6);
    __m128i b = _mm_and_si128(p, m5);
    r = _mm_or_si128(_mm_slli_epi32(r, 3), _mm_srli_epi32(r, 2));
    g = _mm_or_si128(_mm_slli_epi32(g, 2), _mm_srli_epi32(g, 4));
    b = _mm_or_si128(_mm_slli_epi32(b, 3), _mm_srli_epi32(b, 2));
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)),
                        _mm_or_si128(b, _mm_set1_epi32(static_cast<int>(0xFF000000u))));
}
// Four 0xAARRGGBB colours as R5G6B5 (Encode<R5G6B5>), in the low 64 bits.
D3D_INLINE __m128i Encode565x4(__m128i c) {
    __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 8), _mm_set1_epi32(0xF800)),
                                          _mm_and_si128(_mm_srli_epi32(c, 5), _mm_set1_epi32(0x07E0))),
                             _mm_and_si128(_mm_srli_epi32(c, 3), _mm_set1_epi32(0x001F)));
    v = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);  // signed, so that the pack keeps the bits
    return _mm_packs_epi32(v, v);
}

// The same arithmetic on one pixel held as four 16-bit lanes (B, G, R, A), bit-exact with
// the scalar functions above: LerpV is Lerp8, Div255V is Div255 for x <= 65025.
D3D_INLINE __m128i UnpackV(uint32_t c) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), _mm_setzero_si128()); }
D3D_INLINE uint32_t PackV(__m128i v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v))); }
// (x + 128) * 257 / 65536 rounds x / 255 to nearest for every x <= 65025.
D3D_INLINE __m128i Div255V(__m128i x) {
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}
D3D_INLINE __m128i LerpV(__m128i a, __m128i b, __m128i f, __m128i g) {
    __m128i s = _mm_add_epi16(_mm_mullo_epi16(a, g), _mm_mullo_epi16(b, f));
    return _mm_srli_epi16(_mm_add_epi16(s, _mm_set1_epi16(128)), 8);
}
// LerpV with one multiplication: a g + b f + 128 = 256 a + 128 + (b - a) f, which lies in
// 0..65535, so its 16-bit sum taken modulo 2^16 is exact (f in 0..255, channels 0..255).
D3D_INLINE __m128i LerpV1(__m128i a, __m128i b, __m128i f) {
    const __m128i base = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(base, _mm_mullo_epi16(_mm_sub_epi16(b, a), f)), 8);
}
// Whether the loops that have a second, VEX-encoded build run it: where the processor has
// AVX, unless ZENTROVA_D3D_NO_VEX is set (to test and compare the baseline builds).
extern const bool kVexLoops;
// Whether the loops that have an eight-pixel AVX2 build may run it: where the processor has
// AVX2 and kVexLoops holds, unless ZENTROVA_D3D_NO_AVX2 is set (which keeps the VEX builds).
extern const bool kAvx2Loops;
// Whether they do: kAvx2Loops unless turned off by SetAvx2Loops (tests, to compare the two
// builds in one process; only between draws). Both builds give the same pixels.
extern std::atomic<bool> g_avx2Loops;
D3D_INLINE bool Avx2Loops() { return g_avx2Loops.load(std::memory_order_relaxed); }
void SetAvx2Loops(bool on);
// LerpV1 by SSSE3's rounding multiplication, for code that runs only on processors with VEX:
// a + ((b - a) f + 128 >> 8), the same value (256 a + 128 + (b - a) f differs from the sum
// here by 256 a), with f7 = f << 7, since (x f7 + 2^14) >> 15 = (x f + 128) >> 8.
D3D_INLINE __m128i LerpV1Vex(__m128i a, __m128i b, __m128i f7) {
    __m128i d = _mm_sub_epi16(b, a);
    asm("vpmulhrsw %2, %1, %0" : "=x"(d) : "x"(d), "x"(f7));
    return _mm_add_epi16(a, d);
}
// The weights of four pixels, bits 8..15 of the 16.16 coordinates in four 32-bit lanes, as
// 16-bit lanes each over its pixel's four channels: pixels 0 1 in lo, 2 3 in hi.
D3D_INLINE void WeightLanes(__m128i v, __m128i& lo, __m128i& hi) {
    const __m128i f16 = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xFF)), _mm_setzero_si128());
    const __m128i f2 = _mm_unpacklo_epi16(f16, f16);
    lo = _mm_unpacklo_epi32(f2, f2), hi = _mm_unpackhi_epi32(f2, f2);
}
// Four lane steps 0, d, 2 d, 3 d modulo 2^32, each at most `last` steps (the lanes past a
// span's end repeat its last pixel).
D3D_INLINE __m128i LaneSteps(uint32_t d, int last = 3) {
    auto at = [&](int i) { return static_cast<int>(d * static_cast<uint32_t>(i < last ? i : last)); };
    return _mm_set_epi32(at(3), at(2), at(1), 0);
}
#endif

// Runtime-format samplers (generic loop).
uint32_t SampleAny(const TexView& t, bool bilinear, int64_t s, int64_t tt);
bool KeyedOutAny(const TexView& t, int64_t s, int64_t tt);

// The stage combiner on 0xAARRGGBB colours.
struct StageInputs {
    uint32_t diffuse, current, texture, tfactor, specular;
};
uint32_t CombineArg(DWORD arg, const StageInputs& in);
int ColorOpChannel(DWORD op, int a1, int a2, const StageInputs& in, int arg1Alpha);
uint32_t StageCombine(DWORD colorOp, DWORD carg1, DWORD carg2, DWORD alphaOp, DWORD aarg1, DWORD aarg2,
                      const StageInputs& in, bool firstStage);
D3D_INLINE bool CompareFunc(DWORD func, uint32_t a, uint32_t b) {
    switch (func) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return a < b;
        case D3DCMP_EQUAL: return a == b;
        case D3DCMP_LESSEQUAL: return a <= b;
        case D3DCMP_GREATER: return a > b;
        case D3DCMP_NOTEQUAL: return a != b;
        case D3DCMP_GREATEREQUAL: return a >= b;
        default: return true;
    }
}

// Blending of source over destination (both 0xAARRGGBB).
uint32_t BlendAny(DWORD srcBlend, DWORD destBlend, uint32_t src, uint32_t dst);
// The two fast-path blends, exactly as BlendAny computes them.
D3D_INLINE uint32_t BlendSrcAlpha(uint32_t src, uint32_t dst) {
    int a = ChA(src), ia = 255 - a;
    int r = static_cast<int>(Div255(ChR(src) * a + ChR(dst) * ia));
    int g = static_cast<int>(Div255(ChG(src) * a + ChG(dst) * ia));
    int b = static_cast<int>(Div255(ChB(src) * a + ChB(dst) * ia));
    int aa = static_cast<int>(Div255(a * a + ChA(dst) * ia));
    return Argb(aa, r, g, b);
}
D3D_INLINE uint32_t BlendOneOne(uint32_t src, uint32_t dst) {
    return Argb(Sat255(ChA(src) + ChA(dst)), Sat255(ChR(src) + ChR(dst)), Sat255(ChG(src) + ChG(dst)),
                Sat255(ChB(src) + ChB(dst)));
}
D3D_INLINE uint32_t ModulateRgb(uint32_t t, uint32_t d, int alpha) {
    return Argb(alpha, Mul255(ChR(t), ChR(d)), Mul255(ChG(t), ChG(d)), Mul255(ChB(t), ChB(d)));
}

}  // namespace d3dsoft
