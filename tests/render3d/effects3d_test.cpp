// The built-in objects, the galaxy, and the object and curve effects inside a started
// module's 3D bracket.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/pipe_store.h"
#include "platform/backend/backend.h"
#include "platform/crt/crt.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/camera.h"
#include "render3d/effects3d.h"
#include "render3d/objects.h"
#include "tests/render3d/bracket_fixture.h"

namespace {

class Effects3dTest : public Bracket3dTest {
protected:
    void SetUp() override {
        Bracket3dTest::SetUp();
    }
    void TearDown() override {
        // A negative fake_ means that LinkArray never ran and there is no slot to give back. The
        // borrowed slot points into values_, which dies with the fixture, so the saved pipe has to
        // return.
        if (fake_ >= 0) g_pipes[fake_] = saved_;
        RenderTest::TearDown();
    }
    // A stand-in array pipe of `count` elements of 6 floats linked to parameter i.
    void LinkArray(int effect, int i, int count, float step) {
        fake_ = PIPE_TABLE_SIZE - 1;
        saved_ = g_pipes[fake_];
        values_.assign(size_t(6) * count, 0.0f);
        // Only the first of each six floats varies. Five elements with step 0.5 give 0, 0.5, 1,
        // 1.5 and 2 there, and the other five floats stay 0.
        for (int k = 0; k < count; ++k) values_[6 * k] = step * k;
        PipeInstance& P = g_pipes[fake_];
        P.type = 0;
        P.dims = 6;
        P.count = count;
        // The pipe holds a bare pointer, so values_ must not be resized while it is linked.
        P.values = values_.data();
        g_effects[effect].params[i]->sourcePipe = fake_;
        g_effects[effect].params[i]->scale = 1;
    }
    int fake_ = -1;
    PipeInstance saved_{};
    std::vector<float> values_;
};

class Startup3dTest : public RenderTest {};

// Parameter indices of the 3D object effect, used with both SetParamValue and params[].
enum : int { OBJECT_SELECT = 1, OBJECT_POS = 2, OBJECT_POSE = 3, OBJECT_DRAW = 12 };

}  // namespace

TEST_F(Effects3dTest, StartUpLoadsEveryBuiltInObject) {
    for (int i = 0; i < OBJ3D_ROOT_SLOTS; ++i) {
        ASSERT_NE(g_obj3dRoots[i].record, nullptr) << "slot " << i;
        EXPECT_NE(g_obj3dRoots[i].record->root, nullptr) << "slot " << i;
    }
    EXPECT_EQ(g_obj3dRoots[OBJ3D_FILE_SLOT].record, g_obj3dRoots[2].record);
    EXPECT_EQ(g_obj3dCameraMarker.keyCount, 6u);
    EXPECT_EQ(g_obj3dMorphCube.keyCount, 4u);
    EXPECT_NE(g_obj3dTestSphere.root, nullptr);
    EXPECT_EQ(g_galaxyCount, GALAXY_POINTS);
}

TEST_F(Effects3dTest, GalaxyPointsAreTheSameOnEveryMachine) {
    // A fixed seed comes first because the expected sum below holds for one random sequence only.
    crt::srand(1);
    Obj3dBuildGalaxy();
    // Rounded to hundredths, so that the last bit of a sine cannot change the sum.
    int64_t sum = 0;
    for (const auto& p : g_galaxyPoints)
        for (int c = 0; c < 3; ++c) sum = sum * 31 % 1000000007 + std::llround(p[c] * 100.0f);
    EXPECT_EQ(sum, int64_t(705318449));
    for (const auto& p : g_galaxyPoints)
        for (float v : p) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(Effects3dTest, AnArrayPipeOfFiveElementsDrawsFiveCopies) {
    const int object = NewEffect(FX_TYPE_3D_OBJECT);
    EffectReset(object);
    SetParamValue(object, OBJECT_SELECT, 3);
    g_effects[object].params[OBJECT_POS]->base[1] = 12;
    LinkArray(object, OBJECT_POSE, 5, 0.5f);
    List({start_, object, end_});
    const int32_t before = g_obj3dDrawCount;
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_EQ(g_obj3dDrawCount - before, 5);
    EXPECT_EQ(g_obj3dHandOn, 0);
}

TEST_F(Effects3dTest, HandingOnDrawsNothingAndSetsTheWord) {
    const int object = NewEffect(FX_TYPE_3D_OBJECT);
    EffectReset(object);
    g_effects[object].params[OBJECT_DRAW]->base[0] = 1;
    List({start_, object, end_});
    const int32_t before = g_obj3dDrawCount;
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_EQ(g_obj3dDrawCount, before);
    EXPECT_EQ(g_obj3dHandOn, 1);
}

TEST_F(Effects3dTest, CurveStepCounts) {
    struct Row {
        float z, extents2, extent, scale;
        int steps;
    } rows[] = {
        {5, 100, 50, 1, 63},      // the camera inside the box
        {-20, 1, 50, 1, 63},      // the box reaches behind the camera plane
        {0, 0, 50, 1, 63},        // on the camera plane
        {1e6f, 1, 1e-3f, 1, 1},   // far and small: a single step
        {100, 1, 1e9f, 1, 63},    // huge: capped
    };
    // The step count is held between 1 and 63, and a box that touches or passes the camera plane
    // gets the full 63.
    for (const Row& r : rows) EXPECT_EQ(Curve3dSteps(r.z, r.extents2, r.extent, r.scale), r.steps) << r.z;
    const int near = Curve3dSteps(50, 1, 100, 1), far = Curve3dSteps(500, 1, 100, 1);
    // The comparison is strict, so the nearer curve needs more steps than the same one ten times
    // farther away; two results at the cap would fail here.
    EXPECT_GT(near, far);
    EXPECT_GE(far, 1);
}

TEST_F(Startup3dTest, AMissingOrDamagedObjectFailsTheStart) {
    for (const char* name : {"PROG/obj/kameratest.cbj", "PROG/obj/belso2/globusz.cbj"}) {
        const std::string kept = ReadFile(name);
        ASSERT_FALSE(kept.empty()) << name;
        for (int damage = 0; damage < 2; ++damage) {
            if (damage == 0)
                std::filesystem::remove(Path(name));
            else
                WriteFile(name, kept.substr(0, kept.size() / 2));
            // Boxes from the previous attempt are dropped, so the count of one below belongs to
            // this start alone.
            PlatformClearMessageBoxes();
            EXPECT_NE(VisInit(mod_), 0) << name;
            ASSERT_EQ(PlatformMessageBoxes().size(), 1u) << name;
            EXPECT_NE(PlatformMessageBoxes()[0].text.find("OxlaInit() failed!"), std::string::npos)
                << PlatformMessageBoxes()[0].text;
            // The whole file goes back before the next damage, which keeps a single bad file per
            // attempt and lets the last start succeed.
            WriteFile(name, kept);
        }
    }
    PlatformClearMessageBoxes();
    // A good start after four failed ones shows that a failure leaves nothing behind that blocks
    // the next.
    EXPECT_EQ(VisInit(mod_), 0);
}

TEST_F(Effects3dTest, ThinCurvesDarkenAsTheyThinOnScreenInLightMode1) {
    // One straight segment along x, 20 long; the texture coordinate t.
    const float seg[16] = {0, 0, 20, -10, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    Curve3dContext c{};
    c.scale = 1;
    c.colour = 0xFFFFFF;
    c.curveMode = 1;
    c.widthFactor = 0.01f;
    auto red = [&](int lightMode, float z) {
        // Both batches are emptied first, so vertex 0 read below comes from this call and not from
        // the previous distance.
        g_batchLines.vertexCount = g_batchLines.indexCount = 0;
        g_batchTris.vertexCount = g_batchTris.indexCount = 0;
        c.lightMode = lightMode;
        const Xform pose{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, z}};
        EXPECT_TRUE(Curve3dDrawFile(reinterpret_cast<const uint8_t*>(seg), 3, 1, pose, c));
        EXPECT_GT(g_batchLines.indexCount, 0);
        EXPECT_EQ(g_batchTris.indexCount, 0);  // thin: lines only
        // With no lines drawn, -1 is returned in place of an unwritten vertex, and the checks on
        // the result then fail.
        return g_batchLines.indexCount > 0 ? g_batchLines.camLines()[0].red : -1.0f;
    };
    const float near = red(1, 40), far = red(1, 150);
    EXPECT_GT(near, far);
    EXPECT_GT(far, 0);
    EXPECT_EQ(red(0, 150), 255);  // light mode 0 keeps the colour
    g_batchLines.vertexCount = g_batchLines.indexCount = 0;
}
