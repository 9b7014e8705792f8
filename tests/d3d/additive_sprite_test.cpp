// Additive (ONE / ONE) bilinear sprites of one colour, a 32-bit texture into a 32-bit target,
// drawn as the galaxy draws them (a quad of two triangles each), against the generic loop:
// the texture selected and modulated, sprites of 1 to 40 pixels piled up until the target
// saturates, shrunk and stretched, mirrored (stepping leftwards), reaching the texture's last
// column, and flush with the target's right side (where an eight-pixel step would pass it);
// and drawn as a quad list (one prim a sprite where that gives the pixels of its triangles),
// against the triangles, with sprites that read the whole texture from sub-pixel corners as
// the galaxy's do (their first pixels left of the texture, their last past it).
#include <gtest/gtest.h>

#include <random>

#include "tests/d3d/soft_device_fixture.h"

namespace {

constexpr int TW = 64, TH = 16, W = 97, H = 40;

// Sprites as quad lists (corners 0 1 2, 2 1 3) drawn in one call, or as strips one by one.
enum class Draw { Strips, QuadList };

// A device drawing tex added onto target (ONE, ONE), bilinear, in the fast or the generic loop.
DevicePtr AdditiveDevice(TestSurface& target, const TestSurface& tex, DWORD op, DWORD address, bool fast) {
    D3DSetRasterOptions({1, fast});
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, const_cast<SurfaceMemory*>(&tex.mem));
    SetTexturedStage(dev.get(), op, D3DTFG_LINEAR, address);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    return dev;
}

// Sprites drawn as triangle strips one by one, or kept and drawn at the end as one quad list.
struct SpriteDraw {
    IDirect3DDevice7* dev;
    Draw draw;
    std::vector<TlVertex> list;

    void Add(const TlVertex (&q)[4]) {
        if (draw == Draw::QuadList)
            list.insert(list.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
        else
            EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0), D3D_OK);
    }
    void End() {
        if (list.empty()) return;
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list.data(), DWORD(list.size()),
                                     D3DDP_QUADLIST),
                  D3D_OK);
    }
};

std::vector<uint8_t> DrawSprites(DWORD op, float step, bool fast, const TestSurface& start, const TestSurface& tex,
                                 uint32_t seed, Draw draw = Draw::Strips) {
    TestSurface target(W, H, PixelFormat::X8R8G8B8);
    target.pixels = start.pixels;
    DevicePtr dev = AdditiveDevice(target, tex, op, D3DTADDRESS_WRAP, fast);
    std::mt19937 rng(seed);
    SpriteDraw sprites{dev.get(), draw, {}};
    for (int i = 0; i < 240; ++i) {
        const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 6);
        // Every fourth sprite flush with the right side, the others anywhere.
        const float x = i % 4 == 0 ? float(W - w) : float(rng() % (W - w + 1)) + float(rng() % 4) * 0.25f;
        const float y = float(rng() % (H - h + 1));
        const float span = std::fabs(step) * float(w) / TW;
        // Every third sprite reaches the last column (or, stepping leftwards, starts there).
        float u0 = i % 3 == 0 ? 1.0f - span : float(rng() % 256) / 256 * std::max(0.0f, 1.0f - span);
        float u1 = u0 + span;
        if (step < 0) std::swap(u0, u1);
        const float v0 = float(rng() % (TH - 3)) / TH + float(rng() % 4) / (4 * TH);
        TlVertex q[4];
        MakeQuad(q, x, y, x + float(w), y + float(h), u0, v0, u1, v0 + float(h) * 0.3f / TH, rng());
        sprites.Add(q);
    }
    sprites.End();
    return target.pixels;
}

// Sprites reading the whole texture (u and v 0 to 1), 2 to 40 pixels on a side, from corners
// at any sixteenth of a pixel, some partly off the target.
std::vector<uint8_t> DrawWholeSprites(DWORD op, DWORD address, bool fast, const TestSurface& start,
                                      const TestSurface& tex, uint32_t seed, Draw draw) {
    TestSurface target(W, H, PixelFormat::X8R8G8B8);
    target.pixels = start.pixels;
    DevicePtr dev = AdditiveDevice(target, tex, op, address, fast);
    std::mt19937 rng(seed);
    SpriteDraw sprites{dev.get(), draw, {}};
    for (int i = 0; i < 80; ++i) {
        const float size = 2 + float(rng() % 608) / 16;
        const float x = float(rng() % (16 * (W + 8))) / 16 - 4, y = float(rng() % (16 * (H + 8))) / 16 - 4;
        TlVertex q[4];
        MakeQuad(q, x, y, x + size, y + size, 0, 0, 1, 1, 0xFF000000u | (rng() & 0xFFFFFF));
        sprites.Add(q);
    }
    sprites.End();
    return target.pixels;
}

TEST(AdditiveSprites, MatchTheGenericLoop) {
    std::mt19937 rng(31);
    TestSurface start(W, H, PixelFormat::X8R8G8B8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) start.SetRaw(x, y, rng() & 0x7F7F7F7Fu);  // room to add before saturating
    TestSurface tex(TW, TH, PixelFormat::X8R8G8B8);
    for (int y = 0; y < TH; ++y)
        for (int x = 0; x < TW; ++x) tex.SetRaw(x, y, rng());
    for (DWORD op : {DWORD(D3DTOP_SELECTARG1), DWORD(D3DTOP_MODULATE)})
        for (float step : {1.0f, 0.625f, 1.375f, 3.5f, 7.25f, -2.5f}) {
            const uint32_t seed = rng();
            const std::vector<uint8_t> generic = DrawSprites(op, step, false, start, tex, seed);
            ASSERT_EQ(generic, DrawSprites(op, step, true, start, tex, seed)) << "op " << op << " step " << step;
            ASSERT_EQ(generic, DrawSprites(op, step, true, start, tex, seed, Draw::QuadList))
                << "quad list, op " << op << " step " << step;
        }
    D3DSetRasterOptions({});
}

TEST(AdditiveSprites, WholeTextureSpritesAsQuadsMatchTheirTriangles) {
    std::mt19937 rng(57);
    TestSurface start(W, H, PixelFormat::X8R8G8B8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) start.SetRaw(x, y, rng() & 0x0F0F0F0Fu);
    for (int size : {TW, 16}) {  // sprites mostly shrinking the texture, and mostly stretching it
        // Channels of 0 or 255: a weight one step off shows in the pixel.
        TestSurface tex(size, size, PixelFormat::X8R8G8B8);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const uint32_t bits = rng();
                tex.SetRaw(x, y, (bits & 1 ? 0xFF : 0) | (bits & 2 ? 0xFF00 : 0) | (bits & 4 ? 0xFF0000 : 0));
            }
        // The texel past the last column or row: wrapped, clamped, mirrored, the border.
        for (DWORD address : {DWORD(D3DTADDRESS_WRAP), DWORD(D3DTADDRESS_CLAMP), DWORD(D3DTADDRESS_MIRROR),
                              DWORD(D3DTADDRESS_BORDER)})
            for (DWORD op : {DWORD(D3DTOP_SELECTARG1), DWORD(D3DTOP_MODULATE)}) {
                const uint32_t seed = rng();
                auto draw = [&](bool fast, Draw how) { return DrawWholeSprites(op, address, fast, start, tex, seed, how); };
                const std::vector<uint8_t> generic = draw(false, Draw::Strips);
                EXPECT_NE(generic, start.pixels);
                ASSERT_EQ(generic, draw(true, Draw::Strips)) << "address " << address << " op " << op;
                ASSERT_EQ(generic, draw(true, Draw::QuadList)) << "quad list, address " << address << " op " << op;
                ASSERT_EQ(generic, draw(false, Draw::QuadList)) << "generic quads, address " << address << " op " << op;
            }
    }
    D3DSetRasterOptions({});
}

// The galaxy's sprites: a 256-texel texture shrunk onto squares of 18 to 35 pixels at any
// float position, so that the coordinates continued along a row drift from those the second
// triangle starts afresh at the diagonal (a row then differs in a weight or a texel). Drawn
// as one quad list on one thread and in bands on four, with the corners in each order
// (mirrored and flipped: the diagonal bounds the first triangle on either side), against
// the triangles drawn by the generic loop.
TEST(AdditiveSprites, ShrunkSpritesAsQuadsMatchTheirTriangles) {
    constexpr int GW = 192, GH = 160, GT = 256;
    std::mt19937 rng(91);
    TestSurface start(GW, GH, PixelFormat::X8R8G8B8);
    for (int y = 0; y < GH; ++y)
        for (int x = 0; x < GW; ++x) start.SetRaw(x, y, rng() & 0x0F0F0F0Fu);
    TestSurface tex(GT, GT, PixelFormat::X8R8G8B8);
    for (int y = 0; y < GT; ++y)
        for (int x = 0; x < GT; ++x) {
            const uint32_t bits = rng();
            tex.SetRaw(x, y, (bits & 1 ? 0x7F : 0) | (bits & 2 ? 0x7F00 : 0) | (bits & 4 ? 0x7F0000 : 0));
        }
    for (int order = 0; order < 4; ++order) {
        const uint32_t seed = rng();
        auto draw = [&](bool fast, int threads, Draw how) {
            TestSurface target(GW, GH, PixelFormat::X8R8G8B8);
            target.pixels = start.pixels;
            DevicePtr dev = AdditiveDevice(target, tex, D3DTOP_MODULATE, D3DTADDRESS_CLAMP, fast);
            D3DSetRasterOptions({threads, fast});
            std::uniform_real_distribution<float> at(-20.0f, float(GW)), down(-20.0f, float(GH)), side(18, 35);
            std::mt19937 r(seed);
            SpriteDraw sprites{dev.get(), how, {}};
            for (int i = 0; i < 150; ++i) {
                const float x = at(r), y = down(r), size = side(r);
                float x0 = x, x1 = x + size, y0 = y, y1 = y + size;
                if (order & 1) std::swap(x0, x1);
                if (order & 2) std::swap(y0, y1);
                TlVertex q[4];
                MakeQuad(q, x0, y0, x1, y1, 0, 0, 1, 1, 0xFF000000u | (r() & 0xFFFFFF));
                sprites.Add(q);
            }
            sprites.End();
            return target.pixels;
        };
        const std::vector<uint8_t> generic = draw(false, 1, Draw::Strips);
        EXPECT_NE(generic, start.pixels);
        ASSERT_EQ(generic, draw(true, 1, Draw::QuadList)) << "corner order " << order;
        ASSERT_EQ(generic, draw(true, 4, Draw::QuadList)) << "corner order " << order << ", four threads";
    }
    D3DSetRasterOptions({});
}

// Sprites wider than the loop's table of texel columns (128): rows of the rectangle or of a
// triangle longer than it, and a triangle's short rows within a prim wider than it.
TEST(AdditiveSprites, WideSpritesMatchTheGenericLoop) {
    constexpr int WW = 420, WH = 24;
    std::mt19937 rng(83);
    TestSurface start(WW, WH, PixelFormat::X8R8G8B8);
    for (int y = 0; y < WH; ++y)
        for (int x = 0; x < WW; ++x) start.SetRaw(x, y, rng() & 0x1F1F1F1Fu);
    TestSurface tex(TW, TH, PixelFormat::X8R8G8B8);
    for (int y = 0; y < TH; ++y)
        for (int x = 0; x < TW; ++x) tex.SetRaw(x, y, rng());
    const uint32_t seed = rng();
    auto draw = [&](bool fast, Draw how) {
        TestSurface target(WW, WH, PixelFormat::X8R8G8B8);
        target.pixels = start.pixels;
        DevicePtr dev = AdditiveDevice(target, tex, D3DTOP_MODULATE, D3DTADDRESS_CLAMP, fast);
        std::mt19937 r(seed);
        SpriteDraw sprites{dev.get(), how, {}};
        for (int i = 0; i < 40; ++i) {
            const float w = 100 + float(r() % 3000) / 16, h = 2 + float(r() % 320) / 16;
            const float x = float(r() % (16 * (WW - 90))) / 16 - 8, y = float(r() % (16 * WH)) / 16 - 4;
            TlVertex q[4];
            MakeQuad(q, x, y, x + w, y + h, 0, 0, 1, 1, 0xFF000000u | (r() & 0xFFFFFF));
            sprites.Add(q);
        }
        sprites.End();
        return target.pixels;
    };
    const std::vector<uint8_t> generic = draw(false, Draw::Strips);
    EXPECT_NE(generic, start.pixels);
    EXPECT_EQ(generic, draw(true, Draw::Strips));
    EXPECT_EQ(generic, draw(true, Draw::QuadList));
    D3DSetRasterOptions({});
}

}  // namespace
