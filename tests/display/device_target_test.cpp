// The device layer over real texture slots: render targets by id, slots freed while the
// device still uses them, and the quad copy between slots.
#include <cstring>
#include <vector>

#include "device/d3d_device.h"
#include "device/quad_draw.h"
#include "device/state_blocks.h"
#include "effects2d/fx_device.h"
#include "engine/render_targets.h"
#include "tests/display/display_fixture.h"

namespace {

class DeviceTargetTest : public DisplayTest {
protected:
    static constexpr int N = 16;

    void SetUp() override {
        DisplayTest::SetUp();
        ASSERT_TRUE(Direct3DInit(MODE_INIT));
        ASSERT_TRUE(StateBlockDefaults());
        g_stateNext = g_stateDefault;
        g_texalign = 0.5f;  // texel-exact copies on our device
    }
    void TearDown() override {
        g_mirrorTarget = -1;
        g_texalign = 0;
        Direct3DInit(MODE_SHUTDOWN);
        TexFreeAll();
        DisplayTest::TearDown();
    }

    static int Make(uint32_t flags, int w = N, int h = N, BOOL z = FALSE) {
        if (!TexCreate(w, h, TEXFMT_A8R8G8B8, flags, z)) return -1;
        return g_texLastCreated;
    }
    static int Target(int w = N, int h = N, BOOL z = FALSE) { return Make(TEXF_RENDERTARGET, w, h, z); }
    // Every pixel of a slot gets colour(x, y) (0x00RRGGBB).
    template <class F>
    static void Fill(int id, F colour) {
        ASSERT_TRUE(TexLock(id));
        for (uint32_t y = 0; y < g_tex[id].height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(g_texLockBits + y * g_texLockPitch);
            for (uint32_t x = 0; x < g_tex[id].width; ++x) row[x] = 0xFF000000u | colour(int(x), int(y));
        }
        ASSERT_TRUE(TexUnlock(id));
    }
    static void FillAll(int id, uint32_t c) {
        Fill(id, [c](int, int) { return c; });
    }
    static uint32_t Pixel(int id, int x, int y) {
        const SurfaceMemory* m = DDrawSurfaceMemory(g_tex[id].surface);
        uint32_t v;
        memcpy(&v, m->bits + y * m->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    static uint32_t BackPixel(int x, int y) {
        const SurfaceMemory* m = DDrawSurfaceMemory(g_backBuffer);
        uint32_t v;
        memcpy(&v, m->bits + y * m->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    // One quad over the whole current target, white, texture coordinates 0..1.
    static void DrawOverTarget() {
        TlVertex q[4];
        const float cx[4] = {0, 1, 0, 1}, cy[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i)
            q[i] = TlVertex{g_targetWidth * cx[i], g_targetHeight * cy[i], 0.5f, 1.0f, 0xFFFFFFFFu, 0, cx[i], cy[i]};
        ASSERT_TRUE(D3DDraw(D3DPT_TRIANGLESTRIP, q, 4));
    }
    static D3DVIEWPORT7 DeviceViewport() {
        D3DVIEWPORT7 vp{};
        EXPECT_EQ(g_device->GetViewport(&vp), D3D_OK);
        return vp;
    }
};

bool SameViewport(const D3DVIEWPORT7& a, const D3DVIEWPORT7& b) {
    return a.dwX == b.dwX && a.dwY == b.dwY && a.dwWidth == b.dwWidth && a.dwHeight == b.dwHeight;
}

TEST_F(DeviceTargetTest, FreedTargetIsForgottenSoItsReusedIdReallySwitches) {
    const int a = Target();
    ASSERT_TRUE(D3DSetTarget(a));
    ASSERT_TRUE(TexFree(a));
    EXPECT_EQ(g_targetId, -1);
    EXPECT_FALSE(D3DClear(D3DCLEAR_TARGET, 0xFF0000FF)) << "no target after its slot was freed";

    const int b = Target();
    ASSERT_EQ(b, a);  // the freed id comes straight back
    ASSERT_TRUE(D3DSetTarget(b));
    ASSERT_TRUE(D3DClear(D3DCLEAR_TARGET, 0xFF00FF00));
    EXPECT_EQ(Pixel(b, 0, 0), 0x00FF00u);
    EXPECT_EQ(Pixel(b, N - 1, N - 1), 0x00FF00u);
}

TEST_F(DeviceTargetTest, FreedTextureIsUnboundFromEveryStage) {
    const int tex = Make(0);
    const int dst = Target();
    FillAll(tex, 0xFF0000);
    ASSERT_TRUE(D3DSetTexture(tex));
    ASSERT_TRUE(FxDevSetTexture(1, tex));
    ASSERT_TRUE(TexFree(tex));
    EXPECT_EQ(g_textureSlot, -1);
    for (DWORD stage = 0; stage < 2; ++stage) {
        SurfaceMemory* bound = reinterpret_cast<SurfaceMemory*>(1);
        ASSERT_EQ(g_device->GetTexture(stage, &bound), D3D_OK);
        EXPECT_EQ(bound, nullptr) << "stage " << stage;
    }
    // A new slot in the freed one's place is not what the stage reads: it reads no texture
    // (white under the default modulate).
    const int again = Make(0);
    ASSERT_EQ(again, tex);
    FillAll(again, 0x0000FF);
    ASSERT_TRUE(D3DSetTarget(dst));
    ASSERT_TRUE(D3DBeginScene());
    DrawOverTarget();
    ASSERT_TRUE(D3DEndScene());
    EXPECT_EQ(Pixel(dst, N / 2, N / 2), 0xFFFFFFu);
}

TEST_F(DeviceTargetTest, PendingTrianglesOutliveTheSurfacesTheyUse) {
    const int red = Make(0);
    FillAll(red, 0xFF0000);

    // The texture of pending triangles is freed: they are drawn with it first.
    const int dst = Target();
    ASSERT_TRUE(D3DSetTarget(dst));
    ASSERT_TRUE(D3DBeginScene());
    ASSERT_TRUE(D3DSetTexture(red));
    DrawOverTarget();
    ASSERT_TRUE(TexFree(red));
    for (int i = 0; i < 3; ++i) FillAll(Make(0), 0x00FF00);  // the freed memory may come back here
    ASSERT_TRUE(D3DEndScene());
    EXPECT_EQ(Pixel(dst, N / 2, N / 2), 0xFF0000u);

    // The target, and the z-buffer attached to it, of pending triangles are freed: the
    // device keeps them until it is done with them.
    const int withZ = Target(N, N, TRUE);
    ASSERT_TRUE(D3DSetTarget(withZ));
    ASSERT_TRUE(D3DClear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0));
    ASSERT_TRUE(FxDevRenderState(D3DRENDERSTATE_ZENABLE, 1));
    ASSERT_TRUE(D3DBeginScene());
    ASSERT_TRUE(D3DSetTexture(-1));
    DrawOverTarget();
    ASSERT_TRUE(TexFree(withZ));
    for (int i = 0; i < 3; ++i) FillAll(Target(), 0x00FF00);
    ASSERT_TRUE(D3DEndScene());
    ASSERT_TRUE(D3DSetTarget(-3));
}

TEST_F(DeviceTargetTest, SetTargetSkipsTheSameIdAndTakesTheSlotViewport) {
    const int wide = Target(32, 8);
    ASSERT_TRUE(D3DSetTarget(wide));
    EXPECT_EQ(g_targetId, wide);
    EXPECT_EQ(g_targetWidth, 32.0f);
    EXPECT_EQ(g_targetHeight, 8.0f);
    EXPECT_TRUE(SameViewport(DeviceViewport(), D3DVIEWPORT7{0, 0, 32, 8, 0, 1}));

    // The same id again makes no device call: a viewport set behind its back stays.
    const D3DVIEWPORT7 odd{1, 1, 2, 2, 0, 1};
    ASSERT_EQ(g_device->SetViewport(&odd), D3D_OK);
    ASSERT_TRUE(D3DSetTarget(wide));
    EXPECT_TRUE(SameViewport(DeviceViewport(), odd));

    // A slot's own viewport is the one set; the back buffer brings the screen's.
    const int part = Target();
    g_tex[part].viewport = TexViewport{2, 3, 10, 5, 0.0f, 1.0f};
    ASSERT_TRUE(D3DSetTarget(part));
    EXPECT_TRUE(SameViewport(DeviceViewport(), D3DVIEWPORT7{2, 3, 10, 5, 0, 1}));
    ASSERT_TRUE(D3DSetTarget(-3));
    EXPECT_TRUE(SameViewport(DeviceViewport(), g_screenViewport));
    EXPECT_EQ(g_targetWidth, float(g_renderWidth));
    EXPECT_EQ(g_targetHeight, float(g_renderHeight));
}

TEST_F(DeviceTargetTest, SetTargetRefusesWhatIsNoRenderTarget) {
    const int target = Target();
    const int plain = Make(0);
    const int freed = Target();
    ASSERT_TRUE(TexFree(freed));
    ASSERT_TRUE(D3DSetTarget(target));
    struct Case {
        int id;
        const char* what;
    } cases[] = {
        {plain, "a plain texture"}, {freed, "a freed slot"}, {g_texCount, "the texture count"},
        {TEX_SLOTS, "past the table"}, {-1, "no surface"},  {-2, "the primary"},
        {-5, "no surface id"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(D3DSetTarget(c.id)) << c.what;
        EXPECT_EQ(g_targetId, target) << c.what;
    }
}

TEST_F(DeviceTargetTest, QuadTargetTakesTheSourceAspectOnToTheBackBuffer) {
    // A 4:3 picture in a square slot: its top rows red, the rest green.
    const int a = Target(64, 64);
    const int b = Target(64, 64);
    Fill(a, [](int, int y) { return y < 4 ? 0xFF0000u : 0x00FF00u; });
    g_tex[a].aspect = 0.75f;
    ASSERT_TRUE(TexDrawQuad(a, b, 0xFFFFFFFFu, 0));
    EXPECT_EQ(g_tex[b].aspect, 0.75f);
    EXPECT_EQ(Pixel(b, 10, 0), 0xFF0000u);
    // On the 640 x 480 back buffer the picture's proportions fit exactly: all of it shows,
    // its top row included.
    ASSERT_TRUE(TexDrawQuad(b, -3, 0xFFFFFFFFu, 0));
    EXPECT_EQ(g_tex[b].aspect, 0.75f);
    EXPECT_EQ(BackPixel(320, 0), 0xFF0000u);
    EXPECT_EQ(BackPixel(320, 479), 0x00FF00u);
}

TEST_F(DeviceTargetTest, QuadResetsBothStagesFromTheDefaultsAndKeepsTheRest) {
    const int src = Target();
    const int dst = Target();
    Fill(src, [](int x, int y) { return uint32_t(x * 16) << 16 | uint32_t(y * 16); });
    // Stage words that would make the copy show the texture factor, and a factor.
    g_stateNext.words[9] = D3DTA_TFACTOR;
    g_stateNext.words[8] = D3DTOP_SELECTARG1;
    g_stateNext.words[18] = D3DTOP_ADD;
    g_stateNext.words[4] = 0xFF123456u;
    ASSERT_TRUE(TexDrawQuad(src, dst, 0xFFFFFFFFu, 0));
    for (int w = 8; w <= 27; ++w) EXPECT_EQ(g_stateCurrent.words[w], g_stateDefault.words[w]) << "word " << w;
    EXPECT_EQ(g_stateCurrent.words[4], 0xFF123456u) << "words outside the stages come from the frame's block";
    for (int y = 0; y < N; y += 5)
        for (int x = 0; x < N; x += 5) EXPECT_EQ(Pixel(dst, x, y), Pixel(src, x, y)) << x << "," << y;
}

TEST_F(DeviceTargetTest, QuadIntoTheMirrorSyncsItThroughALock) {
    const int src = Target();
    FillAll(src, 0x336699);
    g_makeOffscreen = 1;
    g_mirrorTarget = Target();
    g_makeOffscreen = 0;
    ASSERT_GE(g_mirrorTarget, 0);
    g_lockBits = nullptr;
    ASSERT_TRUE(TexDrawQuad(src, g_mirrorTarget, 0xFFFFFFFFu, 0));
    EXPECT_EQ(g_lockBits, DDrawSurfaceMemory(g_tex[g_mirrorTarget].surface)->bits) << "locked once";
    EXPECT_FALSE(g_tex[g_mirrorTarget].surface->Locked()) << "and unlocked again";
    EXPECT_EQ(Pixel(g_mirrorTarget, 3, 3), 0x336699u);
    // A target that is no render target fails the draw at once.
    EXPECT_FALSE(TexDrawQuad(src, Make(0), 0xFFFFFFFFu, 0));
}

TEST_F(DeviceTargetTest, MipLevelsBindDownTheChain) {
    g_texMipLevels = 3;
    const bool made = TexCreate(32, 32, TEXFMT_R5G6B5, TEXF_MIPMAP, FALSE);
    g_texMipLevels = 0;
    ASSERT_TRUE(made);
    const int mip = g_texLastCreated;
    const int plain = Make(0);
    struct Case {
        int id, level, width;
    } cases[] = {{mip, 0, 32}, {mip, -4, 32}, {mip, 1, 16}, {mip, 2, 8}, {mip, 9, 8}, {plain, 2, N}};
    for (const Case& c : cases) {
        ASSERT_TRUE(D3DSetTextureMip(1, c.id, c.level)) << c.level;
        SurfaceMemory* bound = nullptr;
        ASSERT_EQ(g_device->GetTexture(1, &bound), D3D_OK);
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->width, c.width) << "level " << c.level;
    }
    // A level of a freed chain is let go with it.
    ASSERT_TRUE(D3DSetTextureMip(0, mip, 1));
    ASSERT_TRUE(TexFree(mip));
    SurfaceMemory* bound = reinterpret_cast<SurfaceMemory*>(1);
    ASSERT_EQ(g_device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    EXPECT_FALSE(D3DSetTextureMip(0, mip, 0)) << "a freed slot";
}

}  // namespace
