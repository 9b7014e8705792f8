// Render-state blocks: the 35 words of diffuse colour, render states and texture-stage
// states that effects change.
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr int STATE_BLOCK_WORDS = 35;
struct RenderStateBlock {
    uint32_t words[STATE_BLOCK_WORDS];
};

extern RenderStateBlock g_stateDefault;  // refilled each frame
extern RenderStateBlock g_stateNext;     // the frame's next state, edited by effects

BOOL StateBlockDefaults();
