// Strips and fans in a batch: their corners are bounded once per vertex and fetched once per
// band, and bands of small triangles are sized by the triangles' height and area.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/d3d/batch.h"
#include "tests/d3d/soft_device_fixture.h"

namespace {

struct V {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
};

// Long strips and fans (more triangles than a batch holds, so that pieces start on odd
// triangles), plain and indexed, whose corners are now and then not a number, infinite, huge
// or far off the target: drawn in a scene on several thread counts, the pixels of their
// triangles drawn one at a time on one thread, with the strip's odd triangles swapped.
TEST(BatchStrips, CornersOnceMatchTrianglesOneByOne) {
    const int W = 176, H = 132, VERTICES = 21000;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[] = {nan, inf, -inf, 1e30f, -1e30f, 3e5f, -3e5f, -50, W + 50.0f};
    std::mt19937 rng(17);
    std::vector<V> verts(VERTICES);
    float x = W / 2, y = H / 2;
    for (V& v : verts) {
        x = std::clamp(x + float(int(rng() % 11) - 5) * 0.9f, -6.0f, W + 6.0f);
        y = std::clamp(y + float(int(rng() % 11) - 5) * 0.9f, -6.0f, H + 6.0f);
        v = {x, y, 0.5f, 1, 0x70000000u | uint32_t(rng() & 0xFFFFFF), 0};
        if (rng() % 300 == 0) (rng() % 2 ? v.x : v.y) = odd[rng() % std::size(odd)];
    }
    std::vector<WORD> indices(20000);
    for (size_t k = 0; k < indices.size(); ++k)
        indices[k] = rng() % 800 == 0 ? WORD(VERTICES + rng() % 50) : WORD((k + rng() % 3) % VERTICES);
    struct Draw {
        D3DPRIMITIVETYPE type;
        DWORD first, count;
        bool indexed;
    };
    const Draw draws[] = {{D3DPT_TRIANGLESTRIP, 0, 19001, false},
                          {D3DPT_TRIANGLEFAN, 300, 9000, false},
                          {D3DPT_TRIANGLESTRIP, 0, 17000, true},
                          {D3DPT_TRIANGLEFAN, 0, 2500, true},
                          {D3DPT_TRIANGLESTRIP, 5, 3, false}};
    auto drawAll = [&](IDirect3DDevice7* dev, bool whole) {
        for (const Draw& d : draws) {
            if (whole) {
                const HRESULT r = d.indexed ? dev->DrawIndexedPrimitive(d.type, D3DFVF_TLVERTEX_NOTEX, verts.data(),
                                                                        VERTICES, indices.data() + d.first, d.count, 0)
                                            : dev->DrawPrimitive(d.type, D3DFVF_TLVERTEX_NOTEX, verts.data() + d.first,
                                                                 d.count, 0);
                ASSERT_EQ(r, D3D_OK);
                continue;
            }
            for (DWORD j = 0; j + 2 < d.count; ++j) {
                DWORD p[3];
                if (d.type == D3DPT_TRIANGLEFAN)
                    p[0] = 0, p[1] = j + 1, p[2] = j + 2;
                else if (j % 2)
                    p[0] = j + 1, p[1] = j, p[2] = j + 2;
                else
                    p[0] = j, p[1] = j + 1, p[2] = j + 2;
                V tri[3];
                bool ok = true;
                for (int k = 0; k < 3; ++k) {
                    const DWORD i = d.indexed ? indices[d.first + p[k]] : d.first + p[k];
                    ok = ok && i < DWORD(VERTICES);
                    if (ok) tri[k] = verts[i];
                }
                if (ok) {
                    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX_NOTEX, tri, 3, 0), D3D_OK);
                }
            }
        }
    };
    ExpectBatchesMatchTrianglesOneByOne(W, H, D3DCULL_CCW, drawAll);
}

// A grid of cells of about 18 x 14 pixels as strips, like the warped grids: bands of mid-sized
// prims (three per thread on 4 threads, two on 15) draw the pixels of the triangles one by one.
// Besides corners jittered by steps of 0.3, grids with their rows on pixel centres (shifted
// by whole rows, so that band edges fall on cell edges), their corners exactly there or a
// fraction of the 1/256 rounding step off either way: a band must keep every cell that has
// pixels in its rows.
TEST(BatchStrips, GridOfMidSizedCellsMatchesTrianglesOneByOne) {
    const int W = 720, H = 560, CELLS = 40;
    const float step = 1.0f / 256;
    const float nearCentre[] = {0, step / 4, -step / 4, step / 2, -step / 2, step * 0.51f, -step * 0.51f, step, -step};
    struct Case {
        bool onCentres;
        int shift;  // rows the grid moves down
    };
    for (const Case& k : {Case{false, 0}, Case{true, 0}, Case{true, 3}, Case{true, 7}, Case{true, 11}}) {
        SCOPED_TRACE(testing::Message() << "on centres " << k.onCentres << ", shift " << k.shift);
        std::mt19937 rng(5 + k.shift);
        std::vector<V> grid((CELLS + 1) * (CELLS + 1));
        for (int r = 0; r <= CELLS; ++r)
            for (int c = 0; c <= CELLS; ++c) {
                float jx = float(int(rng() % 9) - 4) * 0.3f, jy = float(int(rng() % 9) - 4) * 0.3f;
                if (k.onCentres) jx = 0, jy = k.shift + nearCentre[rng() % std::size(nearCentre)];
                grid[r * (CELLS + 1) + c] = {c * float(W) / CELLS + jx, r * float(H) / CELLS + jy,
                                             float(rng() % 1000) / 1000.0f, 1, 0x90000000u | uint32_t(rng() & 0xFFFFFF),
                                             0};
            }
        auto drawAll = [&](IDirect3DDevice7* dev, bool whole) {
            std::vector<V> strip;
            for (int r = 0; r < CELLS; ++r) {
                strip.clear();
                for (int c = 0; c <= CELLS; ++c)
                    strip.push_back(grid[r * (CELLS + 1) + c]), strip.push_back(grid[(r + 1) * (CELLS + 1) + c]);
                if (whole) {
                    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX_NOTEX, strip.data(),
                                                 DWORD(strip.size()), 0),
                              D3D_OK);
                    continue;
                }
                for (size_t j = 0; j + 2 < strip.size(); ++j) {
                    V tri[3] = {strip[j], strip[j + 1], strip[j + 2]};
                    if (j % 2) std::swap(tri[0], tri[1]);
                    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX_NOTEX, tri, 3, 0), D3D_OK);
                }
            }
        };
        ExpectBatchesMatchTrianglesOneByOne(W, H, D3DCULL_NONE, drawAll);
    }
}

// Rows per band of a batch of many prims: a band per thread where that leaves bands twice as
// high as the prims, or where the prims are tiny; otherwise, and always for big prims, three
// per thread. Mid-sized prims (bounds of 256 pixels or more) may take a third band per thread
// while the bands stay as high as they are.
TEST(BatchStrips, BandsOfManyPrimsFollowTheirSize) {
    struct Case {
        int rows, height, width, threads;
        int bands, bands2, bands3;  // expected: one, two, and two with three for mid-sized prims, per thread
    };
    const Case cases[] = {
        {768, 14, 16, 15, 15, 30, 30},  // 52 rows a band, 28 needed
        {768, 6, 16, 4, 4, 8, 8},
        // Too few rows for bands of twice the height: tiny prims still get a band per thread
        // (not two: those would be about as high as the prims), larger ones three (the
        // shading outweighs their second set-up).
        {256, 10, 8, 14, 14, 14, 14},
        {512, 6, 8, 14, 14, 27, 27},
        {256, 10, 16, 14, 37, 37, 37},
        // Big prims low enough for a band per thread still get three per thread.
        {620, 21, 37, 15, 45, 45, 45},
        {768, 14, 48, 15, 43, 43, 43},
        // The cells of a 64 x 64 grid over 1024 x 768 pixels: three bands per thread of 18 rows.
        {768, 16, 20, 15, 15, 30, 43},
        // Mid-sized prims too high for two bands of half again their height still get two as
        // high as they are.
        {768, 24, 12, 15, 15, 15, 30},
    };
    for (const Case& c : cases) {
        d3dsoft::BatchSummary s;
        // Prims of that size spread down the rows, enough of them to count as many.
        for (int i = 0; i < 2000; ++i) {
            const int y0 = i * (c.rows - c.height) / 1999;
            s.Add(d3dsoft::TriBounds{y0, y0 + c.height - 1, 0, c.width - 1});
        }
        const int per[3][2] = {{1, 0}, {2, 0}, {2, 3}};
        const int expected[3] = {c.bands, c.bands2, c.bands3};
        for (int k = 0; k < 3; ++k) {
            const int rpb = s.RowsPerBand(c.threads, per[k][0], per[k][1]);
            ASSERT_GT(rpb, 0);
            EXPECT_EQ((c.rows + rpb - 1) / rpb, expected[k])
                << c.rows << " rows, height " << c.height << ", width " << c.width << ", bands per thread "
                << per[k][0] << " / " << per[k][1];
        }
    }
}

}  // namespace
