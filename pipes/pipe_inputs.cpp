// Beat taps, the key-down table and joystick 0's controller values.
#include "pipes/pipe_inputs.h"

#include "device/input.h"

BeatTap g_beatTaps[2] = {{0, 0, 0, 1.0f}, {0, 0, 0, 1.0f}};
uint8_t g_keyDown[256] = {};

void BeatTapsAdvance(float dtRaw) {
    // The negated test also turns away NaN, which would otherwise stay in both phases until the
    // next tap.
    if (!(dtRaw > 0.0f)) return;  // -1 before the first frame
    for (BeatTap& t : g_beatTaps) t.phase += t.rate * dtRaw;
}

void BeatTapPress(int tap, uint32_t tickMs) {
    if (tap != BEAT_TAP_A && tap != BEAT_TAP_B) return;
    BeatTap& t = g_beatTaps[tap];
    float p = t.phase > 0.0f && t.phase <= 2.0f ? t.phase : 0.0f;
    uint32_t ms = tickMs - t.lastTick;  // wraps correctly across the counter's overflow
    // With p = 0.5 and 500 ms since the last tap, the rate becomes 3 per second and the phase
    // -0.5, so a next tap after the same interval finds the phase at 1. A second tap in the same
    // millisecond keeps the old rate, avoiding a division by zero.
    if (ms > 0) t.rate = (2.0f - p) / (static_cast<float>(ms) * 0.001f);
    t.lastTick = tickMs;
    t.phase = p - 1.0f;
    t.direction = t.direction > 0.0f ? -1.0f : 1.0f;
}

void BeatTapsReset() {
    for (BeatTap& t : g_beatTaps) t = {0, 0, 0, 1.0f};
}

float PipeJoyAxis(int i) { return i >= 0 && i < 4 ? g_joyAxes[i] : 0.0f; }

void PipeJoySetGains(float g0, float g1, float g2, float g3) {
    g_joyGain[0] = g0;
    g_joyGain[1] = g1;
    g_joyGain[2] = g2;
    g_joyGain[3] = g3;
}
