// The ripple tank "~_HULLÁMKÁD" and the hills view "~DOMBVIL". The tank is one 128 x 128
// grid of heights obeying a damped wave equation on a torus; every tank instance drives the
// same grid and every reader (the hills view, the landscape tessellation, the "WAVESPOOL"
// pipe) sees the same heights. Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

struct EffectInstance;

constexpr int EFFECT_TYPE_RIPPLE_TANK = 17;
constexpr int EFFECT_TYPE_HILLS_VIEW = 19;

enum : int {
    TANK_GAIN = 0, TANK_DAMPING = 1, TANK_SPRING = 2, TANK_THRESHOLD = 3, TANK_UP_DOWN = 4, TANK_MODE_COLOUR = 5,
    TANK_MODE_SET = 6, TANK_WAVE_ZERO = 7, TANK_DROP_COUNT = 8, TANK_DROP_FORCE = 9, TANK_PUSH_POS = 10,
    TANK_PUSH_FORCE = 11, TANK_INPUT = 12, TANK_WHICH = 13,
};
enum : int {
    HILLS_STRENGTH = 0, HILLS_AMPLITUDE = 1, HILLS_ZOOM = 2, HILLS_ROTATION = 3, HILLS_SHIFT = 4, HILLS_VMOD = 5,
    HILLS_ADDRESS = 6, HILLS_RHW = 7, HILLS_WHICH = 8,
};

constexpr int TANK_CELLS = 128;
constexpr int TANK_AREA = TANK_CELLS * TANK_CELLS;
// Input modes of RippleTankInject.
enum : int { TANK_INJECT_ALL = 0, TANK_INJECT_BRIGHTNESS = 2, TANK_INJECT_SET = 6 };

extern float g_tankHeights[2][TANK_AREA];
extern float g_tankVelocity[TANK_AREA];
extern int32_t g_tankIndex;
extern float g_tankDropCarry;
// Step coefficients: velocity retention, spring factor, time step; and the sum of the new
// heights of the last step.
extern float g_tankKd, g_tankKs, g_tankKt, g_tankSum;

void RippleTankStep(int width, int height);
void RippleTankRow(const float* cur, float* velocity, float* next, const float* above, const float* below, int width);
BOOL RippleTankInject(int texture, float* velocities, float* heights, int w, int h, int threshold, float gain,
                      int mode);
BOOL FxHillsWorldDraw(int src, int dst, EffectInstance* instance, const float* heights, int w, int h,
                      float amplitude, int vmod);

int FxRippleTank(int mode, EffectInstance* instance);
int FxHillsWorld(int mode, EffectInstance* instance);

// Strips drawn by the last hills view and their length in vertices (for the tests).
extern int g_hillsStrips, g_hillsStripLength;
