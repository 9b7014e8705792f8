// Effect versions: the blend weights of each mode, snapshots, adding and removing, and the
// selected version clamped to the versions that exist.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/show_hooks.h"
#include "engine/versions.h"
#include "render3d/container.h"
#include "tests/engine/engine_fixture.h"

namespace {

class VersionsTest : public EngineTest {
protected:
    // Sixteen distinct arrays; the weight each one gets from the morph sources.
    float arrays_[VERSION_MAX][4] = {};
    const float* A_[VERSION_MAX];
    FileVersionBlock head_;
    void SetUp() override {
        EngineTest::SetUp();
        for (int v = 0; v < VERSION_MAX; v++) A_[v] = arrays_[v];
        VersionHeadInitEffect(&head_);
    }
    float WeightOf(int v) const {
        float w = 0;
        for (int k = 0; k < g_morphSourceCount; k++)
            if (g_morphSources[k] == A_[v]) w += g_morphWeights[k];
        return w;
    }
    void Weights(int mode, int count, float p0, float p1, bool cubic = false) {
        head_.mode = static_cast<float>(mode);
        head_.interpolate = cubic ? 1.0f : 0.0f;
        head_.count = count;
        head_.selector.current[0] = p0;
        head_.selector.current[1] = p1;
        VersionWeights(&head_, A_);
    }
    void ExpectWeights(std::initializer_list<float> w) {
        int v = 0;
        for (float e : w) {
            EXPECT_NEAR(WeightOf(v), e, 1e-5) << "version " << v;
            v++;
        }
        float total = 0;
        for (int k = 0; k < g_morphSourceCount; k++) total += g_morphWeights[k];
        float expected = 0;
        for (float e : w) expected += e;
        EXPECT_NEAR(total, expected, 1e-5) << "no weight on other versions";
    }
    // A type with parameters and state words.
    int StatefulType() {
        for (int t = 0; t < g_effectTypeCount; t++)
            if (g_effectTypes[t].stateWords > 0 && g_effectTypes[t].paramCount > 1 && g_effectTypes[t].params[1] &&
                g_effectTypes[t].params[1]->count < 2 && !g_effectTypes[t].params[1]->fileSlots)
                return t;
        return -1;
    }
    int Kaleido() {
        for (int t = 0; t < g_effectTypeCount; t++)
            if (g_effectTypes[t].name && std::strcmp(g_effectTypes[t].name, "KALEIDOSZK\xD3P") == 0) return t;
        return -1;
    }
};

TEST_F(VersionsTest, WeightTable) {
    Weights(1, 4, 0.375f, 0);
    ExpectWeights({0, 0.5f, 0.5f, 0});
    Weights(1, 4, 0.375f, 0, true);
    ExpectWeights({-0.0625f, 0.5625f, 0.5625f, -0.0625f});
    Weights(1, 4, -0.125f, 0);  // below zero the cycle wraps to the last version
    ExpectWeights({0.5f, 0, 0, 0.5f});
    Weights(3, 5, 0, 0.6f);  // radius 0: the centre only
    ExpectWeights({1, 0, 0, 0, 0});
    Weights(3, 5, 1, 0);
    ExpectWeights({0, 1, 0, 0, 0});
    Weights(3, 5, 1, 0.25f);
    ExpectWeights({0, 0.5f, 0.5f, 0, 0});
    // The ring's fourth neighbour at its first place is the ring's last version, not the centre.
    Weights(3, 5, 1, 0.25f, true);
    ExpectWeights({0, 0.5625f, 0.5625f, -0.0625f, -0.0625f});
    Weights(4, 5, 0.3f, 0.2f);
    ExpectWeights({1, 0, 0, 0, 0});
    Weights(3, 1, 1, 0.25f);  // one version: the centre alone
    ExpectWeights({0});
}

TEST_F(VersionsTest, PipeWeightsOfModesSixAndSeven) {
    const int pipe = NewPipe(0, SCOPE_GLOBAL, 4, 1);
    ASSERT_GE(pipe, 0);
    head_.selector.sourcePipe = pipe;
    head_.selector.scale = 1;
    head_.selector.range = -1;
    std::memset(g_pipes[pipe].values, 0, 4 * sizeof(float));
    Weights(7, 4, 0, 0);
    ExpectWeights({1, 0, 0, 0});  // a zero sum shows the first version
    Weights(6, 4, 0, 0);
    ExpectWeights({1, 0, 0, 0});
    const float e[4] = {0.2f, 0.6f, 0, 0};
    std::memcpy(g_pipes[pipe].values, e, sizeof e);
    Weights(7, 4, 0, 0);
    ExpectWeights({0.25f, 0.75f, 0, 0});
    EXPECT_EQ(g_paramElement, 0);  // the caller's element is left as it was
    head_.selector.sourcePipe = -1;
    Weights(7, 4, 0, 0);
    ExpectWeights({1, 0, 0, 0});
}

TEST_F(VersionsTest, AddSnapshotApplyDeleteAndLimits) {
    int e = -1;
    ASSERT_GE(StatefulType(), 0);
    ASSERT_EQ(EffectNew(StatefulType(), &e), TRUE);
    g_editEffect = e;
    EffectInstance& fx = g_effects[e];
    fx.params[1]->base[0] = 0.25f;
    fx.state[0].f = 7;
    ASSERT_EQ(VersionAdd(0), TRUE);
    ASSERT_NE(fx.versions, nullptr);
    EXPECT_EQ(fx.versions->head.count, 2);
    EXPECT_EQ(VersionSelected(fx.versions->head), 1);
    // Version 1 keeps 0.25 and the state word; a change and an apply bring them back.
    fx.params[1]->base[0] = 0.9f;
    fx.state[0].f = 1;
    ASSERT_EQ(VersionApply(e, 1), TRUE);
    EXPECT_FLOAT_EQ(fx.params[1]->base[0], 0.25f);
    EXPECT_FLOAT_EQ(fx.state[0].f, 7);
    // The layout: each parameter's words start where VersionValueOffset says.
    const EffectType* t = EffectTypeGet(fx.type);
    EXPECT_EQ(VersionValueOffset(e, 1), t->valueOffset[1]);
    EXPECT_EQ(VersionValueOffset(e, t->paramCount) + t->stateWords, t->valueCount);
    fx.params[1]->base[0] = 0.5f;
    ASSERT_EQ(VersionSnapshot(e, 0), TRUE);
    EXPECT_FLOAT_EQ(fx.versions->arrays[0][t->valueOffset[1]], 0.5f);
    for (int n = 3; n <= VERSION_MAX; n++) ASSERT_EQ(VersionAdd(0), TRUE) << n;
    EXPECT_EQ(fx.versions->head.count, VERSION_MAX);
    EXPECT_EQ(VersionAdd(0), FALSE);  // the 17th is refused
    EXPECT_EQ(fx.versions->head.count, VERSION_MAX);
    // A selected version from a fader, a script or a file is clamped before it is used.
    for (float selected : {40.0f, -5.0f, NAN, 1e30f}) {
        fx.versions->head.selector.base[3] = selected;
        fx.versions->head.selector.current[3] = selected;
        EXPECT_EQ(VersionUpdate(e), TRUE);
        const int v = VersionSelected(fx.versions->head);
        EXPECT_TRUE(v >= 0 && v < VERSION_MAX) << selected;
    }
    fx.versions->head.selector.base[3] = 3;
    EXPECT_EQ(VersionDelete(0), TRUE);
    EXPECT_EQ(fx.versions->head.count, VERSION_MAX - 1);
    fx.versions->head.mode = 1;
    EXPECT_EQ(VersionDelete(0), TRUE);  // only in mode 0
    EXPECT_EQ(fx.versions->head.count, VERSION_MAX - 1);
    fx.versions->head.mode = 0;
    while (fx.versions && fx.versions->head.count > 2) ASSERT_EQ(VersionDelete(0), TRUE);
    ASSERT_NE(fx.versions, nullptr);
    EXPECT_EQ(VersionDelete(0), TRUE);  // the last but one takes the block with it
    EXPECT_EQ(fx.versions, nullptr);
}

TEST_F(VersionsTest, FailedFirstAddLeavesNoBlock) {
    int e = -1;
    ASSERT_EQ(EffectNew(Kaleido(), &e), TRUE);
    g_editEffect = e;
    EngineAllocFailAfter(2);
    EXPECT_EQ(VersionAdd(0), FALSE);
    EXPECT_EQ(g_effects[e].versions, nullptr);
}

TEST_F(VersionsTest, ModeChangesSetTheSelectorShape) {
    const struct {
        int mode, range, dims;
    } cases[] = {{1, -1, 1}, {2, -1, 2}, {3, -1, 2}, {4, -1, 2}, {5, -1, 3}, {0, 3, 3}};
    head_.count = 4;
    for (const auto& c : cases) {
        head_.mode = static_cast<float>(c.mode);
        VersionHeadModeChanged(&head_);
        EXPECT_EQ(head_.selector.range, c.range) << c.mode;
        EXPECT_EQ(head_.selector.dims, c.dims) << c.mode;
    }
}

}  // namespace
