// The worker pool (see pool.h). One batch at a time: a wake counter rouses the
// workers, an atomic job counter hands out jobs, a done counter tells the caller.
#include "platform/d3d/pool.h"

#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define D3D_PAUSE() _mm_pause()
#else
#define D3D_PAUSE() ((void)0)
#endif

namespace d3dsoft {

namespace {

// One batch's description. Two slots alternate, so a worker that read a stale ticket can
// never run a job with the fields of a newer batch: its claim (a compare-exchange on the
// ticket, which carries the batch number) fails first.
struct Batch {
    std::atomic<PoolJob> job{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<int> count{0};
};

struct Pool {
    std::vector<std::thread> workers;
    std::atomic<uint64_t> ticket{0};    // batch number << 32 | next job index
    std::atomic<uint32_t> wake{0};      // batch number, for sleeping workers
    std::atomic<int> done{0};
    std::atomic<bool> quit{false};
    std::atomic<int> sleepers{0};
    std::mutex sleepLock;
    std::condition_variable sleepCv;
    Batch slot[2];
    uint32_t batch = 0;
    int threads = 1;  // including the calling thread

    ~Pool() { Stop(); }

    void Stop() {
        if (workers.empty()) return;
        quit.store(true);
        Wake();
        for (auto& t : workers) t.join();
        workers.clear();
        quit.store(false);
    }

    // Claims and runs jobs of the current batch until none is left.
    void RunJobs() {
        for (;;) {
            uint64_t t = ticket.load(std::memory_order_acquire);
            Batch& b = slot[(t >> 32) & 1];
            uint32_t i = static_cast<uint32_t>(t);
            if (static_cast<int>(i) >= b.count.load(std::memory_order_acquire)) return;
            if (!ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) continue;
            b.job.load(std::memory_order_acquire)(b.context.load(std::memory_order_acquire), static_cast<int>(i));
            done.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    void Worker(uint32_t seen) {
        for (;;) {
            uint32_t g;
            int spins = 0;
            while ((g = wake.load()) == seen && !quit.load()) {
                if (++spins < 3000) {
                    D3D_PAUSE();
                    continue;
                }
                std::unique_lock<std::mutex> lock(sleepLock);
                sleepers.fetch_add(1);
                while (wake.load() == seen && !quit.load()) sleepCv.wait(lock);
                sleepers.fetch_sub(1);
            }
            seen = g;
            if (quit.load()) return;
            RunJobs();
        }
    }

    // Publishes a new wake value; sleeping workers are roused only when there are any.
    void Wake() {
        wake.fetch_add(1);
        if (sleepers.load() > 0) {
            std::lock_guard<std::mutex> lock(sleepLock);
            sleepCv.notify_all();
        }
    }

    void Start(int n) {
        Stop();
        threads = n < 1 ? 1 : n;
        uint32_t now = wake.load();
        for (int i = 1; i < threads; ++i) workers.emplace_back([this, now] { Worker(now); });
    }
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}
std::mutex g_configLock;
bool g_started = false;

// ZENTROVA_D3D_THREADS overrides the hardware count (benchmarks, diagnosis).
int HardwareThreads() {
    if (const char* env = std::getenv("ZENTROVA_D3D_THREADS")) {
        int v = std::atoi(env);
        if (v > 0 && v <= 256) return v;
    }
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace

void PoolSetThreads(int threads) {
    std::lock_guard<std::mutex> lock(g_configLock);
    Pool& p = ThePool();
    int n = threads <= 0 ? HardwareThreads() : threads;
    if (g_started && n == p.threads) return;
    p.Start(n);
    g_started = true;
}

int PoolThreads() {
    {
        std::lock_guard<std::mutex> lock(g_configLock);
        if (g_started) return ThePool().threads;
    }
    PoolSetThreads(0);
    return ThePool().threads;
}

void PoolRun(int count, PoolJob job, void* context) {
    if (count <= 0) return;
    Pool& p = ThePool();
    if (count == 1 || PoolThreads() <= 1) {
        for (int i = 0; i < count; ++i) job(context, i);
        return;
    }
    ++p.batch;
    Batch& b = p.slot[p.batch & 1];
    b.job.store(job, std::memory_order_relaxed);
    b.context.store(context, std::memory_order_relaxed);
    b.count.store(count, std::memory_order_relaxed);
    p.done.store(0, std::memory_order_relaxed);
    p.ticket.store(static_cast<uint64_t>(p.batch) << 32, std::memory_order_release);
    p.Wake();
    p.RunJobs();
    while (p.done.load(std::memory_order_acquire) < count) D3D_PAUSE();
}

}  // namespace d3dsoft
