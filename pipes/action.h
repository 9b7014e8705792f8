// "~ACTION": recorded GUI events played back against a play position. A pipe holds four
// recordings (heap blocks in the words behind its parameters, params[8..11]); show files
// carry them. Every recording is untrusted: events are read with bounds and a bad one ends
// its recording. Playback remembers references, never addresses, and resolves them again
// every frame. Frame thread only.
#pragma once

#include <cstdint>

#include "engine/param_ref.h"
#include "runtime/types.h"

struct PipeInstance;

constexpr int ACTION_SLOTS = 4;
constexpr int ACTION_FIRST_PARAM = 8;
constexpr uint32_t ACTION_HEADER = 12;  // total, duration, read cursor
constexpr uint32_t ACTION_GROW = 2048;
constexpr uint32_t ACTION_PATH_MAX = 256;
constexpr uint32_t ACTION_DRAG_BIT = 1u << 28;
constexpr uint32_t ACTION_KIND_MASK = 0x0FFFFFFFu;
constexpr uint32_t ACTION_SCOPE_BITS = 0x1F000000u;  // line and group bits of a reference

// OUT0's components.
enum { ACTION_OUT_POSITION = 0, ACTION_OUT_DURATION = 1, ACTION_OUT_LABEL = 2, ACTION_OUT_TRIGGER_LINE = 3 };

// One event as read from a recording.
struct ActionEvent {
    float time;
    uint32_t word;  // kind and drag bit
    uint32_t kind;
    ParamRef ref;
    float v[3];
    const char* path;  // kind 5 line loads: NUL-terminated inside the recording, else null
    uint32_t next;     // offset of the event after it
};
// The event at byte `at` of a recording of `total` bytes; false when it is not whole inside.
bool ActionEventRead(const uint8_t* rec, uint32_t total, uint32_t at, ActionEvent* e);
// A recording's header and every event inside its `bytes`.
bool ActionRecordingValid(const uint8_t* rec, uint32_t bytes);

// Playback memory of one slot of one pipe.
struct ActionSlotPlay {
    float t0, a, t1, b;  // last event time and value; the next when interpolating
    int32_t interpolate;
    ParamRef target;     // the reference written by interpolation
    ParamRef lastRef;
    uint32_t lastWord;
    float prev[2];       // kind 12: the last trackball position, -1024 none
};
extern ActionSlotPlay g_actionPlay[256][ACTION_SLOTS];
// Clears the playback memory of one pipe index, or of all (-1).
void ActionPlayClear(int pipe);

// The "Use_actionINTERPOL:" switch (1 on).
extern float g_actionInterpol;

// Loads a line from a slot file name (no folder) into line 0..2, running the nested pass;
// filled by the show. Null: line-load events are skipped.
extern BOOL (*g_actionLineLoad)(int line, const char* fileName);
// The trackball rotation of a target from p0 to p1; filled by the GUI. Null: skipped.
extern void (*g_actionArcball)(float* target, const float p0[2], const float p1[2]);

int PipeCaseAction(PipeInstance* p);
// 1, or PIPE_EVAL_STOPPED when an event loaded a line.
int ActionPlay(PipeInstance* p);
void ActionRewind(PipeInstance* p);
void ActionUpdateDuration(PipeInstance* p);
// Starts every "~ACTION" pipe in the order whose label matches (at most 3 characters) and
// whose scope is the show, the MIXLINE or a line in lineMask (bit 0 LINE 1, bit 1 LINE 2).
void ActionTriggerByLabel(const char* label, int lineMask);
// Mode 1 frees the selected slot of the pipe selected in the editor; mode 0 answers whether
// the selected slot of the recording pipe is free (1) or taken (0).
int ActionSlotClear(int mode);
// The copy's own recordings: dst's slots freed, then each of src's duplicated.
BOOL ActionCopyRecordings(PipeInstance* dst, const PipeInstance* src);
// The part after the last backslash, or null when there is none.
const char* PathFilePartOrNull(const char* path);
// A recorded path's file part when it is a plain file name (no separator, no "..", not
// empty, shorter than the path limit); else null.
const char* ActionSlotFileName(const char* path);

// Recording (nothing in the system switches it on; the show writer's fixtures and tests use
// ActionBufWrite directly).
BOOL ActionRecordStart();
BOOL ActionRecordStop();
int ActionRecordEvent(uint32_t word, ParamRef ref, const void* payload);
extern float g_actionRecordClock;
