// The scene renderer: a mesh of each file version loads and draws, hostile meshes and paths
// are refused and leave the tables as they were, texture names stay in the data folder.
#include <cstring>
#include <string>
#include <vector>

#include "device/scene_renderer.h"
#include "runtime/files.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& W(uint32_t v) { return Raw(&v, 4); }
    Bytes& I(int32_t v) { return Raw(&v, 4); }
    Bytes& F(float v) { return Raw(&v, 4); }
    Bytes& Raw(const void* p, size_t n) {
        b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
    Bytes& Vertex(float x, float y, float z) { return F(x).F(y).F(z).F(0).F(0).F(0).F(0).F(0); }
    Bytes& Material(uint32_t colour, const char* name) {
        char n[28] = {};
        std::strncpy(n, name, sizeof n - 1);
        return W(colour).Raw(n, 28);
    }
};

// A square 100 units wide at depth 100, straight ahead of a camera at the origin.
Bytes Square(int version, uint32_t colour) {
    Bytes m;
    m.W(version).W(4);
    if (version == 0) m.W(2).W(2).W(1);
    else m.W(1).W(5).W(1).W(1);
    m.Vertex(-50, -50, 100).Vertex(50, -50, 100).Vertex(50, 50, 100).Vertex(-50, 50, 100);
    if (version == 0) m.I(0).I(1).I(2).I(0).I(2).I(3).I(0).I(0);
    else m.I(4).I(0).I(1).I(2).I(3).I(0);
    return m.Material(colour, "");
}

class SceneTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        SceneReset();
    }
    void TearDown() override {
        SceneReset();
        FxTest::TearDown();
    }
    std::vector<uint32_t> Draw() {
        const int dst = Texture(TEXFMT_A8R8G8B8, true);
        EXPECT_TRUE(D3DSetTarget(dst));
        EXPECT_TRUE(D3DClear(1, 0xFF000000u));
        EXPECT_TRUE(D3DBeginScene());
        EXPECT_TRUE(SceneDraw(0));
        EXPECT_TRUE(D3DEndScene());
        return Read(dst);
    }
};

}  // namespace

TEST_F(SceneTest, BothMeshVersionsLoadAndDraw) {
    for (int version : {0, 1}) {
        SceneReset();
        ASSERT_EQ(SceneAddCamera(0, 0, 0, 0), 0);
        const Bytes m = Square(version, 0x20C040);
        ASSERT_EQ(SceneAddMeshData(m.b.data(), m.b.size()), 0) << SceneError();
        EXPECT_EQ(g_sceneTables.meshes[0].triangles.size(), 6u);
        EXPECT_EQ(g_sceneTables.materialCount, 1);
        const std::vector<uint32_t> px = Draw();
        // 50 units at depth 100 is 370 pixels: the square covers the whole 64 x 64 target.
        EXPECT_LE(Diff(px[32 * N + 32], 0x20C040), 4) << version;
        EXPECT_LE(Diff(px[2 * N + 60], 0x20C040), 4) << version;
        // Moved far to the side it is not seen at all.
        g_sceneTables.meshes[0].pos[0] = 5000;
        EXPECT_EQ(Draw()[32 * N + 32], 0u) << version;
    }
}

TEST_F(SceneTest, MaterialIndicesFollowTheMaterialsLoadedBefore) {
    ASSERT_EQ(SceneAddMaterial(0x0000FF, nullptr), 0);
    const Bytes m = Square(0, 0xFF0000);
    ASSERT_EQ(SceneAddMeshData(m.b.data(), m.b.size()), 0);
    EXPECT_EQ(g_sceneTables.meshes[0].materials[0], 1);
    EXPECT_FLOAT_EQ(g_sceneTables.materials[1].r, 1.0f);
}

TEST_F(SceneTest, HostileMeshesAreRefusedWhole) {
    auto with = [](int version, auto change) {
        Bytes m = Square(version, 0xFFFFFF);
        change(m.b);
        return m;
    };
    auto word = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at * 4], &v, 4); };
    const Bytes cases[] = {
        with(0, [&](auto& b) { word(b, 0, 2); }),                 // unknown version
        with(0, [&](auto& b) { b.resize(b.size() - 1); }),        // cut short
        with(0, [&](auto& b) { word(b, 1, 0x7FFFFFFF); }),        // vertex count beyond the file
        with(0, [&](auto& b) { word(b, 2, 0xFFFFFFFFu); }),       // triangle count wraps
        with(0, [&](auto& b) { word(b, 5 + 32, 4); }),            // a vertex index past the vertices
        with(0, [&](auto& b) { word(b, 5 + 32, 0xFFFFFFFFu); }),  // a negative index
        with(0, [&](auto& b) { word(b, 5 + 32 + 6, 1); }),        // a material index past the materials
        with(0, [&](auto& b) { word(b, 4, 40); }),                // more materials than the table holds
        with(1, [&](auto& b) { word(b, 6 + 32, 9); }),            // a face longer than the index list
        with(1, [&](auto& b) { word(b, 6 + 32, 2); }),            // a face of two vertices
        with(1, [&](auto& b) { word(b, 3, 9); }),                 // the index list runs past the file
        with(1, [&](auto& b) { word(b, 2, 2); }),                 // faces beyond the list
    };
    ASSERT_EQ(SceneAddMaterial(0x123456, nullptr), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(SceneAddMeshData(cases[i].b.data(), cases[i].b.size()), -1) << i;
        EXPECT_FALSE(SceneError().empty()) << i;
        EXPECT_EQ(g_sceneTables.meshCount, 0) << i;
        EXPECT_EQ(g_sceneTables.materialCount, 1) << i;
    }
    EXPECT_EQ(SceneAddMeshData(nullptr, 0), -1);
}

TEST_F(SceneTest, FullTablesRefuseTheAdders) {
    for (int i = 0; i < SCENE_CAMERAS; ++i) ASSERT_EQ(SceneAddCamera(0, 0, 0, 0), i);
    EXPECT_EQ(SceneAddCamera(0, 0, 0, 0), -1);
    for (int i = 0; i < SCENE_MATERIALS; ++i) ASSERT_EQ(SceneAddMaterial(0, nullptr), i);
    EXPECT_EQ(SceneAddMaterial(0, nullptr), -1);
    const Bytes m = Square(0, 0);
    EXPECT_EQ(SceneAddMeshData(m.b.data(), m.b.size()), -1);  // its material finds no room
    for (int i = 0; i < SCENE_SPRITES; ++i) ASSERT_EQ(SceneAddSprite(-1, 0, 0, 1, 1), i);
    EXPECT_EQ(SceneAddSprite(-1, 0, 0, 1, 1), -1);
}

TEST_F(SceneTest, PathsAndTextureNamesFromFiles) {
    std::vector<float> pts = {1, 2, 3, 0, 0, 1, 4, 5, 6, 0, 0, 1};
    std::string data(reinterpret_cast<const char*>(pts.data()), pts.size() * 4);
    WriteFile("path.bin", data + "cut");  // a cut last point is left out
    ASSERT_EQ(SceneAddPath(WinPath("path.bin").c_str()), 0) << SceneError();
    EXPECT_EQ(g_sceneTables.paths[0].points.size(), 2u);
    WriteFile("short.bin", "tiny");
    EXPECT_EQ(SceneAddPath(WinPath("short.bin").c_str()), -1);
    EXPECT_EQ(SceneAddPath(WinPath("missing.bin").c_str()), -1);

    const Bytes m = Square(0, 0xFFFFFF);
    ASSERT_EQ(SceneAddMeshData(m.b.data(), m.b.size()), 0);
    PlatformClockManual(true);
    SceneReset();
    ASSERT_EQ(SceneAddPath(WinPath("path.bin").c_str()), 0) << SceneError();
    ASSERT_EQ(SceneAddMeshData(m.b.data(), m.b.size()), 0);
    PlatformClockAdvance(100);
    SceneAnimate();
    EXPECT_FLOAT_EQ(g_sceneTables.meshes[0].pos[1], 5 + 600.0f);
    EXPECT_FLOAT_EQ(g_sceneTables.meshes[0].rot[1], 2.0f);  // 0.02 a millisecond
    PlatformClockAdvance(250);
    SceneAnimate();
    EXPECT_FLOAT_EQ(g_sceneTables.meshes[0].pos[0], 1.0f);
    EXPECT_NEAR(g_sceneTables.meshes[0].rot[1], 7.0f - 6.283f, 1e-5);  // wrapped at 6.283
    PlatformClockManual(false);

    // A texture name with folders is looked up by its file part in the data folder only.
    StrCopy(g_datasPath, (dir() + "/datas/").c_str(), PATH_SIZE);
    WriteFile("outside.tga", std::string(18, '\0'));
    EXPECT_EQ(SceneAddMaterial(0xFFFFFF, "..\\outside.tga"), 1);
    EXPECT_EQ(g_sceneTables.materials[1].texture, -1);
    g_datasPath[0] = 0;
}

TEST_F(SceneTest, TheGeneratedCubeAndPathLoadAndDraw) {
    ASSERT_EQ(SceneAddMesh(ZENTROVA_PLAYER_DIR "/DATAS/scene_cube.msh"), 0) << SceneError();
    EXPECT_EQ(g_sceneTables.meshes[0].faceCount, 6);
    EXPECT_EQ(g_sceneTables.meshes[0].triangles.size(), 12u * 3);
    ASSERT_EQ(SceneAddPath(ZENTROVA_PLAYER_DIR "/DATAS/scene_circle.pth"), 0) << SceneError();
    EXPECT_EQ(g_sceneTables.paths[0].points.size(), 64u);
    ASSERT_EQ(SceneAddCamera(0, 0, -400, 0), 0);
    const std::vector<uint32_t> px = Draw();
    // The face towards the camera (the first material) hides the far one (the second).
    EXPECT_LE(Diff(px[32 * N + 32], 0xE04020), 4);
}
