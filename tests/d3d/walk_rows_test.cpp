// Walking a band of a prim's rows: each sloped edge is moved from the prim's first row to the
// band's first row in one step. The band's spans must be those of walking all the rows, for
// small prims (the short division) and tall ones far into a large target (the long one).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/d3d/raster.h"

namespace {

using namespace d3dsoft;

struct Span {
    int y, x0, x1;
    bool operator==(const Span&) const = default;
};

std::vector<Span> Walk(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    std::vector<Span> out;
    WalkRows(ctx, p, yFrom, yTo, [&](int y, int x0, int x1) { out.push_back({y, x0, x1}); });
    return out;
}

TEST(WalkRows, ABandsSpansAreThoseOfTheWholeWalk) {
    DrawCtx ctx;
    ctx.vx0 = 0, ctx.vy0 = 0, ctx.vx1 = 8192, ctx.vy1 = 8192;
    ctx.cullMode = D3DCULL_NONE;
    std::mt19937 rng(5);
    int moved = 0;
    for (int round = 0; round < 3000; ++round) {
        // Small, medium and tall triangles, at sub-pixel positions.
        const float size = round % 3 == 0 ? 12.0f : (round % 3 == 1 ? 300.0f : 8000.0f);
        std::uniform_real_distribution<float> at(0, 8192 - size), off(0, size);
        const float ox = at(rng), oy = at(rng);
        Vtx v[3] = {};
        for (Vtx& w : v) w.x = ox + off(rng), w.y = oy + off(rng), w.z = 0.5f, w.rhw = 1;
        Prim p;
        PickMemo memo;
        if (!SetupTriangle(ctx, v[0], v[1], v[2], p, memo)) continue;
        const std::vector<Span> all = Walk(ctx, p, p.yMin, p.yMax);
        for (int band = 0; band < 4; ++band) {
            std::uniform_int_distribution<int> row(p.yMin, p.yMax);
            int ya = row(rng), yb = row(rng);
            if (ya > yb) std::swap(ya, yb);
            std::vector<Span> want;
            for (const Span& s : all)
                if (s.y >= ya && s.y <= yb) want.push_back(s);
            ASSERT_EQ(Walk(ctx, p, ya, yb), want) << "round " << round << " rows " << ya << ".." << yb;
            moved += ya > p.yMin;
        }
    }
    EXPECT_GT(moved, 5000);
}

}  // namespace
