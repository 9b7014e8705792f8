// The worker pool of the software device: persistent threads that run the bands of one
// draw. The device's calling thread submits work; PoolRun returns when every job is done,
// and the calling thread always runs jobs too. Idle workers sleep; they spin only briefly
// right after a batch. A PoolRun from inside a job, or from a second thread while a batch
// runs, runs its jobs on its own thread.
#pragma once

namespace d3dsoft {

using PoolJob = void (*)(void* context, int job);

// Workers in use (1 = run everything on the calling thread). 0 picks one per hardware thread.
// Waits for a running batch to finish; never call it from a job.
void PoolSetThreads(int threads);
int PoolThreads();
// Runs job(context, i) for i in 0..count-1, spread over the pool.
void PoolRun(int count, PoolJob job, void* context);

}  // namespace d3dsoft
