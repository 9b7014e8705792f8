// Fader pages: entries follow their parameter into the line read, keep their callbacks and
// labels, and damaged pages never leave an entry that names nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/param_ref.h"
#include "gui/fader_pages.h"
#include "gui/pages.h"
#include "show/show_faders.h"
#include "show/show_header.h"
#include "show/show_lines.h"
#include "tests/pipes/pipes_fixture.h"
#include "tests/show/show_round_trip.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int TYPE = 2;

class ShowFaders : public PipesTest {
protected:
    void SetUp() override {
        PipesTest::SetUp();
        ShowFileResetLinks();
        ShowSubVersions.faders = -6;
        for (int l = 0; l < LINE_COUNT; ++l) FaderPageReset(l);
    }
    void TearDown() override {
        g_showIn.Close();
        g_showOut.Clear();
        for (int l = 0; l < LINE_COUNT; ++l) FaderPageReset(l);
        g_faderTemplate = nullptr;
        PipesTest::TearDown();
    }
    // LINE 1 holds one effect at entry 4 with a fader on its first parameter.
    void Build() {
        int index = -1;
        ASSERT_EQ(EffectNew(TYPE, &index), TRUE);
        EffectReset(index);
        g_lines[0].count = 1;
        g_lines[0].items[0] = index;
        g_lineSlots[0][4] = index;
        GuiFader f = {};
        f.x1 = 30, f.y1 = 60, f.x2 = 230, f.y2 = 75;
        f.steps = 3;
        f.callback = g_guiCallbackTable[0];
        f.ref = ParamRefEffect(1, 0, 4, g_effectSlotMap[TYPE][0], 0);
        g_faderTemplate = &f;
        g_curLineIndex = 0;
        FaderAdd(0);
        g_faderTemplate = nullptr;
        ASSERT_EQ(g_faderPages[0].count, 1);
        std::strcpy(g_faderPages[0].labels[0], "speed");
    }
    static Bytes Save() {
        return SaveRecords([] { return ShowFileWriteLine(0) && ShowFileWriteFaders(0); });
    }
    static BOOL Load(const Bytes& b, int line) {
        return LoadRecords(b, [&] { return ShowFileReadLine(line) && ShowFileReadFaders(line); });
    }
};

TEST_F(ShowFaders, AnEntryFollowsItsParameterIntoTheLineRead) {
    Build();
    const Bytes saved = Save();
    ASSERT_EQ(Load(saved, 2), TRUE);
    const FaderPage& p = g_faderPages[2];
    ASSERT_EQ(p.count, 1);
    const FaderEntry& e = p.entries[0];
    EXPECT_EQ(ParamRefUnpack(e.ref).line, 3u);
    const int loaded = g_lines[2].items[0];
    EXPECT_EQ(e.value, &g_effects[loaded].params[0]->base[0]);
    EXPECT_EQ(e.callback, g_guiCallbackTable[0]);
    EXPECT_EQ(e.steps, 3);
    EXPECT_STREQ(p.labels[0], "speed");
    EXPECT_EQ(p.nextY, 80.0f);
    EXPECT_EQ(g_faderTemplate, nullptr);  // the value editor's template is back
}

// A wrapping field's rotation callback takes its user data from the reference, never from
// the file: a stored offset would index a version array unchecked.
TEST_F(ShowFaders, RotationCallbackUserDataIsMadeFromTheReference) {
    ASSERT_EQ(GuiCallbacksAppend(), TRUE);
    ASSERT_NE(g_guiCallbackTable[3], nullptr);
    Build();
    GuiFader f = g_faderPages[0].entries[0];
    ASSERT_GT(g_effectTypes[TYPE].paramCount, 1);
    ASSERT_GT(g_effectTypes[TYPE].valueOffset[1], 0);  // not a value the test could meet by chance
    f.ref = ParamRefEffect(1, 0, 4, g_effectSlotMap[TYPE][1], 13);
    f.callback = g_guiCallbackTable[3];
    f.user = 0x7FFF0000u;
    f.mirror = &f.def;  // kept for the rotation callbacks
    g_faderTemplate = &f;
    FaderAdd(0);
    g_faderTemplate = nullptr;
    ASSERT_EQ(g_faderPages[0].count, 2);
    ASSERT_EQ(g_faderPages[0].entries[1].user, 0x7FFF0000u);  // as the editor gave it
    ASSERT_EQ(Load(Save(), 1), TRUE);
    const FaderPage& p = g_faderPages[1];
    ASSERT_EQ(p.count, 2);
    const FaderEntry& e = p.entries[1];
    EXPECT_EQ(e.callback, g_guiCallbackTable[3]);
    EXPECT_EQ(e.user, static_cast<uint32_t>(g_effectTypes[TYPE].valueOffset[1]));
    EXPECT_EQ(p.entries[0].user, 0u);  // no rotation callback, no user data
}

TEST_F(ShowFaders, DamagedPagesKeepOnlyEntriesThatNameSomething) {
    Build();
    const Bytes good = Save();
    g_showOut.Clear();
    ASSERT_EQ(ShowFileWriteLine(0), TRUE);
    const size_t pageAt = g_showOut.Pos();  // the damage goes into the page; the line reads whole
    g_showOut.Clear();
    auto check = [&](const Bytes& bytes, const char* what, size_t at) {
        Load(bytes, 1);
        const FaderPage& p = g_faderPages[1];
        EXPECT_LE(p.count, FADER_PAGE_LIVE_MAX) << what << at;
        for (const FaderEntry& e : p.entries) {
            if (!e.value) continue;
            // A wrapping field (11 and up) edits component field - 10.
            const ParamRefFields f = ParamRefUnpack(e.ref);
            const bool wraps = f.field >= 11 && !f.version && !f.fileVersion;
            EXPECT_EQ(e.value, ParamRefResolve(wraps ? (e.ref & ~15u) | (f.field - 10) : e.ref, 0)) << what << at;
            EXPECT_TRUE(e.steps >= -1 && e.steps <= FADER_STEPS_MAX) << what << at;
        }
        for (const auto& label : p.labels) EXPECT_LT(std::strlen(label), size_t(FADER_LABEL_SIZE));
        EXPECT_EQ(g_faderTemplate, nullptr);
        LineFree(1);
        FaderPageReset(1);
    };
    for (size_t n = pageAt; n < good.size(); ++n) check(Bytes(good.begin(), good.begin() + n), "cut at ", n);
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        Bytes b = good;
        const size_t at = pageAt + random() % (b.size() - pageAt);
        b[at] ^= uint8_t(1 + random() % 255);
        check(b, "flip at ", at);
    }
}

}  // namespace
