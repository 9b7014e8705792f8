// The outside-world inputs of the "HW input" pipe: the two manual beat taps, the keyboard's
// key-down table and the joystick's controller values.
// Frame thread only. Tap times are integer milliseconds of the tick counter, so tap
// intervals stay exact however long the show runs.
#pragma once

#include <cstdint>

enum : int {
    BEAT_TAP_A = 0,  // key "num *"
    BEAT_TAP_B = 1,  // key "num /"
};

struct BeatTap {
    float phase;         // advanced by rate x raw step each pass
    float rate;          // per second
    uint32_t lastTick;   // tick count (ms) of the last tap
    float direction;     // +1 or -1, flips at every tap
};
extern BeatTap g_beatTaps[2];

// Key-down table by DirectInput key code: non-zero while held. The keyboard handler writes it.
extern uint8_t g_keyDown[256];

// Keypad key codes.
enum : int {
    KEY_NUM7 = 71, KEY_NUM8 = 72, KEY_NUM9 = 73, KEY_NUM_MINUS = 74, KEY_NUM4 = 75, KEY_NUM6 = 77,
    KEY_NUM_PLUS = 78, KEY_NUM1 = 79, KEY_NUM2 = 80, KEY_NUM3 = 81, KEY_NUM0 = 82, KEY_NUM_DOT = 83,
    KEY_NUM_STAR = 55, KEY_NUM_SLASH = 181,
};

// phase += rate x dtRaw for both taps (the pass does it once a frame).
void BeatTapsAdvance(float dtRaw);
// A tap at tick tickMs: the rate becomes (2 - p) / the time since the last tap, p being the
// phase when it lies in (0, 2], else 0; the phase becomes p - 1 and the direction flips.
void BeatTapPress(int tap, uint32_t tickMs);
// Back to the state at load (all zero, direction +1).
void BeatTapsReset();

// The joystick's four controller values (X, Y, Z, hat), and their gains for the next frame.
float PipeJoyAxis(int i);
void PipeJoySetGains(float g0, float g1, float g2, float g3);
