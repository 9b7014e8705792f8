// The blends, the render options and the renderer: option values reach the device as their
// codes, the copy budget, and where the renderer draws.
#include <string>

#include "effects2d/blends.h"
#include "effects2d/fx_device.h"
#include "engine/pipe_store.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

using BlendTest = FxTest;

struct OptionCase {
    int param, component;
    float value;
    int word;
    uint32_t code;
};

// Every option list of "~RENDER_OPS" at its ends and inside, and values a pipe drives past
// the list, which give the nearest listed code.
const OptionCase RENDER_OPS_CASES[] = {
    {ROPS_ADDRESS, 0, 0, sbw::S0_ADDRESS, 1},       {ROPS_ADDRESS, 0, 3, sbw::S1_ADDRESS, 4},
    {ROPS_ADDRESS, 0, 9, sbw::S0_ADDRESS, 4},       {ROPS_ADDRESS, 0, -2, sbw::S1_ADDRESS, 1},
    {ROPS_BLEND, 0, 0, sbw::SRCBLEND, 1},           {ROPS_BLEND, 0, 10, sbw::SRCBLEND, 11},
    {ROPS_BLEND, 1, 4, sbw::DESTBLEND, 5},          {ROPS_BLEND, 1, 40, sbw::DESTBLEND, 11},
    {ROPS_ALPHAFUNC, 0, 0, sbw::ALPHAFUNC, 1},      {ROPS_ALPHAFUNC, 0, 7, sbw::ALPHAFUNC, 8},
    {ROPS_ALPHAFUNC, 0, 8, sbw::ALPHAFUNC, 8},      {ROPS_STAGE0_OP, 0, 23, sbw::S0_COLOROP, 24},
    {ROPS_STAGE0_OP, 0, 99, sbw::S0_COLOROP, 24},   {ROPS_STAGE0_OP, 1, 0, sbw::S0_ALPHAOP, 1},
    {ROPS_STAGE0_OP, 1, 21, sbw::S0_ALPHAOP, 22},   {ROPS_FILTER, 0, 0, sbw::S0_MAGFILTER, 1},
    {ROPS_FILTER, 0, 1, sbw::S1_MAGFILTER, 2},      {ROPS_FILTER, 0, 2, sbw::S0_MAGFILTER, 5},
    {ROPS_FILTER, 1, 2, sbw::S1_MINFILTER, 3},      {ROPS_FILTER, 2, 0, sbw::S0_MIPFILTER, 1},
    {ROPS_FILTER, 2, 2, sbw::S1_MIPFILTER, 3},      {ROPS_STAGE0_INV, 0, 3, sbw::S0_COLORARG1, 2 | 0x10},
    {ROPS_STAGE0_INV, 0, 2, sbw::S0_COLORARG2, 0x10}, {ROPS_STAGE0_INV, 1, 1, sbw::S0_ALPHAARG1, 2 | 0x10},
    {ROPS_ALPHAREF, 0, 0.5f, sbw::ALPHAREF, 127},   {ROPS_ALPHA_ENABLE, 0, 1, sbw::ZWRITE, 0},
    {ROPS_ALPHA_ENABLE, 0, 0, sbw::ZWRITE, 1},      {ROPS_FORCE_BB, 0, 1, sbw::FORCE_TARGET, 1},
    {ROPS_COLOR, 0, 0.5f, sbw::DIFFUSE, 0x7FFFFF},  {ROPS_FACTOR_ALPHA, 0, 1, sbw::TEXTUREFACTOR, 0xFF7F7F7F},
};

TEST_F(BlendTest, RenderOptionsReachTheBlockAsDeviceCodes) {
    for (const OptionCase& c : RENDER_OPS_CASES) {
        SCOPED_TRACE("param " + std::to_string(c.param) + "." + std::to_string(c.component) + " = " +
                     std::to_string(c.value));
        const int e = Instance(EFFECT_TYPE_RENDER_OPS, -1, -1);
        Par(e, c.param).base[c.component] = c.value;
        ASSERT_TRUE(Render(e));
        EXPECT_EQ(g_stateNext.words[c.word], c.code);
        EffectDelete(e);
    }
}

TEST_F(BlendTest, RenderOptionsLifeDecidesWhatCarries) {
    for (float life : {0.0f, 1.0f}) {
        const int e = Instance(EFFECT_TYPE_RENDER_OPS, -1, -1);
        Set(e, ROPS_LIFE, {life});
        Set(e, ROPS_ADDRESS, {3});
        g_stateCarry = g_stateDefault;
        ASSERT_TRUE(Render(e));
        EXPECT_EQ(g_stateNext.words[sbw::S0_ADDRESS], 4u);
        EXPECT_EQ(g_stateCarry.words[sbw::S0_ADDRESS], life ? 4u : g_stateDefault.words[sbw::S0_ADDRESS]);
        EffectDelete(e);
    }
    g_stateCarry = g_stateNext = g_stateDefault;
}

// "MTTB_HALADO" leaves its stage set-up in the quad block: every operation of both stages
// and every argument of stage 0 arrive as value + 1, with the complement bits.
TEST_F(BlendTest, StageBlendOperationsAndArgumentsReachTheDevice) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    const int e = Instance(EFFECT_TYPE_STAGE_BLEND, src, dst);
    Set(e, 12, {0});  // copies of the input
    for (int op = 0; op <= 23; op++) {
        SCOPED_TRACE(op);
        Set(e, 2, {float(op)});
        Set(e, 5, {float(23 - op)});
        Set(e, 3, {float(op % 5), float((op + 2) % 5)});
        Set(e, 4, {float(op % 4)});
        ASSERT_TRUE(Render(e));
        EXPECT_EQ(g_stateQuad.words[sbw::S0_COLOROP], uint32_t(op + 1));
        EXPECT_EQ(g_stateQuad.words[sbw::S1_COLOROP], uint32_t(24 - op));
        EXPECT_EQ(g_stateQuad.words[sbw::S0_COLORARG1], uint32_t(op % 5 + 1) | (op % 4 & 1 ? 0x10u : 0u));
        EXPECT_EQ(g_stateQuad.words[sbw::S0_COLORARG2], uint32_t((op + 2) % 5 + 1) | (op % 4 & 2 ? 0x10u : 0u));
    }
    EffectDelete(e);
}

// Copies along an array pipe stop at a coverage of eight targets; the first always draws.
TEST_F(BlendTest, CopiesStayWithinTheCoverageBudget) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    PipeInstance& P = g_pipes[PIPE_TABLE_SIZE - 1];
    const PipeInstance saved = P;
    float values[20 * 3] = {};
    P.type = 0;
    P.dims = 3;
    P.count = 20;
    P.values = values;
    struct Case {
        const char* what;
        int type, pos, wrapParam;
        float z, wrap;
        int copies;
    } cases[] = {
        {"fade, quarter-size copies", EFFECT_TYPE_BLEND_FADE, FADE_POS, 6, 0, 0, 20},
        {"fade, full-size copies", EFFECT_TYPE_BLEND_FADE, FADE_POS, 6, 0.5f, 0, 8},
        {"fade, wrapped copies", EFFECT_TYPE_BLEND_FADE, FADE_POS, 6, 0, 1, 8},
        {"multi, quarter-size copies", EFFECT_TYPE_MULTI_BLEND, MULTI_POS, 9, 0, 0, 20},
        {"multi, oversized copies", EFFECT_TYPE_MULTI_BLEND, MULTI_POS, 9, 1, 0, 8},
        {"stage blend, eighth-size copies", EFFECT_TYPE_STAGE_BLEND, 13, 15, -1, 0, 20},
        {"stage blend, wrapped copies", EFFECT_TYPE_STAGE_BLEND, 13, 15, -1, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int e = Instance(c.type, src, dst);
        Set(e, c.pos, {0, 0, c.z});
        Set(e, c.wrapParam, {c.wrap});
        Par(e, c.pos).sourcePipe = PIPE_TABLE_SIZE - 1;
        ASSERT_TRUE(Render(e));
        EXPECT_EQ(g_fxCopiesDrawn, c.copies);
        Par(e, c.pos).sourcePipe = -1;
        EffectDelete(e);
    }
    const int r = Instance(EFFECT_TYPE_RENDERER, src, dst);
    Set(r, RND_TO_BB, {0});
    Par(r, RND_POS).sourcePipe = PIPE_TABLE_SIZE - 1;
    for (auto [zoom, copies] : {std::pair{-1.0f, 20}, {0.0f, 20}, {1.0f, 8}}) {
        Set(r, RND_ZOOM, {zoom, zoom});
        ASSERT_TRUE(Render(r));
        EXPECT_EQ(g_fxCopiesDrawn, copies) << "zoom " << zoom;
    }
    Par(r, RND_POS).sourcePipe = -1;
    EffectDelete(r);
    P = saved;
}

// "BLENDES_FADE": "Fade" 1 shows the copy texture alone over its square (here a half-size
// square of a flat colour over the gradient), the base picture elsewhere.
TEST_F(BlendTest, FadeOneShowsTheCopyOverItsSquare) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    const int e = Instance(EFFECT_TYPE_BLEND_FADE, src, dst);
    Set(e, FADE_POS, {0, 0, -0.5f});  // h = 1/4: the middle half of the target
    Set(e, FADE_FADE, {1});
    Set(e, FADE_MOD2X, {0.5f});
    Set(e, BLEND_TEX1, {0});
    ASSERT_TRUE(Render(e));
    const std::vector<uint32_t> out = Read(dst), in = Read(src);
    // Outside the square: the base picture; inside: the input scaled into the square.
    EXPECT_LE(Diff(out[2 * N + 2], in[2 * N + 2]), 1);
    EXPECT_LE(Diff(out[(N / 2) * N + N / 2], in[(N / 2) * N + N / 2]), 8);
    EXPECT_LE(Diff(out[(N / 4 + 1) * N + N / 4 + 1], in[2 * N + 2]), 12);
    EffectDelete(e);
}

// With "to_BB" 1 the renderer draws into the list's target, else into its output.
TEST_F(BlendTest, RendererDrawsIntoTheListTargetOrItsOutput) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), out = Texture(TEXFMT_A8R8G8B8, true),
              list = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    const int savedList = g_listTarget;
    g_listTarget = list;
    const int e = Instance(EFFECT_TYPE_RENDERER, src, out);
    for (float toBB : {1.0f, 0.0f}) {
        SCOPED_TRACE(toBB);
        Fill(out, [](int, int) { return 0x123456u; });
        Fill(list, [](int, int) { return 0x123456u; });
        Set(e, RND_TO_BB, {toBB});
        ASSERT_TRUE(Render(e));
        EXPECT_LE(WorstDiff(Read(toBB ? list : out), Read(src)), 1);
        EXPECT_EQ(Read(toBB ? out : list)[0], 0x123456u);
    }
    // The texture is also the target: the picture stays defined (the device reads a copy).
    Set(e, RND_TO_BB, {1});
    g_listTarget = src;
    const std::vector<uint32_t> before = Read(src);
    ASSERT_TRUE(Render(e));
    EXPECT_LE(WorstDiff(Read(src), before), 1);
    g_listTarget = savedList;
    EffectDelete(e);
}

}  // namespace
