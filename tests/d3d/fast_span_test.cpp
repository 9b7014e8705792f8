// The specialised pixel loops against the generic one, span by span: every span width from
// 0 to 40 at start offsets 0..15, for each state a specialised loop takes (texture copy and
// modulate, the complemented texture modulated, point and bilinear, no blend, SRCALPHA / INVSRCALPHA and ONE / ONE, 32-bit and
// 16-bit targets and textures), with texel steps of exactly one texel per pixel (the
// vectorised runs) and others, texel offsets with and without a fraction, rows that run
// across texture rows, and rows that leave the texture (every addressing mode); sheared rows
// over a texture whose sides are powers of two, wrapped, mirrored or clamped on each axis,
// stepping right and left.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/d3d/soft_device_fixture.h"

namespace {

constexpr int MAX_WIDTH = 40, OFFSETS = 16;
constexpr int TW = 160, TH = 16;

struct SpanCase {
    DWORD op, filter;
    int blend;  // 0 off, 1 SRCALPHA / INVSRCALPHA, 2 ONE / ONE
    PixelFormat target, texture;
    float step;   // texels per pixel
    float shear;  // texels down per pixel across (the texture rows are not read directly then)
    DWORD address;
    DWORD addressV = 0;  // 0: as address; else the rows lie outside the texture too
    bool complement = false;  // the texture argument complemented (inverted text)
    float uShift = 0;         // texture widths the rows start further right (left where negative)
};

// Draws one single-row quad per (width, offset) into its own row of a fresh copy of start.
std::vector<uint8_t> DrawSpans(const SpanCase& c, bool fast, const TestSurface& start, const TestSurface& tex,
                               uint32_t seed) {
    const int TW = tex.mem.width, TH = tex.mem.height;
    TestSurface target(start.mem.width, start.mem.height, start.mem.format);
    target.pixels = start.pixels;
    D3DSetRasterOptions({1, fast});
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, const_cast<SurfaceMemory*>(&tex.mem));
    SetTexturedStage(dev.get(), c.op, c.filter, c.address);
    if (c.addressV) dev->SetTextureStageState(0, D3DTSS_ADDRESSV, c.addressV);
    if (c.complement) dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, c.blend != 0);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, c.blend == 1 ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, c.blend == 1 ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
    std::mt19937 rng(seed);
    const float fractions[4] = {0.0f, 0.5f, 0.25f, 0.0f};
    int row = 0;
    for (int width = 0; width <= MAX_WIDTH; ++width)
        for (int offset = 0; offset < OFFSETS; ++offset, ++row) {
            float frac = (rng() % 4 == 3) ? float(rng() % 256) / 256 : fractions[rng() % 3];
            float u0 = (float(rng() % 16) + frac) / TW;
            if (c.address != D3DTADDRESS_WRAP || rng() % 4 == 0) u0 -= 0.05f;  // partly outside: addressing
            if (c.step < 0) u0 += 1.0f - 16.0f / TW;  // leftwards from near the right side
            u0 += c.uShift;
            float u1 = u0 + float(width) * c.step / TW;
            float v0 = (float(rng() % (TH - 2)) + fractions[rng() % 3]) / TH;
            const float vShift[4] = {-1.5f, -0.25f, 1.0f, 2.75f};  // texture heights
            if (c.addressV) v0 += vShift[rng() % 4];
            uint32_t diffuse = rng();
            if (rng() % 8 == 0) diffuse |= 0xFF000000u;  // opaque over SRCALPHA: drawn without blending
            TlVertex q[4];
            MakeQuad(q, float(offset), float(row), float(offset + width), float(row + 1), u0, v0, u1, v0 + 1.0f / TH,
                     diffuse);
            q[1].v += float(width) * c.shear / TH, q[3].v += float(width) * c.shear / TH;
            EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0), D3D_OK);
        }
    return target.pixels;
}

TEST(FastSpans, EveryWidthAndOffsetMatchesTheGenericLoop) {
    std::mt19937 rng(23);
    const PixelFormat formats[2] = {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5};
    const float steps[3] = {1.0f, 0.625f, 1.375f};

    for (PixelFormat target : formats)
        for (PixelFormat texture : formats) {
            TestSurface start(MAX_WIDTH + OFFSETS, (MAX_WIDTH + 1) * OFFSETS, target);
            for (int y = 0; y < start.mem.height; ++y)
                for (int x = 0; x < start.mem.width; ++x) start.SetRaw(x, y, rng());
            TestSurface tex(TW, TH, texture);
            for (int y = 0; y < TH; ++y)
                for (int x = 0; x < TW; ++x) tex.SetRaw(x, y, rng());
            for (int opCase = 0; opCase < 3; ++opCase)
                for (DWORD filter : {DWORD(D3DTFG_POINT), DWORD(D3DTFG_LINEAR)})
                    for (int blend = 0; blend < 3; ++blend)
                        for (int shape = 0; shape < 7; ++shape) {
                            // Straight rows at three steps; sheared rows; rows partly outside;
                            // rows outside, straight and sheared, U and V addressed apart.
                            const DWORD modes[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP,
                                                    D3DTADDRESS_BORDER};
                            const DWORD op = opCase == 0 ? DWORD(D3DTOP_SELECTARG1) : DWORD(D3DTOP_MODULATE);
                            SpanCase c{op, filter, blend, target, texture, steps[shape % 3],
                                       shape == 3 || shape == 6 ? 0.0625f : 0.0f,
                                       shape >= 4 ? modes[rng() % 4] : DWORD(D3DTADDRESS_WRAP),
                                       shape >= 5 ? modes[rng() % 4] : 0, opCase == 2};
                            uint32_t seed = rng();
                            std::vector<uint8_t> generic = DrawSpans(c, false, start, tex, seed);
                            std::vector<uint8_t> fast = DrawSpans(c, true, start, tex, seed);
                            ASSERT_EQ(generic, fast) << "target " << int(target) << " texture " << int(texture)
                                                     << " op " << op << " complement " << c.complement << " filter " << filter << " blend " << blend
                                                     << " shape " << shape;

                        }
        }
    D3DSetRasterOptions({});
}

TEST(FastSpans, ShearedRowsAddressedOnEachAxisMatchTheGenericLoop) {
    std::mt19937 rng(29);
    const PixelFormat formats[2] = {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5};
    const DWORD modes[3] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP};
    TestSurface tex(64, 16, PixelFormat::X8R8G8B8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) tex.SetRaw(x, y, rng());
    for (PixelFormat target : formats) {
        TestSurface start(MAX_WIDTH + OFFSETS, (MAX_WIDTH + 1) * OFFSETS, target);
        for (int y = 0; y < start.mem.height; ++y)
            for (int x = 0; x < start.mem.width; ++x) start.SetRaw(x, y, rng());
        for (DWORD op : {DWORD(D3DTOP_SELECTARG1), DWORD(D3DTOP_MODULATE)})
            for (int blend = 0; blend < 3; ++blend)
                for (DWORD u : modes)
                    for (DWORD v : modes)
                        for (float step : {0.875f, -0.875f}) {  // mirrored quads step leftwards
                            SpanCase c{op, D3DTFG_LINEAR, blend, target, PixelFormat::X8R8G8B8, step, 0.3125f, u, v};
                            const uint32_t seed = rng();
                            ASSERT_EQ(DrawSpans(c, false, start, tex, seed), DrawSpans(c, true, start, tex, seed))
                                << "target " << int(target) << " op " << op << " blend " << blend << " address " << u
                                << " " << v << " step " << step;
                        }
    }
    D3DSetRasterOptions({});
}

// Rows that start one, two or several texture widths off to either side (hundreds too, where
// the coordinates no longer fit the four-lane addressing), where wrapping and mirroring find
// the tile in different ways: textures of odd, even and power-of-two sizes, every addressing
// mode on U, rows inside or outside on V, 32-bit and 16-bit targets.
TEST(FastSpans, RowsTilesAwayMatchTheGenericLoop) {
    std::mt19937 rng(31);
    const DWORD modes[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    const int sizes[3][2] = {{48, 16}, {64, 16}, {37, 13}};
    for (const auto& size : sizes) {
        TestSurface tex(size[0], size[1], PixelFormat::X8R8G8B8);
        for (int y = 0; y < size[1]; ++y)
            for (int x = 0; x < size[0]; ++x) tex.SetRaw(x, y, rng());
        for (PixelFormat target : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
            TestSurface start(MAX_WIDTH + OFFSETS, (MAX_WIDTH + 1) * OFFSETS, target);
            for (int y = 0; y < start.mem.height; ++y)
                for (int x = 0; x < start.mem.width; ++x) start.SetRaw(x, y, rng());
            for (DWORD address : modes)
                for (DWORD filter : {DWORD(D3DTFG_POINT), DWORD(D3DTFG_LINEAR)})
                    for (float shear : {0.0f, 0.3125f})
                        for (float uShift : {-700.3f, -4.3f, -2.0f, -1.7f, -0.6f, 0.9f, 1.2f, 1.9f, 2.4f, 3.6f, 61.4f,
                                             900.6f}) {
                            const DWORD addressV = rng() % 2 ? modes[rng() % 4] : 0;
                            SpanCase c{D3DTOP_SELECTARG1, filter, 0, target, PixelFormat::X8R8G8B8,
                                       rng() % 2 ? 1.375f : -0.875f, shear, address, addressV, false, uShift};
                            const uint32_t seed = rng();
                            ASSERT_EQ(DrawSpans(c, false, start, tex, seed), DrawSpans(c, true, start, tex, seed))
                                << "texture " << size[0] << "x" << size[1] << " target " << int(target) << " address "
                                << address << " " << addressV << " filter " << filter << " shear " << shear
                                << " shift " << uShift;
                        }
        }
    }
    D3DSetRasterOptions({});
}

}  // namespace

namespace {

// A grid of cells whose texture coordinates turn, stretch and wobble (s and t both change
// along every row), drawn as strips of small triangles like the grid warps: uv = centre +
// scale R(angle) (x, y) + wobble, in texture sizes.
struct WarpCase {
    DWORD op, filter;
    int blend;
    DWORD addressU, addressV;
    float centreU, centreV, scale, angle;
    int cells = 9;       // cells across and down
    bool white = false;  // the vertices' colour white (the warps' own), else a random one
};

// The ops the warp loops take; a modulate by white goes the way of the texture alone.
struct WarpOp {
    DWORD op;
    bool white;
};
constexpr WarpOp kWarpOps[] = {{D3DTOP_SELECTARG1, false}, {D3DTOP_MODULATE, false}, {D3DTOP_MODULATE, true}};

std::vector<uint8_t> DrawWarpedGrid(const WarpCase& c, bool fast, int threads, const TestSurface& start,
                                    const TestSurface& tex, uint32_t seed) {
    TestSurface target(start.mem.width, start.mem.height, start.mem.format);
    target.pixels = start.pixels;
    D3DSetRasterOptions({threads, fast});
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, const_cast<SurfaceMemory*>(&tex.mem));
    SetTexturedStage(dev.get(), c.op, c.filter, c.addressU);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSV, c.addressV);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, c.blend != 0);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, c.blend == 1 ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, c.blend == 1 ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
    std::mt19937 rng(seed);
    const int cells = c.cells;
    const float W = float(target.mem.width), H = float(target.mem.height);
    const uint32_t diffuse = 0x80000000u | (c.white ? 0x00FFFFFFu : rng() & 0x00FFFFFFu);
    const float ca = std::cos(c.angle), sa = std::sin(c.angle);
    std::vector<TlVertex> grid((cells + 1) * (cells + 1));
    for (int r = 0; r <= cells; ++r)
        for (int col = 0; col <= cells; ++col) {
            const float x = float(col) / cells - 0.5f, y = float(r) / cells - 0.5f;
            const float wob = 0.03f * std::sin(7.0f * x + 5.0f * y);
            // Corners a little past the target, some vertices off the pixel grid.
            const float px = (float(col) / cells) * (W + 2) - 1 + float(rng() % 5) / 8;
            const float py = (float(r) / cells) * (H + 2) - 1 + float(rng() % 5) / 8;
            grid[r * (cells + 1) + col] = {px, py, 0.5f, 1.0f, diffuse, 0,
                                           c.centreU + c.scale * (ca * x - sa * y) + wob,
                                           c.centreV + c.scale * (sa * x + ca * y) - wob};
        }
    for (int r = 0; r < cells; ++r) {
        std::vector<TlVertex> strip;
        for (int col = 0; col <= cells; ++col) {
            strip.push_back(grid[r * (cells + 1) + col]);
            strip.push_back(grid[(r + 1) * (cells + 1) + col]);
        }
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, strip.data(), DWORD(strip.size()), 0),
                  D3D_OK);
    }
    return target.pixels;
}

// Warped grids inside the texture, across its edges and tiles away from it, magnified and
// minified, in every addressing mode, bilinear and point, every op and blend the specialised
// loops take, on one and on several threads; the target's odd width puts spans at the end of
// its rows.
TEST(FastSpans, WarpedGridsMatchTheGenericLoop) {
    std::mt19937 rng(37);
    const DWORD modes[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    // centre u, v (texture sizes), scale, angle.
    const float places[][4] = {{0.5f, 0.5f, 0.6f, 0.4f},   {0.5f, 0.5f, 0.9f, 2.5f},  {0.5f, 0.5f, 1.4f, -0.9f},
                               {0.02f, 0.95f, 0.5f, 1.1f}, {1.6f, -0.4f, 0.7f, 3.9f}, {-3.3f, 2.2f, 2.5f, 0.2f},
                               {40.5f, -71.2f, 0.8f, 5.3f}};
    TestSurface tex(37, 23, PixelFormat::X8R8G8B8);
    for (int y = 0; y < tex.mem.height; ++y)
        for (int x = 0; x < tex.mem.width; ++x) tex.SetRaw(x, y, rng());
    TestSurface start(83, 61, PixelFormat::X8R8G8B8);
    for (int y = 0; y < start.mem.height; ++y)
        for (int x = 0; x < start.mem.width; ++x) start.SetRaw(x, y, rng());
    for (const auto& place : places)
        for (DWORD addressU : modes)
            for (DWORD filter : {DWORD(D3DTFG_LINEAR), DWORD(D3DTFG_POINT)})
                for (const auto& [op, white] : kWarpOps)
                    for (int blend = 0; blend < 3; ++blend) {
                    const WarpCase c{op, filter, blend, addressU, modes[rng() % 4],
                                     place[0], place[1], place[2], place[3], 9, white};
                    const uint32_t seed = rng();
                    const std::vector<uint8_t> generic = DrawWarpedGrid(c, false, 1, start, tex, seed);
                    for (int threads : {1, 3})
                        ASSERT_EQ(generic, DrawWarpedGrid(c, true, threads, start, tex, seed))
                            << "place " << place[0] << " " << place[1] << " scale " << place[2] << " filter " << filter
                            << " op " << op << " white " << white << " blend " << blend << " address " << c.addressU
                            << " " << c.addressV << " threads " << threads;
                }
    D3DSetRasterOptions({});
}

// Cells taller than the batches of spans the warp loop gathers before shading them (a
// hundred rows or more), inside one tile and across tiles, whole or in bands.
TEST(FastSpans, TallWarpedCellsMatchTheGenericLoop) {
    std::mt19937 rng(41);
    TestSurface tex(64, 48, PixelFormat::X8R8G8B8);
    for (int y = 0; y < tex.mem.height; ++y)
        for (int x = 0; x < tex.mem.width; ++x) tex.SetRaw(x, y, rng());
    TestSurface start(47, 233, PixelFormat::X8R8G8B8);
    for (int y = 0; y < start.mem.height; ++y)
        for (int x = 0; x < start.mem.width; ++x) start.SetRaw(x, y, rng());
    // centre u, v, scale, angle: inside the texture, across its sides, a mirrored tile away.
    const float places[][4] = {{0.5f, 0.5f, 0.7f, 0.3f}, {1.0f, 0.1f, 0.8f, 2.0f}, {-2.5f, 3.4f, 0.6f, 4.1f}};
    for (const auto& place : places)
        for (DWORD address : {DWORD(D3DTADDRESS_WRAP), DWORD(D3DTADDRESS_MIRROR)})
            for (const auto& [op, white] : kWarpOps)
                for (int blend = 0; blend < 2; ++blend) {
                    const WarpCase c{op, DWORD(D3DTFG_LINEAR), blend, address, address,
                                     place[0], place[1], place[2], place[3], 2, white};
                    const uint32_t seed = rng();
                    const std::vector<uint8_t> generic = DrawWarpedGrid(c, false, 1, start, tex, seed);
                    for (int threads : {1, 3})
                        ASSERT_EQ(generic, DrawWarpedGrid(c, true, threads, start, tex, seed))
                            << "place " << place[0] << " " << place[1] << " address " << address << " op " << op
                            << " white " << white << " blend " << blend << " threads " << threads;
                }
    D3DSetRasterOptions({});
}

}  // namespace
