// Parameter evaluation: base values, linked pipes, elements, activity and ranges.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/param.h"
#include "engine_fixture.h"
#include "runtime/settings.h"

namespace {

class ParamTest : public EngineTest {
protected:
    ParamRecord Record(int range, int dims, uint32_t flags, float base, float scale) {
        ParamRecord p{};
        p.sourcePipe = -1;
        p.range = range;
        p.flags = flags;
        p.dims = dims;
        p.count = 1;
        p.scale = scale;
        for (float& b : p.base) b = base;
        return p;
    }
    int Pipe(int dims, float out0, int count = 1) {
        int i = NewPipe(2, SCOPE_GLOBAL, count, dims);
        g_pipes[i].out[0] = out0;
        g_pipes[i].activity = 0.0f;
        return i;
    }
};

TEST_F(ParamTest, LinkedValuesTakeGainRangeAndWrap) {
    struct Case {
        int range;
        uint32_t flags;
        float out, base, scale, expected;
    };
    const Case cases[] = {
        {3, 0, 1.7f, 0, 1, 1},             // 3 x 1.7 = 5.1 -> 5, wrapped modulo 4
        {3, 0, -0.8f, 0, 1, 3},            // -2.4 -> -1.9 truncated to -1 -> 3
        {0, PARAM_CLAMP, 2.0f, 0.5f, 1, 1},  // continuous 0..1 clamps
        {-1, PARAM_CLAMP, -3.0f, 0, 1, -1},
        {-1, 0, -3.0f, 0, 1, -3},          // no clamp without the flag
        {3, PARAM_CLAMP, 5.0f, 0, 1, 0},   // clamped to 3.5 first: rounds to 4, wraps to 0
        {0, 0, 0.9f, 0.25f, 0, 0.25f},     // scale 0 keeps the base
        {0, PARAM_RELATIVE, 0.4f, 9, 7, 0.4f},  // relative: base 0, scale 1
    };
    int pipe = Pipe(1, 0);
    for (const Case& c : cases) {
        ParamRecord p = Record(c.range, 1, c.flags, c.base, c.scale);
        p.sourcePipe = pipe;
        g_pipes[pipe].out[0] = c.out;
        ParamUpdate(&p);
        EXPECT_FLOAT_EQ(p.current[0], c.expected) << c.range << " " << c.out;
    }
}

TEST_F(ParamTest, UnlinkedAndStepAndMissingPipes) {
    ParamRecord p = Record(3, 2, PARAM_CLAMP, 7.0f, 1);
    ParamUpdate(&p);
    EXPECT_FLOAT_EQ(p.current[0], 7.0f);  // unlinked: the base as it is
    p.flags = PARAM_RELATIVE;
    ParamUpdate(&p);
    EXPECT_FLOAT_EQ(p.current[1], 0.0f);
    ParamUpdate(nullptr);

    int step = NewPipe(PIPE_TYPE_STEP, SCOPE_GLOBAL);
    g_pipes[step].out[0] = 2.0f;
    ParamRecord q = Record(3, 1, 0, 0, 1);
    q.sourcePipe = step;
    ParamUpdate(&q);
    EXPECT_FLOAT_EQ(q.current[0], 2.0f);  // "STEP" drives with gain 1

    q.sourcePipe = 200;  // a link to a free pipe reads as unlinked
    q.base[0] = 1.0f;
    ParamUpdate(&q);
    EXPECT_FLOAT_EQ(q.current[0], 1.0f);
    q.sourcePipe = 100000;
    ParamUpdate(&q);
    EXPECT_FLOAT_EQ(q.current[0], 1.0f);
}

TEST_F(ParamTest, ComponentsElementsAndActivity) {
    int pipe = Pipe(3, 0.5f);
    ParamRecord p = Record(0, 6, 0, 0.25f, 1);
    p.sourcePipe = pipe;
    p.current[5] = 42;
    ParamUpdate(&p);
    EXPECT_FLOAT_EQ(p.current[0], 0.75f);
    EXPECT_FLOAT_EQ(p.current[3], 0.25f);  // beyond the pipe's components: the base alone
    EXPECT_FLOAT_EQ(g_pipes[pipe].activity, 1.0f);

    ParamRecord q = Record(0, 2, 0, 0, 0);  // scale 0: activity untouched
    q.sourcePipe = pipe;
    g_pipes[pipe].activity = 0;
    q.current[2] = 9;
    ParamUpdate(&q);
    EXPECT_FLOAT_EQ(g_pipes[pipe].activity, 0.0f);
    EXPECT_FLOAT_EQ(q.current[2], 9.0f);  // components at and above dims are not written

    int six = Pipe(6, 0.1f);  // 6 with 6: activity even with scale 0
    ParamRecord r = Record(-1, 6, 0, 0, 0);
    r.sourcePipe = six;
    g_activityFloor = 0.6f;
    ParamUpdate(&r);
    g_activityFloor = 1.0f;
    EXPECT_FLOAT_EQ(g_pipes[six].activity, 0.6f);

    int array = Pipe(1, 0, 4);
    for (int e = 0; e < 4; e++) g_pipes[array].values[e] = 0.1f * (e + 1);
    ParamRecord a = Record(0, 1, 0, 0, 1);
    a.sourcePipe = array;
    g_paramElement = 5;
    ParamUpdate(&a);
    EXPECT_FLOAT_EQ(a.current[0], 0.2f);  // element 5 of 4 reads element 1
    g_paramElement = -1;
    ParamUpdate(&a);
    EXPECT_FLOAT_EQ(a.current[0], 0.4f);
    g_paramElement = 0;
}

TEST_F(ParamTest, OffsetModeWrapsInsideTheArray) {
    int array = Pipe(3, 0, 2);  // 6 floats
    for (int i = 0; i < 6; i++) g_pipes[array].values[i] = static_cast<float>(i);
    ParamRecord p = Record(-1, 3, 0, 0, 1);
    p.sourcePipe = array;
    g_paramOffsetMode = 1;
    g_paramOffset = 5;  // the run starts at the last float and wraps to the first
    ParamUpdate(&p);
    g_paramOffsetMode = 0;
    g_paramOffset = 0;
    EXPECT_FLOAT_EQ(p.current[0], 5.0f);
    EXPECT_FLOAT_EQ(p.current[1], 0.0f);
    EXPECT_FLOAT_EQ(p.current[2], 1.0f);
}

TEST_F(ParamTest, FileSlotSelectionIsBounded) {
    ParamRecord p = Record(7, 1, 0, 0, 1);
    p.fileSlots = FileSlotBlockAlloc();
    ASSERT_NE(p.fileSlots, nullptr);
    // Every slot holds a file, so that a selection wrongly folded into 0..7 would be seen.
    static uint8_t image[4];
    for (Obj3dRecord& f : p.fileSlots->files) {
        f.root = image;
        f.keyCount = 40;  // a file claiming 40 keys
    }
    static std::vector<int> blended;
    blended.clear();
    const ParamKeyBlendFn savedBlend = g_paramKeyBlend;
    g_paramKeyBlend = [](ParamRecord*, int slot) { blended.push_back(slot); };
    FileVersionBlock* head = p.fileSlots->versionHead;
    struct Case {
        float selection;
        int slot;  // the slot whose keys are blended, -1 none
    } cases[] = {{-1.0f, -1}, {-1e30f, -1}, {8.0f, -1}, {1e30f, -1}, {NAN, 0}, {2.5f, 2}, {7.9f, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        blended.clear();
        head->count = 0;
        p.base[0] = c.selection;
        ParamUpdate(&p);
        if (c.slot < 0) {
            EXPECT_TRUE(blended.empty()) << "a slot outside 0..7 was selected";
            EXPECT_EQ(head->count, 0) << "a slot's keys were read";
        } else {
            EXPECT_EQ(head->count, VERSION_MAX);
            EXPECT_EQ(blended, std::vector<int>{c.slot});
        }
    }
    g_paramKeyBlend = savedBlend;
    for (Obj3dRecord& f : p.fileSlots->files) f.root = nullptr;
    ParamRecord* heap = static_cast<ParamRecord*>(EngineAlloc(sizeof(ParamRecord)));
    *heap = p;
    ParamRecordFree(&heap);
    EXPECT_EQ(heap, nullptr);
}

TEST_F(ParamTest, PhasesWrapAndRandStaysInRange) {
    MakeTemplate(15);  // "KALEIDOSZKÓP": Rot.poz 2 driven by Rot.seb 3
    EffectInstance& e = g_effects[EFFECT_EDIT_TEMPLATE];
    float saved = g_frameDt;
    g_frameDt = 0.1f;
    e.params[3]->current[0] = 7.0f;  // 0.5 + 0.7 -> 0.2
    ParamAdvancePhase(&e, 2, 3);
    g_frameDt = saved;
    EXPECT_NEAR(e.params[2]->base[0], 0.2f, 1e-5);
    EXPECT_NEAR(e.params[2]->current[0], 0.2f, 1e-5);
    ParamAdvancePhase(&e, 2, 99);  // out of range: nothing
    for (int i = 0; i < 100; i++) {
        float r = RandF(2.0f);
        EXPECT_GE(r, 0.0f);
        EXPECT_LE(r, 2.0f);
    }
}

}  // namespace
