// Packed references: round trips, resolution, and refusal of bad references.
#include <cmath>
#include <cstring>

#include "engine/param_ref.h"
#include "engine_fixture.h"

namespace {

class ParamRefTest : public EngineTest {
protected:
    // An effect of a type placed in slot-table row `row` at entry `entry`.
    int Place(int type, int32_t* row, int entry) {
        int index;
        EXPECT_EQ(EffectNew(type, &index), TRUE);
        EffectReset(index);
        row[entry] = index;
        return index;
    }
};

TEST_F(ParamRefTest, PackingRoundTrips) {
    const ParamRefFields cases[] = {
        {0, 0, 0, 0, 0, false, false, false},    {15, 31, 1023, 3, 7, true, true, true},
        {10, 5, 31, 2, 6, false, true, false},   {13, 17, 255, 1, 0, true, false, true},
    };
    for (const ParamRefFields& f : cases) {
        ParamRefFields g = ParamRefUnpack(ParamRefPack(f));
        EXPECT_EQ(g.field, f.field);
        EXPECT_EQ(g.slot, f.slot);
        EXPECT_EQ(g.object, f.object);
        EXPECT_EQ(g.line, f.line);
        EXPECT_EQ(g.group, f.group);
        EXPECT_EQ(g.pipe, f.pipe);
        EXPECT_EQ(g.version, f.version);
        EXPECT_EQ(g.fileVersion, f.fileVersion);
    }
    EXPECT_EQ(ParamRefPack(ParamRefUnpack(PARAMREF_NONE)), PARAMREF_NONE);
    EXPECT_EQ(ParamRefPipe(27, 3, 2, 6) >> 24 & 31, 27u);
}

TEST_F(ParamRefTest, ResolvesEffectFields) {
    // "~_SOURCE" in LINE 2 at entry 4; "POSTERIZE" in group 6 of LINE 2 (row 11) at entry 0.
    int src = Place(0, g_lineSlots[1], 4);
    int post = Place(3, g_groupSlots[11], 0);
    EffectInstance& s = g_effects[src];
    EffectInstance& p = g_effects[post];
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(2, 0, 4, 2, 1), 0), &s.params[2]->base[1]);  // "Color" y
    EXPECT_EQ(g_refValid, 1);
    EXPECT_EQ(g_refLine, 2);
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(2, 0, 4, 2, 10), 0), &s.params[2]->base[1]);
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(2, 0, 4, 2, 6), 0), &s.params[2]->scale);
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(2, 0, 4, 2, 0), 1), &s.params[2]->base[3]);
    // Slot 4 of "POSTERIZE" is its first registered parameter, "ERO".
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(2, 6, 0, 4, 0), 0), &p.params[0]->base[0]);
    // Line bits 0: the crossfader, whatever else the reference says.
    EXPECT_EQ(ParamRefResolve(0x0000FFFFu, 0), &g_crossfade);
    EXPECT_EQ(ParamRefResolve(PARAMREF_NONE, 0), &g_crossfade);

    // Extra vectors of 6-component parameters sit in the state words.
    int lin = Place(1, g_lineSlots[0], 0);
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(1, 0, 0, 0, 13), 0), &g_effects[lin].state[0].f);
}

TEST_F(ParamRefTest, BadReferencesResolveToNothing) {
    Place(0, g_lineSlots[0], 0);
    Place(0, g_groupSlots[5], 0);  // group 6 of LINE 1
    g_lineSlots[0][1] = 9999;      // a slot table damaged by a file
    g_lineSlots[0][2] = 600;       // a free entry
    const ParamRef bad[] = {
        ParamRefEffect(1, 0, 0, 2, 7),   // the volume field without a version bit
        ParamRefEffect(1, 0, 0, 2, 9),   // mode
        ParamRefEffect(1, 0, 0, 2, 12),  // past the scale
        ParamRefEffect(1, 0, 0, 2, 13),  // no extra vector on a 3-component parameter
        ParamRefEffect(1, 0, 0, 20, 0),  // a slot without a parameter
        ParamRefEffect(1, 0, 1, 0, 0),   // entry outside the store
        ParamRefEffect(1, 0, 2, 0, 0),   // free instance
        ParamRefEffect(1, 0, 3, 0, 0),   // empty entry
        ParamRefEffect(1, 7, 0, 0, 0),   // group bits 7 would be LINE 2's first group
        ParamRefEffect(3, 7, 0, 0, 0),   // or past the group table
        ParamRefEffect(1, 0, 40, 0, 0),  // object above 31
        ParamRefPipe(0, 300, 0, 0),      // pipe object above 255
        ParamRefPipe(0, 0, 0, 0),        // empty scope list
    };
    for (ParamRef r : bad) {
        EXPECT_EQ(ParamRefResolve(r, 0), nullptr) << std::hex << r;
        EXPECT_EQ(g_refValid, 0) << std::hex << r;
    }
    // A version field of an effect without versions: nothing, though the reference is sound.
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(1, 0, 0, 2, 9) | PARAMREF_VERSION, 0), nullptr);
    EXPECT_EQ(g_refValid, 1);
}

TEST_F(ParamRefTest, VersionedEffectsAndPipes) {
    int src = Place(0, g_lineSlots[0], 0);
    EffectInstance& e = g_effects[src];
    auto* vb = static_cast<VersionBlock*>(EngineAlloc(sizeof(VersionBlock)));
    memset(vb, 0, sizeof *vb);
    FileVersionHeadInit(&vb->head);
    vb->head.count = 2;
    const EffectType& t = g_effectTypes[0];
    for (int v = 0; v < 2; v++) vb->arrays[v] = static_cast<float*>(EngineAlloc(sizeof(float) * t.valueCount));
    e.versions = vb;
    vb->head.selector.base[3] = 1.0f;
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(1, 0, 0, 2, 2), 0), &vb->arrays[1][t.valueOffset[2] + 2]);
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(1, 0, 0, 2, 6), 0), &vb->arrays[1][t.valueOffset[2] + 3]);
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(1, 0, 0, 0, 1), 0), nullptr);  // "Source" has one component
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(1, 0, 0, 0, 8) | PARAMREF_VERSION, 0), &vb->head.selector.base[3]);
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(1, 0, 0, 0, 9) | PARAMREF_VERSION, 0), &vb->head.mode);
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(1, 0, 0, 0, 11) | PARAMREF_VERSION, 0), nullptr);
    vb->head.selector.base[3] = 5.0f;  // a selected version that does not exist
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(1, 0, 0, 2, 0), 0), nullptr);
    vb->head.selector.base[3] = NAN;  // saturates to version 0
    EXPECT_EQ(ParamRefResolve(ParamRefEffect(1, 0, 0, 2, 0), 0), &vb->arrays[0][t.valueOffset[2]]);

    // Pipes through a scope list; the slot clashes of "2fader" and "~ACTION".
    int fader = NewPipe(32, SCOPE_GLOBAL);
    int action = NewPipe(28, SCOPE_GLOBAL);
    int matrix = NewPipe(11, SCOPE_GLOBAL, 1, 6);
    g_pipeScopeLists[0][0] = fader;
    g_pipeScopeLists[0][1] = action;
    g_pipeScopeLists[0][2] = matrix;
    EXPECT_EQ(ParamRefResolve(ParamRefPipe(0, 0, 0, 0), 0), &g_pipes[fader].params[1]->base[0]);
    EXPECT_EQ(ParamRefResolve(ParamRefPipe(0, 1, 2, 0), 0), &g_pipes[action].outputs[0]->base[0]);
    EXPECT_EQ(ParamRefResolve(ParamRefPipe(0, 2, 1, 13), 0), &g_pipes[matrix].outputs[0]->current[3]);
    EXPECT_EQ(ParamRefResolve(ParamRefPipe(0, 2, 2, 13), 0), nullptr);  // "Factor2" has no extra vector
    PipeRelease(fader);
    EXPECT_EQ(ParamRefResolve(ParamRefPipe(0, 0, 0, 0), 0), nullptr);  // released: its entry is gone
}

TEST_F(ParamRefTest, Rescope) {
    PipeInstance pipe{};
    ParamRef r = ParamRefEffect(3, 2, 5, 1, 0);
    pipe.scope = 0x00060000;  // sixth group of LINE 1
    ParamRefRescope(&r, &pipe);
    EXPECT_EQ(ParamRefUnpack(r).line, 1u);
    EXPECT_EQ(ParamRefUnpack(r).group, 6u);
    EXPECT_EQ(ParamRefUnpack(r).object, 5u);
    pipe.scope = ScopeLine(1);
    ParamRefRescope(&r, &pipe);
    EXPECT_EQ(ParamRefUnpack(r).line, 2u);
    EXPECT_EQ(ParamRefUnpack(r).group, 6u);
    ParamRef before = r;
    pipe.scope = SCOPE_GLOBAL;
    ParamRefRescope(&r, &pipe);
    EXPECT_EQ(r, before);
    pipe.scope = ScopeEffect(7);
    ParamRefRescope(&r, &pipe);
    EXPECT_EQ(r, before);
}

}  // namespace
