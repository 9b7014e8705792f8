// Scripts: the commands in their modes, the tick against a fixed frame step, crossfades from
// either line, jumps, the ".scr" file and hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/lines.h"
#include "engine/ramps.h"
#include "engine/script.h"
#include "engine/show_hooks.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "tests/support/test_env.h"

namespace {

// One recorded call of the loadLine hook. The slot number arrives as two separate digits, so slot
// 42 is tens 4 and units 2.
struct Load {
    std::string path;
    int line, tens, units;
};
// The hooks below are lambdas without captures, so what they record has to live at namespace
// scope. SetUp empties it before each test.
std::vector<Load> g_loads;
std::vector<std::pair<std::string, int>> g_actions;
// Target of the crossfadeMirror hook: a second value that must follow g_crossfade.
float g_mirror = 0;

// Runs scripts on the global record with hooks that record instead of loading or triggering. A
// test fills the record with Lines, which also measures it, sets play, and advances time by
// calling ScriptTickOf, each tick adding g_frameDt. Tests that need files use the temporary
// directory of the base class.
class ScriptTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The lines live in the record, while the running crossfade and the active line are kept
        // outside it, so both have to be reset.
        ScriptClear(&g_script);
        ScriptStateReset();
        RampReset();
        g_loads.clear();
        g_actions.clear();
        g_mirror = 0;
        g_crossfade = -1;
        g_frameDt = 0.25f;  // exact in binary: times add up without rounding
        g_scriptHooks = {};
        g_scriptHooks.crossfadeMirror = [] { return &g_mirror; };
        g_scriptHooks.loadLine = [](const char* path, int line, int tens, int units) {
            g_loads.push_back({path, line, tens, units});
            // 1 reports a successful load, which the command passes on as its own result.
            return 1;
        };
        g_scriptHooks.triggerAction = [](const char* label, int line) { g_actions.push_back({label, line}); };
        // Slot files are looked up in this folder, so "LA 01" must ask for
        // "C:\\shows\\set\\01.lin".
        StrCopy(g_script.folder, "C:\\shows\\set", sizeof g_script.folder);
    }
    void TearDown() override {
        g_scriptHooks = {};
        ScriptClear(&g_script);
        ScriptStateReset();
        g_frameDt = 0;
        TempDirTest::TearDown();
    }
    // Appends lines after one another, measured.
    void Lines(std::initializer_list<const char*> texts) {
        for (const char* t : texts) {
            ScriptInsert(&g_script, t, 0);
            // ScriptInsert puts a line after the selected one, so the selection has to move along.
            // If it stayed at 0, inserting A, B, C would give A, C, B.
            g_script.selection = g_script.count - 1;
        }
        g_script.selection = 0;
        ScriptMeasure(&g_script);
    }
    // Ticks until the script stops by itself and returns how many ticks that took. The limit keeps
    // a script that never stops from hanging the test.
    int Ticks(int most) {
        int n = 0;
        while (g_script.play && n < most) ScriptTickOf(&g_script), n++;
        return n;
    }
    // A file of the ".scr" layout with the given version, sub-version, count and texts.
    static std::string File(const char* version, int32_t sub, int32_t count, const std::vector<std::string>& texts,
                            const std::string& next) {
        // Numbers are stored low byte first. The count is written as given and is not taken from
        // the texts, so a test can make the two disagree.
        std::string b;
        auto u16 = [&](uint16_t v) { b += char(v & 0xFF), b += char(v >> 8); };
        auto i32 = [&](int32_t v) {
            for (int i = 0; i < 4; i++) b += char((uint32_t(v) >> (8 * i)) & 0xFF);
        };
        auto str = [&](const std::string& s) {
            // The stored length includes the terminating zero: "WT" becomes the length 3 followed
            // by 'W', 'T' and 0.
            u16(uint16_t(s.size() + 1));
            b += s;
            b += '\0';
        };
        u16(15);
        str(version);
        i32(sub);
        i32(count);
        for (const std::string& t : texts) str(t);
        str(next);
        return b;
    }
};

// The table separates three outcomes. A malformed "MX" or "AP" fails and its line is rewritten as
// "INVALID"; a malformed "DO" or slot number fails but keeps its text; a text that is no known
// command, such as "hello", succeeds and takes no time.
TEST_F(ScriptTest, CommandsInTheirModes) {
    struct Case {
        const char* text;
        int mode;
        int result;
        float duration;  // g_measuredDuration
        bool invalidated;
    } cases[] = {
        {"DO 2.5", SCRIPT_MEASURE, 1, 2.5f, false},
        {"DO -1", SCRIPT_MEASURE, 0, 0, false},
        {"DO nan", SCRIPT_MEASURE, 0, 0, false},
        {"DO inf", SCRIPT_MEASURE, 0, 0, false},
        {"DO 0x10", SCRIPT_MEASURE, 0, 0, false},
        {"DO 1e99", SCRIPT_MEASURE, 0, 0, false},  // past the float range
        {"DO", SCRIPT_MEASURE, 0, 0, false},
        {"MX 0,1,2", SCRIPT_MEASURE, 1, 2, false},
        {"MX 0.5,1,0", SCRIPT_MEASURE, 1, 0, false},
        {"MX 1", SCRIPT_MEASURE, 0, 0, true},
        {"MX 1", SCRIPT_RUN, 0, 0, true},
        {"MX 0,1", SCRIPT_MEASURE, 0, 0, true},
        {"MX 0,1,-1", SCRIPT_MEASURE, 0, 0, true},
        {"MX 0,1,nan", SCRIPT_MEASURE, 0, 0, true},
        {"AP X,HK", SCRIPT_MEASURE, 0, 0, true},
        {"AP X,HK", SCRIPT_RUN, 0, 0, true},
        {"AP A,HK", SCRIPT_MEASURE, 1, 0, false},
        {"LA 01", SCRIPT_MEASURE, 1, 0, false},
        {"LA ab", SCRIPT_MEASURE, 0, 0, false},
        {"LA 1", SCRIPT_MEASURE, 0, 0, false},
        {"LP 0/", SCRIPT_RUN, 0, 0, false},
        {"LM 123", SCRIPT_RUN, 0, 0, false},
        {"LS", SCRIPT_MEASURE, 1, 0, false},
        {"WT", SCRIPT_MEASURE, 1, 0, false},
        {"LX 12", SCRIPT_RUN, 1, 0, false},
        {"hello", SCRIPT_MEASURE, 1, 0, false},
    };
    for (const Case& c : cases) {
        ScriptClear(&g_script);
        ScriptInsert(&g_script, c.text, 0);
        EXPECT_EQ(ScriptExecLine(&g_script, 0, c.mode), c.result) << c.text;
        // Compared after failures too, so a refused command must set the duration to 0. "DO -1"
        // directly follows "DO 2.5" and would otherwise still show 2.5.
        EXPECT_EQ(g_measuredDuration, c.duration) << c.text;
        EXPECT_EQ(std::strcmp(g_script.lines[0].text, "INVALID") == 0, c.invalidated) << c.text;
        if (c.invalidated) {
            EXPECT_EQ(g_script.lines[0].duration, SCRIPT_INVALID_DURATION) << c.text;
        }
    }
    EXPECT_TRUE(g_loads.empty());  // no refused slot text loaded anything

    // Bytes left behind the end of a shortened text are not read as its digits.
    ScriptClear(&g_script);
    ScriptInsert(&g_script, "LA 01", 0);
    // The text now ends after "LA", but '0' and '1' are still in the buffer at indexes 3 and 4.
    g_script.lines[0].text[2] = 0;
    EXPECT_EQ(ScriptExecLine(&g_script, 0, SCRIPT_RUN), 0);
    EXPECT_TRUE(g_loads.empty());
}

TEST_F(ScriptTest, RunningCommandsReachTheirTargets) {
    Lines({"LA 01", "LP 42", "LM 07", "AP A,", "AP P,HK", "WT"});
    // The lines are executed directly and not through a tick, so neither their start times nor the
    // final "WT" hold up the loop.
    for (int i = 0; i < g_script.count; i++) EXPECT_EQ(ScriptExecLine(&g_script, i, SCRIPT_RUN), 1) << i;
    ASSERT_EQ(g_loads.size(), 3u);
    EXPECT_EQ(g_loads[0].path, "C:\\shows\\set\\01.lin");
    EXPECT_EQ(g_loads[0].line, 0);
    EXPECT_EQ(g_loads[1].path, "C:\\shows\\set\\42.lin");
    EXPECT_EQ(g_loads[1].line, 1);
    EXPECT_EQ(g_loads[1].tens * 10 + g_loads[1].units, 42);
    EXPECT_EQ(g_loads[2].path, "C:\\shows\\set\\07.mix");
    // "LM" goes to the mix line, with its own file extension, and does not depend on which line is
    // active.
    EXPECT_EQ(g_loads[2].line, LINE_MIX);
    ASSERT_EQ(g_actions.size(), 2u);
    EXPECT_EQ(g_actions[0], std::make_pair(std::string(""), 0));  // an empty label triggers
    EXPECT_EQ(g_actions[1], std::make_pair(std::string("HK"), 1));
    EXPECT_EQ(g_scriptWait, 1);

    // With LINE 2 active, "A" and "P" swap.
    g_activeLine = 1;
    g_loads.clear();
    ScriptExecLine(&g_script, 0, SCRIPT_RUN);
    ScriptExecLine(&g_script, 1, SCRIPT_RUN);
    EXPECT_EQ(g_loads[0].line, 1);
    EXPECT_EQ(g_loads[1].line, 0);

    // A long label is cut to the key label's size.
    ScriptClear(&g_script);
    ScriptInsert(&g_script, "AP A,ABCDEFGHIJKLMN", 0);
    ScriptExecLine(&g_script, 0, SCRIPT_RUN);
    // Three characters and the terminating zero remain of the label.
    EXPECT_EQ(g_actions.back().first, "ABC");
}

TEST_F(ScriptTest, ScenarioEndTimesAndTheLastLineNeverRuns) {
    Lines({"LA 01", "MX 0,1,4", "LP 02"});
    const float ends[] = {0, 4, 4};
    for (int i = 0; i < 3; i++) EXPECT_EQ(g_script.lines[i].endTime, ends[i]) << i;
    EXPECT_STREQ(g_script.lines[1].endText, "4.00");
    EXPECT_EQ(g_script.total, 4.0f);

    g_script.play = 1;
    ScriptTickOf(&g_script);  // the first two lines run in the first tick
    ASSERT_EQ(g_loads.size(), 1u);
    EXPECT_EQ(g_loads[0].path, "C:\\shows\\set\\01.lin");
    EXPECT_EQ(g_scriptMx.active, 1);
    // The tick that starts a crossfade does not move it yet.
    EXPECT_EQ(g_crossfade, -1.0f);
    EXPECT_EQ(g_script.nextLine, 2);
    EXPECT_EQ(g_script.selection, 1);

    // 16 steps of 0.25 s reach 4 s: the script stops before "LP 02", and the crossfade, one
    // step behind, stays short of its end.
    EXPECT_EQ(Ticks(100), 15);
    EXPECT_EQ(g_script.play, 0);
    EXPECT_EQ(g_script.time, 4.0f);
    EXPECT_EQ(g_loads.size(), 1u);
    // The fifteenth crossfade step writes the position for 3.5 s: -1 + 2 x 3.5 / 4 = 0.75.
    EXPECT_FLOAT_EQ(g_crossfade, 0.75f);
    // The active line changes only when the crossfade is complete, so a script stopped on the way
    // leaves it as it was.
    EXPECT_EQ(g_activeLine, 0);

    // Playing on finishes the crossfade; the side reached becomes the active line.
    g_script.play = 1;
    ScriptTickOf(&g_script);
    // The next step reaches the full 4 s and writes the end value itself, so the comparison can be
    // exact.
    EXPECT_EQ(g_crossfade, 1.0f);
    EXPECT_EQ(g_mirror, 1.0f);
    EXPECT_EQ(g_activeLine, 1);
}

TEST_F(ScriptTest, CrossfadeFromEitherLine) {
    for (int active : {0, 1}) {
        ScriptClear(&g_script);
        ScriptStateReset();
        g_activeLine = active;
        // The crossfader has to start at the end that belongs to the active line, as it would be
        // after an earlier crossfade.
        g_crossfade = active ? 1.0f : -1.0f;
        // The closing "DO 1" keeps the script playing for a second after the crossfade is due to
        // end. Without it the script would stop one step short, as in the scenario above.
        Lines({"MX 0,1,2", "DO 1"});
        g_script.play = 1;
        Ticks(100);
        // The same "0,1" runs in opposite directions: its numbers count from the active line
        // towards the other, not from -1 to 1.
        EXPECT_EQ(g_crossfade, active ? -1.0f : 1.0f) << active;
        EXPECT_EQ(g_activeLine, 1 - active) << active;
    }
    // A zero time ends in the first frame, without a division by zero.
    ScriptClear(&g_script);
    ScriptStateReset();
    Lines({"MX 0.5,1,0", "DO 1"});
    g_script.play = 1;
    // The first tick starts the crossfade and the second finishes it.
    ScriptTickOf(&g_script);
    ScriptTickOf(&g_script);
    EXPECT_EQ(g_crossfade, 1.0f);
    EXPECT_EQ(g_scriptMx.active, 0);
}

TEST_F(ScriptTest, PreviewStartsRampsAndJumpsPlaceCrossfades) {
    Lines({"MX 0,1,2"});
    EXPECT_EQ(ScriptExecLine(&g_script, 0, SCRIPT_PREVIEW), 1);
    // One ramp drives g_crossfade and the other its mirror. A ramp's first step writes its start
    // value, so both read -1 after it.
    EXPECT_EQ(RampCount(), 2);
    RampStep();
    EXPECT_EQ(g_crossfade, -1.0f);
    EXPECT_EQ(g_mirror, -1.0f);

    // A jump to 1 s into a 2 s crossfade continues it from halfway over the second left.
    ScriptClear(&g_script);
    RampReset();
    // "DO 1" ends at 1 s and the crossfade covers 1 s to 3 s, so a jump to 2 s lands in its
    // middle.
    Lines({"DO 1", "MX 0,1,2", "DO 1"});
    g_jumpMode = 1;
    g_jumpTime = 2.0f;
    g_script.time = 2.0f;
    ScriptTickOf(&g_script);
    g_jumpMode = 0;
    EXPECT_EQ(g_scriptMx.active, 1);
    // Half of the way from -1 to 1 is 0, and 2 s less the 1 s already passed leaves 1 s.
    EXPECT_FLOAT_EQ(g_scriptMx.from, 0.0f);
    EXPECT_FLOAT_EQ(g_scriptMx.duration, 1.0f);
    // A jump past its end puts the crossfader at the end and flips the active line.
    ScriptStateReset();
    g_jumpMode = 1;
    g_jumpTime = 3.5f;
    // The jump is worked out from the first line again, because the previous tick has already
    // moved past these lines.
    g_script.nextLine = 0;
    // 3.5 s lies in the last line, after the crossfade has ended at 3 s.
    g_script.time = 3.5f;
    ScriptTickOf(&g_script);
    g_jumpMode = 0;
    EXPECT_EQ(g_scriptMx.active, 0);
    EXPECT_EQ(g_crossfade, 1.0f);
    EXPECT_EQ(g_activeLine, 1);
}

TEST_F(ScriptTest, InsertRemoveAndAFullScript) {
    Lines({"DO 1", "DO 2"});
    g_script.selection = 0;
    // The last argument is the duration of the new line. The end times below are already updated
    // without a call of ScriptMeasure: 1, 1 + 3 = 4 and 4 + 2 = 6.
    ScriptInsert(&g_script, "DO 3", 3);  // after line 0
    EXPECT_STREQ(g_script.lines[1].text, "DO 3");
    EXPECT_EQ(g_script.lines[1].endTime, 4.0f);
    EXPECT_EQ(g_script.lines[2].endTime, 6.0f);
    g_script.selection = 1;
    ScriptRemove(&g_script);
    EXPECT_EQ(g_script.count, 2);
    EXPECT_EQ(g_script.lines[1].endTime, 3.0f);
    EXPECT_STREQ(g_script.lines[1].endText, "3.00");

    ScriptClear(&g_script);
    // The five extra calls must change nothing, neither the count nor memory behind the last line.
    for (int i = 0; i < SCRIPT_LINES_MAX + 5; i++) ScriptInsert(&g_script, "WT", 0);
    EXPECT_EQ(g_script.count, SCRIPT_LINES_MAX);

    // A removed last line never runs.
    ScriptClear(&g_script);
    Lines({"DO 1", "LA 05", "DO 1"});
    // Removed from the end backwards, so "LA 05" is itself the last line when it goes. Its old
    // entry may still be behind the count, and the tick must not run it.
    g_script.selection = 2;
    ScriptRemove(&g_script);
    g_script.selection = 1;
    ScriptRemove(&g_script);
    ScriptMeasure(&g_script);
    g_script.play = 1;
    Ticks(100);
    EXPECT_TRUE(g_loads.empty());
}

TEST_F(ScriptTest, FileRoundTripAndTheSisterFolder) {
    Lines({"LA 01", "MX 0,1,4", "DO 2.5", "LS"});
    const std::string folder = WinPath("set");
    std::filesystem::create_directories(Path("set"));
    // The next script is given with its full path, but the file keeps only its folder and name,
    // "other\\b.scr". On reading, that is joined to the parent of the folder the script was read
    // from.
    StrCopy(g_script.next, (WinPath("other") + "\\b.scr").c_str(), sizeof g_script.next);
    ASSERT_EQ(ScriptFileWrite(&g_script, (folder + "\\a.scr").c_str()), TRUE);
    const std::string bytes = ReadFile("set/a.scr");
    EXPECT_EQ(bytes, File("010806", -1, 4, {"LA 01", "MX 0,1,4", "DO 2.5", "LS"}, "other\\b.scr"));

    // Moved together, the two folders still find each other.
    WriteFile("moved/set/a.scr", bytes);
    ScriptRecord r = {};
    ASSERT_EQ(ScriptFileRead(&r, (WinPath("moved\\set") + "\\a.scr").c_str()), TRUE);
    EXPECT_EQ(r.count, 4);
    EXPECT_STREQ(r.lines[2].text, "DO 2.5");
    // The folder comes from the path that was read, so slot files are also looked for in the new
    // place.
    EXPECT_EQ(std::string(r.folder), WinPath("moved\\set"));
    EXPECT_EQ(std::string(r.next), WinPath("moved\\other\\b.scr"));
    // The total is checked after measuring: 4 s for the crossfade and 2.5 s for "DO", with nothing
    // for "LA" and "LS".
    ScriptMeasure(&r);
    EXPECT_EQ(r.total, 6.5f);

    // The older version reads too; others are refused with 5 and change nothing.
    WriteFile("old.scr", File("010508", -1, 1, {"WT"}, "x\\y.scr"));
    EXPECT_EQ(ScriptFileRead(&r, WinPath("old.scr").c_str()), TRUE);
    EXPECT_EQ(r.count, 1);
    // Taken after a successful read, so the comparison below would show even a partly overwritten
    // record.
    const ScriptRecord before = r;
    WriteFile("new.scr", File("010900", -1, 1, {"WT"}, "x"));
    // The version is a supported one here, so the sub-version alone causes the refusal.
    WriteFile("sub.scr", File("010806", -3, 1, {"WT"}, "x"));
    EXPECT_EQ(ScriptFileRead(&r, WinPath("new.scr").c_str()), SCRIPT_BAD_VERSION);
    EXPECT_EQ(ScriptFileRead(&r, WinPath("sub.scr").c_str()), SCRIPT_BAD_VERSION);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

TEST_F(ScriptTest, HostileFilesAreRefusedWhole) {
    Lines({"DO 1"});
    StrCopy(g_script.file, "kept", sizeof g_script.file);
    const ScriptRecord before = g_script;
    // The file really holds 200 texts, so it is refused for having too many lines and not for
    // ending early.
    std::vector<std::string> many(200, "WT");
    const struct {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"count.scr", File("010806", -1, 200, many, "x")},
        {"negative.scr", File("010806", -1, -1, {}, "x")},
        {"long.scr", File("010806", -1, 1, {std::string(300, 'D')}, "x")},
        {"twenty.scr", File("010806", -1, 1, {std::string(20, 'W')}, "x")},
        {"nonext.scr", File("010806", -1, 1, {"WT"}, "").substr(0, 24)},
    };
    // Each file is read over a record in use. Comparing the whole record, with its marked file
    // name, proves that nothing is stored before the entire file has been accepted.
    for (const auto& b : bad) {
        WriteFile(b.name, b.bytes);
        EXPECT_EQ(ScriptFileRead(&g_script, WinPath(b.name).c_str()), FALSE) << b.name;
        EXPECT_EQ(std::memcmp(&g_script, &before, sizeof before), 0) << b.name;
    }
    // Every cut of a good file fails and changes nothing.
    const std::string good = File("010806", -1, 3, {"LA 01", "MX 0,1,2", "DO 1"}, "other\\b.scr");
    // Covers each length from the empty file up to one byte short, so the reader has to check the
    // remaining size before every field, including the last string.
    for (size_t n = 0; n < good.size(); n++) {
        WriteFile("cut.scr", good.substr(0, n));
        EXPECT_EQ(ScriptFileRead(&g_script, WinPath("cut.scr").c_str()), FALSE) << n;
        EXPECT_EQ(std::memcmp(&g_script, &before, sizeof before), 0) << n;
    }
    // Numbers from a file: "nan" takes no time, a huge one prints inside its text.
    WriteFile("numbers.scr", File("010806", -1, 3, {"DO nan", "DO 1e30", "MX 0,1,inf"}, "x"));
    // Reading checks only the layout and the text lengths. Wrong numbers are accepted here and
    // dealt with when the script is measured.
    ASSERT_EQ(ScriptFileRead(&g_script, WinPath("numbers.scr").c_str()), TRUE);
    ScriptMeasure(&g_script);
    EXPECT_EQ(g_script.lines[1].duration, 1e30f);
    // Written as a plain decimal, 1e30 has 31 digits before the point, and that must still fit
    // with its terminating zero.
    EXPECT_LT(std::strlen(g_script.lines[1].endText), size_t(SCRIPT_TEXT_SIZE));
    EXPECT_STREQ(g_script.lines[2].text, "INVALID");
    EXPECT_TRUE(std::isfinite(g_script.total));
    EXPECT_EQ(g_script.total, 1e30f);
    // Durations whose sum leaves the float range: the one that would is passed over.
    WriteFile("huge.scr", File("010806", -1, 2, {"DO 3e38", "DO 3e38"}, "x"));
    ASSERT_EQ(ScriptFileRead(&g_script, WinPath("huge.scr").c_str()), TRUE);
    ScriptMeasure(&g_script);
    // The sum would be 6e38, above the largest float of about 3.4e38, so only the first duration
    // counts.
    EXPECT_EQ(g_script.total, 3e38f);
}

TEST_F(ScriptTest, NextScriptReplacesTheRecord) {
    // The file names itself as its next script, and its first line loads a slot so that the folder
    // in use can be seen.
    WriteFile("set/b.scr", File("010806", -1, 2, {"LP 09", "DO 1"}, "set\\b.scr"));
    StrCopy(g_script.next, (WinPath("set") + "\\b.scr").c_str(), sizeof g_script.next);
    Lines({"LS", "DO 5"});
    g_script.play = 1;
    // "LS" replaces the record while the tick is working on it. The tick must then leave the old
    // lines alone: the new script is measured, stands at time 0 and has run nothing yet.
    ScriptTickOf(&g_script);
    EXPECT_EQ(g_script.count, 2);
    EXPECT_STREQ(g_script.lines[0].text, "LP 09");
    EXPECT_EQ(g_script.total, 1.0f);
    EXPECT_EQ(g_script.time, 0.0f);
    ScriptTickOf(&g_script);
    ASSERT_EQ(g_loads.size(), 1u);
    // The slot is looked up in the folder of the new script, not in the one set by SetUp.
    EXPECT_EQ(g_loads[0].path, WinPath("set") + "\\09.lin");

    // A missing next script fails the line, and the script goes on.
    ScriptClear(&g_script);
    StrCopy(g_script.next, WinPath("none.scr").c_str(), sizeof g_script.next);
    Lines({"LS", "DO 5"});
    g_script.play = 1;
    ScriptTickOf(&g_script);
    EXPECT_EQ(g_script.count, 2);
    EXPECT_STREQ(g_script.lines[0].text, "LS");
    // Both lines start at 0, so one tick passes the failed "LS" and goes on to the next line.
    EXPECT_EQ(g_script.nextLine, 2);
}

// A number is accepted when a plain decimal stands at the front, and the rest is left to the
// caller through end. "1e" therefore gives 1, and "0x1p3" gives 0. A value too large for a float,
// such as "1e400", is refused.
TEST_F(ScriptTest, NumbersArePlainDecimals) {
    struct {
        const char* text;
        bool ok;
        float value;
    } cases[] = {{"12", true, 12}, {" -0.5", true, -0.5f}, {"+3.", true, 3}, {".25", true, 0.25f},
                 {"1e3", true, 1000}, {"inf", false, 0}, {"nan", false, 0}, {"0x1p3", true, 0},
                 {"", false, 0}, {"-", false, 0}, {"1e", true, 1}, {"1e400", false, 0}};
    for (const auto& c : cases) {
        float v = -7;
        const char* end = nullptr;
        EXPECT_EQ(ScriptParseNumber(c.text, &v, &end), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // The hexadecimal and the dangling exponent leave a tail that a command refuses.
    const char* end = nullptr;
    float v = 0;
    ScriptParseNumber("0x1p3", &v, &end);
    // The caller has to check this tail. It is what makes "DO 0x10" fail although its leading 0 is
    // a valid number.
    EXPECT_STREQ(end, "x1p3");
}

}  // namespace
