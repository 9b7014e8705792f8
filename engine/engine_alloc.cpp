/*
 * Forwards allocations to MemAlloc, with a countdown that makes one chosen request report failure
 * and return null.
 */
#include "engine/engine_alloc.h"

#include "runtime/errors.h"
#include "runtime/files.h"

namespace {
int g_failIn = 0;
}

void EngineAllocFailAfter(int n) { g_failIn = n > 0 ? n : 0; }

void* EngineAlloc(size_t bytes) {
    if (g_failIn > 0 && --g_failIn == 0) {
        g_sysError = MEMALLOC;
        return nullptr;
    }
    return MemAlloc(bytes);
}
