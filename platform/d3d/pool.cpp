// The worker pool (see pool.h). One batch at a time. The caller describes a batch in one of
// two slots and publishes a ticket (batch number << 32 | next job); every thread, the caller
// included, claims jobs from that ticket until none is left, so a worker that starts late
// only finds fewer jobs. The caller keeps job 0 for itself, so it always does work.
// An offered batch (PoolOffer) is closed rather than ended when the next batch comes: the
// ticket moves on, its unclaimed jobs are dropped and its claimed ones finish beside the new
// batch, each slot counting its own finished jobs. A slot is reused only once the batch it
// held is done.
// A queued batch (PoolQueue) fills the other slot while the current one runs, and goes out
// when its jobs are all done: the thread that finishes the last of them publishes it, so
// that the workers go on without a round trip through the caller. One queued to go out once
// claimed is published by the thread that claims the last job, before it runs it; the
// claimed jobs then finish beside the new batch, as those of a closed offer do.
// Idle workers sleep on a futex. After running jobs a worker spins briefly first, because
// the next draw of a frame often follows at once; where batches have been coming close
// together (frames drawn back to back), a pinned worker spins twice the longest of its last
// waits (WorkerSpin): waking a sleeper costs the batch tens of microseconds, on a virtual
// machine over a hundred. Between a player's frames nobody spins long.
// Each worker keeps to a processor of its own, not the caller's (PinWorkers).
#include "platform/d3d/pool.h"

#include "platform/ddraw/ddraw.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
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

// How long the caller waits awake for the last jobs of its batch before it sleeps (the
// workers': WorkerSpin). Its processor is its own, and a caller woken from sleep comes 50 us
// late or more on a virtual machine; it sleeps sooner where other threads take the processor.
constexpr std::chrono::nanoseconds CALLER_SPIN{1'000'000};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "futex words are plain 32-bit atomics");

// Sleeps while *word == expected (returns at once when it differs, and now and then spuriously).
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}
// Wakes up to n threads sleeping on word.
void FutexWake(std::atomic<uint32_t>& word, int n) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, n, nullptr, nullptr, 0);
}

// Spins until ready() or the budget runs out; the clock is read only every few pauses. The
// spin also ends where the thread found itself put off its processor for a while between two
// reads (*taken set, where given): on a virtual machine whose host is busy, or beside other
// threads, a spinning thread keeps the processor from one with work.
constexpr std::chrono::nanoseconds TAKEN_GAP{50'000};
template <typename Ready>
bool SpinFor(std::chrono::nanoseconds budget, Ready ready, bool* taken = nullptr) {
    auto at = std::chrono::steady_clock::now();
    const auto end = at + budget;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (ready()) return true;
            D3D_PAUSE();
        }
        const auto before = at;
        at = std::chrono::steady_clock::now();
        if (at >= end) return ready();
        if (at - before > TAKEN_GAP) {
            if (taken) *taken = true;
            return ready();
        }
    }
}

// One batch's description. Two slots alternate, so a worker that read a stale ticket can
// never run a job with the fields of a newer batch: its claim (a compare-exchange on the
// ticket, which carries the batch number) fails first.
// `count` drops to the jobs claimed when an offered batch is closed; `done` counts the
// finished ones (and is the futex of a caller waiting for them).
struct Batch {
    std::atomic<PoolJob> job{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<int> count{0};
    std::atomic<uint32_t> number{0};  // the batch the slot holds
    alignas(64) std::atomic<uint32_t> done{0};
};

// A closed ticket: its index is past any count, so nobody claims from it.
constexpr uint32_t CLOSED = INT32_MAX;

// The words that different threads write sit on their own cache lines, so that claims and
// completions do not disturb the workers watching for the next batch.
struct Pool {
    alignas(64) std::atomic<uint64_t> ticket{0};  // batch number << 32 | next job index
    alignas(64) std::atomic<bool> callerSleeps{false};
    alignas(64) std::atomic<uint32_t> wake{0};    // bumped per batch and to stop; futex of the workers
    std::atomic<int> sleepers{0};                 // workers asleep (or about to be) on wake
    std::atomic<int> wakeMore{0};                 // sleepers the woken workers still rouse
    std::atomic<bool> quit{false};
    // The batch waiting for the current one to finish: its number << 32 | the queued batch's
    // number (0: none). Whoever swaps it out publishes the queued batch.
    alignas(64) std::atomic<uint64_t> queued{0};
    std::atomic<bool> queuedOnClaim{false};  // the queued batch goes out once the other's jobs are claimed
    alignas(64) Batch slot[2];
    std::atomic<bool> busy{false};  // a batch is running (or the threads are being changed)
    uint32_t batch = 0;
    int threads = 1;  // including the calling thread
    std::vector<std::thread> workers;
    // Where each worker runs (PinWorkers): the processor it keeps to, and whether it runs free
    // for a while because other threads kept taking that processor from it.
    struct Placement {
        std::atomic<int> cpu{-1};
        std::atomic<bool> free{false};
    };
    std::unique_ptr<Placement[]> placement;  // one per worker; none: not pinned
    cpu_set_t allowed;                       // the processors the process may run on
    std::atomic<int> callerCpu{-1};          // where the caller was last seen, which no worker keeps to

    ~Pool() { Stop(); }

    void Stop() {
        if (workers.empty()) return;
        quit.store(true);
        wake.fetch_add(1);
        FutexWake(wake, INT_MAX);
        for (auto& t : workers) t.join();
        workers.clear();
        quit.store(false);
    }

    void Start(int n) {
        Stop();
        threads = n < 1 ? 1 : n;
        // The wake value is read here, not by the new thread: a Stop right after this Start
        // must not be missed by a worker that has not run yet.
        const uint32_t now = wake.load();
        placement.reset();
        if (PinningFits()) placement.reset(new Placement[static_cast<size_t>(threads - 1)]);
        for (int i = 1; i < threads; ++i) workers.emplace_back([this, now, i] { Worker(now, i - 1); });
        PinWorkers();
    }

    // Each worker keeps to a processor of its own, and none to the one the caller is on:
    // woken after a pause (between frames, or while another program drew), workers the
    // scheduler places anew share processors for several frames before they spread out
    // again, and the frame waits for their bands. Not where the threads outnumber the
    // processors (they share them whatever is done), nor with ZENTROVA_D3D_NO_PIN set.
    bool PinningFits() {
        if (threads < 2 || std::getenv("ZENTROVA_D3D_NO_PIN")) return false;
        CPU_ZERO(&allowed);
        return sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) >= threads;
    }
    void PinWorkers() {
        if (!placement) return;
        callerCpu.store(sched_getcpu());
        int cpu = -1;
        for (size_t w = 0; w < workers.size(); ++w) {
            do ++cpu;
            while (!CPU_ISSET(cpu, &allowed) || cpu == callerCpu.load());
            placement[w].cpu.store(cpu);
            PinTo(workers[w].native_handle(), cpu);
        }
    }
    // cpu < 0: any processor the process may run on but the caller's.
    void PinTo(pthread_t thread, int cpu) const {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (cpu >= 0) {
            CPU_SET(cpu, &set);
        } else {
            set = allowed;
            if (const int caller = callerCpu.load(); caller >= 0) CPU_CLR(caller, &set);
        }
        pthread_setaffinity_np(thread, sizeof set, &set);  // a refusal leaves it where it was
    }
    // Where the caller has moved to a worker's processor, that worker moves to the one the
    // caller left: sharing it, the caller would wait for the worker's bands, or they for it.
    void KeepCallerFree() {
        if (!placement) return;
        const int now = sched_getcpu(), was = callerCpu.load();
        if (now == was || now < 0) return;
        for (size_t w = 0; w < workers.size(); ++w)
            if (placement[w].cpu.load() == now) {
                placement[w].cpu.store(was);
                if (!placement[w].free.load()) PinTo(workers[w].native_handle(), was);
                break;
            }
        callerCpu.store(now);
    }
    // A pinned worker that other threads keep taking its processor from (a busy machine) runs
    // free for a while, where the scheduler may find it an idle one; it keeps to its own again
    // once that has gone quiet.
    struct Watch {
        std::chrono::steady_clock::time_point since{}, freed{};
        long taken = 0;  // times the worker was put off its processor, up to `since`
    };
    void WatchProcessor(size_t w, Watch& watch) {
        constexpr auto WINDOW = std::chrono::milliseconds(20);
        constexpr auto FREE_FOR = std::chrono::seconds(1);
        constexpr long BUSY = 4;  // times put off in a window
        const auto now = std::chrono::steady_clock::now();
        if (now - watch.since < WINDOW) return;
        rusage use;
        if (getrusage(RUSAGE_THREAD, &use) != 0) return;
        const bool busy = use.ru_nivcsw - watch.taken >= BUSY && watch.since != std::chrono::steady_clock::time_point{};
        watch.taken = use.ru_nivcsw, watch.since = now;
        Placement& p = placement[w];
        if (!p.free.load() && busy) {
            p.free.store(true);
            watch.freed = now;
            PinTo(pthread_self(), -1);
        } else if (p.free.load() && !busy && now - watch.freed >= FREE_FOR) {
            p.free.store(false);
            // Again if the caller moved it meanwhile (KeepCallerFree pins only kept workers).
            for (int cpu = -1; cpu != p.cpu.load();) {
                cpu = p.cpu.load();
                PinTo(pthread_self(), cpu);
            }
        }
    }

    // Runs claimed job i of batch b and counts it; the last one wakes a sleeping caller. The
    // count is read after the increment (both sequentially consistent), so a caller that closed
    // an offered batch and then found too few done is seen asleep with the lowered count.
    void Run(Batch& b, uint32_t i) {
        const uint32_t number = b.number.load(std::memory_order_relaxed);  // before the slot can be reused
        b.job.load(std::memory_order_relaxed)(b.context.load(std::memory_order_relaxed), static_cast<int>(i));
        const uint32_t finished = b.done.fetch_add(1) + 1;
        if (static_cast<int>(finished) != b.count.load()) return;
        if (queued.load() != 0) ReleaseAfter(number);
        if (callerSleeps.load()) FutexWake(b.done, 1);
    }

    // Publishes the batch queued behind batch `number`, if it is still waiting. Called once
    // that batch is done, by the thread that finished it and by the caller (one of them wins).
    void ReleaseAfter(uint32_t number) {
        uint64_t q = queued.load();
        if (q == 0 || static_cast<uint32_t>(q >> 32) != number || !queued.compare_exchange_strong(q, 0)) return;
        Go(static_cast<uint32_t>(q), 0);
    }

    // Puts batch `number`'s ticket out (its first `kept` jobs taken) and wakes the workers.
    void Go(uint32_t number, int kept) {
        const int count = slot[number & 1].count.load(std::memory_order_relaxed);
        ticket.store(static_cast<uint64_t>(number) << 32 | static_cast<uint32_t>(kept), std::memory_order_release);
        wake.fetch_add(1);
        if (sleepers.load() > 0) {
            wakeMore.store(std::min(count - kept, threads - 1) - 1);
            FutexWake(wake, 1);
        }
    }

    bool JobsLeft() const {
        const uint64_t t = ticket.load(std::memory_order_acquire);
        return static_cast<int>(static_cast<uint32_t>(t)) < slot[(t >> 32) & 1].count.load(std::memory_order_acquire);
    }

    // Claims and runs jobs of the current batch until none is left (with `only`, while the
    // current batch is that one); returns how many it ran.
    int RunJobs(uint32_t only = 0) {
        int ran = 0;
        for (;;) {
            uint64_t t = ticket.load(std::memory_order_acquire);
            if (only != 0 && static_cast<uint32_t>(t >> 32) != only) return ran;
            Batch& b = slot[(t >> 32) & 1];
            const uint32_t i = static_cast<uint32_t>(t);
            if (static_cast<int>(i) >= b.count.load(std::memory_order_acquire)) return ran;
            // Sequentially consistent, against a queuer's store of the queued word and load of
            // the ticket: either the claimer of the last job sees the queued batch, or the
            // queuer sees every job claimed.
            if (!ticket.compare_exchange_weak(t, t + 1, std::memory_order_seq_cst, std::memory_order_relaxed)) continue;
            if (static_cast<int>(i) + 1 == b.count.load(std::memory_order_relaxed) && queued.load() != 0 &&
                queuedOnClaim.load())
                ReleaseAfter(static_cast<uint32_t>(t >> 32));
            Run(b, i);
            ++ran;
        }
    }

    // Waits until wake differs from seen: a spin of `spin` (`taken` set where it was cut short
    // by other threads, SpinFor), then sleep. The workers roused from sleep rouse the others
    // the batch needs, so the caller pays for one wake only.
    uint32_t WaitForBatch(uint32_t seen, std::chrono::nanoseconds spin, bool& taken) {
        if (spin > std::chrono::nanoseconds{0} &&
            SpinFor(spin, [&] { return wake.load(std::memory_order_relaxed) != seen; }, &taken))
            return wake.load();
        uint32_t now;
        bool slept = false;
        while ((now = wake.load()) == seen) {
            sleepers.fetch_add(1);
            FutexWait(wake, seen);
            sleepers.fetch_sub(1);
            slept = true;
        }
        if (slept) {
            // One at a time, each woken worker joining in: a wake-up costs the waker about as
            // long as a band of a clear, so the sleepers come sooner than from one waker alone.
            while (JobsLeft() && wakeMore.fetch_sub(1) > 0) FutexWake(wake, 1);
        }
        return now;
    }

    void Worker(uint32_t seen, size_t index) {
        using Clock = std::chrono::steady_clock;
        bool worked = false;
        Watch watch;
        // How long the worker waited for its last batches, each from the end of its jobs (or
        // of the wait before, where it found none) until it saw the next: a frame's draws
        // come close together, and the longest wait is the one between frames.
        std::chrono::nanoseconds waited[8];
        std::fill(std::begin(waited), std::end(waited), std::chrono::hours(1));
        size_t last = 0;
        Clock::time_point idleSince = Clock::now();
        for (;;) {
            const auto longest = *std::max_element(std::begin(waited), std::end(waited));
            bool taken = false;
            seen = WaitForBatch(seen, WorkerSpin(worked, placement != nullptr, longest), taken);
            if (quit.load()) return;
            last = (last + 1) % std::size(waited);
            // A spin cut short by other threads counts as a wait too long to spin for.
            waited[last] = taken ? std::chrono::hours(1) : std::chrono::nanoseconds(Clock::now() - idleSince);
            worked = RunJobs() > 0;
            idleSince = Clock::now();
            if (worked && placement) WatchProcessor(index, watch);
        }
    }

    // Describes a batch of count >= 2 jobs in the next slot.
    Batch& Fill(int count, PoolJob job, void* context) {
        KeepCallerFree();
        if (++batch == 0) batch = 2;  // 0 is no batch (PoolStart); the slot still alternates
        Batch& b = slot[batch & 1];
        WaitForDone(b);  // the batch before last: a closed offer, or a batch left once claimed, may still run
        b.job.store(job, std::memory_order_relaxed);
        b.context.store(context, std::memory_order_relaxed);
        b.count.store(count, std::memory_order_relaxed);
        b.done.store(0, std::memory_order_relaxed);
        b.number.store(batch, std::memory_order_relaxed);
        return b;
    }

    // Publishes a batch of count >= 2 jobs to the workers, the first `kept` of them taken
    // by the caller before the ticket is out.
    Batch& Publish(int count, PoolJob job, void* context, int kept) {
        Batch& b = Fill(count, job, context);
        Go(batch, kept);
        return b;
    }

    // Queues a batch of count >= 2 jobs behind batch `after` (the current one, started by
    // this thread): it goes out once every job of that one is done (or, onceClaimed, taken).
    void Queue(uint32_t after, int count, PoolJob job, void* context, bool onceClaimed) {
        Fill(count, job, context);
        queuedOnClaim.store(onceClaimed);
        // Sequentially consistent, against the finisher's increment and swap: either it sees
        // the queued word or this thread sees the batch done (or, once claimed, its jobs
        // claimed: only this thread publishes batches, so the ticket still names `after`).
        queued.store(static_cast<uint64_t>(after) << 32 | batch);
        const Batch& a = slot[after & 1];
        const uint64_t t = ticket.load();
        const bool claimed =
            static_cast<uint32_t>(t >> 32) == after && static_cast<int>(static_cast<uint32_t>(t)) >= a.count.load();
        if (static_cast<int>(a.done.load()) >= a.count.load() || (onceClaimed && claimed))
            ReleaseAfter(after);
    }

    // Runs a batch of count >= 2 jobs with the workers; returns when all are done.
    void RunBatch(int count, PoolJob job, void* context) {
        // Job 0 is the caller's: it always does its share.
        Batch& b = Publish(count, job, context, 1);
        Run(b, 0);
        RunJobs();
        WaitForDone(b);
    }

    // Stops claims from the current (offered) batch: its count becomes the jobs claimed so far.
    void Close() {
        const uint64_t t = ticket.exchange((ticket.load() & ~uint64_t{UINT32_MAX}) | CLOSED);
        Batch& b = slot[(t >> 32) & 1];
        b.count.store(std::min(static_cast<int>(static_cast<uint32_t>(t)), b.count.load(std::memory_order_relaxed)));
    }

    // The caller's wait for the jobs of slot b that other threads still run: a spin, then sleep.
    void WaitForDone(Batch& b) {
        const int count = b.count.load(std::memory_order_relaxed);  // set by this thread
        const auto finished = [&] { return static_cast<int>(b.done.load(std::memory_order_acquire)) >= count; };
        if (SpinFor(CALLER_SPIN, finished)) return;
        for (;;) {
            const uint32_t d = b.done.load();
            if (static_cast<int>(d) >= count) break;
            callerSleeps.store(true);
            if (static_cast<int>(b.done.load()) < count) FutexWait(b.done, d);
            callerSleeps.store(false);
        }
    }
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}
std::mutex g_configLock;
std::atomic<int> g_threads{0};  // 0 until the pool is started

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

// The batch this thread started and has not ended (0: none), whether it was offered, and
// the batch queued behind it (0: none).
static thread_local unsigned t_started = 0;
static thread_local bool t_offered = false;
static thread_local unsigned t_queued = 0;

// Waits until the ticket has moved past batch `first`, whose queued batch is out or about to
// be: the thread that put it out may not have stored its ticket yet.
static void WaitForTicketPast(unsigned first) {
    const Pool& p = ThePool();
    while (static_cast<uint32_t>(p.ticket.load(std::memory_order_acquire) >> 32) == first) std::this_thread::yield();
}

// Ends this thread's started batch; the one queued behind it, if any, becomes the started one.
// The queued batch's jobs are the workers', as this thread has more to do, unless `helpNext`
// and they went out once the started batch's were claimed: then this thread runs them too
// while the started batch's last jobs finish.
static void EndFirst(bool helpNext = false) {
    Pool& p = ThePool();
    const unsigned first = t_started, next = t_queued;
    Batch& b = p.slot[first & 1];
    t_started = t_queued = 0;  // a job that submits jobs runs them in place
    p.RunJobs(first);
    if (helpNext && next != 0 && p.queuedOnClaim.load(std::memory_order_relaxed)) {
        WaitForTicketPast(first);  // every job of `first` is claimed
        p.RunJobs(next);
    }
    p.WaitForDone(b);
    if (next == 0) {
        p.busy.store(false, std::memory_order_release);
        return;
    }
    p.ReleaseAfter(first);  // out already, unless the last job's thread has not got to it yet
    // Until the ticket moves, it still names `first`, whose slot the next batch refills: a
    // stale claim would then run a job of that one with first's ticket.
    WaitForTicketPast(first);
    t_started = next, t_offered = false;
}

// Ends this thread's started batch and the one queued behind it, if any.
static void EndStarted() {
    while (t_started != 0) EndFirst(true);
}

// Makes way for this thread's next batch: an offered batch is closed (its claimed jobs run
// on), any other started batch ended. True when this thread still holds the pool, which the
// next batch then uses (or releases).
static bool MakeWay() {
    if (t_started == 0) return false;
    if (!t_offered) {
        EndStarted();
        return false;
    }
    t_started = 0;
    ThePool().Close();
    return true;
}

void PoolEndStarted() { EndStarted(); }

namespace {
const bool g_accessHooked = (DDrawSetAccessHook(&PoolEndStarted), true);
}  // namespace

std::chrono::nanoseconds WorkerSpin(bool worked, bool pinned, std::chrono::nanoseconds longestWait) {
    if (pinned && longestWait <= MAX_WORKER_SPIN) return std::clamp(2 * longestWait, WORKER_SPIN, MAX_WORKER_SPIN);
    return worked ? WORKER_SPIN : std::chrono::nanoseconds{0};
}

void PoolSetThreads(int threads) {
    EndStarted();
    std::lock_guard<std::mutex> lock(g_configLock);
    Pool& p = ThePool();
    const int n = threads <= 0 ? HardwareThreads() : threads;
    if (g_threads.load() == n) return;
    // A batch still running on another thread finishes first; PoolRun calls meanwhile run
    // their jobs on their own thread.
    while (p.busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    p.Start(n);
    g_threads.store(p.threads);
    p.busy.store(false, std::memory_order_release);
}

int PoolThreads() {
    const int n = g_threads.load(std::memory_order_relaxed);
    if (n > 0) return n;
    PoolSetThreads(0);
    return g_threads.load();
}

// Runs the jobs here, in order, when the pool cannot take them: one job, one thread, or a
// call while a batch runs (a job that submits jobs, or a second thread). `held`: this thread
// holds the pool already (it keeps it when the jobs go to the pool).
static bool RunInPlace(int count, PoolJob job, void* context, bool held) {
    Pool& p = ThePool();
    if (count >= 2 && PoolThreads() > 1 && (held || !p.busy.exchange(true, std::memory_order_acquire))) return false;
    for (int i = 0; i < count; ++i) job(context, i);
    if (held) p.busy.store(false, std::memory_order_release);
    return true;
}

void PoolRun(int count, PoolJob job, void* context) {
    if (RunInPlace(count, job, context, MakeWay())) return;
    Pool& p = ThePool();
    p.RunBatch(count, job, context);
    p.busy.store(false, std::memory_order_release);
}

static unsigned Start(int count, PoolJob job, void* context, bool offer) {
    if (RunInPlace(count, job, context, MakeWay())) return 0;
    Pool& p = ThePool();
    p.Publish(count, job, context, 0);
    t_started = p.batch, t_offered = offer;
    return t_started;
}

unsigned PoolStart(int count, PoolJob job, void* context) { return Start(count, job, context, false); }

unsigned PoolQueue(int count, PoolJob job, void* context, unsigned onceClaimed) {
    if (t_started == 0 || t_offered) return Start(count, job, context, false);
    if (t_queued != 0) EndFirst();  // one batch waits at a time
    if (count < 2) {  // too small for the pool: after the started batch, here
        EndStarted();
        for (int i = 0; i < count; ++i) job(context, i);
        return 0;
    }
    Pool& p = ThePool();
    p.Queue(t_started, count, job, context, onceClaimed != 0 && onceClaimed == t_started);
    t_queued = p.batch;
    return t_queued;
}
unsigned PoolOffer(int count, PoolJob job, void* context) { return Start(count, job, context, true); }

bool PoolDone(unsigned batch) {
    if (batch == 0) return true;
    const Batch& b = ThePool().slot[batch & 1];
    // A slot is reused only once its batch is done.
    if (b.number.load(std::memory_order_acquire) != batch) return true;
    return static_cast<int>(b.done.load(std::memory_order_acquire)) >= b.count.load();
}

void PoolFinish(unsigned batch) {
    if (batch == 0) return;
    if (t_started == batch) {
        EndFirst();
        return;
    }
    if (t_queued == batch) {
        EndStarted();
        return;
    }
    // Started on another thread, closed, or already ended: wait until its jobs are all done
    // (the thread that started it ends it later).
    while (!PoolDone(batch)) std::this_thread::yield();
}

}  // namespace d3dsoft
