// The pipes that read the outside world: the beat phase of the sound analyser, its waveform,
// volume and bands, the manual beat taps, the keypad and the joystick.
#include <cmath>
#include <cstring>

#include "engine/param.h"
#include "engine/pipe_store.h"
#include "pipes/pipe_cases.h"
#include "pipes/pipe_inputs.h"
#include "pipes/pipe_math.h"
#include "pipes/sound.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

namespace {

// 2^e1 x 2^e2 x v with the exponents held where floats stay meaningful.
float Pow2Scale(float v, int e1, int e2) {
    auto clamp = [](int e) { return e < -150 ? -150 : e > 150 ? 150 : e; };
    return std::ldexp(std::ldexp(v, clamp(e1)), clamp(e2));
}

float* RecordVector(PipeInstance* p, int o) { return p->outputs[o] ? p->outputs[o]->current : nullptr; }

// The running level: s := a s + (1 - a) x, with a = exp(-dt exp(-3 c)).
float Level(float s, float x, float c) {
    const float a = std::exp(-g_frameDt * std::exp(-3.0f * c));
    return a * s + (1.0f - a) * x;
}

}  // namespace

// 2faktor, 3faktor: the beat counter as a phase, at 2^a x 2^b beats.
int PipeCaseBeatPhase(PipeInstance* p) {
    const float f2 = PipeUpdate(p, 0)->current[0];
    const float f3 = PipeUpdate(p, 1)->current[0];
    const int a = -SatTrunc(f3 - 1.0f + g_sound.beatDivisors[1]);
    const int b = -SatTrunc(f2 - 2.0f + g_sound.beatDivisors[0]);
    PipeOutput out(p);
    out.Fill(PipeWrap01(Pow2Scale(g_sound.beatCounter, a, b)));
    return TRUE;
}

// 2faktor, 3faktor, Phase Adjust: sets the analyser's phase offset and divisors.
int PipeCaseBeatOption(PipeInstance* p) {
    const float f2 = PipeUpdate(p, 0)->current[0];
    const float f3 = PipeUpdate(p, 1)->current[0];
    const float adjust = PipeUpdate(p, 2)->current[0];
    g_sound.phaseOffset = adjust;
    const float d2 = f2 - 2.0f, d3 = f3 - 1.0f;
    g_sound.beatDivisors[0] = d2;
    g_sound.beatDivisors[1] = d3;
    PipeOutput out(p);
    out.Fill(PipeWrap01(Pow2Scale(g_sound.beatCounter, -SatTrunc(d3), -SatTrunc(d2))));
    return TRUE;
}

// normaljon-e, norm ido, volume; OUT0 the running level. The frame's waveform spread over
// the elements.
int PipeCaseSoundWave(PipeInstance* p) {
    if (!g_sound.analyserOn) return TRUE;
    const float norm = PipeUpdate(p, 0)->current[0];
    const float normTime = PipeUpdate(p, 1)->current[0];
    const float vol = PipeUpdate(p, 2)->current[0];
    float* s = RecordVector(p, 0);
    if (!s) return TRUE;
    s[0] = Level(s[0], g_sound.gain * g_sound.volume, normTime);
    float scale = vol / 65536.0f;
    if (norm > 0.5f && s[0] > 0.0f) scale /= s[0];
    const float k = g_sound.gain * scale;
    PipeOutput out(p);
    const int count = out.Count(), dims = out.Dims();
    const int step = SOUND_SAMPLES * 256 / count;
    const int read = g_sound.sampleRead;
    for (int e = 0; e < count; e++) {
        int i = (((e * step) >> 8) + read) % SOUND_SAMPLES;
        if (i < 0) i += SOUND_SAMPLES;
        const float y = g_sound.samples[i] * k;
        float* o = out.At(e);
        const float x = static_cast<float>(e) / static_cast<float>(count) - 0.5f;
        if (dims == 1) {
            o[0] = y;
        } else if (dims == 2) {
            o[0] = x;
            o[1] = y;
        } else {
            o[0] = x;
            o[1] = e % 2 == 0 ? y : 0.0f;
            o[2] = e % 2 == 0 ? 0.0f : y;
        }
    }
    return TRUE;
}

// Csillapitas, normaljon-e, norm ido; OUT0 the running level. The smoothed volume.
int PipeCaseVolume(PipeInstance* p) {
    const float damp = PipeUpdate(p, 0)->current[0];
    const float norm = PipeUpdate(p, 1)->current[0];
    const float normTime = PipeUpdate(p, 2)->current[0];
    float* s = RecordVector(p, 0);
    if (!s) return TRUE;
    s[0] = Level(s[0], g_sound.gain * g_sound.volume, normTime);
    float v = g_sound.volume;
    if (norm > 0.5f && s[0] > 0.0f) v = v / s[0] * 0.5f;
    PipeOutput out(p);
    const float b = std::exp(-g_frameDt * PipeRate(damp));
    out.Fill((1.0f - b) * v + b * out.Data()[0]);
    return TRUE;
}

// The bands spread over the output, position j getting band (n - j) mod 8.
int PipeCaseNarrowBand(PipeInstance* p) {
    PipeOutput out(p);
    const int n = out.Size();
    float* o = out.Data();
    for (int j = 0; j < n; j++) o[j] = g_sound.gain * g_sound.bands[(n - j) % SOUND_BANDS];
    return TRUE;
}

// Csillapitas, normaljon-e, norm ido, DC kiszurese, Erosseg; OUT0 the running levels, OUT1
// the smoothed outputs of low, mid and high, which go to inline components 0..2.
int PipeCaseWideBand(PipeInstance* p) {
    const float damp = PipeUpdate(p, 0)->current[0];
    const float norm = PipeUpdate(p, 1)->current[0];
    const float normTime = PipeUpdate(p, 2)->current[0];
    const float dc = PipeUpdate(p, 3)->current[0];
    const ParamRecord* strength = PipeUpdate(p, 4);
    float* s = RecordVector(p, 0);
    float* y = RecordVector(p, 1);
    if (!s || !y) return TRUE;
    const float band[3] = {g_sound.low, g_sound.mid, g_sound.high};
    const float b = std::exp(-g_frameDt * PipeRate(damp));
    for (int k = 0; k < 3; k++) {
        s[k] = Level(s[k], g_sound.gain * band[k], normTime);
        float v = g_sound.gain * band[k];
        if (dc > 0.5f) v -= s[k];
        if (norm > 0.5f && s[k] > 0.0f) v = v / s[k] * 0.5f;
        v = 2.0f * v * strength->current[k];
        y[k] = (1.0f - b) * v + b * y[k];
        p->out[k] = y[k];
    }
    return TRUE;
}

// CHANNEL, Parameter, Factor2: beat taps, keypad or joystick.
int PipeCaseHwInput(PipeInstance* p) {
    const float channel = PipeUpdate(p, 0)->current[0];
    PipeUpdate(p, 1);  // evaluated, used by no mode
    const float f = PipeF2(PipeUpdate(p, 2)->current[0]);
    const int mode = SatRound(channel);
    float v6[6];
    switch (mode) {
        case 0: case 1: case 2: case 3: {
            const BeatTap& t = g_beatTaps[mode == 0 || mode == 2 ? BEAT_TAP_B : BEAT_TAP_A];
            const float v = f * (mode < 2 ? t.direction : t.phase);
            for (int i = 0; i < 6; i++) PipeInline(p, i) = v;
            return TRUE;
        }
        case 4: {
            auto key = [](int code) { return g_keyDown[code] ? 1.0f : 0.0f; };
            v6[0] = key(KEY_NUM3) - key(KEY_NUM1);
            v6[1] = key(KEY_NUM_MINUS) - key(KEY_NUM_PLUS);
            v6[2] = key(KEY_NUM_DOT) - key(KEY_NUM0);
            v6[3] = key(KEY_NUM2) - key(KEY_NUM8);
            v6[4] = key(KEY_NUM6) - key(KEY_NUM4);
            v6[5] = key(KEY_NUM7) - key(KEY_NUM9);
            break;
        }
        case 5:
            v6[0] = 0.0f;
            v6[1] = PipeJoyAxis(0);
            v6[2] = 0.0f;
            v6[3] = PipeJoyAxis(2);
            v6[4] = PipeJoyAxis(3);
            v6[5] = PipeJoyAxis(1);
            PipeJoySetGains(1.0f, -1.0f, -1.0f, 1.0f);
            break;
        default:
            return TRUE;
    }
    // A 6D value at the start of the output, as far as the output reaches (a short array
    // or a 1D pipe holds fewer than six values; the inline output always six).
    if (p->count > 1 && p->values) {
        PipeOutput out(p);
        const int n = out.Size() < 6 ? out.Size() : 6;
        memcpy(out.Data(), v6, sizeof(float) * n);
    } else {
        for (int i = 0; i < 6; i++) PipeInline(p, i) = v6[i];
    }
    return TRUE;
}
