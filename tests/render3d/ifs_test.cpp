// IFS trees: the root solvers, the bounding sphere, the walk's limits and its seeded shrink
// and jitter, and the two effects inside a started module's 3D bracket.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/effect_store.h"
#include "render3d/bracket.h"
#include "render3d/camera.h"
#include "render3d/effects3d.h"
#include "render3d/ifs.h"
#include "render3d/mesh.h"
#include "render3d/mesh_layout.h"
#include "render3d/objects.h"
#include "tests/render3d/bracket_fixture.h"

namespace {

// g_poses and g_sizes run in step: entry i of both belongs to the i-th node reported, with the
// root at entry 0. They are globals because the observer is a plain function pointer with no room
// for a fixture.
std::vector<Xform> g_poses;
std::vector<float> g_sizes;

void Record(const Xform& pose, float size) {
    g_poses.push_back(pose);
    g_sizes.push_back(size);
}

class IfsWalkTest : public ::testing::Test {
protected:
    // The defaults come first and the limits are then overridden. A smallest size of 1e-6 and a
    // budget of 1e6 lie far out of reach of these small trees, so maxLevel decides where a walk
    // ends unless a test changes the other limits.
    void SetUp() override {
        Ifs3dDefaults();
        g_poses.clear();
        g_sizes.clear();
        g_ifs3dNodeObserver = Record;
        Ifs3dState& s = g_ifs3d;
        s.minSize = 1e-6f;
        s.maxSum = 1e6f;
        s.maxLevel = 3;
        for (int k = 0; k < IFS_BRANCHES; ++k)
            s.branch[k] = Ifs3dBranchMap{0.6f, {0.03f * k, 0.1f, 0}, {0, 0, 1}};
    }
    // The observer pointer is global and outlives the fixture, so it is cleared here to keep later
    // tests from recording into these lists.
    void TearDown() override { g_ifs3dNodeObserver = nullptr; }
    // Walks a tree with no leaf object (nothing reaches the device), the tree untested by
    // the camera and never small on screen; returns the node count.
    size_t Walk(float z = 10, int levelWord = 8) {
        // Clearing here lets a test call Walk several times and get the count of the last walk
        // alone. The lists stay filled afterwards for checks on poses and sizes.
        g_poses.clear();
        g_sizes.clear();
        Ifs3dState& s = g_ifs3d;
        s.leaf = Obj3dRoot{nullptr, 0};
        Ifs3dPrepare();
        // These fields are written after Ifs3dPrepare, so nothing it computes can replace them.
        // The node count and the failure flag must start fresh because Ifs3dBranch is called
        // directly here, not through a draw.
        s.lodThreshold = 1e9f;
        s.nodeCount = 0;
        s.failed = FALSE;
        const Xform root{g_mat3Identity, {0, 0, z}};
        Ifs3dBranch(root, s.maxLevel, s.maxSum, 1, levelWord, int(std::trunc(s.seed[2] * 32767)));
        return g_poses.size();
    }
};

}  // namespace

TEST(Quad3dRootTest, MeetingPointsOfTwoQuadratics) {
    struct Case {
        float q1[3], q2[3];
        float want;
    };
    // The meeting points are the roots of q2 - q1. For q1 = x and q2 = x^2 + x - 4 the difference
    // is x^2 - 4, with roots 2 and -2; q1 is 2 and -2 there, so the lower one wins and -2 is
    // expected. For q2 = x^2 - 2x + 5 against 0, D = 4 - 20 is negative and the vertex 2 / 2 = 1
    // is returned.
    const Case cases[] = {
        {{1, 0, 0}, {1, 2, -4}, 2},          // equal leading terms: the linear root
        {{0, 0, 0}, {1, 0, -4}, -2},         // two roots, q1 level: the second on the tie
        {{0, 1, 0}, {1, 1, -4}, -2},         // q1 lower at -2
        {{0, -1, 0}, {1, -1, -4}, 2},        // q1 lower at +2
        {{0, 0, 0}, {1, -2, 5}, 1},          // no meeting: q2's vertex
        {{1, 0, 0}, {1, 4, 8}, -2},          // a = 0, b != 0
        {{-1, 0, 0}, {0, 2, 5}, -2.5f},      // D < 0 with A2 = 0: -C2 / B2
        {{-1, 0, 0}, {0, 0, 1}, 0},          // D < 0 with A2 = B2 = 0
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Quad3dRoot(c.q1[0], c.q1[1], c.q1[2], c.q2[0], c.q2[1], c.q2[2]), c.want)
            << c.q2[0] << " " << c.q2[1] << " " << c.q2[2];

    float t1 = 9, t2 = 9;
    EXPECT_EQ(Quad3dRoots(0, 0, 0, 1, 0, -4, &t1, &t2), 2);
    EXPECT_FLOAT_EQ(t1, 2);
    EXPECT_FLOAT_EQ(t2, -2);
    EXPECT_EQ(Quad3dRoots(0, 0, 0, 1, 0, 4, &t1, &t2), 0);    // D < 0
    EXPECT_EQ(Quad3dRoots(1, 0, 0, 1, 2, 4, &t1, &t2), 1);    // a = 0: one root
    EXPECT_FLOAT_EQ(t1, -2);
    // The count tells two kinds of "no single answer" apart: -1 when the quadratics agree
    // everywhere, 0 when they differ by a constant and never meet.
    EXPECT_EQ(Quad3dRoots(1, 2, 3, 1, 2, 3, &t1, &t2), -1);   // equal quadratics
    EXPECT_EQ(Quad3dRoots(1, 2, 3, 1, 2, 4, &t1, &t2), 0);    // parallel
}

TEST_F(IfsWalkTest, BoundHoldsTheLeafAndEveryMapSendsItIntoItself) {
    struct Case {
        int branches;
        float scale, rot, offset, inner;
    };
    // Scales fall by 0.1 per branch, so the fourth case starts at 1.5, 1.4 and 1.3, which must be
    // limited below 1 for a finite sphere to exist. The fifth runs 0, -0.1, -0.2, -0.3 and covers
    // zero and negative scales.
    const Case cases[] = {
        {1, 0.5f, 0, 1, 1}, {2, 0.6f, 0.1f, 1, 1}, {4, 0.6f, 0.3f, 2, 0.3f}, {3, 1.5f, 0.2f, 0.5f, 2},
        {4, 0, 0, 5, 1},    {4, 0.9f, 0.45f, -3, 1},
    };
    // A leaf node of radius 1.5 centred 0.7 along its z axis.
    uint8_t node[MeshNode::kSize] = {};
    const float radius = 1.5f, offset = 0.7f;
    // MeshNode gives byte offsets into a raw block, so the floats are copied in by memcpy instead
    // of through a cast pointer.
    std::memcpy(node + MeshNode::kRadius, &radius, 4);
    std::memcpy(node + MeshNode::kCentreOffset, &offset, 4);
    Obj3dRecord leaf{};
    leaf.root = node;
    Ifs3dState& s = g_ifs3d;
    s.leaf = Obj3dRoot{&leaf, 0};
    for (const Case& c : cases) {
        s.branchCount = c.branches;
        for (int k = 0; k < IFS_BRANCHES; ++k)
            s.branch[k] = Ifs3dBranchMap{c.scale - 0.1f * k, {c.rot, 0.2f * k, -c.rot}, {c.offset * k, -c.offset, 1}};
        // T0 turns and scales, T1 is its inverse.
        Mat3 q;
        Mat3FromRotVec(&q, RotVec{0.1f, -0.2f, 0.05f});
        s.innerSize = c.inner;
        s.innerPose.rot = q;
        for (float& m : s.innerPose.rot.m) m *= c.inner;
        s.innerPose.t[0] = 0.3f, s.innerPose.t[1] = -0.4f, s.innerPose.t[2] = 0.2f;
        // The pose's matrix is a rotation times c.inner, so its inverse is the transpose divided
        // by c.inner. The inverse translation is the negated translation taken through that
        // inverse matrix, which is why the matrix has to be complete first.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) s.innerPoseInv.rot.m[3 * r + k] = q.m[3 * k + r] / c.inner;
        Mat3MulVec(s.innerPoseInv.t, s.innerPose.t, s.innerPoseInv.rot);
        for (float& t : s.innerPoseInv.t) t = -t;
        Ifs3dPrepare();

        const float* centre = s.boundCentre;
        const float r = s.boundRadius;
        ASSERT_TRUE(std::isfinite(r));
        // The tolerance grows with the radius. A map of scale s that moves the centre by d needs r
        // >= d / (1 - s), so at 0.999 the radius can be a thousand times the move and a fixed
        // tolerance would be lost in float rounding.
        const float tol = 1e-4f * (1 + r);
        const float toLeaf[3] = {-centre[0], -centre[1], offset - centre[2]};
        EXPECT_LE(std::sqrt(toLeaf[0] * toLeaf[0] + toLeaf[1] * toLeaf[1] + toLeaf[2] * toLeaf[2]) + radius, r + tol);
        for (int k = 0; k < c.branches; ++k) {
            float image[3];
            XformApply(image, s.map[k], centre);
            const float d[3] = {image[0] - centre[0], image[1] - centre[1], image[2] - centre[2]};
            const float moved = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // The image of the sphere has its centre moved by `moved` and its radius scaled, so it
            // stays inside when moved + scale x r <= r. Together with the leaf check above this
            // holds for any depth by induction: one sphere bounds the whole tree.
            EXPECT_LE(moved + s.mapScale[k] * r, r + tol) << "map " << k << " of case " << (&c - cases);
        }
    }
}

TEST_F(IfsWalkTest, MaxLevelZeroDrawsTheRootAndOneGeneration) {
    g_ifs3d.maxLevel = 0;
    // The root has level 0 and still branches; its children have level -1 and do not. Four
    // branches therefore give 1 + 4 = 5 nodes.
    for (int n = 1; n <= IFS_BRANCHES; ++n) {
        g_ifs3d.branchCount = n;
        EXPECT_EQ(Walk(), size_t(1 + n)) << n << " branches";
    }
}

TEST_F(IfsWalkTest, ABudgetOfZeroDrawsTheRootAlone) {
    g_ifs3d.maxSum = 0;
    g_ifs3d.branchCount = 4;
    EXPECT_EQ(Walk(), 1u);
}

TEST_F(IfsWalkTest, OneBranchWalksALevelLimitedChain) {
    g_ifs3d.branchCount = 1;
    g_ifs3d.maxLevel = 4;
    // Levels 4 down to -1 (one per kept branch): six nodes, each 0.6 of its parent.
    ASSERT_EQ(Walk(), 6u);
    // With a single branch the recording order is the chain itself, so entry i - 1 is the parent
    // of entry i. This would not hold with more branches. The last size is 0.6^5, about 0.078.
    for (size_t i = 1; i < g_sizes.size(); ++i) EXPECT_NEAR(g_sizes[i], g_sizes[i - 1] * 0.6f, 1e-6f);
}

TEST_F(IfsWalkTest, ScalesOfOneOrMoreActAs0999) {
    g_ifs3d.branch[0].scale = 1.5f;
    g_ifs3d.maxLevel = 0;
    // branchCount is left at its default here. Two nodes at level 0 mean one branch, so this test
    // also depends on Ifs3dDefaults starting with a single one.
    ASSERT_EQ(Walk(), 2u);
    EXPECT_FLOAT_EQ(g_sizes[1], 0.999f);
    EXPECT_FLOAT_EQ(g_ifs3d.mapScale[0], 0.999f);
}

TEST_F(IfsWalkTest, ATreeBehindTheCameraWalksNoBranch) {
    Cam3dDefaults(&g_camera, 640, 480);
    g_ifs3d.branchCount = 4;
    // MESH_LEVEL_TEST in the level word turns the camera test on, unlike Walk's default. The root
    // is still reported once before its branches are refused. The walk at z = 30 shows that the
    // same tree does branch when it is in view.
    EXPECT_EQ(Walk(-50, MESH_LEVEL_TEST), 1u);
    EXPECT_GT(Walk(30, MESH_LEVEL_TEST), 1u);
}

TEST_F(IfsWalkTest, TheNodeCountIsCapped) {
    Ifs3dState& s = g_ifs3d;
    s.branchCount = 4;
    s.maxLevel = 1000;
    s.minSize = 0;
    // At 0.999 a node 1000 levels down still has about 0.37 of the root's size, and minSize is 0,
    // so neither size nor depth stops this tree before the cap does.
    for (Ifs3dBranchMap& b : s.branch) b.scale = 0.999f;
    EXPECT_EQ(Walk(), size_t(IFS_NODE_CAP));
}

TEST_F(IfsWalkTest, EqualSeedsGiveEqualPoseLists) {
    Ifs3dState& s = g_ifs3d;
    s.branchCount = 3;
    s.maxLevel = 5;
    auto run = [&](float x, float y, float z) {
        s.seed[0] = x, s.seed[1] = y, s.seed[2] = z;
        Walk();
        std::vector<float> out;
        for (size_t i = 0; i < g_poses.size(); ++i) {
            const Xform& p = g_poses[i];
            out.insert(out.end(), p.rot.m, p.rot.m + 9);
            out.insert(out.end(), p.t, p.t + 3);
            out.push_back(g_sizes[i]);
        }
        return out;
    };
    const std::vector<float> a = run(0.3f, 0.5f, 0.25f);
    EXPECT_EQ(a, run(0.3f, 0.5f, 0.25f));
    // Only the start value differs. It is truncated from seed[2] x 32767, so 0.25 gives 8191 and
    // 0.75 gives 24575; two seeds closer than one such step could start alike.
    EXPECT_NE(a, run(0.3f, 0.5f, 0.75f));
    // With no shrink and no jitter the start value changes nothing.
    EXPECT_EQ(run(0, 0, 0.1f), run(0, 0, 0.9f));
}

namespace {

class IfsEffectTest : public Bracket3dTest {
protected:
    void SetUp() override {
        Bracket3dTest::SetUp();
        param_ = NewEffect(FX_TYPE_3D_IFS_PARAM);
        render_ = NewEffect(FX_TYPE_3D_IFS_RENDER);
        // The reset goes before the parameter writes below, so that restoring defaults cannot undo
        // them.
        for (int e : {param_, render_}) EffectReset(e);
        g_effects[render_].params[R_POS]->base[2] = 3;  // 30 in front of the camera
        g_effects[render_].params[R_SELECT]->base[0] = 3;
    }
    void TearDown() override {
        g_ifs3dNodeObserver = nullptr;
        RenderTest::TearDown();
    }
    enum : int { R_SELECT = 1, R_POS = 2, R_DRAW = 15 };
    int param_ = -1, render_ = -1;
};

}  // namespace

TEST_F(IfsEffectTest, TheTreeAtItsDefaultsDrawsItsNodes) {
    g_poses.clear();
    g_ifs3dNodeObserver = Record;
    List({start_, param_, render_, end_});
    const int32_t before = g_obj3dDrawCount;
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_GT(g_obj3dDrawCount - before, 1);
    EXPECT_GT(g_poses.size(), 1u);
    // Staying under the cap shows that the tree ended by its own limits and was not cut off.
    EXPECT_LT(g_poses.size(), size_t(IFS_NODE_CAP));
    EXPECT_EQ(g_ifs3dHandOn, 0);
    EXPECT_GT(g_ifs3d.boundRadius, 0);
    // The same frame again walks the same tree.
    const std::vector<Xform> first = g_poses;
    g_poses.clear();
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    ASSERT_EQ(g_poses.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(std::memcmp(&first[i], &g_poses[i], sizeof(Xform)), 0);
}

TEST_F(IfsEffectTest, HandingOnDrawsNothingAndSetsTheWord) {
    g_effects[render_].params[R_DRAW]->base[0] = 1;
    List({start_, param_, render_, end_});
    const int32_t before = g_obj3dDrawCount;
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_EQ(g_obj3dDrawCount, before);
    EXPECT_EQ(g_ifs3dHandOn, 1);
}

TEST_F(IfsEffectTest, AnEmptyLeafSlotDrawsNothing) {
    g_ifs3d.leaf = Obj3dRoot{nullptr, 0};
    const Xform none{};
    const int32_t before = g_obj3dDrawCount;
    // An empty slot counts as success, not failure: the call returns true and the draw count stays
    // put.
    EXPECT_TRUE(Fx3dIfsDraw(0, none, 1, FALSE));
    EXPECT_EQ(g_obj3dDrawCount, before);
}
