// The per-frame work of the texture sources on the started module (1024 x 768, 32 bits, High
// textures: 512 x 512 slot textures): SourceFrame with stills only (nothing to upload), with
// a still whose crop moves every frame (one upload a frame), and with the generated clip
// (320 x 240, 25 frames a second) playing in LINE 1's and LINE 2's first slots at 60 frames
// a second (a decode and an upload for each new clip frame).
//   bench_sources [benchmark options]
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_module.h"
#include "engine/texture_sources.h"
#include "runtime/files.h"
#include "runtime/settings.h"

namespace {

bool ModuleUp() {
    static const bool up = [] {
        VisModule* mod = bench::ModuleForBench("bench_sources").mod;  // its settings stay until exit
        if (!mod) return false;
        PlatformSetHostOption("demo", "sources");
        if (mod->Init(mod) != 0) return false;
        mod->Render(mod);
        return true;
    }();
    return up;
}

// LINE 1's and LINE 2's playlists: the clip or a still first, then three stills.
void Playlists(bool clips) {
    const char* first[2] = {clips ? "clip.avi" : "t0.jpg", clips ? "clip.avi" : "t1.jpg"};
    for (int p = 0; p < 2; ++p) {
        SourceListFree(p);
        const std::string names[4] = {first[p], "t2.jpg", "t3.jpg", "t4.jpg"};
        for (int i = 0; i < 4; ++i) {
            char path[PATH_SIZE];
            PathJoin(path, g_datasPath, names[i].c_str());
            SourceListAddItem(p, i, path);
        }
        SourceListLoadAll(p);
        for (int s = g_sourceRanges[p].first; s < g_sourceRanges[p].end; ++s) SourceSlotInit(p, s);
    }
    SourceFrame();
}

void BM_SourceFrame(benchmark::State& state, int mode) {
    if (!ModuleUp()) {
        state.SkipWithError("the module did not start");
        return;
    }
    Playlists(mode == 2);
    g_frameDt = 1.0f / 60.0f;
    float crop = 0;
    for (auto _ : state) {
        if (mode == 1) {  // the crop centre moves: the still is uploaded again
            crop = crop > 0.9f ? -0.9f : crop + 0.01f;
            g_sourceSlots[0].cropCentre.base[0] = crop;
            g_sourceSlots[0].cropSize.base[0] = 0.5f;
        }
        SourceFrame();
    }
    g_frameDt = 0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_SourceFrame, stills, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SourceFrame, one_still_moving_crop, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SourceFrame, clip_in_each_line, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
