#include "render3d/tessellate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "device/state_blocks.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/camera.h"
#include "render3d/mesh.h"
#include "render3d/mesh_layout.h"
#include "runtime/saturate.h"

const float* g_tess3dHeights;
float g_tess3dHeightBase, g_tess3dHeightAmplitude, g_tess3dHeightScale = 1, g_tess3dHeightOffset;
int32_t g_tess3dPieces;
int g_tess3dLandDepth = 16, g_tess3dLandPieces = 4000;
float g_tess3dLandFlat = 0.3f;
BOOL g_tess3dLandCurves = FALSE;

namespace {

constexpr int kGridMax = 16;
constexpr float kStopRatio = 15, kFlatness = 256, kLandDistance = 16, kMinProjected = 5;
constexpr int kLandCells[17] = {2, 2, 2, 4, 4, 8, 8, 8, 8, 8, 8, 8, 16, 16, 16, 16, 16};

void Cross(float o[3], const float a[3], const float b[3]) {
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}
void Normalise(float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 1e-30f && std::isfinite(l)) {
        for (int i = 0; i < 3; ++i) v[i] /= l;
    } else {
        v[0] = v[1] = 0, v[2] = -1;  // facing the eye
    }
}

// Four floats handled lane by lane with the same single-precision operations as the
// scalar code (so that results are bit for bit the scalar ones): the grid's columns four
// at a time.
struct F4 {
#ifdef __SSE2__
    __m128 v;
    static F4 Load(const float* p) { return {_mm_loadu_ps(p)}; }
    static F4 All(float x) { return {_mm_set1_ps(x)}; }
    static F4 Set(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
    void Store(float* p) const { _mm_storeu_ps(p, v); }
    friend F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
    friend F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
    friend F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
    friend F4 Sqrt(F4 a) { return {_mm_sqrt_ps(a.v)}; }
    friend F4 operator^(F4 a, F4 b) { return {_mm_xor_ps(a.v, b.v)}; }  // sign flips by -0
    // a < b ? a : b and a > b ? a : b: a NaN in a gives b.
    friend F4 Min(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }
    friend F4 Max(F4 a, F4 b) { return {_mm_max_ps(a.v, b.v)}; }
    // Bit k set where lane k of a <= b.
    friend int LessEqualMask(F4 a, F4 b) { return _mm_movemask_ps(_mm_cmple_ps(a.v, b.v)); }
    // Lanes where 1e-30 < l <= the largest float (a NaN fails both): b / l there, c elsewhere.
    friend F4 DivideWhereNormal(F4 b, F4 l, F4 c) {
        const __m128 ok = _mm_and_ps(_mm_cmpgt_ps(l.v, _mm_set1_ps(1e-30f)),
                                     _mm_cmple_ps(l.v, _mm_set1_ps(std::numeric_limits<float>::max())));
        return {_mm_or_ps(_mm_and_ps(ok, _mm_div_ps(b.v, l.v)), _mm_andnot_ps(ok, c.v))};
    }
#else
    float v[4];
    template <class Op>
    static F4 Map(Op op) {
        F4 r;
        for (int k = 0; k < 4; ++k) r.v[k] = op(k);
        return r;
    }
    static F4 Load(const float* p) { return Map([&](int k) { return p[k]; }); }
    static F4 All(float x) { return Map([&](int) { return x; }); }
    static F4 Set(float a, float b, float c, float d) {
        const float l[4] = {a, b, c, d};
        return Load(l);
    }
    void Store(float* p) const { std::memcpy(p, v, sizeof v); }
    friend F4 operator+(F4 a, F4 b) { return Map([&](int k) { return a.v[k] + b.v[k]; }); }
    friend F4 operator-(F4 a, F4 b) { return Map([&](int k) { return a.v[k] - b.v[k]; }); }
    friend F4 operator*(F4 a, F4 b) { return Map([&](int k) { return a.v[k] * b.v[k]; }); }
    friend F4 operator/(F4 a, F4 b) { return Map([&](int k) { return a.v[k] / b.v[k]; }); }
    friend F4 Sqrt(F4 a) { return Map([&](int k) { return std::sqrt(a.v[k]); }); }
    friend F4 operator^(F4 a, F4 b) {
        return Map([&](int k) { return std::signbit(b.v[k]) ? -a.v[k] : a.v[k]; });
    }
    friend F4 Min(F4 a, F4 b) { return Map([&](int k) { return a.v[k] < b.v[k] ? a.v[k] : b.v[k]; }); }
    friend F4 Max(F4 a, F4 b) { return Map([&](int k) { return a.v[k] > b.v[k] ? a.v[k] : b.v[k]; }); }
    friend int LessEqualMask(F4 a, F4 b) {
        int m = 0;
        for (int k = 0; k < 4; ++k) m |= (a.v[k] <= b.v[k]) << k;
        return m;
    }
    friend F4 DivideWhereNormal(F4 b, F4 l, F4 c) {
        return Map([&](int k) { return l.v[k] > 1e-30f && std::isfinite(l.v[k]) ? b.v[k] / l.v[k] : c.v[k]; });
    }
#endif
};

// Four grid vertices from their fields' lanes (x, y, z, the normal, u, v) into the first
// `count` of out.
void StoreVertices(CamTriVertex* out, int count, const F4 (&f)[8]) {
#ifdef __SSE2__
    __m128 a0 = f[0].v, a1 = f[1].v, a2 = f[2].v, a3 = f[3].v, b0 = f[4].v, b1 = f[5].v, b2 = f[6].v, b3 = f[7].v;
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);  // (x, y, z, a0) of each vertex
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);  // (a1, a2, u, v)
    const __m128 first[4] = {a0, a1, a2, a3}, second[4] = {b0, b1, b2, b3};
    for (int k = 0; k < count; ++k) {
        _mm_storeu_ps(&out[k].x, first[k]);
        _mm_storeu_ps(&out[k].a[1], second[k]);
        out[k].reserved[0] = out[k].reserved[1] = 0;
    }
#else
    for (int k = 0; k < count; ++k)
        out[k] = CamTriVertex{f[0].v[k], f[1].v[k], f[2].v[k], {f[3].v[k], f[4].v[k], f[5].v[k]}, f[6].v[k], f[7].v[k], {0, 0}};
#endif
}

// A grid of camera-space samples, one plane per coordinate, rows of kGridColumns floats:
// room for a piece's columns and one beyond on each side, rounded up to whole groups of four
// with the normals' reach past the last vertex.
constexpr int kGridRows = kGridMax + 3, kGridColumns = 24;
static_assert(kGridColumns >= ((kGridMax + 9) & ~3), "a row of samples and the normals' spare lanes");
struct GridPlanes {
    float c[3][kGridRows][kGridColumns];
};

// A piece to emit: its projected size and parameter square, its grid, and whether a vertex
// lies before the near plane (set by MakePiece).
struct Piece {
    float p, u0, v0, span;
    int nu, nv;
    bool nearVertex;
    int Vertices() const { return (nu + 1) * (nv + 1); }
};

// One surface being tessellated: how to evaluate it, and its frame.
struct Surface {
    bool patch;
    CubicBlock ch[3];        // patch channels
    float sTex[4], tTex[4];  // patch texture blocks
    float path[2][4], cross[2][4];  // curve: z(u), r(u); cx(v), cy(v)
    float zOffset;
    float uDensity, vDensity;
    int poles;  // bit 1: u = 0 is one point; bit 2: u = 1
    float poleNormal[2][3];
    const Xform* pose;
    float axes[9];
    int pieces;
    Tess3dLimits limits;
    BOOL landscape;
};

// Camera-space points of the surface at us[i] x vs[j] (i < rows, j < cols, cols a multiple
// of four) into the planes. The grid shares its work: a patch's cubics in u are evaluated
// once per row and a curve's cross-section once per column, four columns at a time, with the
// same operations in the same order as PatchEval3 and XformApply, so that every point is bit
// for bit theirs. Posed: carried into camera space by the surface's pose; otherwise left in
// the surface's own frame.
template <bool Posed>
void SampleGrid(const Surface& S, const float* us, int rows, const float* vs, int cols, GridPlanes& out) {
    const float* m = S.pose->rot.m;
    const float* t = S.pose->t;
    auto place = [&](int i, int j, F4 x, F4 y, F4 z) {
        if constexpr (Posed) {
            for (int k = 0; k < 3; ++k)
                (x * F4::All(m[k]) + y * F4::All(m[3 + k]) + z * F4::All(m[6 + k]) + F4::All(t[k])).Store(&out.c[k][i][j]);
        } else {
            x.Store(&out.c[0][i][j]), y.Store(&out.c[1][i][j]), z.Store(&out.c[2][i][j]);
        }
    };
    auto cubic = [](const float* q, float x) { return ((q[0] * x + q[1]) * x + q[2]) * x + q[3]; };
    auto cubic4 = [](const float* q, F4 x) {
        return ((F4::All(q[0]) * x + F4::All(q[1])) * x + F4::All(q[2])) * x + F4::All(q[3]);
    };
    if (S.patch) {
        for (int i = 0; i < rows; ++i) {
            float R[3][4];  // per channel: the coefficients of v^3 .. 1 at this u
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 4; ++r) R[c][r] = cubic(S.ch[c].row[r], us[i]);
            for (int j = 0; j < cols; j += 4) {
                const F4 v = F4::Load(vs + j);
                place(i, j, cubic4(R[0], v), cubic4(R[1], v), cubic4(R[2], v));
            }
        }
        return;
    }
    float cx[kGridColumns], cy[kGridColumns];
    for (int j = 0; j < cols; ++j) cx[j] = cubic(S.cross[0], vs[j]), cy[j] = cubic(S.cross[1], vs[j]);
    for (int i = 0; i < rows; ++i) {
        const F4 r = F4::All(cubic(S.path[1], us[i])), z = F4::All(cubic(S.path[0], us[i]) + S.zOffset);
        for (int j = 0; j < cols; j += 4) place(i, j, r * F4::Load(cx + j), r * F4::Load(cy + j), z);
    }
}

// The camera-space box of a piece from a 5 x 5 sample grid, widened by a quarter so that
// the bulge between samples stays inside.
void PieceBox(const Surface& S, float u0, float v0, float span, float centre[3], float half[3], float* R) {
    float us[5], vs[8];
    for (int i = 0; i <= 4; ++i) us[i] = u0 + span * float(i) / 4, vs[i] = v0 + span * float(i) / 4;
    vs[5] = vs[6] = vs[7] = vs[4];  // the second group's spare lanes
    GridPlanes p;  // in the surface's own frame
    SampleGrid<false>(S, us, 5, vs, 8, p);
    // The least and greatest of the samples, two groups of four a row (the spare lanes repeat
    // the last column), skipping any that is not a number.
    float lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
        F4 l = F4::All(1e30f), h = F4::All(-1e30f);
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j < 8; j += 4) {
                const F4 x = F4::Load(&p.c[c][i][j]);
                l = Min(x, l), h = Max(x, h);
            }
        float ls[4], hs[4];
        l.Store(ls), h.Store(hs);
        lo[c] = std::min({ls[0], ls[1], ls[2], ls[3]}), hi[c] = std::max({hs[0], hs[1], hs[2], hs[3]});
    }
    float mid[3], r2 = 0;
    for (int c = 0; c < 3; ++c) {
        mid[c] = (lo[c] + hi[c]) / 2;
        half[c] = (hi[c] - lo[c]) * 0.625f * g_meshScale + 1e-6f;
        r2 += half[c] * half[c];
    }
    XformApply(centre, *S.pose, mid);
    *R = std::sqrt(r2);
}

// Makes the grid of a piece into out, (nu + 1) x (nv + 1) vertices row by row.
void MakePiece(const Surface& S, Piece& pc, CamTriVertex* out) {
    const int nu = pc.nu, nv = pc.nv;
    const float p = pc.p, u0 = pc.u0, v0 = pc.v0, span = pc.span;
    float uFirst, uStep, vFirst, vStep;
    Tess3dGridSpan(p, u0, span, nu, &uFirst, &uStep);
    Tess3dGridSpan(p, v0, span, nv, &vFirst, &vStep);

    // Camera-space samples one step beyond the grid on every side; the normals' groups of
    // four reach three columns further, which repeat the last one.
    const int cols = (nv + 6 + 3) & ~3;
    float us[kGridRows], vs[kGridColumns];
    for (int i = 0; i < nu + 3; ++i) us[i] = uFirst + uStep * float(i - 1);
    for (int j = 0; j < nv + 3; ++j) vs[j] = vFirst + vStep * float(j - 1);
    for (int j = nv + 3; j < cols; ++j) vs[j] = vs[nv + 2];
    GridPlanes P;
    SampleGrid<true>(S, us, nu + 3, vs, cols, P);
    const bool checker = g_bracket3dScene.end.triangleTest != 0;
    bool nearVertex = false;
    for (int i = 0; i <= nu; ++i) {
        const float u = uFirst + uStep * i;
        const bool pole0 = (S.poles & 1) && u0 == 0 && i == 0, pole1 = (S.poles & 2) && u0 + span == 1 && i == nu;
        // The normals of the row, four at a time: dv x du of the neighbours, normalised.
        float N[3][kGridColumns];
        if (!pole0 && !pole1)
            for (int j = 0; j <= nv; j += 4) {
                F4 dv[3], du[3];
                for (int k = 0; k < 3; ++k) {
                    dv[k] = F4::Load(&P.c[k][i + 1][j + 2]) - F4::Load(&P.c[k][i + 1][j]);
                    du[k] = F4::Load(&P.c[k][i + 2][j + 1]) - F4::Load(&P.c[k][i][j + 1]);
                }
                const F4 n0 = dv[1] * du[2] - dv[2] * du[1], n1 = dv[2] * du[0] - dv[0] * du[2],
                         n2 = dv[0] * du[1] - dv[1] * du[0];
                const F4 l = Sqrt(n0 * n0 + n1 * n1 + n2 * n2);
                DivideWhereNormal(n0, l, F4::All(0)).Store(&N[0][j]);
                DivideWhereNormal(n1, l, F4::All(0)).Store(&N[1][j]);
                DivideWhereNormal(n2, l, F4::All(-1)).Store(&N[2][j]);  // degenerate: facing the eye
            }
        // The row's vertices four at a time, with the same operations as one at a time.
        const float* pole = S.poleNormal[pole0 ? 0 : 1];
        const F4 flip = checker ? F4::Set(((i - 1) & 1) ? -0.0f : 0.0f, (i & 1) ? -0.0f : 0.0f,
                                          ((i + 1) & 1) ? -0.0f : 0.0f, ((i + 2) & 1) ? -0.0f : 0.0f)
                                : F4::All(0);
        // A patch's texture coordinates, (a + b v) + c v with the terms of u taken once per row.
        const float sa = S.sTex[0] + S.sTex[1] * u, sc = S.sTex[3] * u;
        const float ta = S.tTex[0] + S.tTex[1] * u, tc = S.tTex[3] * u;
        const bool lift = S.landscape && g_tess3dHeights;
        const int liftRow = lift ? SatTrunc(u * g_tess3dHeightScale + g_tess3dHeightOffset) & 127 : 0;
        for (int j = 0; j <= nv; j += 4) {
            const int count = std::min(4, nv + 1 - j);
            const F4 v = F4::All(vFirst) + F4::All(vStep) * (F4::All(float(j)) + F4::Set(0, 1, 2, 3));
            F4 n[3];
            for (int k = 0; k < 3; ++k) n[k] = (pole0 || pole1) ? F4::All(pole[k]) : F4::Load(&N[k][j]);
            if (checker)
                for (F4& x : n) x = x ^ flip;
            F4 pos[3];
            for (int k = 0; k < 3; ++k) pos[k] = F4::Load(&P.c[k][i + 1][j + 1]);
            if (lift) {
                float vl[4], d[4];
                v.Store(vl);
                for (int k = 0; k < 4; ++k) {
                    const int col = SatTrunc(vl[k] * g_tess3dHeightScale + g_tess3dHeightOffset) & 127;
                    d[k] = (g_tess3dHeightBase + g_tess3dHeights[128 * liftRow + col]) * g_tess3dHeightAmplitude;
                }
                const F4 dv = F4::Load(d);
                for (int k = 0; k < 3; ++k) pos[k] = pos[k] + dv * n[k];
            }
            F4 s = F4::All(u), t = v;  // a curve's
            if (S.patch) {
                s = (F4::All(sa) + F4::All(S.sTex[2]) * v) + F4::All(sc) * v;
                t = (F4::All(ta) + F4::All(S.tTex[2]) * v) + F4::All(tc) * v;
            }
            const F4 fields[8] = {pos[0], pos[1], pos[2], n[0], n[1], n[2],
                                  F4::All(g_meshUScale) * s + F4::All(g_meshUOffset),
                                  F4::All(g_meshVScale) * t + F4::All(g_meshVOffset)};
            StoreVertices(out, count, fields);
            out += count;
            if (LessEqualMask(pos[2], F4::All(g_camera.nearZ)) & ((1 << count) - 1)) nearVertex = true;
        }
    }
    pc.nearVertex = nearVertex;
}

// Decides the grid of a piece of projected size p and appends it to g_batchTris: its
// vertices and two triangles per cell, clipped at the near plane where it reaches it.
BOOL Emit(Surface& S, float p, float u0, float v0, float span) {
    ++g_tess3dPieces;
    Piece pc{p, u0, v0, span, 0, 0, false};
    if (S.landscape) {
        pc.nu = pc.nv = Tess3dLandscapeCells(p, S.limits.landFlat);
    } else {
        pc.nu = Tess3dGridCells(p, span, S.uDensity);
        pc.nv = Tess3dGridCells(p, span, S.vDensity);
    }
    const int nu = pc.nu, nv = pc.nv, n = pc.Vertices();
    Batch3d& b = g_batchTris;
    if (!Batch3dReserve(&b, n, 2 * nu * nv)) return FALSE;
    const int first = b.vertexCount, firstIndex = b.indexCount;
    MakePiece(S, pc, b.camTris() + first);
    b.vertexCount = uint16_t(first + n);
    // Cell j of a row: (a, a + 1, c) and (a + 1, c, c + 1), a its corner in the row above and
    // c = a + row. One row's indices from its first vertex, then every row from its own.
    const int row = nv + 1, perRow = 6 * nv;
    uint16_t pattern[6 * kGridMax];
    for (int j = 0; j < nv; ++j) {
        uint16_t* t = pattern + 6 * j;
        t[0] = uint16_t(j), t[1] = uint16_t(j + 1), t[2] = uint16_t(row + j);
        t[3] = uint16_t(j + 1), t[4] = uint16_t(row + j), t[5] = uint16_t(row + j + 1);
    }
    uint16_t* index = b.indices + firstIndex;
    for (int i = 0; i < nu; ++i, index += perRow) {
        const uint16_t base = uint16_t(first + i * row);
        int k = 0;
#ifdef __SSE2__
        const __m128i add = _mm_set1_epi16(short(base));
        for (; k + 8 <= perRow; k += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(index + k),
                             _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + k)), add));
#endif
        for (; k < perRow; ++k) index[k] = uint16_t(pattern[k] + base);
    }
    b.indexCount = uint16_t(firstIndex + 6 * nu * nv);
    if (pc.nearVertex) Mesh3dClipNear(&b, firstIndex);
    return TRUE;
}

BOOL Subdivide(Surface& S, int depth, float u0, float v0, float span, int cls) {
    float centre[3], half[3], R;
    PieceBox(S, u0, v0, span, centre, half, &R);
    if (cls < 0) {
        cls = Cam3dCullBox(centre, half, S.axes, TRUE);
        if (cls < CAM_POINTS_CROSSING) return TRUE;  // not visible
    }
    ++S.pieces;
    const float z = std::max(centre[2], g_meshDistanceFloor);
    const float curvature = S.uDensity * S.vDensity;
    const int d = Tess3dDecide(R, z, cls & 3, depth, S.pieces, curvature * span, S.landscape, S.limits);
    if (d == TESS_DROP) return TRUE;
    if (d == TESS_EMIT) return Emit(S, g_camera.lodFocal * R / z, u0, v0, span);
    const float h = span / 2;
    const float q[4][2] = {{u0, v0}, {u0 + h, v0}, {u0, v0 + h}, {u0 + h, v0 + h}};
    for (const auto& c : q)
        if (!Subdivide(S, depth + 1, c[0], c[1], h, -1)) return FALSE;
    return TRUE;
}

void PoseAxes(const Xform& pose, float axes[9]) {
    for (int i = 0; i < 9; ++i) axes[i] = pose.rot.m[i] * g_meshInvScale;
}

// Runs one surface from its whole parameter square.
BOOL Render(Surface& S) {
    S.pieces = 0;
    S.limits = Tess3dCurrentLimits();
    S.landscape = g_meshLandscapeTess && (S.patch || g_tess3dLandCurves);
    PoseAxes(*S.pose, S.axes);
    float centre[3], half[3], R;
    PieceBox(S, 0, 0, 1, centre, half, &R);
    Cam3dCullBox(centre, half, S.axes, FALSE);  // primes the axes for the quarters
    return Subdivide(S, 0, 0, 0, 1, -1);
}

void PoleNormal(const Xform& pose, const float in[3], float out[3]) {
    Mat3MulVec(out, in, pose.rot);
    Normalise(out);
}

}  // namespace

Tess3dLimits Tess3dCurrentLimits() {
    const Bracket3dEndSettings& e = g_bracket3dScene.end;
    return Tess3dLimits{e.splitRatio, e.depthLimit, e.pieceLimit, g_tess3dLandDepth, g_tess3dLandPieces, g_tess3dLandFlat};
}

int Tess3dDecide(float R, float z, int d, int depth, int pieces, float curvatureSpan, BOOL landscape,
                 const Tess3dLimits& L) {
    if (!(R >= 0) || !(z > 0)) return TESS_DROP;
    if (landscape) {
        if ((pieces > L.landPieces && depth > 3) || depth > L.landDepth || d < 1) return TESS_EMIT;
        if (d > 2 || L.splitRatio * R > z || R * L.landFlat * g_camera.lodFocal > kLandDistance * z) return TESS_SPLIT;
        return TESS_EMIT;
    }
    if ((pieces > L.pieceLimit && depth > 3) || depth > L.depthLimit || kStopRatio * R < z || d < 1) return TESS_EMIT;
    if (d > 2 || L.splitRatio * R > z || R * curvatureSpan * g_camera.lodFocal > kFlatness * z) return TESS_SPLIT;
    return TESS_EMIT;
}

int Tess3dGridCells(float p, float span, float density) {
    const float q = std::sqrt(std::max(p * span, 0.0f));
    return SatTruncClamp(q * density, 1, kGridMax);
}

int Tess3dLandscapeCells(float p, float flatness) { return kLandCells[SatTruncClamp(p * flatness, 0, 16)]; }

void Tess3dGridSpan(float p, float start, float span, int cells, float* first, float* step) {
    const float o = g_gridOverhang / std::max(p, kMinProjected) + 1;
    *first = start + (0.5f - 0.5f * o) * span;
    *step = o * span / float(std::max(cells, 1));
}

BOOL Mesh3dRenderPatches(const Obj3dRecord* r, uint32_t set, const Xform& pose, int level) {
    using namespace PatchSet;
    const uint8_t* img = r->root;
    const int32_t count = Obj3dI32(img + set + kCount);
    const int64_t patches = Obj3dRef(r, set + kPatches);
    if (count <= 0 || patches == kObj3dNull) return TRUE;
    if ((level >> 2) == 1) {
        float c[3], in[3];
        for (int k = 0; k < 3; ++k) in[k] = Obj3dF32(img + set + kCentre + 4 * k);
        XformApply(c, pose, in);
        if (Cam3dClip(c[0], c[1], c[2], Obj3dF32(img + set + kRadius) * g_meshScale) < CAM_POINTS_CROSSING) return TRUE;
    }
    const BOOL inSurface = g_meshInSurface;
    g_meshInSurface = TRUE;
    BOOL ok = TRUE;
    for (int32_t i = 0; ok && i < count; ++i) {
        const uint8_t* rec = img + patches + int64_t(i) * kRecordSize;
        Surface S{};
        S.patch = true;
        std::memcpy(S.ch, rec, sizeof S.ch);
        std::memcpy(S.sTex, rec + 0xE4, sizeof S.sTex);
        std::memcpy(S.tTex, rec + 0xF4, sizeof S.tTex);
        S.uDensity = Obj3dF32(rec + 0xDC);
        S.vDensity = Obj3dF32(rec + 0xE0);
        S.pose = &pose;
        // The edge u = 0 is one point when the d terms of rows 0..2 vanish in every channel.
        bool pole = true;
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row) pole = pole && S.ch[c].row[row][3] == 0;
        if (pole) {
            S.poles = 1;
            float d0[3], d1[3], n[3];
            PatchEval3(nullptr, d0, nullptr, 0, 0, &S.ch[0], &S.ch[1], &S.ch[2]);
            PatchEval3(nullptr, d1, nullptr, 0, 1, &S.ch[0], &S.ch[1], &S.ch[2]);
            Cross(n, d0, d1);
            PoleNormal(pose, n, S.poleNormal[0]);
        }
        float c[3], in[3];
        for (int k = 0; k < 3; ++k) in[k] = Obj3dF32(rec + 0xC0 + 4 * k);
        XformApply(c, pose, in);
        const float R = Obj3dF32(rec + 0xD8) * g_meshScale;
        const int cls = Cam3dClip(c[0], c[1], c[2], R);
        if (cls < CAM_POINTS_CROSSING) continue;
        const float z = std::max(c[2], g_meshDistanceFloor);
        if (Tess3dDecide(R, z, cls & 3, 0, 1, S.uDensity * S.vDensity, g_meshLandscapeTess, Tess3dCurrentLimits()) ==
            TESS_EMIT) {
            S.landscape = g_meshLandscapeTess;
            S.limits = Tess3dCurrentLimits();
            ok = Emit(S, g_camera.lodFocal * R / z, 0, 0, 1);
        } else {
            ok = Render(S);
        }
    }
    g_meshInSurface = inSurface;
    return ok;
}

BOOL Mesh3dRenderCurves(const Obj3dRecord* r, uint32_t set, const Xform& pose, int level) {
    using namespace CurveSet;
    const uint8_t* img = r->root;
    const int32_t paths = Obj3dI32(img + set + kCount), crosses = Obj3dI32(img + set + kCrossCount);
    const int64_t pathAt = Obj3dRef(r, set + kEntries), crossAt = Obj3dRef(r, set + kCrossEntries);
    if (paths <= 0 || crosses <= 0 || pathAt == kObj3dNull || crossAt == kObj3dNull) return TRUE;
    const float zOffset = Obj3dF32(img + set + kZOffset);
    if ((level >> 2) == 1) {
        const float* m = pose.rot.m;
        const float c[3] = {pose.t[0] + zOffset * m[6], pose.t[1] + zOffset * m[7], pose.t[2] + zOffset * m[8]};
        if (Cam3dClip(c[0], c[1], c[2], Obj3dF32(img + set + kRadius) * g_meshScale) < CAM_POINTS_CROSSING) return TRUE;
    }
    const BOOL inSurface = g_meshInSurface;
    g_meshInSurface = TRUE;
    BOOL ok = TRUE;
    for (int32_t i = 0; ok && i < paths; ++i)
        for (int32_t j = 0; ok && j < crosses; ++j) {
            const uint8_t* path = img + pathAt + int64_t(i) * kEntrySize;
            const uint8_t* cross = img + crossAt + int64_t(j) * kEntrySize;
            Surface S{};
            S.patch = false;
            std::memcpy(S.path, path, sizeof S.path);
            std::memcpy(S.cross, cross, sizeof S.cross);
            S.zOffset = zOffset;
            S.uDensity = Obj3dF32(path + kCurveDensity);
            S.vDensity = Obj3dF32(cross + kCurveDensity);
            S.pose = &pose;
            auto at1 = [](const float* q) { return q[0] + q[1] + q[2] + q[3]; };
            const float sx = 0.25f * S.cross[0][0] + 0.5f * S.cross[0][1] + S.cross[0][2];
            const float sy = 0.25f * S.cross[1][0] + 0.5f * S.cross[1][1] + S.cross[1][2];
            if (S.path[1][3] == 0) {
                S.poles |= 1;
                const float z1 = S.path[0][2], r1 = S.path[1][2];
                const float n[3] = {sy * z1, -sx * z1, r1};
                PoleNormal(pose, n, S.poleNormal[0]);
            }
            if (at1(S.path[1]) == 0) {
                S.poles |= 2;
                const float z1 = at1(S.path[0]) - S.path[0][3], r1 = at1(S.path[1]) - S.path[1][3];
                const float n[3] = {sy * z1, -sx * z1, r1};
                PoleNormal(pose, n, S.poleNormal[1]);
            }
            ok = Render(S);
        }
    g_meshInSurface = inSurface;
    return ok;
}
