/*
 * Records parameter changes as timed events and plays them back from the slots of an ACTION pipe.
 * A recording is one byte buffer: total size, duration and play cursor in its header, then events
 * of time, word, reference and a payload that depends on the kind. PipeCaseAction runs once per
 * evaluation and lets ActionPlay apply the events that are due, before it moves the position on.
 * The recorder fills a buffer of its own between ActionRecordStart and ActionRecordStop, which
 * hands it to the selected slot.
 */
#include "pipes/action.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "pipes/pipe_math.h"
#include "pipes/pipe_network.h"
#include "pipes/pipes_frame.h"
#include "platform/diag/trace.h"
#include "runtime/files.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

// Playback state that is not part of the recording's bytes, by pipe index and slot. It has to be
// cleared when a slot is rewound or its buffer replaced.
ActionSlotPlay g_actionPlay[256][ACTION_SLOTS];
// Nonzero fills the gap between two recorded drag events with a straight line.
float g_actionInterpol = 1.0f;
// While this is null, recorded line loads are refused and playback goes on.
BOOL (*g_actionLineLoad)(int line, const char* fileName) = nullptr;
void (*g_actionArcball)(float* target, const float p0[2], const float p1[2]) = nullptr;
// Time stamp of new events; it starts at zero with a recording and becomes its duration at the
// stop.
float g_actionRecordClock = 0.0f;

namespace {

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    // Copied byte by byte, because a path payload of odd length leaves the events behind it
    // unaligned.
    memcpy(&v, p, 4);
    return v;
}
float F32(const uint8_t* p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}
void PutU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void PutF32(uint8_t* p, float v) { memcpy(p, &v, 4); }

uint8_t*& Slot(PipeInstance* p, int s) {
    // A reference to the parameter entry itself, so assigning to it or freeing through it changes
    // the pipe.
    return reinterpret_cast<uint8_t*&>(p->params[ACTION_FIRST_PARAM + s]);
}

int PipeIndex(const PipeInstance* p) { return static_cast<int>(p - g_pipes); }

float* Out0(PipeInstance* p) { return p->outputs[0] ? p->outputs[0]->current : nullptr; }

// line + 1 of the pipe's scope (a group's line), 0 for the show and effects.
int CurrentLine(const PipeInstance* p) {
    const uint32_t l = (p->scope >> 24) & 15;
    if (l) return static_cast<int>(l);
    const uint32_t G = (p->scope >> 16) & 0xFF;
    return G >= 1 && G <= 18 ? static_cast<int>((G - 1) / 6 + 1) : 0;
}

int TriggerLine(PipeInstance* p) {
    const float* o = Out0(p);
    return o ? SatTrunc(o[ACTION_OUT_TRIGGER_LINE]) : 0;
}

// A crossfade recorded in one line plays mirrored in the other.
bool Mirrored(PipeInstance* p) {
    const int l = CurrentLine(p);
    return l != 0 && l != 3 && l != TriggerLine(p);
}

float* Resolve(ParamRef r) {
    float* t = ParamRefResolve(r, 0);
    // g_refValid reports on the latest ParamRefResolve, so it must be read before another
    // reference is resolved.
    return g_refValid ? t : nullptr;
}

// -1024 in prev[0] marks that there is no earlier drag point yet.
void ResetPrev(ActionSlotPlay& s) { s.prev[0] = s.prev[1] = -1024.0f; }

void SlotPlayClear(ActionSlotPlay& s) {
    memset(&s, 0, sizeof s);
    ResetPrev(s);
}

// The destination of a recorded line load l (0 LINE 1, 1 LINE 2, 2 MIXLINE).
int LoadDestination(PipeInstance* p, int l) {
    if (l == 2) return 2;
    const int cur = CurrentLine(p);
    if (cur == 0 || cur == 3 || cur == TriggerLine(p)) return l;
    return 1 - l;
}

}  // namespace

bool ActionEventRead(const uint8_t* rec, uint32_t total, uint32_t at, ActionEvent* e) {
    // The order matters: at <= total is known before the subtraction, which would otherwise wrap
    // to a huge unsigned number.
    if (!rec || at < ACTION_HEADER || at > total || total - at < 12) return false;
    e->time = F32(rec + at);
    e->word = U32(rec + at + 4);
    e->kind = e->word & ACTION_KIND_MASK;
    e->ref = U32(rec + at + 8);
    e->path = nullptr;
    e->v[0] = e->v[1] = e->v[2] = 0.0f;
    // A NaN or infinite time would not compare as reached and would hold the cursor at this event.
    if (!std::isfinite(e->time)) return false;
    uint32_t o = at + 12;
    const uint32_t left = total - o;
    uint32_t floats = 0;
    switch (e->kind) {
        case 1: floats = 1; break;
        case 5:
            // Kind 5 has two forms. With scope bits the reference names a parameter and one float
            // follows; without them it is a line number, followed by a length and a path.
            if (e->ref & ACTION_SCOPE_BITS) {
                floats = 1;
                break;
            }
            {
                if (left < 4) return false;
                const uint32_t n = U32(rec + o);
                // The length counts the NUL, which must be the path's last byte. The path is not
                // copied: e->path points into the recording and lasts as long as that buffer.
                if (n < 1 || n > ACTION_PATH_MAX || n > left - 4) return false;
                const char* path = reinterpret_cast<const char*>(rec + o + 4);
                if (path[n - 1] != 0) return false;
                e->path = path;
                e->next = o + 4 + n;
                return true;
            }
        case 11:
        case 12: floats = 2; break;
        case 13: floats = 3; break;
        default: floats = 0; break;
    }
    if (left < 4 * floats) return false;
    for (uint32_t i = 0; i < floats; i++) e->v[i] = F32(rec + o + 4 * i);
    // At least 12 bytes further on, even for a kind without payload, so a walk over the events
    // comes to an end.
    e->next = o + 4 * floats;
    return true;
}

// Walks the events from header to total; since each must fit completely, the walk succeeds just
// when the last one ends exactly at total. The buffer may be larger than the total, and a cursor
// equal to the total means played out.
bool ActionRecordingValid(const uint8_t* rec, uint32_t bytes) {
    if (!rec || bytes < ACTION_HEADER) return false;
    const uint32_t total = U32(rec);
    if (total < ACTION_HEADER || total > bytes) return false;
    if (!std::isfinite(F32(rec + 4))) return false;
    const uint32_t cursor = U32(rec + 8);
    if (cursor < ACTION_HEADER || cursor > total) return false;
    ActionEvent e;
    for (uint32_t at = ACTION_HEADER; at < total; at = e.next)
        if (!ActionEventRead(rec, total, at, &e)) return false;
    return true;
}

// A negative pipe clears the state of all 256.
void ActionPlayClear(int pipe) {
    for (int i = 0; i < 256; i++)
        if (pipe < 0 || pipe == i)
            for (ActionSlotPlay& s : g_actionPlay[i]) SlotPlayClear(s);
}

const char* PathFilePartOrNull(const char* path) {
    if (!path) return nullptr;
    const char* b = std::strrchr(path, '\\');
    return b ? b + 1 : nullptr;
}

// Reduces a recorded path to its file name, so C:\shows\a.dat gives a.dat. Names with a slash, a
// colon or two dots in a row are refused, as are empty and overlong ones. The result points into
// the argument.
const char* ActionSlotFileName(const char* path) {
    if (!path) return nullptr;
    const char* f = PathFilePartOrNull(path);
    if (!f) f = path;
    const size_t n = std::strlen(f);
    if (n == 0 || n >= ACTION_PATH_MAX) return nullptr;
    if (std::strchr(f, '/') || std::strchr(f, '\\') || std::strstr(f, "..") || std::strchr(f, ':')) return nullptr;
    return f;
}

// Position, cursors and playback state go back together; an old interpolation would otherwise
// write into the new run.
void ActionRewind(PipeInstance* p) {
    if (!p) return;
    if (float* o = Out0(p)) o[ACTION_OUT_POSITION] = 0.0f;
    for (int s = 0; s < ACTION_SLOTS; s++)
        if (uint8_t* r = Slot(p, s)) PutU32(r + 8, ACTION_HEADER);
    const int i = PipeIndex(p);
    if (i >= 0 && i < 256) ActionPlayClear(i);
}

void ActionUpdateDuration(PipeInstance* p) {
    float* o = p ? Out0(p) : nullptr;
    if (!o) return;
    // The longest slot decides. Starting from 0 passes over negative durations, and the test drops
    // those that are not finite.
    float d = 0.0f;
    for (int s = 0; s < ACTION_SLOTS; s++)
        if (const uint8_t* r = Slot(p, s)) {
            const float v = F32(r + 4);
            if (std::isfinite(v) && v > d) d = v;
        }
    o[ACTION_OUT_DURATION] = d;
}

// Applies, slot by slot, the events up to the current position, then sets up the interpolation for
// the next call. A pipe without outputs has nothing to play and returns TRUE.
int ActionPlay(PipeInstance* p) {
    float* o = Out0(p);
    const int index = PipeIndex(p);
    if (!o || index < 0 || index >= 256) return TRUE;
    ActionUpdateDuration(p);
    const float pos = o[ACTION_OUT_POSITION];
    const bool mirrored = Mirrored(p);
    for (int s = 0; s < ACTION_SLOTS; s++) {
        uint8_t* rec = Slot(p, s);
        if (!rec) continue;
        ActionSlotPlay& st = g_actionPlay[index][s];
        const uint32_t total = U32(rec);
        uint32_t cursor = U32(rec + 8);
        if (cursor < ACTION_HEADER || cursor > total) cursor = total;
        ActionEvent e;
        while (cursor < total && F32(rec + cursor) <= pos) {
            if (!ActionEventRead(rec, total, cursor, &e)) {
                cursor = total;  // a damaged event ends the recording
                break;
            }
            // An applied event ends the interpolation that led up to it, and its time becomes the
            // start of the next one.
            st.interpolate = 0;
            st.t0 = e.time;
            st.lastWord = e.word;
            cursor = e.next;
            ParamRef ref = e.ref;
            switch (e.kind) {
                case 1: {
                    if (ref != 0) ParamRefRescope(&ref, p);
                    st.lastRef = ref;
                    float v = e.v[0];
                    st.a = v;
                    float* t = Resolve(ref);
                    if (t == &g_crossfade) {
                        if (mirrored) v = -v;
                        st.a = v;
                        if (g_masterFaderMirror) *g_masterFaderMirror = v;
                    }
                    if (t) *t = v;
                    break;
                }
                case 5: {
                    st.lastRef = ref;
                    if (!(ref & ACTION_SCOPE_BITS)) {
                        // Stored before the loader runs, because a successful load returns without
                        // reaching the store below the loop. Otherwise the same load would be due
                        // again at the next call.
                        PutU32(rec + 8, cursor);
                        const char* name = ActionSlotFileName(e.path);
                        if (ref > 2 || !name || !g_actionLineLoad) {
                            Trace("    ~ACTION line load refused: %s", e.path ? e.path : "");
                            continue;
                        }
                        const int line = LoadDestination(p, static_cast<int>(ref));
                        Trace("    ~ACTION loads line %d from %s", line + 1, name);
                        g_actionLineLoad(line, name);
                        return PIPE_EVAL_STOPPED;
                    }
                    ParamRefRescope(&ref, p);
                    float* t = Resolve(ref);
                    if ((ref & 15) >= 13) {
                        // The extra vector: cleared, its recorded value not used.
                        float* t2 = ParamRefResolve(ref, -1);
                        const bool ok2 = g_refValid;
                        if (t) t[0] = t[1] = t[2] = 0.0f;
                        if (t2 && ok2) t2[0] = t2[1] = t2[2] = 0.0f;
                    } else if (t) {
                        *t = e.v[0];
                    }
                    break;
                }
                case 11: {
                    ParamRefRescope(&ref, p);
                    if (float* t = Resolve(ref)) {
                        t[0] = e.v[0];
                        t[1] = e.v[1];
                    }
                    break;
                }
                case 12: {
                    ParamRefRescope(&ref, p);
                    // A drag on another target must not be joined to the last point of the
                    // previous one.
                    if (ref != st.lastRef) ResetPrev(st);
                    st.lastRef = ref;
                    float* t = Resolve(ref);
                    const float now[2] = {e.v[0], e.v[1]};
                    // A rotation needs two points, so the first event of a drag just leaves its
                    // point in prev.
                    if (t && st.prev[0] != -1024.0f && g_actionArcball) g_actionArcball(t, st.prev, now);
                    st.prev[0] = now[0];
                    st.prev[1] = now[1];
                    break;
                }
                case 13: {
                    ParamRefRescope(&ref, p);
                    if (float* t = Resolve(ref)) memcpy(t, e.v, 12);
                    break;
                }
                default: break;
            }
        }
        // The cursor lives in the recording's header, which is how the next call knows where to go
        // on.
        PutU32(rec + 8, cursor);
        if (st.interpolate && st.t1 > st.t0) {
            // From a = 2 at t0 = 1 to b = 4 at t1 = 2, position 1.25 gives 2.5. Requiring t1 > t0
            // keeps the division from having a zero divisor.
            if (float* t = Resolve(st.target)) *t = st.a + (pos - st.t0) * (st.b - st.a) / (st.t1 - st.t0);
        }
        // Looks at the next event without consuming it. If that event and the last one applied are
        // both drags of the same parameter, its value becomes the end of the line that the
        // following calls draw.
        if (g_actionInterpol != 0.0f && (st.lastWord & ACTION_KIND_MASK) == 1 && (st.lastWord & ACTION_DRAG_BIT) &&
            cursor < total && ActionEventRead(rec, total, cursor, &e) && e.kind == 1 && (e.word & ACTION_DRAG_BIT)) {
            ParamRef ref = e.ref;
            if (ref != 0) ParamRefRescope(&ref, p);
            if (ref == st.lastRef && e.time >= st.t0) {
                float b = e.v[0];
                if (Resolve(ref) == &g_crossfade && mirrored) b = -b;
                st.t1 = e.time;
                st.b = b;
                st.interpolate = 1;
                st.target = ref;
            }
        }
    }
    // With no recordings the duration is 0, so playing ends at once. Otherwise everything is
    // rewound, and parameter 1 is set to 1 when replay is on, else to 0.
    if (pos >= o[ACTION_OUT_DURATION]) {
        const ParamRecord* replay = PipeParam(p, 2);
        ActionRewind(p);
        if (ParamRecord* play = PipeParam(p, 1))
            play->base[0] = replay && replay->current[0] == 1.0f ? 1.0f : 0.0f;
    }
    return TRUE;
}

// Selektor, Play, ReplayMod, PlaySeb; OUT0 position, duration, label, trigger line.
int PipeCaseAction(PipeInstance* p) {
    const float play = PipeUpdate(p, 1)->current[0];
    // Updated although the result is not used here: ActionPlay reads this parameter's current
    // value at the end of a recording.
    PipeUpdate(p, 2);
    const float speed = PipeUpdate(p, 3)->current[0];
    float* o = Out0(p);
    if (!o) return TRUE;
    // Written as a negation so that a NaN also counts as stopped.
    if (!(play > 0.5f)) {
        o[ACTION_OUT_POSITION] = 0.0f;
    } else {
        // After a line load the pipe is left alone: neither position nor output is touched.
        if (ActionPlay(p) == PIPE_EVAL_STOPPED) return PIPE_EVAL_STOPPED;
        // Speed 0 plays at the recorded pace, 1 four times as fast, -0.5 at half. The step comes
        // after playing, so events at time 0 are applied in the first frame.
        const float next = o[ACTION_OUT_POSITION] + std::pow(4.0f, speed) * g_frameDt;
        o[ACTION_OUT_POSITION] = std::isfinite(next) ? next : 0.0f;
    }
    p->out[0] = play;
    return TRUE;
}

void ActionTriggerByLabel(const char* label, int lineMask) {
    if (!label) return;
    char want[4] = {};
    strncpy(want, label, 3);
    for (int i = 0; i < g_pipeCount; i++) {
        const int index = g_pipeOrder[i];
        if (!PipeIsLive(index)) continue;
        PipeInstance* p = &g_pipes[index];
        float* o = Out0(p);
        if (p->type != PIPE_TYPE_ACTION || !o) continue;
        char have[4] = {};
        memcpy(have, &o[ACTION_OUT_LABEL], 3);  // the stored label may lack its NUL
        // Three characters are compared. A pipe with an empty label does not match, not even an
        // empty request.
        if (strncmp(have, want, 3) != 0 || have[0] == 0) continue;
        const int line = CurrentLine(p);
        const bool inScope = (p->scope & SCOPE_GLOBAL) || line == 3 || (line >= 1 && line <= 2 && (lineMask >> (line - 1)) & 1);
        if (!inScope) continue;
        ActionRewind(p);
        if (ParamRecord* play = PipeParam(p, 1)) play->base[0] = 1.0f;
        Trace("    ~ACTION key \"%s\" starts %s", want, p->name);
    }
}

// Mode 1 frees the selected slot of the pipe at the current order position. Another mode frees
// nothing: it tells whether the record pipe's selected slot is empty (1) or taken (0). Without an
// ACTION pipe the answer is 0.
int ActionSlotClear(int mode) {
    PipeInstance* p = nullptr;
    if (mode == 1) {
        if (g_pipeOrderPos >= 0 && g_pipeOrderPos < g_pipeCount) p = &g_pipes[g_pipeOrder[g_pipeOrderPos]];
    } else {
        p = g_actionRecordPipe;
    }
    if (!p || p->type != PIPE_TYPE_ACTION) return 0;
    const ParamRecord* sel = PipeParam(p, 0);
    const int s = sel ? SatTruncClamp(sel->base[0], 0, ACTION_SLOTS - 1) : 0;
    int r = 1;
    if (mode == 1) {
        MemFree(&Slot(p, s));
        ActionPlayClear(PipeIndex(p));
    } else {
        r = Slot(p, s) ? 0 : 1;
    }
    ActionUpdateDuration(p);
    return r;
}

BOOL ActionCopyRecordings(PipeInstance* dst, const PipeInstance* src) {
    if (!dst || !src || dst == src) return FALSE;
    BOOL ok = TRUE;
    for (int s = 0; s < ACTION_SLOTS; s++) {
        MemFree(&Slot(dst, s));
        const uint8_t* from = reinterpret_cast<const uint8_t*>(src->params[ACTION_FIRST_PARAM + s]);
        if (!from) continue;
        const uint32_t total = U32(from);
        // Rounded up to a whole growth step and kept above the total: 2.5 steps need 3, and
        // exactly 2 steps also get 3.
        const size_t capacity = (static_cast<size_t>(total) / ACTION_GROW + 1) * ACTION_GROW;
        uint8_t* copy = static_cast<uint8_t*>(MemAlloc(capacity));
        if (!copy) {
            ok = FALSE;
            // A failed allocation costs this slot alone; the others are still copied, and the
            // result is FALSE.
            continue;
        }
        memset(copy, 0, capacity);
        memcpy(copy, from, total);
        Slot(dst, s) = copy;
    }
    ActionUpdateDuration(dst);
    const int i = PipeIndex(dst);
    if (i >= 0 && i < 256) ActionPlayClear(i);
    return ok;
}

// Recording. The buffer being filled and its write cursor; its capacity follows from the
// total by the growth rule.
namespace {
// Owned by the recorder until ActionRecordStop passes it to a slot or frees it.
uint8_t* g_recBuf = nullptr;
uint32_t g_recCursor = 0;
bool g_recording = false;
int32_t g_recBusy = 0;

uint32_t Capacity(uint32_t total) { return (total / ACTION_GROW + 1) * ACTION_GROW; }

bool Grow(uint32_t need) {
    // Strictly below, so the cursor does not land on the capacity. At exactly one step Capacity
    // would answer two, although one is allocated. A buffer grows by one step at a time, and an
    // event too large for that is refused.
    if (g_recCursor + need < Capacity(g_recCursor)) return true;
    const size_t cap = (static_cast<size_t>(g_recCursor) / ACTION_GROW + 2) * ACTION_GROW;
    if (g_recCursor + need >= cap) return false;
    uint8_t* b = static_cast<uint8_t*>(MemAlloc(cap));
    if (!b) return false;
    memset(b, 0, cap);
    memcpy(b, g_recBuf, g_recCursor);
    MemFree(&g_recBuf);
    g_recBuf = b;
    return true;
}

// Expects that Grow has made room. The header's total follows each piece, so it matches the cursor
// after the write.
void Write(const void* data, uint32_t n) {
    memcpy(g_recBuf + g_recCursor, data, n);
    g_recCursor += n;
    PutU32(g_recBuf, g_recCursor);
}
}  // namespace

BOOL ActionRecordStart() {
    if (!g_actionRecordPipe || g_recording) return FALSE;
    // An occupied slot is not recorded over; it has to be cleared first.
    if (!ActionSlotClear(0)) {
        g_recBusy = 1;
        return FALSE;
    }
    g_recBuf = static_cast<uint8_t*>(MemAlloc(ACTION_GROW));
    if (!g_recBuf) return FALSE;
    memset(g_recBuf, 0, ACTION_GROW);
    PutU32(g_recBuf + 8, ACTION_HEADER);
    g_recCursor = ACTION_HEADER;
    PutU32(g_recBuf, g_recCursor);
    g_actionRecordClock = 0.0f;
    g_recording = true;
    return TRUE;
}

BOOL ActionRecordStop() {
    if (!g_recording) return FALSE;
    g_recording = false;
    PipeInstance* p = g_actionRecordPipe;
    PutU32(g_recBuf, g_recCursor);
    PutF32(g_recBuf + 4, g_actionRecordClock);
    // The record pipe may have changed since the start. Without a valid one the buffer has no
    // owner and is freed.
    if (!p || p->type != PIPE_TYPE_ACTION) {
        MemFree(&g_recBuf);
        return FALSE;
    }
    const ParamRecord* sel = PipeParam(p, 0);
    const int s = sel ? SatTruncClamp(sel->base[0], 0, ACTION_SLOTS - 1) : 0;
    MemFree(&Slot(p, s));
    // The slot now owns the buffer, so the recorder forgets its pointer. The selector was read
    // just now, which makes the slot chosen at the stop the one that counts.
    Slot(p, s) = g_recBuf;
    g_recBuf = nullptr;
    ActionUpdateDuration(p);
    return TRUE;
}

// Appends one event with the current clock. The payload is a string for a line load and floats for
// the other kinds; the result is 0, with nothing written, when the event is refused.
int ActionRecordEvent(uint32_t word, ParamRef ref, const void* payload) {
    if (!g_recording || !g_recBuf || ref == PARAMREF_NONE) return 0;
    const uint32_t kind = word & ACTION_KIND_MASK;
    uint32_t bytes;
    const char* path = nullptr;
    uint32_t n = 0;
    switch (kind) {
        case 1: bytes = 4; break;
        case 5:
            if (ref & ACTION_SCOPE_BITS) {
                bytes = 4;
            } else {
                path = static_cast<const char*>(payload);
                // The length includes the NUL: a.dat gives n = 6, a payload of 10 bytes and an
                // event of 22. A longer path is cut to the limit that ActionEventRead accepts.
                n = static_cast<uint32_t>(strnlen(path, ACTION_PATH_MAX - 1)) + 1;
                bytes = 4 + n;
            }
            break;
        case 11:
        case 12: bytes = 8; break;
        case 13: bytes = 12; break;
        default: return 0;
    }
    // Room for the complete event is made before the first write, so a refusal leaves no half
    // event behind.
    if (!Grow(12 + bytes)) return 0;
    Write(&g_actionRecordClock, 4);
    Write(&word, 4);
    Write(&ref, 4);
    if (path) {
        Write(&n, 4);
        // The NUL is written separately, because a path that was cut has none at this place.
        Write(path, n - 1);
        const char z = 0;
        Write(&z, 1);
    } else {
        Write(payload, bytes);
    }
    return 1;
}
