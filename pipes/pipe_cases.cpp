// The pipes that compute from their parameters alone: oscillator, filter, mixers,
// integrator, delay line and the 1D controls. State lives in parameter base values and
// output records, so it is saved with the show.
#include <cmath>
#include <cstring>

#include "engine/lines.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "pipes/pipe_cases.h"
#include "pipes/pipe_math.h"
#include "platform/crt/crt.h"
#include "runtime/math.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

namespace {

// (int)(1 - 2 x base): +1 for 0, -1 for 1.
float SignOf(const ParamRecord* r) { return static_cast<float>(SatTrunc(1.0f - 2.0f * r->base[0])); }

// The state vector of an output record for element e: its own array when it has one, else
// its current vector.
float* OutputState(PipeInstance* p, int o, int e, int dims) {
    ParamRecord* r = p->outputs[o];
    if (!r) return nullptr;
    // A record with its own array keeps one vector per element, packed dims floats apart, so
    // element 2 of a 3-component record starts at float 6. The caller's dims must therefore match
    // the layout of the record.
    if (r->count > 1 && r->data) {
        // An element past the end of the array has no state; callers test for null before they
        // touch it.
        if (e >= r->count) return nullptr;
        return static_cast<float*>(r->data) + static_cast<size_t>(e) * dims;
    }
    // Here e is ignored: every element asked for shares this one vector.
    return r->current;
}

}  // namespace

// Computes nothing and leaves the outputs alone; TRUE lets the caller carry on as after any other
// case here.
int PipeCaseNone(PipeInstance*) { return TRUE; }

// Phase, Phase2 (setting), Freq, Ampl, Kozosfreq, freqexp10, Amplexp10.
int PipeCaseSinus(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    PipeSettingsToCurrent(p, {4, 5, 6});
    ParamRecord* phase2 = PipeParam(p, 1);  // its base holds the running phase offsets
    const ParamRecord* koz = PipeParam(p, 4);
    const ParamRecord* fexp = PipeParam(p, 5);
    const ParamRecord* aexp = PipeParam(p, 6);
    const float ampF = PipeF10(aexp ? aexp->base[0] : 3.0f);
    ParamRecord* freq = nullptr;
    for (int e = 0; e < out.Count(); e++) {
        // PipeUpdate takes no element argument; the element is handed over in this global, so it
        // has to be set before the inputs are updated.
        g_paramElement = e;
        const ParamRecord* ph = PipeUpdate(p, 0);
        freq = PipeUpdate(p, 2);
        const ParamRecord* amp = PipeUpdate(p, 3);
        float* o = out.At(e);
        for (int d = 0; d < dims; d++) {
            float off = phase2 ? phase2->base[d] : 0.0f;
            // Phases count in turns, 6.283 being about 2 pi: a phase of 0.25 with no offset gives
            // sin(1.57), about 1, before the amplitude.
            o[d] = std::sin(6.283f * (ph->current[d] + off)) * amp->current[d] * ampF;
        }
    }
    // The running offsets advance once per call, after all elements are written. Inside the
    // element loop they would move once per element and the speed would depend on the element
    // count. freq still points at what the last element's update returned, and stays null if the
    // loop never ran.
    if (phase2 && freq) {
        const bool common = koz && SatTrunc(koz->base[0]) != 0;
        const float fF = PipeF10(fexp ? fexp->base[0] : 3.0f);
        for (int d = 0; d < dims; d++) {
            // With the common switch on, component 0's frequency drives every component, so their
            // offsets advance by equal amounts.
            float f = common ? freq->current[0] : freq->current[d];
            // The step is time x frequency x factor in turns: 0.02 s at 0.5 with factor 1 adds
            // 0.01. Dropping whole turns leaves the sine practically unchanged and keeps the
            // stored number small, so that small steps are not lost to float rounding.
            phase2->base[d] = PipeWrap01(phase2->base[d] + g_frameDt * f * fF);
        }
    }
    return TRUE;
}

// Bemenet, Tau, Ki:poz/neg, Ki:2factor, Ki:RC/CR; OUT0 the state.
int PipeCaseFilter(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    const ParamRecord* rcP = PipeParam(p, 4);
    const ParamRecord* sgP = PipeParam(p, 2);
    const ParamRecord* gP = PipeParam(p, 3);
    const int rc = rcP ? SatTrunc(rcP->base[0]) : 0;
    const float sign = sgP ? SignOf(sgP) : 1.0f;
    const float g = PipeF2(gP ? gP->base[0] : 3.0f);
    // The exponential makes the decay independent of the frame rate: for a steady input, two
    // frames of half the length leave the same state as one full frame, because the two factors
    // multiply to the same a.
    const float a = std::exp(-g_frameDt * PipeRate(PipeUpdate(p, 1)->current[0]));
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const ParamRecord* in = PipeUpdate(p, 0);
        float* s = OutputState(p, 0, e, dims);
        if (!s) continue;
        float* o = out.At(e);
        for (int d = 0; d < dims; d++) {
            float x = in->current[d];
            // The state moves toward the input by the share 1 - a. With a = 0.75, state 0 and
            // input 1 it becomes 0.25; the next line then gives 0.25 when rc is 0 and the
            // remainder, 0.75, otherwise, before sign and gain. The state itself is stored without
            // either.
            s[d] = a * s[d] + (1.0f - a) * x;
            o[d] = (rc == 0 ? sign * s[d] : (x - s[d]) * sign) * g;
        }
    }
    return TRUE;
}

// Value1, poz/neg1, Value2, poz/neg2, Value3+-, poz/neg3, Ki:2factor, Ki:10factor.
int PipeCaseSum(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    const ParamRecord* f2 = PipeParam(p, 6);
    const ParamRecord* f10 = PipeParam(p, 7);
    const float F = PipeF2F10(f2 ? f2->base[0] : 3.0f, f10 ? f10->base[0] : 3.0f);
    float s[3];
    for (int k = 0; k < 3; k++) {
        // The sign switches sit between the values, at parameters 1, 3 and 5, so s[k] belongs to
        // the value at parameter 2 x k.
        const ParamRecord* r = PipeParam(p, 1 + 2 * k);
        s[k] = r ? SignOf(r) : 1.0f;
    }
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const ParamRecord* v1 = PipeUpdate(p, 0);
        const ParamRecord* v2 = PipeUpdate(p, 2);
        const ParamRecord* v3 = PipeUpdate(p, 4);
        float* o = out.At(e);
        for (int d = 0; d < dims; d++)
            o[d] = (s[0] * v1->current[d] + s[2] * v3->current[d] + s[1] * v2->current[d]) * F;
    }
    return TRUE;
}

// Value1, Value2, fade.
int PipeCaseFader(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    // Read once before the loop, so one fade position serves all elements.
    const float f = PipeUpdate(p, 2)->current[0];
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const ParamRecord* v1 = PipeUpdate(p, 0);
        const ParamRecord* v2 = PipeUpdate(p, 1);
        float* o = out.At(e);
        // Fade 0 gives Value1 and 1 gives Value2; 0.25 between 2 and 10 gives 4. The fade is not
        // clamped here, so a position outside 0..1 extrapolates.
        for (int d = 0; d < dims; d++) o[d] = v2->current[d] * f + v1->current[d] * (1.0f - f);
    }
    return TRUE;
}

// Value1..Value4, switch: only the chosen input is evaluated.
int PipeCaseSwitch(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        // Adding 0.5 before truncating rounds to the nearest input: 1.6 becomes 2.1 and picks 2.
        // The clamp keeps k on the four values, whose parameter numbers are also 0..3. The choice
        // is made anew for each element.
        const int k = SatTruncClamp(PipeUpdate(p, 4)->current[0] + 0.5f, 0, 3);
        const ParamRecord* v = PipeUpdate(p, k);
        float* o = out.At(e);
        for (int d = 0; d < dims; d++) o[d] = v->current[d];
    }
    return TRUE;
}

// Value1..Value4, Factor2, Factor10: the exponents are truncated to whole numbers.
int PipeCaseProduct(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    const ParamRecord* f2 = PipeParam(p, 4);
    const ParamRecord* f10 = PipeParam(p, 5);
    // A slider at 3 means exponent 0. Truncation goes toward zero, so 4.7 gives 1 (a factor of 2)
    // and 2.5 gives 0 (a factor of 1).
    const int a = SatTruncClamp(f2 ? f2->base[0] - 3.0f : 0.0f, -200, 200);
    const int b = SatTruncClamp(f10 ? f10->base[0] - 3.0f : 0.0f, -60, 60);
    const float F = std::ldexp(1.0f, a) * std::pow(10.0f, static_cast<float>(b));
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const ParamRecord* v1 = PipeUpdate(p, 0);
        const ParamRecord* v2 = PipeUpdate(p, 1);
        const ParamRecord* v3 = PipeUpdate(p, 2);
        const ParamRecord* v4 = PipeUpdate(p, 3);
        float* o = out.At(e);
        for (int d = 0; d < dims; d++)
            o[d] = v1->current[d] * v2->current[d] * v4->current[d] * v3->current[d] * F;
    }
    return TRUE;
}

namespace {

// The values are the rounded Replaymode parameter. A mode may act differently on a position, a
// rotation length and an array element, as the three functions below show.
enum AdderMode { ADDER_NO_LIMIT = 0, ADDER_CYCLIC = 1, ADDER_STOP = 2, ADDER_SYM_CYCLIC = 3 };

// Limits one position component of the running sum. Even the mode without a limit passes through a
// wrap, at 65536, because the sum is carried from frame to frame and could otherwise grow until
// small steps vanish in rounding.
float AdderSinglePos(float x, int m) {
    switch (m) {
        case ADDER_CYCLIC: return PipeWrap01(x);
        case ADDER_SYM_CYCLIC: return PipeWrapSym(x, 1.0f);
        case ADDER_NO_LIMIT: return PipeWrapSym(x, 65536.0f);
        case ADDER_STOP: return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
        default: return x;
    }
}

// Limits the length of an accumulated rotation vector. ADDER_STOP uses the symmetric wrap here
// instead of the clamp positions get, and ADDER_SYM_CYCLIC returns the length unchanged.
float AdderSingleLen(float L, int m) {
    switch (m) {
        case ADDER_CYCLIC: return PipeWrap01(L);
        case ADDER_STOP: return PipeWrapSym(L, 1.0f);
        case ADDER_NO_LIMIT: return PipeWrapSym(L, 65536.0f);
        default: return L;
    }
}

// Array values are computed afresh from the inputs on each call and do not accumulate, so the mode
// without a limit needs no wrap and returns x as it is.
float AdderArray(float x, int m) {
    switch (m) {
        case ADDER_CYCLIC: return PipeWrap01(x);
        case ADDER_STOP: return PipeWrapSym(x, 1.0f);
        default: return x;
    }
}

}  // namespace

// Valtozas, Valt.szorzo, Replaymode, Tomb kezdet, Factor2, Factor10.
int PipeCaseAdder(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    const ParamRecord* v = PipeUpdate(p, 0);
    const ParamRecord* sz = PipeUpdate(p, 1);
    const int m = SatRound(PipeUpdate(p, 2)->current[0]);
    const ParamRecord* b = PipeUpdate(p, 3);
    const ParamRecord* f2 = PipeParam(p, 4);
    const ParamRecord* f10 = PipeParam(p, 5);
    const float F = PipeF2F10(f2 ? f2->base[0] : 3.0f, f10 ? f10->base[0] : 3.0f);
    // Components 3 to 5 of a six-component value form a rotation vector and are limited by length
    // further down, so the per-component limit stops at the third.
    const int posDims = dims < 3 ? dims : 3;
    const float dt = g_frameDt;
    // With a single element the output is its own integrator: the old o[d] is read back and the
    // change is added, scaled by the frame time. Anything that overwrites the output between calls
    // also changes the sum.
    if (out.Count() == 1) {
        float* o = out.At(0);
        for (int d = 0; d < posDims; d++)
            o[d] = AdderSinglePos(o[d] + F * sz->current[d] * v->current[d] * dt, m);
        if (dims == 6) {
            float r[3];
            for (int j = 0; j < 3; j++) r[j] = o[3 + j] + F * sz->current[3 + j] * v->current[3 + j] * dt;
            float L = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            // Rescaling to the limited length keeps the rotation axis. The zero test avoids
            // dividing by a zero length.
            for (int j = 0; j < 3; j++) o[3 + j] = L == 0.0f ? 0.0f : r[j] * AdderSingleLen(L, m) / L;
        }
        return TRUE;
    }
    const float n = static_cast<float>(out.Count());
    for (int e = 0; e < out.Count(); e++) {
        // t runs from 0 up to, but not including, 1: four elements get 0, 0.25, 0.5 and 0.75. The
        // array is a ramp starting at the Tomb kezdet value, with no frame time in it.
        const float t = static_cast<float>(e) / n;
        float* o = out.At(e);
        for (int d = 0; d < posDims; d++)
            o[d] = AdderArray((v->current[d] * sz->current[d] * t + b->current[d]) * F, m);
        if (dims == 6) {
            float r[3];
            for (int j = 0; j < 3; j++) r[j] = v->current[3 + j] * sz->current[3 + j] * t + b->current[3 + j];
            float L = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            // F scales the length before the limit is applied, while r/L supplies the direction:
            // in mode 0, a length of 2 with F = 2 comes out as 4.
            for (int j = 0; j < 3; j++) o[3 + j] = L == 0.0f ? 0.0f : r[j] * AdderArray(F * L, m) / L;
        }
    }
    return TRUE;
}

// Bemenet, Idoszorzo; OUT0 (time accumulator, next write index), OUT1 the previous input.
int PipeCaseDelayline(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    const ParamRecord* in = PipeUpdate(p, 0);
    // The lower clamp below is written as a negated >= so that NaN also becomes -1; a plain <
    // would let it through.
    float ido = PipeUpdate(p, 1)->current[0];
    // The slider runs -1..1 (0.0004 s to 4 s); a linked or loaded value beyond it would
    // make the period vanish and the loop below never end.
    if (!(ido >= -1.0f)) ido = -1.0f;
    if (ido > 1.0f) ido = 1.0f;
    float P = 0.04f * std::pow(100.0f, ido);
    if (P < DELAY_PERIOD_MIN) P = DELAY_PERIOD_MIN;
    float* acc = OutputState(p, 0, 0, 2);
    float* prev = OutputState(p, 1, 0, dims);
    if (!acc || !prev) return TRUE;
    const int count = out.Count();
    // The saved index may not fit the present element count, so it is brought back into the ring.
    // The remainder of a negative number is negative in C++: -1 with 4 elements stays -1 and
    // becomes 3 on the next line.
    int k = SatTrunc(acc[1]) % count;
    if (k < 0) k += count;
    // Time left over from earlier frames counts toward the next sample. A stored infinity or NaN
    // is dropped, or it would stay in the accumulator for good.
    const float total = (std::isfinite(acc[0]) ? acc[0] : 0.0f) + g_frameDt;
    float r = total;
    int written = 0;
    while (r > P) {
        if (written == count) {  // a whole ring this frame: the rest would only overwrite it
            r = std::fmod(r, P);
            break;
        }
        // w is the weight of the previous input and falls as the loop nears the present. With
        // total 0.1 and P = 0.04, the first sample has w = 1, the second 0.06 / 0.1 = 0.6, and
        // 0.02 s is left for the next frame.
        const float w = total > 0.0f ? r / total : 0.0f;
        float* o = out.At(k);
        for (int d = 0; d < dims; d++) o[d] = w * prev[d] + (1.0f - w) * in->current[d];
        r -= P;
        k = (k + 1) % count;
        written++;
    }
    acc[0] = r;
    // Must follow the loop, which still blends from the previous frame's input.
    for (int d = 0; d < dims; d++) prev[d] = in->current[d];
    acc[1] = static_cast<float>(k);
    return TRUE;
}

// Start, Reset, On(sec), Off(sec), replay mod; OUT0 (elapsed time, running).
int PipeCaseTimer(PipeInstance* p) {
    const ParamRecord* start = PipeUpdate(p, 0);
    const ParamRecord* reset = PipeUpdate(p, 1);
    const ParamRecord* on = PipeUpdate(p, 2);
    const ParamRecord* off = PipeUpdate(p, 3);
    const ParamRecord* replay = PipeUpdate(p, 4);
    float* st = OutputState(p, 0, 0, 2);
    if (!st) return TRUE;
    // Reset clears the time, but the running flag is taken from Start again just below. With both
    // held, the time restarts from 0 on each call and never gets beyond one frame.
    if (reset->current[0] > 0.5f) {
        st[0] = 0.0f;
        st[1] = 0.0f;
        p->out[0] = 0.0f;
    }
    st[1] = start->current[0] > 0.5f ? 1.0f : 0.0f;
    // Off is tested before On, so the output is never raised once Off is reached. With On = 2 and
    // Off = 5 it rises at about 2 s and falls at about 5 s; with On at or above Off this case
    // never raises it.
    if (st[0] >= off->current[0]) {
        st[0] = 0.0f;
        p->out[0] = 0.0f;
        // Without replay, the Start parameter's base is cleared so that the timer does not set off
        // again by itself.
        if (!(replay->current[0] >= 0.5f))
            if (ParamRecord* r = PipeParam(p, 0)) r->base[0] = 0.0f;
        return TRUE;
    }
    if (st[0] >= on->current[0]) p->out[0] = 1.0f;
    // With the running flag at 0 this adds nothing, so stopping pauses the timer and keeps the
    // elapsed time.
    st[0] += g_frameDt * st[1];
    return TRUE;
}

// Arg1, Arg2, Function (setting), Factor2, Factor10.
int PipeCaseFunction(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    const ParamRecord* f2 = PipeParam(p, 3);
    const ParamRecord* f10 = PipeParam(p, 4);
    const ParamRecord* fn = PipeParam(p, 2);
    const float F = PipeF2F10(f2 ? f2->base[0] : 3.0f, f10 ? f10->base[0] : 3.0f);
    const int n = fn ? SatRound(fn->base[0]) : 0;
    // An unknown function number returns before any element is written.
    if (n < 0 || n > 5) return TRUE;
    const ParamRecord* arg1 = PipeParam(p, 0);
    bool reseed = false;
    // True when Arg1 is fed by a live pipe with several elements, so that each element may bring
    // its own seed to the random function.
    if (arg1 && PipeIsLive(arg1->sourcePipe)) reseed = g_pipes[arg1->sourcePipe].count > 1;
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const ParamRecord* a = PipeUpdate(p, 0);
        PipeUpdate(p, 1);
        const float* x = a->current;
        float* o = out.At(e);
        switch (n) {
            case 0:
                // Zero and negative inputs give 0 instead of reaching the root, where a negative
                // would produce NaN; the logarithm below is guarded the same way.
                for (int d = 0; d < dims; d++) o[d] = x[d] > 0.0f ? std::sqrt(x[d]) * F : 0.0f;
                break;
            case 1:
                for (int d = 0; d < dims; d++) o[d] = std::exp(x[d]) * F;
                break;
            case 2:
                for (int d = 0; d < dims; d++) o[d] = x[d] > 0.0f ? std::log(x[d]) * F : 0.0f;
                break;
            case 3:
                for (int d = 0; d < dims; d++) o[d] = std::fabs(x[d]) * F;
                break;
            case 4:
                if (dims == 1) {
                    o[0] = x[0] == 0.0f ? 0.0f : F / x[0];
                } else if (dims == 2) {
                    // Divides the vector by its squared length: (3, 4) with F = 1 has q = 25 and
                    // gives (0.12, 0.16). A zero vector gives zero instead of a division by 0.
                    float q = x[0] * x[0] + x[1] * x[1];
                    o[0] = q == 0.0f ? 0.0f : x[0] * F / q;
                    o[1] = q == 0.0f ? 0.0f : x[1] * F / q;
                } else if (dims == 6) {
                    Mat3 M;
                    Mat3FromRotVec(&M, RotVec{x[3], x[4], x[5]});
                    const float* m = M.m;
                    const float pos[3] = {x[0], x[1], x[2]}, rot[3] = {x[3], x[4], x[5]};
                    o[0] = pos[0] * m[0] + pos[1] * m[3] + pos[2] * m[6];
                    o[1] = pos[0] * m[1] + pos[1] * m[4] + pos[2] * m[7];
                    o[2] = pos[0] * m[2] + pos[1] * m[5] + pos[2] * m[8];
                    for (int j = 0; j < 3; j++) o[3 + j] = -rot[j];
                }
                break;
            case 5:
                // Seeding on every call makes an unchanged input repeat the same values each
                // frame. With a single seed only element 0 seeds and the others continue its
                // sequence; reseeding them all from one value would make them identical.
                if (e == 0 || reseed) crt::srand(static_cast<unsigned>(SatTrunc(x[0] * 32767.0f)));
                for (int d = 0; d < dims; d++)
                    o[d] = static_cast<float>(crt::rand() - 16383) * (1.0f / 32767.0f);
                break;
        }
    }
    return TRUE;
}

// Step: rests at 1; 2 or 0 steps the output by +1 or -1 once.
int PipeCaseStep(PipeInstance* p) {
    const ParamRecord* step = PipeUpdate(p, 0);
    p->out[0] = p->out[0] + step->current[0] - 1.0f;
    // Back to rest, so that a step counts once; a 2 left in place would add 1 again on each call.
    if (ParamRecord* r = PipeParam(p, 0)) r->base[0] = 1.0f;
    return TRUE;
}

// Pip2Fader, Activate.
int PipeCase2Fader(PipeInstance* p) {
    const float v = PipeUpdate(p, 0)->current[0];
    const float act = PipeUpdate(p, 1)->current[0];
    p->out[0] = v;
    // g_crossfade is shared with the rest of the program, so it is written only while Activate is
    // above 0.5; the pipe's own output follows the fader either way.
    if (act > 0.5f) g_crossfade = v;
    return TRUE;
}
