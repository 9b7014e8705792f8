// The scene recorder: "Save start" records every fader value the mouse sets, "Play start"
// replays them as the scene time passes their stamps. Replay re-derives every control from
// its table at the moment it is replayed, so a rebuilt panel never leaves a stale pointer:
// an index past its table, or a control of another page than the event's, is skipped.
#include "gui/scene_recorder.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/scene_buffer.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "platform/win32/win32.h"
#include "runtime/files.h"

// Both button indices start at -1, so SetSaveActive finds no button until Build has run. timeText
// holds 7 characters and the terminator: a time of 1234.567 shows as 1234.56.
SceneRecorderState g_sceneRec = {0, 0, 0, 0, 0, "0.000", "0.000", "jelenet", "leiras", -1, -1, 0};
float g_sceneTime = 0;

namespace {

constexpr int PAGE = 4;
// The length of a fader event, the kind SceneFaderSet writes and a pause takes back. Other opcodes
// differ: a tab event has 4 words, a list event 6, and a file selector's length depends on its
// text.
constexpr int EVENT_WORDS = 5;  // time, page, opcode, fader, value

// A word as an index of a table of size n, -1 when it is not one.
int IndexOf(float w, int n) {
    // The range is tested before the cast because converting a NaN or an oversized float to int is
    // undefined. With n = 4, 3.0 gives 3, while 4.0, 2.5 and -1.0 give -1; with n = 0 nothing
    // passes.
    if (!std::isfinite(w) || w < 0 || w >= static_cast<float>(n)) return -1;
    const int i = static_cast<int>(w);
    return static_cast<float>(i) == w ? i : -1;
}

// A control row may take an event of page `page` when it is on that page or on every page.
bool RowOnPage(int row, int page) {
    const GuiControl* r = GuiRowAt(row);
    return r && (r->page == 0 || r->page == page);
}

void PrintLength() { snprintf(g_sceneRec.lengthText, sizeof g_sceneRec.lengthText, "%0.3f", g_sceneRec.length); }

void SetSaveActive(int active) {
    const int b = g_sceneRec.saveButton;
    if (b >= 0 && b < g_guiCount.buttons) g_guiButtons[b].active = active;
}

// The second test refuses a word past recordedEnd even when ScenePop delivers one, so leftovers of
// a longer earlier recording are not replayed.
bool Pop(float* w) { return ScenePop(w) == TRUE && g_scene.cursor <= g_scene.recordedEnd; }

// Skips a zero-terminated text packed into words; the text is copied into out (cut to size).
bool PopText(char* out, int size) {
    // What follows the zero inside its word is dropped: "abc" takes one word, "abcd" two, because
    // its zero opens the next. A text too long for out is still read to its zero, so the cursor
    // lands on the word after it. When this returns false, out has no terminator and must not be
    // read.
    int n = 0;
    for (;;) {
        if (g_scene.cursor < 0 || g_scene.cursor >= g_scene.recordedEnd) return false;
        char bytes[4];
        memcpy(bytes, &g_scene.words[g_scene.cursor++], 4);
        for (char c : bytes) {
            if (c == 0) {
                out[n < size ? n : size - 1] = 0;
                return true;
            }
            if (n < size - 1) out[n++] = c;
        }
    }
}

void ReplayFader(int page) {
    float wi, wv;
    // Both operands are taken before anything is tested, so a skipped event still leaves the
    // cursor at the start of the next one. The other replay functions keep the same order.
    if (!Pop(&wi) || !Pop(&wv)) return;
    const int i = IndexOf(wi, g_guiCount.faders);
    GuiFader* f = GuiFaderAt(i);
    if (!f || !f->value || !std::isfinite(wv) || !RowOnPage(f->control, page)) return;
    *f->value = wv;
    if (f->mirror) *f->mirror = wv;
    g_redrawAll = 1;
}

BOOL ReplayButton(int page) {
    float wi, wa;
    if (!Pop(&wi) || !Pop(&wa)) return TRUE;
    const int i = IndexOf(wi, g_guiCount.buttons);
    if (i < 0 || !RowOnPage(g_guiButtons[i].control, page) || !g_guiButtons[i].callback) return TRUE;
    // Casting a negative value or one of 2^32 and above to uint32_t is undefined, so such an
    // argument becomes 0.
    const uint32_t arg = std::isfinite(wa) && wa >= 0 && wa < 4294967296.0f ? static_cast<uint32_t>(wa) : 0;
    return g_guiButtons[i].callback(arg);
}

BOOL ReplayTab(int page) {
    float wi;
    if (!Pop(&wi)) return TRUE;
    const int i = IndexOf(wi, g_guiCount.tabs);
    if (i < 0 || !RowOnPage(g_guiTabs[i].control, page) || !g_guiTabs[i].callback) return TRUE;
    return g_guiTabs[i].callback(static_cast<uint32_t>(i));
}

void ReplayList(int page) {
    float wi, wr, wv;
    if (!Pop(&wi) || !Pop(&wr) || !Pop(&wv)) return;
    const int i = IndexOf(wi, g_guiCount.lists);
    GuiList* l = GuiListAt(i);
    // After a rebuild the same index can belong to another list, so the recorded role must match
    // the role the list has now.
    if (!l || !RowOnPage(l->control, page) || IndexOf(wr, 256) != l->role) return;
    // An empty list is given a length of 1 so that item 0 gets through, and the next line lets it
    // pass for LIST_PIPE_SELECT alone. That role stores the item less one: item 0 becomes -1, item
    // 3 becomes 2.
    const int item = IndexOf(wv, l->count > 0 ? l->count : 1);
    if (item < 0 || (l->count == 0 && l->role != LIST_PIPE_SELECT)) return;
    l->selection = static_cast<float>(item);
    auto* bound = static_cast<int32_t*>(l->bound);
    switch (l->role) {
        case LIST_PIPE_TYPES:
        case LIST_PIPE_INSTANCES:
        case LIST_EFFECT_TYPES:
        case LIST_LINE_ITEMS:
            if (bound) *bound = item;
            if (g_guiHooks.listRoleAction) g_guiHooks.listRoleAction(i, item);
            break;
        case LIST_PIPE_SELECT:
            if (bound) *bound = item - 1;
            break;
        case LIST_INDEX_SELECT:
            if (bound) *bound = item;
            if (l->callback) l->callback(l->user);
            break;
        default: break;  // 73 and 76 do nothing more
    }
    g_redrawAll = 1;
}

BOOL ReplayFileSel(int page) {
    float wi, wv;
    char text[PATH_SIZE];
    if (!Pop(&wi) || !PopText(text, sizeof text) || !Pop(&wv)) return TRUE;
    const int i = IndexOf(wi, g_guiCount.fileSels);
    if (i < 0) return TRUE;
    GuiFileSel& s = g_guiFileSels[i];
    if (!s.list || !RowOnPage(s.control, page)) return TRUE;
    StrCopy(s.folder, text, sizeof s.folder);
    const uint32_t user = std::isfinite(wv) && wv >= 0 && wv < 4294967296.0f ? static_cast<uint32_t>(wv) : 0;
    s.list->user = user;
    return s.list->callback ? s.list->callback(user) : TRUE;
}

BOOL ReplayOne() {
    float time, wpage, op;
    if (!Pop(&time) || !Pop(&wpage) || !Pop(&op)) return FALSE;
    // A page word out of range becomes -1. The event is still read to its end, and a control on
    // page 0 still takes it.
    const int page = IndexOf(wpage, GUI_PANEL_SLOTS);
    switch (IndexOf(op, 256)) {
        case SCENE_OP_FADER: ReplayFader(page); return TRUE;
        case SCENE_OP_BUTTON: return ReplayButton(page);
        case SCENE_OP_TAB: return ReplayTab(page);
        case SCENE_OP_LIST: ReplayList(page); return TRUE;
        case SCENE_OP_FILESEL: return ReplayFileSel(page);
        default: return FALSE;  // not one the recorder writes: the rest cannot be parsed
    }
}

BOOL SaveStartCb(uint32_t) { return SceneRecordCb(1); }
BOOL SaveStopCb(uint32_t) { return SceneRecordCb(0); }
BOOL PlayStartCb(uint32_t) { return ScenePlayCb(1); }
BOOL PlayStopCb(uint32_t) { return ScenePlayCb(0); }

BOOL Build() {
    // g_guiPage is switched while the controls are added and put back whether or not they all fit.
    // Each button index is the count read just before its add, and after a failed add the rest are
    // skipped.
    const int keepPage = g_guiPage;
    if (!GuiPanelBegin(PAGE)) return FALSE;
    g_guiPage = PAGE;
    SceneRecorderState& s = g_sceneRec;
    bool ok = true;
    s.saveButton = g_guiCount.buttons;
    ok = ok && GuiAddButton(0, 20, 100, 40, "Save start", SaveStartCb, 0, GUI_NO_REF);
    ok = ok && GuiAddButton(0, 50, 100, 70, "Stop \x7f", SaveStopCb, 0, GUI_NO_REF);
    s.playButton = g_guiCount.buttons;
    ok = ok && GuiAddButton(0, 80, 100, 100, "Play start", PlayStartCb, 0, GUI_NO_REF);
    ok = ok && GuiAddButton(0, 110, 100, 130, "Stop \x7f", PlayStopCb, 0, GUI_NO_REF);
    ok = ok && GuiAddLabel(0, 140, -1, -1, s.lengthText, 1, 1);
    ok = ok && GuiAddEdit(150, 20, s.name, sizeof s.name, 9, 1, nullptr, 0, 0);
    ok = ok && GuiAddEdit(150, 50, s.description, sizeof s.description, 40, 4, nullptr, 0, 0);
    g_guiPage = keepPage;
    if (!ok || !GuiPanelEnd(PAGE)) return FALSE;
    s.built = 1;
    return TRUE;
}

}  // namespace

void SceneRecorderReset() {
    // The flags are cleared directly, not through SceneRecordCb, so no end mark is pushed into the
    // emptied buffer.
    SceneBufferReset();
    g_sceneRec.recording = g_sceneRec.playing = g_sceneRec.paused = 0;
    g_sceneRec.length = 0;
    g_sceneTime = 0;
    PrintLength();
}

BOOL SceneRecordCb(uint32_t mode) {
    SceneRecorderState& s = g_sceneRec;
    // Recording and playing share g_scene.cursor, so neither may start while the other runs.
    if (s.playing) return TRUE;
    if (mode == 1) {
        if (s.recording) return TRUE;
        g_scene.cursor = 0;
        SetSaveActive(0);
        // These three words are the header. ScenePlayCb pops them in this same order, so a change
        // here needs the same change there.
        ScenePush(static_cast<float>(g_guiCurrentPage));
        ScenePush(static_cast<float>(g_pipePanel.dimChoice));
        ScenePush(static_cast<float>(g_pipeOrderPos));
        s.startTick = GetTickCount();
        s.recording = 1;
        s.paused = 0;
        g_sceneTime = 0;
    } else if (mode == 0) {
        if (!s.recording) return TRUE;
        // The end mark is pushed before recordedEnd is taken, so it lies inside the recording and
        // ScenePlayStep can meet it. The cursor is rewound after that.
        ScenePushEnd(g_sceneTime);
        s.length = g_sceneTime;
        PrintLength();
        g_scene.recordedEnd = g_scene.cursor;
        g_scene.cursor = 0;
        s.recording = 0;
        s.paused = 0;
        SetSaveActive(1);
    } else if (mode == 2) {
        if (!s.recording) return TRUE;
        SceneStepBack(EVENT_WORDS);  // the last event goes; never into the header
        s.paused = !s.paused;
    }
    return TRUE;
}

BOOL ScenePlayCb(uint32_t mode) {
    SceneRecorderState& s = g_sceneRec;
    if (s.recording) return TRUE;
    if (mode == 1) {
        if (g_scene.recordedEnd <= SCENE_HEADER_WORDS) return TRUE;  // no finished recording
        g_scene.cursor = 0;
        float page = 0, dims = 0, pipe = 0;
        ScenePop(&page), ScenePop(&dims), ScenePop(&pipe);
        const int d = IndexOf(dims, 4);
        if (d >= 0) g_pipePanel.dimChoice = d;
        // With no pipes the length is raised to 1 and a recorded 0 passes IndexOf; the test
        // against g_pipeCount then leaves g_pipeOrderPos alone.
        const int p = IndexOf(pipe, g_pipeCount > 0 ? g_pipeCount : 1);
        if (p >= 0 && p < g_pipeCount) g_pipeOrderPos = p;
        GuiSetPage(6);
        const int pg = IndexOf(page, GUI_PANEL_SLOTS);
        GuiSetPage(pg >= 0 ? pg : 3);
        g_sceneTime = 0;
        s.playing = 1;
        s.paused = 0;
    } else if (mode == 0) {
        s.playing = 0;
        s.paused = 0;
        g_scene.cursor = 0;
    } else if (mode == 2) {
        s.paused = !s.paused;
    }
    return TRUE;
}

BOOL ScenePlayStep() {
    SceneRecorderState& s = g_sceneRec;
    if (!s.playing) return TRUE;
    // One call replays all events that are due. At scene time 2.0, events stamped 1.2 and 1.9 run
    // now and one stamped 2.5 waits for a later call.
    for (;;) {
        if (g_scene.cursor < SCENE_HEADER_WORDS || g_scene.cursor >= g_scene.recordedEnd ||
            g_scene.words[g_scene.cursor] == SCENE_END) {
            ScenePlayCb(0);
            return TRUE;
        }
        const float stamp = g_scene.words[g_scene.cursor];
        if (!(g_sceneTime >= stamp)) return TRUE;
        const int at = g_scene.cursor;
        const BOOL r = ReplayOne();
        if (!s.playing) return r;  // a replayed control stopped the player
        // The cursor must have moved forward, or the loop could repeat an event without end: a
        // replayed "Play start", for one, sets it back to the first event.
        if (r == FALSE || g_scene.cursor <= at) {
            ScenePlayCb(0);  // a damaged event: nothing after it can be read
            return TRUE;
        }
    }
}

BOOL SceneTimeSet(float time) {
    if (!std::isfinite(time)) return TRUE;
    // Starting the player sets the time to 0, so the new time is stored after it. While a
    // recording runs the start is refused, but the time is still set and stamps the events that
    // follow.
    if (!g_sceneRec.playing) ScenePlayCb(1);
    g_sceneTime = time;
    snprintf(g_sceneRec.timeText, sizeof g_sceneRec.timeText, "%0.3f", time);
    return ScenePlayStep();
}

BOOL SceneSeekCb(uint32_t forward) {
    if (!forward) return SceneTimeSet(0);
    if (g_scene.recordedEnd <= SCENE_HEADER_WORDS) return TRUE;
    // The skipped events are not applied. The cursor stands at the end, so the next ScenePlayStep
    // finds nothing to replay and stops the player.
    g_scene.cursor = g_scene.recordedEnd;
    g_sceneTime = g_sceneRec.length;
    snprintf(g_sceneRec.timeText, sizeof g_sceneRec.timeText, "%0.3f", g_sceneTime);
    g_sceneRec.paused = 1;
    return TRUE;
}

void SceneFaderSet(int fader, float value) {
    const SceneRecorderState& s = g_sceneRec;
    if (!s.recording || s.paused || !GuiFaderAt(fader)) return;
    // The order must match what ReplayOne and ReplayFader pop. Fader 12 set to 0.5 at time 3.25 on
    // page 4 gives 3.25, 4, 1, 12, 0.5.
    const float event[EVENT_WORDS] = {g_sceneTime, static_cast<float>(g_guiPage),
                                      static_cast<float>(SCENE_OP_FADER), static_cast<float>(fader), value};
    ScenePushEvent(event, EVENT_WORDS);  // a full buffer drops the whole event
}

BOOL PanelSceneRecorder(int mode) {
    if (mode == MODE_INIT) return Build();
    if (mode == 7) return g_sceneRec.built ? GuiDrawPanel(PAGE, g_redrawAll ? TRUE : FALSE) : TRUE;
    return TRUE;
}
