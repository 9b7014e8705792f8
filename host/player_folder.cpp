/*
 * Writes the current folder into the per-user registry setting that the module reads, so it has to
 * run after the change into the player folder and before the module is loaded.
 */
#include "host/player_folder.h"

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/win32/registry.h"
#include "platform/win32/win32.h"

bool StorePlayerFolder(const char* program) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    const std::string folder = std::string(cwd) + "\\";
    HKEY key;
    bool ok = RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\ZENTROVA", 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (ok) {
        // The folder ends in a backslash, and the stored size counts the terminating NUL.
        ok = RegSetValueEx(key, "PLAYERdir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    if (!ok) fprintf(stderr, "%s: cannot write the settings file %s\n", program, RegistryFilePath());
    return ok;
}
