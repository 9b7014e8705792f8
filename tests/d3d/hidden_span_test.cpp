// Depth-tested 3D draws over a depth buffer that hides most of what they draw, as meshes
// behind meshes do: the loops skip a span whose depths all fail before drawing it, which must
// never drop a pixel that passes. The buffer holds one depth with a few single pixels farther
// (holes, one visible pixel in an otherwise hidden span, at every place in a span and at the
// row's ends) and nearer; triangles lie exactly at that depth (a tie: LESSEQUAL draws it,
// LESS does not), a step behind or ahead, or sloped through it. Each draw is compared, every
// pixel and depth value, with the generic loop, on targets wider and narrower than a register
// of depth values.
#include <gtest/gtest.h>

#include <random>

#include "tests/d3d/soft_device_fixture.h"

namespace {

struct HiddenCase {
    int width, height;
    PixelFormat depth;
    DWORD zFunc;
    bool textured;  // a 16-bit texture (the pixel-by-pixel loop, which draws every span) or none
};

struct Picture {
    std::vector<uint8_t> colour, depth;
};

Picture Draw(const HiddenCase& c, bool fast, const TestSurface& startDepth, TestSurface* texture, uint32_t seed) {
    TestSurface target(c.width, c.height, PixelFormat::X8R8G8B8), depth(c.width, c.height, c.depth);
    target.FillArgb(0xFF102030u);
    depth.pixels = startDepth.pixels;
    target.mem.zbuffer = &depth.mem;
    D3DSetRasterOptions({0, fast});
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, texture ? &texture->mem : nullptr);
    SetTexturedStage(dev.get(), D3DTOP_MODULATE, D3DTFG_POINT, D3DTADDRESS_WRAP);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_ZFUNC, c.zFunc);
    std::mt19937 rng(seed);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 100000) / 100000.0f; };
    std::vector<TlVertex> v;
    for (int t = 0; t < 200; ++t) {
        // Small ones (a few pixels), long thin ones across the row and bigger ones.
        const int kind = int(rng() % 3);
        const float r = kind == 0 ? 2.5f : 12.0f;
        const float cx = uniform(-4, float(c.width) + 4), cy = uniform(-4, float(c.height) + 4);
        const float depths[] = {kWallDepth, kWallDepth + kDepthUnit, kWallDepth - kDepthUnit, kWallDepth + 40 * kDepthUnit};
        const float flat = depths[rng() % 4];
        const bool sloped = rng() % 4 == 0;
        for (int k = 0; k < 3; ++k) {
            TlVertex p{};
            p.x = cx + (kind == 1 ? uniform(-3 * r, 3 * r) : uniform(-r, r)), p.y = cy + uniform(-r, r);
            p.z = sloped ? flat + uniform(-300, 300) * kDepthUnit : flat;
            p.rhw = 1;
            p.diffuse = rng() | 0xFF000000u;
            p.u = uniform(0, 4), p.v = uniform(0, 4);
            v.push_back(p);
        }
    }
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), 0), D3D_OK);
    dev->EndScene();
    return {target.pixels, depth.pixels};
}

TEST(HiddenSpans, MostlyHiddenTrianglesMatchTheGenericLoop) {
    std::mt19937 rng(11);
    TestSurface texture(16, 16, PixelFormat::R5G6B5);
    for (auto& b : texture.pixels) b = uint8_t(rng());
    const int sizes[][2] = {{61, 37}, {9, 40}, {5, 40}};
    for (const auto& size : sizes)
        for (PixelFormat depthFormat : {PixelFormat::Z16, PixelFormat::Z32})
            for (DWORD zFunc : {DWORD(D3DCMP_LESS), DWORD(D3DCMP_LESSEQUAL), DWORD(D3DCMP_GREATEREQUAL)})
                for (bool textured : {false, true}) {
                    const HiddenCase c{size[0], size[1], depthFormat, zFunc, textured};
                    TestSurface start(c.width, c.height, depthFormat);
                    FillDepthWall(start, rng, 64);
                    const uint32_t seed = rng();
                    TestSurface* tex = textured ? &texture : nullptr;
                    const Picture generic = Draw(c, false, start, tex, seed);
                    const Picture fast = Draw(c, true, start, tex, seed);
                    const auto where = [&] {
                        return ::testing::Message() << "width " << c.width << " depth " << int(depthFormat)
                                                    << " zfunc " << zFunc << " textured " << textured;
                    };
                    ASSERT_EQ(generic.colour, fast.colour) << where();
                    ASSERT_EQ(generic.depth, fast.depth) << where();
                    ASSERT_NE(generic.depth, start.pixels) << where();  // something passed
                }
    D3DSetRasterOptions({});
}

}  // namespace
