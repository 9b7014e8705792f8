// The render options in a running list: with "life" 0 they reach the next effect only, with
// 1 every effect after them.
#include <vector>

#include "effects2d/blends.h"
#include "tests/render/render_fixture.h"

namespace {

constexpr int kBlur = 6, kContour = 7;  // device effects, recording here
std::vector<uint32_t> g_seen;           // stage-0 address mode each recorder found

int RecordState(int mode, EffectInstance* e) {
    if (mode != MODE_RUN) return TRUE;
    g_seen.push_back(g_stateNext.words[sbw::S0_ADDRESS]);
    return D3DSetTarget(e->output);
}

// The recorders stand in for two types only while the test runs.
class RenderOpsLifeTest : public RenderTest {
protected:
    void TearDown() override {
        if (saved_[0]) EffectTypeSetRender(kBlur, saved_[0]);
        if (saved_[1]) EffectTypeSetRender(kContour, saved_[1]);
        RenderTest::TearDown();
    }
    EffectRenderFn saved_[2] = {};
};

TEST_F(RenderOpsLifeTest, LifeDecidesHowManyEffectsSeeTheOptions) {
    Start();
    saved_[0] = g_effectTypes[kBlur].renderFn;
    saved_[1] = g_effectTypes[kContour].renderFn;
    EffectTypeSetRender(kBlur, RecordState);
    EffectTypeSetRender(kContour, RecordState);
    const int source = NewEffect(FX_TYPE_SOURCE), ops = NewEffect(EFFECT_TYPE_RENDER_OPS);
    const int first = NewEffect(kBlur), second = NewEffect(kContour);
    SetParamValue(ops, ROPS_ADDRESS, 3);  // BORDER, code 4
    g_renderLine = 0;
    g_listTarget = SURF_BACK;
    for (float life : {0.0f, 1.0f}) {
        SCOPED_TRACE(life);
        SetParamValue(ops, ROPS_LIFE, life);
        g_seen.clear();
        List({source, ops, first, second});
        ASSERT_TRUE(EffectListRender(g_slotTextures[0], SURF_BACK));
        ASSERT_EQ(g_seen.size(), 2u);
        EXPECT_EQ(g_seen[0], 4u);
        EXPECT_EQ(g_seen[1], life ? 4u : g_stateDefault.words[sbw::S0_ADDRESS]);
    }
}

}  // namespace
