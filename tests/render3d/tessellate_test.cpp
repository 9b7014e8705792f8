// Curve and patch tessellation: the split and emit decisions, grid sizes and spans, and
// flat and hidden surfaces through the patch renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/camera.h"
#include "render3d/container_writer.h"
#include "render3d/mesh.h"
#include "render3d/mesh_layout.h"
#include "render3d/tessellate.h"
#include "platform/d3d/pool.h"
#include "tests/render3d/recording_device.h"

namespace {

// Builds small patch and curve objects in memory, draws them through the mesh code with a
// recording device in place of the real one, and checks the vertices gathered in g_batchTris.
// SetUp fixes the camera, scales and split limits, which are globals, so that piece counts depend
// on distance and shape alone. A test loads one surface into rec, draws it at a chosen pose and
// compares g_tess3dPieces before and after. The first two tests skip the drawing and call the
// decision and grid functions directly with numbers.
struct TessellateTest : ::testing::Test {
    RecordingDevice dev;
    IDirect3DDevice7* saved = nullptr;
    Obj3dRecord rec{};
    void SetUp() override {
        saved = g_device;
        // The device is swapped before the state blocks and batches are set up, so that anything
        // they send through g_device reaches dev.
        g_device = &dev;
        ASSERT_TRUE(StateBlockDefaults());
        ASSERT_TRUE(Batch3dInit());
        // With multipliers and scales of 1, the sizes and distances in the tests can be compared
        // as plain world units.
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
    // Pending batches are dropped while the recording device is still in place, and the overhang
    // returns to its kept value, since several tests change that global.
    void TearDown() override {
        Empty();
        Obj3dFree(&rec);
        g_device = saved;
        g_gridOverhang = g_gridOverhangKept;
    }
    // Zeroing the counts discards what is waiting in the line and triangle batches without drawing
    // it, so the next count starts from 0.
    static void Empty() {
        for (Batch3d* b : {&g_batchLines, &g_batchTris}) b->vertexCount = b->indexCount = 0;
    }
    // One flat square patch of side 100 in the plane z = 0, as a patch-set object.
    void LoadFlatPatch() {
        ContainerFile f;
        const uint32_t root = ContainerReserve(&f.image, MeshNode::kSize);
        const uint32_t set = ContainerReserve(&f.image, PatchSet::kSize);
        const uint32_t p = ContainerReserve(&f.image, PatchSet::kRecordSize);
        // A coordinate takes 16 floats (64 bytes), with x at p, y at p + 64 and z at p + 128. Rows
        // go down in powers of v and columns in powers of u, both from the cube to the constant.
        // Element 12 + 2 is thus row 3, column 2: v^0 u^1, at byte 56. The z block is not written,
        // which leaves the patch in the plane z = 0.
        ContainerPutF32(&f.image, p + 4 * (12 + 2), 100);  // x: row 3 (v^0): 100 u - 50
        ContainerPutF32(&f.image, p + 4 * (12 + 3), -50);
        ContainerPutF32(&f.image, p + 64 + 4 * (8 + 3), 100);  // y: row 2 (v^1): 100, row 3: -50
        ContainerPutF32(&f.image, p + 64 + 4 * (12 + 3), -50);
        // 71 rounds up the distance from the centre to a corner, 50 x sqrt(2) = 70.7, so the whole
        // square is inside the radius.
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
    // Identity rotation and a shift along z, so local x and y pass through unchanged and a flat
    // patch lies at exactly this depth.
    static Xform At(float z) { return Xform{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, z}}; }
    // A failed ASSERT_TRUE leaves only this helper; the calling test goes on to its own checks.
    void Load(const ContainerFile& f) {
        const std::vector<uint8_t> bytes = ContainerBuild(f);
        ASSERT_TRUE(Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &rec));
    }
    // A patch of side 100 bulging in both directions, its texture coordinates (s, t) = (u, v).
    void LoadBumpyPatch() {
        ContainerFile f;
        const uint32_t root = ContainerReserve(&f.image, MeshNode::kSize);
        const uint32_t set = ContainerReserve(&f.image, PatchSet::kSize);
        const uint32_t p = ContainerReserve(&f.image, PatchSet::kRecordSize);
        ContainerPutF32(&f.image, p + 4 * (12 + 2), 100);  // x = 100 u - 50
        ContainerPutF32(&f.image, p + 4 * (12 + 3), -50);
        ContainerPutF32(&f.image, p + 64 + 4 * (8 + 3), 100);  // y = 100 v - 50
        ContainerPutF32(&f.image, p + 64 + 4 * (12 + 3), -50);
        // Both parts vanish at 0, 0.5 and 1: the u part is 20 u (2 u - 1)(u - 1). The corners
        // therefore stay at z = 0 and the surface waves by less than 4 units, which a radius of 75
        // covers.
        const float zu[4] = {40, -60, 20, 0};  // z = 40 u^3 - 60 u^2 + 20 u + 30 v^3 - 45 v^2 + 15 v
        ContainerPutFloats(&f.image, p + 128 + 4 * 12, zu, 4);
        ContainerPutF32(&f.image, p + 128 + 4 * 3, 30);
        ContainerPutF32(&f.image, p + 128 + 4 * (4 + 3), -45);
        ContainerPutF32(&f.image, p + 128 + 4 * (8 + 3), 15);
        ContainerPutF32(&f.image, p + 0xD8, 75);
        ContainerPutF32(&f.image, p + 0xDC, 1.5f);
        ContainerPutF32(&f.image, p + 0xE0, 1.5f);
        // This mapping is what lets a test recover the parameters of a drawn vertex from its
        // texture coordinates.
        const float st[8] = {0, 1, 0, 0, 0, 0, 1, 0};
        ContainerPutFloats(&f.image, p + 0xE4, st, 8);
        ContainerPutU32(&f.image, set + PatchSet::kCount, 1);
        ContainerPutRef(&f.image, set + PatchSet::kPatches, p);
        ContainerPutF32(&f.image, set + PatchSet::kRadius, 75);
        ContainerNode node;
        node.radius = 75;
        node.patchSet = set;
        node.fineRatio = 0;
        ContainerPutNode(&f.image, root, node);
        Load(f);
    }
    // One surface swept from a path (z(u), r(u)) and a cross-section (cx(v), cy(v)).
    static constexpr float kPath[2][4] = {{0, 0, 60, -30}, {-40, 40, 10, 20}};
    // Coefficients run from the cube to the constant. The section goes from (1, 0) at v = 0
    // through (0.5, 0.5) to (0, 1) at v = 1, and is scaled by r(u), which is 20 at the start of
    // the path and 30 at its end, while z runs from -30 to 30.
    static constexpr float kCross[2][4] = {{2, -3, 0, 1}, {-1, 1.5f, 0.5f, 0}};
    void LoadCurveSet() {
        ContainerFile f;
        const uint32_t root = ContainerReserve(&f.image, MeshNode::kSize);
        const uint32_t set = ContainerReserve(&f.image, CurveSet::kSize);
        const uint32_t path = ContainerReserve(&f.image, CurveSet::kEntrySize);
        const uint32_t cross = ContainerReserve(&f.image, CurveSet::kEntrySize);
        for (int c = 0; c < 2; ++c) {
            // Each entry holds two cubics of 16 bytes: z then r for the path, cx then cy for the
            // cross-section. Swapping them would turn the surface inside its own axes and break
            // the comparison with kPath and kCross.
            ContainerPutFloats(&f.image, path + 16 * c, kPath[c], 4);
            ContainerPutFloats(&f.image, cross + 16 * c, kCross[c], 4);
        }
        for (uint32_t at : {path, cross}) {
            ContainerPutF32(&f.image, at + CurveSet::kCurveLength, 1);
            ContainerPutF32(&f.image, at + CurveSet::kCurveDensity, 1.5f);
        }
        ContainerPutU32(&f.image, set + CurveSet::kCount, 1);
        ContainerPutRef(&f.image, set + CurveSet::kEntries, path);
        ContainerPutU32(&f.image, set + CurveSet::kCrossCount, 1);
        ContainerPutRef(&f.image, set + CurveSet::kCrossEntries, cross);
        ContainerPutF32(&f.image, set + CurveSet::kRadius, 60);
        ContainerNode node;
        node.radius = 60;
        node.curveSet = set;
        node.fineRatio = 0;
        ContainerPutNode(&f.image, root, node);
        Load(f);
    }
};

}  // namespace

TEST_F(TessellateTest, SplitAndEmitDecisions) {
    // Split ratio 4, depth limit 10 and piece limit 1000, the same values SetUp gives the scene.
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
    // With R = 10 the size rules leave a band open between z = 40 (4 R) and z = 150 (15 R). Rows
    // at z = 100 fall in it, so detail or curvature decides there. Rows at z = 20 would split by
    // size, so an emit among them shows that the detail, depth or piece limit overrides it. The
    // landscape rows pass depth 10, and their piece limit is reached by 4001, four times 1000 plus
    // one.
    for (const Row& r : rows)
        EXPECT_EQ(Tess3dDecide(r.R, r.z, r.detail, r.depth, r.pieces, r.curvatureSpan, r.landscape, L), r.want)
            << r.why;
}

TEST_F(TessellateTest, GridCellsAndSpans) {
    EXPECT_EQ(Tess3dGridCells(0.01f, 1, 1), 1);    // tiny on screen: one cell
    EXPECT_EQ(Tess3dGridCells(100, 1, 1), 10);     // sqrt(p s) x density
    // sqrt(100 x 0.25) x 2 = 10: a quarter of the scale is made up for by twice the density.
    EXPECT_EQ(Tess3dGridCells(100, 0.25f, 2), 10);
    EXPECT_EQ(Tess3dGridCells(1e6f, 1, 1), 16);    // capped
    // A negative size must not reach the square root; it gives the minimum of one cell.
    EXPECT_EQ(Tess3dGridCells(-5, 1, 1), 1);
    EXPECT_EQ(Tess3dLandscapeCells(0), 2);
    EXPECT_EQ(Tess3dLandscapeCells(10), 4);         // index 3
    EXPECT_EQ(Tess3dLandscapeCells(1e9f), 16);      // past the table: the last entry
    float first, step;
    g_gridOverhang = 0;  // blending: pieces meet exactly
    // A span of 0.5 over 4 cells gives steps of 0.125, starting at the span's own edge.
    Tess3dGridSpan(50, 0.25f, 0.5f, 4, &first, &step);
    EXPECT_FLOAT_EQ(first, 0.25f);
    EXPECT_FLOAT_EQ(step, 0.125f);
    g_gridOverhang = 3.5f;  // o = 3.5 / max(p, 5) + 1
    // Here p = 1 is raised to 5, so o = 3.5 / 5 + 1 = 1.7. The span of 1 grows to 1.7 about its
    // middle: it starts 0.7 / 2 = 0.35 early, and each of the 2 cells is 0.85 wide.
    Tess3dGridSpan(1, 0, 1, 2, &first, &step);
    EXPECT_FLOAT_EQ(first, -0.35f);
    EXPECT_FLOAT_EQ(step, 0.85f);
}

TEST_F(TessellateTest, AFlatPatchGivesWholeGridsWithOneNormal) {
    LoadFlatPatch();
    // The piece counter is a running total that drawing adds to, so only the difference belongs to
    // this draw.
    const int32_t before = g_tess3dPieces;
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(300), MESH_LEVEL_TEST));
    const int pieces = g_tess3dPieces - before;
    ASSERT_GE(pieces, 1);
    const Batch3d& b = g_batchTris;
    ASSERT_GT(b.vertexCount, 0);
    const CamTriVertex* v = b.camTris();
    for (int i = 0; i < b.vertexCount; ++i) {
        EXPECT_NEAR(std::fabs(v[i].a[2]), 1, 1e-4f) << i;
        // Compared exactly with the first vertex: across a flat patch the sign and the value of
        // the normal may not vary, even where pieces meet.
        EXPECT_EQ(v[i].a[2], v[0].a[2]) << i;
        EXPECT_NEAR(v[i].z, 300, 1e-3f);
    }
    // The vertex total is a perfect square only when a single grid was emitted. A grid of n cells
    // a side has (n + 1)^2 vertices, so 4 cells would give 25 vertices and 96 indices.
    if (pieces == 1) {
        const int n = int(std::lround(std::sqrt(double(b.vertexCount)))) - 1;
        EXPECT_EQ((n + 1) * (n + 1), b.vertexCount);
        EXPECT_EQ(b.indexCount, 6 * n * n);  // 2 n^2 triangles
    }
}

// Every vertex is the surface's own point at its (u, v) (read back from its texture
// coordinates), carried by the pose, to the bit; its normal is the surface's normal there.
TEST_F(TessellateTest, EveryVertexLiesExactlyOnTheSurface) {
    const float c = 0.8f, s = 0.6f;
    // 0.8 and 0.6 make a turn about y, while the middle row is slightly off square to it. The
    // rotation is therefore not exactly orthonormal, and positions must follow the matrix as
    // given.
    const Xform pose{{{c, 0, -s, 0.1f, 0.99f, 0.05f, s, 0, c}}, {3, -2, 90}};
    for (const bool patch : {true, false}) {
        SCOPED_TRACE(patch ? "patch set" : "curve set");
        // Releases the surface of the previous round before rec is loaded again; in the first
        // round rec is still all zero.
        Obj3dFree(&rec);
        Empty();
        patch ? LoadBumpyPatch() : LoadCurveSet();
        // With an overhang, u and v can run a little outside 0 to 1. The cubics carry on there, so
        // such vertices must lie on the extended surface too.
        g_gridOverhang = 3.5f;
        const int32_t before = g_tess3dPieces;
        ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, pose, MESH_LEVEL_TEST));
        EXPECT_GT(g_tess3dPieces - before, 4);  // split: grids of several sizes and spans
        const Batch3d& b = g_batchTris;
        ASSERT_GT(b.vertexCount, 0);
        CubicBlock ch[3] = {};
        if (patch) {
            const int64_t set = Obj3dRef(&rec, MeshNode::kPatchSet);
            // The reference is counted from rec.root. The coefficients are read back from the
            // loaded object, so the expected points start from the same floats as the renderer.
            std::memcpy(ch, rec.root + Obj3dRef(&rec, uint32_t(set) + PatchSet::kPatches), sizeof ch);
        }
        for (int i = 0; i < b.vertexCount; ++i) {
            const CamTriVertex& v = b.camTris()[i];
            const float u = v.u, w = v.v;
            float local[3], du[3], dw[3];
            // Keep this nested form: the positions below are compared for equality, and another
            // order of operations could round the last bit differently.
            auto cubic = [](const float* q, float x) { return ((q[0] * x + q[1]) * x + q[2]) * x + q[3]; };
            auto slope = [](const float* q, float x) { return (3 * q[0] * x + 2 * q[1]) * x + q[2]; };
            if (patch) {
                PatchEval3(local, du, dw, u, w, &ch[0], &ch[1], &ch[2]);
            } else {
                const float r = cubic(kPath[1], u), x = cubic(kCross[0], w), y = cubic(kCross[1], w);
                local[0] = r * x, local[1] = r * y, local[2] = cubic(kPath[0], u);
                // Product rule on r(u) times the section: du differentiates r and z, dw
                // differentiates cx and cy. z depends on u alone, so dw[2] is 0.
                du[0] = slope(kPath[1], u) * x, du[1] = slope(kPath[1], u) * y, du[2] = slope(kPath[0], u);
                dw[0] = r * slope(kCross[0], w), dw[1] = r * slope(kCross[1], w), dw[2] = 0;
            }
            float want[3], n[3], m[3];
            XformApply(want, pose, local);
            ASSERT_EQ(v.x, want[0]) << i;
            ASSERT_EQ(v.y, want[1]) << i;
            ASSERT_EQ(v.z, want[2]) << i;
            // The normal: dv x du carried by the pose's rotation, against the grid's finite one.
            const float raw[3] = {dw[1] * du[2] - dw[2] * du[1], dw[2] * du[0] - dw[0] * du[2], dw[0] * du[1] - dw[1] * du[0]};
            // The order of the cross product sets the sign. On the flat patch du = (100, 0, 0) and
            // dv = (0, 100, 0) give z = -10000, towards a camera looking along +z; du x dv would
            // fail the test below.
            Mat3MulVec(n, raw, pose.rot);
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int k = 0; k < 3; ++k) m[k] = v.a[k];
            EXPECT_NEAR(std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]), 1, 1e-5f) << i;
            // Cosine of the angle between both normals. 0.95 allows about 18 degrees, because the
            // drawn normal comes from finite grid steps and not from derivatives.
            EXPECT_GT((n[0] * m[0] + n[1] * m[1] + n[2] * m[2]) / len, 0.95f) << i << " at " << u << ", " << w;
        }
    }
}

TEST_F(TessellateTest, ASurfaceBehindTheCameraGivesNothing) {
    LoadFlatPatch();
    const int32_t before = g_tess3dPieces;
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(-300), MESH_LEVEL_TEST));
    // Calls the patch renderer directly as well, so the result does not hang on the node being
    // rejected earlier. Drawing nothing still counts as success.
    ASSERT_TRUE(Mesh3dRenderPatches(&rec, uint32_t(Obj3dRef(&rec, MeshNode::kPatchSet)), At(-300), MESH_LEVEL_TEST));
    EXPECT_EQ(g_tess3dPieces, before);
    EXPECT_EQ(g_batchTris.vertexCount, 0);
}

TEST_F(TessellateTest, ANearSurfaceSplitsIntoMorePieces) {
    LoadFlatPatch();
    int32_t before = g_tess3dPieces;
    // By the ratios tested above, 15 x 71 = 1065 is less than 2000, so the patch is emitted whole.
    // At 60, 4 x 71 = 284 is larger than the distance, so it must split.
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(2000), MESH_LEVEL_TEST));
    const int far = g_tess3dPieces - before;
    Empty();
    before = g_tess3dPieces;
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, At(60), MESH_LEVEL_TEST));
    const int near = g_tess3dPieces - before;
    EXPECT_EQ(far, 1);
    EXPECT_GT(near, 4);
    // 1000 is the pieceLimit from SetUp; a change there must be carried over to this bound.
    EXPECT_LE(near, 4 * 1000 + 1);
}

// The checkerboard test flips every other vertex's normal, and the landscape lifts each
// vertex along its normal as drawn: on a flat patch, z moves by the height term exactly, up
// or down with the flip.
TEST_F(TessellateTest, CheckerboardNormalsAndLandscapeLift) {
    LoadFlatPatch();
    static float heights[128 * 128];
    // One height everywhere makes the lift independent of where in the table a vertex looks.
    for (float& h : heights) h = 1.5f;
    g_bracket3dScene.end.triangleTest = 1;
    g_meshLandscapeTess = TRUE;
    g_tess3dHeights = heights;
    g_tess3dHeightBase = 0.5f, g_tess3dHeightAmplitude = 2, g_tess3dHeightScale = 1, g_tess3dHeightOffset = 0;
    const int32_t before = g_tess3dPieces;
    const bool drawn = Mesh3dDrawNode(&rec, 0, At(2000), MESH_LEVEL_TEST);
    const int pieces = g_tess3dPieces - before;
    // The globals are put back before the first assertion after the draw, since a failed ASSERT
    // returns at once and would leave them set for later tests.
    g_bracket3dScene.end.triangleTest = 0;
    g_meshLandscapeTess = FALSE;
    g_tess3dHeights = nullptr;
    g_tess3dHeightBase = g_tess3dHeightAmplitude = 0, g_tess3dHeightScale = 1;
    ASSERT_TRUE(drawn);
    ASSERT_EQ(pieces, 1);
    const Batch3d& b = g_batchTris;
    const int side = int(std::lround(std::sqrt(double(b.vertexCount))));
    ASSERT_EQ(side * side, b.vertexCount);
    // Needed before v[1] is read as well as for the lane groups.
    ASSERT_GE(side, 3);  // rows of more than one group of four lanes
    const CamTriVertex* v = b.camTris();
    const float n = v[1].a[2];  // row 0, column 1: not flipped
    ASSERT_EQ(std::fabs(n), 1);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const CamTriVertex& w = v[i * side + j];
            // Row 0, column 0 gives -1, whose low bit is 1, so it is flipped; row 0, column 1 and
            // row 1, column 0 give 0 and are not. The pattern restarts with each row, so a flip
            // counted over the whole batch would fail when side is even.
            const float want = ((j - 1 + i) & 1) ? -n : n;
            EXPECT_EQ(w.a[2], want) << i << ", " << j;
            EXPECT_EQ(w.z, 2000 + 4 * want) << i << ", " << j;  // (0.5 + 1.5) x 2 along the normal
        }
}
