// The text render keeps its glyph sheets between frames: every input that changes a sheet
// draws it again, a sheet another effect overwrote is put back, and the frames are those of
// a render that draws every glyph.
#include <functional>
#include <string>

#include "effects2d/text_effects.h"
#include "engine/param.h"
#include "runtime/files.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

class TextSheetTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        g_pairB[0] = Texture(TEXFMT_A8R8G8B8, false);
        g_pairB[1] = Texture(TEXFMT_A8R8G8B8, false);
        g_textParams = nullptr;
        TextSheetsForget();
        src = Texture(TEXFMT_A8R8G8B8, true);
        dst = Texture(TEXFMT_A8R8G8B8, true);
        Fill(src, Gradient);
    }
    void TearDown() override {
        g_pairB[0] = g_pairB[1] = -1;
        g_textParams = nullptr;
        TextSheetsForget();
        FxTest::TearDown();
    }
    void SetText(int e, const std::string& text) {
        char* t = static_cast<char*>(Par(e, 0).data);
        memset(t, 0, TEXT_BUFFER_SIZES[0]);
        memcpy(t, text.data(), text.size());
    }
    int Sheet() const { return g_pairB[1 - g_pingPong]; }
    // One frame of the text, after the parameter effect when there is one.
    std::vector<uint32_t> Frame(int e) {
        if (params >= 0) {
            EXPECT_TRUE(Render(params));
        }
        EXPECT_TRUE(Render(e));
        return Read(dst);
    }
    int src = -1, dst = -1, params = -1;
};

TEST_F(TextSheetTest, KeptSheetsGiveTheFramesOfAFreshDraw) {
    const int e = Instance(EFFECT_TYPE_TEXT, src, dst);
    SetText(e, "abc WWW");
    Set(e, TEXT_FINENESS, {0.125f});
    Set(e, TEXT_SIZE, {1, 1});
    std::string longText;
    for (int i = 0; i < 120; i++) longText += static_cast<char>(i % 11 == 10 ? ' ' : 'a' + i % 26);
    struct Step {
        const char* what;
        std::function<void()> change;
        bool changesFrame = false;  // checked where a step could go unnoticed
    };
    auto slotName = [&](int slot, const char* name) {
        ASSERT_NE(Par(e, TEXT_FONT).fileSlots, nullptr);
        StrCopy(Par(e, TEXT_FONT).fileSlots->fileNames[slot], name, FILE_NAME_SIZE);
    };
    const Step steps[] = {
        {"first", [] {}},
        {"text", [&] { SetText(e, "abd WWW"); }},
        {"text colour", [&] { Set(e, TEXT_COLOUR, {1, 0.2f, 0}); }},
        {"back colour", [&] { Set(e, TEXT_BACK, {0, 0.5f, 0.1f}); }},
        {"keyed text", [&] { Set(e, TEXT_TRANSPARENT, {1}); }},
        {"keyed back", [&] { Set(e, TEXT_TRANSPARENT, {0.5f}); }},
        {"fineness", [&] { Set(e, TEXT_FINENESS, {0.1f}); }},
        {"window", [&] { Set(e, TEXT_CH_NUM, {0.5f}); }},
        // An empty face is DejaVu Sans Mono, an unknown one DejaVu Sans.
        {"font file", [&] {
             Set(e, TEXT_FONT, {2});
             slotName(2, "NoSuchFace.ttf");
             slotName(3, "");
         }},
        {"font slot", [&] { Set(e, TEXT_FONT, {3}); }, true},
        {"font file renamed", [&] { slotName(3, "NoSuchFace.ttf"); }, true},
        {"letter colours", [&] {
             params = Instance(EFFECT_TYPE_TEXT_PARAMS, src, -1);
             Set(params, TP_COLOUR, {0.3f, 0, 0.2f});
         }},
        {"letter colours changed", [&] { Set(params, TP_COLOUR, {0, 0.4f, 0}); }},
        {"several fills", [&] {
             EffectDelete(params);
             params = -1;
             g_textParams = nullptr;
             Set(e, TEXT_CH_NUM, {1});
             Set(e, TEXT_TRANSPARENT, {0});
             SetText(e, longText);
         }},
        {"16-bit sheet", [&] { g_pairB[0] = g_pairB[1] = Texture(TEXFMT_R5G6B5, false); }},
    };
    std::vector<uint32_t> before;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        const std::vector<uint32_t> kept = Frame(e);  // after the sheets of the step before
        if (s.changesFrame) { EXPECT_NE(kept, before); }
        before = kept;
        EXPECT_EQ(Frame(e), kept);                    // the texture still holds the sheet
        Fill(Sheet(), [](int x, int y) { return static_cast<uint32_t>(x * 977 + y * 131) * 2654435761u >> 8; });
        EXPECT_EQ(Frame(e), kept);                    // put back from the kept copy
        TextSheetsForget();
        EXPECT_EQ(Frame(e), kept);                    // every glyph drawn again
    }
    EffectDelete(e);
}

}  // namespace
