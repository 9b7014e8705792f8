// Our registry: one text file per user ($XDG_CONFIG_HOME/zentrova/registry, or the file
// named by ZENTROVA_REGISTRY), typed values (DWORD, string, binary) under key paths,
// rewritten atomically (temporary file, then rename) on every change. A missing or damaged
// file reads as empty. A file that cannot be used (not a regular file, unreadable, over
// 1 MiB) reads as empty too, and every change is then refused (ERROR_ACCESS_DENIED), so it
// is never replaced.
#pragma once

#include "platform/win32/win32.h"

struct PlatformRegKey;
using HKEY = PlatformRegKey*;
using REGSAM = DWORD;

#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)

enum : DWORD { REG_NONE = 0, REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };
enum : DWORD { KEY_READ = 0x20019, KEY_WRITE = 0x20006, KEY_ALL_ACCESS = 0xF003F };
enum : DWORD { REG_OPTION_NON_VOLATILE = 0 };
enum : DWORD { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };
enum : LONG { ERROR_SUCCESS = 0, ERROR_FILE_NOT_FOUND = 2, ERROR_ACCESS_DENIED = 5, ERROR_INVALID_HANDLE = 6,
              ERROR_MORE_DATA = 234 };

LONG RegCreateKeyEx(HKEY parent, const char* subKey, DWORD reserved, char* cls, DWORD options, REGSAM access,
                    void* security, HKEY* result, DWORD* disposition);
LONG RegOpenKeyEx(HKEY parent, const char* subKey, DWORD options, REGSAM access, HKEY* result);
// size in: the buffer's size; out: the value's size. A value larger than the buffer gives
// ERROR_MORE_DATA and copies nothing. Strings are stored with their terminating zero.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, const char* name);
LONG RegCloseKey(HKEY key);

// The file in use (for tests and the README); re-read on the next call after a change.
const char* RegistryFilePath();
void RegistryReload();
