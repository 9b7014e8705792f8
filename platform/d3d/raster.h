// The rasterizer of the software device: the per-draw state snapshot, primitive set-up
// (edges in 1/256-pixel fixed point, attribute planes), spans, and the pixel loops that
// shade them. The device (device.cpp) fills a DrawCtx and a batch of Prims on the calling
// thread; RasterRows walks the rows of a band and may run on any pool worker, reading the
// snapshot and writing only the pixels of its band.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/d3d/pixel.h"

namespace d3dsoft {

constexpr int SUBPIXEL_BITS = 8;
constexpr double SUBPIXEL_SCALE = 256.0;
constexpr double GUARD_BAND = 262144.0;  // 2^18 pixels
constexpr int MAX_EDGES = 7;             // a triangle clipped by the four guard-band sides

struct StageCfg {
    DWORD colorOp = D3DTOP_DISABLE, carg1 = D3DTA_TEXTURE, carg2 = D3DTA_CURRENT;
    DWORD alphaOp = D3DTOP_DISABLE, aarg1 = D3DTA_TEXTURE, aarg2 = D3DTA_CURRENT;
    DWORD magFilter = D3DTFG_POINT, minFilter = D3DTFN_POINT;
    int texSet = -1;        // vertex texture set this stage reads; -1: none, (0, 0)
    bool hasTexture = false;
    bool usesTexture = false;  // an argument reads TEXTURE (or an op reads its alpha)
    TexView tex;
};

// Everything a pixel loop needs from the device for one draw, copied at draw time.
struct DrawCtx {
    uint8_t* target = nullptr;
    int targetPitch = 0;
    int targetWidth = 0;  // pixels in a row: a loop may read and rewrite pixels up to here
    PixelFormat targetFormat = PixelFormat::Unknown;
    bool targetAlpha = false;
    uint8_t* zbits = nullptr;  // null: no z test, no z write
    int zPitch = 0;
    PixelFormat zFormat = PixelFormat::Unknown;
    bool zTest = false, zWrite = false;
    DWORD zFunc = D3DCMP_LESSEQUAL;
    int vx0 = 0, vy0 = 0, vx1 = 0, vy1 = 0;  // viewport, pixels, exclusive ends
    int stageCount = 0;                      // stages run: 0 (diffuse only), 1 or 2
    StageCfg stage[2];
    uint32_t tfactor = 0;
    bool blend = false;
    DWORD srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    uint32_t alphaRef = 0;
    bool colorKey = false;  // some stage has a keyed texture
    bool specular = false;
    bool fog = false;
    DWORD fogMode = D3DFOG_NONE;
    uint32_t fogColor = 0;
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    bool perspective = true;
    bool lastPixel = true;
    DWORD cullMode = D3DCULL_CCW;
    bool fastPaths = true;
};

// A linear function of the pixel position: value(x, y) = v + dx (x - x0) + dy (y - y0).
struct Plane {
    double v = 0, dx = 0, dy = 0;
};

// Interpolated quantities. Colours are in 0..255 units, z in 0..1, texture coordinates in
// texel units moved by -0.5 (affine) or u x rhw, v x rhw, rhw (perspective).
enum PlaneIndex : int {
    P_Z = 0,
    P_DA, P_DR, P_DG, P_DB,
    P_SA, P_SR, P_SG, P_SB,
    P_S0, P_T0, P_S1, P_T1,
    P_Q,  // rhw (perspective only)
    P_COUNT
};

// One edge of a prim as a bound on the columns of each row, at the prim's first row.
// A sloped edge bounds the span by q = floor(N / P) (+1 for a lower bound), N growing by a
// fixed amount per row: q and the remainder r step by dq and dr, exactly, with no division
// per row. A horizontal edge (P = 0) admits the rows where q > 0; q grows by dq per row.
struct EdgeStep {
    int64_t q, r, dq, dr, P;
    bool lower;
};

struct Prim;
struct SpanVals;
using SpanFn = void (*)(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1);
// Shades rows [yFrom, yTo] of a prim (clipped to its own rows), walking its edges itself.
using RowsFn = void (*)(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo);

struct Prim {
    int edgeCount = 0;  // 0: a single pixel (points, line pixels) at (px, py)
    EdgeStep edge[MAX_EDGES];
    int yMin = 0, yMax = 0;  // rows covered, inclusive, already clipped to the viewport
    int xMin = 0, xMax = 0;  // columns covered, inclusive, clipped likewise (an estimate of the work)
    int px = 0, py = 0;
    double x0 = 0, y0 = 0;  // plane origin
    Plane plane[P_COUNT];
    bool perspective = false;
    bool bilinear[2] = {false, false};
    bool flatDiffuse = false, flatSpecular = false;
    bool specularZero = false;
    bool needZ = true;         // z is tested or fogged
    int texStages = 2;         // stages whose coordinates the span needs
    uint32_t constAlpha = 255;  // the stage alpha, when a specialised loop relies on it being constant
    SpanFn shade = nullptr;
    RowsFn rows = nullptr;  // a loop over the prim's rows made for its state; null: spans by shade
    // Per-prim constants of the affine specialised loops (SetupTriangle): the per-pixel
    // steps of stage 0's coordinates (0 with perspective) and the flat diffuse colour, as
    // SpanSetup gives them.
    int64_t dst0[2] = {0, 0};
    uint32_t flatArgb = 0;
    // The covered pixel centres of rows fewRow .. fewRow + fewRows - 1 and columns xMin ..
    // xMax, as the set-up for a band found them (bit k: row k / columns, column k % columns);
    // fewRows 0: not known.
    uint32_t fewCovered = 0;
    int fewRow = 0, fewRows = 0;
    // Set by the pick: rows draws a few-pixel prim from fewCovered in groups (the draw's state
    // and ranges fit that loop), making its edges only on a path that walks rows. Set-up then
    // leaves the edges of a prim whose every row fewCovered holds unmade (edgesLater,
    // edgeCount 0), its corners kept for MakeLaterEdges.
    bool fewGroups = false;
    bool edgesLater = false;
    int32_t cornerX[3] = {0, 0, 0}, cornerY[3] = {0, 0, 0};  // fixed point, counter-clockwise
};

// The fixed-point start values and per-pixel steps of one span.
struct SpanVals {
    int64_t z, dz;            // z x 2^32
    int32_t c[8], dc[8];      // diffuse a r g b, specular a r g b, x 65536
    int64_t st[4], dst[4];    // s0 t0 s1 t1, 16.16 texel units (affine)
    double q[5], dq[5];       // s0 t0 s1 t1 (texel units) x rhw, and rhw (perspective)
};

void SpanSetup(const Prim& p, int y, int x0, SpanVals& sv);

// Limits of the fixed-point span values (start and per-pixel step).
constexpr int64_t SPAN_START_LIMIT = INT64_C(1) << 60, SPAN_STEP_LIMIT = INT64_C(1) << 40;
D3D_INLINE int64_t Clamp64(int64_t v, int64_t lim) { return v < -lim ? -lim : (v > lim ? lim : v); }
// The value of plane k at the start of a span, as SpanSetup computes it.
D3D_INLINE double PlaneAt(const Prim& p, int k, double ox, double oy);
// Affine texture coordinate k (0..3) at (x0, y), 16.16: the start value of SpanSetup.
D3D_INLINE int64_t SpanStartST(const Prim& p, int k, int y, int x0);
// The per-pixel step of affine coordinate k, 16.16.
D3D_INLINE int64_t SpanStepST(const Prim& p, int k);
// A plane's value at offset (ox, oy) from the prim's plane origin.
D3D_INLINE double PlaneValue(const Plane& pl, double ox, double oy) { return pl.v + pl.dx * ox + pl.dy * oy; }
D3D_INLINE double PlaneAt(const Prim& p, int k, double ox, double oy) { return PlaneValue(p.plane[k], ox, oy); }
// A texture coordinate plane at offset (ox, oy), 16.16.
D3D_INLINE int64_t PlaneStartST(const Plane& pl, double ox, double oy) {
    return Clamp64(SatI64(PlaneValue(pl, ox, oy) * 65536.0), SPAN_START_LIMIT);
}
D3D_INLINE int64_t SpanStartST(const Prim& p, int k, int y, int x0) {
    return PlaneStartST(p.plane[P_S0 + k], x0 - p.x0, y - p.y0);
}
// A texture coordinate plane's step along a row, 16.16.
D3D_INLINE int64_t PlaneStepST(const Plane& pl) { return Clamp64(SatI64(pl.dx * 65536.0), SPAN_STEP_LIMIT); }
D3D_INLINE int64_t SpanStepST(const Prim& p, int k) { return PlaneStepST(p.plane[P_S0 + k]); }

// The gradients of a plane with values va, vb, vc at the three vertices, e1 and e2 the
// edges from the first (a gradient that is not finite reads as 0): triangle set-up's, and
// the rectangle merge's for a second triangle it does not set up.
D3D_INLINE void Slope(Plane& pl, double va, double vb, double vc, double e1x, double e1y, double e2x, double e2y,
                      double area) {
    const double d1 = vb - va, d2 = vc - va;
#if D3D_HAVE_SSE2
    // Both divisions in one instruction (each lane rounds as the scalar division does).
    const __m128d num = _mm_sub_pd(_mm_mul_pd(_mm_set_pd(d2, d1), _mm_set_pd(e1x, e2y)),
                                   _mm_mul_pd(_mm_set_pd(d1, d2), _mm_set_pd(e2x, e1y)));
    const __m128d g = _mm_div_pd(num, _mm_set1_pd(area));
    // A gradient that is not finite reads as 0: g - g is 0 for finite g only.
    const __m128d finite = _mm_and_pd(g, _mm_cmpeq_pd(_mm_sub_pd(g, g), _mm_setzero_pd()));
    _mm_storel_pd(&pl.dx, finite);
    _mm_storeh_pd(&pl.dy, finite);
#else
    pl.dx = (d1 * e2y - d2 * e1y) / area;
    pl.dy = (d2 * e1x - d1 * e2x) / area;
    if (!std::isfinite(pl.dx)) pl.dx = 0;
    if (!std::isfinite(pl.dy)) pl.dy = 0;
#endif
}

// Perspective: the 16.16 texel coordinates at pixel k of the span.
inline void PerspectiveST(const SpanVals& sv, int k, int stage, int64_t& s, int64_t& t) {
    double w = sv.q[4] + sv.dq[4] * k;
    if (!(w > 1e-12)) w = 1e-12;
    s = SatI64((sv.q[2 * stage] + sv.dq[2 * stage] * k) / w * 65536.0);
    t = SatI64((sv.q[2 * stage + 1] + sv.dq[2 * stage + 1] * k) / w * 65536.0);
}

// Primitive set-up. A vertex as the device fetched it.
struct Vtx {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u[2], v[2];  // texture coordinates of stage 0 and stage 1
};
// The span loops picked for the last few kinds of prim set up with this memo, each under a
// key of what the pick read of the prim (a mesh's prims take turns among a few kinds: lit
// and fogged or not), and what set-up works out once of the draw context; set-ups of one
// draw context may share one (one thread at a time).
struct PickMemo {
    static constexpr int ENTRIES = 4;
    static constexpr uint32_t NO_KEY = 0xFFFFFFFFu;  // no pick makes it
    uint32_t key[ENTRIES] = {NO_KEY, NO_KEY, NO_KEY, NO_KEY};
    SpanFn shade[ENTRIES] = {};
    RowsFn rows[ENTRIES] = {};
    uint32_t constAlpha[ENTRIES] = {};
    bool fewGroups[ENTRIES] = {};
    int next = 0;  // the entry the next new pick replaces
    int8_t readsSpecular = -1;  // ReadsSpecular of the context; -1: not yet known
    // Whether every stage that runs filters alike magnifying and minifying (then a prim's
    // filters follow from the context alone, in fixedBilinear); -1: not yet known.
    int8_t filtersAgree = -1;
    bool fixedBilinear[2] = {false, false};
    // Whether the context lets a triangle of one colour with affine coordinates take the lean
    // set-up (setup.cpp); -1: not yet known.
    int8_t lean = -1;
    // What the lean set-up last made of the flat colours leanDiffuse, leanSpecular (when
    // leanKnown): their planes and the loop picked for them.
    bool leanKnown = false;
    uint32_t leanDiffuse = 0, leanSpecular = 0;
    Plane leanColour[8];
    SpanFn leanShade = nullptr;
    RowsFn leanRows = nullptr;
    uint32_t leanConstAlpha = 255, leanArgb = 0;
    bool leanFewGroups = false;
};
// Whether a pixel loop of the draw may read the specular colour: added to the colour, as
// the fog factor (its alpha), or as an argument of a stage that runs. Where none does,
// set-up leaves its planes flat.
bool ReadsSpecular(const DrawCtx& ctx);
// Picks the span loop of a set-up prim, reusing the memo's pick where what PickSpanFn reads
// of the prim is the same.
void PickSpanFnMemo(const DrawCtx& ctx, Prim& p, PickMemo& m);
// Whether a stage filters bilinearly when magnifying (or minifying).
D3D_INLINE bool StageBilinear(const StageCfg& st, bool minify) {
    return (minify ? st.minFilter : st.magFilter) != D3DTFG_POINT;
}
// Whether a prim minifies, its texel coordinates stepping (sx, tx) a pixel along a row and
// (sy, ty) down a column: a pixel step covers more than one texel.
D3D_INLINE bool Minifies(double sx, double sy, double tx, double ty) {
    return std::max(sx * sx + tx * tx, sy * sy + ty * ty) > 1.0 + 1e-9;
}
// The end of a prim's set-up, once its planes and filters are made: whether it needs z, its
// stages, its span loop (through the memo), its texel steps along a row and its flat colour.
D3D_INLINE void FinishSetup(const DrawCtx& ctx, Prim& p, PickMemo& memo) {
    p.needZ = ctx.zTest || ctx.fog;
    p.texStages = ctx.stageCount;
    PickSpanFnMemo(ctx, p, memo);
    // A coordinate that does not change along a row (often t) steps by 0; a perspective
    // prim's loops step their own.
    p.dst0[0] = p.perspective || p.plane[P_S0].dx == 0 ? 0 : SpanStepST(p, 0);
    p.dst0[1] = p.perspective || p.plane[P_T0].dx == 0 ? 0 : SpanStepST(p, 1);
    p.flatArgb = Argb(static_cast<int>(p.plane[P_DA].v), static_cast<int>(p.plane[P_DR].v),
                      static_cast<int>(p.plane[P_DG].v), static_cast<int>(p.plane[P_DB].v));
}
// false: nothing to draw (culled, degenerate, non-finite, outside the viewport).
bool SetupTriangle(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c, Prim& out, PickMemo& memo);
// SetupTriangle for drawing rows [yFrom, yTo] only: false also when its bounds in fixed
// point hold no pixel centre of those rows, or hold a few and it covers none of them, found
// before its edges and attribute planes are made (the covered ones then kept in fewCovered
// where the eight-pixel loops run).
bool SetupTriangleRows(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c, Prim& out, PickMemo& memo,
                       int yFrom, int yTo);
// The edges of a prim whose set-up left them for later (Prim::edgesLater), made as set-up
// makes them.
void MakeLaterEdges(Prim& p);
// Points and lines produce single-pixel prims through a callback.
void RasterPoint(const DrawCtx& ctx, const Vtx& a);
void RasterLine(const DrawCtx& ctx, const Vtx& a, const Vtx& b);

// Shades rows [yFrom, yTo] of a prim (clipped to its own rows).
void RasterRows(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo);

// Edge e's bound (q, r) moved skip > 0 rows down from the prim's first row (q and r may be
// e's own).
D3D_INLINE void MoveBoundDown(const EdgeStep& e, int64_t skip, int64_t& q, int64_t& r) {
    const int64_t rs = e.r + e.dr * skip;
    if (rs >= 0 && rs <= INT32_MAX && e.P <= INT32_MAX) {  // a small prim's: the shorter division
        const uint32_t r32 = static_cast<uint32_t>(rs), p32 = static_cast<uint32_t>(e.P);
        q = e.q + e.dq * skip + r32 / p32;
        r = r32 % p32;
    } else {
        q = e.q + e.dq * skip + rs / e.P;
        r = rs % e.P;
    }
}

// A sloped edge's column bound, stepped to the next row.
D3D_INLINE void StepBound(EdgeStep& b) {
    b.q += b.dq;
    b.r += b.dr;
    // Without a branch: whether the remainder carries follows the edge's slope, not a pattern.
    const int64_t carry = -static_cast<int64_t>(b.r >= b.P);
    b.r -= b.P & carry;
    b.q -= carry;
}

// The rows ya..yb with NL lower and NU upper bounds (0: counts nl and nu, at run time).
template <int NL, int NU, class Span>
D3D_INLINE void WalkBounds(int ya, int yb, EdgeStep* lower, int nl, EdgeStep* upper, int nu, int64_t vx0, int64_t vx1,
                           Span&& span) {
    const int cl = NL ? NL : nl, cu = NU ? NU : nu;
    for (int y = ya; y <= yb; ++y) {
        int64_t xs = vx0, xe = vx1;
        for (int i = 0; i < cl; ++i) {
            xs = std::max(xs, lower[i].q + 1);
            StepBound(lower[i]);
        }
        for (int i = 0; i < cu; ++i) {
            xe = std::min(xe, upper[i].q);
            StepBound(upper[i]);
        }
        if (xs < xe) span(y, static_cast<int>(xs), static_cast<int>(xe));
    }
}

// Narrows rows [ya, yb] of prim p to those a horizontal edge e admits (row p.yMin + k where
// q + dq k > 0); false when it admits none.
D3D_INLINE bool LimitRowsByFlatEdge(const Prim& p, const EdgeStep& e, int64_t& ya, int64_t& yb) {
    if (e.dq == 0) return e.q > 0;
    if (e.dq > 0)
        ya = std::max(ya, p.yMin + (e.q > 0 ? 0 : -e.q / e.dq + 1));
    else
        yb = std::min(yb, p.yMin + (e.q <= 0 ? -1 : (e.q - 1) / -e.dq));
    return true;
}

// A narrow prim's rows lie far apart in the target, where the hardware does not see them
// coming: ask for rows [ya, yb] all before the first span.
D3D_INLINE void PrefetchNarrowRows(const DrawCtx& ctx, const Prim& p, int64_t ya, int64_t yb) {
    const int bpp = PixelFormatBytes(ctx.targetFormat);
    if ((p.xMax - p.xMin) * bpp >= 256) return;
    for (int64_t y = ya; y <= yb; ++y) {
        const uint8_t* row = ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch;
        __builtin_prefetch(row + p.xMin * bpp, 1);
        __builtin_prefetch(row + p.xMax * bpp, 1);
    }
}

// Walks the rows of [yFrom, yTo] the prim covers, calling span(y, x0, x1) for each row with
// pixels. A horizontal edge only limits the rows; each sloped edge's bound is moved from the
// prim's first row to the first row here (one division), then stepped row by row.
template <class Span>
D3D_INLINE void WalkRows(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo, Span&& span) {
    int64_t ya = std::max(yFrom, p.yMin), yb = std::min(yTo, p.yMax);
    EdgeStep lower[MAX_EDGES], upper[MAX_EDGES];
    int nl = 0, nu = 0;
    for (int i = 0; i < p.edgeCount; ++i) {
        const EdgeStep& e = p.edge[i];
        if (e.P != 0)
            (e.lower ? lower[nl++] : upper[nu++]) = e;
        else if (!LimitRowsByFlatEdge(p, e, ya, yb))
            return;
    }
    if (ya > yb) return;
    const int64_t skip = ya - p.yMin;
    if (skip > 0) {
        for (int i = 0; i < nl; ++i) MoveBoundDown(lower[i], skip, lower[i].q, lower[i].r);
        for (int i = 0; i < nu; ++i) MoveBoundDown(upper[i], skip, upper[i].q, upper[i].r);
    }
    PrefetchNarrowRows(ctx, p, ya, yb);
    const int y0 = static_cast<int>(ya), y1 = static_cast<int>(yb);
    if (nl == 1 && nu == 1)
        WalkBounds<1, 1>(y0, y1, lower, nl, upper, nu, ctx.vx0, ctx.vx1, span);
    else if (nl == 1 && nu == 2)
        WalkBounds<1, 2>(y0, y1, lower, nl, upper, nu, ctx.vx0, ctx.vx1, span);
    else if (nl == 2 && nu == 1)
        WalkBounds<2, 1>(y0, y1, lower, nl, upper, nu, ctx.vx0, ctx.vx1, span);
    else
        WalkBounds<0, 0>(y0, y1, lower, nl, upper, nu, ctx.vx0, ctx.vx1, span);
}

// The pixel loops.
void ShadeSpanGeneric(const DrawCtx& ctx, const Prim& p, int y, int x0, int x1);
// The specialised loop for the prim's state, or the generic one; also sets p.constAlpha and
// p.rows (the row loop of that state, where there is one).
SpanFn PickSpanFn(const DrawCtx& ctx, Prim& p);
// The loop of a depth-tested 3D draw (shade_3d.cpp), setting p.rows; null when none fits.
SpanFn PickSpanFn3d(const DrawCtx& ctx, Prim& p);

}  // namespace d3dsoft
