// The slider step: a bipolar jog fader held away from its centre moves another fader
// continuously, faster the further it is held. Render thread only.
#pragma once

#include "runtime/types.h"

// Each frame the master panel's wheel (g_linePanels.jogValue) drives its crossfader.
// Reaching an end of the crossfader sets its end flag g_activeLine (engine/script.h).

constexpr int EVENT_JOG_STEP = 0x10000001;

// One frame of the jog on fader `fader`; the jog value is consumed (set to 0).
void SliderApplyDelta(float* jog, int fader);
