// A started module with a "~3D START" and a "~3D END" at their types' defaults, drawing to
// the back buffer: the frame of every 3D effect test.
#pragma once

#include "engine/effect_list.h"
#include "tests/render/render_fixture.h"

class Bracket3dTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Start();
        g_listTarget = SURF_BACK;
        start_ = NewEffect(FX_TYPE_3D_START);
        end_ = NewEffect(FX_TYPE_3D_END);
        EffectReset(start_);
        EffectReset(end_);
    }
    int start_ = -1, end_ = -1;
};
