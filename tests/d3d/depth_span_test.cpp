// The loops of depth-tested 3D draws against the generic loop: random perspective,
// Gouraud-shaded, depth-tested triangles (z and rhw differing per vertex, some crossing the
// target's sides, some affine) drawn once with the specialised loops and once with the
// generic one, every pixel and every depth value compared. States: 32- and 16-bit targets,
// 16- and 32-bit depth, textures of both formats with sides that are powers of two or not, in
// every addressing mode, no texture, MODULATE and MODULATE2X, point and bilinear,
// with and without the specular colour, three depth functions, depth writes on and off.
//
// The four-pixel loops of 32-bit textures with sides that are powers of two (wrapped or
// mirrored) divide for perspective in float: there the triangles are affine in the exact
// comparison (some thousands of texels out), and a second test draws perspective
// triangles, near the texture and far out, over a texture whose colour is a smooth ramp of the texel position, so that a texel coordinate off by less than 1/8
// texel shows as a colour off by at most 2 (one step of a 565 field), and a point sample
// as a neighbouring texel at most; depth stays exact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <utility>

#include "platform/d3d/pixel.h"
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

// The random triangles of one draw. affine: every triangle has one rhw; wide: some have
// texture coordinates far outside the texture (spans the four-pixel loops leave to the others).
struct Triangles {
    bool affine = false, wide = false;
    float uLo = -2.5f, uHi = 2.5f;
    bool white = false;  // white diffuse, no specular: the colour is the texel
    bool thin = false;   // slivers of 1 to 3 pixels a row, as far meshes draw
    bool depthEnds = false;  // vertex depths at and next to the ends of the depth range
    bool tiny = false;       // corners within 3 x 3 pixels: the pixel-by-pixel loop of few-pixel prims
    bool streaks = false;    // corners within 14 x 0.9 pixels: prims of one row
};

Picture Draw(const DepthCase& c, bool fast, const TestSurface& startColour, const TestSurface& startDepth,
             TestSurface* texture, uint32_t seed, const Triangles& tris = {}) {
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
        const bool big = rng() % 8 == 0, affine = tris.affine || rng() % 6 == 0;
        const float spread = tris.wide && rng() % 5 == 0 ? 400.0f : 1.0f;
        const float cx = uniform(-10, W + 10), cy = uniform(-10, H + 10), r = big ? 60.0f : 9.0f;
        const float rhw0 = uniform(0.05f, 2.0f);
        for (int k = 0; k < 3; ++k) {
            TlVertex p{};
            float rx = tris.tiny ? 1.4f : (tris.thin ? 1.5f : r), ry = tris.tiny ? 1.4f : r;
            if (tris.streaks) rx = 7.0f, ry = 0.45f;
            p.x = cx + uniform(-rx, rx), p.y = cy + uniform(-ry, ry);
            p.z = uniform(-0.1f, 1.1f);  // a little outside 0..1: clamped alike
            if (tris.depthEnds) {
                const float ends[] = {0.0f, 1e-7f, 1e-5f, 0.5f, 1.0f - 1e-5f, 1.0f - 1e-7f, 1.0f};
                p.z = ends[rng() % 7];
            }
            p.rhw = affine ? rhw0 : uniform(0.05f, 2.0f);
            p.diffuse = rng();
            p.specular = rng() % 3 == 0 ? (rng() & 0xFF000000u) : rng();  // some with no specular colour
            if (tris.white) p.diffuse = 0xFFFFFFFFu, p.specular = 0;
            p.u = uniform(tris.uLo, tris.uHi) * spread, p.v = uniform(tris.uLo, tris.uHi) * spread;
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
                                Triangles tris;
                                tris.affine =
                                    texture == 1 && (address == D3DTADDRESS_WRAP || address == D3DTADDRESS_MIRROR);
                                tris.wide = flags == 3;
                                const Picture generic = Draw(c, false, colour, depth, tex.get(), seed, tris);
                                const Picture fast = Draw(c, true, colour, depth, tex.get(), seed, tris);
                                const auto where = [&] {
                                    return ::testing::Message()
                                           << "target " << int(target) << " depth " << int(depthFormat) << " texture "
                                           << texture << " op " << op << " filter " << filter << " address " << address
                                           << " zfunc " << zFunc << " zwrite " << c.zWrite << " specular "
                                           << c.specular << " affine " << tris.affine;
                                };
                                ASSERT_EQ(generic.colour, fast.colour) << where();
                                ASSERT_EQ(generic.depth, fast.depth) << where();
                                ASSERT_NE(generic.colour, colour.pixels) << where();  // something was drawn
                            }
            }
        }
    D3DSetRasterOptions({});
}

// Triangles whose depth reaches the ends of the depth range: a prim whose spans all fit the
// four-pixel loop skips the per-span checks, so its depth must still come out exact where
// some of its pixels lie at 0 or at the largest depth; and each depth function must treat
// the ends and equal depths as the generic loop does.
TEST(DepthSpans, DepthAtTheEndsOfTheRangeMatchesTheGenericLoop) {
    std::mt19937 rng(5);
    TestSurface tex(64, 32, PixelFormat::X8R8G8B8);
    for (auto& b : tex.pixels) b = uint8_t(rng());
    for (PixelFormat depthFormat : {PixelFormat::Z16, PixelFormat::Z32}) {
        TestSurface colour(W, H, PixelFormat::X8R8G8B8), depth(W, H, depthFormat);
        for (auto& b : colour.pixels) b = uint8_t(rng());
        for (auto& b : depth.pixels) b = uint8_t(rng());
        for (DWORD zFunc : {DWORD(D3DCMP_LESS), DWORD(D3DCMP_LESSEQUAL), DWORD(D3DCMP_GREATER),
                            DWORD(D3DCMP_GREATEREQUAL), DWORD(D3DCMP_NOTEQUAL)})
            for (int texture : {0, 1}) {
                const DepthCase c{PixelFormat::X8R8G8B8, depthFormat, texture, D3DTOP_MODULATE, D3DTFG_LINEAR,
                                  D3DTADDRESS_MIRROR, zFunc, true, true};
                Triangles tris;
                tris.affine = tris.depthEnds = true;
                const uint32_t seed = rng();
                TestSurface* t = texture ? &tex : nullptr;
                const Picture generic = Draw(c, false, colour, depth, t, seed, tris);
                const Picture fast = Draw(c, true, colour, depth, t, seed, tris);
                ASSERT_EQ(generic.depth, fast.depth) << int(depthFormat) << " " << zFunc << " " << texture;
                ASSERT_EQ(generic.colour, fast.colour) << int(depthFormat) << " " << zFunc << " " << texture;
                ASSERT_NE(generic.colour, colour.pixels);
            }
    }
    D3DSetRasterOptions({});
}

// Short spans over a wrapped or mirrored texture whose coordinates cross its seam: the
// pixels of a four-pixel group past the span's end, or hidden by the depth test, must not
// change how the drawn ones are sampled.
TEST(DepthSpans, ShortSpansAcrossAWrappedSeamMatchTheGenericLoop) {
    std::mt19937 rng(11);
    TestSurface tex(64, 32, PixelFormat::X8R8G8B8);
    for (auto& b : tex.pixels) b = uint8_t(rng());
    for (PixelFormat target : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5})
        for (PixelFormat depthFormat : {PixelFormat::Z16, PixelFormat::Z32}) {
            TestSurface colour(W, H, target), depth(W, H, depthFormat);
            for (auto& b : colour.pixels) b = uint8_t(rng());
            for (auto& b : depth.pixels) b = uint8_t(rng());
            for (DWORD zFunc : {DWORD(D3DCMP_LESSEQUAL), DWORD(D3DCMP_GREATER)})
                for (int round = 0; round < 4; ++round) {
                    const DWORD address = round < 2 ? D3DTADDRESS_WRAP : D3DTADDRESS_MIRROR;
                    const DepthCase c{target, depthFormat, 1, D3DTOP_MODULATE, D3DTFG_LINEAR, address,
                                      zFunc, true, round % 2 == 1};
                    Triangles tris;
                    tris.affine = tris.thin = true;
                    tris.uLo = -1.2f, tris.uHi = 1.2f;  // most slivers straddle a seam at 0 or 1
                    const uint32_t seed = rng();
                    const Picture generic = Draw(c, false, colour, depth, &tex, seed, tris);
                    const Picture fast = Draw(c, true, colour, depth, &tex, seed, tris);
                    ASSERT_EQ(generic.colour, fast.colour) << int(target) << " " << int(depthFormat) << " " << round;
                    ASSERT_EQ(generic.depth, fast.depth);
                    ASSERT_NE(generic.colour, colour.pixels);
                }
        }
    D3DSetRasterOptions({});
}

// Prims of a few pixels, as far copies of a mesh draw them, in every state of their loop:
// perspective and affine over wrapped and mirrored 32-bit textures of sides that are powers
// of two (point and bilinear), untextured, both operations, with and without the specular
// colour, both target and depth formats. Their divisions are the generic loop's, so even
// perspective ones match exactly. One-row streaks give that loop spans of up to 15 pixels.
TEST(DepthSpans, FewPixelPrimsMatchTheGenericLoop) {
    std::mt19937 rng(17);
    TestSurface tex(64, 32, PixelFormat::X8R8G8B8);
    for (auto& b : tex.pixels) b = uint8_t(rng());
    struct Look {
        int texture;
        DWORD filter, address;
        bool affine;
        bool white = false;  // flat colours: white diffuse, no specular
        bool wide = false;   // some texel coordinates beyond the groups' range: those prims drawn span by span
    };
    const Look looks[] = {
        {1, D3DTFG_LINEAR, D3DTADDRESS_WRAP, false}, {1, D3DTFG_LINEAR, D3DTADDRESS_MIRROR, false},
        {1, D3DTFG_POINT, D3DTADDRESS_WRAP, false},  {1, D3DTFG_POINT, D3DTADDRESS_MIRROR, true},
        {1, D3DTFG_LINEAR, D3DTADDRESS_WRAP, true},  {0, D3DTFG_POINT, D3DTADDRESS_WRAP, false},
        {1, D3DTFG_LINEAR, D3DTADDRESS_MIRROR, false, true},
        {1, D3DTFG_LINEAR, D3DTADDRESS_WRAP, true, false, true}, {1, D3DTFG_LINEAR, D3DTADDRESS_MIRROR, false, false, true},
    };
    // The depth states the loop knows in advance, and one it reads as it goes.
    struct ZState {
        DWORD func;
        bool write;
    };
    const ZState zStates[] = {{D3DCMP_LESSEQUAL, true}, {D3DCMP_LESS, false}, {D3DCMP_GREATEREQUAL, true}};
    for (PixelFormat target : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5})
        for (PixelFormat depthFormat : {PixelFormat::Z16, PixelFormat::Z32}) {
            TestSurface colour(W, H, target), depth(W, H, depthFormat);
            for (auto& b : colour.pixels) b = uint8_t(rng());
            for (auto& b : depth.pixels) b = uint8_t(rng());
            for (const Look& look : looks)
                for (DWORD op : {DWORD(D3DTOP_MODULATE), DWORD(D3DTOP_MODULATE2X)})
                    for (bool specular : {false, true})
                        for (const ZState& z : zStates) {
                            const DepthCase c{target, depthFormat, look.texture, op, look.filter, look.address,
                                              z.func, z.write, specular};
                            Triangles tris;
                            tris.tiny = true;
                            tris.streaks = look.affine && specular;
                            tris.affine = look.affine;
                            tris.white = look.white;
                            tris.wide = look.wide;
                            const uint32_t seed = rng();
                            TestSurface* t = look.texture ? &tex : nullptr;
                            const Picture generic = Draw(c, false, colour, depth, t, seed, tris);
                            const Picture fast = Draw(c, true, colour, depth, t, seed, tris);
                            const auto where = [&] {
                                return ::testing::Message() << "target " << int(target) << " depth " << int(depthFormat)
                                                            << " texture " << look.texture << " filter " << look.filter
                                                            << " address " << look.address << " affine " << look.affine
                                                            << " white " << look.white << " wide " << look.wide
                                                            << " op " << op << " specular " << specular
                                                            << " z " << z.func << " write " << z.write;
                            };
                            ASSERT_EQ(generic.colour, fast.colour) << where();
                            ASSERT_EQ(generic.depth, fast.depth) << where();
                            ASSERT_NE(generic.colour, colour.pixels) << where();
                        }
        }
    D3DSetRasterOptions({});
}

// The same triangles drawn again at their own depth with another colour (a second pass over
// a mesh): LESSEQUAL redraws the pixels the first pass left, LESS none, in every loop alike.
// Depths equal to the buffer's are what a loop that steps over hidden pixels must not skip.
TEST(DepthSpans, SecondPassAtEqualDepthMatchesTheGenericLoop) {
    std::mt19937 rng(13);
    TestSurface tex(64, 32, PixelFormat::X8R8G8B8);
    for (auto& b : tex.pixels) b = uint8_t(rng());
    for (PixelFormat depthFormat : {PixelFormat::Z16, PixelFormat::Z32})
        for (DWORD zFunc : {DWORD(D3DCMP_LESSEQUAL), DWORD(D3DCMP_LESS)})
            for (int texture : {0, 1}) {
                TestSurface colour(W, H, PixelFormat::X8R8G8B8), depth(W, H, depthFormat);
                for (auto& b : colour.pixels) b = uint8_t(rng());
                for (auto& b : depth.pixels) b = 0xFF;  // all far: the first pass draws
                DepthCase c{PixelFormat::X8R8G8B8, depthFormat, texture, D3DTOP_MODULATE, D3DTFG_LINEAR,
                            D3DTADDRESS_WRAP, zFunc, true, true};
                Triangles tris;
                tris.affine = true;
                const uint32_t seed = rng();
                TestSurface* t = texture ? &tex : nullptr;
                Picture pass[2];
                for (bool fast : {false, true}) {
                    const Picture first = Draw(c, fast, colour, depth, t, seed, tris);
                    TestSurface firstColour(W, H, PixelFormat::X8R8G8B8), firstDepth(W, H, depthFormat);
                    firstColour.pixels = first.colour, firstDepth.pixels = first.depth;
                    DepthCase again = c;
                    again.op = D3DTOP_MODULATE2X;
                    pass[fast] = Draw(again, fast, firstColour, firstDepth, t, seed, tris);
                    if (zFunc == D3DCMP_LESSEQUAL)
                        EXPECT_NE(pass[fast].colour, first.colour) << fast;
                    else
                        EXPECT_EQ(pass[fast].colour, first.colour) << fast;
                }
                ASSERT_EQ(pass[0].colour, pass[1].colour) << int(depthFormat) << " " << zFunc << " " << texture;
                ASSERT_EQ(pass[0].depth, pass[1].depth);
            }
    D3DSetRasterOptions({});
}

// The eight-pixel loop against the four-pixel one it repeats, in one process: perspective
// spans too, whose float division no other loop reproduces. Spans of every length (streaks of
// up to 15 pixels, slivers, triangles up to the target's width), spans ending at the row's
// end (triangles over the right side), partly hidden ones (depth at random); both targets,
// filters, addressings and operations, affine and perspective, untextured, with and without
// the specular colour, under LESS and LESSEQUAL.
TEST(DepthSpans, EightPixelLoopMatchesTheFourPixelOne) {
    if (!d3dsoft::kAvx2Loops) GTEST_SKIP() << "no eight-pixel loop on this processor";
    std::mt19937 rng(23);
    TestSurface tex(64, 32, PixelFormat::X8R8G8B8);
    for (auto& b : tex.pixels) b = uint8_t(rng());
    struct Look {
        int texture;
        DWORD filter, address;
    };
    const Look looks[] = {{1, D3DTFG_LINEAR, D3DTADDRESS_WRAP}, {1, D3DTFG_LINEAR, D3DTADDRESS_MIRROR},
                          {1, D3DTFG_POINT, D3DTADDRESS_WRAP}, {1, D3DTFG_POINT, D3DTADDRESS_MIRROR},
                          {0, D3DTFG_POINT, D3DTADDRESS_WRAP}};
    for (PixelFormat target : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
        TestSurface colour(W, H, target), depth(W, H, PixelFormat::Z16);
        for (auto& b : colour.pixels) b = uint8_t(rng());
        for (auto& b : depth.pixels) b = uint8_t(rng());
        for (const Look& look : looks)
            for (bool specular : {false, true})
                for (DWORD zFunc : {DWORD(D3DCMP_LESS), DWORD(D3DCMP_LESSEQUAL)})
                    for (int shape = 0; shape < 3; ++shape) {
                        const DWORD op = rng() % 2 ? D3DTOP_MODULATE : D3DTOP_MODULATE2X;
                        const DepthCase c{target, PixelFormat::Z16, look.texture, op, look.filter, look.address,
                                          zFunc, true, specular};
                        Triangles tris;
                        tris.streaks = shape == 1, tris.thin = shape == 2;
                        tris.affine = rng() % 4 == 0;
                        const uint32_t seed = rng();
                        TestSurface* t = look.texture ? &tex : nullptr;
                        Picture drawn[2];
                        for (bool eight : {false, true}) {
                            d3dsoft::SetAvx2Loops(eight);
                            drawn[eight] = Draw(c, true, colour, depth, t, seed, tris);
                        }
                        const auto where = [&] {
                            return ::testing::Message() << "target " << int(target) << " texture " << look.texture
                                                        << " filter " << look.filter << " address " << look.address
                                                        << " op " << op << " specular " << specular << " z "
                                                        << zFunc << " shape " << shape << " affine " << tris.affine;
                        };
                        ASSERT_EQ(drawn[0].colour, drawn[1].colour) << where();
                        ASSERT_EQ(drawn[0].depth, drawn[1].depth) << where();
                        ASSERT_NE(drawn[1].colour, colour.pixels) << where();
                    }
    }
    d3dsoft::SetAvx2Loops(true);
    D3DSetRasterOptions({});
}

// Channel differences of two pictures of one format, in the target's own steps (a 565 field
// step counts 1).
int ChannelDiff(PixelFormat f, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t i) {
    int worst = 0;
    if (f == PixelFormat::R5G6B5) {
        uint16_t pa, pb;
        std::memcpy(&pa, &a[2 * i], 2), std::memcpy(&pb, &b[2 * i], 2);
        for (const auto& [shift, bits] : {std::pair{11, 31}, std::pair{5, 63}, std::pair{0, 31}})
            worst = std::max(worst, std::abs(((pa >> shift) & bits) - ((pb >> shift) & bits)));
    } else {
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(a[4 * i + k]) - int(b[4 * i + k])));
    }
    return worst;
}

uint32_t TexelOf(PixelFormat f, const std::vector<uint8_t>& px, size_t i) {
    uint32_t raw = 0;
    std::memcpy(&raw, &px[i * PixelFormatBytes(f)], PixelFormatBytes(f));
    return d3dsoft::DecodeAny(f, raw, false);
}

TEST(DepthSpans, PerspectiveTexelCoordinatesStayWithinAnEighthOfATexel) {
    // r and g ramp with x and y (4 and 8 a texel): mirrored, the ramp has no seam.
    TestSurface tex(64, 32, PixelFormat::X8R8G8B8);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) tex.SetArgb(x, y, d3dsoft::Argb(255, 4 * x + 2, 8 * y + 4, 128));
    std::mt19937 rng(11);
    for (PixelFormat target : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5})
        for (PixelFormat depthFormat : {PixelFormat::Z16, PixelFormat::Z32}) {
            TestSurface colour(W, H, target), depth(W, H, depthFormat);
            for (auto& b : colour.pixels) b = uint8_t(rng());
            for (auto& b : depth.pixels) b = uint8_t(rng());
            for (DWORD address : {DWORD(D3DTADDRESS_MIRROR), DWORD(D3DTADDRESS_WRAP)})
                for (DWORD op : {DWORD(D3DTOP_MODULATE), DWORD(D3DTOP_MODULATE2X)})
                    for (int round = 0; round < 4; ++round) {
                        const DWORD filter = round % 2 == 0 ? D3DTFG_POINT : D3DTFG_LINEAR;
                        const float far = round < 2 ? 0.0f : 300.0f;
                        const bool point = filter == D3DTFG_POINT;
                        const DepthCase c{target, depthFormat, 1, op, filter, address, D3DCMP_LESSEQUAL, true, !point};
                        Triangles tris;
                        tris.white = point;
                        // Wrapped, within one tile (away from the seam the filter would cross).
                        if (address == D3DTADDRESS_WRAP) tris.uLo = 0.1f, tris.uHi = 0.9f;
                        // Far out, by whole mirror periods: spans moved back towards the texture.
                        tris.uLo += far, tris.uHi += far;
                        const uint32_t seed = rng();
                        const Picture generic = Draw(c, false, colour, depth, &tex, seed, tris);
                        const Picture fast = Draw(c, true, colour, depth, &tex, seed, tris);
                        const auto where = [&] {
                            return ::testing::Message() << "target " << int(target) << " depth " << int(depthFormat)
                                                        << " address " << address << " op " << op
                                                        << " filter " << filter << " far " << far;
                        };
                        ASSERT_EQ(generic.depth, fast.depth) << where();
                        ASSERT_NE(generic.colour, colour.pixels) << where();
                        size_t differing = 0;
                        const size_t pixels = size_t(W) * H;
                        for (size_t i = 0; i < pixels; ++i) {
                            const int d = ChannelDiff(target, generic.colour, fast.colour, i);
                            if (d == 0) continue;
                            ++differing;
                            if (!point) {
                                ASSERT_LE(d, 2) << where() << " pixel " << i;
                                continue;
                            }
                            // A point sample may take the neighbouring texel: r and g one step of the ramp
                            // (4 and 8), and one more step of a 565 field.
                            const uint32_t a = TexelOf(target, generic.colour, i), b = TexelOf(target, fast.colour, i);
                            ASSERT_LE(std::abs(d3dsoft::ChR(a) - d3dsoft::ChR(b)), 4 + 8) << where() << " pixel " << i;
                            ASSERT_LE(std::abs(d3dsoft::ChG(a) - d3dsoft::ChG(b)), 8 + 8) << where() << " pixel " << i;
                            ASSERT_EQ(d3dsoft::ChB(a) >> 3, d3dsoft::ChB(b) >> 3) << where() << " pixel " << i;
                        }
                        EXPECT_LT(differing, pixels / 50) << where();  // rare: only at rounding boundaries
                    }
        }
    D3DSetRasterOptions({});
}

}  // namespace
