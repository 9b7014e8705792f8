// Pipe records and the global pipe list: round trips with arrays, links and recordings, and
// damaged lists that must leave a consistent store.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/files.h"
#include "show/show_header.h"
#include "show/show_pipes.h"
#include "tests/pipes/pipes_fixture.h"
#include "tests/show/show_round_trip.h"

namespace {

// Global pipes are saved as one list, deleted, loaded again and compared, then loaded from damaged
// bytes. Build makes a small network with an array, a link and recordings, and Load clears the
// store before reading, so whatever is found afterwards came from the bytes. Because pipes may
// come back under other indexes, the round trip looks them up by name, while ExpectConsistent
// checks only rules that hold for any list.
constexpr int SINUS = 0;

class ShowPipes : public PipesTest {
protected:
    void SetUp() override {
        PipesTest::SetUp();
        ShowFileResetLinks();
        g_showOut.Clear();
    }
    void TearDown() override {
        g_showIn.Close();
        g_showOut.Clear();
        PipesTest::TearDown();
    }
    Bytes Save() { return SaveRecords(ShowFileWriteGlobalPipes); }
    BOOL Load(const Bytes& b) {
        PipeDeleteAll();
        OpenRecords(b);
        return ShowFileReadGlobalPipes();
    }
    // Builds a recording of total bytes, counting its 12 leading ones: the total at 0, the
    // duration at 4, the cursor at 8 and data from 12 on. A total of 12 is therefore an empty
    // recording, and total must not exceed the 2048 allocated.
    static void PutRecording(int pipe, int slot, uint32_t total) {
        uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(2048));
        std::memset(buffer, 0, 2048);
        const uint32_t cursor = 12;
        const float duration = 2.5f;
        std::memcpy(buffer, &total, 4);
        std::memcpy(buffer + 4, &duration, 4);
        std::memcpy(buffer + 8, &cursor, 4);
        for (uint32_t i = 12; i < total; ++i) buffer[i] = uint8_t(i * 7 + slot);
        // The parameter slot holds a raw byte buffer here, not a ParamRecord, so readers must cast
        // it back before use.
        g_pipes[pipe].params[SHOW_ACTION_FIRST_PARAM + slot] = reinterpret_cast<ParamRecord*>(buffer);
    }
    // A global network: an array sinus, a six-component sinus linked to it, a recording pipe.
    void Build() {
        const int a = Make(SINUS, 2, 8);
        std::strcpy(g_pipes[a].name, "Sinus7");
        for (int i = 0; i < 16; ++i) g_pipes[a].values[i] = float(i) / 4;
        const int b = Make(SINUS, 6);
        std::strcpy(g_pipes[b].name, "six");
        // The six components are split, with 1, 2, 3 in out and -1, -2, -3 in out2, so losing or
        // swapping a half shows.
        for (int i = 0; i < 3; ++i) {
            g_pipes[b].out[i] = float(i + 1);
            g_pipes[b].out2[i] = float(-i - 1);
        }
        g_pipes[b].params[2]->sourcePipe = a;
        g_pipes[b].params[2]->base[0] = 0.75f;
        PipeScopeListAdd(16, a);
        PipeScopeListAdd(16, b);
        const int c = Make(PIPE_TYPE_ACTION, 1);
        std::strcpy(g_pipes[c].name, "act");
        PutRecording(c, 1, 40);
        PutRecording(c, 3, 12);
        // This entry is written straight to position 200, far from the two added above, to check
        // that a load restores positions and does not pack the table.
        g_pipeScopeLists[16][200] = c;
    }
    // Every live pipe is in the order at most once, every input link none or live, every
    // global table entry live.
    void ExpectConsistent() {
        // A fatal failure in this helper returns only from the helper. A caller that loops has to
        // ask HasFatalFailure to stop.
        ASSERT_LE(g_pipeCount, PIPE_LIVE_MAX);
        int live = 0;
        for (int i = 0; i < PIPE_LIVE_MAX; ++i) {
            if (!PipeIsLive(i)) continue;
            ++live;
            for (int k = 0; k < PIPE_PARAM_MAX && k < PipeTypeGet(g_pipes[i].type)->paramCount; ++k)
                if (g_pipes[i].params[k]) {
                    const int s = g_pipes[i].params[k]->sourcePipe;
                    ASSERT_TRUE(s == -1 || PipeIsLive(s)) << s;
                }
        }
        // The count kept by the store must match the number of live entries found by walking it,
        // so a pipe half made by a failed load cannot go unnoticed.
        ASSERT_EQ(live, g_pipeCount);
        for (int e : g_pipeScopeLists[16]) ASSERT_TRUE(e == -1 || PipeIsLive(e));
    }
};

TEST_F(ShowPipes, GlobalPipesRoundTrip) {
    Build();
    const Bytes first = Save();
    ASSERT_EQ(Load(first), TRUE);
    ASSERT_EQ(g_pipeCount, 3);
    int a = -1, b = -1, c = -1;
    for (int i = 0; i < g_pipeCount; ++i) {
        const int p = g_pipeOrder[i];
        if (!std::strcmp(g_pipes[p].name, "Sinus7")) a = p;
        if (!std::strcmp(g_pipes[p].name, "six")) b = p;
        if (!std::strcmp(g_pipes[p].name, "act")) c = p;
    }
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    EXPECT_EQ(g_pipes[a].count, 8);
    EXPECT_EQ(g_pipes[a].dims, 2);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g_pipes[a].values[i], float(i) / 4);
    EXPECT_EQ(g_pipes[b].dims, 6);
    EXPECT_EQ(g_pipes[b].out2[2], -3.0f);
    EXPECT_EQ(g_pipes[b].params[2]->sourcePipe, a);  // the link follows the new index
    EXPECT_EQ(g_pipes[b].params[2]->base[0], 0.75f);
    // The loaded name ends in 7, so the type's counter has to be at least 8 for the next number to
    // be past it.
    EXPECT_GE(PipeTypeGet(SINUS)->instanceCounter, 8);
    EXPECT_EQ(g_pipeScopeLists[16][200], c);
    ASSERT_NE(g_pipes[c].params[SHOW_ACTION_FIRST_PARAM + 1], nullptr);
    EXPECT_EQ(g_pipes[c].params[SHOW_ACTION_FIRST_PARAM + 0], nullptr);
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(g_pipes[c].params[SHOW_ACTION_FIRST_PARAM + 1]);
    // Byte 39 is the last of the 40 in slot 1. Its value is 39 * 7 + 1 = 274, which wraps to 18 in
    // a byte.
    EXPECT_EQ(rec[39], uint8_t(39 * 7 + 1));
    // Saving what was read gives the same bytes.
    EXPECT_EQ(Save(), first);
}

TEST_F(ShowPipes, UnknownTypesAndMissingLinks) {
    const int a = Make(SINUS, 1);
    const int b = Make(SINUS, 1);
    g_pipes[b].params[0]->sourcePipe = a;
    g_pipes[a].params[0]->sourcePipe = 77;  // a pipe outside this list
    Bytes bytes = Save();
    // The first record's type code becomes one that names no type.
    bytes[4 + 12] = 27;
    ASSERT_EQ(Load(bytes), TRUE);
    ASSERT_EQ(g_pipeCount, 1);
    const int left = g_pipeOrder[0];
    // The pipe that was linked to is not loaded, so the link must become -1 and not keep a saved
    // index that could name some other pipe.
    EXPECT_EQ(g_pipes[left].params[0]->sourcePipe, -1);
    ExpectConsistent();
}

TEST_F(ShowPipes, DamagedListsLeaveAConsistentStore) {
    Build();
    const Bytes good = Save();
    for (size_t cut = 0; cut < good.size(); cut += 3) {
        EXPECT_NE(Load(Bytes(good.begin(), good.begin() + long(cut))), TRUE) << cut;
        ExpectConsistent();
    }
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        Bytes b = good;
        // The bound is drawn again on each pass, so between one and four bytes are written. A new
        // value may equal the old one, and the load may then still succeed, which is why its
        // result is not checked.
        for (int k = 0; k < 1 + int(rng() % 4); ++k) b[rng() % b.size()] = uint8_t(rng());
        Load(b);
        ExpectConsistent();
        if (HasFatalFailure()) return;
    }
}

}  // namespace
