// Grid sizes of the warps, the waveform a "Gyures" pipe gives, the wave band's fixed border,
// the swirl's turn, and the same frame from a grid computed on one thread or many.
#include <cmath>

#include "effects2d/grid_warps.h"
#include "engine/pipe_store.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

using GridTest = FxTest;

// Each case checks FxGridSize by itself and then the grid that a rendered swirl or wave band
// builds. The finite values fit 2 + 62 * resolution, held between 2 and 64: 0.5 gives 33, while
// -0.02 would give 0.76 and is held at 2. NAN must come out as 64.
TEST_F(GridTest, ResolutionGivesGridsOfTwoToSixtyFour) {
    struct Case {
        float resolution;
        int n;
    } cases[] = {{0, 2}, {1, 64}, {0.5f, 33}, {-1, 2}, {-0.02f, 2}, {3, 64}, {1e30f, 64}, {NAN, 64}};
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    for (int type : {EFFECT_TYPE_SWIRL, EFFECT_TYPE_WAVE_BAND}) {
        const int e = Instance(type, src, dst);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", resolution " << c.resolution);
            EXPECT_EQ(FxGridSize(c.resolution), c.n);
            Set(e, type == EFFECT_TYPE_SWIRL ? int(SWIRL_RESOLUTION) : int(WAVE_RESOLUTION), {c.resolution});
            ASSERT_TRUE(Render(e));
            EXPECT_EQ(g_gridStrips, c.n);
            // A strip of n cells has n + 1 edges with two vertices on each, so n = 33 gives 68.
            EXPECT_EQ(g_gridStripLength, 2 * c.n + 2);
        }
        EffectDelete(e);
    }
    // The ripple is rendered with no resolution set; its 18 is again 2 * 8 + 2.
    const int e = Instance(EFFECT_TYPE_RIPPLE, src, dst);
    ASSERT_TRUE(Render(e));
    EXPECT_EQ(g_gridStrips, 8);
    EXPECT_EQ(g_gridStripLength, 18);
}

TEST_F(GridTest, GyuresPipeGivesTheWaveformWhenItHasSeveralElements) {
    const int e = Instance(EFFECT_TYPE_SWIRL, -1, -1);
    // The last entry of the global pipe table is borrowed and pointed at an array on this stack
    // frame. The checks are EXPECT, not ASSERT, so a failed one still reaches the lines that put
    // the old entry back.
    PipeInstance& P = g_pipes[PIPE_TABLE_SIZE - 1];
    const PipeInstance saved = P;
    float values[4] = {0.5f, -1, 0.25f, 1};
    P.type = 0;
    P.dims = 1;
    P.values = values;
    Par(e, SWIRL_WAVE).sourcePipe = PIPE_TABLE_SIZE - 1;
    FxWaveform w;

    P.count = 1;  // a single element: the sine stays
    FxWaveformBuild(&w, &g_effects[e], SWIRL_WAVE);
    EXPECT_FALSE(w.table);
    for (float phi : {0.0f, 1.0f, 4.0f}) EXPECT_FLOAT_EQ(w(phi), std::sin(phi));

    P.count = 4;  // four: the curve runs through the elements, one period over the table
    FxWaveformBuild(&w, &g_effects[e], SWIRL_WAVE);
    EXPECT_TRUE(w.table);
    // The elements sit 64 entries apart, a quarter of the period each: 6.283 / 4 must read element
    // 1, -1, and one and a half periods must wrap round to element 2, 0.25.
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(w.values[64 * k], values[k]) << k;
    EXPECT_NEAR(w(6.283f / 4), values[1], 1e-4f);
    EXPECT_NEAR(w(6.283f + 6.283f / 2), values[2], 1e-4f) << "one period later";

    Par(e, SWIRL_WAVE).sourcePipe = -1;
    P = saved;
}

TEST_F(GridTest, WaveBandWindowKeepsTheBorder) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        const int e = Instance(EFFECT_TYPE_WAVE_BAND, src, dst);
        Set(e, WAVE_MODE, {static_cast<float>(mode)});
        Set(e, WAVE_AMPLITUDE, {1, 1});
        Set(e, WAVE_OMEGA, {0.4f, 0.3f});
        ASSERT_TRUE(Render(e));
        const std::vector<uint32_t> in = Read(src), out = Read(dst);
        int border = 0, inside = 0;
        for (int i = 0; i < N; i++) {
            // One i walks the top row, bottom row, left column and right column together, so
            // border ends as the worst change on the whole rim.
            for (int at : {i, (N - 1) * N + i, i * N, i * N + N - 1}) border = std::max(border, Diff(in[at], out[at]));
            inside = std::max(inside, Diff(in[(N / 3) * N + i], out[(N / 3) * N + i]));
        }
        EXPECT_LE(border, 2);
        // Without this, a band that merely copied its input would pass the border check.
        EXPECT_GT(inside, 8) << "the band does not move";
        EffectDelete(e);
    }
}

// "Rot.seb" turns the swirl: two frames apart the picture differs, and the phase moved.
TEST_F(GridTest, SwirlTurnsWithItsPhase) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    const int e = Instance(EFFECT_TYPE_SWIRL, src, dst);
    Set(e, SWIRL_STRENGTH, {1});
    Set(e, SWIRL_ROT_POS, {0.5f});  // a whole turn: the picture again
    ASSERT_TRUE(Render(e));
    EXPECT_LE(WorstDiff(Read(dst), Read(src)), 2);
    Set(e, SWIRL_ROT_SPEED, {0.25f});
    g_frameDt = 0.2f;
    ASSERT_TRUE(Render(e));
    // Rendering itself writes the advanced phase back to the base value: 0.5 + 0.25 * 0.2 = 0.55.
    // The same frame must already show the turn.
    EXPECT_NEAR(Par(e, SWIRL_ROT_POS).base[0], 0.55f, 1e-5f);
    EXPECT_GT(WorstDiff(Read(dst), Read(src)), 8);
}

TEST_F(GridTest, FrameIsTheSameWithTheGridComputedOnOneThreadOrMany) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    struct Case {
        int type, param;
        float value[3];
    } settings[] = {
        {EFFECT_TYPE_SWIRL, SWIRL_STRENGTH, {1}},   {EFFECT_TYPE_SWIRL, SWIRL_SIN_AMP, {0.5f, 0.5f}},
        {EFFECT_TYPE_SWIRL, SWIRL_MODE, {1}},       {EFFECT_TYPE_WAVE_BAND, WAVE_AMPLITUDE, {1, 1}},
        {EFFECT_TYPE_WAVE_BAND, WAVE_MODE, {3}},
    };
    for (int type : {EFFECT_TYPE_SWIRL, EFFECT_TYPE_WAVE_BAND}) {
        const int e = Instance(type, src, dst);
        // Resolution 1 gives the largest grid, 64 strips, and so the most work to share out.
        Set(e, type == EFFECT_TYPE_SWIRL ? int(SWIRL_RESOLUTION) : int(WAVE_RESOLUTION), {1});
        for (const Case& c : settings) {
            if (c.type != type) continue;
            SCOPED_TRACE(testing::Message() << "type " << type << ", parameter " << c.param);
            // Settings build up on one instance: the swirl's sine amplitude is tested with
            // strength 1 still set.
            Set(e, c.param, {c.value[0], c.value[1], c.value[2]});
            std::vector<uint32_t> frames[2];
            for (int threads : {1, 4}) {
                D3DSetRasterOptions({threads, true});
                // Both thread counts must start from the same phase, or the frames would differ
                // for that reason alone.
                if (ParamRecord* p = g_effects[e].params[type == EFFECT_TYPE_SWIRL ? int{SWIRL_SIN_PHASE} : int{WAVE_PHASE}])
                    p->base[0] = p->base[1] = 0.25f;  // the phase moves on every frame
                ASSERT_TRUE(Render(e));
                frames[threads == 4] = Read(dst);
            }
            EXPECT_EQ(frames[0], frames[1]);
        }
        EffectDelete(e);
    }
    // The raster options are global, so the thread count set above would otherwise stay in force.
    D3DSetRasterOptions({});
}

}  // namespace
