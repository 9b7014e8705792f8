// The slot front-ends on a started module: a line saved through the pop-up comes back in the
// other line with the same content, whole shows survive a save, a reset and a load, saves
// ask before overwriting where they should, folders remember their slots, listings name
// unused and foreign files, and the crossfader's pipe is always live after a mix line load.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "effects2d/effects_demo.h"
#include "effects2d/looks_demo.h"
#include "engine/demo_show.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/engine_alloc.h"
#include "engine/lines.h"
#include "engine/param_ref.h"
#include "engine/pipe_store.h"
#include "gui/fader_pages.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "pipes/pipe_network.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "show/show_front_ends.h"
#include "runtime/errors.h"
#include "show/show_header.h"
#include "show/show_lines.h"
#include "show/show_pipes.h"
#include "show/show_slots.h"
#include "tests/render/render_fixture.h"
#include "tests/show/show_round_trip.h"

namespace {

constexpr int SINUS = 0;

class ShowFrontEnds : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        std::filesystem::create_directories(Path("Lines/Zentrova"));
        std::filesystem::create_directories(Path("shows"));
        Start();
        StrCopy(g_saveNameFolder, WinPath("shows").c_str(), sizeof g_saveNameFolder);
    }
    void TearDown() override {
        g_saveNameOpen = 0;
        g_yesNo.fn = nullptr;
        RenderTest::TearDown();
    }
    // Saves line n through the pop-up under name.
    void SaveAs(int line, const char* name) {
        ASSERT_EQ(ShowSlotSaveLineAsCb(static_cast<uint32_t>(line)), TRUE);
        ASSERT_EQ(g_saveNameOpen, 1);
        StrCopy(g_saveName, name, sizeof g_saveName);
        ASSERT_EQ(SaveNamePopupCloseCb(1), TRUE);
        EXPECT_EQ(g_saveNameOpen, 0);
    }
    std::string Bytes(const std::string& relative) { return ReadFile(relative); }
    // A fader page entry of line n over parameter 0 of its item k.
    void AddFader(int line, int slotEntry, const char* label) {
        GuiFader f = {};
        f.x1 = 300, f.y1 = 100, f.x2 = 500, f.y2 = 115;
        f.ref = ParamRefEffect(line + 1, 0, slotEntry, 0, 0);
        g_faderTemplate = &f;
        const int keep = g_curLineIndex;
        g_curLineIndex = line;
        FaderAdd(0);
        g_curLineIndex = keep;
        g_faderTemplate = nullptr;
        for (int s = 0; s < FADER_PAGE_SLOTS; ++s)
            if (g_faderPages[line].entries[s].value && !g_faderPages[line].labels[s][0])
                StrCopy(g_faderPages[line].labels[s], label, FADER_LABEL_SIZE);
    }
    int FirstSlotEntry(int line) {
        for (int e = 0; e < LINE_ITEMS; ++e)
            if (g_lineSlots[line][e] >= 0) return e;
        return -1;
    }
};

// The demonstration: LINE 1 is saved through the pop-up (with its data folder) and loaded
// into LINE 2; both lines then read the same, their references rebased to LINE 2.
TEST_F(ShowFrontEnds, LineSavedThroughThePopUpComesBackInTheOtherLine) {
    ASSERT_EQ(DemoBuildEffects(), TRUE);
    AddFader(0, FirstSlotEntry(0), "first");
    const std::string before = ShowLineDump(0);
    ASSERT_NE(before.find("fader"), std::string::npos) << before;
    SaveAs(0, "demo");
    ASSERT_TRUE(std::filesystem::exists(Path("shows/demo.lin")));
    EXPECT_TRUE(std::filesystem::is_directory(Path("shows/Datas")));
    EXPECT_EQ(ShowSlotLoadLineFile(WinPath("shows/demo.lin").c_str(), 1), 1);
    EXPECT_EQ(ShowLineDump(1), before);
    EXPECT_EQ(ShowLineDump(0), before);  // the saved line is unchanged
    // Its fader names LINE 2 now.
    bool found = false;
    for (const FaderEntry& e : g_faderPages[1].entries)
        if (e.value) found = ParamRefUnpack(e.ref).line == 2;
    EXPECT_TRUE(found);
    // Saved again from LINE 2, loaded again and saved again: the last two files are the same.
    SaveAs(1, "again");
    ASSERT_EQ(ShowSlotLoadLineFile(WinPath("shows/again.lin").c_str(), 1), 1);
    SaveAs(1, "again2");
    EXPECT_EQ(ShowLineDump(1), before);
    const std::string a = Bytes("shows/again.lin"), b = Bytes("shows/again2.lin");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

// A whole show: three lines, a group, a global pipe over an array driving LINE 1 and fader
// pages. Dumped, saved, reset, loaded and dumped again; saved twice more byte for byte.
TEST_F(ShowFrontEnds, WholeShowSurvivesSaveResetAndLoad) {
    ASSERT_EQ(DemoBuildLooks(), TRUE);
    ASSERT_EQ(DemoBuildEffects(), TRUE);  // LINE 1 after the looks' LINE 1
    // A group of LINE 1 with one effect, referenced from the line.
    g_curLineIndex = 0, g_curLine = &g_lines[0];
    g_curGroupIndex = 2, g_curGroup = &g_groups[2];
    ASSERT_EQ(GroupAddEffect(), TRUE);
    EffectLine& l = g_lines[0];
    l.items[l.count++] = ~2;
    // Two versions on LINE 1's second effect.
    {
        EffectInstance& e = g_effects[l.items[1]];
        const EffectType* t = EffectTypeGet(e.type);
        ASSERT_NE(t, nullptr);
        AttachTwoVersions(e, *t, 8);
    }
    // A global array pipe (8 x 2) driving LINE 1's first effect.
    g_newPipeScope = SCOPE_GLOBAL;
    g_newPipeLine = -1;
    g_newPipeDims = 2;
    g_newPipeCount = 8;
    int global = -1;
    ASSERT_EQ(PipeNew(SINUS, &global), TRUE);
    PipeOrderInsert(g_pipeCount - 1, global);
    StrCopy(g_pipes[global].name, "gl", PIPE_NAME_SIZE);
    g_effects[l.items[0]].params[0]->sourcePipe = global;
    AddFader(0, FirstSlotEntry(0), "one");
    AddFader(1, FirstSlotEntry(1), "two");
    // A file in a file slot of LINE 2 (the text effect's font slot), loaded as it is named.
    bool named = false;
    for (int k = 0; k < g_lines[1].count && !named; ++k) {
        const int item = g_lines[1].items[k];
        if (item < 0) continue;
        for (ParamRecord* p : g_effects[item].params)
            if (p && p->fileSlots && !named) {
                const std::string file = std::string(PLAYERdir) + "PROG\\Pal\\paletta0.pal";
                StrCopy(p->fileSlots->fileNames[1], file.c_str(), FILE_NAME_SIZE);
                ShowFileLoadSlotFile(p->fileSlots, 1);
                named = true;
            }
    }
    ASSERT_TRUE(named);
    g_crossfade = 0.25f;
    StrCopy(ShowSlotNameRow(3), "whole show", SHOW_NAME_SIZE);
    ASSERT_EQ(ShowMasterFaderBind(), TRUE);  // the looks cleared the mix line with its pipe

    auto dumpAll = [] {
        std::string d;
        for (int n = 0; n < LINE_COUNT; ++n) d += "LINE\n" + ShowLineDump(n);
        int globals = 0;
        for (int i = 0; i < g_pipeCount; ++i)
            if (g_pipes[g_pipeOrder[i]].scope == SCOPE_GLOBAL) ++globals;
        return d + "globals " + std::to_string(globals) + " crossfade " + std::to_string(g_crossfade);
    };
    const std::string before = dumpAll();
    ASSERT_NE(before.find("versions 2"), std::string::npos) << before;
    ASSERT_NE(before.find("paletta0.pal (loaded)"), std::string::npos) << before;
    g_showsFolder[0] = 0;
    StrCopy(g_showsFolder, WinPath("shows").c_str(), sizeof g_showsFolder);
    g_showDigits = {0, 4};
    ASSERT_EQ(ShowSlotSaveLines(0), TRUE);
    ASSERT_TRUE(std::filesystem::exists(Path("shows/04.lines")));

    for (int n = 0; n < LINE_COUNT; ++n) LineClear(n);
    PipeDeleteOwned(SCOPE_GLOBAL);
    g_crossfade = -1;
    EXPECT_NE(dumpAll(), before);
    ASSERT_EQ(ShowSlotLoadLines(), TRUE);
    EXPECT_EQ(dumpAll(), before);
    EXPECT_STREQ(ShowSlotNameRow(3), "whole show");
    ASSERT_NE(g_masterFaderMirror, nullptr);

    // Byte for byte: save, load, save.
    g_yesNo.idle = 0;  // no question: overwrite
    ASSERT_EQ(ShowSlotSaveLines(0), TRUE);
    const std::string first = Bytes("shows/04.lines");
    ASSERT_EQ(ShowSlotLoadLines(), TRUE);
    ASSERT_EQ(ShowSlotSaveLines(0), TRUE);
    g_yesNo.idle = 1;
    const std::string second = Bytes("shows/04.lines");
    ASSERT_EQ(second.size(), first.size());
    size_t at = 0;
    while (at < first.size() && first[at] == second[at]) ++at;
    auto hex = [](const std::string& b, size_t from) {
        std::string h;
        char t[4];
        for (size_t i = from; i < b.size() && i < from + 48; ++i) {
            std::snprintf(t, sizeof t, "%02x ", static_cast<unsigned char>(b[i]));
            h += t;
        }
        return h;
    };
    EXPECT_EQ(at, first.size()) << "the saves differ from byte " << at << ":\n"
                                << hex(first, at > 16 ? at - 16 : 0) << "\n"
                                << hex(second, at > 16 ? at - 16 : 0);
    EXPECT_EQ(dumpAll(), before);
}

// A direct line save into an existing slot file asks first; "yes" writes it. A show saved
// through the pop-up over an existing file does not ask.
TEST_F(ShowFrontEnds, OverwritingAsksForLinesNotForPopUpShows) {
    ASSERT_EQ(DemoBuildEffects(), TRUE);
    StrCopy(g_zpaths[0], WinPath("shows").c_str(), sizeof g_zpaths[0]);
    GuiLoaderSlot& s = g_loaderSlots[0];
    s.folder = 0, s.tens = 0, s.units = 7;
    WriteFile("shows/07.lin", "old");
    ASSERT_EQ(ShowSlotSaveLine(0), TRUE);
    EXPECT_EQ(Bytes("shows/07.lin"), "old");
    ASSERT_NE(g_yesNo.fn, nullptr);
    EXPECT_EQ(g_yesNo.x, 825);
    ASSERT_EQ(GuiYesNoAnswerCb(1), TRUE);
    EXPECT_NE(Bytes("shows/07.lin"), "old");
    EXPECT_EQ(g_saveError, 0);
    // All three rows are listed again: LINE 1's shows its stored name.
    EXPECT_STRNE(ShowSlotNameRow(0), "Unused Slot");

    WriteFile("shows/alap.lines", "old");
    ASSERT_EQ(ShowSlotSaveLinesAsCb(0), TRUE);
    StrCopy(g_saveName, "alap", sizeof g_saveName);
    ASSERT_EQ(SaveNamePopupCloseCb(1), TRUE);
    EXPECT_EQ(g_yesNo.fn, nullptr);
    EXPECT_NE(Bytes("shows/alap.lines"), "old");

    // A line saved through the pop-up over an existing file asks, and "yes" writes the same
    // file as into a new one (with its data folder copies), not the slot's file.
    WriteFile("shows/mine.lin", "old");
    ASSERT_EQ(ShowSlotSaveLineAsCb(0), TRUE);
    StrCopy(g_saveName, "mine", sizeof g_saveName);
    ASSERT_EQ(SaveNamePopupCloseCb(1), TRUE);
    ASSERT_NE(g_yesNo.fn, nullptr);
    const std::string slotFile = Bytes("shows/07.lin");
    ASSERT_EQ(GuiYesNoAnswerCb(1), TRUE);
    EXPECT_NE(Bytes("shows/mine.lin"), "old");
    EXPECT_EQ(Bytes("shows/07.lin"), slotFile);
    g_zpaths[0][0] = 0;
}

TEST_F(ShowFrontEnds, TypedNamesAreOneFileName) {
    ASSERT_EQ(DemoBuildEffects(), TRUE);
    for (const char* bad : {"", "..", "../escape", "a\\b", "c:x"}) {
        SCOPED_TRACE(bad);
        g_saveError = 0;
        ASSERT_EQ(ShowSlotSaveLineAsCb(0), TRUE);
        StrCopy(g_saveName, bad, sizeof g_saveName);
        EXPECT_EQ(SaveNamePopupCloseCb(1), FALSE);
        EXPECT_EQ(g_saveError, 1);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("escape.lin")));
    g_saveError = 0;
}

// Slot paths by line, folder and digits; the folder switch remembers each folder's slot.
TEST_F(ShowFrontEnds, SlotPathsAndFolderMemory) {
    StrCopy(g_zpaths[13], "D\\three", sizeof g_zpaths[13]);
    GuiLoaderSlot& s = g_loaderSlots[1];
    s.folder = 3, s.tens = 0, s.units = 7;
    char path[PATH_SIZE];
    ShowSlotLinePath(1, path, sizeof path);
    EXPECT_STREQ(path, "D\\three\\07.lin");
    g_loaderSlots[2].folder = 0, g_loaderSlots[2].tens = 1, g_loaderSlots[2].units = 2;
    ShowSlotLinePath(2, path, sizeof path);
    EXPECT_NE(std::string(path).find("\\12.mix"), std::string::npos) << path;
    // Digits that are no digits are clamped.
    s.tens = -3, s.units = 1e30f;
    ShowSlotLinePath(1, path, sizeof path);
    EXPECT_STREQ(path, "D\\three\\09.lin");

    s.folder = 2;
    ShowSlotLineFolderSelect(1);
    s.tens = 1, s.units = 5;  // slot 15 of folder 2
    s.folder = 5;
    ShowSlotLineFolderSelect(1);
    EXPECT_EQ(s.tens * 10 + s.units, 0);
    s.tens = 4;
    s.folder = 2;
    ShowSlotLineFolderSelect(1);
    EXPECT_EQ(s.tens * 10 + s.units, 15);
    g_zpaths[13][0] = 0;
}

TEST_F(ShowFrontEnds, ListingsNameUnusedAndForeignSlots) {
    StrCopy(g_zpaths[0], WinPath("shows").c_str(), sizeof g_zpaths[0]);
    GuiLoaderSlot& s = g_loaderSlots[0];
    s.folder = 0, s.tens = 3, s.units = 3;
    ShowSlotListLineName(0);
    EXPECT_STREQ(ShowSlotNameRow(0), "Unused Slot");
    WriteFile("shows/33.lin", std::string("\x0F\x00\x07\x00" "999999\0", 12));
    ShowSlotListLineName(0);
    EXPECT_STREQ(ShowSlotNameRow(0), "Bad File Version");
    EXPECT_EQ(g_sysError, 0);
    // An unnamed line is stored as "  ANONYM   LINE"; loading a missing file changes nothing.
    s.units = 4;
    ShowSlotListLineName(0);
    ASSERT_EQ(ShowSlotSaveLine(0), TRUE);
    EXPECT_STREQ(ShowSlotNameRow(0), "  ANONYM   LINE");
    ASSERT_EQ(DemoBuildEffects(), TRUE);
    const std::string before = ShowLineDump(0);
    s.units = 5;
    EXPECT_EQ(ShowSlotLoadLineCb(0), TRUE);
    EXPECT_EQ(ShowLineDump(0), before);
    // A show file that is missing keeps the global pipes.
    int global = -1;
    g_newPipeScope = SCOPE_GLOBAL;
    g_newPipeDims = g_newPipeCount = 1;
    ASSERT_EQ(PipeNew(SINUS, &global), TRUE);
    PipeOrderInsert(g_pipeCount - 1, global);
    StrCopy(g_showsFolder, WinPath("shows").c_str(), sizeof g_showsFolder);
    g_showDigits = {9, 9};
    ShowSlotLoadLines();
    EXPECT_EQ(g_pipes[global].type, SINUS);
    g_zpaths[0][0] = 0;
}

// A mix line read from a file with or without its "!FADER!" pipe leaves the crossfader
// bound to a live one; a freed one is let go of.
TEST_F(ShowFrontEnds, CrossfaderPipeIsAlwaysLiveAfterMixLineLoads) {
    ASSERT_EQ(DemoBuildLooks(), TRUE);  // clears the mix line and its crossfader pipe
    ShowMasterFaderBind();
    ASSERT_NE(g_masterFaderMirror, nullptr);
    SaveAs(LINE_MIX, "withfader");
    // A mix line without the pipe.
    for (int i = 0; i < g_pipeCount; ++i)
        if (std::strstr(g_pipes[g_pipeOrder[i]].name, "!FADER!")) g_pipes[g_pipeOrder[i]].scope = 0x7FFFFFFFu;
    PipeDeleteOwned(0x7FFFFFFFu);
    EXPECT_EQ(g_masterFaderMirror, nullptr);
    SaveAs(LINE_MIX, "nofader");
    for (const char* file : {"shows/nofader.mix", "shows/withfader.mix"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(ShowSlotLoadLineFile(WinPath(file).c_str(), LINE_MIX), 1);
        ASSERT_NE(g_masterFaderMirror, nullptr);
        int fader = -1, count = 0;
        for (int i = 0; i < g_pipeCount; ++i)
            if (std::strstr(g_pipes[g_pipeOrder[i]].name, "!FADER!")) fader = g_pipeOrder[i], ++count;
        ASSERT_GE(fader, 0);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(g_masterFaderMirror, &g_pipes[fader].params[0]->base[0]);
    }
    LineClear(LINE_MIX);
    EXPECT_EQ(g_masterFaderMirror, nullptr);
}

// Groups and the edit template go through their own slots; Alt+1 / Alt+2 pick the line.
TEST_F(ShowFrontEnds, GroupsEffectsAndLineSelection) {
    g_curLineIndex = 0, g_curLine = &g_lines[0];
    g_curGroupIndex = 1, g_curGroup = &g_groups[1];
    ASSERT_EQ(GroupAddEffect(), TRUE);
    ASSERT_EQ(GroupAddEffect(), TRUE);
    const int first = g_groups[1].items[0];
    StrCopy(g_effects[first].name, "kept", EFFECT_NAME_SIZE);
    g_groupDigits = {1, 2};
    ASSERT_EQ(ShowSlotSaveGroup(0), TRUE);
    EXPECT_TRUE(std::filesystem::exists(Path("Lines/Zentrova/GROUPS/12.grp")));
    GroupClear(1);
    ASSERT_EQ(g_groups[1].count, 0);
    ASSERT_EQ(ShowSlotLoadGroup(), TRUE);
    ASSERT_EQ(g_groups[1].count, 2);
    EXPECT_STREQ(g_effects[g_groups[1].items[0]].name, "kept");

    StrCopy(g_effects[EFFECT_EDIT_TEMPLATE].name, "template", EFFECT_NAME_SIZE);
    const int type = g_effects[EFFECT_EDIT_TEMPLATE].type;
    g_effectDigits = {0, 3};
    ASSERT_EQ(ShowSlotSaveEffect(0), TRUE);
    StrCopy(g_effects[EFFECT_EDIT_TEMPLATE].name, "changed", EFFECT_NAME_SIZE);
    ASSERT_EQ(ShowSlotLoadEffect(), TRUE);
    EXPECT_STREQ(g_effects[EFFECT_EDIT_TEMPLATE].name, "template");
    EXPECT_EQ(g_effects[EFFECT_EDIT_TEMPLATE].type, type);

    // The clipboard takes a copy of the current group item.
    ASSERT_EQ(Copy2ClipGroupItem(0), TRUE);
    EXPECT_STREQ(g_effects[EFFECT_CLIPBOARD].name, "kept");

    ASSERT_EQ(ShowSlotSelectCb(1), TRUE);
    EXPECT_EQ(g_curLineIndex, 1);
    EXPECT_EQ(g_curLine, &g_lines[1]);
    EXPECT_EQ(ShowSlotSelectCb(2), TRUE);  // the panels' "MIX" buttons choose the mix line
    EXPECT_EQ(g_curLineIndex, 2);
    EXPECT_EQ(ShowSlotSelectCb(3), TRUE);  // no such line: nothing changes
    EXPECT_EQ(g_curLineIndex, 2);
    ShowSlotSelectCb(0);
}

// Damaged whole shows: cut short or with bytes flipped, a load fails or reads something
// consistent, and never leaves a link, a fader or the crossfader pointing at nothing.
TEST_F(ShowFrontEnds, DamagedShowsLoadConsistently) {
    ASSERT_EQ(DemoBuildLooks(), TRUE);
    ASSERT_EQ(DemoBuildEffects(), TRUE);
    ASSERT_EQ(ShowMasterFaderBind(), TRUE);
    AddFader(0, FirstSlotEntry(0), "one");
    StrCopy(g_showsFolder, WinPath("shows").c_str(), sizeof g_showsFolder);
    g_showDigits = {0, 1};
    ASSERT_EQ(ShowSlotSaveLines(0), TRUE);
    const std::string good = Bytes("shows/01.lines");
    ASSERT_GT(good.size(), 1000u);
    auto check = [&](const std::string& bytes, const char* what, size_t at) {
        WriteFile("shows/01.lines", bytes);
        ShowSlotLoadLines();
        for (int n = 0; n < LINE_COUNT; ++n) ASSERT_LE(g_lines[n].count, LINE_ITEMS) << what << at;
        for (int i = 0; i < EFFECT_LIVE_MAX; ++i) {
            if (!EffectIsLive(i)) continue;
            for (const ParamRecord* p : g_effects[i].params)
                if (p) { ASSERT_TRUE(p->sourcePipe == -1 || PipeIsLive(p->sourcePipe)) << what << at; }
        }
        for (int i = 0; i < g_pipeCount; ++i) {
            const PipeInstance& p = g_pipes[g_pipeOrder[i]];
            for (const ParamRecord* r : p.params)
                if (r) { ASSERT_TRUE(r->sourcePipe == -1 || PipeIsLive(r->sourcePipe)) << what << at; }
        }
        bool mirrorLive = g_masterFaderMirror == nullptr;
        for (int i = 0; i < g_pipeCount && !mirrorLive; ++i) {
            const PipeInstance& p = g_pipes[g_pipeOrder[i]];
            if (p.params[0] && g_masterFaderMirror == &p.params[0]->base[0]) mirrorLive = true;
        }
        ASSERT_TRUE(mirrorLive) << what << at;
        for (int n = 0; n < LINE_COUNT; ++n)
            for (const FaderEntry& e : g_faderPages[n].entries)
                if (e.value) { ASSERT_NE(ParamRefResolve(e.ref & ~15u, 0), nullptr) << what << at; }
        ShowLineDump(0), ShowLineDump(1), ShowLineDump(2);  // reads every record left
    };
    const size_t step = good.size() / 150 + 1;
    for (size_t n = 0; n < good.size(); n += step) check(good.substr(0, n), "cut at ", n);
    std::mt19937 random(19);
    for (int i = 0; i < 300; ++i) {
        std::string b = good;
        const size_t at = random() % b.size();
        b[at] = static_cast<char>(b[at] ^ (1 + random() % 255));
        check(b, "flip at ", at);
    }
}

}  // namespace
