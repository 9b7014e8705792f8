// The specialised pixel loops against the generic one, span by span: every span width from
// 0 to 40 at start offsets 0..15, for each state a specialised loop takes (texture copy and
// modulate, the complemented texture modulated, point and bilinear, no blend, SRCALPHA / INVSRCALPHA and ONE / ONE, 32-bit and
// 16-bit targets and textures), with texel steps of exactly one texel per pixel (the
// vectorised runs) and others, texel offsets with and without a fraction, rows that run
// across texture rows, and rows that leave the texture (every addressing mode); sheared rows
// over a texture whose sides are powers of two, wrapped, mirrored or clamped on each axis,
// stepping right and left.
#include <gtest/gtest.h>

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
