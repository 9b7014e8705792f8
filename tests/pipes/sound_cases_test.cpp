// The pipes that read the analyser, the beat taps, the keypad and the joystick, driven by a
// hand-set analysis record.
#include <cmath>

#include "device/input.h"
#include "tests/pipes/pipes_fixture.h"

namespace {

// These tests write the analyser record, beat taps, key states and joystick axes straight into
// globals, evaluate the pipes and compare their outputs. Eval runs one pipe on its own, while
// PipesFrame runs a whole frame, which the tests use where pipes affect each other or time has to
// advance. The fixture resets the sound state, taps and keys before each test, so a test sets only
// what it reads. Outputs left at a marker value show that a mode wrote nothing.
enum { RITMFREK = 20, RITMFAZIS = 21, BEATOPTION = 22, WAVE = 23, VOLUME = 24, NARROW = 25, WIDE = 26,
       HWINPUT = 27 };

using SoundPipes = PipesTest;

TEST_F(SoundPipes, BeatPhaseFactors) {
    g_sound.beatCounter = 10.75f;
    // The rows fit a cycle of 2^(f2 - 2) x 2^(f3 - 1) beats, the phase being the fraction left:
    // {3, 1} gives 10.75 / 2 = 5.375, so 0.375.
    struct Row {
        float f2, f3, want;
    } rows[] = {
        {2, 1, 0.75f},    // defaults: the phase within the beat
        {3, 1, 0.375f},   // over two beats
        {1, 1, 0.5f},     // twice a beat: 21.5
        {6, 1, 0.671875f},  // over 16 beats: 10.75 / 16
        {2, 2, 0.375f},   // the 3-factor is a power of two too
    };
    for (const Row& r : rows) {
        int p = Make(RITMFAZIS, 2, 4);
        Set(p, 0, r.f2);
        Set(p, 1, r.f3);
        Eval(p);
        for (int e = 0; e < 4; e++) EXPECT_FLOAT_EQ(Out(p, e, 1), r.want) << r.f2 << " " << r.f3;
    }
}

TEST_F(SoundPipes, BeatOptionSetsTheAnalyserAndLaterPhases) {
    g_sound.beatCounter = 10.75f;
    int opt = Make(BEATOPTION);
    int ph = Make(RITMFAZIS);
    Set(opt, 0, 3);  // d2 = 1
    Set(opt, 1, 1);  // d3 = 0
    Set(opt, 2, 0.25f);
    // opt was made first, so it stands ahead of ph in the pipe order and its divisors are in place
    // when ph, still on its default factors, is evaluated.
    PipesFrame(MODE_RUN);
    EXPECT_FLOAT_EQ(g_sound.phaseOffset, 0.25f);
    EXPECT_FLOAT_EQ(g_sound.beatDivisors[0], 1.0f);
    EXPECT_FLOAT_EQ(g_sound.beatDivisors[1], 0.0f);
    // 10.75 / 2 = 5.375 leaves 0.375; the offset of 0.25 is stored in the record but does not show
    // in these phases.
    EXPECT_FLOAT_EQ(Out(opt), 0.375f);
    EXPECT_FLOAT_EQ(Out(ph), 0.375f);  // the defaults now count two beats
}

TEST_F(SoundPipes, RitmfrekKeepsItsOutput) {
    int p = Make(RITMFREK);
    P(p).out[0] = 0.5f;
    g_sound.beatCounter = 3.25f;
    PipesFrame(MODE_RUN);
    EXPECT_FLOAT_EQ(Out(p), 0.5f);
}

TEST_F(SoundPipes, SoundWaveSamplesAndAnalyserOff) {
    for (int i = 0; i < SOUND_SAMPLES; i++) g_sound.samples[i] = static_cast<int16_t>(i * 10);
    g_sound.gain = 2.0f;
    int w = Make(WAVE, 3, 4);
    Set(w, 2, 1.0f);  // volume
    // values[1] is component 1 of element 0, whose sample is 0, so a pipe that did run would
    // overwrite the 9.
    P(w).values[1] = 9.0f;
    Eval(w);
    EXPECT_FLOAT_EQ(Out(w, 0, 1), 9.0f);  // analyser off: untouched

    g_sound.analyserOn = 1;
    Eval(w);
    const float k = 2.0f / 65536.0f;  // not normalised (normaljon-e 0)
    // Four elements over 576 samples take every 144th one: 0, 1440, 2880 and 4320 before scaling.
    // Component 0 is the position from -0.5 in quarter steps; the sample goes to component 1 for
    // even elements and to component 2 for odd ones.
    for (int e = 0; e < 4; e++) {
        const float y = (e * 144) * 10 * k;
        EXPECT_FLOAT_EQ(Out(w, e, 0), e / 4.0f - 0.5f);
        EXPECT_FLOAT_EQ(Out(w, e, 1), e % 2 == 0 ? y : 0.0f) << e;
        EXPECT_FLOAT_EQ(Out(w, e, 2), e % 2 == 0 ? 0.0f : y) << e;
    }
    // Normalising with silence (running level 0) leaves the scale alone.
    int n = Make(WAVE, 1, 576);
    Set(n, 0, 1);
    Set(n, 2, 1.0f);
    Eval(n);
    EXPECT_FLOAT_EQ(Out(n, 575), 5750 * k);
}

TEST_F(SoundPipes, VolumeSmoothsAndNormalises) {
    g_sound.volume = 0.4f;
    g_sound.gain = 1.0f;
    int v = Make(VOLUME);
    Eval(v);
    // Csillapitas 0: b = exp(-0.04 x 66.7), most of the new value.
    const float b = std::exp(-0.04f * std::exp(-6.0f * -0.7f));
    // Smoothing starts from 0: b is about 0.069, so one evaluation gives 0.931 x 0.4, about 0.372.
    EXPECT_NEAR(Out(v), (1 - b) * 0.4f, 1e-6);
    Set(v, 1, 1);  // normalise: v / s x 0.5
    // With a constant input the smoothed volume and the running level both settle at the same
    // value, so their ratio tends to 1 and the output to 0.5.
    for (int i = 0; i < 2000; i++) Eval(v);
    EXPECT_NEAR(Out(v), 0.5f, 1e-3);
}

TEST_F(SoundPipes, NarrowBandIndexing) {
    // Each band holds its own index, so an output names the band it came from. Output e of n reads
    // band (n - e) modulo 8: with n = 8 the first wraps to band 0, with n = 1 it is band 1.
    for (int i = 0; i < SOUND_BANDS; i++) g_sound.bands[i] = static_cast<float>(i);
    g_sound.gain = 1.0f;
    int one = Make(NARROW);
    Eval(one);
    EXPECT_FLOAT_EQ(Out(one), 1.0f);
    int eight = Make(NARROW, 1, 8);
    Eval(eight);
    const float want[8] = {0, 7, 6, 5, 4, 3, 2, 1};
    for (int e = 0; e < 8; e++) EXPECT_FLOAT_EQ(Out(eight, e), want[e]);
    int six = Make(NARROW, 6);  // n = 6: bands 6, 5, .. 1
    Eval(six);
    EXPECT_FLOAT_EQ(Out(six, 0, 0), 6.0f);
    EXPECT_FLOAT_EQ(Out(six, 0, 5), 1.0f);
}

TEST_F(SoundPipes, WideBandRemovesTheRunningLevel) {
    g_sound.gain = 1.0f;
    g_sound.low = 1.0f;
    int w = Make(WIDE, 1, 4);
    Set(w, 1, 0);  // no normalising
    for (int i = 0; i < 2000; i++) Eval(w);
    // This pipe has a count of 4, for which Out would read values, so out[0] is read directly.
    EXPECT_NEAR(P(w).out[0], 0.0f, 1e-3);
    g_sound.low = 0.5f;  // the band falls below its running level
    Eval(w);
    EXPECT_LT(P(w).out[0], -0.1f);
    EXPECT_FLOAT_EQ(P(w).values[0], 0.0f);  // always the inline output
}

TEST_F(SoundPipes, HwInputKeypadTapsAndJoystick) {
    struct Row {
        int key, comp;
        float want;
    } rows[] = {{KEY_NUM8, 3, -1}, {KEY_NUM2, 3, 1}, {KEY_NUM3, 0, 1}, {KEY_NUM1, 0, -1}, {KEY_NUM_MINUS, 1, 1},
                {KEY_NUM_PLUS, 1, -1}, {KEY_NUM_DOT, 2, 1}, {KEY_NUM0, 2, -1}, {KEY_NUM6, 4, 1},
                {KEY_NUM4, 4, -1}, {KEY_NUM7, 5, 1}, {KEY_NUM9, 5, -1}};
    int h = Make(HWINPUT, 6);
    Set(h, 0, 4);
    for (const Row& r : rows) {
        // A key left down from the previous row would drive its own component as well, and
        // opposite keys share one.
        memset(g_keyDown, 0, sizeof g_keyDown);
        g_keyDown[r.key] = 0x80;
        Eval(h);
        for (int c = 0; c < 6; c++) EXPECT_FLOAT_EQ(Out(h, 0, c), c == r.comp ? r.want : 0.0f) << r.key;
    }
    memset(g_keyDown, 0, sizeof g_keyDown);
    Eval(h);
    for (int c = 0; c < 6; c++) EXPECT_FLOAT_EQ(Out(h, 0, c), 0.0f);

    // Taps: "/" is B, "*" is A.
    g_beatTaps[BEAT_TAP_B] = {0.25f, 0, 0, -1.0f};
    g_beatTaps[BEAT_TAP_A] = {0.75f, 0, 0, 1.0f};
    const float want[4] = {-1.0f, 1.0f, 0.25f, 0.75f};
    // Modes 0 and 1 give the last field of taps B and A, modes 2 and 3 their first. Parameter 2 at
    // 4 doubles them, so mode 2 gives 2 x 0.25 = 0.5.
    for (int mode = 0; mode < 4; mode++) {
        Set(h, 0, static_cast<float>(mode));
        Set(h, 2, 4);  // x2
        Eval(h);
        for (int c = 0; c < 6; c++) EXPECT_FLOAT_EQ(Out(h, 0, c), 2 * want[mode]) << mode;
    }

    g_joyAxes[0] = 0.1f, g_joyAxes[1] = 0.2f, g_joyAxes[2] = 0.3f, g_joyAxes[3] = 0.4f;
    Set(h, 0, 5);
    Eval(h);
    // Axes 0 to 3 land in components 1, 5, 3 and 4. Parameter 2 is still 4 here, yet the axes come
    // through undoubled.
    const float joy[6] = {0, 0.1f, 0, 0.3f, 0.4f, 0.2f};
    for (int c = 0; c < 6; c++) EXPECT_FLOAT_EQ(Out(h, 0, c), joy[c]);
    EXPECT_FLOAT_EQ(g_joyGain[1], -1.0f);
    EXPECT_FLOAT_EQ(g_joyGain[3], 1.0f);
    for (float& a : g_joyAxes) a = 0;
    for (float& g : g_joyGain) g = 0;

    Set(h, 0, 6);  // "MIDI takt": nothing
    P(h).out[0] = 3.0f;
    Eval(h);
    EXPECT_FLOAT_EQ(Out(h), 3.0f);
}

TEST_F(SoundPipes, HwInputSixValuesStayInsideShortArrays) {
    struct Shape {
        int dims, count;
    } shapes[] = {{1, 2}, {1, 4}, {2, 2}, {3, 2}};
    for (const Shape& s : shapes) {
        int h = Make(HWINPUT, s.dims, s.count);
        Set(h, 0, 4);
        g_keyDown[KEY_NUM7] = 1;
        Eval(h);  // the address checker would stop a write past the array
        const int n = s.dims * s.count < 6 ? s.dims * s.count : 6;
        // NUM7 drives the sixth value, so the last slot is 1 only for the 3 x 2 shape; the shorter
        // arrays end before it.
        EXPECT_FLOAT_EQ(P(h).values[n - 1], n == 6 ? 1.0f : 0.0f);
    }
}

TEST_F(SoundPipes, BeatTapRate) {
    BeatTapPress(BEAT_TAP_A, 1000);
    BeatTapPress(BEAT_TAP_A, 2000);
    EXPECT_FLOAT_EQ(g_beatTaps[BEAT_TAP_A].rate, 2.0f);  // phase outside (0, 2] counts as 0
    EXPECT_FLOAT_EQ(g_beatTaps[BEAT_TAP_A].phase, -1.0f);
    // Taps a month into the run keep their millisecond precision.
    const uint32_t t0 = 30u * 24 * 3600 * 1000;
    // This stamp, 2,592,000,000, fits 32 unsigned bits, but a float of that size moves in steps of
    // 256, too coarse for a 500 ms gap.
    g_beatTaps[BEAT_TAP_B] = {0, 0, t0, 1.0f};
    g_beatTaps[BEAT_TAP_B].phase = 1.5f;
    // The rate is what remains of the phase up to 2, over the seconds since the last tap: (2 -
    // 1.5) / 0.5 = 1. The phase then drops by 1 and the direction flips.
    BeatTapPress(BEAT_TAP_B, t0 + 500);
    EXPECT_FLOAT_EQ(g_beatTaps[BEAT_TAP_B].rate, 1.0f);
    EXPECT_FLOAT_EQ(g_beatTaps[BEAT_TAP_B].phase, 0.5f);
    EXPECT_FLOAT_EQ(g_beatTaps[BEAT_TAP_B].direction, -1.0f);
    // Phases advance by rate times the raw step, not g_frameDt, which stays at 0.04: B goes 0.5 +
    // 1 x 0.25, A goes -1 + 2 x 0.25.
    g_frameDtRaw = 0.25f;
    PipesFrame(MODE_RUN);
    EXPECT_FLOAT_EQ(g_beatTaps[BEAT_TAP_B].phase, 0.75f);
    EXPECT_FLOAT_EQ(g_beatTaps[BEAT_TAP_A].phase, -0.5f);
}

}  // namespace
