// Batches drawn by the workers while the caller goes on: the pool's started batches end
// before anything else runs on the pool, and a scene whose pending triangles overflow mid-way
// (then change state, clear, and draw again) gives the pixels of one thread.
#include <atomic>
#include <functional>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/d3d/pool.h"
#include "platform/ddraw/ddraw.h"
#include "tests/d3d/soft_device_fixture.h"

namespace {

using d3dsoft::PoolFinish;
using d3dsoft::PoolRun;
using d3dsoft::PoolSetThreads;
using d3dsoft::PoolStart;

struct Counts {
    std::vector<std::atomic<int>> runs;
    std::vector<int> written;
    explicit Counts(int n) : runs(n), written(n, 0) {}
};
void CountJob(void* context, int job) {
    Counts& c = *static_cast<Counts*>(context);
    c.runs[job].fetch_add(1);
    c.written[job] = job + 1;
}
void ExpectAllRanOnce(const Counts& c, const char* where) {
    for (size_t j = 0; j < c.runs.size(); ++j) {
        ASSERT_EQ(c.runs[j].load(), 1) << where << ", job " << j;
        ASSERT_EQ(c.written[j], int(j) + 1) << where << ", job " << j;
    }
}

struct StartedBatchTest : testing::Test {
    void TearDown() override { PoolSetThreads(0); }
};

TEST_F(StartedBatchTest, EveryJobRunsOnceAndIsDoneWhenTheBatchEnds) {
    for (int threads : {1, 2, 6, 15}) {
        PoolSetThreads(threads);
        for (int count : {0, 1, 2, 7, 60}) {
            // Ended by PoolFinish, by a PoolRun, by the next PoolStart, and by a thread-count change.
            Counts a(count), b(count), c(count);
            const unsigned first = PoolStart(count, &CountJob, &a);
            if (threads == 1 || count < 2) {
                EXPECT_EQ(first, 0u);
            }
            PoolFinish(first);
            ExpectAllRanOnce(a, "finished");

            Counts d(count), e(5);
            PoolStart(count, &CountJob, &b);
            PoolRun(5, &CountJob, &e);
            ExpectAllRanOnce(b, "ended by PoolRun");
            ExpectAllRanOnce(e, "the PoolRun");

            const unsigned third = PoolStart(count, &CountJob, &c);
            const unsigned fourth = PoolStart(count, &CountJob, &d);
            ExpectAllRanOnce(c, "ended by PoolStart");
            PoolFinish(third);  // already ended: nothing to do
            PoolFinish(fourth);
            ExpectAllRanOnce(d, "the second start");

            Counts f(count);
            PoolStart(count, &CountJob, &f);
            PoolSetThreads(threads == 1 ? 2 : 1);
            ExpectAllRanOnce(f, "ended by a thread-count change");
            PoolSetThreads(threads);
        }
    }
}

TEST_F(StartedBatchTest, AnotherThreadWaitsForTheEnd) {
    PoolSetThreads(4);
    Counts c(40);
    const unsigned batch = PoolStart(40, &CountJob, &c);
    ASSERT_NE(batch, 0u);
    std::atomic<bool> waited{false};
    std::thread other([&] {
        PoolFinish(batch);
        waited = true;
    });
    PoolFinish(batch);
    other.join();
    EXPECT_TRUE(waited);
    ExpectAllRanOnce(c, "after both waits");
}

// Jobs slow enough that a started batch is still running when the caller goes on.
void SlowCountJob(void* context, int job) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CountJob(context, job);
}

// A lock or a copy of a surface on the drawing thread waits for what the workers still draw
// (the surfaces a started batch draws into or reads are among them).
TEST_F(StartedBatchTest, SurfaceLocksAndCopiesEndTheStartedBatch) {
    PlatformSelectBackend("headless");
    void* obj = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, &obj, IID_IDirectDraw7, nullptr), DD_OK);
    auto* dd = static_cast<IDirectDraw7*>(obj);
    auto make = [&] {
        DDSURFACEDESC2 d = DDrawSurfaceDescOf(16, 16, PixelFormat::X8R8G8B8, DDSCAPS_TEXTURE);
        IDirectDrawSurface7* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    };
    IDirectDrawSurface7* a = make();
    IDirectDrawSurface7* b = make();
    ASSERT_TRUE(a && b);
    PoolSetThreads(4);
    const std::vector<std::pair<const char*, std::function<void()>>> accesses = {
        {"Lock", [&] {
             DDSURFACEDESC2 d{};
             d.dwSize = sizeof d;
             ASSERT_EQ(a->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
             a->Unlock(nullptr);
         }},
        {"Blt", [&] { ASSERT_EQ(a->Blt(nullptr, b, nullptr, DDBLT_WAIT, nullptr), DD_OK); }},
        {"BltFast", [&] { ASSERT_EQ(a->BltFast(0, 0, b, nullptr, 0), DD_OK); }},
    };
    for (const auto& [name, access] : accesses) {
        Counts c(12);
        ASSERT_NE(PoolStart(12, &SlowCountJob, &c), 0u);
        access();
        ExpectAllRanOnce(c, name);
    }
    a->Release();
    b->Release();
    dd->Release();
}

// A draw of more triangles than a batch holds, into an empty batch, is drawn in part as it is
// added: that drawing counts in the device's busy time.
TEST(BatchFlight, ABigDrawOnAnEmptyBatchCountsAsBusy) {
    struct V {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
    };
    std::vector<V> verts;
    for (int i = 0; i < 3 * 20000; ++i) verts.push_back({float(i % 61), float(i % 47), 0.5f, 1, 0xFF808080u, 0});
    TestSurface t(64, 48, PixelFormat::X8R8G8B8);
    DevicePtr dev = MakeDevice(&t.mem);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->BeginScene();
    const uint64_t before = D3DBusyNanoseconds();
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX_NOTEX, verts.data(), DWORD(verts.size()), 0), D3D_OK);
    EXPECT_GT(D3DBusyNanoseconds(), before);
    dev->EndScene();
}

struct BlendedVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
};
// count small triangles of semi-transparent random colours, each within `spread` of a point
// in [x0, x1) x [y0, y1), at random depths or all at 0.5.
std::vector<BlendedVertex> SemiTransparentTriangles(std::mt19937& rng, int count, float x0, float x1, float y0, float y1,
                                                float spread, bool randomDepth) {
    auto uniform = [&](float a, float b) { return a + (b - a) * float(rng() % 10001) / 10000.0f; };
    std::vector<BlendedVertex> verts;
    for (int i = 0; i < count; ++i) {
        const float x = uniform(x0, x1), y = uniform(y0, y1);
        for (int k = 0; k < 3; ++k) {
            const float vx = x + uniform(-spread, spread), vy = y + uniform(-spread, spread);
            const float z = randomDepth ? uniform(0, 1) : 0.5f;
            verts.push_back({vx, vy, z, 1, 0x80000000u | uint32_t(rng() & 0xFFFFFF), 0});
        }
    }
    return verts;
}

// Semi-transparent triangles (their order shows), more than a batch holds, in one scene with a
// state change, a clear of part of the target and a second run of draws in the middle: with
// the pool drawing full batches while the next fill, the pixels of one thread.
TEST(BatchFlight, OverflowingScenesMatchOneThread) {
    const int W = 192, H = 144;
    std::mt19937 rng(21);
    const std::vector<BlendedVertex> verts = SemiTransparentTriangles(rng, 30000, -4, W + 4, -4, H + 4, 5, true);
    const DWORD half = DWORD(verts.size() / 2) / 3 * 3;
    std::vector<uint8_t> one, depthOne;
    for (int threads : {1, 4, 15}) {
        TestSurface t(W, H, PixelFormat::X8R8G8B8), depth(W, H, PixelFormat::Z16);
        DevicePtr dev = MakeBlendingDepthDevice(t, depth, threads);
        dev->BeginScene();
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX_NOTEX, verts.data(), half, 0), D3D_OK);
        dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
        D3DRECT r{W / 4, H / 4, W / 2, H / 2};
        dev->Clear(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060u, 1.0f, 0);
        for (DWORD at = half; at < DWORD(verts.size()); at += 3000)
            ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX_NOTEX, verts.data() + at,
                                         std::min<DWORD>(3000, DWORD(verts.size()) - at), 0),
                      D3D_OK);
        dev->EndScene();
        if (threads == 1) {
            one = t.pixels, depthOne = depth.pixels;
            EXPECT_NE(std::count(t.pixels.begin(), t.pixels.end(), uint8_t(0)), int64_t(t.pixels.size()));
            continue;
        }
        EXPECT_TRUE(t.pixels == one) << threads << " threads";
        EXPECT_TRUE(depth.pixels == depthOne) << threads << " threads";
    }
    D3DSetRasterOptions({});
}

// Many flights of semi-transparent triangles piled on the same rows: a flight's bands may start
// while the bands of the flight ahead still run, and must still draw after those of its rows.
TEST(BatchFlight, FlightsOnTheSameRowsKeepTheirOrder) {
    const int W = 320, H = 96;
    std::mt19937 rng(5);
    const std::vector<BlendedVertex> verts = SemiTransparentTriangles(rng, 120000, 0, W, 0, H, 8, false);
    std::vector<uint8_t> one;
    for (int threads : {1, 4, 15}) {
        TestSurface t(W, H, PixelFormat::X8R8G8B8), depth(W, H, PixelFormat::Z16);
        DevicePtr dev = MakeBlendingDepthDevice(t, depth, threads);
        dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 0);
        dev->BeginScene();
        for (DWORD at = 0; at < DWORD(verts.size()); at += 3000)
            ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX_NOTEX, verts.data() + at,
                                         std::min<DWORD>(3000, DWORD(verts.size()) - at), 0),
                      D3D_OK);
        dev->EndScene();
        if (threads == 1) {
            one = t.pixels;
            continue;
        }
        int differ = 0;
        for (size_t k = 0; k < one.size(); ++k) differ += t.pixels[k] != one[k];
        EXPECT_EQ(differ, 0) << threads << " threads";
    }
    D3DSetRasterOptions({});
}

}  // namespace
