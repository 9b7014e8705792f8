// Quad lists of the software device: triangle lists whose triangles come in the pairs a
// four-vertex strip makes (corners 0 1 2, then 2 1 3), as panels and text are drawn. A pair
// whose corners form an axis-aligned screen rectangle is shaded as one prim, one span a row
// instead of two, wherever that gives exactly the pixels of its two triangles (same pixel
// centres, fill rule and texel coordinates); any other pair is drawn as its two triangles.
// Where each row of such a rectangle is a function of the one texel row it reads (point
// sampled, nothing read from the target), a row reading the texel row of the one above is
// copied from it: magnified text costs a shaded row per texel row.
// The device fills a batch on the calling thread; bands of rows are drawn on pool workers.
#pragma once

#include <vector>

#include "platform/d3d/batch.h"
#include "platform/d3d/raster.h"

namespace d3dsoft {

// Whether a draw is a quad list the batch takes: an unindexed triangle list of whole quads,
// every vertex in range, each quad's third and fourth vertex the same bytes as its third
// and second.
bool IsQuadList(D3DPRIMITIVETYPE type, const VertexLayout& layout, const uint8_t* vertices, DWORD vertexCount,
                const WORD* indices, DWORD count);

// Draws rows [ya, yb] of one quad (corners in strip order) as its two triangles would; a
// and b are working space, kept by the caller from quad to quad.
void DrawQuadRows(const DrawCtx& ctx, const Vtx corner[4], int ya, int yb, PickMemo& memo, Prim& a, Prim& b);

class QuadBatch {
public:
    static constexpr int MAX_PENDING = 4096;  // quads collected before they are drawn

    // Adds a quad list (IsQuadList), drawing what is pending first where it would not fit.
    // All draws of a batch share one draw context and layout.
    void Add(const DrawCtx& ctx, const VertexLayout& layout, const uint8_t* vertices, DWORD count);
    bool Empty() const { return quads_.empty(); }
    // Draws the pending quads, in order, and empties the batch.
    void Flush(const DrawCtx& ctx);
    void Drop() { quads_.clear(), sum_ = BatchSummary{}; }
    // Draws the pending quads that reach rows [ya, yb], those rows only.
    void DrawRows(const DrawCtx& ctx, int ya, int yb) const;

private:
    struct Quad {
        Vtx corner[4];
        TriBounds bounds;
    };
    std::vector<Quad> quads_;
    BatchSummary sum_;
};

}  // namespace d3dsoft
