// Tessellation of a node's smooth surfaces for the current view: curve sets (surfaces swept
// from a path curve and a cross-section) and patch sets (bicubic patches). Each surface's
// parameter square is split into quarters until a piece is small enough on screen, flat
// enough, too deep or too numerous; each piece becomes a grid of up to 16 x 16 cells in
// g_batchTris, drawn slightly larger than its span (the overhang) so that neighbours of
// different resolution overlap instead of leaving cracks. Render thread only.
#pragma once

#include <cstdint>

#include "render3d/container.h"
#include "runtime/math.h"
#include "runtime/types.h"

// The split limits in force (from the bracket's end settings, or the start-up values).
struct Tess3dLimits {
    float splitRatio;  // split while size x ratio > distance (4)
    int depthLimit;    // 10
    int pieceLimit;    // 1000, applied once deeper than 3
    // Landscape mode: its depth and piece limits and its flatness constant.
    int landDepth = 16;
    int landPieces = 4000;
    float landFlat = 0.3f;
};
// The landscape terms of the last "~3D_LANDSCAPE" (start-up: 16, 4000, 0.3), and whether its
// curve sets take the landscape variant too (patch sets always do).
extern int g_tess3dLandDepth, g_tess3dLandPieces;
extern float g_tess3dLandFlat;
extern BOOL g_tess3dLandCurves;
Tess3dLimits Tess3dCurrentLimits();

// One decision for a piece of size R at distance z with detail d (0..3), at a depth with a
// running piece count; curvature x span is the flatness term (normal mode only).
enum Tess3dDecision : int { TESS_DROP = 0, TESS_EMIT = 1, TESS_SPLIT = 2 };
int Tess3dDecide(float R, float z, int detail, int depth, int pieces, float curvatureSpan, BOOL landscape,
                 const Tess3dLimits& limits);
// Cells per direction of an emitted piece of projected size p and span s.
int Tess3dGridCells(float p, float span, float density);
int Tess3dLandscapeCells(float p, float flatness = 0.3f);  // from the 17-entry table; indices past it take 16
// Where the grid of a piece starts and how far one cell reaches in parameter space.
void Tess3dGridSpan(float p, float start, float span, int cells, float* first, float* step);

// The landscape's height source: 128 x 128 floats, null for none; displacement along the
// normal by (base + height) x amplitude.
extern const float* g_tess3dHeights;
extern float g_tess3dHeightBase, g_tess3dHeightAmplitude, g_tess3dHeightScale, g_tess3dHeightOffset;

// The node's patch set or curve set at byte `set` of the image; FALSE when the device fails.
BOOL Mesh3dRenderPatches(const Obj3dRecord* record, uint32_t set, const Xform& pose, int level);
BOOL Mesh3dRenderCurves(const Obj3dRecord* record, uint32_t set, const Xform& pose, int level);

// Pieces emitted since start-up (a running count for the trace and the tests).
extern int32_t g_tess3dPieces;
