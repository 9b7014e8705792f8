// "COMPLEX": the input redrawn through a regular grid of vertical triangle strips whose
// texture coordinates come from a complex function of the grid position (an alternating sum
// of logarithms or a sum of reciprocals around one to six centres, or a Julia iteration),
// with two sine waves of the function added, scaled, turned and shifted in texture space and
// blended with the undistorted grid by the strength. In the logarithmic mode two extra
// columns one pixel either side of each centre keep the branch cut inside a column two
// pixels wide. The function's values at the vertices of the last few grids are kept from frame
// to frame while the grid and the centres stay (the waves move every frame, the function
// seldom). The per-call values and the strip buffer are single copies. Render thread only.
#pragma once

#include "effects2d/fx_device.h"
#include "runtime/types.h"

struct EffectInstance;

constexpr int EFFECT_TYPE_COMPLEX = 14;
enum : int {
    COMPLEX_STRENGTH = 0,     // "Ero": e = value^3
    COMPLEX_SCALE = 1,        // "KepSz": grid scale exp(3 x value)
    COMPLEX_SHIFT = 2,        // "KepTol": grid shift
    COMPLEX_TEX_ZOOM = 3,     // "TexZoom": texture scale exp(3 x value - 0.3)
    COMPLEX_TEX_ROT = 4,      // "Texforg": texture turn, value x 6.283 radians
    COMPLEX_TEX_SHIFT = 5,    // "TextTol"
    COMPLEX_ADDRESS = 6,      // "TAddres" 0..3: wrap, mirror, clamp, border
    COMPLEX_RESOLUTION = 7,   // "Resolution" 0..4: N = 32, 45, 64, 90, 128
    COMPLEX_SIN1_AMP = 8,     // "sin1 mat"
    COMPLEX_SIN2_AMP = 9,     // "sin2 mat"
    COMPLEX_SIN_FREQ = 10,    // "sin frekik"
    COMPLEX_SIN_PHASE = 11,   // "sin fazisok": moves on by "fazis tolas" every frame
    COMPLEX_PHASE_SPEED = 12, // "fazis tolas"
    COMPLEX_MODE = 13,        // "Mod" 0..2: logarithmic, reciprocal, Julia set
    COMPLEX_COUNT = 14,       // "Db" 0..5: centres (or Julia iterations) = value + 1
    COMPLEX_CENTRE = 15,      // "Centerpoz": the centres' placement, or an array pipe of them
    COMPLEX_RING = 16,        // "Gyures": not read
};
enum ComplexMode : int { COMPLEX_LOG = 0, COMPLEX_RECIPROCAL = 1, COMPLEX_JULIA = 2 };

constexpr int COMPLEX_GRID_MIN = 32, COMPLEX_GRID_MAX = 128;
constexpr int COMPLEX_CENTRES_MAX = 6;
constexpr int COMPLEX_COLUMN_RECORD = COMPLEX_GRID_MAX + 1 + 4 * COMPLEX_CENTRES_MAX;

// The grid size of a "Resolution" value: the integer part of 2^(0.5 x value + 5), the value
// held to its option range 0..4 so that a pipe cannot overrun the strip buffer.
int FxComplexGridSize(float resolution);

// The values of one call, computed once from the parameters.
struct FxComplexCall {
    int n;                     // grid size
    float e;                   // strength
    float s, tx, ty;           // grid scale and shift
    float f1, f2, ph1, ph2;    // wave frequencies and phases (radians)
    float a1x, a1y, a2x, a2y;  // wave vectors
    float rx, ry, qx, qy;      // texture factor (complex) and shift
    int mode, m;               // ComplexMode and the centre count (or iterations)
    float cx[COMPLEX_CENTRES_MAX], cy[COMPLEX_CENTRES_MAX];
    float ta;                  // texel offset
    float dx, dy, du, dv;      // grid steps in pixels and in grid units
    float centreU[16];         // logarithmic mode: the grid u of each centre, unused -1e6
    // The column being placed: grid u, pixel x and the column counter.
    float u, x;
    int column;
    // Whether the last call took the function's values from an earlier frame (for the tests).
    bool kept;
    // Every column of the last call by pixel x, in drawing order (for the tests).
    int columns;
    float columnX[COMPLEX_COLUMN_RECORD];
};
extern FxComplexCall g_complex;
// Whether a frame reuses the function's values of an earlier one where the grid and the
// centres are the same (false: every frame computes them; for the tests).
extern bool g_complexKeepFunction;
extern TlVertex g_complexStrip[2 * COMPLEX_GRID_MAX + 2];

int FxComplex(int mode, EffectInstance* instance);
// Computes the per-call values, sets up the pass and draws every column; FALSE when the
// target cannot be set or the scene cannot begin or end.
BOOL FxComplexDraw(int src, int dst, EffectInstance* instance);
