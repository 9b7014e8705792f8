// Triangle batches of the software device. Draws made with one draw context copy the
// vertices they read and note the rows each triangle spans; when the batch is drawn, each
// band of rows fetches, sets up and shades the triangles that reach it, on a pool worker.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/d3d/d3d7.h"
#include "platform/d3d/raster.h"

namespace d3dsoft {

// Where the parts of a vertex lie in a flexible vertex format.
struct VertexLayout {
    int stride = 0;
    int diffuse = -1, specular = -1;  // byte offsets, -1 absent
    int texCount = 0, tex0 = 0;       // tex0: offset of set 0; sets are 8 bytes apart
};
// false: a format the device does not draw (only transformed, lit vertices with 2D sets).
bool ParseFvf(DWORD fvf, VertexLayout& out);
// Vertex i of a buffer of that layout, with the texture sets the stages of ctx read.
void FetchVertex(const VertexLayout& layout, const uint8_t* base, size_t i, const DrawCtx& ctx, Vtx& v);

// The rows and columns the vertices of a triangle span, a row and a column wider, clipped
// to the viewport: the pixels the triangle covers lie inside (none: y0 > y1, y0 the
// largest int and y1 the smallest).
struct TriBounds {
    int y0, y1, x0, x1;
};

// A pending triangle's bounds in eight bytes: a viewport lies inside a surface of at most
// 32768 pixels a side, so its rows and columns fit. No rows: y0 the largest int16, y1 the least.
struct TriBounds16 {
    int16_t y0, y1, x0, x1;
    TriBounds Widen() const { return TriBounds{y0, y1, x0, x1}; }
};

// What a batch's triangles cover.
struct BatchSummary {
    int live = 0;  // triangles with pixels
    int yMin = 0x7FFFFFFF, yMax = -0x7FFFFFFF;
    int64_t pixels = 0, heights = 0;  // of their bounds
    void Add(const TriBounds& b) {
        if (b.y0 > b.y1) return;
        ++live;
        yMin = b.y0 < yMin ? b.y0 : yMin, yMax = b.y1 > yMax ? b.y1 : yMax;
        pixels += static_cast<int64_t>(b.y1 - b.y0 + 1) * (b.x1 - b.x0 + 1);
        heights += b.y1 - b.y0 + 1;
    }
    void Add(const BatchSummary& s) {
        live += s.live;
        yMin = s.yMin < yMin ? s.yMin : yMin, yMax = s.yMax > yMax ? s.yMax : yMax;
        pixels += s.pixels, heights += s.heights;
    }
    // Rows per band for drawing these bounds in bands over `threads` threads, or 0 when they
    // are better drawn on the calling thread (one thread, few pixels or few rows). Many small
    // prims take `smallPerThread` bands per thread (two where their bounds hold only the rows
    // they can reach, so that a second band costs few set-ups); many mid-sized ones (bounds
    // of 256 pixels or more) `midPerThread`, or as many as the small ones where that is 0.
    int RowsPerBand(int threads, int smallPerThread = 1, int midPerThread = 0) const;
};

// A run of a draw's triangles, up to MAX_PENDING: its vertices in the order the draw reads
// them (a fan's centre first), one copy per index; or, for an indexed list with fewer
// vertices than indices, one copy of the draw's vertices and the corners of those of its
// triangles that may draw a pixel.
struct BatchPiece {
    D3DPRIMITIVETYPE type;
    size_t bytes;   // offset of its first vertex in the batch's copy
    int firstTri;   // slot of its first triangle in the batch
    int tris;
    bool odd;       // strip: its first triangle is an odd one of the draw (its first two vertices swap)
    bool indexed = false;  // the corners of its triangles are in the batch's corner slots
    int yMin = 0, yMax = -1;  // rows its triangles' bounds reach
};

class TriangleBatch {
public:
    // Triangles collected before they are drawn. A batch goes to the workers once it holds
    // EARLY_PENDING while they are idle, so that drawing starts soon after a frame does; while
    // they draw, it grows up to MAX_PENDING: few large flights cost less than many small ones,
    // each of which ends with bands finishing one by one. Two flights can be out: the newer
    // waits in the pool for the older, so that the caller only waits when both are.
    static constexpr int MAX_PENDING = 32768;
    static constexpr int EARLY_PENDING = 8192;

    TriangleBatch() = default;
    TriangleBatch(const TriangleBatch&) = delete;
    TriangleBatch& operator=(const TriangleBatch&) = delete;
    ~TriangleBatch() { Wait(); }

    // Adds a draw's triangles (list, strip or fan), drawing what is pending first where
    // they would not fit. Indices at or past vertexCount leave their triangles out. All
    // draws of a batch share one draw context and layout. What is pending when a draw does
    // not fit is drawn by the pool's workers while the caller goes on adding draws.
    void Add(const DrawCtx& ctx, const VertexLayout& layout, D3DPRIMITIVETYPE type, const uint8_t* vertices,
             DWORD vertexCount, const WORD* indices, DWORD count);
    // Nothing pending and nothing being drawn.
    bool Empty() const { return cur_.triCount == 0 && flights_[0].batch == 0 && flights_[1].batch == 0; }
    // Whether adding the draw would draw what is pending first.
    bool Overflows(D3DPRIMITIVETYPE type, DWORD count) const;
    // Draws the pending triangles, in order, and empties the batch: when it returns, every
    // triangle added so far is drawn.
    void Flush(const DrawCtx& ctx);
    // Forgets the pending triangles (those being drawn are drawn first).
    void Drop() {
        Wait();
        cur_.Clear();
        rowsAhead_ = {};
    }

    // Fetches, sets up and shades, in batch order, the pending triangles whose bounds reach
    // rows [ya, yb] (a band's share, or all of them), shading only those rows.
    void DrawRows(const DrawCtx& ctx, int ya, int yb) const { cur_.DrawRows(ctx, ya, yb); }

    // A batch's triangles: copies of the vertices its pieces read, and their bounds.
    struct Pending {
        VertexLayout layout;
        struct alignas(64) Line {
            uint8_t bytes[64];
        };
        std::vector<Line> vertices;  // copies of the vertices the pieces read
        size_t linesUsed = 0;
        std::vector<BatchPiece> pieces;
        int triCount = 0;
        std::vector<TriBounds16> bounds;  // of each triangle, in batch order
        // The rows the triangles of each run of CHUNK slots reach (slots 0..CHUNK-1 the first),
        // so that a band passes over runs that miss it without looking at their triangles.
        static constexpr int CHUNK = 16;
        struct Rows {
            int y0, y1;
        };
        std::vector<Rows> chunks;
        std::vector<uint16_t> corners;  // three per triangle slot of an indexed piece: its vertices
        BatchSummary sum;

        void Clear() { triCount = 0, linesUsed = 0, pieces.clear(), sum = BatchSummary{}; }
        // The bounds of triangle slot t.
        TriBounds Bounds(int t) const { return bounds[static_cast<size_t>(t)].Widen(); }
        // Notes the bounds of slots [first, first + count) in their chunks, the slots before
        // them in the first one already noted.
        void NoteChunks(int first, int count);
        void DrawRows(const DrawCtx& ctx, int ya, int yb) const;
    };
    // The triangles pending (for checks of their bounds).
    const Pending& PendingTriangles() const { return cur_; }
    // A flight's bands drawn so far: entry k holds the number of the last flight whose band k
    // is drawn. Numbers only grow, so a flight's storage keeps the entries of its earlier uses.
    static constexpr int MAX_MARKED_BANDS = 1024;
    using BandMarks = std::atomic<uint64_t>;
    // The rows of a batch's bands. A flight marks each band as it is drawn; bands that may
    // start before the flight ahead of them is drawn wait for the marks of its bands that
    // share their rows.
    struct BandJob {
        const Pending* pending;
        const DrawCtx* ctx;
        int yStart, rowsPerBand, yEnd;
        uint64_t number = 0;        // this flight's number, with `marks`
        BandMarks* marks = nullptr;  // where its bands are marked (none: not marked)
        struct Ahead {
            const BandMarks* marks = nullptr;  // none: nothing to wait for
            uint64_t number = 0;
            int yStart = 0, rowsPerBand = 1, yEnd = -1;
        } ahead;
    };

    // The next flight follows pool batch `poolBatch`, this thread's started one (a clear), row
    // by row: it goes out once that batch's jobs are all claimed, and each of its bands starts
    // once the bands of `rows` that share its rows are marked. Used once; Flush and Drop forget it.
    void FollowRows(unsigned poolBatch, const BandJob::Ahead& rows) { rowsAhead_ = {poolBatch, rows}; }

private:
    void AddPiece(const DrawCtx& ctx, D3DPRIMITIVETYPE type, const uint8_t* vertices, DWORD vertexCount,
                  const WORD* indices, DWORD t0, DWORD t1);
    void AddIndexedList(const DrawCtx& ctx, const uint8_t* vertices, DWORD vertexCount, const WORD* indices,
                        DWORD t0, DWORD t1);
    uint8_t* Reserve(size_t bytes);
    // Triangles handed to the workers, with a copy of their draw context.
    struct Flight {
        Pending pending;  // being drawn, while batch != 0
        DrawCtx ctx;
        BandJob job;
        unsigned batch = 0;  // the pool batch drawing them
        std::unique_ptr<BandMarks[]> marks{new BandMarks[MAX_MARKED_BANDS]()};
    };
    // Draws `pending` over the pool, queued behind what this thread has on the workers; with
    // a flight (whose triangles they are), returns once the workers have them, the pool's
    // batch number left in the flight, and otherwise once they are drawn. `ahead`: the flight
    // still out, which its bands follow row by row.
    void Draw(const Pending& pending, const DrawCtx& ctx, int threads, const Flight& ahead, Flight* flight = nullptr);
    // Waits until the triangles being drawn are drawn.
    void Wait();
    // Waits until a flight's triangles are drawn, and empties it.
    static void Land(Flight& f);
    // Whether the workers have drawn every flight.
    bool FlightsDone() const;
    void FlushAsync(const DrawCtx& ctx);

    Pending cur_;  // being added to
    Flight flights_[2];
    int older_ = 0;  // the flight handed out first (and the one to reuse next)
    uint64_t flightNumber_ = 0;  // of the last flight handed out
    struct RowsAhead {
        unsigned batch = 0;  // none: nothing to follow
        BandJob::Ahead rows;
    } rowsAhead_;  // what the next flight follows when no flight is out (FollowRows)
};

// Waits until the flight ahead has drawn its bands that share rows [ya, yb] (a band of a
// flight that may start before the one ahead of it is drawn; quad flights too).
void WaitForAhead(const TriangleBatch::BandJob::Ahead& a, int ya, int yb);

}  // namespace d3dsoft
