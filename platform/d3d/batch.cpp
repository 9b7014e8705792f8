// Triangle batches (see batch.h): copying a draw's vertices, assembling and bounding its
// triangles over the pool, and drawing them in bands of rows.
#include "platform/d3d/batch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/d3d/pool.h"

#if D3D_HAVE_SSE2
#include <immintrin.h>
#endif

namespace d3dsoft {

namespace {

constexpr int64_t PARALLEL_PIXELS = 16384;  // below this a batch is drawn on the calling thread
constexpr int ASSEMBLE_JOB = 256;           // triangles a pool job assembles
constexpr int ASSEMBLE_PARALLEL = 1024;     // below this a batch is assembled on the calling thread

// floor(v) - 1 and ceil(v) + 1, clipped to [lo, hi]. v is first brought into
// [lo - 2, hi + 2], which leaves the clipped result as it is and the conversion in range.
D3D_INLINE int FloorBelow(float v, int lo, int hi) {
    const float c = std::min(std::max(v, lo - 2.0f), hi + 2.0f);
    int i = static_cast<int>(c);
    i -= c < static_cast<float>(i) ? 1 : 0;
    return std::min(std::max(i - 1, lo), hi + 1);
}
D3D_INLINE int CeilAbove(float v, int lo, int hi) {
    const float c = std::min(std::max(v, lo - 2.0f), hi + 2.0f);
    int i = static_cast<int>(c);
    i += c > static_cast<float>(i) ? 1 : 0;
    return std::max(std::min(i + 1, hi), lo - 1);
}
D3D_INLINE TriBounds BoundTriangle(const DrawCtx& ctx, const Vtx* v) {
    // No rows: overlaps no band.
    const TriBounds none{std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1, 0};
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(v[i].x) || !std::isfinite(v[i].y)) return none;
    const TriBounds b{FloorBelow(std::min({v[0].y, v[1].y, v[2].y}), ctx.vy0, ctx.vy1 - 1),
                      CeilAbove(std::max({v[0].y, v[1].y, v[2].y}), ctx.vy0, ctx.vy1 - 1),
                      FloorBelow(std::min({v[0].x, v[1].x, v[2].x}), ctx.vx0, ctx.vx1 - 1),
                      CeilAbove(std::max({v[0].x, v[1].x, v[2].x}), ctx.vx0, ctx.vx1 - 1)};
    return (b.y0 > b.y1 || b.x0 > b.x1) ? none : b;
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

// Triangles of a draw of count indices.
DWORD TrianglesOf(D3DPRIMITIVETYPE type, DWORD count) {
    if (type == D3DPT_TRIANGLELIST) return count / 3;
    return count >= 3 ? count - 2 : 0;
}

struct AssembleJob {
    TriangleBatch* batch;
    const DrawCtx* ctx;
    BatchSummary* sums;
    int n;
};

void RunAssemble(void* context, int job) {
    const AssembleJob& j = *static_cast<const AssembleJob*>(context);
    const int from = job * ASSEMBLE_JOB;
    j.batch->Assemble(*j.ctx, from, std::min(j.n, from + ASSEMBLE_JOB), j.sums[job]);
}

// Each band of rows sets up and draws the triangles whose bounds reach it, in batch order.
// A triangle that crosses bands is set up in each of them (set-up depends only on the
// vertices and the draw context), so every prim stays in the cache of the thread that
// draws it.
struct BandJob {
    const DrawCtx* ctx;
    const TriRecord* tris;
    const TriBounds* bounds;
    int n;
    int yStart, rowsPerBand, yEnd;
};

void RunBand(void* context, int band) {
    const BandJob& j = *static_cast<const BandJob*>(context);
    const int ya = j.yStart + band * j.rowsPerBand;
    const int yb = std::min(j.yEnd, ya + j.rowsPerBand - 1);
    // The band's triangles, found by each band itself.
    thread_local std::vector<int> list;
    list.clear();
    for (int i = 0; i < j.n; ++i)
        if (j.bounds[i].y1 >= ya && j.bounds[i].y0 <= yb) list.push_back(i);
    Prim p;
    PickMemo memo;
    const int end = static_cast<int>(list.size());
    for (int k = 0; k < end; ++k) {
        // The triangles come from memory (written there by other threads) in an order the
        // hardware cannot foresee: ask for the ones two ahead.
        if (k + 2 < end) {
            const char* ahead = reinterpret_cast<const char*>(&j.tris[list[k + 2]]);
            __builtin_prefetch(ahead), __builtin_prefetch(ahead + 64);
        }
        const Vtx* t = j.tris[list[k]].v;
        if (SetupTriangle(*j.ctx, t[0], t[1], t[2], p, memo)) RasterRows(*j.ctx, p, ya, yb);
    }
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
    const uint8_t* p = base + i * layout.stride;
    std::memcpy(&v.x, p, 16);
    v.diffuse = 0xFFFFFFFFu, v.specular = 0;
    if (layout.diffuse >= 0) std::memcpy(&v.diffuse, p + layout.diffuse, 4);
    if (layout.specular >= 0) std::memcpy(&v.specular, p + layout.specular, 4);
    for (int s = 0; s < 2; ++s) {
        const int set = ctx.stage[s].texSet;
        if (set < 0) {
            v.u[s] = v.v[s] = 0;
        } else {
            std::memcpy(&v.u[s], p + layout.tex0 + 8 * set, 4);
            std::memcpy(&v.v[s], p + layout.tex0 + 8 * set + 4, 4);
        }
    }
}

bool TriangleBatch::Overflows(D3DPRIMITIVETYPE type, DWORD count) const {
    return triCount_ > 0 && static_cast<uint64_t>(triCount_) + TrianglesOf(type, count) > MAX_PENDING;
}

uint8_t* TriangleBatch::Reserve(size_t bytes) {
    // Whole cache lines per piece, so that streamed copies fill lines and never merge.
    const size_t lines = (bytes + 63) / 64;
    if (linesUsed_ + lines > vertices_.size())
        vertices_.resize(std::max({2 * vertices_.size(), linesUsed_ + lines, size_t{1024}}));
    uint8_t* p = vertices_[linesUsed_].bytes;
    linesUsed_ += lines;
    return p;
}

void TriangleBatch::Add(const DrawCtx& ctx, const VertexLayout& layout, D3DPRIMITIVETYPE type,
                        const uint8_t* vertices, DWORD vertexCount, const WORD* indices, DWORD count) {
    const DWORD tris = TrianglesOf(type, count);
    for (DWORD t0 = 0; t0 < tris;) {
        const DWORD t1 = t0 + std::min<DWORD>(tris - t0, MAX_PENDING);
        if (triCount_ + static_cast<int>(t1 - t0) > MAX_PENDING) Flush(ctx);
        layout_ = layout;
        AddPiece(type, vertices, vertexCount, indices, t0, t1);
        t0 = t1;
    }
}

// Copies the vertices triangles [t0, t1) of a draw read, in the order they read them. A
// vertex whose index is out of range is copied as all ones: its position is not a number,
// which leaves its triangles out.
void TriangleBatch::AddPiece(D3DPRIMITIVETYPE type, const uint8_t* vertices, DWORD vertexCount,
                             const WORD* indices, DWORD t0, DWORD t1) {
    const size_t stride = static_cast<size_t>(layout_.stride);
    const DWORD n = t1 - t0;
    // The draw's index positions the piece reads: [p0, p1), after a fan's centre.
    const bool fan = type == D3DPT_TRIANGLEFAN;
    const DWORD p0 = type == D3DPT_TRIANGLELIST ? 3 * t0 : (fan ? t0 + 1 : t0);
    const DWORD p1 = type == D3DPT_TRIANGLELIST ? 3 * t1 : t1 + 2;
    const size_t bytes = (p1 - p0 + (fan ? 1 : 0)) * stride;
    BatchPiece piece{type, linesUsed_ * 64, triCount_, static_cast<int>(n), type == D3DPT_TRIANGLESTRIP && (t0 & 1)};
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
        for (DWORD p = p0; p < p1; ++p) copyOne(p);
    } else {
        const DWORD inRange = std::clamp(vertexCount, p0, p1);
        CopyStreaming(out, vertices + p0 * stride, (inRange - p0) * stride);
        if (inRange < p1) std::memset(out + (inRange - p0) * stride, 0xFF, (p1 - inRange) * stride);
    }
    pieces_.push_back(piece);
    triCount_ += static_cast<int>(n);
}

void TriangleBatch::Assemble(const DrawCtx& ctx, int from, int to, BatchSummary& out) {
    BatchSummary sum;  // a local: the jobs' summaries share cache lines
    auto first = std::upper_bound(pieces_.begin(), pieces_.end(), from,
                                  [](int t, const BatchPiece& p) { return t < p.firstTri; });
    for (auto it = first - 1; it != pieces_.end() && it->firstTri < to; ++it) {
        const BatchPiece& pc = *it;
        const int a = std::max(from, pc.firstTri) - pc.firstTri;
        const int b = std::min(to, pc.firstTri + pc.tris) - pc.firstTri;
        const uint8_t* base = vertices_[0].bytes + pc.bytes;
        TriRecord* records = tris_.data() + pc.firstTri;
        TriBounds* bounds = bounds_.data() + pc.firstTri;
        auto fetch = [&](int position, Vtx& v) { FetchVertex(layout_, base, static_cast<size_t>(position), ctx, v); };
        auto bound = [&](int j) { sum.Add(bounds[j] = BoundTriangle(ctx, records[j].v)); };
        switch (pc.type) {
            case D3DPT_TRIANGLELIST:
                for (int j = a; j < b; ++j) {
                    Vtx* v = records[j].v;
                    fetch(3 * j, v[0]), fetch(3 * j + 1, v[1]), fetch(3 * j + 2, v[2]);
                    bound(j);
                }
                break;
            case D3DPT_TRIANGLESTRIP: {
                // Triangle j reads vertices j, j + 1, j + 2; odd ones of the draw swap the
                // first two, so that the strip keeps one winding. Each vertex is fetched once.
                Vtx w[3];
                fetch(a, w[0]), fetch(a + 1, w[1]);
                int s0 = 0, s1 = 1, s2 = 2;
                for (int j = a; j < b; ++j) {
                    fetch(j + 2, w[s2]);
                    Vtx* v = records[j].v;
                    const bool odd = ((j & 1) != 0) != pc.odd;
                    v[0] = w[odd ? s1 : s0], v[1] = w[odd ? s0 : s1], v[2] = w[s2];
                    bound(j);
                    const int freed = s0;
                    s0 = s1, s1 = s2, s2 = freed;
                }
                break;
            }
            default: {  // fan: the centre, then vertices j + 1 and j + 2 of the piece
                Vtx centre, w[2];
                fetch(0, centre), fetch(a + 1, w[0]);
                for (int j = a; j < b; ++j) {
                    fetch(j + 2, w[(j - a + 1) & 1]);
                    Vtx* v = records[j].v;
                    v[0] = centre, v[1] = w[(j - a) & 1], v[2] = w[(j - a + 1) & 1];
                    bound(j);
                }
                break;
            }
        }
    }
    out.Add(sum);
}

void TriangleBatch::Flush(const DrawCtx& ctx) {
    const int n = triCount_;
    if (n == 0) return;
    if (tris_.size() < static_cast<size_t>(n)) {
        tris_.resize(TriangleBatch::MAX_PENDING);
        bounds_.resize(TriangleBatch::MAX_PENDING);
    }
#if D3D_HAVE_SSE2
    _mm_sfence();  // the streamed copies are visible to the workers
#endif
    BatchSummary sum;
    const int threads = PoolThreads();
    if (threads <= 1 || n < ASSEMBLE_PARALLEL) {
        Assemble(ctx, 0, n, sum);
    } else {
        const int jobs = (n + ASSEMBLE_JOB - 1) / ASSEMBLE_JOB;
        jobSums_.assign(jobs, BatchSummary{});
        AssembleJob j{this, &ctx, jobSums_.data(), n};
        PoolRun(jobs, &RunAssemble, &j);
        for (const BatchSummary& s : jobSums_) sum.Add(s);
    }
    Drop();
    Draw(ctx, n, sum, threads);
}

void TriangleBatch::Draw(const DrawCtx& ctx, int n, const BatchSummary& sum, int threads) {
    if (sum.live == 0) return;
    const int yMin = sum.yMin, yMax = sum.yMax, live = sum.live;
    const int rows = yMax - yMin + 1;
    if (threads <= 1 || sum.pixels < PARALLEL_PIXELS || rows < 8) {
        Prim p;
        PickMemo memo;
        for (int i = 0; i < n; ++i) {
            const Vtx* t = tris_[i].v;
            if (bounds_[i].y0 <= bounds_[i].y1 && SetupTriangle(ctx, t[0], t[1], t[2], p, memo))
                RasterRows(ctx, p, p.yMin, p.yMax);
        }
        return;
    }
    int bands = std::min(threads * 3, rows / 4);
    int rpb = (rows + bands - 1) / bands;
    // Many small triangles: a band per thread, so that fewer of them are set up in two.
    const int64_t meanHeight = sum.heights / live;
    if (live >= 64 * threads && 2 * meanHeight * threads < rows) rpb = std::max(rpb, (rows + threads - 1) / threads);
    bands = (rows + rpb - 1) / rpb;
    BandJob j{&ctx, tris_.data(), bounds_.data(), n, yMin, rpb, yMax};
    PoolRun(bands, &RunBand, &j);
}

}  // namespace d3dsoft
