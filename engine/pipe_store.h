// The pipe instance store, its free-index stack, the evaluation order and the 32 scope lists
// through which parameter references reach a pipe. Index 255 is the clipboard pipe: it is
// evaluated last every frame, never listed, and outside the counted range.
#pragma once

#include <cstdint>

#include "engine/param.h"
#include "runtime/types.h"

constexpr int PIPE_TABLE_SIZE = 256;
constexpr int PIPE_LIVE_MAX = 255;
constexpr int PIPE_CLIPBOARD = 255;
constexpr int PIPE_PARAM_MAX = 12;
constexpr int PIPE_OUTPUT_MAX = 4;
constexpr int PIPE_NAME_SIZE = 16;
constexpr int PIPE_SCOPE_LISTS = 32;
constexpr int PIPE_TYPE_ACTION = 28;  // "~ACTION": recordings in params[8..11]
constexpr int PIPE_TYPE_STEP = 31;

// Owner scope words.
constexpr uint32_t SCOPE_GLOBAL = 0x10000000u;
inline uint32_t ScopeLine(int line) { return static_cast<uint32_t>(line + 1) << 24; }
inline uint32_t ScopeGroup(int group) { return static_cast<uint32_t>(group + 1) << 16; }
inline uint32_t ScopeEffect(int effect) { return static_cast<uint32_t>(effect + 1); }

struct PipeInstance {
    int32_t type;  // -1 when free
    char name[PIPE_NAME_SIZE];
    int32_t dims;   // 1..6
    int32_t count;  // elements
    float* values;  // count x dims floats when count > 1
    float out[3];
    float out2[3];  // a 6-component pipe's output is out followed by out2
    ParamRecord* params[PIPE_PARAM_MAX];
    ParamRecord* outputs[PIPE_OUTPUT_MAX];
    uint32_t scope;
    float activity;
    int32_t lineFactor;  // line 0..2 whose time factor scales its step, -1 none
};

extern PipeInstance g_pipes[PIPE_TABLE_SIZE];
extern int32_t g_pipeCount;                 // live pipes = length of the evaluation order
extern int32_t g_pipeOrder[PIPE_TABLE_SIZE];  // evaluation order, entries 0..count-1 live
extern int32_t g_pipeOrderPos;              // the selected pipe, also the insertion point
extern int32_t g_pipeScopeLists[PIPE_SCOPE_LISTS][PIPE_TABLE_SIZE];  // -1 free

// What the next pipe takes.
extern uint32_t g_newPipeScope;
extern int32_t g_newPipeLine;
extern char g_newPipeName[PIPE_NAME_SIZE];
extern int32_t g_newPipeCount;
extern int32_t g_newPipeDims;

void PipeStoreInit();      // everything free, scope lists -1
void PipeStoreShutdown();  // frees every pipe including the clipboard pipe

BOOL PipeNew(int type, int* outIndex);
// The free indices ordered so that the lowest is taken first (see EffectFreeListSort).
void PipeFreeListSort();
BOOL PipeInit(int type, int index, int count, int dims);
void PipeReset(int index);
void PipeFree(int index);
// Called by PipeFree before a pipe's records go, so that pointers kept into them elsewhere
// (the crossfader's mirror, fader pages) are cleared; filled by the show. May be null.
extern void (*g_pipeFreeWatch)(int index);
// Called before a pipe's records are freed, so that the panels drop what they bind; null none.
extern void (*g_pipeFreeing)(int index);
BOOL PipeRelease(int index);
BOOL PipeDeleteOwned(uint32_t scope);
BOOL PipeDeleteAll();
// Puts a pipe that PipeNew counted into the order at position pos (0..count-1).
void PipeOrderInsert(int pos, int index);
// Enters a pipe in the first free entry of a scope list; its position or -1.
int PipeScopeListAdd(int row, int index);
// A copy of pipe src owned by scope (its own records and arrays; links kept as they are).
BOOL PipeCopyInstance(int src, uint32_t scope, int lineFactor, int* outIndex);
bool PipeIsLive(int index);
