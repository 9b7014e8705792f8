// The file, heap, path and string layers.
#include "runtime/files.h"

#include <cstdlib>
#include <cstring>

#include "runtime/errors.h"

// Wraps the Win32 file calls, the heap and some string and index-list helpers so that failures end
// up in the error channels. The opening functions share Open, which records the file name for the
// error text and restarts g_filePos; reads, writes and seeks then move that position, and
// FileClose sets it to -1. There is one g_filePos for all handles, so it is only meaningful while
// a single file is in use. The whole-file functions chain these steps and close the handle on
// every path.
int32_t g_filePos = -1;
char PLAYERdir[PATH_SIZE] = "";
char g_pathTmp[PATH_SIZE] = "";
char g_linesPath[PATH_SIZE] = "";
char g_shotsPath[PATH_SIZE] = "";
char g_progPath[PATH_SIZE] = "";
char g_datasPath[PATH_SIZE] = "";

namespace {

// CreateFile reports failure as INVALID_HANDLE_VALUE, not null; both count as no file.
bool Valid(FileHandle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

BOOL Open(const char* name, FileHandle* handle, DWORD access, DWORD share, DWORD disposition) {
    // Stored before the attempt, so that a failed open can still be reported with its name.
    StrCopy(g_lastFileName, name ? name : "", LAST_FILE_NAME_SIZE);
    FileHandle h = CreateFile(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
    *handle = h;
    if (!Valid(h)) {
        *handle = INVALID_HANDLE_VALUE;
        return FALSE;
    }
    g_filePos = 0;
    return TRUE;
}

}  // namespace

// With quiet set, a missing file leaves g_sysError untouched, which suits a mere test for
// existence.
BOOL FileOpenRead(const char* name, FileHandle* handle, BOOL quiet) {
    g_filePos = 0;  // even a failed open for reading
    if (Open(name, handle, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)) return TRUE;
    if (!quiet) g_sysError = FILEOPEN;
    return FALSE;
}

// The file must already exist and is not truncated: writing 10 bytes over a 100-byte file leaves
// the other 90 in place.
BOOL FileOpenWrite(const char* name, FileHandle* handle) {
    if (Open(name, handle, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING)) return TRUE;
    g_sysError = FILEOPEN;
    return FALSE;
}

// Unlike FileOpenWrite, this empties an existing file, and no one else can open it while it is
// held.
BOOL FileCreate(const char* name, FileHandle* handle) {
    if (Open(name, handle, GENERIC_WRITE, 0, CREATE_ALWAYS)) return TRUE;
    g_sysError = FILEOPEN;
    return FALSE;
}

BOOL FileSeek(FileHandle handle, uint32_t position) {
    DWORD r = SetFilePointer(handle, static_cast<LONG>(position), nullptr, FILE_BEGIN);
    // For position 0xFFFFFFFF the failure value equals the request, so the first test alone would
    // pass it.
    if (r != position || r == INVALID_SET_FILE_POINTER) {
        g_sysError = FILESEEK;
        return FALSE;
    }
    g_filePos = static_cast<int32_t>(position);
    return TRUE;
}

BOOL FileRead(FileHandle handle, void* buffer, uint32_t count) {
    DWORD done = 0;
    // At the end of a file ReadFile succeeds with fewer bytes, so the count must be compared as
    // well.
    if (!ReadFile(handle, buffer, count, &done, nullptr) || done != count) {
        // A short read leaves the file where it got to, but the system's position stays.
        g_sysError = FILEREAD;
        return FALSE;
    }
    g_filePos += static_cast<int32_t>(count);
    return TRUE;
}

BOOL FileWrite(FileHandle handle, const void* buffer, uint32_t count) {
    DWORD done = 0;
    if (!WriteFile(handle, buffer, count, &done, nullptr) || done != count) {
        g_sysError = FILEWRITE;
        return FALSE;
    }
    g_filePos += static_cast<int32_t>(count);
    return TRUE;
}

BOOL FileClose(FileHandle handle) {
    if (!CloseHandle(handle)) {
        g_sysError = FILECLOSE;
        return FALSE;
    }
    g_filePos = -1;
    return TRUE;
}

BOOL FileSize(FileHandle handle, uint32_t* size) {
    DWORD s = GetFileSize(handle, nullptr);
    *size = s;
    if (s == INVALID_FILE_SIZE) {
        g_sysError = FILESIZE;
        return FALSE;
    }
    return TRUE;
}

BOOL FileSizeWithin(FileHandle handle, FileCapKind kind, uint32_t* size) {
    if (!FileSize(handle, size)) return FALSE;
    // A file exactly at the cap passes. A refusal goes to the module channel, which outranks the
    // system one, and leaves the handle open for the caller to close.
    if (*size <= FileCap(kind)) return TRUE;
    g_moduleError = MODERR_FILETOOBIG;
    return FALSE;
}

BOOL FileReadAll(const char* name, void* buffer, uint32_t count) {
    FileHandle h;
    if (!FileOpenRead(name, &h, FALSE)) return FALSE;
    if (!FileRead(h, buffer, count)) {
        // Closed directly, because FileClose could replace FILEREAD with FILECLOSE and hide the
        // first failure.
        CloseHandle(h);
        return FALSE;
    }
    return FileClose(h);
}

BOOL FileWriteAll(const char* name, const void* buffer, uint32_t count) {
    FileHandle h;
    if (!FileOpenWrite(name, &h)) return FALSE;
    if (!FileWrite(h, buffer, count)) {
        CloseHandle(h);
        return FALSE;
    }
    return FileClose(h);
}

BOOL FileCreateAll(const char* name, const void* buffer, uint32_t count) {
    FileHandle h;
    if (!FileCreate(name, &h)) return FALSE;
    if (!FileWrite(h, buffer, count)) {
        CloseHandle(h);
        return FALSE;
    }
    return FileClose(h);
}

BOOL FileSizeOf(const char* name, uint32_t* size) {
    FileHandle h;
    if (!FileOpenRead(name, &h, FALSE)) return FALSE;
    if (!FileSize(h, size)) {
        CloseHandle(h);
        return FALSE;
    }
    return FileClose(h);
}

void* MemAlloc(size_t bytes) {
    // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
    // requested.
    void* p = malloc(bytes ? bytes : 1);
    if (!p) g_sysError = MEMALLOC;
    return p;
}

// Clearing the caller's pointer makes a second call do nothing.
BOOL MemFreeRaw(void** pointer) {
    if (pointer && *pointer) {
        free(*pointer);
        *pointer = nullptr;
    }
    return TRUE;
}

// Copies at most size - 1 characters and terminates: "abcdef" with size 4 gives "abc". A null
// source gives an empty string, and memmove allows the two to overlap.
void StrCopy(char* destination, const char* source, size_t size) {
    if (!destination || size == 0) return;
    size_t n = source ? strnlen(source, size - 1) : 0;
    if (n) memmove(destination, source, n);
    destination[n] = 0;
}

// Both parts are copied first, so destination may be the same buffer as either of them. It must
// hold PATH_SIZE bytes. No separator is added: "C:\a" and "b" give "C:\ab".
void PathJoin(char* destination, const char* first, const char* second) {
    char a[PATH_SIZE], b[PATH_SIZE];
    StrCopy(a, first, PATH_SIZE);
    StrCopy(b, second, PATH_SIZE);
    size_t n = strlen(a);
    StrCopy(destination, a, PATH_SIZE);
    StrCopy(destination + n, b, PATH_SIZE - n);
}

// The result points into path. A path ending in a backslash gives an empty string.
const char* PathFilePart(const char* path) {
    const char* slash = strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// Only a to z change; accented letters of the code page stay as they are.
void StrUpper(char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

void StrLower(char* text) {
    for (; *text; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

// Reads list[0] to list[n], so the list needs n + 1 entries. {5, 7, -1} with n = 2 gives 2. The
// result 0 means an empty list, a null list or no end mark found.
int IdxListEnd(const int32_t* list, int n) {
    if (!list || list[0] == -1) return 0;
    for (int i = 1; i <= n; ++i)
        if (list[i] == -1) return i;
    return 0;
}

// As in IdxListEnd, 0 stands both for a match in the first entry and for no match, so callers
// cannot tell these apart by the result.
int IdxListFind(const int32_t* list, int32_t value, int n) {
    if (!list || list[0] == value) return 0;
    for (int i = 1; i <= n; ++i)
        if (list[i] == value) return i;
    return 0;
}
