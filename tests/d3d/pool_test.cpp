// The device's worker pool: every job of every batch runs exactly once with its own batch's
// context, its effects are visible when PoolRun returns, thread counts may change between
// batches, and idle workers sleep instead of spinning.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/d3d/pool.h"

namespace {

using d3dsoft::PoolDone;
using d3dsoft::PoolEndStarted;
using d3dsoft::PoolFinish;
using d3dsoft::PoolJob;
using d3dsoft::PoolOffer;
using d3dsoft::PoolQueue;
using d3dsoft::PoolRun;
using d3dsoft::PoolSetThreads;
using d3dsoft::PoolStart;
using d3dsoft::PoolThreads;
using d3dsoft::MAX_WORKER_SPIN;
using d3dsoft::WORKER_SPIN;
using d3dsoft::WorkerSpin;

// One batch: per-job run counts (atomic, as a fault could run a job twice at once) and a
// plain array the jobs write, which the caller reads after PoolRun without any locking.
struct Batch {
    int id = 0;
    int count = 0;
    int spinJobs = 0;  // jobs below this index busy-wait a little, so others finish first
    std::vector<std::atomic<int>> runs;
    std::vector<int> written;
    std::atomic<int> wrongBatch{0};
};

void CountingJob(void* context, int job) {
    Batch& b = *static_cast<Batch*>(context);
    if (job < 0 || job >= b.count) {
        b.wrongBatch.fetch_add(1);
        return;
    }
    if (job < b.spinJobs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    b.runs[job].fetch_add(1);
    b.written[job] = b.id * 1000 + job;
}

// Restores the default thread count for the tests that follow in this process.
struct WorkerPoolTest : testing::Test {
    void TearDown() override { PoolSetThreads(0); }
};

TEST_F(WorkerPoolTest, EveryJobRunsOnceAcrossRandomBatchesAndThreadCounts) {
    std::mt19937 rng(1234);
    const int threadCounts[] = {2, 8, 1, 3, 16, 0, 5};
    int id = 0;
    for (int threads : threadCounts) {
        PoolSetThreads(threads);
        if (threads > 0) {
            ASSERT_EQ(PoolThreads(), threads);
        }
        for (int round = 0; round < 400; ++round) {
            Batch b;
            b.id = ++id;
            // Mostly band-sized batches, sometimes empty, single or large ones.
            const int pick = static_cast<int>(rng() % 10);
            b.count = pick == 0 ? static_cast<int>(rng() % 2) : pick == 1 ? 100 + static_cast<int>(rng() % 400)
                                                                          : 2 + static_cast<int>(rng() % 48);
            b.spinJobs = rng() % 3 == 0 ? static_cast<int>(rng() % 4) : 0;
            b.runs = std::vector<std::atomic<int>>(b.count);
            b.written.assign(b.count, -1);
            PoolRun(b.count, &CountingJob, &b);
            ASSERT_EQ(b.wrongBatch.load(), 0) << "threads " << threads << " round " << round;
            for (int j = 0; j < b.count; ++j) {
                ASSERT_EQ(b.runs[j].load(), 1) << "job " << j << " of " << b.count << ", threads " << threads;
                ASSERT_EQ(b.written[j], b.id * 1000 + j);
            }
            // Now and then a pause long enough for the workers to fall asleep.
            if (rng() % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// A job that submits jobs (or a second thread while a batch runs) gets them run in place.
TEST_F(WorkerPoolTest, NestedRunsCompleteInPlace) {
    PoolSetThreads(4);
    struct Outer {
        std::atomic<int> inner{0};
    } outer;
    PoolRun(
        8,
        [](void* context, int) {
            PoolRun(
                5, [](void* c, int) { static_cast<Outer*>(c)->inner.fetch_add(1); }, context);
        },
        &outer);
    EXPECT_EQ(outer.inner.load(), 40);
}

TEST_F(WorkerPoolTest, TwoSubmittingThreadsBothGetEveryJobRun) {
    PoolSetThreads(4);
    auto submit = [](int seed, std::atomic<int>* failures) {
        std::mt19937 rng(seed);
        for (int round = 0; round < 300; ++round) {
            Batch b;
            b.id = round;
            b.count = 2 + static_cast<int>(rng() % 40);
            b.runs = std::vector<std::atomic<int>>(b.count);
            b.written.assign(b.count, -1);
            PoolRun(b.count, &CountingJob, &b);
            for (int j = 0; j < b.count; ++j)
                if (b.runs[j].load() != 1 || b.written[j] != b.id * 1000 + j) failures->fetch_add(1);
        }
    };
    std::atomic<int> failures{0};
    std::thread other(submit, 1, &failures);
    submit(2, &failures);
    other.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(WorkerPoolTest, CountsBelowTwoRunOnTheCaller) {
    PoolSetThreads(4);
    struct Seen {
        std::thread::id caller = std::this_thread::get_id();
        int runs = 0;
        bool elsewhere = false;
    } seen;
    const PoolJob job = [](void* c, int) {
        Seen& s = *static_cast<Seen*>(c);
        ++s.runs;
        s.elsewhere |= std::this_thread::get_id() != s.caller;
    };
    PoolRun(0, job, &seen);
    PoolRun(-3, job, &seen);
    PoolRun(1, job, &seen);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_FALSE(seen.elsewhere);
}

// An offered batch of workers that share a list of items with the caller, as a grid's
// columns are shared: its claimed jobs may still run beside the batches that come after it.
struct Offer {
    int items = 0;
    std::vector<std::atomic<int>> runs;  // per item
    std::atomic<int> next{0};
    std::atomic<int> running{0};
    std::atomic<bool> finished{false};  // set once PoolFinish returned
    std::atomic<int> lateStarts{0};     // jobs that started after that
    bool TakeOne() {
        const int i = next.fetch_add(1);
        if (i >= items) return false;
        if (i % 7 == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(15);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        runs[i].fetch_add(1);
        return true;
    }
};

void OfferJob(void* context, int) {
    Offer& o = *static_cast<Offer*>(context);
    if (o.finished.load()) o.lateStarts.fetch_add(1);
    o.running.fetch_add(1);
    while (o.TakeOne()) {
    }
    o.running.fetch_sub(1);
}

// The caller draws batches while the offer's workers still work, then takes what is left and
// waits: every item runs once, every later batch's jobs once with their own context (its slot
// may be the offer's, reused only after the offer is done), and the wait returns only when no
// offered job runs and none starts after.
TEST_F(WorkerPoolTest, OfferedJobsFinishBesideLaterBatches) {
    std::mt19937 rng(99);
    for (int threads : {2, 4, 15}) {
        PoolSetThreads(threads);
        for (int round = 0; round < 300; ++round) {
            Offer o;
            o.items = 1 + static_cast<int>(rng() % 80);
            o.runs = std::vector<std::atomic<int>>(o.items);
            const unsigned offer = PoolOffer(2 + static_cast<int>(rng() % 16), &OfferJob, &o);
            std::vector<Batch> later(static_cast<size_t>(rng() % 4));
            std::vector<unsigned> started;
            for (size_t k = 0; k < later.size(); ++k) {
                Batch& b = later[k];
                b.id = static_cast<int>(k) + 1;
                b.count = 2 + static_cast<int>(rng() % 30);
                b.runs = std::vector<std::atomic<int>>(b.count);
                b.written.assign(b.count, -1);
                if (rng() % 2) {
                    started.push_back(PoolStart(b.count, &CountingJob, &b));
                } else {
                    PoolRun(b.count, &CountingJob, &b);
                }
            }
            while (o.TakeOne()) {
            }
            PoolFinish(offer);
            ASSERT_TRUE(PoolDone(offer));
            ASSERT_EQ(o.running.load(), 0) << "threads " << threads << " round " << round;
            o.finished.store(true);
            for (unsigned s : started) PoolFinish(s);
            for (int i = 0; i < o.items; ++i) ASSERT_EQ(o.runs[i].load(), 1) << "item " << i << " round " << round;
            for (const Batch& b : later) {
                ASSERT_EQ(b.wrongBatch.load(), 0);
                for (int j = 0; j < b.count; ++j) {
                    ASSERT_EQ(b.runs[j].load(), 1) << "job " << j << ", threads " << threads << " round " << round;
                    ASSERT_EQ(b.written[j], b.id * 1000 + j);
                }
            }
            ASSERT_EQ(o.lateStarts.load(), 0);
            if (rng() % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// One link of a chain of queued batches: its jobs check that every job of the link before
// it has finished, and count their own runs.
struct Link {
    int count = 0;
    bool slow = false;  // its jobs take a little while, so that the next one waits for them
    bool onceClaimed = false;  // queued to go out once the link before is claimed: its jobs wait for it
    const Link* before = nullptr;
    std::vector<std::atomic<int>> runs;
    std::atomic<int> finished{0};
    std::atomic<int> early{0};  // jobs that started before the link before was done
};

void LinkJob(void* context, int job) {
    Link& l = *static_cast<Link*>(context);
    if (l.onceClaimed && l.before)
        while (l.before->finished.load() != l.before->count) std::this_thread::yield();
    if (l.before && l.before->finished.load() != l.before->count) l.early.fetch_add(1);
    if (l.slow) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    l.runs[job].fetch_add(1);
    l.finished.fetch_add(1);
}

// A thread's batches queued one behind the other run in order, whatever ends them: the
// next queue (which ends the started one), PoolFinish of the started or the queued batch, a
// PoolRun or a PoolStart in between, PoolEndStarted. Every job runs once, none of a batch
// before every job of the batch before it is done, and a finished batch is done. Links
// queued to go out once the link before is claimed wait for it in their jobs: were they
// out before every job of it was taken, those waits could hold every thread and never end.
TEST_F(WorkerPoolTest, QueuedBatchesRunInOrderWhateverEndsThem) {
    std::mt19937 rng(7);
    for (int threads : {2, 4, 15}) {
        PoolSetThreads(threads);
        for (int round = 0; round < 200; ++round) {
            std::vector<Link> chain(2 + rng() % 6);
            std::vector<unsigned> numbers;
            const Link* last = nullptr;
            for (Link& l : chain) {
                l.count = rng() % 8 == 0 ? static_cast<int>(rng() % 2) : 2 + static_cast<int>(rng() % 40);
                l.slow = rng() % 3 == 0;
                l.runs = std::vector<std::atomic<int>>(static_cast<size_t>(l.count));
                l.before = last;
                l.onceClaimed = rng() % 2 == 0;
                last = &l;
                const unsigned ahead = numbers.empty() ? 0 : numbers.back();
                numbers.push_back(PoolQueue(l.count, &LinkJob, &l, l.onceClaimed ? ahead : 0));
                switch (rng() % 8) {
                    case 0:  // the started batch; the queued one goes on
                        PoolFinish(numbers[numbers.size() >= 2 ? numbers.size() - 2 : 0]);
                        break;
                    case 1:
                        PoolFinish(numbers.back());
                        ASSERT_EQ(l.finished.load(), l.count);
                        ASSERT_TRUE(PoolDone(numbers.back()));
                        break;
                    case 2: {  // a batch of its own in between: both links before it end first
                        Batch b;
                        b.count = 2 + static_cast<int>(rng() % 10);
                        b.runs = std::vector<std::atomic<int>>(static_cast<size_t>(b.count));
                        b.written.assign(static_cast<size_t>(b.count), -1);
                        PoolRun(b.count, &CountingJob, &b);
                        ASSERT_EQ(l.finished.load(), l.count);
                        for (int j = 0; j < b.count; ++j) ASSERT_EQ(b.runs[j].load(), 1);
                        last = nullptr;  // nothing to check the next link against but the run
                        break;
                    }
                    default:
                        break;
                }
            }
            if (rng() % 2) {
                PoolEndStarted();
            } else {
                for (unsigned n : numbers) PoolFinish(n);
            }
            for (size_t k = 0; k < chain.size(); ++k) {
                const Link& l = chain[k];
                ASSERT_TRUE(PoolDone(numbers[k]));
                ASSERT_EQ(l.early.load(), 0) << "link " << k << ", threads " << threads << " round " << round;
                for (int j = 0; j < l.count; ++j)
                    ASSERT_EQ(l.runs[j].load(), 1) << "link " << k << " job " << j << " round " << round;
            }
            if (rng() % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Workers that spun while idle would use about 7 x 300 ms of processor time here; sleeping
// workers use next to none (their short spin after the last batch).
TEST_F(WorkerPoolTest, IdleWorkersSleep) {
    PoolSetThreads(8);
    std::vector<int> sink(64);
    for (int i = 0; i < 50; ++i) PoolRun(64, [](void* c, int j) { static_cast<int*>(c)[j] += j; }, sink.data());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double before = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(ProcessCpuMs() - before, 100.0);
}

// Batches that come far apart (a player's frames) find the workers asleep: they spin only
// briefly after each (about 7 x 20 us a batch here), not for as long as after batches that
// come back to back (up to a millisecond each).
TEST_F(WorkerPoolTest, BatchesFarApartCostLittleSpinning) {
    PoolSetThreads(8);
    std::vector<int> sink(64);
    auto batch = [&] { PoolRun(64, [](void* c, int j) { static_cast<int*>(c)[j] += j; }, sink.data()); };
    for (int i = 0; i < 20; ++i) batch();  // back to back
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double before = ProcessCpuMs();
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        batch();
    }
    EXPECT_LT(ProcessCpuMs() - before, 100.0);
}

// How long a worker spins: long after batches that came close together, where it is pinned;
// briefly after its jobs otherwise; not at all after a wake-up that found no jobs.
TEST(WorkerSpinTest, FollowsHowCloseTheLastBatchesCame) {
    using std::chrono::microseconds;
    const struct {
        bool worked, pinned;
        std::chrono::nanoseconds longest, spin;
    } cases[] = {
        {true, true, microseconds(100), microseconds(200)},    // back-to-back frames: twice the wait
        {false, true, microseconds(100), microseconds(200)},   // also where the last batch left it none
        {true, true, microseconds(2), WORKER_SPIN},            // a frame's draws: at least the short spin
        {true, true, microseconds(800), MAX_WORKER_SPIN},      // at most MAX_WORKER_SPIN
        {true, true, microseconds(1001), WORKER_SPIN},         // batches further apart: the short spin
        {false, true, microseconds(20'000), microseconds(0)},  // and none after finding no jobs
        {true, false, microseconds(100), WORKER_SPIN},         // unpinned workers share processors
        {false, false, microseconds(100), microseconds(0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkerSpin(c.worked, c.pinned, c.longest), c.spin)
            << c.worked << " " << c.pinned << " " << c.longest.count();
}

// Each job of a batch of one job per thread holds its thread until every thread has one, and
// notes the processors its thread may run on.
struct Placement {
    int threads = 0;
    std::atomic<int> started{0};
    std::vector<cpu_set_t> cpus;
    bool allStarted = true;
};
void NotePlacement(void* context, int job) {
    Placement& p = *static_cast<Placement*>(context);
    p.started.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (p.started.load() < p.threads)
        if (std::chrono::steady_clock::now() > until) {
            p.allStarted = false;
            break;
        }
    sched_getaffinity(0, sizeof(cpu_set_t), &p.cpus[static_cast<size_t>(job)]);
}
std::vector<cpu_set_t> PlacementOf(int threads) {
    Placement p;
    p.threads = threads;
    p.cpus.resize(static_cast<size_t>(threads));
    PoolRun(threads, &NotePlacement, &p);
    EXPECT_TRUE(p.allStarted);
    return p.cpus;
}
int OnlyCpu(const cpu_set_t& set) {
    if (CPU_COUNT(&set) != 1) return -1;
    int c = 0;
    while (!CPU_ISSET(c, &set)) ++c;
    return c;
}

// Workers keep to processors of their own, none of them the caller's (where there are
// processors enough), also once the caller has moved to one of theirs; the caller stays free,
// and ZENTROVA_D3D_NO_PIN leaves every thread free. (On a busy machine a worker may run free
// for a while, still off the caller's processor.)
TEST_F(WorkerPoolTest, WorkersKeepToProcessorsOfTheirOwn) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int threads = std::min(4, CPU_COUNT(&allowed));
    if (threads < 2) GTEST_SKIP() << "one processor";
    if (std::getenv("ZENTROVA_D3D_NO_PIN")) GTEST_SKIP() << "pinning switched off";
    // Job 0 runs on the caller, held on callerCpu (-1: free).
    auto expectApart = [&](const std::vector<cpu_set_t>& placed, int callerCpu) {
        EXPECT_EQ(OnlyCpu(placed[0]), callerCpu) << "job 0 runs on the caller";
        std::set<int> kept;
        for (int j = 1; j < threads; ++j) {
            const cpu_set_t& set = placed[static_cast<size_t>(j)];
            if (callerCpu >= 0) {
                EXPECT_FALSE(CPU_ISSET(callerCpu, &set)) << "worker of job " << j;
            }
            const int cpu = OnlyCpu(set);
            if (cpu < 0) continue;  // running free
            EXPECT_TRUE(CPU_ISSET(cpu, &allowed)) << "worker of job " << j << " on " << cpu;
            EXPECT_TRUE(kept.insert(cpu).second) << "two workers on " << cpu;
        }
        return kept;
    };
    PoolSetThreads(threads == 2 ? 3 : 2);
    PoolSetThreads(threads);
    const std::set<int> kept = expectApart(PlacementOf(threads), -1);
    EXPECT_FALSE(kept.empty()) << "no worker kept to a processor";
    // The caller held on a worker's processor: that worker moves.
    if (!kept.empty()) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(*kept.begin(), &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        expectApart(PlacementOf(threads), *kept.begin());
        ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    }

    setenv("ZENTROVA_D3D_NO_PIN", "1", 1);
    PoolSetThreads(threads == 2 ? 3 : 2);  // a new start reads the switch
    PoolSetThreads(threads);
    const std::vector<cpu_set_t> free = PlacementOf(threads);
    unsetenv("ZENTROVA_D3D_NO_PIN");
    for (int j = 0; j < threads; ++j) EXPECT_TRUE(CPU_EQUAL(&free[static_cast<size_t>(j)], &allowed)) << "job " << j;
}

}  // namespace
