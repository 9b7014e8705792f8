// Parameter evaluation: it runs for every parameter of every rendered effect and for every
// pipe parameter of every element, each frame.
#include <benchmark/benchmark.h>

#include "engine/effect_store.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "engine/wingui.h"

namespace {

// Ties the engine's start and shutdown to a benchmark's scope, so each call of a benchmark
// function starts it anew.
struct Engine {
    Engine() { WinGui(MODE_INIT); }
    ~Engine() { WinGui(MODE_SHUTDOWN); }
};

void BM_ParamUpdateUnlinked(benchmark::State& state) {
    Engine engine;
    ParamRecord p{};
    // Zero-initialisation would leave 0 here, which could name a pipe; -1 means no link.
    p.sourcePipe = -1;
    p.dims = 3;
    for (auto _ : state) {
        ParamUpdate(&p);
        benchmark::DoNotOptimize(p.current[0]);
    }
}
BENCHMARK(BM_ParamUpdateUnlinked);

void BM_ParamUpdateArrayElements(benchmark::State& state) {
    Engine engine;
    // PipeNew takes its element count and dimensions from these globals, so they are set before
    // the call.
    g_newPipeCount = 64;
    g_newPipeDims = 3;
    int pipe = -1;
    PipeNew(0, &pipe);
    ParamRecord p{};
    p.sourcePipe = pipe;
    p.range = 3;
    p.flags = PARAM_CLAMP;
    p.dims = 3;
    p.scale = 1;
    for (auto _ : state) {
        for (int e = 0; e < 64; e++) {
            // ParamUpdate gets the element through this global; 0 to 63 covers the 64 elements of
            // the pipe.
            g_paramElement = e;
            ParamUpdate(&p);
        }
        benchmark::DoNotOptimize(p.current[0]);
    }
    // Put back to 0 so the last element, 63, does not carry over into later evaluations.
    g_paramElement = 0;
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_ParamUpdateArrayElements);

}  // namespace

BENCHMARK_MAIN();
