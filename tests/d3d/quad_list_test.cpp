// Quad lists drawn as rectangles give the pixels of their two triangles: random quads at
// fractional positions with random texel rectangles (flipped, mirrored, scaled, partly
// outside the target and the viewport), some shaded or not rectangles, in lists of one to
// forty quads, over the states panels and text are drawn with, point sampled and filtered,
// into 32- and 16-bit targets from 32- and 16-bit textures, on the calling thread and in bands,
// with the specialised loops and without. Quad lists of many states kept and drawn together
// give the pixels of drawing each list at once.
#include <gtest/gtest.h>

#include <random>

#include "platform/d3d/quad_groups.h"
#include "tests/d3d/quad_state_fixture.h"

namespace {

constexpr int W = 160, H = 120, TW = 64, TH = 32;

std::vector<uint8_t> DrawQuads(const QuadState& st, PixelFormat format, const TestSurface& start,
                               const TestSurface& tex, const D3DRasterOptions& options, bool asQuads, uint32_t seed) {
    TestSurface target(W, H, format);
    target.pixels = start.pixels;
    D3DSetRasterOptions(options);
    DevicePtr dev = MakeDevice(&target.mem);
    SetQuadState(dev.get(), st, tex);
    std::mt19937 rng(seed);
    // Half the time an opaque factor: text over SRCALPHA / INVSRCALPHA as the panel draws it.
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, rng() | (seed & 1 ? 0xFF000000u : 0));
    if (rng() % 3 == 0) {
        const D3DVIEWPORT7 vp{7, 5, W - 20, H - 13, 0.0f, 1.0f};
        dev->SetViewport(&vp);
    }
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    std::vector<TlVertex> list;
    for (int draw = 0; draw < 25; ++draw) {
        list.clear();
        const int quads = 1 + int(rng() % 40);
        const bool otherDiagonal = rng() % 8 == 0;  // not a quad list: drawn as triangles either way
        for (int i = 0; i < quads; ++i) {
            TlVertex q[4];
            RandomQuad(rng, W, H, TW, TH, 40, q, rng() % 6 == 0);
            if (rng() % 16 == 0) q[3].diffuse = rng();  // shaded: each half on its own
            if (rng() % 16 == 0) q[3].x += 0.5f;        // not a rectangle
            if (rng() % 16 == 0) std::swap(q[1].u, q[2].u), std::swap(q[1].v, q[2].v);  // texels turned
            if (otherDiagonal)
                list.insert(list.end(), {q[0], q[1], q[3], q[0], q[3], q[2]});
            else
                list.insert(list.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
        }
        const DWORD flags = D3DDP_WAIT | (asQuads ? D3DDP_QUADLIST : 0);
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list.data(), DWORD(list.size()), flags),
                  D3D_OK);
        // Now and then a strip between lists: the two batches keep the order of the draws.
        if (rng() % 4 == 0) {
            EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, list.data() + 1, 3, 0), D3D_OK);
        }
    }
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    dev.reset();
    D3DSetRasterOptions({});
    return target.pixels;
}

TEST(QuadList, RectanglesDrawThePixelsOfTheirTwoTriangles) {
    // The panel's states, and a loop with no special form.
    std::vector<QuadState> states(std::begin(PANEL_QUAD_STATES), std::end(PANEL_QUAD_STATES));
    states.push_back({D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_LINEAR, true});
    std::mt19937 rng(97);
    for (PixelFormat format : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
        TestSurface start(W, H, format);
        NoiseFill(start, rng);
        for (PixelFormat texFormat : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
            TestSurface tex(TW, TH, texFormat);
            NoiseFill(tex, rng);
            for (size_t s = 0; s < states.size(); ++s) {
                const uint32_t seed = rng();
                // On one thread and in bands; with the plain loops too.
                for (const D3DRasterOptions options : {D3DRasterOptions{1, true}, D3DRasterOptions{0, true},
                                                       D3DRasterOptions{1, false}}) {
                    ASSERT_EQ(DrawQuads(states[s], format, start, tex, options, true, seed),
                              DrawQuads(states[s], format, start, tex, options, false, seed))
                        << "state " << s << " target " << int(format) << " texture " << int(texFormat)
                        << " threads " << options.threads << " fast " << options.fastPaths;
                }
            }
        }
    }
}

// Lists of random states, textures, colours (white among them) and overlapping quads, as the
// panel draws them: kept and drawn in one pass (grouped), or each drawn as its two triangles
// at once. A strip after QuadGroupsEnd is drawn in its turn.
std::vector<uint8_t> DrawStateGroups(const TestSurface& start, const TestSurface* tex[2], int threads, bool grouped,
                                     int most, uint32_t seed) {
    TestSurface target(W, H, PixelFormat::X8R8G8B8);
    target.pixels = start.pixels;
    D3DSetRasterOptions({threads, true});
    DevicePtr dev = MakeDevice(&target.mem);
    std::mt19937 rng(seed);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    std::vector<TlVertex> list;
    for (int pass = 0; pass < 3; ++pass) {
        if (grouped) d3dsoft::QuadGroupsBegin();
        for (int draw = 0; draw < 30; ++draw) {
            const QuadState& st = PANEL_QUAD_STATES[rng() % std::size(PANEL_QUAD_STATES)];
            SetQuadState(dev.get(), st, *tex[rng() % 2]);
            dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, rng() | (rng() % 2 ? 0xFF000000u : 0));
            list.clear();
            const int quads = 1 + int(rng() % most);
            for (int i = 0; i < quads; ++i) {
                TlVertex q[4];
                RandomQuad(rng, W, H, TW, TH, 24, q, rng() % 6 == 0);
                if (rng() % 3 == 0)  // white, as sprites and much text are drawn
                    for (TlVertex& v : q) v.diffuse |= 0x00FFFFFFu;
                list.insert(list.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
            }
            const DWORD flags = D3DDP_WAIT | (grouped ? D3DDP_QUADLIST : 0);
            EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list.data(), DWORD(list.size()), flags),
                      D3D_OK);
        }
        if (grouped) d3dsoft::QuadGroupsEnd();
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, list.data() + 1, 3, 0), D3D_OK);
    }
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    dev.reset();
    D3DSetRasterOptions({});
    return target.pixels;
}

TEST(QuadList, GroupsOfManyStatesDrawThePixelsOfEachListAtOnce) {
    std::mt19937 rng(41);
    TestSurface start(W, H, PixelFormat::X8R8G8B8);
    NoiseFill(start, rng);
    TestSurface font(TW, TH, PixelFormat::R5G6B5), sprites(TW, TH, PixelFormat::X8R8G8B8);
    NoiseFill(font, rng), NoiseFill(sprites, rng);
    const TestSurface* tex[2] = {&font, &sprites};
    // Short lists, and lists long enough that the kept quads overflow the batch.
    for (int most : {60, 60, 60, 400}) {
        const uint32_t seed = rng();
        const std::vector<uint8_t> reference = DrawStateGroups(start, tex, 1, false, most, seed);
        for (int threads : {1, 4, 0})
            EXPECT_TRUE(DrawStateGroups(start, tex, threads, true, most, seed) == reference)
                << "seed " << seed << " threads " << threads << " most " << most;
    }
}

// A device that goes while it keeps quads takes them with it (they were never to be drawn:
// the scene did not end); QuadGroupsEnd then has nothing to draw.
TEST(QuadList, ADeviceReleasedWhileKeepingQuadsDropsThem) {
    TestSurface target(W, H, PixelFormat::X8R8G8B8), tex(TW, TH, PixelFormat::R5G6B5);
    std::mt19937 rng(5);
    NoiseFill(target, rng), NoiseFill(tex, rng);
    const std::vector<uint8_t> before = target.pixels;
    D3DSetRasterOptions({0, true});
    DevicePtr dev = MakeDevice(&target.mem);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    d3dsoft::QuadGroupsBegin();
    for (int draw = 0; draw < 3; ++draw) {
        SetQuadState(dev.get(), PANEL_QUAD_STATES[draw], tex);
        TlVertex q[4];
        RandomQuad(rng, W, H, TW, TH, 24, q);
        const TlVertex list[6] = {q[0], q[1], q[2], q[2], q[1], q[3]};
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list, 6, D3DDP_WAIT | D3DDP_QUADLIST), D3D_OK);
    }
    dev.reset();
    d3dsoft::QuadGroupsEnd();
    D3DSetRasterOptions({});
    EXPECT_EQ(target.pixels, before);
}

}  // namespace
