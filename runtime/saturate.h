// Float-to-int conversions of values that files or pipes can drive. A plain cast of NaN,
// an infinity or a value beyond the int range is undefined; these never are.
#pragma once

#include <cmath>
#include <cstdint>

// Truncation towards zero, saturated to the int32 range; NaN gives 0.
inline int32_t SatTrunc(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The integer part of (v + 0.5), truncated towards zero: how discrete values are rounded.
inline int32_t SatRound(float v) { return SatTrunc(v + 0.5f); }

// Saturated truncation clamped into lo..hi (an index into a table, a slot number).
inline int32_t SatTruncClamp(float v, int32_t lo, int32_t hi) {
    int32_t i = SatTrunc(v);
    return i < lo ? lo : i > hi ? hi : i;
}
