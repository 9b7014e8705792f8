/*
 * Frames every show file in both directions. A save builds its header in g_showOut, body writers
 * append to it, and ShowFileClose commits the buffer to the path kept since the header; a load
 * opens the file in g_showIn, checks the header and leaves the position at the body. g_writing
 * tells ShowFileClose which of the two it ends. The pipe map and the pending list, also kept here,
 * carry index translations between the body readers.
 */
#include "show/show_header.h"

#include <cstring>
#include <initializer_list>

#include "device/screenshot.h"
#include "engine/pipe_store.h"
#include "gui/pages.h"
#include "runtime/errors.h"
#include "runtime/files.h"

const char SHOW_VERSION[] = "010806";
const char SHOW_VERSION_OLD[] = "010508";

ShowSubVersionWords ShowSubVersions = {-3, -5, -6, -3, -4, -3};
int32_t g_saveCopyNames = 0;
int32_t g_loadCopyNames = 0;
char g_showName[SHOW_NAME_SIZE] = "Unused Slot";
int32_t g_thumbShown[THUMB_SLOTS] = {0, 0, 0, 0};
const int THUMB_SLOT_X[THUMB_SLOTS] = {64, 128, 64, 128};
const int THUMB_SLOT_Y[THUMB_SLOTS] = {80, 80, 128, 128};

ShowWriter g_showOut;
ShowReader g_showIn;

int32_t g_pipeIndexMap[SHOW_PIPE_MAP_SIZE];
ShowPipesRead g_pipesRead = {{}, 0};
ShowScopePending g_scopePending = {{}, 0};
int32_t* g_readScopeTable = nullptr;

namespace {

char g_showOutPath[PATH_SIZE] = "";
char g_showInPath[PATH_SIZE] = "";
// True from a written header until ShowFileClose or ShowFileAbandon; it decides whether closing
// commits or just drops the reader.
bool g_writing = false;

// Which sub-version words a kind carries, in file order.
bool KindHas(int kind, int lowest, int highest) {
    // SHOW_KIND_NAME (178) lies outside 1..4 and so carries no words: a name-only read checks none
    // and lets the header length step over them.
    return kind >= lowest && kind <= highest && kind >= SHOW_KIND_EFFECT && kind <= SHOW_KIND_SHOW;
}

bool OneOf(int32_t v, std::initializer_list<int32_t> accepted) {
    for (int32_t a : accepted)
        if (v == a) return true;
    return false;
}

// The two size bytes and 64 * 48 pixels of two bytes make the 6146 bytes the caller has already
// announced as THUMB_BLOCK_SIZE, so both must change together.
void ThumbnailWrite() {
    uint16_t pixels[THUMB_W * THUMB_H] = {};
    SurfaceThumbnail(-3, THUMB_W, THUMB_H, pixels);
    g_showOut.PutU8(THUMB_W);
    g_showOut.PutU8(THUMB_H);
    for (uint16_t p : pixels) g_showOut.PutU16(p);
}

// Steps over a stored thumbnail, showing it at thumbSlot when its stated size fits both the
// block and the 64 x 48 cell. FALSE when the block runs past the file.
BOOL ThumbnailRead(int thumbSlot) {
    int32_t length;
    if (!g_showIn.GetI32(&length)) return FALSE;
    if (length < 0 || static_cast<size_t>(length) > g_showIn.Left()) {
        g_sysError = FILEREAD;
        return FALSE;
    }
    // Taken before the size bytes are read, so the skip at the end lands behind the block however
    // much of it was used.
    const size_t end = g_showIn.Pos() + static_cast<size_t>(length);
    uint8_t w = 0, h = 0;
    // A full picture needs 2 + 2 * 64 * 48 = 6146 bytes. A block that fails these tests, such as
    // the empty one of an effect or group, is no error: it is stepped over without a picture.
    if (length >= 2 && g_showIn.GetU8(&w) && g_showIn.GetU8(&h) && w > 0 && h > 0 && w <= THUMB_W &&
        h <= THUMB_H && 2 + 2 * w * h <= length && thumbSlot >= 0 && thumbSlot < THUMB_SLOTS) {
        uint16_t pixels[THUMB_W * THUMB_H];
        for (int i = 0; i < w * h; ++i) g_showIn.GetU16(&pixels[i]);
        GuiTextureBlit(pixels, w, h, THUMB_SLOT_X[thumbSlot], THUMB_SLOT_Y[thumbSlot]);
        g_thumbShown[thumbSlot] = 1;
    }
    return g_showIn.SkipTo(end);
}

}  // namespace

BOOL ShowFileWriteHeader(const char* path, GuiCallback retry, uint32_t retryArg, int kind) {
    // Clears what an unfinished save left, as the length patched in at offset 0 below counts on an
    // empty buffer.
    ShowFileAbandon();
    if (retry) {
        FileHandle h;
        const BOOL exists = FileOpenRead(path, &h, FALSE);
        // Failing to open is the normal answer for a new file, so the error it may have set is
        // dropped.
        g_sysError = 0;
        if (exists) {
            if (!FileClose(h)) return FALSE;
            GuiYesNoAsk(retry, retryArg, g_yesNo.x, g_yesNo.y);
            return SHOW_ASKED;
        }
    }
    StrCopy(g_showOutPath, path, sizeof g_showOutPath);
    g_writing = true;
    ShowWriter& w = g_showOut;
    // Place for the header length, patched once the words are written.
    w.PutU16(0);
    w.PutString(SHOW_VERSION);
    // Order and conditions must match ShowFileReadHeader. A show gets -3, -5, the copy-names flag,
    // -6, -3, -4, -3; a group only the last three and an effect the last two.
    if (KindHas(kind, 4, 4)) w.PutI32(-3);
    if (KindHas(kind, 3, 4)) {
        w.PutI32(-5);
        w.PutI32(g_saveCopyNames ? 1 : 0);
        w.PutI32(-6);
    }
    if (KindHas(kind, 2, 4)) w.PutI32(-3);
    if (KindHas(kind, 1, 4)) {
        w.PutI32(-4);
        w.PutI32(-3);
    }
    // The length counts itself, the version and the words, but neither thumbnail nor name.
    w.PatchU16(0, static_cast<uint16_t>(w.Pos()));
    if (KindHas(kind, 3, 4)) {
        w.PutI32(THUMB_BLOCK_SIZE);
        ThumbnailWrite();
    } else {
        w.PutI32(0);
    }
    // The text shown for an empty slot is not stored as a name.
    w.PutString(std::strcmp(g_showName, "Unused Slot") == 0 ? "  ANONYM   LINE" : g_showName);
    return TRUE;
}

BOOL ShowFileReadHeader(const char* path, int kind, BOOL quiet, int thumbSlot) {
    const bool slotOk = thumbSlot >= 0 && thumbSlot < THUMB_SLOTS;
    StrCopy(g_showInPath, path, sizeof g_showInPath);
    if (!g_showIn.Open(path, quiet)) {
        if (slotOk) g_thumbShown[thumbSlot] = 0;
        return FALSE;
    }
    ShowReader& r = g_showIn;
    uint16_t headerLength;
    char version[SHOW_VERSION_SIZE];
    if (!r.GetU16(&headerLength) || !r.GetString(version, sizeof version)) return FALSE;
    const bool old = std::strcmp(version, SHOW_VERSION_OLD) == 0;
    if (!old && std::strcmp(version, SHOW_VERSION) != 0) return SHOW_BADVERSION;

    ShowSubVersionWords words = {-3, -5, -6, -3, -4, -3};
    int32_t copyNames = 0;
    // Yields FALSE for a file that ends early and SHOW_BADVERSION for a word not accepted. As
    // SHOW_BADVERSION is nonzero, the steps below compare with TRUE instead of testing for
    // nonzero.
    auto word = [&](int32_t* into, std::initializer_list<int32_t> accepted) -> BOOL {
        if (!r.GetI32(into)) return FALSE;
        return OneOf(*into, accepted) ? TRUE : SHOW_BADVERSION;
    };
    BOOL ok = TRUE;
    if (ok == TRUE && KindHas(kind, 4, 4)) ok = word(&words.shows, {-3});
    if (ok == TRUE && KindHas(kind, 3, 4)) {
        ok = word(&words.line, {-5, -4, -3});
        // Only the words -5 and -4 are followed by the flag; after -3 it stays 0.
        if (ok == TRUE && words.line < -3 && !r.GetI32(&copyNames)) ok = FALSE;
        if (ok == TRUE) ok = word(&words.faders, {-6, -5, -4, -3});
    }
    if (ok == TRUE && KindHas(kind, 2, 4)) ok = word(&words.group, {-3});
    if (ok == TRUE && KindHas(kind, 1, 4)) ok = word(&words.effect, {-4, -3});
    if (ok == TRUE && KindHas(kind, 1, 4)) ok = word(&words.common, {-3});
    if (ok != TRUE) return ok;
    // The length may name words a later version adds, never bytes already read.
    if (headerLength < r.Pos() || headerLength > r.Size()) return SHOW_BADVERSION;
    r.SkipTo(headerLength);
    // Set only now, so a header refused above leaves the words and flag of the previous file in
    // place.
    ShowSubVersions = words;
    g_loadCopyNames = copyNames ? 1 : 0;
    if (slotOk) g_thumbShown[thumbSlot] = 0;
    if (!old && !ThumbnailRead(thumbSlot)) return FALSE;
    return r.GetString(g_showName, sizeof g_showName);
}

BOOL ShowFileClose() {
    if (g_writing) {
        g_writing = false;
        // The buffer is cleared even when the commit fails, so a second close cannot repeat the
        // save.
        const BOOL ok = g_showOut.Commit(g_showOutPath);
        g_showOut.Clear();
        return ok;
    }
    g_showIn.Close();
    return TRUE;
}

void ShowFileAbandon() {
    g_writing = false;
    g_showOut.Clear();
}

const char* ShowFileWritingPath() { return g_writing ? g_showOutPath : ""; }
const char* ShowFileReadingPath() { return g_showInPath; }

BOOL ShowFileWriteString(const char* text) {
    g_showOut.PutString(text);
    return TRUE;
}

BOOL ShowFileReadString(char* buffer, size_t capacity) { return g_showIn.GetString(buffer, capacity); }

void ShowFileResetLinks() {
    for (int32_t& e : g_pipeIndexMap) e = -1;
    g_pipesRead.count = 0;
    g_scopePending.count = 0;
}

int32_t ShowFileMapPipe(int32_t savedIndex) {
    if (savedIndex < 0 || savedIndex >= SHOW_PIPE_MAP_SIZE) return -1;
    const int32_t now = g_pipeIndexMap[savedIndex];
    // An entry can outlast its pipe, so the type is checked too; -1 marks a free place in g_pipes.
    if (now < 0 || now >= PIPE_TABLE_SIZE || g_pipes[now].type == -1) return -1;
    return now;
}

void ShowFileAddPendingRef(int32_t index) {
    if (g_scopePending.count < SHOW_PIPE_MAP_SIZE) g_scopePending.index[g_scopePending.count++] = index;
}

// The search goes on from the last place filled, which keeps list order. With table {7, -1, 9, -1}
// and pending 3, 4, 5, entry 1 gets 3, entry 3 gets 4, and 5 gets none.
void ShowFileApplyPendingRefs(int32_t* table, int size) {
    int next = 0;
    for (int i = 0; i < g_scopePending.count; ++i) {
        while (next < size && table[next] != -1) ++next;
        if (next >= size) break;  // full: the rest get no entry
        table[next] = g_scopePending.index[i];
    }
    g_scopePending.count = 0;
}

namespace {
// No saved index names a pipe before the first load.
const bool g_linksStartEmpty = (ShowFileResetLinks(), true);
}  // namespace
