// Reading an instance's parameters in the render functions: the current vector of the
// parameter at a registration position (zeros for a missing record), a component chosen by
// the "3D params" switch, and the pipe array that drives a parameter. Render thread only.
#pragma once

#include <cmath>

#include "engine/effect_store.h"
#include "engine/param.h"
#include "engine/pipe_store.h"

inline const float* FxParamVec(const EffectInstance* e, int i) {
    static const float zero[6] = {};
    const ParamRecord* p = e ? e->params[i] : nullptr;
    return p ? p->current : zero;
}
inline float FxParam(const EffectInstance* e, int i, int component = 0) { return FxParamVec(e, i)[component]; }

// A value that a pipe may have made NaN or infinite: replaced by fallback.
inline float FxFinite(float v, float fallback = 0.0f) { return std::isfinite(v) ? v : fallback; }

// The live pipe that drives parameter i, or null when it is unlinked.
inline const PipeInstance* FxParamPipe(const EffectInstance* e, int i) {
    const ParamRecord* p = e ? e->params[i] : nullptr;
    if (!p || p->sourcePipe < 0 || p->sourcePipe >= PIPE_TABLE_SIZE) return nullptr;
    const PipeInstance& P = g_pipes[p->sourcePipe];
    return P.type < 0 ? nullptr : &P;
}
