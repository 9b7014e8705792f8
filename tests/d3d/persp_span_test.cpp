// The loop of perspective-correct draws without depth against the generic loop: meshes of
// small cells and random triangles with per-vertex rhw (some far outside the texture, some
// with coordinates too large for 32-bit lanes), the stage selecting the texture, point and
// bilinear, every pair of address modes with a border colour, 32-bit and R5G6B5 targets
// (with and without a depth buffer that is not tested), 32-bit textures with and without
// alpha pixels and R5G6B5 ones, sides that are powers of two, odd and of one texel. Every
// pixel must match, on one drawing thread and on several.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "platform/d3d/raster.h"
#include "tests/d3d/soft_device_fixture.h"

namespace {

constexpr int W = 91, H = 67;

struct PerspCase {
    PixelFormat target;
    DWORD filter, addressU, addressV;
    bool selectArg2;  // SELECTARG2 of (DIFFUSE, TEXTURE) rather than SELECTARG1 of TEXTURE
    bool depthBuffer;
};

std::vector<uint8_t> Draw(const PerspCase& c, const D3DRasterOptions& options, const TestSurface& start,
                          TestSurface* texture, uint32_t seed) {
    TestSurface target(W, H, c.target), depth(W, H, PixelFormat::Z16);
    target.pixels = start.pixels;
    if (c.depthBuffer) target.mem.zbuffer = &depth.mem;
    D3DSetRasterOptions(options);
    DevicePtr dev = MakeDevice(&target.mem);
    std::mt19937 rng(seed);
    dev->SetTexture(0, &texture->mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, c.selectArg2 ? D3DTOP_SELECTARG2 : D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.selectArg2 ? D3DTA_DIFFUSE : D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.selectArg2 ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, rng() % 2 ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, c.filter);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, c.filter == D3DTFG_POINT ? D3DTFN_POINT : D3DTFN_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, c.addressU);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSV, c.addressV);
    dev->SetTextureStageState(0, D3DTSS_BORDERCOLOR, rng());
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 0);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 100000) / 100000.0f; };
    dev->BeginScene();
    // A mesh of cells a few pixels wide, each row of cells one strip (as the hills view draws).
    const int cells = 8 + int(rng() % 16);
    const float cw = float(W) / cells, ch = float(H) / cells;
    std::vector<TlVertex> strip(2 * (cells + 1));
    for (int r = 0; r < cells; ++r) {
        for (int k = 0; k <= cells; ++k)
            for (int j = 0; j < 2; ++j) {
                TlVertex& p = strip[2 * k + j];
                p = TlVertex{k * cw, (r + j) * ch, 0.5f, uniform(0.2f, 1.5f), uint32_t(rng()), 0, 0, 0};
                p.u = uniform(-0.3f, 1.3f) + 0.02f * k, p.v = uniform(-0.3f, 1.3f) + 0.02f * r;
            }
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, strip.data(), DWORD(strip.size()), 0),
                  D3D_OK);
    }
    // Random triangles, small and large, some reaching far outside the texture or the lanes.
    std::vector<TlVertex> v;
    for (int t = 0; t < 60; ++t) {
        const float cx = uniform(-10, W + 10), cy = uniform(-10, H + 10), r = rng() % 6 ? 8.0f : 50.0f;
        const float spread = rng() % 6 == 0 ? 40.0f : (rng() % 10 == 0 ? 50000.0f : 1.0f);
        for (int k = 0; k < 3; ++k) {
            TlVertex p{};
            p.x = cx + uniform(-r, r), p.y = cy + uniform(-r, r), p.z = 0.5f;
            p.rhw = uniform(0.02f, 3.0f);
            p.diffuse = rng(), p.specular = 0;
            p.u = uniform(-1.5f, 1.5f) * spread, p.v = uniform(-1.5f, 1.5f) * spread;
            v.push_back(p);
        }
    }
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), 0), D3D_OK);
    dev->EndScene();
    dev.reset();
    D3DSetRasterOptions({});
    return target.pixels;
}

TEST(PerspectiveSpans, RandomMeshesMatchTheGenericLoop) {
    std::mt19937 rng(11);
    struct TexSpec {
        int w, h;
        PixelFormat format;
        bool alpha;
    };
    const TexSpec textures[] = {{64, 32, PixelFormat::X8R8G8B8, false},
                                {37, 21, PixelFormat::A8R8G8B8, true},
                                {32, 64, PixelFormat::R5G6B5, false},
                                {29, 1, PixelFormat::X8R8G8B8, false},
                                {1, 17, PixelFormat::R5G6B5, false}};
    const DWORD modes[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    for (PixelFormat format : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
        TestSurface start(W, H, format);
        for (auto& b : start.pixels) b = uint8_t(rng());
        for (const TexSpec& ts : textures) {
            TestSurface tex(ts.w, ts.h, ts.format, ts.alpha);
            for (auto& b : tex.pixels) b = uint8_t(rng());
            for (DWORD filter : {DWORD(D3DTFG_POINT), DWORD(D3DTFG_LINEAR)})
                for (int a = 0; a < 16; ++a) {
                    const PerspCase c{format, filter, modes[a % 4], modes[a / 4], rng() % 4 == 0, rng() % 2 == 0};
                    const uint32_t seed = rng();
                    const std::vector<uint8_t> generic = Draw(c, {1, false}, start, &tex, seed);
                    ASSERT_NE(generic, start.pixels);
                    for (int threads : {1, 0})
                        ASSERT_EQ(Draw(c, {threads, true}, start, &tex, seed), generic)
                            << "target " << int(format) << ", texture " << ts.w << " x " << ts.h << " format "
                            << int(ts.format) << ", filter " << filter << ", address " << c.addressU << " "
                            << c.addressV << ", threads " << threads;
                }
        }
    }
}

// Spans of every length from 1 to 13 pixels (their last one or two pixels and their groups of
// four), with texel coordinates inside the lanes and far beyond them (pixel by pixel), against
// the generic loop; the pixels beside each span must stay as they were.
TEST(PerspectiveSpans, SpansOfEveryLengthMatchTheGenericLoop) {
    struct LengthCase {
        PixelFormat target, texture;
        DWORD filter;
        float spread;  // texel coordinates' range, in texture sides
    };
    const LengthCase cases[] = {
        {PixelFormat::X8R8G8B8, PixelFormat::X8R8G8B8, D3DTFG_LINEAR, 1.0f},
        {PixelFormat::X8R8G8B8, PixelFormat::X8R8G8B8, D3DTFG_LINEAR, 40000.0f},
        {PixelFormat::R5G6B5, PixelFormat::X8R8G8B8, D3DTFG_POINT, 1.0f},
        {PixelFormat::R5G6B5, PixelFormat::R5G6B5, D3DTFG_LINEAR, 40000.0f},
        {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5, D3DTFG_POINT, 40000.0f},
    };
    std::mt19937 rng(5);
    for (const LengthCase& lc : cases) {
        TestSurface start(W, H, lc.target), tex(32, 16, lc.texture);
        for (auto& b : start.pixels) b = uint8_t(rng());
        for (auto& b : tex.pixels) b = uint8_t(rng());
        // Triangles whose top rows are 1 .. 13 pixels wide, narrowing to a point below.
        std::vector<TlVertex> v;
        for (int len = 1; len <= 13; ++len)
            for (int copy = 0; copy < 3; ++copy) {
                const float x = 2.5f + 6.9f * float(copy) + 0.37f * float(len % 3);
                const float y = 1.5f + 5.1f * float(len - 1);
                const float corners[3][2] = {{x - 0.5f, y - 0.5f}, {x + float(len) - 0.5f, y - 0.5f},
                                             {x + 0.3f * float(len), y + 4.0f}};
                for (const auto& c : corners) {
                    TlVertex p{c[0] + 24.0f * float(copy % 2), c[1], 0.5f, 0.2f + float(rng() % 100) / 60.0f,
                               0xFF808080u, 0, 0, 0};
                    p.u = lc.spread * (float(rng() % 2000) / 1000.0f - 1.0f);
                    p.v = lc.spread * (float(rng() % 2000) / 1000.0f - 1.0f);
                    v.push_back(p);
                }
            }
        auto draw = [&](const D3DRasterOptions& options) {
            TestSurface target(W, H, lc.target);
            target.pixels = start.pixels;
            D3DSetRasterOptions(options);
            DevicePtr dev = MakeDevice(&target.mem);
            dev->SetTexture(0, &tex.mem);
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            dev->SetTextureStageState(0, D3DTSS_MAGFILTER, lc.filter);
            dev->SetTextureStageState(0, D3DTSS_MINFILTER, lc.filter == D3DTFG_POINT ? D3DTFN_POINT : D3DTFN_LINEAR);
            dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 0);
            dev->BeginScene();
            EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), 0), D3D_OK);
            dev->EndScene();
            dev.reset();
            D3DSetRasterOptions({});
            return target.pixels;
        };
        const std::vector<uint8_t> generic = draw({1, false});
        ASSERT_NE(generic, start.pixels);
        for (int threads : {1, 0})
            ASSERT_EQ(draw({threads, true}), generic) << "target " << int(lc.target) << ", texture "
                                                      << int(lc.texture) << ", filter " << lc.filter << ", spread "
                                                      << lc.spread << ", threads " << threads;
    }
}

// The draws it takes: perspective, nothing but the stage's colour reaching the target.
TEST(PerspectiveSpans, PickedOnlyForTheStatesItReproduces) {
    using namespace d3dsoft;
    std::vector<uint8_t> texels(16 * 16 * 4), pixels(16 * 16 * 4);
    DrawCtx ctx;
    ctx.target = pixels.data(), ctx.targetPitch = 64, ctx.targetWidth = 16;
    ctx.targetFormat = PixelFormat::X8R8G8B8;
    ctx.vx1 = ctx.vy1 = 16;
    ctx.stageCount = 1;
    StageCfg& st = ctx.stage[0];
    st.colorOp = D3DTOP_SELECTARG1, st.carg1 = D3DTA_TEXTURE;
    st.texSet = 0, st.hasTexture = st.usesTexture = true;
    st.tex.bits = texels.data(), st.tex.width = st.tex.height = 16, st.tex.pitch = 64;
    st.tex.format = PixelFormat::X8R8G8B8;
    auto picked = [&](bool perspective) {
        Prim p;
        p.perspective = perspective;
        p.specularZero = true;
        return PickSpanFn(ctx, p) != &ShadeSpanGeneric;
    };
    EXPECT_TRUE(picked(true));
    ctx.blend = true, ctx.srcBlend = D3DBLEND_ONE, ctx.destBlend = D3DBLEND_ZERO;
    EXPECT_TRUE(picked(true));
    ctx.destBlend = D3DBLEND_ONE;
    EXPECT_FALSE(picked(true));
    ctx.blend = false;
    st.colorOp = D3DTOP_MODULATE, st.carg2 = D3DTA_DIFFUSE;
    EXPECT_FALSE(picked(true));
    st.colorOp = D3DTOP_SELECTARG1;
    ctx.fog = true;
    EXPECT_FALSE(picked(true));
    ctx.fog = false;
    ctx.targetAlpha = true, ctx.targetFormat = PixelFormat::A8R8G8B8;
    EXPECT_FALSE(picked(true));
    ctx.targetAlpha = false, ctx.targetFormat = PixelFormat::X8R8G8B8;
    // Texel offsets are made from 16-bit rows, columns and pitch: a pitch beyond them is not taken.
    for (int pitch : {32767, 32768, 65536}) {
        st.tex.pitch = pitch;
        EXPECT_EQ(picked(true), pitch <= 32767) << "pitch " << pitch;
    }
}

}  // namespace

#if D3D_HAVE_SSE2
// The one-multiplication lerp against the two-multiplication one, every pair of channel
// values at every weight.
TEST(PerspectiveSpans, OneMultiplicationLerpMatchesLerpEverywhere) {
    using namespace d3dsoft;
    for (int a = 0; a < 256; ++a)
        for (int f = 0; f < 256; ++f) {
            const __m128i av = _mm_set1_epi16(short(a)), fv = _mm_set1_epi16(short(f));
            const __m128i gv = _mm_set1_epi16(short(256 - f));
            for (int b0 = 0; b0 < 256; b0 += 8) {
                const __m128i bv = _mm_add_epi16(_mm_set1_epi16(short(b0)), _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0));
                const __m128i diff = _mm_xor_si128(LerpV(av, bv, fv, gv), LerpV1(av, bv, fv));
                ASSERT_EQ(_mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())), 0xFFFF)
                    << "a " << a << " b " << b0 << ".." << b0 + 7 << " f " << f;
            }
        }
}

// The rounding-multiplication lerp of the VEX loops against the one-multiplication one, every
// pair of channel values at every weight.
TEST(PerspectiveSpans, RoundingMultiplicationLerpMatchesEverywhere) {
    using namespace d3dsoft;
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no VEX on this processor";
    for (int a = 0; a < 256; ++a)
        for (int f = 0; f < 256; ++f) {
            const __m128i av = _mm_set1_epi16(short(a)), fv = _mm_set1_epi16(short(f));
            const __m128i f7 = _mm_set1_epi16(short(f << 7));
            for (int b0 = 0; b0 < 256; b0 += 8) {
                const __m128i bv = _mm_add_epi16(_mm_set1_epi16(short(b0)), _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0));
                const __m128i diff = _mm_xor_si128(LerpV1Vex(av, bv, f7), LerpV1(av, bv, fv));
                ASSERT_EQ(_mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())), 0xFFFF)
                    << "a " << a << " b " << b0 << ".." << b0 + 7 << " f " << f;
            }
        }
}
#endif
