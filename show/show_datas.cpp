/*
 * Reduces a referenced file's path to a bare name, derives the data folder beside a show, and
 * copies the file there. The copy does not check its bare name, so that name has to come from
 * ShowDatasName first. The source is read whole and closed before the target is created.
 */
#include "show/show_datas.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/param.h"
#include "platform/win32/win32.h"
#include "runtime/files.h"
#include "show/show_header.h"
#include "show/show_stream.h"

BOOL ShowDatasName(const char* path, char* out, size_t capacity) {
    const char* bare = path ? path : "";
    for (const char* c = bare; *c; ++c)
        if (*c == '\\' || *c == '/') bare = c + 1;
    bool ok = *bare != 0 && std::strcmp(bare, ".") != 0 && std::strcmp(bare, "..") != 0 &&
              std::strlen(bare) < capacity;
    for (const char* c = bare; ok && *c; ++c)
        if (*c == ':' || static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) ok = false;
    StrCopy(out, ok ? bare : FILE_EMPTY_MARK, capacity);
    return ok ? TRUE : FALSE;
}

void ShowDataFolderOf(const char* file, char* out) {
    StrCopy(out, file, PATH_SIZE);
    // Without a backslash cut stays at the start: "a.x" gives "Datas\", and "C:\s\a.x" gives
    // "C:\s\Datas\".
    char* cut = out;
    for (char* c = out; *c; ++c)
        if (*c == '\\') cut = c + 1;
    *cut = 0;
    PathJoin(out, out, "Datas\\");
}

BOOL ShowCopyIntoDatas(const char* source, const char* bare) {
    FileHandle h;
    if (!FileOpenRead(source, &h, TRUE)) return FALSE;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
    BOOL ok = FileSize(h, &size) && size <= SHOW_DATAS_COPY_MAX;
    if (ok) {
        bytes.resize(size);
        ok = size == 0 || FileRead(h, bytes.data(), size);
    }
    FileClose(h);
    if (!ok) return FALSE;
    char folder[PATH_SIZE], target[PATH_SIZE], tmp[PATH_SIZE + 8];
    ShowDataFolderOf(ShowFileWritingPath(), folder);
    CreateDirectory(folder, nullptr);
    PathJoin(target, folder, bare);
    std::snprintf(tmp, sizeof tmp, "%s.tmp", target);
    if (!FileCreate(tmp, &h)) return FALSE;
    ok = size == 0 || FileWrite(h, bytes.data(), size);
    // FileClose stands first so that the handle is closed even after a failed write.
    ok = FileClose(h) && ok;
    // Moved into place only when complete, so a failed write leaves an older copy as it was.
    if (!ok || !MoveFileEx(tmp, target, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFile(tmp);
        return FALSE;
    }
    return TRUE;
}
