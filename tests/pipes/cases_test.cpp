// The pipes that compute from their parameters alone, as tables of inputs and outputs.
#include <cmath>

#include "platform/crt/crt.h"
#include "tests/pipes/pipes_fixture.h"

namespace {

// Each test makes a pipe, sets its parameters by index, fixes the frame time where the result
// depends on it, and compares the outputs after one or more evaluations with values worked out by
// hand. Pipes that keep state, such as a phase, a sum or a ring of samples, are evaluated
// repeatedly, so the order of calls is part of those cases. Other cases put limits, zero or
// damaged state into a pipe and check that the result stays defined. The numbers name the pipe
// types made here.
enum { SINUS = 0, FILTER = 1, SUM = 2, FADER = 3, SWITCH = 4, PRODUCT = 5, ADDER = 7, DELAY = 16,
       TIMER = 29, FUNCTION = 30, STEP = 31, FADER2 = 32 };

using PipeCases = PipesTest;

TEST_F(PipeCases, SinusPhaseFrequencyAndCommonFrequency) {
    int s = Make(SINUS, 2);
    // A quarter of a cycle puts the first component at the sine's peak, 1 x 0.5, while the second
    // stays at 0.
    SetVec(s, 0, {0.25f, 0.0f});  // Phase
    Set(s, 3, 0.5f);              // Ampl
    Eval(s);
    EXPECT_NEAR(Out(s, 0, 0), std::sin(6.283f * 0.25f) * 0.5f, 1e-6);
    EXPECT_NEAR(Out(s, 0, 1), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(Par(s, 1).base[0], 0.0f);  // Freq 0 keeps the phase

    SetVec(s, 2, {0.5f, 0.25f});  // Freq
    // The running phase grows by frequency times frame time: 0.5 x 0.1 = 0.05 and 0.25 x 0.1 =
    // 0.025.
    g_frameDt = 0.1f;
    Eval(s);
    EXPECT_NEAR(Par(s, 1).base[0], 0.05f, 1e-6);
    EXPECT_NEAR(Par(s, 1).base[1], 0.025f, 1e-6);
    Set(s, 4, 1);  // Kozosfreq: the first frequency for all
    Eval(s);
    EXPECT_NEAR(Par(s, 1).base[0], 0.10f, 1e-6);
    // The second component now moves at the first one's frequency: 0.025 + 0.05 = 0.075.
    EXPECT_NEAR(Par(s, 1).base[1], 0.075f, 1e-6);
    // A hundred steps of 0.05 are five whole cycles, so the phase has to wrap to stay within 0 to
    // 1.
    for (int i = 0; i < 100; i++) {
        Eval(s);
        EXPECT_GE(Par(s, 1).base[0], 0.0f);
        EXPECT_LE(Par(s, 1).base[0], 1.0f);
    }
}

TEST_F(PipeCases, FilterTimeConstantAndHighPass) {
    int rc = Make(FILTER);
    Set(rc, 1, 0.7f);  // Tau: 1 s
    Set(rc, 0, 1.0f);
    g_frameDt = 0.001f;
    // A thousand steps of 1 ms make one time constant, after which a unit step has reached 1 -
    // 1/e, about 0.632.
    for (int i = 0; i < 1000; i++) Eval(rc);
    EXPECT_NEAR(Out(rc), 1.0f - std::exp(-1.0f), 2e-3);

    int cr = Make(FILTER, 3, 4);
    Set(cr, 1, 0.7f);
    Set(cr, 0, 0.5f);
    Set(cr, 4, 1);  // CR
    Set(cr, 2, 1);  // negative
    Eval(cr);
    // The high pass lets the jump of the input through and has lost one millisecond of decay; the
    // negative switch turns the sign. The last element and component are read to show that the
    // whole array is filled.
    EXPECT_NEAR(Out(cr, 3, 2), -0.5f * std::exp(-0.001f), 1e-5);
    g_frameDt = 0.2f;
    // Another 40 s are 40 time constants, so nothing of the constant input is left.
    for (int i = 0; i < 200; i++) Eval(cr);
    for (int e = 0; e < 4; e++) EXPECT_NEAR(Out(cr, e, 1), 0.0f, 1e-5);
}

TEST_F(PipeCases, MixersSignsFactorsAndSwitch) {
    int sum = Make(SUM);
    Set(sum, 0, 0.5f);
    Set(sum, 2, 0.25f);
    Set(sum, 4, 0.125f);
    Set(sum, 3, 1);  // Value2 negative
    // The factor is a power of two centred on 3: 4.5 gives 2^1.5, which is not truncated here,
    // unlike in the product below.
    Set(sum, 6, 4.5f);
    Eval(sum);
    EXPECT_NEAR(Out(sum), (0.5f - 0.25f + 0.125f) * std::pow(2.0f, 1.5f), 1e-5);

    int prod = Make(PRODUCT, 3);
    Set(prod, 0, 0.5f);
    Set(prod, 2, -0.5f);
    Set(prod, 4, 4.5f);  // truncated: 2^1
    // 1.5 - 3 = -1.5 becomes -1; rounding down would give -2 and a result ten times smaller.
    Set(prod, 5, 1.5f);  // truncated toward zero: 10^-1
    Eval(prod);
    EXPECT_NEAR(Out(prod, 0, 2), 0.5f * -0.5f * 2.0f * 0.1f, 1e-6);

    int fader = Make(FADER);
    Set(fader, 0, 1.0f);
    Set(fader, 1, -1.0f);
    // A quarter of the way from 1 to -1: 0.75 x 1 + 0.25 x -1 = 0.5.
    Set(fader, 2, 0.25f);
    Eval(fader);
    EXPECT_FLOAT_EQ(Out(fader), 0.5f);

    int sw = Make(SWITCH);
    for (int i = 0; i < 4; i++) Set(sw, i, 0.1f * (i + 1));
    struct Row {
        float sel, want;
    } rows[] = {{-1.0f, 0.1f}, {0.0f, 0.1f}, {1.4f, 0.2f}, {1.5f, 0.3f}, {2.6f, 0.4f}, {9.0f, 0.4f}};
    for (const Row& r : rows) {
        Par(sw, 4).flags = 0;  // no clamp: the case clamps itself
        Set(sw, 4, r.sel);
        Eval(sw);
        EXPECT_FLOAT_EQ(Out(sw), r.want) << r.sel;
    }
}

TEST_F(PipeCases, AdderModes) {
    struct Row {
        int mode;
        float start, step, want;
    } rows[] = {
        {2, 0.9f, 0.5f, 1.0f},  {2, 0.1f, -0.5f, 0.0f},     // stop at 0,1 exactly
        {1, 0.9f, 0.25f, 0.15f}, {1, 0.1f, -0.25f, 0.85f},  // 0,1 cyclic
        {3, 0.9f, 0.25f, -0.85f},                           // -1,1 cyclic
        {0, 65535.5f, 1.0f, 65536.5f - 131072.0f},          // no limit wraps at 65536
    };
    // With a frame of one second the speed is also the step: in mode 3, 0.9 + 0.25 = 1.15 passes 1
    // and comes back 2 lower, at -0.85.
    g_frameDt = 1.0f;
    for (const Row& r : rows) {
        int a = Make(ADDER);
        P(a).out[0] = r.start;
        Set(a, 0, r.step);
        Set(a, 2, static_cast<float>(r.mode));
        Eval(a);
        EXPECT_NEAR(Out(a), r.want, 1e-4) << "mode " << r.mode;
    }
}

TEST_F(PipeCases, AdderArrayRampAndRotation) {
    int a = Make(ADDER, 1, 4);
    Set(a, 0, 1.0f);
    Set(a, 2, 0.0f);
    Eval(a);
    // The value is spread over the four elements by their share of the array: 0, 0.25, 0.5, 0.75.
    for (int e = 0; e < 4; e++) EXPECT_FLOAT_EQ(Out(a, e), 0.25f * e);

    int r = Make(ADDER, 6);
    Set(r, 2, 0.0f);
    // Only the last of the six components is set: a quarter turn a second about one axis, with no
    // movement.
    for (int c = 0; c < 6; c++) Par(r, 0).base[c] = c < 3 ? 0.0f : (c == 5 ? 0.25f : 0.0f);
    Par(r, 0).flags = 0;  // a 6D parameter is relative by default
    Par(r, 1).flags = 0;
    g_frameDt = 1.0f;
    Eval(r);
    EXPECT_NEAR(Out(r, 0, 5), 0.25f, 1e-6);
    // The second quarter turn is added to the first, giving half a turn.
    Eval(r);
    EXPECT_NEAR(Out(r, 0, 5), 0.5f, 1e-6);
    Set(r, 0, 0.0f);
    // The index c % 3 runs twice over the same three entries of out2. With these and the input
    // cleared, the next frame has to handle a rotation of zero.
    for (int c = 0; c < 6; c++) P(r).out2[c % 3] = 0;
    Eval(r);
    EXPECT_FLOAT_EQ(Out(r, 0, 3), 0.0f);  // zero rotation stays zero, no division
}

TEST_F(PipeCases, DelaylineRateAndStrictPeriod) {
    struct Row {
        float dt;
        int frames, writesWanted;
    } rows[] = {{0.04f, 25, 24}, {0.01f, 100, 25}};
    for (const Row& r : rows) {
        // The ring is much longer than the number of writes, so the write index does not wrap and
        // its growth counts the samples.
        int d = Make(DELAY, 1, 256);
        g_frameDt = r.dt;
        Set(d, 0, 1.0f);
        int writes = 0;
        for (int f = 0; f < r.frames; f++) {
            float before = P(d).outputs[0]->current[1];
            Eval(d);
            float after = P(d).outputs[0]->current[1];
            // At 0.01 s a frame several frames pass without a write, so the difference is often 0.
            writes += static_cast<int>(after - before);
        }
        // 1 s at 0.04 s a sample; the accumulator must pass the period, so about one less.
        EXPECT_NEAR(writes, r.writesWanted, 1) << r.dt;
    }
    // Equal to the period is not enough.
    int d = Make(DELAY, 1, 4);
    g_frameDt = 0.04f;
    P(d).outputs[0]->current[0] = 0.0f;
    // The accumulator reaches 0.04 here, equal to the period, so nothing is written; the next
    // frame brings it to 0.08 and one sample follows.
    Eval(d);
    EXPECT_FLOAT_EQ(P(d).outputs[0]->current[1], 0.0f);
    Eval(d);
    EXPECT_FLOAT_EQ(P(d).outputs[0]->current[1], 1.0f);
}

TEST_F(PipeCases, DelaylineVanishingPeriodIsBounded) {
    int d = Make(DELAY, 2, 8);
    Set(d, 1, -50.0f);  // 100^-50 would be 0 in float
    Set(d, 0, 0.5f);
    g_frameDt = 0.2f;
    Eval(d);  // returns: at most one ring a frame
    Eval(d);  // the previous input is now the same: every sample is the input
    for (int e = 0; e < 8; e++) EXPECT_FLOAT_EQ(Out(d, e, 1), 0.5f);
    // The time that could not be written out must be dropped; left in the accumulator, it would
    // grow into an ever larger backlog.
    EXPECT_LT(P(d).outputs[0]->current[0], 0.0004f + 1e-6f);
    // No int can hold this value, so the index must be brought into range before it addresses the
    // ring.
    P(d).outputs[0]->current[1] = 1e30f;  // a damaged index from a file
    Eval(d);
    EXPECT_GE(P(d).outputs[0]->current[1], 0.0f);
    EXPECT_LT(P(d).outputs[0]->current[1], 8.0f);
}

TEST_F(PipeCases, TimerOnOffAndReplay) {
    int t = Make(TIMER);
    Set(t, 1, 0.0f);  // Reset off
    Set(t, 2, 1.0f);  // On
    Set(t, 3, 3.0f);  // Off (beyond the slider, as a show may hold)
    Set(t, 0, 1.0f);  // Start
    // Without flags the values are not clamped, so the 3 s for Off stay as set.
    Par(t, 2).flags = Par(t, 3).flags = 0;
    g_frameDt = 0.5f;
    float trace[8];
    for (float& v : trace) {
        Eval(t);
        v = Out(t);
    }
    // At 0.5 s a frame the output is high for four frames, the two seconds between On at 1 s and
    // Off at 3 s.
    const float want[8] = {0, 0, 1, 1, 1, 1, 0, 0};
    for (int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(trace[i], want[i]) << i;
    EXPECT_FLOAT_EQ(Par(t, 0).base[0], 0.0f);  // stopped itself

    Set(t, 0, 1.0f);
    Set(t, 4, 1.0f);  // replay
    for (int i = 0; i < 8; i++) Eval(t);
    // The same eight frames that stopped the timer before now leave Start on.
    EXPECT_FLOAT_EQ(Par(t, 0).base[0], 1.0f);
}

TEST_F(PipeCases, FunctionTable) {
    struct Row {
        int fn, dims;
        float x, y, want0, want1;
    } rows[] = {
        {0, 1, 4.0f, 0, 2.0f, 0}, {0, 1, -1.0f, 0, 0.0f, 0}, {1, 1, 1.0f, 0, std::exp(1.0f), 0},
        {2, 1, 0.0f, 0, 0.0f, 0}, {2, 1, std::exp(2.0f), 0, 2.0f, 0}, {3, 2, -0.5f, 0.25f, 0.5f, 0.25f},
        {4, 1, 0.0f, 0, 0.0f, 0}, {4, 1, 0.5f, 0, 2.0f, 0}, {4, 2, 0.5f, 0.5f, 1.0f, 1.0f},
        {4, 3, 0.5f, 0.5f, 7.0f, 7.0f},  // 3D: untouched
        {9, 1, 0.5f, 0, 7.0f, 0},       // no such function: nothing written
    };
    for (const Row& r : rows) {
        int f = Make(FUNCTION, r.dims);
        // Seven is a result that no row computes, so finding it afterwards means that the output
        // was not written.
        P(f).out[0] = P(f).out[1] = 7.0f;
        Set(f, 2, static_cast<float>(r.fn));
        SetVec(f, 0, {r.x, r.y, 0});
        // The inverse divides by the squared length: (0.5, 0.5) has 0.5, which gives (1, 1), while
        // a single 0.5 gives 0.5 / 0.25 = 2. Square root of a negative, logarithm of 0 and inverse
        // of 0 give 0.
        Eval(f);
        EXPECT_NEAR(Out(f, 0, 0), r.want0, 1e-5) << r.fn << " " << r.x;
        if (r.dims > 1) {
            EXPECT_NEAR(Out(f, 0, 1), r.want1, 1e-5) << r.fn;
        }
    }
}

TEST_F(PipeCases, FunctionInverse6DAndPseudoRandom) {
    int f = Make(FUNCTION, 6);
    Set(f, 2, 4);
    Par(f, 0).flags = 0;
    SetVec(f, 0, {1, 0, 0, 0, 0, 0.25f});  // a quarter turn about z
    Eval(f);
    EXPECT_NEAR(Out(f, 0, 0), 0.0f, 1e-3);
    // Undoing the turn carries the shift along x over to y. Its sign depends on the direction of
    // the turn, so the size alone is checked.
    EXPECT_NEAR(std::fabs(Out(f, 0, 1)), 1.0f, 1e-3);
    EXPECT_FLOAT_EQ(Out(f, 0, 5), -0.25f);

    int r = Make(FUNCTION, 3, 4);
    Set(r, 2, 5);
    Set(r, 0, 0.3f);
    Eval(r);
    float first[12];
    for (int i = 0; i < 12; i++) first[i] = P(r).values[i];
    // Moves the shared generator on between the two frames; equal values afterwards show that the
    // pipe seeds it anew from its input.
    crt::rand();
    Eval(r);
    for (int i = 0; i < 12; i++) {
        EXPECT_FLOAT_EQ(P(r).values[i], first[i]);
        EXPECT_GE(first[i], -0.5f);
        EXPECT_LE(first[i], 0.5f);
    }
    // The seed is the input scaled and truncated: 0.3 x 32767 = 9830.1 becomes 9830.
    crt::srand(static_cast<unsigned>(static_cast<int>(0.3f * 32767.0f)));
    EXPECT_FLOAT_EQ(first[0], (crt::rand() - 16383) * (1.0f / 32767.0f));
}

TEST_F(PipeCases, StepAndTwoFader) {
    int s = Make(STEP);
    Eval(s);  // a new pipe rests at 0: the first frame steps by -1
    EXPECT_FLOAT_EQ(Out(s), -1.0f);
    Set(s, 0, 2.0f);
    Eval(s);
    // Two frames at 2 add one step in total, -1 + 1 = 0, so holding the value does not keep
    // counting.
    Eval(s);
    EXPECT_FLOAT_EQ(Out(s), 0.0f);

    int f = Make(FADER2);
    Set(f, 0, -0.75f);
    Set(f, 1, 0.0f);
    Eval(f);
    EXPECT_FLOAT_EQ(Out(f), -0.75f);
    // With the second parameter at 0 the value reaches the pipe's output but leaves the global
    // crossfade alone; at 1 it drives both.
    EXPECT_FLOAT_EQ(g_crossfade, 0.0f);
    Set(f, 1, 1.0f);
    Eval(f);
    EXPECT_FLOAT_EQ(g_crossfade, -0.75f);
}

}  // namespace
