/*
 * Moves a line's texture sources (slot parameters, live flags and playlist paths) between the live
 * globals and the show stream: writing appends to g_showOut, reading consumes g_showIn. Both
 * readers parse their whole record into local storage first and touch the slots and the playlist
 * only when no stream read is left that could fail. Paths become bare names on the way out and
 * full paths again on the way in, as the copy-names flags say. ShowFileReadLineSources needs
 * ShowSubVersions.line from the header to choose a reader.
 */
#include "show/show_sources.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/lines.h"
#include "engine/texture_sources.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "show/show_datas.h"
#include "show/show_header.h"
#include "show/show_params.h"
#include "show/show_slots.h"

namespace {

// For values that were read without trouble but are out of range; a ShowReader call that runs out
// of bytes sets FILEREAD itself.
BOOL Bad() {
    g_sysError = FILEREAD;
    return FALSE;
}

// Holds one slot's values until the whole line has been read, so that a failure halfway can simply
// return.
struct SlotRead {
    ParamRecord params[SOURCE_SLOT_PARAMS];
    int32_t live;
};

using NameList = std::vector<std::array<char, SOURCE_PATH_SIZE>>;

// One of the texture bank's ten pictures, "t0.jpg" .. "t9.jpg".
bool IsBankName(const char* bare) {
    // The match is exact and case-sensitive: t10.jpg or T0.JPG counts as an ordinary picture.
    for (int i = 0; i < 10; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "t%i.jpg", i);
        if (std::strcmp(bare, name) == 0) return true;
    }
    return false;
}


// A stored name as a full path: bare names (copy-names files) are prefixed with the
// program folder (texture-bank pictures) or the data folder of the file being read; a bare
// name that is not one path component becomes the empty mark there.
void FullName(const char* stored, char* out) {
    // With copy-names off, or for an empty string, the stored text is already the final path.
    if (!g_loadCopyNames || !stored[0]) {
        StrCopy(out, stored, SOURCE_PATH_SIZE);
        return;
    }
    char bare[SOURCE_PATH_SIZE];
    if (!ShowDatasName(stored, bare, sizeof bare) || std::strcmp(bare, stored) != 0)
        StrCopy(bare, FILE_EMPTY_MARK, sizeof bare);
    if (IsBankName(bare)) {
        PathJoin(out, g_progPath, bare);
    } else {
        char folder[PATH_SIZE];
        ShowDataFolderOf(ShowFileReadingPath(), folder);
        PathJoin(out, folder, bare);
    }
}

// A slot's parameter record read into a copy of the slot's own record, so that the copy
// has its component count.
BOOL ReadSlotParam(int slot, int k, ParamRecord* into) {
    *into = *SourceSlotParam(slot, k);
    // The struct copy also took the live slot's two pointers; clearing them keeps this record from
    // sharing that slot's memory.
    into->data = nullptr;
    into->fileSlots = nullptr;
    if (!ShowFileReadParam(into, SHOW_PARAM_VALUE)) return FALSE;
    into->sourcePipe = ShowFileMapPipe(into->sourcePipe);
    return TRUE;
}

// The playlist of line L := names, every slot of it showing its item again.
void RebuildPlaylist(int line, const NameList& names) {
    SourceListFree(line);
    for (size_t i = 0; i < names.size(); ++i) SourceListAddItem(line, int(i), names[i].data());
    for (int s = g_sourceRanges[line].first; s < g_sourceRanges[line].end; ++s) SourceSlotMarkStale(s);
    SourceListRefill(line);
}

}  // namespace

BOOL ShowFileWriteSources(int line) {
    if (line < 0 || line >= SOURCE_PLAYLISTS) return FALSE;
    ShowWriter& w = g_showOut;
    const SourceRange range = g_sourceRanges[line];
    // The count must equal the number of strings that follow and stay within what
    // ShowFileReadSources accepts, hence the clamp to 0..SOURCE_ITEMS_MAX.
    const int count = g_sourceCount[line] < 0 ? 0 : g_sourceCount[line] > SOURCE_ITEMS_MAX ? SOURCE_ITEMS_MAX
                                                                                          : g_sourceCount[line];
    w.PutI32(SHOW_SOURCES_SUBVERSION);
    w.PutI32(range.end - range.first);
    w.PutI32(count);
    for (int s = range.first; s < range.end; ++s) {
        for (int k = 0; k < SOURCE_SLOT_PARAMS; ++k)
            if (!ShowFileWriteParam(SourceSlotParam(s, k), SHOW_PARAM_VALUE)) return FALSE;
        w.PutI32(g_sourceSlots[s].live);
    }
    for (int pos = 0; pos < count; ++pos) {
        const SourceItem* item = SourceItemAt(line, pos);
        // A missing item still writes an empty string, so that the strings keep matching the
        // count.
        const char* path = item ? item->path : "";
        if (!g_saveCopyNames) {
            w.PutString(path);
            continue;
        }
        char bare[SOURCE_PATH_SIZE];
        const BOOL named = ShowDatasName(path, bare, sizeof bare);
        // Bank pictures are stored by name without a copy, because FullName looks for them in the
        // program folder.
        if (named && !IsBankName(bare) && !ShowCopyIntoDatas(path, bare)) StrCopy(bare, FILE_EMPTY_MARK, sizeof bare);
        w.PutString(bare);
    }
    return TRUE;
}

BOOL ShowFileReadSources(int line) {
    if (line < 0 || line >= SOURCE_PLAYLISTS) return FALSE;
    ShowReader& r = g_showIn;
    const SourceRange range = g_sourceRanges[line];
    int32_t sub = 0, slots = 0, items = 0;
    if (!r.GetI32(&sub) || !r.GetI32(&slots) || !r.GetI32(&items)) return FALSE;
    // Sub-versions count downwards from -1. The counts are checked before they size the vectors,
    // where a negative one would become a huge size_t. Fewer slots than the line has are accepted.
    if (sub > -1 || slots < 0 || slots > range.end - range.first || items < 0 || items > SOURCE_ITEMS_MAX)
        return Bad();
    std::vector<SlotRead> read(static_cast<size_t>(slots));
    for (int i = 0; i < slots; ++i) {
        for (int k = 0; k < SOURCE_SLOT_PARAMS; ++k)
            if (!ReadSlotParam(range.first + i, k, &read[i].params[k])) return FALSE;
        read[i].live = 0;
        // Sub-version -1 stores no live flag, so its slots count as not live; -2 and below have
        // one after the parameters.
        if (sub < -1 && !r.GetI32(&read[i].live)) return FALSE;
    }
    NameList names(static_cast<size_t>(items));
    for (int i = 0; i < items; ++i) {
        char stored[SOURCE_PATH_SIZE];
        if (!r.GetString(stored, sizeof stored)) return FALSE;
        FullName(stored, names[i].data());
    }

    // Everything is read: the line takes it.
    SourceListResetSlots(line);
    for (int i = 0; i < slots; ++i) {
        const int s = range.first + i;
        for (int k = 0; k < SOURCE_SLOT_PARAMS; ++k) *SourceSlotParam(s, k) = read[i].params[k];
        SourceSlot& slot = g_sourceSlots[s];
        // The selector counts items from 0: five items give a range of 4, and an empty playlist
        // gives 0 rather than -1.
        slot.selector.range = items > 0 ? items - 1 : 0;
        if (g_sourcePageHooks.selectorSteps) g_sourcePageHooks.selectorSteps(s);
        // The call flips the flag, so it is made only when the stored and present states differ as
        // truth values.
        if ((read[i].live != 0) != (slot.live != 0)) SourceSlotToggleLive(uint32_t(s));
    }
    RebuildPlaylist(line, names);
    return TRUE;
}

BOOL ShowFileReadSourcesOld(int first, int end) {
    const int line = SourcePlaylistOf(first);
    if (line < 0 || first != g_sourceRanges[line].first || end != g_sourceRanges[line].end) return FALSE;
    ShowReader& r = g_showIn;
    NameList names;
    // All ten entries are read even when the line has fewer slots, so that the stream ends up
    // behind the list. With 4 slots, say, entries 4 to 9 would be parsed and dropped.
    for (int i = 0; i < SHOW_SOURCES_OLD_ENTRIES; ++i) {
        std::array<char, SOURCE_PATH_SIZE> stored{};
        if (!r.GetString(stored.data(), stored.size())) return FALSE;
        // An empty name has no parameters behind it; reading them anyway would eat into the next
        // entry.
        if (stored[0]) {
            // Its crop centre and size: read to step over them (the slot starts from defaults).
            ParamRecord scratch;
            for (int k = 1; k <= 2; ++k)
                if (!ReadSlotParam(first, k, &scratch)) return FALSE;
        }
        if (first + i < end) {
            std::array<char, SOURCE_PATH_SIZE> full{};
            FullName(stored.data(), full.data());
            names.push_back(full);
        }
    }
    SourceListFree(line);
    SourceListResetSlots(line);
    for (size_t i = 0; i < names.size(); ++i) SourceListAddItem(line, int(i), names[i].data());
    for (int s = first; s < end; ++s) {
        SourceSlotInit(line, s);
        SourceSlotMarkStale(s);
        g_sourceSlots[s].selector.range = end - first - 1;
        if (g_sourcePageHooks.selectorSteps) g_sourcePageHooks.selectorSteps(s);
    }
    SourceSlotToggleLive(uint32_t(first));
    SourceListRefill(line);
    return TRUE;
}

BOOL ShowFileReadLineSources(int line) {
    if (line < 0 || line >= SOURCE_PLAYLISTS) return FALSE;
    // Sub-versions fall as the format grows: -5 takes the current record, -4 the ten-entry list.
    if (ShowSubVersions.line < -4) return ShowFileReadSources(line);
    return ShowFileReadSourcesOld(g_sourceRanges[line].first, g_sourceRanges[line].end);
}
