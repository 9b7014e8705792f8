// Scripts: a timed list of up to 80 short commands that load line files into the lines,
// move the crossfader, trigger recorded actions, wait for a hot key and insert delays. The
// effect manager's frame calls ScriptTick (engine/show_hooks.h) while the script plays; the
// script page (gui/script_panel.cpp) edits and plays g_script. Render thread only.
//
// Commands (upper case; the arguments start at index 3):
//   "AP A,keys" / "AP P,keys"  trigger the "~ACTION" pipes labelled keys, for the active or
//                              the other line
//   "DO t"                     a delay of t seconds
//   "LA nn" / "LP nn"          load nn.lin of the script's folder into the active / other line
//   "LM nn"                    load nn.mix into the MIXLINE
//   "LS"                       continue with the next script
//   "MX a,b,c"                 crossfade from 2a-1 to 2b-1 over c seconds (0..1 on the
//                              script's side, the active line's end first)
//   "WT"                       wait for the next hot key
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr int SCRIPT_LINES_MAX = 80;
constexpr int SCRIPT_TEXT_SIZE = 20;  // a command of at most 19 characters
constexpr float SCRIPT_INVALID_DURATION = -1.0f;

struct ScriptLine {
    char text[SCRIPT_TEXT_SIZE];
    float duration;  // seconds; -1 marks an invalid line
    float endTime;   // the running sum of durations
    char endText[SCRIPT_TEXT_SIZE];
    int32_t activeAfter;  // 0 or 1: the active line after this line's crossfade (display)
};

struct ScriptRecord {
    ScriptLine lines[SCRIPT_LINES_MAX];
    float total;  // seconds: the sum of all durations
    char file[PATH_SIZE];
    char folder[PATH_SIZE];  // without a trailing backslash
    char next[PATH_SIZE];    // the script "LS" continues with
    int32_t selection;
    int32_t nextLine;
    int32_t count;
    float time;  // the script time in seconds
    int32_t play;
    int32_t hold;  // 1: lines whose time comes are passed over
};
extern ScriptRecord g_script;

// The running crossfade of an "MX" line.
struct ScriptCrossfade {
    int32_t active;
    float elapsed, duration, from, to;
};
extern ScriptCrossfade g_scriptMx;
extern int g_activeLine;   // 0 or 1: the line the crossfader stands at
extern int g_scriptWait;   // set by "WT", cleared by the next hot key
extern int g_scriptSync;   // SYNC playback
extern int g_syncHold;     // a "DO" in SYNC mode stopped the lines; no operation clears it
extern int g_jumpMode;     // ScriptJump's one tick places crossfades at g_jumpTime
extern float g_jumpTime;
extern float g_measuredDuration;

// ScriptExecLine modes and results.
constexpr int SCRIPT_RUN = 0;
constexpr int SCRIPT_MEASURE = 2;
constexpr int SCRIPT_PREVIEW = -2;  // measures, and a crossfade shows at once through ramps
constexpr int SCRIPT_LINE_INVALID = 0;
constexpr int SCRIPT_LINE_DONE = 1;
constexpr int SCRIPT_LINE_REPLACED = 3;  // "LS" loaded the next script
constexpr int SCRIPT_BAD_VERSION = 5;

// What the interpreter asks of the panels and the slot loader; null does nothing.
struct ScriptHooks {
    float* (*crossfadeMirror)();  // the master crossfader widget's mirror, or null
    // Triggers the "~ACTION" pipes with the label as if the line were the selected line.
    void (*triggerAction)(const char* label, int line);
    // Loads a line file of the script's folder into line 0, 1 or 2 (the MIXLINE); the slot
    // digits name it. 1 loaded, otherwise nothing changed.
    int (*loadLine)(const char* path, int line, int tens, int units);
    void (*listFollow)();  // the script list shows the selection
    void (*listReset)();   // a new script: the list from its top
};
extern ScriptHooks g_scriptHooks;

// Files (".scr"): TRUE, FALSE, or SCRIPT_BAD_VERSION. A read that fails in any way leaves the
// record as it was; the caller measures.
BOOL ScriptFileWrite(const ScriptRecord* record, const char* path);
int ScriptFileRead(ScriptRecord* record, const char* path);

void ScriptClear(ScriptRecord* record);  // no lines, no paths, stopped
// Inserts after the selection (at 0 when empty); refused when the script is full.
void ScriptInsert(ScriptRecord* record, const char* text, float duration);
void ScriptRemove(ScriptRecord* record);  // the selected line
void ScriptLineInvalidate(ScriptRecord* record, int line);
// Runs (SCRIPT_RUN) or measures (any other mode) one line: SCRIPT_LINE_INVALID, _DONE or
// _REPLACED. Measuring leaves the duration in g_measuredDuration.
int ScriptExecLine(ScriptRecord* record, int line, int mode);
void ScriptMeasure(ScriptRecord* record);  // durations, end times, end texts, the total
BOOL ScriptTickOf(ScriptRecord* record);   // one frame of a playing script
void ScriptStateReset();                   // the interpreter state of a fresh module

// A plain decimal in the C locale ("12", "-0.5", "1e3"), leading blanks allowed: the text
// after it in *end. FALSE for anything else (no digits, "inf", "nan", hexadecimal, a value
// out of the float range).
bool ScriptParseNumber(const char* text, float* value, const char** end);
// The start time of a line: the end time of the line before it, 0 for the first.
float ScriptLineStart(const ScriptRecord* record, int line);
