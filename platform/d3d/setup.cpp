// Primitive set-up and row walking: triangles to convex fixed-point polygons with
// attribute planes, points and lines to single pixels, rows to spans (see raster.h).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/d3d/raster.h"

#if D3D_HAVE_SSE2
#include <immintrin.h>
#endif

namespace d3dsoft {

// std::llround (halves away from zero) without the library call, for |v| < 2^52.
static int64_t RoundHalfAway(double v) {
    int64_t i = static_cast<int64_t>(v);  // towards zero
    const double f = v - static_cast<double>(i);  // exact
    if (f >= 0.5) ++i;
    if (f <= -0.5) --i;
    return i;
}

// The three vertices inside the guard band in fixed point, rounded as RoundHalfAway does (fx
// and fy have room for four).
D3D_INLINE void RoundVertices(const Vtx& a, const Vtx& b, const Vtx& c, int64_t* fx, int64_t* fy) {
#if D3D_HAVE_SSE2
    // All six in float lanes: x 256 is exact in float, and with |x|, |y| x 256 <= 2^26 so are
    // the truncation and the fraction, so the rounding is the one in double.
    auto pair = [](const Vtx& v) D3D_INLINE_LAMBDA {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.x)));
    };
    auto round = [](__m128 xy) D3D_INLINE_LAMBDA {
        const __m128 v = _mm_mul_ps(xy, _mm_set1_ps(static_cast<float>(SUBPIXEL_SCALE)));
        const __m128i i = _mm_cvttps_epi32(v);  // towards zero
        const __m128 f = _mm_sub_ps(v, _mm_cvtepi32_ps(i));  // exact
        // The masks (all ones: -1) of f >= 0.5 and f <= -0.5.
        const __m128i up = _mm_castps_si128(_mm_cmpge_ps(f, _mm_set1_ps(0.5f)));
        const __m128i down = _mm_castps_si128(_mm_cmple_ps(f, _mm_set1_ps(-0.5f)));
        return _mm_add_epi32(_mm_sub_epi32(i, up), down);
    };
    const __m128 ab = _mm_castsi128_ps(round(_mm_movelh_ps(pair(a), pair(b)))), cc = _mm_castsi128_ps(round(pair(c)));
    // The x and the y lanes apart (x0 x1 x2 x2, y0 y1 y2 y2), widened to 64 bits: fx[3] and
    // fy[3] are spare.
    auto widen = [](__m128 lanes, int64_t* out) D3D_INLINE_LAMBDA {
        const __m128i v = _mm_castps_si128(lanes), sign = _mm_srai_epi32(v, 31);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(v, sign));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(v, sign));
    };
    widen(_mm_shuffle_ps(ab, cc, _MM_SHUFFLE(0, 0, 2, 0)), fx);
    widen(_mm_shuffle_ps(ab, cc, _MM_SHUFFLE(1, 1, 3, 1)), fy);
#else
    const Vtx* v[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i)
        fx[i] = RoundHalfAway(v[i]->x * SUBPIXEL_SCALE), fy[i] = RoundHalfAway(v[i]->y * SUBPIXEL_SCALE);
#endif
}

static bool Finite4(const Vtx& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.rhw);
}
// What set-up first needs of the vertex floats: x, y, z and rhw all finite; x and y inside
// the guard band; the texture coordinates finite. From the bits: magnitudes of floats order
// as their bits do, and a float is finite below the bits of infinity.
struct VertexCheck {
    bool finite, inBand, coordsFinite;
};
constexpr uint32_t BAND_BITS = std::bit_cast<uint32_t>(static_cast<float>(GUARD_BAND));
static_assert(static_cast<double>(static_cast<float>(GUARD_BAND)) == GUARD_BAND);
D3D_INLINE VertexCheck CheckVertices(const Vtx& a, const Vtx& b, const Vtx& c) {
#if D3D_HAVE_SSE2
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), largest = _mm_set1_epi32(0x7F7FFFFF);
    const __m128i band = _mm_set_epi32(0x7FFFFFFF, 0x7FFFFFFF, BAND_BITS, BAND_BITS);  // x, y only
    auto bits = [&](const float* f) D3D_INLINE_LAMBDA {
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f)), magnitude);
    };
    const __m128i pa = bits(&a.x), pb = bits(&b.x), pc = bits(&c.x);
    const __m128i ta = bits(a.u), tb = bits(b.u), tc = bits(c.u);  // u0 u1 v0 v1
    auto above = [](__m128i x, __m128i y, __m128i z, __m128i lim) D3D_INLINE_LAMBDA {
        return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(x, lim), _mm_cmpgt_epi32(y, lim)),
                                              _mm_cmpgt_epi32(z, lim))) != 0;
    };
    return VertexCheck{!above(pa, pb, pc, largest), !above(pa, pb, pc, band), !above(ta, tb, tc, largest)};
#else
    auto in = [](float f) { return std::fabs(f) <= static_cast<float>(GUARD_BAND); };
    auto uv = [](const Vtx& v) {
        return std::isfinite(v.u[0]) && std::isfinite(v.u[1]) && std::isfinite(v.v[0]) && std::isfinite(v.v[1]);
    };
    return VertexCheck{Finite4(a) && Finite4(b) && Finite4(c),
                       in(a.x) && in(a.y) && in(b.x) && in(b.y) && in(c.x) && in(c.y), uv(a) && uv(b) && uv(c)};
#endif
}
D3D_INLINE double SafeRhw(float r) { return r > 1e-12f ? static_cast<double>(r) : 1e-12; }
static double SafeCoord(float c) { return std::isfinite(c) ? static_cast<double>(c) : 0.0; }

D3D_INLINE double ClampedZ(const Vtx& v) { return std::min(1.0, std::max(0.0, static_cast<double>(v.z))); }

// A vertex's texture coordinates for stage s, in texel units moved by -0.5, times rhw with
// perspective (Safe: a coordinate that is not finite reads as 0).
template <bool Safe>
D3D_INLINE void StageCoords(double w, double h, const Vtx& v, int s, bool perspective, double& ss, double& tt) {
    ss = (Safe ? SafeCoord(v.u[s]) : v.u[s]) * w - 0.5, tt = (Safe ? SafeCoord(v.v[s]) : v.v[s]) * h - 0.5;
    if (perspective) {
        const double q = SafeRhw(v.rhw);
        ss *= q, tt *= q;
    }
}
// The texel units of a stage's coordinates: its texture's size, 1 without one.
D3D_INLINE double StageWidth(const StageCfg& st) { return st.hasTexture ? st.tex.width : 1; }
D3D_INLINE double StageHeight(const StageCfg& st) { return st.hasTexture ? st.tex.height : 1; }
template <bool Safe>
D3D_INLINE void StageCoords(const StageCfg& st, const Vtx& v, int s, bool perspective, double& ss, double& tt) {
    StageCoords<Safe>(StageWidth(st), StageHeight(st), v, s, perspective, ss, tt);
}

// The attribute values of one vertex, in plane order.
static void VertexAttributes(const DrawCtx& ctx, const Vtx& v, bool perspective, double out[P_COUNT]) {
    out[P_Z] = ClampedZ(v);
    out[P_DA] = ChA(v.diffuse);
    out[P_DR] = ChR(v.diffuse);
    out[P_DG] = ChG(v.diffuse);
    out[P_DB] = ChB(v.diffuse);
    out[P_SA] = ChA(v.specular);
    out[P_SR] = ChR(v.specular);
    out[P_SG] = ChG(v.specular);
    out[P_SB] = ChB(v.specular);
    // The coordinates of stages that do not run are never read.
    for (int s = ctx.stageCount; s < 2; ++s) out[P_S0 + 2 * s] = out[P_T0 + 2 * s] = 0;
    for (int s = 0; s < ctx.stageCount; ++s)
        StageCoords<true>(ctx.stage[s], v, s, perspective, out[P_S0 + 2 * s], out[P_T0 + 2 * s]);
    out[P_Q] = SafeRhw(v.rhw);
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
void PickSpanFnMemo(const DrawCtx& ctx, Prim& p, PickMemo& m) {
    // Of the colours, the pick reads only the alphas (the stage alpha it folds into a constant).
    const uint32_t diffuseAlpha = static_cast<uint32_t>(static_cast<int>(p.plane[P_DA].v)) & 0xFF;
    const uint32_t specularAlpha = static_cast<uint32_t>(static_cast<int>(p.plane[P_SA].v)) & 0xFF;
    const uint32_t key = (p.perspective ? 1u : 0u) | (p.bilinear[0] ? 2u : 0u) | (p.flatDiffuse ? 4u : 0u) |
                         (p.flatSpecular ? 8u : 0u) | (p.specularZero ? 16u : 0u) | diffuseAlpha << 8 |
                         specularAlpha << 16;
    for (int k = 0; k < PickMemo::ENTRIES; ++k) {
        if (m.key[k] != key) continue;
        p.shade = m.shade[k];
        p.rows = m.rows[k];
        p.constAlpha = m.constAlpha[k];
        p.fewGroups = m.fewGroups[k];
        return;
    }
    p.constAlpha = 255;
    p.fewGroups = false;
    p.shade = PickSpanFn(ctx, p);
    const int k = m.next;
    m.next = (k + 1) % PickMemo::ENTRIES;
    m.key[k] = key, m.shade[k] = p.shade, m.rows[k] = p.rows, m.constAlpha[k] = p.constAlpha;
    m.fewGroups[k] = p.fewGroups;
}

// The triangle clipped to the guard band, as a polygon in fixed point, counter-clockwise.
// Returns its vertex count, 0 when nothing is left.
static int ClipToGuardBand(double x0, double y0, double x1, double y1, double x2, double y2, int64_t* fx,
                           int64_t* fy) {
    double px[2][MAX_EDGES + 3], py[2][MAX_EDGES + 3];
    px[0][0] = x0, py[0][0] = y0, px[0][1] = x1, py[0][1] = y1, px[0][2] = x2, py[0][2] = y2;
    int n = 3, cur = 0;
    const int axis[4] = {0, 0, 1, 1};
    const double cut[4] = {-GUARD_BAND, GUARD_BAND, -GUARD_BAND, GUARD_BAND};
    const bool less[4] = {false, true, false, true};
    for (int s = 0; s < 4 && n > 0; ++s) {
        n = ClipSide(px[cur], py[cur], n, px[cur ^ 1], py[cur ^ 1], axis[s], cut[s], less[s]);
        cur ^= 1;
    }
    if (n < 3) return 0;
    int m = 0;
    for (int i = 0; i < n; ++i) {
        int64_t X = RoundHalfAway(px[cur][i] * SUBPIXEL_SCALE);  // |X|, |Y| <= 2^26 in the guard band
        int64_t Y = RoundHalfAway(py[cur][i] * SUBPIXEL_SCALE);
        if (m > 0 && fx[m - 1] == X && fy[m - 1] == Y) continue;
        fx[m] = X, fy[m] = Y, ++m;
    }
    while (m > 1 && fx[m - 1] == fx[0] && fy[m - 1] == fy[0]) --m;
    if (m < 3 || m > MAX_EDGES) return 0;
    int64_t twice = 0;
    for (int i = 0; i < m; ++i) {
        int j = i + 1 == m ? 0 : i + 1;
        twice += fx[i] * fy[j] - fx[j] * fy[i];
    }
    if (twice == 0) return 0;
    if (twice < 0) {
        std::reverse(fx, fx + m);
        std::reverse(fy, fy + m);
    }
    return m;
}

// One edge from (xa, ya) along (dX, dY), fixed point, with a bias of 1 on top and left edges,
// as a column bound stepped from row py0 / 256. The bound is floor(N / P) with P = 256 |dY|;
// its step is floor(256 dX / P), which needs only dX / dY (both below 2^28 in the guard band).
D3D_INLINE void SetupEdge(EdgeStep& e, int64_t xa, int64_t ya, int64_t dX, int64_t dY, int64_t py0) {
    if (dY == 0) {  // horizontal: limits the rows only
        e.q = dX * (py0 - ya) + (dX > 0 ? 1 : 0), e.dq = dX * 256, e.r = e.dr = e.P = 0, e.lower = false;
        return;
    }
    const bool lower = dY < 0;
    const int64_t P = lower ? -dY * 256 : dY * 256;
    e.P = P, e.lower = lower;
    if (dX == 0) {
        // Vertical: N = |dY| (xa + 256) - 1 (upper) or |dY| xa - 1 (lower), so the bound is
        // ceil(xa / 256), less one for a lower bound, and it does not move.
        const int64_t N = lower ? -(dY * xa + 1) : dY * xa + P - 1;
        const int64_t q = -((-xa) >> 8) - (lower ? 1 : 0);
        e.q = q, e.r = N - q * P, e.dq = e.dr = 0;
        return;
    }
    const int64_t K = dX * (py0 - ya) + dY * xa + (lower ? 1 : 0);
    const int64_t N = lower ? -K : K + P - 1;
    int64_t q, r;
    if (N == static_cast<int32_t>(N) && P <= INT32_MAX) {  // a small triangle's: the shorter division
        const int32_t n32 = static_cast<int32_t>(N), p32 = static_cast<int32_t>(P);
        q = n32 / p32, r = n32 % p32;
    } else {
        q = N / P, r = N % P;
    }
    if (r < 0) --q, r += P;
    e.q = q, e.r = r;
    const int32_t num = static_cast<int32_t>(lower ? -dX : dX), den = static_cast<int32_t>(lower ? -dY : dY);
    int32_t dq = num / den, dr = num % den;
    if (dr < 0) --dq, dr += den;
    e.dq = dq, e.dr = static_cast<int64_t>(dr) * 256;
}

D3D_INLINE int64_t Min3(int64_t a, int64_t b, int64_t c) { return std::min(a, std::min(b, c)); }
D3D_INLINE int64_t Max3(int64_t a, int64_t b, int64_t c) { return std::max(a, std::max(b, c)); }

// The rows and columns whose pixel centres lie inside the fixed-point bounds of a coverage
// polygon, clipped to the viewport. false: no pixel of the viewport.
D3D_INLINE bool SetupBounds(const DrawCtx& ctx, int64_t fMinX, int64_t fMaxX, int64_t fMinY, int64_t fMaxY, Prim& p) {
    // Ceiling and floor of v / 256: the shift rounds down.
    int64_t rowMin = -((-fMinY) >> 8), rowMax = fMaxY >> 8;
    const int64_t colMin = -((-fMinX) >> 8), colMax = fMaxX >> 8;
    rowMin = std::max<int64_t>(rowMin, ctx.vy0), rowMax = std::min<int64_t>(rowMax, ctx.vy1 - 1);
    if (rowMin > rowMax || colMin > ctx.vx1 - 1 || colMax < ctx.vx0) return false;
    p.yMin = static_cast<int>(rowMin), p.yMax = static_cast<int>(rowMax);
    p.xMin = static_cast<int>(std::max<int64_t>(colMin, ctx.vx0));
    p.xMax = static_cast<int>(std::min<int64_t>(colMax, ctx.vx1 - 1));
    return true;
}

// The edges of the coverage polygon (counter-clockwise, fixed point, M vertices; 0: m at
// run time), stepped from its first row.
template <int M>
D3D_INLINE void SetupEdges(const int64_t* fx, const int64_t* fy, int m, Prim& p) {
    const int n = M ? M : m;
    const int64_t py0 = static_cast<int64_t>(p.yMin) * 256;
    if (M == 3) {
        SetupEdge(p.edge[0], fx[0], fy[0], fx[1] - fx[0], fy[1] - fy[0], py0);
        SetupEdge(p.edge[1], fx[1], fy[1], fx[2] - fx[1], fy[2] - fy[1], py0);
        SetupEdge(p.edge[2], fx[2], fy[2], fx[0] - fx[2], fy[0] - fy[2], py0);
    } else {
        for (int i = 0; i < n; ++i) {
            const int j = i + 1 == n ? 0 : i + 1;
            SetupEdge(p.edge[i], fx[i], fy[i], fx[j] - fx[i], fy[j] - fy[i], py0);
        }
    }
    p.edgeCount = n;
}

// The edges of a set-up triangle, or its corners where its loop draws it from the covered
// centres set-up kept for all of its rows and makes edges only on a path that walks rows:
// most such triangles never need them, and their divisions cost as much as the pixels.
D3D_INLINE void EdgesOrCorners(const int64_t* fx, const int64_t* fy, int m, Prim& p) {
    p.edgesLater = m == 3 && p.fewRows != 0 && p.fewGroups && p.fewRow == p.yMin &&
                   p.fewRows == p.yMax - p.yMin + 1;
    if (p.edgesLater) {
        for (int i = 0; i < 3; ++i)  // within the guard band: |X|, |Y| <= 2^26
            p.cornerX[i] = static_cast<int32_t>(fx[i]), p.cornerY[i] = static_cast<int32_t>(fy[i]);
        p.edgeCount = 0;
        return;
    }
    if (m == 3)
        SetupEdges<3>(fx, fy, 3, p);
    else
        SetupEdges<0>(fx, fy, m, p);
}

void MakeLaterEdges(Prim& p) {
    const int64_t fx[3] = {p.cornerX[0], p.cornerX[1], p.cornerX[2]};
    const int64_t fy[3] = {p.cornerY[0], p.cornerY[1], p.cornerY[2]};
    SetupEdges<3>(fx, fy, 3, p);
    p.edgesLater = false;
}

// Planes of the four channels of a colour (flat: no gradients).
D3D_INLINE void ColourPlanes(Plane* pl, uint32_t ca, uint32_t cb, uint32_t cc, bool flat, double e1x, double e1y,
                             double e2x, double e2y, double area) {
#if D3D_HAVE_SSE2
    // The four bytes widened to 32 bits (b g r a) and converted two at a time.
    const __m128i zero = _mm_setzero_si128();
    const __m128i ch = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(ca)), zero), zero);
    const __m128d bg = _mm_cvtepi32_pd(ch), ra = _mm_cvtepi32_pd(_mm_shuffle_epi32(ch, 0x0E));
    _mm_storeh_pd(&pl[0].v, ra), _mm_storel_pd(&pl[1].v, ra), _mm_storeh_pd(&pl[2].v, bg), _mm_storel_pd(&pl[3].v, bg);
#else
    pl[0].v = ChA(ca), pl[1].v = ChR(ca), pl[2].v = ChG(ca), pl[3].v = ChB(ca);
#endif
    if (flat) {
        for (int k = 0; k < 4; ++k) pl[k].dx = pl[k].dy = 0;
        return;
    }
    Slope(pl[0], pl[0].v, ChA(cb), ChA(cc), e1x, e1y, e2x, e2y, area);
    Slope(pl[1], pl[1].v, ChR(cb), ChR(cc), e1x, e1y, e2x, e2y, area);
    Slope(pl[2], pl[2].v, ChG(cb), ChG(cc), e1x, e1y, e2x, e2y, area);
    Slope(pl[3], pl[3].v, ChB(cb), ChB(cc), e1x, e1y, e2x, e2y, area);
}

bool ReadsSpecular(const DrawCtx& ctx) {
    if (ctx.specular || ctx.fog) return true;
    for (int s = 0; s < ctx.stageCount; ++s) {
        const StageCfg& st = ctx.stage[s];
        for (const DWORD arg : {st.carg1, st.carg2, st.aarg1, st.aarg2})
            if ((arg & D3DTA_SELECTMASK) == D3DTA_SPECULAR) return true;
    }
    return false;
}

// The texture coordinate planes of the stages that run (Safe: some coordinate may be
// non-finite, read as 0); those of the others are never read.
template <bool Safe>
D3D_INLINE void CoordPlanes(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c, Prim& p, double e1x,
                            double e1y, double e2x, double e2y, double area) {
    if (ctx.stageCount < 2) p.plane[P_S1] = p.plane[P_T1] = Plane{};
    if (ctx.stageCount < 1) p.plane[P_S0] = p.plane[P_T0] = Plane{};
    for (int s = 0; s < ctx.stageCount; ++s) {
        Plane& ps = p.plane[P_S0 + 2 * s];
        Plane& pt = p.plane[P_T0 + 2 * s];
        const StageCfg& st = ctx.stage[s];
        const double w = StageWidth(st), h = StageHeight(st);
        auto coords = [&](const Vtx& v, double& ss, double& tt) { StageCoords<Safe>(w, h, v, s, p.perspective, ss, tt); };
        coords(a, ps.v, pt.v);
        if (!st.hasTexture) {
            ps.dx = ps.dy = pt.dx = pt.dy = 0;
            continue;
        }
        double sb, tb, sc, tc;
        coords(b, sb, tb);
        coords(c, sc, tc);
        Slope(ps, ps.v, sb, sc, e1x, e1y, e2x, e2y, area);
        Slope(pt, pt.v, tb, tc, e1x, e1y, e2x, e2y, area);
    }
}

#if D3D_HAVE_SSE2
// The attribute planes again with their gradients in 256-bit lanes, four planes to a pair of
// divisions, where kVexLoops: each lane does Slope's arithmetic in Slope's order, so the
// planes are the same bits (the target is AVX without FMA: no product is fused into a sum).
struct SlopeEdges {
    double e1x, e1y, e2x, e2y, area;
};
// g in the lanes of keep where it is finite, else 0 (g - g is 0 for finite g only).
[[gnu::target("avx")]] D3D_INLINE __m256d KeptFinite(__m256d g, __m256d keep) {
    const __m256d finite = _mm256_cmp_pd(_mm256_sub_pd(g, g), _mm256_setzero_pd(), _CMP_EQ_OQ);
    return _mm256_and_pd(g, _mm256_and_pd(finite, keep));
}
// The gradients of four planes from their values' changes d1 along e1 and d2 along e2; a
// clear lane of keep leaves its plane flat (+0, as Slope's callers leave it).
[[gnu::target("avx")]] D3D_INLINE void SlopeQuad(const SlopeEdges& e, __m256d d1, __m256d d2, __m256d keep, Plane& p0,
                                               Plane& p1, Plane& p2, Plane& p3) {
    const __m256d area = _mm256_set1_pd(e.area);
    const __m256d dx = _mm256_div_pd(
        _mm256_sub_pd(_mm256_mul_pd(d1, _mm256_set1_pd(e.e2y)), _mm256_mul_pd(d2, _mm256_set1_pd(e.e1y))), area);
    const __m256d dy = _mm256_div_pd(
        _mm256_sub_pd(_mm256_mul_pd(d2, _mm256_set1_pd(e.e1x)), _mm256_mul_pd(d1, _mm256_set1_pd(e.e2x))), area);
    const __m256d gx = KeptFinite(dx, keep), gy = KeptFinite(dy, keep);
    const __m256d even = _mm256_unpacklo_pd(gx, gy), odd = _mm256_unpackhi_pd(gx, gy);  // (dx, dy) of 0, 2 and 1, 3
    _mm_storeu_pd(&p0.dx, _mm256_castpd256_pd128(even));
    _mm_storeu_pd(&p1.dx, _mm256_castpd256_pd128(odd));
    _mm_storeu_pd(&p2.dx, _mm256_extractf128_pd(even, 1));
    _mm_storeu_pd(&p3.dx, _mm256_extractf128_pd(odd, 1));
}
// A colour's channels as doubles in plane order (a r g b).
[[gnu::target("avx")]] D3D_INLINE __m256d ChannelLanes(uint32_t c) {
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(c));
    const __m128i order = _mm_set_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
    return _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, order));
}
// The four planes of a colour's channels (flat: no gradients).
[[gnu::target("avx")]] D3D_INLINE void ColourPlanesVex(const SlopeEdges& e, Plane* pl, uint32_t ca, uint32_t cb,
                                                     uint32_t cc, bool flat) {
    const __m256d a = ChannelLanes(ca);
    const __m128d a01 = _mm256_castpd256_pd128(a), a23 = _mm256_extractf128_pd(a, 1);
    _mm_storel_pd(&pl[0].v, a01), _mm_storeh_pd(&pl[1].v, a01), _mm_storel_pd(&pl[2].v, a23),
        _mm_storeh_pd(&pl[3].v, a23);
    if (flat) {
        for (int k = 0; k < 4; ++k) pl[k].dx = pl[k].dy = 0;
        return;
    }
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    SlopeQuad(e, _mm256_sub_pd(ChannelLanes(cb), a), _mm256_sub_pd(ChannelLanes(cc), a), all, pl[0], pl[1], pl[2],
              pl[3]);
}
// A vertex's z, stage 0's coordinates (0 without a stage) and rhw, in lanes.
template <bool Safe>
[[gnu::target("avx")]] D3D_INLINE __m256d ZCoordRhwLanes(const DrawCtx& ctx, const Vtx& v, bool stage0,
                                                       bool perspective) {
    double s = 0, t = 0;
    if (stage0) StageCoords<Safe>(ctx.stage[0], v, 0, perspective, s, t);
    return _mm256_set_pd(SafeRhw(v.rhw), t, s, ClampedZ(v));
}
// The full set-up's attribute planes (Safe: some texture coordinate may be non-finite): the
// colours four channels at a time, and z, stage 0's coordinates and rhw together.
template <bool Safe>
[[gnu::noinline, gnu::target("avx")]] static void AttributePlanesVex(const DrawCtx& ctx, const Vtx& a, const Vtx& b,
                                                                    const Vtx& c, Prim& p, const SlopeEdges& e,
                                                                    bool readsSpecular) {
    ColourPlanesVex(e, &p.plane[P_DA], a.diffuse, b.diffuse, c.diffuse, p.flatDiffuse);
    ColourPlanesVex(e, &p.plane[P_SA], a.specular, b.specular, c.specular, p.flatSpecular || !readsSpecular);
    const bool stage0 = ctx.stageCount > 0;
    const __m256d at[3] = {ZCoordRhwLanes<Safe>(ctx, a, stage0, p.perspective),
                           ZCoordRhwLanes<Safe>(ctx, b, stage0, p.perspective),
                           ZCoordRhwLanes<Safe>(ctx, c, stage0, p.perspective)};
    const __m128d lo = _mm256_castpd256_pd128(at[0]), hi = _mm256_extractf128_pd(at[0], 1);
    _mm_storel_pd(&p.plane[P_Z].v, lo), _mm_storeh_pd(&p.plane[P_S0].v, lo), _mm_storel_pd(&p.plane[P_T0].v, hi),
        _mm_storeh_pd(&p.plane[P_Q].v, hi);
    const bool z = ctx.zTest || ctx.fog, st = stage0 && ctx.stage[0].hasTexture;
    const __m256d keep =
        _mm256_castsi256_pd(_mm256_set_epi64x(-int64_t{p.perspective}, -int64_t{st}, -int64_t{st}, -int64_t{z}));
    SlopeQuad(e, _mm256_sub_pd(at[1], at[0]), _mm256_sub_pd(at[2], at[0]), keep, p.plane[P_Z], p.plane[P_S0],
              p.plane[P_T0], p.plane[P_Q]);
    p.plane[P_S1] = p.plane[P_T1] = Plane{};
    if (ctx.stageCount < 2) return;
    Plane& ps = p.plane[P_S1];
    Plane& pt = p.plane[P_T1];
    const StageCfg& st1 = ctx.stage[1];
    StageCoords<Safe>(st1, a, 1, p.perspective, ps.v, pt.v);
    if (!st1.hasTexture) return;
    double sb, tb, sc, tc;
    StageCoords<Safe>(st1, b, 1, p.perspective, sb, tb);
    StageCoords<Safe>(st1, c, 1, p.perspective, sc, tc);
    Slope(ps, ps.v, sb, sc, e.e1x, e.e1y, e.e2x, e.e2y, e.area);
    Slope(pt, pt.v, tb, tc, e.e1x, e.e1y, e.e2x, e.e2y, e.area);
}
#endif

// The coverage polygon and bounds of a triangle that leaves the guard band (rare): its
// vertex count, 0 when it has no pixel of the viewport.
[[gnu::cold, gnu::noinline]] static int ClipAndBound(const DrawCtx& ctx, double x0, double y0, double x1,
                                                    double y1, double x2, double y2, int64_t* fx, int64_t* fy,
                                                    Prim& p) {
    const double minX = std::min({x0, x1, x2}), maxX = std::max({x0, x1, x2});
    const double minY = std::min({y0, y1, y2}), maxY = std::max({y0, y1, y2});
    if (maxX < ctx.vx0 - 1.0 || minX > ctx.vx1 || maxY < ctx.vy0 - 1.0 || minY > ctx.vy1) return 0;
    const int m = ClipToGuardBand(x0, y0, x1, y1, x2, y2, fx, fy);
    if (m == 0) return 0;
    int64_t fMinX = fx[0], fMaxX = fx[0], fMinY = fy[0], fMaxY = fy[0];
    for (int i = 1; i < m; ++i) {
        fMinX = std::min(fMinX, fx[i]), fMaxX = std::max(fMaxX, fx[i]);
        fMinY = std::min(fMinY, fy[i]), fMaxY = std::max(fMaxY, fy[i]);
    }
    return SetupBounds(ctx, fMinX, fMaxX, fMinY, fMaxY, p) ? m : 0;
}

// Whether the prim (edges and bounds set up) may cover a pixel of rows [yFrom, yTo]: not
// when no column centre lies between its corners or none of its rows is there.
D3D_INLINE bool MayCoverRows(const Prim& p, int yFrom, int yTo) {
    return p.xMin <= p.xMax && std::max(yFrom, p.yMin) <= std::min(yTo, p.yMax);
}

// A triangle whose bound in a band holds at most FEW_CENTRES pixel centres has them tested
// one by one before its edges and planes are made: many such triangles cover none. Its
// corners lie within FEW_EXTENT of each other (fixed point), so every edge function at
// those centres fits 32 bits and its factors 16.
constexpr int FEW_CENTRES = 8;
constexpr int64_t FEW_EXTENT = 4096;

#if D3D_HAVE_SSE2
// 32-bit lane I of v in every lane.
template <int I>
using Lane = std::integral_constant<int, I>;
template <int I>
D3D_INLINE __m128i Broadcast(__m128i v) {
    return _mm_shuffle_epi32(v, I * 0x55);
}
#endif

#if D3D_HAVE_SSE2
// The three edges of a triangle (fx, fy: counter-clockwise, fixed point) in lanes 0, 1, 2
// (lane 3: edge 0 again) for the few-centres tests. Edge i runs from corner i to the next,
// (dX, dY); at the centre (X, Y), in fixed point, E = dX (Y - y_i) - dY (X - x_i) is
// positive inside.
struct FewEdges {
    __m128i factors;  // (dX, -dY) as a pair of 16-bit factors
    __m128i first;    // E at the centre (x0, y0)
    __m128i onEdge;   // -1 on an edge that bounds the triangle on the left or on top, else 0
};
// false: the corners lie too far apart (FEW_EXTENT) for 16-bit factors.
D3D_INLINE bool MakeFewEdges(const int64_t* fx, const int64_t* fy, int x0, int y0, FewEdges& e) {
    const __m128i X = _mm_set_epi32(static_cast<int>(fx[0]), static_cast<int>(fx[2]), static_cast<int>(fx[1]),
                                    static_cast<int>(fx[0]));
    const __m128i Y = _mm_set_epi32(static_cast<int>(fy[0]), static_cast<int>(fy[2]), static_cast<int>(fy[1]),
                                    static_cast<int>(fy[0]));
    const __m128i dX = _mm_sub_epi32(_mm_shuffle_epi32(X, _MM_SHUFFLE(1, 0, 2, 1)), X);
    const __m128i dY = _mm_sub_epi32(_mm_shuffle_epi32(Y, _MM_SHUFFLE(1, 0, 2, 1)), Y);
    // A triangle's extent along an axis is that of one of its edges.
    const int most = static_cast<int>(FEW_EXTENT) - 1;
    const __m128i far = _mm_set1_epi32(most), near = _mm_set1_epi32(-most);
    const __m128i apart = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(dX, far), _mm_cmplt_epi32(dX, near)),
                                       _mm_or_si128(_mm_cmpgt_epi32(dY, far), _mm_cmplt_epi32(dY, near)));
    if (_mm_movemask_epi8(apart) != 0) return false;
    const __m128i zero = _mm_setzero_si128();
    // Both halves of a lane as 16-bit factors: (dX, -dY) times (Y - y_i, X - x_i).
    auto pairs = [](__m128i lo, __m128i hi) D3D_INLINE_LAMBDA {
        return _mm_or_si128(_mm_and_si128(lo, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(hi, 16));
    };
    e.factors = pairs(dX, _mm_sub_epi32(zero, dY));
    const __m128i offsets =
        pairs(_mm_sub_epi32(_mm_set1_epi32(y0 * 256), Y), _mm_sub_epi32(_mm_set1_epi32(x0 * 256), X));
    e.first = _mm_madd_epi16(e.factors, offsets);
    e.onEdge =
        _mm_or_si128(_mm_cmplt_epi32(dY, zero), _mm_and_si128(_mm_cmpeq_epi32(dY, zero), _mm_cmpgt_epi32(dX, zero)));
    return true;
}
#endif

// Whether the triangle (fx, fy: counter-clockwise, fixed point) covers the centre of a pixel
// in columns x0 .. x0 + cols - 1 and rows y0 .. y0 + rows - 1 (at most FEW_CENTRES), as the
// row walk covers them: a centre inside every edge, or on an edge that bounds the triangle
// on the left or on top (the row walk's lower bounds and its horizontal edges going right),
// with E of FewEdges. true also when the corners lie too far apart for the test.
D3D_INLINE bool CoversACentreOf(const int64_t* fx, const int64_t* fy, int x0, int cols, int y0, int rows) {
#if D3D_HAVE_SSE2
    FewEdges edges;
    if (!MakeFewEdges(fx, fy, x0, y0, edges)) return true;
    const __m128i factors = edges.factors, first = edges.first;
    // E + 1 > 0 on a left or top edge (-1 there: E > -1), E > 0 on the others.
    const __m128i onEdge = edges.onEdge;
    // Lanes: the centres, in rows of cols, as (row, column) from the first (two registers of
    // four); E there is E at the first plus 256 (row dX - column dY).
    struct Centres {
        alignas(16) int16_t at[2 * FEW_CENTRES];
    };
    static constexpr auto kAt = [] {
        std::array<Centres, FEW_CENTRES> t{};
        for (int cols = 1; cols <= FEW_CENTRES; ++cols)
            for (int k = 0; k < FEW_CENTRES; ++k) {
                t[cols - 1].at[2 * k] = static_cast<int16_t>(k / cols);
                t[cols - 1].at[2 * k + 1] = static_cast<int16_t>(k % cols);
            }
        return t;
    }();
    const __m128i* at = reinterpret_cast<const __m128i*>(kAt[cols - 1].at);
    const __m128i at0 = _mm_load_si128(at), at1 = _mm_load_si128(at + 1);
    __m128i in0 = _mm_set1_epi32(-1), in1 = in0;
    auto edge = [&](auto lane) D3D_INLINE_LAMBDA {
        const __m128i start = Broadcast<lane>(first), factor = Broadcast<lane>(factors);
        const __m128i bound = Broadcast<lane>(onEdge);
        auto inside = [&](__m128i centres) D3D_INLINE_LAMBDA {
            return _mm_cmpgt_epi32(_mm_add_epi32(start, _mm_slli_epi32(_mm_madd_epi16(centres, factor), 8)), bound);
        };
        in0 = _mm_and_si128(in0, inside(at0)), in1 = _mm_and_si128(in1, inside(at1));
    };
    edge(Lane<0>{}), edge(Lane<1>{}), edge(Lane<2>{});
    const int covered = _mm_movemask_ps(_mm_castsi128_ps(in0)) | _mm_movemask_ps(_mm_castsi128_ps(in1)) << 4;
    return (covered & ((1 << (cols * rows)) - 1)) != 0;
#else
    if (Max3(fx[0], fx[1], fx[2]) - Min3(fx[0], fx[1], fx[2]) >= FEW_EXTENT ||
        Max3(fy[0], fy[1], fy[2]) - Min3(fy[0], fy[1], fy[2]) >= FEW_EXTENT)
        return true;
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k) {
            const int64_t X = (x0 + k) * INT64_C(256), Y = (y0 + r) * INT64_C(256);
            bool in = true;
            for (int i = 0; i < 3 && in; ++i) {
                const int j = i == 2 ? 0 : i + 1;
                const int64_t dX = fx[j] - fx[i], dY = fy[j] - fy[i];
                const int64_t E = dX * (Y - fy[i]) - dY * (X - fx[i]);
                in = E + (dY < 0 || (dY == 0 && dX > 0) ? 1 : 0) > 0;
            }
            if (in) return true;
        }
    return false;
#endif
}

// CoversACentreOf as a function of its own (inlined, it costs every triangle's set-up more
// than it saves), for the baseline and, as the set-up calling it, for VEX.
[[gnu::noinline]] static bool CoversACentre(const int64_t* fx, const int64_t* fy, int x0, int cols, int y0,
                                            int rows) {
    return CoversACentreOf(fx, fy, x0, cols, y0, rows);
}
#if D3D_HAVE_SSE2
[[gnu::noinline, gnu::target("avx")]] static bool CoversACentreVex(const int64_t* fx, const int64_t* fy, int x0,
                                                                  int cols, int y0, int rows) {
    return CoversACentreOf(fx, fy, x0, cols, y0, rows);
}
#endif
template <bool VEX>
D3D_INLINE bool CoversACentreFor(const int64_t* fx, const int64_t* fy, int x0, int cols, int y0, int rows) {
#if D3D_HAVE_SSE2
    if constexpr (VEX) return CoversACentreVex(fx, fy, x0, cols, y0, rows);
#endif
    return CoversACentre(fx, fy, x0, cols, y0, rows);
}

#if D3D_HAVE_SSE2
// A bound of at most FEW_PIXELS centres where the eight-pixel loops run has them all tested
// at once, its covered ones kept in the prim for the few-pixel loop (Prim::fewCovered).
constexpr int FEW_PIXELS = 16;
constexpr uint32_t COVERAGE_NOT_KNOWN = 0xFFFFFFFFu;
// CoversACentreOf for up to FEW_PIXELS centres in two eight-lane registers: the covered
// centres as bits (bit k: row k / cols, column k % cols), or COVERAGE_NOT_KNOWN where the
// corners lie too far apart for the test. Each edge's E less 1 (E itself on a left or top
// edge) is >= 0 where it admits a centre: a centre is covered where none of the three has
// its sign bit set.
[[gnu::noinline, gnu::target("avx2")]] static uint32_t CoveredCentresAvx2(const int64_t* fx, const int64_t* fy, int x0,
                                                                         int cols, int y0, int rows) {
    FewEdges edges;
    if (!MakeFewEdges(fx, fy, x0, y0, edges)) return COVERAGE_NOT_KNOWN;
    const __m128i factors = edges.factors;
    const __m128i first = _mm_sub_epi32(_mm_sub_epi32(edges.first, edges.onEdge), _mm_set1_epi32(1));
    // Lanes: the centres' offsets from the first, (row, column) x 256 (within 16 bits; each
    // product pair within 2^25).
    struct Centres {
        alignas(32) int16_t at[2 * FEW_PIXELS];
    };
    static constexpr auto kAt = [] {
        std::array<Centres, FEW_PIXELS> t{};
        for (int cols = 1; cols <= FEW_PIXELS; ++cols)
            for (int k = 0; k < FEW_PIXELS; ++k) {
                t[cols - 1].at[2 * k] = static_cast<int16_t>(k / cols * 256);
                t[cols - 1].at[2 * k + 1] = static_cast<int16_t>(k % cols * 256);
            }
        return t;
    }();
    const __m256i* at = reinterpret_cast<const __m256i*>(kAt[cols - 1].at);
    const __m256i at0 = _mm256_load_si256(at), at1 = _mm256_load_si256(at + 1);
    __m256i out0 = _mm256_setzero_si256(), out1 = out0;
    auto edge = [&](auto lane) __attribute__((always_inline, target("avx2"))) {
        const __m256i start = _mm256_broadcastd_epi32(Broadcast<lane>(first));
        const __m256i factor = _mm256_broadcastd_epi32(Broadcast<lane>(factors));
        out0 = _mm256_or_si256(out0, _mm256_add_epi32(start, _mm256_madd_epi16(at0, factor)));
        out1 = _mm256_or_si256(out1, _mm256_add_epi32(start, _mm256_madd_epi16(at1, factor)));
    };
    edge(Lane<0>{}), edge(Lane<1>{}), edge(Lane<2>{});
    const uint32_t refused = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(out0))) |
                             static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(out1))) << 8;
    return ~refused & ((1u << (cols * rows)) - 1);
}
#endif

// Whether every stage that runs filters alike magnifying and minifying, and those filters.
static void FindFilters(const DrawCtx& ctx, PickMemo& memo) {
    memo.filtersAgree = 1;
    for (int s = 0; s < 2; ++s) {
        const StageCfg& st = ctx.stage[s];
        memo.fixedBilinear[s] = StageBilinear(st, false);
        if (s < ctx.stageCount && StageBilinear(st, true) != memo.fixedBilinear[s]) memo.filtersAgree = 0;
    }
}

// Whether a context's triangles of one colour with affine coordinates may take the lean
// set-up: one textured stage, no z test or fog, no loop reading the specular colour, and the
// filters the context's alone.
static bool LeanContext(const DrawCtx& ctx, PickMemo& memo) {
    if (ctx.stageCount != 1 || !ctx.stage[0].hasTexture || ctx.zTest || ctx.fog) return false;
    if (memo.readsSpecular < 0) memo.readsSpecular = ReadsSpecular(ctx) ? 1 : 0;
    if (memo.filtersAgree < 0) FindFilters(ctx, memo);
    return !memo.readsSpecular && memo.filtersAgree;
}

// The eight colour planes, 16 bytes at a time (a plain copy of them becomes a string move).
D3D_INLINE void CopyColourPlanes(Plane* to, const Plane* from) {
    static_assert(sizeof(Plane) * 8 % 16 == 0);
#if D3D_HAVE_SSE2
    const char* src = reinterpret_cast<const char*>(from);
    char* dst = reinterpret_cast<char*>(to);
#pragma GCC unroll 12
    for (size_t k = 0; k < sizeof(Plane) * 8; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
#else
    std::memcpy(to, from, sizeof(Plane) * 8);
#endif
}

// The planes and loop of a lean triangle (LeanContext, one diffuse and one specular colour,
// one rhw or no perspective, coordinates finite), its coverage made: what the full set-up
// makes of it, with what follows from its two colours alone taken from the memo.
D3D_INLINE void LeanPlanes(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c, Prim& p, PickMemo& memo,
                           double area) {
    const double x0 = a.x, y0 = a.y;
    p.perspective = false;
    p.x0 = x0, p.y0 = y0;
    p.flatDiffuse = p.flatSpecular = true;
    p.specularZero = (a.specular & 0x00FFFFFFu) == 0;
    p.plane[P_Z] = Plane{ClampedZ(a), 0, 0};
    p.plane[P_S1] = p.plane[P_T1] = Plane{};
    Plane& ps = p.plane[P_S0];
    Plane& pt = p.plane[P_T0];
    const StageCfg& st = ctx.stage[0];
    const double w = st.tex.width, h = st.tex.height;
    double sb, tb, sc, tc;
    StageCoords<false>(w, h, a, 0, false, ps.v, pt.v);
    StageCoords<false>(w, h, b, 0, false, sb, tb);
    StageCoords<false>(w, h, c, 0, false, sc, tc);
    const double e1x = b.x - x0, e1y = b.y - y0, e2x = c.x - x0, e2y = c.y - y0;
    Slope(ps, ps.v, sb, sc, e1x, e1y, e2x, e2y, area);
    Slope(pt, pt.v, tb, tc, e1x, e1y, e2x, e2y, area);
    p.plane[P_Q] = Plane{SafeRhw(a.rhw), 0, 0};
    p.bilinear[0] = memo.fixedBilinear[0], p.bilinear[1] = memo.fixedBilinear[1];
    p.needZ = false;
    p.texStages = 1;
    p.dst0[0] = ps.dx == 0 ? 0 : PlaneStepST(ps);
    p.dst0[1] = pt.dx == 0 ? 0 : PlaneStepST(pt);
    if (memo.leanKnown && memo.leanDiffuse == a.diffuse && memo.leanSpecular == a.specular) {
        CopyColourPlanes(&p.plane[P_DA], memo.leanColour);
        p.shade = memo.leanShade, p.rows = memo.leanRows, p.constAlpha = memo.leanConstAlpha;
        p.flatArgb = memo.leanArgb, p.fewGroups = memo.leanFewGroups;
        return;
    }
    ColourPlanes(&p.plane[P_DA], a.diffuse, a.diffuse, a.diffuse, true, e1x, e1y, e2x, e2y, area);
    ColourPlanes(&p.plane[P_SA], a.specular, a.specular, a.specular, true, e1x, e1y, e2x, e2y, area);
    FinishSetup(ctx, p, memo);
    memo.leanKnown = true;
    memo.leanDiffuse = a.diffuse, memo.leanSpecular = a.specular;
    CopyColourPlanes(memo.leanColour, &p.plane[P_DA]);
    memo.leanShade = p.shade, memo.leanRows = p.rows, memo.leanConstAlpha = p.constAlpha;
    memo.leanArgb = p.flatArgb, memo.leanFewGroups = p.fewGroups;
}

template <bool BAND>
[[gnu::noinline]] static bool SetupTriangleFull(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c,
                                                Prim& p, PickMemo& memo, int yFrom, int yTo);

// VEX: the copy compiled for AVX (SetupTriangleVex), with the planes' gradients in 256-bit lanes.
template <bool BAND, bool LEAN, bool VEX = false>
D3D_INLINE bool SetupTriangleIn(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c, Prim& p,
                                PickMemo& memo, int yFrom, int yTo) {
    p.fewRows = 0;
    const VertexCheck check = CheckVertices(a, b, c);
    if (!check.finite) return false;
    // The lean set-up's rare cases (leaving the guard band, coordinates read as 0) take the full one.
    if (LEAN && !(check.inBand && check.coordsFinite))
        return SetupTriangleFull<BAND>(ctx, a, b, c, p, memo, yFrom, yTo);
    const double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y, x2 = c.x, y2 = c.y;
    const double area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (!(area != 0) || !std::isfinite(area)) return false;
    if (ctx.cullMode == D3DCULL_CW && area > 0) return false;
    if (ctx.cullMode == D3DCULL_CCW && area < 0) return false;

    // Coverage polygon in fixed point, counter-clockwise. Inside the guard band, the bounds
    // in fixed point reject a triangle outside the viewport as the ones in pixels would.
    int64_t fx[MAX_EDGES + 3], fy[MAX_EDGES + 3];
    int m = 3;
    if (!LEAN && !check.inBand) {
        m = ClipAndBound(ctx, x0, y0, x1, y1, x2, y2, fx, fy, p);
        if (m == 0 || (BAND && !MayCoverRows(p, yFrom, yTo))) return false;
    } else {
        RoundVertices(a, b, c, fx, fy);
        // Twice the area (no overflow: |X|, |Y| <= 2^26); zero too when two vertices round
        // to one point.
        const int64_t twice = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fy[1] - fy[0]) * (fx[2] - fx[0]);
        if (twice == 0) return false;
        if (twice < 0) std::swap(fx[0], fx[2]), std::swap(fy[0], fy[2]);
        if (!SetupBounds(ctx, Min3(fx[0], fx[1], fx[2]), Max3(fx[0], fx[1], fx[2]), Min3(fy[0], fy[1], fy[2]),
                         Max3(fy[0], fy[1], fy[2]), p))
            return false;
        if constexpr (BAND) {
            // A band's rows the triangle's pixel rows miss, or no column centre between its
            // corners; or, in a bound of a few centres, none of them covered: rejected before
            // its edges are made. (The lean set-up's triangles, cells of 2D grids, cover their
            // few centres: there the last test does not pay.)
            if (!MayCoverRows(p, yFrom, yTo)) return false;
            const int ya = std::max(yFrom, p.yMin), rows = std::min(yTo, p.yMax) - ya + 1;
            const int cols = p.xMax - p.xMin + 1;
#if D3D_HAVE_SSE2
            if (!LEAN && cols * rows <= FEW_PIXELS && Avx2Loops()) {
                const uint32_t covered = CoveredCentresAvx2(fx, fy, p.xMin, cols, ya, rows);
                if (covered == 0) return false;
                if (covered != COVERAGE_NOT_KNOWN) p.fewCovered = covered, p.fewRow = ya, p.fewRows = rows;
            } else
#endif
                if (!LEAN && cols * rows <= FEW_CENTRES && !CoversACentreFor<VEX>(fx, fy, p.xMin, cols, ya, rows))
                return false;
        }
    }
    if constexpr (LEAN) {
        SetupEdges<3>(fx, fy, 3, p);
        p.edgesLater = false;
        LeanPlanes(ctx, a, b, c, p, memo, area);
        return true;
    }

    // Attribute planes, from the unclipped triangle. Gradients only for the planes a pixel
    // loop reads as gradients: flat colours, z without a z test or fog, the coordinates of
    // untextured stages and rhw without perspective are read as constants or not at all.
    const bool sameRhw = a.rhw == b.rhw && a.rhw == c.rhw;
    p.perspective = ctx.perspective && !sameRhw;
    p.x0 = x0, p.y0 = y0;
    p.flatDiffuse = a.diffuse == b.diffuse && a.diffuse == c.diffuse;
    p.flatSpecular = a.specular == b.specular && a.specular == c.specular;
    p.specularZero = ((a.specular | b.specular | c.specular) & 0x00FFFFFFu) == 0;
    const double e1x = x1 - x0, e1y = y1 - y0, e2x = x2 - x0, e2y = y2 - y0;
    // The specular colour is often made for fog that the draw does not use.
    if (memo.readsSpecular < 0) memo.readsSpecular = ReadsSpecular(ctx) ? 1 : 0;
#if D3D_HAVE_SSE2
    if constexpr (VEX) {
        const SlopeEdges e{e1x, e1y, e2x, e2y, area};
        if (check.coordsFinite)
            AttributePlanesVex<false>(ctx, a, b, c, p, e, memo.readsSpecular);
        else
            AttributePlanesVex<true>(ctx, a, b, c, p, e, memo.readsSpecular);
    } else
#endif
    {
        p.plane[P_Z] = Plane{ClampedZ(a), 0, 0};
        if (ctx.zTest || ctx.fog)
            Slope(p.plane[P_Z], p.plane[P_Z].v, ClampedZ(b), ClampedZ(c), e1x, e1y, e2x, e2y, area);
        ColourPlanes(&p.plane[P_DA], a.diffuse, b.diffuse, c.diffuse, p.flatDiffuse, e1x, e1y, e2x, e2y, area);
        ColourPlanes(&p.plane[P_SA], a.specular, b.specular, c.specular, p.flatSpecular || !memo.readsSpecular, e1x,
                     e1y, e2x, e2y, area);
        const double qa = SafeRhw(a.rhw);
        if (check.coordsFinite)
            CoordPlanes<false>(ctx, a, b, c, p, e1x, e1y, e2x, e2y, area);
        else
            CoordPlanes<true>(ctx, a, b, c, p, e1x, e1y, e2x, e2y, area);
        p.plane[P_Q] = Plane{qa, 0, 0};
        if (p.perspective) Slope(p.plane[P_Q], qa, SafeRhw(b.rhw), SafeRhw(c.rhw), e1x, e1y, e2x, e2y, area);
    }

    // Filter per stage: minifying when a pixel step covers more than one texel (a stage that
    // does not run has flat coordinates). Only a stage whose two filters differ needs to know;
    // where none does, the filters are the context's, found once.
    if (memo.filtersAgree < 0) FindFilters(ctx, memo);
    if (memo.filtersAgree) {
        p.bilinear[0] = memo.fixedBilinear[0], p.bilinear[1] = memo.fixedBilinear[1];
        FinishSetup(ctx, p, memo);
        EdgesOrCorners(fx, fy, m, p);
        return true;
    }
    for (int s = 0; s < 2; ++s) {
        const StageCfg& st = ctx.stage[s];
        const bool mag = StageBilinear(st, false), min = StageBilinear(st, true);
        if (s >= ctx.stageCount || mag == min) {
            p.bilinear[s] = mag;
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
        p.bilinear[s] = Minifies(sx, sy, tx, ty) ? min : mag;
    }
    FinishSetup(ctx, p, memo);
    EdgesOrCorners(fx, fy, m, p);
    return true;
}

// The full set-up (also for the lean one's rare cases), each copy a function of its own: the
// choice among them then takes no stack frame.
template <bool BAND>
static bool SetupTriangleFull(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c, Prim& p, PickMemo& memo,
                              int yFrom, int yTo) {
    return SetupTriangleIn<BAND, false>(ctx, a, b, c, p, memo, yFrom, yTo);
}

// The lean set-up compiled on its own: inside the full one's function, it is compiled worse.
template <bool BAND>
[[gnu::noinline]] static bool SetupTriangleLean(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c,
                                                Prim& p, PickMemo& memo, int yFrom, int yTo) {
    return SetupTriangleIn<BAND, true>(ctx, a, b, c, p, memo, yFrom, yTo);
}

#if D3D_HAVE_SSE2
// The full set-up in the three-operand (VEX) encoding where kVexLoops: the same operations,
// with fewer register copies.
template <bool BAND>
[[gnu::noinline, gnu::target("avx")]] static bool SetupTriangleVex(const DrawCtx& ctx, const Vtx& a, const Vtx& b,
                                                                  const Vtx& c, Prim& p, PickMemo& memo, int yFrom,
                                                                  int yTo) {
    return SetupTriangleIn<BAND, false, true>(ctx, a, b, c, p, memo, yFrom, yTo);
}
#endif

// The lean set-up where the context and the triangle allow it, else the full one for the
// processor.
template <bool BAND>
D3D_INLINE bool SetupTriangleAny(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c, Prim& p,
                                 PickMemo& memo, int yFrom, int yTo) {
    if (memo.lean < 0) memo.lean = LeanContext(ctx, memo) ? 1 : 0;
    if (memo.lean && a.diffuse == b.diffuse && a.diffuse == c.diffuse && a.specular == b.specular &&
        a.specular == c.specular && (!ctx.perspective || (a.rhw == b.rhw && a.rhw == c.rhw)))
        return SetupTriangleLean<BAND>(ctx, a, b, c, p, memo, yFrom, yTo);
#if D3D_HAVE_SSE2
    if (kVexLoops) return SetupTriangleVex<BAND>(ctx, a, b, c, p, memo, yFrom, yTo);
#endif
    return SetupTriangleFull<BAND>(ctx, a, b, c, p, memo, yFrom, yTo);
}

bool SetupTriangle(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c, Prim& p, PickMemo& memo) {
    return SetupTriangleAny<false>(ctx, a, b, c, p, memo, 0, 0);
}
bool SetupTriangleRows(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c, Prim& p, PickMemo& memo,
                       int yFrom, int yTo) {
    return SetupTriangleAny<true>(ctx, a, b, c, p, memo, yFrom, yTo);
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
