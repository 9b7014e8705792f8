// The effect instance store.
#include "engine/effect_store.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/effect_types.h"
#include "engine/pipe_store.h"
#include "engine/engine_alloc.h"
#include "runtime/files.h"

// Static storage starts zeroed and type 0 is a real type, so until EffectStoreInit has run every
// entry reads as live.
EffectInstance g_effects[EFFECT_TABLE_SIZE];
EffectInstance* g_curEffect = nullptr;
int32_t g_effectLiveCount = 0;

namespace {

// Freed indices below EFFECT_LIVE_MAX; the next one to reuse sits at g_effectFreeTop - 1. While
// the stack is empty the counted effects fill 0 to g_effectLiveCount - 1 without gaps, so the
// count doubles as the next new index.
int32_t g_effectFree[EFFECT_LIVE_MAX];
int32_t g_effectFreeTop = 0;

const char* const TEXT_DEFAULTS[3] = {"Zentrova", "Zentrova", "ZentrovaScroll"};

// Releases nothing: whatever the entry points to must be freed before, or it leaks. The type
// becomes -1 because 0 would mean a live effect.
void EntryClear(EffectInstance& e) {
    memset(&e, 0, sizeof e);
    e.type = -1;
}

}  // namespace

bool EffectIsLive(int index) { return index >= 0 && index < EFFECT_TABLE_SIZE && g_effects[index].type >= 0; }

void EffectStoreInit() {
    for (EffectInstance& e : g_effects) EntryClear(e);
    g_effectLiveCount = 0;
    g_effectFreeTop = 0;
    g_curEffect = nullptr;
}

void EffectStoreShutdown() {
    for (int i = 0; i < EFFECT_TABLE_SIZE; i++) {
        if (g_effects[i].type < 0) continue;
        const EffectType* t = EffectTypeGet(g_effects[i].type);
        if (t && t->renderFn) t->renderFn(MODE_SHUTDOWN, &g_effects[i]);
        EffectFree(i);
    }
    // EffectFree changes neither the live count nor the free stack, so both are reset here
    // together with the table.
    EffectStoreInit();
}

void VersionBlockFree(VersionBlock** block) {
    if (!*block) return;
    for (float*& a : (*block)->arrays) MemFree(&a);
    MemFree(block);
}

// Fills an empty entry without touching the live count or the free stack, which is why it also
// suits the clipboard and edit template at 672 and 673.
BOOL EffectInit(int type, int index) {
    const EffectType* t = EffectTypeGet(type);
    if (!t || index < 0 || index >= EFFECT_TABLE_SIZE || g_effects[index].type >= 0) return FALSE;
    EffectInstance& e = g_effects[index];
    EntryClear(e);
    e.type = type;
    bool ok = true;
    for (int i = 0; i < t->paramCount && ok; i++) {
        auto* p = static_cast<ParamRecord*>(EngineAlloc(sizeof(ParamRecord)));
        if (!p) {
            ok = false;
            break;
        }
        memset(p, 0, sizeof *p);
        p->sourcePipe = -1;
        e.params[i] = p;
        if (t->params[i]->fileSlots) {
            p->fileSlots = FileSlotBlockAlloc();
            ok = p->fileSlots != nullptr;
        }
    }
    if (ok && type == EFFECT_TYPE_TEXT) {
        for (int i = 0; i < 3 && ok; i++) {
            if (!e.params[i]) {
                ok = false;
                break;
            }
            e.params[i]->data = EngineAlloc(TEXT_BUFFER_SIZES[i]);
            ok = e.params[i]->data != nullptr;
            if (ok) memset(e.params[i]->data, 0, TEXT_BUFFER_SIZES[i]);
        }
    }
    // Used surface slots start at -1 and unused ones at 0: a type with one input gets -1, 0, 0, 0.
    for (uint32_t i = 0; i < 4; i++) e.inputs[i] = i < t->inputCount ? -1 : 0;
    e.output = t->outputCount ? -1 : 0;
    for (uint32_t i = 0; i < 6; i++) e.aux[i] = i < t->auxCount ? -1 : 0;
    if (!ok) {
        EffectFree(index);  // everything allocated so far
        return FALSE;
    }
    return TRUE;
}

void EffectReset(int index) {
    if (!EffectIsLive(index)) return;
    EffectInstance& e = g_effects[index];
    const EffectType* t = EffectTypeGet(e.type);
    if (!t) return;
    StrCopy(e.name, t->name, EFFECT_NAME_SIZE);
    VersionBlockFree(&e.versions);
    memset(e.state, 0, sizeof e.state);
    for (int i = 0; i < t->paramCount; i++) {
        ParamRecord* p = e.params[i];
        const ParamRecord* tp = t->params[i];
        if (!p || !tp) continue;
        ParamCopyValues(p, tp);
        if (tp->fileSlots && p->fileSlots) {
            FileSlotBlockClearFiles(p->fileSlots);
            // The struct copy below overwrites the pointer to this effect's own version head.
            // Without saving and restoring it, the effect would share the type's head and lose its
            // own.
            FileVersionBlock* head = p->fileSlots->versionHead;
            *p->fileSlots = *tp->fileSlots;
            p->fileSlots->versionHead = head;
            // The copy also brought over the type's files entries, which this effect must not keep
            // as its own.
            memset(p->fileSlots->files, 0, sizeof p->fileSlots->files);
            if (head && tp->fileSlots->versionHead) *head = *tp->fileSlots->versionHead;
        }
    }
    if (e.type == EFFECT_TYPE_TEXT)
        for (int i = 0; i < 3; i++)
            if (e.params[i] && e.params[i]->data)
                StrCopy(static_cast<char*>(e.params[i]->data), TEXT_DEFAULTS[i], TEXT_BUFFER_SIZES[i]);
}

void (*g_effectFreeWatch)(int index) = nullptr;
void (*g_effectFreeing)(int index) = nullptr;

// For a counted effect use EffectDelete, which also updates the count and the stack. Both hooks
// run while the records still exist.
BOOL EffectFree(int index) {
    if (index < 0 || index >= EFFECT_TABLE_SIZE) return TRUE;
    if (g_effectFreeing) g_effectFreeing(index);
    EffectInstance& e = g_effects[index];
    if (g_effectFreeWatch && e.type >= 0) g_effectFreeWatch(index);
    VersionBlockFree(&e.versions);
    for (ParamRecord*& p : e.params) ParamRecordFree(&p);
    if (g_curEffect == &e) g_curEffect = nullptr;
    EntryClear(e);
    return TRUE;
}

BOOL EffectNew(int type, int* outIndex) {
    if (g_effectLiveCount >= EFFECT_LIVE_MAX || !EffectTypeGet(type)) return FALSE;
    const bool fromStack = g_effectFreeTop > 0;
    // With 0 to 4 made and then 1 and 3 deleted, the count is 3 and the stack yields 3, then 1;
    // the count is then 5, and so is the next index.
    int index = fromStack ? g_effectFree[g_effectFreeTop - 1] : g_effectLiveCount;
    if (index < 0 || index >= EFFECT_LIVE_MAX || g_effects[index].type >= 0) return FALSE;
    if (EffectInit(type, index) != TRUE) return FALSE;  // the index stays free where it was
    if (fromStack) g_effectFreeTop--;
    g_effectLiveCount++;
    if (outIndex) *outIndex = index;
    return TRUE;
}

void EffectFreeListSort() {
    // Descending order leaves the lowest on top: 2, 5, 0 becomes 5, 2, 0, and EffectNew takes 0.
    std::sort(g_effectFree, g_effectFree + g_effectFreeTop, std::greater<int32_t>());
}

// A refusal by the render function or the pipe store returns before anything is freed here, so the
// effect stays live and its index stays off the stack.
BOOL EffectDelete(int index) {
    if (!EffectIsLive(index)) return FALSE;
    EffectInstance& e = g_effects[index];
    const EffectType* t = EffectTypeGet(e.type);
    if (t && t->renderFn && t->renderFn(MODE_SHUTDOWN, &e) != TRUE) return FALSE;
    if (PipeDeleteOwned(ScopeEffect(index)) != TRUE) return FALSE;
    if (index < EFFECT_LIVE_MAX) {
        g_effectFree[g_effectFreeTop++] = index;
        g_effectLiveCount--;
    }
    return EffectFree(index);
}

void EffectRefreshParams(int index) {
    if (!EffectIsLive(index)) return;
    EffectInstance& e = g_effects[index];
    g_paramElement = 0;
    g_curEffect = &e;
    for (ParamRecord* p : e.params) {
        if (!p) continue;
        g_curParam = p;
        ParamUpdate(p);
    }
}
