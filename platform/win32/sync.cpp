// Events and threads share one mutex and one condition variable: waits are few and short,
// and one lock keeps "wait for any of these" simple and free of lost wake-ups.
#include "platform/win32/sync.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

// Backs events, threads, critical sections and the library loader with the C++ standard library
// and dlopen. Event and thread handles are pointers to one record type, and a handle counts as
// valid while its pointer is in a shared set, so lookups happen under the common mutex. Setting an
// event or finishing a thread routine raises the record's flag and wakes the waiters, which rescan
// their own handles. Closing a handle takes it out of the set first and deals with the record
// afterwards.
struct SyncObject {
    bool isThread = false;
    bool manualReset = false;
    bool signalled = false;
    std::thread thread;  // threads only
    // Meaningful once signalled is set; both are written under one lock, so a reader cannot see
    // the flag without the code.
    DWORD exitCode = 0;
};

// Built on first use, so a call made during another file's static initialisation still finds a
// constructed mutex. Changed and Live work the same way.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}
std::condition_variable& Changed() {
    static std::condition_variable c;
    return c;
}
std::set<SyncObject*>& Live() {
    static std::set<SyncObject*> s;
    return s;
}

// Compares the pointer without dereferencing it, so a closed or foreign handle gives null. The
// caller must hold Lock(), as another thread may close the handle once it is released.
SyncObject* Find(HANDLE h) {
    auto* o = static_cast<SyncObject*>(h);
    return Live().count(o) ? o : nullptr;
}

}  // namespace

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char*) {
    auto* o = new SyncObject;
    o->manualReset = manualReset != FALSE;
    o->signalled = initialState != FALSE;
    std::lock_guard<std::mutex> lock(Lock());
    Live().insert(o);
    return o;
}

BOOL SetEvent(HANDLE event) {
    std::lock_guard<std::mutex> lock(Lock());
    SyncObject* o = Find(event);
    if (!o || o->isThread) return FALSE;
    o->signalled = true;
    // Wakes all waiters, because they share one condition variable and a single woken one might be
    // waiting for a different handle.
    Changed().notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    std::lock_guard<std::mutex> lock(Lock());
    SyncObject* o = Find(event);
    if (!o || o->isThread) return FALSE;
    o->signalled = false;
    return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles || waitAll) return WAIT_FAILED;
    std::unique_lock<std::mutex> lock(Lock());
    // Fixed once, so wake-ups meant for other handles do not lengthen the total wait. With ms = 0
    // the call is a poll.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (DWORD i = 0; i < count; ++i) {
            SyncObject* o = Find(handles[i]);
            if (!o) return WAIT_FAILED;
            if (o->signalled) {
                // Consumed under the lock that saw it, so one SetEvent releases one waiter. A
                // finished thread stays signalled for later waits.
                if (!o->isThread && !o->manualReset) o->signalled = false;
                return WAIT_OBJECT_0 + i;
            }
        }
        if (ms == INFINITE) {
            Changed().wait(lock);
        } else if (Changed().wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: a signal may have come with the time-out.
            for (DWORD i = 0; i < count; ++i) {
                // A handle closed during the wait is passed over here, so the result is a time-out
                // and not WAIT_FAILED.
                SyncObject* o = Find(handles[i]);
                if (o && o->signalled) {
                    if (!o->isThread && !o->manualReset) o->signalled = false;
                    return WAIT_OBJECT_0 + i;
                }
            }
            return WAIT_TIMEOUT;
        }
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) { return WaitForMultipleObjects(1, &handle, FALSE, ms); }

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* arg, DWORD, DWORD* id) {
    if (!start) return nullptr;
    auto* o = new SyncObject;
    o->isThread = true;
    {
        std::lock_guard<std::mutex> lock(Lock());
        Live().insert(o);
    }
    static std::atomic<DWORD> nextId{1};
    if (id) *id = nextId++;
    // std::thread throws when no thread can be started; the record is then withdrawn and the
    // caller gets null, though id has already been written.
    try {
        o->thread = std::thread([o, start, arg] {
            // Runs without the lock, so the routine may itself set events or wait.
            DWORD code = start(arg);
            std::lock_guard<std::mutex> lock(Lock());
            o->exitCode = code;
            o->signalled = true;
            Changed().notify_all();
        });
    } catch (...) {
        std::lock_guard<std::mutex> lock(Lock());
        Live().erase(o);
        delete o;
        return nullptr;
    }
    return o;
}

// A running thread reports 259, so a routine that itself returns 259 looks unfinished here; a wait
// on the handle tells the two apart.
BOOL GetExitCodeThread(HANDLE thread, DWORD* code) {
    std::lock_guard<std::mutex> lock(Lock());
    SyncObject* o = Find(thread);
    if (!o || !o->isThread || !code) return FALSE;
    *code = o->signalled ? o->exitCode : 259;  // STILL_ACTIVE
    return TRUE;
}

BOOL SyncCloseHandle(HANDLE handle) {
    SyncObject* o;
    {
        std::lock_guard<std::mutex> lock(Lock());
        o = Find(handle);
        if (!o) return FALSE;
        // Of two threads closing the same handle, the one that erases it goes on; the other no
        // longer finds it and gets FALSE.
        Live().erase(o);
    }
    if (o->isThread && o->thread.joinable()) {
        // A finished thread is joined; a running one is left to finish on its own.
        bool done;
        {
            std::lock_guard<std::mutex> lock(Lock());
            done = o->signalled;
        }
        if (done) {
            // The flag is raised at the very end of the thread's work, so this join is brief.
            o->thread.join();
        } else {
            o->thread.detach();
            return TRUE;  // the record stays with the detached thread, which still writes to it
        }
    }
    delete o;
    return TRUE;
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    if (section) section->impl = new std::recursive_mutex;
}
// Does nothing while impl is null, as after DeleteCriticalSection. One thread may enter repeatedly
// but owes one Leave for each Enter.
void EnterCriticalSection(CRITICAL_SECTION* section) {
    if (section && section->impl) static_cast<std::recursive_mutex*>(section->impl)->lock();
}
void LeaveCriticalSection(CRITICAL_SECTION* section) {
    if (section && section->impl) static_cast<std::recursive_mutex*>(section->impl)->unlock();
}
void DeleteCriticalSection(CRITICAL_SECTION* section) {
    if (!section) return;
    delete static_cast<std::recursive_mutex*>(section->impl);
    section->impl = nullptr;
}

LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(const_cast<LONG*>(target), value, __ATOMIC_SEQ_CST);
}

// ---- run-time libraries ----

const char* LibraryFileName(const char* name, char* buffer, size_t size) {
    if (!buffer || size == 0) return nullptr;
    std::string base = name ? name : "";
    // "C:\Fx\DSound.dll" loses its folders here, then its capitals and extension, and ends as
    // "libdsound.so". A null name gives "lib.so", which LoadLibrary refuses.
    const size_t slash = base.find_last_of("\\/");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    std::string lower;
    for (char c : base) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0) lower.resize(lower.size() - 4);
    const std::string file = "lib" + lower + ".so";
    std::snprintf(buffer, size, "%s", file.c_str());
    return buffer;
}

HMODULE LoadLibrary(const char* name) {
    if (!name || !*name) return nullptr;
    char file[MAX_PATH];
    LibraryFileName(name, file, sizeof file);
    // The name alone, never a path from the caller: a library is found in our folders only.
    if (std::strcmp(file, "lib.so") == 0 || std::strchr(file, '/')) return nullptr;
    if (std::strcmp(file, "libdsound.so") == 0) {
        // dladdr names the object file that holds this very function; opening it again gives a
        // handle to the copy already loaded.
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&LoadLibrary), &info) && info.dli_fname)
            return dlopen(info.dli_fname, RTLD_NOW | RTLD_LOCAL);
        return nullptr;
    }
    if (const char* dir = std::getenv("ZENTROVA_LIBRARY_DIR"); dir && *dir) {
        const std::string path = std::string(dir) + "/" + file;
        if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    char exe[4096];
    // readlink adds no terminating zero, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string path(exe);
        path = path.substr(0, path.find_last_of('/') + 1) + file;
        if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    // Without a slash in the name, dlopen uses the loader's own search path.
    return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) return nullptr;
    return dlsym(module, name);
}

BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0 ? TRUE : FALSE; }
