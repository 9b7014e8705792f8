// The sound analyser and beat tracker (see sound.h for the signal path).
#include "pipes/sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/diag/trace.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

SoundAnalysis g_sound;

namespace {

constexpr double kHalfCounter = SOUND_COUNTER_PERIOD / 2.0;  // 1152

// remainder(x - 0.5, 1) + 0.5: a value in [0, 1].
double Wrap01(double x) { return std::remainder(x - 0.5, 1.0) + 0.5; }
// The counter range: 1152 + remainder(x - 1152, 2304), a value in [0, 2304].
double WrapCounter(double x) { return kHalfCounter + std::remainder(x - kHalfCounter, SOUND_COUNTER_PERIOD); }
// States that have died away to -300 dB become 0, so that silence after sound never runs
// the filters on subnormal numbers (slow on most processors).
float Flushed(float v) { return std::fabs(v) < 1e-15f ? 0.0f : v; }
// A value that other parts write, read as `fallback` when it is not a number.
double Finite(double x, double fallback) { return std::isfinite(x) ? x : fallback; }

// Closes the current row: levels, their rise over two rows and the onset value.
void RowClose(SoundAnalysis& s) {
    const int w = s.writeRow;
    const int back = (w - 2 + SOUND_RING_ROWS) % SOUND_RING_ROWS;
    float onset = 0.0f;
    for (int j = 0; j < SOUND_LEVELS; ++j) {
        float level = std::sqrt(s.acc[j]);
        s.acc[j] = 0.0f;
        s.levelRing[w][j] = level;
        float d = level - s.levelRing[back][j];
        float flux = std::fabs(d) + d;
        s.fluxRing[w][j] = flux;
        onset += flux;
    }
    s.fluxRing[w][SOUND_FLUX_ONSET] = onset;
    s.writeRow = (w + 1) % SOUND_RING_ROWS;
}

// Display position and levels of the newest complete row (dt in seconds).
void FollowRows(SoundAnalysis& s, double dt) {
    double pos = s.displayPos + (0.1 * s.drift + 25.0) * dt;
    s.drift = static_cast<float>(std::max(0.0, 1.0 - 0.1 * dt) * s.drift);
    // Never ahead of the newest complete row, at most half the ring behind it.
    const double newest = s.writeRow - 1;
    double behind = std::max(0.0, std::remainder(newest - pos, SOUND_RING_ROWS));
    pos = newest - behind;
    pos = SOUND_RING_ROWS / 2.0 + std::remainder(pos - SOUND_RING_ROWS / 2.0, SOUND_RING_ROWS);
    s.displayPos = static_cast<float>(pos);
    int whole = static_cast<int>(std::clamp(pos, 0.0, static_cast<double>(SOUND_RING_ROWS)));
    s.displayRow = (whole + SOUND_RING_ROWS) % SOUND_RING_ROWS;

    const float* v = s.levelRing[s.displayRow];
    for (int k = 0; k < 6; ++k) s.bands[k] = 20.0f * v[k];
    s.bands[6] = 14.0f * (v[6] + v[7]);
    s.bands[7] = 20.0f * (v[8] + v[9]);
    s.low = 0.33f * (s.bands[0] + s.bands[1] + s.bands[2]);
    s.mid = 0.33f * (s.bands[3] + s.bands[4] + s.bands[5]);
    s.high = 0.5f * (s.bands[6] + s.bands[7]);
    s.volume = 2.0f * v[SOUND_LEVEL_TOTAL];
}

// The gain that brings the mean volume of the last 180 seconds to 1, times exp(2 m).
void FollowGain(SoundAnalysis& s, double dt) {
    const double volume = s.volume;
    if (s.gainTime < SOUND_GAIN_WINDOW) {
        s.gainIntegral += volume * dt;
        s.gainTime += dt;
    } else {
        // A sliding integral over the window; a step longer than the window forgets it all.
        double keep = std::max(0.0, (s.gainTime - dt) / s.gainTime);
        s.gainIntegral = keep * s.gainIntegral + volume * dt;
    }
    if (s.gainIntegral > 0.0) {
        double m = std::clamp(Finite(s.masterVolume, 0.0), -1.0, 1.0);
        // Held below 1e6 so that a trace of sound after long silence cannot overflow it.
        s.gain = static_cast<float>(std::min(std::exp(2.0 * m) / s.gainIntegral * s.gainTime, 1e6));
    }
    s.normVolume = static_cast<float>(std::clamp(static_cast<double>(s.gain) * volume - 1.0, -1.0, 1.0));
}

// One step of the beat clock and the onset detector.
void FollowBeat(SoundAnalysis& s, double dt) {
    s.phaseAcc += s.rate * dt;
    s.counter = WrapCounter(s.counter + s.rate * dt);
    s.period = std::clamp(s.period, SOUND_PERIOD_MIN, SOUND_PERIOD_MAX);

    const float onset = s.fluxRing[s.displayRow][SOUND_FLUX_ONSET];
    s.refractory = static_cast<float>(s.refractory - dt);
    s.threshold = static_cast<float>(std::max(0.0, 1.0 - 0.1 * dt) * s.threshold);
    if (s.refractory <= 0.0f && onset > 0.25f * s.threshold) {
        s.threshold = 0.9f * s.threshold + 0.1f * onset;
        s.beatFlag = 1.0f;
        s.refractory = static_cast<float>(SOUND_REFRACTORY);
        ++s.onsets;
        if (s.onsets == 1) {
            // The first onset only starts the measurement: no period yet, so the rate stays 0.
            s.lastOnset = s.clock;
            s.phaseAcc -= 1.0;
        } else {
            if (s.phaseAcc < 0.0) {
                // Early: the counter jumps to the whole beat the phase was heading for. K - P
                // is whole by construction, so rounding only removes the float error.
                s.counter = WrapCounter(std::nearbyint(s.counter - s.phaseAcc));
                s.phaseAcc = 0.0;
            } else if (s.phaseAcc >= 1.5) {
                // More than half a beat late (or after a break, beats without onsets): the
                // onset belongs to the nearest beat. Dropping whole beats keeps K - P whole.
                s.phaseAcc -= std::floor(s.phaseAcc - 0.5);
            }
            s.period = std::clamp(s.clock - s.lastOnset, SOUND_PERIOD_MIN, SOUND_PERIOD_MAX);
            s.lastOnset = s.clock;
            // P reaches 1 one period from now. With P in [0, 1.5) and the period within
            // 60..180 a minute the rate is positive and at most 2 / (1/3 s).
            s.rate = (2.0 - s.phaseAcc) / s.period;
            s.phaseAcc -= 1.0;
        }
    }

    const double offset = Finite(s.phaseOffset, 0.0);
    s.beatPhase = static_cast<float>(Wrap01(s.phaseAcc - offset));
    s.beatCounter = static_cast<float>(WrapCounter(s.counter - offset));
}

}  // namespace

void SoundReset() { g_sound = SoundAnalysis{}; }

int16_t SoundMonoSample(unsigned char left, unsigned char right) {
    // Held at the 8-bit limits: a wrapped sum would fold loud music over and flip its sign.
    int sum = static_cast<int8_t>(left) + static_cast<int8_t>(right);
    sum = std::clamp(sum, -128, 127);
    return static_cast<int16_t>(sum * 256);
}

BOOL SoundCreate() {
    g_sound.created = 1;
    return TRUE;
}

BOOL SoundInit() {
    g_sound.analyserOn = 1;
    SoundInitFilters(SOUND_FILTER_RATE, 0.001);
    return TRUE;
}

BOOL SoundNoDevice() { return TRUE; }

void SoundInitFilters(double rate, double /*step*/) {
    if (!(rate > 0.0)) return;
    for (int k = 0; k < SOUND_STAGES; ++k)
        g_sound.coef[k] = static_cast<float>(0.5 * 3.1415 * 80.0 * std::ldexp(1.0, k) / rate);
}

void SoundAnalyse(int count, const int16_t* samples) {
    if (!samples || count <= 0) return;
    SoundAnalysis& s = g_sound;
    if (s.rowFill < 0 || s.rowFill >= SOUND_ROW_SIZE) s.rowFill = 0;
    if (s.writeRow < 0 || s.writeRow >= SOUND_RING_ROWS) s.writeRow = 0;
    // Samples handed over on the frame thread belong to the frame's own time: no time has
    // passed since the frame clock's, so the drift is the write position's lead over L.
    const double rows = s.writeRow + static_cast<double>(s.rowFill) / SOUND_ROW_SIZE;
    s.drift = static_cast<float>(SOUND_RING_ROWS + std::remainder(rows - s.displayPos, SOUND_RING_ROWS));

    // Samples are taken a row piece at a time. Within a piece each stage filters the whole
    // sequence before the next stage starts: every sample enters the cascade twice, so a
    // stage sees x0, x0, x1, x1, ... and hands its remainder on in the same order.
    constexpr int kPiece = SOUND_ROW_SIZE;
    float u[2 * kPiece];
    int done = 0;
    while (done < count) {
        const int n = std::min(count - done, SOUND_ROW_SIZE - s.rowFill);
        float dc = s.dcMean;
        float total = 0.0f;
        for (int i = 0; i < n; ++i) {
            float x = samples[done + i] * (1.0f / 32768.0f);
            dc = 0.999f * dc + 0.001f * x;
            x -= dc;
            total += x * x;
            u[2 * i] = u[2 * i + 1] = x;
        }
        s.dcMean = Flushed(dc);
        s.acc[SOUND_LEVEL_TOTAL] += total / SOUND_ROW_SIZE;
        // Stage k: a and b are two one-pole low passes in a row; b is the band below
        // 80 x 2^k Hz, u - 2a + b what is left above it.
        for (int k = 0; k < SOUND_STAGES; ++k) {
            const float c = s.coef[k], keep = 1.0f - c;
            float a = s.filterState[k][0], b = s.filterState[k][1], energy = 0.0f;
            for (int m = 0; m < 2 * n; ++m) {
                a = keep * a + c * u[m];
                b = keep * b + c * a;
                energy += b * b;
                u[m] = u[m] - 2.0f * a + b;
            }
            s.filterState[k][0] = Flushed(a);
            s.filterState[k][1] = Flushed(b);
            s.acc[k] += energy / (2 * SOUND_ROW_SIZE);
        }
        float rest = 0.0f;
        for (int m = 0; m < 2 * n; ++m) rest += u[m] * u[m];
        s.acc[9] += rest / (2 * SOUND_ROW_SIZE);

        done += n;
        s.rowFill += n;
        if (s.rowFill >= SOUND_ROW_SIZE) {
            s.rowFill = 0;
            RowClose(s);
        }
    }
}

HRESULT SoundConsume(const void* data, DWORD bytes, DWORD /*unused*/) {
    if (!data) return SOUND_E_POINTER;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    DWORD count = bytes / 2;
    // The frame's buffer keeps the first 576 samples; the analysis sees them all.
    int16_t block[SOUND_SAMPLES];
    bool first = true;
    while (count > 0) {
        DWORD n = std::min<DWORD>(count, SOUND_SAMPLES);
        std::memcpy(block, p, n * sizeof(int16_t));
        if (first) {
            std::memcpy(g_sound.samples, block, n * sizeof(int16_t));
            g_sound.sampleRead = 0;
            g_sound.sampleCount = static_cast<int32_t>(n);
            first = false;
        }
        SoundAnalyse(static_cast<int>(n), block);
        p += n * sizeof(int16_t);
        count -= n;
    }
    return 0;
}

void SoundFrame() {
    SoundAnalysis& s = g_sound;
    if (!s.analyserOn) return;
    // The raw step: the analyser follows real time even while animation is frozen.
    double dt = g_frameDtRaw;
    if (!(dt > 0.0)) dt = 0.0;
    dt = std::min(dt, 3600.0);
    s.clock += dt;

    const unsigned char* left = g_waveform[0];
    const unsigned char* right = g_waveform[1];
    for (int i = 0; i < SOUND_SAMPLES; ++i)
        s.samples[i] = SoundMonoSample(left ? left[i] : 0, right ? right[i] : 0);
    s.sampleRead = 0;
    s.sampleCount = SOUND_SAMPLES;
    SoundAnalyse(SOUND_SAMPLES, s.samples);

    FollowRows(s, dt);
    FollowGain(s, dt);
    const uint32_t onsets = s.onsets;
    FollowBeat(s, dt);
    Trace("  beat counter %d phase %.2f rate %.0f a minute period %.3f s%s", static_cast<int>(s.beatCounter),
          s.beatPhase, s.rate * 60.0, s.period, s.onsets != onsets ? " onset" : "");
}
