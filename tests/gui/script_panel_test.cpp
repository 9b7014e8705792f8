// The script page driven through its callbacks on a started module: slot commands built
// from the loader-slot digits, the ask fields, editing a line, files and the transport.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/lines.h"
#include "engine/ramps.h"
#include "engine/script.h"
#include "gui/controls.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "gui/script_panel.h"
#include "runtime/files.h"
#include "tests/render/render_fixture.h"

namespace {

class ScriptPanelTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        ScriptClear(&g_script);
        ScriptStateReset();
        RampReset();
        Start();
        ASSERT_TRUE(GuiSetPage(5));
        StrCopy(g_script.folder, WinPath("scripts").c_str(), sizeof g_script.folder);
        std::filesystem::create_directories(Path("scripts"));
    }
    void TearDown() override {
        ScriptClear(&g_script);
        ScriptStateReset();
        RampReset();
        RenderTest::TearDown();
    }
    const GuiList& List() { return g_guiLists[g_scriptPanel.scriptList]; }
    const GuiList& Ends() { return g_guiLists[g_scriptPanel.endList]; }
    bool FieldShown() { return GuiRowAt(g_guiEdits[g_scriptPanel.field].control)->visible != 0; }
};

TEST_F(ScriptPanelTest, SlotButtonsInsertAndLoadAtOnce) {
    g_loaderSlots[1].tens = 0;
    g_loaderSlots[1].units = 7;
    ASSERT_TRUE(ScriptAddLA(1));  // "LA >>" in the LINE 2 column
    ASSERT_EQ(g_script.count, 1);
    EXPECT_STREQ(g_script.lines[0].text, "LA 07");
    // Loaded at once into the active line (LINE 1) through its slot.
    EXPECT_EQ(g_loaderSlots[0].tens, 0.0f);
    EXPECT_EQ(g_loaderSlots[0].units, 7.0f);
    EXPECT_EQ(std::string(g_loaderSlots[0].path), WinPath("scripts") + "\\07.lin");
    EXPECT_EQ(g_loaderSlots[0].folder, 9.0f);  // the page keeps the slots on the script's folder

    g_loaderSlots[2].tens = 4.9f;
    g_loaderSlots[2].units = 2;
    ASSERT_TRUE(ScriptAddLM(0));
    ASSERT_TRUE(ScriptAddLS(0));
    ASSERT_TRUE(ScriptAddWT(0));
    // Each insert lands after the selection, which moves onto it; "WT" keeps the selection.
    const char* texts[] = {"LA 07", "LM 42", "LS", "WT"};
    ASSERT_EQ(g_script.count, 4);
    for (int i = 0; i < 4; i++) EXPECT_STREQ(g_script.lines[i].text, texts[i]) << i;
    EXPECT_EQ(g_script.selection, 2);
    // Both lists show the script, on one selection.
    EXPECT_EQ(List().count, 4);
    EXPECT_EQ(Ends().count, 4);
    EXPECT_STREQ(List().text[3], "WT");
    EXPECT_STREQ(Ends().text[0], "0.00");
    EXPECT_EQ(List().selection, Ends().selection);
    EXPECT_EQ(g_scriptWait, 0);  // "WT" is not run when added

    ASSERT_TRUE(ScriptRemoveLine(0));
    EXPECT_EQ(g_script.count, 3);
    EXPECT_EQ(g_script.selection, 1);
}

TEST_F(ScriptPanelTest, AskFieldsAndTheirDefaults) {
    ASSERT_TRUE(ScriptAskMX(0));
    EXPECT_TRUE(FieldShown());
    EXPECT_STREQ(g_scriptPanel.fieldText, "0.00,1.00,1.00");  // the whole default fits
    ASSERT_TRUE(ScriptAddMX(0));
    EXPECT_FALSE(FieldShown());
    ASSERT_EQ(g_script.count, 1);
    EXPECT_STREQ(g_script.lines[0].text, "MX 0.00,1.00,1.00");
    EXPECT_EQ(g_script.lines[0].duration, 1.0f);
    EXPECT_GE(RampCount(), 1);  // the preview shows the crossfade at once

    ASSERT_TRUE(ScriptAskDO(0));
    EXPECT_STREQ(g_scriptPanel.fieldText, "1.00");
    StrCopy(g_scriptPanel.fieldText, "2.5", sizeof g_scriptPanel.fieldText);
    ASSERT_TRUE(ScriptAddDO(0));
    ASSERT_TRUE(ScriptAskAP(0));
    EXPECT_STREQ(g_scriptPanel.fieldText, "A,HK");
    ASSERT_TRUE(ScriptAddAP(0));
    ASSERT_EQ(g_script.count, 3);
    EXPECT_STREQ(g_script.lines[1].text, "DO 2.5");
    EXPECT_STREQ(g_script.lines[2].text, "AP A,HK");
    EXPECT_EQ(g_script.total, 3.5f);
    EXPECT_STREQ(Ends().text[2], "3.50");

    // The longest field fills a line without overflowing it.
    ASSERT_TRUE(ScriptAskDO(0));
    memset(g_scriptPanel.fieldText, '9', SCRIPT_FIELD_SIZE - 1);
    ASSERT_TRUE(ScriptAddDO(0));
    EXPECT_EQ(strlen(g_script.lines[3].text), size_t(SCRIPT_TEXT_SIZE - 1));
}

TEST_F(ScriptPanelTest, EditingALineIntoAnInvalidOneRestoresIt) {
    ScriptInsertLine("MX 0,1,2", FALSE);
    ASSERT_TRUE(ScriptEditLine(0));
    EXPECT_TRUE(FieldShown());
    StrCopy(g_script.lines[0].text, "MX 1", sizeof g_script.lines[0].text);  // typed into the field
    ASSERT_TRUE(ScriptEditLineDone(0));
    EXPECT_STREQ(g_script.lines[0].text, "MX 0,1,2");
    EXPECT_EQ(g_script.total, 2.0f);
    EXPECT_FALSE(FieldShown());

    ASSERT_TRUE(ScriptEditLine(0));
    StrCopy(g_script.lines[0].text, "DO 4", sizeof g_script.lines[0].text);
    ASSERT_TRUE(ScriptEditLineDone(0));
    EXPECT_STREQ(g_script.lines[0].text, "DO 4");
    EXPECT_EQ(g_script.total, 4.0f);
}

TEST_F(ScriptPanelTest, TransportPlaysPausesAndJumps) {
    ScriptInsertLine("DO 1", FALSE);
    ScriptInsertLine("MX 0,1,2", FALSE);
    ScriptInsertLine("DO 1", FALSE);
    ScriptMeasure(&g_script);
    ASSERT_EQ(g_script.total, 4.0f);

    ASSERT_TRUE(ScriptToggle(0));  // "II" on a stopped script starts it
    EXPECT_EQ(g_script.play, 1);
    g_script.time = 1.5f;
    ASSERT_TRUE(ScriptToggle(0));  // and pauses a playing one, keeping the time
    EXPECT_EQ(g_script.play, 0);
    EXPECT_EQ(g_script.time, 1.5f);
    ASSERT_TRUE(ScriptToggle(1));
    EXPECT_EQ(g_script.hold, 1);
    ASSERT_TRUE(ScriptToggle(1));

    // A jump beyond the end resets the field and leaves the script alone.
    StrCopy(g_scriptPanel.jumpText, "9", sizeof g_scriptPanel.jumpText);
    ASSERT_TRUE(ScriptJump(0));
    EXPECT_STREQ(g_scriptPanel.jumpText, "0.0");
    EXPECT_EQ(g_script.time, 1.5f);
    EXPECT_EQ(g_script.nextLine, 0);

    // A jump into the crossfade places it where it stands then.
    StrCopy(g_scriptPanel.jumpText, "2", sizeof g_scriptPanel.jumpText);
    ASSERT_TRUE(ScriptJump(0));
    EXPECT_EQ(g_jumpMode, 0);
    EXPECT_EQ(g_script.nextLine, 2);
    EXPECT_EQ(g_scriptMx.active, 1);
    EXPECT_FLOAT_EQ(g_scriptMx.from, 0.0f);
    EXPECT_EQ(List().selection, 1.0f);

    ASSERT_TRUE(ScriptSync(0));
    EXPECT_EQ(g_scriptSync, 1);
    EXPECT_EQ(g_script.play, 1);
    ASSERT_TRUE(ScriptStop(0));
    EXPECT_EQ(g_script.play, 0);
    EXPECT_EQ(g_scriptSync, 0);
    ASSERT_TRUE(ScriptRewind(0));
    EXPECT_EQ(g_script.time, 0.0f);
    EXPECT_EQ(List().selection, 0.0f);

    // The page draws, its time label on the script time.
    g_script.time = 2.25f;
    EXPECT_TRUE(PanelScript(7));
    EXPECT_STREQ(g_scriptPanel.timeText, "2.25");

    // A hot key releases a script waiting at "WT".
    g_scriptWait = 1;
    ScriptWaitRelease();
    EXPECT_EQ(g_scriptWait, 0);
}

TEST_F(ScriptPanelTest, CreateSaveAndLoad) {
    ScriptInsertLine("DO 1", FALSE);
    ScriptInsertLine("WT", FALSE);
    ASSERT_TRUE(ScriptCreate(0));  // the name field starts as "newscript.scr"
    EXPECT_EQ(std::string(g_script.file), WinPath("scripts") + "\\newscript.scr");
    ASSERT_TRUE(std::filesystem::exists(Path("scripts/newscript.scr")));

    ScriptClear(&g_script);
    ScriptListRefresh(-1);
    StrCopy(g_script.file, (WinPath("scripts") + "\\newscript.scr").c_str(), sizeof g_script.file);
    ASSERT_TRUE(ScriptLoad(0));
    ASSERT_EQ(g_script.count, 2);
    EXPECT_STREQ(g_script.lines[1].text, "WT");
    EXPECT_EQ(g_script.total, 1.0f);
    EXPECT_EQ(List().count, 2);

    // A name that is not one file name writes nothing.
    StrCopy(g_scriptPanel.name, "..\\..\\evil.scr", sizeof g_scriptPanel.name);
    const std::string before = g_script.file;
    ASSERT_TRUE(ScriptCreate(0));
    EXPECT_EQ(std::string(g_script.file), before);
    EXPECT_FALSE(std::filesystem::exists(Path("evil.scr")));

    // The script browser's choice makes its folder the script's folder.
    StrCopy(g_script.file, (WinPath("other") + "\\x.scr").c_str(), sizeof g_script.file);
    ASSERT_TRUE(ScriptSelectNext(0));
    EXPECT_EQ(std::string(g_script.folder), WinPath("other"));
}

TEST_F(ScriptPanelTest, TheFrameTicksAPlayingScriptAndStepsRamps) {
    ScriptInsertLine("WT", FALSE);
    ScriptInsertLine("DO 1", FALSE);
    ScriptMeasure(&g_script);
    float value = 0;
    ASSERT_EQ(RampAdd(&value, 0, 3, 0), 1);
    VisRender(mod_);
    EXPECT_EQ(g_scriptWait, 0);  // stopped: nothing runs
    EXPECT_EQ(value, 3.0f);      // ramps step whether or not a script plays
    ASSERT_TRUE(ScriptPlay(0));
    VisRender(mod_);
    EXPECT_EQ(g_scriptWait, 1);  // lines starting together all run in one tick
    EXPECT_EQ(g_script.nextLine, 2);
    const float waited = g_script.time;
    VisRender(mod_);
    EXPECT_EQ(g_script.time, waited);  // the wait holds the script time
}

}  // namespace
