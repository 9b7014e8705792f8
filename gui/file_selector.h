// File selectors: a list over one folder of the disk with the drive entry "\", the
// sub-folders in upper case, the "~--MRUs--" marker and the files of chosen extensions in
// lower case. Clicks walk folders; a file click writes its full path into the caller's
// buffer and calls back; a double click picks the folder shown. Render thread only.
#pragma once

#include <cstdint>

#include "gui/controls.h"
#include "runtime/types.h"

constexpr int FILESEL_NAME_SIZE = 64;  // names are cut to 63 characters
constexpr int FILESEL_EXT_TEXT_MAX = 51;

// The drive table: "X:" entries that drive mode lists (nothing fills it here).
struct GuiDriveTable {
    int count;
    char drive[26][3];
};
extern GuiDriveTable g_driveTable;

// Adds a selector (its list of role 76 at (x, y), width units wide, rows high) over folder,
// taking extensionCount words from the end of extensions (" .jpg .bmp" with 2: slot 0
// ".bmp", slot 1 ".jpg"). It does not scan. FALSE when a table is full or folder does not
// fit its buffer.
BOOL GuiAddFileSel(float x, float y, float width, int rows, const char* folder, int extensionCount,
                   const char* extensions, char* selectedPath, GuiCallback cb, uint32_t user, uint32_t flag);
// Fills the list from the folder (after a clear). FALSE when the folder and a search pattern
// do not fit the pattern buffer: then the list holds the drive entry and the marker only.
BOOL GuiFileSelScan(int sel);
BOOL GuiFileSelClear(int sel);
// Selects the entry whose folder + text equals path (from entry 1), -1 when none.
BOOL GuiFileSelSelect(int sel, const char* path);
BOOL GuiListScrollTo(int list);
// The clicks of the selector's list (hooked into the list's click handling).
BOOL GuiFileSelClick(int list, int item, BOOL right);
BOOL GuiFileSelDoubleClickRun(int sel);
