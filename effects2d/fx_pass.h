// The render-function convention's shared pieces: the instance being rendered, the GPU pass
// set-up and the multi-pass routines that the filter effects are built from. Every routine
// returns FALSE at the first refused device call and leaves an opened scene open. Render
// thread only; the tables hold values for one call, except the two offsets and the filter
// targets, which keep what the last caller left.
#pragma once

#include <cstdint>

#include "runtime/types.h"

struct EffectInstance;

extern EffectInstance* g_fxInstance;  // the instance being rendered
extern float g_targetAspect;          // target height / width of the last FxBeginPass
extern float g_passAspect;            // the quad's v span factor
extern float g_passInvExtent;         // 1 / the source's content aspect (keepScale only)

// Passes that give the same bytes merged into fewer draws, or left out where they change
// nothing (true); false draws every pass as such (tests compare the two).
extern bool g_passMerge;
extern int g_passQuads;  // quads the pass routines have drawn

struct FxUv {
    float u, v;
};
extern int g_pass2Complement;  // bit 0: complement stage 1's first argument, bit 1 its second
extern FxUv g_pass2Offset0, g_pass2Offset1;
extern int g_filterTargets[3];
extern const uint32_t* g_filterOps;  // pairs (stage 0, stage 1 COLOROP) per pass
extern const FxUv* g_filterOffsets;  // one per pass
extern const uint32_t* g_filterColours;  // four per pass
constexpr int CHAIN_TAPS = 5;
extern uint32_t g_chainOps[CHAIN_TAPS][2];
extern FxUv g_chainOffsets[CHAIN_TAPS];
extern uint32_t g_chainColours[CHAIN_TAPS * 4];
extern const uint32_t (*g_chainOpsUsed)[2];
extern const FxUv* g_chainOffsetsUsed;
extern const uint32_t* g_chainColoursUsed;

BOOL FxBeginPass(int src, int dst, int keepScale);
BOOL TexPassMulti(int texA, float weightA, int texB, float weightB, int dst, int useSpan, float vSpan);
BOOL TexPassRepeat(int src, float amount, int dst, int scratch);
BOOL TexPassOffset2(int tex0, int tex1, int dst, uint32_t op0, uint32_t op1, float vSpan0, float vSpan1);
BOOL TexPassFilter(int src, int* resultId, int passCount, uint32_t finalOp, uint32_t specular);
BOOL TexPassChain(int src, int dst, int scratch, int passCount);
