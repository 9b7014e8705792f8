// A started engine: registries, empty stores and lines, an edit template.
#pragma once

#include <gtest/gtest.h>

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/engine_alloc.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "engine/wingui.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        WinGui(MODE_SHUTDOWN);
        ASSERT_EQ(WinGui(MODE_INIT), TRUE);
        g_lineGui = {};
    }
    void TearDown() override {
        EngineAllocFailAfter(0);
        g_lineGui = {};
        WinGui(MODE_SHUTDOWN);
    }
    // The edit template made as a fresh effect of a type, as the effect editor does.
    void MakeTemplate(int type) {
        if (EffectIsLive(EFFECT_EDIT_TEMPLATE)) EffectFree(EFFECT_EDIT_TEMPLATE);
        ASSERT_EQ(EffectInit(type, EFFECT_EDIT_TEMPLATE), TRUE);
        EffectReset(EFFECT_EDIT_TEMPLATE);
    }
    // A pipe of a type in a scope, counted and in the order.
    int NewPipe(int type, uint32_t scope, int count = 1, int dims = 1) {
        g_newPipeScope = scope;
        g_newPipeCount = count;
        g_newPipeDims = dims;
        int index = -1;
        EXPECT_EQ(PipeNew(type, &index), TRUE);
        if (index >= 0) PipeOrderInsert(g_pipeCount - 1, index);
        g_newPipeCount = 1;
        g_newPipeDims = 1;
        return index;
    }
};
