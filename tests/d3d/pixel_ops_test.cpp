// Golden cases of the stage combiner, blending, alpha test, addressing and filtering,
// drawn through the device on tiny targets.
#include <algorithm>
#include <cmath>

#include "platform/d3d/pixel.h"
#include "tests/d3d/soft_device_fixture.h"

namespace {

// The top byte is 0 on purpose: the texture is X8R8G8B8, so TEXTURE alpha must read as 255
// whatever is stored there. An operation that used the stored byte would show up as a wrong
// colour.
constexpr uint32_t kTexel = 0x00C86428;    // (200, 100, 40); the texture has no alpha pixels
constexpr uint32_t kDiffuse = 0x648040FF;  // a 100, (128, 64, 255)
constexpr uint32_t kFactor = 0x3C0A141E;   // a 60, (10, 20, 30)

// One row of the colour table: an operation and the colour expected for arg1 = kTexel and arg2 =
// kDiffuse. Alpha is not part of the row because the test expects the same value for each
// operation.
struct OpCase {
    DWORD op;
    uint32_t rgb;
};

// Draws one quad through a one-texel texture, so each pixel gets the same stage inputs and a
// result depends only on the stage states. A test sets the states it needs and calls Run(); states
// left alone keep the device defaults, since gtest builds a new fixture for each test.
class StageOps : public ::testing::Test {
protected:
    // An alpha target, so the alpha leaving the stages can be read back along with the colour. The
    // device below is built from this surface's address and later given the texture's, so both
    // must be declared before it: members are destroyed in reverse order and the device goes
    // first.
    TestSurface target{2, 2, PixelFormat::A8R8G8B8, true};
    TestSurface tex{1, 1, PixelFormat::X8R8G8B8};
    DevicePtr dev = MakeDevice(&target.mem);

    void SetUp() override {
        // The texel has to be in place before the first draw; the binding and the factor set here
        // then hold for the whole test unless it changes them.
        tex.SetRaw(0, 0, kTexel);
        dev->SetTexture(0, &tex.mem);
        dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, kFactor);
    }
    // Draws the quad with the current states and returns the ARGB of pixel (1, 1). Clearing to 0
    // first keeps the result of an earlier call from passing for this one if nothing is drawn.
    uint32_t Run() {
        target.FillArgb(0);
        DrawFullQuad(dev.get(), target.mem, 0, 0, kDiffuse);
        return target.Argb(1, 1);
    }
};

// Runs the operations through one stage with fixed arguments. Operations that the stage does not
// compute, such as the bump-map ones, 0 and 99, must let the current colour through, which at
// stage 0 is the diffuse.
TEST_F(StageOps, EveryColorOperation) {
    // Worked channels: MODULATE2X red is 200 x 128 x 2 / 255 = 200.8, so 201 (0xC9): scaling comes
    // before the one rounding, not after it, which would give 200. ADDSIGNED green is 100 + 64 -
    // 128 = 36 (0x24). ADDSMOOTH green is 100 + 64 - 25 = 139 (0x8B). SUBTRACT blue, 40 - 255,
    // clamps to 0. BLENDDIFFUSEALPHA red is (200 x 100 + 128 x 155) / 255 = 156 (0x9C).
    const OpCase cases[] = {
        {D3DTOP_SELECTARG1, 0xC86428},
        {D3DTOP_SELECTARG2, 0x8040FF},
        {D3DTOP_MODULATE, 0x641928},
        {D3DTOP_MODULATE2X, 0xC93250},
        {D3DTOP_MODULATE4X, 0xFF64A0},
        {D3DTOP_ADD, 0xFFA4FF},
        {D3DTOP_ADDSIGNED, 0xC824A7},
        {D3DTOP_ADDSIGNED2X, 0xFF48FF},
        {D3DTOP_SUBTRACT, 0x482400},
        {D3DTOP_ADDSMOOTH, 0xE48BFF},
        {D3DTOP_BLENDDIFFUSEALPHA, 0x9C4EAB},
        {D3DTOP_BLENDTEXTUREALPHA, 0xC86428},
        {D3DTOP_BLENDFACTORALPHA, 0x9148CC},
        {D3DTOP_BLENDTEXTUREALPHAPM, 0xC86428},
        {D3DTOP_BLENDCURRENTALPHA, 0x9C4EAB},
        {D3DTOP_PREMODULATE, 0xC86428},
        {D3DTOP_MODULATEALPHA_ADDCOLOR, 0xFFA4FF},
        {D3DTOP_MODULATECOLOR_ADDALPHA, 0xFFFFFF},
        {D3DTOP_MODULATEINVALPHA_ADDCOLOR, 0xC86428},
        {D3DTOP_MODULATEINVCOLOR_ADDALPHA, 0xFFFFFF},
        {D3DTOP_BUMPENVMAP, 0x8040FF},
        {D3DTOP_BUMPENVMAPLUMINANCE, 0x8040FF},
        {D3DTOP_DISABLE, 0x8040FF},  // the cascade ends: diffuse
        {0, 0x8040FF},
        {99, 0x8040FF},
    };
    // The arguments are set once and only the operation changes in the loop. Their order matters
    // for the operations that are not symmetric, such as SUBTRACT and the blends.
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    for (const OpCase& c : cases) {
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        uint32_t got = Run();
        EXPECT_EQ(got & 0xFFFFFF, c.rgb) << "op " << c.op;
        EXPECT_EQ(got >> 24, 100u) << "op " << c.op << ": disabled stage-0 alpha is the diffuse alpha";
    }
}

// Each channel is expanded to a signed value as 2c - 255, so 200 gives 145 and 128 gives 1. The
// rounded sum, 82 (0x52), must reach alpha as well, although the factor's own alpha is 0 and no
// alpha operation is set here.
TEST_F(StageOps, DotProductFillsAllChannels) {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0x00C88080);
    // (145^2 + 1 + 1) / 255 = 82.46
    EXPECT_EQ(Run(), 0x52525252u);
}

// Alpha runs through its own operation and arguments, independent of the colour ones. Examples:
// MODULATE is 60 x 100 / 255 = 23.5, rounded to 24; ADDSIGNED is 60 + 100 - 128 = 32; SUBTRACT of
// 100 from 60 clamps to 0, while the swapped arguments give 40.
TEST_F(StageOps, AlphaOperationsAndModifiers) {
    struct Case {
        DWORD op, arg1, arg2;
        uint32_t alpha;
    } cases[] = {
        {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 60},
        {D3DTOP_SELECTARG2, D3DTA_TFACTOR, D3DTA_DIFFUSE, 100},
        {D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_DIFFUSE, 24},
        {D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_DIFFUSE, 160},
        {D3DTOP_SUBTRACT, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0},
        {D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TFACTOR, 40},
        {D3DTOP_ADDSIGNED, D3DTA_TFACTOR, D3DTA_DIFFUSE, 32},
        {D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 195},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 255},  // no alpha pixels: 1
        {D3DTOP_SELECTARG1, D3DTA_SPECULAR, D3DTA_DIFFUSE, 0},
        {D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE, 100},  // stage 0: current is the diffuse
        {D3DTOP_SELECTARG1, 9, D3DTA_DIFFUSE, 100},               // unknown argument: current
    };
    // The colour operation must be an enabled one: a disabled stage 0 ends the cascade, and the
    // alpha would be the diffuse 100 whatever the alpha states say.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    for (const Case& c : cases) {
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.op);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.arg1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.arg2);
        EXPECT_EQ(Run() >> 24, c.alpha) << "op " << c.op << " arg1 " << c.arg1;
    }
    // ALPHAREPLICATE spreads the (complemented) alpha into the colour.
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE);
    // The factor's alpha is 60 (0x3C), and its colour (10, 20, 30) must not appear. With
    // COMPLEMENT added, the value is 255 - 60 = 195 (0xC3) in each channel.
    EXPECT_EQ(Run() & 0xFFFFFF, 0x3C3C3Cu);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT);
    EXPECT_EQ(Run() & 0xFFFFFF, 0xC3C3C3u);
}

// The three parts build on each other's states, so their order matters: the second keeps stage 0
// from the first, and the third leaves stage 1 enabled to show that it is not reached.
TEST_F(StageOps, SecondStageAndEmptyStage) {
    // Stage 0 modulates, stage 1 adds the texture factor.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    // Stage 0 gives (100, 25, 40) and the factor adds (10, 20, 30), hence (110, 45, 70) =
    // 0x6E2D46.
    EXPECT_EQ(Run() & 0xFFFFFF, 0x6E2D46u);
    // No texture on stage 1: TEXTURE reads white.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    // White is the neutral factor of MODULATE, so stage 0's product must come through unchanged.
    EXPECT_EQ(Run() & 0xFFFFFF, 0x641928u);
    // Stage 0 disabled ends the cascade even though stage 1 is on.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Compared with alpha included: the untouched diffuse, 100 in its top byte, is what reaches
    // the target.
    EXPECT_EQ(Run(), kDiffuse);
}

// The specular (64, 0, 16) is added to the stage result (200, 100, 40) and clamped: 264 becomes
// 255, and 40 + 16 = 56 (0x38).
TEST_F(StageOps, SpecularAddsAfterTheStages) {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, 1);
    target.FillArgb(0);
    DrawFullQuad(dev.get(), target.mem, 0, 0, kDiffuse, 0x00400010);
    EXPECT_EQ(target.Argb(0, 0) & 0xFFFFFF, 0xFF6438u);
    dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, 0);
    // No clear is needed before this draw: blending is off, so the quad overwrites the earlier
    // result, and the specular it still carries must be ignored.
    DrawFullQuad(dev.get(), target.mem, 0, 0, kDiffuse, 0x00400010);
    EXPECT_EQ(target.Argb(0, 0) & 0xFFFFFF, 0xC86428u);
}

// Checks source and destination factors on one pair of colours. Both products are summed before a
// single rounding: for SRCALPHA/INVSRCALPHA, blue is (40 x 100 + 128 x 155) / 255 = 93.5 before
// rounding, just under the half, so 93 (0x5D); rounding each product first would give 16 + 78 =
// 94.
TEST(Blend, FactorPairs) {
    const uint32_t src = 0x64C86428, dst = 0x0000FF80;  // src a 100 (200,100,40) over (0,255,128)
    struct Case {
        DWORD s, d;
        uint32_t rgb;
    } cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ZERO, 0xC86428},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0x4EC25D},
        {D3DBLEND_ONE, D3DBLEND_ONE, 0xC8FFA8},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0x006414},
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 0x006414},
        {D3DBLEND_ZERO, D3DBLEND_ONE, 0x00FF80},
        {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, 0xC80014},
        {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 0x009B6C},
        {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, 0xC8FF76},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0x4EFF90},
        {D3DBLEND_DESTALPHA, D3DBLEND_ZERO, 0xC86428},     // destination alpha reads 1
        {D3DBLEND_INVDESTALPHA, D3DBLEND_ONE, 0x00FF80},
        {D3DBLEND_SRCALPHASAT, D3DBLEND_ZERO, 0x000000},   // min(0.39, 1 - 1)
        {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, 0x4EC25D},  // overrides the destination factor
        {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, 0x7AA14B},
        {0, 77, 0xC86428},  // invalid: ONE, ZERO
    };
    // The target has no alpha channel, so destination alpha counts as 1 even though the top byte
    // of dst is 0.
    TestSurface target(2, 2, PixelFormat::X8R8G8B8);
    TestSurface tex(1, 1, PixelFormat::X8R8G8B8);
    tex.SetRaw(0, 0, src);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, &tex.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // The X8R8G8B8 texture can supply only the colour, as its alpha reads 255. The source alpha of
    // 100 therefore comes from the texture factor, which holds the same src value.
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, src);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    for (const Case& c : cases) {
        // Each pair is drawn with the second raster option off and then on. Both runs share one
        // expected value, so the two settings may not differ even by a rounding step.
        for (int fast = 0; fast < 2; ++fast) {
            D3DSetRasterOptions({0, fast != 0});
            // The destination is an input of the blend, so it must be restored before each draw,
            // not only once per case.
            target.FillArgb(dst);
            dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, c.s);
            dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, c.d);
            DrawFullQuad(dev.get(), target.mem);
            EXPECT_EQ(target.Argb(1, 0) & 0xFFFFFF, c.rgb) << "blend " << c.s << "/" << c.d << " fast " << fast;
        }
    }
    // The options are set through a free function, not the device, so they would outlive this
    // test; the defaults are put back for the tests that follow.
    D3DSetRasterOptions({});
}

// Draws one pixel per function and alpha value. Alpha comes from the texture factor and colour
// from the white diffuse, so a pixel that passes turns 0 into 0xFFFF and a rejected one stays 0.
TEST(AlphaTest, EveryCompareFunction) {
    // Reference 100 against alpha 60, 100 and 140.
    const bool expect[9][3] = {
        {},                   // unused
        {false, false, false},  // NEVER
        {true, false, false},   // LESS
        {false, true, false},   // EQUAL
        {true, true, false},    // LESSEQUAL
        {false, false, true},   // GREATER
        {true, false, true},    // NOTEQUAL
        {false, true, true},    // GREATEREQUAL
        {true, true, true},     // ALWAYS
    };
    const uint32_t alphas[3] = {60, 100, 140};
    TestSurface target(1, 1, PixelFormat::R5G6B5);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    dev->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, 1);
    // The low byte, 0x64, is the reference 100. If the whole value 0x164 (356) were compared,
    // alpha 100 would not be EQUAL and 140 would not be GREATER.
    dev->SetRenderState(D3DRENDERSTATE_ALPHAREF, 0x164);  // only the low byte counts
    // Goes one past ALWAYS to cover an invalid function. The table has no row for that value, so
    // the expectation below must test f before indexing.
    for (DWORD f = D3DCMP_NEVER; f <= D3DCMP_ALWAYS + 1; ++f) {
        dev->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, f);
        for (int i = 0; i < 3; ++i) {
            target.SetRaw(0, 0, 0);
            dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, alphas[i] << 24);
            DrawFullQuad(dev.get(), target.mem);
            bool drawn = target.Raw(0, 0) == 0xFFFF;
            bool want = f <= D3DCMP_ALWAYS ? expect[f][i] : true;  // invalid acts as ALWAYS
            EXPECT_EQ(drawn, want) << "func " << f << " alpha " << alphas[i];
        }
    }
}

// A 4-texel row drawn over 8 pixels with u from 0 to 2: pixel x samples u = x / 4.
TEST(Addressing, EveryMode) {
    TestSurface target(8, 1, PixelFormat::X8R8G8B8);
    TestSurface tex(4, 1, PixelFormat::X8R8G8B8);
    // Texel i holds 0x10 x (i + 1), so the value read back names the texel that was chosen and
    // none of them is 0.
    for (int i = 0; i < 4; ++i) tex.SetRaw(i, 0, 0x10 * (i + 1));
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, &tex.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0x00ABCDEF);
    struct Case {
        DWORD mode;
        uint32_t texel[8];
    } cases[] = {
        {D3DTADDRESS_WRAP, {0x10, 0x20, 0x30, 0x40, 0x10, 0x20, 0x30, 0x40}},
        {D3DTADDRESS_MIRROR, {0x10, 0x20, 0x30, 0x40, 0x40, 0x30, 0x20, 0x10}},
        {D3DTADDRESS_CLAMP, {0x10, 0x20, 0x30, 0x40, 0x40, 0x40, 0x40, 0x40}},
        {D3DTADDRESS_BORDER, {0x10, 0x20, 0x30, 0x40, 0xABCDEF, 0xABCDEF, 0xABCDEF, 0xABCDEF}},
        {0, {0x10, 0x20, 0x30, 0x40, 0x10, 0x20, 0x30, 0x40}},  // invalid: WRAP
    };
    for (const Case& c : cases) {
        // ADDRESS sets both the U and the V mode. Pixel 4 is the first outside the texture, at
        // index 4: WRAP gives texel 0, MIRROR and CLAMP give texel 3, and BORDER gives the border
        // colour.
        dev->SetTextureStageState(0, D3DTSS_ADDRESS, c.mode);
        TlVertex q[4];
        MakeQuad(q, 0, 0, 8, 1, 0, 0, 2, 1);
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0), D3D_OK);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(target.Raw(x, 0) & 0xFFFFFF, c.texel[x]) << "mode " << c.mode << " x " << x;
    }
    // U and V separately: clamp U, wrap V.
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    TlVertex q[4];
    // Here u runs from -1 to 1 and v from 5 to 6. Pixel 0 is at index -4, clamped to texel 0;
    // pixel 7 is at u = -1 + 7 x 0.25 = 0.75, which is texel 3. Row 5 wraps to the only row, 0.
    MakeQuad(q, 0, 0, 8, 1, -1, 5, 1, 6);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0), D3D_OK);
    EXPECT_EQ(target.Raw(0, 0) & 0xFFFFFF, 0x10u);
    EXPECT_EQ(target.Raw(7, 0) & 0xFFFFFF, 0x40u);
}

// Two texels, black and white, over four pixels: s = x / 2 - 0.5.
// Indices several tiles away, on both sides, against the plain periodic definitions.
#if D3D_HAVE_SSE2
// The vector form of the exact division by 255 that every specialised loop uses.
TEST(Products, VectorDivisionBy255MatchesTheScalarOne) {
    // 65025 is 255 x 255, the largest product of two channel values, so the range covers each
    // input the division can get from one product.
    for (uint32_t x = 0; x <= 65025; x += 8) {
        alignas(16) uint16_t in[8], out[8];
        // The last group starts at 65024, so its lanes past 65025 repeat that value instead of
        // testing inputs beyond the range.
        for (int i = 0; i < 8; ++i) in[i] = static_cast<uint16_t>(std::min<uint32_t>(x + i, 65025));
        _mm_store_si128(reinterpret_cast<__m128i*>(out), d3dsoft::Div255V(_mm_load_si128(reinterpret_cast<const __m128i*>(in))));
        for (int i = 0; i < 8; ++i) ASSERT_EQ(out[i], d3dsoft::Div255(in[i])) << in[i];
    }
}
#endif

// Compares AddressIndex with the textbook formulas for sizes 1 to 7, which include odd sizes,
// powers of two and the one-texel case, over six tiles and one index more on each side.
TEST(Addressing, IndicesFarOutsideTheTexture) {
    for (int64_t size = 1; size <= 7; ++size) {
        for (int64_t i = -6 * size - 1; i <= 6 * size + 1; ++i) {
            // The % of C++ keeps the sign of the dividend, so the size is added and reduced again.
            // For size 3 and i = -1: -1 + 3 = 2, the last texel.
            const int64_t wrap = ((i % size) + size) % size;
            // Mirroring repeats every two tiles, the second one reversed. For size 3 and i = -1, m
            // is 5 and the index is 6 - 1 - 5 = 0, so the edge texel is repeated; i = 3 likewise
            // gives 2.
            const int64_t m = ((i % (2 * size)) + 2 * size) % (2 * size);
            const int64_t mirror = m < size ? m : 2 * size - 1 - m;
            const int64_t clamp = i < 0 ? 0 : (i >= size ? size - 1 : i);
            // -1 is no valid index; it tells the caller to use the border colour instead of a
            // texel.
            const int64_t border = (i < 0 || i >= size) ? -1 : i;
            EXPECT_EQ(d3dsoft::AddressIndex(i, size, D3DTADDRESS_WRAP), wrap) << "size " << size << " i " << i;
            EXPECT_EQ(d3dsoft::AddressIndex(i, size, D3DTADDRESS_MIRROR), mirror) << "size " << size << " i " << i;
            EXPECT_EQ(d3dsoft::AddressIndex(i, size, D3DTADDRESS_CLAMP), clamp) << "size " << size << " i " << i;
            EXPECT_EQ(d3dsoft::AddressIndex(i, size, D3DTADDRESS_BORDER), border) << "size " << size << " i " << i;
        }
    }
}

// Point sampling takes texel floor(x / 2). Bilinear places pixel 2 at s = 0.5, an even mix of 0
// and 255 that rounds to 0x80, while pixels 1 and 3 fall exactly on texels 0 and 1. ANISOTROPIC is
// expected to give the bilinear result.
TEST(Filtering, PointVersusBilinear) {
    TestSurface target(4, 1, PixelFormat::X8R8G8B8);
    TestSurface tex(2, 1, PixelFormat::X8R8G8B8);
    tex.SetRaw(0, 0, 0x000000);
    tex.SetRaw(1, 0, 0xFFFFFF);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, &tex.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // CLAMP matters for pixel 0: at s = -0.5 it mixes texel 0 with its left neighbour, which must
    // be texel 0 again. With WRAP the neighbour would be the white texel and the pixel grey.
    dev->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    const uint32_t point[4] = {0, 0, 0xFFFFFF, 0xFFFFFF};
    const uint32_t linear[4] = {0, 0, 0x808080, 0xFFFFFF};
    for (int fast = 0; fast < 2; ++fast) {
        D3DSetRasterOptions({1, fast != 0});
        for (DWORD f : {D3DTFG_POINT, D3DTFG_LINEAR, D3DTFG_ANISOTROPIC}) {
            dev->SetTextureStageState(0, D3DTSS_MAGFILTER, f);
            dev->SetTextureStageState(0, D3DTSS_MINFILTER, f);
            DrawFullQuad(dev.get(), target.mem);
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(target.Raw(x, 0) & 0xFFFFFF, f == D3DTFG_POINT ? point[x] : linear[x]) << "filter " << f;
        }
    }
    D3DSetRasterOptions({});
}

// The two filters are set differently so the result tells which one was used. Pixel 0 is at u =
// 0.25, texel position 1.0: point sampling would read texel 1, pure white, while bilinear mixes
// texels 0 and 1 evenly into 0x80.
TEST(Filtering, MinificationUsesTheMinFilter) {
    TestSurface target(2, 1, PixelFormat::X8R8G8B8);
    TestSurface tex(4, 1, PixelFormat::X8R8G8B8);
    for (int i = 0; i < 4; ++i) tex.SetRaw(i, 0, i & 1 ? 0xFFFFFF : 0);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, &tex.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    // Two texels per pixel; u offset 0.25 puts pixel 0 between texels 0 and 1.
    DrawFullQuad(dev.get(), target.mem, 0.25f, 0);
    EXPECT_EQ(target.Raw(0, 0) & 0xFFFFFF, 0x808080u);
}

}  // namespace

namespace {

// Draws a white quad under blue fog. Blue is 255 in both colours and stays 255, so red and green
// carry the fog factor. Specular is 0 in the table modes; if its alpha were used there as the
// factor, the pixel would be pure fog colour.
TEST(Fog, TableModesAndVertexFog) {
    TestSurface target(2, 2, PixelFormat::X8R8G8B8);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Render states are DWORDs, so the float fog parameters are passed as their bit patterns; a
    // plain conversion would turn 1.0f into the integer 1.
    auto bits = [](float f) {
        DWORD v;
        std::memcpy(&v, &f, 4);
        return v;
    };
    dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0x000000FF);
    struct Case {
        DWORD mode;
        uint32_t specular;
        uint32_t rgb;
    } cases[] = {
        {D3DFOG_LINEAR, 0, 0},                       // f = (1 - 0.5) / 1: half way to blue
        {D3DFOG_EXP, 0, 0},                          // f = exp(-0.5)
        {D3DFOG_NONE, 0x40000000, 0},                // vertex fog from the specular alpha
    };
    // Expected values: c x f + fog x (1 - f) with f in 8 bits.
    auto mix = [](int c, int fc, double f) {
        int w = int(std::floor(f * 255 + 0.5));
        return int((c * w + fc * (255 - w) + 127) / 255);
    };
    cases[0].rgb = uint32_t(mix(255, 0, 0.5) << 16 | mix(255, 0, 0.5) << 8 | mix(255, 255, 0.5));
    cases[1].rgb = uint32_t(mix(255, 0, std::exp(-0.5)) << 16 | mix(255, 0, std::exp(-0.5)) << 8 | 255);
    cases[2].rgb = uint32_t(mix(255, 0, 64 / 255.0) << 16 | mix(255, 0, 64 / 255.0) << 8 | 255);
    dev->SetRenderState(D3DRENDERSTATE_FOGSTART, bits(0.0f));
    dev->SetRenderState(D3DRENDERSTATE_FOGEND, bits(1.0f));
    dev->SetRenderState(D3DRENDERSTATE_FOGDENSITY, bits(1.0f));
    for (const Case& c : cases) {
        dev->SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, c.mode);
        DrawFullQuad(dev.get(), target.mem, 0, 0, 0xFFFFFFFF, c.specular);
        EXPECT_EQ(target.Raw(1, 1) & 0xFFFFFF, c.rgb) << "mode " << c.mode;
    }
}

// Draws the same triangle in both windings under each mode. CULL_CW removes the clockwise one,
// CULL_CCW the other, and the invalid mode 0 must remove neither.
TEST(Cull, ModesByWinding) {
    TestSurface target(4, 4, PixelFormat::R5G6B5);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Clockwise on screen (y down): (0,0) -> (4,0) -> (0,4).
    TlVertex cw[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}, {4, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                      {0, 4, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}};
    // Swapping the last two corners reverses the winding but covers the same area, so pixel (1, 1)
    // lies inside both triangles.
    TlVertex ccw[3] = {cw[0], cw[2], cw[1]};
    struct Case {
        DWORD mode;
        bool cwDrawn, ccwDrawn;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}, {0, true, true}};
    for (const Case& c : cases) {
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, c.mode);
        for (int w = 0; w < 2; ++w) {
            // Drawn is judged by a non-zero pixel, so the previous draw must be erased first.
            target.Zero();
            ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, w ? ccw : cw, 3, 0), D3D_OK);
            EXPECT_EQ(target.Raw(1, 1) != 0, w ? c.ccwDrawn : c.cwDrawn) << "mode " << c.mode << " ccw " << w;
        }
    }
}

// Gives the two stages coordinate sets that run in opposite directions, so a stage reading the
// wrong set picks the other texel and the sums change.
TEST(Stages, SecondStageReadsItsOwnCoordinateSet) {
    TestSurface target(2, 1, PixelFormat::X8R8G8B8);
    TestSurface t0(2, 1, PixelFormat::X8R8G8B8), t1(2, 1, PixelFormat::R5G6B5);
    t0.SetRaw(0, 0, 0x00404040), t0.SetRaw(1, 0, 0x00808080);
    // Black and white convert to R5G6B5 and back without loss, so the sums below are exact.
    t1.SetArgb(0, 0, 0xFF000000), t1.SetArgb(1, 0, 0xFFFFFFFF);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, &t0.mem);
    dev->SetTexture(1, &t1.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    // Set 0 runs left to right, set 1 right to left.
    TlVertex2 q[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0.25f, 0, 0.75f, 0}, {2, 0, 0.5f, 1, 0xFFFFFFFF, 0, 1.25f, 0, -0.25f, 0},
                      {0, 1, 0.5f, 1, 0xFFFFFFFF, 0, 0.25f, 1, 0.75f, 1}, {2, 1, 0.5f, 1, 0xFFFFFFFF, 0, 1.25f, 1, -0.25f, 1}};
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX2, q, 4, 0), D3D_OK);
    EXPECT_EQ(target.Raw(0, 0) & 0xFFFFFF, 0xFFFFFFu);  // 0x40 + white
    EXPECT_EQ(target.Raw(1, 0) & 0xFFFFFF, 0x808080u);  // 0x80 + black
    // A set the vertex format lacks reads set 0: both stages left to right.
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 5);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX2, q, 4, 0), D3D_OK);
    // With both stages on set 0 the pairs change: 0x40 + black stays 0x40, and 0x80 + white clamps
    // to white.
    EXPECT_EQ(target.Raw(0, 0) & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(target.Raw(1, 0) & 0xFFFFFF, 0xFFFFFFu);
}

// Checks what the device reports and which arguments it refuses. A depth surface is refused both
// as texture and as render target; a null texture is accepted, a null render target is not.
TEST(Device, FormatsCapsAndBadArguments) {
    TestSurface target(2, 2, PixelFormat::R5G6B5);
    DevicePtr dev = MakeDevice(&target.mem);
    std::vector<PixelFormat> seen;
    ASSERT_EQ(dev->EnumTextureFormats(
                  [](PixelFormat f, void* ctx) -> HRESULT {
                      // The lambda captures nothing, so that it can convert to the plain callback
                      // pointer; the list travels through the context argument instead. Returning
                      // D3DENUMRET_OK asks for the next format.
                      static_cast<std::vector<PixelFormat>*>(ctx)->push_back(f);
                      return D3DENUMRET_OK;
                  },
                  &seen),
              D3D_OK);
    EXPECT_EQ(seen.size(), 6u);
    D3DDEVICEDESC7 caps;
    EXPECT_EQ(dev->GetCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.wMaxTextureBlendStages, 2u);
    EXPECT_EQ(dev->SetRenderState(300, 1), D3DERR_INVALIDPARAMS);
    // Stage 8 is the first index past the eight stages, 0 to 7, that Direct3D 7 defines.
    EXPECT_EQ(dev->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDPARAMS);
    TestSurface depth(2, 2, PixelFormat::Z16);
    EXPECT_EQ(dev->SetTexture(0, &depth.mem), D3DERR_INVALIDPARAMS);
    EXPECT_EQ(dev->SetRenderTarget(&depth.mem, 0), D3DERR_INVALIDPARAMS);
    EXPECT_EQ(dev->SetRenderTarget(nullptr, 0), D3DERR_INVALIDPARAMS);
    EXPECT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);  // harmless inside a scene
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    // A second EndScene, with no scene open any more, must succeed as well: scene calls do not
    // nest, and extra ones are not errors.
    EXPECT_EQ(dev->EndScene(), D3D_OK);
}

}  // namespace
