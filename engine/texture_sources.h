// Texture sources: ten source slots fed by three playlists (LINE 1, LINE 2, MIXLINE) of
// stills and clips. Each slot crops a movable, zoomable window of its item into its own
// texture and records the crop's aspect there; source ids name slot textures relative to
// the line being rendered. Render thread only.
#pragma once

#include <cstdint>

#include "engine/param.h"
#include "runtime/types.h"

constexpr int SOURCE_SLOTS = 10;
constexpr int SOURCE_PLAYLISTS = 3;   // equal to the line index: 0 LINE 1, 1 LINE 2, 2 MIXLINE
constexpr int SOURCE_ITEMS_MAX = 64;
constexpr int SOURCE_PATH_SIZE = 256;
constexpr int SOURCE_SLOT_PARAMS = 8;  // the selector and the seven crop and clip parameters

// The slots of a playlist: first .. end - 1.
struct SourceRange {
    int first, end;
};
extern const SourceRange g_sourceRanges[SOURCE_PLAYLISTS];

struct SourceSlot {
    int32_t texture;       // what source ids name: the slot texture, or the live texture while live
    int32_t isAvi;         // the shown item is a clip
    int32_t live;          // showing live video
    int32_t savedTexture;  // the slot's own texture while live
    char name[SOURCE_PATH_SIZE];  // file part of the shown item's path, or "VIDEO INPUT"
    int32_t playlist;
    // The row's controls on the sources page (GUI table indices, -1 none).
    int32_t nameLabel, nextButton, prevButton, takeButton;
    ParamRecord selector;  // "Tsel": base[0] the position shown; base[3] the shown-position marker
    int32_t selectorWidgets[15];  // label, 6 bars, 6 faders, pipe list, scale fader
    int32_t selectorList;
    ParamRecord cropCentre;  // "POZ", 2 components, -1..1
    ParamRecord cropSize;    // "ZOOM", 2 components, 0..1
    ParamRecord stretch;     // "STRECH": aspect exponent
    ParamRecord playPos;     // "playpoz"
    ParamRecord playSpeed;   // "playseb"
    ParamRecord timeMode;    // "idomod": 0 clip lengths per second, 1 plain position units
    ParamRecord loopMode;    // "replaymod": 0 wraps, 1 stops at the ends
    int32_t stale;           // refreshed at the next SourceFrame whatever the markers say
};

struct SourceItem {
    char path[SOURCE_PATH_SIZE];  // a full path
    uint8_t* pixels;  // decoded still (owned), null for clips and unloaded items
    int32_t layout;   // ImageLayout of pixels
    int32_t used;
    int32_t width, height;  // 0 for clips
    int32_t isAvi;
    int32_t clipSlot;  // the clip slot that last opened it, -1 none
    int32_t reported;  // a failure to show it is in the error log already
};

extern SourceSlot g_sourceSlots[SOURCE_SLOTS];
extern SourceItem g_sourceItems[SOURCE_PLAYLISTS][SOURCE_ITEMS_MAX];
extern int32_t g_sourceCount[SOURCE_PLAYLISTS];                    // items, 0..64
extern int32_t g_sourceOrder[SOURCE_PLAYLISTS][SOURCE_ITEMS_MAX];  // item at each position, -1 unused
extern int32_t g_sourceSelection[SOURCE_PLAYLISTS];                // the playlist box's selected position
extern int32_t g_curSourceSlot;                                    // the slot the page's parameters show
extern char g_sourceBrowserPath[SOURCE_PATH_SIZE];                 // the page's file browser selection
extern float g_videoStretch;
extern int32_t g_liveVideoReady;    // nothing provides live video: stays 0
extern int32_t g_liveVideoTexture;  // -1 none

// The sources page fills these; null does nothing (no page, or tests).
struct SourcePageHooks {
    void (*refillList)(int playlist);      // the playlist's list box from the playlist
    void (*selectorSteps)(int slot);       // the selector's bar and fader steps := its range
    void (*bindParamWidgets)();            // the page's seven groups onto g_curSourceSlot
};
extern SourcePageHooks g_sourcePageHooks;

// Source id to SurfaceId, relative to g_renderLine: 0 gives def; 1..10 a source slot's
// texture; 11, 12 the line's remember targets; 13..16 the pool table. Ids past the table
// give def.
int SourceResolve(int id, int def);
// Evaluates every slot and refreshes those that changed (a clip every frame, a still only
// when its item, crop or stretch changed). FALSE when a refresh failed; the other slots are
// refreshed all the same.
BOOL SourceFrame();
void SourceSlotMarkStale(int slot);  // the next SourceFrame refreshes the slot
BOOL TextureBankLoad(int mode);
void SourcePlaylistsFree();  // every item's pixels freed and every clip closed (shutdown)

// The slot's parameter k: 0 the selector, then "POZ", "ZOOM", "STRECH", "playpoz",
// "playseb", "idomod", "replaymod"; null outside.
ParamRecord* SourceSlotParam(int slot, int k);
extern const char* const SOURCE_PARAM_NAMES[SOURCE_SLOT_PARAMS];
extern const float SOURCE_PARAM_DEFAULTS[SOURCE_SLOT_PARAMS];
int SourcePlaylistOf(int slot);  // -1 outside
int SourceSlotTexture(int slot);  // what the slot's ids name now (-1 outside)
// The position a selector value shows in a playlist of count items (remainder, made
// non-negative); -1 when the playlist is empty.
int SourcePositionOf(float selectorValue, int count);
// The item shown at a position of a playlist, null when the position holds none.
SourceItem* SourceItemAt(int playlist, int position);
// A path whose extension names a clip container the clip layer reads (".avi", ".mp4", ...,
// in any case); ".avi.jpg" is a still.
bool SourceIsClipName(const char* path);

BOOL SourceSlotRefresh(uint32_t code);  // code = playlist x 65536 + slot
BOOL SourceSlotSelectorChanged(uint32_t code);
BOOL SourceListRefreshSlots(int playlist);

BOOL SourceItemLoad(SourceItem* item);
// Appends the path at position pos (0..63, the next free position); nothing is loaded.
void SourceListAddItem(int playlist, int pos, const char* path);
BOOL SourceListRemoveItem(int playlist, int pos);
BOOL SourceListFree(int playlist);
void SourceListClearOrder(int playlist);
BOOL SourceListLoadAll(int playlist);
void SourceListRefill(int playlist);

void SourceSlotInit(int playlist, int slot);
void SourceSlotReset(int slot);
BOOL SourceListResetSlots(int playlist);
BOOL SourceSlotToggleLive(uint32_t slot);

// The playlist edits of the sources page ("CHG", "INS", "DEL"): the new file is
// g_sourceBrowserPath, the position the playlist's selection. Slots stay on their items.
BOOL SourceListChange(uint32_t playlist);
BOOL SourceListInsert(uint32_t playlist);
BOOL SourceListDelete(uint32_t playlist);
