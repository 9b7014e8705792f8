// The worker pool of the software device: persistent threads that run the bands of one
// draw. Only the device's calling thread submits work; Run returns when every job is done
// (the calling thread runs jobs too). Workers sleep on an atomic when idle.
#pragma once

namespace d3dsoft {

using PoolJob = void (*)(void* context, int job);

// Workers in use (1 = run everything on the calling thread). 0 picks one per hardware thread.
void PoolSetThreads(int threads);
int PoolThreads();
// Runs job(context, i) for i in 0..count-1, spread over the pool.
void PoolRun(int count, PoolJob job, void* context);

}  // namespace d3dsoft
