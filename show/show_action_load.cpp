// Line loads played from "~ACTION" recordings: the recorded file name, joined to the
// destination line's slot folder, is loaded like a slot load of that line.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/lines.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "pipes/action.h"
#include "pipes/pipes_frame.h"
#include "platform/diag/trace.h"
#include "runtime/files.h"
#include "show/show_front_ends.h"
#include "show/show_paths.h"

namespace {

// fileName is a plain name (ActionSlotFileName checked it).
BOOL ActionLoadLine(int line, const char* fileName) {
    if (line < 0 || line >= 2 || !fileName) return FALSE;  // slot files hold LINE 1 and LINE 2
    GuiLoaderSlot& s = g_loaderSlots[line];
    // The two digits before the extension (a "*" right before the dot skipped) are the
    // slot's number.
    const char* dot = std::strrchr(fileName, '.');
    const char* end = dot ? dot : fileName + std::strlen(fileName);
    if (end > fileName && end[-1] == '*') end--;
    if (end - fileName >= 2 && std::isdigit(static_cast<unsigned char>(end[-2])) &&
        std::isdigit(static_cast<unsigned char>(end[-1]))) {
        s.tens = static_cast<float>(end[-2] - '0');
        s.units = static_cast<float>(end[-1] - '0');
    }
    char folder[256], path[256];
    ShowSlotLineFolder(line, ShowSlotDigit(s.folder), folder, sizeof folder);
    const int n = std::snprintf(path, sizeof path, "%s\\%s", folder, fileName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
        Trace("    ~ACTION line load: path too long");
        return FALSE;
    }
    const int r = ShowSlotLoadLineFile(path, line);
    if (r != -2) StrCopy(s.path, path, sizeof s.path);
    PipesFrame(MODE_RUN);  // the loaded line's pipes run in this frame
    return r == 1 ? TRUE : FALSE;
}

const bool g_actionLoadInstalled = (g_actionLineLoad = ActionLoadLine, true);

}  // namespace
