// The grid warps "_SWIRL", "SAV" and "RIPPLE": the input redrawn through a regular grid of
// textured triangle strips whose texture coordinates are displaced. "_SWIRL" and "SAV" can
// take their waveform from the pipe array linked to "Gyures" instead of a sine. Render
// thread only.
#pragma once

#include "runtime/types.h"

struct EffectInstance;

constexpr int EFFECT_TYPE_SWIRL = 10;
constexpr int EFFECT_TYPE_WAVE_BAND = 11;
constexpr int EFFECT_TYPE_RIPPLE = 13;

enum : int {
    SWIRL_STRENGTH = 0, SWIRL_CENTRE = 1, SWIRL_ZOOM = 2, SWIRL_ROT_POS = 3, SWIRL_ROT_SPEED = 4,
    SWIRL_RESOLUTION = 5, SWIRL_MODE = 6, SWIRL_SIN_AMP = 7, SWIRL_SIN_FREQ = 8, SWIRL_SIN_PHASE = 9,
    SWIRL_SIN_SPEED = 10, SWIRL_WAVE = 11,
};
enum : int {
    WAVE_CENTRE = 0, WAVE_OMEGA = 1, WAVE_AMPLITUDE = 2, WAVE_PHASE = 3, WAVE_SPEED = 4, WAVE_RESOLUTION = 5,
    WAVE_MODE = 6, WAVE_WAVE = 7,
};

constexpr int GRID_MIN = 2, GRID_MAX = 64;
// The grid size of a "Resolution" value: 2 + 62 x value cells a side, kept within 2..64 so
// that a pipe cannot overflow the strip buffers or make a cell of no size.
int FxGridSize(float resolution);

// The waveform W(phi): sin(phi), or the 256-entry table built from the array pipe linked to
// parameter waveParam of the instance when it has more than one element.
struct FxWaveform {
    bool table;
    float values[256];
    float operator()(float phi) const;
};
void FxWaveformBuild(FxWaveform* w, const EffectInstance* instance, int waveParam);

int FxSwirl(int mode, EffectInstance* instance);
int FxWaveBand(int mode, EffectInstance* instance);
int FxRipple(int mode, EffectInstance* instance);

BOOL FxSwirlDraw(int src, int dst, float cx, float cy, float zoom, float tcx, float tcy, float theta, int nx, int ny);
BOOL FxWaveBandDraw(int src, int dst, float cx, float cy, float wx, float wy, float ax, float ay, float px, float py,
                    int nx, int ny, int mode);
BOOL FxRippleDraw(int src, int dst, int nx, int ny, float q);

// Strips drawn by the last grid warp and their length in vertices (for the tests).
extern int g_gridStrips, g_gridStripLength;
