// Walking a band of a prim's rows: each sloped edge is moved from the prim's first row to the
// band's first row in one step. The band's spans must be those of walking all the rows, for
// small prims (the short division) and tall ones far into a large target (the long one).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/d3d/raster.h"
#include "tests/d3d/walk_spans.h"

namespace {

using namespace d3dsoft;

using d3dsoft_test::Span;
using d3dsoft_test::Walk;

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

// The spans of a prim's rows from its edges' definitions: a sloped edge's bound at row
// yMin + k is floor((q P + r + k (dq P + dr)) / P) (+1 for a lower bound), a horizontal
// edge admits the rows where q + dq k > 0; the span runs between the bounds, in the viewport.
std::vector<Span> Reference(const DrawCtx& ctx, const Prim& p, int yFrom, int yTo) {
    std::vector<Span> out;
    for (int y = std::max(yFrom, p.yMin); y <= std::min(yTo, p.yMax); ++y) {
        const __int128 k = y - p.yMin;
        __int128 xs = ctx.vx0, xe = ctx.vx1;
        bool admitted = true;
        for (int i = 0; i < p.edgeCount; ++i) {
            const EdgeStep& e = p.edge[i];
            if (e.P == 0) {
                admitted &= e.q + e.dq * k > 0;
                continue;
            }
            const __int128 n = static_cast<__int128>(e.q) * e.P + e.r + k * (static_cast<__int128>(e.dq) * e.P + e.dr);
            __int128 q = n / e.P;
            if (n % e.P < 0) --q;
            if (e.lower)
                xs = std::max(xs, q + 1);
            else
                xe = std::min(xe, q);
        }
        if (admitted && xs < xe) out.push_back({y, static_cast<int>(xs), static_cast<int>(xe)});
    }
    return out;
}

TEST(WalkRows, SpansAreThoseOfTheEdgesDefinitions) {
    DrawCtx ctx;
    ctx.vx0 = 0, ctx.vy0 = 0, ctx.vx1 = 4096, ctx.vy1 = 4096;
    const int64_t big = INT64_C(3) << 32;  // a tall edge's P, beyond 32 bits
    struct Case {
        const char* name;
        int yMin, yMax;
        std::vector<EdgeStep> edges;  // q, r, dq, dr, P, lower
    } cases[] = {
        {"one bound a side", 10, 30, {{100, 3, -2, 5, 7, true}, {140, 0, 1, 2, 3, false}}},
        {"two upper bounds", 0, 40, {{50, 1, 0, 1, 4, true}, {60, 2, 3, 1, 5, false}, {200, 0, -4, 3, 11, false}}},
        {"two lower bounds", 5, 45, {{90, 0, -3, 2, 9, true}, {10, 4, 2, 1, 6, true}, {120, 1, 0, 0, 2, false}}},
        {"two bounds a side", 0, 20, {{10, 0, 1, 0, 1, true}, {30, 0, -1, 0, 1, true},
                                      {60, 0, 1, 0, 1, false}, {80, 0, -1, 0, 1, false}}},
        {"past the viewport", 0, 50, {{-20, 5, 1, 3, 8, true}, {4090, 0, 2, 1, 3, false}}},
        {"a long division", 0, 30, {{300, big - 5, -1, big / 3, big, true}, {900, 17, 2, big - 1, big, false}}},
        {"steps past 32 bits", 0, 600,
         {{100, 0, 0, 1, 2, true}, {-(INT64_C(1) << 29), 1, INT64_C(1) << 22, 1, 3, false}}},
        {"rows limited by horizontals", 0, 60,
         {{-9, 0, 1, 0, 0, false}, {40, 0, -1, 0, 0, false}, {3, 1, 1, 1, 2, true}, {90, 0, 0, 0, 1, false}}},
        {"no lower bound", 0, 12, {{30, 2, 1, 1, 3, false}}},
    };
    for (const Case& c : cases) {
        Prim p;
        p.edgeCount = static_cast<int>(c.edges.size());
        for (int i = 0; i < p.edgeCount; ++i) p.edge[i] = c.edges[i];
        p.yMin = c.yMin, p.yMax = c.yMax, p.xMin = 0, p.xMax = 4095;
        const std::vector<Span> all = Reference(ctx, p, p.yMin, p.yMax);
        EXPECT_FALSE(all.empty()) << c.name;
        for (int ya = p.yMin; ya <= p.yMax; ya += 3)
            for (int yb : {ya, ya + 2, p.yMax})
                EXPECT_EQ(Walk(ctx, p, ya, yb), Reference(ctx, p, ya, yb)) << c.name << " rows " << ya << ".." << yb;
    }
}

// Set-up's triangles, from a few pixels to the guard band (the 32-bit walk and the 64-bit one).
TEST(WalkRows, TrianglesSpansAreThoseOfTheirEdges) {
    DrawCtx ctx;
    ctx.vx0 = 0, ctx.vy0 = 0, ctx.vx1 = 2048, ctx.vy1 = 2048;
    ctx.cullMode = D3DCULL_NONE;
    std::mt19937 rng(11);
    int walked = 0;
    for (int round = 0; round < 4000; ++round) {
        const float size = round % 4 == 0 ? 6.0f : (round % 4 == 1 ? 60.0f : (round % 4 == 2 ? 3000.0f : 200000.0f));
        std::uniform_real_distribution<float> at(-size / 2, 2048), off(0, size);
        const float ox = at(rng), oy = at(rng);
        Vtx v[3] = {};
        for (Vtx& w : v) w.x = ox + off(rng), w.y = oy + off(rng), w.z = 0.5f, w.rhw = 1;
        if (round % 7 == 0) v[1].y = v[0].y + 1.0f / 128;  // a nearly horizontal edge: a steep step
        Prim p;
        PickMemo memo;
        if (!SetupTriangle(ctx, v[0], v[1], v[2], p, memo)) continue;
        const int mid = (p.yMin + p.yMax) / 2;
        ASSERT_EQ(Walk(ctx, p, p.yMin, p.yMax), Reference(ctx, p, p.yMin, p.yMax)) << "round " << round;
        ASSERT_EQ(Walk(ctx, p, mid, p.yMax), Reference(ctx, p, mid, p.yMax)) << "round " << round;
        ++walked;
    }
    EXPECT_GT(walked, 2500);
}

}  // namespace
