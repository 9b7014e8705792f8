// Runtime-format pixel functions, the stage combiner and blending (see pixel.h).
#include "platform/d3d/pixel.h"

#include <cstdlib>

namespace d3dsoft {

// Only the presence of the variable counts: setting it to 0 or to nothing also turns these loops
// off. The value is fixed during static initialisation, so changing the environment later has no
// effect.
const bool kVexLoops = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") && !std::getenv("ZENTROVA_D3D_NO_VEX");
}();

// Tests ZENTROVA_D3D_NO_VEX itself instead of reading kVexLoops; as AVX2 implies AVX, a true value
// here still means that kVexLoops is true.
const bool kAvx2Loops = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && !std::getenv("ZENTROVA_D3D_NO_VEX") &&
           !std::getenv("ZENTROVA_D3D_NO_AVX2");
}();
// Has to stay below kAvx2Loops: dynamic initialisers in one file run in the order of definition,
// and above it this would copy a false that is not yet computed.
std::atomic<bool> g_avx2Loops{kAvx2Loops};

// The request is combined with kAvx2Loops, so passing true can only restore what start-up allowed
// and never selects AVX2 code on a processor without it. Relaxed order is enough because the flag
// publishes no other data.
void SetAvx2Loops(bool on) { g_avx2Loops.store(on && kAvx2Loops, std::memory_order_relaxed); }

// The six formats listed here are the ones the switches below dispatch on; a format added to one
// has to be added to the others, or it takes their fallback values.
bool IsColorFormat(PixelFormat f) {
    switch (f) {
        case PixelFormat::X1R5G5B5:
        case PixelFormat::R5G6B5:
        case PixelFormat::A1R5G5B5:
        case PixelFormat::A4R4G4B4:
        case PixelFormat::A8R8G8B8:
        case PixelFormat::X8R8G8B8: return true;
        default: return false;
    }
}

bool IsDepthFormat(PixelFormat f) { return f == PixelFormat::Z16 || f == PixelFormat::Z32; }

// Turns the runtime format into a template argument, so the generic loop decodes with the same
// code as the specialised ones. Any other format reads as opaque black.
uint32_t DecodeAny(PixelFormat f, uint32_t raw, bool alphaPixels) {
    switch (f) {
        case PixelFormat::X1R5G5B5: return Decode<PixelFormat::X1R5G5B5>(raw, alphaPixels);
        case PixelFormat::R5G6B5: return Decode<PixelFormat::R5G6B5>(raw, alphaPixels);
        case PixelFormat::A1R5G5B5: return Decode<PixelFormat::A1R5G5B5>(raw, alphaPixels);
        case PixelFormat::A4R4G4B4: return Decode<PixelFormat::A4R4G4B4>(raw, alphaPixels);
        case PixelFormat::A8R8G8B8: return Decode<PixelFormat::A8R8G8B8>(raw, alphaPixels);
        case PixelFormat::X8R8G8B8: return Decode<PixelFormat::X8R8G8B8>(raw, alphaPixels);
        default: return 0xFF000000u;
    }
}

uint32_t EncodeAny(PixelFormat f, uint32_t argb, bool alphaPixels) {
    switch (f) {
        case PixelFormat::X1R5G5B5: return Encode<PixelFormat::X1R5G5B5>(argb, alphaPixels);
        case PixelFormat::R5G6B5: return Encode<PixelFormat::R5G6B5>(argb, alphaPixels);
        case PixelFormat::A1R5G5B5: return Encode<PixelFormat::A1R5G5B5>(argb, alphaPixels);
        case PixelFormat::A4R4G4B4: return Encode<PixelFormat::A4R4G4B4>(argb, alphaPixels);
        case PixelFormat::A8R8G8B8: return Encode<PixelFormat::A8R8G8B8>(argb, alphaPixels);
        case PixelFormat::X8R8G8B8: return Encode<PixelFormat::X8R8G8B8>(argb, alphaPixels);
        default: return 0;
    }
}

// Raw access depends only on the pixel size, so one two-byte format stands for all of them and a
// four-byte one for the rest. The bits come back undecoded.
uint32_t LoadRawAny(PixelFormat f, const uint8_t* row, int x) {
    if (PixelFormatBytes(f) == 2) return LoadRaw<PixelFormat::R5G6B5>(row, x);
    return LoadRaw<PixelFormat::X8R8G8B8>(row, x);
}

void StoreRawAny(PixelFormat f, uint8_t* row, int x, uint32_t raw) {
    if (PixelFormatBytes(f) == 2)
        StoreRaw<PixelFormat::R5G6B5>(row, x, raw);
    else
        StoreRaw<PixelFormat::X8R8G8B8>(row, x, raw);
}

// Bits outside the mask carry no meaning: without alpha pixels A4R4G4B4 keeps 0x0FFF, dropping its
// top four bits. A format that is not a colour format gives 0, which masks out everything.
uint32_t ColorMask(PixelFormat f, bool alphaPixels) {
    switch (f) {
        case PixelFormat::X1R5G5B5: return 0x7FFF;
        case PixelFormat::R5G6B5: return 0xFFFF;
        case PixelFormat::A1R5G5B5: return alphaPixels ? 0xFFFF : 0x7FFF;
        case PixelFormat::A4R4G4B4: return alphaPixels ? 0xFFFF : 0x0FFF;
        case PixelFormat::A8R8G8B8: return alphaPixels ? 0xFFFFFFFFu : 0x00FFFFFFu;
        case PixelFormat::X8R8G8B8: return 0x00FFFFFF;
        default: return 0;
    }
}

template <PixelFormat F>
static uint32_t SampleT(const TexView& t, bool bilinear, int64_t s, int64_t tt) {
    return bilinear ? SampleBilinear<F>(t, s, tt) : SamplePoint<F>(t, s, tt);
}

// The fallback is opaque white, not the black of DecodeAny: white is neutral in a modulate, since
// Mul255(a, 255) is a.
uint32_t SampleAny(const TexView& t, bool bilinear, int64_t s, int64_t tt) {
    switch (t.format) {
        case PixelFormat::X1R5G5B5: return SampleT<PixelFormat::X1R5G5B5>(t, bilinear, s, tt);
        case PixelFormat::R5G6B5: return SampleT<PixelFormat::R5G6B5>(t, bilinear, s, tt);
        case PixelFormat::A1R5G5B5: return SampleT<PixelFormat::A1R5G5B5>(t, bilinear, s, tt);
        case PixelFormat::A4R4G4B4: return SampleT<PixelFormat::A4R4G4B4>(t, bilinear, s, tt);
        case PixelFormat::A8R8G8B8: return SampleT<PixelFormat::A8R8G8B8>(t, bilinear, s, tt);
        case PixelFormat::X8R8G8B8: return SampleT<PixelFormat::X8R8G8B8>(t, bilinear, s, tt);
        default: return 0xFFFFFFFFu;
    }
}

// Tests the nearest texel whatever the filter, and does not look at t.keyed: the caller decides
// whether a key is in force.
bool KeyedOutAny(const TexView& t, int64_t s, int64_t tt) {
    switch (t.format) {
        case PixelFormat::X1R5G5B5: return KeyedOut<PixelFormat::X1R5G5B5>(t, s, tt);
        case PixelFormat::R5G6B5: return KeyedOut<PixelFormat::R5G6B5>(t, s, tt);
        case PixelFormat::A1R5G5B5: return KeyedOut<PixelFormat::A1R5G5B5>(t, s, tt);
        case PixelFormat::A4R4G4B4: return KeyedOut<PixelFormat::A4R4G4B4>(t, s, tt);
        case PixelFormat::A8R8G8B8: return KeyedOut<PixelFormat::A8R8G8B8>(t, s, tt);
        case PixelFormat::X8R8G8B8: return KeyedOut<PixelFormat::X8R8G8B8>(t, s, tt);
        default: return false;
    }
}

// Any selector not listed, D3DTA_CURRENT included, reads the current colour.
uint32_t CombineArg(DWORD arg, const StageInputs& in) {
    uint32_t c;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: c = in.diffuse; break;
        case D3DTA_TEXTURE: c = in.texture; break;
        case D3DTA_TFACTOR: c = in.tfactor; break;
        case D3DTA_SPECULAR: c = in.specular; break;
        default: c = in.current; break;
    }
    // The complement inverts alpha too, so with both flags set an alpha of 0x40 becomes 0xBF and
    // is then replicated as 0xBFBFBFBF.
    if (arg & D3DTA_COMPLEMENT) c = ~c;
    if (arg & D3DTA_ALPHAREPLICATE) {
        uint32_t a = c >> 24;
        c = a * 0x01010101u;
    }
    return c;
}

// The weights add up to 255, so the sum is at most 65025 and needs no saturation. For a = 200, b =
// 100, alpha = 128: 25600 + 12700 = 38300, which gives 150.
static int Lerp255(int a, int b, int alpha) {
    return static_cast<int>(Div255(static_cast<uint32_t>(a * alpha + b * (255 - alpha))));
}

// One channel of a colour or alpha operation. arg1Alpha: the alpha of arg 1 (ops 18..21).
int ColorOpChannel(DWORD op, int a1, int a2, const StageInputs& in, int arg1Alpha) {
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return Mul255(a1, a2);
        // The doubling comes before the division, so rounding happens once: 100 and 101 give 20200
        // / 255 = 79, where doubling the rounded product would give 80.
        case D3DTOP_MODULATE2X: return Sat255(static_cast<int>(Div255(static_cast<uint32_t>(2 * a1 * a2))));
        case D3DTOP_MODULATE4X: return Sat255(static_cast<int>(Div255(static_cast<uint32_t>(4 * a1 * a2))));
        case D3DTOP_ADD: return Sat255(a1 + a2);
        case D3DTOP_ADDSIGNED: return Sat255(a1 + a2 - 128);
        case D3DTOP_ADDSIGNED2X: return Sat255(2 * (a1 + a2 - 128));
        case D3DTOP_SUBTRACT: return Sat255(a1 - a2);
        // The product is taken off the sum: 200 and 100 give 300 - 78 = 222.
        case D3DTOP_ADDSMOOTH: return Sat255(a1 + a2 - Mul255(a1, a2));
        case D3DTOP_BLENDDIFFUSEALPHA: return Lerp255(a1, a2, ChA(in.diffuse));
        case D3DTOP_BLENDTEXTUREALPHA: return Lerp255(a1, a2, ChA(in.texture));
        case D3DTOP_BLENDFACTORALPHA: return Lerp255(a1, a2, ChA(in.tfactor));
        case D3DTOP_BLENDCURRENTALPHA: return Lerp255(a1, a2, ChA(in.current));
        // Arg 1 is added whole, as a colour already multiplied by its alpha; only arg 2 is scaled
        // by the inverse texture alpha.
        case D3DTOP_BLENDTEXTUREALPHAPM: return Sat255(a1 + Mul255(a2, 255 - ChA(in.texture)));
        case D3DTOP_PREMODULATE: return a1;
        case D3DTOP_MODULATEALPHA_ADDCOLOR: return Sat255(a1 + Mul255(arg1Alpha, a2));
        case D3DTOP_MODULATECOLOR_ADDALPHA: return Sat255(Mul255(a1, a2) + arg1Alpha);
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return Sat255(Mul255(255 - arg1Alpha, a2) + a1);
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return Sat255(Mul255(255 - a1, a2) + arg1Alpha);
        default: return a1;  // handled by the caller (DISABLE, bump ops, DOTPRODUCT3)
    }
}

// Each channel is mapped from 0..255 to -255..255 by 2c - 255, so 128 becomes 1, not 0. White with
// white sums to 195075, or 765 after the division, and saturates to 255.
static int Dot3(uint32_t c1, uint32_t c2) {
    int d = (2 * ChR(c1) - 255) * (2 * ChR(c2) - 255) + (2 * ChG(c1) - 255) * (2 * ChG(c2) - 255) +
            (2 * ChB(c1) - 255) * (2 * ChB(c2) - 255);
    // Negative sums must be cut off before the cast to unsigned, which would turn them into huge
    // values.
    if (d <= 0) return 0;
    return Sat255(static_cast<int>(Div255(static_cast<uint32_t>(d))));
}

// A numeric range test: D3DTOP_DISABLE lies below it, and values past the last operation count as
// disabled too.
static bool OpEnabled(DWORD op) { return op >= D3DTOP_SELECTARG1 && op <= D3DTOP_DOTPRODUCT3; }

// One stage. firstStage: the alpha of a disabled alpha op is the diffuse alpha (else current).
uint32_t StageCombine(DWORD colorOp, DWORD carg1, DWORD carg2, DWORD alphaOp, DWORD aarg1, DWORD aarg2,
                      const StageInputs& in, bool firstStage) {
    uint32_t rgb;
    // Bump operations leave the colour as it was; their arguments are not evaluated.
    if (colorOp == D3DTOP_BUMPENVMAP || colorOp == D3DTOP_BUMPENVMAPLUMINANCE) {
        rgb = in.current & 0x00FFFFFFu;
    } else {
        uint32_t c1 = CombineArg(carg1, in), c2 = CombineArg(carg2, in);
        if (colorOp == D3DTOP_DOTPRODUCT3) {
            int d = Dot3(c1, c2);
            // The dot product fills alpha as well and returns at once, so the stage's alpha
            // operation is ignored.
            return Argb(d, d, d, d);
        }
        int a1 = ChA(c1);
        // Alpha is left at zero here, as in the bump branch, so that the final OR can put it in.
        rgb = Argb(0, ColorOpChannel(colorOp, ChR(c1), ChR(c2), in, a1), ColorOpChannel(colorOp, ChG(c1), ChG(c2), in, a1),
                   ColorOpChannel(colorOp, ChB(c1), ChB(c2), in, a1));
    }
    int alpha;
    if (!OpEnabled(alphaOp)) {
        alpha = firstStage ? ChA(in.diffuse) : ChA(in.current);
    } else if (alphaOp == D3DTOP_BUMPENVMAP || alphaOp == D3DTOP_BUMPENVMAPLUMINANCE) {
        alpha = ChA(in.current);
    } else {
        // In the alpha channel arg 1's alpha serves both as the operand and as arg1Alpha, so
        // D3DTOP_MODULATEALPHA_ADDCOLOR computes a1 + a1 * a2 / 255.
        uint32_t c1 = CombineArg(aarg1, in), c2 = CombineArg(aarg2, in);
        if (alphaOp == D3DTOP_DOTPRODUCT3)
            alpha = Dot3(c1, c2);
        else
            alpha = ColorOpChannel(alphaOp, ChA(c1), ChA(c2), in, ChA(c1));
    }
    return rgb | (static_cast<uint32_t>(alpha) << 24);
}

// The factor of one blend for one channel: returns 0..255 for channel ch (0 = alpha).
static int BlendFactor(DWORD f, uint32_t src, uint32_t dst, int ch, int srcCh, int dstCh) {
    switch (f) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_ONE: return 255;
        case D3DBLEND_SRCCOLOR: return srcCh;
        case D3DBLEND_INVSRCCOLOR: return 255 - srcCh;
        case D3DBLEND_SRCALPHA: return ChA(src);
        case D3DBLEND_INVSRCALPHA: return 255 - ChA(src);
        case D3DBLEND_DESTALPHA: return ChA(dst);
        case D3DBLEND_INVDESTALPHA: return 255 - ChA(dst);
        case D3DBLEND_DESTCOLOR: return dstCh;
        case D3DBLEND_INVDESTCOLOR: return 255 - dstCh;
        // Colour channels take the smaller of source alpha and inverse destination alpha: 200 over
        // a destination alpha of 100 gives 155.
        case D3DBLEND_SRCALPHASAT: {
            if (ch == 0) return 255;
            int a = ChA(src), ia = 255 - ChA(dst);
            return a < ia ? a : ia;
        }
        // Not reached from BlendAny, which first brings both factors into the range of the cases
        // above.
        default: return -1;
    }
}

uint32_t BlendAny(DWORD srcBlend, DWORD destBlend, uint32_t src, uint32_t dst) {
    // The two BOTH modes set both factors and override the destBlend passed in. They must be
    // resolved before the range check, which would otherwise replace them with D3DBLEND_ONE.
    if (srcBlend == D3DBLEND_BOTHSRCALPHA) {
        srcBlend = D3DBLEND_SRCALPHA;
        destBlend = D3DBLEND_INVSRCALPHA;
    } else if (srcBlend == D3DBLEND_BOTHINVSRCALPHA) {
        srcBlend = D3DBLEND_INVSRCALPHA;
        destBlend = D3DBLEND_SRCALPHA;
    }
    // Out-of-range factors fall back to one and zero, which together copy the source unchanged.
    if (srcBlend < D3DBLEND_ZERO || srcBlend > D3DBLEND_SRCALPHASAT) srcBlend = D3DBLEND_ONE;
    if (destBlend < D3DBLEND_ZERO || destBlend > D3DBLEND_SRCALPHASAT) destBlend = D3DBLEND_ZERO;
    int out[4];
    for (int ch = 0; ch < 4; ++ch) {
        // Channel 0 is the top byte, alpha, and 3 is blue, matching the argument order of Argb.
        int shift = 24 - 8 * ch;
        int s = static_cast<int>((src >> shift) & 0xFF), d = static_cast<int>((dst >> shift) & 0xFF);
        int fs = BlendFactor(srcBlend, src, dst, ch, s, d);
        int fd = BlendFactor(destBlend, src, dst, ch, s, d);
        // Both products are added before the one rounding: 1 * 100 + 2 * 155 = 410 gives 2, where
        // rounding each first would give 0 + 1. The sum can reach 130050, or 510 after the
        // division, hence the saturation.
        out[ch] = Sat255(static_cast<int>(Div255(static_cast<uint32_t>(s * fs + d * fd))));
    }
    return Argb(out[0], out[1], out[2], out[3]);
}

}  // namespace d3dsoft
