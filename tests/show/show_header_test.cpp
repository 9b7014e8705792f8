// The show-file header: its bytes, the versions it accepts, thumbnails, and files cut short
// or damaged anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/pipe_store.h"
#include "gui/pages.h"
#include "runtime/errors.h"
#include "show/show_header.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutI32(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void PutStr(Bytes& b, const std::string& s) {
    const size_t n = s.size() + 1;
    b.push_back(uint8_t(n));
    b.push_back(uint8_t(n >> 8));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

// A header by hand: version, the given words, an optional thumbnail length and block, a name.
Bytes Header(const std::string& version, const std::vector<int32_t>& words, int extra, bool thumbLength,
             const Bytes& thumb, const std::string& name) {
    Bytes b = {0, 0};
    PutStr(b, version);
    for (int32_t w : words) PutI32(b, w);
    b.insert(b.end(), size_t(extra), 0xEE);
    b[0] = uint8_t(b.size());
    b[1] = uint8_t(b.size() >> 8);
    if (thumbLength) {
        PutI32(b, int32_t(thumb.size()));
        b.insert(b.end(), thumb.begin(), thumb.end());
    }
    PutStr(b, name);
    return b;
}

class ShowHeader : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::strcpy(g_showName, "Unused Slot");
        g_saveCopyNames = 0;
        g_yesNo.fn = nullptr;
    }
    void TearDown() override {
        ShowFileClose();
        g_yesNo.fn = nullptr;
        TempDirTest::TearDown();
    }
    std::string Put(const std::string& name, const Bytes& b) {
        WriteFile(name, std::string(b.begin(), b.end()));
        return WinPath(name);
    }
    Bytes Saved(const std::string& name) {
        const std::string s = ReadFile(name);
        return Bytes(s.begin(), s.end());
    }
    BOOL Read(const Bytes& b, int kind, int thumbSlot = -1) {
        const std::string path = Put("in.lin", b);
        const BOOL r = ShowFileReadHeader(path.c_str(), kind, TRUE, thumbSlot);
        ShowFileClose();
        return r;
    }
};

TEST_F(ShowHeader, LineHeaderBytes) {
    g_saveCopyNames = 1;
    std::strcpy(g_showName, "Red");
    ASSERT_EQ(ShowFileWriteHeader(WinPath("a.lin").c_str(), nullptr, 0, SHOW_KIND_LINE), TRUE);
    ASSERT_TRUE(ShowFileClose());
    const Bytes b = Saved("a.lin");
    Bytes want = {35, 0, 7, 0, '0', '1', '0', '8', '0', '6', 0};
    for (int32_t w : {-5, 1, -6, -3, -4, -3, 6146}) PutI32(want, w);
    want.push_back(64);
    want.push_back(48);
    ASSERT_EQ(b.size(), want.size() + 64 * 48 * 2 + 6);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), b.begin()));
    EXPECT_EQ(Bytes(b.end() - 6, b.end()), (Bytes{4, 0, 'R', 'e', 'd', 0}));
}

TEST_F(ShowHeader, HeaderLengthsAndNamesByKind) {
    const struct { int kind; int length; bool thumb; } rows[] = {
        {SHOW_KIND_EFFECT, 19, false}, {SHOW_KIND_GROUP, 23, false}, {SHOW_KIND_LINE, 35, true}, {SHOW_KIND_SHOW, 39, true}};
    for (const auto& r : rows) {
        ASSERT_EQ(ShowFileWriteHeader(WinPath("k").c_str(), nullptr, 0, r.kind), TRUE);
        ASSERT_TRUE(ShowFileClose());
        const Bytes b = Saved("k");
        EXPECT_EQ(b[0] | b[1] << 8, r.length) << r.kind;
        // "Unused Slot" is stored under the anonymous name and read back as such.
        std::strcpy(g_showName, "x");
        ASSERT_EQ(Read(b, r.kind), TRUE) << r.kind;
        EXPECT_STREQ(g_showName, "  ANONYM   LINE");
        EXPECT_EQ(b.size(), size_t(r.length + 4 + (r.thumb ? 6146 : 0) + 2 + 16)) << r.kind;
        std::strcpy(g_showName, "Unused Slot");
    }
}

TEST_F(ShowHeader, AcceptedAndRejectedVersions) {
    const struct { const char* version; std::vector<int32_t> words; BOOL result; int copy; int faders; } rows[] = {
        {"010806", {-5, 1, -6, -3, -4, -3}, TRUE, 1, -6},
        {"010806", {-4, 0, -5, -3, -3, -3}, TRUE, 0, -5},
        {"010806", {-3, -4, -3, -4, -3}, TRUE, 0, -4},  // no copy-names word after -3
        {"010806", {-6, 0, -6, -3, -4, -3}, SHOW_BADVERSION, 0, 0},
        {"010806", {-5, 0, -7, -3, -4, -3}, SHOW_BADVERSION, 0, 0},
        {"010806", {-5, 0, -6, -2, -4, -3}, SHOW_BADVERSION, 0, 0},
        {"010806", {-5, 0, -6, -3, -5, -3}, SHOW_BADVERSION, 0, 0},
        {"010806", {-5, 0, -6, -3, -4, -4}, SHOW_BADVERSION, 0, 0},
        {"010807", {-5, 0, -6, -3, -4, -3}, SHOW_BADVERSION, 0, 0},
        {"01080", {-5, 0, -6, -3, -4, -3}, SHOW_BADVERSION, 0, 0},
    };
    for (const auto& r : rows) {
        g_loadCopyNames = 7;
        Bytes thumb = {0, 0};
        EXPECT_EQ(Read(Header(r.version, r.words, 0, true, thumb, "n"), SHOW_KIND_LINE), r.result) << r.version;
        if (r.result != TRUE) continue;
        EXPECT_EQ(g_loadCopyNames, r.copy);
        EXPECT_EQ(ShowSubVersions.faders, r.faders);
        EXPECT_STREQ(g_showName, "n");
    }
}

TEST_F(ShowHeader, OlderFilesLongerHeadersAndNameListing) {
    // The older version has no thumbnail length: the name follows the words directly.
    EXPECT_EQ(Read(Header("010508", {-4, -3}, 0, false, {}, "old effect"), SHOW_KIND_EFFECT), TRUE);
    EXPECT_STREQ(g_showName, "old effect");
    // Words a later version adds are stepped over by the header length.
    EXPECT_EQ(Read(Header("010806", {-3, -4, -3}, 9, true, {}, "later"), SHOW_KIND_GROUP), TRUE);
    EXPECT_STREQ(g_showName, "later");
    // The listing reads version and name only, whatever the words.
    EXPECT_EQ(Read(Header("010806", {-99, 5, 5}, 0, true, {}, "listed"), SHOW_KIND_NAME), TRUE);
    EXPECT_STREQ(g_showName, "listed");
    // A header length before the words read or past the file is refused.
    for (int length : {5, 0xFFFF}) {
        Bytes b = Header("010806", {-4, -3}, 0, true, {}, "x");
        b[0] = uint8_t(length);
        b[1] = uint8_t(length >> 8);
        EXPECT_EQ(Read(b, SHOW_KIND_EFFECT), SHOW_BADVERSION) << length;
    }
}

TEST_F(ShowHeader, ThumbnailsOnlyWhenTheyFit) {
    auto block = [](int w, int h, size_t bytes) {
        Bytes t(bytes, 0x11);
        if (bytes >= 2) {
            t[0] = uint8_t(w);
            t[1] = uint8_t(h);
        }
        return t;
    };
    const struct { int w, h; size_t bytes; int shown; } rows[] = {
        {64, 48, 6146, 1}, {32, 16, 2 + 32 * 16 * 2, 1}, {255, 255, 6146, 0}, {65, 48, 6146, 0},
        {64, 49, 6146, 0}, {64, 48, 6145, 0},             {0, 48, 6146, 0},    {64, 48, 1, 0},
    };
    for (const auto& r : rows) {
        g_thumbShown[2] = 7;
        const Bytes b = Header("010806", {-5, 0, -6, -3, -4, -3}, 0, true, block(r.w, r.h, r.bytes), "t");
        EXPECT_EQ(Read(b, SHOW_KIND_LINE, 2), TRUE) << r.w << "x" << r.h << " in " << r.bytes;
        EXPECT_EQ(g_thumbShown[2], r.shown) << r.w << "x" << r.h << " in " << r.bytes;
        EXPECT_STREQ(g_showName, "t");
    }
    // A length past the file or below zero is a failed read; a missing file clears the slot.
    for (int32_t length : {-1, 100000}) {
        Bytes b = Header("010806", {-4, -3}, 0, false, {}, "");
        b.resize(b.size() - 3);
        PutI32(b, length);
        EXPECT_EQ(Read(b, SHOW_KIND_EFFECT), FALSE) << length;
    }
    g_thumbShown[1] = 1;
    EXPECT_EQ(ShowFileReadHeader(WinPath("missing.lin").c_str(), SHOW_KIND_LINE, TRUE, 1), FALSE);
    EXPECT_EQ(g_thumbShown[1], 0);
}

TEST_F(ShowHeader, StringsAreBoundedAndTerminated) {
    const struct { Bytes stored; size_t capacity; BOOL ok; const char* text; size_t next; } rows[] = {
        {{4, 0, 'a', 'b', 'c', 0}, 16, TRUE, "abc", 6},
        {{4, 0, 'a', 'b', 'c', 'd'}, 16, TRUE, "abc", 6},      // no stored zero: one is forced
        {{6, 0, 'a', 'b', 'c', 'd', 'e', 0}, 4, TRUE, "abc", 8},  // cut to the buffer, rest stepped over
        {{0, 0}, 16, FALSE, "", 0},
        {{0xFF, 0xFF, 'a'}, 16, FALSE, "", 0},                 // negative count
        {{9, 0, 'a', 'b'}, 16, FALSE, "", 0},                  // past the end
    };
    for (const auto& r : rows) {
        ShowReader in;
        in.OpenBytes(r.stored.data(), r.stored.size());
        char buffer[16];
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(in.GetString(buffer, r.capacity), r.ok);
        EXPECT_EQ(in.Pos(), r.next);
        if (r.ok) {
            EXPECT_STREQ(buffer, r.text);
        }
    }
}

TEST_F(ShowHeader, OverwriteAsksAndFailedSavesKeepTheOldFile) {
    WriteFile("s.lin", "previous");
    auto retry = [](uint32_t) -> BOOL { return TRUE; };
    EXPECT_EQ(ShowFileWriteHeader(WinPath("s.lin").c_str(), retry, 3, SHOW_KIND_LINE), SHOW_ASKED);
    EXPECT_EQ(g_yesNo.fn, +retry);
    EXPECT_EQ(g_yesNo.arg, 3u);
    EXPECT_TRUE(ShowFileClose());
    EXPECT_EQ(ReadFile("s.lin"), "previous");
    // A save whose file cannot be put in place leaves the previous one.
    ASSERT_TRUE(std::filesystem::create_directory(Path("blocked.lin.tmp")));
    WriteFile("blocked.lin", "previous");
    ASSERT_EQ(ShowFileWriteHeader(WinPath("blocked.lin").c_str(), nullptr, 0, SHOW_KIND_EFFECT), TRUE);
    g_sysError = 0;
    EXPECT_FALSE(ShowFileClose());
    EXPECT_NE(g_sysError, 0);
    EXPECT_EQ(ReadFile("blocked.lin"), "previous");
    // Without the obstacle the save replaces it.
    ASSERT_EQ(ShowFileWriteHeader(WinPath("s.lin").c_str(), nullptr, 0, SHOW_KIND_EFFECT), TRUE);
    EXPECT_TRUE(ShowFileClose());
    EXPECT_NE(ReadFile("s.lin"), "previous");
}

// Every cut and a few thousand flipped bytes of a line header: a clean result, never a
// crash, and on success a name that is terminated within its buffer.
TEST_F(ShowHeader, DamagedHeadersFailCleanly) {
    std::strcpy(g_showName, "Base");
    ASSERT_EQ(ShowFileWriteHeader(WinPath("base.lin").c_str(), nullptr, 0, SHOW_KIND_LINE), TRUE);
    ASSERT_TRUE(ShowFileClose());
    const Bytes good = Saved("base.lin");
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const BOOL r = Read(Bytes(good.begin(), good.begin() + cut), SHOW_KIND_LINE, 0);
        EXPECT_NE(r, TRUE) << cut;
    }
    std::mt19937 rng(19);
    // Flips among the header words and the name, where they change the reading.
    std::vector<size_t> spots;
    for (size_t i = 0; i < 64; ++i) spots.push_back(i);
    for (size_t i = good.size() - 8; i < good.size(); ++i) spots.push_back(i);
    for (int n = 0; n < 3000; ++n) {
        Bytes b = good;
        for (int k = 0; k < 1 + int(rng() % 3); ++k) b[spots[rng() % spots.size()]] = uint8_t(rng());
        const BOOL r = Read(b, SHOW_KIND_LINE, int(rng() % 5) - 1);
        ASSERT_TRUE(r == TRUE || r == FALSE || r == SHOW_BADVERSION) << n;
        if (r == TRUE) {
            ASSERT_LT(std::strlen(g_showName), size_t(SHOW_NAME_SIZE));
        }
    }
}

TEST(ShowLinks, MapAndPendingPlacement) {
    ShowFileResetLinks();
    const int live = 7;
    const int32_t oldType = g_pipes[live].type, freeType = g_pipes[8].type;
    g_pipes[live].type = 1;
    g_pipes[8].type = -1;
    g_pipeIndexMap[3] = live;
    g_pipeIndexMap[4] = 8;    // freed since
    g_pipeIndexMap[5] = 900;  // not a pipe index
    const struct { int32_t saved, now; } rows[] = {{3, live}, {4, -1}, {5, -1}, {-1, -1}, {256, -1}, {-5, -1}, {9, -1}};
    for (const auto& r : rows) EXPECT_EQ(ShowFileMapPipe(r.saved), r.now) << r.saved;
    // A new load forgets every earlier mapping.
    ShowFileResetLinks();
    EXPECT_EQ(ShowFileMapPipe(3), -1);
    g_pipes[live].type = oldType;
    g_pipes[8].type = freeType;

    // Pending objects go to free entries in order; once full, the rest get none.
    int32_t table[4] = {-1, 10, -1, 11};
    for (int32_t i : {20, 21, 22}) ShowFileAddPendingRef(i);
    ShowFileApplyPendingRefs(table, 4);
    EXPECT_EQ(std::vector<int32_t>(table, table + 4), (std::vector<int32_t>{20, 10, 21, 11}));
    EXPECT_EQ(g_scopePending.count, 0);
}

}  // namespace
