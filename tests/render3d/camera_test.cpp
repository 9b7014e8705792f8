// The camera's derived terms, the log depth and the class codes of the three tests.
#include <gtest/gtest.h>

#include <cmath>

#include "render3d/camera.h"

namespace {

// Checks the camera arithmetic on plain numbers, with no device. Setup puts the global camera at
// its defaults for a 512 x 512 target, with both focal multipliers at 1, from which the frustum
// planes, the depth scale and the small-object factor are derived. The tests then compare these
// terms, project single points, and pass spheres, boxes and point sets through the three
// visibility tests, which read the same global camera. A changed camera field takes effect through
// Cam3dSetup.
struct CameraTest : ::testing::Test {
    void SetUp() override {
        g_lodFocalMul = g_screenFocalMul = 1;
        Cam3dDefaults(&g_camera, 512, 512);
    }
};

}  // namespace

TEST_F(CameraTest, DerivedTermsOfA512Target) {
    const CameraBlock& c = g_camera;
    EXPECT_FLOAT_EQ(c.focal, 1000);
    EXPECT_FLOAT_EQ(c.screenFocal, 1000);
    // Half the width over the focal length, 256 / 1000. Bottom is positive because screen y grows
    // with camera y.
    EXPECT_FLOAT_EQ(c.left, -0.256f);
    EXPECT_FLOAT_EQ(c.bottom, 0.256f);
    // The side planes have unit normals pointing into the view: at x = -0.256 z the left plane
    // gives exactly 0.
    const float n = 1 / std::sqrt(1 + 0.256f * 0.256f);
    EXPECT_FLOAT_EQ(c.leftPlane[0], n);
    EXPECT_FLOAT_EQ(c.leftPlane[1], 0.256f * n);
    EXPECT_FLOAT_EQ(c.rightPlane[0], -n);
    EXPECT_FLOAT_EQ(c.smallFactor, 50);
    // The scale takes near squared, 0.0001, to 1e-38, the value the first log depth check below
    // passes in.
    EXPECT_DOUBLE_EQ(c.depthScale, 1e-38 / (double(0.01f) * 0.01f));

    // The log depth: about 0.0033 at near, 0.95 at far, monotonic, never above 1.
    EXPECT_NEAR(Cam3dLogDepth(1e-38f), 0.0033f, 0.0001f);
    EXPECT_EQ(Cam3dLogDepth(-1.0f), 0.0f);
    float v[3];
    const float atFar[3] = {0, 0, 200};
    Cam3dProjectFog(v, atFar);
    EXPECT_NEAR(v[2], 0.95f, 1e-6f);
    float last = -1;
    // The walk goes on to ten times the far distance, where the depth may stand still but must not
    // fall or pass 1.
    for (float z = c.nearZ; z < 2000; z *= 1.1f) {
        const float p[3] = {0, 0, z};
        Cam3dProjectFog(v, p);
        EXPECT_GE(v[2], last) << z;
        EXPECT_LE(v[2], 1.0f);
        last = v[2];
    }
    const float p[3] = {1, -2, 4};
    // The return value is the focal length over z, 1000 / 4 = 250, which also scales x and y about
    // the centre.
    EXPECT_FLOAT_EQ(Cam3dProjectFog(v, p), 250);
    EXPECT_FLOAT_EQ(v[0], 256 + 250);
    EXPECT_FLOAT_EQ(v[1], 256 - 500);
}

TEST_F(CameraTest, ZeroFocalDenominatorKeepsThePreviousFrustum) {
    const CameraBlock before = g_camera;
    // A zero denominator gives no focal length, so the setup leaves the derived terms alone and
    // clipping goes on with the old frustum.
    g_camera.focalDen = 0;
    Cam3dSetup(&g_camera);
    EXPECT_EQ(g_camera.focal, before.focal);
    EXPECT_EQ(g_camera.left, before.left);
    EXPECT_EQ(g_camera.smallFactor, before.smallFactor);
    EXPECT_EQ(Cam3dClip(0, 0, 5, 1), CAM_INSIDE);
    g_camera.nearRatio = 1;
    Cam3dSetup(&g_camera);
    // The ratio is raised to 2 even though the denominator is still 0.
    EXPECT_EQ(g_camera.nearRatio, 2);
}

TEST_F(CameraTest, ClassCodesOfSpheresBoxesAndPointSets) {
    const struct {
        const char* name;
        // At depth z the screen ends at x = 0.256 z: 25.6 at 100 and 1.28 at 5. A sphere is small
        // when z is over 50 times its radius. The corner sphere lies about 0.79 outside two
        // planes, less than its radius for each, but about 1.1 from the edge where they meet.
        float x, y, z, r;
        int code;
    } spheres[] = {
        {"far side before near", 0, 0, 0.005f, 0.001f, CAM_BEFORE_NEAR},
        {"near side beyond far", 0, 0, 210, 5, CAM_BEYOND_FAR},
        {"around the camera", 0.5f, 0, 0.5f, 1, CAM_CAMERA_INSIDE},
        {"small inside the screen", 0, 0, 100, 1, CAM_SMALL_INSIDE},
        {"small on the border", 25.6f, 0, 100, 1, CAM_SMALL_BORDER},
        {"small off screen", 40, 0, 100, 1, CAM_OFF_SCREEN},
        {"near and inside", 0, 0, 5, 1, CAM_INSIDE},
        {"near and crossing", 1.28f, 0, 5, 1, CAM_CROSSING},
        {"near and outside a side", 5, 0, 5, 1, CAM_OUTSIDE_PLANE},
        {"near and outside a corner", 2.1f, 2.1f, 5, 1, CAM_OUTSIDE_PLANE},
    };
    for (const auto& s : spheres) EXPECT_EQ(Cam3dClip(s.x, s.y, s.z, s.r), s.code) << s.name;

    const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const struct {
        const char* name;
        float c[3], e[3];
        // A small box gets the code one lower. Every box wholly out of view gives CAM_BEYOND_FAR,
        // whichever plane rejects it.
        int code;
    } boxes[] = {
        {"inside", {0, 0, 10}, {0.5f, 0.5f, 0.5f}, CAM_INSIDE},
        {"small inside", {0, 0, 100}, {0.5f, 0.5f, 0.5f}, CAM_INSIDE - 1},
        {"partly beyond far", {0, 0, 199}, {1, 1, 2}, CAM_CROSSING - 1},
        {"partly beyond far, large", {0, 0, 199}, {1, 1, 5}, CAM_CROSSING},
        {"crossing near", {0, 0, 0.5f}, {0.1f, 0.1f, 1}, CAM_CROSSING},
        {"wholly beyond far", {0, 0, 300}, {1, 1, 1}, CAM_BEYOND_FAR},
        {"wholly before near", {0, 0, -5}, {1, 1, 1}, CAM_BEYOND_FAR},
        {"outside the left plane", {-20, 0, 10}, {1, 1, 1}, CAM_BEYOND_FAR},
    };
    for (const auto& b : boxes) EXPECT_EQ(Cam3dCullBox(b.c, b.e, axes, FALSE), b.code) << b.name;
    EXPECT_EQ(Cam3dCullBox(boxes[0].c, boxes[0].e, nullptr, TRUE), CAM_INSIDE);  // reused axes

    const struct {
        const char* name;
        // Three points of x, y and z. In the last set no single side has all three points outside
        // it, so only a test across the corner can reject the set.
        float p[9];
        int code;
    } sets[] = {
        {"all inside", {0, 0, 5, 1, 0, 5, 0, 1, 5}, CAM_POINTS_INSIDE},
        {"one in front of near", {0, 0, 0.001f, 0, 0, 5, 0.1f, 0, 5}, CAM_POINTS_CROSSING},
        {"all before near", {0, 0, -1, 0, 0, -2, 1, 0, 0}, CAM_BEYOND_FAR},
        {"all right of the screen", {10, 0, 5, 20, 0, 5, 30, 1, 5}, CAM_BEYOND_FAR},
        {"inside the sides, outside a corner", {-1.2f, -1.2f, 5, -1.25f, -1.22f, 5, -1.22f, -1.25f, 5}, CAM_POINTS_INSIDE},
        {"across the sides, outside a corner", {-1.32f, -1.32f, 5, -1.27f, -1.37f, 5, -1.37f, -1.27f, 5}, CAM_BEYOND_FAR},
    };
    for (const auto& s : sets) EXPECT_EQ(Cam3dCull(s.p, 3), s.code) << s.name;
}
