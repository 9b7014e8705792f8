// Indexed triangle lists in a batch: a mesh of small triangles keeps one copy of its vertices
// and the corners of its triangles, and every triangle's bounds hold each row set-up gives it,
// down to corners a sub-pixel step from a pixel centre's row. Strips and fans bound their
// triangles as a list of the same triangles does.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d/batch.h"
#include "tests/d3d/soft_device_fixture.h"

namespace {

struct V {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
};

// Offsets from a pixel centre's row or column where a close bound could go wrong: on it,
// within the half step set-up rounds by, and just past it.
float NearCentre(std::mt19937& rng) {
    const float offsets[] = {0.0f,          1.0f / 512,    -1.0f / 512,   1.0f / 511, -1.0f / 511, 1.0f / 513,
                             -1.0f / 513,   1.0f / 256,    -1.0f / 256,   0.5f,       -0.5f,       1e-6f,
                             -1e-6f,        1.0f / 128,    -1.0f / 128,   0.25f};
    return offsets[rng() % std::size(offsets)];
}

// A sheet of small triangles (a fraction of a pixel to a few pixels), its corners often a
// sub-pixel step from a pixel centre, now and then not a number, huge or off the target.
std::vector<V> SmallMesh(std::mt19937& rng, int columns, int rows, int w, int h) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<V> verts;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i) {
            const float step = 0.3f + float(rng() % 100) / 40;
            float x = -3 + i * float(w + 6) / float(columns) + std::uniform_real_distribution<float>(-step, step)(rng);
            float y = -3 + j * float(h + 6) / float(rows) + std::uniform_real_distribution<float>(-step, step)(rng);
            if (rng() % 3 == 0) y = std::round(y) + NearCentre(rng);
            if (rng() % 3 == 0) x = std::round(x) + NearCentre(rng);
            V v{x, y, float(rng() % 1000) / 1000, 1, 0x90000000u | uint32_t(rng() & 0xFFFFFF), 0};
            if (rng() % 400 == 0) (rng() % 2 ? v.x : v.y) = rng() % 2 ? nan : 3e5f;
            verts.push_back(v);
        }
    return verts;
}

// The grid's quads as two triangles each, winding both ways; now and then an index past the
// vertices, which leaves its triangle out.
std::vector<WORD> MeshIndices(std::mt19937& rng, int columns, int rows, int vertexCount) {
    std::vector<WORD> indices;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const WORD a = WORD(j * (columns + 1) + i), b = WORD(a + 1), c = WORD(a + columns + 1), d = WORD(c + 1);
            for (WORD k : {a, b, c, b, c, d}) indices.push_back(rng() % 900 == 0 ? WORD(vertexCount + rng() % 9) : k);
        }
    return indices;
}

// Meshes of small triangles drawn as indexed lists (more of them than a batch holds, in draws
// of fewer vertices than indices) in a scene on several thread counts: the pixels and depths
// of their triangles drawn one at a time on one thread.
TEST(BatchIndexedLists, MeshesMatchTheirTrianglesOneByOne) {
    const int W = 160, H = 120, COLUMNS = 60, ROWS = 40;
    std::mt19937 rng(23);
    std::vector<std::vector<V>> meshes;
    std::vector<std::vector<WORD>> indices;
    for (int m = 0; m < 8; ++m) {
        meshes.push_back(SmallMesh(rng, COLUMNS, ROWS, W, H));
        indices.push_back(MeshIndices(rng, COLUMNS, ROWS, int(meshes.back().size())));
    }
    auto drawAll = [&](IDirect3DDevice7* dev, bool whole) {
        for (size_t m = 0; m < meshes.size(); ++m) {
            const std::vector<V>& v = meshes[m];
            const std::vector<WORD>& ix = indices[m];
            if (whole) {
                ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX_NOTEX, v.data(), DWORD(v.size()),
                                                    ix.data(), DWORD(ix.size()), 0),
                          D3D_OK);
                continue;
            }
            for (size_t t = 0; t + 2 < ix.size(); t += 3) {
                if (ix[t] >= v.size() || ix[t + 1] >= v.size() || ix[t + 2] >= v.size()) continue;
                const V tri[3] = {v[ix[t]], v[ix[t + 1]], v[ix[t + 2]]};
                ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX_NOTEX, tri, 3, 0), D3D_OK);
            }
        }
    };
    ExpectBatchesMatchTrianglesOneByOne(W, H, D3DCULL_NONE, drawAll);
}

// Drawn one row at a time (every row a band of its own), a batch gives the pixels it gives
// drawn whole: no triangle's bounds leave out a row it covers. For lists copied per index,
// indexed lists copied once, and strips, with corners a sub-pixel step from pixel centres.
TEST(BatchIndexedLists, RowByRowMatchesTheWholeBatch) {
    const int W = 48, H = 40;
    std::mt19937 rng(5);
    d3dsoft::DrawCtx ctx;
    ctx.targetWidth = W, ctx.targetPitch = W * 4, ctx.targetFormat = PixelFormat::X8R8G8B8;
    ctx.vx0 = 0, ctx.vy0 = 0, ctx.vx1 = W, ctx.vy1 = H;
    ctx.cullMode = D3DCULL_NONE;
    d3dsoft::VertexLayout layout;
    ASSERT_TRUE(d3dsoft::ParseFvf(D3DFVF_TLVERTEX_NOTEX, layout));
    const std::vector<V> mesh = SmallMesh(rng, 30, 24, W, H);
    const std::vector<WORD> ix = MeshIndices(rng, 30, 24, int(mesh.size()));
    std::vector<V> loose;  // triangles of their own, up to three rows high
    for (int t = 0; t < 3000; ++t) {
        const float x = float(rng() % (W + 4)) - 2, y = float(rng() % (H + 4)) - 2;
        for (int k = 0; k < 3; ++k)
            loose.push_back(V{x + float(rng() % 300) / 100, std::round(y + float(rng() % 300) / 100) + NearCentre(rng),
                              0.5f, 1, 0xFF000000u | uint32_t(rng() & 0xFFFFFF), 0});
    }
    const auto* meshBytes = reinterpret_cast<const uint8_t*>(mesh.data());
    const auto* looseBytes = reinterpret_cast<const uint8_t*>(loose.data());
    const struct {
        D3DPRIMITIVETYPE type;
        const uint8_t* vertices;
        DWORD vertexCount;
        const WORD* indices;
        DWORD count;
    } draws[] = {
        {D3DPT_TRIANGLELIST, meshBytes, DWORD(mesh.size()), ix.data(), DWORD(ix.size())},  // copied once
        {D3DPT_TRIANGLELIST, looseBytes, DWORD(loose.size()), nullptr, DWORD(loose.size())},
        {D3DPT_TRIANGLESTRIP, looseBytes, DWORD(loose.size()), nullptr, 2000},
    };
    for (const auto& d : draws) {
        std::vector<uint8_t> whole(size_t(W) * H * 4, 0), rows(whole.size(), 0);
        for (std::vector<uint8_t>* target : {&whole, &rows}) {
            ctx.target = target->data();
            d3dsoft::TriangleBatch batch;
            batch.Add(ctx, layout, d.type, d.vertices, d.vertexCount, d.indices, d.count);
            if (target == &whole) {
                batch.DrawRows(ctx, 0, H - 1);
            } else {
                for (int y = 0; y < H; ++y) batch.DrawRows(ctx, y, y);
            }
            batch.Drop();
        }
        EXPECT_NE(std::count(whole.begin(), whole.end(), uint8_t(0)), int64_t(whole.size())) << d.type;
        EXPECT_TRUE(whole == rows) << "primitive type " << d.type;
    }
}

// An indexed list copied once keeps, for each triangle with pixels and in order, the bounds a
// list copied per index gives it, and the same summary: in viewports at the target's corner
// and away from it, and in one too wide for the 16-bit lanes.
TEST(BatchIndexedLists, BoundsAndSummaryMatchTheTrianglesCopiedPerIndex) {
    const struct {
        int x0, y0, x1, y1;
    } viewports[] = {{0, 0, 160, 120}, {7, 5, 131, 99}, {0, 0, 17000, 120}};
    std::mt19937 rng(41);
    for (const auto& vp : viewports) {
        d3dsoft::DrawCtx ctx;
        ctx.vx0 = vp.x0, ctx.vy0 = vp.y0, ctx.vx1 = vp.x1, ctx.vy1 = vp.y1;
        d3dsoft::VertexLayout layout;
        ASSERT_TRUE(d3dsoft::ParseFvf(D3DFVF_TLVERTEX_NOTEX, layout));
        const std::vector<V> mesh = SmallMesh(rng, 41, 30, 160, 120);  // an odd count of triangles
        std::vector<WORD> ix = MeshIndices(rng, 41, 30, int(mesh.size()));
        ix.resize(ix.size() - 3);
        std::vector<V> perIndex;
        for (WORD i : ix) perIndex.push_back(i < mesh.size() ? mesh[i] : V{std::nanf(""), 0, 0, 1, 0, 0});
        d3dsoft::TriangleBatch once, copied;
        once.Add(ctx, layout, D3DPT_TRIANGLELIST, reinterpret_cast<const uint8_t*>(mesh.data()), DWORD(mesh.size()),
                 ix.data(), DWORD(ix.size()));
        copied.Add(ctx, layout, D3DPT_TRIANGLELIST, reinterpret_cast<const uint8_t*>(perIndex.data()),
                   DWORD(perIndex.size()), nullptr, DWORD(perIndex.size()));
        const auto &a = once.PendingTriangles(), &b = copied.PendingTriangles();
        ASSERT_TRUE(a.pieces.size() == 1 && a.pieces[0].indexed) << vp.x1;
        std::vector<d3dsoft::TriBounds> live;
        for (int t = 0; t < b.triCount; ++t)
            if (b.Bounds(t).y0 <= b.Bounds(t).y1) live.push_back(b.Bounds(t));
        ASSERT_EQ(a.triCount, int(live.size())) << vp.x1;
        for (int t = 0; t < a.triCount; ++t) {
            const d3dsoft::TriBounds p = a.Bounds(t), &q = live[t];
            ASSERT_TRUE(p.y0 == q.y0 && p.y1 == q.y1 && p.x0 == q.x0 && p.x1 == q.x1) << vp.x1 << " triangle " << t;
        }
        EXPECT_EQ(a.sum.live, b.sum.live);
        EXPECT_EQ(a.sum.yMin, b.sum.yMin);
        EXPECT_EQ(a.sum.yMax, b.sum.yMax);
        EXPECT_EQ(a.sum.pixels, b.sum.pixels);
        EXPECT_EQ(a.sum.heights, b.sum.heights);
        once.Drop(), copied.Drop();
    }
}

// Each run of slots notes exactly the least and greatest rows of its triangles' bounds (the
// bands pass over runs by them), where indexed lists copied once start and end inside a run,
// after a strip whose run is left half full: in viewports that fit the 16-bit lanes and in one
// too wide for them.
TEST(BatchIndexedLists, RunsOfSlotsNoteTheRowsOfTheirTriangles) {
    const struct {
        int x0, y0, x1, y1;
    } viewports[] = {{0, 0, 160, 120}, {7, 5, 131, 99}, {0, 0, 17000, 120}};
    const struct {
        int columns, rows;
    } meshes[] = {{5, 3}, {3, 1}, {41, 30}, {2, 2}};
    std::mt19937 rng(93);
    for (const auto& vp : viewports) {
        d3dsoft::DrawCtx ctx;
        ctx.vx0 = vp.x0, ctx.vy0 = vp.y0, ctx.vx1 = vp.x1, ctx.vy1 = vp.y1;
        d3dsoft::VertexLayout layout;
        ASSERT_TRUE(d3dsoft::ParseFvf(D3DFVF_TLVERTEX_NOTEX, layout));
        d3dsoft::TriangleBatch batch;
        const std::vector<V> strip = SmallMesh(rng, 4, 1, 160, 120);
        batch.Add(ctx, layout, D3DPT_TRIANGLESTRIP, reinterpret_cast<const uint8_t*>(strip.data()), DWORD(strip.size()),
                  nullptr, 9);
        std::vector<std::vector<V>> kept;  // the batch reads them until it is dropped
        for (const auto& m : meshes) {
            const std::vector<V>& mesh = kept.emplace_back(SmallMesh(rng, m.columns, m.rows, 160, 120));
            std::vector<WORD> ix = MeshIndices(rng, m.columns, m.rows, int(mesh.size()));
            ix.resize(ix.size() - 3);  // an odd count of triangles
            batch.Add(ctx, layout, D3DPT_TRIANGLELIST, reinterpret_cast<const uint8_t*>(mesh.data()), DWORD(mesh.size()),
                      ix.data(), DWORD(ix.size()));
        }
        const auto& p = batch.PendingTriangles();
        ASSERT_GT(p.pieces.size(), 4u) << vp.x1;
        for (const auto& piece : p.pieces) EXPECT_EQ(piece.indexed, piece.type == D3DPT_TRIANGLELIST) << vp.x1;
        for (int c = 0; c * p.CHUNK < p.triCount; ++c) {
            int y0 = std::numeric_limits<int>::max(), y1 = std::numeric_limits<int>::min();
            for (int t = c * p.CHUNK; t < std::min(p.triCount, (c + 1) * p.CHUNK); ++t)
                y0 = std::min(y0, p.Bounds(t).y0), y1 = std::max(y1, p.Bounds(t).y1);
            ASSERT_TRUE(p.chunks[size_t(c)].y0 == y0 && p.chunks[size_t(c)].y1 == y1) << vp.x1 << " run " << c;
        }
        batch.Drop();
    }
}

// Strips and fans, indexed or not, their vertices or indices now and then past the draw's,
// keep for every triangle slot the bounds, and for the batch the summary, that a list of the
// same triangles copied one by one gives; and each run of slots notes rows that hold its
// triangles' bounds, also where a draw's triangles start or end inside a run. In viewports at
// the target's corner and away from it, and in one too wide for the 16-bit lanes.
TEST(BatchIndexedLists, StripsAndFansBoundLikeTheirTrianglesInAList) {
    const struct {
        int x0, y0, x1, y1;
    } viewports[] = {{0, 0, 160, 120}, {7, 5, 131, 99}, {0, 0, 17000, 120}};
    const D3DPRIMITIVETYPE types[] = {D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN};
    const DWORD lengths[] = {39, 7, 130, 3, 64};  // triangles per draw
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(77);
    const std::vector<V> mesh = SmallMesh(rng, 41, 30, 160, 120);
    for (const auto& vp : viewports)
        for (D3DPRIMITIVETYPE type : types)
            for (bool indexed : {false, true}) {
                d3dsoft::DrawCtx ctx;
                ctx.vx0 = vp.x0, ctx.vy0 = vp.y0, ctx.vx1 = vp.x1, ctx.vy1 = vp.y1;
                d3dsoft::VertexLayout layout;
                ASSERT_TRUE(d3dsoft::ParseFvf(D3DFVF_TLVERTEX_NOTEX, layout));
                d3dsoft::TriangleBatch shared, list;
                std::vector<std::vector<V>> corners;  // kept alive: the list batch copies them
                for (DWORD n : lengths) {
                    // Vertices from a random place in the mesh; the draw holds a few too few of them.
                    const size_t first = rng() % (mesh.size() - n - 3);
                    const std::vector<V> vertices(mesh.begin() + first, mesh.begin() + first + n + 2);
                    const DWORD vertexCount = DWORD(vertices.size()) - (indexed ? 0 : rng() % 3);
                    std::vector<WORD> ix;
                    for (DWORD k = 0; k < n + 2; ++k) ix.push_back(WORD(rng() % 16 == 0 ? vertexCount + rng() % 4 : rng() % vertexCount));
                    auto vertexAt = [&](DWORD position) {
                        const DWORD i = indexed ? ix[position] : position;
                        return i < vertexCount ? vertices[i] : V{nan, nan, 0, 1, 0, 0};
                    };
                    std::vector<V>& tris = corners.emplace_back();
                    for (DWORD j = 0; j < n; ++j)
                        for (DWORD k : {type == D3DPT_TRIANGLEFAN ? DWORD{0} : j, j + 1, j + 2}) tris.push_back(vertexAt(k));
                    shared.Add(ctx, layout, type, reinterpret_cast<const uint8_t*>(vertices.data()), vertexCount,
                               indexed ? ix.data() : nullptr, n + 2);
                    list.Add(ctx, layout, D3DPT_TRIANGLELIST, reinterpret_cast<const uint8_t*>(tris.data()),
                             DWORD(tris.size()), nullptr, DWORD(tris.size()));
                }
                const auto &a = shared.PendingTriangles(), &b = list.PendingTriangles();
                const std::string what = std::to_string(vp.x1) + " type " + std::to_string(type) + (indexed ? " indexed" : "");
                ASSERT_EQ(a.triCount, b.triCount) << what;
                for (int t = 0; t < a.triCount; ++t) {
                    const d3dsoft::TriBounds p = a.Bounds(t), q = b.Bounds(t);
                    ASSERT_TRUE(p.y0 == q.y0 && p.y1 == q.y1 && p.x0 == q.x0 && p.x1 == q.x1) << what << " triangle " << t;
                    const auto& run = a.chunks[size_t(t / a.CHUNK)];
                    if (p.y0 <= p.y1) {
                        ASSERT_TRUE(run.y0 <= p.y0 && p.y1 <= run.y1) << what << " triangle " << t;
                    }
                }
                EXPECT_GT(a.sum.live, a.triCount / 4) << what;  // the draws are not all left out
                EXPECT_EQ(a.sum.live, b.sum.live) << what;
                EXPECT_EQ(a.sum.yMin, b.sum.yMin) << what;
                EXPECT_EQ(a.sum.yMax, b.sum.yMax) << what;
                EXPECT_EQ(a.sum.pixels, b.sum.pixels) << what;
                EXPECT_EQ(a.sum.heights, b.sum.heights) << what;
                shared.Drop(), list.Drop();
            }
}

}  // namespace
