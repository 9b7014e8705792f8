// A grid's rows (or columns) computed on the device's pool in order, so that the calling
// thread hands each strip to the device as soon as the two rows it joins are in, while the
// workers compute the later ones. Render thread only.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/d3d/pool.h"

class FxGridHandover {
public:
    // Starts job(context, i) for i in 0..count-1 on the workers. Jobs are claimed in order,
    // by the workers and by a caller waiting in Wait, so the early ones finish first. Each
    // worker takes jobs until none is left; the pool batch is only offered, so that the
    // device's first draw on the workers goes out at once: workers then busy here finish the
    // jobs with the caller before they draw.
    FxGridHandover(int count, d3dsoft::PoolJob job, void* context)
        : job_(job), context_(context), count_(count), done_(new std::atomic<bool>[count > 0 ? count : 1]) {
        for (int i = 0; i < count; i++) done_[i].store(false, std::memory_order_relaxed);
        const int workers = std::min(count, std::max(2, d3dsoft::PoolThreads() - 1));
        rest_ = d3dsoft::PoolOffer(workers, &Claim, this);
    }
    FxGridHandover(const FxGridHandover&) = delete;
    FxGridHandover& operator=(const FxGridHandover&) = delete;
    ~FxGridHandover() { Finish(); }

    // Returns once job i is done, running unclaimed jobs meanwhile rather than idling.
    void Wait(int i) {
        while (!done_[i].load(std::memory_order_acquire)) {
            if (!RunNext()) {
                // The rest are running on workers: wait for this one only.
                while (!done_[i].load(std::memory_order_acquire)) std::this_thread::yield();
                return;
            }
        }
    }
    // Every job is done.
    void Finish() { d3dsoft::PoolFinish(rest_), rest_ = 0; }

private:
    // Runs the next unclaimed job; false when none is left.
    bool RunNext() {
        const int i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= count_) return false;
        job_(context_, i);
        done_[i].store(true, std::memory_order_release);
        return true;
    }
    static void Claim(void* self, int) {
        while (static_cast<FxGridHandover*>(self)->RunNext()) {
        }
    }

    d3dsoft::PoolJob job_;
    void* context_;
    int count_;
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::atomic<int> next_{0};
    unsigned rest_ = 0;
};
