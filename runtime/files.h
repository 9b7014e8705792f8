// The file, heap, path and string layers that every part uses.
// File operations return TRUE / FALSE and store a SysError code on failure; one file
// position, g_filePos, serves the whole system (the show-file serialiser reads it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/file_caps.h"
#include "runtime/types.h"

using FileHandle = HANDLE;

extern int32_t g_filePos;  // -1 initially and after a close

BOOL FileOpenRead(const char* name, FileHandle* handle, BOOL quiet);
BOOL FileOpenWrite(const char* name, FileHandle* handle);
BOOL FileCreate(const char* name, FileHandle* handle);
BOOL FileSeek(FileHandle handle, uint32_t position);
BOOL FileRead(FileHandle handle, void* buffer, uint32_t count);
BOOL FileWrite(FileHandle handle, const void* buffer, uint32_t count);
BOOL FileClose(FileHandle handle);
BOOL FileSize(FileHandle handle, uint32_t* size);
// The size of an open file when it is within the cap of its kind. A larger file is
// refused: FALSE with module error MODERR_FILETOOBIG (its text names the file). A size that
// cannot be read fails as FileSize does.
BOOL FileSizeWithin(FileHandle handle, FileCapKind kind, uint32_t* size);
BOOL FileReadAll(const char* name, void* buffer, uint32_t count);
BOOL FileWriteAll(const char* name, const void* buffer, uint32_t count);
BOOL FileCreateAll(const char* name, const void* buffer, uint32_t count);
BOOL FileSizeOf(const char* name, uint32_t* size);

// Heap: MemAlloc stores MEMALLOC on failure; MemFree frees through the pointer's address,
// nulls it and always returns TRUE (freeing twice is harmless).
void* MemAlloc(size_t bytes);
BOOL MemFreeRaw(void** pointer);
template <class T>
BOOL MemFree(T** pointer) {
    void* p = *pointer;
    BOOL r = MemFreeRaw(&p);
    *pointer = nullptr;
    return r;
}

// Paths: fixed 256-byte buffers ending in a backslash.
extern char PLAYERdir[PATH_SIZE];
// The longest player folder (its backslash not counted). Every name the system builds in it
// on its own must fit the same buffers uncut, or the log, the program files, the lines
// folder and the screenshots would be looked for or written under other names. The longest
// such name is a screenshot's, "SHOTS\ZentrovaShot0000.tga".
constexpr int PLAYER_DIR_LONGEST_NAME = 26;
constexpr int PLAYER_DIR_MAX = PATH_SIZE - 1 - 1 - PLAYER_DIR_LONGEST_NAME;
static_assert(PLAYER_DIR_MAX == 228, "the limit the start-up texts name");
extern char g_pathTmp[PATH_SIZE];
extern char g_linesPath[PATH_SIZE];
extern char g_shotsPath[PATH_SIZE];
extern char g_progPath[PATH_SIZE];
extern char g_datasPath[PATH_SIZE];

// destination = first + second, cut to 256 bytes; either source may be the destination.
void PathJoin(char* destination, const char* first, const char* second);
// The part after the last backslash, or the whole path.
const char* PathFilePart(const char* path);
// Bounded copy that always terminates (size is the destination's size).
void StrCopy(char* destination, const char* source, size_t size);
void StrUpper(char* text);  // ASCII letters only
void StrLower(char* text);

// Index lists: -1 marks the end or an unused place; n is the inclusive last index.
int IdxListEnd(const int32_t* list, int n);
int IdxListFind(const int32_t* list, int32_t value, int n);
