// The tick counter: a monotonic clock in milliseconds, or a hand-driven one.
#include <time.h>

#include <atomic>

#include "platform/backend/backend.h"
#include "platform/win32/win32.h"

namespace {
std::atomic<bool> g_manual{false};
std::atomic<uint32_t> g_manualMs{0};
}  // namespace

// The cast keeps the low 32 bits: 4294967301 ms reads as 5.
DWORD GetTickCount() {
    if (g_manual.load()) return g_manualMs.load();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);  // wraps at 2^32 like the real counter
}

void Sleep(DWORD ms) {
    // Under the manual clock nobody waits: sleeping just moves the count forward.
    if (g_manual.load()) {
        g_manualMs += ms;
        return;
    }
    // tv_nsec must stay below one second, so 1500 ms becomes 1 s and 500000000 ns.
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// Going manual seeds the count with the current real tick, so time does not jump.
void PlatformClockManual(bool manual) {
    if (manual && !g_manual.load()) {
        g_manual = false;
        g_manualMs = GetTickCount();
    }
    g_manual = manual;
}
void PlatformClockSet(uint32_t ms) { g_manualMs = ms; }
void PlatformClockAdvance(uint32_t ms) { g_manualMs += ms; }
