// Setting a triangle up for a band's rows may take shortcuts the whole set-up does not (a
// bound of a few pixel centres tested centre by centre first, the covered ones kept for the
// few-pixel loop). Whatever it returns must draw what the whole set-up draws in those rows:
// the same spans, from the same planes and loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d/raster.h"
#include "tests/d3d/walk_spans.h"

namespace {

using namespace d3dsoft;

using d3dsoft_test::Span;
using d3dsoft_test::Walk;

// What a pixel loop reads of a prim besides its edges: the first difference, or empty.
std::string PlanesDiffer(const Prim& want, const Prim& got) {
    for (int k = 0; k < P_COUNT; ++k) {
        const Plane &a = want.plane[k], &b = got.plane[k];
        if (std::bit_cast<uint64_t>(a.v) != std::bit_cast<uint64_t>(b.v) ||
            std::bit_cast<uint64_t>(a.dx) != std::bit_cast<uint64_t>(b.dx) ||
            std::bit_cast<uint64_t>(a.dy) != std::bit_cast<uint64_t>(b.dy))
            return "plane " + std::to_string(k);
    }
    if (want.x0 != got.x0 || want.y0 != got.y0) return "plane origin";
    if (want.perspective != got.perspective || want.bilinear[0] != got.bilinear[0] ||
        want.bilinear[1] != got.bilinear[1] || want.flatDiffuse != got.flatDiffuse ||
        want.flatSpecular != got.flatSpecular || want.specularZero != got.specularZero || want.needZ != got.needZ ||
        want.texStages != got.texStages || want.constAlpha != got.constAlpha)
        return "flags";
    if (want.dst0[0] != got.dst0[0] || want.dst0[1] != got.dst0[1] || want.flatArgb != got.flatArgb)
        return "per-prim constants";
    if (want.shade != got.shade || want.rows != got.rows) return "loop";
    return {};
}

// A depth-tested perspective draw (the 3D loops' state) and a flat-coloured affine one
// without depth (the lean set-up's), both culling nothing, on a small target whose sides
// the triangles cross.
std::vector<DrawCtx> Contexts() {
    DrawCtx depth;
    depth.vx0 = 0, depth.vy0 = 0, depth.vx1 = 40, depth.vy1 = 30;
    depth.targetFormat = PixelFormat::X8R8G8B8;
    depth.cullMode = D3DCULL_NONE;
    depth.stageCount = 1;
    StageCfg& s = depth.stage[0];
    s.colorOp = D3DTOP_MODULATE, s.carg1 = D3DTA_TEXTURE, s.carg2 = D3DTA_DIFFUSE;
    s.hasTexture = s.usesTexture = true;
    s.magFilter = D3DTFG_LINEAR, s.minFilter = D3DTFN_LINEAR;
    s.tex.width = 64, s.tex.height = 64, s.tex.format = PixelFormat::X8R8G8B8;
    depth.zTest = depth.zWrite = true;
    depth.zFormat = PixelFormat::Z16;
    static uint8_t zbits[2];
    depth.zbits = zbits;  // only tested for null
    depth.targetPitch = 4 * 40, depth.zPitch = 2 * 40, s.tex.pitch = 4 * 64;  // what the pick checks
    DrawCtx flat = depth;
    flat.zTest = flat.zWrite = false, flat.zbits = nullptr;
    flat.perspective = false;
    flat.vx0 = 3, flat.vy0 = 2;  // a viewport off the target's corner
    return {depth, flat};
}

// Triangles of a few pixels where a shortcut could go wrong. Coordinates are drawn near
// (ox, oy); pixel centres lie at whole coordinates.
enum Shape { SUBPIXEL, ON_CENTRES, ON_HALVES, SLIVER, AXIS_EDGES, FEW_PIXELS, LARGE_CORNER, SHAPES };
const char* const kShapeNames[SHAPES] = {"sub-pixel",          "corners on centres", "corners on half pixels",
                                         "sliver",             "axis-aligned edges", "a few pixels",
                                         "corner of a large one"};

void MakeShape(Shape shape, std::mt19937& rng, float ox, float oy, Vtx (&v)[3]) {
    std::uniform_real_distribution<float> unit(0, 1);
    auto at = [&](Vtx& w, float x, float y) { w.x = ox + x, w.y = oy + y; };
    switch (shape) {
        case SUBPIXEL:
            for (Vtx& w : v) at(w, 1.5f * unit(rng), 1.5f * unit(rng));
            break;
        case ON_CENTRES:  // edges through centres: the fill rule decides
            for (Vtx& w : v) {
                w.x = std::round(ox) + std::floor(4 * unit(rng));
                w.y = std::round(oy) + std::floor(4 * unit(rng));
            }
            break;
        case ON_HALVES:  // corners on pixel sides and centres, some a 1/256 step off
            for (Vtx& w : v) {
                const float step = rng() % 3 == 0 ? (rng() % 2 ? 1.0f : -1.0f) / 256 : 0;
                w.x = std::round(ox) + std::floor(8 * unit(rng)) / 2 + step;
                w.y = std::round(oy) + std::floor(8 * unit(rng)) / 2;
            }
            break;
        case SLIVER: {  // long and thin, passing between centres or just touching them
            const float len = 1 + 3 * unit(rng), width = rng() % 2 ? 0.2f * unit(rng) : 1.0f / 64 + 0.01f * unit(rng);
            if (rng() % 2) {
                at(v[0], 0, 0), at(v[1], len, width * (rng() % 3)), at(v[2], len, width * 3);
            } else {
                at(v[0], 0, 0), at(v[1], width * (rng() % 3), len), at(v[2], width * 3, len);
            }
            break;
        }
        case AXIS_EDGES: {  // a quad's half: a horizontal and a vertical edge
            const float w = 0.5f + 3 * unit(rng), h = 0.5f + 3 * unit(rng);
            at(v[0], 0, 0), at(v[1], w, 0), at(v[2], rng() % 2 ? 0 : w, h);
            break;
        }
        case LARGE_CORNER:  // tens of pixels wide, a few of them in the band or the viewport
            at(v[0], 0, 0), at(v[1], -20 - 40 * unit(rng), 1.5f * unit(rng));
            at(v[2], 1.5f * unit(rng), -20 - 40 * unit(rng));
            break;
        default:
            for (Vtx& w : v) at(w, 4.5f * unit(rng), 4.5f * unit(rng));
            break;
    }
    for (Vtx& w : v) {
        w.z = unit(rng), w.rhw = 0.5f + unit(rng);
        w.diffuse = rng(), w.specular = 0xFF000000u;
        w.u[0] = unit(rng), w.v[0] = unit(rng), w.u[1] = w.v[1] = 0;
    }
    if (rng() % 2) std::swap(v[1], v[2]);  // both windings
}

// The spans of the covered centres a band's set-up kept in the prim (Prim::fewCovered).
std::vector<Span> KeptSpans(const Prim& p) {
    std::vector<Span> out;
    const int cols = p.xMax - p.xMin + 1;
    for (int r = 0; r < p.fewRows; ++r)
        for (int k = 0; k < cols; ++k) {
            if (!(p.fewCovered >> (r * cols + k) & 1)) continue;
            const int y = p.fewRow + r, x = p.xMin + k;
            if (!out.empty() && out.back().y == y && out.back().x1 == x)
                ++out.back().x1;
            else
                out.push_back({y, x, x + 1});
        }
    return out;
}

TEST(TriangleSetupRows, DrawsWhatTheWholeSetUpDraws) {
    const std::vector<DrawCtx> contexts = Contexts();
    std::mt19937 rng(29);
    int rejected[SHAPES] = {}, drawn[SHAPES] = {}, kept = 0, later = 0;
    for (size_t ci = 0; ci < contexts.size(); ++ci) {
        const DrawCtx& ctx = contexts[ci];
        PickMemo whole, rows;
        for (int round = 0; round < 12000; ++round) {
            const Shape shape = static_cast<Shape>(round % SHAPES);
            // Mostly inside, some across the target's sides.
            std::uniform_real_distribution<float> x(ctx.vx0 - 5.0f, ctx.vx1 + 1.0f), y(ctx.vy0 - 5.0f, ctx.vy1 + 1.0f);
            Vtx v[3];
            MakeShape(shape, rng, x(rng), y(rng), v);
            if (ci == 1)  // the lean set-up's triangles: one colour, one rhw
                for (Vtx& w : v) w.diffuse = v[0].diffuse, w.rhw = v[0].rhw;
            Prim full, band;
            const bool any = SetupTriangle(ctx, v[0], v[1], v[2], full, whole);
            // A band of one to five rows, or the whole target.
            int ya = ctx.vy0, yb = ctx.vy1 - 1;
            if (round % 5 != 0) {
                ya = std::uniform_int_distribution<int>(ctx.vy0, ctx.vy1 - 1)(rng);
                yb = std::min(ctx.vy1 - 1, ya + static_cast<int>(rng() % 5));
            }
            const std::vector<Span> want = any ? Walk(ctx, full, ya, yb) : std::vector<Span>{};
            std::ostringstream where;
            where << kShapeNames[shape] << ", context " << ci << ", round " << round << ", rows " << ya << ".." << yb;
            if (!SetupTriangleRows(ctx, v[0], v[1], v[2], band, rows, ya, yb)) {
                ASSERT_TRUE(want.empty()) << where.str();
                rejected[shape] += any;
                continue;
            }
            ASSERT_TRUE(any) << where.str();
            if (band.edgesLater) {
                // Left for its loop to make: the edges the whole set-up made, every row's
                // covered centres kept.
                ASSERT_EQ(band.edgeCount, 0) << where.str();
                ASSERT_NE(band.fewRows, 0) << where.str();
                ASSERT_EQ(band.fewRow, band.yMin) << where.str();
                ASSERT_EQ(band.fewRows, band.yMax - band.yMin + 1) << where.str();
                MakeLaterEdges(band);
                ASSERT_FALSE(band.edgesLater);
                ASSERT_EQ(band.edgeCount, full.edgeCount) << where.str();
                for (int i = 0; i < full.edgeCount; ++i) {
                    const EdgeStep &a = full.edge[i], &b = band.edge[i];
                    ASSERT_TRUE(a.q == b.q && a.r == b.r && a.dq == b.dq && a.dr == b.dr && a.P == b.P &&
                                a.lower == b.lower)
                        << "edge " << i << " (" << where.str() << ")";
                }
                ++later;
            }
            ASSERT_EQ(Walk(ctx, band, ya, yb), want) << where.str();
            if (band.fewRows != 0) {  // the covered centres it kept are the walk's spans, run for run
                ASSERT_EQ(KeptSpans(band), want) << where.str();
                ++kept;
            }
            const std::string diff = PlanesDiffer(full, band);
            ASSERT_TRUE(diff.empty()) << diff << " (" << where.str() << ")";
            drawn[shape] += !want.empty();
        }
    }
    if (Avx2Loops()) {
        EXPECT_GT(kept, 1000);
        EXPECT_GT(later, 500);  // the depth-tested context's loop makes its edges itself
    }
    // Every shape reaches both outcomes.
    for (int s = 0; s < SHAPES; ++s) {
        EXPECT_GT(rejected[s], 50) << kShapeNames[s];
        EXPECT_GT(drawn[s], 50) << kShapeNames[s];
    }
}

}  // namespace
