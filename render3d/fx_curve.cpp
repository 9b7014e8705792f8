// "~3D_GORBE": a curve file drawn as lines or camera-facing ribbons, or handed on.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "engine/render_targets.h"
#include "engine/texture_sources.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/camera.h"
#include "render3d/effects3d.h"
#include "render3d/mesh.h"
#include "render3d/mesh_layout.h"
#include "render3d/navigation.h"
#include "runtime/saturate.h"

// Fx3dCurve refills this for each array element it draws, so afterwards it describes the last one
// reached. When the curve is handed on, it describes element 0.
Curve3dContext g_curve3dContext;
int g_curve3dHandOn;

namespace {

// Indices into the effect's params; the order is that of the parameter list, and CURVE_PARAMS is
// the count Fx3dCurve demands.
enum CurveParam {
    C_FILE = 0, C_POS, C_POSE, C_POS_EXP, C_SIZE, C_COLOUR, C_WIDTH, C_LIGHT, C_BEND, C_TEXTURE, C_UV_ZOOM, C_UV_POS,
    C_TADDR, C_DRAW_UNUSED, C_SHAPE, CURVE_PARAMS
};
// At this limit a segment has 64 samples, which need up to 64 line vertices or 128 ribbon
// vertices.
constexpr int kMaxSteps = 63;
constexpr int kSpotTexture = 15;

// A missing parameter and a non-finite value both read as 0, so the arithmetic in this effect
// starts from finite numbers.
float Value(const EffectInstance* e, int i, int k = 0) {
    const ParamRecord* p = e->params[i];
    const float v = p ? p->current[k] : 0.0f;
    return std::isfinite(v) ? v : 0.0f;
}

// The number of copies to draw: the element count of the pipe feeding the parameter, or 1 when
// there is no live pipe with more than one value.
int ArrayCount(const EffectInstance* e, int i) {
    const ParamRecord* p = e->params[i];
    if (!p || p->sourcePipe < 0 || p->sourcePipe >= PIPE_TABLE_SIZE) return 1;
    const PipeInstance& P = g_pipes[p->sourcePipe];
    return P.type >= 0 && P.values && P.count > 1 ? P.count : 1;
}

// The highest power comes first: q = {1, 2, 3, 4} at t = 2 gives 26, and its slope there is 23.
float Cubic(const float* q, float t) { return ((q[0] * t + q[1]) * t + q[2]) * t + q[3]; }
float Slope(const float* q, float t) { return (3 * q[0] * t + 2 * q[1]) * t + q[2]; }

// Position and derivative of a segment's x, y, z (absent channels 0) at t.
void Sample(const uint8_t* seg, uint32_t channels, float t, float p[3], float d[3]) {
    for (uint32_t c = 0; c < 3; ++c) {
        p[c] = d[c] = 0;
        if (c >= channels) continue;
        float q[4];
        for (int k = 0; k < 4; ++k) q[k] = Obj3dF32(seg + 16 * c + 4 * k);
        p[c] = Cubic(q, t);
        d[c] = Slope(q, t);
    }
}

void Cross(float o[3], const float a[3], const float b[3]) {
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}
// Normalises v; a zero or non-finite vector keeps the fallback.
void NormaliseOr(float v[3], const float fallback[3]) {
    // The tiny threshold keeps the division finite, and an overflowed length takes the fallback
    // too.
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 1e-20f && std::isfinite(l)) {
        for (int i = 0; i < 3; ++i) v[i] /= l;
    } else {
        for (int i = 0; i < 3; ++i) v[i] = fallback[i];
    }
}

// One sample of a segment: camera-space point, side vector, width, colour (0..255), u, and
// the vertices it was given in each batch (-1 before).
struct Sample3d {
    float p[3], side[3], w, col[3], u;
    // TRUE when this sample asks for a line; a step becomes a line only if both its ends do.
    bool thin;
    int line = -1, ribbon = -1;
};

// The vertex is made on first use and its number kept in the sample. The draw loop copies the
// sample into prevS afterwards, so the next step shares the vertex.
int LineVertex(Sample3d* s) {
    if (s->line < 0) {
        s->line = g_batchLines.vertexCount++;
        g_batchLines.camLines()[s->line] = CamLineVertex{s->p[0], s->p[1], s->p[2], s->col[0], s->col[1], s->col[2]};
    }
    return s->line;
}

// Two vertices half a width to either side of the point, numbered ribbon and ribbon + 1. Colours
// are divided by 255 here, whereas the line vertices keep 0..255.
int RibbonVertices(Sample3d* s, const Curve3dContext& cv) {
    if (s->ribbon < 0) {
        s->ribbon = g_batchTris.vertexCount;
        g_batchTris.vertexCount = uint16_t(s->ribbon + 2);
        for (int e = 0; e < 2; ++e) {
            const float h = (e == 0 ? 0.5f : -0.5f) * s->w;
            g_batchTris.camTris()[s->ribbon + e] =
                CamTriVertex{s->p[0] + h * s->side[0], s->p[1] + h * s->side[1], s->p[2] + h * s->side[2],
                             {s->col[0] / 255, s->col[1] / 255, s->col[2] / 255}, s->u,
                             cv.uOffset + 0.5f + (e == 0 ? -cv.su : cv.su), {0, 0}};
        }
    }
    return s->ribbon;
}

}  // namespace

// Only depth is compared with the box's half diagonal, and a NaN depth also ends up at the
// maximum. With extent 2, scale 1 and lodFocal 1000, z = 10 gives sqrt(100) + 1 = 11 steps and z =
// 40 gives 6.
int Curve3dSteps(float z, float extents2, float extent, float scale) {
    if (z * z <= extents2 || !(z > 0)) return kMaxSteps;  // inside the box, or the box reaches behind
    const float q = std::sqrt(extent * scale * g_camera.lodFocal * 0.5f / z) + 1;
    return std::isfinite(q) ? SatTruncClamp(q, 1, kMaxSteps) : kMaxSteps;
}

// Segments are culled, divided into steps and put into the line and ribbon batches; drawing is
// left to a flush. A missing curve or an unsupported channel count draws nothing and still
// succeeds; FALSE means that a flush failed.
BOOL Curve3dDrawFile(const uint8_t* root, uint32_t channels, uint32_t segments, const Xform& pose,
                     const Curve3dContext& cv) {
    if (!root || channels < 1 || channels > CurveFile::kMaxChannels) return TRUE;
    // A record holds one cubic for each channel and one more block, whose first two floats give
    // the texture coordinate along the curve as ta * t + tb.
    const uint32_t stride = (channels + 1) * CurveFile::kQuadSize;
    const float s = cv.scale;
    const float colour[3] = {float((cv.colour >> 16) & 255), float((cv.colour >> 8) & 255), float(cv.colour & 255)};
    const float up[3] = {0, 1, 0};
    float axes[9];
    // The pose's rotation carries the scale. It is divided out because the half sizes below are
    // multiplied by it already; a zero scale divides by 1 instead.
    for (int i = 0; i < 9; ++i) axes[i] = pose.rot.m[i] / (s != 0 ? s : 1);
    BOOL reuse = FALSE;
    for (uint32_t g = 0; g < segments; ++g) {
        const uint8_t* seg = root + size_t(g) * stride;
        // The box of the x, y, z cubics, in camera space.
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (uint32_t c = 0; c < 3 && c < channels; ++c) {
            float q[4];
            for (int k = 0; k < 4; ++k) q[k] = Obj3dF32(seg + 16 * c + 4 * k);
            CurveSegBounds(q, &lo[c], &hi[c]);
        }
        float mid[3], half[3], centre[3];
        // The centre stays unscaled since the pose scales it, while the half sizes take s here:
        // bounds 1 and 5 with s = 2 give mid 3 and half 4.
        for (int c = 0; c < 3; ++c) mid[c] = (lo[c] + hi[c]) / 2, half[c] = (hi[c] - lo[c]) / 2 * s;
        XformApply(centre, pose, mid);
        const int cls = Cam3dCullBox(centre, half, axes, reuse);
        reuse = TRUE;
        if (cls < CAM_POINTS_CROSSING) continue;
        CurvePair pairs[3] = {};
        // Only the cubic and quadratic coefficients are passed on; both are zero for a straight
        // segment.
        for (uint32_t c = 0; c < 3 && c < channels; ++c) pairs[c] = {Obj3dF32(seg + 16 * c), Obj3dF32(seg + 16 * c + 4)};
        float extent;
        CurveExtent(&extent, &pairs[0], &pairs[1], &pairs[2], int(std::min<uint32_t>(channels, 3)));
        const int n = Curve3dSteps(centre[2], half[0] * half[0] + half[1] * half[1] + half[2] * half[2], extent, s);
        // Line or ribbon is decided step by step further down, so both batches need room for the
        // whole segment. If one lacks it, everything is flushed; a segment that still does not fit
        // is left out.
        if (!Batch3dReserve(&g_batchLines, n + 1, n) || !Batch3dReserve(&g_batchTris, 2 * (n + 1), 2 * n)) {
            if (!Bracket3dFlushAll()) return FALSE;
            if (!Batch3dHasRoom(&g_batchLines, n + 1, n) || !Batch3dHasRoom(&g_batchTris, 2 * (n + 1), 2 * n)) continue;
        }
        // Neighbours wrap round at the ends, as if the curve were closed; a single segment is its
        // own neighbour. They matter only in curve modes 2 and up.
        const uint8_t* prev = root + size_t(g == 0 ? segments - 1 : g - 1) * stride;
        const uint8_t* next = root + size_t(g + 1 == segments ? 0 : g + 1) * stride;
        const float ta = Obj3dF32(seg + 16 * channels), tb = Obj3dF32(seg + 16 * channels + 4);
        float side0[3] = {1, 0, 0};
        // Taken after any flush, so that the near clipping at the end covers just the indices of
        // this segment.
        const int firstLine = g_batchLines.indexCount, firstTri = g_batchTris.indexCount;
        Sample3d prevS{}, curS{};
        for (int k = 0; k <= n; ++k) {
            const float t = float(k) / float(n);
            float lp[3], ld[3], T[3];
            Sample(seg, channels, t, lp, ld);
            // In these modes the end tangents involve the neighbour: its derivative at t = 1 for
            // the start, at t = 0 for the end. Mode 2 takes that derivative as it is.
            if (cv.curveMode >= 2 && (k == 0 || k == n)) {
                float op[3], od[3];
                Sample(k == 0 ? prev : next, channels, k == 0 ? 1.0f : 0.0f, op, od);
                if (cv.curveMode >= 3) {
                    const float z0[3] = {0, 0, 0};
                    // Both tangents are made unit length first, so that the faster segment does
                    // not dominate the mean. A zero tangent stays zero and leaves the direction to
                    // the other one.
                    NormaliseOr(ld, z0);
                    NormaliseOr(od, z0);
                    for (int c = 0; c < 3; ++c) ld[c] = (ld[c] + od[c]) / 2;
                } else {
                    for (int c = 0; c < 3; ++c) ld[c] = od[c];
                }
            }
            Sample3d& S = curS;
            S = Sample3d{};
            XformApply(S.p, pose, lp);
            Mat3MulVec(T, ld, pose.rot);
            // The camera is the origin, so S.p is also the view ray; its cross product with the
            // tangent turns the ribbon's flat side to the camera. It vanishes where the curve runs
            // straight along the ray, and then the fallback below applies.
            Cross(S.side, S.p, T);
            NormaliseOr(S.side, k == 0 ? up : side0);
            // Curve mode 0 keeps the side vector of the first sample through the whole segment;
            // the other modes turn it at each sample.
            if (cv.curveMode == 0 && k > 0)
                for (int c = 0; c < 3; ++c) S.side[c] = side0[c];
            if (k == 0)
                for (int c = 0; c < 3; ++c) side0[c] = S.side[c];
            S.u = (ta * t + tb) * cv.sv + cv.vOffset;
            S.w = std::max(s * cv.widthFactor, 0.0f);
            // Light mode 3 narrows the curve where it runs fast: a tangent of length 2 about
            // halves the width. The 0.01 keeps the divisor at 0.1 or more, so a resting point
            // becomes at most ten times wider.
            if (cv.lightMode == 3) S.w /= std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2] + 0.01f);
            // The projected width at this depth. A point at or behind the camera plane counts as
            // extremely wide.
            const float g2 = S.p[2] > 0 ? g_camera.focal * S.w / S.p[2] : 1e30f;
            S.thin = !((cv.lightMode == 2 || cv.lightMode == 3) && g2 > 1);
            if (!S.thin) S.w *= 0.5f / 0.35f;
            // A line cannot show its width, so outside light mode 0 its brightness stands in for
            // it: colour 200 at g2 = 0.25 becomes 50. In mode 1 a g2 above 1 brightens the line,
            // up to the clamp at 255.
            const float gain = cv.lightMode == 0 || !S.thin ? 1.0f : g2;
            for (int c = 0; c < 3; ++c) S.col[c] = std::min(std::trunc(std::min(colour[c] * gain, 1e9f)), 255.0f);
            if (k > 0) {
                if (prevS.thin && S.thin) {
                    const int a = LineVertex(&prevS), b = LineVertex(&S);
                    g_batchLines.indices[g_batchLines.indexCount++] = uint16_t(a);
                    g_batchLines.indices[g_batchLines.indexCount++] = uint16_t(b);
                } else {
                    // One wide end is enough for a ribbon, so a thin sample beside a wide one may
                    // own a line vertex and a ribbon pair. For a = 0 and b = 2 the triangles are 0
                    // 1 2 and 1 2 3.
                    const int a = RibbonVertices(&prevS, cv), b = RibbonVertices(&S, cv);
                    const uint16_t q[6] = {uint16_t(a), uint16_t(a + 1), uint16_t(b),
                                           uint16_t(a + 1), uint16_t(b), uint16_t(b + 1)};
                    for (uint16_t i : q) g_batchTris.indices[g_batchTris.indexCount++] = i;
                }
            }
            // The copy comes after the vertices were numbered; copied earlier, it would lose the
            // numbers and each step would create its vertices again.
            prevS = S;
        }
        Mesh3dClipNear(&g_batchLines, firstLine);
        Mesh3dClipNear(&g_batchTris, firstTri);
    }
    return TRUE;
}

void Fx3dCurveXform(EffectInstance* e) {
    Curve3dContext& c = g_curve3dContext;
    for (int i : {C_POSE, C_SIZE, C_TEXTURE}) ParamUpdate(e->params[i]);
    // The size is logarithmic: 0 gives scale 1, 1 gives 1000 and -1 gives 0.001.
    c.scale = std::pow(10.0f, 3 * Value(e, C_SIZE));
    if (!std::isfinite(c.scale) || Nav3dHides(e)) c.scale = 0;  // a steered curve blinks
    Fx3dPoseXform(e, C_POS, C_POSE, C_POS_EXP, c.scale, &c.worldPose, &c.cameraPose);
    // Only element 0 is published, so the further copies of an array do not replace it.
    if (g_paramElement == 0) Nav3dPublish(e, c.worldPose.t, C_POS, C_POSE, C_POS_EXP);
    const int id = SatTrunc(Value(e, C_TEXTURE) + 0.5f);
    c.texture = id == kSpotTexture ? g_texSpot : SourceResolve(id, e->inputs[0]);
    // RibbonVertices spans 0.5 - su to 0.5 + su across the ribbon, so a zoom of 0.125 covers 0 to
    // 1 when uOffset is 0.
    c.su = 4 * Value(e, C_UV_ZOOM, 0);
    c.sv = 32 * Value(e, C_UV_ZOOM, 1);
    c.uOffset = Value(e, C_UV_POS, 0);
    c.vOffset = Value(e, C_UV_POS, 1) + 0.5f;
    c.textureAddress = SatRound(Value(e, C_TADDR));
}

BOOL Fx3dDrawCurve(int mode, const Xform& pose, float factor, const Curve3dContext& cv, BOOL first) {
    if (!cv.root) return TRUE;
    if (first) {
        if (cv.texture >= 0 && TexIsLive(cv.texture) && !D3DSetTextureMip(0, cv.texture, 0)) return FALSE;
        // The words are changed in a copy, which leaves g_stateNext as it was for the restore in
        // Fx3dCurve.
        RenderStateBlock b = g_stateNext;
        b.words[33] = 1;  // ZENABLE
        b.words[32] = 0;  // LASTPIXEL
        b.words[3] = 1;   // SPECULARENABLE
        if (!StateBlockApply(&b) || !Batch3dSetShading(16, 0)) return FALSE;
    }
    // cv may be the global context itself, so the factor is applied to a copy. In modes 1 and 2
    // the factor has to match the scale in the pose's rotation, because Curve3dDrawFile divides
    // the combined rotation by the resulting scale.
    Curve3dContext c = cv;
    Xform at;
    switch (mode) {
        case 0: at = cv.cameraPose; break;
        case 1: {
            // The inner pose's translation is turned and scaled by the outer rotation before the
            // outer translation is added. Mode 2 does the same with the roles exchanged.
            Mat3Mul(&at.rot, pose.rot, cv.cameraPose.rot);
            Mat3MulVec(at.t, pose.t, cv.cameraPose.rot);
            for (int i = 0; i < 3; ++i) at.t[i] += cv.cameraPose.t[i];
            break;
        }
        case 2: {
            Mat3Mul(&at.rot, cv.worldPose.rot, pose.rot);
            Mat3MulVec(at.t, cv.worldPose.t, pose.rot);
            for (int i = 0; i < 3; ++i) at.t[i] += pose.t[i];
            break;
        }
        default: at = pose; break;
    }
    if (mode != 0) c.scale *= factor;
    g_meshScale = c.scale;
    g_meshInvScale = c.scale != 0 && std::isfinite(c.scale) ? 1 / c.scale : 0;
    ++g_obj3dDrawCount;
    const BOOL ok = Curve3dDrawFile(cv.root, cv.channels, cv.segments, at, c);
    // Both globals go back to 1 even when drawing failed, so this curve's scale does not reach
    // later draws.
    g_meshScale = g_meshInvScale = 1;
    return ok;
}

// Element 0 is read in every case, since a following generator needs the context too. Other modes,
// or a missing target, count as success without any drawing.
int Fx3dCurve(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    if (!Fx3dHasParams(e, CURVE_PARAMS)) return FALSE;
    if (!Bracket3dHasTarget()) return TRUE;
    if (!D3DBeginScene()) return FALSE;
    Curve3dContext& c = g_curve3dContext;
    const int copies = ArrayCount(e, C_POSE);
    const int32_t savedElement = g_paramElement;
    auto readFile = [&] {
        c.root = nullptr;
        c.channels = c.segments = 0;
        const ParamRecord* p = e->params[C_FILE];
        if (!p->fileSlots) return;
        const Obj3dRecord& f = p->fileSlots->files[SatTruncClamp(Value(e, C_FILE), 0, FILE_SLOT_COUNT - 1)];
        // The channel and segment counts are the first two words of the body, so a file whose data
        // begins before the end of that prefix is treated as not loaded.
        if (!f.root || !f.body || f.dataOffset < CurveFile::kPrefixSize) return;
        c.root = f.root;
        c.channels = Obj3dU32(f.body);
        c.segments = Obj3dU32(f.body + 4);
    };
    auto readLook = [&] {
        Fx3dCurveXform(e);
        uint32_t rgb = 0;
        // Red ends up in the highest byte. 1.0 gives 255, 0.5 gives 127 and 0 is clamped from
        // -0.5, so (1, 0.5, 0) packs to 0xFF7F00.
        for (int k = 0; k < 3; ++k)
            rgb = rgb << 8 | uint32_t(SatTruncClamp(Value(e, C_COLOUR, k) * 255.999f - 0.5f, 0, 255));
        c.colour = rgb;
        c.widthFactor = std::pow(10.0f, 3 * Value(e, C_WIDTH));
        c.lightMode = SatTruncClamp(Value(e, C_LIGHT) + 0.5f, 0, 3);
        c.curveMode = SatTruncClamp(Value(e, C_BEND) + 0.5f, 0, 4);
    };
    g_paramElement = 0;
    readFile();
    readLook();
    BOOL ok = TRUE;
    if (SatRound(Value(e, C_SHAPE, 0)) == 0) {
        const Xform none{};
        ok = Fx3dDrawCurve(0, none, 1.0f, c, TRUE);
        for (int i = 1; ok && i < copies; ++i) {
            // The element number is set before the file and look are read again, so that each copy
            // can have its own.
            g_paramElement = i;
            ParamUpdate(e->params[C_FILE]);
            readFile();
            readLook();
            ok = Fx3dDrawCurve(0, none, 1.0f, c, FALSE);
        }
        g_curve3dHandOn = 0;
    } else {
        g_curve3dHandOn = 1;
    }
    g_paramElement = savedElement;
    // The flush stands before && so that it also runs after a failed draw. It has to precede the
    // state change below, because the batched curves still rely on the state they were set up
    // with.
    ok = Bracket3dFlushAll() && ok;
    // SPECULARENABLE and stage 0 COLOROP back as the next block has them.
    RenderStateBlock b = g_stateCurrent;
    b.words[3] = g_stateNext.words[3];
    b.words[8] = g_stateNext.words[8];
    ok = StateBlockApply(&b) && ok;
    // The scene is ended whatever happened before, to pair with D3DBeginScene.
    return D3DEndScene() && ok;
}
