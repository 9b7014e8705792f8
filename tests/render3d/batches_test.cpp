// The batches over a recording device: shading modes and their states, fades, colours,
// room and reservation, and the results the flushes report.
#include <gtest/gtest.h>

#include <cmath>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "render3d/batches.h"
#include "render3d/camera.h"
#include "tests/render3d/recording_device.h"

namespace {

// Drives the batch renderer through a recording device and compares the calls and vertex bytes of
// each flush with worked values. Setup swaps the recorder in for g_device, then prepares state
// blocks, batch buffers, a 512 x 512 camera and the shading globals, and selects mode 0. Tests
// write camera-space vertices and indices straight into the global batches, flush them, and read
// back the last recorded draw. Batches, camera and shading are globals shared by all the tests, so
// teardown empties the batches and gives the device back.
struct BatchTest : ::testing::Test {
    RecordingDevice dev;
    IDirect3DDevice7* saved = nullptr;
    void SetUp() override {
        saved = g_device;
        g_device = &dev;
        ASSERT_TRUE(StateBlockDefaults());
        ASSERT_TRUE(Batch3dInit());
        // With both multipliers at 1 this camera has a focal length of 1000, on which the expected
        // screen positions rest.
        g_lodFocalMul = g_screenFocalMul = 1;
        Cam3dDefaults(&g_camera, 512, 512);
        // The light direction equals the normal QueueTriangle writes, so its triangles are lit
        // head-on. Fog starts at 50 and is full at the camera's far distance, 200. Each later
        // change to these values is followed by Batch3dSetShading before anything is drawn with
        // them.
        g_shade3d = {0, 0, {0, 0, -1}, {255, 255, 255}, {40, 80, 120}, 50};
        ASSERT_TRUE(Batch3dSetShading(0, 0));
        // Calls made by the setup would otherwise be found by Last and counted by Count.
        dev.calls.clear();
    }
    void TearDown() override {
        // A failed point draw keeps its vertex, so without this the next test would start with a
        // batch that is not empty.
        for (Batch3d* b : {&g_batchPoints, &g_batchLines, &g_batchTris}) b->vertexCount = b->indexCount = 0;
        // The recorder dies with the fixture; g_device must not go on pointing at it.
        g_device = saved;
    }
    // A camera-space triangle facing the eye at depth z.
    void QueueTriangle(float z, float r = 0, float g = 0, float b = 0) {
        // Appends behind the vertices already queued. Room is not checked here, so callers must
        // stay within the 1536 vertices of the batch.
        CamTriVertex* v = g_batchTris.camTris() + g_batchTris.vertexCount;
        const float xy[3][2] = {{-1, -1}, {1, -1}, {0, 1}};
        for (int i = 0; i < 3; ++i) {
            v[i] = CamTriVertex{xy[i][0], xy[i][1], z, {0, 0, -1}, 0.25f, 0.75f, {0, 0}};
            // The three floats of a hold the normal in the other modes and the vertex colour, 0 to
            // 1 a channel, under word 16.
            if (g_shadingWord == 16) {
                v[i].a[0] = r;
                v[i].a[1] = g;
                v[i].a[2] = b;
            }
            // vertexCount must not move until the loop is done: it is the base of the new indices,
            // so a second triangle gets 3, 4 and 5.
            g_batchTris.indices[g_batchTris.indexCount++] = uint16_t(g_batchTris.vertexCount + i);
        }
        g_batchTris.vertexCount += 3;
    }
};

}  // namespace

TEST_F(BatchTest, ShadingModesPickWordTwinAndStageOps) {
    const struct {
        int mode;
        // The mode number is not the word: mode 7 gives 12, and mode 12 gives 16, just as mode 16
        // does. twoTexture is 1 for the words 2, 4, 10 and 12.
        uint32_t word, twoTexture, stage0, stage1;
    } rows[] = {
        {0, 0, 0, D3DTOP_MODULATE, D3DTOP_DISABLE},      {1, 1, 0, D3DTOP_MODULATE2X, D3DTOP_DISABLE},
        {2, 2, 1, D3DTOP_MODULATE, D3DTOP_MODULATE},     {3, 4, 1, D3DTOP_MODULATE2X, D3DTOP_MODULATE},
        {4, 8, 0, D3DTOP_MODULATE, D3DTOP_DISABLE},      {5, 9, 0, D3DTOP_MODULATE2X, D3DTOP_DISABLE},
        {6, 10, 1, D3DTOP_MODULATE, D3DTOP_MODULATE},    {7, 12, 1, D3DTOP_MODULATE2X, D3DTOP_MODULATE},
        {16, 16, 0, D3DTOP_MODULATE, D3DTOP_DISABLE},    {12, 16, 0, D3DTOP_MODULATE, D3DTOP_DISABLE},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(Batch3dSetShading(r.mode, 0.3f)) << r.mode;
        EXPECT_EQ(g_shadingWord, r.word) << r.mode;
        EXPECT_EQ(g_batchTris.twoTexture, r.twoTexture) << r.mode;
        // Words 8, 9 and 10 of the state block are the colour operation of stage 0 and its two
        // arguments; word 18 is the operation of stage 1.
        EXPECT_EQ(g_stateCurrent.words[8], r.stage0) << r.mode;
        EXPECT_EQ(g_stateCurrent.words[18], r.stage1) << r.mode;
        EXPECT_EQ(g_stateCurrent.words[9], DWORD(D3DTA_TEXTURE)) << r.mode;
        EXPECT_EQ(g_stateCurrent.words[10], DWORD(D3DTA_DIFFUSE)) << r.mode;
        // Bit 2 or 4 is set in the two-texture modes, and only for those does the test ask for
        // mirrored addressing.
        if (r.word & 6) {
            EXPECT_EQ(g_stateCurrent.words[27], DWORD(D3DTADDRESS_MIRROR)) << r.mode;
        }
    }
    // Sphere-env shading binds a chain entry to stage 1 and zeroes its LOD bias.
    dev.calls.clear();
    ASSERT_TRUE(Batch3dSetShading(2, 0.3f));
    ASSERT_NE(dev.Last("texture"), nullptr);
    EXPECT_EQ(dev.Last("texture")->a, 1u);
    EXPECT_EQ(dev.stageStates[std::make_pair(DWORD(1), DWORD(D3DTSS_MIPMAPLODBIAS))], 0u);

    const struct {
        float strength;
        // A stronger environment gets a lower chain entry. The rows fit 4 x (1 - 2 x strength),
        // truncated and held within 0 to 4: 0.3 gives 1.6, so entry 1, and -5 is held at 4.
        int entry;
    } env[] = {{0.3f, 1}, {0.0f, 4}, {0.5f, 0}, {1.0f, 0}, {0.45f, 0}, {0.1f, 3}, {-5.0f, 4}};
    for (const auto& e : env) EXPECT_EQ(Batch3dEnvEntry(e.strength), e.entry) << e.strength;
}

TEST_F(BatchTest, FogAndRimFades) {
    const struct {
        float z;
        // The fade is linear from 50 to 200 in 4096 steps, capped at 4095: depth 125 is halfway,
        // 75 / 150 x 4096 = 2048.
        int f;
    } fog[] = {{10, 0}, {50, 0}, {125, 2048}, {200, 4095}, {5000, 4095}};
    for (const auto& r : fog) EXPECT_EQ(Batch3dFogFade(r.z), r.f) << r.z;
    g_shade3d.fogStart = 300;  // at or beyond far: no fade anywhere
    ASSERT_TRUE(Batch3dSetShading(0, 0));
    for (const auto& r : fog) EXPECT_EQ(Batch3dFogFade(r.z), 0) << r.z;

    // The rim fade depends on the angle between the line of sight and the normal: facing points
    // straight back at the eye and gives no fade, edgeOn is at right angles to the line and gives
    // the full one.
    const float p[3] = {0, 0, 5}, facing[3] = {0, 0, -1}, edgeOn[3] = {1, 0, 0};
    EXPECT_EQ(Batch3dRimFade(p, facing), 0);
    EXPECT_EQ(Batch3dRimFade(p, edgeOn), 4095);

    // The sphere map: finite at rho 0 both ways, radius 0.5 away from the eye.
    float s, t;
    g_shade3d.fogStart = 50;
    ASSERT_TRUE(Batch3dSetShading(2, 1.0f));  // q = 0: the pure reflection
    const float ahead[3] = {0, 0, 1};
    // Reflecting (0, 0, 1) about (0, 0, -1) gives (0, 0, -1), straight back at the eye, which is
    // the centre of the map.
    Batch3dSphereMap(ahead, facing, &s, &t);
    EXPECT_EQ(s, 0.5f);
    EXPECT_EQ(t, 0.5f);
    // At right angles the ray goes on unchanged, away from the eye. It has no sideways part to
    // choose a point on the rim, so only the distance from the centre is checked.
    Batch3dSphereMap(ahead, edgeOn, &s, &t);
    EXPECT_FLOAT_EQ(std::hypot(s - 0.5f, t - 0.5f), 0.5f);
    const float side[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    // The ray passes along +x unchanged: s lies between centre and rim, and t stays exactly in the
    // middle.
    Batch3dSphereMap(side, up, &s, &t);
    EXPECT_GT(s, 0.5f);
    EXPECT_LT(s, 1.0f);
    EXPECT_EQ(t, 0.5f);
}

TEST_F(BatchTest, LineFlushPacksColoursAndDropsVerticesBehindTheEye) {
    CamLineVertex* v = g_batchLines.camLines();
    v[0] = {0, 0, 5, 255, 128, 0};
    // Blue 0.9 is truncated to 0, so both visible vertices pack to the same colour, 0x00FF8000.
    v[1] = {1, 0, 5, 255, 128, 0.9f};
    v[2] = {1, 0, -1, 10, 20, 30};
    // Two lines share vertex 1; the second one runs to the vertex behind the eye.
    const uint16_t idx[4] = {0, 1, 1, 2};
    std::memcpy(g_batchLines.indices, idx, sizeof idx);
    g_batchLines.vertexCount = 3;
    g_batchLines.indexCount = 4;
    ASSERT_TRUE(Batch3dFlush(&g_batchLines));
    const RecordedCall* c = dev.Last("drawIndexed");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->a, DWORD(D3DPT_LINELIST));
    // In a recorded draw, a is the primitive type, b the vertex format and c the flags. 0xC4 is a
    // transformed position with diffuse and specular colours.
    EXPECT_EQ(c->b, 0xC4u);
    EXPECT_EQ(c->c, 0u);
    EXPECT_EQ(c->indexCount, 4u);
    for (int i = 0; i < 2; ++i) {
        const Tl3dPoint t = dev.Vertex<Tl3dPoint>(*c, i);
        EXPECT_EQ(t.diffuse, 0x00FF8000u);
        EXPECT_EQ(t.specular, 0x00FF8000u);
    }
    // 1 x 1000 / 5 = 200 pixels right of the centre at 256.
    EXPECT_FLOAT_EQ(dev.Vertex<Tl3dPoint>(*c, 1).sx, 256 + 200);
    // The vertex behind the eye keeps its slot, so the indices still match, but it has no screen
    // position.
    EXPECT_TRUE(std::isnan(dev.Vertex<Tl3dPoint>(*c, 2).sx));
    EXPECT_EQ(g_batchLines.vertexCount, 0);
}

TEST_F(BatchTest, TriangleFlushFadesLightsAndColoursVertices) {
    // Mode 0 at the far distance: diffuse black, specular the fog colour (x 4095/4096).
    QueueTriangle(200);
    QueueTriangle(0.001f);  // before near: not projected
    ASSERT_TRUE(Batch3dFlush(&g_batchTris));
    const RecordedCall* c = dev.Last("drawIndexed");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->a, DWORD(D3DPT_TRIANGLELIST));
    // 0x1C4 is the line format plus one set of texture coordinates.
    EXPECT_EQ(c->b, 0x1C4u);
    EXPECT_EQ(c->c, DWORD(D3DDP_DONOTCLIP | D3DDP_DONOTUPDATEEXTENTS | D3DDP_DONOTLIGHT));
    Tl3dTex v = dev.Vertex<Tl3dTex>(*c, 0);
    EXPECT_EQ(v.diffuse, 0u);
    EXPECT_EQ(v.specular, 0x00274F77u);  // (40, 80, 120) x 4095 / 4096, truncated
    // The log depth reaches 0.95 at the far distance.
    EXPECT_NEAR(v.sz, 0.95f, 1e-6f);
    // rhw is the focal length over z, 1000 / 200, and not plain 1 / z.
    EXPECT_FLOAT_EQ(v.rhw, 5);
    EXPECT_EQ(v.u, 0.25f);
    EXPECT_EQ(v.v, 0.75f);
    EXPECT_TRUE(std::isnan(dev.Vertex<Tl3dTex>(*c, 3).sx));

    // Gouraud, lit head-on, no ambient, before the fog: (255 x 16 x 4095) >> 16 per channel.
    g_shade3d.fogColour[0] = g_shade3d.fogColour[1] = g_shade3d.fogColour[2] = 0;
    ASSERT_TRUE(Batch3dSetShading(1, 0.5f));
    QueueTriangle(10);
    ASSERT_TRUE(Batch3dFlush(&g_batchTris));
    // 4080 x 4095 = 16707600, and shifted right by 16 that is 254, or 0xFE: full light falls one
    // short of 255.
    EXPECT_EQ(dev.Vertex<Tl3dTex>(*dev.Last("drawIndexed"), 0).diffuse, 0x00FEFEFEu);

    // Vertex colours, and sphere env into the two-texture twin.
    ASSERT_TRUE(Batch3dSetShading(16, 0));
    QueueTriangle(10, 1.0f, 0.5f, 0.0f);
    ASSERT_TRUE(Batch3dFlush(&g_batchTris));
    // Vertex colours lose the same step: 1.0 ends as 0xFE, and 0.5, which is 127 of 255, as 0x7E.
    EXPECT_EQ(dev.Vertex<Tl3dTex>(*dev.Last("drawIndexed"), 0).diffuse, 0x00FE7E00u);
    ASSERT_TRUE(Batch3dSetShading(2, 1.0f));
    QueueTriangle(10);
    ASSERT_TRUE(Batch3dFlush(&g_batchTris));
    c = dev.Last("drawIndexed");
    // 0x2C4 has two sets of texture coordinates, the second for the sphere map, so the vertices
    // must be read as Tl3dTex2.
    EXPECT_EQ(c->b, 0x2C4u);
    const Tl3dTex2 t = dev.Vertex<Tl3dTex2>(*c, 2);
    EXPECT_TRUE(std::isfinite(t.s) && std::isfinite(t.t));
    EXPECT_EQ(t.diffuse, 0x00FFFFFFu);
}

TEST_F(BatchTest, RoomReservationAndTheResultsFlushesReport) {
    EXPECT_TRUE(Batch3dHasRoom(&g_batchPoints, 1024, 0));
    EXPECT_FALSE(Batch3dHasRoom(&g_batchPoints, 1025, 0));
    // The point batch has no indices, so asking for a single primitive with them is refused.
    EXPECT_FALSE(Batch3dHasRoom(&g_batchPoints, 1, 1));
    // Each triangle asked for takes two vertices on top of those named and six indices; 172 + 2 x
    // 682 fills the 1536 vertices exactly.
    EXPECT_TRUE(Batch3dHasRoom(&g_batchTris, 1536 - 2 * 682, 682));  // 6 x 682 = 4092 indices
    EXPECT_FALSE(Batch3dHasRoom(&g_batchTris, 0, 683));
    EXPECT_FALSE(Batch3dHasRoom(&g_batchTris, 1536 - 2 * 10 + 1, 10));
    // A line takes one extra vertex: 1019 + 5 = 1024 just fits, and one more does not.
    EXPECT_TRUE(Batch3dHasRoom(&g_batchLines, 1024 - 5, 5));
    EXPECT_FALSE(Batch3dHasRoom(&g_batchLines, 1024 - 4, 5));

    // Empty batches draw nothing; vertices without indices project nothing.
    g_batchTris.vertexCount = 3;
    for (Batch3d* b : {&g_batchPoints, &g_batchLines, &g_batchTris}) EXPECT_TRUE(Batch3dFlush(b));
    EXPECT_EQ(dev.Count("draw") + dev.Count("drawIndexed"), 0);

    // A full batch is flushed by a reservation.
    for (int i = 0; i < 511; ++i) QueueTriangle(10);  // 1533 vertices
    // 1533 + 3 + 2 x 1 = 1538 is over 1536, so the batch has to be drawn before the room can be
    // given.
    EXPECT_EQ(Batch3dReserve(&g_batchTris, 3, 1), 1);
    EXPECT_EQ(dev.Count("drawIndexed"), 1);
    // 2000 vertices do not fit even into an empty batch, so no flush could help.
    EXPECT_EQ(Batch3dReserve(&g_batchTris, 2000, 1), 0);

    // A failed draw: the camera-space batch reports it (and is emptied); a direct batch
    // keeps its counts.
    dev.drawResult = static_cast<HRESULT>(0x88760000 | 705);
    QueueTriangle(10);
    EXPECT_FALSE(Batch3dFlush(&g_batchTris));
    EXPECT_EQ(g_batchTris.indexCount, 0);
    // Point vertices are written in screen space already, so this batch is drawn directly, without
    // a projection step or indices.
    g_batchPoints.tl()[0] = Tl3dPoint{1, 1, 0.5f, 1, 0, 0};
    g_batchPoints.vertexCount = 1;
    EXPECT_FALSE(Batch3dFlush(&g_batchPoints));
    EXPECT_EQ(g_batchPoints.vertexCount, 1);
    const RecordedCall* p = dev.Last("draw");
    EXPECT_EQ(p->a, DWORD(D3DPT_POINTLIST));
    EXPECT_EQ(p->c, DWORD(D3DDP_DONOTCLIP | D3DDP_DONOTUPDATEEXTENTS));
}

// The projected bytes of a fixed spread of vertices (some before the near plane, some past
// the far one) in every shading mode, against the bytes the straightforward per-vertex code
// gave: the flush's fast path must not change a bit of what the device receives.
TEST_F(BatchTest, ProjectionBytesStayTheSameInEveryShadingMode) {
    const struct {
        int mode;
        uint64_t hash;
    } rows[] = {
        {0, 7137971587462167801ull},  {1, 18012893850013629004ull}, {2, 11237883919773404009ull},
        {3, 14507025464357277343ull}, {4, 14986926317593881232ull}, {5, 13604683131381923599ull},
        {6, 16536032821587574504ull}, {7, 11788830234706812842ull}, {16, 17872145680984249306ull},
    };
    // The light direction has length 1, and no component is 0, so each axis takes part in the
    // lighting.
    g_shade3d = {0.3f, 0.2f, {0.36f, -0.48f, -0.8f}, {250, 200, 150}, {40, 80, 120}, 60};
    g_camera.farZ = 150;
    // The terms derived from farZ are stale until this runs, and it must come before the shading
    // is set. Fog now spans 60 to 150.
    Cam3dSetup(&g_camera);
    for (const auto& row : rows) {
        ASSERT_TRUE(Batch3dSetShading(row.mode, 0.3f));
        // Restarting the seed gives each mode the same run of numbers, so the modes differ in
        // their shading alone.
        uint32_t seed = 12345;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits over 2^24 give a value from 0 up to but not including 1, exact in
            // a float on any machine.
            return float(seed >> 8) / float(1 << 24);
        };
        constexpr int kVertices = 600;
        for (int i = 0; i < kVertices; ++i) {
            CamTriVertex& v = g_batchTris.camTris()[i];
            // Depths run from -1 to 199, across both the near plane and the far distance of 150.
            const float z = -1 + 200 * next();
            float n[3] = {next() - 0.5f, next() - 0.5f, next() - 0.5f};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Under mode 16 these are colours and stay as drawn, from -0.5 to 0.5, so negative
            // channels are hashed too.
            if (row.mode != 16)
                for (float& c : n) c /= len;
            // Braces evaluate their parts from left to right, so the order of the next() calls is
            // fixed; another order would change every hash.
            v = CamTriVertex{(next() - 0.5f) * z, (next() - 0.5f) * z, z, {n[0], n[1], n[2]}, next(), next(), {0, 0}};
        }
        g_batchTris.vertexCount = kVertices;
        // Projects without drawing and returns the batch that holds the result, whose stride
        // depends on the mode.
        const Batch3d* twin = Batch3dProjectSoft(&g_batchTris);
        const uint8_t* bytes = static_cast<const uint8_t*>(twin->vertices);
        uint64_t h = 1469598103934665603ull;
        // Each byte is mixed in by xor and then a multiply, so both its value and its place count.
        for (size_t i = 0; i < size_t(twin->format.stride) * kVertices; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
        EXPECT_EQ(h, row.hash) << "mode " << row.mode;
        // Nothing was flushed, so the count has to be cleared by hand.
        g_batchTris.vertexCount = 0;
    }
}
