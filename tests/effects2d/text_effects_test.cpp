// The text effects with DejaVu from the package: the character window, line alignment, the
// parameter effect serving one text render, and the key colour of 16-bit glyph sheets.
#include "effects2d/text_effects.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "device/d3d_device.h"
#include "platform/d3d/d3d7.h"
#include "platform/gdi/gdi.h"

#include "tests/effects2d/fx_fixture.h"

namespace {

class TextTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        g_pairB[0] = Texture(TEXFMT_A8R8G8B8, false);
        g_pairB[1] = Texture(TEXFMT_A8R8G8B8, false);
        g_textParams = nullptr;
        src = Texture(TEXFMT_A8R8G8B8, true);
        dst = Texture(TEXFMT_A8R8G8B8, true);
        Fill(src, Gradient);
    }
    void TearDown() override {
        g_pairB[0] = g_pairB[1] = -1;
        g_textParams = nullptr;
        FxTest::TearDown();
    }
    int TextInstance(const std::string& text) {
        const int e = Instance(EFFECT_TYPE_TEXT, src, dst);
        SetText(e, text);
        Set(e, TEXT_FINENESS, {0.125f});  // 16-pixel cells: many fit a 64 x 64 sheet
        return e;
    }
    void SetText(int e, const std::string& text) {
        char* t = static_cast<char*>(Par(e, 0).data);
        memset(t, 0, TEXT_BUFFER_SIZES[0]);
        memcpy(t, text.data(), text.size());
    }
    std::string Text(int e) { return static_cast<const char*>(Par(e, 0).data); }
    std::vector<float> Xs() { return {g_textQuadX, g_textQuadX + std::min(g_textQuadsDrawn, 1024)}; }
    int src = -1, dst = -1;
};

// The window of visible characters, and windows outside the text, which draw nothing and
// leave the stored text whole.
TEST_F(TextTest, CharacterWindowGivesOneQuadPerCharacter) {
    std::string text;
    for (int i = 0; i < 4; i++) text += "abcdefghij";
    const int e = TextInstance(text);
    struct Case { float pos, num, fineness; int quads; };
    for (const Case c : {Case{0, 1, 0.125f, 40}, {0.5f, 0.25f, 0.125f, 10}, {0.5f, -0.25f, 0.125f, 0},
                         {0, 3, 0.125f, 40}, {0, 1, 0.001f, 40}, {0, 1, 0, 40}}) {
        Set(e, TEXT_CH_POS, {c.pos});
        Set(e, TEXT_CH_NUM, {c.num});
        Set(e, TEXT_FINENESS, {c.fineness});
        EXPECT_TRUE(Render(e)) << c.pos << " " << c.num;
        EXPECT_EQ(g_textQuadsDrawn, c.quads) << c.pos << " " << c.num << " " << c.fineness;
        EXPECT_EQ(Text(e), text);
    }
    // An empty text draws nothing.
    Set(e, TEXT_CH_POS, {0});
    Set(e, TEXT_CH_NUM, {1});
    SetText(e, "");
    EXPECT_TRUE(Render(e));
    EXPECT_EQ(g_textQuadsDrawn, 0);
    EffectDelete(e);
}

// "aa" over "aaaa": where line 1's quads start against line 2's, in character steps (within
// a quarter step: a line's extent is measured whole, its characters one by one).
TEST_F(TextTest, AlignmentPlacesLines) {
    const int e = TextInstance("aa\raaaa");
    Set(e, TEXT_ALIGN, {0});
    ASSERT_TRUE(Render(e));
    ASSERT_EQ(g_textQuadsDrawn, 6);
    const std::vector<float> block = Xs();
    const float step = block[3] - block[2];
    ASSERT_GT(step, 0);
    EXPECT_FLOAT_EQ(block[0], block[2]) << "block: both lines start together";
    struct Case { int align; float firstLine0, firstLine1; };
    for (const Case c : {Case{0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {3, 0, 3}}) {
        Set(e, TEXT_ALIGN, {float(c.align)});
        ASSERT_TRUE(Render(e));
        const std::vector<float> x = Xs();
        ASSERT_EQ(x.size(), 6u);
        EXPECT_NEAR(x[0] - x[2], c.firstLine0 * step, step / 4) << c.align;
        EXPECT_NEAR(x[1] - x[2], c.firstLine1 * step, step / 4) << c.align;
        EXPECT_NEAR(x[5] - x[4], step, step / 4) << c.align << ": the widest line is not spread";
    }
    EffectDelete(e);
}

// A parameter effect applies to the first text render after it only.
TEST_F(TextTest, ParameterEffectServesOnlyTheNextText) {
    const int e = TextInstance("abc");
    ASSERT_TRUE(Render(e));
    const std::vector<float> plain = Xs();
    const int p = Instance(EFFECT_TYPE_TEXT_PARAMS, src, -1);
    Set(p, TP_SIZE, {1, 1});  // doubles the base scale and each letter's: four times as wide
    ASSERT_TRUE(Render(p));
    EXPECT_EQ(g_textParams, &g_effects[p]);
    ASSERT_TRUE(Render(e));
    const std::vector<float> styled = Xs();
    EXPECT_EQ(g_textParams, nullptr);
    ASSERT_TRUE(Render(e));
    EXPECT_EQ(Xs(), plain);
    ASSERT_EQ(styled.size(), 3u);
    EXPECT_NEAR(styled[2] - styled[1], 4 * (plain[2] - plain[1]), 0.01f);
    EffectDelete(p);
    EffectDelete(e);
}

// Keyed black text in a 16-bit sheet is written in the smallest blue the format keeps, so it
// survives the black key; the stored pixels are not black.
TEST_F(TextTest, KeyedBlackTextSurvivesIn16BitSheets) {
    for (int format : {TEXFMT_A8R8G8B8, TEXFMT_R5G6B5}) {
        SCOPED_TRACE(format);
        g_pairB[0] = g_pairB[1] = Texture(format, false);
        const int e = TextInstance("WWW");
        Set(e, TEXT_COLOUR, {0, 0, 0});
        Set(e, TEXT_TRANSPARENT, {1});
        ASSERT_TRUE(Render(e));
        const std::vector<uint32_t> sheet = Read(g_pairB[0]);
        EXPECT_TRUE(std::any_of(sheet.begin(), sheet.end(), [](uint32_t c) { return c != 0; }));
        EffectDelete(e);
    }
}

// A sheet that cannot be written fails the render after keying was switched on: keying is
// off again for the effects after it, and the stored text is whole.
TEST_F(TextTest, FailureSwitchesColourKeyingOff) {
    const int e = TextInstance("keyed text");
    Set(e, TEXT_TRANSPARENT, {1});
    Set(e, TEXT_CH_NUM, {0.5f});
    const int sheet = g_pairB[1 - g_pingPong];
    ASSERT_TRUE(TexLock(sheet));  // a locked surface gives no device context
    EXPECT_FALSE(Render(e));
    ASSERT_TRUE(TexUnlock(sheet));
    DWORD key = 1;
    ASSERT_EQ(g_device->GetRenderState(D3DRENDERSTATE_COLORKEYENABLE, &key), DD_OK);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(Text(e), "keyed text");
    EffectDelete(e);
}

// A face name is looked up as "<face>.ttf" in the font folder (here a monospaced file under
// another name); an unknown face, or one that names another folder, falls back to DejaVu Sans,
// and an empty one to DejaVu Sans Mono.
TEST_F(TextTest, FaceNamesOpenTheirFontFile) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zentrova-text-fonts";
    std::filesystem::create_directories(dir);
    std::error_code ec;
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", dir / "Typewriter.ttf",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) GTEST_SKIP() << "DejaVu Sans Mono is not installed";
    GdiSetFontFolder(dir.c_str());
    auto widths = [&](const char* face) {
        HFONT f = CreateFontA(32, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, face);
        const int sheet = g_pairB[0];
        HDC sdc = nullptr;
        EXPECT_EQ(g_tex[sheet].surface->GetDC(&sdc), DD_OK);
        SelectObject(sdc, f);
        SIZE i{}, w{};
        GetTextExtentPoint32A(sdc, "i", 1, &i);
        GetTextExtentPoint32A(sdc, "W", 1, &w);
        g_tex[sheet].surface->ReleaseDC(sdc);
        DeleteObject(f);
        return std::pair{i.cx, w.cx};
    };
    struct Case { const char* face; bool mono; };
    for (const Case c : {Case{"Typewriter", true}, {"", true}, {"NoSuchFace", false}, {"..\\Typewriter", false}}) {
        const auto [i, w] = widths(c.face);
        EXPECT_EQ(i == w, c.mono) << c.face << ": " << i << " " << w;
    }
    GdiSetFontFolder("");
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
