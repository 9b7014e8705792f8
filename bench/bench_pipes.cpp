// The controller network's pass: a full network of chained pipes, and a wide array pipe
// whose parameters are evaluated per element.
#include <benchmark/benchmark.h>

#include "engine/pipe_store.h"
#include "engine/wingui.h"
#include "pipes/pipes_frame.h"
#include "runtime/settings.h"

namespace {

struct Engine {
    Engine() {
        WinGui(MODE_INIT);
        PipeCasesInstall();
        g_frameDt = g_frameDtRaw = 1.0f / 60.0f;
    }
    ~Engine() { WinGui(MODE_SHUTDOWN); }
};

int Make(int type, int dims, int count) {
    g_newPipeDims = dims;
    g_newPipeCount = count;
    int index = -1;
    PipeNew(type, &index);
    PipeOrderInsert(g_pipeCount - 1, index);
    return index;
}

// 255 single pipes of the built types, each reading the one before it.
void BM_PipesFrameFullChain(benchmark::State& state) {
    Engine engine;
    const int types[] = {0, 1, 2, 3, 4, 5, 7, 16, 21, 24, 30};
    int prev = -1;
    for (int i = 0; i < PIPE_LIVE_MAX; i++) {
        int p = Make(types[i % 11], 3, 1);
        if (prev >= 0 && g_pipes[p].params[0]) g_pipes[p].params[0]->sourcePipe = prev;
        prev = p;
    }
    for (auto _ : state) {
        PipesFrame(MODE_RUN);
        benchmark::DoNotOptimize(g_pipes[prev].out[0]);
    }
}
BENCHMARK(BM_PipesFrameFullChain);

// A 256-element 3D filter fed by a 256-element oscillator.
void BM_PipesFrameArrays(benchmark::State& state) {
    Engine engine;
    int sinus = Make(0, 3, 256);
    int rc = Make(1, 3, 256);
    g_pipes[rc].params[0]->sourcePipe = sinus;
    for (auto _ : state) {
        PipesFrame(MODE_RUN);
        benchmark::DoNotOptimize(g_pipes[rc].values[0]);
    }
}
BENCHMARK(BM_PipesFrameArrays);

}  // namespace

BENCHMARK_MAIN();
