// "KALEIDOSZKÓP": a triangle or square of the input texture, picked by a centre, a size and
// a rotation in texture space, is tiled with mirror symmetry over scratch 1 (the pattern);
// the pattern is viewed rotated and zoomed with wrap-around into scratch 0, and the view is
// cross-faded with the untouched input by the strength. Both scratch targets of the
// render-target pool are overwritten on every call; the effect keeps no state of its own
// (its two rotation phases live in the base values of "Rot.poz" and "TexRot.poz").
// Render thread only.
#pragma once

#include "runtime/types.h"

struct EffectInstance;

// Effect type number of "KALEIDOSZKÓP" and the registration positions of its parameters.
constexpr int EFFECT_TYPE_KALEIDOSCOPE = 15;
enum : int {
    KALEIDO_STRENGTH = 0,   // "EffektEro" 0..1: share of the kaleidoscope in the output
    KALEIDO_ZOOM = 1,       // "Zoom": half-width of the view in pattern units / 2
    KALEIDO_ROT_POS = 2,    // "Rot.poz": view rotation phase
    KALEIDO_ROT_SPEED = 3,  // "Rot.seb": turns per second of "Rot.poz"
    KALEIDO_TEX_ZOOM = 4,   // "TexZoom": size of the source region in texture units
    KALEIDO_TEX_ROT_POS = 5,
    KALEIDO_TEX_ROT_SPEED = 6,
    KALEIDO_TEX_CENTRE = 7,  // "TexKoords" -1..1, two components
    KALEIDO_MODE = 8,        // "Mód" 0..3: tilings "3", "6", "8", "4"
};

// Tilings of the pattern pass.
enum KaleidoMode : int { KALEIDO_MODE_3 = 0, KALEIDO_MODE_6 = 1, KALEIDO_MODE_8 = 2, KALEIDO_MODE_4 = 3 };

// Angles are radians computed as (2 x phase + 1) x KALEIDO_ANGLE_FACTOR: the factor is kept
// at 3.1415 so that stored shows look the same as they always did.
constexpr float KALEIDO_ANGLE_FACTOR = 3.1415f;

// The render function (registered for type 15). MODE_RUN advances both phases and draws;
// every other mode returns TRUE.
int FxKaleidoscope(int mode, EffectInstance* instance);

// The worker. src, dst, scratch0 and scratch1 are SurfaceIds (dst may be the back buffer);
// blend is the share of the untouched source (clamped to 0..1, NaN counts as 1); zoom the
// view half-width, phi the view angle, r the source size, theta the source angle
// (radians), (cx, cy) the source centre in texture units, mode a KaleidoMode (another value
// skips the pattern's drawing). TRUE, or FALSE for a source or scratch that is not a
// texture slot and at the first failing device call.
BOOL FxKaleidoscopeDraw(int src, int dst, int scratch0, float blend, int scratch1, float zoom, float phi, float r,
                        float theta, float cx, float cy, int mode);

// Vertical correction of the view pass per mode, so that the triangles of modes "6" and
// "8" come out regular on a square target (1 for modes outside the table).
float KaleidoViewCorrection(int mode);
