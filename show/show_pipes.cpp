/*
 * Stores pipes as records nested by length, so a reader can step over types, slots and trailing
 * bytes it doesn't use. Reading creates a pipe, enters its index in the evaluation order, the
 * index map and the list of pipes read, then fills in its body; a failure there takes the pipe out
 * of those tables again. Callers set g_readScopeTable and the g_newPipe owner fields beforehand.
 * Input links hold saved numbers until the relink pass, which has to follow the last pipe and run
 * once.
 */
#include "show/show_pipes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/effect_types.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "pipes/action.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "show/show_header.h"
#include "show/show_params.h"
#include "show/show_slots.h"

namespace {

constexpr int GLOBAL_SCOPE_ROW = static_cast<int>(SCOPE_GLOBAL >> 24);
constexpr int PIPE_LIST_MAX = PIPE_LIVE_MAX;

BOOL Bad() {
    g_sysError = FILEREAD;
    return FALSE;
}

// Caps the inputs at what a pipe has room for. Writer and reader share this number because it is
// also where output positions begin in the slot map.
int OwnInputs(const PipeType* t) { return t->paramCount > PIPE_PARAM_MAX ? PIPE_PARAM_MAX : t->paramCount; }

// Assembles the word from single bytes, low byte first, so the buffer needs no alignment.
uint32_t LoadU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Takes a pipe read in part out of the store again.
void Discard(int index) {
    // References are removed before PipeRelease, so these tables don't name a freed index that a
    // later pipe may take over.
    for (int i = 0; i < g_pipeCount; ++i)
        if (g_pipeOrder[i] == index) {
            // Closes the gap by moving later entries down, which keeps the evaluation order of the
            // remaining pipes.
            for (int j = i; j < g_pipeCount - 1; ++j) g_pipeOrder[j] = g_pipeOrder[j + 1];
            g_pipeOrder[g_pipeCount - 1] = 0;
            break;
        }
    if (g_readScopeTable)
        for (int i = 0; i < PIPE_TABLE_SIZE; ++i)
            if (g_readScopeTable[i] == index) g_readScopeTable[i] = -1;
    // The last entry fills the hole, and i steps back so that the moved entry is examined too.
    for (int i = 0; i < g_scopePending.count; ++i)
        if (g_scopePending.index[i] == index) g_scopePending.index[i--] = g_scopePending.index[--g_scopePending.count];
    for (int32_t& e : g_pipeIndexMap)
        if (e == index) e = -1;
    // The pipe being read was appended last, so only the tail of the list can hold it.
    if (g_pipesRead.count > 0 && g_pipesRead.index[g_pipesRead.count - 1] == index) g_pipesRead.count--;
    PipeRelease(index);
    if (g_pipeOrderPos >= g_pipeCount) g_pipeOrderPos = g_pipeCount > 0 ? g_pipeCount - 1 : 0;
}

// The instance counter follows the largest number read after the type's name.
void RaiseInstanceCounter(int type, const char* name) {
    PipeType& t = g_pipeTypes[type];
    if (!t.name || !*t.name) return;
    // For type name "~ACTION" and pipe name "~ACTION12", n becomes 12 and the counter at least 13.
    // A name without digits gives n 0 and a counter of at least 1.
    const char* at = std::strstr(name, t.name);
    if (!at) return;
    at += std::strlen(t.name);
    long n = 0;
    while (*at >= '0' && *at <= '9' && n < 1000000) n = n * 10 + (*at++ - '0');
    if (n + 1 >= t.instanceCounter) t.instanceCounter = static_cast<int32_t>(n + 1);
}

void WriteAction(const PipeInstance& p) {
    ShowWriter& w = g_showOut;
    // A negative first word tells ReadAction that the block length follows. A first word of 0 or
    // more is taken as the length itself.
    w.PutI32(-3);
    const size_t lengthAt = w.Pos();
    w.PutI32(0);
    int32_t count = 0;
    // Counted with the same null test as the loop below, so the stored count equals the number of
    // buffers written.
    for (int s = 0; s < SHOW_ACTION_SLOTS; ++s) count += p.params[SHOW_ACTION_FIRST_PARAM + s] != nullptr;
    w.PutI32(count);
    for (int s = 0; s < SHOW_ACTION_SLOTS; ++s) {
        // These params positions hold raw byte buffers, not ParamRecords, so the ordinary input
        // loop must not reach them. The first word of a buffer is its total size, header included.
        const uint8_t* buffer = reinterpret_cast<const uint8_t*>(p.params[SHOW_ACTION_FIRST_PARAM + s]);
        if (!buffer) continue;
        const uint32_t total = LoadU32(buffer);
        w.PutI32(s);
        w.PutI32(static_cast<int32_t>(total));
        w.PutBytes(buffer, total);
    }
    w.PatchLength(lengthAt);
}

// The recordings of a "~ACTION" pipe, each checked so that playback stays inside it.
BOOL ReadAction(PipeInstance& p, size_t end) {
    ShowReader& r = g_showIn;
    int32_t first, length;
    if (!r.GetI32(&first)) return FALSE;
    if (first >= 0) {
        length = first;
    } else if (!r.GetI32(&length)) {
        return FALSE;
    }
    if (length < 0 || static_cast<size_t>(length) > end - r.Pos()) return Bad();
    const size_t blockEnd = r.Pos() + static_cast<size_t>(length);
    // A negative marker other than -3 is an unknown form of block: it is stepped over and the pipe
    // stays without recordings.
    if (first < 0 && first != -3) return r.SkipTo(blockEnd);
    int32_t count;
    if (!r.GetI32(&count)) return FALSE;
    if (count < 0 || count > SHOW_ACTION_SLOTS) return Bad();
    for (int i = 0; i < count; ++i) {
        int32_t slot, bytes;
        if (!r.GetI32(&slot) || !r.GetI32(&bytes)) return FALSE;
        if (slot < 0 || slot >= SHOW_ACTION_SLOTS || bytes < SHOW_ACTION_HEADER ||
            static_cast<size_t>(bytes) > blockEnd - r.Pos())
            return Bad();
        // Rounds up to the next 2048 and always past the stored size: 12 bytes get 2048, and
        // exactly 2048 get 4096.
        const size_t capacity = (static_cast<size_t>(bytes) / 2048 + 1) * 2048;
        uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(capacity));
        if (!buffer) return FALSE;
        std::memset(buffer, 0, capacity);
        r.GetBytes(buffer, static_cast<size_t>(bytes));
        float duration;
        std::memcpy(&duration, buffer + 4, 4);
        const uint32_t cursor = LoadU32(buffer + 8);
        // The size inside the buffer must agree with the size stored before it, and the cursor
        // must lie between the end of the header and the end of the data.
        if (LoadU32(buffer) != static_cast<uint32_t>(bytes) || cursor < SHOW_ACTION_HEADER ||
            cursor > static_cast<uint32_t>(bytes) || !std::isfinite(duration)) {
            // The buffer isn't attached to the pipe yet, so nothing else could free it.
            MemFree(&buffer);
            return Bad();
        }
        ParamRecord*& into = p.params[SHOW_ACTION_FIRST_PARAM + slot];
        MemFree(&into);  // a slot stored twice keeps the later buffer
        into = reinterpret_cast<ParamRecord*>(buffer);
    }
    return r.SkipTo(blockEnd);
}

// Reads the inputs or outputs of a pipe: each stored by slot id and length; ids this type
// no longer knows are stepped over.
BOOL ReadRecords(PipeInstance& p, const PipeType* t, bool outputs, size_t end) {
    ShowReader& r = g_showIn;
    int32_t count;
    if (!r.GetI32(&count)) return FALSE;
    if (count < 0 || count > SLOT_MAP_SIZE) return Bad();
    const int inputs = OwnInputs(t);
    for (int i = 0; i < count; ++i) {
        int32_t length, slot;
        if (!r.GetI32(&length)) return FALSE;
        if (length < 0 || static_cast<size_t>(length) > end - r.Pos()) return Bad();
        const size_t recordEnd = r.Pos() + static_cast<size_t>(length);
        if (!r.GetI32(&slot)) return FALSE;
        // The slot map lists inputs first, then outputs. With 3 inputs, position 4 is outputs[1].
        // The same slot id in the wrong list matches neither test below and is skipped.
        const int pos = slot >= 0 && slot < SLOT_MAP_SIZE ? g_pipeSlotPos[p.type][slot] : -1;
        ParamRecord* into = nullptr;
        if (!outputs && pos >= 0 && pos < inputs) into = p.params[pos];
        if (outputs && pos >= inputs && pos - inputs < t->outputCount && pos - inputs < PIPE_OUTPUT_MAX)
            into = p.outputs[pos - inputs];
        if (into) {
            if (!ShowFileReadParam(into, outputs ? SHOW_PARAM_OUTPUT : SHOW_PARAM_INPUT)) return FALSE;
            if (!outputs && into->fileSlots && !ShowFileReadSlotBlock(into->fileSlots)) return FALSE;
            // A record that used more bytes than its length has eaten into the next one, so the
            // file is damaged.
            if (r.Pos() > recordEnd) return Bad();
        }
        // Moves to the stored end even if fewer bytes were used, so longer records still line up.
        if (!r.SkipTo(recordEnd)) return FALSE;
    }
    return TRUE;
}

BOOL ReadPipeBody(int index, int32_t scopeSlot, size_t end) {
    ShowReader& r = g_showIn;
    PipeInstance& p = g_pipes[index];
    const PipeType* t = PipeTypeGet(p.type);
    if (g_readScopeTable) {
        // The saved slot is taken only while free. A pipe whose slot is out of range or occupied
        // goes to the pending list and is placed after the others.
        if (scopeSlot >= 0 && scopeSlot < PIPE_TABLE_SIZE && g_readScopeTable[scopeSlot] == -1) {
            g_readScopeTable[scopeSlot] = index;
        } else {
            ShowFileAddPendingRef(index);
        }
    }
    if (p.count > 1) {
        const size_t n = static_cast<size_t>(p.count) * static_cast<size_t>(p.dims);
        for (size_t i = 0; i < n; ++i)
            if (!r.GetF32(&p.values[i])) return FALSE;
        for (size_t i = 0; i < n; ++i)
            if (!std::isfinite(p.values[i])) p.values[i] = 0;
    } else {
        float out[6];
        for (int i = 0; i < p.dims; ++i) {
            if (!r.GetF32(&out[i])) return FALSE;
            if (!std::isfinite(out[i])) out[i] = 0;
        }
        // The first three components live in out, the next three in out2.
        for (int i = 0; i < p.dims; ++i) (i < 3 ? p.out[i] : p.out2[i - 3]) = out[i];
    }
    if (!r.GetString(p.name, PIPE_NAME_SIZE)) return FALSE;
    p.scope = g_newPipeScope;
    if (!ReadRecords(p, t, false, end) || !ReadRecords(p, t, true, end)) return FALSE;
    // The recordings are optional: a record that ends after its outputs is accepted.
    if (p.type == PIPE_TYPE_ACTION && r.Pos() < end && !ReadAction(p, end)) return FALSE;
    if (r.Pos() > end || !r.SkipTo(end)) return Bad();
    // Done only after the whole body was read, so a discarded pipe doesn't push the counter up.
    RaiseInstanceCounter(p.type, p.name);
    return TRUE;
}

}  // namespace

// The code in the file is a position in g_pipeMenuOrder, not the type number. Moving entries in
// that table changes what existing shows mean.
int ShowPipeTypeCode(int type) {
    for (int code = 0; code < PIPE_MENU_SIZE; ++code)
        if (g_pipeMenuOrder[code] == type) return code;
    return -1;
}

int ShowPipeCodeType(int code) {
    if (code < 0 || code >= PIPE_MENU_SIZE) return -1;
    const int type = g_pipeMenuOrder[code];
    return PipeTypeGet(type) ? type : -1;
}

BOOL ShowFileWritePipe(int index) {
    // The refusals come before the first byte is written, so a pipe that can't be stored leaves no
    // partial record.
    if (!PipeIsLive(index)) return FALSE;
    const PipeInstance& p = g_pipes[index];
    const PipeType* t = PipeTypeGet(p.type);
    const int code = ShowPipeTypeCode(p.type);
    if (!t || code < 0) return FALSE;
    ShowWriter& w = g_showOut;
    const size_t lengthAt = w.Pos();
    w.PutI32(0);
    w.PutI32(index);
    int32_t slot = -1;
    if (g_readScopeTable) {
        slot = IdxListFind(g_readScopeTable, index, PIPE_TABLE_SIZE - 1);
        // The search result is confirmed against the table before use. PIPE_TABLE_SIZE is one past
        // the last valid slot, so ReadPipeBody sends such a pipe to the pending list.
        if (slot < 0 || g_readScopeTable[slot] != index) slot = PIPE_TABLE_SIZE;  // in none: pending on read
    }
    w.PutI32(slot);
    const int shift = p.count > 1 ? ShowArrayShift(p.count) : 0;
    w.PutU16(static_cast<uint16_t>(code));
    w.PutU8(static_cast<uint8_t>(p.dims));
    w.PutU8(static_cast<uint8_t>(shift));
    if (shift == 0) {
        for (int i = 0; i < p.dims; ++i) w.PutF32(i < 3 ? p.out[i] : p.out2[i - 3]);
    } else {
        // Cut or padded to 2^shift elements as parameter arrays are: dims 2 and count 6 have 12
        // values, shift 3 asks for 16, and four zeros are added.
        const size_t have = static_cast<size_t>(p.count) * p.dims, n = static_cast<size_t>(p.dims) << shift;
        for (size_t i = 0; i < n; ++i) w.PutF32(i < have ? p.values[i] : 0.0f);
    }
    w.PutString(p.name);
    // The flag for stored names travels in the fifth component of the first output. It is set on
    // the live pipe and has to come before the outputs are written.
    if (p.type == PIPE_TYPE_ACTION && t->outputCount > 0 && p.outputs[0])
        p.outputs[0]->current[4] = g_saveCopyNames ? 1.0f : 0.0f;
    const int inputs = OwnInputs(t);
    w.PutI32(inputs);
    for (int i = 0; i < inputs; ++i) {
        const size_t at = w.Pos();
        w.PutI32(0);
        // Length and slot id are written even for a missing input, so the number of records
        // matches the count given before.
        w.PutI32(g_pipeSlotMap[p.type][i]);
        if (p.params[i]) {
            // ShowFileWriteSlotBlock takes the version head from the current parameter, so this
            // must be set before it is called.
            g_curParam = p.params[i];
            ShowFileWriteParam(p.params[i], SHOW_PARAM_INPUT);
            if (p.params[i]->fileSlots) ShowFileWriteSlotBlock(p.params[i]->fileSlots);
        }
        w.PatchLength(at);
    }
    const int outputs = t->outputCount < PIPE_OUTPUT_MAX ? t->outputCount : PIPE_OUTPUT_MAX;
    w.PutI32(outputs);
    for (int j = 0; j < outputs; ++j) {
        const size_t at = w.Pos();
        w.PutI32(0);
        // An output beyond the slot map is stored with id -1, which ReadRecords maps to no
        // position and steps over.
        w.PutI32(inputs + j < SLOT_MAP_SIZE ? g_pipeSlotMap[p.type][inputs + j] : -1);
        if (p.outputs[j]) ShowFileWriteParam(p.outputs[j], SHOW_PARAM_OUTPUT);
        w.PatchLength(at);
    }
    if (p.type == PIPE_TYPE_ACTION) WriteAction(p);
    w.PatchLength(lengthAt);
    return TRUE;
}

BOOL ShowFileReadPipe() {
    ShowReader& r = g_showIn;
    int32_t length, saved, scopeSlot;
    uint16_t code;
    uint8_t dims, shift;
    if (!r.GetI32(&length)) return FALSE;
    if (length < 0 || static_cast<size_t>(length) > r.Left()) return Bad();
    const size_t end = r.Pos() + static_cast<size_t>(length);
    if (!r.GetI32(&saved) || !r.GetI32(&scopeSlot) || !r.GetU16(&code) || !r.GetU8(&dims) || !r.GetU8(&shift))
        return FALSE;
    if (r.Pos() > end) return Bad();
    const bool savedOk = saved >= 0 && saved < SHOW_PIPE_MAP_SIZE;
    // The sign matters: a stored code of 0x8000 or more becomes negative and is handled as an
    // unknown type.
    const int type = ShowPipeCodeType(static_cast<int16_t>(code));
    if (type < 0) {
        // Links to the skipped pipe then resolve to none instead of to a stale entry.
        if (savedOk) g_pipeIndexMap[saved] = -1;
        return r.SkipTo(end) ? SHOW_SKIPPED : FALSE;
    }
    if ((dims != 1 && dims != 2 && dims != 3 && dims != 6) || shift > SHOW_ARRAY_SHIFT_MAX) return Bad();
    // The values must fit in the record before a pipe is made for them: dims 3 with shift 8 needs
    // 768 floats, or 3072 bytes.
    if ((static_cast<size_t>(dims) << shift) * 4 > end - r.Pos()) return Bad();
    if (g_pipesRead.count >= SHOW_PIPE_MAP_SIZE) return Bad();
    // PipeNew takes the size of the new pipe from these globals, so they are set just before the
    // call.
    g_newPipeCount = 1 << shift;
    g_newPipeDims = dims;
    g_newPipeName[0] = 0;
    int index;
    if (PipeNew(type, &index) != TRUE) return FALSE;
    // Placing each pipe at the end keeps the evaluation order in which ShowFileWritePipesOf stored
    // them.
    PipeOrderInsert(g_pipeCount - 1, index);
    ActionPlayClear(index);  // nothing played by an earlier pipe of this index carries over
    // From here on shared tables name the new pipe, so a failure has to go through Discard.
    if (savedOk) g_pipeIndexMap[saved] = index;
    g_pipesRead.index[g_pipesRead.count++] = index;
    if (ReadPipeBody(index, scopeSlot, end) != TRUE) {
        Discard(index);
        return FALSE;
    }
    return TRUE;
}

// Running this twice on the same list would be wrong: if saved 12 became 40, a second pass would
// look up 40 as though it were a saved number.
void ShowFileRelinkPipesRead() {
    for (int i = 0; i < g_pipesRead.count; ++i) {
        const int index = g_pipesRead.index[i];
        if (!PipeIsLive(index)) continue;
        PipeInstance& p = g_pipes[index];
        const PipeType* t = PipeTypeGet(p.type);
        for (int k = 0; t && k < OwnInputs(t); ++k)
            if (ParamRecord* r = p.params[k]) {
                r->sourcePipe = ShowFileMapPipe(r->sourcePipe);
                if (r->fileSlots && r->fileSlots->versionHead) {
                    // The version selector has a source link of its own, apart from that of the
                    // input it belongs to.
                    int32_t& head = r->fileSlots->versionHead->selector.sourcePipe;
                    head = ShowFileMapPipe(head);
                }
            }
    }
}

BOOL ShowFileWritePipesOf(uint32_t scope) {
    // Counts with the same test as the writing loop, so the reader meets exactly this many
    // records.
    int32_t count = 0;
    for (int i = 0; i < g_pipeCount; ++i)
        if (PipeIsLive(g_pipeOrder[i]) && g_pipes[g_pipeOrder[i]].scope == scope) ++count;
    g_showOut.PutI32(count);
    for (int i = 0; i < g_pipeCount; ++i)
        if (PipeIsLive(g_pipeOrder[i]) && g_pipes[g_pipeOrder[i]].scope == scope && !ShowFileWritePipe(g_pipeOrder[i]))
            return FALSE;
    return TRUE;
}

BOOL ShowFileWriteGlobalPipes() {
    // ShowFileWritePipe looks up slots in this table. It is cleared afterwards so that later
    // writes don't search the global list.
    g_readScopeTable = g_pipeScopeLists[GLOBAL_SCOPE_ROW];
    const BOOL ok = ShowFileWritePipesOf(SCOPE_GLOBAL);
    g_readScopeTable = nullptr;
    return ok;
}

BOOL ShowFileReadGlobalPipes() {
    int32_t count;
    if (!g_showIn.GetI32(&count)) return FALSE;
    if (count < 0 || count > PIPE_LIST_MAX) return Bad();
    g_readScopeTable = g_pipeScopeLists[GLOBAL_SCOPE_ROW];
    // Both lists start empty, or the relink pass would map pipes of an earlier record again.
    g_pipesRead.count = 0;
    g_scopePending.count = 0;
    g_newPipeScope = SCOPE_GLOBAL;
    g_newPipeLine = -1;
    BOOL ok = TRUE;
    // SHOW_SKIPPED isn't FALSE, so an unknown type doesn't end the list.
    for (int i = 0; i < count && ok; ++i) ok = ShowFileReadPipe() != FALSE;
    // Waits until every stored slot has been claimed, so pending pipes can't take a place another
    // pipe was saved in. It also runs after a failure, because the pipes read before the damage
    // stay.
    ShowFileApplyPendingRefs(g_readScopeTable, PIPE_TABLE_SIZE);
    ShowFileRelinkPipesRead();
    g_readScopeTable = nullptr;
    return ok;
}
