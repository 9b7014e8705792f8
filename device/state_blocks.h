// Render-state blocks: the 35 words of diffuse colour, render states and texture-stage
// states that effects change. Applying a block sends only the states that differ from
// g_stateCurrent, the mirror of what the device has. Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr int STATE_BLOCK_WORDS = 35;
struct RenderStateBlock {
    uint32_t words[STATE_BLOCK_WORDS];
};

extern RenderStateBlock g_stateDefault;  // refilled each frame
extern RenderStateBlock g_stateNext;     // the frame's next state, edited by effects
extern RenderStateBlock g_stateCurrent;  // what the device has (StateBlockDefaults / StateBlockApply only)
extern RenderStateBlock g_stateAux1;     // copies of the defaults made by StateBlockDefaults
extern RenderStateBlock g_stateAux2;
extern RenderStateBlock g_stateQuad;     // scratch block of the drawing routines

// The grid overhang of the curve and patch tessellation: 0 while blending is on, else the
// kept value (first 3.5).
extern float g_gridOverhang;
extern float g_gridOverhangKept;

BOOL StateBlockDefaults();
BOOL StateBlockApply(const RenderStateBlock* block);
