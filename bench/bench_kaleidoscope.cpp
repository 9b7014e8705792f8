// One kaleidoscope pass (pattern, view, cross-fade) at the two render-target sizes of the
// pool, 256 x 256 and 512 x 512, on our software device, for each tiling.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "device/d3d_device.h"
#include "device/display.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "effects2d/kaleidoscope.h"
#include "platform/backend/backend.h"
#include "platform/win32/win32.h"
#include "runtime/app.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

namespace {

LRESULT BenchWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

// The display and device, brought up once for the whole program.
bool DeviceUp() {
    // The static result is computed on the first call and kept, failure included, so after a
    // failed start every later benchmark is skipped too.
    static const bool up = [] {
        PlatformSelectBackend("headless");
        WNDCLASS wc = {};
        wc.lpfnWndProc = BenchWndProc;
        wc.lpszClassName = "KaleidoBench";
        RegisterClass(&wc);
        g_outputWindow =
            CreateWindowEx(0, "KaleidoBench", "bench", 0, 0, 0, 646, 505, nullptr, nullptr, nullptr, nullptr);
        g_fullscreen = 0;
        Resolution = 0;
        DisplaySetResolution();
        g_displayBpp = 32;
        // The steps run left to right and stop at the first that fails, so Direct3D is not started
        // without a window and a display.
        bool ok = g_outputWindow && DDrawQueryDevice() && DisplayInit(MODE_INIT) && Direct3DInit(MODE_INIT) &&
                  StateBlockDefaults();
        g_stateNext = g_stateDefault;
        g_texalign = 0.5f;
        TexResetCount();
        return ok;
    }();
    return up;
}

// Returns the new texture's index, or -1 on failure. The index is read straight after creation
// because the next TexCreate replaces it.
int Target(int n) {
    if (!TexCreate(n, n, TEXFMT_A8R8G8B8, TEXF_RENDERTARGET, FALSE)) return -1;
    return g_texLastCreated;
}

void BM_Kaleidoscope(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), mode = static_cast<int>(state.range(1));
    if (!DeviceUp()) {
        state.SkipWithError("no device");
        return;
    }
    int src = Target(n), s0 = Target(n), s1 = Target(n), dst = Target(n);
    // The lock is tried only when all four targets exist.
    if (src < 0 || s0 < 0 || s1 < 0 || dst < 0 || !TexLock(src)) {
        state.SkipWithError("no render targets");
        return;
    }
    for (int y = 0; y < n; y++) {
        // Rows are stepped by the locked texture's own pitch, which need not equal n * 4.
        auto* row = reinterpret_cast<uint32_t*>(g_texLockBits + y * g_texLockPitch);
        // Opaque pixels with x in red, y in green and their XOR in blue: x = 3, y = 5 gives
        // 0xFF030506. At size 512 the pattern repeats after 256.
        for (int x = 0; x < n; x++) row[x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF);
    }
    TexUnlock(src);
    float phi = 1.0f;
    for (auto _ : state) {
        if (!FxKaleidoscopeDraw(src, dst, s0, 0.3f, s1, 0.4f, phi, 0.2f, 3.1415f, 0.75f, 0.5f, mode)) {
            state.SkipWithError("draw failed");
            break;
        }
        // The angle moves a little each pass, so successive draws do not get identical input.
        phi += 0.01f;
    }
    // Pattern and view each cover the target once, the cross-fade twice.
    state.SetBytesProcessed(state.iterations() * int64_t(n) * n * 4 * 4);
    // A failed draw breaks out of the loop and still reaches this, so the targets are released
    // either way.
    for (int id : {dst, s1, s0, src}) TexFree(id);
}

BENCHMARK(BM_Kaleidoscope)->ArgsProduct({{256, 512}, {0, 1, 2, 3}})->ArgNames({"size", "mode"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
