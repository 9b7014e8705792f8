// The drawing primitives: what they hand to the back end (through a recording back end),
// the trackball mapping, and a few pixels on the software device with a flat-colour skin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "device/d3d_device.h"
#include "gui/controls.h"
#include "gui/gui_draw.h"
#include "gui/pointer.h"
#include "gui/skin.h"
#include "engine/gui_hooks.h"
#include "runtime/settings.h"
#include "tests/render/render_fixture.h"

namespace {

// The drawing code is checked at two depths. A recording back end collects the quads, so
// coordinates, texture slots and opacity can be compared without a device, while the pixel tests
// go through the default back end and read the back buffer. The trackball tests call the mapping
// and rotation directly and draw nothing. In both drawing fixtures g_alpha has to be set before
// GuiBeginSprites, which turns it into the opacity used by the primitives that follow.
std::vector<GuiQuad> g_quads;
BOOL RecordBegin() { return TRUE; }
BOOL RecordQuad(const GuiQuad& q) {
    g_quads.push_back(q);
    return TRUE;
}
const GuiDrawBackend kRecorder = {RecordBegin, RecordQuad};

class GuiRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_quads.clear();
        GuiSetDrawBackend(&kRecorder);
        // Scale and opacity are globals shared with other tests, so they are kept here and put
        // back in TearDown.
        keepScale_[0] = g_guiScaleX, keepScale_[1] = g_guiScaleY;
        keepAlpha_ = g_alpha;
        // The two scales differ so that a mix-up of the axes changes the result.
        g_guiScaleX = 0.5f, g_guiScaleY = 0.25f;
        // Two different slot numbers let a test tell a skin quad from a font quad.
        g_guiAtlasSlot = 7, g_guiFontSlot = 9;
        g_alpha = 1;
        ASSERT_TRUE(GuiBeginSprites());
    }
    void TearDown() override {
        // Null selects the default back end again; otherwise later drawing would still end up in
        // g_quads.
        GuiSetDrawBackend(nullptr);
        g_guiScaleX = keepScale_[0], g_guiScaleY = keepScale_[1];
        g_alpha = keepAlpha_;
        memset(g_guiThumbPresent, 0, sizeof(g_guiThumbPresent));
    }
    float keepScale_[2];
    float keepAlpha_;
};

TEST_F(GuiRecordTest, AlphaWordAndPrimitiveFactor) {
    // The top byte of the factor is the opacity. g_alpha moves it from 0x40 to 0xFF, and the
    // primitive's own alpha scales the result: 0x40 at 0.5 gives 0x20.
    struct Case {
        float guiAlpha, alpha;
        DWORD factor;
    } cases[] = {
        {1.0f, 1.0f, 0xFF400000u}, {0.0f, 1.0f, 0x40000000u}, {0.0f, 0.5f, 0x20000000u},
        {1.0f, 0.0f, 0u},  // alpha 0 draws opaque
    };
    for (const Case& c : cases) {
        g_alpha = c.guiAlpha;
        ASSERT_TRUE(GuiBeginSprites());
        g_quads.clear();
        ASSERT_TRUE(GuiDrawRect(10, 20, 30, 40, 0x123456, c.alpha));
        ASSERT_EQ(g_quads.size(), 1u);
        EXPECT_EQ(g_quads[0].factor, c.factor) << c.guiAlpha << " " << c.alpha;
    }
    g_alpha = 0.5f;
    ASSERT_TRUE(GuiBeginSprites());
    // Halfway between 64 and 255 is about 159.5, and the fraction is dropped, leaving 159 or 0x9F.
    EXPECT_EQ(g_guiAlphaWord >> 24, 0x9Fu);
}

TEST_F(GuiRecordTest, RectAndSpriteScaleToPixels) {
    ASSERT_TRUE(GuiDrawRect(100, 200, 300, 400, 0xFF00FF, 1));
    ASSERT_TRUE(GuiDrawSprite(0, 0, 20, 8, 0.25f, 0, 0.375f, 0.0625f, 0xFFFFFF, 1));
    ASSERT_EQ(g_quads.size(), 2u);
    const GuiQuad& r = g_quads[0];
    // A plain rectangle carries -1 in place of a texture slot.
    EXPECT_EQ(r.texture, -1);
    EXPECT_FLOAT_EQ(r.x1, 50);
    EXPECT_FLOAT_EQ(r.y1, 50);
    EXPECT_FLOAT_EQ(r.x2, 150);
    EXPECT_FLOAT_EQ(r.y2, 100);
    EXPECT_EQ(r.colour, 0xFF00FFu);
    const GuiQuad& s = g_quads[1];
    EXPECT_EQ(s.texture, 7);
    // Texture coordinates pass through unscaled; only the corners are turned into pixels, 20 by 8
    // units becoming 10 by 2.
    EXPECT_FLOAT_EQ(s.u1, 0.25f);
    EXPECT_FLOAT_EQ(s.u2, 0.375f);
    EXPECT_FLOAT_EQ(s.x2, 10);
    EXPECT_FLOAT_EQ(s.y2, 2);
}

TEST_F(GuiRecordTest, TextCellsAdvanceAndControlCharacters) {
    EXPECT_FALSE(GuiDrawText(0, 0, nullptr, 10, 0xFFFFFF, 1, 1, FALSE));
    // A tab leaves a blank cell; character 255 is row 10, column 13; maxChars stops early.
    const char text[] = {'A', '\t', static_cast<char>(255), 'Z', 0};
    ASSERT_TRUE(GuiDrawText(10, 20, text, 3, 0x00FF00, 2, 1, TRUE));
    // The limit of 3 counts the tab although it draws nothing, so only 'A' and character 255 leave
    // quads and 'Z' is never reached.
    ASSERT_EQ(g_quads.size(), 2u);
    const GuiQuad& a = g_quads[0];
    EXPECT_EQ(a.texture, 9);
    EXPECT_TRUE(a.inverted);
    EXPECT_FLOAT_EQ(a.x1, 10 * 0.5f);
    EXPECT_FLOAT_EQ(a.x2, (10 + 2 * 9.6f) * 0.5f);
    // 'A' is 33 places past the space, which is row 1, column 12 in rows of 21.
    EXPECT_FLOAT_EQ(a.u1, (('A' - 32) % 21) * 0.046875f);
    EXPECT_FLOAT_EQ(a.v1, (('A' - 32) / 21) * 0.078125f);
    // The sampled width is a little less than the 0.046875 step between cells.
    EXPECT_NEAR(a.u2 - a.u1, 0.043125f, 1e-6);
    const GuiQuad& e = g_quads[1];
    EXPECT_FLOAT_EQ(e.x1, (10 + 2 * 2 * 9.6f) * 0.5f);  // after the blank cell
    // 255 - 32 = 223 = 10 * 21 + 13. The character must be read as unsigned: as a signed -1 it
    // would fall before the first cell.
    EXPECT_FLOAT_EQ(e.u1, 13 * 0.046875f);
    EXPECT_FLOAT_EQ(e.v1, 10 * 0.078125f);
    // The size of 2 widens the cells only; the height follows the other size and stays 16 units.
    EXPECT_FLOAT_EQ(e.y2, (20 + 16) * 0.25f);
}

TEST_F(GuiRecordTest, CursorAndThumbnails) {
    g_mouseX = 100, g_mouseY = 40;
    ASSERT_TRUE(GuiDrawCursor());
    ASSERT_EQ(g_quads.size(), 1u);
    EXPECT_FLOAT_EQ(g_quads[0].x2 - g_quads[0].x1, 24 * 0.5f);
    EXPECT_FLOAT_EQ(g_quads[0].u1, skin::POINTER.u1);
    EXPECT_FLOAT_EQ(g_quads[0].x1, 50);

    g_quads.clear();
    EXPECT_TRUE(GuiDrawThumb(2, 0, 0));  // absent: nothing
    EXPECT_TRUE(g_quads.empty());
    // An index outside 0 to 3 is a failure, unlike an absent picture, which succeeds without
    // drawing.
    EXPECT_FALSE(GuiDrawThumb(4, 0, 0));
    EXPECT_FALSE(GuiDrawThumb(-1, 0, 0));
    g_guiThumbPresent[2] = 1;
    ASSERT_TRUE(GuiDrawThumb(2, 40, 80));
    ASSERT_EQ(g_quads.size(), 1u);
    const GuiQuad& t = g_quads[0];
    EXPECT_FLOAT_EQ(t.x2 - t.x1, 100 * 0.5f);
    EXPECT_FLOAT_EQ(t.y2 - t.y1, 75 * 0.25f);
    EXPECT_FLOAT_EQ(t.u1, 64 / 256.0f);
    EXPECT_FLOAT_EQ(t.v1, 128 / 256.0f);
    // The sampled area is 63 by 47 texels of a 256-texel texture, stretched over 100 by 75 units.
    EXPECT_FLOAT_EQ(t.u2, (64 + 63) / 256.0f);
    EXPECT_FLOAT_EQ(t.v2, (128 + 47) / 256.0f);
}

TEST(GuiArcball, MapBendsTheDisc) {
    // The disc has its centre at (524, 384) and a radius of 300, so x 824 lies on the rim and maps
    // to 1. Halfway out, at 674, the result is 0.707 rather than 0.5, while x 1124, two radii out,
    // stays 2.
    struct Case {
        float x, y, ox, oy;
    } cases[] = {
        {524, 384, 0, 0},
        {824, 384, 1, 0},
        {674, 384, 0.70710677f, 0},
        {524, 84, 0, -1},
        {1124, 384, 2, 0},  // outside the rim the distance is kept
    };
    for (const Case& c : cases) {
        const float p[2] = {c.x, c.y};
        float out[2];
        GuiArcballMap(p, out);
        EXPECT_NEAR(out[0], c.ox, 1e-4) << c.x << "," << c.y;
        EXPECT_NEAR(out[1], c.oy, 1e-4) << c.x << "," << c.y;
    }
}

TEST(GuiArcball, RotateCarriesPointsAndIgnoresOutside) {
    const RotVec start{0.1f, 0.2f, 0.3f};
    RotVec t = start;
    // Both out points lie beyond the unit circle (0.81 + 0.25 = 1.06 and 0.04 + 0.98 = 1.02). One
    // such end is enough to leave the rotation as it was, and the call still succeeds.
    const float out0[2] = {0.9f, 0.5f}, out1[2] = {0.2f, 0.99f}, in[2] = {0.1f, 0.1f};
    EXPECT_TRUE(GuiArcballRotate(&t, out0, out1, FALSE, &start));
    EXPECT_TRUE(GuiArcballRotate(&t, in, out1, FALSE, &start));
    EXPECT_EQ(memcmp(&t, &start, sizeof t), 0);

    // From the centre to (0.5, 0) on the front of the sphere: 30 degrees about -y.
    t = RotVec{0, 0, 0};
    const RotVec none{0, 0, 0};
    const float c[2] = {0, 0}, p[2] = {0.5f, 0};
    ASSERT_TRUE(GuiArcballRotate(&t, c, p, FALSE, &none));
    EXPECT_NEAR(t.x, 0, 1e-4);
    // The components count full turns: the arcsine of 0.5 is 30 degrees, a twelfth of a turn.
    EXPECT_NEAR(t.y, -1.0f / 12, 1e-3);
    EXPECT_NEAR(t.z, 0, 1e-4);
    // Flipped, the same motion turns the other way.
    t = RotVec{0, 0, 0};
    ASSERT_TRUE(GuiArcballRotate(&t, c, p, TRUE, &none));
    EXPECT_NEAR(t.y, -1.0f / 12, 1e-3);  // the lifted side and the sign both change
}

// Pixels on the started module's device: a flat-colour skin and font, a known picture.
class GuiPixelTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Start();
        GuiSetDrawBackend(nullptr);
        // GuiRecordTest leaves its own numbers in these slots, so Start must have set them again
        // before Fill writes to them.
        ASSERT_EQ(g_guiAtlasSlot, g_texGuiAtlas);
        ASSERT_EQ(g_guiFontSlot, g_texCharset);
    }
    // Fills a 16-bit slot texel by texel.
    template <class F>
    void Fill(int slot, F colourAt) {
        ASSERT_TRUE(SurfaceLock(slot));
        for (int y = 0; y < static_cast<int>(g_tex[slot].height); y++)
            for (int x = 0; x < static_cast<int>(g_tex[slot].width); x++) {
                const uint32_t c = colourAt(x, y);
                // Packs 8-bit channels into 5-6-5 by keeping the top bits of each, so full and
                // zero channels survive exactly.
                const uint16_t p = static_cast<uint16_t>(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31));
                // Rows are stepped by the locked pitch, which may be wider than the texels of a
                // row.
                memcpy(g_lockBits + static_cast<size_t>(y) * g_lockPitch + 2 * x, &p, 2);
            }
        ASSERT_TRUE(SurfaceUnlock(slot));
    }
    // The caller sets g_alpha first, because the closing GuiBeginSprites picks it up. End must
    // follow before pixels are read.
    void Begin(uint32_t background) {
        ASSERT_TRUE(D3DSetTarget(SURF_BACK));
        ASSERT_TRUE(D3DBeginScene());
        ASSERT_TRUE(D3DClear(1, 0xFF000000u | background));
        ASSERT_TRUE(GuiBeginSprites());
    }
    void End() { ASSERT_TRUE(D3DEndScene()); }
    // The back-buffer pixel at a point of the GUI space.
    uint32_t At(float x, float y) {
        return Pixel(SURF_BACK, static_cast<int>(x * g_guiScaleX), static_cast<int>(y * g_guiScaleY));
    }
};

TEST_F(GuiPixelTest, FaderBackgroundAndKnobFromTheSkin) {
    // Knob texels red, background texels blue, everything else green.
    Fill(g_guiAtlasSlot, [](int x, int y) -> uint32_t {
        if (y < 16 && x < 16) return 0xFF0000;
        if (y < 16 && x < 48) return 0x0000FF;
        return 0x00FF00;
    });
    g_alpha = 1;
    // A fader at its default has a grey background; one off its default has not.
    static float atDefault = 0.5f, offDefault = 0.25f;
    // Start may already have added faders, so the new ones are addressed from the current count.
    const int a = g_guiCount.faders;
    ASSERT_TRUE(GuiAddFader(100, 100, 500, 140, &atDefault, 0.5f, 0, nullptr, nullptr, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiAddFader(100, 200, 500, 240, &offDefault, 0.5f, 0, nullptr, nullptr, 0, GUI_NO_REF));
    Begin(0x000000);
    ASSERT_TRUE(GuiDrawControl(GUI_FADER, a, TRUE));
    ASSERT_TRUE(GuiDrawControl(GUI_FADER, a + 1, TRUE));
    End();
    // Knob half-width 0.08 of 400 units: 268..332 at 0.5, 68..132 from x1 at 0.25.
    EXPECT_NEAR(Blue(At(150, 120)), 0x80, 2);
    EXPECT_EQ(Red(At(150, 120)), 0);
    EXPECT_EQ(At(300, 120), 0xFF0000u);  // the knob is never tinted
    EXPECT_NEAR(Blue(At(450, 120)), 0x80, 2);
    EXPECT_EQ(At(600, 120), 0x000000u);
    EXPECT_EQ(At(150, 220), 0x0000FFu);
    EXPECT_EQ(At(200, 220), 0xFF0000u);
    EXPECT_EQ(At(300, 220), 0x0000FFu);
}

TEST_F(GuiPixelTest, AlphaZeroStillShowsAQuarter) {
    // The same opacities as in the recorded factors, now seen as red over black: 0x40 of 255
    // leaves 64, and half of full leaves 127.
    struct Case {
        float guiAlpha, alpha;
        int expected;  // red channel over black
    } cases[] = {{0.0f, 1.0f, 64}, {1.0f, 1.0f, 255}, {1.0f, 0.5f, 127}, {0.0f, 0.0f, 255}};
    for (const Case& c : cases) {
        g_alpha = c.guiAlpha;
        Begin(0x000000);
        ASSERT_TRUE(GuiDrawRect(0, 0, 1024, 768, 0xFF0000, c.alpha));
        End();
        EXPECT_NEAR(Red(At(512, 384)), c.expected, 2) << c.guiAlpha << " " << c.alpha;
        EXPECT_EQ(Green(At(512, 384)), 0);
    }
    // Over a known picture: a quarter of white over blue.
    g_alpha = 0;
    Begin(0x0000FF);
    ASSERT_TRUE(GuiDrawRect(0, 0, 1024, 768, 0xFFFFFF, 1));
    End();
    const uint32_t p = At(100, 100);
    // Red rises from 0 to a quarter of 255, about 64. Blue is full in both the picture and the
    // rectangle, so blending leaves it at 255.
    EXPECT_NEAR(Red(p), 64, 2);
    EXPECT_EQ(Blue(p), 255);
    g_alpha = 1;
}

TEST_F(GuiPixelTest, InvertedCaptionComplementsTheFont) {
    // With every font texel green, each glyph is a solid block and the samples do not depend on
    // letter shapes.
    Fill(g_guiFontSlot, [](int, int) -> uint32_t { return 0x00FF00; });
    g_alpha = 1;
    Begin(0x000000);
    ASSERT_TRUE(GuiDrawText(100, 100, "AB", 2, 0xFFFFFF, 2, 2, FALSE));
    ASSERT_TRUE(GuiDrawText(100, 300, "AB", 2, 0xFFFFFF, 2, 2, TRUE));
    ASSERT_TRUE(GuiDrawText(100, 500, "AB", 2, 0x0000FF, 2, 2, TRUE));  // tinted
    End();
    EXPECT_EQ(At(110, 110), 0x00FF00u);
    EXPECT_EQ(At(110, 310), 0xFF00FFu);
    // The font is complemented first and tinted after: green becomes magenta, and blue keeps only
    // its blue part. Tinting first would give black and then white.
    EXPECT_EQ(At(110, 510), 0x0000FFu);
    EXPECT_EQ(At(110 + 2 * 9.6f, 310), 0xFF00FFu);  // the second glyph
    // Two glyphs at double width span 38.4 units and end at 138.4, so the sample at 142.4 is
    // background.
    EXPECT_EQ(At(100 + 4 * 9.6f + 4, 310), 0x000000u);  // past the text
}

}  // namespace
