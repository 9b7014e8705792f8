// Triangle batches (see batch.h): copying a draw's vertices and bounding its triangles as
// it is added, and drawing them in bands of rows over the pool.
#include "platform/d3d/batch.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/d3d/hidden_depth.h"
#include "platform/d3d/pixel.h"  // Avx2Loops
#include "platform/d3d/pool.h"

#if D3D_HAVE_SSE2
#include <immintrin.h>
#endif

namespace d3dsoft {

namespace {

constexpr int64_t PARALLEL_PIXELS = 16384;  // below this a batch is drawn on the calling thread
constexpr int64_t TINY_PRIM_PIXELS = 128;   // mean bounds area of prims whose set-up is a large share
constexpr int64_t MID_PRIM_PIXELS = 256;    // mean bounds area of prims that shade for several set-ups
constexpr int64_t BIG_PRIM_PIXELS = 512;    // mean bounds area of prims whose set-up is a small share
// Vertex copies a batch holds: as many as MAX_PENDING triangles copied per index could take.
constexpr size_t MAX_VERTEX_BYTES = 3 * TriangleBatch::MAX_PENDING * 40;

// The rows of a triangle are bounded exactly: set-up rounds a corner to its 1/256-pixel step
// (halves away from zero) and covers only pixel centres with least Y <= 256 row < greatest Y
// (a centre on the lowest corner or bottom edge is outside by the fill rule), so the rows run
// from ceil(least Y / 256) to ceil(greatest Y / 256) - 1. In a grid whose rows lie on pixel
// centres this keeps a cell out of the band that starts on its bottom edge. Columns keep a
// column of margin each side (they only size the work).

// y as set-up's fixed point, y brought into [lo - 2, hi + 2] first.
D3D_INLINE int FixedRow(float v, int lo, int hi) {
    const float c = std::min(std::max(v, lo - 2.0f), hi + 2.0f) * 256.0f;
    int i = static_cast<int>(c);
    const float f = c - static_cast<float>(i);
    return i + (f >= 0.5f ? 1 : 0) - (f <= -0.5f ? 1 : 0);
}

// floor(v) - 1 and ceil(v) + 1, clipped to [lo, hi]; with `rows`, the first row a least y
// covers (clipped to [lo, hi + 1]) and the last a greatest y covers (to [lo - 1, hi]). v is
// first brought into [lo - 2, hi + 2], which leaves the clipped result as it is and the
// conversion in range.
D3D_INLINE int FloorBelow(float v, int lo, int hi, bool rows = false) {
    if (rows) return std::min(std::max((FixedRow(v, lo, hi) + 255) >> 8, lo), hi + 1);
    const float c = std::min(std::max(v, lo - 2.0f), hi + 2.0f);
    int i = static_cast<int>(c);
    i -= c < static_cast<float>(i) ? 1 : 0;
    return std::min(std::max(i - 1, lo), hi + 1);
}
D3D_INLINE int CeilAbove(float v, int lo, int hi, bool rows = false) {
    if (rows) return std::max(std::min((FixedRow(v, lo, hi) - 1) >> 8, hi), lo - 1);
    const float c = std::min(std::max(v, lo - 2.0f), hi + 2.0f);
    int i = static_cast<int>(c);
    i += c > static_cast<float>(i) ? 1 : 0;
    return std::max(std::min(i + 1, hi), lo - 1);
}

#if D3D_HAVE_SSE2
// FixedRow lane-wise on values already brought into range.
D3D_INLINE __m128i FixedRows(__m128 c) {
    const __m128 v = _mm_mul_ps(c, _mm_set1_ps(256.0f));
    const __m128i i = _mm_cvttps_epi32(v);  // towards zero
    const __m128 f = _mm_sub_ps(v, _mm_cvtepi32_ps(i));  // exact
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(f, _mm_set1_ps(0.5f)));
    const __m128i down = _mm_castps_si128(_mm_cmple_ps(f, _mm_set1_ps(-0.5f)));
    return _mm_add_epi32(_mm_sub_epi32(i, up), down);
}
#endif
// The bounds of a triangle with corners (x[i], y[i]).
#if D3D_HAVE_SSE2
// Lanes (least y, greatest y, least x, greatest x) to their FloorBelow, CeilAbove (both
// with `rows`), FloorBelow and CeilAbove in the viewport, step for step.
D3D_INLINE __m128i BoundLanes(const DrawCtx& ctx, __m128 v) {
    const __m128i lo = _mm_setr_epi32(ctx.vy0, ctx.vy0, ctx.vx0, ctx.vx0);
    const __m128i hi = _mm_setr_epi32(ctx.vy1 - 1, ctx.vy1 - 1, ctx.vx1 - 1, ctx.vx1 - 1);
    const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_sub_ps(_mm_cvtepi32_ps(lo), _mm_set1_ps(2.0f))),
                                _mm_add_ps(_mm_cvtepi32_ps(hi), _mm_set1_ps(2.0f)));
    __m128i i = _mm_cvttps_epi32(c);
    const __m128 back = _mm_cvtepi32_ps(i);
    const __m128i floorLanes = _mm_setr_epi32(-1, 0, -1, 0);
    // Floor lanes: one less where the truncation went up; ceiling lanes: one more where it went down.
    i = _mm_add_epi32(i, _mm_and_si128(_mm_castps_si128(_mm_cmplt_ps(c, back)), floorLanes));
    i = _mm_sub_epi32(i, _mm_andnot_si128(floorLanes, _mm_castps_si128(_mm_cmpgt_ps(c, back))));
    // Columns: i - 1 or i + 1; rows: (Y + 255) >> 8 or (Y - 1) >> 8 of the fixed point Y.
    i = _mm_add_epi32(i, _mm_setr_epi32(0, 0, -1, 1));
    const __m128i rowLanes = _mm_setr_epi32(-1, -1, 0, 0);
    const __m128i rows = _mm_srai_epi32(_mm_add_epi32(FixedRows(c), _mm_setr_epi32(255, -1, 0, 0)), 8);
    i = _mm_or_si128(_mm_and_si128(rowLanes, rows), _mm_andnot_si128(rowLanes, i));
    // Rows into [lo, hi + 1] or [lo - 1, hi], columns likewise (lo <= hi: both are clamps).
    const __m128i low = _mm_add_epi32(lo, _mm_setr_epi32(0, -1, 0, -1));
    const __m128i high = _mm_add_epi32(hi, _mm_setr_epi32(1, 0, 1, 0));
    const __m128i under = _mm_cmpgt_epi32(low, i);
    i = _mm_or_si128(_mm_and_si128(under, low), _mm_andnot_si128(under, i));
    const __m128i over = _mm_cmpgt_epi32(i, high);
    return _mm_or_si128(_mm_and_si128(over, high), _mm_andnot_si128(over, i));
}
// All four bounds at once, lanes (y0, y1, x0, x1): FloorBelow in lanes 0 and 2, CeilAbove
// in lanes 1 and 3, step for step.
D3D_INLINE TriBounds BoundTriangle(const DrawCtx& ctx, const float* x, const float* y) {
    const TriBounds none{std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1, 0};
    const __m128 xs = _mm_setr_ps(x[0], x[1], x[2], x[2]), ys = _mm_setr_ps(y[0], y[1], y[2], y[2]);
    // Finite: the magnitude's bits below those of infinity.
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), largest = _mm_set1_epi32(0x7F7FFFFF);
    const __m128i bad = _mm_or_si128(_mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(xs), magnitude), largest),
                                     _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(ys), magnitude), largest));
    if (_mm_movemask_epi8(bad) != 0) return none;
    auto spread = [](__m128 v, bool lowest) {  // the least or greatest of lanes 0..2, in every lane
        const __m128 a = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 m = lowest ? _mm_min_ps(v, a) : _mm_max_ps(v, a);
        const __m128 b = _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2));
        return lowest ? _mm_min_ps(m, b) : _mm_max_ps(m, b);
    };
    const __m128i i = BoundLanes(ctx, _mm_movelh_ps(_mm_unpacklo_ps(spread(ys, true), spread(ys, false)),
                                                    _mm_unpacklo_ps(spread(xs, true), spread(xs, false))));
    alignas(16) int r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), i);
    const TriBounds b{r[0], r[1], r[2], r[3]};
    return (b.y0 > b.y1 || b.x0 > b.x1) ? none : b;
}
#else
D3D_INLINE TriBounds BoundTriangle(const DrawCtx& ctx, const float* x, const float* y) {
    // No rows: overlaps no band.
    const TriBounds none{std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1, 0};
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return none;
    const TriBounds b{FloorBelow(std::min({y[0], y[1], y[2]}), ctx.vy0, ctx.vy1 - 1, true),
                      CeilAbove(std::max({y[0], y[1], y[2]}), ctx.vy0, ctx.vy1 - 1, true),
                      FloorBelow(std::min({x[0], x[1], x[2]}), ctx.vx0, ctx.vx1 - 1),
                      CeilAbove(std::max({x[0], x[1], x[2]}), ctx.vx0, ctx.vx1 - 1)};
    return (b.y0 > b.y1 || b.x0 > b.x1) ? none : b;
}
#endif

// A strip's or fan's triangles share their corners: each vertex is bounded once, and a
// triangle's bounds are the least and greatest of its corners' (floor and ceiling are
// monotonic, and so are the clamps, so this is BoundTriangle's result).
#if D3D_HAVE_SSE2
// Lanes (FloorBelow(y), -CeilAbove(y), FloorBelow(x), -CeilAbove(x)), so that one lane-wise
// least combines corners; a vertex that is not finite as all smallest ints, which no bound
// reaches, so that it spreads to the triangles it is a corner of.
using VertexBound = __m128i;
D3D_INLINE VertexBound BoundVertex(const DrawCtx& ctx, float x, float y) {
    const __m128 v = _mm_setr_ps(y, y, x, x);
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), largest = _mm_set1_epi32(0x7F7FFFFF);
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(v), magnitude), largest)) != 0)
        return _mm_set1_epi32(std::numeric_limits<int>::min());
    const __m128i i = BoundLanes(ctx, v);
    // The ceiling lanes negated (they lie in [lo - 1, hi], far from the smallest int).
    const __m128i negate = _mm_setr_epi32(0, -1, 0, -1);
    return _mm_sub_epi32(_mm_xor_si128(i, negate), negate);
}
D3D_INLINE __m128i Least(__m128i a, __m128i b) {
    const __m128i more = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(more, b), _mm_andnot_si128(more, a));
}
D3D_INLINE TriBounds CornerBounds(VertexBound a, VertexBound b, VertexBound c) {
    const TriBounds none{std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1, 0};
    const __m128i m = Least(Least(a, b), c);
    if (_mm_cvtsi128_si32(m) == std::numeric_limits<int>::min()) return none;  // a corner not finite
    const __m128i negate = _mm_setr_epi32(0, -1, 0, -1);
    alignas(16) int r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm_sub_epi32(_mm_xor_si128(m, negate), negate));
    const TriBounds t{r[0], r[1], r[2], r[3]};
    return (t.y0 > t.y1 || t.x0 > t.x1) ? none : t;
}
#else
struct VertexBound {
    bool finite;
    TriBounds b;
};
D3D_INLINE VertexBound BoundVertex(const DrawCtx& ctx, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return VertexBound{false, {}};
    return VertexBound{true, TriBounds{FloorBelow(y, ctx.vy0, ctx.vy1 - 1, true), CeilAbove(y, ctx.vy0, ctx.vy1 - 1, true),
                                       FloorBelow(x, ctx.vx0, ctx.vx1 - 1), CeilAbove(x, ctx.vx0, ctx.vx1 - 1)}};
}
D3D_INLINE TriBounds CornerBounds(const VertexBound& a, const VertexBound& b, const VertexBound& c) {
    const TriBounds none{std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1, 0};
    if (!a.finite || !b.finite || !c.finite) return none;
    const TriBounds t{std::min({a.b.y0, b.b.y0, c.b.y0}), std::max({a.b.y1, b.b.y1, c.b.y1}),
                      std::min({a.b.x0, b.b.x0, c.b.x0}), std::max({a.b.x1, b.b.x1, c.b.x1})};
    return (t.y0 > t.y1 || t.x0 > t.x1) ? none : t;
}
#endif

// Adds a triangle's bounds to a summary as rows two wider each side, as far as the viewport
// lets them: the band choices were made for the looser bounds these close ones replaced.
D3D_INLINE void AddToSummary(BatchSummary& sum, const TriBounds& b, const DrawCtx& ctx) {
    if (b.y0 > b.y1) return;
    sum.Add(TriBounds{std::max(b.y0 - 2, ctx.vy0), std::min(b.y1 + 2, ctx.vy1 - 1), b.x0, b.x1});
}

// A triangle's bounds as the batch keeps them. Bounds lie in the viewport, which fits 16 bits
// (a caller's viewport past them is clamped, drawing none of its far rows and columns).
D3D_INLINE TriBounds16 Narrow(const TriBounds& b) {
    if (b.y0 > b.y1) return TriBounds16{32767, -32768, 32767, -32768};
    auto fit = [](int v) { return static_cast<int16_t>(std::min(std::max(v, -32768), 32767)); };
    return TriBounds16{fit(b.y0), fit(b.y1), fit(b.x0), fit(b.x1)};
}

// memcpy into the batch's copy, with streaming stores where out allows: its lines are
// held by the pool workers that read them last, and fetching them back before rewriting
// them would cost more than the copy.
void CopyStreaming(uint8_t* out, const uint8_t* in, size_t bytes) {
    size_t k = 0;
#if D3D_HAVE_SSE2
    if ((reinterpret_cast<uintptr_t>(out) & 15) == 0)  // after a fan's centre it may not be
        for (; k + 16 <= bytes; k += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
#endif
    if (k < bytes) std::memcpy(out + k, in + k, bytes - k);
}

// The vertices at indices[p0..p1) into out, STRIDE bytes each (0: stride, at run time), an
// index at or past vertexCount as all ones. A known stride copies without a library call.
template <size_t STRIDE>
void CopyIndexed(uint8_t* out, const uint8_t* vertices, DWORD vertexCount, const WORD* indices, DWORD p0, DWORD p1,
                 size_t stride) {
    const size_t n = STRIDE ? STRIDE : stride;
    for (DWORD p = p0; p < p1; ++p, out += n) {
        const DWORD i = indices[p];
        if (i < vertexCount)
            std::memcpy(out, vertices + i * n, n);
        else
            std::memset(out, 0xFF, n);
    }
}
void CopyIndexed(uint8_t* out, const uint8_t* vertices, DWORD vertexCount, const WORD* indices, DWORD p0, DWORD p1,
                 size_t stride) {
    switch (stride) {  // the transformed, lit vertices with no, one or two texture sets
        case 24: return CopyIndexed<24>(out, vertices, vertexCount, indices, p0, p1, stride);
        case 32: return CopyIndexed<32>(out, vertices, vertexCount, indices, p0, p1, stride);
        case 40: return CopyIndexed<40>(out, vertices, vertexCount, indices, p0, p1, stride);
        default: return CopyIndexed<0>(out, vertices, vertexCount, indices, p0, p1, stride);
    }
}

// Triangles of a draw of count indices.
DWORD TrianglesOf(D3DPRIMITIVETYPE type, DWORD count) {
    if (type == D3DPT_TRIANGLELIST) return count / 3;
    return count >= 3 ? count - 2 : 0;
}

// What fetching a vertex reads, worked out once for a layout and draw context: the byte
// offsets of the colours (-1: absent) and of the texture set each stage reads (-1: none).
struct VertexFetch {
    size_t stride;
    int diffuse, specular, tex[2];
    VertexFetch(const VertexLayout& layout, const DrawCtx& ctx)
        : stride(static_cast<size_t>(layout.stride)), diffuse(layout.diffuse), specular(layout.specular) {
        for (int s = 0; s < 2; ++s) tex[s] = ctx.stage[s].texSet < 0 ? -1 : layout.tex0 + 8 * ctx.stage[s].texSet;
    }
    D3D_INLINE void operator()(const uint8_t* base, size_t i, Vtx& v) const {
        const uint8_t* p = base + i * stride;
        std::memcpy(&v.x, p, 16);
        if (diffuse == 16 && specular == 20) {  // the lit layouts: both colours where Vtx has them
            std::memcpy(&v.diffuse, p + 16, 8);
        } else {
            v.diffuse = 0xFFFFFFFFu, v.specular = 0;
            if (diffuse >= 0) std::memcpy(&v.diffuse, p + diffuse, 4);
            if (specular >= 0) std::memcpy(&v.specular, p + specular, 4);
        }
#if D3D_HAVE_SSE2
        // Both stages' (u, v) pairs, as (u0, u1, v0, v1).
        const __m128 zero = _mm_setzero_ps();
        const __m128 a = tex[0] < 0 ? zero : _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + tex[0])));
        const __m128 b = tex[1] < 0 ? zero : _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + tex[1])));
        _mm_storeu_ps(v.u, _mm_unpacklo_ps(a, b));
#else
        for (int s = 0; s < 2; ++s) {
            if (tex[s] < 0) {
                v.u[s] = v.v[s] = 0;
            } else {
                std::memcpy(&v.u[s], p + tex[s], 4);
                std::memcpy(&v.v[s], p + tex[s] + 4, 4);
            }
        }
#endif
    }
};
static_assert(offsetof(Vtx, diffuse) == 16 && offsetof(Vtx, specular) == 20 && offsetof(Vtx, v) == offsetof(Vtx, u) + 8);

}  // namespace

// Waits until the flight ahead has drawn its bands that share rows [ya, yb]: briefly
// spinning, then giving the processor to others (the band may be held by a thread that
// is not running).
void WaitForAhead(const TriangleBatch::BandJob::Ahead& a, int ya, int yb) {
    if (!a.marks || yb < a.yStart || ya > a.yEnd) return;
    const int k0 = (std::max(ya, a.yStart) - a.yStart) / a.rowsPerBand;
    const int k1 = (std::min(yb, a.yEnd) - a.yStart) / a.rowsPerBand;
    for (int k = k0; k <= k1; ++k)
        for (int spins = 0; a.marks[k].load(std::memory_order_acquire) < a.number; ++spins) {
            if (spins < 256) {
#if D3D_HAVE_SSE2
                _mm_pause();
#endif
            } else {
                std::this_thread::yield();
            }
        }
}

namespace {

// Each band of rows fetches, sets up and draws the triangles whose bounds reach it, in
// batch order. A triangle that crosses bands is set up in each of them (set-up depends
// only on the vertices and the draw context), so every prim stays in the cache of the
// thread that draws it.
void RunBand(void* context, int band) {
    const TriangleBatch::BandJob& j = *static_cast<const TriangleBatch::BandJob*>(context);
    const int ya = j.yStart + band * j.rowsPerBand, yb = std::min(j.yEnd, ya + j.rowsPerBand - 1);
    WaitForAhead(j.ahead, ya, yb);
    j.pending->DrawRows(*j.ctx, ya, yb);
    if (j.marks) j.marks[band].store(j.number, std::memory_order_release);
}

}  // namespace

bool ParseFvf(DWORD fvf, VertexLayout& out) {
    out = VertexLayout{};
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW) return false;
    if (fvf & (D3DFVF_NORMAL | D3DFVF_RESERVED1)) return false;
    if (fvf & ~DWORD(0xFFFF)) return false;  // texture coordinate sizes other than 2D
    int off = 16;
    if (fvf & D3DFVF_DIFFUSE) out.diffuse = off, off += 4;
    if (fvf & D3DFVF_SPECULAR) out.specular = off, off += 4;
    out.texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (out.texCount > 8) return false;
    out.tex0 = off;
    out.stride = off + 8 * out.texCount;
    return true;
}

void FetchVertex(const VertexLayout& layout, const uint8_t* base, size_t i, const DrawCtx& ctx, Vtx& v) {
    VertexFetch(layout, ctx)(base, i, v);
}

bool TriangleBatch::Overflows(D3DPRIMITIVETYPE type, DWORD count) const {
    // Also on an empty batch: a draw of more triangles than it holds is drawn in part as it is added.
    const uint64_t after = static_cast<uint64_t>(cur_.triCount) + TrianglesOf(type, count);
    return after > MAX_PENDING || (after > EARLY_PENDING && FlightsDone());
}

uint8_t* TriangleBatch::Reserve(size_t bytes) {
    // Whole cache lines per piece, so that streamed copies fill lines and never merge.
    const size_t lines = (bytes + 63) / 64;
    if (cur_.linesUsed + lines > cur_.vertices.size())
        cur_.vertices.resize(std::max({2 * cur_.vertices.size(), cur_.linesUsed + lines, size_t{1024}}));
    uint8_t* p = cur_.vertices[cur_.linesUsed].bytes;
    cur_.linesUsed += lines;
    return p;
}

void TriangleBatch::Add(const DrawCtx& ctx, const VertexLayout& layout, D3DPRIMITIVETYPE type,
                        const uint8_t* vertices, DWORD vertexCount, const WORD* indices, DWORD count) {
    const DWORD tris = TrianglesOf(type, count);
    const size_t stride = static_cast<size_t>(layout.stride);
    for (DWORD t0 = 0; t0 < tris;) {
        const DWORD t1 = t0 + std::min<DWORD>(tris - t0, EARLY_PENDING);
        // An indexed list that reads its vertices more than once each copies them once.
        const bool once = type == D3DPT_TRIANGLELIST && indices && vertexCount <= 3 * (t1 - t0);
        const bool full = cur_.triCount + static_cast<int>(t1 - t0) > MAX_PENDING ||
                          (once && cur_.linesUsed * 64 + vertexCount * stride > MAX_VERTEX_BYTES) ||
                          (cur_.triCount >= EARLY_PENDING && FlightsDone());
        if (full) FlushAsync(ctx);
        cur_.layout = layout;
        if (once)
            AddIndexedList(ctx, vertices, vertexCount, indices, t0, t1);
        else
            AddPiece(ctx, type, vertices, vertexCount, indices, t0, t1);
        t0 = t1;
    }
}

#if D3D_HAVE_SSE2
// Indexed lists bound their vertices in 16-bit lanes where the viewport lets every bound fit:
// a vertex's (FloorBelow(y), -CeilAbove(y), FloorBelow(x), -CeilAbove(x)), rows close, as
// BoundVertex gives them, in eight bytes, so that one pminsw combines two triangles' corners.
// A vertex that is not finite, or an index past the draw's vertices, reads as all -32768,
// which no bound reaches: its triangles are left out.
constexpr int BOUND16_LIMIT = 16384;  // viewport edges up to this keep every lane sum in range
constexpr uint64_t BOUND16_NONE = 0x8000800080008000ull;

bool Bounds16Fit(const DrawCtx& ctx) {
    return ctx.vx0 >= 0 && ctx.vy0 >= 0 && ctx.vx1 <= BOUND16_LIMIT && ctx.vy1 <= BOUND16_LIMIT;
}

// One bound per index a draw may hold, all BOUND16_NONE between draws: a draw writes its
// vertices' and puts the sentinels back, so that indices past them need no check.
uint64_t* Bound16Table() {
    thread_local std::vector<uint64_t> table(size_t{1} << 16, BOUND16_NONE);
    return table.data();
}

// The bounds of vertices [0, count) into out, four at a time: lanes are vertices, each step
// BoundLanes' step on the same floats, the clamps made on the 16-bit lanes.
D3D_INLINE void BoundVertices16(const DrawCtx& ctx, const uint8_t* vertices, size_t stride, DWORD count, uint64_t* out) {
    const __m128i round = _mm_set1_epi32(255);
    const __m128 yLo = _mm_set1_ps(static_cast<float>(ctx.vy0) - 2.0f),
                 yHi = _mm_set1_ps(static_cast<float>(ctx.vy1 - 1) + 2.0f);
    const __m128 xLo = _mm_set1_ps(static_cast<float>(ctx.vx0) - 2.0f),
                 xHi = _mm_set1_ps(static_cast<float>(ctx.vx1 - 1) + 2.0f);
    // FloorBelow into [lo, hi + 1], CeilAbove into [lo - 1, hi], the latter negated.
    const auto y0 = static_cast<int16_t>(ctx.vy0), y1 = static_cast<int16_t>(ctx.vy1);
    const auto x0 = static_cast<int16_t>(ctx.vx0), x1 = static_cast<int16_t>(ctx.vx1);
    const __m128i yMin = _mm_setr_epi16(y0, y0, y0, y0, 1 - y1, 1 - y1, 1 - y1, 1 - y1);
    const __m128i yMax = _mm_setr_epi16(y1, y1, y1, y1, 1 - y0, 1 - y0, 1 - y0, 1 - y0);
    const __m128i xMin = _mm_setr_epi16(x0, x0, x0, x0, 1 - x1, 1 - x1, 1 - x1, 1 - x1);
    const __m128i xMax = _mm_setr_epi16(x1, x1, x1, x1, 1 - x0, 1 - x0, 1 - x0, 1 - x0);
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), largest = _mm_set1_epi32(0x7F7FFFFF);
    const __m128i none = _mm_set1_epi16(-32768), one = _mm_set1_epi32(1);
    auto floorOf = [](__m128 c) D3D_INLINE_LAMBDA {
        const __m128i i = _mm_cvttps_epi32(c);
        return _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(c, _mm_cvtepi32_ps(i))));
    };
    auto ceilOf = [](__m128 c) D3D_INLINE_LAMBDA {
        const __m128i i = _mm_cvttps_epi32(c);
        return _mm_sub_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(c, _mm_cvtepi32_ps(i))));
    };
    for (DWORD i = 0; i < count; i += 4) {
        // Lanes past the last vertex repeat it; only the vertices' own bounds are stored.
        __m128 v[4];
        const uint8_t* at = vertices + i * stride;
        if (i + 4 <= count) {
            for (DWORD k = 0; k < 4; ++k) v[k] = _mm_loadu_ps(reinterpret_cast<const float*>(at + k * stride));
        } else {
            for (DWORD k = 0; k < 4; ++k)
                v[k] = _mm_loadu_ps(reinterpret_cast<const float*>(vertices + std::min(i + k, count - 1) * stride));
        }
        const __m128 t0 = _mm_unpacklo_ps(v[0], v[1]), t1 = _mm_unpacklo_ps(v[2], v[3]);
        const __m128 x = _mm_movelh_ps(t0, t1), y = _mm_movehl_ps(t1, t0);
        const __m128i bad = _mm_or_si128(_mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(x), magnitude), largest),
                                         _mm_cmpgt_epi32(_mm_and_si128(_mm_castps_si128(y), magnitude), largest));
        const __m128 cy = _mm_min_ps(_mm_max_ps(y, yLo), yHi), cx = _mm_min_ps(_mm_max_ps(x, xLo), xHi);
        const __m128i fixedY = FixedRows(cy);
        const __m128i rowFloor = _mm_srai_epi32(_mm_add_epi32(fixedY, round), 8);
        const __m128i rowCeil = _mm_sub_epi32(_mm_setzero_si128(), _mm_srai_epi32(_mm_sub_epi32(fixedY, one), 8));
        const __m128i colFloor = _mm_sub_epi32(floorOf(cx), one);
        const __m128i colCeil = _mm_sub_epi32(_mm_sub_epi32(_mm_setzero_si128(), one), ceilOf(cx));  // -(ceil + 1)
        const __m128i bad16 = _mm_packs_epi32(bad, bad);
        __m128i rows = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(rowFloor, rowCeil), yMin), yMax);
        __m128i cols = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(colFloor, colCeil), xMin), xMax);
        rows = _mm_or_si128(_mm_andnot_si128(bad16, rows), _mm_and_si128(bad16, none));
        cols = _mm_or_si128(_mm_andnot_si128(bad16, cols), _mm_and_si128(bad16, none));
        // (floor, -ceil) pairs of rows and of columns, then a vertex's four lanes together.
        const __m128i p = _mm_unpacklo_epi16(rows, _mm_srli_si128(rows, 8));
        const __m128i q = _mm_unpacklo_epi16(cols, _mm_srli_si128(cols, 8));
        const __m128i first = _mm_unpacklo_epi32(p, q), second = _mm_unpackhi_epi32(p, q);
        if (i + 4 <= count) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 2), second);
        } else {
            alignas(16) uint64_t four[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(four), first);
            _mm_store_si128(reinterpret_cast<__m128i*>(four + 2), second);
            std::memcpy(out + i, four, (count - i) * sizeof(uint64_t));
        }
    }
}

// BoundVertices16 on eight vertices a step (vertices 0-3 in the low halves of the registers,
// 4-7 in the high ones), each lane its steps, then on the rest: AVX2 builds only.
__attribute__((target("avx2"))) void BoundVertices16Avx2(const DrawCtx& ctx, const uint8_t* vertices, size_t stride,
                                                         DWORD count, uint64_t* out) {
    const __m256i round = _mm256_set1_epi32(255);
    const __m256 yLo = _mm256_set1_ps(static_cast<float>(ctx.vy0) - 2.0f),
                 yHi = _mm256_set1_ps(static_cast<float>(ctx.vy1 - 1) + 2.0f);
    const __m256 xLo = _mm256_set1_ps(static_cast<float>(ctx.vx0) - 2.0f),
                 xHi = _mm256_set1_ps(static_cast<float>(ctx.vx1 - 1) + 2.0f);
    const auto y0 = static_cast<int16_t>(ctx.vy0), y1 = static_cast<int16_t>(ctx.vy1);
    const auto x0 = static_cast<int16_t>(ctx.vx0), x1 = static_cast<int16_t>(ctx.vx1);
    auto halves = [](int16_t a, int16_t b) __attribute__((always_inline)) {  // four a, four b, in each half
        const uint64_t qa = static_cast<uint16_t>(a) * 0x0001'0001'0001'0001ull, qb = static_cast<uint16_t>(b) * 0x0001'0001'0001'0001ull;
        return std::pair<long long, long long>(static_cast<long long>(qa), static_cast<long long>(qb));
    };
    const auto ym = halves(y0, static_cast<int16_t>(1 - y1)), yM = halves(y1, static_cast<int16_t>(1 - y0));
    const auto xm = halves(x0, static_cast<int16_t>(1 - x1)), xM = halves(x1, static_cast<int16_t>(1 - x0));
    const __m256i yMin = _mm256_set_epi64x(ym.second, ym.first, ym.second, ym.first);
    const __m256i yMax = _mm256_set_epi64x(yM.second, yM.first, yM.second, yM.first);
    const __m256i xMin = _mm256_set_epi64x(xm.second, xm.first, xm.second, xm.first);
    const __m256i xMax = _mm256_set_epi64x(xM.second, xM.first, xM.second, xM.first);
    const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF), largest = _mm256_set1_epi32(0x7F7FFFFF);
    const __m256i none = _mm256_set1_epi16(-32768), one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    DWORD i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint8_t* at = vertices + i * stride;
        __m256 v[4];
        for (DWORD k = 0; k < 4; ++k)
            v[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(at + k * stride))),
                                        _mm_loadu_ps(reinterpret_cast<const float*>(at + (k + 4) * stride)), 1);
        const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpacklo_ps(v[2], v[3]);
        const __m256 x = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)), y = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256i bad = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_and_si256(_mm256_castps_si256(x), magnitude), largest),
                                            _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_castps_si256(y), magnitude), largest));
        const __m256 cy = _mm256_min_ps(_mm256_max_ps(y, yLo), yHi), cx = _mm256_min_ps(_mm256_max_ps(x, xLo), xHi);
        // FixedRows, lane-wise.
        const __m256 fy = _mm256_mul_ps(cy, _mm256_set1_ps(256.0f));
        const __m256i iy = _mm256_cvttps_epi32(fy);
        const __m256 fr = _mm256_sub_ps(fy, _mm256_cvtepi32_ps(iy));
        const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(fr, _mm256_set1_ps(0.5f), _CMP_GE_OS));
        const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(fr, _mm256_set1_ps(-0.5f), _CMP_LE_OS));
        const __m256i fixedY = _mm256_add_epi32(_mm256_sub_epi32(iy, up), down);
        const __m256i rowFloor = _mm256_srai_epi32(_mm256_add_epi32(fixedY, round), 8);
        const __m256i rowCeil = _mm256_sub_epi32(zero, _mm256_srai_epi32(_mm256_sub_epi32(fixedY, one), 8));
        const __m256i ix = _mm256_cvttps_epi32(cx);
        const __m256 bx = _mm256_cvtepi32_ps(ix);
        const __m256i colFloor =
            _mm256_sub_epi32(_mm256_add_epi32(ix, _mm256_castps_si256(_mm256_cmp_ps(cx, bx, _CMP_LT_OS))), one);
        const __m256i colCeil = _mm256_sub_epi32(
            _mm256_sub_epi32(zero, one), _mm256_sub_epi32(ix, _mm256_castps_si256(_mm256_cmp_ps(cx, bx, _CMP_GT_OS))));
        const __m256i bad16 = _mm256_packs_epi32(bad, bad);
        __m256i rows = _mm256_min_epi16(_mm256_max_epi16(_mm256_packs_epi32(rowFloor, rowCeil), yMin), yMax);
        __m256i cols = _mm256_min_epi16(_mm256_max_epi16(_mm256_packs_epi32(colFloor, colCeil), xMin), xMax);
        rows = _mm256_or_si256(_mm256_andnot_si256(bad16, rows), _mm256_and_si256(bad16, none));
        cols = _mm256_or_si256(_mm256_andnot_si256(bad16, cols), _mm256_and_si256(bad16, none));
        const __m256i p = _mm256_unpacklo_epi16(rows, _mm256_srli_si256(rows, 8));
        const __m256i q = _mm256_unpacklo_epi16(cols, _mm256_srli_si256(cols, 8));
        const __m256i first = _mm256_unpacklo_epi32(p, q), second = _mm256_unpackhi_epi32(p, q);
        // first: vertices 0, 1 | 4, 5; second: 2, 3 | 6, 7.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 4), _mm256_permute2x128_si256(first, second, 0x31));
    }
    if (i < count) BoundVertices16(ctx, vertices + i * stride, stride, count - i, out + i);
}

// Two triangles' bounds a step, one in each half of a register, from the lane-wise least of
// their corners' 16-bit bounds: CornerBounds and AddToSummary in the lanes, the summary's
// least and greatest rows gathered lane-wise and added once at the end.
class PairBounds16 {
public:
    explicit PairBounds16(const DrawCtx& ctx)
        : viewport_(_mm_setr_epi16(static_cast<int16_t>(ctx.vy0), static_cast<int16_t>(1 - ctx.vy1), -32768, -32768,
                                   static_cast<int16_t>(ctx.vy0), static_cast<int16_t>(1 - ctx.vy1), -32768, -32768)) {}

    // Adds the triangles of m (the second only with `second`) that have pixels to the
    // summary; returns the movemask of those kept: bits 0-7 the first, 8-15 the second.
    D3D_INLINE int Add(__m128i m, bool second) {
        const __m128i zero = _mm_setzero_si128(), firstLanes = _mm_set1_epi32(0xFFFF);
        const __m128i lowLane = _mm_set_epi64x(0xFFFF, 0xFFFF), one = _mm_set1_epi16(1);
        const __m128i widen = _mm_setr_epi16(-2, -2, 0, 0, -2, -2, 0, 0);
        // Lanes 0 and 2 of a half: y0 - y1 and x0 - x1, either above 0 leaving no pixels;
        // lane 0 at -32768: a corner not finite or not in the draw.
        const __m128i extent = _mm_add_epi16(m, _mm_srli_epi32(m, 16));
        const __m128i bad = _mm_and_si128(
            _mm_or_si128(_mm_cmpgt_epi16(extent, zero), _mm_cmpeq_epi16(m, _mm_set1_epi16(-32768))), firstLanes);
        __m128i keep = _mm_cmpeq_epi32(bad, zero);
        keep = _mm_and_si128(keep, _mm_shuffle_epi32(keep, _MM_SHUFFLE(2, 3, 0, 1)));
        if (!second) keep = _mm_and_si128(keep, _mm_set_epi64x(0, -1));
        const int keepBits = _mm_movemask_epi8(keep);
        if (keepBits == 0) return 0;
        kept_ += (keepBits & 1) + (keepBits >> 15 & 1);
        // The rows two wider each side within the viewport, then the heights and areas.
        const __m128i w = _mm_max_epi16(_mm_add_epi16(m, widen), viewport_);
        least_ = _mm_min_epi16(least_, _mm_or_si128(_mm_and_si128(keep, w), _mm_andnot_si128(keep, _mm_set1_epi16(32767))));
        const __m128i size = _mm_sub_epi16(one, _mm_add_epi16(w, _mm_srli_epi32(w, 16)));
        const __m128i h = _mm_and_si128(_mm_and_si128(size, lowLane), keep);
        heights_ = _mm_add_epi64(heights_, h);
        pixels_ = _mm_add_epi64(pixels_, _mm_madd_epi16(h, _mm_and_si128(_mm_srli_epi64(size, 32), lowLane)));
        return keepBits;
    }
    // Both triangles' bounds of m as the batch keeps them, 16-bit lanes (y0, y1, x0, x1) in
    // each half: the ceiling lanes negated back.
    static D3D_INLINE __m128i Plain(__m128i m) {
        const __m128i negate = _mm_setr_epi16(0, -1, 0, -1, 0, -1, 0, -1);
        return _mm_sub_epi16(_mm_xor_si128(m, negate), negate);
    }

    // Adds what QuadBounds16 gathered: its lane-wise least rows and sums folded to one half.
    D3D_INLINE void Merge(__m128i least, __m128i heights, __m128i pixels, int kept) {
        least_ = _mm_min_epi16(least_, least);
        heights_ = _mm_add_epi64(heights_, heights), pixels_ = _mm_add_epi64(pixels_, pixels);
        kept_ += kept;
    }

    BatchSummary Summary() const {
        BatchSummary sum;
        if (kept_ == 0) return sum;
        const __m128i least = _mm_min_epi16(least_, _mm_srli_si128(least_, 8));
        alignas(16) int64_t h[2], p[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(h), heights_);
        _mm_store_si128(reinterpret_cast<__m128i*>(p), pixels_);
        sum.live = kept_;
        sum.yMin = static_cast<int16_t>(_mm_extract_epi16(least, 0));
        sum.yMax = -static_cast<int16_t>(_mm_extract_epi16(least, 1));
        sum.heights = h[0] + h[1], sum.pixels = p[0] + p[1];
        return sum;
    }

private:
    __m128i viewport_;
    __m128i least_ = _mm_set1_epi16(32767), pixels_ = _mm_setzero_si128(), heights_ = _mm_setzero_si128();
    int kept_ = 0;
};


// PairBounds16::Add on four triangles a step, one in each quarter of a 256-bit register, the
// same lane-wise steps: AVX2 builds only.
class QuadBounds16 {
public:
    __attribute__((target("avx2"))) explicit QuadBounds16(const DrawCtx& ctx)
        : viewport_(_mm256_set1_epi64x(static_cast<long long>(
              (static_cast<uint64_t>(static_cast<uint16_t>(ctx.vy0))) |
              (static_cast<uint64_t>(static_cast<uint16_t>(1 - ctx.vy1)) << 16) | 0x8000'8000'0000'0000ull))),
          least_(_mm256_set1_epi16(32767)), pixels_(_mm256_setzero_si256()), heights_(_mm256_setzero_si256()) {}

    // Adds the triangles of m that have pixels to the summary; returns the movemask of those
    // kept: bits 8k to 8k + 7 triangle k.
    __attribute__((target("avx2"), always_inline)) inline uint32_t Add(__m256i m) {
        const __m256i zero = _mm256_setzero_si256(), firstLanes = _mm256_set1_epi32(0xFFFF);
        const __m256i lowLane = _mm256_set1_epi64x(0xFFFF), one = _mm256_set1_epi16(1);
        const __m256i widen = _mm256_set1_epi64x(0x0000'0000'FFFE'FFFEll);  // (-2, -2, 0, 0)
        const __m256i extent = _mm256_add_epi16(m, _mm256_srli_epi32(m, 16));
        const __m256i bad = _mm256_and_si256(
            _mm256_or_si256(_mm256_cmpgt_epi16(extent, zero), _mm256_cmpeq_epi16(m, _mm256_set1_epi16(-32768))),
            firstLanes);
        __m256i keep = _mm256_cmpeq_epi32(bad, zero);
        keep = _mm256_and_si256(keep, _mm256_shuffle_epi32(keep, _MM_SHUFFLE(2, 3, 0, 1)));
        const uint32_t keepBits = static_cast<uint32_t>(_mm256_movemask_epi8(keep));
        if (keepBits == 0) return 0;
        kept_ += __builtin_popcount(keepBits & 0x01010101u);
        const __m256i w = _mm256_max_epi16(_mm256_add_epi16(m, widen), viewport_);
        least_ = _mm256_min_epi16(
            least_, _mm256_or_si256(_mm256_and_si256(keep, w), _mm256_andnot_si256(keep, _mm256_set1_epi16(32767))));
        const __m256i size = _mm256_sub_epi16(one, _mm256_add_epi16(w, _mm256_srli_epi32(w, 16)));
        const __m256i h = _mm256_and_si256(_mm256_and_si256(size, lowLane), keep);
        heights_ = _mm256_add_epi64(heights_, h);
        pixels_ = _mm256_add_epi64(pixels_, _mm256_madd_epi16(h, _mm256_and_si256(_mm256_srli_epi64(size, 32), lowLane)));
        return keepBits;
    }
    // What was gathered, into a pair summary.
    __attribute__((target("avx2"))) void MergeInto(PairBounds16& pairs) const {
        pairs.Merge(_mm_min_epi16(_mm256_castsi256_si128(least_), _mm256_extracti128_si256(least_, 1)),
                    _mm_add_epi64(_mm256_castsi256_si128(heights_), _mm256_extracti128_si256(heights_, 1)),
                    _mm_add_epi64(_mm256_castsi256_si128(pixels_), _mm256_extracti128_si256(pixels_, 1)), kept_);
    }

private:
    __m256i viewport_, least_, pixels_, heights_;
    int kept_ = 0;
};

// The bounds of a strip's or fan's n triangles into bounds[0..n), from its local vertices:
// a fan's centre (nullptr: not in the draw), then inRange vertices from `first`, stride bytes
// apart, the rest of the n + 2 not in the draw. Each vertex is bounded once, four at a time;
// triangle j has local corners j, j + 1, j + 2 (a strip) or 0, j + 1, j + 2 (a fan).
BatchSummary BoundStrip16(const DrawCtx& ctx, bool fan, const uint8_t* centre, const uint8_t* first, size_t stride,
                          DWORD inRange, DWORD n, TriBounds16* bounds) {
    thread_local std::vector<uint64_t> scratch;
    const size_t locals = size_t{n} + 2;
    if (scratch.size() < locals + 2) scratch.resize(locals + 2);
    uint64_t* vb = scratch.data();
    if (fan && centre)
        BoundVertices16(ctx, centre, stride, 1, vb);
    else if (fan)
        vb[0] = BOUND16_NONE;
    const size_t from = fan ? 1 : 0;
    BoundVertices16(ctx, first, stride, inRange, vb + from);
    // Past the draw's vertices, and the one a last lone triangle's load reads beyond them.
    std::fill(vb + from + inRange, vb + locals + 2, BOUND16_NONE);
    PairBounds16 pairs(ctx);
    const __m128i none = _mm_set1_epi64x(0x8000'7FFF'8000'7FFFll);  // (32767, -32768, 32767, -32768)
    const __m128i hub = _mm_set1_epi64x(static_cast<long long>(vb[0]));
    auto at = [&](DWORD k) D3D_INLINE_LAMBDA { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(vb + k)); };
    for (DWORD j = 0; j < n; j += 2) {
        const bool second = j + 1 < n;
        const __m128i m = _mm_min_epi16(_mm_min_epi16(fan ? hub : at(j), at(j + 1)), at(j + 2));
        const int keepBits = pairs.Add(m, second);
        // Lanes of a triangle kept as they are, the others' as none.
        const __m128i keep = _mm_setr_epi32(-(keepBits & 1), -(keepBits & 1), -(keepBits >> 8 & 1), -(keepBits >> 8 & 1));
        const __m128i b = _mm_or_si128(_mm_and_si128(keep, PairBounds16::Plain(m)), _mm_andnot_si128(keep, none));
        if (second)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bounds + j), b);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bounds + j), b);
    }
    return pairs.Summary();
}
#endif

#if D3D_HAVE_SSE2
// BoundIndexed16Body's loop on triangles [j, t1) four at a time while a fifth follows them, j
// left at the first not done: their bounds and corners from slot 0 of bounds and corners on
// (a triangle's corners copied as eight bytes, the first of the next triangle's indices with
// them: the corners array has room past its last slot), the summary into pairs. Returns how
// many are kept.
__attribute__((target("avx2"))) int QuadTriangles16(const DrawCtx& ctx, const WORD* indices, DWORD& j, DWORD t1,
                                                    const uint64_t* table, TriBounds16* bounds, uint16_t* corners,
                                                    PairBounds16& pairs) {
    QuadBounds16 quads(ctx);
    const __m256i negate = _mm256_set1_epi64x(static_cast<long long>(0xFFFF'0000'FFFF'0000ull));
    auto at = [table](WORD i) __attribute__((always_inline)) { return reinterpret_cast<const double*>(table + i); };
    int kept = 0;
    for (; j + 5 <= t1; j += 4) {
        const WORD* a = indices + 3 * j;
        __m256i c[3];
        for (int k = 0; k < 3; ++k) {
            const __m128d lo = _mm_loadh_pd(_mm_load_sd(at(a[k])), at(a[3 + k]));
            const __m128d hi = _mm_loadh_pd(_mm_load_sd(at(a[6 + k])), at(a[9 + k]));
            c[k] = _mm256_castpd_si256(_mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1));
        }
        const __m256i m = _mm256_min_epi16(_mm256_min_epi16(c[0], c[1]), c[2]);
        const uint32_t keepBits = quads.Add(m);
        const __m256i plain = _mm256_sub_epi16(_mm256_xor_si256(m, negate), negate);
        const __m128i lo = _mm256_castsi256_si128(plain), hi = _mm256_extracti128_si256(plain, 1);
        auto put = [&](int k, __m128i half, bool upper) __attribute__((always_inline)) {
            if (upper)
                _mm_storeh_pd(reinterpret_cast<double*>(bounds + kept), _mm_castsi128_pd(half));
            else
                _mm_storel_epi64(reinterpret_cast<__m128i*>(bounds + kept), half);
            std::memcpy(corners + 3 * kept, a + 3 * k, 4 * sizeof(WORD));
            kept += keepBits >> (8 * k) & 1;
        };
        put(0, lo, false), put(1, lo, true), put(2, hi, false), put(3, hi, true);
    }
    quads.MergeInto(pairs);
    return kept;
}

// The bounds and corners of an indexed list's triangles [t0, t1) that may draw a pixel, packed
// into bounds and corners (room for t1 - t0 of each: a triangle left out is written and then
// overwritten by the next, so that the loop does not branch on it); from 16-bit vertex bounds
// in table (all BOUND16_NONE, and so left). Returns how many are kept, their summary in sum.
// Built twice: for SSE2 and with VEX encodings, whose three-operand forms save the register
// copies.
// QUADS: four triangles a step first (the AVX2 build, where QuadTriangles16 does them).
template <bool QUADS = false>
D3D_INLINE int BoundIndexed16Body(const DrawCtx& ctx, const uint8_t* vertices, size_t stride, DWORD vertexCount,
                                  const WORD* indices, DWORD t0, DWORD t1, uint64_t* table, TriBounds16* bounds,
                                  uint16_t* corners, BatchSummary& sum) {
    const DWORD bounded = std::min<DWORD>(vertexCount, DWORD{1} << 16);
    if constexpr (QUADS)
        BoundVertices16Avx2(ctx, vertices, stride, bounded, table);
    else
        BoundVertices16(ctx, vertices, stride, bounded, table);
    PairBounds16 pairs(ctx);
    auto pair = [&](const WORD* i, const WORD* k) D3D_INLINE_LAMBDA {
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + *i))),
                                             reinterpret_cast<const double*>(table + *k)));
    };
    int kept = 0;
    DWORD j = t0;
    if constexpr (QUADS) kept = QuadTriangles16(ctx, indices, j, t1, table, bounds, corners, pairs);
    for (; j < t1; j += 2) {
        const WORD* a = indices + 3 * j;
        const bool second = j + 1 < t1;
        const WORD* b = second ? a + 3 : a;
        const __m128i m = _mm_min_epi16(_mm_min_epi16(pair(a, b), pair(a + 1, b + 1)), pair(a + 2, b + 2));
        const int keepBits = pairs.Add(m, second);
        const __m128i plain = PairBounds16::Plain(m);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bounds + kept), plain);
        std::memcpy(corners + 3 * kept, a, 3 * sizeof(WORD));
        kept += keepBits & 1;
        _mm_storeh_pd(reinterpret_cast<double*>(bounds + kept), _mm_castsi128_pd(plain));
        std::memcpy(corners + 3 * kept, b, 3 * sizeof(WORD));
        kept += keepBits >> 15 & 1;
    }
    // The sentinels back, two a store.
    const __m128i none = _mm_set1_epi64x(static_cast<long long>(BOUND16_NONE));
    DWORD k = 0;
    for (; k + 2 <= bounded; k += 2) _mm_storeu_si128(reinterpret_cast<__m128i*>(table + k), none);
    if (k < bounded) table[k] = BOUND16_NONE;
    sum = pairs.Summary();
    return kept;
}
__attribute__((target("avx2"))) int BoundIndexed16Avx2(const DrawCtx& ctx, const uint8_t* vertices, size_t stride,
                                                       DWORD vertexCount, const WORD* indices, DWORD t0, DWORD t1,
                                                       uint64_t* table, TriBounds16* bounds, uint16_t* corners,
                                                       BatchSummary& sum) {
    return BoundIndexed16Body<true>(ctx, vertices, stride, vertexCount, indices, t0, t1, table, bounds, corners, sum);
}
int BoundIndexed16(const DrawCtx& ctx, const uint8_t* vertices, size_t stride, DWORD vertexCount, const WORD* indices,
                   DWORD t0, DWORD t1, uint64_t* table, TriBounds16* bounds, uint16_t* corners, BatchSummary& sum) {
    return BoundIndexed16Body(ctx, vertices, stride, vertexCount, indices, t0, t1, table, bounds, corners, sum);
}
__attribute__((target("avx"))) int BoundIndexed16Vex(const DrawCtx& ctx, const uint8_t* vertices, size_t stride,
                                                     DWORD vertexCount, const WORD* indices, DWORD t0, DWORD t1,
                                                     uint64_t* table, TriBounds16* bounds, uint16_t* corners,
                                                     BatchSummary& sum) {
    return BoundIndexed16Body(ctx, vertices, stride, vertexCount, indices, t0, t1, table, bounds, corners, sum);
}
#endif

// Copies the draw's vertices once and keeps the corners and bounds of triangles [t0, t1):
// each vertex is bounded once, from the draw's own vertices (the copy is streamed past the
// cache). A triangle with an index out of range, or with no rows, is left out (it draws
// nothing).
void TriangleBatch::AddIndexedList(const DrawCtx& ctx, const uint8_t* vertices, DWORD vertexCount,
                                   const WORD* indices, DWORD t0, DWORD t1) {
    const size_t stride = static_cast<size_t>(cur_.layout.stride);
    const size_t bytes = vertexCount * stride;
    const size_t linesBefore = cur_.linesUsed;
    BatchPiece piece{D3DPT_TRIANGLELIST, linesBefore * 64, cur_.triCount, 0, false, true};
    CopyStreaming(Reserve(bytes), vertices, bytes);
    // A slot past the last: the bounding loop writes a triangle it leaves out there.
    if (cur_.bounds.size() < static_cast<size_t>(MAX_PENDING + 1)) cur_.bounds.resize(MAX_PENDING + 1);
    if (cur_.corners.size() < static_cast<size_t>(3 * MAX_PENDING + 3)) cur_.corners.resize(3 * MAX_PENDING + 3);
    TriBounds16* bounds = cur_.bounds.data() + cur_.triCount;
    uint16_t* corners = cur_.corners.data() + 3 * static_cast<size_t>(cur_.triCount);
    BatchSummary sum;
    int kept = 0;
#if D3D_HAVE_SSE2
    if (Bounds16Fit(ctx)) {
        auto bound = Avx2Loops() ? &BoundIndexed16Avx2 : kVexLoops ? &BoundIndexed16Vex : &BoundIndexed16;
        kept = bound(ctx, vertices, stride, vertexCount, indices, t0, t1, Bound16Table(), bounds, corners, sum);
    } else
#endif
    {
        struct Bounded {  // a vector of __m128i would drop its alignment attribute
            VertexBound b;
        };
        thread_local std::vector<Bounded> scratch;
        if (scratch.size() < vertexCount) scratch.resize(vertexCount);
        Bounded* vertexBounds = scratch.data();
        for (DWORD i = 0; i < vertexCount; ++i) {
            float x, y;
            std::memcpy(&x, vertices + i * stride, 4);
            std::memcpy(&y, vertices + i * stride + 4, 4);
            vertexBounds[i].b = BoundVertex(ctx, x, y);
        }
        for (DWORD j = t0; j < t1; ++j) {
            const DWORD a = indices[3 * j], b = indices[3 * j + 1], c = indices[3 * j + 2];
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
            const TriBounds t = CornerBounds(vertexBounds[a].b, vertexBounds[b].b, vertexBounds[c].b);
            if (t.y0 > t.y1) continue;
            AddToSummary(sum, t, ctx);
            bounds[kept] = Narrow(t);
            corners[3 * kept] = static_cast<uint16_t>(a);
            corners[3 * kept + 1] = static_cast<uint16_t>(b);
            corners[3 * kept + 2] = static_cast<uint16_t>(c);
            ++kept;
        }
    }
    if (kept == 0) {  // nothing to draw: the copy is given back
        cur_.linesUsed = linesBefore;
        return;
    }
    piece.tris = kept;
    piece.yMin = sum.yMin, piece.yMax = sum.yMax;
    cur_.NoteChunks(cur_.triCount, kept);
    cur_.sum.Add(sum);
    cur_.pieces.push_back(piece);
    cur_.triCount += kept;
}

// Copies the vertices triangles [t0, t1) of a draw read, in the order they read them, and
// bounds the triangles from the draw's own vertices (still in the cache; the copies are
// streamed past it). A vertex whose index is out of range is copied as all ones: its
// position is not a number, which leaves its triangles out.
void TriangleBatch::AddPiece(const DrawCtx& ctx, D3DPRIMITIVETYPE type, const uint8_t* vertices, DWORD vertexCount,
                             const WORD* indices, DWORD t0, DWORD t1) {
    const size_t stride = static_cast<size_t>(cur_.layout.stride);
    const DWORD n = t1 - t0;
    // The draw's index positions the piece reads: [p0, p1), after a fan's centre.
    const bool fan = type == D3DPT_TRIANGLEFAN;
    const DWORD p0 = type == D3DPT_TRIANGLELIST ? 3 * t0 : (fan ? t0 + 1 : t0);
    const DWORD p1 = type == D3DPT_TRIANGLELIST ? 3 * t1 : t1 + 2;
    const size_t bytes = (p1 - p0 + (fan ? 1 : 0)) * stride;
    BatchPiece piece{type, cur_.linesUsed * 64, cur_.triCount, static_cast<int>(n), type == D3DPT_TRIANGLESTRIP && (t0 & 1)};
    uint8_t* out = Reserve(bytes);
    auto copyOne = [&](DWORD position) {
        const DWORD i = indices ? indices[position] : position;
        if (i < vertexCount)
            std::memcpy(out, vertices + i * stride, stride);
        else
            std::memset(out, 0xFF, stride);
        out += stride;
    };
    if (fan) copyOne(0);
    if (indices) {
        CopyIndexed(out, vertices, vertexCount, indices, p0, p1, stride);
    } else {
        const DWORD inRange = std::clamp(vertexCount, p0, p1);
        CopyStreaming(out, vertices + p0 * stride, (inRange - p0) * stride);
        if (inRange < p1) std::memset(out + (inRange - p0) * stride, 0xFF, (p1 - inRange) * stride);
    }
    // Bounds, from the vertices as the piece reads them: an indexed draw's from the copy just
    // made (in the cache, in order), any other's from the draw (its copy is streamed past
    // the cache). Local position k is the k-th vertex of the piece's copy.
    if (cur_.bounds.size() < static_cast<size_t>(MAX_PENDING + 1)) cur_.bounds.resize(MAX_PENDING + 1);
    TriBounds16* bounds = cur_.bounds.data() + cur_.triCount;
    const uint8_t* copy = cur_.vertices[0].bytes + piece.bytes;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto corner = [&](DWORD k, float& x, float& y) D3D_INLINE_LAMBDA {
        const uint8_t* v = copy + k * stride;
        if (!indices) {
            const DWORD position = fan ? (k == 0 ? 0 : p0 + k - 1) : p0 + k;
            if (position >= vertexCount) {
                x = y = nan;
                return;
            }
            v = vertices + position * stride;
        }
        std::memcpy(&x, v, 4);
        std::memcpy(&y, v + 4, 4);
    };
    BatchSummary sum;
#if D3D_HAVE_SSE2
    if (type != D3DPT_TRIANGLELIST && Bounds16Fit(ctx)) {
        // An indexed draw's from the copy (its centre first), any other's from the draw.
        const DWORD inRange = indices ? p1 - p0 : std::clamp(vertexCount, p0, p1) - p0;
        const uint8_t* centre = !fan ? nullptr : indices ? copy : vertexCount > 0 ? vertices : nullptr;
        const uint8_t* first = indices ? copy + (fan ? stride : 0) : vertices + p0 * stride;
        sum = BoundStrip16(ctx, fan, centre, first, stride, inRange, n, bounds);
    } else
#endif
    if (type == D3DPT_TRIANGLELIST) {
        for (DWORD j = 0; j < n; ++j) {
            float x[3], y[3];
            corner(3 * j, x[0], y[0]), corner(3 * j + 1, x[1], y[1]), corner(3 * j + 2, x[2], y[2]);
            const TriBounds t = BoundTriangle(ctx, x, y);
            AddToSummary(sum, t, ctx);
            bounds[j] = Narrow(t);
        }
    } else {
        // Strip: triangle j has local corners j, j + 1, j + 2; fan: 0, j + 1, j + 2.
        auto bound = [&](DWORD k) D3D_INLINE_LAMBDA {
            float x, y;
            corner(k, x, y);
            return BoundVertex(ctx, x, y);
        };
        VertexBound a = bound(0), b = bound(1);
        for (DWORD j = 0; j < n; ++j) {
            const VertexBound c = bound(j + 2);
            const TriBounds t = CornerBounds(a, b, c);
            AddToSummary(sum, t, ctx);
            bounds[j] = Narrow(t);
            if (!fan) a = b;
            b = c;
        }
    }
    piece.yMin = sum.yMin, piece.yMax = sum.yMax;
    cur_.NoteChunks(cur_.triCount, static_cast<int>(n));
    cur_.sum.Add(sum);
    cur_.pieces.push_back(piece);
    cur_.triCount += static_cast<int>(n);
}

#if D3D_HAVE_SSE2
// The rows of whole runs of slots [s, last) (s at a run's start) into their chunks, four
// slots a load: returns the slot after the last whole run. AVX2 builds only.
__attribute__((target("avx2"))) int NoteWholeChunksAvx2(const TriBounds16* bounds, int s, int last,
                                                        TriangleBatch::Pending::Rows* chunks) {
    constexpr int CHUNK = TriangleBatch::Pending::CHUNK;
    static_assert(CHUNK == 16);
    for (; s + CHUNK <= last; s += CHUNK) {
        const __m256i* b = reinterpret_cast<const __m256i*>(bounds + s);
        const __m256i v0 = _mm256_loadu_si256(b), v1 = _mm256_loadu_si256(b + 1), v2 = _mm256_loadu_si256(b + 2),
                      v3 = _mm256_loadu_si256(b + 3);
        const __m256i lo = _mm256_min_epi16(_mm256_min_epi16(v0, v1), _mm256_min_epi16(v2, v3));
        const __m256i hi = _mm256_max_epi16(_mm256_max_epi16(v0, v1), _mm256_max_epi16(v2, v3));
        __m128i l = _mm_min_epi16(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
        __m128i h = _mm_max_epi16(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
        l = _mm_min_epi16(l, _mm_srli_si128(l, 8)), h = _mm_max_epi16(h, _mm_srli_si128(h, 8));
        chunks[s / CHUNK] = {static_cast<int16_t>(_mm_cvtsi128_si32(l)), static_cast<int16_t>(_mm_extract_epi16(h, 1))};
    }
    return s;
}
#endif

void TriangleBatch::Pending::NoteChunks(int first, int count) {
    if (chunks.size() < static_cast<size_t>(MAX_PENDING / CHUNK)) chunks.resize(MAX_PENDING / CHUNK);
    const int last = first + count;
    for (int s = first; s < last;) {
#if D3D_HAVE_SSE2
        if (s % CHUNK == 0 && s + CHUNK <= last && Avx2Loops()) {
            s = NoteWholeChunksAvx2(bounds.data(), s, last, chunks.data());
            continue;
        }
#endif
        Rows& c = chunks[static_cast<size_t>(s / CHUNK)];
        const int end = std::min(last, (s / CHUNK + 1) * CHUNK);
        // A chunk's first slot starts it afresh; a triangle with no rows leaves it as it is.
        int y0 = s % CHUNK == 0 ? std::numeric_limits<int>::max() : c.y0;
        int y1 = s % CHUNK == 0 ? std::numeric_limits<int>::min() : c.y1;
#if D3D_HAVE_SSE2
        // Two triangles a step, lanes (y0, y1, x0, x1) of each: the least and greatest lanes.
        if (s + 2 <= end) {
            __m128i lo = _mm_set1_epi16(32767), hi = _mm_set1_epi16(-32768);
            for (; s + 2 <= end; s += 2) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bounds.data() + s));
                lo = _mm_min_epi16(lo, v), hi = _mm_max_epi16(hi, v);
            }
            lo = _mm_min_epi16(lo, _mm_srli_si128(lo, 8)), hi = _mm_max_epi16(hi, _mm_srli_si128(hi, 8));
            y0 = std::min(y0, static_cast<int>(static_cast<int16_t>(_mm_cvtsi128_si32(lo))));
            y1 = std::max(y1, static_cast<int>(static_cast<int16_t>(_mm_extract_epi16(hi, 1))));
        }
#endif
        for (; s < end; ++s) y0 = std::min<int>(y0, bounds[s].y0), y1 = std::max<int>(y1, bounds[s].y1);
        c = Rows{y0, y1};
    }
}

namespace {

// Calls each(j) for the triangles j of a piece whose bounds reach rows [ya, yb], in order,
// passing over the chunks that reach none of them.
template <typename Each>
D3D_INLINE void ForEachReaching(const TriangleBatch::Pending& pending, const BatchPiece& pc, int ya, int yb,
                                Each each) {
    constexpr int CHUNK = TriangleBatch::Pending::CHUNK;
    const TriBounds16* bounds = pending.bounds.data() + pc.firstTri;
    for (int j = 0; j < pc.tris;) {
        const int slot = pc.firstTri + j;
        const int end = std::min(pc.tris, j + CHUNK - slot % CHUNK);
        const TriangleBatch::Pending::Rows& c = pending.chunks[static_cast<size_t>(slot / CHUNK)];
        if (c.y1 < ya || c.y0 > yb) {
            j = end;
            continue;
        }
        for (; j < end; ++j)
            if (bounds[j].y1 >= ya && bounds[j].y0 <= yb) each(j);  // also leaves out a triangle with no rows
    }
}

}  // namespace

void TriangleBatch::Pending::DrawRows(const DrawCtx& ctx, int ya, int yb) const {
    Prim p;
    PickMemo memo;
    const bool all = ya <= ctx.vy0 && yb >= ctx.vy1 - 1;
    const VertexFetch fetchVertex(layout, ctx);
    auto draw = [&](const Vtx& a, const Vtx& b, const Vtx& c) {
        if (SetupTriangleRows(ctx, a, b, c, p, memo, ya, yb)) RasterRows(ctx, p, all ? p.yMin : ya, all ? p.yMax : yb);
    };
    // Triangles wholly behind the depth buffer's contents are left out before their set-up.
    HiddenTriangles hidden(ctx, ya, yb);
    const size_t stride = static_cast<size_t>(layout.stride);
    for (const BatchPiece& pc : pieces) {
        if (pc.yMax < ya || pc.yMin > yb) continue;  // none of its triangles reaches these rows
        const uint8_t* base = vertices[0].bytes + pc.bytes;
        const TriBounds16* bounds = this->bounds.data() + pc.firstTri;
        auto fetch = [&](int position, Vtx& v) D3D_INLINE_LAMBDA { fetchVertex(base, static_cast<size_t>(position), v); };
        auto behind = [&](int a, int b, int c, const TriBounds16& t) D3D_INLINE_LAMBDA {
            return hidden.Worth() && hidden.Hidden(base + a * stride, base + b * stride, base + c * stride, t.x0, t.x1,
                                                std::max<int>(ya, t.y0), std::min<int>(yb, t.y1));
        };
        if (pc.indexed) {
            const uint16_t* corner = corners.data() + 3 * static_cast<size_t>(pc.firstTri);
            ForEachReaching(*this, pc, ya, yb, [&](int j) D3D_INLINE_LAMBDA {
                if (behind(corner[3 * j], corner[3 * j + 1], corner[3 * j + 2], bounds[j])) return;
                Vtx v[3];
                fetch(corner[3 * j], v[0]), fetch(corner[3 * j + 1], v[1]), fetch(corner[3 * j + 2], v[2]);
                draw(v[0], v[1], v[2]);
                hidden.Drew(bounds[j].x0, bounds[j].x1, bounds[j].y0, bounds[j].y1);
            });
            continue;
        }
        if (pc.type == D3DPT_TRIANGLELIST) {
            ForEachReaching(*this, pc, ya, yb, [&](int j) D3D_INLINE_LAMBDA {
                if (behind(3 * j, 3 * j + 1, 3 * j + 2, bounds[j])) return;
                Vtx v[3];
                fetch(3 * j, v[0]), fetch(3 * j + 1, v[1]), fetch(3 * j + 2, v[2]);
                draw(v[0], v[1], v[2]);
                hidden.Drew(bounds[j].x0, bounds[j].x1, bounds[j].y0, bounds[j].y1);
            });
            continue;
        }
        // Strips and fans share corners between neighbours: the last vertices fetched are
        // kept, by position (a fan's centre, position 0, in a place of its own).
        Vtx kept[4];
        int keptAt[4] = {-1, -1, -1, -1};
        auto vertex = [&](int position) -> const Vtx& {
            const int k = position & 3;
            if (keptAt[k] != position) fetch(position, kept[k]), keptAt[k] = position;
            return kept[k];
        };
        Vtx centre;
        if (pc.type == D3DPT_TRIANGLEFAN) fetch(0, centre);
        ForEachReaching(*this, pc, ya, yb, [&](int j) D3D_INLINE_LAMBDA {
            const bool strip = pc.type == D3DPT_TRIANGLESTRIP;
            if (behind(strip ? j : 0, j + 1, j + 2, bounds[j])) return;
            if (strip) {
                // Triangle j reads vertices j, j + 1, j + 2; odd ones of the draw swap the
                // first two, so that the strip keeps one winding.
                const bool odd = ((j & 1) != 0) != pc.odd;
                const Vtx &a = vertex(j), &b = vertex(j + 1), &c = vertex(j + 2);
                odd ? draw(b, a, c) : draw(a, b, c);
            } else {  // fan: the centre, then vertices j + 1 and j + 2 of the piece
                draw(centre, vertex(j + 1), vertex(j + 2));
            }
            hidden.Drew(bounds[j].x0, bounds[j].x1, bounds[j].y0, bounds[j].y1);
        });
    }
}

void TriangleBatch::Land(Flight& f) {
    if (f.batch == 0) return;
    PoolFinish(f.batch);
    f.batch = 0;
    f.pending.Clear();
}

void TriangleBatch::Wait() {
    Land(flights_[older_]);
    Land(flights_[older_ ^ 1]);
}

bool TriangleBatch::FlightsDone() const {
    // The newer flight runs after the older one.
    const Flight& newer = flights_[older_ ^ 1];
    return PoolDone(newer.batch != 0 ? newer.batch : flights_[older_].batch);
}

void TriangleBatch::Flush(const DrawCtx& ctx) {
    // The newer flight, if any, stays out: the last triangles queue behind it.
    Land(flights_[older_]);
    if (cur_.triCount != 0) {
#if D3D_HAVE_SSE2
        _mm_sfence();  // the streamed copies are visible to the workers
#endif
        Draw(cur_, ctx, PoolThreads(), flights_[older_ ^ 1]);
        cur_.Clear();
    }
    Wait();
    rowsAhead_ = {};
}

// Draws what is pending on the workers while the caller fills another batch: the pending
// triangles and a copy of their draw context become a flight, queued behind the other
// flight if that is still drawn; the older flight lands first, and its storage becomes the
// pending triangles'.
void TriangleBatch::FlushAsync(const DrawCtx& ctx) {
    Flight& f = flights_[older_];
    Land(f);
    if (cur_.triCount == 0) return;
#if D3D_HAVE_SSE2
    _mm_sfence();
#endif
    std::swap(cur_, f.pending);
    cur_.Clear();
    f.ctx = ctx;
    // The bands are for the workers: the caller is busy elsewhere.
    const int threads = PoolThreads();
    Draw(f.pending, f.ctx, threads > 2 ? threads - 1 : threads, flights_[older_ ^ 1], &f);
    if (f.batch == 0) {
        f.pending.Clear();
        return;
    }
    older_ ^= 1;
}

int BatchSummary::RowsPerBand(int threads, int smallPerThread, int midPerThread) const {
    const int rows = live == 0 ? 0 : yMax - yMin + 1;
    if (threads <= 1 || pixels < PARALLEL_PIXELS || rows < 8) return 0;
    const int bands = std::min(threads * 3, rows / 4);
    int rpb = (rows + bands - 1) / bands;
    // Many small prims: few bands per thread, so that fewer of them are set up in two, where
    // that leaves bands twice as high as their bounds; where it does not, they are set up in
    // several bands whatever the split, and few bands only pay for tiny prims (bounds of
    // about 8 x 8 pixels or less, whose set-up costs about what shading them does).
    // Big prims (bounds of more than about 16 x 32) keep three bands per thread: a second
    // set-up costs little beside their pixels, and one band per thread would leave the batch
    // waiting for the band where most of them lie.
    const bool small = pixels < BIG_PRIM_PIXELS * live;
    const int height = static_cast<int>(heights / live);
    if (live >= 64 * threads && small && (2 * height * threads < rows || pixels < TINY_PRIM_PIXELS * live)) {
        // More than one band per thread only while the bands stay half again as high as the
        // prims: where most of them would be set up in two, the second set-ups cost more
        // than the evener load gains. Mid-sized prims (bounds of about 16 x 16 pixels or
        // more, such as the cells of a warped grid) shade for several set-ups each: they take
        // midPerThread bands while the bands stay as high as the prims, as a late band then
        // costs more than a second set-up.
        const bool mid = midPerThread > 0 && pixels >= MID_PRIM_PIXELS * live;
        int k = mid ? midPerThread : smallPerThread;
        const int least = mid ? 2 * height : 3 * height;  // in half rows
        while (k > 1 && 2 * ((rows + k * threads - 1) / (k * threads)) < least) --k;
        rpb = std::max(rpb, (rows + k * threads - 1) / (k * threads));
    }
    return rpb;
}

void TriangleBatch::Draw(const Pending& pending, const DrawCtx& ctx, int threads, const Flight& ahead, Flight* flight) {
    const BatchSummary& sum = pending.sum;
    if (sum.live == 0) return;
    const int yMin = sum.yMin, yMax = sum.yMax;
    // Two bands per thread for many small triangles, three for many mid-sized ones: the rows
    // of such a batch are seldom evenly loaded, and their close row bounds keep second
    // set-ups few.
    const int rpb = sum.RowsPerBand(threads, 2, 3);
    if (rpb == 0) {
        PoolEndStarted();  // drawn here: a clear still on the workers ends first
        pending.DrawRows(ctx, ctx.vy0, ctx.vy1 - 1);
        return;
    }
    const int bands = (yMax - yMin + rpb) / rpb;
    BandJob j{&pending, &ctx, yMin, rpb, yMax, 0, nullptr, {}};
    // Behind the other flight still out, the bands start as soon as all of its bands are
    // taken, each once the bands of that flight which share its rows are drawn: a band held
    // up on a thread that is not running holds up only the bands below it.
    // With no flight out, the bands follow the clear they were given the same way.
    const bool follow = ahead.batch != 0 && ahead.job.marks != nullptr;
    unsigned after = 0;
    if (follow) {
        j.ahead = {ahead.job.marks, ahead.job.number, ahead.job.yStart, ahead.job.rowsPerBand, ahead.job.yEnd};
        after = ahead.batch;
    } else if (ahead.batch == 0 && rowsAhead_.batch != 0) {
        j.ahead = rowsAhead_.rows;
        after = rowsAhead_.batch;
    }
    rowsAhead_ = {};
    if (flight) {
        if (bands <= MAX_MARKED_BANDS) j.number = ++flightNumber_, j.marks = flight->marks.get();
        flight->job = j;
        // Behind the other flight, or a clear, still on the workers.
        flight->batch = PoolQueue(bands, &RunBand, &flight->job, after);
        return;
    }
    // Behind what this thread still has on the workers, which then need no second wake-up;
    // the caller helps with both.
    PoolQueue(bands, &RunBand, &j, after);
    PoolEndStarted();
}

}  // namespace d3dsoft
