// The run-by-run loop against the generic one: random quads and triangles over the states the
// 2D effects draw with (two texture stages combining CURRENT and TEXTURE, the alpha from the
// texture factor, blends with constant factors, a specular colour added, colour-keyed
// textures, a constant alpha test), with random filters, address modes, texel offsets and
// steps, into 32- and 16-bit targets from 32- and 16-bit textures. Every pixel must match.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/d3d/soft_device_fixture.h"

namespace {

constexpr int W = 80, H = 64;

struct StageState {
    DWORD op, arg1, arg2, alphaOp = D3DTOP_DISABLE, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;
};
struct MultiCase {
    const char* name;
    StageState s0, s1;                  // s1.op DISABLE: one stage
    DWORD srcBlend = 0, destBlend = 0;  // 0: blending off
    bool specular = false;
    bool keyed = false;
    DWORD alphaFunc = 0;  // 0: no alpha test
};

constexpr DWORD TEX = D3DTA_TEXTURE, CUR = D3DTA_CURRENT, DIF = D3DTA_DIFFUSE, TF = D3DTA_TFACTOR;
constexpr DWORD CMP = D3DTA_COMPLEMENT, REP = D3DTA_ALPHAREPLICATE;
constexpr StageState OFF{D3DTOP_DISABLE, TEX, CUR};

const MultiCase CASES[] = {
    // Filters and edges: the first texture by the colour, the second added or taken away.
    {"modulate+add", {D3DTOP_MODULATE, TEX, DIF}, {D3DTOP_ADD, CUR, TEX}},
    {"select+add", {D3DTOP_SELECTARG1, TEX, CUR}, {D3DTOP_ADD, TEX, CUR}},
    {"modulate+subtract", {D3DTOP_MODULATE, TEX, DIF}, {D3DTOP_SUBTRACT, CUR, TEX}},
    {"select+subtract", {D3DTOP_SELECTARG1, TEX, CUR}, {D3DTOP_SUBTRACT, TEX, CUR}},
    // The stage blends: textures multiplied, complemented, over the target added.
    {"modulate+modulate", {D3DTOP_MODULATE, TEX, CUR}, {D3DTOP_MODULATE, CUR, TEX}},
    {"modulate+complement, one/one",
     {D3DTOP_MODULATE, TEX, CUR},
     {D3DTOP_MODULATE, CUR, TEX | CMP},
     D3DBLEND_ONE,
     D3DBLEND_ONE},
    {"the other ops", {D3DTOP_ADDSIGNED, TEX, TF}, {D3DTOP_ADDSMOOTH, CUR, TEX}},
    {"signed 2x, lerps",
     {D3DTOP_ADDSIGNED2X, TEX, DIF | CMP},
     {D3DTOP_BLENDCURRENTALPHA, TEX, CUR},
     D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA},
    {"lerp by factor and diffuse",
     {D3DTOP_BLENDFACTORALPHA, TEX, DIF, D3DTOP_SELECTARG1, TF},
     {D3DTOP_BLENDDIFFUSEALPHA, CUR | CMP, TEX}},
    {"replicated alphas",
     {D3DTOP_MODULATE, TEX, TF | REP, D3DTOP_SELECTARG2, TEX, TF},
     {D3DTOP_ADD, CUR | REP, TEX | CMP}},
    {"texture alpha ops", {D3DTOP_BLENDTEXTUREALPHA, TEX, DIF}, {D3DTOP_BLENDTEXTUREALPHAPM, CUR, TEX}},
    // One stage, the alpha from the factor, the frame blends.
    {"srcalpha/zero", {D3DTOP_SELECTARG1, TEX, CUR, D3DTOP_SELECTARG2, TEX, TF}, OFF, D3DBLEND_SRCALPHA, D3DBLEND_ZERO},
    {"srcalpha/one", {D3DTOP_SELECTARG1, TEX, CUR, D3DTOP_SELECTARG2, TEX, TF}, OFF, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {"one/srcalpha", {D3DTOP_MODULATE, TEX, DIF, D3DTOP_SELECTARG2, TEX, TF}, OFF, D3DBLEND_ONE, D3DBLEND_SRCALPHA},
    {"invsrcalpha/srcalpha",
     {D3DTOP_MODULATE, TEX, DIF, D3DTOP_SELECTARG1, TF},
     OFF,
     D3DBLEND_INVSRCALPHA,
     D3DBLEND_SRCALPHA},
    {"multiplied by the source (light maps)", {D3DTOP_MODULATE, TEX, DIF}, OFF, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, true},
    {"multiplied, the other way", {D3DTOP_SELECTARG1, TEX, CUR}, {D3DTOP_ADD, CUR, TEX}, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
    {"destalpha factors", {D3DTOP_MODULATE, TEX, DIF}, OFF, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA},
    {"two stages over one/srcalpha",
     {D3DTOP_MODULATE, TEX, DIF, D3DTOP_SELECTARG1, TF},
     {D3DTOP_ADD, CUR, TEX},
     D3DBLEND_ONE,
     D3DBLEND_SRCALPHA},
    // The specular colour added (flashes), a colour key (text), an alpha test of a constant.
    {"specular", {D3DTOP_MODULATE, TEX, DIF}, OFF, 0, 0, true},
    {"specular, two stages", {D3DTOP_MODULATE, TEX, DIF}, {D3DTOP_SUBTRACT, CUR, TEX}, 0, 0, true},
    {"keyed", {D3DTOP_MODULATE, TEX, DIF}, OFF, 0, 0, false, true},
    {"keyed, blended",
     {D3DTOP_MODULATE, TEX, DIF, D3DTOP_SELECTARG1, TF},
     OFF,
     D3DBLEND_SRCALPHA,
     D3DBLEND_ONE,
     false,
     true},
    {"keyed, two stages", {D3DTOP_SELECTARG1, TEX, CUR}, {D3DTOP_ADD, CUR, TEX}, 0, 0, false, true},
    {"alpha test",
     {D3DTOP_MODULATE, TEX, DIF, D3DTOP_SELECTARG1, TF},
     {D3DTOP_ADD, CUR, TEX},
     0,
     0,
     false,
     false,
     D3DCMP_GREATER},
};

void SetStage(IDirect3DDevice7* dev, int s, const StageState& st) {
    dev->SetTextureStageState(s, D3DTSS_COLOROP, st.op);
    dev->SetTextureStageState(s, D3DTSS_COLORARG1, st.arg1);
    dev->SetTextureStageState(s, D3DTSS_COLORARG2, st.arg2);
    dev->SetTextureStageState(s, D3DTSS_ALPHAOP, st.alphaOp);
    dev->SetTextureStageState(s, D3DTSS_ALPHAARG1, st.alphaArg1);
    dev->SetTextureStageState(s, D3DTSS_ALPHAARG2, st.alphaArg2);
    dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
}

float Fraction(std::mt19937& rng) {
    const float common[4] = {0.0f, 0.5f, 0.25f, 0.75f};
    return rng() % 3 ? common[rng() % 4] : float(rng() % 256) / 256;
}

// Random draws of one case; the same seed gives the same draws.
std::vector<uint8_t> DrawCase(const MultiCase& c, const TestSurface& start, TestSurface* tex[2],
                              const D3DRasterOptions& options, uint32_t seed) {
    TestSurface target(start.mem.width, start.mem.height, start.mem.format);
    target.pixels = start.pixels;
    D3DSetRasterOptions(options);
    DevicePtr dev = MakeDevice(&target.mem);
    std::mt19937 rng(seed);
    for (int s = 0; s < 2; ++s) {
        dev->SetTexture(s, &tex[s]->mem);
        tex[s]->mem.hasColorKey = c.keyed;
        // A key range that takes out some of the texels.
        tex[s]->mem.colorKeyLow = 0;
        tex[s]->mem.colorKeyHigh = PixelFormatBytes(tex[s]->mem.format) == 4 ? 0x00600000u : 0x6000u;
    }
    SetStage(dev.get(), 0, c.s0);
    SetStage(dev.get(), 1, c.s1);
    dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, c.keyed);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, c.srcBlend != 0);
    if (c.srcBlend) {
        dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, c.srcBlend);
        dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, c.destBlend);
    }
    dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, c.specular);
    dev->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, c.alphaFunc != 0);
    if (c.alphaFunc) dev->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, c.alphaFunc);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    const DWORD addresses[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    for (int i = 0; i < 60; ++i) {
        // State that changes from draw to draw.
        if (i % 6 == 0) {
            for (int s = 0; s < 2; ++s) {
                const DWORD filter = rng() % 3 ? D3DTFG_LINEAR : D3DTFG_POINT;
                dev->SetTextureStageState(s, D3DTSS_MAGFILTER, filter);
                dev->SetTextureStageState(s, D3DTSS_MINFILTER, filter == D3DTFG_POINT ? D3DTFN_POINT : D3DTFN_LINEAR);
                dev->SetTextureStageState(s, D3DTSS_ADDRESSU, addresses[rng() % 4]);
                dev->SetTextureStageState(s, D3DTSS_ADDRESSV, addresses[rng() % 4]);
                dev->SetTextureStageState(s, D3DTSS_BORDERCOLOR, rng());
            }
            dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, rng());
            dev->SetRenderState(D3DRENDERSTATE_ALPHAREF, rng() % 256);
        }
        // Mostly whole-target passes, shifted by a fraction of a texel (the filters' taps), and
        // rectangles and triangles anywhere.
        const int shape = rng() % 4;
        float x0 = 0, y0 = 0, x1 = float(W), y1 = float(H);
        if (shape != 0) {
            x0 = float(int(rng() % (W + 16)) - 8) + Fraction(rng),
            y0 = float(int(rng() % (H + 16)) - 8) + Fraction(rng);
            x1 = x0 + float(1 + rng() % W) + Fraction(rng), y1 = y0 + float(1 + rng() % H) + Fraction(rng);
        }
        TlVertex2 q[4];
        const uint32_t diffuse = rng() % 4 ? rng() : (rng() | 0xFF000000u);
        const uint32_t specular = rng() % 3 ? rng() : 0;
        float u[2][2], v[2][2];
        for (int s = 0; s < 2; ++s) {
            const float tw = float(tex[s]->mem.width), th = float(tex[s]->mem.height);
            // Texels per pixel: one (same-size passes), a simple ratio, any; sometimes flipped.
            const float steps[4] = {1.0f, 0.5f, 2.0f, 0.3f + float(rng() % 100) / 50};
            const float su = steps[rng() % 4] * (rng() % 6 ? 1.0f : -1.0f), sv = rng() % 3 ? su : steps[rng() % 4];
            u[s][0] = (float(int(rng() % 9) - 4) + Fraction(rng)) / tw,
            v[s][0] = (float(int(rng() % 9) - 4) + Fraction(rng)) / th;
            if (shape == 0 && rng() % 2) u[s][0] = Fraction(rng) / tw, v[s][0] = Fraction(rng) / th;  // inside
            u[s][1] = u[s][0] + (x1 - x0) * su / tw, v[s][1] = v[s][0] + (y1 - y0) * sv / th;
            if (shape == 3 && rng() % 2) {  // a turned quad's texels all inside the texture
                u[s][0] = (1 + Fraction(rng)) / tw, v[s][0] = (1 + Fraction(rng)) / th;
                u[s][1] = u[s][0] + (tw - 3) / tw, v[s][1] = v[s][0] + (th - 3) / th;
            }
        }
        const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        for (int k = 0; k < 4; ++k) {
            q[k] = TlVertex2{xs[k], ys[k], 0.5f, 1.0f, diffuse, specular, 0, 0, 0, 0};
            q[k].u0 = u[0][k & 1], q[k].v0 = v[0][k >> 1], q[k].u1 = u[1][k & 1], q[k].v1 = v[1][k >> 1];
        }
        if (shape == 3) {
            // A triangle at any angle: its rows run across texture rows.
            q[1].y += float(int(rng() % 41) - 20), q[2].x += float(int(rng() % 41) - 20);
            EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0x2C4, q, 3, 0), D3D_OK);
        } else {
            EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0x2C4, q, 4, 0), D3D_OK);
        }
    }
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    dev.reset();
    D3DSetRasterOptions({});
    return target.pixels;
}

TEST(MultiStageRuns, EveryPixelMatchesTheGenericLoop) {
    std::mt19937 rng(77);
    const PixelFormat targets[3] = {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5, PixelFormat::X1R5G5B5};
    const std::pair<PixelFormat, PixelFormat> texturePairs[3] = {{PixelFormat::X8R8G8B8, PixelFormat::X8R8G8B8},
                                                                 {PixelFormat::R5G6B5, PixelFormat::R5G6B5},
                                                                 {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}};
    for (PixelFormat format : targets) {
        TestSurface start(W, H, format);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) start.SetRaw(x, y, rng());
        for (const auto& [t0, t1] : texturePairs) {
            // The first texture the target's size (one texel per pixel), the second not.
            TestSurface tex0(W, H, t0), tex1(48, 40, t1);
            for (TestSurface* t : {&tex0, &tex1})
                for (int y = 0; y < t->mem.height; ++y)
                    for (int x = 0; x < t->mem.width; ++x) t->SetRaw(x, y, rng());
            TestSurface* tex[2] = {&tex0, &tex1};
            for (const MultiCase& c : CASES) {
                const uint32_t seed = rng();
                const std::vector<uint8_t> generic = DrawCase(c, start, tex, {1, false}, seed);
                ASSERT_NE(generic, start.pixels) << c.name;
                for (int threads : {1, 0})
                    ASSERT_EQ(DrawCase(c, start, tex, {threads, true}, seed), generic)
                        << c.name << ", target " << int(format) << ", textures " << int(t0) << " " << int(t1)
                        << ", threads " << threads;
            }
        }
    }
}

// Whole-target passes of one texel per pixel at a fixed sub-texel offset (the filters'
// taps): weights 0, 1/2 or other in each axis, whole-texel shifts that put a row's first or
// last texels outside the texture, point and linear filters, each address mode; the stage
// states the filters draw with (a texture selected, modulated by white or a colour, black or
// a texture added or taken away, one or two stages) and the blends of their layer sums.
TEST(MultiStageRuns, FixedWeightPassesMatchTheGenericLoop) {
    constexpr int PW = 128, PH = 16;  // sides of powers of two: the offsets are exact
    struct PassCase {
        const char* name;
        StageState s0, s1;
        DWORD srcBlend = 0, destBlend = 0;
    } cases[] = {
        {"select", {D3DTOP_SELECTARG1, TEX, CUR}, OFF, D3DBLEND_SRCALPHA, D3DBLEND_ZERO},
        {"select, added over", {D3DTOP_SELECTARG1, TEX, CUR}, OFF, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
        {"select, mixed over", {D3DTOP_SELECTARG1, TEX, CUR, D3DTOP_SELECTARG1, TF}, OFF, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA},
        {"difference", {D3DTOP_SELECTARG1, TEX, CUR}, {D3DTOP_SUBTRACT, CUR, TEX}},
        {"sum", {D3DTOP_SELECTARG1, TEX, CUR}, {D3DTOP_ADD, TEX, CUR}},
        {"tap", {D3DTOP_MODULATE, TEX, DIF}, {D3DTOP_ADD, CUR, TEX}},
        {"tap by white", {D3DTOP_MODULATE, DIF, TEX}, OFF},
        {"black added, black taken away", {D3DTOP_ADD, TF, TEX}, {D3DTOP_SUBTRACT, CUR, TF}},
        {"passed on", {D3DTOP_MODULATE, TEX, DIF}, {D3DTOP_SELECTARG1, CUR, CUR}},
    };
    const float fractions[5] = {0.0f, 0.5f, 0.25f, 0.75f, 1.0f / 256};
    const DWORD modes[4] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
    std::mt19937 rng(91);
    for (PixelFormat format : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
        TestSurface start(PW, PH, format), tex0(PW, PH, PixelFormat::X8R8G8B8), tex1(PW, PH, format);
        for (TestSurface* t : {&start, &tex0, &tex1})
            for (int y = 0; y < PH; ++y)
                for (int x = 0; x < PW; ++x) t->SetRaw(x, y, rng());
        for (const PassCase& c : cases) {
            // One pass on a fresh target, as each would cover what the one before drew.
            auto draw = [&](bool fast, uint32_t seed, int i) {
                TestSurface target(PW, PH, format);
                target.pixels = start.pixels;
                D3DSetRasterOptions({1, fast});
                DevicePtr dev = MakeDevice(&target.mem);
                dev->SetTexture(0, &tex0.mem);
                dev->SetTexture(1, &tex1.mem);
                SetStage(dev.get(), 0, c.s0);
                SetStage(dev.get(), 1, c.s1);
                dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, c.srcBlend != 0);
                if (c.srcBlend) {
                    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, c.srcBlend);
                    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, c.destBlend);
                }
                std::mt19937 r(seed);
                EXPECT_EQ(dev->BeginScene(), D3D_OK);
                {
                    for (int s = 0; s < 2; ++s) {
                        const DWORD filter = i % 4 == 3 ? D3DTFG_POINT : D3DTFG_LINEAR;
                        dev->SetTextureStageState(s, D3DTSS_MAGFILTER, filter);
                        dev->SetTextureStageState(s, D3DTSS_MINFILTER, filter == D3DTFG_POINT ? D3DTFN_POINT : D3DTFN_LINEAR);
                        dev->SetTextureStageState(s, D3DTSS_ADDRESSU, modes[r() % 4]);
                        dev->SetTextureStageState(s, D3DTSS_ADDRESSV, modes[r() % 4]);
                        dev->SetTextureStageState(s, D3DTSS_BORDERCOLOR, r());
                    }
                    // Black, white or any factor and colour (white: the modulate leaves the
                    // texture as it is; black: the add and the subtract do).
                    const uint32_t picks[3] = {0xFF000000u, 0xFFFFFFFFu, static_cast<uint32_t>(r())};
                    dev->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, picks[r() % 3]);
                    const uint32_t diffuse = picks[r() % 3] | 0xFF000000u;
                    TlVertex2 q[4];
                    float u[2], v[2];
                    for (int s = 0; s < 2; ++s) {
                        u[s] = (float(int(r() % 7) - 3) + fractions[r() % 5] + 0.5f) / PW;
                        v[s] = (float(int(r() % 5) - 2) + fractions[r() % 5] + 0.5f) / PH;
                    }
                    const float xs[4] = {0, float(PW), 0, float(PW)}, ys[4] = {0, 0, float(PH), float(PH)};
                    for (int k = 0; k < 4; ++k) {
                        q[k] = TlVertex2{xs[k], ys[k], 0.5f, 1.0f, diffuse, 0, 0, 0, 0, 0};
                        q[k].u0 = u[0] + float(k & 1), q[k].v0 = v[0] + float(k >> 1);
                        q[k].u1 = u[1] + float(k & 1), q[k].v1 = v[1] + float(k >> 1);
                    }
                    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0x2C4, q, 4, 0), D3D_OK);
                }
                EXPECT_EQ(dev->EndScene(), D3D_OK);
                dev.reset();
                D3DSetRasterOptions({});
                return target.pixels;
            };
            for (int i = 0; i < 24; ++i) {
                const uint32_t seed = rng();
                const std::vector<uint8_t> generic = draw(false, seed, i);
                ASSERT_NE(generic, start.pixels) << c.name;
                ASSERT_EQ(draw(true, seed, i), generic) << c.name << ", target " << int(format) << ", pass " << i;
            }
        }
    }
}

// Keyed glyph sheets, as the text draws them: rows of black (keyed out) with short strokes,
// so that whole groups of four pixels are keyed out next to groups that are partly; straight
// and turned quads, point and linear, from 32-bit sheets with and without an alpha format and
// 16-bit ones, into 32- and 16-bit targets.
TEST(MultiStageRuns, KeyedGlyphSheetsMatchTheGenericLoop) {
    const MultiCase cases[] = {
        {"text", {D3DTOP_MODULATE, TEX, DIF}, OFF, 0, 0, false, true},
        {"text added over", {D3DTOP_MODULATE, TEX, DIF}, OFF, D3DBLEND_ONE, D3DBLEND_ONE, false, true},
        {"text mixed over", {D3DTOP_MODULATE, TEX, DIF, D3DTOP_SELECTARG1, TF}, OFF, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA, false, true},
    };
    std::mt19937 rng(23);
    auto glyphs = [&](TestSurface& t) {
        for (int y = 0; y < t.mem.height; ++y)
            for (int x = 0; x < t.mem.width;) {
                for (int n = 1 + int(rng() % 12); n > 0 && x < t.mem.width; --n) t.SetRaw(x++, y, 0);
                const uint32_t ink = rng() | 0x808080u;
                for (int n = 1 + int(rng() % 6); n > 0 && x < t.mem.width; --n) t.SetArgb(x++, y, ink);
            }
    };
    for (PixelFormat format : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
        TestSurface start(W, H, format);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) start.SetRaw(x, y, rng());
        for (PixelFormat sheet : {PixelFormat::A8R8G8B8, PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
            // The drawn one larger than 65536 texels, as the sheets are.
            TestSurface tex0(320, 256, sheet), tex1(48, 40, sheet);
            glyphs(tex0);
            glyphs(tex1);
            TestSurface* tex[2] = {&tex0, &tex1};
            for (const MultiCase& c : cases) {
                const uint32_t seed = rng();
                const std::vector<uint8_t> generic = DrawCase(c, start, tex, {1, false}, seed);
                for (int threads : {1, 0})
                    ASSERT_EQ(DrawCase(c, start, tex, {threads, true}, seed), generic)
                        << c.name << ", target " << int(format) << ", sheet " << int(sheet) << ", threads " << threads;
            }
        }
    }
}

}  // namespace

// Glyph cells as the text draws them: a keyed black sheet with ink in part of each cell (none
// in some, up to the sides in others, across into the next cell in a few), each cell drawn as
// its own quad, turned and magnified or shrunk, at texel centres or shifted by a fraction.
// The fast loop shades only where a cell's ink can show; every pixel must still be the
// generic loop's.
TEST(MultiStageRuns, TurnedGlyphCellsMatchTheGenericLoop) {
    constexpr int TW = 160, TH = 120, CELL = 16, CELLS_X = 8, CELLS_Y = 4;
    std::mt19937 rng(59);
    auto inkSheet = [&](TestSurface& t) {
        t.Zero();
        for (int cy = 0; cy < CELLS_Y; ++cy)
            for (int cx = 0; cx < CELLS_X; ++cx) {
                const int kind = int(rng() % 4);  // blank, inside, up to the sides, across
                if (kind == 0) continue;
                int x0 = int(rng() % CELL), y0 = int(rng() % CELL);
                int x1 = x0 + 1 + int(rng() % (CELL - x0)), y1 = y0 + 1 + int(rng() % (CELL - y0));
                if (kind == 2) x0 = rng() % 2 ? 0 : x0, x1 = rng() % 2 ? CELL : x1, y0 = rng() % 2 ? 0 : y0;
                if (kind == 3) x1 = std::min(x1 + CELL / 2, 2 * CELL), y1 = std::min(y1 + 2, 2 * CELL);
                const uint32_t ink = rng() | 0x404040u;
                for (int y = cy * CELL + y0; y < std::min(cy * CELL + y1, t.mem.height); ++y)
                    for (int x = cx * CELL + x0; x < std::min(cx * CELL + x1, t.mem.width); ++x)
                        if (rng() % 5) t.SetArgb(x, y, ink);
            }
    };
    auto draw = [&](const TestSurface& start, TestSurface& sheet, const D3DRasterOptions& options, uint32_t seed) {
        TestSurface target(TW, TH, start.mem.format);
        target.pixels = start.pixels;
        D3DSetRasterOptions(options);
        DevicePtr dev = MakeDevice(&target.mem);
        std::mt19937 r(seed);
        sheet.mem.hasColorKey = true;
        sheet.mem.colorKeyLow = sheet.mem.colorKeyHigh = 0;
        dev->SetTexture(0, &sheet.mem);
        SetStage(dev.get(), 0, {D3DTOP_MODULATE, TEX, DIF});
        SetStage(dev.get(), 1, OFF);
        dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 1);
        const DWORD blends[3][2] = {{0, 0}, {D3DBLEND_ONE, D3DBLEND_ONE}, {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}};
        const DWORD* blend = blends[r() % 3];
        dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, blend[0] != 0);
        if (blend[0]) {
            dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, blend[0]);
            dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, blend[1]);
        }
        const DWORD filter = r() % 3 ? D3DTFG_LINEAR : D3DTFG_POINT;
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter == D3DTFG_POINT ? D3DTFN_POINT : D3DTFN_LINEAR);
        const DWORD modes[3] = {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER};
        dev->SetTextureStageState(0, D3DTSS_ADDRESSU, modes[r() % 3]);
        dev->SetTextureStageState(0, D3DTSS_ADDRESSV, modes[r() % 3]);
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        const float sw = float(sheet.mem.width), sh = float(sheet.mem.height);
        for (int cell = 0; cell < CELLS_X * CELLS_Y; ++cell) {
            // The cell's texel centres from first to last, as the text maps them, or shifted.
            const float shift = r() % 2 ? 0.0f : Fraction(r) - 0.5f;
            const float u0 = (float(cell % CELLS_X * CELL) + 0.5f + shift) / sw, u1 = u0 + float(CELL - 1) / sw;
            const float v0 = (float(cell / CELLS_X * CELL) + 0.5f + shift) / sh, v1 = v0 + float(CELL - 1) / sh;
            const float sx = 0.6f + float(r() % 100) / 30, sy = 0.6f + float(r() % 100) / 30;
            const float angle = r() % 4 ? float(r() % 628) / 100 : 0.0f;
            const float cx = float(r() % (TW + 20)) - 10 + Fraction(r), cy = float(r() % (TH + 20)) - 10 + Fraction(r);
            const float c = std::cos(angle), s = std::sin(angle), hw = sx * CELL / 2, hh = sy * CELL / 2;
            const float px[4] = {-hw, hw, -hw, hw}, py[4] = {-hh, -hh, hh, hh};
            TlVertex2 q[4];
            for (int k = 0; k < 4; ++k) {
                q[k] = TlVertex2{cx + c * px[k] - s * py[k], cy + s * px[k] + c * py[k], 0.5f, 1.0f, 0xFFFFFFFFu, 0,
                                 k & 1 ? u1 : u0, k >> 1 ? v1 : v0, 0, 0};
            }
            EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0x2C4, q, 4, 0), D3D_OK);
        }
        EXPECT_EQ(dev->EndScene(), D3D_OK);
        dev.reset();
        D3DSetRasterOptions({});
        return target.pixels;
    };
    for (PixelFormat format : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
        TestSurface start(TW, TH, format);
        for (int y = 0; y < TH; ++y)
            for (int x = 0; x < TW; ++x) start.SetRaw(x, y, rng());
        for (PixelFormat sheetFormat : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5}) {
            TestSurface sheet(CELLS_X * CELL, CELLS_Y * CELL, sheetFormat);
            for (int round = 0; round < 6; ++round) {
                inkSheet(sheet);
                const uint32_t seed = rng();
                const std::vector<uint8_t> generic = draw(start, sheet, {1, false}, seed);
                ASSERT_NE(generic, start.pixels);
                for (int threads : {1, 0})
                    ASSERT_EQ(draw(start, sheet, {threads, true}, seed), generic)
                        << "target " << int(format) << ", sheet " << int(sheetFormat) << ", round " << round
                        << ", threads " << threads;
            }
        }
    }
}
