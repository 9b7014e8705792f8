/*
 * Writes one live effect as a length-prefixed record and reads such a record back, into a new
 * effect or into the edit template. The order inside is fixed: type code, owned pipes, scope slot,
 * state words, name, optional versions, parameters. Pipes precede parameters because parameters
 * refer to pipes by the file's numbers, which are mapped to live ones during the read. Both
 * directions work on the shared streams g_showOut and g_showIn, so a change to one side has to be
 * matched in the other. A read that fails part-way is undone by Discard.
 */
#include "show/show_effects.h"

#include <cmath>
#include <cstring>

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/engine_alloc.h"
#include "engine/pipe_store.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/vis.h"
#include "show/show_header.h"
#include "show/show_params.h"
#include "show/show_pipes.h"
#include "show/show_slots.h"

namespace {

constexpr int CODE_COUNT = 64;
// File codes part from type numbers here: type 36 is stored as 44 and type 44 as 45, while code 36
// maps to no type.
constexpr int CODE_TYPE_3D_GORBE = 44, TYPE_3D_GORBE = 36;
constexpr int CODE_TYPE_GROUP = 45, TYPE_GROUP = 44;
constexpr int PARAM_RECORDS_MAX = SLOT_MAP_SIZE;

// For values that were read but cannot be right: records the error and supplies the FALSE to
// return.
BOOL Bad() {
    g_sysError = FILEREAD;
    return FALSE;
}

// Decides on both sides whether a string follows the slot block. Callers make sure that
// params[pos] is not null.
bool HasText(const EffectInstance& e, int pos) { return e.type == EFFECT_TYPE_TEXT && pos < 3 && e.params[pos]->data; }

// Where parameter pos's values lie in each version's value array: (components + 1) floats
// per parameter one after the other, cut at the type's value count.
void VersionSpan(const EffectType* t, const EffectInstance& e, int pos, int32_t* start, int32_t* size) {
    // With dims 0 and 2 the parameters want 1 and 3 floats, so the second starts at 1 with size 3.
    // If valueCount is 3, its size is cut to 2. A missing parameter takes no room.
    int32_t at = 0;
    for (int i = 0; i <= pos; ++i) {
        const int32_t want = e.params[i] ? e.params[i]->dims + 1 : 0;
        int32_t n = t->valueCount - at;
        if (n > want) n = want;
        if (n < 0) n = 0;
        if (i == pos) {
            *start = at;
            *size = n;
        }
        at += n;
    }
}

// For a type named "Text", the name "Text12" raises the counter to at least 13. No digits count as
// 0, and a name without the type's name changes nothing. The digit loop stops once n reaches
// 1000000, so n + 1 fits the counter.
void RaiseInstanceCounter(EffectType* t, const char* name) {
    if (!t->name || !*t->name) return;
    const char* at = std::strstr(name, t->name);
    if (!at) return;
    at += std::strlen(t->name);
    long n = 0;
    while (*at >= '0' && *at <= '9' && n < 1000000) n = n * 10 + (*at++ - '0');
    // Raised only, so that names made later never repeat one already placed.
    if (n + 1 > t->instanceCounter) t->instanceCounter = static_cast<int32_t>(n + 1);
}

// A parameter can hold two pipe references, its own and the one in its version selector. Both are
// still file numbers until mapped here, so this must run exactly once per parameter read.
void Relink(ParamRecord* p) {
    p->sourcePipe = ShowFileMapPipe(p->sourcePipe);
    if (p->fileSlots && p->fileSlots->versionHead) {
        int32_t& head = p->fileSlots->versionHead->selector.sourcePipe;
        head = ShowFileMapPipe(head);
    }
}

BOOL ReadVersions(EffectInstance& e, const EffectType* t) {
    ShowReader& r = g_showIn;
    FileVersionBlock head;
    FileVersionHeadInit(&head);
    if (!ShowFileReadVersionHead(&head)) return FALSE;
    if (head.count < 2) return FALSE;  // an effect keeps versions only while it has two or more
    float positions[VERSION_MAX][3];
    for (auto& row : positions)
        for (float& v : row) {
            if (!r.GetF32(&v)) return FALSE;
            // A value that is not finite becomes 0 rather than failing the load.
            if (!std::isfinite(v)) v = 0;
        }
    int32_t words[VERSION_MAX];
    for (int32_t& w : words)
        if (!r.GetI32(&w)) return FALSE;  // the arrays' places in memory: no meaning here
    auto* block = static_cast<VersionBlock*>(EngineAlloc(sizeof(VersionBlock)));
    if (!block) return FALSE;
    // Zeroed so that arrays not yet allocated are null if a later allocation fails.
    std::memset(block, 0, sizeof *block);
    block->head = head;
    block->head.selector.sourcePipe = ShowFileMapPipe(head.selector.sourcePipe);
    std::memcpy(block->positions, positions, sizeof positions);
    // Attached before the arrays exist, so that a failure below leaves the block reachable from
    // the effect that Discard takes out.
    e.versions = block;
    const size_t bytes = static_cast<size_t>(t->valueCount > 0 ? t->valueCount : 0) * sizeof(float);
    for (int v = 0; v < head.count; ++v) {
        // A type without values still gets one float, so a null array means only that the
        // allocation failed.
        block->arrays[v] = static_cast<float*>(EngineAlloc(bytes ? bytes : sizeof(float)));
        if (!block->arrays[v]) return FALSE;
        std::memset(block->arrays[v], 0, bytes ? bytes : sizeof(float));
    }
    return TRUE;
}

BOOL ReadParams(EffectInstance& e, const EffectType* t, size_t end) {
    ShowReader& r = g_showIn;
    int32_t count;
    if (!r.GetI32(&count)) return FALSE;
    if (count < 0 || count > PARAM_RECORDS_MAX) return Bad();
    for (int i = 0; i < count; ++i) {
        int32_t length, slot;
        if (!r.GetI32(&length)) return FALSE;
        if (length < 0 || static_cast<size_t>(length) > end - r.Pos()) return Bad();
        const size_t recordEnd = r.Pos() + static_cast<size_t>(length);
        if (!r.GetI32(&slot)) return FALSE;
        // Records name a slot, not a position, so their order in the file does not matter. A slot
        // this type lacks gives -1 and the record is passed over by its length.
        const int pos = slot >= 0 && slot < SLOT_MAP_SIZE ? g_effectSlotPos[e.type][slot] : -1;
        if (pos >= 0 && pos < t->paramCount && pos < EFFECT_PARAM_MAX && e.params[pos]) {
            ParamRecord* p = e.params[pos];
            if (!ShowFileReadParam(p, SHOW_PARAM_VALUE)) return FALSE;
            if (p->fileSlots && !ShowFileReadSlotBlock(p->fileSlots)) return FALSE;
            if (HasText(e, pos) && !r.GetString(static_cast<char*>(p->data), TEXT_BUFFER_SIZES[pos])) return FALSE;
            Relink(p);
            if (e.versions) {
                int32_t n, start = 0, size = 0;
                if (!r.GetI32(&n)) return FALSE;
                const size_t versions = static_cast<size_t>(e.versions->head.count);
                // The values of all versions must fit in the rest of the record: 4 values in 3
                // versions need 48 bytes.
                if (n < 0 || static_cast<size_t>(n) * versions * 4 > recordEnd - r.Pos()) return Bad();
                VersionSpan(t, e, pos, &start, &size);
                for (size_t v = 0; v < versions; ++v)
                    for (int32_t k = 0; k < n; ++k) {
                        float value;
                        if (!r.GetF32(&value)) return FALSE;
                        // The file's count n may differ from the size here. Surplus values are
                        // read but dropped, and absent ones keep the 0 set in ReadVersions.
                        if (k < size) e.versions->arrays[v][start + k] = std::isfinite(value) ? value : 0;
                    }
            }
            if (r.Pos() > recordEnd) return Bad();
        }
        // Passes over whatever the record holds beyond the fields known here.
        if (!r.SkipTo(recordEnd)) return FALSE;
    }
    return TRUE;
}

// Everything of the record after its type code.
BOOL ReadBody(int index, size_t end, int32_t* scopeSlot) {
    ShowReader& r = g_showIn;
    EffectInstance& e = g_effects[index];
    EffectType* t = &g_effectTypes[e.type];
    int32_t pipes;
    if (!r.GetI32(&pipes)) return FALSE;
    if (pipes < 0 || pipes > PIPE_LIVE_MAX) return Bad();
    // Emptied first, so that the relinking after the loop covers just this effect's pipes.
    g_pipesRead.count = 0;
    for (int i = 0; i < pipes; ++i)
        if (!ShowFileReadPipe()) return FALSE;
    ShowFileRelinkPipesRead();
    uint16_t code;
    uint8_t extra, hasVersions;
    if (!r.GetI32(scopeSlot) || !r.GetU16(&code) || !r.GetU8(&extra) || !r.GetU8(&hasVersions)) return FALSE;
    // Fewer state words than the type has are accepted, and the remaining ones keep their reset
    // values. More are refused, since they would not fit the type.
    const int wordsMax = t->stateWords < EFFECT_STATE_WORDS ? t->stateWords : EFFECT_STATE_WORDS;
    if (extra > wordsMax || hasVersions > 1) return Bad();
    for (int i = 0; i < extra; ++i) {
        int32_t w;
        if (!r.GetI32(&w)) return FALSE;
        e.state[i].u = static_cast<uint32_t>(w);
    }
    if (!r.GetString(e.name, EFFECT_NAME_SIZE)) return FALSE;
    if (hasVersions) {
        // Versions of the oldest accepted effects are not read: the parameters keep their defaults.
        if (ShowSubVersions.effect >= -3) return r.SkipTo(end);
        if (!ReadVersions(e, t)) return FALSE;
    }
    RaiseInstanceCounter(t, e.name);
    if (!ReadParams(e, t, end)) return FALSE;
    if (r.Pos() != end) return Bad();
    // The stored second text gives way to the host's current title, or to an empty string when
    // there is no host window.
    if (e.type == EFFECT_TYPE_TEXT && e.params[1] && e.params[1]->data)
        VisGetSongTitle(static_cast<char*>(e.params[1]->data), TEXT_BUFFER_SIZES[1]);
    return TRUE;
}

// Takes a half-read effect out again with every pipe it owns.
void Discard(int index) {
    // Every reference to the effect's pipes is cleared before PipeDeleteOwned, because the tests
    // below need the pipes still live to read their scope.
    const uint32_t scope = ScopeEffect(index);
    if (g_readScopeTable)
        for (int i = 0; i < PIPE_TABLE_SIZE; ++i)
            if (PipeIsLive(g_readScopeTable[i]) && g_pipes[g_readScopeTable[i]].scope == scope) g_readScopeTable[i] = -1;
    // Packs the pending list in place, keeping the entries that are dead or belong to another
    // scope.
    int kept = 0;
    for (int i = 0; i < g_scopePending.count; ++i) {
        const int32_t pipe = g_scopePending.index[i];
        if (!PipeIsLive(pipe) || g_pipes[pipe].scope != scope) g_scopePending.index[kept++] = pipe;
    }
    g_scopePending.count = kept;
    for (int32_t& mapped : g_pipeIndexMap)
        if (PipeIsLive(mapped) && g_pipes[mapped].scope == scope) mapped = -1;
    PipeDeleteOwned(scope);
    // The template sits at a fixed index and was set up by EffectInit, while other effects came
    // from EffectNew.
    if (index == EFFECT_EDIT_TEMPLATE) {
        EffectFree(index);
    } else {
        EffectDelete(index);
    }
}

}  // namespace

// Searches the reverse mapping, so the table is kept in one place. Type 44 passes code 44, which
// means type 36, and matches at 45.
int ShowEffectTypeCode(int type) {
    for (int code = 0; code < CODE_COUNT; ++code)
        if (ShowEffectCodeType(code) == type) return code;
    return -1;
}

int ShowEffectCodeType(int code) {
    if ((code >= 0 && code <= 35) || (code >= 37 && code <= 43)) return code;
    if (code == CODE_TYPE_3D_GORBE) return TYPE_3D_GORBE;
    if (code == CODE_TYPE_GROUP) return TYPE_GROUP;
    return -1;
}

BOOL ShowFileWriteEffect(int index, int32_t scopeSlot) {
    if (!EffectIsLive(index)) return FALSE;
    const EffectInstance& e = g_effects[index];
    const EffectType* t = EffectTypeGet(e.type);
    const int code = ShowEffectTypeCode(e.type);
    if (!t || code < 0) return FALSE;
    ShowWriter& w = g_showOut;
    const size_t lengthAt = w.Pos();
    // Placeholder for the length, patched once the whole record is written.
    w.PutI32(0);
    w.PutI32(code);
    const uint32_t scope = ScopeEffect(index);
    if (!ShowFileWritePipesOf(scope)) return FALSE;
    w.PutI32(scopeSlot);
    const int extra = t->stateWords < EFFECT_STATE_WORDS ? (t->stateWords > 0 ? t->stateWords : 0) : EFFECT_STATE_WORDS;
    w.PutU16(static_cast<uint16_t>(code));
    w.PutU8(static_cast<uint8_t>(extra));
    w.PutU8(e.versions ? 1 : 0);
    for (int i = 0; i < extra; ++i) w.PutI32(static_cast<int32_t>(e.state[i].u));
    w.PutString(e.name);
    if (e.versions) {
        ShowFileWriteVersionHead(&e.versions->head);
        for (const auto& row : e.versions->positions)
            for (float v : row) w.PutF32(v);
        // Fills the places of the array words, which ReadVersions reads and ignores.
        for (int i = 0; i < VERSION_MAX; ++i) w.PutI32(0);
    }
    const int params = t->paramCount < EFFECT_PARAM_MAX ? t->paramCount : EFFECT_PARAM_MAX;
    w.PutI32(params);
    // The loop points g_curParam at each parameter in turn, so the caller's value is put back
    // afterwards.
    ParamRecord* const savedParam = g_curParam;
    BOOL ok = TRUE;
    for (int pos = 0; pos < params && ok; ++pos) {
        ParamRecord* p = e.params[pos];
        const size_t paramAt = w.Pos();
        w.PutI32(0);
        w.PutI32(g_effectSlotMap[e.type][pos]);
        // A missing parameter still gets a record with its slot number alone, which keeps the
        // count written above true.
        if (!p) {
            w.PatchLength(paramAt);
            continue;
        }
        ok = ShowFileWriteParam(p, SHOW_PARAM_VALUE);
        g_curParam = p;
        if (ok && p->fileSlots) ok = ShowFileWriteSlotBlock(p->fileSlots);
        if (ok && HasText(e, pos)) w.PutString(static_cast<const char*>(p->data));
        if (ok && e.versions) {
            int32_t start = 0, size = 0;
            VersionSpan(t, e, pos, &start, &size);
            w.PutI32(size);
            for (int v = 0; v < e.versions->head.count && v < VERSION_MAX; ++v)
                for (int32_t k = 0; k < size; ++k)
                    w.PutF32(e.versions->arrays[v] ? e.versions->arrays[v][start + k] : 0.0f);
        }
        w.PatchLength(paramAt);
    }
    g_curParam = savedParam;
    w.PatchLength(lengthAt);
    return ok;
}

BOOL ShowFileReadEffect(BOOL intoTemplate, int* outIndex, int32_t* outScopeSlot) {
    ShowReader& r = g_showIn;
    int32_t length, code;
    if (!r.GetI32(&length)) return FALSE;
    if (length < 0 || static_cast<size_t>(length) > r.Left()) return Bad();
    const size_t end = r.Pos() + static_cast<size_t>(length);
    if (!r.GetI32(&code)) return FALSE;
    const int type = ShowEffectCodeType(code);
    // An unknown type is no error: its record is skipped by length and SHOW_SKIPPED tells the
    // caller that reading can go on behind it.
    if (type < 0 || !EffectTypeGet(type)) return r.SkipTo(end) ? SHOW_SKIPPED : FALSE;
    int index = EFFECT_EDIT_TEMPLATE;
    if (intoTemplate) {
        if (EffectIsLive(index)) {
            // The old template's pipes go first, while its scope still has an owner.
            PipeDeleteOwned(ScopeEffect(index));
            EffectFree(index);
        }
        if (EffectInit(type, index) != TRUE) return FALSE;
    } else if (EffectNew(type, &index) != TRUE) {
        return FALSE;
    }
    EffectReset(index);
    const uint32_t savedScope = g_newPipeScope;
    // Pipes created during the read belong to this effect, which is how Discard finds them. The
    // former scope returns before the result is looked at, so a failure restores it too.
    g_newPipeScope = ScopeEffect(index);
    int32_t scopeSlot = -1;
    const BOOL ok = ReadBody(index, end, &scopeSlot);
    g_newPipeScope = savedScope;
    if (ok != TRUE) {
        Discard(index);
        return FALSE;
    }
    // The outputs are set on success only; after FALSE or SHOW_SKIPPED they hold what the caller
    // put there.
    if (outIndex) *outIndex = index;
    if (outScopeSlot) *outScopeSlot = scopeSlot;
    return TRUE;
}
