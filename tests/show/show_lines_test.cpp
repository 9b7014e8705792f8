// Line and group records: a line moves between lines with its groups re-based and its links
// rebuilt; files saved again are identical; damaged lines stay consistent.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/wingui.h"
#include "show/show_effects.h"
#include "show/show_header.h"
#include "show/show_lines.h"
#include "tests/pipes/pipes_fixture.h"
#include "tests/show/show_round_trip.h"

namespace {

// Line and group records are tested here by writing a hand-built line to bytes, reading the bytes
// into a line and comparing the two as text. Build fills the global line, group, slot and pipe
// scope tables, Save and Load do the round trip, and Dump names effects and pipes by their text,
// since a loaded copy gets indexes of its own. The tables and both streams are global, so the
// fixture resets the links before a test and empties the streams after it. The last test feeds cut
// and altered bytes through the same path and checks the stores instead of the text.
constexpr int SINUS = 0;
constexpr int TYPE = 2;

class ShowLines : public PipesTest {
protected:
    void SetUp() override {
        PipesTest::SetUp();
        ShowFileResetLinks();
        // The effect sub version is set by hand so that every test in this fixture starts from the
        // same one, whatever an earlier test left there.
        ShowSubVersions.effect = -4;
    }
    void TearDown() override {
        g_showIn.Close();
        g_showOut.Clear();
        PipesTest::TearDown();
    }
    void Restart() {
        WinGui(MODE_SHUTDOWN);
        ASSERT_EQ(WinGui(MODE_INIT), TRUE);
    }
    int Effect(const char* name) {
        int index = -1;
        EXPECT_EQ(EffectNew(TYPE, &index), TRUE);
        EffectReset(index);
        std::strcpy(g_effects[index].name, name);
        return index;
    }
    // LINE 1: [effect "a", group 3, effect "b"]; group 3 holds "c" and "d"; a line pipe
    // drives "a", a group pipe drives "c", and "b" owns a pipe that drives itself.
    void Build() {
        const int a = Effect("a"), b = Effect("b"), c = Effect("c"), d = Effect("d");
        EffectLine& l = g_lines[0];
        l.count = 3;
        l.items[0] = a;
        // Items hold an effect index when zero or above and a complemented group index when
        // negative, so group 3 is stored as ~3, which is -4, and ~(-4) gives 3 back.
        l.items[1] = ~3;
        l.items[2] = b;
        l.current = 2;
        // Slots do not follow the item order: the first item sits in slot 4 and the third in slot
        // 1. A load that numbered slots by position would change the dump.
        g_lineSlots[0][4] = a;
        g_lineSlots[0][1] = b;
        EffectGroup& g = g_groups[3];
        g.count = 2;
        g.items[0] = c;
        g.items[1] = d;
        g.current = 1;
        g_groupSlots[3][7] = c;
        g_groupSlots[3][0] = d;
        const int lp = Make(SINUS, 1, 1, ScopeLine(0));
        std::strcpy(g_pipes[lp].name, "linepipe");
        g_pipeScopeLists[1][9] = lp;
        const int gp = Make(SINUS, 3, 1, ScopeGroup(3));
        std::strcpy(g_pipes[gp].name, "grouppipe");
        g_pipeScopeLists[GroupScopeRow(3)][2] = gp;
        const int ep = Make(SINUS, 1, 1, ScopeEffect(b));
        std::strcpy(g_pipes[ep].name, "effpipe");
        g_effects[a].params[0]->sourcePipe = lp;
        g_effects[c].params[0]->sourcePipe = gp;
        g_effects[b].params[0]->sourcePipe = ep;
        // This effect has no link, so its own base value is what the dump shows for it. 0.125 is
        // exact in binary and prints as 0.125000.
        g_effects[d].params[0]->base[0] = 0.125f;
    }
    // Gives name, source pipe name and first base value, for example "d<->0.125000" for an effect
    // without a link. A link to a pipe that is no longer live prints as "dead", so a dangling link
    // makes the dumps differ.
    static std::string EffectText(int index) {
        if (!EffectIsLive(index)) return "dead";
        const EffectInstance& e = g_effects[index];
        std::string s = e.name;
        const int src = e.params[0]->sourcePipe;
        s += "<" + std::string(src < 0 ? "-" : PipeIsLive(src) ? g_pipes[src].name : "dead") + ">";
        s += std::to_string(e.params[0]->base[0]);
        return s;
    }
    // The line as text, with group references relative to the line.
    static std::string Dump(int line) {
        const EffectLine& l = g_lines[line];
        std::string s = "current " + std::to_string(l.current) + ":";
        for (int k = 0; k < l.count; ++k) {
            const int32_t v = l.items[k];
            if (v >= 0) {
                s += " [" + EffectText(v) + " slot " + std::to_string(SlotOf(g_lineSlots[line], v)) + "]";
                continue;
            }
            const int group = ~v;
            s += " (group " + std::to_string(group - line * GROUPS_PER_LINE) + ":";
            const EffectGroup& g = g_groups[group];
            for (int i = 0; i < g.count; ++i)
                s += " " + EffectText(g.items[i]) + " slot " + std::to_string(SlotOf(g_groupSlots[group], g.items[i]));
            s += " current " + std::to_string(g.current) + ")";
        }
        for (int row : {line + 1, GroupScopeRow(line * GROUPS_PER_LINE + 3)})
            for (int i = 0; i < PIPE_TABLE_SIZE; ++i)
                if (PipeIsLive(g_pipeScopeLists[row][i]))
                    s += " pipe " + std::string(g_pipes[g_pipeScopeLists[row][i]].name) + "@" + std::to_string(i);
        return s;
    }
    // Returns the first slot that holds the index, or -1 when none does, so a lost slot shows in
    // the dump as "slot -1".
    static int SlotOf(const int32_t* slots, int32_t index) {
        for (int i = 0; i < 32; ++i)
            if (slots[i] == index) return i;
        return -1;
    }
    static Bytes Save(int line) {
        return SaveRecords([&] { return ShowFileWriteLine(line); });
    }
    static BOOL Load(const Bytes& b, int line) {
        return LoadRecords(b, [&] { return ShowFileReadLine(line); });
    }
};

TEST_F(ShowLines, ALineMovesToAnotherLineWithItsGroupsAndLinks) {
    Build();
    const std::string before = Dump(0);
    // Makes sure the link is in the source text first; otherwise two dumps that both lacked it
    // would compare equal.
    EXPECT_NE(before.find("(group 3: c<grouppipe>"), std::string::npos) << before;
    const Bytes saved = Save(0);
    ASSERT_EQ(Load(saved, 1), TRUE);
    EXPECT_EQ(Dump(1), before);
    EXPECT_EQ(g_lines[1].items[1], ~9);  // LINE 2's own group 3
    // The copy is independent: freeing LINE 1 leaves it whole.
    ASSERT_EQ(LineFree(0), TRUE);
    EXPECT_EQ(Dump(1), before);
}

TEST_F(ShowLines, ALineLoadedFromAFreshStartSavesTheSameBytes) {
    Build();
    const Bytes first = Save(0);
    Restart();
    ASSERT_EQ(Load(first, 0), TRUE);
    const Bytes second = Save(0);
    Restart();
    ASSERT_EQ(Load(second, 0), TRUE);
    // The comparison is between two saves of loaded lines. The bytes from the hand-built line only
    // serve as the first input.
    EXPECT_EQ(Save(0), second);
}

TEST_F(ShowLines, UnknownEffectsAreDroppedFromALineButFailAGroup) {
    const int a = Effect("a"), b = Effect("b");
    g_lines[0] = {};
    g_lines[0].count = 2;
    g_lines[0].items[0] = a;
    g_lines[0].items[1] = b;
    g_lines[0].current = 1;
    Bytes line = Save(0);
    // The first effect record follows the header words, the six group counts and its 0.
    const size_t code = 4 + 4 + 8 + 2 * 4 + 6 * 4 + 4 + 4;
    const int32_t none = 36;
    std::memcpy(&line[code], &none, 4);
    ASSERT_EQ(Load(line, 1), TRUE);
    ASSERT_EQ(g_lines[1].count, 1);
    EXPECT_STREQ(g_effects[g_lines[1].items[0]].name, "b");
    // The current item was index 1, effect "b". With "a" dropped, "b" moves to index 0 and current
    // has to follow it.
    EXPECT_EQ(g_lines[1].current, 0);

    LineFree(0);
    g_groups[0].count = 1;
    g_groups[0].items[0] = Effect("c");
    g_showOut.Clear();
    ASSERT_EQ(ShowFileWriteGroup(0), TRUE);
    Bytes group = g_showOut.Bytes();
    const size_t groupCode = 4 + 8 + 4 + 4;
    std::memcpy(&group[groupCode], &none, 4);
    // The group is emptied before the read, so the count of 0 checked below shows that the failed
    // load left nothing behind.
    ASSERT_EQ(GroupFree(0), TRUE);
    g_showIn.OpenBytes(group.data(), group.size());
    EXPECT_EQ(ShowFileReadGroup(0), FALSE);
    EXPECT_EQ(g_groups[0].count, 0);
}

// Whatever a damaged line does, the line stays consistent, and freeing it gives back every
// effect and pipe it made.
TEST_F(ShowLines, DamagedLinesStayConsistent) {
    Build();
    const Bytes good = Save(0);
    LineFree(0);
    const int effects = g_effectLiveCount, pipes = g_pipeCount;
    auto check = [&](const Bytes& bytes, const char* what, size_t at) {
        // The result is ignored because an altered byte may still give a readable line, for
        // instance inside a stored value. The state has to hold either way.
        Load(bytes, 1);
        const EffectLine& l = g_lines[1];
        // The count is asserted before it bounds the loops that index the items. A fatal failure
        // leaves only this lambda, so the LineFree below is then skipped.
        ASSERT_LE(l.count, LINE_ITEMS) << what << at;
        EXPECT_TRUE(l.count == 0 || (l.current >= 0 && l.current < l.count)) << what << at;
        for (int k = 0; k < l.count; ++k) {
            const int32_t v = l.items[k];
            if (v >= 0) {
                EXPECT_TRUE(EffectIsLive(v)) << what << at;
            } else {
                EXPECT_TRUE(~v >= GROUPS_PER_LINE && ~v < 2 * GROUPS_PER_LINE) << what << at;
            }
        }
        for (int g = GROUPS_PER_LINE; g < 2 * GROUPS_PER_LINE; ++g) {
            ASSERT_LE(g_groups[g].count, GROUP_ITEMS);
            for (int i = 0; i < g_groups[g].count; ++i) EXPECT_TRUE(EffectIsLive(g_groups[g].items[i])) << what << at;
        }
        // This looks at every live effect in the store, not just those listed in the line, so one
        // that was made but never attached is covered too.
        for (int e = 0; e < EFFECT_LIVE_MAX; ++e)
            if (EffectIsLive(e))
                for (int p = 0; p < EffectTypeGet(g_effects[e].type)->paramCount; ++p) {
                    const int s = g_effects[e].params[p]->sourcePipe;
                    EXPECT_TRUE(s == -1 || PipeIsLive(s)) << what << at;
                }
        LineFree(1);
        EXPECT_EQ(g_effectLiveCount, effects) << what << at;
        EXPECT_EQ(g_pipeCount, pipes) << what << at;
    };
    for (size_t n = 0; n < good.size(); ++n) check(Bytes(good.begin(), good.begin() + n), "cut at ", n);
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        Bytes b = good;
        const size_t at = random() % b.size();
        // The mask runs from 1 to 255 and is never 0, so the chosen byte always changes. The fixed
        // seed makes a reported position repeatable.
        b[at] ^= uint8_t(1 + random() % 255);
        check(b, "flip at ", at);
    }
}

}  // namespace
