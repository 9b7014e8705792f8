// The sound analyser's cost per frame: 576 samples through the band splitters.
#include <benchmark/benchmark.h>

#include <cmath>

#include "pipes/sound.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

namespace {

// Times SoundFrame on two inputs, a music-like wave and pure silence. Each benchmark resets,
// creates and initialises the analyser, points both g_waveform channels at static buffers and
// fixes the raw frame time at 1/60 s before its loop. The wave is built once, ahead of the loop,
// so its sines stay out of the timing.
unsigned char g_wave[2][SOUND_SAMPLES];

// A step of 735 samples is 44100 / 60, so successive frame numbers would continue the wave without
// a gap. The two amplitudes add up to at most 90, which fits a signed char; a sample of -1 is
// stored as 255.
void FillMusic(int frame) {
    for (int i = 0; i < SOUND_SAMPLES; ++i) {
        double t = (frame * 735 + i) / 44100.0;
        double v = 60 * std::sin(2 * M_PI * 110 * t) + 30 * std::sin(2 * M_PI * 2500 * t) * std::exp(-std::fmod(t, 0.5) * 20);
        g_wave[0][i] = g_wave[1][i] = static_cast<unsigned char>(static_cast<signed char>(std::lround(v)));
    }
}

void BM_SoundFrame(benchmark::State& state) {
    SoundReset();
    SoundCreate();
    SoundInit();
    g_waveform[0] = g_wave[0];
    g_waveform[1] = g_wave[1];
    g_frameDtRaw = 1.0f / 60.0f;
    FillMusic(0);
    for (auto _ : state) {
        SoundFrame();
        benchmark::DoNotOptimize(g_sound.beatCounter);
    }
    state.SetItemsProcessed(state.iterations() * SOUND_SAMPLES);
}
BENCHMARK(BM_SoundFrame);

void BM_SoundFrameSilence(benchmark::State& state) {
    SoundReset();
    SoundCreate();
    SoundInit();
    static unsigned char zero[2][SOUND_SAMPLES] = {};
    g_waveform[0] = zero[0];
    g_waveform[1] = zero[1];
    g_frameDtRaw = 1.0f / 60.0f;
    for (auto _ : state) {
        SoundFrame();
        benchmark::DoNotOptimize(g_sound.beatCounter);
    }
    state.SetItemsProcessed(state.iterations() * SOUND_SAMPLES);
}
BENCHMARK(BM_SoundFrameSilence);

}  // namespace

BENCHMARK_MAIN();
