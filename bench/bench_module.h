// The module as the benchmarks run it: in-process, headless, in the generated player folder
// (build/player beside build/bin), at 1024 x 768, 32 bits, High textures, with a private
// settings file so no user's settings are read or changed, and a manual clock.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/backend/backend.h"
#include "platform/win32/registry.h"
#include "platform/win32/win32.h"
#include "runtime/vis.h"

namespace bench {

inline LRESULT HostProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(wnd, msg, wParam, lParam);
}

inline bool SetDword(HKEY key, const char* name, DWORD v) {
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) == ERROR_SUCCESS;
}

struct Session {
    VisModule* mod = nullptr;  // not started yet: the caller picks its show and calls Init
    HWND host = nullptr;
    std::string folder;  // the private settings file's folder
    // Stops the module and removes the private settings.
    void End() {
        if (mod) mod->Quit(mod);
        if (host) DestroyWindow(host);
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
};

// Enters the player folder and writes the start-up choices into a private settings file;
// then the module with a host window of its own. No module when any of it fails (why goes
// to standard error).
inline Session ModuleForBench(const char* program) {
    Session s;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path player = exe.parent_path().parent_path() / "player";
    if (ec || chdir(player.c_str()) != 0) {
        fprintf(stderr, "%s: cannot enter the player folder %s\n", program, player.c_str());
        return s;
    }
    std::string tmpl = std::string("/tmp/zentrova-") + program + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) return s;
    s.folder = tmpl;
    const std::string registry = tmpl + "/registry";
    setenv("ZENTROVA_REGISTRY", registry.c_str(), 1);
    RegistryReload();
    HKEY key;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\ZENTROVA", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                       nullptr, &key, nullptr) != ERROR_SUCCESS)
        return s;
    SetDword(key, "Resolution", 2);         // 1024 x 768
    SetDword(key, "TextureResolution", 2);  // High
    SetDword(key, "i32", 1);                // 32 bits
    RegCloseKey(key);

    PlatformSelectBackend("headless");
    PlatformClockManual(true);
    WNDCLASS wc = {};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "BenchHost";
    RegisterClass(&wc);
    s.host = CreateWindowEx(0, "BenchHost", "host", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    s.mod = winampVisGetHeader()->getModule(0);
    s.mod->hwndParent = s.host;
    return s;
}

}  // namespace bench
