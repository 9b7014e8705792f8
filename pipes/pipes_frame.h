// The controller network's frame: one pass over the evaluation order, then the clipboard
// pipe, each pipe evaluated through its type's case with its line's time step.
// Everything runs on the frame thread; the values below are frame-global and only valid
// during a pass (the object slots are read by the mesh renderer later in the same frame).
#pragma once

#include <cstdint>

#include "runtime/types.h"

struct PipeInstance;

constexpr int PIPE_OBJECT_SLOTS = 8;
// What a case returns when it has run a nested pass (a line load): the frame's closing
// steps are skipped.
constexpr int PIPE_EVAL_STOPPED = -314;

// Time factor of each line (LINE 1, LINE 2, MIXLINE), set by the effect manager from the
// time-scale sliders; 1 at load.
extern float g_lineTimeFactor[3];
// The index into the evaluation order of the pipe being evaluated; a nested pass uses the
// same position and leaves it past the end, which ends the outer pass.
extern int32_t g_pipePassPos;
// Tick count (milliseconds) taken at the start of the last pass.
extern uint32_t g_pipeFrameTick;
// Mesh nodes with which "ObjectSpace" pipes meet the mesh renderer; cleared at the start and
// the end of every pass.
extern void* g_pipeObjectSlots[PIPE_OBJECT_SLOTS];

// MODE_RUN: one pass. Any other mode returns TRUE at once.
BOOL PipesFrame(int mode);

// Evaluates one pipe through its type's case (the result is ignored by the callers).
// Leaves g_paramElement at the last element and g_activityFloor at 1.
int PipeEvaluate(PipeInstance* pipe);
// The same, for a caller outside the pass (the mesh renderer): the evaluation context of the
// caller (g_paramElement, g_activityFloor) is kept as it was.
int PipeEvaluateKeepingContext(PipeInstance* pipe);

// Puts the evaluations of the pipe types into the registry where it still holds the
// registration's stand-in (idempotent; PipesFrame calls it, so a registry made again after a
// restart gets them too, and an evaluation set by hand stays).
void PipeCasesInstall();
// The stand-in the registration gives every type.
int PipeEvalNotBuilt(PipeInstance* pipe);
