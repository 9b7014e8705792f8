// The shell's "open": xdg-open with one argument, started through posix_spawnp with an
// argument list, so nothing in the name can become a command.
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <string>

#include "platform/backend/backend.h"
#include "platform/win32/paths.h"
#include "platform/win32/win32.h"

extern char** environ;

namespace {
std::atomic<ShellOpenHook> g_hook{nullptr};
}

void PlatformSetShellOpenHook(ShellOpenHook hook) { g_hook = hook; }

intptr_t ShellExecute(HWND, const char*, const char* file, const char*, const char*, int) {
    if (!file || !file[0]) return 2;  // "file not found"
    if (ShellOpenHook hook = g_hook.load()) return hook(file) ? 33 : 2;
    // Addresses go as they are; paths are made native first.
    std::string target = file;
    bool address = target.find("://") != std::string::npos;
    if (!address) target = PathToNative(file);
    char prog[] = "xdg-open";
    char* argv[] = {prog, target.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 2;
    // xdg-open hands over to the desktop and returns at once; do not leave a zombie.
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 33 : 2;
}
