// The slot files behind the panel buttons: the folders and slot paths of lines, groups,
// whole shows and effects, their name and thumbnail listings, loading and saving each kind,
// the save-name pop-up with its "Datas" folder, the overwrite question and the copies into
// the clipboard effect. The loader slots' callbacks (gui/later_steps.h) and the engine's
// slot load (engine/show_hooks.h) are filled here. Render thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/types.h"
#include "show/show_header.h"

// Extensions by kind; the mix line's files are ".mix".
extern const char SHOW_EXT_EFFECT[], SHOW_EXT_GROUP[], SHOW_EXT_LINE[], SHOW_EXT_MIX[], SHOW_EXT_SHOW[];

// The argument that continues a save from the pop-up (the typed name and folder).
constexpr uint32_t SHOW_SLOT_FROM_POPUP = static_cast<uint32_t>(-999);

// Folders without a trailing backslash. The groups folder follows the lines folder. The
// shows folder is the one the system panel chose, the effects folder one given to it; while
// they are empty the lines folder and its "EFFECTS" folder serve (the effects folder would
// otherwise be the drive root). ShowSlotFoldersInit puts the folders in use into the
// "Used" names; every slot operation calls it first.
extern char g_groupFolder[PATH_SIZE];
extern char g_showsFolder[PATH_SIZE];
extern char g_effectFolder[PATH_SIZE];
extern char g_showsFolderUsed[PATH_SIZE];
extern char g_effectFolderUsed[PATH_SIZE];
void ShowSlotFoldersInit();

// The slot digits of the effect, group and show slots (0..9 each, bound to panel bars).
struct ShowSlotDigits {
    float tens, units;
};
extern ShowSlotDigits g_effectDigits, g_groupDigits, g_showDigits;

// What each line remembers: the slot number chosen last in each of its ten folders, the
// folder being shown, the folder and number loaded last, and the folders of the file loaded
// last (with their trailing backslashes).
struct ShowLineSlotMemory {
    int32_t slotOfFolder[10];
    int32_t folderShown;
    int32_t loadedFolder, loadedTens, loadedUnits;  // as loaded last (0 before any load)
    char fileFolder[PATH_SIZE];
    char dataFolder[PATH_SIZE];
};
extern ShowLineSlotMemory g_lineSlotMemory[3];

// The four name rows: LINE 1, LINE 2, the mix line (their loader slots' note fields) and
// the show. The next save writes the row's text as the file's name.
char* ShowSlotNameRow(int row);

// Folder f (0..9) of line n: its "Zpaths" entry, the lines folder when that is empty.
void ShowSlotLineFolder(int line, int folder, char* out, size_t capacity);
// The slot path of line n from its folder and digits.
void ShowSlotLinePath(int line, char* out, size_t capacity);

// g_showName := the stored name, "Unused Slot" when the file does not open, "Bad File
// Version" when its version is not accepted.
BOOL ShowSlotReadName(const char* path);
// The same into name row `row`, with the stored thumbnail shown at thumbnail slot `row`.
BOOL ShowSlotReadLineName(const char* path, int row);

// Loads a line file into line n: 1, 0 when the body is damaged (the line keeps what was
// read), -2 when the file does not open or has a version that is not accepted (nothing
// changes).
int ShowSlotLoadLineFile(const char* path, int line);
// The line's file folder and data folder become those of path.
void ShowSlotSetFileFolder(int line, const char* path);

BOOL ShowSlotLoadLines();
BOOL ShowSlotSaveLines(uint32_t mode);  // mode: 0 the show slot, SHOW_SLOT_FROM_POPUP
BOOL ShowSlotSaveLinesAsCb(uint32_t unused);
BOOL ShowSlotLoadGroup();
BOOL ShowSlotSaveGroup(uint32_t unused);
BOOL ShowSlotLoadEffect();
BOOL ShowSlotSaveEffect(uint32_t unused);
BOOL Copy2ClipGroupItem(uint32_t unused);
BOOL Copy2ClipLineItem(uint32_t unused);
BOOL Copy2ClipEffect(uint32_t unused);

// The save-name pop-up: placed with its name field at (x, y); closed with ok 1 it goes on
// with the save it was opened for.
void SaveNamePopupPlace(float x, float y);
BOOL SaveNamePopupClose(int ok);

// A line as text: its items, groups, effects with their types and first values, its pipes
// with their links by scope entry, its fader page with references and its playlist's file
// names. Two lines with the
// same content give the same text, whatever their indices (references name the line).
std::string ShowLineDump(int line);
