// The pass over the evaluation order: line time factors, activity, the clipboard pipe, a
// nested pass, and the road of one beat from the host's waveform to a linked parameter.
#include <cmath>
#include <vector>

#include "runtime/vis.h"
#include "tests/pipes/pipes_fixture.h"

namespace {

enum { ADDER = 7, CURVE = 6, SINUS = 0, SUM = 2, RITMFAZIS = 21 };

using PipesFrameTest = PipesTest;

TEST_F(PipesFrameTest, LineTimeFactorByOrderPosition) {
    int before = Integrator(SCOPE_GLOBAL, -1);
    int line2 = Integrator(ScopeLine(1), 1);
    int after = Integrator(SCOPE_GLOBAL, -1);
    int mix = Integrator(ScopeLine(2), 2);
    g_lineTimeFactor[1] = 4.0f;
    g_frameDt = 0.01f;
    PipesFrame(MODE_RUN);
    struct Row {
        int pipe;
        float want;
    } rows[] = {{before, 0.01f}, {line2, 0.04f}, {after, 0.04f}, {mix, 0.01f}};
    for (const Row& r : rows) EXPECT_FLOAT_EQ(Out(r.pipe), r.want) << r.pipe;
    EXPECT_FLOAT_EQ(g_frameDt, 0.01f);  // the pass restores the step
}

TEST_F(PipesFrameTest, ActivityDecaysAndIsHeldByReaders) {
    int feeder = Make(SINUS);
    int used = Make(SUM);
    int idle = Make(SINUS);
    Link(used, 0, feeder);
    ParamRecord effectParam = {};
    effectParam.sourcePipe = used;
    effectParam.dims = 1;
    effectParam.count = 1;
    effectParam.scale = 1.0f;
    g_frameDtRaw = 1.0f / 60.0f;
    for (int f = 0; f < 60; f++) {
        PipesFrame(MODE_RUN);
        ParamUpdate(&effectParam);  // a rendered effect reads the pipe
    }
    EXPECT_NEAR(P(idle).activity, std::pow(1.0f - 0.3f / 60.0f, 60.0f), 1e-4);
    EXPECT_NEAR(P(idle).activity, 0.74f, 0.01f);
    EXPECT_FLOAT_EQ(P(used).activity, 1.0f);
    EXPECT_FLOAT_EQ(P(feeder).activity, 0.9f);
    EXPECT_FLOAT_EQ(g_activityFloor, 1.0f);

    // A zero scale reads without holding.
    effectParam.scale = 0.0f;
    for (int f = 0; f < 60; f++) {
        PipesFrame(MODE_RUN);
        ParamUpdate(&effectParam);
    }
    EXPECT_LT(P(used).activity, 0.75f);
}

TEST_F(PipesFrameTest, ActivityStaysWithinZeroAndOne) {
    int p = Make(SINUS);
    g_frameDtRaw = -1.0f;  // before the first frame
    PipesFrame(MODE_RUN);
    EXPECT_FLOAT_EQ(P(p).activity, 1.0f);
    g_frameDtRaw = 3600.0f;  // after a long pause
    PipesFrame(MODE_RUN);
    EXPECT_FLOAT_EQ(P(p).activity, 0.0f);
}

TEST_F(PipesFrameTest, ClipboardPipeEvaluatedAfterTheOrder) {
    PipeInstance& clip = g_pipes[PIPE_CLIPBOARD];
    g_frameDt = 0.5f;
    PipesFrame(MODE_RUN);  // a free clipboard entry is skipped
    g_newPipeDims = g_newPipeCount = 1;
    ASSERT_EQ(PipeInit(ADDER, PIPE_CLIPBOARD, 1, 1), TRUE);
    clip.params[0]->base[0] = 1.0f;
    clip.params[2]->base[0] = 0.0f;
    ASSERT_EQ(g_pipeCount, 0);
    PipesFrame(MODE_RUN);
    EXPECT_FLOAT_EQ(clip.out[0], 0.5f);
}

int g_nestedCalls = 0;
int NestedLineLoad(PipeInstance*) {
    if (g_nestedCalls++ > 0) return TRUE;
    g_frameDt = 0.25f;  // whatever the loader leaves, the pass restores its own step
    PipesFrame(MODE_RUN);
    return PIPE_EVAL_STOPPED;
}

TEST_F(PipesFrameTest, NestedPassEndsTheOuterPass) {
    int first = Integrator(SCOPE_GLOBAL, -1);
    int loader = Make(CURVE);
    int last = Integrator(SCOPE_GLOBAL, -1);
    PipeTypeSetEvaluate(CURVE, NestedLineLoad);
    g_nestedCalls = 0;
    g_frameDt = 0.1f;
    g_frameDtRaw = 0.1f;
    g_beatTaps[BEAT_TAP_A].rate = 1.0f;
    PipesFrame(MODE_RUN);
    EXPECT_EQ(g_nestedCalls, 2);
    EXPECT_FLOAT_EQ(g_beatTaps[BEAT_TAP_A].phase, 0.1f);  // once a frame, nested or not
    EXPECT_FLOAT_EQ(Out(first), 0.35f);  // outer (0.1) and nested (0.25) pass
    EXPECT_FLOAT_EQ(Out(last), 0.25f);   // the nested pass only
    EXPECT_FLOAT_EQ(g_frameDt, 0.1f);
    (void)loader;
}

TEST_F(PipesFrameTest, OtherModesDoNothing) {
    int a = Integrator(SCOPE_GLOBAL, -1);
    EXPECT_EQ(PipesFrame(MODE_INIT), TRUE);
    EXPECT_EQ(PipesFrame(MODE_SHUTDOWN), TRUE);
    EXPECT_FLOAT_EQ(Out(a), 0.0f);
}

TEST_F(PipesFrameTest, EvaluationOutsideThePassKeepsTheContext) {
    int a = Make(SINUS, 1, 8);
    g_paramElement = 3;
    g_activityFloor = 1.0f;
    PipeEvaluateKeepingContext(&g_pipes[a]);
    EXPECT_EQ(g_paramElement, 3);
    PipeEvaluate(&g_pipes[a]);
    EXPECT_EQ(g_paramElement, 7);
}

// The road of one beat: the host's waveform raises a beat in the analyser, a "Ritmfazis"
// pipe turns the beat counter into a phase, and a parameter linked to the pipe follows it.
TEST_F(PipesFrameTest, RoadOfOneBeat) {
    unsigned char wave[2][SOUND_SAMPLES] = {};
    const unsigned char* saved[2] = {g_waveform[0], g_waveform[1]};
    g_waveform[0] = wave[0];
    g_waveform[1] = wave[1];
    ASSERT_EQ(SoundCreate(), TRUE);
    ASSERT_EQ(SoundInit(), TRUE);
    int phase = Make(RITMFAZIS);
    ParamRecord rotation = {};
    rotation.sourcePipe = phase;
    rotation.dims = 1;
    rotation.count = 1;
    rotation.scale = 1.0f;

    const double dt = 1.0 / 60.0, beat = 1.0;  // a click every second
    double t = 0;
    std::vector<float> trace;
    uint32_t onsetsAtHalf = 0;
    for (int f = 0; f < 60 * 20; f++) {
        for (int i = 0; i < SOUND_SAMPLES; i++) {
            double in = std::fmod(t + i / 44100.0, beat);
            double v = 100.0 * std::exp(-in * 150.0) * std::sin(2 * M_PI * 2000.0 * in);
            wave[0][i] = wave[1][i] = static_cast<unsigned char>(static_cast<signed char>(std::lround(v)));
        }
        g_frameDtRaw = g_frameDt = static_cast<float>(dt);
        SoundFrame();
        PipesFrame(MODE_RUN);
        ParamUpdate(&rotation);  // the effect's render reads its parameter
        EXPECT_FLOAT_EQ(rotation.current[0], Out(phase));
        if (f >= 60 * 10) trace.push_back(rotation.current[0]);
        if (f == 60 * 10) onsetsAtHalf = g_sound.onsets;
        t += dt;
    }
    g_waveform[0] = saved[0];
    g_waveform[1] = saved[1];

    // Once locked the parameter is a sawtooth: it rises between beats and turns over once
    // a beat.
    int turns = 0, rises = 0;
    for (size_t i = 1; i < trace.size(); i++) {
        if (trace[i] < trace[i - 1] - 0.5f) turns++;
        else if (trace[i] > trace[i - 1]) rises++;
    }
    EXPECT_GE(g_sound.onsets - onsetsAtHalf, 9u);
    EXPECT_NEAR(turns, 10, 1);
    EXPECT_GT(rises, static_cast<int>(trace.size()) * 9 / 10);
    for (float v : trace) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

}  // namespace
