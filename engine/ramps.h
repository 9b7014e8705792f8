// Value ramps: a float moved linearly from a start value to an end value over a duration,
// one step a frame (RampStep, declared with the frame's show steps), then let go. The script
// panel previews a crossfade with them. Render thread only.
#pragma once

#include <cstddef>

#include "runtime/types.h"

constexpr int RAMP_MAX = 128;

struct RampEntry {
    float from, to;
    float duration;  // seconds
    float* target;   // null: the entry is free
    float elapsed;   // seconds
};
extern RampEntry g_ramps[RAMP_MAX];

// Takes the first free entry: 1, or 0 when all are in use. A ramp already running on the
// same target keeps running; each frame the later entry in the table writes last.
int RampAdd(float* target, float from, float to, float duration);
// Frees every ramp whose target lies in [begin, begin + bytes): the record it points into is
// being freed. Every free of a parameter record calls it.
void RampCancelInto(const void* begin, size_t bytes);
void RampReset();  // all entries free
int RampCount();   // entries in use
