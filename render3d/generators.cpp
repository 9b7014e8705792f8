// The scene generators: the repeat grid, the symmetry, the landscape switch, the galaxy and
// the multiplier's placeholder.
#include "render3d/generators.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "engine/render_targets.h"
#include "platform/crt/crt.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/camera.h"
#include "render3d/effects3d.h"
#include "render3d/ifs.h"
#include "render3d/mesh.h"
#include "render3d/navigation.h"
#include "render3d/objects.h"
#include "render3d/tessellate.h"
#include "runtime/errors.h"
#include "runtime/saturate.h"

namespace {

// Null parameters and non-finite values become 0, so the exponentials and divisions below start
// from finite numbers.
float Value(const EffectInstance* e, int i, int k = 0) {
    const ParamRecord* p = e->params[i];
    const float v = p ? p->current[k] : 0.0f;
    return std::isfinite(v) ? v : 0.0f;
}

// The result is inner followed by outer, built in a local so that out may alias an input.
void Compose(Xform* out, const Xform& inner, const Xform& outer) {
    Xform r;
    Mat3Mul(&r.rot, inner.rot, outer.rot);
    Mat3MulVec(r.t, inner.t, outer.rot);
    for (int i = 0; i < 3; ++i) r.t[i] += outer.t[i];
    *out = r;
}

// Elements of the array pipe linked to parameter i; 1 when it is unlinked or no array.
int ArrayCount(const EffectInstance* e, int i) {
    const ParamRecord* p = e->params[i];
    if (!p || p->sourcePipe < 0 || p->sourcePipe >= PIPE_TABLE_SIZE) return 1;
    const PipeInstance& P = g_pipes[p->sourcePipe];
    // The result is at least 1, so loops over the elements run once for an unlinked parameter and
    // read its own value.
    return P.type >= 0 && P.values && P.count > 1 ? P.count : 1;
}

// Both ends are reachable: a rand of 32767 gives exactly 1, which Galaxy3dRebuild turns into a
// non-finite radius.
float Unit() { return float(crt::rand()) / 32767.0f; }

}  // namespace

// ---- "~3D_SZOROS" ----

int Fx3dMultiply(int, EffectInstance*) { return TRUE; }

// ---- "~3D_SZIMMETRIA" ----

const int16_t kSym3dPairs[SYM3D_PAIRS][2] = {
    {-90, 0}, {90, 0},
    {-120, 0}, {0, 0}, {120, 0},
    {-90, 33}, {90, 33}, {-180, -33}, {0, -33},
    {-120, 0}, {0, 0}, {120, 0}, {0, 90}, {0, -90},
    {-90, 0}, {0, 0}, {90, 0}, {180, 0}, {0, 90}, {0, -90},
    {-120, 40}, {0, 40}, {120, 40}, {-60, -25}, {60, -25}, {180, -25}, {0, -90},
    {-90, 35}, {0, 35}, {90, 35}, {180, 35}, {-45, -35}, {45, -35}, {135, -35}, {225, -35},
    {-90, 40}, {0, 40}, {90, 40}, {180, 40}, {-45, -25}, {45, -25}, {135, -25}, {225, -25}, {0, -90},
    {0, 90}, {-90, 30}, {0, 30}, {90, 30}, {180, 30}, {-45, -30}, {45, -30}, {135, -30}, {225, -30}, {0, -90},
    {-160, -60}, {-40, -60}, {80, -60}, {-144, 0}, {-72, 0}, {0, 0}, {72, 0}, {144, 0}, {-80, 60}, {40, 60},
    {160, 60},
    {0, 90}, {-144, 25}, {-72, 25}, {0, 25}, {72, 25}, {144, 25}, {-108, -25}, {-36, -25}, {36, -25}, {108, -25},
    {180, -25}, {0, -90},
    {-100, -55}, {-10, -55}, {80, -55}, {170, -55}, {-144, 0}, {-72, 0}, {0, 0}, {72, 0}, {144, 0}, {-80, 55},
    {10, 55}, {100, 55}, {190, 55},
    {0, 90}, {-180, 30}, {-120, 14}, {-60, 30}, {0, 14}, {60, 30}, {120, 14}, {-120, -30}, {-60, -14}, {0, -30},
    {60, -14}, {120, -30}, {180, -14}, {0, -90},
};

// The table stores the sets for 2, 3, 4 and more copies back to back, so the set for n starts
// after 2 + ... + (n - 1) pairs: n = 2 gives 0, n = 3 gives 2, n = 4 gives 5.
int Sym3dPairIndex(int n) { return n * (n - 1) / 2 - 1; }

// Mode 0 spaces the copies evenly about the x axis and mode 1 spreads them over directions.
// Another mode returns FALSE, which ends the loop in Sym3dDrawCopies without counting as an error.
BOOL Sym3dRotation(Mat3* out, int mode, int count, int k) {
    if (mode == 0) {
        // For count 4, copy 1 is turned by a quarter turn and copy 0 stays in place.
        const float a = float(k) * MATH_TURN / float(count);
        const float c = std::cos(a), s = std::sin(a);
        *out = Mat3{{1, 0, 0, 0, c, s, 0, -s, c}};
        return TRUE;
    }
    if (mode != 1) return FALSE;
    // The table ends at 14 copies; beyond that the directions are pseudo-random.
    if (count >= 15) {
        // The seed depends on k alone, so a copy keeps its orientation from frame to frame and
        // when the count changes: k = 0 seeds with 0, k = 1 with 3604.
        crt::srand(unsigned(SatTrunc(float(k) * 0.11f * 32767)));
        const float a = float(crt::rand()) * MATH_TURN / 32767;
        const float b = float(crt::rand()) * MATH_TURN / 32767;
        const float c = float(crt::rand()) * MATH_TURN / 32767;
        // Mat3FromAngles takes turns.
        Mat3FromAngles(out, a / MATH_TURN, b / MATH_TURN, c / MATH_TURN);
        return TRUE;
    }
    // Needs count from 2 to 14 and k below count. Count 3 with k = 1 reads entry 3, the pair {0,
    // 0}, which leaves that copy unturned.
    const int16_t* p = kSym3dPairs[Sym3dPairIndex(count) + k];
    const float a = float(p[0]) * MATH_TURN / 360, b = float(p[1]) * MATH_TURN / 360;
    const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const Mat3 ry{{cb, 0, -sb, 0, 1, 0, sb, 0, cb}};
    const Mat3 rx{{1, 0, 0, 0, ca, sa, 0, -sa, ca}};
    // The turn about y comes first and the turn about x second; swapping them would move the
    // copies whose two angles are both non-zero.
    Mat3Mul(out, ry, rx);
    return TRUE;
}

// Places each copy by applying the inner pose and then the symmetry rotation. The translation is
// rotated as well, so an object moved off the origin is repeated around it instead of spinning in
// place. The loop stops at the first failed draw.
BOOL Sym3dDrawCopies(const Xform& inner, float s, int count, int mode) {
    BOOL ok = TRUE;
    Mat3 R;
    // A tree takes its leaves from an object handed on to it, and each run of it uses the
    // object up: every copy gets it back.
    const int treeLeaves = g_obj3dHandOn;
    for (int k = 0; ok && k < count && Sym3dRotation(&R, mode, count, k); ++k) {
        Xform pose;
        Mat3Mul(&pose.rot, inner.rot, R);
        Mat3MulVec(pose.t, inner.t, R);
        // A handed-on fractal replaces the direct drawing of the object and curve.
        if (g_ifs3dHandOn) {
            g_obj3dHandOn = treeLeaves;
            ok = Fx3dIfsDraw(1, pose, s, k == 0);
            continue;
        }
        if (g_obj3dHandOn) ok = Fx3dDrawObject(1, pose, s, k == 0);
        // The object and the curve may both be handed on, and then each copy draws both at the
        // same pose.
        if (ok && g_curve3dHandOn) ok = Fx3dDrawCurve(1, pose, s, g_curve3dContext, k == 0);
    }
    return ok;
}

namespace {
// These values index e->params in order, with the closing name as the count to check.
enum SymParam { S_POS = 0, S_POSE, S_POS_EXP, S_SIZE, S_COUNT, S_MODE, S_PASS, SYM_PARAMS };
}

int Fx3dSymmetry(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    if (!Fx3dHasParams(e, SYM_PARAMS)) return FALSE;
    if (!Bracket3dHasTarget() || Nav3dHides(e)) return TRUE;  // hidden: the hand-on words stay set
    if (!D3DBeginScene()) return FALSE;
    ParamUpdate(e->params[S_POSE]);
    // Here a size of 1 means 10 times, without the factor 3 that the object's and galaxy's sizes
    // have.
    float s = std::pow(10.0f, Value(e, S_SIZE));
    if (!std::isfinite(s)) s = 0;
    Xform inner, unusedCamera;
    // The camera-space result is dropped because draw mode 1 combines the copy's pose with the
    // object's own camera pose, which already contains the view. Using it would apply the view
    // twice.
    Fx3dPoseXform(e, S_POS, S_POSE, S_POS_EXP, s, &inner, &unusedCamera);
    Nav3dPublish(e, inner.t, S_POS, S_POSE, S_POS_EXP);
    // The parameter counts copies beyond two: 0 gives 2, and 20 or more gives 22.
    const int count = SatTruncClamp(Value(e, S_COUNT) + 2, 2, 22);
    const int symMode = SatTrunc(Value(e, S_MODE));
    // A non-zero pass value draws nothing, yet the hand-on words below are still cleared.
    const BOOL draw = SatTrunc(Value(e, S_PASS)) == 0;
    BOOL ok = draw ? Sym3dDrawCopies(inner, s, count, symMode) : TRUE;
    if (g_ifs3dHandOn)
        g_ifs3dHandOn = 0;  // the fractal went; an object or curve handed on before it waits
    else
        g_obj3dHandOn = g_curve3dHandOn = 0;
    // With ok last, the flushes are attempted even when a copy failed to draw.
    ok = Batch3dFlush(&g_batchPoints) && Batch3dFlush(&g_batchLines) && Batch3dFlush(&g_batchTris) && ok;
    return D3DEndScene() && ok;
}

// ---- "~3D_ISMETLES" ----

Rep3dRange Rep3dAxisRange(float mn, float mx, float s, float j, int mode, float border) {
    // Held well inside int so that a loop over the range can never overflow.
    constexpr int kLimit = 1 << 24;
    // Widened by half a cell plus the jitter on both sides, so that copies reaching into the view
    // from just outside are kept. With mn = -25, mx = 35, s = 10 and j = 0 the range is -3 to 4.
    Rep3dRange r{SatTruncClamp(mn / s - 0.5f - j, -kLimit, kLimit), SatTruncClamp(mx / s + j + 0.5f, -kLimit, kLimit)};
    // Modes 1 and 2 start the grid at cell 0. If the view lies wholly on the negative side, hi
    // stays below lo and the axis is empty.
    if ((mode == 1 || mode == 2) && float(r.lo) < 0.5f) r.lo = 0;
    if (mode == 2) {
        // The border grows exponentially: 0 leaves cell 0 alone, 0.25 gives B = 3 and so cells 0
        // to 3, and 1 gives B = 255.
        const float B = std::exp2(8 * border) - 1;
        if (float(r.hi) > B + 0.5f) r.hi = SatTrunc(B + 0.5f);
    }
    return r;
}

// Derives the jitter from the cell's indices, so a cell gets the same offset every frame however
// the visible range shifts. Unsigned arithmetic lets negative indices wrap in a defined way.
void Rep3dCellOffset(float out[3], int x, int y, int z, const float j[3], const float s[3]) {
    const uint32_t seed = 914489u * uint32_t(x) + 92367u * uint32_t(y) + 71425u * uint32_t(z);
    crt::srand(seed);
    // Reseeding twice from rand's own output scatters the seeds of neighbouring cells, which
    // differ by fixed steps.
    crt::srand(unsigned(crt::rand()));
    crt::srand(unsigned(crt::rand()));
    const int index[3] = {x, y, z};
    // With spacing 10 and jitter 1, cell 2 lands between 15 and 25; jitter 0 puts it exactly at
    // 20.
    for (int i = 0; i < 3; ++i) out[i] = ((Unit() - 0.5f) * j[i] + float(index[i])) * s[i];
}

namespace {
enum RepParam { R_DENSITY = 0, R_CELL_EXP, R_BORDER_MODE, R_BORDER, R_JITTER, R_DIMS, R_POS, R_POSE, R_POS_EXP, REP_PARAMS };

// The inverse of a rigid pose.
void Invert(Xform* out, const Xform& x) {
    // A transpose undoes a rotation only when it carries no scale, so Fx3dRepeat builds its grid
    // pose without one. The translation is then negated in the turned frame.
    Xform r;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) r.rot.m[3 * i + k] = x.rot.m[3 * k + i];
    float t[3];
    Mat3MulVec(t, x.t, r.rot);
    for (int i = 0; i < 3; ++i) r.t[i] = -t[i];
    *out = r;
}
}  // namespace

// Finds the box that the view covers in the grid's own frame, turns it into a cell range per axis,
// and draws the handed-on object and curve in each cell visited. Working from the view bounds
// keeps an endless grid finite.
int Fx3dRepeat(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    if (!Fx3dHasParams(e, REP_PARAMS)) return FALSE;
    if (!Bracket3dHasTarget()) return TRUE;
    if (!D3DBeginScene()) return FALSE;
    ParamUpdate(e->params[R_POSE]);
    Xform G;
    // The grid's exponent is "poz exp" - 3 + ln 10: positions step 10 times further.
    const ParamRecord* q = e->params[R_POSE];
    const Pose p{{q->current[0], q->current[1], q->current[2]}, {q->current[3], q->current[4], q->current[5]}};
    const RotVec r2{e->state[0].f, e->state[1].f, e->state[2].f};
    XformBuild(&G, e->params[R_POS]->base, p, q->scale, q->base, r2, Value(e, R_POS_EXP) - 3 + 2.30259f);
    Nav3dPublish(e, G.t, R_POS, R_POSE, R_POS_EXP);
    const CameraBlock& cam = g_camera;
    const float far = cam.farZ;
    const float cell = std::exp2(Value(e, R_CELL_EXP) - 3);
    float s[3], jitter[3];
    // The spacing follows the far distance. With far = 1000 and cell = 1, density 1 gives about
    // 100, while density 0 gives 100000, as the added 0.001 prevents a division by zero.
    for (int i = 0; i < 3; ++i) {
        // While steered and hidden, one copy fills the view.
        s[i] = far / (10 * cell) / ((Nav3dHides(e) ? 0 : Value(e, R_DENSITY, i)) + 0.001f);
        jitter[i] = Value(e, R_JITTER, i);
    }
    // The view box: the eye and the far plane's corners in the grid's frame.
    Xform toGrid, invG;
    // Camera space is taken to the world by the camera's pose and from there into the grid by the
    // inverse of G.
    Invert(&invG, G);
    Compose(&toGrid, g_bracket3dScene.cameraPose, invG);
    float mn[3], mx[3];
    // Point 0 is the eye, points 1 to 4 the far corners, with the two bits of c - 1 choosing right
    // and bottom. The visible volume is the hull of these five points, so their bounds enclose it.
    // With no focal length the box shrinks to the eye.
    for (int c = 0; c < 5; ++c) {
        float v[3] = {0, 0, 0};
        if (c > 0 && cam.focalNum != 0) {
            const float u = float((c - 1) & 1), w = float((c - 1) >> 1);
            // Runs the projection backwards: the pixel's distance from the centre, times depth,
            // over the focal length.
            v[0] = (cam.width * u - cam.centreX) * cam.focalDen * far / cam.focalNum;
            v[1] = (cam.height * w - cam.centreY) * cam.focalDen * far / cam.focalNum;
            v[2] = far;
        }
        float g[3];
        XformApply(g, toGrid, v);
        for (int i = 0; i < 3; ++i) {
            mn[i] = c == 0 ? g[i] : std::fmin(mn[i], g[i]);
            mx[i] = c == 0 ? g[i] : std::fmax(mx[i], g[i]);
        }
    }
    Rep3dRange range[3];
    for (int i = 0; i < 3; ++i)
        range[i] = Rep3dAxisRange(mn[i], mx[i], s[i], jitter[i], SatTrunc(Value(e, R_BORDER_MODE, i) + 0.5f),
                                  Value(e, R_BORDER, i));
    BOOL ok = TRUE, first = TRUE;
    // An empty axis means no cells at all (the outer loops would otherwise spin idly).
    int visited = range[0].lo > range[0].hi || range[1].lo > range[1].hi ? REP3D_MAX_CELLS : 0;
    // The cell cap bounds the time of a frame. Since z is the outermost loop, reaching the cap
    // drops the cells with the highest z.
    for (int z = range[2].lo; ok && z <= range[2].hi && visited < REP3D_MAX_CELLS; ++z)
        for (int y = range[1].lo; ok && y <= range[1].hi && visited < REP3D_MAX_CELLS; ++y)
            for (int x = range[0].lo; ok && x <= range[0].hi && visited < REP3D_MAX_CELLS; ++x, ++visited) {
                float o[3];
                Rep3dCellOffset(o, x, y, z, jitter, s);
                auto At = [&](const Xform& world) {
                    Xform P = world, PG, view;
                    // The cell's offset is added to the object's own position before the grid
                    // pose, so the object keeps its placement within its cell and the grid's
                    // rotation turns the whole arrangement.
                    for (int i = 0; i < 3; ++i) P.t[i] += o[i];
                    Compose(&PG, P, G);
                    Compose(&view, PG, g_bracket3dScene.viewXform);
                    return view;
                };
                // Mode 3 takes the pose as final, and factor 1 fits because worldPose already
                // contains the object's scale.
                if (g_obj3dHandOn) ok = Fx3dDrawObject(3, At(g_obj3dContext.worldPose), 1.0f, first);
                if (ok && g_curve3dHandOn)
                    ok = Fx3dDrawCurve(3, At(g_curve3dContext.worldPose), 1.0f, g_curve3dContext, first);
                first = FALSE;
            }
    // The handed-on items are used up here, so a following generator does not draw them again.
    g_obj3dHandOn = g_curve3dHandOn = 0;
    ok = Batch3dFlush(&g_batchPoints) && Batch3dFlush(&g_batchLines) && Batch3dFlush(&g_batchTris) && ok;
    return D3DEndScene() && ok;
}

// ---- "~3D_LANDSCAPE" ----

Height3dStats Fx3dHeightStats(const float* h) {
    // Expects 128 x 128 heights; a null map gives zeros throughout, which Land3dScale accepts.
    Height3dStats r{0, 0, 0, 0};
    if (!h) return r;
    // Double sums keep small heights from being lost over 16384 additions and limit the
    // cancellation in the variance.
    double sum = 0, sum2 = 0;
    r.min = r.max = h[0];
    for (int i = 0; i < 128 * 128; ++i) {
        r.min = std::fmin(r.min, h[i]);
        r.max = std::fmax(r.max, h[i]);
        sum += h[i];
        sum2 += double(h[i]) * h[i];
    }
    const double n = 128.0 * 128.0, mean = sum / n;
    r.mean = float(mean);
    // Mean of the squares less the square of the mean: a map of half 1s and half 3s gives 5 - 4 =
    // 1.
    r.variance = float(sum2 / n - mean * mean);
    return r;
}

float Land3dScale(float range, BOOL flatten) {
    if (!flatten) return range <= 0 ? 2 : 2 / range;
    return range <= 0.02f ? 100 : 2 / range;
}

namespace {
enum LandParam { L_RIBBON = 0, L_TEXTURE, L_UV_ZOOM, L_UV_POS, L_AMP_EXP, L_AMP, L_FLAT, L_FLATTEN, L_LIMITS, LAND_PARAMS };
}

// Draws nothing itself: it leaves settings in globals for the mesh drawer and has to run before
// the object it shapes. The object's draw turns g_meshLandscapeTess off again, so the switch must
// be set anew for the next one.
int Fx3dLandscape(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    if (!Fx3dHasParams(e, LAND_PARAMS)) return FALSE;
    // A zoom of 0.5 gives exactly 128, and each step away from it multiplies the scale
    // exponentially.
    g_tess3dHeightScale = 128 * std::exp(7 * (Value(e, L_UV_ZOOM) - 0.5f));
    g_tess3dHeightOffset = 128 * Value(e, L_UV_POS, 0);
    // An exponent parameter of 1 leaves the amplitude as given; lower values shrink it quickly.
    const float amplitude = std::exp(10 * (Value(e, L_AMP_EXP) - 1)) * Value(e, L_AMP);
    const Height3dStats st = Fx3dHeightStats(g_tess3dHeights);
    const float range = st.max - st.min;
    const float scale = Land3dScale(range, Value(e, L_FLATTEN) > 0.5f);
    // A vertex moves by (height + base) x scale x amplitude: the heights span -1..1.
    g_tess3dHeightBase = -(st.min + st.max) / 2;
    // Heights from 2 to 6 give scale 0.5 and base -4, so before the amplitude 6 maps to 1 and 2 to
    // -1.
    g_tess3dHeightAmplitude = scale * amplitude;
    g_meshLandscapeAmplitude = amplitude;
    // Half the scaled span: 1 for a fully stretched map, 0 for a flat one, and 0.5 when flatten
    // holds a range of 0.01 at scale 100.
    g_meshLandscapeHeightScale = 0.5f * scale * range;
    g_meshLandscapeTess = TRUE;
    g_tess3dLandCurves = Value(e, L_RIBBON) > 0.5f;
    g_tess3dLandFlat = 0.3f * std::exp(4 * (Value(e, L_FLAT) - 1));
    const float limits = Value(e, L_LIMITS);
    // Raising the limit parameter from 0 to 1 lowers the depth from 16 to 8 and, below, the pieces
    // from 4000 to 250.
    g_tess3dLandDepth = SatTrunc(16 - 8 * limits);
    g_tess3dLandPieces = SatTrunc(4000 * std::exp2(-4 * limits));
    return TRUE;
}

// ---- "~3D_GALAXIS" ----

namespace {
enum GalParam { G_POS = 0, G_POSE, G_POS_EXP, G_SIZE, G_LIGHT, G_COLOUR, G_WEIGHT, G_COUNT, G_MODE, G_SHAPE, G_OVERSIZE,
                GAL_PARAMS };

float g_galaxyPipePoints[GALAXY_PIPE_POINTS][3];
float g_galaxyWeights[GALAXY_POINTS];
float g_galaxyColours[GALAXY_POINTS][3];

// NaN fails both comparisons and comes out unchanged, so callers replace non-finite values first.
float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Parameter i evaluated at element k.
const float* ElementValue(EffectInstance* e, int i, int k) {
    // Leaves g_paramElement at k, so the caller must save and restore it. The returned values
    // belong to the parameter and have to be copied before the next element is evaluated.
    g_paramElement = k;
    ParamUpdate(e->params[i]);
    return e->params[i]->current;
}

// The galaxy's sprites of the frame, six corners each.
std::vector<Tl3dTex> g_galaxyQuads;

// The first component ends up in the highest of three bytes and the top byte stays 0: {1, 0.5, 0}
// with f = 255 gives 0xFF7F00.
uint32_t Rgb(const float c[3], float f) {
    uint32_t w = 0;
    for (int i = 0; i < 3; ++i) w = (w << 8) | uint32_t(SatTruncClamp(c[i] * f, 0, 255));
    return w;
}
}  // namespace

// Fills g_galaxyPoints with a spiral. Seeding from e0[0] makes equal parameters give the same
// points each frame, provided the order of the random calls per point is kept.
void Galaxy3dRebuild(int mode, int count, const float e0[3], const float e1[3]) {
    if (count > GALAXY_POINTS) count = GALAXY_POINTS;
    const float a = e0[1], h = e0[2], w = (0.5f - e1[0]) * 10;
    crt::srand(unsigned(SatTrunc(e0[0] * 32767)));
    for (int i = 0; i < count; ++i) {
        const float u1 = Unit(), u2 = Unit(), u3 = Unit();
        // The result is 0 to 31, and with 0.785 radians per step these values fold onto eight
        // arms.
        const int k = crt::rand() / 1024;
        // With a = 0 the points crowd the centre and thin out without bound: u1 = 0.5 gives 1.5,
        // and u1 near 1 goes far out. With a = 1 the radius spreads evenly up to 5.
        const float r = (1 / (1 - u1) + u1 - 1) * (1 - a) + 5 * u1 * a;
        // The arc cosine favours values near the middle plane. With a = 0 the disc also flattens
        // outwards by 1 / (r * r + 1); a = 1 keeps the thickness constant.
        const float height = (std::acos(1 - 2 * u2) - 1.57075f) * (1 / (r * r + 1) * (1 - a) + a) * 0.01f;
        const float ex = (std::acos(1 - 2 * u3) - 1.57075f) * 0.2f;
        // Winding grows with the radius. An e1[0] of 0.5 makes w zero and the arms straight;
        // either side of it winds them in opposite directions.
        const float arm = 0.785f * float(k) + ex + r * w;
        float* p = g_galaxyPoints[i];
        p[0] = std::sin(arm) * r * 100, p[1] = height * h * 10000, p[2] = std::cos(arm) * r * 100;
        // Mode 3 pushes the shifted points onto a sphere of radius 300. Mode 4 leaves z out of the
        // distance, which gives a cylinder of that radius about the z axis.
        if (mode == 3 || mode == 4) {
            const float f = mode == 3 ? 1.0f : 0.0f;
            float q[3];
            for (int c = 0; c < 3; ++c) q[c] = p[c] + 100 * e1[c];
            const float d2 = q[0] * q[0] + q[1] * q[1] + f * q[2] * q[2];
            // A point at distance zero has no direction to scale along, so it is given x = 300
            // instead of a division by zero.
            if (d2 > 0) {
                const float d = std::sqrt(d2);
                for (int c = 0; c < 3; ++c) p[c] = q[c] * 300 / d;
            } else {
                p[0] = 300;
            }
        }
    }
    // Fx3dGalaxy caps its count with this value before rebuilding. Storing the smaller count here
    // would stop the galaxy from ever growing again.
    g_galaxyCount = GALAXY_POINTS;
}

// Projects the points and adds them to the picture, large ones as textured quads and small ones as
// single pixels. Colours and weights repeat by modulo, so either list may be shorter than the
// points.
BOOL Galaxy3dDraw(const float (*points)[3], int count, const Xform& camera, const float (*colourList)[3], int colours,
                  const float* weightList, int weights, float o) {
    if (colours < 1 || weights < 1) return TRUE;
    if (!StateBlockDefaults()) return FALSE;
    if (g_texSpot >= 0 && TexIsLive(g_texSpot) && !D3DSetTextureMip(0, g_texSpot, 0)) return FALSE;
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[5] = 1;   // ALPHABLENDENABLE
    g_stateQuad.words[6] = 2;   // SRCBLEND ONE
    g_stateQuad.words[7] = 2;   // DESTBLEND ONE
    g_stateQuad.words[32] = 0;  // LASTPIXEL
    if (!StateBlockApply(&g_stateQuad)) return FALSE;

    // Sprites grow with o on both sides, so their colour is divided by its square to hold the
    // total light: o = 2 covers four times the area at a quarter of the brightness.
    const float colourScale = o != 0 ? 255 / (o * o) : 0;
    // Caps the half side so that the total area stays bounded as the count rises; 3000 points
    // allow about 31.6 pixels.
    const float spriteLimit = count > 0 ? std::sqrt(3000000.0f / float(count)) : 0;
    // The sprites as a quad list (corners 0 1 2, then 2 1 3): the device shades each one as a
    // rectangle, one span a row, with the pixels of its two triangles. Written in place into
    // room for every point, cut to the sprites made, and handed to the device a run of points
    // at a time, so that it starts drawing while the rest are projected (ONE / ONE: the
    // order of the sprites and points leaves the pixels as they are).
    constexpr int kRun = 1024;
    std::vector<Tl3dTex>& quads = g_galaxyQuads;
    // Sized for the worst case up front, because out points into the vector and a reallocation
    // during the loop would leave it dangling.
    if (quads.size() < 6 * size_t(count)) quads.resize(6 * size_t(count));
    Tl3dTex* const out = quads.data();
    size_t used = 0, handed = 0;
    // Sends the vertices written since the last call and succeeds when there are none, as happens
    // at the first point.
    auto handOn = [&] {
        if (used == handed) return TRUE;
        if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
        const DWORD n = DWORD(used - handed);
        const Tl3dTex* first = out + handed;
        handed = used;
        return D3DRecord(g_device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, first, n,
                                              D3DDP_DONOTCLIP | D3DDP_DONOTUPDATEEXTENTS | D3DDP_DONOTLIGHT |
                                                  D3DDP_QUADLIST));
    };
    const uint32_t firstColour = Rgb(colourList[0], colourScale);  // every sprite's, with one colour
    for (int i = 0; i < count; ++i) {
        if (i % kRun == 0 && !handOn()) {
            // Trims the unwritten tail, so that Galaxy3dSprites exposes just the sprites made so
            // far even after a failure.
            quads.resize(used);
            return FALSE;
        }
        float q[3];
        XformApply(q, camera, points[i]);
        // A point made at the edge of the rebuild's range is not finite: skip it.
        if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]) || q[2] <= 0) continue;
        float sp[3];
        const float F = Cam3dProjectFog(sp, q);
        const float* colour = colourList[i % colours];
        const float b = F * weightList[i % weights] * o;
        if (!std::isfinite(b) || !std::isfinite(sp[0]) || !std::isfinite(sp[1])) continue;
        // Below one pixel a sprite cannot shrink further, so a point is drawn and dimmed by its
        // area: b = 0.5 gives a quarter of the brightness.
        if (b < 1) {
            if (!Batch3dReserve(&g_batchPoints, 1, 0)) {
                quads.resize(used);
                return FALSE;
            }
            const uint32_t c = Rgb(colour, b * b * colourScale);
            g_batchPoints.tl()[g_batchPoints.vertexCount++] = Tl3dPoint{sp[0], sp[1], 0.999f, 1.001f, c, c};
        } else {
            const float hs = std::fmin(b * 0.5f / 0.35f, spriteLimit);
            const uint32_t c = colours == 1 ? firstColour : Rgb(colour, colourScale);
            const float x0 = sp[0] - hs, x1 = sp[0] + hs, y0 = sp[1] - hs, y1 = sp[1] + hs;
            Tl3dTex* v = out + used;
            used += 6;
            v[0] = Tl3dTex{x0, y0, 0.999f, 1.001f, c, 0, 0, 0};
            v[1] = Tl3dTex{x1, y0, 0.999f, 1.001f, c, 0, 1, 0};
            v[2] = Tl3dTex{x0, y1, 0.999f, 1.001f, c, 0, 0, 1};
            v[3] = v[2], v[4] = v[1];
            v[5] = Tl3dTex{x1, y1, 0.999f, 1.001f, c, 0, 1, 1};
        }
    }
    quads.resize(used);
    // Sends the last run, which the check inside the loop has not reached.
    return handOn();
}

// Refers to the shared buffer, so the contents last until the next Galaxy3dDraw.
const std::vector<Tl3dTex>& Galaxy3dSprites() { return g_galaxyQuads; }

// Gathers points, colours and weights into the static arrays, with the pipe element switched as it
// goes, and then hands them to Galaxy3dDraw. Mode 2 takes the points from a pipe, modes 1, 3 and 4
// rebuild them, and the others draw what g_galaxyPoints already holds.
int Fx3dGalaxy(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    if (!Fx3dHasParams(e, GAL_PARAMS)) return FALSE;
    if (e->output == 0x8000 || !Bracket3dHasTarget() || Nav3dHides(e)) return TRUE;
    if (!D3DBeginScene()) return FALSE;
    if (!Batch3dFlush(&g_batchTrisTl1)) return FALSE;
    const int32_t savedElement = g_paramElement;
    g_paramElement = 0;
    ParamUpdate(e->params[G_POSE]);
    float size = std::pow(10.0f, 3 * Value(e, G_SIZE));
    if (!std::isfinite(size)) size = 0;
    Xform world, camera;
    Fx3dPoseXform(e, G_POS, G_POSE, G_POS_EXP, size, &world, &camera);
    Nav3dPublish(e, world.t, G_POS, G_POSE, G_POS_EXP);
    int count = SatTruncClamp(Value(e, G_COUNT) * 10000, 0, GALAXY_POINTS);
    const int gen = SatTrunc(Value(e, G_MODE) + 0.5f);
    const float o = 6 * Value(e, G_OVERSIZE) + 1;

    // Point source.
    const float(*points)[3] = g_galaxyPoints;
    if (gen == 2) {
        // More elements than the pipe-fed array holds are cut to it.
        count = ArrayCount(e, G_SHAPE);
        if (count > GALAXY_PIPE_POINTS) count = GALAXY_PIPE_POINTS;
        for (int k = 0; k < count; ++k) {
            // Non-finite coordinates may be stored here, because Galaxy3dDraw skips points whose
            // camera position is not finite.
            const float* v = ElementValue(e, G_SHAPE, k);
            for (int c = 0; c < 3; ++c) g_galaxyPipePoints[k][c] = v[c];
        }
        points = g_galaxyPipePoints;
    } else {
        if (count > g_galaxyCount) count = g_galaxyCount;
        if (gen == 1 || gen == 3 || gen == 4) {
            float e0[3], e1[3];
            const float* v = ElementValue(e, G_SHAPE, 0);
            // Element 0 is copied out before element 1 is evaluated, since both come through the
            // same parameter.
            for (int c = 0; c < 3; ++c) e0[c] = std::isfinite(v[c]) ? v[c] : 0;
            v = ElementValue(e, G_SHAPE, 1);
            for (int c = 0; c < 3; ++c) e1[c] = std::isfinite(v[c]) ? v[c] : 0;
            Galaxy3dRebuild(gen, count, e0, e1);
        }
    }

    // Colours and weights, one per element of a linked pipe.
    const int colours = std::min(ArrayCount(e, G_COLOUR), GALAXY_POINTS);
    for (int k = 0; k < colours; ++k) {
        const float* v = ElementValue(e, G_COLOUR, k);
        for (int c = 0; c < 3; ++c) g_galaxyColours[k][c] = Clamp01(std::isfinite(v[c]) ? v[c] : 0);
    }
    const int weights = std::min(ArrayCount(e, G_WEIGHT), GALAXY_POINTS);
    for (int k = 0; k < weights; ++k) {
        const float v = ElementValue(e, G_WEIGHT, k)[0];
        g_galaxyWeights[k] = Clamp01(std::isfinite(v) ? v : 0);
    }
    // ElementValue has moved the shared index, and effects run later would otherwise evaluate
    // their parameters at the wrong element.
    g_paramElement = savedElement;

    if (!Galaxy3dDraw(points, count, camera, g_galaxyColours, colours, g_galaxyWeights, weights, o)) return FALSE;
    BOOL ok = Batch3dFlush(&g_batchTrisTl1);
    // Each flush stands before ok, so one failure does not leave the other batches unsent.
    ok = Batch3dFlush(&g_batchPoints) && ok;
    ok = Batch3dFlush(&g_batchLines) && ok;
    ok = Batch3dFlush(&g_batchTris) && ok;
    ok = D3DEndScene() && ok;
    // The sprites changed the blending state, so the shared next state is applied again with depth
    // testing on, using a copy that leaves g_stateNext as it was.
    RenderStateBlock next = g_stateNext;
    next.words[33] = 1;  // ZENABLE
    return StateBlockApply(&next) && ok;
}
