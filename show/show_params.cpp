/*
 * Moves parameter records and version heads between memory and the show streams g_showOut and
 * g_showIn, field by field, so writer and reader must name the fields in the same order. An
 * ordinary parameter gets a compact record whose values depend on its role. The selector in a
 * version head is stored as a fixed image of its whole record instead. Floats from the file pass
 * through Finite before they reach a live record, and links to other pipes stay saved numbers
 * until the pipe reader maps them.
 */
#include "show/show_params.h"

#include <cmath>
#include <cstring>

#include "runtime/errors.h"
#include "show/show_header.h"

namespace {

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Sets the error code and returns FALSE, so a failed check can report and leave in one statement.
BOOL Bad() {
    g_sysError = FILEREAD;
    return FALSE;
}

// Stops at the first value that can't be read, with the earlier ones already stored. Callers that
// must keep their target on failure pass a local buffer.
BOOL GetFloats(float* into, int n) {
    for (int i = 0; i < n; ++i) {
        float v;
        if (!g_showIn.GetF32(&v)) return FALSE;
        into[i] = Finite(v);
    }
    return TRUE;
}

// Emits six words, twelve floats, the scale and a last zero word: 20 words, which is the 80 bytes
// of ParamRecordFile. GetParamFile consumes exactly this sequence.
void PutParamFile(const ParamRecordFile& f) {
    ShowWriter& w = g_showOut;
    w.PutI32(f.sourcePipe);
    w.PutI32(f.range);
    w.PutI32(static_cast<int32_t>(f.flags));
    w.PutI32(f.dims);
    w.PutI32(f.count);
    w.PutI32(0);
    for (float v : f.current) w.PutF32(v);
    for (float v : f.base) w.PutF32(v);
    w.PutF32(f.scale);
    w.PutI32(0);
}

BOOL GetParamFile(ParamRecordFile* f) {
    ShowReader& r = g_showIn;
    int32_t flags, pointerWord;
    if (!r.GetI32(&f->sourcePipe) || !r.GetI32(&f->range) || !r.GetI32(&flags) || !r.GetI32(&f->dims) ||
        !r.GetI32(&f->count) || !r.GetI32(&pointerWord) || !GetFloats(f->current, 6) || !GetFloats(f->base, 6) ||
        !GetFloats(&f->scale, 1) || !r.GetI32(&pointerWord))
        return FALSE;
    f->flags = static_cast<uint32_t>(flags);
    // The two pointer words are read only to move past them; an address from another run means
    // nothing here.
    f->dataWord = f->fileSlotsWord = 0;
    return TRUE;
}

}  // namespace

// Rounds to the nearest power of two on a log scale: 5 gives 2.32 + 0.5, so 2 (4 elements), while
// 6 gives 2.58 + 0.5, so 3 (8 elements).
int ShowArrayShift(int32_t count) {
    if (count <= 1) return 0;
    return static_cast<int>(std::log2(static_cast<double>(count)) + 0.5);
}

BOOL ShowFileWriteParam(const ParamRecord* p, int role) {
    ShowWriter& w = g_showOut;
    const int dims = p->dims < 1 ? 1 : p->dims > PARAM_DIMS_MAX ? PARAM_DIMS_MAX : p->dims;
    // Only an output with a value buffer can become an array; a count of 1 gives shift 0 and the
    // current vector is written.
    const int shift = role == SHOW_PARAM_OUTPUT && p->data ? ShowArrayShift(p->count) : 0;
    w.PutI32(p->sourcePipe);
    w.PutU8(static_cast<uint8_t>(dims));
    w.PutU8(static_cast<uint8_t>(shift));
    w.PutU16(0);
    w.PutF32(p->scale);
    if (role != SHOW_PARAM_OUTPUT) {
        for (int i = 0; i < dims; ++i) w.PutF32(p->base[i]);
    } else if (shift == 0) {
        for (int i = 0; i < dims; ++i) w.PutF32(p->current[i]);
    } else {
        // The stored array is 2^shift elements: a count that is no power of two is cut or padded.
        const float* values = static_cast<const float*>(p->data);
        // With dims 3 and count 5, have is 15 and n is 12, so the last element is cut. With count
        // 6, have is 18 and n is 24, so six zeros follow.
        const size_t have = static_cast<size_t>(p->count) * static_cast<size_t>(p->dims);
        const size_t n = static_cast<size_t>(dims) << shift;
        for (size_t i = 0; i < n; ++i) w.PutF32(i < have ? values[i] : 0.0f);
    }
    return TRUE;
}

BOOL ShowFileReadParam(ParamRecord* p, int role) {
    ShowReader& r = g_showIn;
    int32_t source;
    uint8_t dims, shift;
    uint16_t reserved;
    float scale;
    if (!r.GetI32(&source) || !r.GetU8(&dims) || !r.GetU8(&shift) || !r.GetU16(&reserved) || !r.GetF32(&scale))
        return FALSE;
    if (dims < 1 || dims > PARAM_DIMS_MAX || shift > SHOW_ARRAY_SHIFT_MAX) return Bad();
    if (role != SHOW_PARAM_OUTPUT || shift == 0) {
        // The local buffer keeps the old vector whole if the input ends early. Components past the
        // stored count keep their values.
        float values[PARAM_DIMS_MAX];
        if (!GetFloats(values, dims)) return FALSE;
        std::memcpy(role == SHOW_PARAM_OUTPUT ? p->current : p->base, values, sizeof(float) * dims);
    } else {
        const size_t n = static_cast<size_t>(dims) << shift;
        // Checked before anything is taken, so the float reads below can't run out of input and
        // their result needs no test.
        if (n * 4 > r.Left()) return Bad();
        // The total number of floats has to match, since the buffer is never resized here. With
        // dims 3 and shift 2, a record of 4 such vectors takes the 12 values; one of 8 keeps its
        // own.
        if (p->data && p->count > 0 && static_cast<size_t>(p->count) * static_cast<size_t>(p->dims) == n) {
            GetFloats(static_cast<float*>(p->data), static_cast<int>(n));
        } else {
            r.SkipTo(r.Pos() + n * 4);
        }
    }
    p->sourcePipe = source < -1 ? -1 : source;
    p->scale = Finite(scale);
    return TRUE;
}

BOOL ShowFileWriteVersionHead(const FileVersionBlock* head) {
    ShowWriter& w = g_showOut;
    w.PutF32(head->mode);
    w.PutF32(head->interpolate);
    const ParamRecord& s = head->selector;
    // The zeros given for dataWord and fileSlotsWord keep live addresses out of the file.
    ParamRecordFile f = {s.sourcePipe, s.range, s.flags, s.dims, s.count, 0, {}, {}, s.scale, 0};
    std::memcpy(f.current, s.current, sizeof f.current);
    std::memcpy(f.base, s.base, sizeof f.base);
    PutParamFile(f);
    w.PutI32(head->count);
    return TRUE;
}

BOOL ShowFileReadVersionHead(FileVersionBlock* head) {
    // The whole head is read into this copy and checked before the first field of the live head
    // changes.
    FileVersionBlockFile f;
    if (!GetFloats(&f.mode, 1) || !GetFloats(&f.interpolate, 1) || !GetParamFile(&f.selector) ||
        !g_showIn.GetI32(&f.count))
        return FALSE;
    const ParamRecordFile& s = f.selector;
    if (f.count < 0 || f.count > VERSION_MAX || s.dims < 1 || s.dims > PARAM_DIMS_MAX || s.count != 1) return Bad();
    head->mode = f.mode;
    head->interpolate = f.interpolate;
    ParamRecord& d = head->selector;
    d.sourcePipe = s.sourcePipe < -1 ? -1 : s.sourcePipe;
    d.range = s.range;
    d.flags = s.flags;
    d.dims = s.dims;
    d.count = 1;  // its own buffers (none for a selector) stay as they are
    std::memcpy(d.current, s.current, sizeof d.current);
    std::memcpy(d.base, s.base, sizeof d.base);
    d.scale = s.scale;
    head->count = f.count;
    return TRUE;
}
