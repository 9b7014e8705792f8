// Parameter records and their evaluation.
#include "engine/param.h"

#include <cmath>
#include <cstring>

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/pipe_store.h"
#include "engine/engine_alloc.h"
#include "engine/ramps.h"
#include "platform/crt/crt.h"
#include "runtime/files.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

// Computes the current values of parameter records from their base values or from the pipe that
// drives them, and manages the memory the records own. ParamUpdate is the centre: it finds the
// source pipe, reads its floats, applies gain, scale and base, then clamps or wraps the result. A
// record with file slots goes on to its version selector, which is evaluated through ParamUpdate
// again under a changed global context. That context is saved and restored around the nested call.
const char* const FILE_EMPTY_MARK = "--empty--.";

int32_t g_paramElement = 0;
int32_t g_paramOffsetMode = 0;
int32_t g_paramOffset = 0;
float g_activityFloor = 1.0f;
ParamKeyBlendFn g_paramKeyBlend = nullptr;
FileSlotLoadFn g_fileSlotLoad = nullptr;

// Leaves an unlinked selector with range 0..1, first base value 1 and scale 0. Its fileSlots
// pointer is null, which ends the recursion when FileSlotsUpdate passes the selector to
// ParamUpdate.
void FileVersionHeadInit(FileVersionBlock* head) {
    memset(head, 0, sizeof *head);
    ParamRecord& s = head->selector;
    s.sourcePipe = -1;
    s.range = 1;
    s.flags = 1;
    s.dims = 1;
    s.count = 1;
    s.base[0] = 1.0f;
}

void FileSlotBlockInit(FileSlotBlock* block, const char* folder, uint32_t selectorFlag, uint32_t extensionSet,
                       uint32_t selectorRows, int32_t tagRow, uint32_t tagCount) {
    // The head pointer is kept across the memset because the block owns that allocation. It must
    // be valid or null on entry, and loaded files must be freed beforehand, since their records
    // are overwritten here.
    FileVersionBlock* head = block->versionHead;
    memset(block, 0, sizeof *block);
    block->versionHead = head;
    StrCopy(block->folder, folder, FILE_NAME_SIZE);
    for (auto& name : block->fileNames) PathJoin(name, block->folder, FILE_EMPTY_MARK);
    block->selectorFlag = selectorFlag;
    block->extensionSet = extensionSet;
    block->selectorRows = selectorRows;
    block->tagRow = tagRow;
    block->tagCount = tagCount;
    if (head) FileVersionHeadInit(head);
}

void FileSlotBlockClearFiles(FileSlotBlock* block) {
    if (!block) return;
    for (Obj3dRecord& f : block->files) Obj3dFree(&f);
}

FileSlotBlock* FileSlotBlockAlloc() {
    auto* block = static_cast<FileSlotBlock*>(EngineAlloc(sizeof(FileSlotBlock)));
    if (!block) return nullptr;
    memset(block, 0, sizeof *block);
    block->versionHead = static_cast<FileVersionBlock*>(EngineAlloc(sizeof(FileVersionBlock)));
    // The caller gets a block with its head or nothing: when the second allocation fails, the
    // first is given back. The names are still empty strings until FileSlotBlockInit fills them.
    if (!block->versionHead) {
        MemFree(&block);
        return nullptr;
    }
    FileVersionHeadInit(block->versionHead);
    return block;
}

void ParamRecordFree(ParamRecord** record) {
    ParamRecord* p = *record;
    if (!p) return;
    RampCancelInto(p, sizeof *p);  // a ramp on one of its values must not outlive it
    if (p->fileSlots) {
        // The order runs from the inside out, because the files and the head can be reached only
        // through the block.
        FileSlotBlockClearFiles(p->fileSlots);
        MemFree(&p->fileSlots->versionHead);
        MemFree(&p->fileSlots);
    }
    MemFree(&p->data);
    MemFree(record);
}

void ParamCopyValues(ParamRecord* dst, const ParamRecord* src) {
    // The assignment below overwrites every member, so the two owned pointers are set aside first.
    // Otherwise both records would own the same buffers, and freeing both would release them
    // twice.
    void* data = dst->data;
    FileSlotBlock* slots = dst->fileSlots;
    *dst = *src;
    dst->data = data;
    dst->fileSlots = slots;
}

// Fills all six base words, including the second default vector. The current values, data and
// fileSlots are left untouched, so the owned pointers must already be null or valid.
void ParamInit(ParamRecord* p, float value, int32_t range, int32_t dims, int32_t count, uint32_t flags,
               float scale) {
    p->sourcePipe = -1;
    p->range = range;
    p->flags = flags;
    p->dims = dims;
    p->count = count;
    p->scale = scale;
    for (float& b : p->base) b = value;
}

float RandF(float a) { return static_cast<float>(crt::rand()) * a / 32767.0f; }

namespace {

// The n floats that a parameter linked to pipe P reads, into src.
void SourceVector(const PipeInstance& P, int n, float* src) {
    if (n <= 0) return;
    if (P.values && P.count > 1) {
        const int64_t total = static_cast<int64_t>(n) * P.count;
        if (g_paramOffsetMode) {
            // Every float is wrapped into the array: the run may start near its end.
            int64_t start = (static_cast<int64_t>(g_paramOffset) + g_paramElement) % total;
            if (start < 0) start += total;
            // With n = 3, four elements and a start of 11, this reads floats 11, 0 and 1. The
            // start counts single floats here, while the other branch counts whole vectors.
            for (int i = 0; i < n; i++) src[i] = P.values[(start + i) % total];
        } else {
            int e = g_paramElement;
            if (e < 0 || e >= P.count) {
                // An element beyond the source array repeats it: with a count of 4, element 5
                // reads vector 1 and element -1 reads vector 3.
                e %= P.count;
                if (e < 0) e += P.count;
            }
            memcpy(src, P.values + static_cast<size_t>(e) * n, sizeof(float) * n);
        }
        return;
    }
    for (int i = 0; i < n; i++) src[i] = i < 3 ? P.out[i] : P.out2[i - 3];
}

// The pipe that drives p, or null when p is unlinked or names no live pipe.
const PipeInstance* SourcePipe(const ParamRecord* p) {
    if (p->sourcePipe < 0 || p->sourcePipe >= PIPE_TABLE_SIZE) return nullptr;
    const PipeInstance& P = g_pipes[p->sourcePipe];
    return P.type < 0 ? nullptr : &P;
}

int ClampDims(int d) { return d < 0 ? 0 : d > PARAM_DIMS_MAX ? PARAM_DIMS_MAX : d; }

void FileSlotsUpdate(ParamRecord* p) {
    FileSlotBlock* block = p->fileSlots;
    int k = SatTrunc(p->current[0]);
    if (k < 0 || k >= FILE_SLOT_COUNT) return;  // the slot number comes from files and pipes
    const Obj3dRecord& file = block->files[k];
    FileVersionBlock* head = block->versionHead;
    if (!file.root || !head) return;
    uint32_t keys = Obj3dKeyCount(file);
    head->count = static_cast<int32_t>(keys > VERSION_MAX ? VERSION_MAX : keys);  // the blend tables hold 16
    // A single version leaves nothing to blend, so neither the selector nor the blend hook runs.
    if (head->count < 2) return;
    int mode = SatRound(head->mode);
    if (mode != 0) {
        const PipeInstance* P = SourcePipe(p);
        int n = P ? ClampDims(P->dims) : 3;
        // The mode decides how far one array element moves the offset. Mode 6 with five versions
        // gives 4, so element 2 sets g_paramOffset to 8.
        int a = mode == 1 ? 1 : mode <= 3 ? 2 : mode <= 5 ? (n < 3 ? n : 3) : mode == 6 ? head->count - 1 : head->count;
        int32_t savedOffset = g_paramOffset, savedMode = g_paramOffsetMode;
        g_paramOffset = g_paramElement * a;
        g_paramOffsetMode = 1;
        ParamUpdate(&head->selector);
        g_paramOffsetMode = savedMode;
        g_paramOffset = savedOffset;
    }
    // Runs last so that the hook finds the selector already evaluated; in mode 0 the selector
    // keeps its earlier current values.
    if (g_paramKeyBlend) g_paramKeyBlend(p, k);
}

}  // namespace

void ParamUpdate(ParamRecord* p) {
    if (!p) return;
    const int d = ClampDims(p->dims);
    PipeInstance* P = const_cast<PipeInstance*>(SourcePipe(p));
    if (!P) {
        if (p->flags & PARAM_RELATIVE)
            memset(p->current, 0, sizeof p->current);
        else
            memcpy(p->current, p->base, sizeof p->current);
    } else {
        const int n = ClampDims(P->dims);
        float src[PARAM_DIMS_MAX] = {};
        SourceVector(*P, n, src);
        // A link with scale 0 does not raise the pipe's activity, unless pipe and parameter both
        // have six components (6 + 6 = 12).
        if ((p->scale != 0.0f || n + d == 12) && P->activity < g_activityFloor) P->activity = g_activityFloor;
        const int r = p->range;
        float gain = 1.0f, low, high = 1.0f;
        bool wrap = false;
        if (r > 0) {
            gain = static_cast<float>(r);
            low = -0.5f;
            high = static_cast<float>(r) + 0.5f;
            wrap = true;
        } else {
            low = static_cast<float>(r < -1 ? -1 : r);
        }
        // A step pipe's output is used without the range gain. For other pipes, range 4, output
        // 0.5, scale 1 and base 1 give 4 x 0.5 + 1 = 3.
        if (P->type == PIPE_TYPE_STEP) gain = 1.0f;
        const bool relative = p->flags & PARAM_RELATIVE;
        const float scale = relative ? 1.0f : p->scale;
        for (int i = 0; i < d; i++) {
            float base = relative ? 0.0f : p->base[i];
            // Components the pipe does not supply fall back to the base value, or to zero for a
            // relative parameter.
            float v = i < n ? gain * src[i] * scale + base : base;
            if (p->flags & PARAM_CLAMP) {
                if (v < low) v = low;
                if (v > high) v = high;
            }
            if (wrap) {
                int32_t m = SatRound(v);
                if (m < 0 || m > r) {
                    // Discrete values wrap over r + 1 choices: with range 3, 5 becomes 1 and -1
                    // becomes 3.
                    m %= r + 1;
                    if (m < 0) m += r + 1;
                }
                v = static_cast<float>(m);
            }
            p->current[i] = v;
        }
    }
    // Must follow the evaluation, because the slot number is read from current[0].
    if (p->fileSlots) FileSlotsUpdate(p);
}

void ParamAdvancePhase(EffectInstance* instance, int i, int j) {
    if (!instance || i < 0 || j < 0 || i >= EFFECT_PARAM_MAX || j >= EFFECT_PARAM_MAX) return;
    ParamRecord* p = instance->params[i];
    const ParamRecord* s = instance->params[j];
    if (!p || !s) return;
    const float m = p->range == 0 ? 1.0f : 2.0f;
    const float o = p->range == 0 ? 0.0f : 1.0f;
    const int d = ClampDims(p->dims);
    // Wraps the phase into 0..1 for range 0 and into -1..1 otherwise. A base of 0.9 with a step of
    // 0.3 becomes 0.2 in the first case and -0.8 in the second. The speed is the other parameter's
    // current value as last evaluated.
    for (int c = 0; c < d; c++)
        p->base[c] = std::remainder(p->base[c] + g_frameDt * s->current[c] + o - m / 2, m) + m / 2 - o;
    ParamUpdate(p);
}
