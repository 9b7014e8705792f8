// The alpha-blended textured square over a whole target.
#include "device/blits.h"
#include "device/d3d_device.h"
#include "engine/wingui.h"
#include "runtime/textured_square.h"
#include "tests/render/render_fixture.h"

namespace {

class TexturedSquareTest : public RenderTest {};

TEST_F(TexturedSquareTest, CoversTheTargetAndPutsTheBlendBack) {
    Start();
    const bool wide = g_targetFormat == TEXFMT_A8R8G8B8;
    const int source = g_slotTextures[0];
    ASSERT_TRUE(TexFill(source, wide ? 0xFF0000 : 0xF800));
    ASSERT_TRUE(TexFill(SURF_BACK, 0x00FF00));
    ASSERT_TRUE(TexDrawSquareBlended(source, SURF_BACK, 0xFFFFFFFF));
    // the texture has no alpha pixels, so its alpha of 1 covers the target everywhere
    const int w = g_renderWidth, h = g_renderHeight;
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}}) {
        uint32_t p = Pixel(SURF_BACK, x, y);
        EXPECT_NEAR(Red(p), 255, 4) << x << "," << y;
        EXPECT_NEAR(Green(p), 0, 4) << x << "," << y;
    }
    DWORD blend = 7, src = 7, dst = 7;
    g_device->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &blend);
    g_device->GetRenderState(D3DRENDERSTATE_SRCBLEND, &src);
    g_device->GetRenderState(D3DRENDERSTATE_DESTBLEND, &dst);
    EXPECT_EQ(blend, 0u);
    EXPECT_EQ(src, static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(dst, static_cast<DWORD>(D3DBLEND_ONE));
    // a slot that is not there draws nothing and says so
    EXPECT_FALSE(TexDrawSquareBlended(source, 63, 0xFFFFFFFF));
}

}  // namespace
