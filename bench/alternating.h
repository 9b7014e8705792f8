// A row's frames and its reference's frames (llvmpipe's, the bar's) timed in alternating
// blocks, so that both sides meet the same host: a load spike from other jobs lands on both
// instead of on whichever side happened to be running, and the ratio of the two medians says
// how the row compares, not when it ran. The first frame of each block only warms that side's
// caches (and absorbs what the other side left running) and is not counted.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

struct AlternatingMedians {
    double row = 0;        // seconds per frame, the median of the row's timed frames
    double reference = 0;  // the same for the reference
};

inline double MedianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Runs `blocks` rounds of: one block of the row's frames, one block of the reference's. A
// block is one warming frame, then timed frames until it has run `blockSeconds` (at least two,
// at most 100 frames).
template <class Row, class Reference>
AlternatingMedians TimeAlternating(Row&& row, Reference&& reference, int blocks = 8, double blockSeconds = 0.03) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> rowTimes, referenceTimes;
    auto block = [&](auto& frame, std::vector<double>& times) {
        frame();
        const auto start = Clock::now();
        for (int n = 0; n < 100; ++n) {
            const auto t0 = Clock::now();
            frame();
            const auto t1 = Clock::now();
            times.push_back(std::chrono::duration<double>(t1 - t0).count());
            if (n >= 1 && std::chrono::duration<double>(t1 - start).count() >= blockSeconds) break;
        }
    };
    for (int b = 0; b < blocks; ++b) {
        block(row, rowTimes);
        block(reference, referenceTimes);
    }
    return {MedianOf(std::move(rowTimes)), MedianOf(std::move(referenceTimes))};
}

}  // namespace bench
