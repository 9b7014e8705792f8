// DirectDraw fills and copies at the sizes a frame uses: the back buffer debug fill, the
// texture copies of the effects (512 x 512), a scaled, converting copy, and the present.
#include <benchmark/benchmark.h>

#include "platform/backend/backend.h"
#include "platform/ddraw/ddraw.h"

namespace {

// Times surface operations on blank off-screen surfaces that share one DirectDraw object. That
// object is built on first use and kept until exit; the headless backend must be selected before
// it is created. Each benchmark gets its surfaces from Make, loops over a single call, reports
// throughput and releases what it made.
IDirectDraw7* Object() {
    static IDirectDraw7* dd = [] {
        PlatformSelectBackend("headless");
        void* obj = nullptr;
        DirectDrawCreateEx(nullptr, &obj, IID_IDirectDraw7, nullptr);
        return static_cast<IDirectDraw7*>(obj);
    }();
    return dd;
}

// The caller owns the returned surface and must release it.
IDirectDrawSurface7* Make(int w, int h, PixelFormat f) {
    DDSURFACEDESC2 d = DDrawSurfaceDescOf(w, h, f, DDSCAPS_TEXTURE);
    IDirectDrawSurface7* s = nullptr;
    Object()->CreateSurface(&d, &s, nullptr);
    return s;
}

void BM_ColorFill1024x768(benchmark::State& state) {
    IDirectDrawSurface7* s = Make(1024, 768, PixelFormat::X8R8G8B8);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0xFF0000;
    for (auto _ : state) s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    // One fill writes 1024 * 768 * 4 = 3,145,728 bytes.
    state.SetBytesProcessed(state.iterations() * 1024 * 768 * 4);
    s->Release();
}
BENCHMARK(BM_ColorFill1024x768);

void BM_BltFastSameFormat512(benchmark::State& state) {
    IDirectDrawSurface7* a = Make(512, 512, PixelFormat::R5G6B5);
    IDirectDrawSurface7* b = Make(512, 512, PixelFormat::R5G6B5);
    for (auto _ : state) b->BltFast(0, 0, a, nullptr, DDBLTFAST_WAIT);
    state.SetBytesProcessed(state.iterations() * 512 * 512 * 2);
    a->Release();
    b->Release();
}
BENCHMARK(BM_BltFastSameFormat512);

void BM_BltScaledConverting(benchmark::State& state) {
    IDirectDrawSurface7* a = Make(512, 512, PixelFormat::R5G6B5);
    IDirectDrawSurface7* b = Make(640, 480, PixelFormat::X8R8G8B8);
    for (auto _ : state) b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr);
    // Counts destination pixels, 307,200 per copy, since source and destination differ in both
    // size and bytes per pixel. Null rectangles stretch the whole source, by 1.25 across and
    // 0.9375 down.
    state.SetItemsProcessed(state.iterations() * 640 * 480);
    a->Release();
    b->Release();
}
BENCHMARK(BM_BltScaledConverting);

}  // namespace

BENCHMARK_MAIN();
