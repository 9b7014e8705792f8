// The sound analyser and beat tracker. Every frame the host's two waveform channels become
// band levels, a volume with an automatic long-term gain, and a beat: a flag at each onset,
// a phase within the beat and a beat counter that runs from 0 to 2304.
//
// Signal path: a DC blocker, a cascade of nine two-pole band splitters (80 x 2^k Hz at a
// nominal 22050 Hz, each sample fed twice), root-mean-square levels of 884-sample rows kept
// in 400-row rings, the rectified level rise over two rows as onset value, an adaptive
// onset threshold with a 0.9 s refractory time, and a beat clock whose period stays
// between 60 and 180 beats a minute.
//
// Everything runs on the frame thread. Time inside the analyser is its own clock in double
// seconds, advanced by the frame clock's raw step (g_frameDtRaw), so periods stay exact
// after days of running.
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr int SOUND_SAMPLES = 576;         // samples a frame, per channel
constexpr int SOUND_ROW_SIZE = 22100 / 25;  // samples a level row: 884
constexpr int SOUND_RING_ROWS = 400;
constexpr int SOUND_STAGES = 9;             // band splitters
constexpr int SOUND_LEVELS = 11;            // ring columns: 10 bands and the total
constexpr int SOUND_LEVEL_TOTAL = 10;       // the total's column
constexpr int SOUND_FLUX_ONSET = 11;        // the flux ring's onset column
constexpr int SOUND_BANDS = 8;
constexpr int SOUND_COUNTER_PERIOD = 2304;  // 9 x 256
constexpr double SOUND_FILTER_RATE = 22050.0;
constexpr double SOUND_PERIOD_MIN = 60.0 / 180.0;  // seconds a beat at 180 a minute
constexpr double SOUND_PERIOD_MAX = 60.0 / 60.0;   // seconds a beat at 60 a minute
constexpr double SOUND_REFRACTORY = 0.9;           // seconds after an onset in which none counts
constexpr double SOUND_GAIN_WINDOW = 180.0;        // seconds of volume behind the gain

struct SoundAnalysis {
    // Outputs, written by SoundFrame.
    float bands[SOUND_BANDS];  // 0..5: 20 x level 0..5; 6: 14 x (level 6 + 7); 7: 20 x (level 8 + 9)
    float low, mid, high;      // 0.33 x (bands 0..2), 0.33 x (bands 3..5), 0.5 x (bands 6, 7)
    float volume;              // 2 x the total level
    float normVolume;          // gain x volume - 1, in [-1, 1] ("Volume Level")
    float gain = 1.0f;         // exp(2 x masterVolume) / the mean volume; 1 until sound arrives
    float beatPhase;           // wrap01(P - phaseOffset), in [0, 1]
    float beatCounter;         // K - phaseOffset wrapped into [0, 2304]
    float beatFlag;            // 1 from the first onset on; nothing clears it

    // Written by others.
    float phaseOffset;      // "BeatOption" (Phase Adjust), in beats; applied from the next frame
    float beatDivisors[2];  // "BeatOption": the 2-factor and 3-factor exponents
    float masterVolume;     // the "MASTERvolume" fader, -1..1 (0: no extra gain)

    // This frame's mono samples ("SOUND WAVE", the analyser view).
    int16_t samples[SOUND_SAMPLES];
    int32_t sampleRead;   // read index, 0
    int32_t sampleCount;  // valid samples, 576 after a frame

    // Rings, one row per 884 samples. Columns 0..9 the bands, 10 the total.
    float levelRing[SOUND_RING_ROWS][SOUND_LEVELS];  // root-mean-square levels
    // |d| + d for d = level - level two rows earlier; column 11 their sum, the onset value.
    float fluxRing[SOUND_RING_ROWS][SOUND_LEVELS + 1];

    float displayPos;    // L: the row position shown, in [0, 400]
    int32_t displayRow;  // (int(L) + 400) mod 400, always 0..399
    float drift;         // D: the position drift that advances L
    int32_t writeRow;    // W: the next row to be written, 0..399
    int32_t rowFill;     // s: samples in the current row, 0..883

    // Filters.
    float dcMean;
    float filterState[SOUND_STAGES][2];
    float coef[SOUND_STAGES];
    float acc[SOUND_LEVELS];  // the current row's energies

    // Beat clock. K - P is always a whole number, so the counter's fraction is the phase.
    double phaseAcc;  // P, in beats; 1 at the expected next onset
    double counter;   // K, in [0, 2304]
    double rate;      // R, beats a second: 0 until the second onset, then above 0, at most 6
    double period;    // T, seconds between the last two onsets, within 1/3..1
    float threshold;  // H, the adaptive onset threshold
    float refractory; // F, seconds left before an onset may count again
    double clock;     // the analyser's time in seconds (sum of the frame steps)
    double lastOnset; // clock at the last onset
    uint32_t onsets;  // onsets counted since the start

    // Gain window: accumulated time (up to 180 s) and accumulated volume x time.
    double gainTime;
    double gainIntegral;

    int32_t created;     // SoundCreate ran
    int32_t analyserOn;  // SoundInit ran: "SOUND WAVE" and the analyser view read the outputs
};

extern SoundAnalysis g_sound;

// Start-up steps; both return TRUE. SoundInit switches the analyser on and sets the filters.
BOOL SoundCreate();
BOOL SoundInit();
// Start-up's call when sound analysis is off or failed: does nothing.
BOOL SoundNoDevice();
// Computes the band splitters' coefficients for a sample rate (the step is not used).
void SoundInitFilters(double rate, double step);
// One frame: the host's waveform behind g_waveform (silence when unset) with the frame
// clock's raw step g_frameDtRaw.
void SoundFrame();
// Feeds `count` mono samples through the filters into the rings.
void SoundAnalyse(int count, const int16_t* samples);
// A captured block of 16-bit samples: the first 576 become the frame's samples, all are
// analysed. Returns 0, or 0x80004003 for a null pointer. Nothing calls it yet.
HRESULT SoundConsume(const void* data, DWORD bytes, DWORD unused);
constexpr HRESULT SOUND_E_POINTER = static_cast<HRESULT>(0x80004003u);

// Two host bytes (signed 8-bit samples stored as unsigned) as one 16-bit mono sample:
// their sum, held at the 8-bit limits, in the high byte.
int16_t SoundMonoSample(unsigned char left, unsigned char right);
// Back to the state at load: every value 0, gain 1, analyser off (tests).
void SoundReset();
