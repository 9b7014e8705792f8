// The spans WalkRows gives for a prim, collected for comparison.
#pragma once

#include <vector>

#include "platform/d3d/raster.h"

namespace d3dsoft_test {

struct Span {
    int y, x0, x1;
    bool operator==(const Span&) const = default;
};

inline std::vector<Span> Walk(const d3dsoft::DrawCtx& ctx, const d3dsoft::Prim& p, int yFrom, int yTo) {
    std::vector<Span> out;
    d3dsoft::WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) { out.push_back({y, x0, x1}); });
    return out;
}

}  // namespace d3dsoft_test
