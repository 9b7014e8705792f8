// The loops of depth-tested 3D draws against the generic loop: random perspective,
// Gouraud-shaded, depth-tested triangles (z and rhw differing per vertex, some crossing the
// target's sides, some affine) drawn once with the specialised loops and once with the
// generic one, every pixel and every depth value compared. States: 32- and 16-bit targets,
// 16- and 32-bit depth, textures of both formats with sides that are powers of two or not, in
// every addressing mode, no texture, MODULATE and MODULATE2X, point and bilinear,
// with and without the specular colour, three depth functions, depth writes on and off.
#include <gtest/gtest.h>

#include <random>

#include "tests/d3d/soft_device_fixture.h"

namespace {

constexpr int W = 97, H = 61;

struct DepthCase {
    PixelFormat target, depth;
    int texture;  // 0 none, 1 X8R8G8B8 64 x 32, 2 R5G6B5 64 x 32, 3 X8R8G8B8 40 x 24
    DWORD op, filter, address, zFunc;
    bool zWrite, specular;
};

struct Picture {
    std::vector<uint8_t> colour, depth;
};

Picture Draw(const DepthCase& c, bool fast, const TestSurface& startColour, const TestSurface& startDepth,
             TestSurface* texture, uint32_t seed) {
    TestSurface target(W, H, c.target), depth(W, H, c.depth);
    target.pixels = startColour.pixels;
    depth.pixels = startDepth.pixels;
    target.mem.zbuffer = &depth.mem;
    D3DSetRasterOptions({0, fast});
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, texture ? &texture->mem : nullptr);
    SetTexturedStage(dev.get(), c.op, c.filter, c.address);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, c.zWrite);
    dev->SetRenderState(D3DRENDERSTATE_ZFUNC, c.zFunc);
    dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, c.specular);
    std::mt19937 rng(seed);
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 100000) / 100000.0f; };
    std::vector<TlVertex> v;
    for (int t = 0; t < 120; ++t) {
        const bool big = rng() % 8 == 0, affine = rng() % 6 == 0;
        const float cx = uniform(-10, W + 10), cy = uniform(-10, H + 10), r = big ? 60.0f : 9.0f;
        const float rhw0 = uniform(0.05f, 2.0f);
        for (int k = 0; k < 3; ++k) {
            TlVertex p{};
            p.x = cx + uniform(-r, r), p.y = cy + uniform(-r, r);
            p.z = uniform(-0.1f, 1.1f);  // a little outside 0..1: clamped alike
            p.rhw = affine ? rhw0 : uniform(0.05f, 2.0f);
            p.diffuse = rng();
            p.specular = rng() % 3 == 0 ? (rng() & 0xFF000000u) : rng();  // some with no specular colour
            p.u = uniform(-2.5f, 2.5f), p.v = uniform(-2.5f, 2.5f);
            v.push_back(p);
        }
    }
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), 0), D3D_OK);
    dev->EndScene();
    return {target.pixels, depth.pixels};
}

TEST(DepthSpans, RandomPerspectiveTrianglesMatchTheGenericLoop) {
    std::mt19937 rng(7);
    const int sizes[4][2] = {{0, 0}, {64, 32}, {64, 32}, {40, 24}};
    const PixelFormat texFormats[4] = {PixelFormat::X8R8G8B8, PixelFormat::X8R8G8B8, PixelFormat::R5G6B5,
                                       PixelFormat::X8R8G8B8};
    const DWORD modes[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    for (PixelFormat target : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5})
        for (PixelFormat depthFormat : {PixelFormat::Z16, PixelFormat::Z32}) {
            TestSurface colour(W, H, target), depth(W, H, depthFormat);
            for (auto& b : colour.pixels) b = uint8_t(rng());
            // Depth from near to far, so that some pixels pass and some do not.
            for (auto& b : depth.pixels) b = uint8_t(rng());
            for (int texture = 0; texture < 4; ++texture) {
                std::unique_ptr<TestSurface> tex;
                if (texture) {
                    tex = std::make_unique<TestSurface>(sizes[texture][0], sizes[texture][1], texFormats[texture]);
                    for (auto& b : tex->pixels) b = uint8_t(rng());
                }
                for (DWORD op : {DWORD(D3DTOP_MODULATE), DWORD(D3DTOP_MODULATE2X)})
                    for (DWORD filter : {DWORD(D3DTFG_POINT), DWORD(D3DTFG_LINEAR)})
                        for (DWORD zFunc : {DWORD(D3DCMP_LESS), DWORD(D3DCMP_LESSEQUAL), DWORD(D3DCMP_GREATER)})
                            for (int flags = 0; flags < 4; ++flags) {
                                const DWORD address = modes[rng() % 4];
                                const DepthCase c{target, depthFormat, texture, op, filter, address, zFunc,
                                                  (flags & 1) != 0, (flags & 2) != 0};
                                const uint32_t seed = rng();
                                const Picture generic = Draw(c, false, colour, depth, tex.get(), seed);
                                const Picture fast = Draw(c, true, colour, depth, tex.get(), seed);
                                const auto where = [&] {
                                    return ::testing::Message()
                                           << "target " << int(target) << " depth " << int(depthFormat) << " texture "
                                           << texture << " op " << op << " filter " << filter << " address " << address
                                           << " zfunc " << zFunc << " zwrite " << c.zWrite << " specular "
                                           << c.specular;
                                };
                                ASSERT_EQ(generic.colour, fast.colour) << where();
                                ASSERT_EQ(generic.depth, fast.depth) << where();
                                ASSERT_NE(generic.colour, colour.pixels) << where();  // something was drawn
                            }
            }
        }
    D3DSetRasterOptions({});
}

}  // namespace
