/*
 * Keeps one process-wide generator state, which srand sets and rand steps, and creates folders by
 * translating Windows paths to native ones.
 */
#include "platform/crt/crt.h"

#include <sys/stat.h>

#include <atomic>

#include "platform/win32/paths.h"

namespace crt {

namespace {
std::atomic<unsigned> g_state{1};
}

int rand() {
    // From the initial state 1 this gives 2745024, whose upper half makes the first result 41.
    unsigned x = g_state.load(std::memory_order_relaxed) * 214013u + 2531011u;
    g_state.store(x, std::memory_order_relaxed);
    return static_cast<int>((x >> 16) & 0x7FFF);
}

void srand(unsigned seed) { g_state.store(seed, std::memory_order_relaxed); }

int mkdir(const char* windowsPath) {
    if (!windowsPath) return -1;
    return ::mkdir(PathToNative(windowsPath).c_str(), 0755) == 0 ? 0 : -1;
}

}  // namespace crt
