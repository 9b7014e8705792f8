// The script model, the command interpreter and the tick of a playing script.
#include "engine/script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/lines.h"
#include "engine/ramps.h"
#include "engine/show_hooks.h"
#include "platform/diag/trace.h"
#include "runtime/files.h"
#include "runtime/settings.h"

ScriptRecord g_script = {};
ScriptCrossfade g_scriptMx = {};
// Either 0 or 1: the other line is computed as 1 minus this, so no other value may be stored.
int g_activeLine = 0;
int g_scriptWait = 0;
int g_scriptSync = 0;
// While set, a tick starts no further lines and does not end the script, though its time runs on.
int g_syncHold = 0;
int g_jumpMode = 0;
float g_jumpTime = 0;
float g_measuredDuration = 0;
ScriptHooks g_scriptHooks = {};

namespace {

// A key label of the action triggers: a modifier character, the key's character, room to spare.
constexpr size_t ACTION_LABEL_SIZE = 4;

void PrintEnd(ScriptLine& l) { snprintf(l.endText, sizeof l.endText, "%0.2f", l.endTime); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
const char* SkipBlanks(const char* p) {
    while (IsBlank(*p)) p++;
    return p;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The arguments of a command: the text from index 3, or its end when it is shorter.
const char* Args(const char* text) {
    // A text shorter than three characters yields its terminator, so the parsers fail on it and do
    // not read past the end.
    const size_t n = strnlen(text, SCRIPT_TEXT_SIZE - 1);
    return text + (n < 3 ? n : 3);
}

// A number that nothing but blanks follows.
bool WholeNumber(const char* text, float* value) {
    const char* end = nullptr;
    return ScriptParseNumber(text, value, &end) && *SkipBlanks(end) == 0;
}

// A number followed by a comma: *rest is the text after the comma.
bool NumberThenComma(const char* text, float* value, const char** rest, bool* missingComma) {
    const char* end = nullptr;
    *missingComma = false;
    if (!ScriptParseNumber(text, value, &end)) return false;
    end = SkipBlanks(end);
    if (*end != ',') {
        *missingComma = strchr(end, ',') == nullptr;
        return false;
    }
    *rest = end + 1;
    return true;
}

float* Mirror() { return g_scriptHooks.crossfadeMirror ? g_scriptHooks.crossfadeMirror() : nullptr; }

// The crossfader widget's value and its mirror.
void CrossfadeWrite(float v) {
    g_crossfade = v;
    if (float* m = Mirror()) *m = v;
}

int Invalid(ScriptRecord* r, int line) {
    ScriptLineInvalidate(r, line);
    return SCRIPT_LINE_INVALID;
}

int ExecAction(ScriptRecord* r, int line, int mode) {
    const char* text = r->lines[line].text;
    const char side = strnlen(text, SCRIPT_TEXT_SIZE) > 3 ? text[3] : 0;
    // The side is checked in every mode, so measuring already finds a bad line before the script
    // plays.
    if (side != 'A' && side != 'P') return Invalid(r, line);
    if (mode != SCRIPT_RUN) return SCRIPT_LINE_DONE;
    char label[ACTION_LABEL_SIZE] = {};
    if (strnlen(text, SCRIPT_TEXT_SIZE) > 5) StrCopy(label, text + 5, sizeof label);
    const int target = side == 'A' ? g_activeLine : 1 - g_activeLine;
    Trace("    script action \"%s\" for line %d", label, target + 1);
    if (g_scriptHooks.triggerAction) g_scriptHooks.triggerAction(label, target);
    return SCRIPT_LINE_DONE;
}

int ExecDelay(ScriptRecord* r, int line, int mode) {
    float t = 0;
    if (!WholeNumber(Args(r->lines[line].text), &t)) return SCRIPT_LINE_INVALID;
    if (mode != SCRIPT_RUN) {
        if (t < 0) return SCRIPT_LINE_INVALID;
        g_measuredDuration = t;
        return SCRIPT_LINE_DONE;
    }
    // Nothing waits here: ScriptMeasure has put the delay into the end time, which is where the
    // next line starts. With sync on, the hold stops the lines after it.
    if (g_scriptSync) g_syncHold = 1;
    return SCRIPT_LINE_DONE;
}

// "LA nn", "LP nn", "LM nn": two digits, nothing else, so a script loads only the slot files
// of its own folder.
int ExecLoad(ScriptRecord* r, int line, int mode) {
    const char* text = r->lines[line].text;
    const char kind = text[1];
    if (strnlen(text, SCRIPT_TEXT_SIZE) < 5 || !IsDigit(text[3]) || !IsDigit(text[4]) || *SkipBlanks(text + 5) != 0)
        return SCRIPT_LINE_INVALID;
    if (mode != SCRIPT_RUN) return SCRIPT_LINE_DONE;
    const int target = kind == 'A' ? g_activeLine : kind == 'P' ? 1 - g_activeLine : LINE_MIX;
    char path[PATH_SIZE];
    // "LA 07" names 07.lin in the script's folder for the active line, "LM 07" names 07.mix for
    // LINE_MIX.
    const int n = snprintf(path, sizeof path, "%s\\%c%c%s", r->folder, text[3], text[4],
                           target == LINE_MIX ? ".mix" : ".lin");
    if (n < 0 || n >= static_cast<int>(sizeof path)) return SCRIPT_LINE_DONE;  // a folder too long names nothing
    const int loaded = g_scriptHooks.loadLine ? g_scriptHooks.loadLine(path, target, text[3] - '0', text[4] - '0') : 0;
    Trace("    script load %s into line %d: %s", path, target + 1, loaded == 1 ? "loaded" : "not loaded");
    return SCRIPT_LINE_DONE;  // a file that does not load changes nothing, and the script goes on
}

int ExecNextScript(ScriptRecord* r, int mode) {
    if (mode != SCRIPT_RUN) return SCRIPT_LINE_DONE;
    char path[PATH_SIZE];
    // Copied out first, because reading the new script overwrites the record that holds the name.
    StrCopy(path, r->next, sizeof path);
    if (ScriptFileRead(r, path) != TRUE) {
        Trace("    script next %s: not read", path);
        return SCRIPT_LINE_INVALID;
    }
    Trace("    script next %s", path);
    // Starts the new script at its beginning. Measuring it loads no further script, as this
    // function returns at once outside SCRIPT_RUN.
    r->nextLine = 0;
    r->time = 0;
    r->selection = 0;
    ScriptMeasure(r);
    if (g_scriptHooks.listReset) g_scriptHooks.listReset();
    // Tells ScriptTickOf to drop its position, which belonged to the old script.
    return SCRIPT_LINE_REPLACED;
}

int ExecCrossfade(ScriptRecord* r, int line, int mode) {
    float a = 0, b = 0, c = 0;
    const char* rest = nullptr;
    bool missingComma = false;
    if (!NumberThenComma(Args(r->lines[line].text), &a, &rest, &missingComma)) return Invalid(r, line);
    if (!NumberThenComma(rest, &b, &rest, &missingComma)) return Invalid(r, line);
    if (!WholeNumber(rest, &c)) return Invalid(r, line);
    // Script values 0..1 become crossfader positions -1..1: 0.25 gives -0.5.
    float from = 2 * a - 1, to = 2 * b - 1;
    if (g_activeLine == 1) from = -from, to = -to;  // the script's "from" is the active side
    ScriptLine& l = r->lines[line];
    if (mode != SCRIPT_RUN) {
        if (c < 0) return Invalid(r, line);
        if (mode == SCRIPT_PREVIEW) {
            RampAdd(&g_crossfade, from, to, c);
            RampAdd(Mirror(), from, to, c);
        } else if (mode == SCRIPT_MEASURE && line > 0 && to == 1.0f) {
            l.activeAfter = 1 - r->lines[line - 1].activeAfter;
        }
        g_measuredDuration = c;
        return SCRIPT_LINE_DONE;
    }
    if (!g_jumpMode) {
        // Started from a tick, the fade first moves in the next one, since CrossfadeStep has
        // already run. It replaces a fade still in progress.
        g_scriptMx = ScriptCrossfade{1, 0, c, from, to};
        return SCRIPT_LINE_DONE;
    }
    // A jump places the crossfade where it stands at the jump time.
    const float e = l.endTime, jump = g_jumpTime;
    // A fade already over at the jump time, or one without length, is set to its end value at
    // once; the second test also keeps a zero c out of the division below.
    if (e <= jump || !(c > 0)) {
        CrossfadeWrite(to);
        if (to == -1.0f || to == 1.0f) g_activeLine = 1 - g_activeLine;
    } else {
        // Take a fade from -1 to 1 over 4 s that ends at 10, and a jump to 7: 3 s are left, so it
        // resumes at (4 - 3) * 2 / 4 - 1 = -0.5 and keeps its speed.
        const float left = e - jump;
        g_scriptMx = ScriptCrossfade{1, 0, left, (c - left) * (to - from) / c + from, to};
    }
    return SCRIPT_LINE_DONE;
}

void CrossfadeStep() {
    ScriptCrossfade& m = g_scriptMx;
    if (!m.active) return;
    // A zero duration has nothing to interpolate: the crossfade ends in this frame.
    CrossfadeWrite(m.duration > 0 ? (m.to - m.from) * m.elapsed / m.duration + m.from : m.to);
    // Time is added after the write, so the first frame shows the start value.
    m.elapsed += g_frameDt;
    if (m.duration > 0 && m.elapsed < m.duration) return;
    m.active = 0;
    CrossfadeWrite(m.to);
    // A fade that reaches either end sets the active line; one that stops midway leaves it as it
    // was.
    if (g_crossfade <= -1.0f) {
        g_crossfade = -1.0f;
        g_activeLine = 0;
    } else if (g_crossfade >= 1.0f) {
        g_crossfade = 1.0f;
        g_activeLine = 1;
    }
}

}  // namespace

// Finds the extent of the number itself, then has from_chars convert exactly that, whatever the
// locale. "5." and ".5" pass, a lone sign or point does not. On failure neither value nor end is
// written.
bool ScriptParseNumber(const char* text, float* value, const char** end) {
    const char* p = SkipBlanks(text);
    const char* start = p;
    if (*p == '+' || *p == '-') p++;
    int digits = 0;
    while (IsDigit(*p)) p++, digits++;
    if (*p == '.') {
        p++;
        while (IsDigit(*p)) p++, digits++;
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {  // an exponent only with its digits
        const char* q = p + 1;
        if (*q == '+' || *q == '-') q++;
        if (IsDigit(*q)) {
            while (IsDigit(*q)) q++;
            p = q;
        }
    }
    if (*start == '+') start++;  // from_chars takes no plus sign
    float v = 0;
    const auto result = std::from_chars(start, p, v, std::chars_format::general);
    // Refuses a value too large for a float, such as 1e99.
    if (result.ec != std::errc() || result.ptr != p || !std::isfinite(v)) return false;
    *value = v;
    if (end) *end = p;
    return true;
}

// Lines run back to back, so a start is not stored but taken from the end of the line before.
float ScriptLineStart(const ScriptRecord* r, int line) { return line > 0 ? r->lines[line - 1].endTime : 0.0f; }

void ScriptClear(ScriptRecord* r) { *r = ScriptRecord{}; }

// Inserts after the selection, or first in an empty script; a full script stays unchanged. With
// ends at 2 and 5, three seconds inserted after the first line end at 5 and the old second line
// moves to 8. The total is left to ScriptMeasure.
void ScriptInsert(ScriptRecord* r, const char* text, float d) {
    if (r->count < 0 || r->count >= SCRIPT_LINES_MAX) return;
    const int p = r->count == 0 ? 0 : std::clamp(r->selection + 1, 0, static_cast<int>(r->count));
    // Works from the last line down, so that no line is overwritten before it has moved.
    for (int i = r->count; i > p; i--) {
        r->lines[i] = r->lines[i - 1];
        r->lines[i].endTime += d;
        PrintEnd(r->lines[i]);
    }
    ScriptLine& l = r->lines[p];
    l = ScriptLine{};
    StrCopy(l.text, text, sizeof l.text);
    l.duration = d;
    l.endTime = d + ScriptLineStart(r, p);
    PrintEnd(l);
    r->count++;
}

void ScriptRemove(ScriptRecord* r) {
    if (r->count <= 0 || r->selection < 0 || r->selection >= r->count) return;
    const int s = r->selection;
    const float d = r->lines[s].duration > 0 ? r->lines[s].duration : 0.0f;  // an invalid line took no time
    for (int i = s; i < r->count - 1; i++) {
        r->lines[i] = r->lines[i + 1];
        r->lines[i].endTime -= d;
        PrintEnd(r->lines[i]);
    }
    r->count--;
    r->lines[r->count] = ScriptLine{};
    // The selection keeps its index, which is now the following line, or moves to the new last
    // line.
    if (r->selection >= r->count) r->selection = r->count > 0 ? r->count - 1 : 0;
    if (r->nextLine > r->count) r->nextLine = r->count;
}

// The new text starts with a letter that is no command, so ScriptExecLine passes over the line
// from then on.
void ScriptLineInvalidate(ScriptRecord* r, int line) {
    if (line < 0 || line >= SCRIPT_LINES_MAX) return;
    StrCopy(r->lines[line].text, "INVALID", SCRIPT_TEXT_SIZE);
    r->lines[line].duration = SCRIPT_INVALID_DURATION;
}

int ScriptExecLine(ScriptRecord* r, int line, int mode) {
    if (line < 0 || line >= r->count || line >= SCRIPT_LINES_MAX) return SCRIPT_LINE_INVALID;
    g_measuredDuration = 0;
    const char* text = r->lines[line].text;
    switch (text[0]) {
        case 'A': return ExecAction(r, line, mode);
        case 'D': return ExecDelay(r, line, mode);
        case 'L':
            if (text[1] == 'A' || text[1] == 'P' || text[1] == 'M') return ExecLoad(r, line, mode);
            if (text[1] == 'S') return ExecNextScript(r, mode);
            // An unknown L command does nothing and takes no time, like a text without a command
            // letter.
            return SCRIPT_LINE_DONE;
        case 'M': return ExecCrossfade(r, line, mode);
        case 'W':
            if (mode == SCRIPT_RUN) g_scriptWait = 1;
            return SCRIPT_LINE_DONE;
        default: return SCRIPT_LINE_DONE;
    }
}

// Runs the lines in measure mode and chains their end times: durations 0, 4 and 2 give ends 0, 4
// and 6 and a total of 6. A refused line adds nothing and keeps its old end time.
void ScriptMeasure(ScriptRecord* r) {
    float s = 0;
    const int count = std::clamp(static_cast<int>(r->count), 0, SCRIPT_LINES_MAX);
    for (int i = 0; i < count; i++) {
        if (ScriptExecLine(r, i, SCRIPT_MEASURE) != SCRIPT_LINE_DONE) continue;
        if (!std::isfinite(s + g_measuredDuration)) continue;  // a script that never ends is refused line by line
        ScriptLine& l = r->lines[i];
        l.duration = g_measuredDuration;
        s += g_measuredDuration;
        l.endTime = s;
        PrintEnd(l);
    }
    r->total = s;
}

BOOL ScriptTickOf(ScriptRecord* r) {
    // Comes before the wait test, so a running fade continues while the script waits.
    CrossfadeStep();
    if (g_scriptMx.active) Trace("    script crossfade %.3f", g_crossfade);
    // Returning here also stops the script's time, so no line falls due during the wait.
    if (g_scriptWait) return TRUE;
    int n = std::max(static_cast<int>(r->nextLine), 0);
    const int count = std::min(static_cast<int>(r->count), SCRIPT_LINES_MAX);
    if (!g_syncHold) {
        // Several lines may start in one frame, because a line of zero length shares its start
        // with the next.
        while (n < count && ScriptLineStart(r, n) <= r->time) {
            if (!r->hold) {
                Trace("    script line %d \"%s\" at %.2f s", n, r->lines[n].text, r->time);
                // The record now holds another script, so n must not be written back into it.
                if (ScriptExecLine(r, n, SCRIPT_RUN) == SCRIPT_LINE_REPLACED) return TRUE;
            }
            n++;
        }
    }
    r->nextLine = n;
    r->selection = n > 0 ? n - 1 : 0;
    if (g_scriptHooks.listFollow) g_scriptHooks.listFollow();
    r->time += g_frameDt;
    // Time may overshoot by part of a frame and is set back to the total. During a sync hold the
    // end is not tested.
    if (!g_syncHold && r->time >= r->total) {
        r->play = 0;
        r->time = r->total;
        g_scriptSync = 0;
        Trace("    script ended at %.2f s", r->time);
    }
    return TRUE;
}

void ScriptStateReset() {
    g_scriptMx = ScriptCrossfade{};
    g_activeLine = 0;
    g_scriptWait = g_scriptSync = g_syncHold = g_jumpMode = 0;
    g_jumpTime = g_measuredDuration = 0;
}

bool ScriptPlaying() { return g_script.play != 0; }
// The tick advances the record without looking at play; ScriptPlaying answers that.
BOOL ScriptTick() { return ScriptTickOf(&g_script); }
