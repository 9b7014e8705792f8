// Coverage, copies, depth, colour key, clipping, points and lines, and the identity of the
// specialised pixel loops with the generic one.
#include <cmath>
#include <limits>
#include <random>

#include "tests/d3d/soft_device_fixture.h"

namespace {

// The copy test crosses this array with itself, which makes 36 pairs. The random test at the end
// picks from it with rng() % 6, so that modulus has to follow the number of entries: a shorter
// list would be read past its end, and an added format would not be picked there.
const PixelFormat kColorFormats[] = {PixelFormat::X1R5G5B5, PixelFormat::R5G6B5,   PixelFormat::A1R5G5B5,
                                     PixelFormat::A4R4G4B4, PixelFormat::A8R8G8B8, PixelFormat::X8R8G8B8};

// Additive drawing of a jittered mesh whose triangles share all their inner edges: every
// pixel of the target is drawn exactly once.
TEST(FillRule, SharedEdgesDrawEachPixelOnce) {
    // Neither 37 nor 29 is a multiple of 7, so a cell is about 5.29 by 4.14 pixels and the inner
    // grid lines fall between pixel centres even before the jitter.
    const int W = 37, H = 29, N = 7;
    TestSurface target(W, H, PixelFormat::X8R8G8B8);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // One-plus-one blending turns the target into a counter. A triangle adds 0x010101 to the
    // pixels it covers, so after a round a hole reads 0 and a pixel drawn twice reads 0x020202.
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        // The counts have to start at zero in each round, because the additive draws below would
        // otherwise pile up on the previous mesh.
        target.Zero();
        // Grid points; inner ones jittered, some onto exact pixel centres and half-pixels.
        float px[N + 1][N + 1], py[N + 1][N + 1];
        for (int j = 0; j <= N; ++j)
            for (int i = 0; i <= N; ++i) {
                float x = W * i / float(N), y = H * j / float(N);
                if (i > 0 && i < N) x += std::uniform_real_distribution<float>(-1.2f, 1.2f)(rng);
                if (j > 0 && j < N) y += std::uniform_real_distribution<float>(-1.2f, 1.2f)(rng);
                // Rounds 1, 4, 7 put the vertices on whole coordinates, where the pixel centres
                // lie, so edges pass exactly through centres and the tie rule decides. Rounds 2,
                // 5, 8 move x half a pixel on from there, and rounds 0, 3, 6 keep the raw jitter.
                if (round % 3 == 1) x = std::round(x), y = std::round(y);
                if (round % 3 == 2) x = std::round(x) + 0.5f, y = std::round(y);
                // The border is pinned after the rounding, not before. The half-pixel shift would
                // otherwise leave the left border at 0.5, and column 0, whose centre is at x = 0,
                // would stay undrawn.
                if (i == 0 || i == N) x = i == 0 ? 0.f : float(W);
                if (j == 0 || j == N) y = j == 0 ? 0.f : float(H);
                px[j][i] = x, py[j][i] = y;
            }
        std::vector<TlVertex> tris;
        auto vtx = [&](int i, int j) { return TlVertex{px[j][i], py[j][i], 0.5f, 1.f, 0xFF010101u, 0, 0, 0}; };
        for (int j = 0; j < N; ++j)
            for (int i = 0; i < N; ++i) {
                // The diagonal alternates like a chessboard and swaps with the round. Cell (0, 0)
                // is cut from top right to bottom left in round 0 and from top left to bottom
                // right in round 1. All four triangles list their corners in the same turning
                // direction, so culling treats both halves of a cell alike.
                bool flip = (i + j + round) & 1;
                if (flip) {
                    tris.insert(tris.end(), {vtx(i, j), vtx(i + 1, j), vtx(i + 1, j + 1)});
                    tris.insert(tris.end(), {vtx(i, j), vtx(i + 1, j + 1), vtx(i, j + 1)});
                } else {
                    tris.insert(tris.end(), {vtx(i, j), vtx(i + 1, j), vtx(i, j + 1)});
                    tris.insert(tris.end(), {vtx(i + 1, j), vtx(i + 1, j + 1), vtx(i, j + 1)});
                }
            }
        // The whole mesh goes in one call: 49 cells of two triangles make 294 vertices. Nothing
        // outside the mesh is drawn, so the count of a pixel comes from this call alone.
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, tris.data(), DWORD(tris.size()), 0), D3D_OK);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(target.Raw(x, y) & 0xFFFFFF, 0x010101u) << "round " << round << " pixel " << x << "," << y;
    }
}

// The corners lie exactly on pixel centres, so all four sides are ties. Left and top sides belong
// to the quad, right and bottom ones do not: from (2, 2) to (5, 4) it draws columns 2 to 4 of rows
// 2 and 3, six pixels. The strip's diagonal must not leave a gap inside them.
TEST(FillRule, TopLeftEdgesOnPixelCentres) {
    TestSurface target(8, 8, PixelFormat::R5G6B5);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    TlVertex q[4];
    MakeQuad(q, 2, 2, 5, 4, 0, 0, 1, 1);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0), D3D_OK);
    // The pixels around the quad are checked too, so the test needs a surface that starts at zero
    // and a quad colour that does not encode to zero.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(target.Raw(x, y) != 0, x >= 2 && x < 5 && y >= 2 && y < 4) << x << "," << y;
}

// A same-size quad with texture coordinates moved by half a texel copies every texel
// exactly, point or bilinear, between every pair of formats.
TEST(Copy, TexelExactWithHalfTexelOffset) {
    // Pixel x has its centre at x, so the added half texel gives u = (x + 0.5) / 16. For x = 3
    // that is 3.5 texels, the centre of texel 3, where bilinear weights are 1 for that texel and 0
    // for its neighbours. Without the offset the linear filter would mix two texels.
    const int W = 16, H = 8;
    std::mt19937 rng(3);
    for (PixelFormat sf : kColorFormats) {
        TestSurface tex(W, H, sf);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) tex.SetRaw(x, y, rng());
        for (PixelFormat tf : kColorFormats) {
            TestSurface target(W, H, tf);
            DevicePtr dev = MakeDevice(&target.mem);
            dev->SetTexture(0, &tex.mem);
            // Modulation is used rather than a plain select, so the copy also goes through the
            // multiply. It stays exact only with a white diffuse colour, since Mul255(c, 255) is
            // c.
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            for (DWORD filter : {D3DTFG_POINT, D3DTFG_LINEAR}) {
                for (int fast = 0; fast < 2; ++fast) {
                    // The first value is the thread count and the second turns on the specialised
                    // loops. With fast at 0 this is {1, false}, the generic loop on one thread;
                    // with fast at 1 it is {0, true}.
                    D3DSetRasterOptions({fast ? 0 : 1, fast != 0});
                    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
                    dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
                    target.Zero();
                    DrawFullQuad(dev.get(), target.mem, 0.5f / W, 0.5f / H);
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W; ++x)
                            ASSERT_EQ(target.Raw(x, y), d3dsoft::EncodeAny(tf, tex.Argb(x, y), false))
                                << int(sf) << "->" << int(tf) << " filter " << filter << " at " << x << "," << y;
                }
            }
        }
    }
    // The raster options are global and outlive the device, so the defaults are put back before
    // other tests run.
    D3DSetRasterOptions({});
}

// Decoding widens a channel by repeating its high bits, and encoding drops the low bits. The last
// argument says whether the surface has alpha pixels; when it is false, the alpha or unused bits
// come out as all ones in both directions.
TEST(Formats, ExpansionTruncationAndOpaqueTop) {
    using namespace d3dsoft;
    EXPECT_EQ(DecodeAny(PixelFormat::R5G6B5, 0xF800, false), 0xFFFF0000u);
    EXPECT_EQ(DecodeAny(PixelFormat::R5G6B5, 0x07E0, false), 0xFF00FF00u);
    // The three channels of 0x4210 are 16, or 10000 in binary. Repeating the top three bits below
    // gives 10000100, which is 0x84; a plain shift would give 0x80 and could not bring 31 up to
    // 255.
    EXPECT_EQ(DecodeAny(PixelFormat::X1R5G5B5, 0x4210, false), 0xFF848484u);
    EXPECT_EQ(DecodeAny(PixelFormat::A8R8G8B8, 0x00123456, false), 0xFF123456u);  // no alpha pixels
    EXPECT_EQ(DecodeAny(PixelFormat::A8R8G8B8, 0x00123456, true), 0x00123456u);
    // A four-bit channel is repeated whole, so 0x1 becomes 0x11 and 0xF would become 0xFF.
    EXPECT_EQ(DecodeAny(PixelFormat::A4R4G4B4, 0x1234, true), 0x11223344u);
    // The top bit is clear, so alpha is 0, while the three full channels of 31 widen to 255.
    EXPECT_EQ(DecodeAny(PixelFormat::A1R5G5B5, 0x7FFF, true), 0x00FFFFFFu);
    // 0x80 cut to five bits is 16 and to six bits is 32, which packs as 0x8000 + 0x0400 + 0x0010.
    EXPECT_EQ(EncodeAny(PixelFormat::R5G6B5, 0xFF808080, false), 0x8410u);
    EXPECT_EQ(EncodeAny(PixelFormat::X8R8G8B8, 0x00123456, false), 0xFF123456u);
    EXPECT_EQ(EncodeAny(PixelFormat::A8R8G8B8, 0x00123456, false), 0xFF123456u);
    EXPECT_EQ(EncodeAny(PixelFormat::A1R5G5B5, 0x00FFFFFF, false), 0xFFFFu);
    EXPECT_EQ(EncodeAny(PixelFormat::A4R4G4B4, 0x00FFFFFF, false), 0xFFFFu);
}

// Checks all 65536 pairs of bytes. A product divided by 255 can't end in exactly one half, because
// 255 is odd, so the way lround settles ties has no influence. For example 128 * 128 / 255 is
// 64.25 and gives 64.
TEST(Modulate, RoundsExactly) {
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) ASSERT_EQ(d3dsoft::Mul255(a, b), int(std::lround(a * b / 255.0))) << a << "*" << b;
    EXPECT_EQ(d3dsoft::Mul255(255, 255), 255);
}

// The parameter is the format of the depth buffer. The draws below are the same for 16 and 32
// bits; only the value expected after the clear depends on it.
class Depth : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(Depth, TestAndWrite) {
    TestSurface target(4, 4, PixelFormat::R5G6B5);
    TestSurface z(4, 4, GetParam());
    // The device reaches the depth buffer through the target's surface, so z has to live as long
    // as the draws do.
    target.mem.zbuffer = &z.mem;
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL);
    // With no rectangles the clear covers the whole viewport. Depth 1.0 is the far end and is
    // stored as all ones, so the first quad, at 0.5, passes the test.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(z.Raw(0, 0), GetParam() == PixelFormat::Z16 ? 0xFFFFu : 0xFFFFFFFFu);
    // Covers the whole 4 by 4 target at one depth, so the single pixel (1, 1) is enough to tell
    // which draw won. An ASSERT in the lambda leaves only the lambda, and the checks after it
    // still run.
    auto quad = [&](float zv, uint32_t color) {
        TlVertex q[4];
        MakeQuad(q, 0, 0, 4, 4, 0, 0, 1, 1, color, 0, zv);
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0), D3D_OK);
    };
    quad(0.5f, 0xFFFF0000);
    EXPECT_EQ(target.Raw(1, 1), 0xF800u);
    quad(0.7f, 0xFF00FF00);  // behind: hidden
    EXPECT_EQ(target.Raw(1, 1), 0xF800u);
    quad(0.5f, 0xFF0000FF);  // equal passes LESSEQUAL
    EXPECT_EQ(target.Raw(1, 1), 0x001Fu);
    dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESS);
    quad(0.5f, 0xFFFF0000);  // equal fails LESS
    EXPECT_EQ(target.Raw(1, 1), 0x001Fu);
    // It takes two draws to show that depth is not written. The quad at 0.3 is drawn either way,
    // but had it stored its depth, the one at 0.4 would then fail LESS.
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 0);
    quad(0.3f, 0xFF00FF00);  // in front, drawn, z kept
    EXPECT_EQ(target.Raw(1, 1), 0x07E0u);
    quad(0.4f, 0xFFFF0000);  // still in front of the kept 0.5
    EXPECT_EQ(target.Raw(1, 1), 0xF800u);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 0);
    // The stored depth is still 0.5, so 0.9 would be hidden if the test were still on.
    quad(0.9f, 0xFFFFFFFF);  // z off: always drawn
    EXPECT_EQ(target.Raw(1, 1), 0xFFFFu);
    // Clear of the z-buffer only.
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
    // The depth buffer held 0.5, which would hide the next quad at 0.9. It passes LESS only if
    // this clear put 1.0 back.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    quad(0.9f, 0xFF0000FF);
    EXPECT_EQ(target.Raw(1, 1), 0x001Fu);
}
INSTANTIATE_TEST_SUITE_P(Formats, Depth, ::testing::Values(PixelFormat::Z16, PixelFormat::Z32));

// A clear draws only where its rectangle, the viewport and the target overlap. The viewport covers
// columns and rows 2 to 5 and the rectangle columns 0 to 2, so just column 2 of rows 2 to 5 is
// filled.
TEST(Clear, RectanglesViewportAndMissingZ) {
    TestSurface target(8, 8, PixelFormat::X8R8G8B8);
    DevicePtr dev = MakeDevice(&target.mem);
    D3DVIEWPORT7 vp{2, 2, 4, 4, 0, 1};
    dev->SetViewport(&vp);
    // The right and bottom sides are exclusive, so column 3 is outside. The bottom of 100 lies far
    // below the target and has to be cut, not refused.
    D3DRECT r{0, 0, 3, 100};
    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0x00FF0000, 1, 0), D3D_OK);
    EXPECT_EQ(target.Raw(2, 2), 0xFFFF0000u);
    EXPECT_EQ(target.Raw(2, 5), 0xFFFF0000u);
    EXPECT_EQ(target.Raw(3, 3), 0u);  // outside the rectangle
    EXPECT_EQ(target.Raw(1, 2), 0u);  // outside the viewport
    // Row 6 is inside the rectangle but is the first row below the viewport, which starts at 2 and
    // is 4 high.
    EXPECT_EQ(target.Raw(2, 6), 0u);
    // The target has no depth buffer attached, so asking to clear one is an error rather than a
    // silent no-op.
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3DERR_ZBUFFER_NOTPRESENT);
}

// Clears large enough to run over the pool, of the target and its depth buffer together,
// in rectangles: every pixel of both inside the rectangles and the viewport, none outside.
TEST(Clear, LargeTargetAndDepthOnThePool) {
    const D3DRasterOptions saved = D3DGetRasterOptions();
    for (int threads : {1, 4})
        for (PixelFormat f : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5})
            for (PixelFormat zf : {PixelFormat::Z16, PixelFormat::Z32}) {
                D3DSetRasterOptions({threads, true});
                TestSurface target(640, 400, f), depth(640, 400, zf);
                target.mem.zbuffer = &depth.mem;
                DevicePtr dev = MakeDevice(&target.mem);
                // Leaves a border of 3 columns on the left, 7 on the right and 5 rows at top and
                // bottom, so a clear that ignores the viewport shows up on all four sides.
                D3DVIEWPORT7 vp{3, 5, 630, 390, 0, 1};
                ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
                // The two rectangles overlap in columns 450 to 499 of rows 200 to 299, and they
                // leave the top right and bottom left of the picture untouched.
                const D3DRECT rects[2] = {{0, 0, 500, 300}, {450, 200, 640, 400}};
                ASSERT_EQ(dev->Clear(2, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FF8040, 0.5f, 0), D3D_OK);
                const uint32_t colour = d3dsoft::EncodeAny(f, 0x00FF8040, false);
                // Half of 65535 is 32767.5 and the expected value is rounded up, to 0x8000. The
                // 32-bit value follows in the same way from half of 0xFFFFFFFF.
                const uint32_t z = zf == PixelFormat::Z16 ? 0x8000u : 0x80000000u;
                // Mismatches are counted instead of asserted one by one, so a broken clear gives
                // one message per combination, not up to 512000.
                int wrong = 0;
                for (int y = 0; y < 400; ++y)
                    for (int x = 0; x < 640; ++x) {
                        const bool inView = x >= 3 && x < 633 && y >= 5 && y < 395;
                        bool in = false;
                        for (const D3DRECT& r : rects) in |= x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2;
                        const bool cleared = inView && in;
                        wrong += target.Raw(x, y) != (cleared ? colour : 0u);
                        wrong += depth.Raw(x, y) != (cleared ? z : 0u);
                    }
                EXPECT_EQ(wrong, 0) << "threads " << threads << " format " << int(f) << " depth " << int(zf);
            }
    D3DSetRasterOptions(saved);
}

// The texture only says that it has a key and the checks take texel 0x0000 as the keyed one. Keyed
// pixels must keep the background, and with the render state off the same texels are drawn as
// black.
TEST(ColorKey, KeyedTexelsAreNotDrawn) {
    TestSurface target(4, 1, PixelFormat::R5G6B5);
    TestSurface tex(4, 1, PixelFormat::R5G6B5);
    const uint16_t texels[4] = {0x0000, 0xFFFF, 0x0000, 0x07E0};
    for (int i = 0; i < 4; ++i) tex.SetRaw(i, 0, texels[i]);
    tex.mem.hasColorKey = true;
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, &tex.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    for (DWORD filter : {D3DTFG_POINT, D3DTFG_LINEAR}) {
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
        for (int on = 0; on < 2; ++on) {
            dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, on);
            // The background value equals none of the texels, so a pixel left alone can't be
            // mistaken for a drawn one.
            for (int i = 0; i < 4; ++i) target.SetRaw(i, 0, 0x1234);
            // The half-texel offset in u puts the samples on texel centres, so the keyed texels
            // don't bleed into their neighbours under the linear filter. No offset is needed in v,
            // because the texture has one row and both rows a bilinear sample reads are that row.
            DrawFullQuad(dev.get(), target.mem, 0.5f / 4, 0);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(target.Raw(i, 0), (on && texels[i] == 0) ? 0x1234u : texels[i]) << "pixel " << i;
        }
    }
}

TEST(Clipping, HugeInfiniteAndNaNCoordinates) {
    TestSurface target(16, 16, PixelFormat::X8R8G8B8);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // A huge triangle that covers the whole target.
    TlVertex big[3] = {{-1e7f, -1e7f, 0.5f, 1, 0xFFFF0000, 0, 0, 0},
                       {3e7f, -1e7f, 0.5f, 1, 0xFFFF0000, 0, 0, 0},
                       {-1e7f, 3e7f, 0.5f, 1, 0xFFFF0000, 0, 0, 0}};
    // The long side runs along x + y = 2e7, far beyond the target, so all 256 pixels lie well
    // inside. Edge values this large must neither overflow nor lose the triangle.
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, big, 3, 0), D3D_OK);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(target.Raw(x, y), 0xFFFF0000u);
    // Non-finite vertices drop their primitives; a huge sliver far outside draws nothing.
    target.Zero();
    // Read as triangles, these are a NaN x, then infinities of both signs, then a NaN depth, then
    // a finite sliver near y = 1e30. The last one can't be dropped for being non-finite and has to
    // be clipped away.
    TlVertex bad[] = {
        {nan, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},   {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
        {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},    {inf, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
        {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},    {0, -inf, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
        {0, 0, nan, 1, 0xFFFFFFFF, 0, 0, 0},      {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
        {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},    {1e30f, 1e30f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
        {-1e30f, 1e30f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}, {0, 1.0001e30f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
    };
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, bad, 12, 0), D3D_OK);
    // The finite vertices in the list are at (16, 0), (0, 16) or about 1e30, all outside a 16 by
    // 16 target, so as points they leave no mark either. The vertex at (0, 0) is on the target but
    // has a NaN depth.
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_POINTLIST, D3DFVF_TLVERTEX, bad, 12, 0), D3D_OK);
    // Both ends are finite and 2e30 pixels apart on a row far below the target, so the line has to
    // be clipped before it is walked.
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_LINELIST, D3DFVF_TLVERTEX, bad + 9, 2, 0), D3D_OK);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(target.Raw(x, y), 0u) << x << "," << y;
    // NaN texture coordinates and rhw 0 still draw, with defined texels.
    TestSurface tex(2, 2, PixelFormat::R5G6B5);
    // With a single colour in the whole texture, the check doesn't depend on which texel a NaN or
    // infinite coordinate ends up at, only on a texel of the texture being read.
    tex.FillArgb(0xFF00FF00);
    dev->SetTexture(0, &tex.mem);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // The three rhw values are 0, -1 and 1, so the perspective divide meets zero and a change of
    // sign inside the triangle.
    TlVertex odd[3] = {{0, 0, 0.5f, 0, 0xFFFFFFFF, 0, nan, nan},
                       {32, 0, 0.5f, -1, 0xFFFFFFFF, 0, inf, 0},
                       {0, 32, 0.5f, 1, 0xFFFFFFFF, 0, 0, -inf}};
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, odd, 3, 0), D3D_OK);
    EXPECT_EQ(target.Raw(1, 1), 0xFF00FF00u);
    // The viewport limits every draw.
    target.Zero();
    D3DVIEWPORT7 vp{4, 4, 4, 4, 0, 1};
    dev->SetViewport(&vp);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, big, 3, 0), D3D_OK);
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) drawn += target.Raw(x, y) != 0;
    // The viewport is 4 by 4 pixels, so 16 drawn pixels with both of its opposite corners among
    // them means that exactly the viewport was filled.
    EXPECT_EQ(drawn, 16);
    EXPECT_NE(target.Raw(4, 4), 0u);
    EXPECT_NE(target.Raw(7, 7), 0u);
}

TEST(Primitives, PointsLinesFansAndIndices) {
    TestSurface target(8, 8, PixelFormat::X8R8G8B8);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The members must keep the order and size of D3DFVF_TLVERTEX_NOTEX, since the array is handed
    // over as raw memory. It is a TlVertex without the texture coordinates.
    struct V {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
    };
    // Points go to the nearest pixel centre, so (2.3, 1.6) lands on pixel (2, 2) and not on (2,
    // 1), where truncation would put it.
    V pts[2] = {{2.3f, 1.6f, 0.5f, 1, 0xFF0000FF, 0}, {7.6f, 0, 0.5f, 1, 0xFF0000FF, 0}};
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_POINTLIST, D3DFVF_TLVERTEX_NOTEX, pts, 2, 0), D3D_OK);
    EXPECT_EQ(target.Raw(2, 2), 0xFF0000FFu);
    EXPECT_EQ(target.Raw(7, 0), 0u);  // (7.6, 0) rounds to pixel 8: outside
    // A line from (0, 4) to (4, 4): pixels 0..4 with the last pixel, 0..3 without.
    V line[2] = {{0, 4, 0.5f, 1, 0xFF00FF00, 0}, {4, 4, 0.5f, 1, 0xFF00FF00, 0}};
    WORD idx[2] = {0, 1};
    for (int last = 0; last < 2; ++last) {
        target.Zero();
        dev->SetRenderState(D3DRENDERSTATE_LASTPIXEL, last);
        ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_LINELIST, D3DFVF_TLVERTEX_NOTEX, line, 2, idx, 2, 0), D3D_OK);
        for (int x = 0; x < 8; ++x) EXPECT_EQ(target.Raw(x, 4) != 0, x < 4 || (last && x == 4)) << "x " << x;
    }
    // A steep line steps along y.
    target.Zero();
    // The line moves 2 columns over 7 rows. Stepping along x would mark only 3 pixels and leave
    // gaps; stepping along y gives one pixel in each row.
    V steep[2] = {{1, 0, 0.5f, 1, 0xFFFFFFFF, 0}, {3, 7, 0.5f, 1, 0xFFFFFFFF, 0}};
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_LINESTRIP, D3DFVF_TLVERTEX_NOTEX, steep, 2, 0), D3D_OK);
    // Row 7 is left out because it holds the end point, which depends on the LASTPIXEL state left
    // by the loop above.
    for (int y = 0; y < 7; ++y) {
        int n = 0;
        for (int x = 0; x < 8; ++x) n += target.Raw(x, y) != 0;
        EXPECT_EQ(n, 1) << "row " << y;
    }
    // A fan and an indexed list cover the same square; an index past the vertices drops
    // its triangle.
    V sq[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0}, {8, 0, 0.5f, 1, 0xFFFFFFFF, 0}, {8, 8, 0.5f, 1, 0xFFFFFFFF, 0},
               {0, 8, 0.5f, 1, 0xFFFFFFFF, 0}};
    target.Zero();
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX_NOTEX, sq, 4, 0), D3D_OK);
    EXPECT_NE(target.Raw(0, 0), 0u);
    EXPECT_NE(target.Raw(7, 7), 0u);
    target.Zero();
    // The first triangle is the upper right half of the square and is drawn. The second, the lower
    // left half, names vertex 9 of 4 and is skipped while the call still returns D3D_OK, so pixel
    // (7, 1) is set and (1, 7) is not.
    WORD tri[6] = {0, 1, 2, 0, 2, 9};
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX_NOTEX, sq, 4, tri, 6, 0), D3D_OK);
    EXPECT_NE(target.Raw(7, 1), 0u);
    EXPECT_EQ(target.Raw(1, 7), 0u);
    // Bad calls.
    EXPECT_EQ(dev->DrawPrimitive(D3DPRIMITIVETYPE(9), D3DFVF_TLVERTEX_NOTEX, sq, 4, 0), D3DERR_INVALIDPRIMITIVETYPE);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0x142, sq, 4, 0), D3DERR_INVALIDVERTEXTYPE);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX_NOTEX, nullptr, 4, 0), D3DERR_INVALIDPARAMS);
}

TEST(Perspective, TextureCoordinatesFollowRhw) {
    // A quad whose right side is twice as far: the texture midpoint moves left of centre.
    TestSurface target(64, 1, PixelFormat::X8R8G8B8);
    TestSurface tex(2, 1, PixelFormat::X8R8G8B8);
    // One black and one white texel turn the column where u reaches 0.5 into a sharp edge that can
    // be counted.
    tex.SetRaw(0, 0, 0x000000);
    tex.SetRaw(1, 0, 0xFFFFFF);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTexture(0, &tex.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    TlVertex q[4];
    MakeQuad(q, 0, 0, 64, 1, 0, 0, 1, 1);
    // Vertices 1 and 3 are the right corners of the quad. Halving rhw there puts that side at
    // twice the distance.
    q[1].rhw = q[3].rhw = 0.5f;
    auto firstWhite = [&] {
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0), D3D_OK);
    };
    firstWhite();
    // Counts the black columns from the left. Black is 0xFF000000 because the format is written
    // with an opaque top, and the bound stops the count if no white pixel was drawn.
    int edge = 0;
    while (edge < 64 && target.Raw(edge, 0) == 0xFF000000u) ++edge;
    // u = 0.5 where (x/64 * 0.5) / (1 - x/64 * 0.5) = 0.5 ... x = 64 * 2/3.
    EXPECT_NEAR(edge, 43, 1);
    // With the correction off, u runs evenly as x / 64 and reaches 0.5 at column 32 exactly, so no
    // tolerance is needed. The second draw covers the whole row, so no clear is needed before it.
    dev->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0);
    firstWhite();
    edge = 0;
    while (edge < 64 && target.Raw(edge, 0) == 0xFF000000u) ++edge;
    EXPECT_EQ(edge, 32);
}

TEST(Feedback, TextureThatIsTheTargetReadsThePicture) {
    TestSurface target(4, 1, PixelFormat::X8R8G8B8);
    for (int i = 0; i < 4; ++i) target.SetRaw(i, 0, 0xFF000000u | (0x10 * (i + 1)));
    DevicePtr dev = MakeDevice(&target.mem);
    // The same surface is bound as texture and target. The draw has to sample the picture as it
    // was before the draw started.
    dev->SetTexture(0, &target.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Shift left by one texel with wrap: every pixel reads the old right neighbour.
    DrawFullQuad(dev.get(), target.mem, 1.5f / 4, 0);
    // Pixel 0 samples at 1.5 texels and gets 0x20. Pixel 3 samples at 4.5, which wraps to texel 0
    // and must still give the old 0x10; a loop reading the target as it goes would find the 0x20
    // just written there.
    const uint32_t want[4] = {0x20, 0x30, 0x40, 0x10};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(target.Raw(i, 0) & 0xFFFFFF, want[i]);
}

// Many small quads inside a scene, with state changes between some of them: the batched
// drawing gives the pixels of drawing each quad at once, and they are all there after
// EndScene.
// Thousands of small blended quads (a GUI's glyphs) batched in a scene, on the pool with the
// specialised loops, against the same quads drawn one by one by the generic loop. Their
// texels lie inside the texture, near its edges and across them.
TEST(Scenes, BatchedDrawsMatchImmediateOnes) {
    struct Case {
        PixelFormat format;
        int w, h, quads;
        DWORD filter, address;
    };
    const Case cases[] = {
        {PixelFormat::R5G6B5, 320, 200, 3000, D3DTFG_POINT, D3DTADDRESS_WRAP},
        {PixelFormat::X8R8G8B8, 640, 480, 6000, D3DTFG_POINT, D3DTADDRESS_WRAP},
        {PixelFormat::X8R8G8B8, 640, 480, 6000, D3DTFG_POINT, D3DTADDRESS_CLAMP},
        {PixelFormat::X8R8G8B8, 640, 480, 6000, D3DTFG_LINEAR, D3DTADDRESS_MIRROR},
    };
    for (const Case& c : cases) {
        TestSurface atlas(64, 64, c.format);
        std::mt19937 rng(21);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) atlas.SetRaw(x, y, rng());
        // The quads are made once, before the two passes, so that both draw the same list from the
        // same random numbers.
        std::vector<TlVertex> quads;
        for (int i = 0; i < c.quads; ++i) {
            // Positions run from 10 pixels before the target to 9 past its size, so some quads are
            // cut by the border. Texture starts run from -8 to 71 texels on a 64-texel atlas,
            // which brings the address modes into play.
            float x = float(rng() % (c.w + 20)) - 10, y = float(rng() % (c.h + 20)) - 10;
            float u = float(int(rng() % 80) - 8) / 64, v = float(int(rng() % 80) - 8) / 64;
            float du = float(1 + rng() % 24) / 64, dv = float(1 + rng() % 24) / 64;
            TlVertex q[4];
            // Sides are 3 to 22 pixels for 1 to 24 texels, so the texture is both enlarged and
            // reduced. Alpha 0x80 blends about half and half, which makes overlapping quads depend
            // on their order.
            MakeQuad(q, x, y, x + 3 + rng() % 20, y + 3 + rng() % 20, u, v, u + du, v + dv,
                     0x80000000u | (rng() & 0xFFFFFF));
            quads.insert(quads.end(), q, q + 4);
        }
        TestSurface a(c.w, c.h, c.format), b(c.w, c.h, c.format);
        for (int pass = 0; pass < 2; ++pass) {
            TestSurface& t = pass ? b : a;
            // Pass 0 is the reference, one thread and the generic loop. Pass 1 uses {0, true} and
            // batches inside a scene.
            D3DSetRasterOptions(pass ? D3DRasterOptions{0, true} : D3DRasterOptions{1, false});
            DevicePtr dev = MakeDevice(&t.mem);
            dev->SetTexture(0, &atlas.mem);
            SetTexturedStage(dev.get(), D3DTOP_MODULATE, c.filter, c.address);
            dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
            dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
            dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
            if (pass) dev->BeginScene();  // pass 0 draws each quad at once, outside a scene
            for (int i = 0; i < c.quads; ++i) {
                // The operation changes to SELECTARG1 at quad 1499, back to MODULATE at 2999, and
                // so on. Quads already waiting in a batch must still be drawn with the operation
                // that was set when they were submitted.
                if (i % 1500 == 1499)
                    dev->SetTextureStageState(0, D3DTSS_COLOROP, i % 3000 == 2999 ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
                ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, &quads[4 * i], 4, 0), D3D_OK);
            }
            // The picture is complete only after EndScene, which draws what is still pending;
            // comparing before it would miss the last batch.
            if (pass) dev->EndScene();
        }
        EXPECT_EQ(a.pixels, b.pixels) << "format " << int(c.format) << " filter " << c.filter << " address " << c.address;
    }
    D3DSetRasterOptions({});
}

// Draws longer than a batch holds (strips, fans, indexed lists and strips, some indices past
// the vertices) drawn in a scene on the pool: the pixels of their triangles drawn one at a
// time, in order, with the strip's odd triangles swapped so that culling keeps its winding.
TEST(Scenes, LongDrawsMatchTheirTrianglesOneByOne) {
    struct V {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
    };
    // The vertex count stays well below 65536, so the deliberately bad indices, up to 20099, still
    // fit in a WORD and don't wrap back to valid ones.
    const int W = 160, H = 120, VERTICES = 20000;
    std::mt19937 rng(5);
    // A random walk of small steps: small triangles that overlap one another often.
    std::vector<V> verts(VERTICES);
    float x = W / 2, y = H / 2;
    for (V& v : verts) {
        // Steps are at most 4.5 pixels each way, and the walk may leave the picture by 8 pixels,
        // so some triangles cross its border.
        x = std::clamp(x + float(int(rng() % 13) - 6) * 0.75f, -8.0f, W + 8.0f);
        y = std::clamp(y + float(int(rng() % 13) - 6) * 0.75f, -8.0f, H + 8.0f);
        v = {x, y, 0.5f, 1, 0x60000000u | uint32_t(rng() & 0xFFFFFF), 0};
    }
    // Indices near each other, one in a thousand past the vertices.
    std::vector<WORD> indices(30000);
    // k * 2 / 3 rises by two for every three indices and reaches the last vertices near k = 29999,
    // while the random 0 to 3 varies the shapes. About 30 of the 30000 indices are past the
    // vertices.
    for (size_t k = 0; k < indices.size(); ++k)
        indices[k] = rng() % 1000 == 0 ? WORD(VERTICES + rng() % 100) : WORD((k * 2 / 3 + rng() % 4) % VERTICES);
    struct Draw {
        D3DPRIMITIVETYPE type;
        DWORD count;
        bool indexed;
    };
    const Draw draws[] = {{D3DPT_TRIANGLESTRIP, 9500, false},
                          {D3DPT_TRIANGLEFAN, 9000, false},
                          {D3DPT_TRIANGLELIST, 27000, true},
                          {D3DPT_TRIANGLESTRIP, 12000, true}};
    TestSurface a(W, H, PixelFormat::X8R8G8B8), b(W, H, PixelFormat::X8R8G8B8);
    for (int pass = 0; pass < 2; ++pass) {
        TestSurface& t = pass ? b : a;
        D3DSetRasterOptions(pass ? D3DRasterOptions{0, true} : D3DRasterOptions{1, false});
        DevicePtr dev = MakeDevice(&t.mem);
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        if (pass) dev->BeginScene();
        for (const Draw& d : draws) {
            // Pass 1 submits the draws whole, which is what is being tested. The rest of the loop
            // body splits them into single triangles and runs only for the reference.
            if (pass) {
                const HRESULT r = d.indexed ? dev->DrawIndexedPrimitive(d.type, D3DFVF_TLVERTEX_NOTEX, verts.data(),
                                                                        VERTICES, indices.data(), d.count, 0)
                                            : dev->DrawPrimitive(d.type, D3DFVF_TLVERTEX_NOTEX, verts.data(), d.count, 0);
                ASSERT_EQ(r, D3D_OK);
                continue;
            }
            // Strips and fans make a triangle for each vertex after the second, so 9500 strip
            // vertices give 9498. The count must be at least 2, because DWORD is unsigned and
            // would wrap.
            const DWORD tris = d.type == D3DPT_TRIANGLELIST ? d.count / 3 : d.count - 2;
            for (DWORD j = 0; j < tris; ++j) {
                // Positions within the draw, not vertex numbers yet. In a strip, triangle 0 is 0,
                // 1, 2 and triangle 1 is 2, 1, 3; without the swap half of the strip would turn
                // the other way and be culled.
                DWORD p[3];
                if (d.type == D3DPT_TRIANGLELIST)
                    p[0] = 3 * j, p[1] = 3 * j + 1, p[2] = 3 * j + 2;
                else if (d.type == D3DPT_TRIANGLEFAN)
                    p[0] = 0, p[1] = j + 1, p[2] = j + 2;
                else if (j % 2)
                    p[0] = j + 1, p[1] = j, p[2] = j + 2;
                else
                    p[0] = j, p[1] = j + 1, p[2] = j + 2;
                V tri[3];
                bool ok = true;
                for (int k = 0; k < 3; ++k) {
                    const DWORD i = d.indexed ? indices[p[k]] : p[k];
                    // One bad index drops the triangle, and once ok is false no more vertices are
                    // read. The corners come from j, not from a count of drawn triangles, so a
                    // dropped one doesn't change the winding of those after it.
                    ok = ok && i < DWORD(VERTICES);
                    if (ok) tri[k] = verts[i];
                }
                if (!ok) continue;
                ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX_NOTEX, tri, 3, 0), D3D_OK);
            }
        }
        if (pass) dev->EndScene();
    }
    D3DSetRasterOptions({});
    int differ = 0;
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) differ += a.Raw(px, py) != b.Raw(px, py);
    EXPECT_EQ(differ, 0);
    // Two blank pictures would also be equal, so this makes sure that the reference drew
    // something.
    EXPECT_NE(std::count(a.pixels.begin(), a.pixels.end(), uint8_t(0)), int64_t(a.pixels.size()));
}

// Batches whose triangles crowd into a few rows (bands are cut by the work of their rows, so
// some bands are a row or two high and others most of the picture): drawn on the pool with
// several thread counts, the pixels of the one-thread draw.
TEST(Scenes, UnevenBatchesOnThePoolMatchOneThread) {
    struct V {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
    };
    const int W = 200, H = 160;
    // One way to spread the work over the rows: many small triangles between rowFrom and rowTo,
    // plus a few that span the whole height.
    struct Layout {
        const char* name;
        int smallCount;
        float rowFrom, rowTo;  // where the small triangles lie
        int bigCount;          // triangles across the whole picture
    };
    const Layout layouts[] = {
        {"stripe", 6000, 40, 46, 2},
        {"top rows", 6000, 0, 3, 1},
        {"one row", 5000, 100.25f, 100.75f, 3},
        {"bottom", 3000, 140, 170, 0},
        {"few big ones", 10, 0, 160, 12},
    };
    for (const Layout& l : layouts) {
        std::mt19937 rng(9);
        std::vector<V> verts;
        // Both ends of the range can come up, since the random step runs from 0 to 10000.
        auto uniform = [&](float a, float b) { return a + (b - a) * float(rng() % 10001) / 10000.0f; };
        // Depth is random and the colour is translucent, so the result depends on both the depth
        // test and the order of the triangles within a pixel.
        auto add = [&](float x, float y) {
            verts.push_back({x, y, uniform(0, 1), 1, 0x70000000u | uint32_t(rng() & 0xFFFFFF), 0});
        };
        for (int i = 0; i < l.smallCount; ++i) {
            const float x = uniform(-5, W + 5), y = uniform(l.rowFrom, l.rowTo);
            add(x, y), add(x + uniform(1, 12), y + uniform(-2, 2)), add(x + uniform(-3, 6), y + uniform(-3, 3));
        }
        // The first corner is 20 rows above the picture and the last 20 rows below it, so these
        // triangles touch all the bands and a seam between two of them would show.
        for (int i = 0; i < l.bigCount; ++i)
            add(uniform(-40, W), -20), add(uniform(0, W + 40), uniform(0, H)), add(uniform(-40, W + 40), H + 20);
        std::vector<uint8_t> one, depthOne;
        // The count of 1 has to come first, because it fills the pixels and depths that the other
        // counts are compared with.
        for (int threads : {1, 3, 8, 15}) {
            TestSurface t(W, H, PixelFormat::X8R8G8B8), depth(W, H, PixelFormat::Z16);
            DevicePtr dev = MakeBlendingDepthDevice(t, depth, threads);
            dev->BeginScene();
            ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX_NOTEX, verts.data(), DWORD(verts.size()), 0),
                      D3D_OK);
            dev->EndScene();
            if (threads == 1) {
                one = t.pixels, depthOne = depth.pixels;
                EXPECT_NE(std::count(t.pixels.begin(), t.pixels.end(), uint8_t(0)), int64_t(t.pixels.size())) << l.name;
                continue;
            }
            // Compared as a plain truth value, so that a failure prints the layout and thread
            // count instead of two pixel arrays. The depth buffers are compared as well, since a
            // wrong depth need not show in the picture.
            EXPECT_TRUE(t.pixels == one) << l.name << ", " << threads << " threads";
            EXPECT_TRUE(depth.pixels == depthOne) << l.name << ", " << threads << " threads";
        }
    }
    D3DSetRasterOptions({});
}

// Random state, random triangles: the specialised loops and the thread pool give the
// generic single-threaded loop's pixels.
TEST(FastPaths, MatchTheGenericLoop) {
    // The seed is fixed and all choices come from this one generator in order, so the round number
    // in a failure message leads back to the same case.
    std::mt19937 rng(11);
    auto pick = [&](std::initializer_list<DWORD> v) { return *(v.begin() + rng() % v.size()); };
    for (int round = 0; round < 300; ++round) {
        int w = 1 + rng() % 200, h = 1 + rng() % 150;
        // Half the rounds use the formats of the specialised loops.
        const PixelFormat common[3] = {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5, PixelFormat::A8R8G8B8};
        PixelFormat tf = round % 2 ? common[rng() % 3] : kColorFormats[rng() % 6];
        PixelFormat xf = round % 2 ? common[rng() % 3] : kColorFormats[rng() % 6];
        bool inside = rng() % 2;  // texture coordinates inside the texture (rows read directly)
        bool targetAlpha = rng() % 4 == 0, texAlpha = rng() % 4 == 0;
        TestSurface a(w, h, tf, targetAlpha), b(w, h, tf, targetAlpha);
        // The width is a power of two from 1 to 64 while the height may be anything from 1 to 70,
        // so addressing can't rely on masks in both directions.
        int tw = 1 << (rng() % 7), th = 1 + rng() % 70;
        TestSurface tex(tw, th, xf, texAlpha);
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) tex.SetRaw(x, y, rng());
        // Both targets start from the same random picture, because blending reads what is there.
        // The second is copied from the first rather than filled from the generator, which would
        // give different numbers.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) a.SetRaw(x, y, rng()), b.SetRaw(x, y, a.Raw(x, y));
        // Colour operations: the specialised ones and a few that only the generic loop has.
        const DWORD ops[][3] = {
            {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE}, {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
            {D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE},   {D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE},
            {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE}, {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE},
            {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT},
        };
        // The modulus is the number of rows in ops and has to change with it.
        const DWORD* opArgs = ops[rng() % 7];
        DWORD op = opArgs[0], arg1 = opArgs[1], arg2 = opArgs[2];
        DWORD aop = pick({D3DTOP_DISABLE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE});
        DWORD aarg1 = pick({D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTA_TEXTURE});
        DWORD filter = pick({D3DTFG_POINT, D3DTFG_LINEAR});
        DWORD addr = pick({D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER});
        bool blend = rng() % 2;
        DWORD sb = pick({D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_DESTCOLOR}), db = pick({D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE});
        uint32_t tfactor = rng();
        bool flat = rng() % 2, spec = rng() % 2;
        int count = 1 + rng() % 40;
        std::vector<TlVertex> v;
        for (int i = 0; i < count; ++i) {
            // Mostly quads (the common shape), some random triangles.
            if (rng() % 2) {
                float x0 = float(int(rng() % (w + 20)) - 10), y0 = float(int(rng() % (h + 20)) - 10);
                float x1 = x0 + float(rng() % (w + 10)), y1 = y0 + float(rng() % (h + 10));
                // Starts run from -1 to 1 in quarters and widths from 0.25 to 2.5 minus a quarter,
                // so these quads go past the texture on either side and use the address modes. The
                // half texel in u puts some samples on texel centres.
                float u0 = float(int(rng() % 9) - 4) / 4 + 0.5f / tw, v0 = float(int(rng() % 9) - 4) / 4;
                float du = float(rng() % 9) / 4 + 0.25f, dv = float(rng() % 9) / 4 + 0.25f;
                if (inside) {
                    // The largest u is 63/256 + 0.5 + 64/256, about 0.996, even for a texture one
                    // texel wide, so the coordinates stay below 1. The largest v is 127/256.
                    u0 = float(rng() % 64) / 256 + (rng() % 2 ? 0.5f / tw : 0.f), v0 = float(rng() % 64) / 256;
                    du = float(1 + rng() % 64) / 256, dv = float(1 + rng() % 64) / 256;
                    if (rng() % 2) x1 = x0 + du * tw, y1 = y0 + dv * th;  // one texel per pixel
                }
                uint32_t c = flat ? tfactor | 0x80000000u : rng();
                TlVertex q[4];
                MakeQuad(q, x0, y0, x1, y1, u0, v0, u0 + du, v0 + dv, c, spec ? rng() & 0x3F3F3F : 0);
                // With only the last corner recoloured, the first triangle keeps one diffuse
                // colour and the second has a gradient.
                if (!flat) q[3].diffuse = rng();
                // The strip order written out as a list: 0, 1, 2 and then 1, 3, 2, which turns the
                // same way as the first and is not culled apart from it.
                v.insert(v.end(), {q[0], q[1], q[2], q[1], q[3], q[2]});
            } else {
                for (int k = 0; k < 3; ++k) {
                    // Corners lie on a grid of 1/256 pixel and up to 20 pixels outside the target,
                    // so edges cross pixels at odd fractions, unlike the quads, whose top left
                    // corners are whole numbers.
                    TlVertex t{float(int(rng() % (w + 40)) - 20) + float(rng() % 256) / 256,
                               float(int(rng() % (h + 40)) - 20) + float(rng() % 256) / 256,
                               0.5f,
                               1.0f,
                               flat ? tfactor : uint32_t(rng()),
                               0,
                               float(rng() % 1000) / 250 - 2,
                               float(rng() % 1000) / 250 - 2};
                    v.push_back(t);
                }
            }
        }
        for (int pass = 0; pass < 2; ++pass) {
            TestSurface& t = pass ? b : a;
            D3DSetRasterOptions(pass ? D3DRasterOptions{0, true} : D3DRasterOptions{1, false});
            DevicePtr dev = MakeDevice(&t.mem);
            dev->SetTexture(0, &tex.mem);
            dev->SetTextureStageState(0, D3DTSS_COLOROP, op);
            dev->SetTextureStageState(0, D3DTSS_COLORARG1, arg1);
            dev->SetTextureStageState(0, D3DTSS_COLORARG2, arg2);
            dev->SetTextureStageState(0, D3DTSS_ALPHAOP, aop);
            dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, aarg1);
            dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
            dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
            dev->SetTextureStageState(0, D3DTSS_ADDRESS, addr);
            dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, blend);
            dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, sb);
            dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, db);
            dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, tfactor);
            dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, spec);
            // All triangles of the round go in one call, so the pool has to keep the order of
            // overlapping ones to match the single thread.
            ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), 0), D3D_OK);
        }
        ASSERT_EQ(a.pixels, b.pixels) << "round " << round << " formats " << int(tf) << "/" << int(xf) << " op " << op
                                      << " filter " << filter << " blend " << blend << " " << sb << "/" << db;
    }
    D3DSetRasterOptions({});
}

}  // namespace

namespace {

// Points drawn inside a scene land after the triangles drawn before them.
TEST(Scenes, PointsKeepTheirPlaceAfterPendingTriangles) {
    TestSurface target(4, 4, PixelFormat::X8R8G8B8);
    DevicePtr dev = MakeDevice(&target.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    TlVertex q[4];
    MakeQuad(q, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFF0000);
    TlVertex pt = {1, 1, 0.5f, 1, 0xFF00FF00, 0, 0, 0};
    // Inside a scene triangles may wait in a batch. A point drawn straight to the target would be
    // covered when the batch is drawn later, so the waiting triangles have to go first.
    dev->BeginScene();
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, 0), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_POINTLIST, D3DFVF_TLVERTEX, &pt, 1, 0), D3D_OK);
    dev->EndScene();
    // Green here means that the point came after the quad; the wrong order would leave red. The
    // next check shows that the quad itself was drawn around it.
    EXPECT_EQ(target.Raw(1, 1), 0xFF00FF00u);
    EXPECT_EQ(target.Raw(2, 2), 0xFFFF0000u);
}

}  // namespace
