// File selectors (see file_selector.h) over the file layer's folder search.
#include "gui/file_selector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/lines.h"
#include "gui/pointer.h"
#include "platform/win32/win32.h"
#include "runtime/files.h"

// Lets the user walk drives and folders in a list control and pick a path. GuiAddFileSel ties a
// selector to a new list, GuiFileSelScan fills that list from the current folder or the drive
// table, and GuiFileSelClick either moves to another folder and scans again or writes the chosen
// path and runs the callback. The folder text is the state they share: it ends in a backslash,
// because names and search patterns are appended to it directly. A scan only appends items, so
// GuiFileSelClear or GuiListClear has to come first.
GuiDriveTable g_driveTable = {};

namespace {

constexpr int SCAN_NAMES = 256;
const char* const kDriveEntry = "\\";
// The marker is sorted together with the folders. The character ~ comes after digits and capital
// letters, so it lands behind folders with plain names and just ahead of the files.
const char* const kMarker = "~--MRUs--";

// The selectors' item texts: the list points into these until the next clear.
char s_items[GUI_FILESEL_MAX][SCAN_NAMES][FILESEL_NAME_SIZE];

GuiFileSel* SelAt(int sel) { return sel >= 0 && sel < g_guiCount.fileSels ? &g_guiFileSels[sel] : nullptr; }

int ListIndexOf(const GuiFileSel& s) {
    const int i = static_cast<int>(s.list - g_guiLists);
    return s.list && i >= 0 && i < g_guiCount.lists ? i : -1;
}

// Returns true only if the whole text fitted. snprintf returns the length it needed, so "abc" fits
// a size of 4 and "abcd" does not. On false the buffer may hold a cut text, which callers must not
// use as a path.
bool Copy(char* out, size_t size, const char* a, const char* b = "", const char* c = "") {
    const int n = std::snprintf(out, size, "%s%s%s", a, b, c);
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool Less(const char* a, const char* b) {
    return std::strcmp(a, b) < 0;  // strcmp compares as unsigned bytes
}

// A drive root: its first backslash is also its last.
bool IsRoot(const char* path) {
    // "C:\" is a root, "C:\A\" is not, and a text without a backslash, such as the empty folder of
    // the drive list, is not one either.
    const char* first = std::strchr(path, '\\');
    return first && first == std::strrchr(path, '\\');
}

// Cuts a folder ending in a backslash back to its parent.
void CutToParent(char* folder) {
    size_t n = std::strlen(folder);
    // The final backslash goes first, or the search would find that one again. "C:\A\B\" becomes
    // "C:\A\", and "C:\" becomes empty.
    if (n && folder[n - 1] == '\\') folder[--n] = 0;
    char* last = std::strrchr(folder, '\\');
    if (last) last[1] = 0;
    else folder[0] = 0;
}

void Hooks() {
    g_guiHooks.fileSelClick = GuiFileSelClick;
    g_guiHooks.fileSelRescan = [](int sel) {
        GuiFileSel* s = SelAt(sel);
        if (!s) return;
        GuiFileSelClear(sel);
        GuiFileSelScan(sel);
        // Scanning moves the selection to the first file, so the chosen path is selected again
        // afterwards.
        if (s->selectedPath) GuiFileSelSelect(sel, s->selectedPath);
    };
    // Walking through folders without a choice is undone here: the folder goes back to the one
    // that holds the chosen path. A path without a backslash gives an empty folder, and one too
    // long for the buffer changes nothing.
    g_guiHooks.fileSelClose = [](int sel) {
        GuiFileSel* s = SelAt(sel);
        if (!s || !s->selectedPath || !s->selectedPath[0]) return;
        char folder[PATH_SIZE];
        const char* cut = std::strrchr(s->selectedPath, '\\');
        const size_t n = cut ? static_cast<size_t>(cut - s->selectedPath + 1) : 0;
        if (n >= sizeof folder) return;
        std::memcpy(folder, s->selectedPath, n);
        folder[n] = 0;
        std::memcpy(s->folder, folder, n + 1);
        s->driveList = 0;
        GuiFileSelClear(sel);
        GuiFileSelScan(sel);
        GuiFileSelSelect(sel, s->selectedPath);
    };
    g_guiHooks.fileSelClear = [](int sel) { GuiFileSelClear(sel); };
    g_fileSelDoubleClick = GuiFileSelDoubleClickRun;
}

// Re-opens the list after a click that walks folders.
void KeepOpen(GuiList& l, int list) {
    l.open = 1;
    GuiListShiftUp(list);
    if (GuiControl* r = GuiRowAt(l.control)) r->y2 = l.y2;
    g_activeControl = l.control;
    g_activeRow = GuiRowAt(l.control);
    g_redrawAll = 1;
}

// The reverse of KeepOpen for the control's row, which shrinks back to the height of one text
// line.
void CloseList(GuiList& l, int list) {
    l.open = 0;
    GuiListShiftDown(list);
    l.lastShift = 0;
    if (GuiControl* r = GuiRowAt(l.control)) r->y2 = r->y1 + g_charH;
}

void Rescan(int sel) {
    GuiFileSelClear(sel);
    GuiFileSelScan(sel);
}

// Back to the parent folder with the folder left selected; the folder's own path (without
// its final backslash) into the caller's buffer.
void PickShownFolder(int sel, GuiFileSel& s) {
    // A copy is needed because s.folder is cut below. From "C:\A\B\" the path becomes "C:\A\B" and
    // the list shows "C:\A\", where the entry B then matches it.
    char own[PATH_SIZE];
    Copy(own, sizeof own, s.folder);
    const size_t n = std::strlen(own);
    if (n && own[n - 1] == '\\') own[n - 1] = 0;
    if (s.selectedPath) Copy(s.selectedPath, PATH_SIZE, own);
    CutToParent(s.folder);
    Rescan(sel);
    GuiFileSelSelect(sel, own);
}

}  // namespace

// The selector starts with an empty list, as nothing is scanned here. selectedPath may be null;
// otherwise it must hold PATH_SIZE bytes and outlive the selector, since later clicks write to it.
BOOL GuiAddFileSel(float x, float y, float width, int rows, const char* folder, int extensionCount,
                   const char* extensions, char* selectedPath, GuiCallback cb, uint32_t user, uint32_t flag) {
    if (g_guiCount.fileSels >= GUI_FILESEL_MAX) return FALSE;
    // The folder has to come with its final backslash: "C:\A" would later be searched as "C:\A*.",
    // beside the folder rather than inside it.
    if (!folder || std::strlen(folder) >= PATH_SIZE) return FALSE;
    const int list = g_guiCount.lists;
    if (!GuiAddList(x, y, width, rows, LIST_FILE_SELECTOR, nullptr, cb, user)) return FALSE;
    Hooks();
    const int sel = g_guiCount.fileSels++;
    GuiFileSel& s = g_guiFileSels[sel];
    std::memset(&s, 0, sizeof s);
    s.control = g_guiLists[list].control;
    s.list = &g_guiLists[list];
    // List and selector refer to each other: clicks arrive with a list index and find the selector
    // here, scans go the other way through s.list.
    g_guiLists[list].fileSel = sel;
    std::memcpy(s.folder, folder, std::strlen(folder) + 1);
    s.selectedPath = selectedPath;
    s.flags = flag;
    // Words from the end of the text: the last goes to slot 0.
    char text[FILESEL_EXT_TEXT_MAX + 1] = {};
    if (extensions) std::snprintf(text, sizeof text, "%s", extensions);
    int count = std::clamp(extensionCount, 0, GUI_FILESEL_EXTENSIONS);
    char* end = text + std::strlen(text);
    for (int k = 0; k < count; k++) {
        while (end > text && end[-1] == ' ') *--end = 0;
        // Trimming the blanks above has also put a terminator behind this word, which the copy
        // below needs to stop at its end.
        char* start = end;
        while (start > text && start[-1] != ' ') start--;
        // Fewer words than extensionCount end the loop early. The stored count covers only words
        // found, so a scan never searches with an empty extension.
        if (start == end) break;
        std::snprintf(s.extensions[k], sizeof s.extensions[k], "%.7s", start);
        s.extensionCount = k + 1;
        end = start;
    }
    return TRUE;
}

BOOL GuiFileSelClear(int sel) {
    GuiFileSel* s = SelAt(sel);
    if (!s) return TRUE;
    const int list = ListIndexOf(*s);
    if (list >= 0) GuiListClear(list);
    s->firstFile = 0;
    return TRUE;
}

// Item 0 is the drive entry, then come the folders with the marker among them, and from firstFile
// on the files. Clicks tell the kinds apart by these positions. FALSE means that folder and
// pattern together were too long.
BOOL GuiFileSelScan(int sel) {
    GuiFileSel* sp = SelAt(sel);
    if (!sp) return TRUE;
    GuiFileSel& s = *sp;
    const int list = ListIndexOf(s);
    if (list < 0) return TRUE;
    // Names are collected here and only the pointers are sorted. The texts move to the selector's
    // own storage at the end, so the scratch table can serve all selectors, one scan at a time.
    static char scratch[SCAN_NAMES][FILESEL_NAME_SIZE];
    const char* order[SCAN_NAMES];
    int count = 0;
    auto add = [&](const char* name) {
        if (count >= GUI_LIST_ITEMS) return false;  // a list holds 255 entries
        std::snprintf(scratch[count], FILESEL_NAME_SIZE, "%s", name);
        order[count] = scratch[count];
        count++;
        return true;
    };
    auto byBytes = [](const char* a, const char* b) { return Less(a, b); };
    BOOL fits = TRUE;
    s.firstFile = 0;
    if (s.driveList) {
        for (int d = 0; d < std::clamp(g_driveTable.count, 0, 26); d++) add(g_driveTable.drive[d]);
    } else {
        add(kDriveEntry);
        add(kMarker);
        s.firstFile = 2;
        char pattern[PATH_SIZE];
        WIN32_FIND_DATA fd;
        // A folder too long for the pattern buffer is refused: drive entry and marker only.
        if (!Copy(pattern, sizeof pattern, s.folder, "*.")) fits = FALSE;
        HANDLE h = fits ? FindFirstFile(pattern, &fd) : INVALID_HANDLE_VALUE;
        if (h != INVALID_HANDLE_VALUE) {
            do {
                // The entry "." is left out, but ".." stays in the list as the way up.
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !std::strcmp(fd.cFileName, ".")) continue;
                if (!add(fd.cFileName)) break;
                StrUpper(scratch[count - 1]);
                // Counts on from 2, for the drive entry and the marker. Three folders give
                // firstFile = 5.
                s.firstFile++;
            } while (FindNextFile(h, &fd));
            FindClose(h);
        }
        // Sorting starts at the second pointer so that the drive entry stays at item 0, where the
        // click code expects it.
        std::sort(order + 1, order + count, byBytes);
        const int files = count;
        for (int e = 0; e < s.extensionCount && fits; e++) {
            if (!Copy(pattern, sizeof pattern, s.folder, "*", s.extensions[e])) {
                fits = FALSE;
                break;
            }
            h = FindFirstFile(pattern, &fd);
            if (h == INVALID_HANDLE_VALUE) continue;
            do {
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                if (!add(fd.cFileName)) break;
                StrLower(scratch[count - 1]);
            } while (FindNextFile(h, &fd));
            FindClose(h);
        }
        // Files of all extensions are sorted as one block, so the order of the extensions does not
        // show in the list.
        std::sort(order + files, order + count, byBytes);
    }
    for (int i = 0; i < count; i++) {
        // The list is given pointers, so each selector needs storage of its own: a scan of one
        // must not change the texts another still shows.
        std::memcpy(s_items[sel][i], order[i], FILESEL_NAME_SIZE);
        GuiListAdd(list, s_items[sel][i], 0);
    }
    // Selects the first file, if there is one. With firstFile = 5 and 9 items that is item 5; with
    // 5 items the selection is left alone.
    if (!s.driveList && count > s.firstFile) s.list->selection = static_cast<float>(s.firstFile);
    return fits;
}

BOOL GuiListScrollTo(int list) {
    GuiList* l = GuiListAt(list);
    if (!l || l->selection < 0) return TRUE;
    const int sel = static_cast<int>(l->selection), rows = l->rows;
    if (sel >= rows) {
        // Leaves two rows below the selection: with 10 rows, item 15 gives scroll 8, which shows
        // items 8 to 17. Near the end the next line takes one off, so that at most one row stays
        // blank.
        l->scroll = sel - rows + 3;
        if (l->scroll + rows > l->count + 1) l->scroll--;
    } else if (sel == rows - 1 && l->count > rows) {
        l->scroll = 2;
    }
    if (l->scroll < 0) l->scroll = 0;
    return TRUE;
}

BOOL GuiFileSelSelect(int sel, const char* path) {
    GuiFileSel* s = SelAt(sel);
    if (!s || !s->list) return TRUE;
    GuiList& l = *s->list;
    l.selection = -1;
    char full[PATH_SIZE];
    // Starts at 1 to pass over the drive entry. The comparison is exact, case included, and scans
    // store folder names in capitals and file names in small letters. Without a match, or with a
    // null path, nothing is selected.
    for (int i = 1; path && i < l.count; i++) {
        if (l.text[i] && Copy(full, sizeof full, s->folder, l.text[i]) && std::strcmp(full, path) == 0) {
            l.selection = static_cast<float>(i);
            break;
        }
    }
    return GuiListScrollTo(ListIndexOf(*s));
}

BOOL GuiFileSelDoubleClickRun(int sel) {
    GuiFileSel* s = SelAt(sel);
    if (!s || !s->list) return TRUE;
    const int list = ListIndexOf(*s);
    CloseList(*s->list, list);
    // The first press has already walked into the folder, so the folder now shown is the one that
    // was double-clicked.
    PickShownFolder(sel, *s);
    s->list->expanded = 0;
    if (g_activeControl == s->control) g_activeControl = -1, g_activeRow = nullptr;
    return TRUE;
}

BOOL GuiFileSelClick(int list, int item, BOOL right) {
    GuiList* lp = GuiListAt(list);
    if (!lp) return TRUE;
    GuiList& l = *lp;
    const int sel = l.fileSel;
    GuiFileSel* sp = SelAt(sel);
    if (!sp || item < 0 || item >= l.count || !l.text[item]) return TRUE;
    GuiFileSel& s = *sp;
    char text[FILESEL_NAME_SIZE];
    Copy(text, sizeof text, l.text[item]);  // the rescan below rewrites the item texts
    if (right) {
        if (s.driveList) return TRUE;
        // A right click takes the item itself as the choice, folders included, where a left click
        // would open them. On ".." the folder now shown is chosen.
        CloseList(l, list);
        l.selection = static_cast<float>(item);
        if (s.selectedPath) {
            if (std::strcmp(text, "..") != 0) {
                // An empty path is better than a cut one, which could name a different file.
                if (!Copy(s.selectedPath, PATH_SIZE, s.folder, text)) s.selectedPath[0] = 0;
            } else {
                PickShownFolder(sel, s);
            }
        }
        if (l.callback) return l.callback(l.user);
        return TRUE;
    }
    g_pointer.clickFileSel = sel;  // a quick second press is a double click
    if (s.driveList) {
        // A drive text such as "C:" becomes the folder "C:\".
        if (!Copy(s.folder, sizeof s.folder, text, "\\")) return TRUE;
        s.driveList = 0;
        GuiListClear(list);  // the drive texts are the table's own
        s.firstFile = 0;
        GuiFileSelScan(sel);
        KeepOpen(l, list);
        return TRUE;
    }
    if (item == 0) {
        // The drive entry: up to the drive root, and from the root to the drive list.
        if (IsRoot(s.folder)) {
            s.folder[0] = 0;
            s.driveList = 1;
        } else if (char* first = std::strchr(s.folder, '\\')) {
            // Keeps the text up to its first backslash: "C:\A\B\" becomes "C:\". A second click
            // then finds a root and opens the drive list.
            first[1] = 0;
        }
        Rescan(sel);
        KeepOpen(l, list);
        return TRUE;
    }
    if (std::strcmp(text, "..") == 0) {
        CutToParent(s.folder);
        Rescan(sel);
        KeepOpen(l, list);
        return TRUE;
    }
    // Files are the one kind that ends the walk on a left click, so the list is not opened again
    // here.
    if (item >= s.firstFile) {
        l.selection = static_cast<float>(item);
        if (s.selectedPath && !Copy(s.selectedPath, PATH_SIZE, s.folder, text)) s.selectedPath[0] = 0;
        if (l.callback) return l.callback(l.user);
        return TRUE;
    }
    // A folder (or the marker): into it, when the longer path still fits.
    char folder[PATH_SIZE];
    // Built in a local buffer first, so a path that is too long leaves the folder as it was and
    // the same list just opens again.
    if (Copy(folder, sizeof folder, s.folder, text, "\\")) {
        std::memcpy(s.folder, folder, sizeof folder);
        Rescan(sel);
    }
    KeepOpen(l, list);
    return TRUE;
}
