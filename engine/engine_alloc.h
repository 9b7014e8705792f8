// The heap allocator of the engine's records: MemAlloc, with a switch that lets tests make
// an allocation fail to exercise the failure paths.
#pragma once

#include <cstddef>

// MemAlloc (MEMALLOC in the system error channel on failure).
void* EngineAlloc(size_t bytes);
// Tests: the n-th allocation from now fails (1 = the next one); 0 turns it off.
void EngineAllocFailAfter(int n);
