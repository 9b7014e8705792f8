// Curve and patch tessellation: the split and emit decisions, grid sizes and spans, and
// flat and hidden surfaces through the patch renderer.
#include <gtest/gtest.h>

#include <cmath>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/camera.h"
#include "render3d/container_writer.h"
#include "render3d/mesh.h"
#include "render3d/mesh_layout.h"
#include "render3d/tessellate.h"
#include "tests/render3d/recording_device.h"

namespace {

struct TessellateTest : ::testing::Test {
    RecordingDevice dev;
    IDirect3DDevice7* saved = nullptr;
    Obj3dRecord rec{};
    void SetUp() override {
        saved = g_device;
        g_device = &dev;
        ASSERT_TRUE(StateBlockDefaults());
        ASSERT_TRUE(Batch3dInit());
        g_lodFocalMul = g_screenFocalMul = 1;
        Cam3dDefaults(&g_camera, 512, 512);
        g_camera.farZ = 10000;
        Cam3dSetup(&g_camera);
        g_meshScale = g_meshInvScale = 1;
        g_meshDistanceFloor = 0;
        g_gridOverhang = 0;
        // The start-up split limits, whatever an earlier bracket's settings left.
        Bracket3dEndSettings& end = g_bracket3dScene.end;
        end.splitRatio = 4, end.depthLimit = 10, end.pieceLimit = 1000, end.triangleTest = 0;
        Empty();
    }
    void TearDown() override {
        Empty();
        Obj3dFree(&rec);
        g_device = saved;
        g_gridOverhang = g_gridOverhangKept;
    }
    static void Empty() {
        for (Batch3d* b : {&g_batchLines, &g_batchTris}) b->vertexCount = b->indexCount = 0;
    }
    // One flat square patch of side 100 in the plane z = 0, as a patch-set object.
    void LoadFlatPatch() {
        ContainerFile f;
        const uint32_t root = ContainerReserve(&f.image, MeshNode::kSize);
        const uint32_t set = ContainerReserve(&f.image, PatchSet::kSize);
        const uint32_t p = ContainerReserve(&f.image, PatchSet::kRecordSize);
        ContainerPutF32(&f.image, p + 4 * (12 + 2), 100);  // x: row 3 (v^0): 100 u - 50
        ContainerPutF32(&f.image, p + 4 * (12 + 3), -50);
        ContainerPutF32(&f.image, p + 64 + 4 * (8 + 3), 100);  // y: row 2 (v^1): 100, row 3: -50
        ContainerPutF32(&f.image, p + 64 + 4 * (12 + 3), -50);
        ContainerPutF32(&f.image, p + 0xD8, 71);
        ContainerPutF32(&f.image, p + 0xDC, 1);
        ContainerPutF32(&f.image, p + 0xE0, 1);
        ContainerPutU32(&f.image, set + PatchSet::kCount, 1);
        ContainerPutRef(&f.image, set + PatchSet::kPatches, p);
        ContainerPutF32(&f.image, set + PatchSet::kRadius, 71);
        ContainerNode node;
        node.radius = 71;
        node.patchSet = set;
        node.fineRatio = 0;
        ContainerPutNode(&f.image, root, node);
        const std::vector<uint8_t> bytes = ContainerBuild(f);
        ASSERT_TRUE(Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &rec));
    }
    static Xform At(float z) { return Xform{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, z}}; }
};

}  // namespace

TEST_F(TessellateTest, SplitAndEmitDecisions) {
    const Tess3dLimits L{4, 10, 1000};
    struct Row {
        float R, z;
        int detail, depth, pieces;
        float curvatureSpan;
        BOOL landscape;
        int want;
        const char* why;
    } rows[] = {
        {10, 1000, 2, 0, 1, 1, FALSE, TESS_EMIT, "15 R < z: far enough"},
        {10, 20, 2, 0, 1, 1, FALSE, TESS_SPLIT, "4 R > z: large on screen"},
        {10, 20, 0, 0, 1, 1, FALSE, TESS_EMIT, "detail 0"},
        {10, 100, 3, 0, 1, 0, FALSE, TESS_SPLIT, "detail 3 always splits"},
        {10, 20, 2, 11, 1, 1, FALSE, TESS_EMIT, "past the depth limit"},
        {10, 20, 2, 4, 1001, 1, FALSE, TESS_EMIT, "past the piece limit, deeper than 3"},
        {10, 20, 2, 3, 1001, 1, FALSE, TESS_SPLIT, "the piece limit waits for depth 4"},
        {10, 100, 2, 0, 1, 1e6f, FALSE, TESS_SPLIT, "curved"},
        {10, 100, 2, 0, 1, 1e-6f, FALSE, TESS_EMIT, "flat"},
        {10, 20, 2, 16, 1, 1, TRUE, TESS_SPLIT, "landscape depth 16 still splits"},
        {10, 20, 2, 17, 1, 1, TRUE, TESS_EMIT, "landscape past depth 16"},
        {10, 20, 2, 4, 4001, 1, TRUE, TESS_EMIT, "landscape piece limit"},
        {10, 0, 2, 0, 1, 1, FALSE, TESS_DROP, "at the camera plane"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Tess3dDecide(r.R, r.z, r.detail, r.depth, r.pieces, r.curvatureSpan, r.landscape, L), r.want)
            << r.why;
}

TEST_F(TessellateTest, GridCellsAndSpans) {
    EXPECT_EQ(Tess3dGridCells(0.01f, 1, 1), 1);    // tiny on screen: one cell
    EXPECT_EQ(Tess3dGridCells(100, 1, 1), 10);     // sqrt(p s) x density
    EXPECT_EQ(Tess3dGridCells(100, 0.25f, 2), 10);
    EXPECT_EQ(Tess3dGridCells(1e6f, 1, 1), 16);    // capped
    EXPECT_EQ(Tess3dGridCells(-5, 1, 1), 1);
    EXPECT_EQ(Tess3dLandscapeCells(0), 2);
    EXPECT_EQ(Tess3dLandscapeCells(10), 4);         // index 3
    EXPECT_EQ(Tess3dLandscapeCells(1e9f), 16);      // past the table: the last entry
    float first, step;
    g_gridOverhang = 0;  // blending: pieces meet exactly
    Tess3dGridSpan(50, 0.25f, 0.5f, 4, &first, &step);
    EXPECT_FLOAT_EQ(first, 0.25f);
    EXPECT_FLOAT_EQ(step, 0.125f);
    g_gridOverhang = 3.5f;  // o = 3.5 / max(p, 5) + 1
    Tess3dGridSpan(1, 0, 1, 2, &first, &step);
    EXPECT_FLOAT_EQ(first, -0.35f);
    EXPECT_FLOAT_EQ(step, 0.85f);
}

TEST_F(TessellateTest, AFlatPatchGivesWholeGridsWithOneNormal) {
    LoadFlatPatch();
    const int32_t before = g_tess3dPieces;
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(300), MESH_LEVEL_TEST));
    const int pieces = g_tess3dPieces - before;
    ASSERT_GE(pieces, 1);
    const Batch3d& b = g_batchTris;
    ASSERT_GT(b.vertexCount, 0);
    const CamTriVertex* v = b.camTris();
    for (int i = 0; i < b.vertexCount; ++i) {
        EXPECT_NEAR(std::fabs(v[i].a[2]), 1, 1e-4f) << i;
        EXPECT_EQ(v[i].a[2], v[0].a[2]) << i;
        EXPECT_NEAR(v[i].z, 300, 1e-3f);
    }
    if (pieces == 1) {
        const int n = int(std::lround(std::sqrt(double(b.vertexCount)))) - 1;
        EXPECT_EQ((n + 1) * (n + 1), b.vertexCount);
        EXPECT_EQ(b.indexCount, 6 * n * n);  // 2 n^2 triangles
    }
}

TEST_F(TessellateTest, ASurfaceBehindTheCameraGivesNothing) {
    LoadFlatPatch();
    const int32_t before = g_tess3dPieces;
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(-300), MESH_LEVEL_TEST));
    ASSERT_TRUE(Mesh3dRenderPatches(&rec, uint32_t(Obj3dRef(&rec, MeshNode::kPatchSet)), At(-300), MESH_LEVEL_TEST));
    EXPECT_EQ(g_tess3dPieces, before);
    EXPECT_EQ(g_batchTris.vertexCount, 0);
}

TEST_F(TessellateTest, ANearSurfaceSplitsIntoMorePieces) {
    LoadFlatPatch();
    int32_t before = g_tess3dPieces;
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(2000), MESH_LEVEL_TEST));
    const int far = g_tess3dPieces - before;
    Empty();
    before = g_tess3dPieces;
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(60), MESH_LEVEL_TEST));
    const int near = g_tess3dPieces - before;
    EXPECT_EQ(far, 1);
    EXPECT_GT(near, 4);
    EXPECT_LE(near, 4 * 1000 + 1);
}
