// Texture sources (see texture_sources.h): the slot and playlist model, the per-frame
// refresh and the playlist edits.
#include "engine/texture_sources.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "device/avi.h"
#include "device/image.h"
#include "device/texture_store.h"
#include "engine/effect_list.h"
#include "engine/lines.h"
#include "engine/render_targets.h"
#include "engine/wingui.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/saturate.h"
#include "platform/diag/trace.h"

// Keeps three playlists of pictures and clips and decides what the texture slots show from them. A
// slot's selector value is wrapped into a playlist position, g_sourceOrder turns that position
// into an index of g_sourceItems, and SourceSlotRefresh draws the item's crop window into the
// slot's texture. SourceFrame drives this once per frame, refreshing slots whose parameters
// changed, that were marked stale or that show a clip. The list edits move order entries rather
// than items, then adjust the slots' selectors and mark them stale or refresh them directly.
// ModelInit has to run before the tables are used, because their zero state would name real items
// and clips; the frame step and the list edits call it themselves.
const SourceRange g_sourceRanges[SOURCE_PLAYLISTS] = {{0, 4}, {6, 10}, {4, 6}};

SourceSlot g_sourceSlots[SOURCE_SLOTS];
// Storage for the items. An item keeps its index while it is in a list; its place in the playlist
// is given by g_sourceOrder alone.
SourceItem g_sourceItems[SOURCE_PLAYLISTS][SOURCE_ITEMS_MAX];
int32_t g_sourceCount[SOURCE_PLAYLISTS];
// Indexed by playlist and position; holds an index into g_sourceItems, or -1 for no item.
int32_t g_sourceOrder[SOURCE_PLAYLISTS][SOURCE_ITEMS_MAX] = {
    {-1}, {-1}, {-1}};  // every entry is set to -1 at start-up (SourceModelInit)
// A position in the playlist, not an item index. It may be out of range until SourceListRefill
// clamps it, so read it through Selection.
int32_t g_sourceSelection[SOURCE_PLAYLISTS];
int32_t g_curSourceSlot = 0;
// The file that SourceListInsert and SourceListChange put into a playlist.
char g_sourceBrowserPath[SOURCE_PATH_SIZE];
float g_videoStretch = 0.0f;
int32_t g_liveVideoReady = 0;
int32_t g_liveVideoTexture = -1;
SourcePageHooks g_sourcePageHooks = {nullptr, nullptr, nullptr};

// The index k is the one SourceSlotParam takes, and the defaults, PARAM_RANGES and PARAM_DIMS use
// it too, so the four tables and that function must keep the same order.
const char* const SOURCE_PARAM_NAMES[SOURCE_SLOT_PARAMS] = {"Tsel",    "POZ",     "ZOOM",   "STRECH",
                                                             "playpoz", "playseb", "idomod", "replaymod"};
const float SOURCE_PARAM_DEFAULTS[SOURCE_SLOT_PARAMS] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

namespace {

// Range and component count of the seven parameters after the selector.
constexpr int32_t PARAM_RANGES[SOURCE_SLOT_PARAMS] = {0, -1, 0, -1, 0, -1, 1, 1};
constexpr int32_t PARAM_DIMS[SOURCE_SLOT_PARAMS] = {1, 2, 2, 1, 1, 1, 1, 1};

// The file each clip slot last opened, kept here so that the clip layer's name never points
// into an item that is edited or removed; and whether that file failed to open (tried again
// only when the slot shows another file).
char g_clipNames[AVI_CLIP_COUNT][SOURCE_PATH_SIZE];
// Cleared when the slot turns to another file or its clip is closed through CloseClip.
bool g_clipFailed[AVI_CLIP_COUNT];
int g_clipWindow[AVI_CLIP_COUNT][4];  // the crop window each clip slot last drew

// Set once by ModelInit and not cleared here, so a later call leaves edited lists and slots alone.
bool g_modelReady = false;

void ModelInit() {
    if (g_modelReady) return;
    g_modelReady = true;
    for (auto& order : g_sourceOrder)
        for (int32_t& o : order) o = -1;
    // Clip slot 0 is a real one: with the zero left from start-up, releasing an unused clip item
    // would close slot 0's clip.
    for (auto& list : g_sourceItems)
        for (SourceItem& it : list) it.clipSlot = -1;
    for (int s = 0; s < SOURCE_SLOTS; ++s) {
        SourceSlot& slot = g_sourceSlots[s];
        // A negative texture tells SourceSlotInit below to take the slot's own texture from
        // g_slotTextures.
        slot.texture = slot.savedTexture = -1;
        slot.nameLabel = slot.nextButton = slot.prevButton = slot.takeButton = slot.selectorList = -1;
        for (int32_t& w : slot.selectorWidgets) w = -1;
        slot.playlist = SourcePlaylistOf(s);
        SourceSlotInit(slot.playlist, s);
    }
}

bool PlaylistValid(int p) { return p >= 0 && p < SOURCE_PLAYLISTS; }
bool SlotValid(int s) { return s >= 0 && s < SOURCE_SLOTS; }

// The stored count limited to 0..SOURCE_ITEMS_MAX, so loops over positions stay inside the order
// table.
int Count(int p) {
    const int n = g_sourceCount[p];
    return n < 0 ? 0 : n > SOURCE_ITEMS_MAX ? SOURCE_ITEMS_MAX : n;
}

// The playlist box's selection as a position of the playlist (0 when it is empty).
int Selection(int p) {
    const int n = Count(p), sel = g_sourceSelection[p];
    return sel < 0 || n == 0 ? 0 : sel >= n ? n - 1 : sel;
}

void LogOnce(SourceItem* item, const char* why) {
    // One report per path: a refresh may meet the same bad item frame after frame. SetPath clears
    // the mark, so a new file can be reported again.
    if (item->reported) return;
    item->reported = 1;
    char text[SOURCE_PATH_SIZE + 96];
    std::snprintf(text, sizeof text, "Texture source \"%s\": %s; the slot keeps its picture.", item->path, why);
    ErrorLogWrite(text);
}

// Sets only the path and what follows from it. Pixels or an open clip of the old path stay with
// the item, so callers run Release first, while isAvi still describes the old file.
void SetPath(SourceItem* item, const char* path) {
    StrCopy(item->path, path ? path : "", sizeof item->path);
    item->reported = 0;
    item->isAvi = SourceIsClipName(item->path) ? 1 : 0;
}

void FreePixels(SourceItem* item) {
    if (item->pixels) MemFree(&item->pixels);
    item->pixels = nullptr;
    item->width = item->height = 0;
}

// Also forgets the name and the failure, so the next refresh that shows a clip in this slot opens
// its file anew, even if the path is the same.
void CloseClip(int slot) {
    if (slot < 0 || slot >= AVI_CLIP_COUNT) return;
    AviClose(slot);
    g_clipNames[slot][0] = 0;
    g_clipFailed[slot] = false;
    g_aviClips[slot].name = nullptr;
}

// Frees what an item holds: its clip closed, its pixels freed.
void Release(SourceItem* item) {
    // clipSlot is the slot that opened the item last, so only that slot's clip is closed here.
    if (item->isAvi && item->clipSlot >= 0) CloseClip(item->clipSlot);
    item->clipSlot = -1;
    FreePixels(item);
}

void SelectorSteps(int s) {
    if (g_sourcePageHooks.selectorSteps) g_sourcePageHooks.selectorSteps(s);
}

void SetAspect(int texture, float aspect) {
    // Drops a bad slot index or a non-finite result, leaving the texture's previous aspect in
    // place.
    if (texture >= 0 && texture < TEX_SLOTS && std::isfinite(aspect)) g_tex[texture].aspect = aspect;
}

float Finite(float v, float otherwise) { return std::isfinite(v) ? v : otherwise; }

// Updates a record and compares components 0..n-1 with the markers in base[3..]; the
// markers take the new values.
bool Changed(ParamRecord* p, int n) {
    ParamUpdate(p);
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        if (p->current[i] != p->base[3 + i]) changed = true;
        p->base[3 + i] = p->current[i];
    }
    return changed;
}

}  // namespace

int SourceSlotTexture(int slot) {
    if (!SlotValid(slot)) return -1;
    // While live, the slot's own field holds the video texture; otherwise g_slotTextures is read
    // directly, so a replaced texture is picked up at once.
    return g_sourceSlots[slot].live ? g_sourceSlots[slot].texture : g_slotTextures[slot];
}

// Range ends are exclusive: slot 5 lies in {4, 6} and gives playlist 2. A slot outside the ranges
// gives -1.
int SourcePlaylistOf(int slot) {
    for (int p = 0; p < SOURCE_PLAYLISTS; ++p)
        if (slot >= g_sourceRanges[p].first && slot < g_sourceRanges[p].end) return p;
    return -1;
}

ParamRecord* SourceSlotParam(int slot, int k) {
    if (!SlotValid(slot)) return nullptr;
    SourceSlot& s = g_sourceSlots[slot];
    ParamRecord* const records[SOURCE_SLOT_PARAMS] = {&s.selector, &s.cropCentre, &s.cropSize, &s.stretch,
                                                      &s.playPos,  &s.playSpeed,  &s.timeMode, &s.loopMode};
    return k >= 0 && k < SOURCE_SLOT_PARAMS ? records[k] : nullptr;
}

// Wraps the selector around the list in both directions. With 4 items, 5 gives 5 % 4 = 1, and -1
// gives -1 % 4 = -1, then -1 + 4 = 3. An empty list gives -1.
int SourcePositionOf(float selectorValue, int count) {
    if (count <= 0) return -1;
    int pos = SatTrunc(selectorValue) % count;
    return pos < 0 ? pos + count : pos;
}

// Null for a position outside the table or one without an item. The position is not compared with
// the playlist's count.
SourceItem* SourceItemAt(int playlist, int position) {
    if (!PlaylistValid(playlist) || position < 0 || position >= SOURCE_ITEMS_MAX) return nullptr;
    const int k = g_sourceOrder[playlist][position];
    return k >= 0 && k < SOURCE_ITEMS_MAX ? &g_sourceItems[playlist][k] : nullptr;
}

bool SourceIsClipName(const char* path) {
    if (!path) return false;
    const char* name = PathFilePart(path);
    // A path may use forward slashes as well; without this a dot in a folder name could be taken
    // for the start of the extension.
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    char ext[8] = {};
    for (size_t i = 0; dot[i]; ++i) {
        // Leaves room for the terminating zero. An extension of more than seven characters, dot
        // included, matches no entry of the list below.
        if (i + 1 >= sizeof ext) return false;
        // The cast matters: toupper is undefined for negative values, which a plain char above 127
        // can have.
        ext[i] = char(std::toupper(uint8_t(dot[i])));
    }
    for (const char* clip : {".AVI", ".MP4", ".M4V", ".MOV", ".MKV", ".WEBM", ".MPG", ".MPEG", ".FLV", ".OGV"})
        if (std::strcmp(ext, clip) == 0) return true;
    return false;
}

int SourceResolve(int id, int def) {
    if (id == 0) return def;
    if (id >= 1 && id <= 10) {
        const int k = id - 1;
        int slot = k;
        if (g_renderLine == 1) slot = k <= 3 ? k + 6 : k <= 5 ? k : k - 6;
        return SourceSlotTexture(slot);
    }
    const int line = g_renderLine >= 0 && g_renderLine <= 2 ? g_renderLine : 0;
    if (id == 11 || id == 12) return g_rememberTargets[id - 11 + 2 * line];
    if (id >= 13 && id <= 16) return g_poolTable[id - 13];
    return def;
}

BOOL SourceFrame() {
    Trace("    SourceFrame");
    ModelInit();
    BOOL ok = TRUE;
    for (int p = 0; p < SOURCE_PLAYLISTS; ++p) {
        for (int s = g_sourceRanges[p].first; s < g_sourceRanges[p].end; ++s) {
            SourceSlot& slot = g_sourceSlots[s];
            ParamUpdate(&slot.selector);
            const int32_t shown = SatTrunc(slot.selector.current[0]);
            bool changed = slot.stale != 0;
            // Whole numbers are compared, so a selector gliding within one position does not
            // reload the item.
            if (shown != SatTrunc(slot.selector.base[3])) changed = true;
            slot.selector.base[3] = float(shown);
            // Called separately rather than joined with ||, which would skip the parameter update
            // and the markers of the later records once one had changed.
            if (Changed(&slot.cropCentre, 2)) changed = true;
            if (Changed(&slot.cropSize, 2)) changed = true;
            if (Changed(&slot.stretch, 1)) changed = true;
            // These four act on clips only. A clip slot is refreshed each frame even without a
            // change, since its picture moves on by itself.
            if (slot.isAvi) {
                ParamUpdate(&slot.playPos);
                ParamUpdate(&slot.playSpeed);
                ParamUpdate(&slot.timeMode);
                ParamUpdate(&slot.loopMode);
            }
            slot.stale = 0;
            // A slot that fails does not hold up the others (a selector driven onto a bad item
            // every frame would otherwise keep every later slot from refreshing).
            if ((changed || slot.isAvi) && !SourceSlotRefresh(uint32_t(p) * 65536u + uint32_t(s))) ok = FALSE;
        }
    }
    return ok;
}

// For a slot whose texture in g_slotTextures was replaced or lost its contents: the next
// SourceFrame draws it again.
void SourceSlotMarkStale(int slot) {
    ModelInit();
    if (!SlotValid(slot)) return;
    SourceSlot& s = g_sourceSlots[slot];
    s.stale = 1;
    s.selector.base[3] = -1.0f;
    g_aviClips[slot].lastFrame = -1;  // a new texture takes the clip's frame again
    if (!s.live) s.texture = g_slotTextures[slot];
    else s.savedTexture = g_slotTextures[slot];
}

BOOL SourceSlotRefresh(uint32_t code) {
    ModelInit();
    // The code packs playlist and slot as p * 65536 + s: 65543 is playlist 1, slot 7.
    const int p = int(code / 65536u), s = int(code % 65536u);
    if (!PlaylistValid(p) || !SlotValid(s)) return FALSE;
    SourceSlot& slot = g_sourceSlots[s];
    const int texture = SourceSlotTexture(s);
    const float stretch = Finite(slot.stretch.current[0], 0.0f);
    // Live video needs no item or upload, only its aspect: 0.75 when both stretch values are 0,
    // and 1.5 times that for each whole step.
    if (slot.live) {
        SetAspect(texture, 0.75f * std::pow(1.5f, g_videoStretch + stretch));
        return TRUE;
    }
    const int pos = SourcePositionOf(slot.selector.current[0], Count(p));
    if (pos < 0) return TRUE;  // an empty playlist shows nothing new
    SourceItem* item = SourceItemAt(p, pos);
    // Also reached by a picture that failed to load earlier, whose used mark was cleared below;
    // the file is not touched again.
    if (!item || !item->used) return FALSE;
    StrCopy(slot.name, PathFilePart(item->path), sizeof slot.name);

    int W = 0, H = 0;
    if (item->isAvi) {
        // The slot turned to another file: the old clip is closed before its name is overwritten,
        // and the new file gets its own attempt.
        if (std::strcmp(g_clipNames[s], item->path) != 0) {
            AviClose(s);
            StrCopy(g_clipNames[s], item->path, sizeof g_clipNames[s]);
            g_clipFailed[s] = false;
        }
        g_aviClips[s].name = g_clipNames[s];
        if (!g_clipFailed[s] && AviOpen(s) == TRUE) {
            item->clipSlot = s;
            W = int(g_aviClips[s].info.dwWidth), H = int(g_aviClips[s].info.dwHeight);
        } else if (!g_clipFailed[s]) {
            g_clipFailed[s] = true;  // not opened again every frame
            LogOnce(item, "the clip is missing, damaged or has no video stream");
        }
        // Set even when the clip did not open. W and H then stay 0 and the texture is left alone
        // further down.
        slot.isAvi = 1;
    } else {
        // Pictures are read on first use and the pixels stay with the item, so slots showing the
        // same item share them.
        if (!item->pixels && !SourceItemLoad(item)) {
            item->used = 0;  // not read again until the item is changed
            return FALSE;
        }
        W = item->width, H = item->height;
        slot.isAvi = 0;
    }

    // The crop window: the centre moves it only as far as the item's edges allow.
    float hx = slot.cropSize.current[0] * 0.5f, hy = slot.cropSize.current[1] * 0.5f;
    // Written as a negated test so that NaN becomes 0 as well.
    hx = !(hx >= 0.0f) ? 0.0f : hx > 0.5f ? 0.5f : hx;
    hy = !(hy >= 0.0f) ? 0.0f : hy > 0.5f ? 0.5f : hy;
    float cx = Finite(slot.cropCentre.current[0], 0.0f), cy = Finite(slot.cropCentre.current[1], 0.0f);
    cx = cx < -1.0f ? -1.0f : cx > 1.0f ? 1.0f : cx;
    cy = cy < -1.0f ? -1.0f : cy > 1.0f ? 1.0f : cy;
    // The room left for the centre shrinks as the window grows. With size 0.5, hx is 0.25, and cx
    // = 1 gives uc = 0.75: for W = 640 the window runs from 320 to 640. With size 1 no room is
    // left and uc stays 0.5.
    const float uc = (0.5f - hx) * cx + 0.5f, vc = (0.5f - hy) * cy + 0.5f;
    const float x0 = std::fmax((uc - hx) * W, 0.0f), y0 = std::fmax((vc - hy) * H, 0.0f);
    const float x1 = std::fmin((uc + hx) * W, float(W)), y1 = std::fmin((vc + hy) * H, float(H));

    if (item->isAvi) {
        // The clip did not open: the slot keeps its picture and this does not count as a failure.
        if (W == 0) return TRUE;
        // Clip frames come bottom row first: the window's rows counted from the bottom.
        const int window[4] = {SatTrunc(x0), SatTrunc(H - 1 - y0), SatTrunc(x1), SatTrunc(H - 1 - y1)};
        if (std::memcmp(window, g_clipWindow[s], sizeof window) != 0) {
            std::memcpy(g_clipWindow[s], window, sizeof window);
            g_aviClips[s].lastFrame = -1;  // a new window draws the frame shown again
        }
        AviUpdate(s, window[0], window[1], window[2], window[3], texture, 0, 0,
                  &slot.playPos.base[0], slot.playPos.current[0], slot.playSpeed.current[0],
                  slot.timeMode.current[0], slot.loopMode.current[0]);
    } else {
        TexUploadPixels(texture, item->pixels, item->layout, SatTrunc(x0), SatTrunc(y0), SatTrunc(x1), SatTrunc(y1),
                        W, H);
    }
    // Height over width of the window, times the stretch. A whole 640 by 480 picture gives 0.75;
    // half its width (hx 0.25, hy 0.5) gives 1.5. The small divisor avoids dividing by zero for an
    // empty window.
    if (W != 0) SetAspect(texture, std::pow(1.5f, stretch) * (float(H) / float(W)) * hy / (hx == 0.0f ? 0.001f : hx));
    return TRUE;
}

// Brings isAvi in line with the item now selected, so that SourceFrame updates the clip
// parameters, and rebinds the page's widgets if the page shows this slot. It draws nothing.
BOOL SourceSlotSelectorChanged(uint32_t code) {
    ModelInit();
    const int p = int(code / 65536u), s = int(code % 65536u);
    if (!PlaylistValid(p) || !SlotValid(s)) return TRUE;
    SourceSlot& slot = g_sourceSlots[s];
    ParamUpdate(&slot.selector);
    const SourceItem* item = SourceItemAt(p, SourcePositionOf(slot.selector.current[0], Count(p)));
    if (item) slot.isAvi = item->isAvi;
    if (s == g_curSourceSlot && g_sourcePageHooks.bindParamWidgets) g_sourcePageHooks.bindParamWidgets();
    return TRUE;
}

// Stops at the first slot that fails, unlike SourceFrame, which goes on with the rest.
BOOL SourceListRefreshSlots(int playlist) {
    if (!PlaylistValid(playlist)) return FALSE;
    for (int s = g_sourceRanges[playlist].first; s < g_sourceRanges[playlist].end; ++s)
        if (!SourceSlotRefresh(uint32_t(playlist) * 65536u + uint32_t(s))) return FALSE;
    return TRUE;
}

// Makes an item usable. A clip is only marked here, since SourceSlotRefresh opens it per slot; a
// picture is decoded into memory. The picture path overwrites item->pixels without freeing it, so
// the item must hold no pixels on entry.
BOOL SourceItemLoad(SourceItem* item) {
    if (!item || !item->path[0]) return FALSE;  // an empty entry names nothing
    if (SourceIsClipName(item->path)) {
        FreePixels(item);
        item->used = 1;
        item->isAvi = 1;
        return TRUE;
    }
    if (!ImageLoadFile(item->path, g_targetFormat) || !g_imageBuffer) {
        LogOnce(item, "the file is missing, damaged or not a picture");
        return FALSE;
    }
    item->pixels = g_imageBuffer;
    // The item owns the buffer from here on and FreePixels frees it; clearing the global leaves a
    // single owner.
    g_imageBuffer = nullptr;
    item->layout = g_imageFormat;
    item->width = g_imageWidth;
    item->height = g_imageHeight;
    item->used = 1;
    item->isAvi = 0;
    return TRUE;
}

// Fills a list from the front: item index and position are the same, and the count rises by one
// whatever pos is. Call it on an emptied list with pos 0, 1, 2 and so on. The file is not read
// yet.
void SourceListAddItem(int playlist, int pos, const char* path) {
    ModelInit();
    if (!PlaylistValid(playlist) || pos < 0 || pos >= SOURCE_ITEMS_MAX || Count(playlist) >= SOURCE_ITEMS_MAX) return;
    SourceItem& item = g_sourceItems[playlist][pos];
    Release(&item);
    g_sourceOrder[playlist][pos] = pos;
    SetPath(&item, path);
    item.used = 1;
    g_sourceCount[playlist] = Count(playlist) + 1;
}

BOOL SourceListRemoveItem(int playlist, int pos) {
    SourceItem* item = SourceItemAt(playlist, pos);
    if (!item) return TRUE;
    Release(item);
    item->isAvi = 0;
    item->used = 0;
    item->path[0] = 0;
    item->reported = 0;
    // Leaves a gap and does not move later positions up, which suits emptying a whole list;
    // SourceListDelete is the edit that closes the gap.
    g_sourceOrder[playlist][pos] = -1;
    if (Count(playlist) > 0) g_sourceCount[playlist] = Count(playlist) - 1;
    return TRUE;
}

BOOL SourceListFree(int playlist) {
    ModelInit();
    if (!PlaylistValid(playlist)) return TRUE;
    // Taken before the loop, because each removal lowers the count.
    const int n = Count(playlist);
    for (int pos = 0; pos < n; ++pos) SourceListRemoveItem(playlist, pos);
    // Items past the count (an edited list) hold nothing either.
    for (SourceItem& item : g_sourceItems[playlist]) {
        Release(&item);
        item.used = 0, item.isAvi = 0, item.path[0] = 0, item.reported = 0;
    }
    SourceListClearOrder(playlist);
    g_sourceCount[playlist] = 0;
    return TRUE;
}

void SourceListClearOrder(int playlist) {
    if (!PlaylistValid(playlist)) return;
    for (int32_t& o : g_sourceOrder[playlist]) o = -1;
}

BOOL SourceListLoadAll(int playlist) {
    if (!PlaylistValid(playlist)) return TRUE;
    for (int pos = 0; pos < Count(playlist); ++pos)
        if (SourceItem* item = SourceItemAt(playlist, pos)) SourceItemLoad(item);
    return TRUE;
}

void SourceListRefill(int playlist) {
    if (!PlaylistValid(playlist)) return;
    const int n = Count(playlist);
    // Runs before the page hook, so the list box is refilled with a selection that exists: the
    // last position at most, 0 for an empty list.
    if (g_sourceSelection[playlist] > n - 1) g_sourceSelection[playlist] = n > 0 ? n - 1 : 0;
    if (g_sourceSelection[playlist] < 0) g_sourceSelection[playlist] = 0;
    if (g_sourcePageHooks.refillList) g_sourcePageHooks.refillList(playlist);
}

BOOL SourceListInsert(uint32_t playlist) {
    ModelInit();
    const int p = int(playlist);
    if (!PlaylistValid(p)) return TRUE;
    const int n = Count(p);
    if (n >= SOURCE_ITEMS_MAX) return TRUE;
    // The first unused storage entry. It need not be next to its neighbours in the playlist.
    int k = 0;
    while (k < SOURCE_ITEMS_MAX && g_sourceItems[p][k].used) ++k;
    if (k == SOURCE_ITEMS_MAX) return TRUE;
    // An empty playlist takes the new item at position 0.
    const int sel = n == 0 ? -1 : Selection(p);
    // From the back, so no entry is overwritten before it has moved. Order 0, 1, 2 with position 1
    // selected and k = 3 becomes 0, 1, 3, 2, and position 2 is selected. The count check above
    // keeps i + 1 inside the table.
    for (int i = n - 1; i > sel; --i) g_sourceOrder[p][i + 1] = g_sourceOrder[p][i];
    const int newSel = sel + 1;
    g_sourceSelection[p] = newSel;
    g_sourceOrder[p][newSel] = k;
    g_sourceCount[p] = n + 1;
    SourceItem& item = g_sourceItems[p][k];
    Release(&item);
    SetPath(&item, g_sourceBrowserPath);
    item.used = 0;  // a picture that does not load stays unused
    SourceListRefill(p);
    SourceItemLoad(&item);
    for (int s = g_sourceRanges[p].first; s < g_sourceRanges[p].end; ++s) {
        SourceSlot& slot = g_sourceSlots[s];
        slot.selector.range = g_sourceCount[p] - 1;
        SelectorSteps(s);
        // Selectors at or behind the new position move up by one, so their slots keep their item:
        // after an insert at 2, a selector at 2 becomes 3 and one at 1 stays.
        if (n > 0 && float(newSel) <= slot.selector.base[0]) slot.selector.base[0] += 1.0f;
        slot.stale = 1;  // a selector past the count names another item now, an empty list its first
    }
    return TRUE;
}

BOOL SourceListDelete(uint32_t playlist) {
    ModelInit();
    const int p = int(playlist);
    if (!PlaylistValid(p)) return TRUE;
    const int n = Count(p);
    // The last item cannot be deleted, so this edit does not leave a playlist empty.
    if (n <= 1) return TRUE;
    const int sel = Selection(p);
    if (SourceItem* item = SourceItemAt(p, sel)) {
        Release(item);
        item->used = 0;
        item->isAvi = 0;
        item->path[0] = 0;
    }
    // Closes the gap in the order only; the other items keep their storage, pixels and clips.
    for (int i = sel; i < n - 1; ++i) g_sourceOrder[p][i] = g_sourceOrder[p][i + 1];
    g_sourceOrder[p][n - 1] = -1;
    g_sourceCount[p] = n - 1;
    const int newSel = sel > 0 ? sel - 1 : 0;
    g_sourceSelection[p] = newSel;
    SourceListRefill(p);
    for (int s = g_sourceRanges[p].first; s < g_sourceRanges[p].end; ++s) {
        SourceSlot& slot = g_sourceSlots[s];
        slot.selector.range = g_sourceCount[p] - 1;
        SelectorSteps(s);
        if (slot.selector.base[0] == float(newSel)) SourceSlotRefresh(uint32_t(p) * 65536u + uint32_t(s));
        // Selectors behind the new selection move down with their items. Deleting position 2 gives
        // newSel = 1: a selector at 3 becomes 2 and keeps its item, one at 2 becomes 1, and one at
        // 1 stays.
        if (float(newSel) < slot.selector.base[0]) slot.selector.base[0] -= 1.0f;
        slot.stale = 1;  // the positions moved: show what the selector names now
    }
    g_redrawAll = 1;
    return TRUE;
}

BOOL SourceListChange(uint32_t playlist) {
    ModelInit();
    const int p = int(playlist);
    if (!PlaylistValid(p)) return TRUE;
    if (Count(p) == 0) return SourceListInsert(playlist);  // nothing to change: the file is added
    const int sel = Selection(p);
    SourceItem* item = SourceItemAt(p, sel);
    if (!item) return TRUE;
    // Has to come before SetPath, which resets isAvi: Release needs the old value to know that a
    // clip is to be closed.
    Release(item);
    SetPath(item, g_sourceBrowserPath);
    item->used = 0;
    SourceItemLoad(item);
    SourceListRefill(p);
    for (int s = g_sourceRanges[p].first; s < g_sourceRanges[p].end; ++s) {
        SourceSlot& slot = g_sourceSlots[s];
        // Compared as wrapped positions, so a selector of 5 in a list of 4 also counts as showing
        // position 1.
        if (SourcePositionOf(slot.selector.base[0], Count(p)) != sel) continue;
        // Forgetting the name matters when the same path is chosen again: the refresh compares
        // names and would otherwise keep the old clip or its failure.
        CloseClip(s);  // reopened by the refresh
        const uint32_t code = uint32_t(p) * 65536u + uint32_t(s);
        if (!SourceSlotRefresh(code)) return FALSE;
        // The new item may be a clip where a picture was, or the reverse, so the widgets are bound
        // again.
        SourceSlotSelectorChanged(code);
    }
    return TRUE;
}

void SourceSlotInit(int playlist, int slot) {
    if (!PlaylistValid(playlist) || !SlotValid(slot)) return;
    SourceSlot& s = g_sourceSlots[slot];
    s.live = 0;
    s.playlist = playlist;
    ParamRecord& sel = s.selector;
    sel.base[3] = -1.0f;
    sel.dims = 1;
    sel.count = 1;
    // Slots of a range start on successive items: slot 8 in the range from 6 starts at position 2.
    sel.base[0] = float(slot - g_sourceRanges[playlist].first);
    // The highest position, so the playlist's count must be up to date before this runs.
    sel.range = Count(playlist) > 0 ? Count(playlist) - 1 : 0;
    sel.flags = 0;
    sel.sourcePipe = -1;
    sel.data = nullptr;
    sel.fileSlots = nullptr;
    for (int k = 1; k < SOURCE_SLOT_PARAMS; ++k) {
        ParamRecord* r = SourceSlotParam(slot, k);
        r->data = nullptr;
        r->fileSlots = nullptr;
        ParamInit(r, SOURCE_PARAM_DEFAULTS[k], PARAM_RANGES[k], PARAM_DIMS[k], 1, 0, 1.0f);
        // Gives the current values a valid start, so a refresh that comes before the first
        // ParamUpdate does not read old ones.
        for (int i = 0; i < PARAM_DIMS_MAX; ++i) r->current[i] = r->base[i];
    }
    s.stale = 1;
    if (s.texture < 0) s.texture = g_slotTextures[slot];
}

void SourceSlotReset(int slot) {
    if (!SlotValid(slot)) return;
    SourceSlot& s = g_sourceSlots[slot];
    s.selector.base[0] = 0.0f;
    s.selector.range = 0;
    // The toggle does nothing while g_liveVideoReady is 0, so the slot then stays live.
    if (s.live) SourceSlotToggleLive(uint32_t(slot));
    SelectorSteps(slot);
}

BOOL SourceListResetSlots(int playlist) {
    if (!PlaylistValid(playlist)) return TRUE;
    for (int s = g_sourceRanges[playlist].first; s < g_sourceRanges[playlist].end; ++s) SourceSlotReset(s);
    return TRUE;
}

BOOL SourceSlotToggleLive(uint32_t slot) {
    if (!g_liveVideoReady || !SlotValid(int(slot))) return TRUE;
    SourceSlot& s = g_sourceSlots[slot];
    if (!s.live) {
        StrCopy(s.name, "VIDEO INPUT", sizeof s.name);
        s.live = 1;
        // Saved before the next line replaces it; switching back restores this texture, or the
        // newer one SourceSlotMarkStale put there meanwhile.
        s.savedTexture = s.texture;
        s.texture = g_liveVideoTexture;
    } else {
        s.texture = s.savedTexture;
        s.live = 0;
        s.selector.base[3] = -2.0f;
        // The texture was not refreshed from the playlist while live, so it is drawn again even if
        // no parameter changed.
        s.stale = 1;
    }
    return TRUE;
}

void SourcePlaylistsFree() {
    g_sourcePageHooks = SourcePageHooks{nullptr, nullptr, nullptr};  // the page goes with the GUI
    for (int p = 0; p < SOURCE_PLAYLISTS; ++p) SourceListFree(p);
    // An item remembers only the last slot that opened it, so other slots may still hold a clip
    // open after the lists are freed.
    for (int s = 0; s < AVI_CLIP_COUNT; ++s) CloseClip(s);
    for (SourceSlot& slot : g_sourceSlots) {
        slot.nameLabel = slot.nextButton = slot.prevButton = slot.takeButton = slot.selectorList = -1;
        for (int32_t& w : slot.selectorWidgets) w = -1;
    }
}

// The texture bank: each playlist gets the program folder's "t0.jpg", "t1.jpg", ... one per
// slot of its range, and each slot shows its own picture. With reload the slots start again
// on the new lists.
BOOL TextureBankLoad(int reload) {
    for (int p = 0; p < SOURCE_PLAYLISTS; ++p) {
        SourceListFree(p);
        const SourceRange r = g_sourceRanges[p];
        for (int s = r.first; s < r.end; ++s) {
            char path[SOURCE_PATH_SIZE];
            // Numbered from 0 within each range: slot 7 of playlist 1 gets "t1.jpg", as does slot
            // 1 of playlist 0.
            snprintf(path, sizeof path, "%st%i.jpg", g_progPath, s - r.first);
            SourceListAddItem(p, s - r.first, path);
            if (reload) g_sourceSlots[s].selector.base[3] = -1.0f;
        }
        if (!SourceListLoadAll(p)) return FALSE;
        if (reload) {
            // After the list is filled, since SourceSlotInit takes the selector's range from the
            // new count.
            for (int s = r.first; s < r.end; ++s) SourceSlotInit(p, s);
            SourceListRefill(p);
        }
    }
    return TRUE;
}
