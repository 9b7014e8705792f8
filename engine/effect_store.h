// The effect instance store: placed effects in a fixed table addressed by index, with a
// stack of free indices. Entries 0..671 are live effects, 672 the clipboard effect and 673
// the edit template (both made by the effect manager outside the counted range).
#pragma once

#include <cstdint>

#include "engine/param.h"
#include "runtime/types.h"

constexpr int EFFECT_PARAM_MAX = 20;
constexpr int EFFECT_STATE_WORDS = 16;
constexpr int EFFECT_NAME_SIZE = 32;
constexpr int EFFECT_LIVE_MAX = 672;
constexpr int EFFECT_CLIPBOARD = 672;
constexpr int EFFECT_EDIT_TEMPLATE = 673;
constexpr int EFFECT_TABLE_SIZE = 674;
constexpr int EFFECT_TYPE_TEXT = 26;  // "~SZOVEGRENDER": three text buffers in params 0..2
constexpr int TEXT_BUFFER_SIZES[3] = {1024, 1024, 64};

union EffectStateWord {
    float f;
    uint32_t u;
};

// An effect's versions: the head, the panel positions and one value array per version
// (valueCount floats of its type each).
struct VersionBlock {
    FileVersionBlock head;
    float positions[VERSION_MAX][3];
    float* arrays[VERSION_MAX];
};

struct EffectInstance {
    int32_t type;  // -1 when free
    char name[EFFECT_NAME_SIZE];
    int32_t inputs[4];  // SurfaceIds, written by the list renderer before each call
    int32_t output;
    int32_t aux[6];
    ParamRecord* params[EFFECT_PARAM_MAX];  // in the type's registration order
    EffectStateWord state[EFFECT_STATE_WORDS];
    VersionBlock* versions;  // null when it has none
};

extern EffectInstance g_effects[EFFECT_TABLE_SIZE];
extern EffectInstance* g_curEffect;  // the instance being evaluated or rendered
extern int32_t g_effectLiveCount;

// Empties the table without calling render functions (start-up, tests).
void EffectStoreInit();
// Frees every entry (render functions get MODE_SHUTDOWN first, their answer ignored).
void EffectStoreShutdown();

BOOL EffectNew(int type, int* outIndex);
BOOL EffectInit(int type, int index);
void EffectReset(int index);
BOOL EffectFree(int index);
// Called by EffectFree before an effect's records go, so that pointers kept into them
// elsewhere (fader pages) are cleared; filled by the show. May be null.
extern void (*g_effectFreeWatch)(int index);
// Called before an entry's records are freed, so that the panels drop what they bind; null none.
extern void (*g_effectFreeing)(int index);
BOOL EffectDelete(int index);
// The free indices ordered so that the lowest is taken first, as in an emptied store (a
// whole show loads into the same indices however the show before it was freed).
void EffectFreeListSort();
void EffectRefreshParams(int index);
void VersionBlockFree(VersionBlock** block);
// True when index names an entry of the table that holds an effect.
bool EffectIsLive(int index);
