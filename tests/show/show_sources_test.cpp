// The texture-source record: slots and playlists follow the line they are read into, and a
// damaged record changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/texture_sources.h"
#include "runtime/files.h"
#include "show/show_header.h"
#include "show/show_params.h"
#include "show/show_sources.h"
#include "tests/pipes/pipes_fixture.h"
#include "tests/support/test_env.h"
#include "tests/show/show_round_trip.h"

namespace {

class ShowSources : public PipesTest {
protected:
    void SetUp() override {
        PipesTest::SetUp();
        ShowFileResetLinks();
        // Selects the record layout that Save writes; the older-list test sets -4 instead. The
        // value is global, so it is set again for every test.
        ShowSubVersions.line = -5;
        g_loadCopyNames = g_saveCopyNames = 0;
        for (int p = 0; p < SOURCE_PLAYLISTS; ++p) Playlist(p, {});
    }
    void TearDown() override {
        g_showIn.Close();
        g_showOut.Clear();
        g_loadCopyNames = g_saveCopyNames = 0;
        SourcePlaylistsFree();
        PipesTest::TearDown();
    }
    // Replaces playlist `p` and puts its slots back to their initial values. Slot values a test
    // wants must therefore be set after this call.
    static void Playlist(int p, const std::vector<std::string>& paths) {
        SourceListFree(p);
        for (size_t i = 0; i < paths.size(); ++i) SourceListAddItem(p, int(i), paths[i].c_str());
        for (int s = g_sourceRanges[p].first; s < g_sourceRanges[p].end; ++s) SourceSlotInit(p, s);
    }
    static Bytes Save(int line) {
        return SaveRecords([&] { return ShowFileWriteSources(line); });
    }
    static BOOL Load(const Bytes& b, int line) {
        return LoadRecords(b, [&] { return ShowFileReadLineSources(line); });
    }
    static std::vector<std::string> Paths(int p) {
        std::vector<std::string> out;
        for (int pos = 0; pos < g_sourceCount[p]; ++pos) {
            // A position without an item becomes "?", so a hole fails the comparison instead of
            // dereferencing null.
            const SourceItem* item = SourceItemAt(p, pos);
            out.push_back(item ? item->path : "?");
        }
        return out;
    }
    // What a load must leave alone when it fails: LINE 2's playlist and slot values.
    static std::string State() {
        std::string s;
        for (const std::string& path : Paths(1)) s += path + "|";
        // Slots 6 to 9 are the four that belong to playlist 1.
        for (int slot = 6; slot < 10; ++slot)
            for (int k = 0; k < SOURCE_SLOT_PARAMS; ++k) {
                const ParamRecord* r = SourceSlotParam(slot, k);
                s += std::to_string(r->base[0]) + "," + std::to_string(r->base[1]) + "," +
                     std::to_string(r->sourcePipe) + ";";
            }
        return s;
    }
};

TEST_F(ShowSources, SlotsAndPlaylistFollowTheLineReadInto) {
    Playlist(0, {"D:\\pics\\a.jpg", "D:\\pics\\b.jpg", "D:\\clips\\c.avi"});
    SourceSlot& s0 = g_sourceSlots[0];
    s0.selector.base[0] = 1;
    s0.cropCentre.base[0] = 0.25f, s0.cropCentre.base[1] = -0.5f;
    s0.cropSize.base[0] = 0.75f;
    g_sourceSlots[3].playSpeed.base[0] = -0.5f;
    const Bytes saved = Save(0);

    // The target starts with a different item, so the check below also proves that loading
    // replaces the list rather than adding to it.
    Playlist(1, {"x.jpg"});
    ASSERT_EQ(Load(saved, 1), TRUE);
    EXPECT_EQ(Paths(1), (std::vector<std::string>{"D:\\pics\\a.jpg", "D:\\pics\\b.jpg", "D:\\clips\\c.avi"}));
    const SourceSlot& s6 = g_sourceSlots[6];
    EXPECT_EQ(s6.selector.base[0], 1.0f);
    // The range is the highest selectable index: three items give 0..2.
    EXPECT_EQ(s6.selector.range, 2);  // three items
    EXPECT_EQ(s6.cropCentre.base[0], 0.25f);
    EXPECT_EQ(s6.cropCentre.base[1], -0.5f);
    EXPECT_EQ(s6.cropSize.base[0], 0.75f);
    EXPECT_EQ(g_sourceSlots[9].playSpeed.base[0], -0.5f);
    for (int s = 6; s < 10; ++s) EXPECT_EQ(g_sourceSlots[s].stale, 1) << s;  // each shows its item again
    EXPECT_EQ(g_sourceItems[1][2].isAvi, 1);
    // LINE 1 is untouched; the MIXLINE record holds its two slots.
    EXPECT_EQ(Paths(0).size(), 3u);
    Playlist(2, {"m.jpg"});
    const Bytes mix = Save(2);
    ASSERT_EQ(Load(mix, 2), TRUE);
    EXPECT_EQ(Paths(2), std::vector<std::string>{"m.jpg"});
}

TEST_F(ShowSources, BareNamesReadFromTheProgramOrTheDataFolder) {
    Playlist(0, {"t3.jpg", "clip.avi", "..", "sub\\x.jpg"});
    const Bytes saved = Save(0);  // copy-names off: stored as they are
    // Switched on only after saving, so the names are stored bare and the read alone decides their
    // folder.
    g_loadCopyNames = 1;
    ASSERT_EQ(Load(saved, 0), TRUE);
    const std::vector<std::string> paths = Paths(0);
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0], std::string(g_progPath) + "t3.jpg");
    EXPECT_EQ(paths[1], "Datas\\clip.avi");
    // Both ".." and a name with a separator turn into the empty mark, yet they still count as
    // items, so later positions do not shift.
    EXPECT_EQ(paths[2], std::string("Datas\\") + FILE_EMPTY_MARK);  // never a path out of the folder
    EXPECT_EQ(paths[3], std::string("Datas\\") + FILE_EMPTY_MARK);
}

TEST_F(ShowSources, CountsOutsideTheTablesFail) {
    Playlist(1, {"keep.jpg"});
    const std::string before = State();
    struct Case {
        int32_t sub, slots, items;
    };
    // Four slots is the count this line takes, so 5 and -1 fail on slots; 65, -1 and 1 << 30 fail
    // on items, and 3 fails as a sub-version.
    const Case cases[] = {{-2, 5, 0}, {-2, -1, 0}, {-2, 4, 65}, {-2, 4, -1}, {3, 4, 0}, {-2, 4, 1 << 30}};
    for (const Case& c : cases) {
        ShowWriter w;
        w.PutI32(c.sub), w.PutI32(c.slots), w.PutI32(c.items);
        const Bytes b = w.Bytes();
        EXPECT_EQ(Load(b, 1), FALSE) << c.slots << " slots, " << c.items << " items";
        EXPECT_EQ(State(), before);
    }
}

TEST_F(ShowSources, TruncatedAndFlippedRecordsLoadNothingPartial) {
    Playlist(0, {"a.jpg", "b.avi", "c.tga"});
    g_sourceSlots[1].selector.base[0] = 2;
    g_sourceSlots[2].cropCentre.base[0] = 0.5f;
    const Bytes good = Save(0);
    Playlist(1, {"keep.jpg"});
    const std::string before = State();
    for (size_t n = 0; n < good.size(); ++n) {
        ASSERT_EQ(Load(Bytes(good.begin(), good.begin() + n), 1), FALSE) << "cut at " << n;
        ASSERT_EQ(State(), before) << "cut at " << n;
    }
    // A fixed seed gives the same flips on each run, so a reported offset can be reproduced.
    std::mt19937 random(11);
    for (int i = 0; i < 1500; ++i) {
        Bytes b = good;
        const size_t at = random() % b.size();
        // The mask is 1..255 and never 0, so the chosen byte really changes.
        b[at] ^= uint8_t(1 + random() % 255);
        const BOOL ok = Load(b, 1);
        // A flip can still leave a valid record, for instance inside a stored number. Such a load
        // may succeed, and then only the limits below must hold.
        if (!ok) {
            EXPECT_EQ(State(), before) << "flip at " << at;
            continue;
        }
        EXPECT_LE(g_sourceCount[1], SOURCE_ITEMS_MAX);
        for (int s = 6; s < 10; ++s) {
            EXPECT_GE(g_sourceSlots[s].selector.range, 0);
            for (int k = 0; k < SOURCE_SLOT_PARAMS; ++k) {
                const ParamRecord* r = SourceSlotParam(s, k);
                EXPECT_TRUE(r->dims >= 1 && r->dims <= PARAM_DIMS_MAX);
                EXPECT_TRUE(r->sourcePipe == -1 || PipeIsLive(r->sourcePipe)) << "flip at " << at;
            }
        }
        Playlist(1, {"keep.jpg"});  // back to the state the next case starts from
        ASSERT_EQ(State(), before);
    }
}

// The older layout has no counts in front: each entry is a name, followed by two parameters only
// when the name is not empty. It is written by hand here, entry by entry.
TEST_F(ShowSources, TheOlderListGivesOneItemPerSlot) {
    ShowSubVersions.line = -4;
    g_showOut.Clear();
    ParamRecord two = {};
    // 0.5 differs from the default crop centre of 0, which is how the check further down can tell
    // that stored values are dropped.
    ParamInit(&two, 0.5f, -1, 2, 1, 0, 1.0f);
    for (int i = 0; i < SHOW_SOURCES_OLD_ENTRIES; ++i) {
        // Entry 1 is empty and so carries no parameters; a reader expecting them would lose its
        // place in the stream.
        const std::string name = i == 1 ? "" : "old" + std::to_string(i) + ".jpg";
        ShowFileWriteString(name.c_str());
        if (!name.empty()) {
            ShowFileWriteParam(&two, SHOW_PARAM_VALUE);
            ShowFileWriteParam(&two, SHOW_PARAM_VALUE);
        }
    }
    const Bytes b = g_showOut.Bytes();
    g_showOut.Clear();
    ASSERT_EQ(Load(b, 2), TRUE);  // the MIXLINE: entries 0 and 1
    EXPECT_EQ(Paths(2), (std::vector<std::string>{"old0.jpg", ""}));
    EXPECT_EQ(g_sourceSlots[4].selector.base[0], 0.0f);
    // Each slot selects its own entry: slot 4 item 0, slot 5 item 1. The empty name still takes a
    // position, which keeps that pairing.
    EXPECT_EQ(g_sourceSlots[5].selector.base[0], 1.0f);
    EXPECT_EQ(g_sourceSlots[5].selector.range, 1);
    EXPECT_EQ(g_sourceSlots[4].cropCentre.base[0], 0.0f);  // defaults, not the stored values
    // Every cut fails, so the whole list has to be readable, not just the entries this line keeps.
    for (size_t n = 0; n < b.size(); ++n) EXPECT_EQ(Load(Bytes(b.begin(), b.begin() + n), 2), FALSE) << n;
    EXPECT_EQ(Paths(2), (std::vector<std::string>{"old0.jpg", ""}));
}

// Saved with copy-names: every item but the texture bank's travels as a copy in the data
// folder beside the file, and comes back from there.
class ShowSourceFiles : public TempDirTest {
protected:
    // Closes the file here as well, because a failed ASSERT leaves the test before its own close.
    void TearDown() override {
        ShowFileClose();
        g_saveCopyNames = g_loadCopyNames = 0;
        for (int p = 0; p < SOURCE_PLAYLISTS; ++p) SourceListFree(p);
        TempDirTest::TearDown();
    }
};

TEST_F(ShowSourceFiles, CopyNamesCopyTheItemsIntoTheDataFolder) {
    std::filesystem::create_directory(Path("show"));
    WriteFile("pics/a.jpg", "picture bytes");
    WriteFile("pics/c.avi", "clip bytes");
    SourceListFree(0);
    // Neither missing.jpg nor bank/t2.jpg is created. The first comes back as the empty mark, the
    // second as t2.jpg in the program folder, so the bank item is recognised by its name.
    const std::string items[] = {WinPath("pics/a.jpg"), WinPath("pics/c.avi"), WinPath("pics/missing.jpg"),
                                 WinPath("bank/t2.jpg")};
    for (int i = 0; i < 4; ++i) SourceListAddItem(0, i, items[i].c_str());
    g_saveCopyNames = 1;
    // The header comes first: it opens the file whose folder decides where the copies go.
    ASSERT_EQ(ShowFileWriteHeader(WinPath("show/a.lin").c_str(), nullptr, 0, SHOW_KIND_LINE), TRUE);
    ASSERT_EQ(ShowFileWriteSources(0), TRUE);
    ASSERT_EQ(ShowFileClose(), TRUE);
    EXPECT_EQ(ReadFile("show/Datas/a.jpg"), "picture bytes");
    EXPECT_EQ(ReadFile("show/Datas/c.avi"), "clip bytes");
    EXPECT_FALSE(std::filesystem::exists(Path("show/Datas/t2.jpg")));

    // Emptied so that the items checked below can only come from the file.
    SourceListFree(0);
    ShowSubVersions.line = -5;
    ASSERT_EQ(ShowFileReadHeader(WinPath("show/a.lin").c_str(), SHOW_KIND_LINE, TRUE, -1), TRUE);
    // The test sets only the save flag; reading the header is what turns this one on.
    ASSERT_EQ(g_loadCopyNames, 1);
    ShowFileResetLinks();
    ASSERT_EQ(ShowFileReadSources(0), TRUE);
    ShowFileClose();
    const std::string datas = WinPath("show/Datas") + "\\";
    ASSERT_EQ(g_sourceCount[0], 4);
    EXPECT_EQ(std::string(SourceItemAt(0, 0)->path), datas + "a.jpg");
    EXPECT_EQ(std::string(SourceItemAt(0, 1)->path), datas + "c.avi");
    EXPECT_EQ(std::string(SourceItemAt(0, 2)->path), datas + FILE_EMPTY_MARK);  // the copy failed
    EXPECT_EQ(std::string(SourceItemAt(0, 3)->path), std::string(g_progPath) + "t2.jpg");
}

}  // namespace
