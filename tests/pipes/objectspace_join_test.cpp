// An "ObjectSpace" pipe meets the mesh renderer: the armed object's surface, as the renderer
// reads it from the drawn node, gives the pipe its pose, and the pose follows the object.
#include <vector>

#include "pipes/pipe_geometry.h"
#include "pipes_fixture.h"
#include "render3d/camera.h"
#include "render3d/container_writer.h"
#include "render3d/mesh.h"
#include "render3d/mesh_layout.h"

namespace {

constexpr int OBJECTSPACE = 14;

// A cylinder x^2 + y^2 = 1 as a curve set: the path gives the height A(u) = u and the radius
// B = 1, the cross-section (G, H) = (1, v). Both curves start at 0 and are 1 long.
std::vector<uint8_t> Cylinder() {
    ContainerFile f;
    const uint32_t root = ContainerReserve(&f.image, MeshNode::kSize);
    const uint32_t set = ContainerReserve(&f.image, CurveSet::kSize);
    const uint32_t path = ContainerReserve(&f.image, CurveSet::kEntrySize);
    const uint32_t cross = ContainerReserve(&f.image, CurveSet::kEntrySize);
    const float a[4] = {0, 0, 1, 0}, one[4] = {0, 0, 0, 1};
    ContainerPutFloats(&f.image, path, a, 4);
    ContainerPutFloats(&f.image, path + 16, one, 4);
    ContainerPutFloats(&f.image, cross, one, 4);
    ContainerPutFloats(&f.image, cross + 16, a, 4);
    for (uint32_t at : {path, cross}) {
        ContainerPutF32(&f.image, at + CurveSet::kCurveLength, 1);
        ContainerPutF32(&f.image, at + CurveSet::kCurveStart, 0);
    }
    ContainerPutU32(&f.image, set + CurveSet::kCount, 1);
    ContainerPutRef(&f.image, set + CurveSet::kEntries, path);
    ContainerPutU32(&f.image, set + CurveSet::kCrossCount, 1);
    ContainerPutRef(&f.image, set + CurveSet::kCrossEntries, cross);
    ContainerNode node;
    node.radius = 2;
    node.curveSet = set;
    ContainerPutNode(&f.image, root, node);
    return ContainerBuild(f);
}

class ObjectSpaceJoinTest : public PipesTest {
protected:
    Obj3dRecord rec{};
    void SetUp() override {
        PipesTest::SetUp();
        Cam3dDefaults(&g_camera, 256, 256);
        g_meshScale = g_meshInvScale = 1;
        g_meshCameraPose = Xform{g_mat3Identity, {0, 0, 0}};
        Mesh3dClearObjectSlots();
        for (PipeInstance*& p : g_objectSpaceParked) p = nullptr;
        const std::vector<uint8_t> bytes = Cylinder();
        ASSERT_TRUE(Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &rec));
    }
    void TearDown() override {
        Obj3dFree(&rec);
        Mesh3dClearObjectSlots();
        for (PipeInstance*& p : g_objectSpaceParked) p = nullptr;
        PipesTest::TearDown();
    }
    // One frame: the pass parks the pipe, then the object is drawn armed with slot 1.
    void Frame(const Xform& pose, bool armed = true) {
        PipesFrame(MODE_RUN);
        if (armed) g_meshArmedSlot = 1;
        ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, pose, MESH_LEVEL_TEST));
        EXPECT_EQ(g_meshArmedSlot, 0);
    }
};

}  // namespace

TEST_F(ObjectSpaceJoinTest, ThePoseSitsOnTheDrawnObjectAndFollowsIt) {
    const int p = Make(OBJECTSPACE, 6);
    Set(p, 0, 0.0f);                      // object slot 0: the one the effects arm
    SetVec(p, 1, {0.5f, 0.25f, 0.1f});   // halfway up, a quarter round, 0.1 off the surface
    Set(p, 2, 0.0f);

    // On the cylinder at (1, v, u), pushed out along the inward-facing normal by w.
    Frame(Xform{g_mat3Identity, {0, 0, 20}});
    EXPECT_EQ(g_objectSpaceParked[0], nullptr) << "the drawn object took the parked pipe";
    EXPECT_EQ(g_meshObjectSlots[0].node, kObj3dNull) << "the slot is emptied once the pipe has run";
    EXPECT_NEAR(Out(p, 0, 0), 0.9f, 1e-4f);
    EXPECT_NEAR(Out(p, 0, 1), 0.25f, 1e-4f);
    EXPECT_NEAR(Out(p, 0, 2), 20.5f, 1e-4f);

    // The object moves and turns a quarter about z (x -> y): the pose goes with it.
    const Xform turned{{{0, 1, 0, -1, 0, 0, 0, 0, 1}}, {5, -3, 40}};
    Frame(turned);
    EXPECT_NEAR(Out(p, 0, 0), 5 - 0.25f, 1e-4f);
    EXPECT_NEAR(Out(p, 0, 1), -3 + 0.9f, 1e-4f);
    EXPECT_NEAR(Out(p, 0, 2), 40.5f, 1e-4f);

    // The camera's own pose is part of the world transform.
    g_meshCameraPose = Xform{g_mat3Identity, {100, 0, 0}};
    Frame(turned);
    EXPECT_NEAR(Out(p, 0, 0), 105 - 0.25f, 1e-4f);

    // Not drawn armed this frame: the pipe stays parked and keeps its output.
    Frame(Xform{g_mat3Identity, {0, 0, 20}}, false);
    EXPECT_EQ(g_objectSpaceParked[0], &P(p));
    EXPECT_NEAR(Out(p, 0, 0), 105 - 0.25f, 1e-4f);

    // A pipe selecting another object slot is not run by slot 1's object.
    Set(p, 0, 3.0f);
    Frame(Xform{g_mat3Identity, {0, 0, 20}});
    EXPECT_EQ(g_objectSpaceParked[3], &P(p));
    EXPECT_NEAR(Out(p, 0, 0), 105 - 0.25f, 1e-4f);
}

// A node without a curve or patch set hands the pipe nothing: its output stays.
TEST_F(ObjectSpaceJoinTest, AnObjectWithoutASurfaceLeavesThePipeAsItWas) {
    Obj3dFree(&rec);
    ContainerMesh m;
    m.positions = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    m.normals.assign(9, 0);
    m.texCoords.assign(6, 0);
    m.triangles = {0, 1, 2};
    const std::vector<uint8_t> bytes = ContainerBuild(ContainerMeshObject(m, 1));
    ASSERT_TRUE(Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &rec));
    const int p = Make(OBJECTSPACE, 6);
    Set(p, 0, 0.0f);
    P(p).out[0] = -7.0f;
    Frame(Xform{g_mat3Identity, {0, 0, 20}});
    EXPECT_EQ(g_objectSpaceParked[0], nullptr);
    EXPECT_EQ(Out(p), -7.0f);
}
