// The scene renderer's drawing kinds, each checked by its pixels on a 64 x 64 target: the
// sprites, the floor grid, the background, the additive flares, a box, points, the screen
// frame, a circle fan, the plotter and text; counts outside the blocks are refused.
#include <cmath>
#include <cstring>
#include <vector>

#include "device/display.h"
#include "device/scene_renderer.h"
#include "effects2d/fx_device.h"
#include "runtime/app.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

class SceneDrawingTest : public FxTest {
protected:
    int dst = -1;
    void SetUp() override {
        FxTest::SetUp();
        SceneReset();
        g_sceneFogColour = 0xFFFFFF;
        g_sceneVScale = 1, g_sceneVOffset = 0;
        ASSERT_EQ(SceneAddCamera(0, 0, 0, 0), 0);
        dst = Texture(TEXFMT_A8R8G8B8, true);
        ASSERT_GE(dst, 0);
    }
    void TearDown() override {
        SceneReset();
        g_sceneVScale = 1, g_sceneVOffset = 0;
        FxTest::TearDown();
    }
    // Runs the drawing inside a scene on the cleared target and reads the target back.
    template <class F>
    std::vector<uint32_t> Draw(F draw, uint32_t clear = 0xFF000000u) {
        EXPECT_TRUE(D3DSetTarget(dst));
        EXPECT_TRUE(D3DClear(1, clear));
        EXPECT_TRUE(D3DBeginScene());
        EXPECT_TRUE(draw());
        EXPECT_TRUE(D3DEndScene());
        return Read(dst);
    }
    static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[y * N + x]; }
};

}  // namespace

TEST_F(SceneDrawingTest, SpritesFaceTheCameraSizedAndFadedByDistance) {
    // At depth 40 a sprite of size 2 is 800 x 2 / (40^2 / 8) = 8 pixels wide.
    ASSERT_EQ(SceneAddSprite(-1, 0, 0, 40, 2, 0x40C020), 0);
    ASSERT_EQ(SceneAddSprite(-1, 0, 0, -40, 2, 0xFF0000), 1);  // behind the eye: not drawn
    const std::vector<uint32_t> px = Draw([] { return SceneDrawSprites(0); });
    // f = 10 / 210: the diffuse colour keeps 1 - f / 2 of itself, and f of the fog colour
    // comes on top as the specular colour.
    EXPECT_LE(Diff(At(px, 32, 32), 0x4AC72B), 4) << std::hex << At(px, 32, 32);
    EXPECT_LE(Diff(At(px, 29, 29), 0x4AC72B), 4);
    EXPECT_EQ(At(px, 32, 38), 0u);
    EXPECT_EQ(At(px, 25, 32), 0u);
    EXPECT_FLOAT_EQ(g_sceneTables.sprites[0].screen[3].x - g_sceneTables.sprites[0].screen[0].x, 8.0f);

    uint32_t diffuse, specular;
    SceneFade(240, 0xFFFFFF, &diffuse, &specular);  // f = 1
    EXPECT_EQ(diffuse, 0x7F7F7Fu);
    EXPECT_EQ(specular, 0xFFFFFFu);
    SceneFade(10000, 0xFFFFFF, &diffuse, &specular);  // far away: no channel wraps
    EXPECT_EQ(diffuse, 0u);
    EXPECT_EQ(specular, 0xFFFFFFu);
    SceneFade(0, 0x808080, &diffuse, &specular);  // nearer than 30
    EXPECT_EQ(diffuse, 0x808080u);
    EXPECT_EQ(specular, 0u);
}

TEST_F(SceneDrawingTest, TheFloorGridLiesBelowTheHorizon) {
    g_sceneVScale = 0.05f;  // the floor 30 below the eye at depth 90 is 8 rows below the centre
    g_sceneFogColour = 0x80FF40;
    const std::vector<uint32_t> px = Draw([] { return SceneDrawGrid(); });
    // Depth 90: f = 60 / 210, the fog colour x (1 - f / 2) plus the fog colour x f.
    EXPECT_LE(Diff(At(px, 32, 40), 0x91FF48), 8) << std::hex << At(px, 32, 40);
    EXPECT_EQ(At(px, 32, 20), 0u) << "above the horizon";
    EXPECT_EQ(At(px, 32, 60), 0u) << "nearer than the first row of the grid";
}

TEST_F(SceneDrawingTest, TheBackgroundShowsTextureSlotZeroUpToItsUsedPart) {
    ASSERT_TRUE(TexIsLive(0));
    // Columns up to 49 red, the rest green: the quad's coordinates stop at 0.7813 x 64 = 50.
    Fill(0, [](int x, int) { return x < 50 ? 0xFF0000u : 0x00FF00u; });
    D3DSetFilter(0);
    const std::vector<uint32_t> px = Draw([] { return SceneDrawBackground(); });
    EXPECT_LE(Diff(At(px, 0, 0), 0xFF0000), 4);
    EXPECT_LE(Diff(At(px, 63, 63), 0xFF0000), 4) << std::hex << At(px, 63, 63);
}

TEST_F(SceneDrawingTest, FlaresAddUpAndFollowTheirObject) {
    ASSERT_EQ(SceneAddFlare(0, 0, 50, 0x400000, -1), 0);
    ASSERT_EQ(SceneAddFlare(0, 0, 50, 0x300000, -1), 1);
    ASSERT_EQ(SceneAddFlare(0, 0, 50, 0x00FF00, -1), 2);
    g_sceneTables.flares[2].enabled = false;
    const std::vector<uint32_t> px = Draw([] { return SceneDrawFlares(0, 400); }, 0xFF000040u);
    EXPECT_LE(Diff(At(px, 32, 32), 0x700040), 4) << std::hex << At(px, 32, 32);
    EXPECT_LE(Diff(At(px, 32, 45), 0x000040), 2) << "400 / 50 = 8 pixels wide";
    EXPECT_EQ(SceneAddFlare(0, 0, 0, 0xFFFFFF, 0), -1) << "there is no object 0 to follow";
    EXPECT_EQ(SceneAddFlare(0, 0, NAN, 0xFFFFFF, -1), -1);
}

TEST_F(SceneDrawingTest, BoxesPointsAndTheFrameAreLines) {
    const float lo[3] = {-1, -1, 50}, hi[3] = {1, 1, 60};
    std::vector<uint32_t> px = Draw([&] { return SceneDrawBox(0, lo, hi, 0x00FFFF); });
    // The near face's top edge: y = -480 / 50 + 32, x from -14.8 to 14.8 round the centre.
    EXPECT_LE(Diff(At(px, 32, 22), 0x00FFFF), 4) << std::hex << At(px, 32, 22);
    EXPECT_EQ(At(px, 32, 32), 0u);

    const float points[6] = {0, 0, 50, 0, 0, -50};
    px = Draw([&] { return SceneDrawPoints(0, points, 2, 0xFF00FF); });
    EXPECT_LE(Diff(At(px, 32, 32), 0xFF00FF), 4);
    EXPECT_FALSE(SceneDrawPoints(0, points, -1, 0));
    EXPECT_FALSE(SceneDrawPoints(0, points, SCENE_BLOCK_VERTICES + 1, 0));
    EXPECT_FALSE(SceneDrawPoints(0, nullptr, 1, 0));
    EXPECT_FALSE(SceneDrawBox(3, lo, hi, 0)) << "no camera 3";

    px = Draw([] { return SceneDrawFrame(0xFFFFFF); });
    for (auto [x, y] : {std::pair{0, 0}, {63, 10}, {10, 63}, {0, 40}}) EXPECT_LE(Diff(At(px, x, y), 0xFFFFFF), 4) << x << "," << y;
    EXPECT_EQ(At(px, 32, 32), 0u);
}

TEST_F(SceneDrawingTest, CircleFansFromTheVertexBlock) {
    EXPECT_FLOAT_EQ(g_sceneCircle[5][0] + 1, 1.0f);  // a quarter turn
    EXPECT_FLOAT_EQ(g_sceneCircle[5][1], 1.0f);
    const std::vector<uint32_t> px = Draw([] { return SceneDrawCircle(32, 32, 10, 0x2080FF); });
    EXPECT_LE(Diff(At(px, 32, 32), 0x2080FF), 4);
    EXPECT_LE(Diff(At(px, 40, 32), 0x2080FF), 4);
    EXPECT_EQ(At(px, 44, 32), 0u);
    EXPECT_EQ(At(px, 40, 40), 0u) << "outside the circle at the square's corner";
    for (int bad : {-1, 0, 2, SCENE_BLOCK_VERTICES + 1}) EXPECT_FALSE(SceneDrawFan(bad)) << bad;
    EXPECT_FALSE(SceneDrawCircle(NAN, 0, 1, 0));
}

TEST_F(SceneDrawingTest, ThePlotterWritesClippedPixelsIntoTheBackBuffer) {
    ASSERT_TRUE(D3DSetTarget(SURF_BACK));
    ASSERT_TRUE(D3DClear(1, 0xFF000000u));
    const float points[8] = {0, 0, 1000, -1000, 46.875f, 93.75f, NAN, 0};  // x 0.21333334: 10, 20
    ASSERT_TRUE(ScenePlot(points, 4, 0xF800));
    ASSERT_TRUE(SurfaceLock(SURF_BACK));
    const int bytes = int(g_backDesc.ddpfPixelFormat.dwRGBBitCount) / 8;
    auto pixel = [&](int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, g_lockBits + y * g_lockPitch + x * bytes, bytes);
        return bytes == 2 ? uint32_t(v == 0xF800 ? 0xFF0000 : v) : v & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(128, 128), 0xFF0000u);
    EXPECT_EQ(pixel(255, 0), 0xFF0000u) << "clipped to 127 and -128";
    EXPECT_EQ(pixel(138, 148), 0xFF0000u);
    EXPECT_EQ(pixel(129, 128), 0u);
    ASSERT_TRUE(SurfaceUnlock(SURF_BACK));
    EXPECT_FALSE(ScenePlot(points, -1, 0));
    EXPECT_FALSE(ScenePlot(points, SCENE_PLOT_MAX + 1, 0));
    EXPECT_FALSE(ScenePlot(nullptr, 1, 0));
    EXPECT_TRUE(ScenePlot(nullptr, 0, 0));
}

TEST_F(SceneDrawingTest, TextIsYellowOnBlack) {
    Fill(dst, [](int, int) { return 0x0000FFu; });
    ASSERT_TRUE(SceneDrawText(dst, 2, 2, "HI"));
    const std::vector<uint32_t> px = Read(dst);
    // Every touched pixel lies between black and yellow (the glyph edges are smoothed).
    int yellow = 0, other = 0;
    for (uint32_t p : px) {
        const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        if (p == 0x0000FFu) continue;
        if (b != 0 || std::abs(r - g) > 8) ++other;
        else if (r > 0xD0) ++yellow;
    }
    EXPECT_GT(yellow, 10);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(At(px, 60, 60), 0x0000FFu) << "outside the text the texture keeps its picture";
    EXPECT_FALSE(SceneDrawText(-1, 0, 0, "x"));
    EXPECT_FALSE(SceneDrawText(dst, 0, 0, nullptr));
}

TEST(SceneEngineStart, TheEngineStartEmptiesTheTables) {
    Engine(MODE_SHUTDOWN);
    SceneReset();
    ASSERT_EQ(SceneAddCamera(0, 0, 0, 0), 0);
    ASSERT_EQ(SceneAddSprite(-1, 0, 0, 10, 1), 0);
    ASSERT_TRUE(Engine(MODE_INIT));
    EXPECT_EQ(g_sceneTables.cameraCount, 0);
    EXPECT_EQ(g_sceneTables.spriteCount, 0);
    EXPECT_EQ(g_sceneTables.flareCount, 0);
    Engine(MODE_SHUTDOWN);
}
