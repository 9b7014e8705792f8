/*
 * Turns the panel's slot buttons and name pop-up into loads and saves of lines, shows, groups and
 * the edit template effect; it also lists slot names, fills the clipboard effect and dumps a line
 * as text. A load replaces content once the header is accepted, then reads the body, closes the
 * file and derives the fader pages again. A save writes header, body and close; the header may
 * answer SHOW_ASKED, and the same function then runs again as the callback of the question. The
 * scope globals tell the body code whose pipes it handles, and ScopeKeep puts them back.
 */
#include "show/show_front_ends.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "device/d3d_device.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/param_ref.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "engine/render_targets.h"
#include "engine/script.h"
#include "engine/show_hooks.h"
#include "engine/texture_sources.h"
#include "gui/controls.h"
#include "gui/fader_pages.h"
#include "gui/file_selector.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "pipes/pipe_network.h"
#include "pipes/pipes_frame.h"
#include "platform/diag/trace.h"
#include "platform/win32/win32.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "show/show_effects.h"
#include "show/show_sources.h"
#include "show/show_faders.h"
#include "show/show_lines.h"
#include "show/show_paths.h"
#include "show/show_pipes.h"

const char SHOW_EXT_EFFECT[] = ".eff";
const char SHOW_EXT_GROUP[] = ".grp";
const char SHOW_EXT_LINE[] = ".lin";
const char SHOW_EXT_MIX[] = ".mix";
const char SHOW_EXT_SHOW[] = ".lines";

// ShowSlotFoldersInit writes the folders really used into g_groupFolder, g_showsFolderUsed and
// g_effectFolderUsed, so it must run before a path is built from them.
char g_groupFolder[PATH_SIZE] = "";
char g_showsFolder[PATH_SIZE] = "";
char g_effectFolder[PATH_SIZE] = "";
char g_showsFolderUsed[PATH_SIZE] = "";
char g_effectFolderUsed[PATH_SIZE] = "";
ShowSlotDigits g_effectDigits = {0, 0}, g_groupDigits = {0, 0}, g_showDigits = {0, 0};
ShowLineSlotMemory g_lineSlotMemory[3] = {};

int g_saveNameOpen = 0;

namespace {

char g_showSlotName[SHOW_NAME_SIZE] = "Unused Slot";

// A save that continues after the pop-up or the overwrite question.
struct PendingSave {
    GuiCallback continuation;  // ShowSlotSaveLine or ShowSlotSaveLines, null none
    int line;                  // the line the pop-up was opened for (0 for the show)
    bool confirmedAs;          // a pop-up save asked before overwriting: its path waits here
    char path[PATH_SIZE];
};
// One record serves line and show saves, so opening the pop-up anew replaces a continuation still
// waiting.
PendingSave g_pending = {nullptr, 0, false, ""};

const char* LineExtension(int line) { return line == LINE_MIX ? SHOW_EXT_MIX : SHOW_EXT_LINE; }

bool LineOk(int line) { return line >= 0 && line < LINE_COUNT; }

// Folders are joined to names with a backslash, so trailing ones are cut here to avoid doubling
// it: "X:\Lines\" becomes "X:\Lines".
void TrimBackslash(char* path) {
    size_t n = std::strlen(path);
    while (n > 0 && path[n - 1] == '\\') path[--n] = 0;
}

// The overwrite question is asked unless the question itself is answering.
bool OverwriteCheckOn() { return g_yesNo.idle != 0; }

void AskAt825() {
    g_yesNo.x = 825;
    g_yesNo.y = 600;
}

// Abandons the open file and reports through g_saveError instead of g_sysError, which is cleared.
void SaveFailed() {
    ShowFileAbandon();
    g_sysError = 0;
    g_saveError = 1;
}

// Takes the three scope globals when declared and restores them on each way out, early returns
// included. Declare it before changing them, or it will keep the changed values.
struct ScopeKeep {
    uint32_t scope = g_newPipeScope;
    int32_t line = g_newPipeLine;
    int32_t* table = g_readScopeTable;
    ~ScopeKeep() {
        g_newPipeScope = scope;
        g_newPipeLine = line;
        g_readScopeTable = table;
    }
};

// The data folder beside a file that a pop-up save writes ("<folder>\Datas"), made when
// missing; a folder that cannot be made leaves the copies empty and the save goes on.
void MakeDatasFolder(const char* folder) {
    char datas[PATH_SIZE];
    std::snprintf(datas, sizeof datas, "%s\\Datas", folder);
    CreateDirectory(datas, nullptr);
}

// The pop-up's path for a typed name; FALSE when the name is not one file name.
BOOL PopupPath(const char* extension, char* out, char* folder) {
    StrCopy(folder, g_saveNameFolder, PATH_SIZE);
    TrimBackslash(folder);
    if (!ShowNameIsOneComponent(g_saveName) || !folder[0]) return FALSE;
    const int n = std::snprintf(out, PATH_SIZE, "%s\\%s%s", folder, g_saveName, extension);
    // snprintf returns the length it needed, so a result of PATH_SIZE or more means a cut path;
    // that is refused, since it would name another file.
    return n > 0 && n < PATH_SIZE ? TRUE : FALSE;
}

// Fills the line's output with opaque black, so that the picture of the replaced content does not
// linger, then makes the back buffer the target again. Indices from 2 up are passed over.
void ClearLineOutputs(int line) {
    if (line < 0 || line >= 2 || !TexIsLive(g_lineOutputs[line])) return;
    if (D3DSetTarget(g_lineOutputs[line])) D3DClear(1, 0xFF000000u);
    D3DSetTarget(SURF_BACK);
}

// Every fader page entry of every line is derived again from its reference after a load
// freed the records it pointed into; those that name nothing now are dropped.
void FaderPagesAfterLoad() { FaderPagesRederive(); }

// The page shown is built again over the records of the load (the script page keeps its
// loader slots on the script's folder and shows no line content).
void PageAfterLoad() {
    if (g_guiCurrentPage != 5) GuiSetPage(g_guiCurrentPage);
}

// Sets the scope globals for the line and leaves them set; the caller's ScopeKeep restores them.
// The order of the three parts is the file format and must match ReadLineBody.
BOOL WriteLineBody(int line) {
    g_newPipeScope = ScopeLine(line);
    g_newPipeLine = line;
    return ShowFileWriteLine(line) && ShowFileWriteFaders(line) && ShowFileWriteSources(line);
}

// The faders come after the line because their references are looked up among the effects and
// pipes just read. The chain stops at the first part that fails.
BOOL ReadLineBody(int line) {
    g_newPipeScope = ScopeLine(line);
    g_newPipeLine = line;
    const BOOL ok = ShowFileReadLine(line) && ShowFileReadFaders(line) && ShowFileReadLineSources(line);
    if (line == LINE_MIX) ShowMasterFaderBind();  // also when the read stopped early
    return ok;
}

// Traces the dump row by row, so that each gets its own indent; the early return spares building
// the dump when tracing is off.
void TraceLine(int line, const char* path, const char* what = "loaded from") {
    if (!TraceEnabled()) return;
    Trace("    line %d %s %s:", line + 1, what, path);
    const std::string dump = ShowLineDump(line);
    size_t start = 0;
    while (start < dump.size()) {
        size_t end = dump.find('\n', start);
        if (end == std::string::npos) end = dump.size();
        Trace("      %.*s", static_cast<int>(end - start), dump.c_str() + start);
        start = end + 1;
    }
}

// A loader slot and a file selector belong together when they share a list pointer; -1 when the
// slot has no list or no selector uses it.
int SelectorOfSlot(int slot) {
    const GuiList* list = GuiListAt(g_loaderSlots[slot].fileSel);
    for (int i = 0; i < g_guiCount.fileSels; ++i)
        if (list && g_guiFileSels[i].list == list) return i;
    return -1;
}

void SetRowVisible(int row, int visible) {
    if (GuiControl* r = GuiRowAt(row)) r->visible = visible;
}

}  // namespace

// Groups live under the lines path; shows and effects have their own folder or a default. With the
// lines path "X:\Lines\" and nothing set, the folders are "X:\Lines\GROUPS", "X:\Lines" and
// "X:\Lines\EFFECTS".
void ShowSlotFoldersInit() {
    char lines[PATH_SIZE];
    StrCopy(lines, g_linesPath, sizeof lines);
    TrimBackslash(lines);
    std::snprintf(g_groupFolder, sizeof g_groupFolder, "%s\\GROUPS", lines);
    StrCopy(g_showsFolderUsed, g_showsFolder[0] ? g_showsFolder : lines, sizeof g_showsFolderUsed);
    if (g_effectFolder[0])
        StrCopy(g_effectFolderUsed, g_effectFolder, sizeof g_effectFolderUsed);
    else
        std::snprintf(g_effectFolderUsed, sizeof g_effectFolderUsed, "%s\\EFFECTS", lines);
}

// Returns a writable buffer: listing copies names into it, and saving takes the name to store from
// it. A row outside the loader slots gets the one shared buffer.
char* ShowSlotNameRow(int row) {
    if (row >= 0 && row < LOADER_SLOTS) return g_loaderSlots[row].note;
    return g_showSlotName;
}

void ShowSlotLineFolder(int line, int folder, char* out, size_t capacity) {
    line = std::clamp(line, 0, LINE_COUNT - 1);
    folder = std::clamp(folder, 0, 9);
    // Folder 9 of every line is the folder of the script loaded, where its "LA" / "LP" / "LM"
    // find their line files.
    const char* stored = folder == 9 && g_script.folder[0] ? g_script.folder : g_zpaths[10 * line + folder];
    StrCopy(out, stored[0] ? stored : g_linesPath, capacity);
    TrimBackslash(out);
}

void ShowSlotLinePath(int line, char* out, size_t capacity) {
    line = std::clamp(line, 0, LINE_COUNT - 1);
    const GuiLoaderSlot& s = g_loaderSlots[line];
    char folder[PATH_SIZE];
    ShowSlotLineFolder(line, ShowSlotDigit(s.folder), folder, sizeof folder);
    ShowSlotPathOf(folder, s.tens, s.units, LineExtension(line), out, capacity);
}

// Leaves the slot's name in g_showName, or a text in its place when the header cannot be read. An
// unused slot is normal, so the error is cleared and the result is TRUE in each case.
BOOL ShowSlotReadName(const char* path) {
    const BOOL r = ShowFileReadHeader(path, SHOW_KIND_NAME, TRUE, -1);
    ShowFileClose();
    if (r == SHOW_BADVERSION) StrCopy(g_showName, "Bad File Version", sizeof g_showName);
    if (r == FALSE) StrCopy(g_showName, "Unused Slot", sizeof g_showName);
    g_sysError = 0;
    return TRUE;
}

// Works as ShowSlotReadName does, but also copies the name to the row's buffer. A row outside the
// THUMB_SLOTS range reaches the header reader as -1.
BOOL ShowSlotReadLineName(const char* path, int row) {
    const BOOL r = ShowFileReadHeader(path, SHOW_KIND_NAME, TRUE, row >= 0 && row < THUMB_SLOTS ? row : -1);
    ShowFileClose();
    if (r == SHOW_BADVERSION) StrCopy(g_showName, "Bad File Version", sizeof g_showName);
    if (r == FALSE) StrCopy(g_showName, "Unused Slot", sizeof g_showName);
    g_sysError = 0;
    StrCopy(ShowSlotNameRow(row), g_showName, SHOW_NAME_SIZE);
    g_redrawAll = 1;
    return TRUE;
}

BOOL ShowSlotListLineName(uint32_t slot) {
    const int line = static_cast<int>(slot);
    if (!LineOk(line)) return FALSE;
    GuiLoaderSlot& s = g_loaderSlots[line];
    ShowSlotLinePath(line, s.path, sizeof s.path);
    return ShowSlotReadLineName(s.path, line);
}

// Slots 0 to 2 are the lines, 3 the effect, 4 the group and 5 the show. Effect and group names
// stay in g_showName, while the show's goes to name row 3, where ShowSlotSaveLines picks it up.
BOOL ShowSlotListName(int slot) {
    char path[PATH_SIZE];
    ShowSlotFoldersInit();
    switch (slot) {
        case 0:
        case 1:
        case 2: return ShowSlotListLineName(static_cast<uint32_t>(slot));
        case 3:
            ShowSlotPathOf(g_effectFolderUsed, g_effectDigits.tens, g_effectDigits.units, SHOW_EXT_EFFECT, path,
                           sizeof path);
            return ShowSlotReadName(path);
        case 4:
            ShowSlotPathOf(g_groupFolder, g_groupDigits.tens, g_groupDigits.units, SHOW_EXT_GROUP, path, sizeof path);
            return ShowSlotReadName(path);
        case 5:
            ShowSlotPathOf(g_showsFolderUsed, g_showDigits.tens, g_showDigits.units, SHOW_EXT_SHOW, path, sizeof path);
            return ShowSlotReadLineName(path, 3);
        default: return FALSE;
    }
}

BOOL ShowSlotLineFolderSelect(uint32_t slot) {
    const int line = static_cast<int>(slot);
    if (!LineOk(line)) return FALSE;
    GuiLoaderSlot& s = g_loaderSlots[line];
    ShowLineSlotMemory& m = g_lineSlotMemory[line];
    // folderShown still holds the folder being left, while s.folder already holds the new one, so
    // the old slot number is stored first. Leaving folder 2 at slot 37 stores 37 there; a
    // remembered 8 in the new folder then gives tens 0 and units 8.
    const int left = std::clamp(m.folderShown, 0, 9);
    m.slotOfFolder[left] = ShowSlotDigit(s.tens) * 10 + ShowSlotDigit(s.units);
    const int chosen = ShowSlotDigit(s.folder);
    m.folderShown = chosen;
    const int number = std::clamp(m.slotOfFolder[chosen], 0, 99);
    s.tens = static_cast<float>(number / 10);
    s.units = static_cast<float>(number % 10);
    const int sel = SelectorOfSlot(line);
    if (chosen == 9 && sel >= 0) {
        // The script's folder: the selector browses it.
        char folder[PATH_SIZE];
        ShowSlotLineFolder(line, 9, folder, sizeof folder);
        std::snprintf(g_guiFileSels[sel].folder, PATH_SIZE, "%s\\", folder);
        GuiFileSelClear(sel);
        GuiFileSelScan(sel);
        SetRowVisible(s.rows[5], 1);
    } else {
        SetRowVisible(s.rows[5], 0);
    }
    return ShowSlotListLineName(slot);
}

// Gives 1 for a full load, 0 for a bad line index or a body that failed, and -2 when the header
// was refused and nothing was replaced. After a failed body the later steps still run, since part
// of the line may have changed.
int ShowSlotLoadLineFile(const char* path, int line) {
    if (!LineOk(line)) return 0;
    ShowFileResetLinks();
    const BOOL header = ShowFileReadHeader(path, SHOW_KIND_LINE, FALSE, line);
    if (header != TRUE) {
        ShowFileClose();
        g_sysError = 0;  // a missing or foreign file changes nothing and says nothing
        return -2;
    }
    ShowSlotSetFileFolder(line, path);
    ScopeKeep keep;
    const BOOL ok = ReadLineBody(line);
    ShowFileClose();
    FaderPagesAfterLoad();
    ClearLineOutputs(line);
    TraceLine(line, path);
    return ok ? 1 : 0;
}

// "X:\Sets\a.lin" gives "X:\Sets\" as the file folder and "X:\Sets\Datas\" as the data folder,
// both ending in a backslash so that a name can follow directly.
void ShowSlotSetFileFolder(int line, const char* path) {
    if (!LineOk(line)) return;
    ShowLineSlotMemory& m = g_lineSlotMemory[line];
    char folder[PATH_SIZE];
    ShowFolderOf(path, folder, sizeof folder);
    std::snprintf(m.fileFolder, sizeof m.fileFolder, "%s\\", folder);
    std::snprintf(m.dataFolder, sizeof m.dataFolder, "%s\\Datas\\", folder);
}

BOOL ShowSlotLoadLineCb(uint32_t slot) {
    const int line = static_cast<int>(slot);
    if (!LineOk(line)) return FALSE;
    GuiLoaderSlot& s = g_loaderSlots[line];
    ShowSlotLinePath(line, s.path, sizeof s.path);
    if (g_actionRecordPipe) {
        // A running action recording keeps the load for itself.
        Trace("    slot load of line %d kept for the recording: %s", line + 1, s.path);
        return TRUE;
    }
    char path[PATH_SIZE];
    StrCopy(path, s.path, sizeof path);
    const int r = ShowSlotLoadLineFile(path, line);
    if (r == -2) return TRUE;
    ShowLineSlotMemory& m = g_lineSlotMemory[line];
    // The loaded digits move only on a full load; the page is rebuilt after a partial one too, as
    // it may show records that are gone.
    if (r == 1) {
        m.loadedFolder = ShowSlotDigit(s.folder);
        m.loadedTens = s.loadedTens = ShowSlotDigit(s.tens);
        m.loadedUnits = s.loadedUnits = ShowSlotDigit(s.units);
    }
    PageAfterLoad();
    PipesFrame(MODE_RUN);
    return r == 1 ? TRUE : FALSE;
}

BOOL ShowSlotLoadLine(int tens, int units) {
    const int line = std::clamp<int>(g_curLineIndex, 0, 1);
    g_loaderSlots[line].tens = static_cast<float>(std::clamp(tens, 0, 9));
    g_loaderSlots[line].units = static_cast<float>(std::clamp(units, 0, 9));
    ShowSlotListLineName(static_cast<uint32_t>(line));
    return ShowSlotLoadLineCb(static_cast<uint32_t>(line));
}

// Entered in three ways: with a line index for a plain slot save, with SHOW_SLOT_FROM_POPUP once a
// name is typed, and again with the line index when the overwrite question calls back. The last is
// told from the first by g_yesNo.idle being 0.
BOOL ShowSlotSaveLine(uint32_t arg) {
    ScopeKeep keep;
    g_saveCopyNames = 0;
    int line;
    char path[PATH_SIZE];
    if (arg == SHOW_SLOT_FROM_POPUP) {
        line = g_pending.line;
        if (!LineOk(line)) return FALSE;
        char folder[PATH_SIZE];
        if (!PopupPath(LineExtension(line), path, folder)) {
            g_saveError = 1;
            return FALSE;
        }
        MakeDatasFolder(folder);
        g_saveCopyNames = 1;
        // Stored before the header is written, because the question may end this call, and its
        // answer brings the line index but not the typed path.
        g_pending.confirmedAs = true;
        StrCopy(g_pending.path, path, sizeof g_pending.path);
    } else {
        line = static_cast<int>(arg);
        if (!LineOk(line)) return FALSE;
        if (g_pending.confirmedAs && !OverwriteCheckOn() && g_pending.line == line) {
            // "Yes" to overwriting the pop-up's file: the same save as into a new file.
            StrCopy(path, g_pending.path, sizeof path);
            g_saveCopyNames = 1;
        } else {
            ShowSlotLinePath(line, path, sizeof path);
        }
        g_pending.confirmedAs = false;  // answered, refused or a plain save: forgotten
    }
    StrCopy(g_showName, ShowSlotNameRow(line), sizeof g_showName);
    // A null callback while the question is answering keeps the header writer from asking a second
    // time.
    const BOOL header =
        ShowFileWriteHeader(path, OverwriteCheckOn() ? ShowSlotSaveLine : nullptr, static_cast<uint32_t>(line), SHOW_KIND_LINE);
    if (header == SHOW_ASKED) {
        g_pending.line = line;
        AskAt825();
        return TRUE;
    }
    g_pending.confirmedAs = false;
    if (header != TRUE) {
        SaveFailed();
        return FALSE;
    }
    // Closing can fail as well, so the save counts as done only after it succeeds.
    if (!WriteLineBody(line) || !ShowFileClose()) {
        SaveFailed();
        return FALSE;
    }
    g_saveCopyNames = 0;
    // Another slot may point at the file just written, so the names are read again for the other
    // slots too.
    for (int n = 0; n < LOADER_SLOTS; ++n) ShowSlotListLineName(static_cast<uint32_t>(n));
    TraceLine(line, path, "saved to");
    return TRUE;
}

BOOL ShowSlotSaveLineAsCb(uint32_t slot) {
    const int line = static_cast<int>(slot);
    if (!LineOk(line)) return FALSE;
    g_pending.line = line;
    g_pending.continuation = ShowSlotSaveLine;
    g_saveNameOpen = 1;
    SaveNamePopupPlace(300, 525);
    return TRUE;
}

BOOL ShowSlotSaveLinesAsCb(uint32_t) {
    g_pending.line = 0;
    g_pending.continuation = ShowSlotSaveLines;
    g_saveNameOpen = 1;
    SaveNamePopupPlace(300, 525);
    return TRUE;
}

// Moves the rows by the difference from where the first one stands now, so repeated calls do not
// add up. Parking at (300, -175) from the built place gives dy = -175 - 525 - 0 = -700; opening at
// 525 again gives 0 - (-200 - 500) = 700.
void SaveNamePopupPlace(float x, float y) {
    const GuiMainHandles& h = g_mainHandles;
    const GuiControl* first = GuiRowAt(h.popupFirstRow);
    if (!first) return;
    // The folder label is built at (200, 500) with the name field at (300, 530): placed at
    // (300, 525) the pop-up stands where it was built.
    const float dx = x - 300 - (first->x1 - 200), dy = y - 525 - (first->y1 - 500);
    for (int row = h.popupFirstRow; row <= h.popupLastRow; ++row) GuiMoveRowBy(row, dx, dy);
    if (GuiControl* area = GuiRowAt(h.popupArea)) area->visible = g_saveNameOpen ? 1 : 0;
    g_redrawAll = 1;
}

// Closes the pop-up and, when ok is 1, runs the waiting continuation. Closing it again does
// nothing, so a repeated click cannot save twice.
BOOL SaveNamePopupClose(int ok) {
    if (!g_saveNameOpen) return TRUE;
    SaveNamePopupPlace(300, -175);  // parked above the panel
    g_saveNameOpen = 0;
    // SaveNamePopupPlace made the area visible because g_saveNameOpen was still 1, so it is hidden
    // afterwards.
    if (GuiControl* area = GuiRowAt(g_mainHandles.popupArea)) area->visible = 0;
    // Cleared before the call, so that a cancel leaves no continuation behind and the save itself
    // could set a new one.
    const GuiCallback next = g_pending.continuation;
    g_pending.continuation = nullptr;
    if (ok != 1 || !next) return TRUE;
    return next(SHOW_SLOT_FROM_POPUP);
}

BOOL SaveNamePopupCloseCb(uint32_t ok) { return SaveNamePopupClose(static_cast<int>(ok)); }

BOOL SaveNamePopupDraw() {
    const GuiMainHandles& h = g_mainHandles;
    for (int row = h.popupFirstRow; row <= h.popupLastRow; ++row) {
        const GuiControl* r = GuiRowAt(row);
        if (!r || row == h.popupArea || !r->visible) continue;
        if (!GuiDrawControl(r->kind, r->index, TRUE)) return FALSE;
    }
    return TRUE;
}

// Index and pointer must name the same line, so they are set together. The argument is unsigned: a
// negative index arrives as a huge one and is ignored.
BOOL ShowSlotSelectCb(uint32_t line) {
    if (line >= LINE_COUNT) return TRUE;
    g_curLineIndex = static_cast<int32_t>(line);
    g_curLine = &g_lines[line];
    g_redrawAll = 1;
    if (g_guiCurrentPage == 11) {
        ParmPanelRelease();
        FaderPageBuild(static_cast<int>(line));
    } else if (g_guiCurrentPage == -4 || g_guiCurrentPage == 3) {
        ShowSelectEditTarget(3);
        GuiSetPage(g_guiCurrentPage);
    }
    return TRUE;
}

// Replaces the whole show from its slot file. A refused header returns TRUE with the present show
// untouched. Past that point the old show is gone, and a body that fails leaves the new one partly
// filled, while the closing steps run all the same.
BOOL ShowSlotLoadLines() {
    ShowSlotFoldersInit();
    char path[PATH_SIZE];
    ShowSlotPathOf(g_showsFolderUsed, g_showDigits.tens, g_showDigits.units, SHOW_EXT_SHOW, path, sizeof path);
    ShowFileResetLinks();
    // The header is read first, so a missing or foreign file leaves the show as it is.
    const BOOL header = ShowFileReadHeader(path, SHOW_KIND_SHOW, FALSE, 3);
    if (header != TRUE) {
        ShowFileClose();
        g_sysError = 0;
        return TRUE;
    }
    ScopeKeep keep;
    // The show before goes first, and the new one takes the indices an emptied store gives.
    PipeDeleteOwned(SCOPE_GLOBAL);
    // The master fader is let go before the lines are freed; ReadLineBody binds it again with the
    // mix line.
    ShowMasterFaderUnbind();
    for (int n = 0; n < LINE_COUNT; ++n) LineFree(n);
    EffectFreeListSort();
    PipeFreeListSort();
    for (int n = 0; n < LINE_COUNT; ++n) ShowSlotSetFileFolder(n, path);
    float crossfade = 0;
    BOOL ok = ShowFileReadGlobalPipes() && g_showIn.GetF32(&crossfade);
    // A damaged value cannot leave the range: 3.5 becomes 1 and a NaN becomes 0.
    if (ok) g_crossfade = std::isfinite(crossfade) ? std::clamp(crossfade, -1.0f, 1.0f) : 0.0f;
    for (int n = 0; n < LINE_COUNT && ok; ++n) {
        g_curLineIndex = n;
        g_curLine = &g_lines[n];
        ok = ReadLineBody(n);
    }
    ShowFileClose();
    ShowMasterFaderBind();  // also when the show stopped before its mix line
    FaderPagesAfterLoad();
    g_curLineIndex = 0;
    g_curLine = &g_lines[0];
    GroupListRefill();
    LineListRefill();
    for (int n = 0; n < LINE_COUNT; ++n) TraceLine(n, path);
    GuiSetPage(3);
    GuiSetPage(7);
    PipesFrame(MODE_RUN);
    return ok;
}

// When the overwrite question calls back, mode is 0 and OverwriteCheckOn is false, so retry stays
// null and the header is written without another question. The body order (global pipes,
// crossfade, lines) must match ShowSlotLoadLines.
BOOL ShowSlotSaveLines(uint32_t mode) {
    ShowSlotFoldersInit();
    ScopeKeep keep;
    g_saveCopyNames = 0;
    char path[PATH_SIZE];
    GuiCallback retry = nullptr;
    if (mode == SHOW_SLOT_FROM_POPUP) {
        char folder[PATH_SIZE];
        if (!PopupPath(SHOW_EXT_SHOW, path, folder)) {
            g_saveError = 1;
            return FALSE;
        }
        MakeDatasFolder(folder);
        g_saveCopyNames = 1;
    } else {
        ShowSlotPathOf(g_showsFolderUsed, g_showDigits.tens, g_showDigits.units, SHOW_EXT_SHOW, path, sizeof path);
        if (OverwriteCheckOn()) retry = ShowSlotSaveLines;
    }
    StrCopy(g_showName, ShowSlotNameRow(3), sizeof g_showName);
    const BOOL header = ShowFileWriteHeader(path, retry, 0, SHOW_KIND_SHOW);
    if (header == SHOW_ASKED) {
        AskAt825();
        return TRUE;
    }
    BOOL ok = header == TRUE && ShowFileWriteGlobalPipes();
    if (ok) g_showOut.PutF32(g_crossfade);
    for (int n = 0; n < LINE_COUNT && ok; ++n) ok = WriteLineBody(n);
    // When ok is already FALSE the file is not closed here; SaveFailed abandons it instead.
    if (!ok || !ShowFileClose()) {
        SaveFailed();
        return FALSE;
    }
    g_saveCopyNames = 0;
    ShowSlotListName(5);
    Trace("    show saved to %s", path);
    return TRUE;
}

// Opens a group or effect slot file for reading, its header read. An unused or foreign slot
// is no error: false, with the file closed and the error cleared.
static bool OpenSlotFile(const char* path, int kind) {
    ShowFileResetLinks();
    if (ShowFileReadHeader(path, kind, TRUE, -1) == TRUE) return true;
    ShowFileClose();
    g_sysError = 0;
    return false;
}

// Loads the slot file into the current group. The old content is freed after the header is
// accepted, so an unused slot changes nothing and still returns TRUE.
BOOL ShowSlotLoadGroup() {
    ShowSlotFoldersInit();
    const int group = std::clamp<int>(g_curGroupIndex, 0, GROUP_COUNT - 1);
    char path[PATH_SIZE];
    ShowSlotPathOf(g_groupFolder, g_groupDigits.tens, g_groupDigits.units, SHOW_EXT_GROUP, path, sizeof path);
    if (!OpenSlotFile(path, SHOW_KIND_GROUP)) return TRUE;
    ScopeKeep keep;
    g_loadCopyNames = 0;
    g_newPipeScope = ScopeGroup(group);
    g_newPipeLine = group / GROUPS_PER_LINE;
    // Read before GroupFree, and used again if it fits the new group: with current 4, a group of
    // three effects starts at 0.
    const int32_t keepCurrent = g_groups[group].current;
    GroupFree(group);
    const BOOL ok = ShowFileReadGroup(group);
    ShowFileClose();
    FaderPagesAfterLoad();
    EffectGroup& g = g_groups[group];
    g.current = keepCurrent >= 0 && keepCurrent < g.count ? keepCurrent : 0;
    GroupListRefill();
    GuiSetPage(7);
    GuiSetPage(2);
    PipesFrame(MODE_RUN);
    return ok;
}

BOOL ShowSlotSaveGroup(uint32_t) {
    ShowSlotFoldersInit();
    ScopeKeep keep;
    g_saveCopyNames = 0;
    const int group = std::clamp<int>(g_curGroupIndex, 0, GROUP_COUNT - 1);
    char path[PATH_SIZE];
    ShowSlotPathOf(g_groupFolder, g_groupDigits.tens, g_groupDigits.units, SHOW_EXT_GROUP, path, sizeof path);
    // The folder may exist already, so the result is ignored; if it cannot be made, the header
    // write fails and is handled below.
    CreateDirectory(g_groupFolder, nullptr);
    const BOOL header = ShowFileWriteHeader(path, OverwriteCheckOn() ? ShowSlotSaveGroup : nullptr, 0, SHOW_KIND_GROUP);
    if (header == SHOW_ASKED) {
        AskAt825();
        return TRUE;
    }
    g_newPipeScope = ScopeGroup(group);
    g_newPipeLine = group / GROUPS_PER_LINE;
    if (header != TRUE || !ShowFileWriteGroup(group) || !ShowFileClose()) {
        SaveFailed();
        return FALSE;
    }
    ShowSlotListName(4);
    return TRUE;
}

// Saves the edit template, which belongs to no line or group: the pipe line is -1 and there is no
// scope table. The template's own index is passed as the scope slot.
BOOL ShowSlotSaveEffect(uint32_t) {
    ShowSlotFoldersInit();
    ScopeKeep keep;
    g_saveCopyNames = 0;
    char path[PATH_SIZE];
    ShowSlotPathOf(g_effectFolderUsed, g_effectDigits.tens, g_effectDigits.units, SHOW_EXT_EFFECT, path, sizeof path);
    CreateDirectory(g_effectFolderUsed, nullptr);
    const BOOL header = ShowFileWriteHeader(path, OverwriteCheckOn() ? ShowSlotSaveEffect : nullptr, 0, SHOW_KIND_EFFECT);
    if (header == SHOW_ASKED) {
        AskAt825();
        return TRUE;
    }
    g_newPipeScope = ScopeEffect(EFFECT_EDIT_TEMPLATE);
    g_newPipeLine = -1;
    g_readScopeTable = nullptr;
    if (header != TRUE || !ShowFileWriteEffect(EFFECT_EDIT_TEMPLATE, EFFECT_EDIT_TEMPLATE) || !ShowFileClose()) {
        SaveFailed();
        return FALSE;
    }
    ShowSlotListName(3);
    return TRUE;
}

// Loads a slot file into the edit template. Its old pipes are deleted once the header is accepted,
// or they would remain beside the new ones. An unknown effect type (SHOW_SKIPPED) is returned as
// FALSE, like a damaged record.
BOOL ShowSlotLoadEffect() {
    ShowSlotFoldersInit();
    char path[PATH_SIZE];
    ShowSlotPathOf(g_effectFolderUsed, g_effectDigits.tens, g_effectDigits.units, SHOW_EXT_EFFECT, path, sizeof path);
    if (!OpenSlotFile(path, SHOW_KIND_EFFECT)) return TRUE;
    ScopeKeep keep;
    PipeDeleteOwned(ScopeEffect(EFFECT_EDIT_TEMPLATE));
    g_loadCopyNames = 0;
    g_readScopeTable = nullptr;
    g_newPipeScope = ScopeEffect(EFFECT_EDIT_TEMPLATE);
    g_newPipeLine = -1;
    int index = -1;
    int32_t slot = -1;
    const BOOL r = ShowFileReadEffect(TRUE, &index, &slot);
    ShowFileClose();
    FaderPagesAfterLoad();
    GuiSetPage(7);
    GuiSetPage(1);
    return r == TRUE ? TRUE : FALSE;
}

namespace {

// The clipboard effect becomes a copy of effect src with its own pipes.
BOOL CopyToClipboard(int src) {
    // Copying the clipboard onto itself would free the source first, so it is left out; having
    // nothing to copy counts as success too.
    if (!EffectIsLive(src) || src == EFFECT_CLIPBOARD) return TRUE;
    PipeDeleteOwned(ScopeEffect(EFFECT_CLIPBOARD));
    if (g_effects[EFFECT_CLIPBOARD].type >= 0) EffectFree(EFFECT_CLIPBOARD);
    if (!EffectInit(g_effects[src].type, EFFECT_CLIPBOARD)) return FALSE;
    return EffectCopy(src, EFFECT_CLIPBOARD, 0);
}

// -1 stands for no current item. In a line the result can also be the negative code of a group or
// an empty place, passed on as it is.
int32_t CurrentItem(const int32_t* items, int32_t count, int32_t current) {
    return current >= 0 && current < count ? items[current] : -1;
}

}  // namespace

BOOL Copy2ClipGroupItem(uint32_t) {
    const EffectGroup& g = g_groups[std::clamp<int>(g_curGroupIndex, 0, GROUP_COUNT - 1)];
    return CopyToClipboard(CurrentItem(g.items, g.count, g.current));
}

BOOL Copy2ClipLineItem(uint32_t) {
    const EffectLine& l = g_lines[std::clamp<int>(g_curLineIndex, 0, LINE_COUNT - 1)];
    return CopyToClipboard(CurrentItem(l.items, l.count, l.current));
}

BOOL Copy2ClipEffect(uint32_t) { return CopyToClipboard(EFFECT_EDIT_TEMPLATE); }

float* ShowSlotGroupDigit(int which) { return which ? &g_groupDigits.units : &g_groupDigits.tens; }

namespace {

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out += buffer;
}

// Three values 0.5, 1 and 0 at scale 2 print as " [3 0.5 1 0 x2]". The stored dims is printed
// unchanged, while the loop is held to 1 to 6 values.
void DumpValues(std::string& out, const ParamRecord* p) {
    if (!p) return;
    Append(out, " [%d", p->dims);
    for (int i = 0; i < std::clamp(p->dims, 1, 6); ++i) Append(out, " %g", p->base[i]);
    Append(out, " x%g]", p->scale);
}

// A pipe by name and its place among the pipes of its owner in the evaluation order, so
// that the same content reads the same whatever its indices and scope entries.
std::string PipeName(int32_t index) {
    if (index < 0 || index >= PIPE_TABLE_SIZE || g_pipes[index].type < 0) return "none";
    // Counts the pipes of the same scope ahead of this one in g_pipeOrder, so the third pipe of an
    // owner gets #2.
    int place = 0;
    for (int i = 0; i < g_pipeCount && g_pipeOrder[i] != index; ++i)
        if (g_pipes[g_pipeOrder[i]].scope == g_pipes[index].scope) ++place;
    char text[64];
    std::snprintf(text, sizeof text, "%s#%d%s", g_pipes[index].name, place,
                  g_pipes[index].scope == SCOPE_GLOBAL ? " (global)" : "");
    return text;
}

void DumpEffect(std::string& out, int index, const char* indent) {
    const EffectInstance& e = g_effects[index];
    const EffectType* t = EffectTypeGet(e.type);
    Append(out, "%seffect \"%s\" type %d\n", indent, e.name, e.type);
    for (int i = 0; t && i < t->paramCount && i < EFFECT_PARAM_MAX; ++i) {
        const ParamRecord* p = e.params[i];
        if (!p) continue;
        Append(out, "%s  param %d", indent, i);
        DumpValues(out, p);
        Append(out, " <- %s\n", PipeName(p->sourcePipe).c_str());
        if (const FileSlotBlock* b = p->fileSlots)
            for (int k = 0; k < FILE_SLOT_COUNT; ++k)
                if (!std::strstr(b->fileNames[k], FILE_EMPTY_MARK))
                    Append(out, "%s    file %d %s%s\n", indent, k, PathFilePart(b->fileNames[k]),
                           b->files[k].fileSize ? " (loaded)" : "");
    }
    if (const VersionBlock* v = e.versions) {
        const int count = std::clamp(v->head.count, 0, VERSION_MAX);
        Append(out, "%s  versions %d selected %g\n", indent, count, v->head.selector.base[0]);
        for (int k = 0; k < count; ++k) {
            Append(out, "%s    version %d at %g %g %g:", indent, k, v->positions[k][0], v->positions[k][1],
                   v->positions[k][2]);
            // At most eight values of a version are printed; one without an array shows its
            // position alone.
            for (int i = 0; v->arrays[k] && t && i < std::min(t->valueCount, 8); ++i) Append(out, " %g", v->arrays[k][i]);
            Append(out, "\n");
        }
    }
}

void DumpPipesOf(std::string& out, uint32_t scope, const char* indent) {
    for (int i = 0; i < g_pipeCount; ++i) {
        const PipeInstance& p = g_pipes[g_pipeOrder[i]];
        if (p.type < 0 || p.scope != scope) continue;
        Append(out, "%spipe %s type %d dims %d count %d\n", indent, PipeName(g_pipeOrder[i]).c_str(), p.type, p.dims,
               p.count);
        const PipeType* t = PipeTypeGet(p.type);
        for (int k = 0; t && k < t->paramCount && k < PIPE_PARAM_MAX; ++k) {
            if (!p.params[k]) continue;
            Append(out, "%s  in %d", indent, k);
            DumpValues(out, p.params[k]);
            Append(out, " <- %s\n", PipeName(p.params[k]->sourcePipe).c_str());
        }
    }
}

}  // namespace

// Gives the line's content as text that can be compared between a save and a load. Effects and
// pipes appear without their table indices, so the same content held elsewhere in the tables reads
// alike. A bad line index gives an empty string.
std::string ShowLineDump(int line) {
    std::string out;
    if (!LineOk(line)) return out;
    const EffectLine& l = g_lines[line];
    Append(out, "items %d current %d\n", l.count, l.current);
    DumpPipesOf(out, ScopeLine(line), "  ");
    for (int k = 0; k < l.count; ++k) {
        const int32_t item = l.items[k];
        if (item >= 0) {
            DumpEffect(out, item, "  ");
            DumpPipesOf(out, ScopeEffect(item), "    ");
        } else if (item == ITEM_EMPTY) {
            Append(out, "  empty\n");
        } else {
            // A negative item is the complement of a group index: -8 gives group 7. ITEM_EMPTY is
            // negative too, so it has to be tested before this.
            const int group = ~item;
            const EffectGroup& g = g_groups[group];
            Append(out, "  group %d of the line: %d effects\n", group % GROUPS_PER_LINE + 1, g.count);
            DumpPipesOf(out, ScopeGroup(group), "    ");
            for (int j = 0; j < g.count; ++j)
                if (g.items[j] >= 0) DumpEffect(out, g.items[j], "    ");
        }
    }
    const FaderPage& page = g_faderPages[line];
    for (int s = 0; s < FADER_PAGE_SLOTS; ++s) {
        const FaderEntry& e = page.entries[s];
        if (!e.value) continue;
        ParamRefFields f = ParamRefUnpack(e.ref);
        // Printed as "self" instead of a number, so a page loaded into another line reads the
        // same.
        const bool own = f.line == static_cast<uint32_t>(line + 1);
        Append(out, "  fader \"%s\" line %s group %u object %u slot %u field %u = %g\n", page.labels[s],
               own ? "self" : (f.line ? "other" : "none"), f.group, f.object, f.slot, f.field, *e.value);
    }
    // The line's playlist by file name: a loaded line shows the pictures it was saved with.
    if (line < SOURCE_PLAYLISTS) {
        Append(out, "  playlist %d:", g_sourceCount[line]);
        for (int pos = 0; pos < g_sourceCount[line]; ++pos) {
            const SourceItem* item = SourceItemAt(line, pos);
            const char* path = item ? item->path : "";
            const char* name = path;
            for (const char* c = path; *c; ++c)
                if (*c == '\\' || *c == '/') name = c + 1;
            Append(out, " %s", name);
        }
        Append(out, "\n");
    }
    return out;
}
