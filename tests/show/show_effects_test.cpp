// Effect records: every registered type round trips with its pipes, links, texts and
// versions; damaged records fail cleanly and leave neither the effect nor its pipes behind.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/engine_alloc.h"
#include "runtime/files.h"
#include "runtime/vis.h"
#include "show/show_effects.h"
#include "show/show_header.h"
#include "show/show_pipes.h"
#include "tests/pipes/pipes_fixture.h"
#include "tests/show/show_round_trip.h"

namespace {

constexpr int SINUS = 0;

// Build makes a filled effect in the store, Save turns it into record bytes, and Load opens those
// bytes as g_showIn and reads them into a new effect. The reader stays open after Load so that a
// test can check where it stopped; TearDown closes it.
class ShowEffects : public PipesTest {
protected:
    void SetUp() override {
        PipesTest::SetUp();
        ShowFileResetLinks();
        g_showOut.Clear();
        // Set again for each test, because one of them lowers it to -3, where an effect comes back
        // without its versions and with default parameters.
        ShowSubVersions.effect = -4;
    }
    void TearDown() override {
        g_showIn.Close();
        g_showOut.Clear();
        PipesTest::TearDown();
    }
    // An effect of a type with set values, state words, two versions and an own pipe that
    // drives its first parameter.
    int Build(int type) {
        int index = -1;
        EXPECT_EQ(EffectNew(type, &index), TRUE);
        EffectReset(index);
        EffectInstance& e = g_effects[index];
        const EffectType* t = EffectTypeGet(type);
        std::snprintf(e.name, sizeof e.name, "%s7", t->name);
        // Words past the type's own count are zeroed, so the round trip can compare the whole
        // array. With two state words the array holds 0x1000, 0x1001, then zeros.
        for (int i = 0; i < EFFECT_STATE_WORDS; ++i) e.state[i].u = i < t->stateWords ? 0x1000u + i : 0;
        for (int p = 0; p < t->paramCount; ++p) {
            // Only single-valued parameters are filled; others keep what the reset gave them. The
            // values are multiples of 0.25, exact in a float, so they can be compared bit for bit:
            // component 2 of parameter 1 gets 0.25 * 4 = 1.0.
            ParamRecord* r = e.params[p];
            if (r->count == 1)
                for (int k = 0; k < r->dims; ++k) r->base[k] = r->current[k] = 0.25f * (p + k + 1);
            r->scale = 0.5f + p;
        }
        // Both texts lie in their parameter's data buffer. The second is deliberately not a song
        // title, so that its replacement on loading shows.
        if (type == EFFECT_TYPE_TEXT) {
            std::strcpy(static_cast<char*>(e.params[0]->data), "hello");
            std::strcpy(static_cast<char*>(e.params[1]->data), "not the song");
        }
        // The effect's scope makes the pipe its own, which is what OwnedPipes counts by. A type
        // without parameters still gets the pipe, but no link to it.
        const int pipe = Make(SINUS, 1, 1, ScopeEffect(index));
        std::strcpy(g_pipes[pipe].name, "own");
        if (t->paramCount > 0) e.params[0]->sourcePipe = pipe;
        AttachTwoVersions(e, *t, 1);
        return index;
    }
    Bytes Save(int index, int32_t slot = 5) {
        return SaveRecords([&] { return ShowFileWriteEffect(index, slot); });
    }
    // The result has three outcomes, not two: TRUE, FALSE, and SHOW_SKIPPED for a record that was
    // stepped over.
    BOOL Load(const Bytes& b, int* index, int32_t* slot) {
        OpenRecords(b);
        return ShowFileReadEffect(FALSE, index, slot);
    }
    static int OwnedPipes(int index) {
        int n = 0;
        // g_pipeCount bounds the order table, not the pipe store, so each pipe index is taken from
        // g_pipeOrder.
        for (int i = 0; i < g_pipeCount; ++i)
            if (PipeIsLive(g_pipeOrder[i]) && g_pipes[g_pipeOrder[i]].scope == ScopeEffect(index)) ++n;
        return n;
    }
};

TEST(ShowEffectCodes, MenuOrderMapsBothWays) {
    // Pairs of file code and type. The two numberings part at 36: code 36 has no type, while type
    // 36 is stored as code 44 and type 44 as code 45. The last two rows lie just outside the range
    // 0 to 63.
    const int cases[][2] = {{0, 0}, {35, 35}, {36, -1}, {37, 37}, {43, 43}, {44, 36}, {45, 44}, {46, -1}, {63, -1},
                            {-1, -1}, {64, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ShowEffectCodeType(c[0]), c[1]) << c[0];
        if (c[1] >= 0) {
            EXPECT_EQ(ShowEffectTypeCode(c[1]), c[0]);
        }
    }
}

TEST_F(ShowEffects, EveryTypeRoundTripsAndSavesAgainTheSame) {
    int tried = 0;
    for (int type = 0; type < EFFECT_TYPE_MAX; ++type) {
        const EffectType* t = EffectTypeGet(type);
        if (!t || ShowEffectTypeCode(type) < 0) continue;
        SCOPED_TRACE(t->name);
        // Counted so that the test cannot pass by skipping every type.
        ++tried;
        const int a = Build(type);
        const Bytes first = Save(a);
        int b = -1;
        int32_t slot = -1;
        ASSERT_EQ(Load(first, &b, &slot), TRUE);
        EXPECT_EQ(slot, 5);
        EffectInstance& x = g_effects[a];
        const EffectInstance& y = g_effects[b];
        EXPECT_EQ(y.type, type);
        EXPECT_STREQ(y.name, x.name);
        EXPECT_EQ(std::memcmp(x.state, y.state, sizeof x.state), 0);
        for (int p = 0; p < t->paramCount; ++p) {
            EXPECT_EQ(std::memcmp(x.params[p]->base, y.params[p]->base, sizeof x.params[p]->base), 0) << p;
            EXPECT_EQ(x.params[p]->scale, y.params[p]->scale);
            if (type == EFFECT_TYPE_TEXT && p == 0) {
                EXPECT_STREQ(static_cast<char*>(y.params[0]->data), "hello");
                // The second text follows the song the host plays now.
                char title[1024];
                VisGetSongTitle(title, sizeof title);
                EXPECT_STREQ(static_cast<char*>(y.params[1]->data), title);
                // The original takes the title too; otherwise the reference saved below would
                // differ from what the loaded effect writes.
                std::strcpy(static_cast<char*>(x.params[1]->data), title);
            }
        }
        // The own pipe came back as a new pipe of the new effect, and the link follows it.
        EXPECT_EQ(OwnedPipes(b), 1);
        if (t->paramCount > 0) {
            const int linked = y.params[0]->sourcePipe;
            ASSERT_TRUE(PipeIsLive(linked));
            EXPECT_EQ(g_pipes[linked].scope, ScopeEffect(b));
            EXPECT_STREQ(g_pipes[linked].name, "own");
        }
        ASSERT_NE(y.versions, nullptr);
        EXPECT_EQ(y.versions->head.count, 2);
        EXPECT_EQ(y.versions->positions[1][2], 3.5f);
        // The parameters' spans (components + 1 each) travel; values past them come back as 0.
        int spans = 0;
        // Parameters of 3 and 1 components span 4 + 2 = 6 values, so values 0 to 5 must match and
        // those from 6 on must be 0.
        for (int p = 0; p < t->paramCount; ++p) spans += x.params[p]->dims + 1;
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < t->valueCount; ++i)
                EXPECT_EQ(y.versions->arrays[k][i], i < spans ? x.versions->arrays[k][i] : 0.0f) << k << " " << i;
        // Loaded again into the same places, the effect saves to the same bytes.
        // (freed in this order, the next pipe made takes the original's index again).
        const Bytes reference = Save(a);
        ASSERT_EQ(EffectDelete(b), TRUE);
        ASSERT_EQ(EffectDelete(a), TRUE);
        ASSERT_EQ(Load(reference, &b, &slot), TRUE);
        EXPECT_EQ(Save(b), reference);
        ASSERT_EQ(EffectDelete(b), TRUE);
    }
    EXPECT_GT(tried, 0);
}

TEST_F(ShowEffects, UnknownTypeIsSteppedOverAndOldVersionsKeepDefaults) {
    const int a = Build(2);
    Bytes b = Save(a);
    const Bytes good = b;
    // A code without a type, written over the type code that follows the record's four-byte
    // length.
    const int32_t none = 36;
    std::memcpy(&b[4], &none, 4);
    // A byte beyond the record: the reader must stop right before it, which shows that skipping
    // goes by the stated length.
    b.push_back(0x77);
    int index = -1;
    int32_t slot;
    const int live = g_effectLiveCount;
    EXPECT_EQ(Load(b, &index, &slot), SHOW_SKIPPED);
    EXPECT_EQ(g_showIn.Pos(), good.size());
    EXPECT_EQ(g_effectLiveCount, live);

    // The same bytes read as an older version: the reader still has to end at the record's end,
    // though the versions and parameter values are not taken over.
    ShowSubVersions.effect = -3;
    ASSERT_EQ(Load(good, &index, &slot), TRUE);
    EXPECT_EQ(g_showIn.Pos(), good.size());
    EXPECT_EQ(g_effects[index].versions, nullptr);
    const ParamRecord* def = EffectTypeGet(2)->params[0];
    EXPECT_EQ(std::memcmp(g_effects[index].params[0]->base, def->base, sizeof def->base), 0);
}

// A damaged record either loads consistently or fails and leaves the stores as they were.
TEST_F(ShowEffects, DamagedRecordsFailCleanlyOrLoadConsistently) {
    const int a = Build(2);
    const Bytes good = Save(a);
    // Deleted before the counts are taken, so that every check must return to stores without it.
    ASSERT_EQ(EffectDelete(a), TRUE);
    const int effects = g_effectLiveCount, pipes = g_pipeCount;
    auto check = [&](const Bytes& bytes, const char* what, size_t at) {
        int index = -1;
        int32_t slot;
        const BOOL ok = Load(bytes, &index, &slot);
        g_showIn.Close();
        // Compared with TRUE itself, since a changed type code can give SHOW_SKIPPED, which leaves
        // no effect to inspect or delete.
        if (ok == TRUE) {
            const EffectInstance& e = g_effects[index];
            const EffectType* t = EffectTypeGet(e.type);
            for (int p = 0; p < t->paramCount; ++p) {
                const int s = e.params[p]->sourcePipe;
                EXPECT_TRUE(s == -1 || PipeIsLive(s)) << what << at;
                EXPECT_TRUE(e.params[p]->dims >= 1 && e.params[p]->dims <= 6) << what << at;
            }
            if (e.versions) {
                EXPECT_LE(e.versions->head.count, VERSION_MAX);
            }
            // Deleting must take the effect's pipes along, or the pipe count below stays too high.
            EXPECT_EQ(EffectDelete(index), TRUE);
        }
        EXPECT_EQ(g_effectLiveCount, effects) << what << at;
        EXPECT_EQ(g_pipeCount, pipes) << what << at;
    };
    // Cuts run from an empty record to one byte short of the whole.
    for (size_t n = 0; n < good.size(); ++n) check(Bytes(good.begin(), good.begin() + n), "cut at ", n);
    // The fixed seed repeats the same damage on each run, so a reported position can be
    // reproduced.
    std::mt19937 random(19);
    for (int i = 0; i < 3000; ++i) {
        Bytes b = good;
        const size_t at = random() % b.size();
        // The mask lies between 1 and 255, never 0, so the chosen byte really changes.
        b[at] ^= uint8_t(1 + random() % 255);
        check(b, "flip at ", at);
    }
    Bytes longer = good;
    int32_t length;
    std::memcpy(&length, longer.data(), 4);
    // The length grows by 4 and four zero bytes follow, so the data does not run out; only the
    // mismatch between parameters and length is left to fail on.
    length += 4;
    std::memcpy(longer.data(), &length, 4);
    longer.insert(longer.end(), 4, 0);
    int index;
    int32_t slot;
    EXPECT_EQ(Load(longer, &index, &slot), FALSE);  // parameters end before the stated length
    EXPECT_EQ(g_effectLiveCount, effects);
}

}  // namespace
