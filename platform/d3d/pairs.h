// Shading triangles in batch order, two at a time where they are the halves of a quad.
// A glyph or panel rectangle arrives as two small triangles sharing a diagonal: each row
// of it is two short spans, and the per-span cost dominates. Two consecutive triangles that
// are the halves of an axis-aligned rectangle cover, by the fill rule, exactly the pixels of
// the rectangle; where their loops and colours agree and the second's texel coordinates
// select, on every row, the texels (and filter weights) the first's stepped on would, the
// rectangle is shaded as one prim with the first's coordinates: the same pixels as the two
// triangles one after the other.
#pragma once

#include "platform/d3d/raster.h"

namespace d3dsoft {

class PrimPairs {
public:
    // Rows drawn: [yFrom, yTo].
    PrimPairs(const DrawCtx& ctx, int yFrom, int yTo) : ctx_(ctx), yFrom_(yFrom), yTo_(yTo) {}
    ~PrimPairs() { Finish(); }
    PrimPairs(const PrimPairs&) = delete;
    PrimPairs& operator=(const PrimPairs&) = delete;

    // Sets up the next triangle and draws it, or keeps it to pair with the one after.
    void Add(const Vtx& a, const Vtx& b, const Vtx& c);
    // Draws the triangle kept back.
    void Finish();

private:
    // Draws the two halves of a rectangle as one prim where that gives the same pixels
    // (false: nothing drawn).
    bool Merge(Prim& first, Prim& second);

    const DrawCtx& ctx_;
    const int yFrom_, yTo_;
    Prim prim_[2];
    float corners_[2][6];    // the positions of their vertices
    int next_ = 0;           // the slot the next triangle is set up in
    bool pending_ = false;   // the other slot holds a triangle not yet drawn
    PickMemo memo_;
};

// Whether two triangles (x, y of three vertices each) are the halves of an axis-aligned
// rectangle, split along one diagonal.
bool HalvesOfRectangle(const float* first, const float* second);
// Whether two prims shade with one loop from the same per-prim constants, so that a span of
// the first may run on into the second (their texel coordinates are checked per row).
bool PairShadesAlike(const DrawCtx& ctx, const Prim& first, const Prim& second);

}  // namespace d3dsoft
