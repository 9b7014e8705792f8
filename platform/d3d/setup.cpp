// Primitive set-up and row walking: triangles to convex fixed-point polygons with
// attribute planes, points and lines to single pixels, rows to spans (see raster.h).
#include <algorithm>
#include <cmath>

#include "platform/d3d/raster.h"

namespace d3dsoft {

static int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
static int64_t CeilDiv(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// std::llround (halves away from zero) without the library call, for |v| < 2^52.
static int64_t RoundHalfAway(double v) {
    int64_t i = static_cast<int64_t>(v);  // towards zero
    const double f = v - static_cast<double>(i);  // exact
    if (f >= 0.5) ++i;
    if (f <= -0.5) --i;
    return i;
}

static bool Finite4(const Vtx& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.rhw);
}
static double SafeRhw(float r) { return r > 1e-12f ? static_cast<double>(r) : 1e-12; }
static double SafeCoord(float c) { return std::isfinite(c) ? static_cast<double>(c) : 0.0; }

// The attribute values of one vertex, in plane order.
static void VertexAttributes(const DrawCtx& ctx, const Vtx& v, bool perspective, double out[P_COUNT]) {
    out[P_Z] = std::min(1.0, std::max(0.0, static_cast<double>(v.z)));
    out[P_DA] = ChA(v.diffuse);
    out[P_DR] = ChR(v.diffuse);
    out[P_DG] = ChG(v.diffuse);
    out[P_DB] = ChB(v.diffuse);
    out[P_SA] = ChA(v.specular);
    out[P_SR] = ChR(v.specular);
    out[P_SG] = ChG(v.specular);
    out[P_SB] = ChB(v.specular);
    double q = SafeRhw(v.rhw);
    // The coordinates of stages that do not run are never read.
    for (int s = ctx.stageCount; s < 2; ++s) out[P_S0 + 2 * s] = out[P_T0 + 2 * s] = 0;
    for (int s = 0; s < ctx.stageCount; ++s) {
        double w = ctx.stage[s].hasTexture ? ctx.stage[s].tex.width : 1;
        double h = ctx.stage[s].hasTexture ? ctx.stage[s].tex.height : 1;
        double ss = SafeCoord(v.u[s]) * w - 0.5, tt = SafeCoord(v.v[s]) * h - 0.5;
        if (perspective) {
            ss *= q;
            tt *= q;
        }
        out[P_S0 + 2 * s] = ss;
        out[P_T0 + 2 * s] = tt;
    }
    out[P_Q] = q;
}

static bool StageBilinear(const StageCfg& st, bool minify) {
    DWORD f = minify ? st.minFilter : st.magFilter;
    return f != D3DTFG_POINT;
}

// Sutherland-Hodgman against one side of the guard band. The crossing point of an edge is
// computed from its end points in a fixed order, so an edge shared by two triangles is cut
// at the same point in both.
static int ClipSide(const double* inX, const double* inY, int n, double* outX, double* outY, int axis, double c,
                    bool keepLess) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        int j = (i + 1) % n;
        double pi = axis ? inY[i] : inX[i], pj = axis ? inY[j] : inX[j];
        bool ini = keepLess ? pi <= c : pi >= c;
        bool inj = keepLess ? pj <= c : pj >= c;
        if (ini) {
            outX[m] = inX[i];
            outY[m] = inY[i];
            ++m;
        }
        if (ini != inj) {
            int a = i, b = j;
            if (inX[b] < inX[a] || (inX[b] == inX[a] && inY[b] < inY[a])) std::swap(a, b);
            double pa = axis ? inY[a] : inX[a], pb = axis ? inY[b] : inX[b];
            double t = (c - pa) / (pb - pa);
            double x = inX[a] + (inX[b] - inX[a]) * t, y = inY[a] + (inY[b] - inY[a]) * t;
            if (axis)
                y = c;
            else
                x = c;
            outX[m] = x;
            outY[m] = y;
            ++m;
        }
    }
    return m;
}

// Picks the span loop, reusing the last pick when what PickSpanFn reads of the prim (the
// memo's key; the rest comes from the draw context) is the same.
static void PickSpanFnMemo(const DrawCtx& ctx, Prim& p, PickMemo& m) {
    // Of the colours, the pick reads only the alphas (the stage alpha it folds into a constant).
    const uint32_t diffuseAlpha = static_cast<uint32_t>(static_cast<int>(p.plane[P_DA].v));
    const uint32_t specularAlpha = static_cast<uint32_t>(static_cast<int>(p.plane[P_SA].v));
    if (m.valid && m.perspective == p.perspective && m.bilinear == p.bilinear[0] && m.flatDiffuse == p.flatDiffuse &&
        m.flatSpecular == p.flatSpecular && m.specularZero == p.specularZero && m.diffuseAlpha == diffuseAlpha &&
        m.specularAlpha == specularAlpha) {
        p.shade = m.shade;
        p.rows = m.rows;
        p.constAlpha = m.constAlpha;
        return;
    }
    p.constAlpha = 255;
    p.shade = PickSpanFn(ctx, p);
    m = PickMemo{true, p.perspective, p.bilinear[0], p.flatDiffuse, p.flatSpecular, p.specularZero,
                 diffuseAlpha, specularAlpha, p.shade, p.rows, p.constAlpha};
}

bool SetupTriangle(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c, Prim& p, PickMemo& memo) {
    if (!Finite4(a) || !Finite4(b) || !Finite4(c)) return false;
    double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y, x2 = c.x, y2 = c.y;
    double area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (!(area != 0) || !std::isfinite(area)) return false;
    if (ctx.cullMode == D3DCULL_CW && area > 0) return false;
    if (ctx.cullMode == D3DCULL_CCW && area < 0) return false;
    double minX = std::min({x0, x1, x2}), maxX = std::max({x0, x1, x2});
    double minY = std::min({y0, y1, y2}), maxY = std::max({y0, y1, y2});
    if (maxX < ctx.vx0 - 1.0 || minX > ctx.vx1 || maxY < ctx.vy0 - 1.0 || minY > ctx.vy1) return false;

    // Coverage polygon in fixed point.
    double px[2][MAX_EDGES + 3], py[2][MAX_EDGES + 3];
    px[0][0] = x0, py[0][0] = y0, px[0][1] = x1, py[0][1] = y1, px[0][2] = x2, py[0][2] = y2;
    int n = 3, cur = 0;
    if (minX < -GUARD_BAND || maxX > GUARD_BAND || minY < -GUARD_BAND || maxY > GUARD_BAND) {
        const int axis[4] = {0, 0, 1, 1};
        const double cut[4] = {-GUARD_BAND, GUARD_BAND, -GUARD_BAND, GUARD_BAND};
        const bool less[4] = {false, true, false, true};
        for (int s = 0; s < 4 && n > 0; ++s) {
            n = ClipSide(px[cur], py[cur], n, px[cur ^ 1], py[cur ^ 1], axis[s], cut[s], less[s]);
            cur ^= 1;
        }
        if (n < 3) return false;
    }
    int64_t fx[MAX_EDGES + 3], fy[MAX_EDGES + 3];
    int m = 0;
    for (int i = 0; i < n; ++i) {
        int64_t X = RoundHalfAway(px[cur][i] * SUBPIXEL_SCALE);  // |X|, |Y| <= 2^26 in the guard band
        int64_t Y = RoundHalfAway(py[cur][i] * SUBPIXEL_SCALE);
        if (m > 0 && fx[m - 1] == X && fy[m - 1] == Y) continue;
        fx[m] = X, fy[m] = Y, ++m;
    }
    while (m > 1 && fx[m - 1] == fx[0] && fy[m - 1] == fy[0]) --m;
    if (m < 3 || m > MAX_EDGES) return false;
    int64_t twice = 0;
    for (int i = 0; i < m; ++i) {
        int j = i + 1 == m ? 0 : i + 1;
        twice += fx[i] * fy[j] - fx[j] * fy[i];
    }
    if (twice == 0) return false;
    if (twice < 0) {
        std::reverse(fx, fx + m);
        std::reverse(fy, fy + m);
    }
    int64_t fMinX = fx[0], fMaxX = fx[0], fMinY = fy[0], fMaxY = fy[0];
    for (int i = 0; i < m; ++i) {
        fMinX = std::min(fMinX, fx[i]), fMaxX = std::max(fMaxX, fx[i]);
        fMinY = std::min(fMinY, fy[i]), fMaxY = std::max(fMaxY, fy[i]);
    }
    int64_t rowMin = CeilDiv(fMinY, 256), rowMax = FloorDiv(fMaxY, 256);
    int64_t colMin = CeilDiv(fMinX, 256), colMax = FloorDiv(fMaxX, 256);
    rowMin = std::max<int64_t>(rowMin, ctx.vy0), rowMax = std::min<int64_t>(rowMax, ctx.vy1 - 1);
    if (rowMin > rowMax || colMin > ctx.vx1 - 1 || colMax < ctx.vx0) return false;
    p.yMin = static_cast<int>(rowMin), p.yMax = static_cast<int>(rowMax);
    p.xMin = static_cast<int>(std::max<int64_t>(colMin, ctx.vx0));
    p.xMax = static_cast<int>(std::min<int64_t>(colMax, ctx.vx1 - 1));
    // Each edge from (xa, ya) along (dX, dY), fixed point, with a bias of 1 on top and
    // left edges, as a column bound stepped from the first row.
    const int64_t py0 = rowMin * 256;
    for (int i = 0; i < m; ++i) {
        const int j = i + 1 == m ? 0 : i + 1;
        const int64_t xa = fx[i], ya = fy[i], dX = fx[j] - fx[i], dY = fy[j] - fy[i];
        const int64_t bias = (dY < 0 || (dY == 0 && dX > 0)) ? 1 : 0;
        const int64_t K = dX * (py0 - ya) + dY * xa + bias;
        const int64_t D = dY * 256;
        EdgeStep& e = p.edge[i];
        if (D == 0) {
            e.q = K, e.dq = dX * 256, e.r = e.dr = e.P = 0, e.lower = false;
            continue;
        }
        int64_t N, dN;
        if (D > 0) {
            e.P = D, N = K + D - 1, dN = dX * 256, e.lower = false;
        } else {
            e.P = -D, N = -K, dN = -dX * 256, e.lower = true;
        }
        e.q = FloorDiv(N, e.P);
        e.r = N - e.q * e.P;
        e.dq = FloorDiv(dN, e.P);
        e.dr = dN - e.dq * e.P;
    }
    p.edgeCount = m;

    // Attribute planes, from the unclipped triangle.
    bool sameRhw = a.rhw == b.rhw && a.rhw == c.rhw;
    p.perspective = ctx.perspective && !sameRhw;
    double va[P_COUNT], vb[P_COUNT], vc[P_COUNT];
    VertexAttributes(ctx, a, p.perspective, va);
    VertexAttributes(ctx, b, p.perspective, vb);
    VertexAttributes(ctx, c, p.perspective, vc);
    p.x0 = x0, p.y0 = y0;
    p.flatDiffuse = a.diffuse == b.diffuse && a.diffuse == c.diffuse;
    p.flatSpecular = a.specular == b.specular && a.specular == c.specular;
    p.specularZero = ((a.specular | b.specular | c.specular) & 0x00FFFFFFu) == 0;
    // Gradients only for the planes a pixel loop reads as gradients: flat colours, z
    // without a z test or fog, the coordinates of untextured stages and rhw without
    // perspective are read as constants or not at all.
    bool sloped[P_COUNT] = {};
    sloped[P_Z] = ctx.zTest || ctx.fog;
    for (int k = P_DA; k <= P_DB; ++k) sloped[k] = !p.flatDiffuse;
    for (int k = P_SA; k <= P_SB; ++k) sloped[k] = !p.flatSpecular;
    for (int s = 0; s < ctx.stageCount; ++s) sloped[P_S0 + 2 * s] = sloped[P_T0 + 2 * s] = ctx.stage[s].hasTexture;
    sloped[P_Q] = p.perspective;
    double e1x = x1 - x0, e1y = y1 - y0, e2x = x2 - x0, e2y = y2 - y0;
    for (int k = 0; k < P_COUNT; ++k) {
        Plane& pl = p.plane[k];
        pl.v = va[k];
        pl.dx = pl.dy = 0;
        if (!sloped[k]) continue;
        double d1 = vb[k] - va[k], d2 = vc[k] - va[k];
        pl.dx = (d1 * e2y - d2 * e1y) / area;
        pl.dy = (d2 * e1x - d1 * e2x) / area;
        if (!std::isfinite(pl.dx)) pl.dx = 0;
        if (!std::isfinite(pl.dy)) pl.dy = 0;
    }

    // Filter per stage: minifying when a pixel step covers more than one texel (a stage that
    // does not run has flat coordinates).
    for (int s = 0; s < 2; ++s) {
        if (s >= ctx.stageCount) {
            p.bilinear[s] = StageBilinear(ctx.stage[s], false);
            continue;
        }
        const Plane& ps = p.plane[P_S0 + 2 * s];
        const Plane& pt = p.plane[P_T0 + 2 * s];
        double sx = ps.dx, sy = ps.dy, tx = pt.dx, ty = pt.dy;
        if (p.perspective) {
            // Gradients at the centroid.
            double cx = (x0 + x1 + x2) / 3 - x0, cy = (y0 + y1 + y2) / 3 - y0;
            const Plane& pq = p.plane[P_Q];
            double q = pq.v + pq.dx * cx + pq.dy * cy;
            if (!(q > 1e-12)) q = 1e-12;
            double sv = ps.v + ps.dx * cx + ps.dy * cy, tv = pt.v + pt.dx * cx + pt.dy * cy;
            sx = (ps.dx * q - sv * pq.dx) / (q * q);
            sy = (ps.dy * q - sv * pq.dy) / (q * q);
            tx = (pt.dx * q - tv * pq.dx) / (q * q);
            ty = (pt.dy * q - tv * pq.dy) / (q * q);
        }
        double rho = std::max(sx * sx + tx * tx, sy * sy + ty * ty);
        p.bilinear[s] = StageBilinear(ctx.stage[s], rho > 1.0 + 1e-9);
    }
    p.needZ = ctx.zTest || ctx.fog;
    p.texStages = ctx.stageCount;
    PickSpanFnMemo(ctx, p, memo);
    p.dst0[0] = SpanStepST(p, 0);
    p.dst0[1] = SpanStepST(p, 1);
    p.flatArgb = Argb(static_cast<int>(p.plane[P_DA].v), static_cast<int>(p.plane[P_DR].v),
                      static_cast<int>(p.plane[P_DG].v), static_cast<int>(p.plane[P_DB].v));
    return true;
}

void SpanSetup(const Prim& p, int y, int x0, SpanVals& sv) {
    const double ox = x0 - p.x0, oy = y - p.y0;
    auto at = [&](int k) { return PlaneAt(p, k, ox, oy); };
    const int64_t kStart = SPAN_START_LIMIT, kStep = SPAN_STEP_LIMIT;
    if (p.needZ) {
        sv.z = Clamp64(SatI64(at(P_Z) * 4294967296.0), kStart);
        sv.dz = Clamp64(SatI64(p.plane[P_Z].dx * 4294967296.0), kStep);
    } else {
        sv.z = sv.dz = 0;
    }
    for (int group = 0; group < 2; ++group) {
        const int base = group * 4;
        const bool flat = group == 0 ? p.flatDiffuse : p.flatSpecular;
        for (int k = base; k < base + 4; ++k) {
            if (flat) {
                sv.c[k] = static_cast<int32_t>(p.plane[P_DA + k].v) << 16;
                sv.dc[k] = 0;
                continue;
            }
            double v = at(P_DA + k), d = p.plane[P_DA + k].dx;
            v = std::min(1.0e9, std::max(-1.0e9, v * 65536.0));
            d = std::min(1.0e8, std::max(-1.0e8, d * 65536.0));
            sv.c[k] = SatI32(v);
            sv.dc[k] = SatI32(d);
        }
    }
    const int n = 2 * p.texStages;
    if (p.perspective) {
        for (int k = 0; k < n; ++k) {
            sv.q[k] = at(P_S0 + k);
            sv.dq[k] = p.plane[P_S0 + k].dx;
        }
        sv.q[4] = at(P_Q);
        sv.dq[4] = p.plane[P_Q].dx;
    } else {
        for (int k = 0; k < n; ++k) {
            sv.st[k] = SpanStartST(p, k, y, x0);
            sv.dst[k] = SpanStepST(p, k);
        }
    }
}

void RasterRows(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    if (p.rows) {
        p.rows(ctx, p, yFrom, yTo);
        return;
    }
    WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) { p.shade(ctx, p, y, x0, x1); });
}

// A prim whose planes hold constants (point) or vary along one axis (line).
static void ConstantPlanes(const DrawCtx& ctx, const Vtx& v, bool perspective, Prim& p) {
    double va[P_COUNT];
    VertexAttributes(ctx, v, perspective, va);
    for (int k = 0; k < P_COUNT; ++k) p.plane[k] = Plane{va[k], 0, 0};
}

void RasterPoint(const DrawCtx& ctx, const Vtx& a) {
    if (!Finite4(a)) return;
    double fx = std::floor(static_cast<double>(a.x) + 0.5), fy = std::floor(static_cast<double>(a.y) + 0.5);
    if (fx < ctx.vx0 || fx >= ctx.vx1 || fy < ctx.vy0 || fy >= ctx.vy1) return;
    Prim p;
    p.edgeCount = 0;
    p.perspective = false;
    ConstantPlanes(ctx, a, false, p);
    p.x0 = fx, p.y0 = fy;
    for (int s = 0; s < 2; ++s) p.bilinear[s] = StageBilinear(ctx.stage[s], false);
    int x = static_cast<int>(fx), y = static_cast<int>(fy);
    ShadeSpanGeneric(ctx, p, y, x, x + 1);
}

void RasterLine(const DrawCtx& ctx, const Vtx& a, const Vtx& b) {
    if (!Finite4(a) || !Finite4(b)) return;
    double ax = a.x, ay = a.y, bx = b.x, by = b.y;
    double dx = bx - ax, dy = by - ay;
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) return;
    bool xMajor = std::fabs(dx) >= std::fabs(dy);
    double major0 = xMajor ? ax : ay, major1 = xMajor ? bx : by;
    double minor0 = xMajor ? ay : ax, dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
    // Pixel centres along the major axis: from the one nearest the start to the one
    // nearest the end (that one only with LASTPIXEL).
    double i0 = std::floor(major0 + 0.5), i1 = std::floor(major1 + 0.5);
    double step = dMajor > 0 ? 1 : -1;
    double lo = xMajor ? ctx.vx0 : ctx.vy0, hi = (xMajor ? ctx.vx1 : ctx.vy1) - 1;
    double last = ctx.lastPixel ? i1 : i1 - step;
    double first = i0;
    if (step > 0) {
        if (last < first) return;
        first = std::max(first, lo), last = std::min(last, hi);
        if (first > last) return;
    } else {
        if (last > first) return;
        first = std::min(first, hi), last = std::max(last, lo);
        if (first < last) return;
    }
    bool perspective = ctx.perspective && a.rhw != b.rhw;
    double va[P_COUNT], vb[P_COUNT];
    VertexAttributes(ctx, a, perspective, va);
    VertexAttributes(ctx, b, perspective, vb);
    Prim p;
    p.edgeCount = 0;
    p.perspective = perspective;
    p.flatDiffuse = a.diffuse == b.diffuse;
    p.flatSpecular = a.specular == b.specular;
    for (int s = 0; s < 2; ++s) p.bilinear[s] = StageBilinear(ctx.stage[s], false);
    p.x0 = ax, p.y0 = ay;
    for (int k = 0; k < P_COUNT; ++k) {
        double g = (vb[k] - va[k]) / dMajor;
        if (!std::isfinite(g)) g = 0;
        p.plane[k] = xMajor ? Plane{va[k], g, 0} : Plane{va[k], 0, g};
    }
    double slope = dMinor / dMajor;
    int64_t count = static_cast<int64_t>(std::fabs(last - first)) + 1;
    for (int64_t n = 0; n < count; ++n) {
        double i = first + step * static_cast<double>(n);
        double j = std::floor(minor0 + (i - major0) * slope + 0.5);
        double px = xMajor ? i : j, py = xMajor ? j : i;
        if (px < ctx.vx0 || px >= ctx.vx1 || py < ctx.vy0 || py >= ctx.vy1) continue;
        ShadeSpanGeneric(ctx, p, static_cast<int>(py), static_cast<int>(px), static_cast<int>(px) + 1);
    }
}

}  // namespace d3dsoft
