// The pipe instance store, the evaluation order and the scope lists.
#include "engine/pipe_store.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/pipe_types.h"
#include "engine/engine_alloc.h"
#include "runtime/files.h"

// Static storage starts as zeros and type 0 counts as live, so PipeStoreInit has to run before
// PipeIsLive or PipeNew can recognise a free entry.
PipeInstance g_pipes[PIPE_TABLE_SIZE];
int32_t g_pipeCount = 0;
int32_t g_pipeOrder[PIPE_TABLE_SIZE];
int32_t g_pipeOrderPos = 0;
int32_t g_pipeScopeLists[PIPE_SCOPE_LISTS][PIPE_TABLE_SIZE];

uint32_t g_newPipeScope = SCOPE_GLOBAL;
int32_t g_newPipeLine = -1;
char g_newPipeName[PIPE_NAME_SIZE] = "";
int32_t g_newPipeCount = 1;
int32_t g_newPipeDims = 1;

namespace {

// Stack of released indices, reused from the top. Its height plus g_pipeCount is the number of
// indices handed out since the last reset, so when the stack is empty the next fresh index is
// g_pipeCount itself.
int32_t g_pipeFree[PIPE_TABLE_SIZE];
int32_t g_pipeFreeTop = 0;

// Drops the pointers without freeing them, so whatever the entry owned must be released first. The
// -1 values are set separately because 0 is a real type index and a real line.
void EntryClear(PipeInstance& p) {
    memset(&p, 0, sizeof p);
    p.type = -1;
    p.lineFactor = -1;
}

// The record count of a pipe's parameter list (a "~ACTION" pipe keeps recordings behind it).
int OwnParams(const PipeInstance& p) {
    // Needs the type registry still filled. Once the type is gone this yields 0, and PipeFree
    // would then treat the parameter records as plain recordings, so pipes must be freed before
    // PipeTypesRelease runs.
    const PipeType* t = PipeTypeGet(p.type);
    int n = t ? t->paramCount : 0;
    return n > PIPE_PARAM_MAX ? PIPE_PARAM_MAX : n;
}

float* ZeroFloats(size_t n) {
    auto* f = static_cast<float*>(EngineAlloc(sizeof(float) * n));
    if (f) memset(f, 0, sizeof(float) * n);
    return f;
}

// A record copied from a template or another pipe, with its own file-slot block.
ParamRecord* RecordCopy(const ParamRecord* src) {
    auto* p = static_cast<ParamRecord*>(EngineAlloc(sizeof(ParamRecord)));
    if (!p) return nullptr;
    *p = *src;
    // The struct assignment copied the source's pointers too. They are cleared before anything can
    // fail, so that two records never own the same block.
    p->data = nullptr;
    p->fileSlots = nullptr;
    if (src->fileSlots) {
        p->fileSlots = FileSlotBlockAlloc();
        if (!p->fileSlots) {
            MemFree(&p);
            return nullptr;
        }
        // The new block's own version block is remembered here because the assignment below
        // overwrites the pointer. Only its contents are then taken from the source.
        FileVersionBlock* head = p->fileSlots->versionHead;
        *p->fileSlots = *src->fileSlots;
        // The file entries stay with the source; the copy starts with none.
        memset(p->fileSlots->files, 0, sizeof p->fileSlots->files);
        p->fileSlots->versionHead = head;
        if (src->fileSlots->versionHead) *head = *src->fileSlots->versionHead;
    }
    return p;
}

// No pipes counted, an empty order and empty scope lists.
void OrderAndScopesReset() {
    g_pipeCount = 0;
    // Emptied together with the count: with both at 0 the next PipeNew takes index 0, so the
    // entries below PIPE_LIVE_MAX must already be free.
    g_pipeFreeTop = 0;
    g_pipeOrderPos = 0;
    memset(g_pipeOrder, 0, sizeof g_pipeOrder);
    for (auto& list : g_pipeScopeLists)
        for (int32_t& e : list) e = -1;
}

// Leaves holes instead of closing the gap, because a parameter reference names a pipe by its
// position in the row and the other positions must not move.
void ScopeListsForget(int index) {
    for (auto& list : g_pipeScopeLists)
        for (int32_t& e : list)
            if (e == index) e = -1;
}

}  // namespace

bool PipeIsLive(int index) { return index >= 0 && index < PIPE_TABLE_SIZE && g_pipes[index].type >= 0; }

// Clears without freeing, so it is meant for a table with no live pipes; PipeStoreShutdown frees
// them first.
void PipeStoreInit() {
    for (PipeInstance& p : g_pipes) EntryClear(p);
    OrderAndScopesReset();
}

void PipeStoreShutdown() {
    for (int i = 0; i < PIPE_TABLE_SIZE; i++)
        if (g_pipes[i].type >= 0) PipeFree(i);
    PipeStoreInit();
}

// Builds a pipe in a given entry from its type's templates and the g_newPipe settings for scope,
// line and name. It touches neither the count, the free stack nor the order; PipeNew does the
// counting. Bad arguments are refused before an existing pipe in the entry is freed, but a failed
// allocation later leaves the entry free.
BOOL PipeInit(int type, int index, int count, int dims) {
    const PipeType* t = PipeTypeGet(type);
    if (!t || index < 0 || index >= PIPE_TABLE_SIZE || t->paramCount > PIPE_PARAM_MAX) return FALSE;
    if (count < 1 || dims < 1 || dims > PARAM_DIMS_MAX) return FALSE;
    PipeInstance& p = g_pipes[index];
    if (p.type >= 0) PipeFree(index);
    EntryClear(p);
    p.scope = g_newPipeScope;
    p.lineFactor = g_newPipeLine;
    StrCopy(p.name, g_newPipeName, PIPE_NAME_SIZE);
    // Set before the first allocation, so that PipeFree finds the right number of parameter
    // records if a later step fails.
    p.type = type;
    p.count = count;
    p.dims = dims;
    p.activity = 1.0f;
    bool ok = true;
    if (count > 1) ok = (p.values = ZeroFloats(static_cast<size_t>(count) * dims)) != nullptr;
    for (int i = 0; i < t->paramCount && ok; i++) {
        ParamRecord* r = RecordCopy(t->params[i]);
        if (!(ok = r != nullptr)) break;
        p.params[i] = r;
        // Resolved before the flags are chosen, so a parameter that follows the dims of a
        // 6-component pipe is seen as 6-component below.
        if (r->dims == 0) r->dims = dims;
        // In a template, count 1 means one value per element: in a pipe of 8 elements it becomes
        // 8, and any other template count becomes 1.
        r->count = r->count == 1 ? count : 1;
        if (r->flags == PIPE_FLAGS_AUTO) {
            r->flags = 0;
            if (r->range > 0) r->flags = PARAM_CLAMP;
            // Replaces PARAM_CLAMP instead of adding to it: a 6-component parameter with range 2
            // ends up with PARAM_RELATIVE alone.
            if (r->dims == 6) r->flags = PARAM_RELATIVE;
        }
    }
    for (int i = 0; i < t->outputCount && ok; i++) {
        ParamRecord* r = RecordCopy(t->outputs[i]);
        if (!(ok = r != nullptr)) break;
        p.outputs[i] = r;
        if (r->dims == 0) r->dims = dims;
        // Only a per-element output of a multi-element pipe gets an array, count x dims floats;
        // the others keep their value in current, which starts at zero.
        if (r->count == 1 && count > 1) {
            r->count = count;
            ok = (r->data = ZeroFloats(static_cast<size_t>(count) * r->dims)) != nullptr;
        } else {
            r->count = 1;
            memset(r->current, 0, sizeof r->current);
        }
    }
    if (!ok) {
        PipeFree(index);
        return FALSE;
    }
    return TRUE;
}

// Descending, because PipeNew pops from the end: 3, 1, 7 becomes 7, 3, 1 and index 1 is taken
// first.
void PipeFreeListSort() { std::sort(g_pipeFree, g_pipeFree + g_pipeFreeTop, std::greater<int32_t>()); }

// Counts the new pipe but does not enter it in the evaluation order; the caller has to follow up
// with PipeOrderInsert, which relies on the raised count.
BOOL PipeNew(int type, int* outIndex) {
    if (g_pipeCount >= PIPE_LIVE_MAX || !PipeTypeGet(type)) return FALSE;
    const bool fromStack = g_pipeFreeTop > 0;
    int index = fromStack ? g_pipeFree[g_pipeFreeTop - 1] : g_pipeCount;
    if (index < 0 || index >= PIPE_LIVE_MAX || g_pipes[index].type >= 0) return FALSE;
    if (PipeInit(type, index, g_newPipeCount, g_newPipeDims) != TRUE) return FALSE;  // nothing counted
    // Popped only after PipeInit succeeded, so a failed creation leaves the index on the stack for
    // the next try.
    if (fromStack) g_pipeFreeTop--;
    g_pipeCount++;
    if (outIndex) *outIndex = index;
    return TRUE;
}

// Puts the template values back into the existing records, so pointers to those records stay
// valid. Scope and name come from the g_newPipe settings; element values, activity and line factor
// are left alone.
void PipeReset(int index) {
    if (!PipeIsLive(index)) return;
    PipeInstance& p = g_pipes[index];
    const PipeType* t = PipeTypeGet(p.type);
    p.scope = g_newPipeScope;
    StrCopy(p.name, g_newPipeName, PIPE_NAME_SIZE);
    for (int i = 0; i < OwnParams(p); i++)
        if (p.params[i] && t->params[i]) {
            // Values only: dims, count and flags keep what creation chose for this pipe.
            memcpy(p.params[i]->base, t->params[i]->base, sizeof p.params[i]->base);
            memcpy(p.params[i]->current, t->params[i]->current, sizeof p.params[i]->current);
            p.params[i]->scale = t->params[i]->scale;
            p.params[i]->sourcePipe = t->params[i]->sourcePipe;
        }
    for (int i = 0; i < t->outputCount; i++)
        if (p.outputs[i] && t->outputs[i]) {
            memcpy(p.outputs[i]->base, t->outputs[i]->base, sizeof p.outputs[i]->base);
            memcpy(p.outputs[i]->current, t->outputs[i]->current, sizeof p.outputs[i]->current);
            p.outputs[i]->scale = t->outputs[i]->scale;
        }
}

void (*g_pipeFreeWatch)(int index) = nullptr;
void (*g_pipeFreeing)(int index) = nullptr;

// Empties an entry without updating the count, the free stack, the order or the scope lists.
// PipeRelease is the call that also keeps the count, stack and lists in step.
void PipeFree(int index) {
    if (index < 0 || index >= PIPE_TABLE_SIZE) return;
    // Both hooks run while the records still exist. This one is called even for an entry that is
    // already free, the watch only for a live pipe.
    if (g_pipeFreeing) g_pipeFreeing(index);
    PipeInstance& p = g_pipes[index];
    if (g_pipeFreeWatch && p.type >= 0) g_pipeFreeWatch(index);
    MemFree(&p.values);
    // Worked out before EntryClear wipes the type. For a free entry all parameter words are
    // treated as records.
    const int own = p.type >= 0 ? OwnParams(p) : PIPE_PARAM_MAX;
    for (int i = 0; i < own; i++) ParamRecordFree(&p.params[i]);
    // The recordings of a "~ACTION" pipe live in the words behind its parameters.
    for (int i = own; i < PIPE_PARAM_MAX; i++) MemFree(&p.params[i]);
    for (ParamRecord*& o : p.outputs) ParamRecordFree(&o);
    EntryClear(p);
}

// Leaves g_pipeOrder untouched, so the caller must close the gap there, as PipeDeleteOwned does.
BOOL PipeRelease(int index) {
    // The sum is the number of indices handed out: after 5 creations and 2 releases it is 2 + 3 =
    // 5, so 0..4 pass. The clipboard pipe is refused by the PIPE_LIVE_MAX test.
    if (index < 0 || index >= PIPE_LIVE_MAX || index >= g_pipeFreeTop + g_pipeCount) return FALSE;
    if (g_pipes[index].type < 0) return FALSE;  // released twice would put it on the stack twice
    g_pipeFree[g_pipeFreeTop++] = index;
    g_pipeCount--;
    ScopeListsForget(index);
    PipeFree(index);
    return TRUE;
}

// Matches the whole scope word, so deleting a line's pipes does not reach pipes owned by a group
// or an effect.
BOOL PipeDeleteOwned(uint32_t scope) {
    int i = 0;
    while (i < g_pipeCount) {
        int index = g_pipeOrder[i];
        if (!PipeIsLive(index) || g_pipes[index].scope != scope) {
            i++;
            continue;
        }
        int before = g_pipeCount;
        if (PipeRelease(index) != TRUE) return FALSE;
        // Uses the count from before the release. With order 4, 7, 9 and i = 1, removing 7 gives
        // 4, 9, 0; i stays put because 9 has moved into its place.
        for (int j = i; j < before - 1; j++) g_pipeOrder[j] = g_pipeOrder[j + 1];
        g_pipeOrder[before - 1] = 0;
    }
    if (g_pipeOrderPos >= g_pipeCount) g_pipeOrderPos = g_pipeCount > 0 ? g_pipeCount - 1 : 0;
    return TRUE;
}

// Uses PipeFree rather than PipeRelease so that g_pipeCount holds still while it bounds the loop;
// the count and stack are reset at the end. The clipboard pipe survives, as both loops stay below
// PIPE_LIVE_MAX.
BOOL PipeDeleteAll() {
    for (int i = 0; i < g_pipeCount; i++) {
        int index = g_pipeOrder[i];
        if (index >= 0 && index < PIPE_LIVE_MAX && g_pipes[index].type >= 0) PipeFree(index);
    }
    // Anything left outside the order (a pipe counted but never inserted) goes too.
    for (int i = 0; i < PIPE_LIVE_MAX; i++)
        if (g_pipes[i].type >= 0) PipeFree(i);
    OrderAndScopesReset();
    return TRUE;
}

// Shifts the tail up by one, out-of-range positions being clamped. With 4 pipes counted and order
// 5, 2, 8, inserting 9 at position 1 gives 5, 9, 2, 8.
void PipeOrderInsert(int pos, int index) {
    int last = g_pipeCount - 1;  // the new pipe is counted already
    if (last < 0) return;
    if (pos < 0) pos = 0;
    if (pos > last) pos = last;
    for (int j = last; j > pos; j--) g_pipeOrder[j] = g_pipeOrder[j - 1];
    g_pipeOrder[pos] = index;
}

// The returned position is what ParamRefPipe takes as its entry. A pipe already in the row is not
// looked for, so adding it twice lists it twice.
int PipeScopeListAdd(int row, int index) {
    if (row < 0 || row >= PIPE_SCOPE_LISTS) return -1;
    for (int i = 0; i < PIPE_TABLE_SIZE; i++)
        if (g_pipeScopeLists[row][i] == -1) {
            g_pipeScopeLists[row][i] = index;
            return i;
        }
    return -1;
}

// Creates the copy through PipeNew by lending it the g_newPipe settings, then copies the values
// over. The copy goes to the end of the order and is not entered in a scope list.
BOOL PipeCopyInstance(int src, uint32_t scope, int lineFactor, int* outIndex) {
    if (!PipeIsLive(src)) return FALSE;
    const PipeInstance& s = g_pipes[src];
    uint32_t savedScope = g_newPipeScope;
    int32_t savedLine = g_newPipeLine, savedCount = g_newPipeCount, savedDims = g_newPipeDims;
    char savedName[PIPE_NAME_SIZE];
    StrCopy(savedName, g_newPipeName, PIPE_NAME_SIZE);
    g_newPipeScope = scope;
    g_newPipeLine = lineFactor;
    g_newPipeCount = s.count;
    g_newPipeDims = s.dims;
    StrCopy(g_newPipeName, s.name, PIPE_NAME_SIZE);
    int index = -1;
    BOOL ok = PipeNew(s.type, &index);
    // Restored before the result is tested, so a failed copy does not leave the source's settings
    // behind for the next new pipe.
    g_newPipeScope = savedScope;
    g_newPipeLine = savedLine;
    g_newPipeCount = savedCount;
    g_newPipeDims = savedDims;
    StrCopy(g_newPipeName, savedName, PIPE_NAME_SIZE);
    if (ok != TRUE) return FALSE;
    PipeInstance& d = g_pipes[index];
    if (s.values && d.values) memcpy(d.values, s.values, sizeof(float) * static_cast<size_t>(s.count) * s.dims);
    memcpy(d.out, s.out, sizeof d.out);
    memcpy(d.out2, s.out2, sizeof d.out2);
    d.activity = s.activity;
    for (int i = 0; i < OwnParams(s); i++)
        if (d.params[i] && s.params[i]) {
            ParamCopyValues(d.params[i], s.params[i]);
            if (s.params[i]->fileSlots && d.params[i]->fileSlots) {
                // As in RecordCopy, the copy keeps its own version block and no file entries while
                // the remaining settings come from the source.
                FileVersionBlock* head = d.params[i]->fileSlots->versionHead;
                *d.params[i]->fileSlots = *s.params[i]->fileSlots;
                memset(d.params[i]->fileSlots->files, 0, sizeof d.params[i]->fileSlots->files);
                d.params[i]->fileSlots->versionHead = head;
                if (head && s.params[i]->fileSlots->versionHead) *head = *s.params[i]->fileSlots->versionHead;
            }
        }
    for (int i = 0; i < PIPE_OUTPUT_MAX; i++)
        if (d.outputs[i] && s.outputs[i]) {
            // The copy's own array, noted before the record's values are overwritten; the elements
            // are copied into it only when both counts agree.
            void* data = d.outputs[i]->data;
            ParamCopyValues(d.outputs[i], s.outputs[i]);
            if (data && s.outputs[i]->data && d.outputs[i]->count == s.outputs[i]->count)
                memcpy(data, s.outputs[i]->data, sizeof(float) * static_cast<size_t>(s.outputs[i]->count) *
                                                     (s.outputs[i]->dims > 0 ? s.outputs[i]->dims : 1));
        }
    PipeOrderInsert(g_pipeCount - 1, index);
    if (outIndex) *outIndex = index;
    return TRUE;
}
