// The scene generators: the symmetry's direction table and rotations, the repeat grid's
// ranges, borders and cell offsets, the landscape's height terms, the galaxy's rebuilt
// shapes, and the generators drawing a handed-on object inside a started module's bracket.
#include <cmath>
#include <cstring>
#include <vector>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "platform/crt/crt.h"
#include "render3d/batches.h"
#include "render3d/camera.h"
#include "render3d/effects3d.h"
#include "render3d/generators.h"
#include "render3d/mesh.h"
#include "render3d/objects.h"
#include "render3d/tessellate.h"
#include "tests/render3d/bracket_fixture.h"
#include "tests/render3d/recording_device.h"

// Checks the scene generators at two levels. The plain tests call the table, rotation, grid,
// height and galaxy functions directly and compare them with worked numbers. The fixture tests
// render a list in which an object hands itself on and a generator after it draws the copies,
// counted through g_obj3dDrawCount. The galaxy tests feed chosen points to the draw function, and
// the last one puts a recording device behind g_device to see the vertices that arrive. Batches
// and device are global, so tests that fill or replace them put them back.
TEST(Sym3dTable, PairsOfEachCountFollowTheIndexRule) {
    int next = 0;
    // The pairs of each count lie one after another, so count n starts at 2 + 3 + ... + (n - 1).
    // Count 4 starts at 5, and the counts 2 to 14 fill 104 pairs.
    for (int n = 2; n <= 14; ++n) {
        EXPECT_EQ(Sym3dPairIndex(n), next) << n;
        next += n;
    }
    EXPECT_EQ(next, SYM3D_PAIRS);
    struct Case { int count, k, a, b; } cases[] = {
        {2, 0, -90, 0}, {2, 1, 90, 0}, {4, 2, -180, -33}, {7, 6, 0, -90}, {11, 0, -160, -60}, {14, 13, 0, -90},
        {14, 2, -120, 14}, {13, 12, 190, 55},
    };
    for (const Case& c : cases) {
        // The start of the count plus the copy number picks the row: copy 2 of count 4 is row 5 +
        // 2 = 7, which holds -180 and -33.
        const int16_t* p = kSym3dPairs[Sym3dPairIndex(c.count) + c.k];
        EXPECT_EQ(p[0], c.a) << c.count << "/" << c.k;
        EXPECT_EQ(p[1], c.b) << c.count << "/" << c.k;
    }
}

TEST(Sym3dRotation, ModesGiveRotationsOrNothing) {
    Mat3 R;
    // Mode 0, two copies: the second is half a turn about x.
    ASSERT_TRUE(Sym3dRotation(&R, 0, 2, 1));
    // Half a turn about x keeps x and negates y and z, so the diagonal is 1, -1, -1.
    EXPECT_NEAR(R.m[0], 1, 1e-6);
    EXPECT_NEAR(R.m[4], -1, 1e-3);
    EXPECT_NEAR(R.m[8], -1, 1e-3);
    // Mode 2 yields no rotation, and the symmetry effect then draws nothing, as its own test below
    // expects.
    EXPECT_FALSE(Sym3dRotation(&R, 2, 5, 0));
    // Mode 1 from the table and seeded beyond it: orthonormal, and the same for the same copy.
    for (int count : {6, 15, 22}) {
        for (int k = 0; k < count; ++k) {
            Mat3 a, b;
            ASSERT_TRUE(Sym3dRotation(&a, 1, count, k));
            crt::srand(12345);  // whatever ran before does not matter
            ASSERT_TRUE(Sym3dRotation(&b, 1, count, k));
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << count << "/" << k;
            for (int i = 0; i < 3; ++i) {
                // Each row of three floats must have length 1, or the copy would be scaled as well
                // as turned.
                const float* r = a.m + 3 * i;
                EXPECT_NEAR(r[0] * r[0] + r[1] * r[1] + r[2] * r[2], 1, 1e-4);
            }
        }
    }
}

TEST(Rep3dGrid, RangesAndBorderModes) {
    struct Case { float mn, mx, s, j; int mode; float border; int lo, hi; } cases[] = {
        {-10, 10, 2, 0, 0, 0, -5, 5},     // trunc(-5.5) = -5, trunc(5.5) = 5
        {-10, 10, 2, 1, 0, 0, -6, 6},     // jitter widens by one cell each side
        {-10, 10, 2, 0, 1, 0, 0, 5},      // mode 1: non-negative indices only
        {-10, 10, 2, 0, 2, 0, 0, 0},      // mode 2 with border 0: index 0 only
        {-10, 100, 2, 0, 2, 0.5f, 0, 15}, // B = 2^4 - 1
        {3, 10, 2, 0, 1, 0, 1, 5},        // a range above 0 is kept
        {-1e30f, 1e30f, 1e-3f, 0, 0, 0, -(1 << 24), 1 << 24},  // held inside int
    };
    // Without jitter the ends are trunc(mn / s - 0.5) and trunc(mx / s + 0.5), then the mode cuts
    // them. For 3 to 10 with spacing 2 that is trunc(1) = 1 and trunc(5.5) = 5. In the last row
    // 1e30 / 1e-3 fits no int, so the ends stop at 2^24 either way.
    for (const Case& c : cases) {
        const Rep3dRange r = Rep3dAxisRange(c.mn, c.mx, c.s, c.j, c.mode, c.border);
        EXPECT_EQ(r.lo, c.lo) << c.mn << " " << c.mx << " mode " << c.mode;
        EXPECT_EQ(r.hi, c.hi) << c.mn << " " << c.mx << " mode " << c.mode;
    }
}

TEST(Rep3dGrid, JitterZeroIsOnTheGridAndCellsAreStable) {
    const float s[3] = {2, 3, 5}, none[3] = {0, 0, 0}, j[3] = {1, 0.5f, 2};
    for (int x : {-3, 0, 7})
        for (int y : {-1, 4})
            for (int z : {0, 9}) {
                float o[3], a[3], b[3];
                Rep3dCellOffset(o, x, y, z, none, s);
                EXPECT_EQ(o[0], float(x) * 2);
                EXPECT_EQ(o[1], float(y) * 3);
                EXPECT_EQ(o[2], float(z) * 5);
                Rep3dCellOffset(a, x, y, z, j, s);
                // This moves the shared random sequence on between the two calls. The offset must
                // depend on the cell and not on that sequence, or the copies would jump from frame
                // to frame.
                crt::rand();
                Rep3dCellOffset(b, x, y, z, j, s);
                EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
                // Jitter moves a cell by at most half of jitter times spacing: 0.5 * 1 * 2 = 1
                // along x and 0.5 * 2 * 5 = 5 along z. The small extra allows for float rounding.
                EXPECT_LE(std::fabs(a[0] - o[0]), 0.5f * 1 * 2 + 1e-4f);
                EXPECT_LE(std::fabs(a[2] - o[2]), 0.5f * 2 * 5 + 1e-4f);
            }
}

TEST(Land3d, HeightStatsAndScale) {
    std::vector<float> h(128 * 128, 1.0f);
    // Half the heights are -1 and half are 1, so the mean is 0 and the variance, the mean squared
    // distance from it, is 1.
    for (int i = 0; i < 128 * 128; i += 2) h[i] = -1.0f;
    const Height3dStats st = Fx3dHeightStats(h.data());
    EXPECT_EQ(st.min, -1);
    EXPECT_EQ(st.max, 1);
    EXPECT_NEAR(st.mean, 0, 1e-6);
    EXPECT_NEAR(st.variance, 1, 1e-6);
    // A missing height map counts as flat: a null pointer is accepted and gives a range of 0.
    const Height3dStats none = Fx3dHeightStats(nullptr);
    EXPECT_EQ(none.max - none.min, 0);
    // An input of 0 still gives a finite scale, 2 or 100 depending on the flag. At 4 the flag
    // makes no difference.
    EXPECT_EQ(Land3dScale(0, FALSE), 2);
    EXPECT_EQ(Land3dScale(0, TRUE), 100);
    EXPECT_EQ(Land3dScale(0.01f, TRUE), 100);
    EXPECT_EQ(Land3dScale(4, FALSE), 0.5f);
    EXPECT_EQ(Land3dScale(4, TRUE), 0.5f);
}

TEST(Galaxy3d, RebuiltShapesAndSeeds) {
    const float e0[3] = {0.3f, 0.2f, 0.5f}, e1[3] = {0.1f, 0.2f, 0.3f};
    Galaxy3dRebuild(1, GALAXY_POINTS, e0, e1);
    // The points are copied out because the second rebuild writes over the same global array.
    std::vector<float> first(&g_galaxyPoints[0][0], &g_galaxyPoints[0][0] + 3 * GALAXY_POINTS);
    crt::srand(99);
    Galaxy3dRebuild(1, GALAXY_POINTS, e0, e1);
    // Comparing bytes also works for NaN coordinates, which would never compare equal as floats.
    EXPECT_EQ(std::memcmp(first.data(), g_galaxyPoints, first.size() * sizeof(float)), 0);
    EXPECT_EQ(g_galaxyCount, GALAXY_POINTS);
    Galaxy3dRebuild(3, 500, e0, e1);
    for (int i = 0; i < 500; ++i) {
        const float* p = g_galaxyPoints[i];
        // A single infinite or NaN coordinate makes the sum non-finite, so one test covers all
        // three. Such points may occur and are left out of the distance check.
        if (!std::isfinite(p[0] + p[1] + p[2])) continue;
        // Shape 3 puts its points on a sphere of radius 300 about the origin.
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 300, 0.1f) << i;
    }
    Galaxy3dRebuild(4, 500, e0, e1);
    for (int i = 0; i < 500; ++i) {
        const float* p = g_galaxyPoints[i];
        if (!std::isfinite(p[0] + p[1] + p[2])) continue;
        // Shape 4 keeps that distance from the z axis only, and z is left unchecked.
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1]), 300, 0.1f) << i;
    }
}

namespace {

// The object here is set to hand itself on, so it draws nothing by itself and each counted draw
// comes from the generator placed after it in the list.
class Generators3dTest : public Bracket3dTest {
protected:
    void SetUp() override {
        Bracket3dTest::SetUp();
        object_ = NewEffect(FX_TYPE_3D_OBJECT);
        EffectReset(object_);
        SetParamValue(object_, 1, 3);
        g_effects[object_].params[12]->base[0] = 1;  // hand on
    }
    int object_ = -1;
};

}  // namespace

TEST_F(Generators3dTest, SymmetryDrawsEachCopyAndClearsTheWord) {
    // In modes 0 and 1 the draws are the count plus two: 0 gives 2, 4 gives 6 and 13 gives 15.
    // Mode 2, or a pass value of 1, gives none.
    struct Case { float count, mode, pass; int draws; } cases[] = {
        {0, 0, 0, 2}, {4, 0, 0, 6}, {13, 1, 0, 15}, {3, 1, 0, 5}, {5, 2, 0, 0}, {5, 0, 1, 0},
    };
    for (const Case& c : cases) {
        const int sym = NewEffect(FX_TYPE_3D_SYMMETRY);
        EffectReset(sym);
        SetParamValue(sym, 4, c.count);
        SetParamValue(sym, 5, c.mode);
        SetParamValue(sym, 6, c.pass);
        List({start_, object_, sym, end_});
        const int32_t before = g_obj3dDrawCount;
        ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
        EXPECT_EQ(g_obj3dDrawCount - before, c.draws) << c.count << " " << c.mode << " " << c.pass;
        // The word is cleared even in the cases that draw nothing, so the object cannot leak into
        // a later generator.
        EXPECT_EQ(g_obj3dHandOn, 0);
    }
}

TEST_F(Generators3dTest, RepeatWithIndexZeroBordersDrawsOneCopy) {
    const int rep = NewEffect(FX_TYPE_3D_REPEAT);
    EffectReset(rep);
    // Border 0 leaves index 0 alone on each axis, so the grid is 1 * 1 * 1 cells.
    for (int i = 0; i < 3; ++i) g_effects[rep].params[2]->base[i] = 2;  // mode 2, border 0
    List({start_, object_, rep, end_});
    const int32_t before = g_obj3dDrawCount;
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_EQ(g_obj3dDrawCount - before, 1);
    EXPECT_EQ(g_obj3dHandOn, 0);
    // Unbounded with the finest cells: the visit stops at the cap.
    for (int i = 0; i < 3; ++i) g_effects[rep].params[2]->base[i] = 0;
    SetParamValue(rep, 1, 6);
    const int32_t again = g_obj3dDrawCount;
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_GT(g_obj3dDrawCount - again, 1);
    EXPECT_LE(g_obj3dDrawCount - again, REP3D_MAX_CELLS);
    // A negative jitter can empty an axis: no cells, and no idle visit of the others.
    g_effects[rep].params[4]->base[0] = -1000;
    const int32_t empty = g_obj3dDrawCount;
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_EQ(g_obj3dDrawCount - empty, 0);
}

TEST_F(Generators3dTest, LandscapeArmsTheTessellationAndGalaxyDraws) {
    std::vector<float> flat(128 * 128, 0.25f);
    // The global points into a local vector, so it is set back to null before the test returns.
    g_tess3dHeights = flat.data();
    const int land = NewEffect(FX_TYPE_3D_LANDSCAPE);
    EffectReset(land);
    const int galaxy = NewEffect(FX_TYPE_3D_GALAXY);
    EffectReset(galaxy);
    SetParamValue(galaxy, 7, 1.0f);
    SetParamValue(galaxy, 8, 1.0f);  // rebuilt spiral
    const int multiply = NewEffect(FX_TYPE_3D_MULTIPLY);
    EffectReset(multiply);
    List({start_, multiply, land, galaxy, end_});
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    // The base is minus the mean height, which brings a flat map of 0.25 down to zero.
    EXPECT_FLOAT_EQ(g_tess3dHeightBase, -0.25f);
    EXPECT_NEAR(g_tess3dHeightAmplitude, 2 * std::exp(-10.0f), 1e-7);  // flat: scale 2 x amplitude e^-10
    EXPECT_TRUE(g_meshLandscapeTess);
    // The next bracket starts with nothing armed or handed on.
    g_obj3dHandOn = 1;
    List({start_, end_});
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_FALSE(g_meshLandscapeTess);
    EXPECT_EQ(g_obj3dHandOn, 0);
    EXPECT_EQ(g_batchPoints.vertexCount, 0);
    g_tess3dHeights = nullptr;
}

TEST_F(Generators3dTest, GalaxySplitsPointsAndSpritesAndSkipsNonFinitePoints) {
    for (Batch3d* b : {&g_batchPoints, &g_batchTrisTl1}) b->vertexCount = b->indexCount = 0;
    const float F = g_camera.screenFocal;
    ASSERT_GT(F, 0);
    const float inf = INFINITY;
    // Brightness b is F / z: the first point gives 0.25 and becomes a point, the second gives 2
    // and becomes a sprite. The infinite and NaN points must yield neither.
    const float points[4][3] = {{0, 0, F * 4}, {0, 0, F / 2}, {inf, 0, 0}, {NAN, NAN, NAN}};
    const float colours[1][3] = {{1, 0.5f, 0}}, weights[1] = {1};
    const Xform camera = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}};
    ASSERT_TRUE(Galaxy3dDraw(points, 4, camera, colours, 1, weights, 1, 1.0f));
    ASSERT_EQ(g_batchPoints.vertexCount, 1);  // b = 0.25
    // 0.0625 * 255 = 15.9 is cut to 0x0F, and half of that, 7.97, to 0x07.
    EXPECT_EQ(g_batchPoints.tl()[0].diffuse, 0x0F0700u);  // b^2 x colour x 255
    ASSERT_EQ(Galaxy3dSprites().size(), 6u);  // b = 2: one sprite, drawn as a quad
    // Sprites are kept in their own list and do not pass through this batch.
    EXPECT_EQ(g_batchTrisTl1.vertexCount, 0);
    const Tl3dTex* v = Galaxy3dSprites().data();
    const float hs = (v[5].sx - v[0].sx) / 2;
    // Here the size term 2 * 0.5 / 0.35 = 2.86 wins, since the limit for four points is about 866.
    EXPECT_NEAR(hs, std::fmin(2 * 0.5f / 0.35f, std::sqrt(3000000.0f / 4)), 1e-3);
    // The brightness factor stops at 1 for sprites: with b^2 = 4 the green of 0.5 would not stay
    // at 0x7F.
    EXPECT_EQ(v[0].diffuse, 0xFF7F00u);
    // Corners 0 1 2, then 2 1 3: the third and fourth, the second and fifth are one corner.
    EXPECT_EQ(std::memcmp(&v[2], &v[3], sizeof(Tl3dTex)), 0);
    EXPECT_EQ(std::memcmp(&v[1], &v[4], sizeof(Tl3dTex)), 0);
    EXPECT_EQ(v[0].u, 0);
    EXPECT_EQ(v[0].v, 0);
    EXPECT_EQ(v[5].u, 1);
    EXPECT_EQ(v[5].v, 1);
    // With many points the sprite's half size is held to sqrt(3,000,000 / count).
    g_batchPoints.vertexCount = 0;
    std::vector<float> near(3 * GALAXY_POINTS, 0.0f);
    // At this depth b is 1000, so the unheld half size would be about 1429. The limit for 300
    // points is sqrt(10000) = 100.
    for (int i = 0; i < GALAXY_POINTS; ++i) near[3 * i + 2] = F / 1000;
    const auto* p = reinterpret_cast<const float(*)[3]>(near.data());
    ASSERT_TRUE(Galaxy3dDraw(p, 300, camera, colours, 1, weights, 1, 1.0f));
    ASSERT_EQ(Galaxy3dSprites().size(), 6u * 300);
    EXPECT_NEAR((Galaxy3dSprites()[5].sx - Galaxy3dSprites()[0].sx) / 2, std::sqrt(3000000.0f / 300), 1e-2);
    g_batchPoints.vertexCount = g_batchTrisTl1.vertexCount = g_batchTrisTl1.indexCount = 0;
}

// The sprites reach the device as quad lists, a run of points at a time while the rest are
// projected: every sprite once, in order, whole quads in every call; a draw the device
// refuses fails the galaxy.
TEST(Galaxy3dDevice, SpritesReachTheDeviceWholeInRuns) {
    RecordingDevice dev;
    IDirect3DDevice7* saved = g_device;
    // The recorder takes the device's place before the state blocks and batches are set up. It
    // lives on the stack, so the saved pointer must be restored at the end.
    g_device = &dev;
    ASSERT_TRUE(StateBlockDefaults());
    ASSERT_TRUE(Batch3dInit());
    Cam3dDefaults(&g_camera, 512, 512);
    const float F = g_camera.screenFocal;
    constexpr int kPoints = 2500;
    std::vector<float> near(3 * kPoints);
    for (int i = 0; i < kPoints; ++i) {
        near[3 * i] = float(i % 50) - 25, near[3 * i + 1] = float(i / 50) - 25;
        near[3 * i + 2] = i % 7 == 3 ? -1.0f : F / 100;  // some behind the camera: no sprite
    }
    const auto* p = reinterpret_cast<const float(*)[3]>(near.data());
    const float colours[1][3] = {{1, 1, 1}}, weights[1] = {1};
    const Xform camera = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}};
    ASSERT_TRUE(Galaxy3dDraw(p, kPoints, camera, colours, 1, weights, 1, 1.0f));
    std::vector<uint8_t> received;
    int draws = 0;
    for (const RecordedCall& c : dev.calls) {
        // Calls of other kinds are skipped; only draws carry sprite vertices.
        if (c.kind != "draw") continue;
        ++draws;
        EXPECT_EQ(c.a, DWORD(D3DPT_TRIANGLELIST));
        EXPECT_TRUE(c.c & D3DDP_QUADLIST);
        // A sprite is six vertices, so a count that is no multiple of six would mean a quad split
        // between two calls.
        EXPECT_EQ(c.count % 6, 0u);
        received.insert(received.end(), c.vertices.begin(), c.vertices.end());
    }
    const std::vector<Tl3dTex>& sprites = Galaxy3dSprites();
    // Every seventh point from index 3 on lies behind the camera: (2500 + 3) / 7 = 357 of them,
    // which leaves 2143 sprites.
    ASSERT_EQ(sprites.size(), 6u * (kPoints - (kPoints + 3) / 7));
    EXPECT_GT(draws, 1);
    ASSERT_EQ(received.size(), sprites.size() * sizeof(Tl3dTex));
    // Joining the draws in call order and comparing bytes catches a lost, repeated or reordered
    // run at once.
    EXPECT_EQ(std::memcmp(received.data(), sprites.data(), received.size()), 0);
    dev.drawResult = D3DERR_INVALID_DEVICE;
    EXPECT_FALSE(Galaxy3dDraw(p, kPoints, camera, colours, 1, weights, 1, 1.0f));
    for (Batch3d* b : {&g_batchPoints, &g_batchTrisTl1}) b->vertexCount = b->indexCount = 0;
    g_device = saved;
}
