// Triangles shaded in pairs (see pairs.h).
#include "platform/d3d/pairs.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace d3dsoft {

namespace {

constexpr int PAIR_ROWS = 64;      // taller rectangles are not span-bound: drawn a triangle at a time
constexpr float PAIR_REACH = 65536.0f;  // well inside the guard band: the set-up is not clipped

// Which of the four corners of the rectangle (x0, y0)-(x1, y1) the point is (bit 0: right,
// bit 1: bottom), or -1.
int Corner(float x, float y, float x0, float y0, float x1, float y1) {
    const int cx = x == x0 ? 0 : (x == x1 ? 1 : -1), cy = y == y0 ? 0 : (y == y1 ? 2 : -1);
    return cx < 0 || cy < 0 ? -1 : cx + cy;
}

// The corner a triangle leaves out, or -1 when its vertices are not three corners.
int MissingCorner(const float* t, float x0, float y0, float x1, float y1) {
    int seen = 0;
    for (int i = 0; i < 3; ++i) {
        const int c = Corner(t[2 * i], t[2 * i + 1], x0, y0, x1, y1);
        if (c < 0 || (seen & (1 << c))) return -1;
        seen |= 1 << c;
    }
    return std::countr_zero(~static_cast<unsigned>(seen) & 15u);  // three of four bits are set
}

// Whether two rows of coordinates (16.16) with one step read the same texels (and, filtered,
// with the same weights) at each of n pixels: a loop reads a point-sampled texel at
// (s + 1/2) rounded down, a filtered one at s to 1/256 of a texel.
bool SameTexels(int64_t a, int64_t b, int64_t step, int n, bool bilinear) {
    const int shift = bilinear ? 8 : 16;
    const int64_t bias = bilinear ? 0 : 0x8000;
    // A step of whole units (one texel a pixel, or none) keeps the fraction: one pixel tells.
    if ((step & ((int64_t{1} << shift) - 1)) == 0) n = std::min(n, 1);
    for (int k = 0; k < n; ++k)
        if (((a + step * k + bias) >> shift) != ((b + step * k + bias) >> shift)) return false;
    return true;
}

// SpanStartST of s and t at (x, y): both at once, with the same operations, where they are
// small enough for 32 bits.
D3D_INLINE void StartST(const Prim& p, int y, int x, int64_t out[2]) {
#if D3D_HAVE_SSE2
    const Plane &ps = p.plane[P_S0], &pt = p.plane[P_T0];
    const __m128d ox = _mm_set1_pd(x - p.x0), oy = _mm_set1_pd(y - p.y0);
    const __m128d v = _mm_add_pd(_mm_add_pd(_mm_set_pd(pt.v, ps.v), _mm_mul_pd(_mm_set_pd(pt.dx, ps.dx), ox)),
                                 _mm_mul_pd(_mm_set_pd(pt.dy, ps.dy), oy));
    // SatI64: v + 1/2 rounded down.
    const __m128d r = _mm_add_pd(_mm_mul_pd(v, _mm_set1_pd(65536.0)), _mm_set1_pd(0.5));
    const __m128d lim = _mm_set1_pd(1073741824.0);
    if (_mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(r, lim), _mm_cmpgt_pd(r, _mm_sub_pd(_mm_setzero_pd(), lim)))) == 3) {
        const __m128i i = _mm_cvttpd_epi32(r);  // towards zero
        const __m128i above = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(i), r)), 0x08);
        const __m128i f = _mm_add_epi32(i, above);  // less one where truncation went up
        out[0] = _mm_cvtsi128_si32(f), out[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(f, 1));
        return;
    }
#endif
    out[0] = SpanStartST(p, 0, y, x), out[1] = SpanStartST(p, 1, y, x);
}

bool Vertical(const EdgeStep& e) { return e.P != 0 && e.dq == 0 && e.dr == 0; }

}  // namespace

bool PairShadesAlike(const DrawCtx& ctx, const Prim& first, const Prim& second) {
    // The specialised loops read, besides the context, only the flat colour, the stage
    // alpha, the filter, the coordinate steps and the texels the coordinates select: the
    // first four must agree, the last is checked row by row. The generic loop reads more.
    return ctx.pairSpans && first.shade == second.shade && first.rows == second.rows && first.shade &&
           first.shade != &ShadeSpanGeneric && first.flatDiffuse && second.flatDiffuse && !first.perspective &&
           !second.perspective && !first.needZ && !second.needZ && first.flatArgb == second.flatArgb &&
           first.constAlpha == second.constAlpha && first.dst0[0] == second.dst0[0] &&
           first.dst0[1] == second.dst0[1] && first.bilinear[0] == second.bilinear[0];
}

bool HalvesOfRectangle(const float* first, const float* second) {
    float x0 = first[0], x1 = first[0], y0 = first[1], y1 = first[1];
    for (const float* t : {first, second})
        for (int i = 0; i < 3; ++i) {
            const float x = t[2 * i], y = t[2 * i + 1];
            if (!(std::fabs(x) < PAIR_REACH && std::fabs(y) < PAIR_REACH)) return false;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    if (!(x0 < x1 && y0 < y1)) return false;
    const int a = MissingCorner(first, x0, y0, x1, y1), b = MissingCorner(second, x0, y0, x1, y1);
    // Opposite corners left out: the two share the diagonal between the other two.
    return a >= 0 && b >= 0 && (a ^ b) == 3;
}

void PrimPairs::Add(const Vtx& a, const Vtx& b, const Vtx& c) {
    Prim& p = prim_[next_];
    if (!SetupTriangle(ctx_, a, b, c, p, memo_)) return;
    float* corners = corners_[next_];
    corners[0] = a.x, corners[1] = a.y, corners[2] = b.x, corners[3] = b.y, corners[4] = c.x, corners[5] = c.y;
    if (!pending_) {
        pending_ = true;
        next_ ^= 1;
        return;
    }
    Prim& kept = prim_[next_ ^ 1];
    if (PairShadesAlike(ctx_, kept, p) && HalvesOfRectangle(corners_[next_ ^ 1], corners) && Merge(kept, p)) {
        pending_ = false;
        return;
    }
    RasterRows(ctx_, kept, yFrom_, yTo_);
    next_ ^= 1;  // the new one is kept in its turn
}

void PrimPairs::Finish() {
    if (!pending_) return;
    RasterRows(ctx_, prim_[next_ ^ 1], yFrom_, yTo_);
    pending_ = false;
}

bool PrimPairs::Merge(Prim& first, Prim& second) {
    // Both triangles reach the rectangle's top and bottom: the same rows, and their edges are
    // stepped from the same first row. Each has a horizontal side, a vertical side and the
    // shared diagonal.
    if (first.yMin != second.yMin || first.yMax != second.yMax || first.yMax - first.yMin >= PAIR_ROWS) return false;
    if (first.edgeCount != 3 || second.edgeCount != 3) return false;
    int h[2] = {-1, -1}, v[2] = {-1, -1}, g[2] = {-1, -1};
    const Prim* half[2] = {&first, &second};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 3; ++i) {
            const EdgeStep& e = half[t]->edge[i];
            int& slot = e.P == 0 ? h[t] : (Vertical(e) ? v[t] : g[t]);
            if (slot >= 0) return false;
            slot = i;
        }
    if (h[0] < 0 || h[1] < 0 || v[0] < 0 || v[1] < 0 || g[0] < 0 || g[1] < 0) return false;
    // The left half: its vertical side bounds the columns from below.
    const int li = first.edge[v[0]].lower ? 0 : 1, ri = 1 - li;
    if (!half[li]->edge[v[li]].lower || half[ri]->edge[v[ri]].lower) return false;
    Prim& l = li == 0 ? first : second;
    const Prim& r = *half[ri];
    const EdgeStep left = l.edge[v[li]], right = r.edge[v[ri]];
    const EdgeStep sideL = l.edge[h[li]], sideR = r.edge[h[ri]];  // the top and the bottom, in some order
    // The right half's part of each row starts at the diagonal: its coordinates must read the
    // texels (and weights) the left half's, stepped on, read there.
    const int64_t x0 = std::max<int64_t>(ctx_.vx0, left.q + 1);
    const int64_t x1 = std::min<int64_t>(ctx_.vx1, right.q);
    if (ctx_.stage[0].usesTexture && x0 < x1) {
        EdgeStep diag = r.edge[g[ri]];
        if (!diag.lower) return false;
        const int ya = std::max(yFrom_, l.yMin), yb = std::min(yTo_, l.yMax);
        for (int y = l.yMin; y <= yb; ++y, StepBound(diag)) {
            const int64_t k = y - l.yMin;
            if (y < ya || sideL.q + sideL.dq * k <= 0 || sideR.q + sideR.dq * k <= 0) continue;
            const int64_t r0 = std::max<int64_t>(ctx_.vx0, diag.q + 1);
            if (r0 < x0) return false;  // not a rectangle after all: leave it to the triangles
            if (r0 >= x1) continue;
            const int c0 = static_cast<int>(x0), c = static_cast<int>(r0);
            const int n = static_cast<int>(x1 - r0);  // the right half's pixels in the row
            int64_t own[2], from[2];
            StartST(r, y, c, own), StartST(l, y, c0, from);
            for (int s = 0; s < 2; ++s) {
                const int64_t step = l.dst0[s], along = from[s] + step * (c - c0);
                if (own[s] != along && !SameTexels(own[s], along, step, n, l.bilinear[0])) return false;
            }
        }
    }
    // The left half becomes the rectangle: its vertical side and the right half's, both
    // horizontal sides.
    l.edgeCount = 4;
    l.edge[0] = left, l.edge[1] = right, l.edge[2] = sideL, l.edge[3] = sideR;
    l.xMin = std::min(l.xMin, r.xMin), l.xMax = std::max(l.xMax, r.xMax);
    RasterRows(ctx_, l, yFrom_, yTo_);
    return true;
}

}  // namespace d3dsoft
