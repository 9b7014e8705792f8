// Batched depth-tested triangles that lie wholly behind what the depth buffer holds are left
// out before their set-up, from their vertices and bounds alone; that must never drop a pixel
// that passes. Each scene is drawn with the fast loops (which leave hidden triangles out) and
// with the generic loop (which draws every triangle), and every pixel and depth value must
// match: over a wall of depths with a few holes, triangles at the wall (a tie), one unit behind
// it or ahead, slivers whose depth runs steeply through it, triangles hidden by others of the
// same batch, big ones, strips and indexed lists, a depth clear of part of the target between
// draws, a viewport smaller than the target, depth writes off, and the depth functions that
// are never skipped, on one thread and in bands.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/d3d/soft_device_fixture.h"

namespace {

struct SceneCase {
    PixelFormat depth;
    DWORD zFunc;
    bool zWrite;
    bool viewport;  // draw into a viewport inside the target
    int threads;
};

constexpr int kW = 150, kH = 120;  // not whole blocks of columns

struct Picture {
    std::vector<uint8_t> colour, depth;
};

std::vector<TlVertex> Triangles(std::mt19937& rng, int count) {
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 100000) / 100000.0f; };
    std::vector<TlVertex> v;
    for (int t = 0; t < count; ++t) {
        const int kind = int(rng() % 5);  // small, sliver, medium, near cover, big
        const float r = kind == 0 ? 3.0f : (kind == 4 ? 60.0f : 10.0f);
        const float cx = uniform(-6, kW + 6), cy = uniform(-6, kH + 6);
        const float depths[] = {kWallDepth, kWallDepth + kDepthUnit, kWallDepth - kDepthUnit, kWallDepth + 30 * kDepthUnit, kWallDepth - 200 * kDepthUnit};
        const float flat = kind == 3 ? kWallDepth - 200 * kDepthUnit : depths[rng() % 5];
        const float slope = kind == 1 ? 4000 * kDepthUnit : (rng() % 3 == 0 ? 300 * kDepthUnit : 0.0f);
        // A sliver: a long thin triangle, its third corner a fraction of a pixel off the line.
        const float dx = uniform(-3 * r, 3 * r), dy = uniform(-r, r), off = uniform(-0.3f, 0.3f);
        for (int k = 0; k < 3; ++k) {
            TlVertex p{};
            if (kind == 1) {
                const float f = k == 0 ? -1.0f : (k == 1 ? 1.0f : uniform(-1, 1));
                p.x = cx + f * dx + (k == 2 ? off * -dy / (std::abs(dx) + std::abs(dy) + 1) : 0);
                p.y = cy + f * dy + (k == 2 ? off * dx / (std::abs(dx) + std::abs(dy) + 1) : 0);
            } else {
                p.x = cx + uniform(-r, r), p.y = cy + uniform(-r, r);
            }
            p.z = flat + uniform(-1, 1) * slope;
            p.rhw = 1;
            p.diffuse = rng() | 0xFF000000u;
            p.u = uniform(0, 4), p.v = uniform(0, 4);
            v.push_back(p);
        }
    }
    return v;
}

Picture Draw(const SceneCase& c, bool fast, const TestSurface& start, TestSurface* texture, uint32_t seed) {
    TestSurface target(kW, kH, PixelFormat::X8R8G8B8), depth(kW, kH, c.depth);
    target.FillArgb(0xFF102030u);
    depth.pixels = start.pixels;
    target.mem.zbuffer = &depth.mem;
    D3DSetRasterOptions({c.threads, fast});
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, texture ? &texture->mem : nullptr);
    SetTexturedStage(dev.get(), D3DTOP_MODULATE, D3DTFG_POINT, D3DTADDRESS_WRAP);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, c.zWrite);
    dev->SetRenderState(D3DRENDERSTATE_ZFUNC, c.zFunc);
    if (c.viewport) {
        const D3DVIEWPORT7 vp{13, 9, 121, 97, 0.0f, 1.0f};
        dev->SetViewport(&vp);
    }
    std::mt19937 rng(seed);
    const std::vector<TlVertex> list = Triangles(rng, 400), strip = Triangles(rng, 40);
    const std::vector<TlVertex> mesh = Triangles(rng, 60);
    std::vector<WORD> indices;
    for (size_t i = 0; i + 2 < mesh.size(); i += 3)  // every vertex read twice
        indices.insert(indices.end(), {WORD(i), WORD(i + 1), WORD(i + 2), WORD(i + 2), WORD(i + 1), WORD(i)});
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list.data(), DWORD(list.size()), 0), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, strip.data(), DWORD(strip.size()), 0), D3D_OK);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, mesh.data(), DWORD(mesh.size()),
                                        indices.data(), DWORD(indices.size()), 0),
              D3D_OK);
    // Part of the depth buffer cleared nearer than the wall, part farther: the same triangles again.
    const D3DRECT nearer{20, 10, 90, 70}, farther{70, 50, 150, 115};
    EXPECT_EQ(dev->Clear(1, &nearer, D3DCLEAR_ZBUFFER, 0, kWallDepth - 100 * kDepthUnit, 0), D3D_OK);
    EXPECT_EQ(dev->Clear(1, &farther, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list.data(), DWORD(list.size()), 0), D3D_OK);
    dev->EndScene();
    return {target.pixels, depth.pixels};
}

TEST(HiddenTriangles, ScenesMatchTheGenericLoop) {
    std::mt19937 rng(5);
    TestSurface texture(16, 16, PixelFormat::R5G6B5);
    for (auto& b : texture.pixels) b = uint8_t(rng());
    const DWORD less = D3DCMP_LESS, lessEqual = D3DCMP_LESSEQUAL;
    const SceneCase cases[] = {
        {PixelFormat::Z16, less, true, false, 1},
        {PixelFormat::Z16, lessEqual, true, false, 1},
        {PixelFormat::Z32, less, true, false, 1},
        {PixelFormat::Z32, lessEqual, true, true, 1},
        {PixelFormat::Z16, less, true, false, 4},
        {PixelFormat::Z32, lessEqual, true, false, 4},
        {PixelFormat::Z16, lessEqual, false, true, 4},
        {PixelFormat::Z16, less, true, true, 15},
        {PixelFormat::Z16, D3DCMP_GREATER, true, false, 4},
        {PixelFormat::Z32, D3DCMP_ALWAYS, true, false, 1},
        {PixelFormat::Z16, D3DCMP_GREATEREQUAL, false, true, 1},
    };
    for (const SceneCase& c : cases)
        for (bool textured : {false, true}) {
            TestSurface start(kW, kH, c.depth);
            FillDepthWall(start, rng, 512);  // the wall with a few holes
            const uint32_t seed = rng();
            TestSurface* tex = textured ? &texture : nullptr;
            const Picture generic = Draw(c, false, start, tex, seed);
            const Picture fast = Draw(c, true, start, tex, seed);
            const auto where = [&] {
                return ::testing::Message() << "depth " << int(c.depth) << " zfunc " << c.zFunc << " zwrite "
                                            << c.zWrite << " viewport " << c.viewport << " threads " << c.threads
                                            << " textured " << textured;
            };
            ASSERT_TRUE(generic.colour == fast.colour) << where();
            ASSERT_TRUE(generic.depth == fast.depth) << where();
        }
    D3DSetRasterOptions({});
}

// Set-up rounds a triangle's corners to 1/256 pixel: a long top edge just below a row of pixel
// centres moves onto it, and the depth plane, steep across that edge, is below the corners'
// least depth there. Those pixels pass in front of a buffer just nearer than every corner.
TEST(HiddenTriangles, RoundedCornersUncoverDepthsBelowTheCorners) {
    for (PixelFormat format : {PixelFormat::Z16, PixelFormat::Z32})
        for (DWORD zFunc : {DWORD(D3DCMP_LESS), DWORD(D3DCMP_LESSEQUAL)})
            for (int threads : {1, 4}) {
                Picture pictures[2];
                for (bool fast : {false, true}) {
                    TestSurface target(64, 32, PixelFormat::X8R8G8B8), depth(64, 32, format);
                    target.FillArgb(0xFF102030u);
                    const bool z16 = format == PixelFormat::Z16;
                    for (int y = 0; y < 32; ++y)
                        for (int x = 0; x < 64; ++x) depth.SetRaw(x, y, z16 ? 0x5FFFu : 0x5FFFFFFFu);
                    target.mem.zbuffer = &depth.mem;
                    D3DSetRasterOptions({threads, fast});
                    DevicePtr dev = MakeDevice(&target.mem);
                    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
                    dev->SetRenderState(D3DRENDERSTATE_ZFUNC, zFunc);
                    const float low = 0x6000 / 65536.0f, top = 5.0019f;
                    const TlVertex v[3] = {{10, top, low, 1, 0xFFFF0000u, 0, 0, 0},
                                           {50, top, low, 1, 0xFFFF0000u, 0, 0, 0},
                                           {30, 25, 1.0f, 1, 0xFFFF0000u, 0, 0, 0}};
                    dev->BeginScene();
                    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v, 3, 0), D3D_OK);
                    dev->EndScene();
                    if (!fast) {
                        EXPECT_EQ(target.Argb(30, 5), 0xFFFF0000u) << "the rounded edge's row draws";
                    }
                    pictures[fast] = {target.pixels, depth.pixels};
                }
                EXPECT_TRUE(pictures[0].colour == pictures[1].colour) << int(format) << " " << zFunc << " " << threads;
                EXPECT_TRUE(pictures[0].depth == pictures[1].depth) << int(format) << " " << zFunc << " " << threads;
            }
    D3DSetRasterOptions({});
}

}  // namespace
