// Quad lists of the software device: triangle lists whose triangles come in the pairs a
// four-vertex strip makes (corners 0 1 2, then 2 1 3), as panels and text are drawn. A pair
// whose corners form an axis-aligned screen rectangle is shaded as one prim, one span a row
// instead of two, wherever that gives exactly the pixels of its two triangles (same pixel
// centres, fill rule and texel coordinates); any other pair is drawn as its two triangles.
// Where each row of such a rectangle is a function of the one texel row it reads (point
// sampled, nothing read from the target), a row reading the texel row of the one above is
// copied from it: magnified text costs a shaded row per texel row.
// The device fills a batch on the calling thread (a copy of each quad's corners and its
// rows; of a list the caller keeps, only where it lies: the workers work out its quads'
// rows first); bands of rows fetch, set up and draw them on pool workers. A full batch is drawn
// by the workers while the calling thread fills the next, and ends before anything else
// runs on the pool, at the device's next state change, clear, target query or scene end,
// and at any lock or copy of a surface (DirectDraw's access hook). Rows of equal tiles
// (glass, grids) are cut into bands of whole tiles, so that no tile is set up in two.
// Groups of quads drawn with different states may be kept and drawn together (quad_groups.h):
// each band then walks the groups in order, so every pixel sees the quads in draw order.
#pragma once

#include <memory>
#include <vector>

#include "platform/d3d/batch.h"
#include "platform/d3d/raster.h"

namespace d3dsoft {

// Whether a draw is a quad list the batch takes: an unindexed triangle list of whole quads,
// every vertex in range, each quad's third and fourth vertex the same bytes as its third
// and second. A list the caller keeps (kept) is not read here: the workers draw any of its
// six-vertex groups that is not such a pair as its two triangles.
bool IsQuadList(D3DPRIMITIVETYPE type, const VertexLayout& layout, const uint8_t* vertices, DWORD vertexCount,
                const WORD* indices, DWORD count, bool kept = false);

// What one band found of a quad that the others drawing it may reuse: whether the texture
// columns its rows read continued along a row are those of its two triangles (the merge's
// column test, which depends on the corners alone). QUAD_NOTE_NONE until one band knows.
enum : uint8_t { QUAD_NOTE_NONE = 0, QUAD_NOTE_COLUMNS_AGREE = 1, QUAD_NOTE_COLUMNS_DIFFER = 2 };

// Where the bands drawing one quad share the prim it is drawn as: the first band to reach
// it claims it (QUAD_SHARE_BUSY) and makes the prim for all of the quad's rows, or finds
// that each band must work out its own rows (QUAD_SHARE_BANDS); the others then draw their
// rows of it. state is read and written atomically, QUAD_SHARE_NONE when the quad is added.
enum : uint8_t {
    QUAD_SHARE_NONE = 0,
    QUAD_SHARE_BUSY = 1,
    QUAD_SHARE_MERGED = 2,   // prim: the merged rectangle
    QUAD_SHARE_SPLIT = 3,    // prim: the rectangle that knows its diagonal
    QUAD_SHARE_NOTHING = 4,  // no pixels
    QUAD_SHARE_BANDS = 5,
};
struct QuadShare {
    uint8_t* state;
    Prim* prim;
};

// Draws rows [ya, yb] of one quad (corners in strip order) as its two triangles would; a
// and b are working space, kept by the caller from quad to quad. note (or null): the quad's
// note, shared by the threads drawing its bands (read and written atomically); share (or
// null): the prim those threads share.
void DrawQuadRows(const DrawCtx& ctx, const Vtx corner[4], int ya, int yb, PickMemo& memo, Prim& a, Prim& b,
                  uint8_t* note = nullptr, QuadShare* share = nullptr);
// Draws rows [ya, yb] of a quad's shared prim where it is made; false where it is not (yet).
bool DrawSharedRows(const DrawCtx& ctx, const QuadShare& share, int ya, int yb);

// The row loop for a merged rectangle prim whose row loop is `rows`: one that works out the
// texel columns and weights shared by its rows once (shade.cpp), or rows itself.
RowsFn RectangleRowsOf(RowsFn rows);
// The row loop for a rectangle prim made of two triangles whose second one starts its
// texture coordinates afresh at the diagonal (SplitRectangle, rect.cpp); null when `rows`
// has none.
RowsFn SplitRectangleRowsOf(RowsFn rows);

class QuadBatch {
public:
    static constexpr int MAX_PENDING = 4096;  // quads collected before they are drawn
    static constexpr int MAX_KEPT = 1 << 15;   // likewise, where the caller keeps them all

    QuadBatch() = default;
    QuadBatch(const QuadBatch&) = delete;
    QuadBatch& operator=(const QuadBatch&) = delete;
    ~QuadBatch() { Drop(); }

    // Adds a quad list (IsQuadList). Where the quads would not fit, what is pending is drawn
    // by the pool's workers while the caller goes on adding (a flight, with copies of its
    // draw contexts). All draws between two flushes share one draw context and layout; ctx
    // stays alive and unchanged until the next Flush. kept: the vertices stay alive and
    // unchanged until the quads are drawn, and are read where they lie instead of copied.
    void Add(const DrawCtx& ctx, const VertexLayout& layout, const uint8_t* vertices, DWORD count, bool kept = false);
    // Nothing pending and nothing being drawn.
    bool Empty() const { return count_ == 0 && flying_[0] == 0 && flying_[1] == 0; }
    // Whether adding a quad list of `count` vertices would draw what is pending first.
    bool Overflows(DWORD count, bool kept = false) const {
        return count_ + count / 6 > static_cast<DWORD>(kept ? MAX_KEPT : MAX_PENDING);
    }
    // Draws the pending quads, in order, and empties the batch: when it returns, every quad
    // added so far is drawn. Between QuadGroupsBegin and QuadGroupsEnd on the calling thread
    // (quad_groups.h), keeps them instead, with a copy of ctx, as a group drawn with the
    // groups after it.
    void Flush(const DrawCtx& ctx);
    // Forgets the pending quads (those being drawn are drawn first).
    void Drop();
    // Draws every group kept and the quads added since with the context they were added
    // with, in order, in one pass over the pool, and empties the batch.
    void DrawGroups();

private:
    // A run of quads that share a draw context.
    struct Group {
        DrawCtx ctx;
        VertexLayout layout;
        int first, end;    // quads [first, end)
        size_t raw;        // where quad `first`'s corners lie in the block's copy
        BatchSummary sum;  // of its quads
        bool kept;         // its quads' six vertices read where the caller keeps them (Block::kept)
    };
    // Whether every quad with pixels is a rectangle of `rows` rows starting `top` rows from a
    // multiple of them (tiles in rows; 0: no quad yet, -1: not so).
    struct Tiles {
        int top = 0, rows = 0;
        void Note(bool exact, int64_t lo, int64_t hi);  // a quad's rows (exact: a rectangle's)
        void Merge(const Tiles& t);                     // the quads of t too, in any order
    };
    // Quads and the groups they are drawn in: the one being added to, or a flight.
    struct Block {
        static constexpr int MAX_TILE_ROWS = 64;
        struct alignas(64) Line {
            uint8_t bytes[64];
        };
        std::vector<Line> raw;  // each quad's four corners as drawn, in its group's layout
        size_t rawUsed = 0;     // bytes
        std::vector<TriBounds> bounds;  // of each quad; MAX_PENDING once used
        std::vector<const uint8_t*> kept;  // each kept quad's first vertex; MAX_PENDING once used
        std::vector<uint8_t> pair;         // whether each kept quad's six vertices make a pair (IsQuadList)
        mutable std::vector<uint8_t> notes;  // each quad's note (DrawQuadRows), QUAD_NOTE_NONE when added
        // Each copied quad's shared prim and its state (QuadShare), for quads drawn in
        // several bands: states MAX_PENDING once used, prims as many as drawn in bands.
        mutable std::vector<uint8_t> shared;
        mutable std::vector<Prim> prims;
        std::vector<Group> groups;
        // Kept quads whose bounds and first vertices are still to be worked out: each run
        // quads [first, first + count) of one draw, the first at v.
        struct KeptRun {
            const uint8_t* v;
            int first, count;
        };
        std::vector<KeptRun> runs;
        // A part of a run bounded by one job, and what its quads add to their group.
        struct KeptChunk {
            const uint8_t* v;
            int first, count;
            Group* group;
            BatchSummary sum;
            Tiles tiles;
        };
        std::vector<KeptChunk> chunks;
        Tiles tiles;
        uint8_t* Reserve(size_t bytes);
        void Clear();
    };
    struct BandJob {
        const Block* block;
        int yStart, rowsPerBand, yEnd;
        // This flight's band marks, each set to number once its band is drawn (null: none).
        TriangleBatch::BandMarks* marks = nullptr;
        uint64_t number = 0;
        // The flight out ahead of this one: a band waits until its bands that share the
        // band's rows are drawn (WaitForAhead).
        TriangleBatch::BandJob::Ahead ahead{};
    };
    static constexpr int MAX_MARKED_BANDS = 256;  // a flight of more bands waits for the one ahead
    static void RunBand(void* context, int band);
    // Works out the bounds and first vertices of the kept quads of chunk `chunk`.
    static void BoundChunk(void* block, int chunk);
    // Those of every run of block b, on every thread.
    static void BoundKept(Block& b);
    // Draws the quads of group g that reach rows [ya, yb], those rows only; banded: other
    // bands draw the other rows, and share the prims of copied quads that reach them.
    static void DrawRows(const Block& block, const Group& g, int ya, int yb, bool banded);
    // Closes the quads added since the last group as a group drawn with ctx.
    void Seal(const DrawCtx& ctx);
    // Draws block b's groups over `threads` threads; as flight `slot` (0 or 1), returns once
    // the workers have it, the pool's batch number left in flying_[slot], its bands following
    // those of the other flight where that is out; slot -1: returns once they are drawn.
    void Draw(Block& b, int threads, int slot);
    // Waits until flight `slot` is drawn.
    void Land(int slot);
    // Waits until both flights are drawn.
    void Wait();
    // Makes the pending quads a flight, once the older of two out is drawn.
    void DrawAsync();
    void Forget();

    Block cur_;      // being added to: its first count_ quads pending
    Block fly_[2];   // flights: being drawn by the workers while flying_[i] != 0, and left alone
    unsigned flying_[2] = {0, 0};  // the pool batches drawing them
    BandJob flightJob_[2]{};
    std::unique_ptr<TriangleBatch::BandMarks[]> marks_[2];  // MAX_MARKED_BANDS each, once used
    uint64_t flightNumber_ = 0;  // of the last flight marked
    int next_ = 0;               // the slot the next flight takes: the older one, when both are out
    int count_ = 0;
    BatchSummary added_;               // of the quads added since the last group
    const DrawCtx* addCtx_ = nullptr;  // the context of the quads added since the last group
    VertexLayout addLayout_;           // and their layout
    size_t addRaw_ = 0;                // and where the first one's corners lie
    bool addKept_ = false;             // and whether they are kept by the caller
};

}  // namespace d3dsoft
