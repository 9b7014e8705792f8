// "_ZENETESZT": a view of the sound analyser drawn over a copy of the input, pixel by pixel
// into the locked output texture (R5G6B5 or A8R8G8B8; other formats are copied only): the
// history of the band levels and of their rises as coloured rows, the onset value as bars,
// an equaliser of the ten bands and the frame's waveform as a line or a circle. Drawing
// happens in a 256 x 256 space scaled to the texture. Render thread only; the analyser's
// data are written earlier in the same frame.
#pragma once

#include <cstdint>

#include "runtime/types.h"

struct EffectInstance;

constexpr int EFFECT_TYPE_SOUND_VIEW = 32;
enum : int {
    SOUNDVIEW_PIXELS = 0,   // "rajz mod" 0..2: waveform white, black, black over white
    SOUNDVIEW_CIRCLE = 1,   // "vonal/kor": waveform as a line (0) or a circle (1)
    SOUNDVIEW_XZOOM = 2,    // "xzoom": sample step 4 x value
    SOUNDVIEW_YZOOM = 3,    // "yzoom": vertical gain of every display
    SOUNDVIEW_RADIUS = 4,   // "rad": circle radius 100 x value
    SOUNDVIEW_PATTERN = 5,  // "pattern": level and rise history, onset bars
    SOUNDVIEW_EQ = 6,       // "EQ": equaliser
};

// The colour ramp of a value v: black through red, yellow and white, then round again by
// v mod 256; negative values are black. Components 0..255 as 0xRRGGBB.
uint32_t FxSoundRamp(int32_t v);

int FxSoundTest(int mode, EffectInstance* instance);
// FALSE unless src and dst have the same size and format, and when the copy, the lock or the
// unlock fails (nothing is drawn then).
BOOL FxSoundTestDraw(int src, int dst, const EffectInstance* instance);
