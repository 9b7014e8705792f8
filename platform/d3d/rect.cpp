// Quad lists (see rect.h): the rectangle test, one prim for both triangles of a rectangle,
// and the batch that draws quads in bands of rows over the pool.
#include "platform/d3d/rect.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/d3d/pool.h"
#include "platform/d3d/quad_groups.h"

#if D3D_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace d3dsoft {

namespace {


// A vertex coordinate in fixed point, rounded as triangle set-up rounds it (halves away
// from zero).
int64_t FixedOf(float v) {
    const double d = static_cast<double>(v) * SUBPIXEL_SCALE;
    if (!(std::fabs(d) < 0x1p52)) return std::llround(d);
    // Below 2^52 the fraction d - t is exact.
    const int64_t t = static_cast<int64_t>(d);
    const double f = d - static_cast<double>(t);
    return t + (f >= 0.5 ? 1 : 0) - (f <= -0.5 ? 1 : 0);
}
// ceil(v / 256).
int64_t CeilPixel(int64_t v) { return -((-v) >> 8); }

// The rows a rectangle's pixels lie in, before clipping.
struct QuadRows {
    int64_t lo = 0, hi = -1;
    bool exact = false;  // a rectangle's own rows; otherwise not known
};

// The rows and columns a quad's corners span, a row and a column wider, clipped to the
// viewport (none: y0 > y1); a rectangle's rows exactly (rows).
TriBounds BoundQuad(const DrawCtx& ctx, const float x[4], const float y[4], QuadRows& rows) {
    const TriBounds none{std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1, 0};
    rows = QuadRows{};
    if (y[0] == y[1] && y[2] == y[3] && x[0] == x[2] && x[1] == x[3]) {
        const float xl = std::min(x[0], x[1]), xr = std::max(x[0], x[1]);
        const float yt = std::min(y[0], y[2]), yb = std::max(y[0], y[2]);
        const float band = static_cast<float>(GUARD_BAND);
        if (xr > xl && std::fabs(xl) <= band && std::fabs(xr) <= band && std::fabs(yt) <= band && std::fabs(yb) <= band) {
            // A rectangle: its two triangles cover the pixel centres from its top side to
            // above its bottom one, as a merged prim does, and no row more. Its columns a
            // column wider, as below.
            const int64_t fx0 = FixedOf(xl), fx1 = FixedOf(xr);
            rows.lo = CeilPixel(FixedOf(yt)), rows.hi = CeilPixel(FixedOf(yb)) - 1;
            rows.exact = true;
            const TriBounds b{static_cast<int>(std::max<int64_t>(rows.lo, ctx.vy0)),
                              static_cast<int>(std::min<int64_t>(rows.hi, ctx.vy1 - 1)),
                              static_cast<int>(std::clamp<int64_t>((fx0 >> 8) - 1, ctx.vx0, ctx.vx1)),
                              static_cast<int>(std::clamp<int64_t>(CeilPixel(fx1) + 1, ctx.vx0 - 1, ctx.vx1 - 1))};
            return (b.y0 > b.y1 || b.x0 > b.x1) ? none : b;
        }
    }
    double x0 = x[0], x1 = x[0], y0 = y[0], y1 = y[0];
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return none;
        x0 = std::min<double>(x0, x[i]), x1 = std::max<double>(x1, x[i]);
        y0 = std::min<double>(y0, y[i]), y1 = std::max<double>(y1, y[i]);
    }
    auto below = [](double v, int lo, int hi) {
        return static_cast<int>(std::clamp(std::floor(v) - 1, static_cast<double>(lo), hi + 1.0));
    };
    auto above = [](double v, int lo, int hi) {
        return static_cast<int>(std::clamp(std::ceil(v) + 1, lo - 1.0, static_cast<double>(hi)));
    };
    const TriBounds b{below(y0, ctx.vy0, ctx.vy1 - 1), above(y1, ctx.vy0, ctx.vy1 - 1), below(x0, ctx.vx0, ctx.vx1 - 1),
                      above(x1, ctx.vx0, ctx.vx1 - 1)};
    return (b.y0 > b.y1 || b.x0 > b.x1) ? none : b;
}

bool SamePlane(const Plane& a, const Plane& b) { return a.v == b.v && a.dx == b.dx && a.dy == b.dy; }

// The texel a point-sampled coordinate reads.
int64_t TexelOf(int64_t st) { return (st + 0x8000) >> 16; }

// What a sampler reads of a 16.16 coordinate: point sampling its texel, (st + 0x8000) >> 16;
// bilinear filtering its two texels and their 8-bit weight, st >> 8. Coordinates in one cell
// read the same. `within`: the coordinate's place in its cell, 0 .. unit - 1.
struct Cell {
    int64_t unit, bias;
    explicit Cell(bool point) : unit(point ? 0x10000 : 0x100), bias(point ? 0x8000 : 0) {}
    int64_t Of(int64_t st) const { return (st + bias) >> (unit == 0x10000 ? 16 : 8); }
    int64_t Within(int64_t st) const { return (st + bias) & (unit - 1); }
};

// PlaneStartST(pl, ox, oy) less an expected value; 0 found without the conversion.
int64_t Offset(const Plane& pl, double ox, double oy, int64_t expected) {
    const double r = PlaneValue(pl, ox, oy) * 65536.0 + 0.5, e = static_cast<double>(expected);
    if (r >= e && r < e + 1 && std::fabs(e) < 0x1p52) return 0;  // its floor: SatI64's rounding
    return PlaneStartST(pl, ox, oy) - expected;
}

// Whether a's s coordinates, continued by its step from a row's first pixel colLo, read
// what the triangles read: the part of a row right of the diagonal, from column d on, starts
// afresh at s(d) = PlaneStartST there. The same cells (Cell) in every column.
bool ColumnsAgree(const Plane& s, double x0, int64_t ds, int64_t colLo, int64_t colHi, bool point) {
    const Cell cell(point);
    const int64_t s0 = PlaneStartST(s, colLo - x0, 0);
    // s(d) and the continued value differ by at most the drift of the rounded step over the
    // row plus the two roundings to 16.16 (and far less than a unit of float error, at these
    // magnitudes): an offset that small leaves the cells of columns that all lie at least
    // that far inside theirs as they are, and need not be worked out.
    const double drift = std::fabs(s.dx * 65536.0 - static_cast<double>(ds)) * static_cast<double>(colHi - colLo);
    const double reach = std::fabs(static_cast<double>(s0)) + std::fabs(static_cast<double>(ds)) * (colHi - colLo);
    const int64_t margin = reach < 0x1p40 && drift < static_cast<double>(cell.unit / 16)
                               ? static_cast<int64_t>(drift + 1.01) + 1
                               : cell.unit;  // no bound: every offset is worked out
    // The offsets D that leave the cells of columns x..colHi-1 as they are, [lo, hi],
    // narrowed from the right.
    int64_t lo = INT64_MIN, hi = INT64_MAX;
    for (int64_t x = colHi - 1; x > colLo; --x) {
        const int64_t continued = s0 + ds * (x - colLo);
        const int64_t within = cell.Within(continued);
        lo = std::max(lo, -within), hi = std::min(hi, cell.unit - 1 - within);
        if (lo <= -margin && hi >= margin) continue;
        const int64_t offset = Offset(s, x - x0, 0, continued);
        if (offset < lo || offset > hi) return false;
    }
    return true;
}

// Whether a's t coordinate, constant along each row, reads what b's does in rows [rowLo,
// rowHi]: each computes it from its own first corner. The same cells (Cell) in every row.
bool RowsAgree(const Plane& ta, double ay0, const Plane& tb, double by0, int64_t rowLo, int64_t rowHi, bool point) {
    const Cell cell(point);
    auto agree = [&](int64_t y) {
        if (PlaneValue(ta, 0, y - ay0) == PlaneValue(tb, 0, y - by0)) return true;
        return cell.Of(PlaneStartST(ta, 0, y - ay0)) == cell.Of(PlaneStartST(tb, 0, y - by0));
    };
    // As for the columns: a's values continued by a rounded step from the first row, how far
    // a's and b's values may lie from them (the two planes part linearly, so most at the
    // ends); a row whose continued value lies that far inside its cell reads the same cell in
    // both, the others are compared.
    int64_t margin = -1;
    const int64_t r0 = PlaneStartST(ta, 0, rowLo - ay0), dt = SatI64(ta.dy * 65536.0);
    const double rows = static_cast<double>(rowHi - rowLo + 1);
    const double drift = std::fabs(ta.dy * 65536.0 - static_cast<double>(dt)) * rows;
    auto gap = [&](int64_t y) { return std::fabs(PlaneValue(ta, 0, y - ay0) - PlaneValue(tb, 0, y - by0)); };
    const double parted = std::max(gap(rowLo), gap(rowHi)) * 65536.0;
    const double reach = std::fabs(static_cast<double>(r0)) + std::fabs(static_cast<double>(dt)) * rows;
    const double limit = static_cast<double>(cell.unit / 16);
    if (reach < 0x1p40 && drift < limit && parted < limit)
        margin = static_cast<int64_t>(drift + 1.01) + static_cast<int64_t>(parted + 1.01) + 1;
    for (int64_t y = rowLo; y <= rowHi; ++y) {
        if (margin >= 0) {
            const int64_t within = cell.Within(r0 + dt * (y - rowLo));
            if (within >= margin && within <= cell.unit - 1 - margin) continue;
        }
        if (!agree(y)) return false;
    }
    return true;
}

// What the merge reads of the second triangle beyond what it shares with the first: its
// stage-0 coordinate planes, their origin and their steps along a row.
struct SecondHalf {
    Plane s, t;
    double x0, y0;
    int64_t ds, dt;
};

// A rectangle's sides in fixed point (FixedOf): of corners 0 and 1 across, 0 and 2 down.
struct FixedSides {
    int64_t x0, x1, y0, y1;
    explicit FixedSides(const Vtx c[4])
        : x0(FixedOf(c[0].x)), x1(FixedOf(c[1].x)), y0(FixedOf(c[0].y)), y1(FixedOf(c[2].y)) {}
};

bool MergeRectangleWith(const DrawCtx& ctx, const Vtx c[4], Prim& a, const SecondHalf& b, int ya, int yb,
                        bool columns = true, uint8_t* note = nullptr, const FixedSides* sides = nullptr);

// Turns prim a, the first triangle of the rectangle with corners c, into one prim for the
// rectangle's rows [ya, yb], where that shades every pixel as a or b (the second) would:
// both pick one loop with one colour, s is one function of the column in both and t one of
// the row in each, and a's coordinates read what b's read. false: draw the two.
bool MergeRectangle(const DrawCtx& ctx, const Vtx c[4], Prim& a, const Prim& b, int ya, int yb, bool columns = true) {
    if (a.shade != b.shade || a.rows != b.rows || a.constAlpha != b.constAlpha || a.flatArgb != b.flatArgb)
        return false;
    if (b.perspective || b.needZ || a.texStages != b.texStages) return false;
    if (a.bilinear[0] != b.bilinear[0] || a.bilinear[1] != b.bilinear[1]) return false;
    if (!b.flatDiffuse || !b.flatSpecular) return false;
    for (int k = P_DA; k <= P_SB; ++k)
        if (a.plane[k].v != b.plane[k].v) return false;
    return MergeRectangleWith(ctx, c, a, SecondHalf{b.plane[P_S0], b.plane[P_T0], b.x0, b.y0, b.dst0[0], b.dst0[1]},
                              ya, yb, columns);
}

// MergeRectangle's tests of the first triangle and of the stage-0 planes of the second; the
// column test taken from the quad's note where another band has made it.
bool MergeRectangleWith(const DrawCtx& ctx, const Vtx c[4], Prim& a, const SecondHalf& b, int ya, int yb,
                        bool columns, uint8_t* note, const FixedSides* sides) {
    if (!(c[0].y == c[1].y && c[2].y == c[3].y && c[0].x == c[2].x && c[1].x == c[3].x)) return false;
    if (a.perspective || a.needZ || a.texStages > 1 || !a.flatDiffuse || !a.flatSpecular) return false;
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(c[i].x) <= GUARD_BAND && std::fabs(c[i].y) <= GUARD_BAND)) return false;

    // The pixel centres the two cover: left and top sides in, right and bottom out.
    const FixedSides f = sides ? *sides : FixedSides(c);
    const int64_t fx0 = f.x0, fx1 = f.x1, fy0 = f.y0, fy1 = f.y1;
    const int64_t colLo = std::max<int64_t>(CeilPixel(std::min(fx0, fx1)), ctx.vx0);
    const int64_t colHi = std::min<int64_t>(CeilPixel(std::max(fx0, fx1)), ctx.vx1);  // exclusive
    const int64_t rowLo = std::max<int64_t>({CeilPixel(std::min(fy0, fy1)), ctx.vy0, ya});
    const int64_t rowHi = std::min<int64_t>({CeilPixel(std::max(fy0, fy1)) - 1, ctx.vy1 - 1, yb});
    if (colLo >= colHi || rowLo > rowHi) return false;

    if (a.texStages == 1) {
        const Plane &sa = a.plane[P_S0], &sb = b.s, &ta = a.plane[P_T0], &tb = b.t;
        if (!SamePlane(sa, sb) || sa.dy != 0 || a.x0 != b.x0 || ta.dx != 0 || tb.dx != 0) return false;
        if (a.dst0[0] != b.ds || a.dst0[1] != 0 || b.dt != 0) return false;
        const bool point = !a.bilinear[0];
        if (columns) {
            const uint8_t known =
                note ? std::atomic_ref<uint8_t>(*note).load(std::memory_order_relaxed) : uint8_t{QUAD_NOTE_NONE};
            const bool agree = known != QUAD_NOTE_NONE ? known == QUAD_NOTE_COLUMNS_AGREE
                                                       : ColumnsAgree(sa, a.x0, SpanStepST(a, 0), colLo, colHi, point);
            if (note && known == QUAD_NOTE_NONE)
                std::atomic_ref<uint8_t>(*note).store(agree ? QUAD_NOTE_COLUMNS_AGREE : QUAD_NOTE_COLUMNS_DIFFER,
                                                      std::memory_order_relaxed);
            if (!agree) return false;
        }
        if (!RowsAgree(ta, a.y0, tb, b.y0, rowLo, rowHi, point)) return false;
    }
    // Two vertical edges; the rows are the prim's own.
    a.edgeCount = 2;
    a.edge[0] = EdgeStep{colLo - 1, 0, 0, 0, 1, true};
    a.edge[1] = EdgeStep{colHi, 0, 0, 0, 1, false};
    a.yMin = static_cast<int>(rowLo), a.yMax = static_cast<int>(rowHi);
    a.xMin = static_cast<int>(colLo), a.xMax = static_cast<int>(colHi - 1);
    return true;
}

// Whether a quad is an axis-aligned rectangle inside the guard band drawn with one stage,
// whose corners share z, rhw and colours and whose texel rectangle is axis-aligned too (u
// of corners 0 and 2 equal, and of 1 and 3; v of 0 and 1, and of 2 and 3), all finite. Its
// two triangles then round to the same corners with the same area and bounds (both have
// pixels or neither) and pick the same loop, and the second's planes follow from its
// corners (SecondOf).
bool PlainRectangle(const DrawCtx& ctx, const Vtx c[4]) {
    if (ctx.stageCount != 1) return false;
    if (!(c[0].y == c[1].y && c[2].y == c[3].y && c[0].x == c[2].x && c[1].x == c[3].x)) return false;
    for (int i = 1; i < 4; ++i)
        if (!(c[i].z == c[0].z && c[i].rhw == c[0].rhw) || c[i].diffuse != c[0].diffuse ||
            c[i].specular != c[0].specular)
            return false;
    if (!(c[2].u[0] == c[0].u[0] && c[3].u[0] == c[1].u[0] && c[1].v[0] == c[0].v[0] && c[3].v[0] == c[2].v[0]))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(c[i].x) <= GUARD_BAND && std::fabs(c[i].y) <= GUARD_BAND) || !std::isfinite(c[i].u[0]) ||
            !std::isfinite(c[i].v[0]))
            return false;
    return std::isfinite(c[0].z) && std::isfinite(c[0].rhw);
}

// What triangle set-up makes of a PlainRectangle's second triangle (corners 2 1 3) that the
// merge reads: affine stage-0 planes (its corners share rhw), their origin and steps.
SecondHalf SecondOf(const DrawCtx& ctx, const Vtx c[4]) {
    const Vtx &a = c[2], &b = c[1], &d = c[3];
    const double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y, x2 = d.x, y2 = d.y;
    const double area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    const double e1x = x1 - x0, e1y = y1 - y0, e2x = x2 - x0, e2y = y2 - y0;
    const StageCfg& st = ctx.stage[0];
    const double w = st.hasTexture ? st.tex.width : 1, h = st.hasTexture ? st.tex.height : 1;
    SecondHalf out{};
    out.x0 = x0, out.y0 = y0;
    out.s.v = a.u[0] * w - 0.5, out.t.v = a.v[0] * h - 0.5;
    if (st.hasTexture) {
        Slope(out.s, out.s.v, b.u[0] * w - 0.5, d.u[0] * w - 0.5, e1x, e1y, e2x, e2y, area);
        Slope(out.t, out.t.v, b.v[0] * h - 0.5, d.v[0] * h - 0.5, e1x, e1y, e2x, e2y, area);
    }
    auto step = [](const Plane& pl) { return pl.dx == 0 ? 0 : PlaneStepST(pl); };
    out.ds = step(out.s), out.dt = step(out.t);
    return out;
}

// What SetupTriangle makes of a PlainRectangle's first triangle (corners 0 1 2), without z
// test or fog, of all that the rectangle merge and a merged prim read (not its edges and
// bounds, which the merge sets): worked out from the corners directly, in the same
// arithmetic. false: set-up would find nothing to draw (culled or degenerate), or the
// corners do not round to a rectangle of pixels in the viewport; the full set-up decides.
bool SetupPlainFirst(const DrawCtx& ctx, const Vtx c[4], const FixedSides& sides, Prim& p, PickMemo& memo) {
    const Vtx &a = c[0], &b = c[1], &d = c[2];
    const double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y, x2 = d.x, y2 = d.y;
    const double area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (!(area != 0) || !std::isfinite(area)) return false;
    if (ctx.cullMode == D3DCULL_CW && area > 0) return false;
    if (ctx.cullMode == D3DCULL_CCW && area < 0) return false;
    if (sides.x0 == sides.x1 || sides.y0 == sides.y1) return false;  // no area once rounded

    p.perspective = false;  // one rhw
    p.x0 = x0, p.y0 = y0;
    p.flatDiffuse = p.flatSpecular = true;
    p.specularZero = (a.specular & 0x00FFFFFFu) == 0;
    p.plane[P_Z] = Plane{std::min(1.0, std::max(0.0, static_cast<double>(a.z))), 0, 0};
    const uint32_t colour[2] = {a.diffuse, a.specular};
    for (int k = 0; k < 2; ++k) {
        Plane* pl = &p.plane[k == 0 ? P_DA : P_SA];
        pl[0] = Plane{static_cast<double>(ChA(colour[k])), 0, 0}, pl[1] = Plane{static_cast<double>(ChR(colour[k])), 0, 0};
        pl[2] = Plane{static_cast<double>(ChG(colour[k])), 0, 0}, pl[3] = Plane{static_cast<double>(ChB(colour[k])), 0, 0};
    }
    p.plane[P_S1] = p.plane[P_T1] = Plane{};
    const StageCfg& st = ctx.stage[0];
    const double w = st.hasTexture ? st.tex.width : 1, h = st.hasTexture ? st.tex.height : 1;
    Plane &ps = p.plane[P_S0], &pt = p.plane[P_T0];
    ps = Plane{a.u[0] * w - 0.5, 0, 0}, pt = Plane{a.v[0] * h - 0.5, 0, 0};
    if (st.hasTexture) {
        const double e1x = x1 - x0, e1y = y1 - y0, e2x = x2 - x0, e2y = y2 - y0;
        Slope(ps, ps.v, b.u[0] * w - 0.5, d.u[0] * w - 0.5, e1x, e1y, e2x, e2y, area);
        Slope(pt, pt.v, b.v[0] * h - 0.5, d.v[0] * h - 0.5, e1x, e1y, e2x, e2y, area);
    }
    p.plane[P_Q] = Plane{a.rhw > 1e-12f ? static_cast<double>(a.rhw) : 1e-12, 0, 0};
    // Stage 1 does not run; stage 0's coordinates are affine.
    const bool mag = StageBilinear(st, false), min = StageBilinear(st, true);
    p.bilinear[0] = mag == min || !Minifies(ps.dx, ps.dy, pt.dx, pt.dy) ? mag : min;
    p.bilinear[1] = StageBilinear(ctx.stage[1], false);
    FinishSetup(ctx, p, memo);  // no z, one stage (the caller's and PlainRectangle's conditions)
    return true;
}

// Whether every row of a merged rectangle prim is a function of its texel row alone: one
// stage, point sampled, one colour, nothing read from the target or its depth, no pixel
// left out (an opaque source over SRCALPHA / INVSRCALPHA writes exactly its own colour).
bool RowsFollowTexelRows(const DrawCtx& ctx, const Prim& p) {
    if (ctx.stageCount != 1 || p.texStages != 1 || p.bilinear[0] || ctx.zTest || ctx.fog || ctx.colorKey) return false;
    if (ctx.alphaTest && ctx.alphaFunc != D3DCMP_ALWAYS) return false;
    if (!ctx.blend || (ctx.srcBlend == D3DBLEND_ONE && ctx.destBlend == D3DBLEND_ZERO)) return true;
    if (!((ctx.srcBlend == D3DBLEND_SRCALPHA && ctx.destBlend == D3DBLEND_INVSRCALPHA) ||
          ctx.srcBlend == D3DBLEND_BOTHSRCALPHA))
        return false;
    // The stage alpha: a constant selected as it is.
    const StageCfg& st = ctx.stage[0];
    const DWORD arg = st.alphaOp == D3DTOP_SELECTARG1 ? st.aarg1 : st.alphaOp == D3DTOP_SELECTARG2 ? st.aarg2 : ~0u;
    const uint32_t alpha = arg == D3DTA_TFACTOR ? ctx.tfactor >> 24
                           : arg == D3DTA_DIFFUSE ? static_cast<uint32_t>(static_cast<int>(p.plane[P_DA].v))
                                                  : 0;
    return alpha == 255;
}

// Rows [ya, yb] of a merged rectangle prim whose rows follow their texel rows: a row that
// reads the texel row of the one above is a copy of it, the others are shaded span by span.
void DrawRowsOnce(const DrawCtx& ctx, const Prim& p, int ya, int yb) {
    const int y0 = std::max(ya, p.yMin), y1 = std::min(yb, p.yMax);
    const Plane& t = p.plane[P_T0];
    const size_t bpp = static_cast<size_t>(PixelFormatBytes(ctx.targetFormat));
    const size_t bytes = static_cast<size_t>(p.xMax - p.xMin + 1) * bpp, offset = static_cast<size_t>(p.xMin) * bpp;
    auto row = [&](int y) { return ctx.target + static_cast<ptrdiff_t>(y) * ctx.targetPitch + offset; };
    // The texel rows continued by a rounded step from the first row, as in RowsAgree: a row
    // whose continued value lies far enough inside its texel row reads that one, for any
    // other the value is computed.
    const int64_t r0 = PlaneStartST(t, 0, y0 - p.y0), dt = SatI64(t.dy * 65536.0);
    const double rows = y1 - y0 + 1.0;
    const double drift = std::fabs(t.dy * 65536.0 - static_cast<double>(dt)) * rows;
    const double reach = std::fabs(static_cast<double>(r0)) + std::fabs(static_cast<double>(dt)) * rows;
    const int64_t margin = reach < 0x1p40 && drift < 4096 ? static_cast<int64_t>(drift + 1.01) + 1 : 0x10000;
    int64_t above = 0;
    for (int y = y0; y <= y1; ++y) {
        const int64_t continued = r0 + dt * (y - y0), within = (continued + 0x8000) & 0xFFFF;
        const int64_t texelRow = within >= margin && within <= 0xFFFF - margin ? TexelOf(continued)
                                                                              : TexelOf(PlaneStartST(t, 0, y - p.y0));
        if (y > y0 && texelRow == above)
            std::memcpy(row(y), row(y - 1), bytes);
        else
            p.shade(ctx, p, y, p.xMin, p.xMax + 1);
        above = texelRow;
    }
}

bool SplitRectangle(const DrawCtx& ctx, const Vtx c[4], Prim& a, const Prim& b, int ya, int yb);

// The batch that keeps this thread's quad lists (QuadGroupsBegin), and whether it does.
thread_local bool t_keepGroups = false;
thread_local QuadBatch* t_keeper = nullptr;

}  // namespace

namespace {

// Whether the six vertices at v are the pair of triangles a four-corner strip makes.
bool IsPair(const uint8_t* v, size_t stride) {
#if D3D_HAVE_SSE2
    if (stride == 32) {  // pre-transformed vertices, the common case: compared in lanes, not by calls
        auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i same = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(load(v + 96), load(v + 64)), _mm_cmpeq_epi8(load(v + 112), load(v + 80))),
            _mm_and_si128(_mm_cmpeq_epi8(load(v + 128), load(v + 32)), _mm_cmpeq_epi8(load(v + 144), load(v + 48))));
        return _mm_movemask_epi8(same) == 0xFFFF;
    }
#endif
    return std::memcmp(v + 3 * stride, v + 2 * stride, stride) == 0 && std::memcmp(v + 4 * stride, v + stride, stride) == 0;
}

}  // namespace

bool IsQuadList(D3DPRIMITIVETYPE type, const VertexLayout& layout, const uint8_t* vertices, DWORD vertexCount,
                const WORD* indices, DWORD count, bool kept) {
    if (type != D3DPT_TRIANGLELIST || indices || !vertices || count == 0 || count % 6 != 0 || count > vertexCount)
        return false;
    if (kept) return true;
    const size_t stride = static_cast<size_t>(layout.stride);
    for (DWORD i = 0; i < count; i += 6)
        if (!IsPair(vertices + i * stride, stride)) return false;
    return true;
}

namespace {

// Rows [ya, yb] of a merged rectangle prim.
void DrawMerged(const DrawCtx& ctx, const Prim& a, int ya, int yb) {
    if (RowsFollowTexelRows(ctx, a))
        DrawRowsOnce(ctx, a, ya, yb);
    else if (a.rows)
        RectangleRowsOf(a.rows)(ctx, a, ya, yb);
    else
        RasterRows(ctx, a, ya, yb);
}

}  // namespace

namespace {

// What the plain-rectangle path made of a quad for rows [ya, yb].
enum class Plain : uint8_t {
    NOT_PLAIN,  // not a PlainRectangle: the general path draws it
    NOTHING,    // no pixels
    MERGED,     // one prim, a, drawn by DrawMerged
    SPLIT,      // one prim, a, that knows the diagonal: RasterRows
    TWO,        // its triangles: a, and b where hasB
};

Plain MakePlain(const DrawCtx& ctx, const Vtx corner[4], int ya, int yb, PickMemo& memo, Prim& a, Prim& b,
                uint8_t* note, bool& hasB) {
    hasB = false;
    if (!PlainRectangle(ctx, corner)) return Plain::NOT_PLAIN;
    // The second triangle is set up only where the two are not merged: its planes, the
    // only part of it that may differ from the first's, come from its corners. With the
    // same t gradients both pick the same filter. Where they merge, the first needs no
    // edges either.
    const SecondHalf second = SecondOf(ctx, corner);
    const FixedSides sides(corner);
    const bool direct = !ctx.zTest && !ctx.fog && SetupPlainFirst(ctx, corner, sides, a, memo);
    if (!direct && !SetupTriangle(ctx, corner[0], corner[1], corner[2], a, memo)) return Plain::NOTHING;
    if (second.t.dy == a.plane[P_T0].dy && MergeRectangleWith(ctx, corner, a, second, ya, yb, true, note, &sides))
        return Plain::MERGED;
    // Not merged: a first triangle made from the corners lacks its edges.
    if (direct && !SetupTriangle(ctx, corner[0], corner[1], corner[2], a, memo)) return Plain::NOTHING;
    hasB = SetupTriangle(ctx, corner[2], corner[1], corner[3], b, memo);
    if (hasB && SplitRectangle(ctx, corner, a, b, ya, yb)) return Plain::SPLIT;
    return Plain::TWO;
}

// Draws rows [ya, yb] of what MakePlain made (anything but NOT_PLAIN).
void DrawPlain(const DrawCtx& ctx, Plain made, const Prim& a, const Prim& b, bool hasB, int ya, int yb) {
    switch (made) {
        case Plain::MERGED:
            return DrawMerged(ctx, a, ya, yb);
        case Plain::SPLIT:
            return RasterRows(ctx, a, ya, yb);
        case Plain::TWO:
            RasterRows(ctx, a, ya, yb);
            if (hasB) RasterRows(ctx, b, ya, yb);
            return;
        default:
            return;
    }
}

}  // namespace

bool DrawSharedRows(const DrawCtx& ctx, const QuadShare& share, int ya, int yb) {
    switch (std::atomic_ref<uint8_t>(*share.state).load(std::memory_order_acquire)) {
        case QUAD_SHARE_MERGED:
            DrawMerged(ctx, *share.prim, ya, yb);
            return true;
        case QUAD_SHARE_SPLIT:
            RasterRows(ctx, *share.prim, ya, yb);
            return true;
        case QUAD_SHARE_NOTHING:
            return true;
        default:
            return false;
    }
}

void DrawQuadRows(const DrawCtx& ctx, const Vtx corner[4], int ya, int yb, PickMemo& memo, Prim& a, Prim& b,
                  uint8_t* note, QuadShare* share) {
    bool hasB = false;
    if (share) {
        // The first band to reach the quad makes its prim for all of its rows; the others
        // draw their rows of that prim. A band that finds it still being made, or a quad
        // that is not one prim, works its rows out itself.
        std::atomic_ref<uint8_t> state(*share->state);
        uint8_t known = QUAD_SHARE_NONE;
        if (state.compare_exchange_strong(known, QUAD_SHARE_BUSY, std::memory_order_acquire)) {
            const Plain made = MakePlain(ctx, corner, ctx.vy0, ctx.vy1 - 1, memo, *share->prim, b, note, hasB);
            state.store(made == Plain::MERGED    ? QUAD_SHARE_MERGED
                        : made == Plain::SPLIT   ? QUAD_SHARE_SPLIT
                        : made == Plain::NOTHING ? QUAD_SHARE_NOTHING
                                                 : QUAD_SHARE_BANDS,
                        std::memory_order_release);
            if (made != Plain::NOT_PLAIN) return DrawPlain(ctx, made, *share->prim, b, hasB, ya, yb);
        } else if (DrawSharedRows(ctx, *share, ya, yb)) {
            return;
        }
    }
    const Plain made = MakePlain(ctx, corner, ya, yb, memo, a, b, note, hasB);
    if (made != Plain::NOT_PLAIN) return DrawPlain(ctx, made, a, b, hasB, ya, yb);
    const bool hasA = SetupTriangle(ctx, corner[0], corner[1], corner[2], a, memo);
    hasB = SetupTriangle(ctx, corner[2], corner[1], corner[3], b, memo);
    if (hasA && hasB && MergeRectangle(ctx, corner, a, b, ya, yb)) {
        DrawMerged(ctx, a, ya, yb);
        return;
    }
    if (hasA && hasB && SplitRectangle(ctx, corner, a, b, ya, yb)) return RasterRows(ctx, a, ya, yb);
    if (hasA) RasterRows(ctx, a, ya, yb);
    if (hasB) RasterRows(ctx, b, ya, yb);
}

void QuadBatch::RunBand(void* context, int band) {
    const BandJob& j = *static_cast<const BandJob*>(context);
    const int ya = j.yStart + band * j.rowsPerBand, yb = std::min(j.yEnd, ya + j.rowsPerBand - 1);
    WaitForAhead(j.ahead, ya, yb);
    for (const Group& g : j.block->groups) DrawRows(*j.block, g, ya, yb, true);
    if (j.marks) j.marks[band].store(j.number, std::memory_order_release);
}

void QuadBatch::Add(const DrawCtx& ctx, const VertexLayout& layout, const uint8_t* vertices, DWORD count,
                    bool kept) {
    if (cur_.bounds.empty()) {
        for (Block* b : {&cur_, &fly_[0], &fly_[1]}) {
            b->bounds.resize(MAX_PENDING), b->kept.resize(MAX_PENDING);
            b->notes.resize(MAX_PENDING), b->shared.resize(MAX_PENDING);
        }
    }
    const size_t stride = static_cast<size_t>(layout.stride), quadBytes = 4 * stride;
    // A kept list is only noted here: the workers work out its quads' bounds before they
    // draw them (BoundKept).
    for (DWORD quads = count / 6; kept && quads > 0;) {
        if (count_ >= MAX_KEPT) DrawAsync();
        if (addCtx_ && !addKept_) Seal(*addCtx_);  // a group's quads are all kept or all copied
        if (!addCtx_) addRaw_ = cur_.rawUsed, addLayout_ = layout, addKept_ = true;
        addCtx_ = &ctx;
        const int n = static_cast<int>(std::min<DWORD>(quads, static_cast<DWORD>(MAX_KEPT - count_)));
        cur_.runs.push_back(Block::KeptRun{vertices, count_, n});
        count_ += n, quads -= static_cast<DWORD>(n), vertices += static_cast<size_t>(n) * 6 * stride;
    }
    if (kept) return;
    const bool stream = PoolThreads() > 1;  // on one thread the lines stay this thread's
    for (DWORD i = 0; i + 6 <= count; i += 6) {
        if (count_ >= MAX_PENDING) DrawAsync();
        if (addCtx_ && addKept_) Seal(*addCtx_);
        if (!addCtx_) addRaw_ = cur_.rawUsed, addLayout_ = layout, addKept_ = false;
        addCtx_ = &ctx;
        // Corners 0, 1, 2 and 5 of the six, as they are: the bands fetch them.
        const uint8_t* v = vertices + i * stride;
        const uint8_t* corner[4] = {v, v + stride, v + 2 * stride, v + 5 * stride};
        float x[4], y[4];
        for (int k = 0; k < 4; ++k) std::memcpy(&x[k], corner[k], 4), std::memcpy(&y[k], corner[k] + 4, 4);
        uint8_t* out = cur_.Reserve(quadBytes);
#if D3D_HAVE_SSE2
        // Streamed: the pool workers that read these lines last hold them, and fetching
        // them back before rewriting them would cost more than the copy. Draw fences.
        if (stream && stride % 16 == 0) {
            for (int k = 0; k < 4; ++k)
                for (size_t b = 0; b < stride; b += 16)
                    _mm_stream_si128(reinterpret_cast<__m128i*>(out + k * stride + b),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(corner[k] + b)));
        } else
#endif
        {
            std::memcpy(out, v, 3 * stride), std::memcpy(out + 3 * stride, corner[3], stride);
        }
        QuadRows rows;
        const TriBounds b = BoundQuad(ctx, x, y, rows);
        cur_.notes[static_cast<size_t>(count_)] = QUAD_NOTE_NONE;
        cur_.shared[static_cast<size_t>(count_)] = QUAD_SHARE_NONE;
        TriBounds* slot = &cur_.bounds[static_cast<size_t>(count_++)];
#if D3D_HAVE_SSE2
        // The workers of the last flight read these lines too.
        if (stream && reinterpret_cast<uintptr_t>(slot) % 16 == 0 && sizeof(TriBounds) == 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(slot), _mm_loadu_si128(reinterpret_cast<const __m128i*>(&b)));
        else
#endif
            *slot = b;
        added_.Add(b);
        if (b.y0 <= b.y1) cur_.tiles.Note(rows.exact, rows.lo, rows.hi);
    }
}

void QuadBatch::BoundChunk(void* block, int chunk) {
    Block& b = *static_cast<Block*>(block);
    Block::KeptChunk& c = b.chunks[static_cast<size_t>(chunk)];
    const Group& g = *c.group;
    const size_t quadBytes = 6 * static_cast<size_t>(g.layout.stride), stride = static_cast<size_t>(g.layout.stride);
    c.sum = BatchSummary{}, c.tiles = Tiles{};
    for (int i = 0; i < c.count; ++i) {
        const uint8_t* v = c.v + static_cast<size_t>(i) * quadBytes;
        // The lines were mostly written on other threads: asked for well ahead.
        if (i + 8 < c.count)
            for (size_t line = 0; line < quadBytes; line += 64) __builtin_prefetch(v + 8 * quadBytes + line);
        const size_t at = static_cast<size_t>(c.first + i);
        QuadRows rows;
        TriBounds q;
        b.kept[at] = v;
        b.notes[at] = QUAD_NOTE_NONE;
        if ((b.pair[at] = IsPair(v, stride))) {
            const uint8_t* corner[4] = {v, v + stride, v + 2 * stride, v + 5 * stride};
            float x[4], y[4];
            for (int k = 0; k < 4; ++k) std::memcpy(&x[k], corner[k], 4), std::memcpy(&y[k], corner[k] + 4, 4);
            q = BoundQuad(g.ctx, x, y, rows);
        } else {
            // Two triangles: the bounds of both.
            float x[2][4], y[2][4];
            for (int t = 0; t < 2; ++t)
                for (int k = 0; k < 4; ++k) {
                    const uint8_t* corner = v + (3 * t + std::min(k, 2)) * stride;
                    std::memcpy(&x[t][k], corner, 4), std::memcpy(&y[t][k], corner + 4, 4);
                }
            QuadRows unused;
            const TriBounds q0 = BoundQuad(g.ctx, x[0], y[0], unused), q1 = BoundQuad(g.ctx, x[1], y[1], unused);
            q = TriBounds{std::min(q0.y0, q1.y0), std::max(q0.y1, q1.y1), std::min(q0.x0, q1.x0), std::max(q0.x1, q1.x1)};
            if (q0.y0 > q0.y1) q = q1;
            if (q1.y0 > q1.y1) q = q0;
        }
        b.bounds[at] = q;
        c.sum.Add(q);
        if (q.y0 <= q.y1) c.tiles.Note(rows.exact, rows.lo, rows.hi);
    }
}

void QuadBatch::BoundKept(Block& b) {
    // Chunks of runs, each within the group its run was added to (the groups are sealed, in
    // the order of their quads, as the runs are).
    constexpr int CHUNK = 256;
    const int end = b.runs.back().first + b.runs.back().count;
    if (b.bounds.size() < static_cast<size_t>(end)) b.bounds.resize(static_cast<size_t>(end));
    if (b.kept.size() < b.bounds.size()) b.kept.resize(b.bounds.size());
    if (b.pair.size() < b.bounds.size()) b.pair.resize(b.bounds.size());
    if (b.notes.size() < b.bounds.size()) b.notes.resize(b.bounds.size());
    b.chunks.clear();
    size_t g = 0;
    for (const Block::KeptRun& r : b.runs) {
        while (b.groups[g].end <= r.first) ++g;
        const size_t quadBytes = 6 * static_cast<size_t>(b.groups[g].layout.stride);
        for (int at = 0; at < r.count; at += CHUNK)
            b.chunks.push_back(Block::KeptChunk{r.v + static_cast<size_t>(at) * quadBytes, r.first + at,
                                                std::min(CHUNK, r.count - at), &b.groups[g], {}, {}});
    }
    PoolRun(static_cast<int>(b.chunks.size()), &BoundChunk, &b);
    for (const Block::KeptChunk& c : b.chunks) {
        c.group->sum.Add(c.sum);
        b.tiles.Merge(c.tiles);
    }
    b.runs.clear();
}

namespace {

// The first of quads [i, end) whose bounds reach rows [ya, yb], or end.
int NextReaching(const TriBounds* bounds, int i, int end, int ya, int yb) {
    while (i < end && (bounds[i].y1 < ya || bounds[i].y0 > yb)) ++i;
    return i;
}

}  // namespace

void QuadBatch::DrawRows(const Block& block, const Group& g, int ya, int yb, bool banded) {
    PickMemo memo;
    Prim a, b;
    const size_t quadBytes = 4 * static_cast<size_t>(g.layout.stride);
    // (A block of kept quads alone may have no copy at all.)
    const uint8_t* raw = g.kept ? nullptr : block.raw.data()->bytes + g.raw;
    // A kept quad's corners are vertices 0, 1, 2 and 5 of its six; a copy holds those four.
    static constexpr size_t KEPT[4] = {0, 1, 2, 5}, COPIED[4] = {0, 1, 2, 3};
    const size_t* at4 = g.kept ? KEPT : COPIED;
    const TriBounds* const bounds = block.bounds.data();
    for (int i = g.first;; ++i) {
        // Most quads of a band's scan lie in other bands: passed over in a loop of their rows alone.
        i = NextReaching(bounds, i, g.end, ya, yb);
        if (i == g.end) break;
        const TriBounds& q = bounds[i];
        const uint8_t* at =
            g.kept ? block.kept[static_cast<size_t>(i)] : raw + static_cast<size_t>(i - g.first) * quadBytes;
        if (g.kept && !block.pair[static_cast<size_t>(i)]) {
            // Six vertices that are not a pair: its two triangles.
            Vtx v[6];
            for (int k = 0; k < 6; ++k) FetchVertex(g.layout, at, static_cast<size_t>(k), g.ctx, v[k]);
            if (SetupTriangle(g.ctx, v[0], v[1], v[2], a, memo)) RasterRows(g.ctx, a, ya, yb);
            if (SetupTriangle(g.ctx, v[3], v[4], v[5], b, memo)) RasterRows(g.ctx, b, ya, yb);
            continue;
        }
        // A quad that reaches rows of other bands is made once for all of them: once made,
        // its corners are not needed.
        QuadShare share{};
        if (banded && !g.kept && (q.y0 < ya || q.y1 > yb)) {
            share = QuadShare{&block.shared[static_cast<size_t>(i)], &block.prims[static_cast<size_t>(i)]};
            if (DrawSharedRows(g.ctx, share, ya, yb)) continue;
        }
        Vtx corner[4];
        for (int k = 0; k < 4; ++k) FetchVertex(g.layout, at, at4[k], g.ctx, corner[k]);
        DrawQuadRows(g.ctx, corner, ya, yb, memo, a, b, &block.notes[static_cast<size_t>(i)],
                     share.state ? &share : nullptr);
    }
}

void QuadBatch::Seal(const DrawCtx& ctx) {
    const int first = cur_.groups.empty() ? 0 : cur_.groups.back().end, end = count_;
    if (first < end) cur_.groups.push_back(Group{ctx, addLayout_, first, end, addRaw_, added_, addKept_});
    added_ = BatchSummary{}, addCtx_ = nullptr;
}

void QuadBatch::Flush(const DrawCtx& ctx) {
    if (count_ == 0) {
        Wait();
        return;
    }
    if (t_keepGroups) {
        // Kept for QuadGroupsEnd; a batch kept earlier (another device) is drawn first.
        if (t_keeper && t_keeper != this) t_keeper->DrawGroups();
        t_keeper = this;
        Seal(ctx);
        return;
    }
    Seal(ctx);
    DrawGroups();
}

uint8_t* QuadBatch::Block::Reserve(size_t bytes) {
    if (rawUsed + bytes > raw.size() * sizeof(Line))
        raw.resize(std::max({2 * raw.size(), (rawUsed + bytes + sizeof(Line) - 1) / sizeof(Line), size_t{2048}}));
    uint8_t* p = raw.data()->bytes + rawUsed;
    rawUsed += bytes;
    return p;
}

void QuadBatch::Tiles::Note(bool exact, int64_t lo, int64_t hi) {
    const int64_t height = hi - lo + 1;
    if (!exact || height > Block::MAX_TILE_ROWS) {
        rows = -1;
    } else if (rows == 0) {
        top = static_cast<int>(lo), rows = static_cast<int>(height);
    } else if (rows > 0 && (height != rows || (lo - top) % rows != 0)) {
        rows = -1;
    }
}

void QuadBatch::Tiles::Merge(const Tiles& t) {
    // Every quad of each is a tile of its rows and its top's remainder: together, when both agree.
    if (t.rows == 0 || rows < 0) return;
    if (rows == 0 || t.rows < 0)
        *this = t;
    else if (t.rows != rows || (t.top - top) % rows != 0)
        rows = -1;
}

void QuadBatch::Block::Clear() { groups.clear(), runs.clear(), rawUsed = 0, tiles = Tiles{}; }

void QuadBatch::Draw(Block& b, int threads, int slot) {
    if (!b.runs.empty()) BoundKept(b);
    BatchSummary sum;
    for (const Group& g : b.groups) sum.Add(g.sum);
    int rpb = sum.RowsPerBand(threads), yStart = sum.yMin;
    if (rpb >= b.tiles.rows && b.tiles.rows > 0) {
        // Rows of tiles: bands of whole tiles, so that no tile is set up in two.
        const int h = b.tiles.rows;
        rpb = (rpb + h - 1) / h * h;
        yStart -= ((yStart - b.tiles.top) % h + h) % h;
    }
#if D3D_HAVE_SSE2
    _mm_sfence();  // the streamed quads are visible to the workers
#endif
    if (sum.live == 0) return;
    if (rpb == 0) {
        PoolEndStarted();  // drawn here: a clear still on the workers ends first
        for (const Group& g : b.groups) DrawRows(b, g, g.ctx.vy0, g.ctx.vy1 - 1, false);
        return;
    }
    const int bands = (sum.yMax - yStart + rpb) / rpb;
    // Room for the shared prims of its copied quads (those lie below MAX_PENDING).
    const size_t quads = std::min<size_t>(static_cast<size_t>(b.groups.back().end), MAX_PENDING);
    if (b.prims.size() < quads) b.prims.resize(std::min<size_t>(std::max(quads, 2 * b.prims.size()), MAX_PENDING));
    if (slot >= 0) {
        BandJob& j = flightJob_[slot];
        j = BandJob{&b, yStart, rpb, sum.yMax};
        // Behind the other flight, if out, the bands go as soon as all of its bands are
        // taken, each once the bands of that flight which share its rows are drawn.
        unsigned after = 0;
        if (bands <= MAX_MARKED_BANDS) {
            if (!marks_[slot]) marks_[slot].reset(new TriangleBatch::BandMarks[MAX_MARKED_BANDS]());
            j.marks = marks_[slot].get(), j.number = ++flightNumber_;
            const BandJob& ahead = flightJob_[1 - slot];
            if (flying_[1 - slot] != 0 && ahead.marks) {
                j.ahead = {ahead.marks, ahead.number, ahead.yStart, ahead.rowsPerBand, ahead.yEnd};
                after = flying_[1 - slot];
            }
        }
        flying_[slot] = after ? PoolQueue(bands, &RunBand, &j, after) : PoolStart(bands, &RunBand, &j);
        return;
    }
    BandJob j{&b, yStart, rpb, sum.yMax};
    PoolRun(bands, &RunBand, &j);
}

void QuadBatch::Land(int slot) {
    if (flying_[slot] == 0) return;
    PoolFinish(flying_[slot]);
    flying_[slot] = 0;
    fly_[slot].Clear();
}

void QuadBatch::Wait() {
    Land(next_);  // the older first
    Land(1 - next_);
}

// The pending quads and their groups (with copies of their draw contexts) become a flight,
// the storage of the older flight (drawn first) the pending block.
void QuadBatch::DrawAsync() {
    const int slot = next_;
    Land(slot);
    if (addCtx_) Seal(*addCtx_);
    std::swap(cur_, fly_[slot]);
    count_ = 0, cur_.Clear();
    // The bands are for the workers: the caller is busy adding.
    const int threads = PoolThreads();
    Draw(fly_[slot], threads > 2 ? threads - 1 : threads, slot);
    if (flying_[slot] == 0) fly_[slot].Clear();
    next_ = 1 - slot;
}

void QuadBatch::DrawGroups() {
    // Behind a flight still out, the last quads go as a flight too: their bands follow its
    // bands row by row instead of waiting for all of them.
    if (count_ > 0 && (flying_[0] != 0 || flying_[1] != 0)) DrawAsync();
    Wait();
    if (addCtx_) Seal(*addCtx_);
    Draw(cur_, PoolThreads(), -1);
    Forget();
}

void QuadBatch::Drop() {
    Wait();
    Forget();
}

void QuadBatch::Forget() {
    count_ = 0, cur_.Clear(), added_ = BatchSummary{}, addCtx_ = nullptr;
    if (t_keeper == this) t_keeper = nullptr;
}

void QuadGroupsBegin() { t_keepGroups = true; }

void QuadGroupsEnd() {
    t_keepGroups = false;
    if (QuadBatch* keeper = t_keeper) keeper->DrawGroups();
}

namespace {

// A rectangle that MergeRectangle leaves as two triangles only because the second one
// starts its s coordinates afresh at the diagonal, where they drift from those continued
// along the row: one prim all the same, whose row loop knows the diagonal (edge[2], at the
// prim's first row) and shades a row as the two spans of its triangles where that drift
// moves the texels or weights its pixels read (SplitRectangleRowsOf).
bool SplitRectangle(const DrawCtx& ctx, const Vtx c[4], Prim& a, const Prim& b, int ya, int yb) {
    const RowsFn split = a.rows ? SplitRectangleRowsOf(a.rows) : nullptr;
    if (!split || a.edgeCount != 3) return false;
    // The diagonal: a's one edge that is neither horizontal nor vertical.
    int sloped = -1;
    for (int i = 0; i < 3; ++i)
        if (a.edge[i].P != 0 && (a.edge[i].dq != 0 || a.edge[i].dr != 0)) sloped = sloped < 0 ? i : 3;
    if (sloped < 0 || sloped > 2) return false;
    EdgeStep diagonal = a.edge[sloped];
    const int firstRow = a.yMin;
    if (!MergeRectangle(ctx, c, a, b, ya, yb, false)) return false;
    // Moved to the merged prim's first row (floored, whichever way).
    const int64_t skip = a.yMin - firstRow;
    int64_t r = diagonal.r + diagonal.dr * skip, carry = r / diagonal.P;
    r -= carry * diagonal.P;
    if (r < 0) r += diagonal.P, --carry;
    diagonal.q += diagonal.dq * skip + carry, diagonal.r = r;
    a.edge[2] = diagonal;
    a.rows = split;
    return true;
}

}  // namespace

}  // namespace d3dsoft
