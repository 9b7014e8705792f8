// Near clipping over every out mask, the level-of-detail walk and part emission.
#include <gtest/gtest.h>

#include <cmath>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "render3d/camera.h"
#include "render3d/container_writer.h"
#include "render3d/mesh.h"
#include "render3d/mesh_layout.h"
#include "tests/render3d/recording_device.h"

namespace {

struct MeshTest : ::testing::Test {
    RecordingDevice dev;
    IDirect3DDevice7* saved = nullptr;
    Obj3dRecord rec{};
    void SetUp() override {
        saved = g_device;
        // The recording device is in place before the state blocks and batches are set up, so
        // their device calls go to it.
        g_device = &dev;
        ASSERT_TRUE(StateBlockDefaults());
        ASSERT_TRUE(Batch3dInit());
        g_lodFocalMul = g_screenFocalMul = 1;
        Cam3dDefaults(&g_camera, 512, 512);
        Empty();
        g_meshScale = g_meshInvScale = 1;
        g_meshCameraPose = At(0);
        Mesh3dClearObjectSlots();
    }
    void TearDown() override {
        Empty();
        // The record is released while the recording device is still current. The old device must
        // then come back, because dev is a member and dies with the fixture.
        Obj3dFree(&rec);
        g_device = saved;
    }
    // Only the counts are reset. Old vertices and indices stay in the buffers, so a check may read
    // no further than the current counts.
    static void Empty() {
        for (Batch3d* b : {&g_batchLines, &g_batchTris}) b->vertexCount = b->indexCount = 0;
    }
    // A vertex whose u, v repeat its x, y, so interpolation can be checked on every float.
    static CamTriVertex V(float x, float y, float z) { return CamTriVertex{x, y, z, {0, 0, -1}, x, y, {z, 0}}; }
    static Xform At(float z) { return Xform{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, z}}; }
};

// One triangle over the first three vertices, padded with unreferenced ones. The padding is
// emitted too, so the batch's vertex count tells which part was drawn. verts must be at least 3,
// or the triangle would name a vertex that does not exist.
ContainerMesh Tri(int verts = 3) {
    ContainerMesh m;
    m.positions = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0};
    m.positions.resize(3 * verts, 0.25f);
    m.normals.assign(3 * verts, 0);
    m.texCoords.assign(2 * verts, 0.5f);
    m.triangles = {0, 1, 2};
    return m;
}

}  // namespace

TEST_F(MeshTest, ClipNearOverEveryOutMask) {
    const float t = g_camera.nearZ * 1.0001f;
    const float xy[3][2] = {{-0.1f, -0.1f}, {0.1f, -0.1f}, {0, 0.1f}};
    // Bit k of the mask puts vertex k at z = 0, before the near plane; the others stand at z = 1.
    // The eight masks cover every in and out combination.
    for (int mask = 0; mask < 8; ++mask) {
        Empty();
        for (int k = 0; k < 3; ++k) {
            g_batchTris.camTris()[k] = V(xy[k][0], xy[k][1], (mask >> k) & 1 ? 0.0f : 1.0f);
            g_batchTris.indices[k] = uint16_t(k);
        }
        g_batchTris.vertexCount = g_batchTris.indexCount = 3;
        ASSERT_TRUE(Mesh3dClipNear(&g_batchTris, 0));
        const int outs = __builtin_popcount(unsigned(mask));
        // One vertex out leaves a quad, which takes two triangles or 6 indices; two out leave a
        // single triangle. Both cut two edges and append two vertices, 3 + 2 = 5, while the
        // originals stay in the batch. With none or three out no vertex is added.
        const int wantIndices = outs == 1 ? 6 : 3, wantVerts = outs == 0 || outs == 3 ? 3 : 5;
        EXPECT_EQ(g_batchTris.indexCount, wantIndices) << mask;
        EXPECT_EQ(g_batchTris.vertexCount, wantVerts) << mask;
        const uint16_t* idx = g_batchTris.indices;
        if (outs == 3) {
            // A triangle wholly outside keeps its three index places but names one vertex three
            // times, so it covers no area. The loop below is skipped because that vertex still
            // lies at z = 0 and would fail the depth check.
            EXPECT_TRUE(idx[0] == idx[1] && idx[1] == idx[2]) << mask;
            continue;
        }
        for (int i = 0; i < g_batchTris.indexCount; ++i) {
            const CamTriVertex& v = g_batchTris.camTris()[idx[i]];
            EXPECT_GE(v.z, t * 0.99999f) << mask;
            EXPECT_FLOAT_EQ(v.u, v.x) << mask;  // every float interpolated alike
            EXPECT_FLOAT_EQ(v.v, v.y) << mask;
        }
    }
    // The exact lists of one case of each kind: vertex 0 alone out, vertices 0 and 1 out.
    const struct {
        int mask;
        std::vector<uint16_t> indices;
    } exact[] = {{1, {1, 3, 4, 2, 1, 4}}, {3, {2, 3, 4}}};
    // Vertices 3 and 4 are the two appended on the cut edges. In the first list the two triangles
    // share the edge 1-4 and together cover the quad that is left; in the second, vertex 2 is the
    // one original still used.
    for (const auto& e : exact) {
        Empty();
        for (int k = 0; k < 3; ++k) {
            g_batchTris.camTris()[k] = V(xy[k][0], xy[k][1], (e.mask >> k) & 1 ? 0.0f : 1.0f);
            g_batchTris.indices[k] = uint16_t(k);
        }
        g_batchTris.vertexCount = g_batchTris.indexCount = 3;
        Mesh3dClipNear(&g_batchTris, 0);
        EXPECT_EQ(std::vector<uint16_t>(g_batchTris.indices, g_batchTris.indices + g_batchTris.indexCount), e.indices);
    }

    // No room for the new vertices: the triangle is dropped, nothing is written past the batch.
    Empty();
    // One free place is left where the cut needs two. The triangle uses the last three vertices,
    // with its first one out.
    g_batchTris.vertexCount = g_batchTris.vertexCapacity - 1;
    const uint16_t base = uint16_t(g_batchTris.vertexCount - 3);
    for (int k = 0; k < 3; ++k) {
        g_batchTris.camTris()[base + k] = V(xy[k][0], xy[k][1], k == 0 ? 0.0f : 1.0f);
        g_batchTris.indices[k] = uint16_t(base + k);
    }
    g_batchTris.indexCount = 3;
    Mesh3dClipNear(&g_batchTris, 0);
    // The count must not move even by one: the room is needed for both new vertices together. The
    // triangle is then collapsed onto its first index, so the index count stays 3.
    EXPECT_EQ(g_batchTris.vertexCount, g_batchTris.vertexCapacity - 1);
    EXPECT_EQ(g_batchTris.indexCount, 3);
    EXPECT_TRUE(g_batchTris.indices[1] == base && g_batchTris.indices[2] == base);
}

TEST_F(MeshTest, ClipNearKeepsTheInsideEndOfLines) {
    CamLineVertex* v = g_batchLines.camLines();
    v[0] = {0, 0, 1, 10, 0, 0};
    v[1] = {0, 0, 0, 20, 0, 0};
    v[2] = {0.1f, 0, 0, 30, 0, 0};
    const uint16_t idx[6] = {0, 1, 1, 0, 1, 2};  // in-out, out-in, out-out
    std::memcpy(g_batchLines.indices, idx, sizeof idx);
    g_batchLines.vertexCount = 3;
    g_batchLines.indexCount = 6;
    // Each cut segment gets its own new vertex, 3 and 4, because vertex 1 is shared and may not be
    // moved. The inside end is written first, so the segment given as 1, 0 comes out as 0, 4. The
    // segment with both ends out is collapsed to one index.
    Mesh3dClipNear(&g_batchLines, 0);
    const uint16_t* e = g_batchLines.indices;
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(e[1], 3);
    EXPECT_EQ(e[2], 0);
    EXPECT_EQ(e[3], 4);
    EXPECT_EQ(e[4], e[5]);
    EXPECT_FLOAT_EQ(v[3].z, g_camera.nearZ * 1.0001f);
    // Red runs from 20 at z = 0 to 10 at z = 1, so at depth z it must be 20 - 10z.
    EXPECT_NEAR(v[3].red, 20 - 10 * v[3].z, 1e-3f);
}

TEST_F(MeshTest, LevelOfDetailEdgesChildrenAndOverflow) {
    // lodFocal 1000, radius 1 at z 10: A = 1000.
    auto object = [](float minRatio, float detailRatio, float coarseRatio, bool child) {
        ContainerFile f;
        // The root is reserved before anything else so that it sits at offset 0, the node
        // Mesh3dDrawNode is asked for. Its contents are written only after the parts are added,
        // since it stores their offsets.
        const uint32_t root = ContainerReserve(&f.image, MeshNode::kSize);
        ContainerNode n;
        n.minRatio = minRatio;
        n.detailRatio = detailRatio;
        n.coarseRatio = coarseRatio;
        n.finePart = ContainerAddPart(&f.image, Tri(4));
        n.coarsePart = ContainerAddPart(&f.image, Tri(5));
        ContainerPutNode(&f.image, root, n);
        if (child) {
            const uint32_t c = ContainerReserve(&f.image, MeshNode::kSize);
            ContainerNode cn;
            cn.finePart = ContainerAddPart(&f.image, Tri(3));
            ContainerPutNode(&f.image, c, cn);
            // A child transform is 12 floats, nine of rotation and three of translation, hence 48
            // bytes.
            const uint32_t xf = ContainerReserve(&f.image, 48);
            const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
            ContainerPutFloats(&f.image, xf, identity, 12);
            ContainerPutChildren(&f.image, root, c, 1, xf);
        }
        return ContainerBuild(f);
    };
    // Each ratio is multiplied by z = 10 and compared with A = 1000. A minRatio of 100 gives 1000,
    // which is equal and draws nothing; 99.9 gives 999 and passes. A detailRatio of 200 gives
    // 2000, above A, so the coarse part is chosen; its own ratio of 50 gives 500 and draws, while
    // 150 gives 1500 and does not. The vertex counts 4, 5 and 3 stand for the fine part, the
    // coarse part and the child.
    const struct {
        const char* name;
        float minRatio, detailRatio, coarseRatio;
        bool child;
        int vertices;
    } rows[] = {
        {"A equal to z x minRatio draws nothing", 100, 0, 0, false, 0},
        {"just above it draws the fine part", 99.9f, 0, 0, false, 4},
        {"below the detail ratio: the coarse part", 0, 200, 50, false, 5},
        {"below the coarse ratio too: nothing", 0, 200, 150, false, 0},
        {"children win over the fine part", 0, 0, 0, true, 3},
    };
    for (const auto& r : rows) {
        Empty();
        const std::vector<uint8_t> bytes = object(r.minRatio, r.detailRatio, r.coarseRatio, r.child);
        ASSERT_TRUE(Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &rec)) << r.name;
        // A node rejected by its size still returns true, so the vertex count is what tells the
        // rows apart.
        ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(10), MESH_LEVEL_TEST)) << r.name;
        EXPECT_EQ(g_batchTris.vertexCount, r.vertices) << r.name;
    }

    // The armed "ObjectSpace" slot takes the node and its world transform.
    g_meshArmedSlot = 3;
    Empty();
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(10), MESH_LEVEL_TEST));
    // Slots are numbered from 1 and 0 means none armed, so arming 3 fills entry 2. The slot is
    // used up by the root: node 0 is stored, not the child that is drawn in its place.
    EXPECT_EQ(g_meshArmedSlot, 0);
    EXPECT_EQ(g_meshObjectSlots[2].node, 0);
    EXPECT_EQ(g_meshObjectSlots[2].world.t[2], 10);

    // A group larger than an empty batch is dropped; behind the camera nothing is drawn.
    ContainerFile big = ContainerMeshObject(Tri(2000), 1);
    std::vector<uint8_t> bytes = ContainerBuild(big);
    ASSERT_TRUE(Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &rec));
    Empty();
    // Emptying the batch cannot make room for 2000 vertices, so the group is left out and the call
    // still succeeds.
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(10), MESH_LEVEL_TEST));
    EXPECT_EQ(g_batchTris.vertexCount, 0);
    bytes = ContainerBuild(ContainerMeshObject(Tri(3), 1));
    ASSERT_TRUE(Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &rec));
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(-10), MESH_LEVEL_TEST));
    EXPECT_EQ(g_batchTris.vertexCount, 0);
    // Crossing the near plane: clipped in place, every drawn vertex at or beyond near.
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, Xform{{{1, 0, 0, 0, 0, 1, 0, 1, 0}}, {0, 0, 0.2f}}, MESH_LEVEL_TEST));
    // The matrix swaps y and z, so the triangle's y values -0.5, -0.5 and 0.5 become depths -0.3,
    // -0.3 and 0.7: two vertices out, one in. The count is asserted first because the loop would
    // pass on an empty list. It goes through the indices because the uncut vertices remain in the
    // batch.
    ASSERT_GT(g_batchTris.indexCount, 0);
    for (int i = 0; i < g_batchTris.indexCount; ++i)
        EXPECT_GE(g_batchTris.camTris()[g_batchTris.indices[i]].z, g_camera.nearZ) << i;
}

// A turned, scaled part of triangles and quads in two groups, some of it before the near
// plane: the camera-space bytes and indices it emits match what the plain per-vertex
// transform gave, bit for bit.
TEST_F(MeshTest, EmittedVerticesAndIndicesStayTheSame) {
    std::vector<ContainerMesh> groups;
    uint32_t seed = 99;
    auto next = [&] {
        // Unsigned arithmetic wraps the same way everywhere. The top 24 bits fit a float exactly,
        // so the result lies in [-0.5, 0.5) without rounding and the input is the same on each
        // run.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24) - 0.5f;
    };
    for (int g = 0; g < 2; ++g) {
        ContainerMesh m;
        for (int i = 0; i < 40; ++i) {
            // Braced lists evaluate their elements from left to right, which fixes the order of
            // the draws. As arguments of an ordinary call they could be drawn in another order and
            // change the hash.
            m.positions.insert(m.positions.end(), {4 * next(), 4 * next(), 4 * next()});
            m.normals.insert(m.normals.end(), {next(), next(), next()});
            m.texCoords.insert(m.texCoords.end(), {next(), next()});
        }
        for (int i = 0; i + 2 < 40; i += 3)
            m.triangles.insert(m.triangles.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
        for (int i = 0; i + 3 < 40; i += 2)
            m.quads.insert(m.quads.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2), uint16_t(i + 3)});
        groups.push_back(std::move(m));
    }
    ContainerFile f;
    const uint32_t root = ContainerReserve(&f.image, MeshNode::kSize);
    ContainerNode node;
    node.radius = 4;
    node.finePart = ContainerAddPartGroups(&f.image, groups);
    ContainerPutNode(&f.image, root, node);
    const std::vector<uint8_t> bytes = ContainerBuild(f);
    ASSERT_TRUE(Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &rec));
    g_meshScale = 1.5f, g_meshInvScale = 1 / 1.5f;
    g_meshUScale = 2, g_meshVScale = 0.5f, g_meshUOffset = 0.25f, g_meshVOffset = -1;
    const Xform pose = {{{0.9f, 0.3f, -0.3f, -0.3f, 1.2f, 0.2f, 0.4f, -0.1f, 1.1f}}, {0.5f, -0.25f, 1.5f}};
    ASSERT_TRUE(Mesh3dEmitPart(&rec, uint32_t(node.finePart), pose, FALSE));
    // SetUp does not touch the texture scales and offsets, so they are put back here for the tests
    // that follow. g_meshScale and its inverse are set anew by SetUp.
    g_meshUScale = g_meshVScale = 1, g_meshUOffset = g_meshVOffset = 0;
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* p, size_t n) {
        // The bytes are folded in one at a time, xor before multiply, so a change in order counts
        // as well as a change in value.
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    mix(g_batchTris.vertices, sizeof(CamTriVertex) * g_batchTris.vertexCount);
    mix(g_batchTris.indices, 2 * size_t(g_batchTris.indexCount));
    // The two groups hold 2 x 40 = 80 vertices, and more than that can only come from clipping.
    // This makes sure the hash covers cut triangles too.
    EXPECT_GT(g_batchTris.vertexCount, 80);  // the near plane cut some triangles
    // The value depends on exact float rounding, so regrouping the arithmetic of the transform can
    // change it even when the picture looks the same.
    EXPECT_EQ(h, 4716673843735505384ull);
}
