// Lines, groups and line editing at their limits; WinGui start-up and shutdown.
#include <cstring>
#include <string>
#include <vector>

#include "engine/param_ref.h"
#include "engine_fixture.h"
#include "runtime/files.h"

namespace {

class LinesTest : public EngineTest {};

// Filled by the callback below in the order of the calls. It outlives a test, so a test that uses
// it clears it first.
std::vector<ParamRef> g_removed;
void RecordFaderRemove(ParamRef ref, uint32_t, BOOL) { g_removed.push_back(ref); }

// Each line has six groups in one flat table: index 17 is 2 * 6 + 5, the sixth group of the third
// line. A slot entry of -1 is empty.
TEST_F(LinesTest, WinGuiMakesTheLines) {
    EXPECT_STREQ(g_lines[0].name, "LINE 1");
    EXPECT_STREQ(g_lines[1].name, "LINE 2");
    EXPECT_STREQ(g_lines[2].name, "MIXLINE");
    EXPECT_STREQ(g_groups[0].name, "Group1.1");
    EXPECT_STREQ(g_groups[17].name, "Group3.6");
    EXPECT_EQ(g_curLine, &g_lines[0]);
    EXPECT_EQ(g_lineSlots[2][31], -1);
    EXPECT_EQ(g_groupSlots[17][0], -1);
}

TEST_F(LinesTest, WinGuiStartsAgainAfterShutdown) {
    MakeTemplate(10);
    // Leaves an effect and a pipe alive, so that the shutdown has something to release and the
    // zero counts below mean something.
    ASSERT_EQ(LineAddEffect(), TRUE);
    NewPipe(0, SCOPE_GLOBAL);
    EXPECT_EQ(WinGui(MODE_SHUTDOWN), TRUE);
    EXPECT_EQ(WinGui(MODE_SHUTDOWN), TRUE);  // harmless when not up
    EXPECT_EQ(g_effectTypeCount, 0);
    EXPECT_EQ(g_pipeTypeCount, 0);
    EXPECT_EQ(g_effectLiveCount, 0);
    EXPECT_EQ(g_pipeCount, 0);
    ASSERT_EQ(WinGui(MODE_INIT), TRUE);
    EXPECT_EQ(g_effectTypeCount, 46);
    EXPECT_EQ(g_pipeTypeCount, 34);
    EXPECT_EQ(g_lines[0].count, 0);
    EXPECT_EQ(g_effectTypes[10].instanceCounter, 0);
    // A failed registration leaves nothing behind either.
    WinGui(MODE_SHUTDOWN);
    // Start-up runs out of memory partway, which makes it return FALSE. The limit has to be lifted
    // with 0 before the next start can succeed.
    EngineAllocFailAfter(40);
    EXPECT_EQ(WinGui(MODE_INIT), FALSE);
    EngineAllocFailAfter(0);
    EXPECT_EQ(g_effectTypeCount, 0);
    EXPECT_EQ(WinGui(MODE_INIT), TRUE);
}

TEST_F(LinesTest, AddEffectNamesCopiesAndStopsAt32) {
    MakeTemplate(10);  // "_SWIRL"
    // The counter supplies the number in the name and then moves on: 1 gives "_SWIRL1" and leaves
    // 2.
    g_effectTypes[10].instanceCounter = 1;
    ASSERT_EQ(LineAddEffect(), TRUE);
    int first = g_lines[0].items[0];
    EXPECT_STREQ(g_effects[first].name, "_SWIRL1");
    EXPECT_EQ(g_effectTypes[10].instanceCounter, 2);
    EXPECT_EQ(g_lineSlots[0][0], first);
    EXPECT_EQ(g_lines[0].current, 0);

    MakeTemplate(9);  // "~FIND_EDGES" renamed by the user: no number, the "~" dropped
    StrCopy(g_effects[EFFECT_EDIT_TEMPLATE].name, "~Edges", EFFECT_NAME_SIZE);
    // A value set by hand on the template shows that the new effect takes over the template's
    // parameters along with its name.
    g_effects[EFFECT_EDIT_TEMPLATE].params[1]->base[0] = 0.7f;
    ASSERT_EQ(LineAddEffect(), TRUE);
    int second = g_lines[0].items[1];
    EXPECT_STREQ(g_effects[second].name, "Edges");
    EXPECT_FLOAT_EQ(g_effects[second].params[1]->base[0], 0.7f);
    EXPECT_EQ(g_lines[0].current, 1);

    while (g_lines[0].count < 31) ASSERT_EQ(LineAddEffect(), TRUE);
    // The 32nd effect still fits; the 33rd is refused and leaves the count as it was.
    EXPECT_EQ(LineAddEffect(), TRUE);
    EXPECT_EQ(g_lines[0].count, 32);
    EXPECT_EQ(LineAddEffect(), FALSE);
    EXPECT_EQ(g_lines[0].count, 32);
    // Every slot entry must still name a live effect, so the refused add has neither overwritten
    // an entry nor freed its effect.
    for (int e : g_lineSlots[0]) EXPECT_TRUE(EffectIsLive(e));
}

TEST_F(LinesTest, CopiedPipesAreRewired) {
    MakeTemplate(0);
    g_newPipeLine = -1;
    int owned = NewPipe(0, ScopeEffect(EFFECT_EDIT_TEMPLATE));
    g_pipes[owned].out[0] = 0.25f;
    // The parameter holds a pipe index, so a plain copy of the effect would go on reading the
    // template's pipe.
    g_effects[EFFECT_EDIT_TEMPLATE].params[2]->sourcePipe = owned;
    ASSERT_EQ(LineAddEffect(), TRUE);
    int added = g_lines[0].items[0];
    int copy = g_effects[added].params[2]->sourcePipe;
    ASSERT_TRUE(PipeIsLive(copy));
    EXPECT_NE(copy, owned);
    EXPECT_EQ(g_pipes[copy].scope, ScopeEffect(added));
    EXPECT_EQ(g_pipes[copy].lineFactor, 0);
    EXPECT_EQ(g_pipeScopeLists[1][0], copy);  // the line's scope row
    // The template keeps its own pipe: one original and one copy.
    EXPECT_EQ(g_pipeCount, 2);
    // Removing the effect takes its pipe and forgets its faders.
    g_lineGui.faderRemove = RecordFaderRemove;
    g_removed.clear();
    LineDeleteCurrent();
    EXPECT_FALSE(PipeIsLive(copy));
    EXPECT_EQ(g_lines[0].count, 0);
    ASSERT_EQ(g_removed.size(), 2u);
    EXPECT_EQ(g_removed[0] & PARAMREF_FADER_MASK, ParamRefEffect(1, 0, 0, 0, 0) & PARAMREF_FADER_MASK);
    EXPECT_EQ(g_removed[1], ParamRefPipe(1, 0, 0, 0));
}

TEST_F(LinesTest, GroupReferencesAndClearing) {
    MakeTemplate(2);
    g_curLine = &g_lines[1];
    g_curLineIndex = 1;
    g_curGroup = &g_groups[11];  // the sixth group of LINE 2
    g_curGroupIndex = 11;
    ASSERT_EQ(GroupAddEffect(), TRUE);
    ASSERT_EQ(GroupAddEffect(), TRUE);
    ASSERT_EQ(LineAddEffect(), TRUE);
    ASSERT_EQ(LineInsertGroup(), TRUE);
    // A group is stored as the complement of its index, which is negative even for group 0 (~0 is
    // -1), while effect items are 0 or more.
    EXPECT_EQ(g_lines[1].items[1], ~11);
    EXPECT_EQ(LineGroupSelectValue(), 6);
    EXPECT_STREQ(LineItemText(g_lines[1].items[1]), "Group2.6");
    LineGroupSelectChanged(0);
    EXPECT_EQ(g_lines[1].items[1], ITEM_EMPTY);
    EXPECT_EQ(LineGroupSelectValue(), 0);
    EXPECT_STREQ(LineItemText(ITEM_EMPTY), "None");
    LineGroupSelectChanged(2);
    EXPECT_EQ(g_lines[1].items[1], ~7);
    g_lines[1].current = 0;
    LineGroupSelectChanged(3);  // an effect item is not overwritten
    EXPECT_GE(g_lines[1].items[0], 0);

    // A group reference to group 6 resolves through row 11.
    int groupEffect = g_groups[11].items[0];
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(2, 6, 0, 0, 0), 0), &g_effects[groupEffect].params[0]->base[0]);

    int pipe = NewPipe(0, ScopeGroup(11));
    const int live = g_effectLiveCount;
    LineClear(1);
    // The line's group item names row 7 by now, yet the two effects in row 11 go as well: clearing
    // a line empties the groups that belong to it, whether or not an item refers to them.
    EXPECT_EQ(g_effectLiveCount, live - 3);  // the group's two effects once, the line's one
    EXPECT_EQ(g_lines[1].count, 0);
    EXPECT_EQ(g_groups[11].count, 0);
    EXPECT_FALSE(PipeIsLive(pipe));
    // The reference that resolved before the clearing now finds an empty entry, and gives null
    // instead of a pointer into a freed effect.
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(2, 6, 0, 0, 0), 0), nullptr);
    EXPECT_EQ(g_refValid, 0);
}

TEST_F(LinesTest, RemovingItemsAtTheEnds) {
    // A group item put in by hand; no effect is needed to test the removal of the only item.
    g_lines[0].items[0] = ~2;
    g_lines[0].count = 1;
    LineRemoveGroup();
    EXPECT_EQ(g_lines[0].count, 0);
    // With nothing left, current stays at 0 and does not fall to -1.
    EXPECT_EQ(g_lines[0].current, 0);
    LineDeleteItem();  // an empty line stays empty
    EXPECT_EQ(g_lines[0].count, 0);

    MakeTemplate(2);
    for (int i = 0; i < 3; i++) ASSERT_EQ(LineAddEffect(), TRUE);
    ASSERT_EQ(g_lines[0].current, 2);
    LineDeleteItem();  // the last item: current moves back
    EXPECT_EQ(g_lines[0].count, 2);
    EXPECT_EQ(g_lines[0].current, 1);
    // The editor follows the new current item, and its scope joins the effect's bits with the
    // line's.
    EXPECT_EQ(g_editEffect, g_lines[0].items[1]);
    EXPECT_EQ(g_editScope, ScopeEffect(g_lines[0].items[1]) | ScopeLine(0));
    LineRemoveGroup();  // refuses an effect item
    EXPECT_EQ(g_lines[0].count, 2);

    int k;
    ASSERT_EQ(EffectNew(EFFECT_TYPE_GROUP, &k), TRUE);
    EffectReset(k);
    GroupEffectLabel(k);
    EXPECT_STREQ(g_effects[k].name, "NONE");
    // The label is taken from the current value, not the base. 2.6 has to read "Group3"; printing
    // the truncated value would give "Group2".
    g_effects[k].params[0]->current[0] = 2.6f;
    GroupEffectLabel(k);
    EXPECT_STREQ(g_effects[k].name, "Group3");
}

}  // namespace
