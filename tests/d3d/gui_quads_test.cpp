// Quads as the panel draws them: the specialised loops give the pixels of the generic one.
// Random axis-aligned quads at fractional positions and texel rectangles (flipped, scaled,
// partly outside the target), as strips, lists split along either diagonal and fans, over
// the states text and panels are drawn with, into 32- and 16-bit targets and from 32- and
// 16-bit textures, on the calling thread and in bands.
#include <gtest/gtest.h>

#include <random>

#include "tests/d3d/soft_device_fixture.h"

namespace {

constexpr int W = 96, H = 80, TW = 64, TH = 32;

struct QuadState {
    DWORD colorOp, arg1, arg2;
    DWORD alphaArg;  // the stage alpha: the texture factor's or the diffuse colour's
    DWORD filter;
    bool blend;
};

float Fraction(std::mt19937& rng) {
    const float common[4] = {0.0f, 0.5f, 0.25f, 0.75f};
    return rng() % 3 ? common[rng() % 4] : float(rng() % 256) / 256;
}

std::vector<uint8_t> DrawQuads(const QuadState& st, PixelFormat format, const TestSurface& start,
                               const TestSurface& tex, const D3DRasterOptions& options, uint32_t seed) {
    TestSurface target(W, H, format);
    target.pixels = start.pixels;
    D3DSetRasterOptions(options);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, const_cast<SurfaceMemory*>(&tex.mem));
    SetTexturedStage(dev.get(), st.colorOp, st.filter, D3DTADDRESS_CLAMP);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, st.arg1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, st.arg2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, st.alphaArg);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, st.blend);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    std::mt19937 rng(seed);
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, rng());
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    for (int i = 0; i < 400; ++i) {
        const float x0 = float(int(rng() % (W + 16)) - 8) + Fraction(rng);
        const float y0 = float(int(rng() % (H + 16)) - 8) + Fraction(rng);
        const float w = float(1 + rng() % 24) + Fraction(rng), h = float(1 + rng() % 24) + Fraction(rng);
        // Texels per pixel: one (text), a simple ratio, or any.
        const float steps[4] = {1.0f, 0.5f, 2.0f, 0.3f + float(rng() % 100) / 50};
        const float su = steps[rng() % 4] * (rng() % 5 ? 1.0f : -1.0f), sv = rng() % 3 ? su : steps[rng() % 4];
        const float u0 = (float(rng() % TW) + Fraction(rng)) / TW, v0 = (float(rng() % TH) + Fraction(rng)) / TH;
        uint32_t diffuse = rng();
        if (rng() % 4 == 0) diffuse |= 0xFF000000u;
        TlVertex q[4];
        MakeQuad(q, x0, y0, x0 + w, y0 + h, u0, v0, u0 + w * su / TW, v0 + h * sv / TH, diffuse);
        if (rng() % 16 == 0) q[3].diffuse = rng();  // shaded: each half on its own
        if (rng() % 16 == 0) q[3].x += 0.5f;        // not a rectangle
        switch (rng() % 4) {
            case 0: EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0), D3D_OK); break;
            case 1: {
                TlVertex list[6] = {q[0], q[1], q[2], q[2], q[1], q[3]};
                EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list, 6, 0), D3D_OK);
                break;
            }
            case 2: {
                TlVertex list[6] = {q[0], q[1], q[3], q[0], q[3], q[2]};
                EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list, 6, 0), D3D_OK);
                break;
            }
            default: {
                TlVertex fan[4] = {q[0], q[1], q[3], q[2]};
                EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, fan, 4, 0), D3D_OK);
                break;
            }
        }
    }
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    dev.reset();
    D3DSetRasterOptions({});
    return target.pixels;
}

TEST(GuiQuads, SpecialisedLoopsDrawThePixelsOfTheGenericOne) {
    constexpr DWORD INV = D3DTA_TEXTURE | D3DTA_COMPLEMENT;
    const QuadState states[] = {
        // Text: the glyph texture by the text colour or as it is, alpha from the factor.
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTFG_POINT, true},
        {D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTFG_POINT, true},
        {D3DTOP_MODULATE, INV, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTFG_POINT, true},
        {D3DTOP_MODULATE, INV, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_POINT, false},
        // Panels and pictures: plain colour, copies, filtered.
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTFG_POINT, true},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_POINT, false},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_LINEAR, true},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTFG_LINEAR, false},
    };
    std::mt19937 rng(41);
    for (PixelFormat format : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
        TestSurface start(W, H, format);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) start.SetRaw(x, y, rng());
        for (PixelFormat texFormat : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
            TestSurface tex(TW, TH, texFormat);
            for (int y = 0; y < TH; ++y)
                for (int x = 0; x < TW; ++x) tex.SetRaw(x, y, rng());
            for (size_t s = 0; s < std::size(states); ++s) {
                const uint32_t seed = rng();
                // Rows that end at the target's right side included.
                const std::vector<uint8_t> generic = DrawQuads(states[s], format, start, tex, {1, false}, seed);
                for (int threads : {1, 0})
                    ASSERT_EQ(DrawQuads(states[s], format, start, tex, {threads, true}, seed), generic)
                        << "state " << s << " target " << int(format) << " texture " << int(texFormat)
                        << " threads " << threads;
            }
        }
    }
}

}  // namespace
