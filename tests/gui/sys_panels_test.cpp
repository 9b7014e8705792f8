// The system and array panels on a started module: the jog, the show reset, the skin
// selector, the settings button, and the array panel's copy and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "device/d3d_device.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "engine/script.h"
#include "engine/show_hooks.h"
#include "engine/texture_sources.h"
#include "gui/array_panel.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "gui/gui_draw.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "gui/line_panels.h"
#include "gui/slider_step.h"
#include "gui/sys_panel.h"
#include "pipes/pipe_network.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "tests/render/render_fixture.h"

namespace {

// Starts a module for each test and restores the two timing globals the jog tests change. Tests
// call button callbacks and slider functions directly, without moving a pointer, then compare the
// globals, tables or pixels those calls leave behind.
class SysPanelTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        std::filesystem::create_directories(Path("Lines/Zentrova"));
        Start();
        // Saved after Start(), so TearDown puts back the values the started module had. Clearing
        // g_frozen then lets a jog move its fader.
        keepDt_ = g_frameDtRaw;
        keepFrozen_ = g_frozen;
        g_frozen = 0;
    }
    void TearDown() override {
        g_frameDtRaw = keepDt_;
        g_frozen = keepFrozen_;
        RenderTest::TearDown();
    }
    // Searches the whole button table for an exact caption, whatever page is shown. The first
    // match wins, and -1 means there is none.
    int Button(const char* caption) {
        for (int b = 0; b < g_guiCount.buttons; ++b)
            if (std::strcmp(g_guiButtons[b].caption, caption) == 0) return b;
        return -1;
    }
    // Runs the button's callback with its own user value, skipping the hit test and the active
    // flag. A missing caption fails the test through EXPECT, because ASSERT cannot be used in a
    // function that returns a value. Without a callback the result is FALSE.
    BOOL Press(const char* caption) {
        const int b = Button(caption);
        EXPECT_GE(b, 0) << caption;
        if (b < 0 || !g_guiButtons[b].callback) return FALSE;
        return g_guiButtons[b].callback(g_guiButtons[b].user);
    }
    // Takes GUI coordinates, scales them to back buffer pixels and drops the fraction.
    uint32_t At(float x, float y) {
        return Pixel(SURF_BACK, static_cast<int>(x * g_guiScaleX), static_cast<int>(y * g_guiScaleY));
    }
    float keepDt_ = 0;
    int keepFrozen_ = 0;
};

TEST_F(SysPanelTest, JogMovesTheFaderByItsTable) {
    g_frameDtRaw = 0.02f;
    // A full jog moves a 0..1 fader by four times the frame time, here 0.08. Half a jog is scaled
    // by exp(-2), about 0.135, so it moves only about 0.011. With 9 steps the move is nine times
    // as large: 2.0 goes to 2.72.
    const float full = 4 * 0.02f;
    struct Case {
        float jog;
        int steps;
        float start, step, expected;
    };
    const Case cases[] = {
        {1.0f, 0, 0.2f, full, 0.2f + full},
        {-1.0f, 0, 0.2f, -full, 0.2f - full},
        {0.5f, 0, 0.2f, full * std::exp(-2.0f), 0.2f + full * std::exp(-2.0f)},
        {1.0f, 9, 2.0f, 9 * full, 2.0f + 9 * full},
        {1.0f, 0, 0.99f, full, 1.0f},      // clamped to the top
        {-1.0f, -1, -0.98f, -full, -1.0f},  // bipolar: clamped to -1
    };
    for (const Case& c : cases) {
        // Static because the fader table keeps the address of the value after this pass ends. The
        // initialiser runs only once, so the start value is assigned again for each case.
        static float value, mirror;
        value = c.start;
        // The count before the add is the index the new fader gets.
        const int f = g_guiCount.faders;
        ASSERT_TRUE(GuiAddFader(0, 0, 100, 20, &value, 0, c.steps, &mirror, nullptr, 0, GUI_NO_REF));
        float jog = c.jog;
        SliderApplyDelta(&jog, f);
        EXPECT_NEAR(value, c.expected, 1e-5f) << c.jog << " " << c.steps;
        EXPECT_NEAR(mirror, c.start + c.step, 1e-5f);  // taken before the clamp
        EXPECT_EQ(jog, 0.0f);                           // consumed
    }
    // Time frozen: nothing moves, the jog is kept.
    static float still = 0.5f;
    const int f = g_guiCount.faders;
    ASSERT_TRUE(GuiAddFader(0, 0, 100, 20, &still, 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    g_frozen = 1;
    float jog = 1;
    SliderApplyDelta(&jog, f);
    EXPECT_EQ(still, 0.5f);
    g_frozen = 0;
}

// With a frame time of 0.1 a full jog is 0.4, so 0.9 gives 1.3: the value stops at 1 while the
// mirror keeps 1.3.
TEST_F(SysPanelTest, MirrorMayPassTheRangeAndCrossfaderSetsItsEnd) {
    g_frameDtRaw = 0.1f;
    static float value, mirror;
    value = 0.9f;
    int f = g_guiCount.faders;
    ASSERT_TRUE(GuiAddFader(0, 0, 100, 20, &value, 0, 0, &mirror, nullptr, 0, GUI_NO_REF));
    float jog = 1;
    SliderApplyDelta(&jog, f);
    EXPECT_EQ(value, 1.0f);
    EXPECT_NEAR(mirror, 1.3f, 1e-5f);

    f = g_guiCount.faders;
    ASSERT_TRUE(GuiAddFader(0, 0, 100, 20, &g_crossfade, -1, -1, nullptr, nullptr, 0, GUI_NO_REF));
    g_crossfade = 0.9f;
    // Starts on the opposite line, so that reaching +1 has to switch it to 1; reaching -1 below
    // switches it back to 0.
    g_activeLine = 0;
    jog = 1;
    SliderApplyDelta(&jog, f);
    EXPECT_EQ(g_crossfade, 1.0f);
    EXPECT_EQ(g_activeLine, 1);
    g_crossfade = -0.9f;
    jog = -1;
    SliderApplyDelta(&jog, f);
    EXPECT_EQ(g_crossfade, -1.0f);
    EXPECT_EQ(g_activeLine, 0);
    // The master's jog drives its crossfader through the frame's slider step.
    const LinePanels keep = g_linePanels;
    // Points the master panel at the fader added above, so GuiSliderStep moves that one. The whole
    // struct is put back afterwards, since the index belongs to this test.
    g_linePanels.built = 1;
    g_linePanels.crossfader = f;
    g_crossfade = 0;
    g_linePanels.jogValue = 1;
    EXPECT_TRUE(GuiSliderStep());
    EXPECT_NEAR(g_crossfade, 0.4f, 1e-5f);
    EXPECT_EQ(g_linePanels.jogValue, 0.0f);
    g_linePanels = keep;
}

TEST_F(SysPanelTest, ResetEmptiesTheShowAndLoadsLineOne) {
    // LINE 1's slot holds a line of one effect.
    g_curLineIndex = 0;
    // LineAddEffect takes no line argument, so the current line's index and pointer are set
    // together first.
    g_curLine = &g_lines[0];
    ASSERT_TRUE(LineAddEffect());
    ASSERT_EQ(g_lines[0].count, 1);
    // The slot is saved with one effect, then a second is added in memory only. A count of 1 after
    // RESET therefore shows that the line came from the slot.
    ASSERT_TRUE(ShowSlotSaveLine(0));
    ASSERT_TRUE(LineAddEffect());
    g_crossfade = 0.3f;
    ASSERT_TRUE(GuiSetPage(7));
    ASSERT_TRUE(Press("RESET"));
    EXPECT_EQ(g_crossfade, -1.0f);
    EXPECT_EQ(g_guiCurrentPage, 11);
    EXPECT_EQ(g_lines[0].count, 1);  // the slot's line, not the two of before
    EXPECT_EQ(g_loaderSlots[0].loadedTens, 0);
    EXPECT_EQ(g_loaderSlots[0].loadedUnits, 0);
    // The hidden crossfader pipe is back, and the texture bank fills the playlists.
    int faders = 0;
    // Counts through the pipe order, so a crossfader pipe that was lost or inserted twice would
    // both fail.
    for (int i = 0; i < g_pipeCount; ++i)
        if (std::strstr(g_pipes[g_pipeOrder[i]].name, "!FADER!")) ++faders;
    EXPECT_EQ(faders, 1);
    EXPECT_EQ(g_sourceCount[0], 4);
    EXPECT_EQ(g_sourceCount[1], 4);
    EXPECT_EQ(g_sourceCount[2], 2);
    EXPECT_NE(std::strstr(g_sourceItems[0][3].path, "t3.jpg"), nullptr);
    EXPECT_NE(g_sourceItems[2][1].pixels, nullptr);
    for (int t = 0; t < g_pipeTypeCount; ++t) EXPECT_EQ(g_pipeTypes[t].instanceCounter, 0) << t;
}

TEST_F(SysPanelTest, SkinSelectorChangesTheDrawnPanel) {
    ASSERT_TRUE(GuiSetPage(7));
    GuiSetDrawBackend(nullptr);
    g_alpha = 1;
    // Applies a skin through the selector's callback, draws the RESET button alone on black and
    // returns one pixel of its face. The path is written first because the callback is handed only
    // a 0. The pixel is read after the scene has ended.
    auto face = [&](const char* skin) {
        snprintf(g_guiSkinPath, sizeof g_guiSkinPath, "%s%s", g_progPath, skin);
        EXPECT_TRUE(SysSkinChosenCb(0));
        EXPECT_TRUE(D3DSetTarget(SURF_BACK));
        EXPECT_TRUE(D3DBeginScene());
        EXPECT_TRUE(D3DClear(1, 0xFF000000u));
        EXPECT_TRUE(GuiBeginSprites());
        EXPECT_TRUE(GuiDrawControl(GUI_BUTTON, g_sysPanel.resetButton, TRUE));
        EXPECT_TRUE(D3DEndScene());
        return At(738, 135);
    };
    const uint32_t plain = face("null.gui.bmp");
    const uint32_t amber = face("amber.gui.bmp");
    EXPECT_NE(plain, amber);
    EXPECT_GT(Red(amber), Blue(amber) + 60);   // warm
    EXPECT_LE(Red(plain), Blue(plain));        // the default's cool grey
    // The selector lists both skins.
    const GuiList* l = g_guiFileSels[g_sysPanel.skinSel].list;
    ASSERT_NE(l, nullptr);
    int skins = 0;
    for (int i = 0; i < l->count; ++i)
        if (l->text[i] && std::strstr(l->text[i], ".gui")) ++skins;
    EXPECT_EQ(skins, 2);
}

// The fractions used are exact in binary, so the round trip can be compared with EXPECT_EQ instead
// of a tolerance.
TEST_F(SysPanelTest, SaveSysPrmSWritesWhatTheRegistryReadsBack) {
    g_alpha = 0.25f;
    panelviewmod = 2;
    g_texalign = -0.375f;
    g_autoload = 1;
    g_autoloadszorzo = 0.75f;
    g_texsize = 1;
    StrCopy(g_zpaths[13], "C:\\lines\\second", sizeof g_zpaths[13]);
    ASSERT_TRUE(Press("SaveSysPrmS"));
    // Cleared so that the values checked below can only come from the load; otherwise a load that
    // did nothing would pass.
    g_alpha = panelviewmod = g_texalign = g_autoload = g_autoloadszorzo = g_texsize = 0;
    g_zpaths[13][0] = 0;
    ASSERT_TRUE(SettingsGuiLoad());
    EXPECT_EQ(g_alpha, 0.25f);
    EXPECT_EQ(panelviewmod, 2.0f);
    EXPECT_EQ(g_texalign, -0.375f);
    EXPECT_EQ(g_autoload, 1.0f);
    EXPECT_EQ(g_autoloadszorzo, 0.75f);
    EXPECT_EQ(g_texsize, 1.0f);
    EXPECT_STREQ(g_zpaths[13], "C:\\lines\\second");
}

TEST_F(SysPanelTest, FolderSelectorsFollowTheChosenLine) {
    ASSERT_TRUE(GuiSetPage(7));
    StrCopy(g_zpaths[3], (std::string(g_linesPath) + "A").c_str(), sizeof g_zpaths[3]);
    ASSERT_TRUE(SysFolderListShow(0));
    // Compares addresses, not text: the selector must point at the path entry itself. For the
    // second line the entries lie ten further on, so folder 3 uses 3 + 10 = 13.
    EXPECT_EQ(g_guiFileSels[g_sysPanel.folderSels[3]].selectedPath, g_zpaths[3]);
    ASSERT_TRUE(SysFolderListShow(1));
    EXPECT_EQ(g_sysPanel.shownLine, 1);
    EXPECT_EQ(g_guiFileSels[g_sysPanel.folderSels[3]].selectedPath, g_zpaths[13]);
    ASSERT_TRUE(Press("1>>2"));
    // Here the text is compared, as the button copies the path into the other line's own entry.
    EXPECT_STREQ(g_zpaths[13], g_zpaths[3]);
    EXPECT_FALSE(SysFolderListShow(7) == FALSE);  // out of range: nothing, TRUE
    EXPECT_EQ(g_sysPanel.shownLine, 1);
}

TEST_F(SysPanelTest, CopyToWithoutAPipeChangesNothing) {
    ASSERT_TRUE(GuiSetPage(-1));  // the global pipes: none yet
    ASSERT_EQ(g_pipeEditor.hasPipes, 0);
    // The clipboard's type and count are noted first, so that a copy made without a source pipe
    // would show.
    const int type = g_pipes[PIPE_CLIPBOARD].type;
    const int count = g_pipes[PIPE_CLIPBOARD].count;
    EXPECT_EQ(Press("COPYTO>>"), TRUE);
    EXPECT_EQ(g_pipes[PIPE_CLIPBOARD].type, type);
    EXPECT_EQ(g_pipes[PIPE_CLIPBOARD].count, count);
    EXPECT_EQ(ArrayResetCb(0), TRUE);  // "-reset-" without a pipe too
    EXPECT_EQ(ArraySetRecCb(0), TRUE);
}

TEST_F(SysPanelTest, ResetZeroesAnArrayPipe) {
    // The first type that allows three dimensions and has an output.
    int type = -1;
    // Bit 4 of dimMask stands for three dimensions. The loop stops at the first match, and the
    // test fails if no type qualifies.
    for (int t = 0; t < g_pipeTypeCount && type < 0; ++t) {
        const PipeType* pt = PipeTypeGet(t);
        if (pt && (pt->dimMask & 4) && pt->outputs[0] && pt->outputs[0]->count == 1) type = t;
    }
    ASSERT_GE(type, 0);
    // PipeNew takes its dimensions and count from these globals, so they are set before the call.
    g_newPipeDims = 3;
    g_newPipeCount = 16;
    int index = -1;
    ASSERT_TRUE(PipeNew(type, &index));
    // Creating a pipe does not place it in the order, so it is inserted at position 0 and selected
    // there. hasPipes is set by hand, as the panel's callbacks do nothing without a pipe.
    PipeOrderInsert(0, index);
    PipeInstance& p = g_pipes[index];
    ASSERT_EQ(p.count, 16);
    g_pipeOrderPos = 0;
    g_pipeEditor.hasPipes = 1;
    p.out[0] = 3;
    p.out2[2] = 4;
    ParamRecord* out = p.outputs[0];
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->data, nullptr);
    auto* data = static_cast<float*>(out->data);
    // Fills 16 elements of 3 dimensions, 48 floats, with 1 to 48, so none is zero before the
    // reset. The checks below read through the same pointer: the reset has to clear the data in
    // place and keep its count and dimensions.
    for (int i = 0; i < 48; ++i) data[i] = 1.0f + i;
    ASSERT_EQ(ArrayResetCb(0), TRUE);
    EXPECT_EQ(p.out[0], 0.0f);
    EXPECT_EQ(p.out2[2], 0.0f);
    EXPECT_EQ(out->count, 16);
    EXPECT_EQ(out->dims, 3);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(data[i], 0.0f) << i;
}

}  // namespace
