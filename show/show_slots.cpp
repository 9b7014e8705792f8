/*
 * Saves and restores the file slots of a parameter and loads the files they name. There are two
 * forms: full paths with a folder, or bare names without one, with the files copied beside the
 * show. g_saveCopyNames and g_loadCopyNames select the form, and the load flag has to match how
 * the record was written. Reading gathers the record in locals, hands it to the block, settles the
 * names and only then loads the files.
 */
#include "show/show_slots.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/effect_types.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "show/show_datas.h"
#include "show/show_header.h"
#include "show/show_params.h"
#include "show/show_paths.h"
#include "render3d/container.h"

namespace {

BOOL Bad() {
    g_sysError = FILEREAD;
    return FALSE;
}


}  // namespace

BOOL ShowFileWriteSlotBlock(const FileSlotBlock* block) {
    ShowWriter& w = g_showOut;
    if (!g_saveCopyNames) w.PutString(block->folder);
    for (int i = 0; i < FILE_SLOT_COUNT; ++i) {
        const char* name = block->fileNames[i];
        if (!g_saveCopyNames) {
            w.PutString(name);
            continue;
        }
        char bare[FILE_NAME_SIZE];
        const bool empty = std::strstr(name, FILE_EMPTY_MARK) != nullptr;
        // A slot is copied only when its file is loaded or its name contains ".ttf", which counts
        // even without a loaded root. The match is case-sensitive.
        const bool wanted = std::strstr(name, ".ttf") != nullptr || block->files[i].root != nullptr;
        const int errorBefore = g_sysError;
        // The order matters: ShowDatasName fills bare, which ShowCopyIntoDatas then uses. A
        // failure at either step ends in the empty mark.
        if (empty || !wanted || !ShowDatasName(name, bare, sizeof bare) || !ShowCopyIntoDatas(name, bare))
            StrCopy(bare, FILE_EMPTY_MARK, sizeof bare);
        g_sysError = errorBefore;  // a copy that fails stores an empty slot; the save goes on
        w.PutString(bare);
    }
    // The reader takes these five words back as s[0] to s[4], so the order is fixed.
    for (uint32_t v : {block->selectorFlag, block->extensionSet, static_cast<uint32_t>(block->tagRow),
                       block->tagCount, block->selectorRows})
        w.PutI32(static_cast<int32_t>(v));
    // The block of the current parameter supplies the head ahead of the one passed in. If it has
    // none, an initialised head is written so the record keeps its layout.
    const FileSlotBlock* own = g_curParam && g_curParam->fileSlots ? g_curParam->fileSlots : block;
    FileVersionBlock empty;
    FileVersionHeadInit(&empty);
    return ShowFileWriteVersionHead(own->versionHead ? own->versionHead : &empty);
}

BOOL ShowFileReadSlotBlock(FileSlotBlock* block) {
    ShowReader& r = g_showIn;
    char folder[FILE_NAME_SIZE];
    // The block's present folder stands in when the record carries none.
    StrCopy(folder, block->folder, sizeof folder);
    if (!g_loadCopyNames && !r.GetString(folder, sizeof folder)) return FALSE;
    char names[FILE_SLOT_COUNT][FILE_NAME_SIZE];
    for (auto& name : names)
        if (!r.GetString(name, sizeof name)) return FALSE;
    int32_t s[5];
    for (int32_t& v : s)
        if (!r.GetI32(&v)) return FALSE;
    FileVersionBlock head;
    FileVersionHeadInit(&head);
    if (!ShowFileReadVersionHead(&head)) return FALSE;
    // Tested before the first assignment, so a block without a head is refused unchanged.
    if (!block->versionHead) return Bad();
    // Everything is read: the block takes it.
    StrCopy(block->folder, folder, sizeof block->folder);
    std::memcpy(block->fileNames, names, sizeof names);
    block->selectorFlag = static_cast<uint32_t>(s[0]);
    block->extensionSet = s[1] >= 0 && s[1] <= 3 ? static_cast<uint32_t>(s[1]) : 0;
    block->tagRow = s[2] < -1 ? -1 : s[2] > 7 ? 7 : s[2];
    // Start row and count together must stay within 8 rows. A tagRow of 6 leaves 2, so a stored
    // count of 5 becomes 2; with tagRow -1 up to 8 are allowed.
    const int32_t rowsLeft = block->tagRow < 0 ? 8 : 8 - block->tagRow;
    block->tagCount = static_cast<uint32_t>(s[3] < 0 ? 0 : s[3] > rowsLeft ? rowsLeft : s[3]);
    block->selectorRows = static_cast<uint32_t>(s[4]);
    *block->versionHead = head;
    if (g_loadCopyNames) {
        ShowFileFixSlotNames(block);
    } else {
        // Full paths as the file gives them: a drive-root path is taken inside the player
        // folder, and a name that climbs out of its folder is an empty slot.
        ShowPathInsidePlayer(block->folder, block->folder, sizeof block->folder);
        for (auto& name : block->fileNames)
            if (!ShowPathInsidePlayer(name, name, sizeof name)) StrCopy(name, FILE_EMPTY_MARK, sizeof name);
    }
    // Comes last because loading uses the final names and the tag rows. A file that fails to load
    // doesn't fail the record.
    ShowFileLoadSlotFiles(block);
    return TRUE;
}

BOOL ShowFileLoadSlotFile(FileSlotBlock* block, int k) {
    if (!block || k < 0 || k >= FILE_SLOT_COUNT) return FALSE;
    // Freed before the name is looked at, so the early returns below leave an empty slot rather
    // than the previous file.
    Obj3dFree(&block->files[k]);
    const char* name = block->fileNames[k];
    // Searched for anywhere in the name, because ShowFileFixSlotNames puts the folder in front of
    // the mark.
    if (std::strstr(name, FILE_EMPTY_MARK)) return FALSE;
    if (ShowPathClimbs(name)) return FALSE;
    const int errorBefore = g_sysError;
    const BOOL ok = Obj3dLoad(name, block->tagRow, static_cast<int32_t>(block->tagCount), &block->files[k]);
    g_sysError = errorBefore;  // a slot whose file does not load stays empty; the show goes on
    return ok;
}

void ShowFileLoadSlotFiles(FileSlotBlock* block) {
    for (int k = 0; k < FILE_SLOT_COUNT; ++k) {
        Obj3dFree(&block->files[k]);
        ShowFileLoadSlotFile(block, k);
    }
}

namespace {
// Copied effects and pipes load their slot files through the same loader.
const bool g_slotLoaderInstalled = (g_fileSlotLoad = g_fileSlotLoad ? g_fileSlotLoad : ShowFileLoadSlotFile, true);
}  // namespace

// Rebuilds full paths from bare names, using the data folder of the show being read.
void ShowFileFixSlotNames(FileSlotBlock* block) {
    char folder[PATH_SIZE];
    ShowDataFolderOf(ShowFileReadingPath(), folder);
    StrCopy(block->folder, folder, sizeof block->folder);
    for (auto& name : block->fileNames) {
        char bare[FILE_NAME_SIZE];
        // A stored name must already equal its bare form. One that ShowDatasName would change,
        // such as by removing a folder part, becomes an empty slot.
        if (std::strcmp(name, FILE_EMPTY_MARK) == 0 || !ShowDatasName(name, bare, sizeof bare) ||
            std::strcmp(bare, name) != 0)
            StrCopy(bare, FILE_EMPTY_MARK, sizeof bare);
        PathJoin(name, folder, bare);
    }
}
