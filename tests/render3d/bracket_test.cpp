// The 3D bracket in a started module: the background fill with the fog colour, the target
// routing, and a lit, fogged mesh crossing the near plane drawn inside the bracket.
#include <cmath>

#include "device/d3d_device.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/camera.h"
#include "render3d/container_writer.h"
#include "render3d/mesh.h"
#include "tests/render3d/bracket_fixture.h"

namespace {

class BracketTest : public Bracket3dTest {
protected:
    void SetUp() override {
        Bracket3dTest::SetUp();
        SetColour(3, 1.0f, 0.5f, 0.25f);  // "Kod color"
    }
    void SetColour(int param, float r, float g, float b) {
        ParamRecord* p = g_effects[start_].params[param];
        const float c[3] = {r, g, b};
        for (int i = 0; i < 3; ++i) p->base[i] = p->current[i] = c[i];
    }
    static bool Near(uint32_t a, int r, int g, int b) {
        return std::abs(Red(a) - r) <= 8 && std::abs(Green(a) - g) <= 8 && std::abs(Blue(a) - b) <= 8;
    }
};

}  // namespace

TEST_F(BracketTest, ClearBBFillsTheTargetWithTheFogColour) {
    List({start_, end_});
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_EQ(g_bracket3d.target, SURF_BACK);
    for (auto [x, y] : {std::pair{0, 0}, {100, 50}, {int(g_targetWidth) - 1, int(g_targetHeight) - 1}})
        EXPECT_TRUE(Near(Pixel(SURF_BACK, x, y), 255, 127, 63)) << std::hex << Pixel(SURF_BACK, x, y);

    // The depth compare is set outside the state blocks and stays LESS after the bracket.
    DWORD zfunc = 0, zenable = 0;
    ASSERT_EQ(g_device->GetRenderState(D3DRENDERSTATE_ZFUNC, &zfunc), D3D_OK);
    g_device->GetRenderState(D3DRENDERSTATE_ZENABLE, &zenable);
    EXPECT_EQ(zfunc, DWORD(D3DCMP_LESS));
    EXPECT_EQ(zenable, 1u);

    // ClearBB 0 keeps what the target held.
    SetParamValue(start_, 13, 0.0f);
    SetColour(3, 0, 0, 1);
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_TRUE(Near(Pixel(SURF_BACK, 10, 10), 255, 127, 63));

    // Into anything but the back buffer: the pool's 3D target (with depth), copied on.
    SetParamValue(start_, 13, 1.0f);
    ASSERT_TRUE(EffectListRender(-1, g_slotTextures[0]));
    EXPECT_NE(g_bracket3d.target, SURF_BACK);
    EXPECT_EQ(g_bracket3d.target, g_target3d);
    ASSERT_TRUE(TexIsLive(g_target3d));
    EXPECT_NE(g_tex[g_target3d].zbuffer, nullptr);
    EXPECT_TRUE(Near(Pixel(g_target3d, 5, 5), 0, 0, 255));
}

TEST_F(BracketTest, LitFoggedMeshCrossingTheNearPlaneDrawsCleanly) {
    // The default camera looks along +z of camera space; a large quad tilted through the
    // near plane, lit head-on, in front of a blue background.
    SetColour(3, 0, 0, 1);
    List({start_, end_});
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    ContainerMesh m;
    m.positions = {-50, -50, 0, 50, -50, 0, -50, 50, 0, 50, 50, 0};
    m.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    m.texCoords = {0, 0, 1, 0, 0, 1, 1, 1};
    m.quads = {0, 1, 2, 3};
    const std::vector<uint8_t> bytes = ContainerBuild(ContainerMeshObject(m, 75));
    Obj3dRecord rec{};
    ASSERT_TRUE(Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &rec));

    g_bracket3d.target = SURF_BACK;
    ASSERT_TRUE(D3DSetTarget(SURF_BACK));
    ASSERT_TRUE(D3DBeginScene());
    g_shade3d.lightDir[0] = g_shade3d.lightDir[1] = 0;
    g_shade3d.lightDir[2] = -1;
    g_shade3d.lightColour[0] = g_shade3d.lightColour[1] = g_shade3d.lightColour[2] = 255;
    g_shade3d.fogColour[0] = g_shade3d.fogColour[1] = 0;
    g_shade3d.fogColour[2] = 255;
    g_shade3d.fogStart = 10;
    ASSERT_TRUE(Batch3dSetShading(1, 0.5f));
    // Tilted about x: the bottom edge reaches behind the eye, the top edge far ahead.
    const float c = std::cos(1.2f), s = std::sin(1.2f);
    const Xform pose{{{1, 0, 0, 0, c, s, 0, -s, c}}, {0, 0, 20}};
    g_meshScale = g_meshInvScale = 1;
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, pose, MESH_LEVEL_TEST));
    ASSERT_TRUE(Bracket3dFlushAll());
    ASSERT_TRUE(D3DEndScene());
    ASSERT_TRUE(Batch3dSetShading(0, 0));

    // The lit quad covers a large part of the picture in light grey (fogged towards blue far
    // away), the rest stays background blue, and no sampled pixel has any other colour: no
    // spikes or wrapped triangles from the vertices behind the eye.
    const int w = int(g_targetWidth), h = int(g_targetHeight);
    int odd = 0, lit = 0, background = 0, samples = 0;
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 7) {
            const uint32_t p = Pixel(SURF_BACK, x, y);
            ++samples;
            if (Near(p, 0, 0, 255)) {
                ++background;
            } else if (std::abs(Red(p) - Green(p)) <= 8 && Blue(p) >= Red(p) - 8 && Red(p) > 150) {
                ++lit;
            } else {
                ++odd;
            }
        }
    EXPECT_GT(lit, samples / 3);
    EXPECT_GT(background, samples / 100);
    EXPECT_EQ(odd, 0);
    Obj3dFree(&rec);
}

TEST_F(BracketTest, CubeFacesRenderIntoDepthTargetsAndComposeTheEnvironment) {
    ParamRecord* envmap = g_effects[start_].params[11];  // "RenderEnvmap"
    const struct {
        float x;
        int face;  // -1 normal
    } rows[] = {{0, -1}, {1.0f / 6, 0}, {1.0f, 5}};
    List({start_, end_});
    for (const auto& r : rows) {
        envmap->base[0] = envmap->current[0] = r.x;
        ASSERT_TRUE(EffectListRender(-1, SURF_BACK)) << r.x;
        if (r.face < 0) {
            EXPECT_EQ(g_bracket3d.target, SURF_BACK);
            continue;
        }
        const int faceTarget = g_texMips[r.face == 5 ? 2 : 1];
        EXPECT_EQ(g_bracket3d.target, faceTarget) << r.x;
        EXPECT_EQ(g_tex[faceTarget].width, r.face == 5 ? 32 : 64);
        EXPECT_NE(g_tex[faceTarget].zbuffer, nullptr);
        // The face shows the sky sphere round the eye, textured with the soft spot: light
        // and dark parts, and none of the fog colour that fills a normal bracket.
        int bright = 0, dark = 0, fog = 0;
        for (int y = 0; y < int(g_tex[faceTarget].height); ++y)
            for (int x = 0; x < int(g_tex[faceTarget].width); ++x) {
                const uint32_t p = Pixel(faceTarget, x, y);
                bright += Green(p) > 0xC0;
                dark += Green(p) < 0x20;
                fog += Near(p, 255, 127, 63);
            }
        EXPECT_GT(bright, 0) << r.x;
        EXPECT_GT(dark, 0) << r.x;
        EXPECT_EQ(fog, 0) << r.x;
    }
    // Face 0 looks the way the fisheye puts at its centre; the composed texture shows it,
    // and the bracket's output shows the composed texture.
    envmap->base[0] = envmap->current[0] = 1.0f / 6;
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    const int env = g_rememberTargets[0], face0 = g_texMips[1];
    ASSERT_TRUE(TexIsLive(env));
    const int w = g_tex[env].width, h = g_tex[env].height;
    const uint32_t centre = Pixel(face0, 32, 32);
    EXPECT_TRUE(Near(Pixel(env, w / 2, h / 2), Red(centre), Green(centre), Blue(centre)))
        << std::hex << Pixel(env, w / 2, h / 2) << " " << centre;
    EXPECT_TRUE(Near(Pixel(SURF_BACK, int(g_targetWidth) / 2, int(g_targetHeight) / 2), Red(centre), Green(centre),
                     Blue(centre)));
    // The environment targets that nothing has drawn yet start black, not with stale memory.
    EXPECT_EQ(Pixel(g_texMips[0], 7, 7), 0u);
    EXPECT_EQ(Pixel(g_texMips[7], 0, 0), 0u);
}

TEST(SphereProjectTest, TowardTheEyeIsTheCentreAwayIsTheRim) {
    const struct {
        float d[3];
        float u, v, radius;
    } rows[] = {
        {{0, 0, -1}, 0.5f, 0.5f, 0},
        {{0, 0, 1}, -1, -1, 0.5f},
        {{1e-7f, 0, 1}, -1, -1, 0.5f},
    };
    for (const auto& r : rows) {
        float u, v;
        Fx3dSphereProject(&u, &v, r.d);
        EXPECT_TRUE(std::isfinite(u) && std::isfinite(v));
        if (r.u >= 0) {
            EXPECT_FLOAT_EQ(u, r.u);
            EXPECT_FLOAT_EQ(v, r.v);
        }
        EXPECT_NEAR(std::hypot(u - 0.5f, v - 0.5f), r.radius, 1e-4f);
    }
    // The side direction lies between centre and rim.
    float u, v;
    const float side[3] = {1, 0, 0};
    Fx3dSphereProject(&u, &v, side);
    EXPECT_GT(u, 0.5f);
    EXPECT_LT(u, 1.0f);
}

// The sky of a cube face lies behind everything the bracket draws: a quad far beyond the sky
// sphere, drawn after START with the depth test on, still shows.
TEST_F(BracketTest, TheSkyOfACubeFaceLeavesTheDepthBufferClear) {
    ParamRecord* envmap = g_effects[start_].params[11];  // "RenderEnvmap"
    envmap->base[0] = envmap->current[0] = 1.0f / 6;     // face 0
    List({start_, end_});
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    const int face = g_texMips[1];
    const uint32_t sky = Pixel(face, 32, 32);

    ContainerMesh m;
    m.positions = {-2000, -2000, 0, 2000, -2000, 0, -2000, 2000, 0, 2000, 2000, 0};
    m.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    m.texCoords = {0, 0, 1, 0, 0, 1, 1, 1};
    m.quads = {0, 1, 2, 3};
    const std::vector<uint8_t> bytes = ContainerBuild(ContainerMeshObject(m, 3000));
    Obj3dRecord rec{};
    ASSERT_TRUE(Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &rec));
    ASSERT_TRUE(D3DSetTarget(face));
    ASSERT_TRUE(D3DBeginScene());
    RenderStateBlock block = g_stateDefault;
    block.words[33] = 1;  // ZENABLE
    ASSERT_TRUE(StateBlockApply(&block));
    ASSERT_TRUE(Batch3dSetShading(0, 0));
    ASSERT_GT(500, std::sqrt(3 * g_camera.nearZ * g_camera.farZ)) << "the quad is beyond the sky sphere";
    g_meshScale = g_meshInvScale = 1;
    ASSERT_TRUE(Mesh3dDrawNode(&rec, 0, Xform{{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 500}}, MESH_LEVEL_TEST));
    ASSERT_TRUE(Bracket3dFlushAll());
    ASSERT_TRUE(D3DEndScene());
    EXPECT_NE(Pixel(face, 32, 32), sky) << std::hex << sky;
    Obj3dFree(&rec);
}
