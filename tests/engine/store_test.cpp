// The effect and pipe stores: limits, free-index reuse, owned pipes, allocation failures.
#include <cstring>

#include "engine_fixture.h"
#include "runtime/errors.h"

namespace {

// Creates, releases and deletes effects and pipes through the stores' own calls and checks which
// indices come back, what is counted and what stays live. Both stores reuse the index freed last
// before any other, so the expected numbers depend on the order of the deletes. Scope ties the
// stores together: deleting an effect also deletes the pipes owned by it, unless its render
// function refuses the shutdown. The last test makes single allocations fail and checks that
// indices and counts still agree.
class StoreTest : public EngineTest {};

int g_shutdownAnswer = TRUE;
// Only the shutdown answer varies. Any other mode gets TRUE, so the test sees a refused delete and
// no other failure.
int ShutdownAnswers(int mode, EffectInstance*) { return mode == MODE_SHUTDOWN ? g_shutdownAnswer : TRUE; }

TEST_F(StoreTest, EffectLimitAndIndexReuse) {
    int index = -1;
    for (int i = 0; i < EFFECT_LIVE_MAX; i++) {
        ASSERT_EQ(EffectNew(2, &index), TRUE);
        ASSERT_EQ(index, i);
    }
    EXPECT_EQ(EffectNew(2, &index), FALSE);
    EXPECT_EQ(g_effectLiveCount, EFFECT_LIVE_MAX);
    ASSERT_EQ(EffectDelete(5), TRUE);
    // Freed in the order 5, 9, so the next two effects must get 9 and then 5.
    ASSERT_EQ(EffectDelete(9), TRUE);
    EXPECT_EQ(EffectNew(3, &index), TRUE);
    EXPECT_EQ(index, 9);
    EXPECT_EQ(EffectNew(3, &index), TRUE);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(EffectDelete(5), TRUE);
    EXPECT_EQ(EffectDelete(5), FALSE);  // twice
    // Index 5 has just been freed, so there is room: the refusal comes from the type 99, not from
    // the limit.
    EXPECT_EQ(EffectNew(99, &index), FALSE);
}

TEST_F(StoreTest, NewEffectsAndResetFollowTheirType) {
    int index;
    ASSERT_EQ(EffectNew(EFFECT_TYPE_TEXT, &index), TRUE);
    EffectReset(index);
    EffectInstance& e = g_effects[index];
    EXPECT_STREQ(e.name, "~SZOVEGRENDER");
    EXPECT_STREQ(static_cast<char*>(e.params[2]->data), "ZentrovaScroll");
    EXPECT_EQ(e.inputs[0], -1);
    EXPECT_EQ(e.output, -1);
    EXPECT_FLOAT_EQ(e.params[8]->base[0], 0.63f);
    ASSERT_NE(e.params[12]->fileSlots, nullptr);
    // The instance must have file slots of its own; sharing the type's would let one effect change
    // the defaults of the next.
    EXPECT_NE(e.params[12]->fileSlots, g_effectTypes[EFFECT_TYPE_TEXT].params[12]->fileSlots);
    EXPECT_NE(e.params[12]->fileSlots->versionHead, nullptr);
}

TEST_F(StoreTest, RefusedShutdownKeepsEffectAndPipes) {
    int index;
    ASSERT_EQ(EffectNew(10, &index), TRUE);
    int pipe = NewPipe(0, ScopeEffect(index));
    EffectTypeSetRender(10, ShutdownAnswers);
    g_shutdownAnswer = FALSE;
    // A refused delete has to leave the effect and the pipe it owns live together.
    EXPECT_EQ(EffectDelete(index), FALSE);
    EXPECT_TRUE(EffectIsLive(index));
    EXPECT_TRUE(PipeIsLive(pipe));
    g_shutdownAnswer = TRUE;
    EXPECT_EQ(EffectDelete(index), TRUE);
    EXPECT_FALSE(PipeIsLive(pipe));
    EXPECT_EQ(g_pipeCount, 0);
}

TEST_F(StoreTest, DeleteOwnedKeepsTheOrderOfTheRest) {
    const uint32_t group = ScopeGroup(3);
    // Initialisers run from left to right, so the pipes are made in the order a to e. The two
    // group pipes lie between others, so the order list has to close two separate gaps.
    int a = NewPipe(0, SCOPE_GLOBAL), b = NewPipe(0, group), c = NewPipe(2, ScopeLine(0)), d = NewPipe(0, group),
        e = NewPipe(3, SCOPE_GLOBAL);
    ASSERT_EQ(PipeDeleteOwned(group), TRUE);
    ASSERT_EQ(g_pipeCount, 3);
    EXPECT_EQ(g_pipeOrder[0], a);
    EXPECT_EQ(g_pipeOrder[1], c);
    EXPECT_EQ(g_pipeOrder[2], e);
    EXPECT_FALSE(PipeIsLive(b));
    EXPECT_FALSE(PipeIsLive(d));
    EXPECT_EQ(NewPipe(0, SCOPE_GLOBAL), d);  // the freed indices come back, last freed first
    ASSERT_EQ(PipeDeleteAll(), TRUE);
    EXPECT_EQ(g_pipeCount, 0);
    // After a full delete the numbering starts again at 0, whatever order the pipes were freed in.
    EXPECT_EQ(NewPipe(0, SCOPE_GLOBAL), 0);
}

TEST_F(StoreTest, PipeLimitsAndCreationRules) {
    for (int i = 0; i < PIPE_LIVE_MAX; i++) ASSERT_EQ(NewPipe(31, SCOPE_GLOBAL), i);
    int index;
    EXPECT_EQ(PipeNew(31, &index), FALSE);  // 255 live: index 255 is the clipboard pipe's
    EXPECT_EQ(PipeRelease(PIPE_CLIPBOARD), FALSE);
    EXPECT_EQ(PipeRelease(7), TRUE);
    EXPECT_EQ(PipeRelease(7), FALSE);
    EXPECT_EQ(PipeDeleteAll(), TRUE);

    // Per-element parameters take the pipe's count, "auto" flags are chosen, outputs of an
    // array pipe get their own arrays.
    int sinus = NewPipe(0, SCOPE_GLOBAL, 8, 3);
    const PipeInstance& p = g_pipes[sinus];
    EXPECT_EQ(p.params[0]->count, 8);     // "Phase"
    EXPECT_EQ(p.params[1]->count, 1);     // "Phase2"
    EXPECT_EQ(p.params[0]->dims, 3);
    EXPECT_EQ(p.params[0]->flags, 0u);
    EXPECT_NE(p.values, nullptr);
    int sum = NewPipe(2, SCOPE_GLOBAL, 1, 6);
    EXPECT_EQ(g_pipes[sum].params[1]->flags, PARAM_CLAMP);  // discrete "poz/neg1"
    int matrix = NewPipe(11, SCOPE_GLOBAL, 1, 6);
    EXPECT_EQ(g_pipes[matrix].params[0]->flags, PARAM_RELATIVE);
    int filter = NewPipe(1, SCOPE_GLOBAL, 4, 2);
    ASSERT_NE(g_pipes[filter].outputs[0], nullptr);
    EXPECT_EQ(g_pipes[filter].outputs[0]->count, 4);
    EXPECT_NE(g_pipes[filter].outputs[0]->data, nullptr);
}

TEST_F(StoreTest, AllocationFailuresHandOutNothing) {
    // Every allocation of an effect and of a pipe failing in turn: no index lost or
    // handed out twice, nothing counted that was not made.
    for (int n = 1; n <= 12; n++) {
        int index = -1;
        // Armed just before the call and switched off with 0 right after it, so that no other
        // allocation is hit.
        EngineAllocFailAfter(n);
        BOOL ok = EffectNew(EFFECT_TYPE_TEXT, &index);
        EngineAllocFailAfter(0);
        // For a larger n the creation may finish before the failing allocation is reached, so both
        // results are accepted.
        if (!ok) {
            EXPECT_EQ(g_sysError, MEMALLOC);
            g_sysError = 0;
        }
    }
    const int live = g_effectLiveCount;
    // Indices are handed out from 0 up, so the effects that succeeded must fill 0 to live - 1
    // without a gap. A failed creation that kept its index would leave a hole here.
    for (int i = 0; i < live; i++) EXPECT_TRUE(EffectIsLive(i)) << i;
    int next;
    ASSERT_EQ(EffectNew(2, &next), TRUE);
    EXPECT_EQ(next, live);

    for (int n = 1; n <= 8; n++) {
        g_newPipeCount = 4;
        g_newPipeDims = 3;
        int index = -1;
        EngineAllocFailAfter(n);
        BOOL ok = PipeNew(1, &index);
        EngineAllocFailAfter(0);
        // PipeNew does not enter the pipe in the order list; the caller does, at the last place.
        if (ok) PipeOrderInsert(g_pipeCount - 1, index);
    }
    g_newPipeCount = 1;
    g_newPipeDims = 1;
    for (int i = 0; i < g_pipeCount; i++) EXPECT_TRUE(PipeIsLive(g_pipeOrder[i]));
    // A live pipe at or above the count would be one that was made but never counted.
    for (int i = g_pipeCount; i < PIPE_TABLE_SIZE; i++) EXPECT_FALSE(PipeIsLive(i)) << i;
}

}  // namespace
