// A grid's rows (or columns) computed on the device's pool in two parts, so that the workers
// compute the later ones while the calling thread hands the first ones to the device: the
// first part on every thread at once, the rest started on the workers. Render thread only.
#pragma once

#include <algorithm>

#include "platform/d3d/pool.h"

class FxGridHandover {
public:
    // Runs job(context, i) for i in 0..first-1 and starts it for first..count-1. An eighth of
    // the grid comes first: enough to keep the calling thread drawing while the workers
    // compute the rest.
    FxGridHandover(int count, d3dsoft::PoolJob job, void* context, int least)
        : job_(job), context_(context), first_(std::min(count, std::max(least, count / 8))) {
        d3dsoft::PoolRun(first_, job_, context_);
        rest_ = d3dsoft::PoolStart(count - first_, &Rest, this);
    }
    FxGridHandover(const FxGridHandover&) = delete;
    FxGridHandover& operator=(const FxGridHandover&) = delete;
    ~FxGridHandover() { Finish(); }

    // Jobs 0..First()-1 are done.
    int First() const { return first_; }
    // Every job is done (a draw that hands the device's own work to the pool ends them too).
    void Finish() { d3dsoft::PoolFinish(rest_), rest_ = 0; }

private:
    static void Rest(void* self, int i) {
        const FxGridHandover& h = *static_cast<const FxGridHandover*>(self);
        h.job_(h.context_, h.first_ + i);
    }
    d3dsoft::PoolJob job_;
    void* context_;
    int first_;
    unsigned rest_ = 0;
};
