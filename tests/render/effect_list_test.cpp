// Which texture each effect of a list reads and writes, with recording render functions.
#include <vector>

#include "effects2d/fx_pass.h"
#include "engine/editor_modes.h"
#include "tests/render/render_fixture.h"

namespace {

constexpr int kBlur = 6;     // device effect, input may be a render target (0x31F / 0x21F)
constexpr int kSwirl = 10;   // device effect that may draw straight into the list's target (0x61F)
constexpr int kInvert = 2;   // CPU effect (0x11F / 0x11F)

struct Call {
    int type, input, output;
};
// Filled in call order by the recorders and shared by all tests, so a test that renders twice
// either clears it or looks only at back().
std::vector<Call> g_calls;
bool g_drawNothing = false;

// Setting the device target stands in for drawing: with g_drawNothing the call is still logged but
// the target is left alone, which the renderer treats as an effect that drew nothing.
int RecordDevice(int mode, EffectInstance* e) {
    if (mode != MODE_RUN) return TRUE;
    g_calls.push_back({e->type, e->inputs[0], e->output});
    if (!g_drawNothing) D3DSetTarget(e->output);
    return TRUE;
}
// Leaves the device target untouched, since a CPU effect writes its output texture directly.
int RecordCpu(int mode, EffectInstance* e) {
    if (mode == MODE_RUN) g_calls.push_back({e->type, e->inputs[0], e->output});
    return TRUE;
}
// Fails only when run, so the other modes still succeed for an effect that uses it.
int Refuse(int mode, EffectInstance*) { return mode == MODE_RUN ? FALSE : TRUE; }

class EffectListTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Start();
        for (int t : {kBlur, kSwirl}) EffectTypeSetRender(t, RecordDevice);
        EffectTypeSetRender(kInvert, RecordCpu);
        EffectTypeSetRender(FX_TYPE_REMEMBER, RecordCpu);
        // The log and the switches are globals that outlive a test, so they are put back here
        // after start-up.
        g_calls.clear();
        g_drawNothing = false;
        g_renderLine = 0;
        g_listTarget = SURF_BACK;
        source_ = NewEffect(FX_TYPE_SOURCE);  // Source 1, hands slot 0's texture on
    }
    int source_ = -1;
};

TEST_F(EffectListTest, SourceHandsItsTextureOnOrDrawsIntoTheTarget) {
    List({source_});
    ASSERT_TRUE(EffectListRender(g_slotTextures[0], SURF_BACK));
    EXPECT_EQ(g_lastOutput, g_slotTextures[0]);

    SetParamValue(source_, 1, 1.0f);  // Render0/1
    // With parameter 1 at 1 the source draws, so both the last output and the device's current
    // target must be the back buffer.
    ASSERT_TRUE(EffectListRender(g_slotTextures[0], SURF_BACK));
    EXPECT_EQ(g_lastOutput, SURF_BACK);
    EXPECT_EQ(g_targetId, SURF_BACK);

    // On LINE 2 source 1 is slot 6.
    SetParamValue(source_, 1, 0.0f);
    g_renderLine = 1;
    ASSERT_TRUE(EffectListRender(g_slotTextures[6], SURF_BACK));
    EXPECT_EQ(g_lastOutput, g_slotTextures[6]);
}

TEST_F(EffectListTest, CpuEffectsAlternateThePlainPairWithoutCopies) {
    const int a = NewEffect(kInvert), b = NewEffect(kInvert);
    List({source_, a, b});
    // Taken before rendering, because each effect flips the index. With t = 0 the first effect
    // writes g_pairB[0], the second reads it and writes g_pairB[1], and two flips bring the index
    // back to 0.
    const int t = g_pingPong;
    ASSERT_TRUE(EffectListRender(g_slotTextures[0], SURF_BACK));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].input, g_slotTextures[0]);  // a plain texture: read as it is
    EXPECT_EQ(g_calls[0].output, g_pairB[t]);
    EXPECT_EQ(g_calls[1].input, g_pairB[t]);
    EXPECT_EQ(g_calls[1].output, g_pairB[1 - t]);
    EXPECT_EQ(g_lastOutput, g_pairB[1 - t]);
    EXPECT_EQ(g_pingPong, t);
}

TEST_F(EffectListTest, CpuEffectAfterADeviceEffectGetsOneCopyThroughTheMirror) {
    const int blur = NewEffect(kBlur), inv = NewEffect(kInvert);
    List({source_, blur, inv});
    // 1 sends the copy through the mirror target and 0 copies directly; the CPU effect must see
    // the same plain texture either way.
    for (float offsc : {1.0f, 0.0f}) {
        g_calls.clear();
        g_offsc = offsc;
        const int t = g_pingPong;
        ASSERT_TRUE(EffectListRender(g_slotTextures[0], SURF_BACK));
        ASSERT_EQ(g_calls.size(), 2u);
        EXPECT_EQ(g_calls[0].input, g_slotTextures[0]);
        EXPECT_EQ(g_calls[0].output, g_pairA[t]);
        // The CPU effect reads the other plain texture, never the render target itself.
        EXPECT_EQ(g_calls[1].input, g_pairB[t]) << "offsc " << offsc;
        EXPECT_EQ(g_calls[1].output, g_pairB[1 - t]);
        // The effect drew into g_pairA[t] in both rounds, as its log entry shows. With the mirror
        // in use its output field is moved on to the mirror afterwards.
        EXPECT_EQ(g_effects[blur].output, offsc == 1.0f ? g_mirrorTarget : g_pairA[t]);
    }
}

TEST_F(EffectListTest, LastEffectDrawsStraightIntoTheTargetOnlyWhenItsMaskAllows) {
    const int swirl = NewEffect(kSwirl), blur = NewEffect(kBlur);
    List({source_, swirl});
    ASSERT_TRUE(EffectListRender(g_slotTextures[0], SURF_BACK));
    EXPECT_EQ(g_calls.back().output, SURF_BACK);
    EXPECT_EQ(g_lastOutput, SURF_BACK);

    List({source_, blur});
    // Read again because the render above may have moved the index.
    const int t = g_pingPong;
    ASSERT_TRUE(EffectListRender(g_slotTextures[0], SURF_BACK));
    EXPECT_EQ(g_calls.back().output, g_pairA[t]);
    EXPECT_EQ(g_lastOutput, g_pairA[t]);

    // Not last: the pair.
    List({source_, swirl, blur});
    // The checks below index from the start of the log, so the entries of the two earlier lists
    // have to go.
    g_calls.clear();
    const int t2 = g_pingPong;
    ASSERT_TRUE(EffectListRender(g_slotTextures[0], SURF_BACK));
    EXPECT_EQ(g_calls[0].output, g_pairA[t2]);
    EXPECT_EQ(g_calls[1].input, g_pairA[t2]);
}

TEST_F(EffectListTest, EffectBeforeRememberWritesTheLinesRememberTarget) {
    const int blur = NewEffect(kBlur), keep = NewEffect(FX_TYPE_REMEMBER);
    SetParamValue(keep, 0, 1.0f);
    g_renderLine = 1;
    List({source_, blur, keep});
    ASSERT_TRUE(EffectListRender(g_slotTextures[6], SURF_BACK));
    EXPECT_EQ(g_calls[0].output, g_rememberTargets[3]);
    // A slot outside 0..1 (a file or a pipe can put one there) stays in the line's pair.
    SetParamValue(keep, 0, 9.0f);
    ASSERT_TRUE(EffectListRender(g_slotTextures[6], SURF_BACK));
    // Slot 9 is held to 1, giving 3 again; unclamped it would be 2 + 9 = 11. The effect's field is
    // read here because g_calls[0] still belongs to the first render.
    EXPECT_EQ(g_effects[blur].output, g_rememberTargets[3]);
}

TEST_F(EffectListTest, DeviceEffectThatDrewNothingPassesItsInputOn) {
    const int blur = NewEffect(kBlur), inv = NewEffect(kInvert);
    g_drawNothing = true;
    g_offsc = 0.0f;
    List({source_, blur, inv});
    ASSERT_TRUE(EffectListRender(g_slotTextures[0], SURF_BACK));
    // The untouched render target would hold an old picture, so the effect's output becomes its
    // input. That is a plain texture, which the CPU effect then reads without a copy.
    EXPECT_EQ(g_effects[blur].output, g_slotTextures[0]);
    EXPECT_EQ(g_calls[1].input, g_slotTextures[0]);
}

TEST_F(EffectListTest, RefusingEffectStopsTheList) {
    const int a = NewEffect(kInvert), b = NewEffect(kBlur);
    EffectTypeSetRender(kInvert, Refuse);
    List({source_, a, b});
    EXPECT_FALSE(EffectListRender(g_slotTextures[0], SURF_BACK));
    // Refuse logs nothing itself, so an empty log shows that the blur after it was never reached.
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(EffectListTest, BracketAtTheEndOfABackBufferListDrawsIntoTheBackBuffer) {
    EffectTypeSetRender(FX_TYPE_3D_START, RecordCpu);
    EffectTypeSetRender(FX_TYPE_3D_END, RecordDevice);
    const int start = NewEffect(FX_TYPE_3D_START), end = NewEffect(FX_TYPE_3D_END);
    List({source_, start, end});
    ASSERT_TRUE(EffectListRender(g_slotTextures[0], SURF_BACK));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].output, SURF_BACK);  // where the bracket draws
    EXPECT_EQ(g_calls[1].output, SURF_BACK);
    // Its output must be known when START runs, so START is given the back buffer as well,
    // although its own output field ends up as the picture it received.
    EXPECT_EQ(g_bracketEnd, &g_effects[end]);
    EXPECT_EQ(g_inBracket, 0);
    EXPECT_EQ(g_effects[start].output, g_slotTextures[0]);  // the picture passes START
}

// Calls FxBeginPass directly, without a list: the state word overrides the requested target with
// g_listTarget, and clearing it makes the requested target count again. A negative input is
// refused.
TEST_F(EffectListTest, ForcedTargetSendsPassesToTheListTarget) {
    g_listTarget = g_lineOutputs[1];
    g_stateNext.words[sbw::FORCE_TARGET] = 1;
    ASSERT_TRUE(FxBeginPass(g_slotTextures[0], g_pairA[0], 0));
    EXPECT_EQ(g_targetId, g_lineOutputs[1]);
    g_stateNext.words[sbw::FORCE_TARGET] = 0;
    ASSERT_TRUE(FxBeginPass(g_slotTextures[0], g_pairA[0], 0));
    EXPECT_EQ(g_targetId, g_pairA[0]);
    EXPECT_FALSE(FxBeginPass(-1, g_pairA[0], 0));
}

// Flattening: groups expanded between reset points, the MIXLINE's point before every plain
// effect, and bounds that hold for the largest lines.
TEST_F(EffectListTest, FlatteningExpandsGroupsBetweenResetPoints) {
    const int e1 = NewEffect(kBlur), e2 = NewEffect(kBlur), e3 = NewEffect(kBlur);
    const int groupFx = NewEffect(EFFECT_TYPE_GROUP);
    SetParamValue(groupFx, 0, 2.0f);  // the line's second group
    g_groups[1].count = 2;       // LINE 1, group 2
    g_groups[1].items[0] = e2;
    g_groups[1].items[1] = e3;
    g_groups[13].count = 1;      // MIXLINE, group 2
    g_groups[13].items[0] = e3;
    EffectLine& line = g_lines[0];
    line.count = 4;
    line.items[0] = e1;
    line.items[1] = groupFx;
    line.items[2] = ITEM_EMPTY;
    // Negative items are group references stored as the complement of the index: ~1 is -2 and
    // means g_groups[1].
    line.items[3] = ~1;  // a reference to the same group
    ASSERT_TRUE(LineFlatten(0));
    ASSERT_EQ(g_fxListCount, 5);
    const int expect[] = {e1, e2, e3, e2, e3};
    for (int i = 0; i < 5; i++) EXPECT_EQ(g_fxList[i], expect[i]);
    // The list is e1, then two groups of two, so groups begin at 1 and 3 and the last ends at 5.
    // The end of one group and the start of the next share one point, and the empty item adds
    // nothing.
    const int points[] = {1, 3, 5, FX_RESET_END};
    for (int i = 0; i < 4; i++) EXPECT_EQ(g_fxResetPoints[i], points[i]) << i;

    EffectLine& mix = g_lines[LINE_MIX];
    mix.count = 2;
    mix.items[0] = e1;
    mix.items[1] = groupFx;
    ASSERT_TRUE(LineFlatten(LINE_MIX));
    ASSERT_EQ(g_fxListCount, 2);
    EXPECT_EQ(g_fxList[1], e3);  // group 13
    const int mixPoints[] = {0, 1, 2, FX_RESET_END};
    for (int i = 0; i < 4; i++) EXPECT_EQ(g_fxResetPoints[i], mixPoints[i]) << i;
    line.count = mix.count = 0;
}

TEST_F(EffectListTest, LargestLinesFitAndResetPointsStayInTheirTable) {
    EffectGroup& g = g_groups[0];
    g.count = GROUP_ITEMS;
    for (int k = 0; k < GROUP_ITEMS; k++) g.items[k] = NewEffect(kBlur);
    EffectLine& line = g_lines[0];
    line.count = LINE_ITEMS;
    // All 32 items refer to group 0, so the same 32 effects appear 32 times.
    for (int k = 0; k < LINE_ITEMS; k++) line.items[k] = ~0;
    EXPECT_FALSE(LineFlatten(0));  // 33 points asked for: the last is dropped
    // Losing a point does not shorten the list: all 1024 entries are there and can still be
    // rendered.
    EXPECT_EQ(g_fxListCount, LINE_ITEMS * GROUP_ITEMS);
    EXPECT_EQ(g_fxResetPoints[FX_RESET_POINTS], FX_RESET_END);
    // Points fall at 0, 32, 64 and so on. The last one kept is 992, the start of the final group;
    // its end at 1024 is the one dropped, which leaves the slot after the table's points for the
    // end mark.
    EXPECT_EQ(g_fxResetPoints[FX_RESET_POINTS - 1], 31 * 32);
    EXPECT_TRUE(EffectListRender(g_slotTextures[0], SURF_BACK));
    EXPECT_EQ(g_calls.size(), 1024u);

    // A MIXLINE of 32 plain effects and a group reference asks for 34 points.
    EffectLine& mix = g_lines[LINE_MIX];
    mix.count = LINE_ITEMS;
    for (int k = 0; k < LINE_ITEMS - 1; k++) mix.items[k] = g.items[k];
    mix.items[LINE_ITEMS - 1] = ~12;
    g_groups[12] = g;
    EXPECT_FALSE(LineFlatten(LINE_MIX));
    // 31 single effects plus one group of 32 give 63 entries.
    EXPECT_EQ(g_fxListCount, 31 + 32);
    EXPECT_EQ(g_fxResetPoints[FX_RESET_POINTS], FX_RESET_END);
    // Group 12 is a copy of g, so its count has to be cleared separately.
    line.count = mix.count = g_groups[12].count = g.count = 0;
}

}  // namespace
