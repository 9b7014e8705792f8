// The whole-show slot of the system panel: its digits, folder and path, and its buttons.
#include <cstdio>
#include <cstring>

#include "gui/sys_panel.h"
#include "runtime/files.h"
#include "gui/later_steps.h"
#include "show/show_front_ends.h"
#include "show/show_paths.h"

namespace {
// SysLinesSlotGet hands out pointers to these two buffers, so every Refresh changes the text that
// an earlier caller still holds.
char s_folder[PATH_SIZE];
char s_path[PATH_SIZE];

void Refresh() {
    ShowSlotFoldersInit();
    const size_t n = strlen(g_showsFolderUsed);
    // Two bytes beyond the name are needed, for the added backslash and the final zero; a folder
    // too long for that is shown as empty rather than cut.
    if (n + 2 > sizeof s_folder) s_folder[0] = 0;
    else
        snprintf(s_folder, sizeof s_folder, "%s%s", g_showsFolderUsed,
                 n > 0 && g_showsFolderUsed[n - 1] == '\\' ? "" : "\\");
    ShowSlotPathOf(g_showsFolderUsed, g_showDigits.tens, g_showDigits.units, SHOW_EXT_SHOW, s_path, sizeof s_path);
}
}  // namespace

SysLinesSlot SysLinesSlotGet() {
    Refresh();
    return SysLinesSlot{&g_showDigits.tens, &g_showDigits.units, s_folder, s_path, ShowSlotNameRow(3), 128};
}

BOOL SysLinesSaveCb(uint32_t) {
    const BOOL r = ShowSlotSaveLines(0);
    Refresh();
    // Folds any non-zero result into TRUE.
    return r == FALSE ? FALSE : TRUE;
}
BOOL SysLinesSaveAsCb(uint32_t u) { return ShowSlotSaveLinesAsCb(u); }
BOOL SysLinesLoadCb(uint32_t) {
    const BOOL r = ShowSlotLoadLines();
    Refresh();
    return r;
}
BOOL SysLinesListNameCb(uint32_t) {
    Refresh();
    return ShowSlotListName(5);
}
