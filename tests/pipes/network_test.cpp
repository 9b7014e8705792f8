// Pipe instances in their scopes: creation positions, names, paste, copies, deletion, the
// master fader and the pipe-select lists.
#include <cstring>
#include <string>

#include "tests/pipes/pipes_fixture.h"

namespace {

// Drives pipe creation, copying and deletion through the globals the editor uses and checks the
// resulting tables. The evaluation order mixes pipes of different scopes, g_pipeOrderPos is the
// selection in it, and the scope lists hold the pipes by scope; creating and deleting must keep
// them in step. New pipes take their scope from g_newPipeScope, so it has to be set before the
// create call. Instantiated copies pass their links through a renumber table, and the select lists
// show which scopes a panel can link to.
enum { SINUS = 0, FILTER = 1, SUM = 2, ADDER = 7, MATRIXSUM = 11, ACTION = 28 };

class PipeNetwork : public PipesTest {
protected:
    // The editor's create button for a type in the current scope.
    int Create(int type) {
        g_pipeEditor.type = type;
        EXPECT_EQ(PipeCreate(0), 1);
        return g_pipeOrder[g_pipeOrderPos];
    }
};

TEST_F(PipeNetwork, CreationPositionsAndNames) {
    int first = Create(SINUS);
    EXPECT_EQ(g_pipeOrderPos, 0);
    EXPECT_STREQ(P(first).name, "Sinus0");
    EXPECT_EQ(g_pipeEditor.hasPipes, 1);
    for (int i = 0; i < 4; i++) Create(SINUS);
    EXPECT_STREQ(P(g_pipeOrder[4]).name, "Sinus4");
    g_pipeOrderPos = 3;
    // Position 3 is selected, so the new pipe goes in after it at 4 and the old entry 4 moves to
    // 5. The scope list appends in creation order instead, which is why the same pipe is at 5
    // there.
    int made = Create(SUM);
    EXPECT_EQ(g_pipeOrderPos, 4);
    EXPECT_EQ(g_pipeOrder[4], made);
    EXPECT_EQ(g_pipeCount, 6);
    EXPECT_FLOAT_EQ(P(made).activity, 1.0f);
    // New pipes start from the defaults with zero current values.
    EXPECT_FLOAT_EQ(Par(made, 6).base[0], 3.0f);
    EXPECT_FLOAT_EQ(Par(made, 6).current[0], 0.0f);
    // The global page's list is scope list 0.
    EXPECT_EQ(g_pipeScopeLists[0][5], made);
}

TEST_F(PipeNetwork, DimsAndCountFromTheEditor) {
    g_pipeEditor.dims = 3;
    g_pipeEditor.countRow = 3;
    int p = Create(SINUS);
    EXPECT_EQ(P(p).dims, 3);
    EXPECT_EQ(P(p).count, 8);
    g_pipeEditor.dims = 1;  // a six-component-only type never becomes 1D
    g_pipeEditor.countRow = 0;
    int m = Create(MATRIXSUM);
    EXPECT_EQ(P(m).dims, 6);
}

TEST_F(PipeNetwork, NamesStayInsideSixteenBytes) {
    g_pipeTypes[FILTER].instanceCounter = 1000;
    int p = Create(FILTER);
    EXPECT_STREQ(P(p).name, "RC/CR-filte1000");
    // A name has 15 characters plus the terminator. The number is kept whole and the type name is
    // cut to make room: ten digits leave five letters.
    g_pipeTypes[FILTER].instanceCounter = 2147483647;
    p = Create(FILTER);
    EXPECT_EQ(strlen(P(p).name), 15u);
    EXPECT_EQ(std::string(P(p).name).substr(5), "2147483647");
}

TEST_F(PipeNetwork, ScopeKinds) {
    g_curLineIndex = 1;
    g_curGroupIndex = 8;  // group 3 of LINE 2
    struct Row {
        // The line index is zero-based but its code is one-based, so index 1 becomes 2 << 24. A
        // group code carries the line and the number 3, and its list is 2 + 4 * 3 = 14. The effect
        // kind gives -1 for both, and the unknown kind 0 falls back to global.
        int kind, code, list;
    } rows[] = {{PIPE_KIND_GLOBAL, 0, 0}, {PIPE_KIND_LINE, 2 << 24, 2},
                {PIPE_KIND_GROUP, (3 << 26) | (2 << 24), 2 + 4 * 3}, {PIPE_KIND_EFFECT, -1, -1}, {0, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(PipeScopeFromKind(r.kind), r.code) << r.kind;
        EXPECT_EQ(PipeScopeListOfKind(r.kind), r.list) << r.kind;
    }
    g_curLineIndex = 0;
    g_curGroupIndex = 0;
}

TEST_F(PipeNetwork, DeleteMovesTheSelectionWithinTheScope) {
    // Order: g0 L0 g1 L1 g2 (g global, L LINE 1).
    int made[5];
    for (int i = 0; i < 5; i++) {
        const bool line = i % 2 == 1;
        g_newPipeScope = line ? ScopeLine(0) : SCOPE_GLOBAL;
        g_pipeEditor.scopeKind = line ? PIPE_KIND_LINE : PIPE_KIND_GLOBAL;
        // Creation inserts after the selection, so selecting the last entry (-1 while the order is
        // empty) appends.
        g_pipeOrderPos = g_pipeCount - 1;
        made[i] = Create(SINUS);
    }
    g_newPipeScope = SCOPE_GLOBAL;
    g_pipeEditor.scopeKind = PIPE_KIND_GLOBAL;
    g_pipeOrderPos = 2;  // g1: the next global pipe is g2
    EXPECT_EQ(PipeDelete(), 1);
    EXPECT_EQ(g_pipeCount, 4);
    EXPECT_EQ(g_pipeOrder[g_pipeOrderPos], made[4]);
    EXPECT_EQ(PipeDelete(), 1);  // g2 was the last: back to g0
    EXPECT_EQ(g_pipeOrder[g_pipeOrderPos], made[0]);
    for (int k = 0; k < PIPE_TABLE_SIZE; k++) {
        EXPECT_NE(g_pipeScopeLists[0][k], made[2]);
        EXPECT_NE(g_pipeScopeLists[0][k], made[4]);
    }
    EXPECT_EQ(PipeDelete(), 1);  // the only one left in the scope
    EXPECT_EQ(g_pipeOrderPos, 0);
    EXPECT_EQ(g_pipeEditor.hasPipes, 0);
    EXPECT_EQ(g_pipeCount, 2);
    EXPECT_EQ(PipeDelete(), 1);  // no global pipe any more: nothing happens
    EXPECT_EQ(g_pipeCount, 2);
    EXPECT_EQ(g_pipeOrder[0], made[1]);
    EXPECT_EQ(g_pipeOrder[1], made[3]);
}

TEST_F(PipeNetwork, DeleteRemovesFadersAndTheRecordingTarget) {
    // Static, so that the lambda below can write to it without a capture. The pipe index starts at
    // bit 9 of the reference, so the second pipe is 1 << 9.
    static ParamRef removed = 0;
    g_lineGui.faderRemove = [](ParamRef ref, uint32_t, BOOL) { removed = ref; };
    Create(SINUS);
    int p = Create(SINUS);
    g_actionRecordPipe = &g_pipes[p];
    EXPECT_EQ(PipeDelete(), 1);
    EXPECT_EQ(removed, PARAMREF_PIPE | (1u << 9));
    EXPECT_EQ(g_actionRecordPipe, nullptr);
    g_lineGui = {};
}

TEST_F(PipeNetwork, PasteTakesTheEditorScopeAndKeepsLinks) {
    int source = Create(SINUS);
    int copied = Create(SUM);
    Par(copied, 0).sourcePipe = source;
    Par(copied, 0).base[0] = 0.5f;
    strcpy(P(copied).name, "fifteen-chars-x");
    // Copy into the clipboard pipe as the array panel does.
    g_newPipeScope = P(copied).scope;
    ASSERT_EQ(PipeInit(SUM, PIPE_CLIPBOARD, 1, 1), TRUE);
    ASSERT_EQ(PipeCopy(copied, PIPE_CLIPBOARD, true), 1);

    // The pasted pipe takes its scope and line factor from these two globals, not from the
    // clipboard pipe.
    g_newPipeScope = ScopeLine(1);
    g_newPipeLine = 1;
    g_pipeEditor.type = PIPE_TYPE_CLIPBOARD;
    EXPECT_EQ(PipeCreateOrPaste(), 1);
    int pasted = g_pipeOrder[g_pipeOrderPos];
    EXPECT_NE(pasted, copied);
    // The name already fills its 15 characters, so the mark replaces the last one.
    EXPECT_STREQ(P(pasted).name, "fifteen-chars-*");
    EXPECT_EQ(P(pasted).scope, ScopeLine(1));
    EXPECT_EQ(P(pasted).lineFactor, 1);
    EXPECT_EQ(Par(pasted, 0).sourcePipe, source);
    EXPECT_FLOAT_EQ(Par(pasted, 0).base[0], 0.5f);
    EXPECT_NE(P(pasted).params[0], P(copied).params[0]);
}

TEST_F(PipeNetwork, InstantiateRenumbersLinksAndArrays) {
    int a = Make(SINUS);
    int b = Make(ADDER, 2, 4);
    Par(b, 0).sourcePipe = a;
    // 2 components by 4 elements make 8 values; checking the last one shows that the copy reaches
    // the end of the array.
    P(b).values[7] = 0.5f;
    PipeRenumberReset();
    // The table maps old pipe numbers to new ones. 200 only has to differ from a to show that the
    // link was translated.
    g_pipeRenumber[a] = 200;
    int copy = -1;
    ASSERT_EQ(PipeInstantiate(b, ScopeGroup(7), &copy), 1);
    EXPECT_EQ(g_pipeOrder[g_pipeCount - 1], copy);
    EXPECT_EQ(P(copy).scope, ScopeGroup(7));
    EXPECT_EQ(P(copy).lineFactor, 1);  // group 7 belongs to LINE 2
    EXPECT_EQ(Par(copy, 0).sourcePipe, 200);
    EXPECT_FLOAT_EQ(P(copy).values[7], 0.5f);
    EXPECT_NE(P(copy).values, P(b).values);
    PipeRenumberReset();
}

int g_loads = 0;
// Test loader that counts its calls and stores the block's own address as root, so the test can
// tell which block was loaded.
BOOL CountLoad(FileSlotBlock* block, int k) {
    g_loads++;
    block->files[k].root = reinterpret_cast<uint8_t*>(block);  // marks the slot loaded
    return TRUE;
}

TEST_F(PipeNetwork, CopyReloadsFileSlotsIntoItsOwnBlock) {
    enum { CURVE = 6 };
    int src = Make(CURVE);
    FileSlotBlock* block = Par(src, 0).fileSlots;
    ASSERT_NE(block, nullptr);
    strcpy(block->fileNames[2], "\\Zentrova\\Datas\\circle.cud");
    g_fileSlotLoad = CountLoad;
    g_loads = 0;
    int copy = -1;
    ASSERT_EQ(PipeInstantiate(src, SCOPE_GLOBAL, &copy), 1);
    g_fileSlotLoad = nullptr;
    EXPECT_EQ(g_loads, 1);  // the seven empty slots are not loaded
    FileSlotBlock* own = Par(copy, 0).fileSlots;
    EXPECT_NE(own, block);
    EXPECT_NE(own->versionHead, block->versionHead);
    EXPECT_STREQ(own->fileNames[2], block->fileNames[2]);
    EXPECT_EQ(own->files[2].root, reinterpret_cast<uint8_t*>(own));
    EXPECT_EQ(block->files[2].root, nullptr);
    // The root is the block's address and not file data, so it is cleared before the teardown.
    own->files[2].root = nullptr;
}

TEST_F(PipeNetwork, ActionPipeKnowsItsLine) {
    g_newPipeScope = ScopeLine(1);
    int p = Create(ACTION);
    // Line index 1 is stored as the one-based number 2.
    EXPECT_FLOAT_EQ(P(p).outputs[0]->current[3], 2.0f);
}

TEST_F(PipeNetwork, MasterFader) {
    ASSERT_EQ(PipeDeleteAll(), TRUE);
    Make(SINUS);
    ASSERT_EQ(PipeAddMasterFader(), 1);
    int f = g_pipeOrder[0];
    EXPECT_STREQ(P(f).name, "!FADER!");
    EXPECT_EQ(P(f).type, SUM);
    EXPECT_EQ(P(f).scope, 0x3000000u);
    EXPECT_EQ(P(f).dims, 1);
    EXPECT_FLOAT_EQ(Par(f, 0).base[0], 1.0f);
    EXPECT_EQ(g_pipeScopeLists[PIPE_MIXLINE_LIST][0], f);
    // The mirror points into the fader's own parameter, so it is valid only while that parameter
    // exists.
    EXPECT_EQ(g_masterFaderMirror, &Par(f, 0).base[0]);
}

TEST_F(PipeNetwork, ListFillSectionsAndUnlink) {
    // An effect (index 40) in group 2 of LINE 2: group index 8.
    const uint32_t W = ScopeEffect(40) | ScopeGroup(8) | ScopeLine(1);
    auto named = [&](uint32_t scope, const char* name) {
        int p = Make(SINUS, 1, 1, scope);
        strcpy(P(p).name, name);
        return p;
    };
    int glob = named(SCOPE_GLOBAL, "glob");
    int other = named(ScopeEffect(41), "other");
    int line = named(ScopeLine(1), "line");
    int group = named(ScopeGroup(8), "group");
    int mine = named(ScopeEffect(40), "mine");
    g_paramPanelOwner = W;
    int32_t link = group;
    PipeListFill(&link, nullptr);
    // Sections run from the narrowest scope to the widest. "Manual" has value -1 and each header
    // 0. The pipe of effect 41 is left out because the owner is effect 40, and the link to the
    // group pipe is found at row 4.
    const char* want[] = {"Manual", "#EffectPipes", "mine", "#GroupPipes-", "group", "#-LinePipes-", "line",
                          "#GlobalPipes", "glob"};
    const int values[] = {-1, 0, mine, 0, group, 0, line, 0, glob};
    ASSERT_EQ(g_pipeSelectList.count, 9);
    for (int r = 0; r < 9; r++) {
        EXPECT_STREQ(g_pipeSelectList.text[r], want[r]);
        EXPECT_EQ(g_pipeSelectList.value[r], values[r]);
    }
    EXPECT_EQ(g_pipeSelectList.selected, 4);
    EXPECT_EQ(g_pipeSelectList.scrollTo, 4);
    EXPECT_EQ(link, group);

    link = other;  // another effect's pipe: unlinked
    PipeListFill(&link, nullptr);
    EXPECT_EQ(link, -1);
    EXPECT_EQ(g_pipeSelectList.scrollTo, -1);

    // The global page sees only the global section.
    g_pipePanelOwner = SCOPE_GLOBAL;
    link = glob;
    PipeListFillForPanel(&link);
    ASSERT_EQ(g_pipeEditorList.count, 3);
    EXPECT_STREQ(g_pipeEditorList.text[1], "#GlobalPipes");
    EXPECT_EQ(g_pipeEditorList.selected, 2);
}

TEST_F(PipeNetwork, CreateRefusedWhenFull) {
    for (int i = 0; i < PIPE_LIVE_MAX; i++) Make(SINUS);
    g_pipeEditor.type = SINUS;
    // The Create helper expects success, so PipeCreate is called directly. A refusal must leave
    // the count as it was.
    EXPECT_EQ(PipeCreate(0), 0);
    EXPECT_EQ(g_pipeCount, PIPE_LIVE_MAX);
}

}  // namespace
