// A large clear inside a scene runs on the pool's workers while the caller goes on. Whatever
// reads or writes the cleared pixels next must see them cleared: draws of every kind (on the
// calling thread, over the pool, handed to the workers, points and lines, quad lists, the
// GUI's quad groups, the target read as a texture), a second clear, locks, copies, device
// contexts, target queries and switches, the end of the scene, and the device or its
// surfaces going away. The surfaces are large, so that the workers are still clearing when
// the access comes; the garbage they held before (depth 0: nothing would pass the test)
// shows in the pixels whenever an access runs ahead of the clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/d3d/d3d7.h"
#include "platform/d3d/pixel.h"
#include "platform/d3d/quad_groups.h"
#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi.h"
#include "tests/d3d/soft_device_fixture.h"

namespace {

using d3dsoft::LoadRawAny;

// ExpectAll turns a pixel index back into a position with W, so it fits only surfaces of this
// width. The draws below place their corners within these bounds.
constexpr int W = 1024, H = 768;
// None of the draws below uses this as its own colour, so a pixel that still holds it after a draw
// counts as cleared and not drawn.
constexpr DWORD CLEAR_COLOUR = 0xFF3366CC;
// The draws below have depths from 0.1 to 0.6. Under D3DCMP_LESS they pass against 0.75 and fail
// against the 0 that Open leaves, so a draw that runs ahead of the clear loses its pixels.
constexpr float CLEAR_Z = 0.75f;

// A target and its depth buffer as DirectDraw surfaces, with a device drawing into them.
struct ClearScene {
    // Each pointer holds one reference, which the destructor gives back if the pointer is not
    // null. A test that releases a surface itself must also set its pointer to null, or the
    // reference would be given back twice.
    IDirectDraw7* dd = nullptr;
    IDirectDrawSurface7* target = nullptr;
    IDirectDrawSurface7* depth = nullptr;
    IDirectDrawSurface7* copy = nullptr;   // of the target's size and format
    IDirectDrawSurface7* spare = nullptr;  // a small target
    // The DirectDraw object is made on first use and kept for all the surfaces. The check is an
    // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    IDirectDraw7* Dd() {
        if (!dd) {
            void* obj = nullptr;
            EXPECT_EQ(DirectDrawCreateEx(nullptr, &obj, IID_IDirectDraw7, nullptr), DD_OK);
            dd = static_cast<IDirectDraw7*>(obj);
        }
        return dd;
    }
    IDirectDrawSurface7* Make(int w, int h, PixelFormat f, DWORD caps) {
        DDSURFACEDESC2 d = DDrawSurfaceDescOf(w, h, f, caps);
        IDirectDrawSurface7* s = nullptr;
        EXPECT_EQ(Dd()->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }
    // Garbage in the target, depth 0 (nearest) everywhere.
    void Open(PixelFormat colour, PixelFormat z) {
        target = Make(W, H, colour, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
        depth = Make(W, H, z, DDSCAPS_ZBUFFER);
        copy = Make(W, H, colour, DDSCAPS_OFFSCREENPLAIN);
        spare = Make(64, 64, PixelFormat::X8R8G8B8, DDSCAPS_OFFSCREENPLAIN);
        ASSERT_TRUE(target && depth && copy && spare);
        // MakeDevice is given the target's memory alone, so the depth buffer has to be attached
        // here, before a test makes its device.
        ASSERT_EQ(target->AddAttachedSurface(depth), DD_OK);
        SurfaceMemory& t = *Memory();
        // Neighbouring bytes of a row differ by 7 modulo 256 (row 2 starts 26, 33, 40, 47), unlike
        // the clear colour's 0x33, 0x66 and 0xCC, so leftover garbage cannot pass for a cleared
        // pixel. The loop runs over the pitch and so fills any padding too.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < t.pitch; ++x) t.bits[static_cast<size_t>(y) * t.pitch + x] = uint8_t(x * 7 + y * 13);
        std::memset(Depth()->bits, 0, static_cast<size_t>(Depth()->pitch) * H);
    }
    // The memory is looked up from the surface pointer at each call, so a test that releases the
    // target must fetch it beforehand.
    SurfaceMemory* Memory() const { return DDrawSurfaceMemory(target); }
    SurfaceMemory* Depth() const { return DDrawSurfaceMemory(depth); }
    // The surfaces go before the DirectDraw object that made them. The tests declare their device
    // after the scene, so C++ destroys the device first, while the scene still holds its
    // references.
    ~ClearScene() {
        if (spare) spare->Release();
        if (copy) copy->Release();
        if (depth) depth->Release();
        if (target) target->Release();
        if (dd) dd->Release();
    }
};

// The pixels and depths of a surface pair, as raw values.
struct Picture {
    // Both are row by row without padding: pixel (x, y) is at y * width + x whatever the pitch, so
    // pictures of different surfaces can be compared as whole vectors.
    std::vector<uint32_t> colour, depth;
};
// This reads the memory directly and takes no lock, so it does nothing itself to make a running
// clear finish. The call made before it has to have done that, which is what the tests check.
std::vector<uint32_t> RawOf(const SurfaceMemory& m) {
    std::vector<uint32_t> v(static_cast<size_t>(m.width) * m.height);
    for (int y = 0; y < m.height; ++y) {
        const uint8_t* row = m.bits + static_cast<size_t>(y) * m.pitch;
        for (int x = 0; x < m.width; ++x) v[static_cast<size_t>(y) * m.width + x] = LoadRawAny(m.format, row, x);
    }
    return v;
}
uint32_t ClearedZ(PixelFormat f, float z) {
    // The depth is scaled to 32 bits and Z16 keeps the upper half: 0.75 gives 0xC0000000, or
    // 0xC000. A depth of 1.0 would give 2^32, which does not fit, so it is held to 0xFFFFFFFF. The
    // sum is done in double because a float cannot hold 4294967295 exactly.
    const uint32_t q = static_cast<uint32_t>(std::min(4294967295.0, static_cast<double>(z) * 4294967296.0));
    return f == PixelFormat::Z16 ? q >> 16 : q;
}
// How many entries of v differ from `value` (and the first such index).
size_t Mismatches(const std::vector<uint32_t>& v, uint32_t value, size_t& first) {
    size_t n = 0;
    // This stays at v.size() when nothing differs, and ExpectAll tests for that before it reads
    // v[first]. In the loop, n++ is reached only for an entry that differs, so only the first such
    // entry sets the index.
    first = v.size();
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != value && n++ == 0) first = i;
    return n;
}
// A wrong surface gives one failure with a count and a place, not one for every pixel. Index 2058,
// for example, is reported as (10, 2), since 2058 = 2 * 1024 + 10.
void ExpectAll(const std::vector<uint32_t>& v, uint32_t value, const std::string& what) {
    size_t first = 0;
    const size_t n = Mismatches(v, value, first);
    EXPECT_EQ(n, 0u) << what << ": first at (" << first % W << ", " << first / W << ") holds 0x" << std::hex
                     << (first < v.size() ? v[first] : 0) << ", not 0x" << value;
}

struct ClearOverlap : testing::Test {
    // The raster options are global and the tests change the thread count, so they are read when
    // the fixture is built, before any test body runs, and put back in TearDown even if an
    // assertion ended the test early.
    D3DRasterOptions saved = D3DGetRasterOptions();
    void SetUp() override { PlatformSelectBackend("headless"); }
    void TearDown() override { D3DSetRasterOptions(saved); }
};

// With SELECTARG1 on the diffuse colour the result does not depend on a texture. Depth is both
// tested and written, so a draw leaves its mark in both surfaces. Cases that need a texture or
// another depth test change these states afterwards.
void SetDiffuseDepthState(IDirect3DDevice7* dev) {
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESS);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
}

// A quad list of n quads of side s in a row from (x, y), as the device takes them (corners
// 0 1 2, then 2 1 3).
std::vector<TlVertex> QuadList(float x, float y, float s, int n, DWORD diffuse, float z = 0.5f) {
    std::vector<TlVertex> v;
    for (int i = 0; i < n; ++i) {
        TlVertex q[4];
        // The step of s + 2 leaves two pixels between quads, so the clear shows between them.
        // QuadList(200, 300, 12, 5, ...) puts quads at x = 200, 214, 228, 242 and 256, the last
        // ending at 268, and returns 30 vertices.
        MakeQuad(q, x + i * (s + 2), y, x + i * (s + 2) + s, y + s, 0, 0, 1, 1, diffuse, 0, z);
        v.insert(v.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
    }
    return v;
}

void DrawStrip(IDirect3DDevice7* dev, float x0, float y0, float x1, float y1, DWORD diffuse, float z = 0.5f) {
    TlVertex q[4];
    // The corners come in strip order: triangles 0 1 2 and 1 2 3 share the edge 1-2, as the two
    // triangles of a quad in QuadList do. The texture coordinates span 0 to 1 and matter only
    // where a case has bound a texture.
    MakeQuad(q, x0, y0, x1, y1, 0, 0, 1, 1, diffuse, 0, z);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, D3DDP_WAIT), D3D_OK);
}

// Draws after a clear, within its scene: on 4 and 15 threads, the same colours and depths as
// on one (where the clear is done before Clear returns).
TEST_F(ClearOverlap, DrawsAfterAClearGiveThePixelsOfOneThread) {
    using Draw = std::function<void(IDirect3DDevice7*, SurfaceMemory&)>;
    // Each case is called with the scene open and the full clear just issued. It must leave that
    // scene open, because the loop below ends it and then reads the pixels.
    const std::vector<std::pair<const char*, Draw>> draws = {
        {"a few triangles, drawn on the calling thread",
         [](IDirect3DDevice7* dev, SurfaceMemory&) { DrawStrip(dev, 100, 100, 140, 130, 0xFFFF0000); }},
        {"a large triangle batch, drawn over the pool",
         [](IDirect3DDevice7* dev, SurfaceMemory&) { DrawStrip(dev, 50, 40, 900, 700, 0xFF00FF00); }},
        {"triangles overflowing the batch, handed to the workers",
         [](IDirect3DDevice7* dev, SurfaceMemory&) {
             std::vector<TlVertex> v;
             for (int i = 0; i < 12000; ++i) {
                 // The 12000 triangles lie 200 to a row in 60 rows. The last reaches x = 995 + 9 =
                 // 1004 and y = 708 + 14 = 722, still on the target. Steps of 5 and 12 are less
                 // than their width of 9 and height of 14, so neighbours overlap and the result
                 // depends on depth test and order.
                 const float x = static_cast<float>(i % 200) * 5, y = static_cast<float>(i / 200) * 12;
                 // The product wraps as an unsigned number and its top 24 bits become the colour:
                 // triangle 0 is 0xFF000000, triangle 1 is 0xFF9E3779. Neighbours thus differ
                 // clearly, and a wrong winner in an overlap shows.
                 const DWORD c = 0xFF000000u | static_cast<DWORD>(i * 2654435761u >> 8);
                 v.push_back({x, y, 0.4f, 1, c, 0, 0, 0});
                 v.push_back({x + 9, y + 2, 0.6f, 1, c, 0, 0, 0});
                 v.push_back({x + 3, y + 14, 0.5f, 1, c, 0, 0, 0});
             }
             EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), D3DDP_WAIT),
                       D3D_OK);
         }},
        {"points and lines",
         [](IDirect3DDevice7* dev, SurfaceMemory&) {
             TlVertex p[3] = {{10, 10, 0.5f, 1, 0xFFFFFF00, 0, 0, 0}, {500, 300, 0.5f, 1, 0xFFFFFF00, 0, 0, 0},
                              {1000, 700, 0.5f, 1, 0xFFFFFF00, 0, 0, 0}};
             EXPECT_EQ(dev->DrawPrimitive(D3DPT_POINTLIST, D3DFVF_TLVERTEX, p, 3, D3DDP_WAIT), D3D_OK);
             EXPECT_EQ(dev->DrawPrimitive(D3DPT_LINESTRIP, D3DFVF_TLVERTEX, p, 3, D3DDP_WAIT), D3D_OK);
         }},
        {"a second device on the same target, drawing lines and reading the target",
         [](IDirect3DDevice7*, SurfaceMemory& target) {
             // The first device's scene is still open and its clear may be running, so this device
             // has to see work that another one started. It has render states of its own, hence
             // the stage states are set again.
             DevicePtr other = MakeDevice(&target);
             other->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
             other->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
             other->BeginScene();
             TlVertex p[2] = {{10, 700, 0.5f, 1, 0xFF00FF00, 0, 0, 0}, {1000, 20, 0.5f, 1, 0xFF00FF00, 0, 0, 0}};
             EXPECT_EQ(other->DrawPrimitive(D3DPT_LINELIST, D3DFVF_TLVERTEX, p, 2, D3DDP_WAIT), D3D_OK);
             // From here the target is both texture and render target. The strip's coordinates
             // span the whole texture, so it samples pixels far from where it draws, including
             // some the clear may not have reached yet.
             other->SetTexture(0, &target);
             other->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
             other->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
             other->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
             DrawStrip(other.get(), 600, 500, 640, 530, 0xFF808080);
             other->EndScene();
         }},
        {"a quad list, drawn on the calling thread",
         [](IDirect3DDevice7* dev, SurfaceMemory&) {
             const std::vector<TlVertex> v = QuadList(200, 300, 12, 5, 0xFF00FFFF);
             EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()),
                                          D3DDP_WAIT | D3DDP_QUADLIST),
                       D3D_OK);
         }},
        {"the GUI's quad groups",
         [](IDirect3DDevice7* dev, SurfaceMemory&) {
             d3dsoft::QuadGroupsBegin();
             for (int g = 0; g < 3; ++g) {
                 // The depth test changes before the second group and back before the third, so
                 // the groups do not all share one state. The last pass leaves D3DCMP_LESS set
                 // again.
                 dev->SetRenderState(D3DRENDERSTATE_ZFUNC, g == 1 ? D3DCMP_ALWAYS : D3DCMP_LESS);
                 // The rows start at y = 20, 60 and 100 and are 30 high, so the groups do not
                 // overlap. Their colours are 0xFF8000FF, 0xFFA000FF and 0xFFC000FF; the sum never
                 // carries into the alpha byte.
                 const std::vector<TlVertex> v = QuadList(30, 20 + 40.0f * g, 30, 8, 0xFF8000FF + 0x200000u * g);
                 EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()),
                                              D3DDP_WAIT | D3DDP_QUADLIST),
                           D3D_OK);
             }
             d3dsoft::QuadGroupsEnd();
         }},
        {"the target read as a texture",
         [](IDirect3DDevice7* dev, SurfaceMemory& target) {
             dev->SetTexture(0, &target);
             dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
             dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
             dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
             TlVertex q[4];
             // The coordinates reach over texels of about 102 to 922 across and 154 to 461 down,
             // much more than the 40 x 30 pixels drawn. The grey diffuse roughly halves what is
             // read, so a texel read before it was cleared gives a visibly different colour.
             MakeQuad(q, 300, 200, 340, 230, 0.1f, 0.2f, 0.9f, 0.6f, 0xFF808080, 0, 0.5f);
             EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, D3DDP_WAIT), D3D_OK);
             dev->SetTexture(0, nullptr);
         }},
        {"a smaller clear, then triangles across both",
         [](IDirect3DDevice7* dev, SurfaceMemory&) {
             // The strip at depth 0.5 starts outside this rectangle and ends inside it. It passes
             // against 0.75 outside and fails against 0.25 in the shared part, x 100 to 160 and y
             // 50 to 80, so swapping the two clears or the draw would change the picture.
             D3DRECT r{100, 50, 800, 600};
             EXPECT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 0.25f, 0), D3D_OK);
             DrawStrip(dev, 60, 30, 160, 80, 0xFFFFFFFF, 0.5f);
         }},
        {"a clear of the depth alone, then triangles",
         [](IDirect3DDevice7* dev, SurfaceMemory&) {
             // The colours of the first clear must stay. The large strip at 0.2 passes against
             // 0.3, and the small one at 0.1 then passes against 0.2 and shows on top.
             EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.3f, 0), D3D_OK);
             DrawStrip(dev, 0, 0, 1000, 700, 0xFF404040, 0.2f);
             DrawStrip(dev, 10, 10, 30, 30, 0xFFC0C0C0, 0.1f);
         }},
    };
    for (const auto& [name, draw] : draws) {
        Picture one;
        // One thread has to come first: its picture is the reference for the other two counts.
        for (int threads : {1, 4, 15}) {
            SCOPED_TRACE(testing::Message() << name << ", " << threads << " threads");
            D3DSetRasterOptions({threads, true});
            // Surfaces are made anew for each thread count, so every run starts from the same
            // garbage and none inherits cleared pixels from the run before.
            ClearScene s;
            s.Open(PixelFormat::X8R8G8B8, PixelFormat::Z32);
            DevicePtr dev = MakeDevice(s.Memory());
            SetDiffuseDepthState(dev.get());
            ASSERT_EQ(dev->BeginScene(), D3D_OK);
            ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR_COLOUR, CLEAR_Z, 0), D3D_OK);
            draw(dev.get(), *s.Memory());
            ASSERT_EQ(dev->EndScene(), D3D_OK);
            Picture p{RawOf(*s.Memory()), RawOf(*s.Depth())};
            if (threads == 1) {
                // The draw shows, and so does the clear around it.
                size_t first = 0;
                const size_t drawn =
                    Mismatches(p.colour, d3dsoft::EncodeAny(PixelFormat::X8R8G8B8, CLEAR_COLOUR, false), first);
                // Without these two checks, a draw that failed on every thread count, or one that
                // covered the whole target, would still compare equal and prove nothing about the
                // clear.
                EXPECT_GT(drawn, 0u);
                EXPECT_LT(drawn, p.colour.size());
                one = std::move(p);
                continue;
            }
            EXPECT_TRUE(p.colour == one.colour) << "colours differ from one thread's";
            EXPECT_TRUE(p.depth == one.depth) << "depths differ from one thread's";
        }
    }
}

// Accesses that read the pixels at once see every pixel cleared.
TEST_F(ClearOverlap, AccessesAfterAClearSeeItDone) {
    struct Seen {
        std::vector<uint32_t> colour, depth;  // what the access saw (depth: empty when it sees none)
    };
    using Access = std::function<Seen(ClearScene&, DevicePtr&)>;
    // An access gets the device by reference because some release it. It copies what it saw before
    // it undoes its own call, and leaves a vector empty where it has nothing to show; the loop
    // skips the check for that one.
    const std::vector<std::pair<const char*, Access>> accesses = {
        {"Lock",
         [](ClearScene& s, DevicePtr&) {
             DDSURFACEDESC2 d{};
             // DirectDraw wants the size of the structure filled in before Lock is called.
             d.dwSize = sizeof d;
             EXPECT_EQ(s.target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
             Seen seen{RawOf(*s.Memory()), {}};
             s.target->Unlock(nullptr);
             return seen;
         }},
        {"Lock of the depth buffer",
         [](ClearScene& s, DevicePtr&) {
             DDSURFACEDESC2 d{};
             d.dwSize = sizeof d;
             EXPECT_EQ(s.depth->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
             Seen seen{{}, RawOf(*s.Depth())};
             s.depth->Unlock(nullptr);
             return seen;
         }},
        {"Blt to another surface",
         [](ClearScene& s, DevicePtr&) {
             EXPECT_EQ(s.copy->Blt(nullptr, s.target, nullptr, DDBLT_WAIT, nullptr), DD_OK);
             // The pixels are read from the copy, not the target: they show what the blit itself
             // read, even if the clear has finished by the time of the check.
             return Seen{RawOf(*DDrawSurfaceMemory(s.copy)), {}};
         }},
        {"BltFast to another surface",
         [](ClearScene& s, DevicePtr&) {
             EXPECT_EQ(s.copy->BltFast(0, 0, s.target, nullptr, 0), DD_OK);
             return Seen{RawOf(*DDrawSurfaceMemory(s.copy)), {}};
         }},
        {"GetDC",
         [](ClearScene& s, DevicePtr&) {
             HDC dc = nullptr;
             EXPECT_EQ(s.target->GetDC(&dc), DD_OK);
             Seen seen{RawOf(*s.Memory()), {}};
             s.target->ReleaseDC(dc);
             return seen;
         }},
        {"GetRenderTarget",
         [](ClearScene& s, DevicePtr& dev) {
             SurfaceMemory* m = nullptr;
             EXPECT_EQ(dev->GetRenderTarget(&m), D3D_OK);
             // The colours are read through the pointer just returned, with no other device call
             // in between, so the query alone must have finished the clear.
             return Seen{RawOf(*m), RawOf(*s.Depth())};
         }},
        {"a switch of target",
         [](ClearScene& s, DevicePtr& dev) {
             EXPECT_EQ(dev->SetRenderTarget(DDrawSurfaceMemory(s.spare), 0), D3D_OK);
             // This is read between the two switches, while the old target is no longer the
             // device's. The second switch puts it back for the EndScene in the loop.
             Seen seen{RawOf(*s.Memory()), RawOf(*s.Depth())};
             EXPECT_EQ(dev->SetRenderTarget(s.Memory(), 0), D3D_OK);
             return seen;
         }},
        {"EndScene",
         [](ClearScene& s, DevicePtr& dev) {
             EXPECT_EQ(dev->EndScene(), D3D_OK);
             return Seen{RawOf(*s.Memory()), RawOf(*s.Depth())};
         }},
        {"the device's release",
         [](ClearScene& s, DevicePtr& dev) {
             // The scene is left open on purpose, so the release has to deal with a clear that may
             // be running. The loop finds the pointer null and does not end the scene.
             dev.reset();
             return Seen{RawOf(*s.Memory()), RawOf(*s.Depth())};
         }},
        {"the owner's release of both surfaces, then the device's",
         [](ClearScene& s, DevicePtr& dev) {
             // The depth buffer, detached and released, must outlive the workers clearing
             // it; the target lives while it is the device's.
             EXPECT_EQ(s.target->DeleteAttachedSurface(0, s.depth), DD_OK);
             s.depth->Release();
             s.depth = nullptr;
             // The memory must be fetched while the target pointer is still set. The depth buffer
             // has lost its last reference held here, so only colours are returned, and they are
             // read before the device, which keeps the target alive, goes.
             SurfaceMemory* m = s.Memory();
             s.target->Release();
             s.target = nullptr;
             EXPECT_EQ(dev->EndScene(), D3D_OK);
             Seen seen{RawOf(*m), {}};
             dev.reset();
             return seen;
         }},
    };
    for (const auto& [name, access] : accesses) {
        // One thread is left out: the clear is then done before Clear returns, and there would be
        // nothing for the access to wait for.
        for (int threads : {4, 15}) {
            SCOPED_TRACE(testing::Message() << name << ", " << threads << " threads");
            D3DSetRasterOptions({threads, true});
            ClearScene s;
            s.Open(PixelFormat::X8R8G8B8, PixelFormat::Z16);
            const uint32_t colour = d3dsoft::EncodeAny(PixelFormat::X8R8G8B8, CLEAR_COLOUR, false);
            DevicePtr dev = MakeDevice(s.Memory());
            ASSERT_EQ(dev->BeginScene(), D3D_OK);
            ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR_COLOUR, CLEAR_Z, 0), D3D_OK);
            const Seen seen = access(s, dev);
            if (!seen.colour.empty()) ExpectAll(seen.colour, colour, "colour");
            if (!seen.depth.empty()) ExpectAll(seen.depth, ClearedZ(PixelFormat::Z16, CLEAR_Z), "depth");
            if (dev) dev->EndScene();
        }
    }
}

// Every colour and depth format keeps the values of the clear, whole or in part.
TEST_F(ClearOverlap, EveryFormatKeepsItsClear) {
    const PixelFormat colours[] = {PixelFormat::X8R8G8B8, PixelFormat::A8R8G8B8, PixelFormat::R5G6B5,
                                   PixelFormat::X1R5G5B5, PixelFormat::A1R5G5B5, PixelFormat::A4R4G4B4};
    for (PixelFormat f : colours)
        for (PixelFormat zf : {PixelFormat::Z16, PixelFormat::Z32})
            for (int threads : {1, 4}) {
                SCOPED_TRACE(testing::Message() << "format " << int(f) << ", depth " << int(zf) << ", " << threads
                                                << " threads");
                D3DSetRasterOptions({threads, true});
                ClearScene s;
                s.Open(f, zf);
                DevicePtr dev = MakeDevice(s.Memory());
                ASSERT_EQ(dev->BeginScene(), D3D_OK);
                // An alpha of 0x80 differs from both none and full, so formats with alpha bits
                // must encode it rather than fill them in. The expected value takes the surface's
                // own alphaPixels flag for the same reason.
                ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80A0B0C0, 0.5f, 0), D3D_OK);
                ASSERT_EQ(dev->EndScene(), D3D_OK);
                ExpectAll(RawOf(*s.Memory()), d3dsoft::EncodeAny(f, 0x80A0B0C0, s.Memory()->alphaPixels), "colour");
                ExpectAll(RawOf(*s.Depth()), ClearedZ(zf, 0.5f), "depth");

                // Two rectangles, then the target alone: the rest keeps the first clear.
                ASSERT_EQ(dev->BeginScene(), D3D_OK);
                // Right and bottom edges are exclusive. The rectangles cover the upper half and
                // the lower right quarter, which leaves the lower left quarter at the first
                // clear's depth of 0.5.
                const D3DRECT r[2] = {{0, 0, W, H / 2}, {W / 2, H / 2, W, H}};
                ASSERT_EQ(dev->Clear(2, r, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
                // The depth argument is 0, but without D3DCLEAR_ZBUFFER it must not be written;
                // the loop below would find it in every pixel.
                ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 0, 0), D3D_OK);
                ASSERT_EQ(dev->EndScene(), D3D_OK);
                ExpectAll(RawOf(*s.Memory()), d3dsoft::EncodeAny(f, 0xFF0000FF, s.Memory()->alphaPixels),
                          "second colour");
                const std::vector<uint32_t> z = RawOf(*s.Depth());
                size_t wrong = 0;
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        const bool far = y < H / 2 || x >= W / 2;
                        wrong += z[static_cast<size_t>(y) * W + x] != ClearedZ(zf, far ? 1.0f : 0.5f);
                    }
                EXPECT_EQ(wrong, 0u) << "depths of the two rectangles";
            }
}

}  // namespace

namespace {

// Clears of every start and width, on rows that lie on 16-byte boundaries, off them, and
// (an odd pitch) off whole pixels: the rectangle takes the value, nothing around it changes.
TEST(ClearRows, EveryStartAndWidthFillsItsPixelsOnly) {
    for (PixelFormat f : {PixelFormat::X8R8G8B8, PixelFormat::R5G6B5})
        for (int extra : {0, 4, 1}) {
            const int bpp = PixelFormatBytes(f), w = 48, h = 3;
            // The 16 spare bytes make room for the greatest shift of the first row, which is 16.
            std::vector<uint8_t> pixels(static_cast<size_t>(w * bpp + extra) * h + 16, 0xEE);
            SurfaceMemory m;
            // With 4-byte pixels, row 1 starts 16 + 192 = 208 bytes into the buffer (a multiple of
            // 16), 16 + 196 = 212 (four past one), or 1 + 193 = 194 (not a multiple of 4), for an
            // extra of 0, 4 and 1.
            m.bits = pixels.data() + 1 + (extra == 1 ? 0 : 15);  // 16-byte aligned rows or not
            m.width = w, m.height = h, m.pitch = w * bpp + extra, m.format = f;
            DevicePtr dev = MakeDevice(&m);
            const uint32_t value = d3dsoft::EncodeAny(f, 0xFF123456, false);
            // Sixteen bytes hold 4 or 8 pixels, so 18 starts go through every position within them
            // more than twice. Widths go up by one to 20, then by 7: from x = 0 they end with 27,
            // 34, 41 and 48, the full row. Width 0 is an empty rectangle and must change nothing.
            for (int x0 = 0; x0 < 18; ++x0)
                for (int width = 0; x0 + width <= w; width += (width < 20 ? 1 : 7)) {
                    SCOPED_TRACE(testing::Message() << "format " << int(f) << ", pitch " << m.pitch << ", x " << x0
                                                    << ", width " << width);
                    std::fill(pixels.begin(), pixels.end(), uint8_t(0xEE));
                    // Only row 1 is cleared, so rows 0 and 2 show any write that goes past its
                    // start or end.
                    const D3DRECT r{x0, 1, x0 + width, 2};
                    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF123456, 0, 0), D3D_OK);
                    size_t wrong = 0;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            const uint32_t raw = LoadRawAny(f, m.bits + static_cast<size_t>(y) * m.pitch, x);
                            const bool inside = y == 1 && x >= x0 && x < x0 + width;
                            wrong += raw != (inside ? value : (bpp == 2 ? 0xEEEEu : 0xEEEEEEEEu));
                        }
                    EXPECT_EQ(wrong, 0u);
                    // The loop above looks only at whole pixels. This goes over bytes: those
                    // before the first row, row 0 with its padding, and everything from row 2 to
                    // the end of the spare bytes.
                    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.begin() + (m.bits - pixels.data()) + m.pitch,
                                            [](uint8_t b) { return b == 0xEE; }) &&
                                std::all_of(pixels.begin() + (m.bits - pixels.data()) + 2 * m.pitch, pixels.end(),
                                            [](uint8_t b) { return b == 0xEE; }))
                        << "bytes outside the row changed";
                }
        }
}

}  // namespace
