// Small surfaces and a device for the software Direct3D device tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "effects2d/fx_device.h"
#include "platform/d3d/d3d7.h"
#include "platform/d3d/pixel.h"

struct TestSurface {
    std::vector<uint8_t> pixels;
    SurfaceMemory mem;

    TestSurface(int w, int h, PixelFormat f, bool alpha = false) {
        int bpp = PixelFormatBytes(f);
        pixels.assign(static_cast<size_t>(w) * h * bpp, 0);
        mem.bits = pixels.data();
        mem.width = w, mem.height = h, mem.pitch = w * bpp, mem.format = f;
        mem.alphaPixels = alpha;
    }
    uint32_t Raw(int x, int y) const { return d3dsoft::LoadRawAny(mem.format, mem.bits + y * mem.pitch, x); }
    void SetRaw(int x, int y, uint32_t v) { d3dsoft::StoreRawAny(mem.format, mem.bits + y * mem.pitch, x, v); }
    // As 0xAARRGGBB.
    uint32_t Argb(int x, int y) const { return d3dsoft::DecodeAny(mem.format, Raw(x, y), mem.alphaPixels); }
    void SetArgb(int x, int y, uint32_t c) { SetRaw(x, y, d3dsoft::EncodeAny(mem.format, c, mem.alphaPixels)); }
    void Zero() { std::fill(pixels.begin(), pixels.end(), uint8_t(0)); }
    void FillArgb(uint32_t c) {
        for (int y = 0; y < mem.height; ++y)
            for (int x = 0; x < mem.width; ++x) SetArgb(x, y, c);
    }
};

// TlVertex (0x1C4) and TlVertex2 (0x2C4) are the render path's vertex records.

// A 4-vertex strip over (x0, y0)-(x1, y1) with texture coordinates (u0, v0)-(u1, v1).
inline void MakeQuad(TlVertex q[4], float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                     uint32_t diffuse = 0xFFFFFFFFu, uint32_t specular = 0, float z = 0.5f, float rhw = 1.0f) {
    q[0] = {x0, y0, z, rhw, diffuse, specular, u0, v0};
    q[1] = {x1, y0, z, rhw, diffuse, specular, u1, v0};
    q[2] = {x0, y1, z, rhw, diffuse, specular, u0, v1};
    q[3] = {x1, y1, z, rhw, diffuse, specular, u1, v1};
}

struct DeviceDeleter {
    void operator()(IDirect3DDevice7* d) const {
        if (d) d->Release();
    }
};
using DevicePtr = std::unique_ptr<IDirect3DDevice7, DeviceDeleter>;

inline DevicePtr MakeDevice(SurfaceMemory* target) {
    IDirect3D7* d3d = nullptr;
    EXPECT_EQ(Direct3DCreate7(&d3d), D3D_OK);
    IDirect3DDevice7* dev = nullptr;
    EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, target, &dev), D3D_OK);
    d3d->Release();
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    return DevicePtr(dev);
}

// A device on t with the z-buffer depth (cleared to far), drawing diffuse colours blended
// over the target by their alpha, on the given number of rasterizer threads.
inline DevicePtr MakeBlendingDepthDevice(TestSurface& t, TestSurface& depth, int threads) {
    std::fill(depth.pixels.begin(), depth.pixels.end(), uint8_t(0xFF));
    t.mem.zbuffer = &depth.mem;
    D3DSetRasterOptions({threads, true});
    DevicePtr dev = MakeDevice(&t.mem);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, 1);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    return dev;
}

// drawAll(dev, false) draws its triangles one at a time on one thread, drawAll(dev, true) as
// batched draws in a scene: on 1, 4 and 15 threads the batched pixels and depths must be the
// ones of the triangles one by one (which must draw something), with the given cull mode.
template <class Draw>
inline void ExpectBatchesMatchTrianglesOneByOne(int W, int H, DWORD cull, Draw drawAll) {
    TestSurface one(W, H, PixelFormat::X8R8G8B8), depthOne(W, H, PixelFormat::Z16);
    {
        DevicePtr dev = MakeBlendingDepthDevice(one, depthOne, 1);
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, cull);
        drawAll(dev.get(), false);
    }
    EXPECT_NE(std::count(one.pixels.begin(), one.pixels.end(), uint8_t(0)), int64_t(one.pixels.size()));
    for (int threads : {1, 4, 15}) {
        TestSurface t(W, H, PixelFormat::X8R8G8B8), depth(W, H, PixelFormat::Z16);
        DevicePtr dev = MakeBlendingDepthDevice(t, depth, threads);
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, cull);
        dev->BeginScene();
        drawAll(dev.get(), true);
        dev->EndScene();
        int differ = 0;
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px) differ += t.Raw(px, py) != one.Raw(px, py);
        EXPECT_EQ(differ, 0) << threads << " threads";
        EXPECT_TRUE(depth.pixels == depthOne.pixels) << threads << " threads";
    }
    D3DSetRasterOptions({});
}

// A depth buffer's own depth for the hidden-pixel tests, as a fraction of the range, stored
// exactly in both depth formats, and one 16-bit depth unit.
constexpr float kWallDepth = 0x9000 / 65536.0f;
constexpr float kDepthUnit = 1 / 65536.0f;

// Fills a depth buffer with kWallDepth, with holes: one pixel in `oneIn` is, as often each,
// the farthest depth, nearer (half the wall) or one unit behind the wall.
inline void FillDepthWall(TestSurface& depth, std::mt19937& rng, uint32_t oneIn) {
    const bool z16 = depth.mem.format == PixelFormat::Z16;
    const uint32_t wall = z16 ? 0x9000u : 0x90000000u, far = z16 ? 0xFFFFu : 0xFFFFFFFFu;
    for (int y = 0; y < depth.mem.height; ++y)
        for (int x = 0; x < depth.mem.width; ++x) {
            const uint32_t r = rng() % oneIn;
            depth.SetRaw(x, y, r == 0 ? far : (r == 1 ? wall / 2 : (r == 2 ? wall + 1 : wall)));
        }
}

// Stage 0 as the specialised loops take it: colour op on (texture, diffuse), alpha from the
// diffuse colour, one filter (minifying linearly when it is bilinear) and one address mode.
inline void SetTexturedStage(IDirect3DDevice7* dev, DWORD op, DWORD filter, DWORD address) {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, op);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter == D3DTFG_POINT ? D3DTFN_POINT : D3DTFN_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_ADDRESS, address);
}

// Draws the whole target with the texture at stage 0 and the given stage-0 colour op.
inline void DrawFullQuad(IDirect3DDevice7* dev, const SurfaceMemory& target, float du = 0, float dv = 0,
                         uint32_t diffuse = 0xFFFFFFFFu, uint32_t specular = 0) {
    TlVertex q[4];
    MakeQuad(q, 0, 0, static_cast<float>(target.width), static_cast<float>(target.height), du, dv, 1 + du, 1 + dv,
             diffuse, specular);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, D3DDP_WAIT), D3D_OK);
}
