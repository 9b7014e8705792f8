// The common header of every show file (effect, group, line / mix line and whole show), the
// one open show file, the reader results, and the state that re-links pipes and places
// objects in their scope tables while a file is read.
#pragma once

#include <cstdint>

#include "gui/controls.h"
#include "runtime/types.h"
#include "show/show_stream.h"

// Reader results beside TRUE and FALSE.
constexpr BOOL SHOW_BADVERSION = 5;  // the version or a sub-version word is not accepted
constexpr BOOL SHOW_SKIPPED = 6;     // a record of unknown type was stepped over
constexpr BOOL SHOW_ASKED = -1;      // the writer stopped to ask before overwriting

enum ShowKind : int {
    SHOW_KIND_EFFECT = 1,   // ".eff"
    SHOW_KIND_GROUP = 2,    // ".grp"
    SHOW_KIND_LINE = 3,     // ".lin" and ".mix"
    SHOW_KIND_SHOW = 4,     // ".lines"
    SHOW_KIND_NAME = 178,   // any of them: version and name only (slot listings)
};

constexpr int SHOW_NAME_SIZE = 128;
constexpr int SHOW_VERSION_SIZE = 12;
constexpr int THUMB_W = 64, THUMB_H = 48;
constexpr int32_t THUMB_BLOCK_SIZE = 2 + THUMB_W * THUMB_H * 2;  // 6146
constexpr int THUMB_SLOTS = 4;

extern const char SHOW_VERSION[];      // written: "010806"
extern const char SHOW_VERSION_OLD[];  // accepted: "010508", without a thumbnail length

// The sub-version words of the last header read; the body readers consult them.
struct ShowSubVersionWords {
    int32_t shows, line, faders, group, effect, common;
};
extern ShowSubVersionWords ShowSubVersions;
extern int32_t g_saveCopyNames;  // written into line and show headers
extern int32_t g_loadCopyNames;  // read from them (0 when the line word carries none)
extern char g_showName[SHOW_NAME_SIZE];
extern int32_t g_thumbShown[THUMB_SLOTS];
// Where thumbnail slot i sits in the GUI skin texture.
extern const int THUMB_SLOT_X[THUMB_SLOTS], THUMB_SLOT_Y[THUMB_SLOTS];

// The show file being written or read.
extern ShowWriter g_showOut;
extern ShowReader g_showIn;

// Creates the file's header in memory; the body writers append to g_showOut and
// ShowFileClose puts it on disk. With a retry callback and an existing file nothing is
// written: the callback becomes the open overwrite question (with retryArg) and the result
// is SHOW_ASKED.
BOOL ShowFileWriteHeader(const char* path, GuiCallback retry, uint32_t retryArg, int kind);
// Reads the file whole and checks its header; TRUE, FALSE (cannot open or read) or
// SHOW_BADVERSION. thumbSlot 0..3 shows the stored thumbnail there, -1 none. The file
// stays open for the body readers (the caller closes it, also after a failure).
BOOL ShowFileReadHeader(const char* path, int kind, BOOL quiet, int thumbSlot);
// Ends the file: a file being written is committed to disk (temporary file and rename),
// a file being read is dropped. FALSE when the commit fails.
BOOL ShowFileClose();
// Drops a file being written without touching the disk (a failed body).
void ShowFileAbandon();

// The paths of the files being written and read ("" when none).
const char* ShowFileWritingPath();
const char* ShowFileReadingPath();

BOOL ShowFileWriteString(const char* text);
BOOL ShowFileReadString(char* buffer, size_t capacity);

// Re-linking: saved pipe index -> the pipe made for it in this load, -1 none.
constexpr int SHOW_PIPE_MAP_SIZE = 256;
extern int32_t g_pipeIndexMap[SHOW_PIPE_MAP_SIZE];
struct ShowPipesRead {
    int32_t index[SHOW_PIPE_MAP_SIZE];
    int32_t count;
};
extern ShowPipesRead g_pipesRead;
struct ShowScopePending {
    int32_t index[SHOW_PIPE_MAP_SIZE];
    int32_t count;
};
extern ShowScopePending g_scopePending;
extern int32_t* g_readScopeTable;  // the 256-entry scope table pipes are placed in, or null

// Starts a top-level load: every saved index maps to no pipe and nothing is pending, so a
// link never reaches a pipe of an earlier, unrelated load.
void ShowFileResetLinks();
// The pipe a saved index now stands for: -1 for -1, an index outside the map, or an entry
// that names no live pipe.
int32_t ShowFileMapPipe(int32_t savedIndex);
void ShowFileAddPendingRef(int32_t index);
// Places every pending index into the first free (-1) entry of table[0..size-1] in list
// order; once the table is full the rest get no entry. Clears the pending list.
void ShowFileApplyPendingRefs(int32_t* table, int size);
