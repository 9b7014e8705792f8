// The scene generators of the 3D bracket: "~3D_ISMETLES" draws the handed-on object or curve
// at every cell of a jittered grid that covers the view, "~3D_SZIMMETRIA" at 2..22 rotated
// poses, "~3D_LANDSCAPE" arms displacement of the next object's patches by the height source,
// "~3D_GALAXIS" draws a star field as points or additive sprites, and "~3D_SZOROS" keeps its
// settings only. Seeded poses come from the process's rand sequence, so equal seeds give
// equal scenes. Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "render3d/batches.h"
#include "runtime/math.h"
#include "runtime/types.h"

struct EffectInstance;

constexpr int FX_TYPE_3D_MULTIPLY = 34;   // "~3D_SZOROS"
constexpr int FX_TYPE_3D_LANDSCAPE = 35;  // "~3D_LANDSCAPE"
constexpr int FX_TYPE_3D_SYMMETRY = 40;   // "~3D_SZIMMETRIA"
constexpr int FX_TYPE_3D_REPEAT = 41;     // "~3D_ISMETLES"
constexpr int FX_TYPE_3D_GALAXY = 42;     // "~3D_GALAXIS"

int Fx3dMultiply(int mode, EffectInstance* instance);
int Fx3dRepeat(int mode, EffectInstance* instance);
int Fx3dSymmetry(int mode, EffectInstance* instance);
int Fx3dLandscape(int mode, EffectInstance* instance);
int Fx3dGalaxy(int mode, EffectInstance* instance);

// Symmetry: the copy directions (a, b in degrees) of counts 2..14 in one table; the pairs of
// count n start at Sym3dPairIndex(n).
constexpr int SYM3D_PAIRS = 104;
extern const int16_t kSym3dPairs[SYM3D_PAIRS][2];
int Sym3dPairIndex(int count);
// The rotation of copy k of count; FALSE for a mode that draws nothing.
BOOL Sym3dRotation(Mat3* out, int mode, int count, int k);
// Draws the handed-on object and curve at count copies of the inner pose (rows scaled by s).
BOOL Sym3dDrawCopies(const Xform& inner, float s, int count, int mode);

// Repeat grid: the index range of one axis for the view extent mn..mx, spacing s, jitter j,
// border mode (0 none, 1 from 0, 2 from 0 to 2^(8 border) - 1) and border count.
struct Rep3dRange {
    int lo, hi;
};
Rep3dRange Rep3dAxisRange(float mn, float mx, float s, float jitter, int mode, float border);
// The offset of cell (x, y, z) from the cell seed; jitter 0 puts it on the grid.
void Rep3dCellOffset(float out[3], int x, int y, int z, const float jitter[3], const float spacing[3]);
// No setting makes a frame visit more cells than this.
constexpr int REP3D_MAX_CELLS = 4096;

// Minimum, maximum, mean and variance of a 128 x 128 height source (all 0 for none).
struct Height3dStats {
    float min, max, mean, variance;
};
Height3dStats Fx3dHeightStats(const float* heights);
// The displacement scale of a height range; flatten is the "Lecsenges" switch.
float Land3dScale(float range, BOOL flatten);

// Galaxy: the pipe-fed points (at most 256), and the rebuild of the stored set in modes 1, 3
// and 4 from element 0 (seed, shape, height) and element 1 (twist, bend centre) of "poz ".
constexpr int GALAXY_PIPE_POINTS = 256;
void Galaxy3dRebuild(int mode, int count, const float e0[3], const float e1[3]);
// Draws count points under the galaxy's additive states: bright ones as sprites, drawn now,
// dim ones queued as points; colours and weights are used in turn. FALSE when a state, the
// sprites' draw or the point batch fails.
BOOL Galaxy3dDraw(const float (*points)[3], int count, const Xform& camera, const float (*colours)[3], int colourCount,
                  const float* weights, int weightCount, float oversize);
// The sprites of the last Galaxy3dDraw as it drew them: six corners each (0 1 2, then 2 1 3).
const std::vector<Tl3dTex>& Galaxy3dSprites();
