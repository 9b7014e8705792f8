/*
 * Moves floats from one value to another over time. RampAdd stores the target pointer, end values
 * and duration in the first free entry of a fixed table, and RampStep writes each target and
 * advances it by g_frameDt until it is done. A null target marks a free entry. The targets are raw
 * pointers, so RampCancelInto has to run before memory holding one is freed.
 */
#include "engine/ramps.h"

#include <cstdint>

#include "engine/show_hooks.h"
#include "platform/diag/trace.h"
#include "runtime/settings.h"

RampEntry g_ramps[RAMP_MAX] = {};

int RampAdd(float* target, float from, float to, float duration) {
    if (!target) return 0;
    for (RampEntry& r : g_ramps) {
        if (r.target) continue;
        r = RampEntry{from, to, duration, target, 0.0f};
        return 1;
    }
    return 0;
}

void RampCancelInto(const void* begin, size_t bytes) {
    const auto lo = reinterpret_cast<uintptr_t>(begin);
    for (RampEntry& r : g_ramps) {
        const auto at = reinterpret_cast<uintptr_t>(r.target);
        // The lower bound is tested first because the unsigned difference would wrap for an
        // address below lo.
        if (r.target && at >= lo && at - lo < bytes) r.target = nullptr;
    }
}

void RampReset() {
    for (RampEntry& r : g_ramps) r = RampEntry{};
}

int RampCount() {
    int n = 0;
    for (const RampEntry& r : g_ramps) n += r.target ? 1 : 0;
    return n;
}

BOOL RampStep() {
    int running = 0;
    for (RampEntry& r : g_ramps) {
        if (!r.target) continue;
        running++;
        // A zero (or not positive) duration has nothing to interpolate: it ends at once.
        if (r.duration > 0) *r.target = (r.to - r.from) * r.elapsed / r.duration + r.from;
        // Advanced after the write, so the first step writes from. Going from 0 to 10 over 2 with
        // steps of 0.5 leaves 0, 2.5, 5 and then 10, as the fourth step reaches the duration.
        r.elapsed += g_frameDt;
        if (!(r.duration > 0) || r.elapsed >= r.duration) {
            *r.target = r.to;
            r.target = nullptr;
        }
    }
    if (running) Trace("    RampStep: %d ramps", running);
    else Trace("    RampStep");
    return TRUE;
}
