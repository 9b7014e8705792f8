// A started engine with the pipe cases installed, a fixed frame step and helpers to make
// pipes and set their parameters.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "engine/lines.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "engine/wingui.h"
#include "pipes/pipe_inputs.h"
#include "pipes/pipe_network.h"
#include "pipes/pipes_frame.h"
#include "pipes/sound.h"
#include "runtime/settings.h"

class PipesTest : public ::testing::Test {
protected:
    void SetUp() override {
        WinGui(MODE_SHUTDOWN);
        ASSERT_EQ(WinGui(MODE_INIT), TRUE);
        PipeCasesInstall();
        SoundReset();
        BeatTapsReset();
        memset(g_keyDown, 0, sizeof g_keyDown);
        for (float& f : g_lineTimeFactor) f = 1.0f;
        g_frameDt = g_frameDtRaw = 0.04f;
        g_newPipeScope = SCOPE_GLOBAL;
        g_newPipeLine = -1;
        g_pipeEditor = {0, 1, 0, PIPE_KIND_GLOBAL, 0, nullptr, nullptr};
        g_crossfade = 0.0f;
    }
    void TearDown() override {
        SoundReset();
        WinGui(MODE_SHUTDOWN);
        g_frameDt = g_frameDtRaw = 0.0f;
    }

public:
    // An integrator of 1 a second in "No Limit" mode.
    int Integrator(uint32_t scope, int line) {
        int a = Make(7, 1, 1, scope, line);
        Set(a, 0, 1.0f);
        Set(a, 2, 0.0f);
        return a;
    }
    // A pipe of a type, counted and appended to the order, with the defaults of a new pipe.
    int Make(int type, int dims = 1, int count = 1, uint32_t scope = SCOPE_GLOBAL, int line = -1) {
        g_newPipeScope = scope;
        g_newPipeLine = line;
        g_newPipeDims = dims;
        g_newPipeCount = count;
        int index = -1;
        EXPECT_EQ(PipeNew(type, &index), TRUE);
        if (index >= 0) PipeOrderInsert(g_pipeCount - 1, index);
        g_newPipeScope = SCOPE_GLOBAL;
        g_newPipeLine = -1;
        return index;
    }
    PipeInstance& P(int index) { return g_pipes[index]; }
    ParamRecord& Par(int index, int i) { return *g_pipes[index].params[i]; }
    // Sets every base component of a parameter.
    void Set(int index, int i, float v) {
        for (float& b : Par(index, i).base) b = v;
    }
    void SetVec(int index, int i, std::initializer_list<float> v) {
        int c = 0;
        for (float f : v) Par(index, i).base[c++] = f;
    }
    void Link(int index, int i, int source, float scale = 1.0f) {
        Par(index, i).sourcePipe = source;
        Par(index, i).scale = scale;
        memset(Par(index, i).base, 0, sizeof Par(index, i).base);
    }
    int Eval(int index) { return PipeEvaluate(&g_pipes[index]); }
    // Output value d of element e.
    float Out(int index, int e = 0, int d = 0) {
        const PipeInstance& p = g_pipes[index];
        if (p.count > 1) return p.values[e * p.dims + d];
        return d < 3 ? p.out[d] : p.out2[d - 3];
    }
};
