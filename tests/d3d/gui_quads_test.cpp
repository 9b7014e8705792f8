// Quads as the panel draws them: the specialised loops give the pixels of the generic one.
// Random axis-aligned quads at fractional positions and texel rectangles (flipped, scaled,
// partly outside the target), as strips, lists split along either diagonal and fans, over
// the states text and panels are drawn with, into 32- and 16-bit targets and from 32- and
// 16-bit textures, on the calling thread and in bands.
#include <gtest/gtest.h>

#include <random>

#include "tests/d3d/quad_state_fixture.h"

namespace {

constexpr int W = 96, H = 80, TW = 64, TH = 32;

std::vector<uint8_t> DrawQuads(const QuadState& st, PixelFormat format, const TestSurface& start,
                               const TestSurface& tex, const D3DRasterOptions& options, uint32_t seed) {
    TestSurface target(W, H, format);
    target.pixels = start.pixels;
    D3DSetRasterOptions(options);
    DevicePtr dev = MakeDevice(&target.mem);
    SetQuadState(dev.get(), st, tex);
    std::mt19937 rng(seed);
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, rng());
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    for (int i = 0; i < 400; ++i) {
        TlVertex q[4];
        RandomQuad(rng, W, H, TW, TH, 24, q);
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
    const auto& states = PANEL_QUAD_STATES;
    std::mt19937 rng(41);
    for (PixelFormat format : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
        TestSurface start(W, H, format);
        NoiseFill(start, rng);
        for (PixelFormat texFormat : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
            TestSurface tex(TW, TH, texFormat);
            NoiseFill(tex, rng);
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
