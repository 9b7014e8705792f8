// The effect-list renderer: runs one flattened effect list per call, choosing the texture
// each effect reads and the one it writes (the render-target pair A for device effects, the
// plain-texture pair B for CPU effects, remember targets, the 3D bracket and the list's
// target), and carries the render-state block between effects. Render thread only.
#pragma once

#include <cstdint>

#include "device/state_blocks.h"
#include "runtime/types.h"

struct EffectInstance;

// The flattened list: a line of 32 items, each a group of 32 effects, fits.
constexpr int FX_LIST_MAX = 32 * 32;
constexpr int FX_RESET_POINTS = 32;
constexpr int FX_RESET_END = -1;  // ends the reset points (and any entry after it is ignored)

extern int32_t g_fxList[FX_LIST_MAX];
extern int32_t g_fxListCount;
extern int32_t g_fxResetPoints[FX_RESET_POINTS + 1];  // ascending positions, FX_RESET_END after the last

extern int g_renderLine;   // 0 LINE 1, 1 LINE 2, 2 MIXLINE (set by the caller)
extern int g_listTarget;   // the list's target (set by the caller)
extern int g_lastOutput;   // the most recent output; the list's result when the call ends
extern EffectInstance* g_nextEffect;    // the instance after the current one, null at the end
extern EffectInstance* g_nextInstance;  // the same, for the colour-table effects
extern int g_lutDeferred;  // a colour-table effect left its work to the next effect
extern int g_pingPong;     // the half of each pair in use; kept from call to call
extern int g_inBracket;    // between "~3D START" and "~3D END"
extern EffectInstance* g_bracketEnd;  // the "~3D END" that closes the current bracket
extern RenderStateBlock g_stateCarry;  // the block every effect starts from

// The 3D bracket's targets; SURF_NONE (0x8000) means none.
struct Bracket3dState {
    int target;
    int savedTarget;
};
extern Bracket3dState g_bracket3d;

// Type indices the renderer treats on their own.
constexpr int FX_TYPE_SOURCE = 0;
constexpr int FX_TYPE_LINEARCOLOR = 1;
constexpr int FX_TYPE_REMEMBER = 27;
constexpr int FX_TYPE_RENDER_OPS = 31;
constexpr int FX_TYPE_3D_START = 33;
constexpr int FX_TYPE_3D_END = 43;

// An empty list with no reset points.
void FxListClear();
// Appends an effect; FALSE (nothing added) when the list is full.
BOOL FxListAppend(int32_t effect);
// Adds a reset point at the current length; FALSE (none added) when the table is full. A
// point equal to the last one is not repeated.
BOOL FxListResetPoint();

// src: the texture the first effect reads; dst: the list's target (-3 the back buffer).
BOOL EffectListRender(int src, int dst);

// The render function of "~_SOURCE".
int FxSource(int mode, EffectInstance* instance);
// The remember target an effect before a "_REMEMBER" writes (its "Slot" on this line).
int FxRememberTarget(const EffectInstance* remember);
