// Every built effect of the colour, curve, filter, grid-warp, blend, film, light and analyser families on the module as the
// player runs it: started in-process at 1024 x 768, 32 bits, High textures (render targets
// and plain textures of the pool at their High size), each effect type at its defaults and
// at a heavy setting, on the pool's textures: a device effect reads a render target and
// writes one (the warps, which may draw straight to the list's target, write the 1024 x 768
// back buffer); a CPU effect maps one plain texture into the other. Beside them, the bar:
// four full-target bilinear passes of the device at 1024 x 768.
// Counters: device_share, the part of the time the software device spent drawing; passes4,
// the time in units of the bar (1.0 = four full-target bilinear passes): after its own loop,
// each row's frames and the bar's are timed in alternating blocks and their medians compared,
// so that both meet the same host.
//   bench_effects [--device_threads=N] [--iterations=N] [benchmark options]
// --device_threads=1 draws on the calling thread only: the ratios are then ones of work done,
// which hold on a machine that other jobs load, where the pool's share of the cores does not.
// --iterations=N runs every row exactly N frames, so that runs compare frame by frame (the
// animated effects move on every frame), as under an instruction counter; passes4 is then the
// row's mean frame over the bar row's, and no alternating blocks run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/alternating.h"
#include "bench/bench_module.h"
#include "device/d3d_device.h"
#include "device/display.h"
#include "device/quad_draw.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "effects2d/blends.h"
#include "effects2d/color_matrix.h"
#include "effects2d/complex_warp.h"
#include "effects2d/curves.h"
#include "effects2d/filters.h"
#include "effects2d/film_looks.h"
#include "effects2d/fx_device.h"
#include "effects2d/grid_warps.h"
#include "effects2d/light_spots.h"
#include "effects2d/ripple_tank.h"
#include "effects2d/sound_view.h"
#include "effects2d/text_effects.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/render_targets.h"
#include "platform/backend/backend.h"
#include "platform/d3d/d3d7.h"
#include "platform/win32/registry.h"
#include "platform/win32/win32.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

namespace {

// The module, started once in the player folder with the "sources" show.
bool ModuleUp() {
    static const bool up = [] {
        VisModule* mod = bench::ModuleForBench("bench_effects").mod;  // its settings stay until exit
        if (!mod) return false;
        PlatformSetHostOption("demo", "sources");
        if (mod->Init(mod) != 0) return false;
        mod->Render(mod);  // one frame: the pool's pictures are made
        return g_pairA[0] >= 0 && g_pairA[1] >= 0 && g_pairB[0] >= 0 && g_pairB[1] >= 0 && g_fxScratch[0] >= 0;
    }();
    return up;
}

// A picture with detail everywhere in a texture of the pool.
void Paint(int id) {
    if (!SurfaceLock(id)) return;
    const TextureSlot& t = g_tex[id];
    for (uint32_t y = 0; y < t.height; y++) {
        auto* row = reinterpret_cast<uint32_t*>(g_lockBits + static_cast<size_t>(y) * g_lockPitch);
        for (uint32_t x = 0; x < t.width; x++)
            row[x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x * 3 ^ y * 5) & 0xFF);
    }
    SurfaceUnlock(id);
}

struct Setting {
    int param;
    float v[3];
};
struct EffectCase {
    const char* name;
    int type;
    bool cpu, direct;
    std::vector<Setting> heavy;
};

const EffectCase CASES[] = {
    {"LinearColor", EFFECT_TYPE_LINEARCOLOR, true, false,
     {{LINCOL_SATURATION, {0.7f}}, {LINCOL_HUE, {0.3f}}, {LINCOL_SPACE, {1}}, {LINCOL_CONTRAST, {0.3f, 0.3f, 0.3f}}}},
    {"INVERT", EFFECT_TYPE_INVERT, true, false, {{INVERT_STRENGTH, {1, 1, 1}}, {INVERT_POSITION, {0.8f, 0, 0}}}},
    {"POSTERIZE", EFFECT_TYPE_POSTERIZE, true, false, {{POSTER_STRENGTH, {1, 1, 1}}, {POSTER_STEP, {0.5f, 0, 0}}}},
    {"ADJUST_CURVES", EFFECT_TYPE_ADJUST_CURVES, true, false, {{CURVES_STRENGTH, {1, 0.5f, 0.7f}}}},
    {"PALETTA", EFFECT_TYPE_PALETTA, true, false,
     {{PAL_STRENGTH, {1, 1, 1}}, {PAL_MODE, {PAL_MODE_TRI}}, {PAL_CHOICE, {0.35f, 0, 0}}, {PAL_INVERSE, {0.1f, 0.3f}}}},
    {"~_BLUR", EFFECT_TYPE_BLUR, false, false, {{BLUR_STRENGTH, {1}}, {BLUR_EXTRA, {0.125f}}, {BLUR_STAGES, {4}}}},
    {"~CONTOUR", EFFECT_TYPE_CONTOUR, false, false, {{CONTOUR_STRENGTH, {1}}, {CONTOUR_WIDTH, {0.5f}}}},
    {"~GLOWING_EDGES", EFFECT_TYPE_GLOWING_EDGES, false, false, {{GLOW_STRENGTH, {1}}}},
    {"~FIND_EDGES", EFFECT_TYPE_FIND_EDGES, false, false, {{FIND_STRENGTH, {1}}, {FIND_GAIN, {1}}}},
    {"_SWIRL", EFFECT_TYPE_SWIRL, false, true,
     {{SWIRL_STRENGTH, {1}}, {SWIRL_RESOLUTION, {1}}, {SWIRL_SIN_AMP, {0.5f, 0.5f}}, {SWIRL_MODE, {1}}}},
    {"SAV", EFFECT_TYPE_WAVE_BAND, false, true,
     {{WAVE_AMPLITUDE, {1, 1}}, {WAVE_OMEGA, {0.5f, 0.5f}}, {WAVE_MODE, {3}}, {WAVE_RESOLUTION, {1}}}},
    {"RIPPLE", EFFECT_TYPE_RIPPLE, false, true, {}},
    // The tank: two steps of the whole grid and a sampling of its input; heavy: drops and the
    // brightness-weighted input over most of the picture.
    {"~_HULLAMKAD", EFFECT_TYPE_RIPPLE_TANK, true, false,
     {{TANK_DROP_COUNT, {1}}, {TANK_MODE_COLOUR, {1}}, {TANK_THRESHOLD, {0.1f}}, {TANK_PUSH_FORCE, {0.5f}}}},
    // Heavy: 128 strips with per-vertex rhw, displaced, turned and zoomed.
    {"~DOMBVIL", EFFECT_TYPE_HILLS_VIEW, false, true,
     {{HILLS_VMOD, {1}}, {HILLS_STRENGTH, {0.7f}}, {HILLS_AMPLITUDE, {0.5f}}, {HILLS_ROTATION, {0.1f}},
      {HILLS_ZOOM, {0.2f}}, {HILLS_RHW, {0.2f, 0.1f, 0.5f}}}},
    // Heavy: the finest grid, six centres with their added columns, both waves.
    {"COMPLEX", EFFECT_TYPE_COMPLEX, false, true,
     {{COMPLEX_STRENGTH, {0.8f}}, {COMPLEX_RESOLUTION, {4}}, {COMPLEX_COUNT, {5}}, {COMPLEX_CENTRE, {0.3f, 0.1f}},
      {COMPLEX_SIN1_AMP, {0.2f, 0.1f}}, {COMPLEX_SIN2_AMP, {0.1f, 0.2f}}}},
    // Heavy: three large spots over each other.
    {"~FENYEK_GPU", EFFECT_TYPE_LIGHTS, false, true,
     {{LIGHTS_STRENGTH, {1}}, {LIGHTS_SIZE, {1, 1, 1}}, {LIGHTS_RADIUS, {0.2f, 0.3f, 0.4f}}}},
    // Heavy: the history, the onset bars, the equaliser and the circle.
    {"_ZENETESZT", EFFECT_TYPE_SOUND_VIEW, true, false,
     {{SOUNDVIEW_PATTERN, {1}}, {SOUNDVIEW_EQ, {1}}, {SOUNDVIEW_CIRCLE, {1}}, {SOUNDVIEW_PIXELS, {2}}}},
    {"_FILMES", EFFECT_TYPE_FILM, false, true, {{FILM_WIDTH, {1}}, {FILM_SPEED, {0.5f}}}},
    {"KARCOK", EFFECT_TYPE_SCRATCHES, true, false, {{SCRATCH_COUNT, {1}}, {SCRATCH_LENGTH, {1}}}},
    {"FUTAS", EFFECT_TYPE_SCROLL, false, true, {{SCROLL_SPEED, {0.3f}}}},
    {"SZELLEMKEP", EFFECT_TYPE_GHOST, false, false, {{GHOST_BLUR, {0.9f}}, {GHOST_SHIFT, {0.05f, 0.05f}}}},
    {"STROBOSZKOP", EFFECT_TYPE_STROBE, false, true, {{STROBE_STRENGTH, {0.7f}}, {STROBE_SPEED, {0.4f}}}},
    {"UVEGES_DARA", EFFECT_TYPE_GLASS_GRAIN, false, true,
     {{GLASS_STRENGTH, {1}}, {GLASS_RESOLUTION, {1}}, {GLASS_GRAIN_AMP, {1, 1}}, {GLASS_SEED, {0.3f}}}},
    // The blends at their heaviest draw full-target copies with wrap-around.
    {"BLENDES_FADE", EFFECT_TYPE_BLEND_FADE, false, true, {{FADE_FADE, {0.5f}}, {FADE_POS, {0, 0, 0.5f}}, {6, {1}}}},
    {"MULTITTBLEND", EFFECT_TYPE_MULTI_BLEND, false, true, {{2, {3}}, {7, {0.5f}}, {MULTI_POS, {0, 0, 0.5f}}, {9, {2}}}},
    {"MTTB_HALADO", EFFECT_TYPE_STAGE_BLEND, false, true, {{7, {1}}, {13, {0, 0, 0.5f}}, {15, {1}}}},
    {"RENDERER", EFFECT_TYPE_RENDERER, false, true,
     {{RND_TO_BB, {0}}, {RND_ZOOM, {1, 1}}, {RND_ROT, {0.25f}}, {RND_WRAP, {1}}}},
    {"~RENDER_OPS", EFFECT_TYPE_RENDER_OPS, false, true, {{ROPS_LIFE, {1}}, {ROPS_ALPHA_ENABLE, {1}}}},
    // 200 characters in five lines; heavy: keyed, justified, turned and wrapped.
    {"~SZOVEGRENDER", EFFECT_TYPE_TEXT, false, true,
     {{TEXT_TRANSPARENT, {1}}, {TEXT_ALIGN, {3}}, {TEXT_ROT, {0.1f}}, {TEXT_BOX, {0}}, {TEXT_FILTER, {1}}}},
};

double g_barSeconds = 0;  // one run of the bar, measured first
bool g_fixedIterations = false;  // --iterations=N: no alternating blocks

// Four full-target bilinear passes at 1024 x 768: a pool render target stretched over the
// back buffer by the quad copy (linear filtering, the default state, also after an effect
// that edited the frame's states).
void BarFrame() {
    g_stateNext = g_stateDefault;
    for (int i = 0; i < 4; i++) TexDrawQuad(g_pairA[0], SURF_BACK, 0xFFFFFFFF, 0);
}

void BM_Bar_FourBilinearPasses(benchmark::State& state) {
    if (!ModuleUp()) return state.SkipWithError("the module did not start");
    Paint(g_pairA[0]);
    const uint64_t busy0 = D3DBusyNanoseconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) BarFrame();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g_barSeconds = wall / state.iterations();
    state.counters["device_share"] = (D3DBusyNanoseconds() - busy0) / 1e9 / wall;
    state.counters["passes4"] = 1.0;
}

void BM_Effect(benchmark::State& state, const EffectCase& c, bool heavy) {
    if (!ModuleUp()) return state.SkipWithError("the module did not start");
    const int src = c.cpu ? g_pairB[0] : g_pairA[0];
    const int dst = c.cpu ? g_pairB[1] : c.direct ? SURF_BACK : g_pairA[1];
    Paint(src);
    int index = -1;
    if (!EffectNew(c.type, &index)) return state.SkipWithError("no instance");
    EffectReset(index);
    EffectInstance& e = g_effects[index];
    if (c.type == EFFECT_TYPE_TEXT) {
        char* t = static_cast<char*>(e.params[0]->data);
        for (int i = 0; i < 200; i++) t[i] = i % 40 == 39 ? 13 : static_cast<char>('A' + i % 26);
        t[200] = 0;
    }
    if (heavy)
        for (const Setting& s : c.heavy)
            for (int k = 0; k < 3; k++) e.params[s.param]->base[k] = s.v[k];
    g_nextInstance = nullptr;
    g_frameDt = 1.0f / 60;
    auto frame = [&] {
        e.inputs[0] = src;
        e.output = dst;
        g_stateNext = g_stateDefault;
        EffectRefreshParams(index);
        return g_effectTypes[c.type].renderFn(MODE_RUN, &e) != 0;
    };
    const uint64_t busy0 = D3DBusyNanoseconds();
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    for (auto _ : state) {
        if (!frame()) {
            state.SkipWithError("the effect failed");
            ok = false;
            break;
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["device_share"] = (D3DBusyNanoseconds() - busy0) / 1e9 / wall;
    if (ok && !g_fixedIterations) {
        const bench::AlternatingMedians m = bench::TimeAlternating([&] { frame(); }, [] { BarFrame(); });
        if (m.reference > 0) state.counters["passes4"] = m.row / m.reference;
    } else if (g_barSeconds > 0) {
        state.counters["passes4"] = wall / state.iterations() / g_barSeconds;
    }
    g_frameDt = 0;
    EffectDelete(index);
}

}  // namespace

int main(int argc, char** argv) {
    int kept = 1, iterations = 0;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg.rfind("--device_threads=", 0) == 0) {
            D3DSetRasterOptions({std::atoi(arg.c_str() + 17), true});
        } else if (arg.rfind("--iterations=", 0) == 0) {
            iterations = std::max(0, std::atoi(arg.c_str() + 13));
            g_fixedIterations = iterations > 0;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    auto fixed = [&](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond);
        if (iterations > 0) b->Iterations(iterations);
    };
    fixed(benchmark::RegisterBenchmark("BM_Bar_FourBilinearPasses", BM_Bar_FourBilinearPasses));
    for (const EffectCase& c : CASES) {
        fixed(benchmark::RegisterBenchmark((std::string(c.name) + "/default").c_str(), BM_Effect, c, false));
        fixed(benchmark::RegisterBenchmark((std::string(c.name) + "/heavy").c_str(), BM_Effect, c, true));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
