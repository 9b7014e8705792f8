// The worker pool of the software device: persistent threads that run the bands of one
// draw. The device's calling thread submits work; PoolRun returns when every job is done,
// and the calling thread always runs jobs too. Idle workers sleep; they spin only for a
// while right after a batch (WorkerSpin). A PoolRun from inside a job, or from a second
// thread while a batch runs, runs its jobs on its own thread.
#pragma once

#include <chrono>

namespace d3dsoft {

// How long a worker spins for the next batch before it sleeps, given whether it ran jobs of
// the last one, whether the workers are pinned (a processor each, off the caller's), and the
// longest it waited for one of its last few batches (a spin cut short by other threads
// counting as too long). Where those all came within MAX_WORKER_SPIN (frames drawn back to
// back), a pinned worker waits awake, twice that longest wait and at least WORKER_SPIN;
// otherwise a worker that ran jobs spins WORKER_SPIN (the next draw of a frame often follows
// at once) and one that found none sleeps at once.
inline constexpr std::chrono::nanoseconds WORKER_SPIN{20'000};
inline constexpr std::chrono::nanoseconds MAX_WORKER_SPIN{1'000'000};
std::chrono::nanoseconds WorkerSpin(bool worked, bool pinned, std::chrono::nanoseconds longestWait);

using PoolJob = void (*)(void* context, int job);

// Workers in use (1 = run everything on the calling thread). 0 picks one per hardware thread.
// Waits for a running batch to finish; never call it from a job.
void PoolSetThreads(int threads);
int PoolThreads();
// Runs job(context, i) for i in 0..count-1, spread over the pool. Ends first a batch this
// thread started with PoolStart.
void PoolRun(int count, PoolJob job, void* context);
// Hands job(context, i), i in 0..count-1, to the workers and returns at once, so that the
// caller can go on with other work; PoolFinish with the returned number ends the batch (the
// jobs are done and their effects visible). 0: the jobs have already run on this thread (one
// thread, one job, or another batch running). A thread has one started batch at a time:
// PoolStart, PoolRun and PoolSetThreads end its earlier one first.
unsigned PoolStart(int count, PoolJob job, void* context);
// Like PoolStart, for jobs the caller can do itself if need be: this thread's next batch
// (PoolStart, PoolRun) does not end it but drops the jobs nobody has claimed yet and goes out
// at once, while the claimed ones finish. PoolFinish waits for those; PoolFinish, PoolEndStarted
// and PoolSetThreads before a next batch end it as they end a started one.
unsigned PoolOffer(int count, PoolJob job, void* context);
// Like PoolStart, but the jobs go to the workers only once every job of this thread's started
// batch is done, and the caller goes on at once: draws that must follow each other run back to
// back on the workers. One batch waits at a time (a second PoolQueue ends the started batch
// first); PoolFinish of the started batch ends it alone, and the queued one becomes the started
// one; PoolFinish of the queued one, PoolEndStarted and any other batch end both. With no
// started batch, or an offered one, it is PoolStart. With `onceClaimed` the started batch's
// number, the jobs go out as soon as every job of that batch has been claimed, while the
// last of those still run: each job must itself wait for what it needs of them. Then a
// thread held up in one job of the started batch holds up only the jobs that wait for it.
unsigned PoolQueue(int count, PoolJob job, void* context, unsigned onceClaimed = 0);
// Runs the jobs of the batch nobody has claimed yet and waits for the others; on a thread
// other than the one that started it, only waits. Nothing to do for 0 or an ended batch.
void PoolFinish(unsigned batch);
// True once every job of a started batch is done (or it has ended), without waiting.
bool PoolDone(unsigned batch);
// Ends this thread's started batch, if any. Installed as DirectDraw's surface-access hook,
// so that a lock or copy on the drawing thread never races triangles the workers still draw.
void PoolEndStarted();

}  // namespace d3dsoft
