// Quad lists drawn as rectangles give the pixels of their two triangles: random quads at
// fractional positions with random texel rectangles (flipped, mirrored, scaled, partly
// outside the target and the viewport), some shaded or not rectangles, in lists of one to
// forty quads, over the states panels and text are drawn with, point sampled and filtered,
// into 32- and 16-bit targets from 32- and 16-bit textures, on the calling thread and in bands,
// with the specialised loops and without; so do rows of filtered tiles zoomed in and out, at
// and past the texture's edges in every address mode. Quad lists of many states kept and drawn together
// give the pixels of drawing each list at once. Full batches drawn by the workers while the
// caller adds the next are drawn before anything that may look at or change their pixels.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/backend/backend.h"
#include "platform/d3d/quad_groups.h"
#include "platform/d3d/rect.h"
#include "platform/ddraw/ddraw.h"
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
    // The panel's states, a loop with no special form, and filters that differ when a quad
    // is shrunk.
    std::vector<QuadState> states(std::begin(PANEL_QUAD_STATES), std::end(PANEL_QUAD_STATES));
    states.push_back({D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_LINEAR, true});
    states.push_back({D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_LINEAR, false, D3DTFN_POINT});
    states.push_back({D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_POINT, true, D3DTFN_LINEAR});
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

// Rows of equal tiles, each a filtered copy of a texel rectangle at a sub-texel offset, zoomed
// in or out (texels a pixel `zoom`), as the glass draws them; the texel rectangles now and
// then reach the texture's edges or lie past them, read in the given address mode. kept:
// each row's list stays as it is until the scene ends, and the device reads it there
// (KEPT_ALTERNATE: every other row's, so that kept and copied lists share batches).
enum Keep { COPIED, KEPT, KEPT_ALTERNATE };
std::vector<uint8_t> DrawTiles(const QuadState& st, DWORD address, float zoom, int tile, const TestSurface& start,
                               const TestSurface& tex, int threads, bool asQuads, uint32_t seed, Keep keep = COPIED) {
    TestSurface target(W, H, PixelFormat::X8R8G8B8);
    target.pixels = start.pixels;
    D3DSetRasterOptions({threads, true});
    DevicePtr dev = MakeDevice(&target.mem);
    SetQuadState(dev.get(), st, tex);
    dev->SetTextureStageState(0, D3DTSS_ADDRESS, address);
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0xA0FFFFFFu);
    std::mt19937 rng(seed);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    std::vector<std::vector<TlVertex>> rows;
    const float ox = QuadFraction(rng), oy = QuadFraction(rng);
    for (int row = 0; row * tile < H + tile; ++row) {
        std::vector<TlVertex>& list = rows.emplace_back();
        for (int col = 0; col * tile < W + tile; ++col) {
            const float x0 = col * tile - tile / 2 + ox, y0 = row * tile - tile / 2 + oy;
            const float side = tile * zoom;
            const int pick = int(rng() % 8);
            // Mostly inside; else at the left, right, top or bottom edge, or outside.
            float u = float(rng() % int(TW - side > 1 ? TW - side : 1)) + QuadFraction(rng);
            float v = float(rng() % int(TH - side > 1 ? TH - side : 1)) + QuadFraction(rng);
            if (pick == 1) u = -side / 2 + QuadFraction(rng);
            if (pick == 2) u = TW - side / 2 - QuadFraction(rng);
            if (pick == 3) v = -side / 2;
            if (pick == 4) v = TH - side / 2 + QuadFraction(rng);
            if (pick == 5) u = TW + 3.25f, v = -side - 1.5f;
            if (pick == 6) u = TW - side - QuadFraction(rng) / 4;  // ending at or just inside the last texel
            TlVertex q[4];
            // Every third row white, as the glass draws its tiles (modulating by white).
            const uint32_t colour = row % 3 == 1 ? 0xC0FFFFFFu : 0xC0000000u | (rng() & 0xFFFFFF);
            MakeQuad(q, x0, y0, x0 + tile, y0 + tile, u / TW, v / TH, (u + side) / TW, (v + side) / TH, colour);
            list.insert(list.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
        }
        // Now and then a tile across the target: more columns than a rectangle's table holds.
        if (row % 5 == 2) {
            TlVertex q[4];
            MakeQuad(q, 1.5f, row * tile + oy, W - 2.0f, row * tile + oy + 3, 0.1f, 0.2f, 0.9f, 0.3f);
            list.insert(list.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
        }
        const bool kept = keep == KEPT || (keep == KEPT_ALTERNATE && row % 2 == 1);
        const DWORD flags = D3DDP_WAIT | (asQuads ? D3DDP_QUADLIST : 0) | (kept ? D3DDP_QUADSKEPT : 0);
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list.data(), DWORD(list.size()), flags),
                  D3D_OK);
        // A copied list may change as soon as it is drawn.
        if (!kept) std::fill(list.begin(), list.end(), TlVertex{});
    }
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    dev.reset();
    D3DSetRasterOptions({});
    return target.pixels;
}

TEST(QuadList, FilteredTilesDrawThePixelsOfTheirTwoTriangles) {
    const QuadState states[] = {
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_LINEAR, false},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_LINEAR, false},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTFG_LINEAR, true},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_LINEAR, true},
    };
    const DWORD addresses[] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    struct Tiles {
        float zoom;
        int tile;
    };
    const Tiles tiles[] = {{0.8f, 8}, {0.37f, 8}, {1.6f, 8}, {3.3f, 5}, {0.55f, 13}};
    std::mt19937 rng(23);
    TestSurface start(W, H, PixelFormat::X8R8G8B8), tex(TW, TH, PixelFormat::X8R8G8B8);
    NoiseFill(start, rng);
    NoiseFill(tex, rng);
    for (size_t s = 0; s < std::size(states); ++s)
        for (DWORD address : addresses)
            for (const Tiles& t : tiles) {
                const uint32_t seed = rng();
                const std::vector<uint8_t> want = DrawTiles(states[s], address, t.zoom, t.tile, start, tex, 1, false, seed);
                for (int threads : {1, 4, 15})
                    for (Keep kept : {COPIED, KEPT, KEPT_ALTERNATE})
                        ASSERT_EQ(DrawTiles(states[s], address, t.zoom, t.tile, start, tex, threads, true, seed, kept),
                                  want)
                            << "state " << s << " address " << address << " zoom " << t.zoom << " threads " << threads
                            << " kept " << kept;
            }
}

// One kept list of more quads than a batch takes (overlapping, blended: their order shows),
// then a copied one: drawn in turn, in several batches, as their triangles one by one are.
// Now and then six vertices of the kept list are not a quad's pair (the other diagonal, or
// two triangles apart): they are drawn as their two triangles.
TEST(QuadList, KeptListsLongerThanABatchDrawInOrder) {
    std::mt19937 rng(31);
    TestSurface start(W, H, PixelFormat::X8R8G8B8), tex(TW, TH, PixelFormat::X8R8G8B8);
    NoiseFill(start, rng), NoiseFill(tex, rng);
    std::vector<TlVertex> list;
    for (int i = 0; i < d3dsoft::QuadBatch::MAX_KEPT + 300; ++i) {
        TlVertex q[4], r[4];
        RandomQuad(rng, W, H, TW, TH, 6, q, rng() % 6 == 0);
        const int shape = i < d3dsoft::QuadBatch::MAX_KEPT ? int(rng() % 64) : 0;
        if (shape == 1) {
            list.insert(list.end(), {q[0], q[1], q[3], q[0], q[3], q[2]});
        } else if (shape == 2) {
            RandomQuad(rng, W, H, TW, TH, 30, r);
            list.insert(list.end(), {q[0], q[1], q[2], r[2], r[1], r[3]});
        } else {
            list.insert(list.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
        }
    }
    const DWORD kept = DWORD(list.size() - 6 * 200);
    auto draw = [&](int threads, DWORD flags, DWORD keptFlag) {
        TestSurface target(W, H, PixelFormat::X8R8G8B8);
        target.pixels = start.pixels;
        D3DSetRasterOptions({threads, true});
        DevicePtr dev = MakeDevice(&target.mem);
        SetQuadState(dev.get(), PANEL_QUAD_STATES[6], tex);  // filtered, blended by the diffuse alpha
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list.data(), kept, flags | keptFlag), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list.data() + kept, DWORD(list.size()) - kept,
                                     flags),
                  D3D_OK);
        EXPECT_EQ(dev->EndScene(), D3D_OK);
        dev.reset();
        D3DSetRasterOptions({});
        return target.pixels;
    };
    const std::vector<uint8_t> want = draw(1, D3DDP_WAIT, 0);
    for (int threads : {1, 4, 15})
        EXPECT_TRUE(draw(threads, D3DDP_WAIT | D3DDP_QUADLIST, D3DDP_QUADSKEPT) == want) << threads << " threads";
    EXPECT_TRUE(draw(4, D3DDP_WAIT | D3DDP_QUADLIST, 0) == want);  // not a quad list: its triangles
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
        for (int threads : {1, 4, 15})
            EXPECT_TRUE(DrawStateGroups(start, tex, threads, true, most, seed) == reference)
                << "seed " << seed << " threads " << threads << " most " << most;
    }
}

// Surfaces of DirectDraw (whose locks and copies end the device's drawing on the workers).
struct FlightSurfaces : testing::Test {
    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7 *target = nullptr, *other = nullptr, *copy = nullptr;
    void SetUp() override {
        PlatformSelectBackend("headless");
        void* obj = nullptr;
        ASSERT_EQ(DirectDrawCreateEx(nullptr, &obj, IID_IDirectDraw7, nullptr), DD_OK);
        dd = static_cast<IDirectDraw7*>(obj);
        for (IDirectDrawSurface7** s : {&target, &other, &copy}) {
            DDSURFACEDESC2 d = DDrawSurfaceDescOf(W, H, PixelFormat::X8R8G8B8, DDSCAPS_TEXTURE);
            ASSERT_EQ(dd->CreateSurface(&d, s, nullptr), DD_OK);
        }
    }
    void TearDown() override {
        for (IDirectDrawSurface7* s : {target, other, copy})
            if (s) s->Release();
        if (dd) dd->Release();
        D3DSetRasterOptions({});
    }
    static std::vector<uint8_t> Pixels(IDirectDrawSurface7* s) {
        const SurfaceMemory& m = *DDrawSurfaceMemory(s);
        return std::vector<uint8_t>(m.bits, m.bits + size_t(m.pitch) * m.height);
    }
};
using QuadFlight = FlightSurfaces;

// Blended, overlapping quads (their order shows), three batches' worth in draws that cross the
// batch's end (two batches out on the workers at once, the second following the first row by
// row), and one quad outside the target that sends the third batch to the workers; then one
// access. What the access sees (the target's pixels right after it, or what a lock
// or a copy reads) is what one thread, drawing every batch at once, gives.
TEST_F(QuadFlight, EveryAccessSeesEveryQuadDrawnBeforeIt) {
    TestSurface start(W, H, PixelFormat::X8R8G8B8), tex(TW, TH, PixelFormat::R5G6B5), tex2(TW, TH, PixelFormat::X8R8G8B8);
    std::mt19937 rng(77);
    NoiseFill(start, rng), NoiseFill(tex, rng), NoiseFill(tex2, rng);
    std::vector<TlVertex> list;
    for (int i = 0; i < 3 * d3dsoft::QuadBatch::MAX_PENDING; ++i) {
        TlVertex q[4];
        RandomQuad(rng, W, H, TW, TH, 12, q, rng() % 6 == 0);
        list.insert(list.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
    }
    TlVertex away[4];
    MakeQuad(away, W + 10, 0, W + 20, 10, 0, 0, 1, 1);
    const TlVertex awayList[6] = {away[0], away[1], away[2], away[2], away[1], away[3]};
    const D3DVIEWPORT7 smaller{4, 4, W - 30, H - 20, 0.0f, 1.0f};
    const D3DRECT cleared{10, 20, 70, 50};
    TlVertex strip[4];
    MakeQuad(strip, 30.5f, 10.25f, 90, 70, 0, 0, 1, 1, 0x80FF8040u);
    const TlVertex points[2] = {{5, 5, 0.5f, 1, 0xFFFF0000u, 0, 0, 0}, {50, 60, 0.5f, 1, 0xFF00FF00u, 0, 0, 0}};
    // An access and what it reads.
    struct Access {
        const char* name;
        std::function<void(IDirect3DDevice7*, std::vector<uint8_t>&)> run;
    };
    auto target = [&](IDirect3DDevice7*, std::vector<uint8_t>& out) { out = Pixels(this->target); };
    const Access accesses[] = {
        {"render state", [&](IDirect3DDevice7* d, std::vector<uint8_t>& out) {
             d->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE), target(d, out);
         }},
        {"stage state", [&](IDirect3DDevice7* d, std::vector<uint8_t>& out) {
             d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD), target(d, out);
         }},
        {"texture", [&](IDirect3DDevice7* d, std::vector<uint8_t>& out) { d->SetTexture(0, &tex2.mem), target(d, out); }},
        {"viewport", [&](IDirect3DDevice7* d, std::vector<uint8_t>& out) { d->SetViewport(&smaller), target(d, out); }},
        {"clear", [&](IDirect3DDevice7* d, std::vector<uint8_t>& out) {
             d->Clear(1, &cleared, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), target(d, out);
         }},
        {"target query", [&](IDirect3DDevice7* d, std::vector<uint8_t>& out) {
             SurfaceMemory* m = nullptr;
             d->GetRenderTarget(&m), target(d, out);
         }},
        {"target change", [&](IDirect3DDevice7* d, std::vector<uint8_t>& out) {
             d->SetRenderTarget(DDrawSurfaceMemory(other), 0), target(d, out);
         }},
        {"scene end", [&](IDirect3DDevice7* d, std::vector<uint8_t>& out) { d->EndScene(), target(d, out); }},
        {"triangles", [&](IDirect3DDevice7* d, std::vector<uint8_t>& out) {
             d->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, strip, 4, 0), d->EndScene(), target(d, out);
         }},
        {"points", [&](IDirect3DDevice7* d, std::vector<uint8_t>& out) {
             d->DrawPrimitive(D3DPT_POINTLIST, D3DFVF_TLVERTEX, points, 2, 0), target(d, out);
         }},
        {"lock", [&](IDirect3DDevice7*, std::vector<uint8_t>& out) {
             DDSURFACEDESC2 d{};
             d.dwSize = sizeof d;
             ASSERT_EQ(this->target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
             const auto* bits = static_cast<const uint8_t*>(d.lpSurface);
             out.assign(bits, bits + size_t(d.lPitch) * H);
             this->target->Unlock(nullptr);
         }},
        {"copy", [&](IDirect3DDevice7*, std::vector<uint8_t>& out) {
             ASSERT_EQ(copy->Blt(nullptr, this->target, nullptr, DDBLT_WAIT, nullptr), DD_OK);
             out = Pixels(copy);
         }},
        {"release", [&](IDirect3DDevice7* d, std::vector<uint8_t>& out) { d->Release(), target(d, out); }},
    };
    for (const Access& a : accesses) {
        std::vector<uint8_t> one;
        for (int threads : {1, 4, 15}) {
            SCOPED_TRACE(testing::Message() << a.name << ", " << threads << " threads");
            std::memcpy(DDrawSurfaceMemory(this->target)->bits, start.pixels.data(), start.pixels.size());
            D3DSetRasterOptions({threads, true});
            DevicePtr dev = MakeDevice(DDrawSurfaceMemory(this->target));
            SetQuadState(dev.get(), PANEL_QUAD_STATES[6], tex);  // filtered, blended by the diffuse alpha
            ASSERT_EQ(dev->BeginScene(), D3D_OK);
            for (size_t at = 0; at < list.size(); at += 6 * 700) {
                const DWORD n = DWORD(std::min<size_t>(6 * 700, list.size() - at));
                ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list.data() + at, n,
                                             D3DDP_WAIT | D3DDP_QUADLIST),
                          D3D_OK);
            }
            ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, awayList, 6, D3DDP_WAIT | D3DDP_QUADLIST),
                      D3D_OK);
            std::vector<uint8_t> seen;
            a.run(dev.get(), seen);
            if (std::string(a.name) == "release") dev.release();
            if (threads == 1) {
                one = seen;
                EXPECT_NE(one, start.pixels);
            } else {
                EXPECT_TRUE(seen == one);
            }
        }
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
