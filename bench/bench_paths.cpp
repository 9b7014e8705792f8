// Windows paths made native: every file open and folder scan goes through this.
#include <benchmark/benchmark.h>

#include "platform/win32/paths.h"

static void BM_PathToNativeExisting(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PathToNative("/tmp"));
}
BENCHMARK(BM_PathToNativeExisting);

static void BM_PathToNativeCaseFolded(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PathToNative("\\TMP\\..\\Tmp\\no-such-file.txt"));
}
BENCHMARK(BM_PathToNativeCaseFolded);

BENCHMARK_MAIN();
