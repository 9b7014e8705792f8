// The 3D path: a 20,000-triangle lit, textured, fogged mesh drawn through the batches
// (software projection, Gouraud, fog) and the software device into a 1024 x 768 target with
// a depth buffer, as a 3D bracket does: into a 32-bit target (the pool's 3D target) and into
// a 16-bit one (the back buffer). Counters: triangles per second and the device's share of
// the time; the "generic" rows draw with the device's generic pixel loop alone; the engine-side
// row is the batches' work alone. More rows draw what the 3D effects make every frame: a bumpy
// bicubic patch filling the view, a knotted curve as camera-facing ribbons, an IFS tree of
// small spheres at the branch maps' defaults, the galaxy's sprites, a symmetry's 22 copies
// of the sheet, and the hills view over the ripple tank.
// When OSMesa is there, every row draws one of its frames once more through a recording
// device, llvmpipe draws the recorded pre-transformed primitives with the same depth, blend
// and texture states in the same run, and the row reports "x llvmpipe" (llvmpipe's median
// frame time over ours, both timed in alternating blocks after the row's own loop) and
// "prims" (the primitives the device received).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "bench/alternating.h"
#include "bench/bench_module.h"
#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "platform/d3d/d3d7.h"
#include "effects2d/fx_device.h"
#include "effects2d/ripple_tank.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/render_targets.h"
#include "render3d/batches.h"
#include "render3d/camera.h"
#include "render3d/container_writer.h"
#include "render3d/effects3d.h"
#include "render3d/generators.h"
#include "render3d/ifs.h"
#include "render3d/mesh.h"
#include "render3d/mesh_layout.h"
#include "render3d/tessellate.h"

#ifdef ZENTROVA_HAVE_OSMESA
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {

constexpr int kW = 1024, kH = 768;

#ifdef ZENTROVA_HAVE_OSMESA
// The GL viewport and matrices for pre-transformed vertices: screen pixels, depth -1..1 as given.
void ScreenProjection() {
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kW, kH, 0, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
#endif
constexpr int kCols = 100, kRows = 100;  // 100 x 100 quads = 20,000 triangles
// A group must fit an empty triangle batch with its near-clip reserve:
// vertices + 2 x (triangles + 2 quads) <= 1536 and 6 x (triangles + 2 quads) <= 4096.
constexpr int kRowsPerGroup = 2;
constexpr int kTriangles = 2 * kCols * kRows;

struct Surface {
    std::vector<uint8_t> pixels;
    SurfaceMemory mem;
    Surface(int w, int h, PixelFormat format, uint32_t seed) {
        const int bpp = PixelFormatBytes(format);
        pixels.resize(size_t(w) * h * bpp);
        std::mt19937 rng(seed);
        for (auto& p : pixels) p = uint8_t(rng());
        mem.bits = pixels.data();
        mem.width = w, mem.height = h, mem.pitch = w * bpp, mem.format = format;
    }
};

// A wavy sheet in front of the camera, tilted away so that it recedes into the fog.
float Height(int i, int j) { return 2.0f * std::sin(i * 0.21f) * std::cos(j * 0.17f); }

std::vector<uint8_t> SheetObject() {
    std::vector<ContainerMesh> groups;
    for (int r0 = 0; r0 < kRows; r0 += kRowsPerGroup) {
        const int rows = std::min(kRowsPerGroup, kRows - r0);
        ContainerMesh m;
        for (int j = r0; j <= r0 + rows; ++j)
            for (int i = 0; i <= kCols; ++i) {
                const float x = (i - kCols / 2.0f) * 1.2f, y = (j - kRows / 2.0f) * 1.2f;
                m.positions.insert(m.positions.end(), {x, y, Height(i, j)});
                const float nx = -0.3f * std::cos(i * 0.21f), ny = 0.25f * std::sin(j * 0.17f);
                const float len = std::sqrt(nx * nx + ny * ny + 1);
                m.normals.insert(m.normals.end(), {nx / len, ny / len, -1 / len});
                m.texCoords.insert(m.texCoords.end(), {i / 16.0f, j / 16.0f});
            }
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < kCols; ++i) {
                const uint16_t a = uint16_t(j * (kCols + 1) + i);
                m.quads.insert(m.quads.end(), {a, uint16_t(a + 1), uint16_t(a + kCols + 1), uint16_t(a + kCols + 2)});
            }
        groups.push_back(std::move(m));
    }
    ContainerFile f;
    const uint32_t root = ContainerReserve(&f.image, 92);
    ContainerNode node;
    node.radius = 90;
    node.finePart = ContainerAddPartGroups(&f.image, groups);
    ContainerPutNode(&f.image, root, node);
    return ContainerBuild(f);
}

const Xform kPose = {{{1, 0, 0, 0, 0.5f, -0.866f, 0, 0.866f, 0.5f}}, {0, 10, 110}};

struct Scene {
    Obj3dRecord record{};
    IDirect3DDevice7* dev = nullptr;
    Surface texture{256, 256, PixelFormat::X8R8G8B8, 3};

    explicit Scene(SurfaceMemory* target) {
        const std::vector<uint8_t> bytes = SheetObject();
        if (!Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &record))
            std::fprintf(stderr, "bench_3d: the sheet object does not load\n");
        IDirect3D7* d3d = nullptr;
        Direct3DCreate7(&d3d);
        d3d->CreateDevice(IID_IDirect3DHALDevice, target, &dev);
        d3d->Release();
        g_device = dev;
        StateBlockDefaults();
        Batch3dInit();
        Cam3dDefaults(&g_camera, kW, kH);
        g_camera.farZ = 250;
        g_camera.focalDen = 0.4f / kW;
        Cam3dSetup(&g_camera);
        g_shade3d = {0.2f, 0, {-0.4f, 0.3f, -0.85f}, {255, 240, 220}, {40, 60, 90}, 120};
        dev->SetTexture(0, &texture.mem);
        dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);  // a quad's two triangles wind both ways
        dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 1);
        dev->SetRenderState(D3DRENDERSTATE_ZFUNC, D3DCMP_LESS);
        dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, 1);
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    }
    ~Scene() {
        Obj3dFree(&record);
        g_device = nullptr;
        dev->Release();
    }
    void Frame() {
        Frame([&] { Mesh3dDrawNode(&record, 0, kPose, MESH_LEVEL_TEST); });
    }
    // Counts the triangles the draw queues (flushes included).
    template <class Draw>
    void Frame(Draw draw, int shading = 1) {
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x283C5A, 1.0f, 0);
        Batch3dSetShading(shading, 0.5f);
        draw();
        Batch3dFlush(&g_batchLines);
        Batch3dFlush(&g_batchTris);
        dev->EndScene();
    }
};

// The share of pixels the sheet covers (the clear colour elsewhere): a check that the
// benchmark draws what it claims.
double Covered(const SurfaceMemory& m) {
    const int bpp = PixelFormatBytes(m.format);
    size_t n = 0;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            uint32_t p = 0;
            std::memcpy(&p, m.bits + size_t(y) * m.pitch + size_t(x) * bpp, bpp);
            const uint32_t clear = bpp == 4 ? 0x283C5Au : uint32_t((0x28 >> 3) << 11 | (0x3C >> 2) << 5 | (0x5A >> 3));
            n += (p & (bpp == 4 ? 0xFFFFFFu : 0xFFFFu)) != clear;
        }
    return double(n) / (double(m.width) * m.height);
}

// ---- The same triangles through llvmpipe ----
// A frame of a row is drawn once more through a device that records what reaches the
// software device (pre-transformed vertices, indices and the states that decide the
// pixels); llvmpipe then draws those primitives, and the row reports the ratio of its time
// to ours ("x llvmpipe": 3 means we draw the frame three times as fast).

struct CapturedDraw {
    D3DPRIMITIVETYPE type;
    DWORD fvf;
    std::vector<uint8_t> vertices;
    DWORD vertexCount;
    std::vector<WORD> indices;  // empty: not indexed
    DWORD zEnable, zWrite, zFunc, cull, blend, srcBlend, dstBlend, alphaTest, alphaRef, alphaFunc, specular;
    DWORD colorOp[2], address0;
    bool texture[2];
};

// Forwards everything to the device; keeps copies of the draws. With draw = false the
// draws are recorded and not drawn (the rows' engine side alone).
class CaptureDevice final : public IDirect3DDevice7 {
public:
    IDirect3DDevice7* real;
    std::vector<CapturedDraw> draws;
    bool draw = true, record = true;
    explicit CaptureDevice(IDirect3DDevice7* d) : real(d) {}

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetCaps(D3DDEVICEDESC7* d) override { return real->GetCaps(d); }
    HRESULT EnumTextureFormats(D3DEnumPixelFormatsCallback cb, void* c) override {
        return real->EnumTextureFormats(cb, c);
    }
    HRESULT BeginScene() override { return real->BeginScene(); }
    HRESULT EndScene() override { return real->EndScene(); }
    HRESULT SetRenderTarget(SurfaceMemory* t, DWORD f) override { return real->SetRenderTarget(t, f); }
    HRESULT GetRenderTarget(SurfaceMemory** t) override { return real->GetRenderTarget(t); }
    HRESULT SetViewport(const D3DVIEWPORT7* v) override { return real->SetViewport(v); }
    HRESULT GetViewport(D3DVIEWPORT7* v) override { return real->GetViewport(v); }
    HRESULT Clear(DWORD n, const D3DRECT* r, DWORD f, DWORD c, float z, DWORD s) override {
        return real->Clear(n, r, f, c, z, s);
    }
    HRESULT SetRenderState(DWORD s, DWORD v) override { return real->SetRenderState(s, v); }
    HRESULT GetRenderState(DWORD s, DWORD* v) override { return real->GetRenderState(s, v); }
    HRESULT SetTextureStageState(DWORD st, DWORD t, DWORD v) override { return real->SetTextureStageState(st, t, v); }
    HRESULT GetTextureStageState(DWORD st, DWORD t, DWORD* v) override { return real->GetTextureStageState(st, t, v); }
    HRESULT SetTexture(DWORD st, SurfaceMemory* t) override { return real->SetTexture(st, t); }
    HRESULT GetTexture(DWORD st, SurfaceMemory** t) override { return real->GetTexture(st, t); }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* v, DWORD n, DWORD flags) override {
        if (record) Record(type, fvf, v, n, nullptr, 0);
        return draw ? real->DrawPrimitive(type, fvf, v, n, flags) : D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* v, DWORD n, const WORD* idx, DWORD ni,
                                 DWORD flags) override {
        if (record) Record(type, fvf, v, n, idx, ni);
        return draw ? real->DrawIndexedPrimitive(type, fvf, v, n, idx, ni, flags) : D3D_OK;
    }

private:
    DWORD State(DWORD s) {
        DWORD v = 0;
        real->GetRenderState(s, &v);
        return v;
    }
    void Record(D3DPRIMITIVETYPE type, DWORD fvf, const void* v, DWORD n, const WORD* idx, DWORD ni) {
        const int stride = fvf == D3DFVF_TLVERTEX2 ? 40 : fvf == D3DFVF_TLVERTEX ? 32 : 24;
        CapturedDraw d{};
        d.type = type, d.fvf = fvf, d.vertexCount = n;
        d.vertices.assign(static_cast<const uint8_t*>(v), static_cast<const uint8_t*>(v) + size_t(stride) * n);
        if (idx) d.indices.assign(idx, idx + ni);
        d.zEnable = State(D3DRENDERSTATE_ZENABLE), d.zWrite = State(D3DRENDERSTATE_ZWRITEENABLE);
        d.zFunc = State(D3DRENDERSTATE_ZFUNC), d.cull = State(D3DRENDERSTATE_CULLMODE);
        d.blend = State(D3DRENDERSTATE_ALPHABLENDENABLE), d.srcBlend = State(D3DRENDERSTATE_SRCBLEND);
        d.dstBlend = State(D3DRENDERSTATE_DESTBLEND), d.alphaTest = State(D3DRENDERSTATE_ALPHATESTENABLE);
        d.alphaRef = State(D3DRENDERSTATE_ALPHAREF), d.alphaFunc = State(D3DRENDERSTATE_ALPHAFUNC);
        d.specular = State(D3DRENDERSTATE_SPECULARENABLE);
        for (DWORD s = 0; s < 2; ++s) {
            real->GetTextureStageState(s, D3DTSS_COLOROP, &d.colorOp[s]);
            SurfaceMemory* t = nullptr;
            real->GetTexture(s, &t);
            d.texture[s] = t != nullptr;
        }
        real->GetTextureStageState(0, D3DTSS_ADDRESS, &d.address0);
        draws.push_back(std::move(d));
    }
};

// Triangles (or lines, points) a capture holds, fans and strips counted as triangles.
int64_t CapturedPrimitives(const std::vector<CapturedDraw>& draws) {
    int64_t n = 0;
    for (const CapturedDraw& d : draws) {
        const int64_t k = d.indices.empty() ? d.vertexCount : int64_t(d.indices.size());
        n += d.type == D3DPT_TRIANGLELIST ? k / 3
             : d.type == D3DPT_LINELIST   ? k / 2
             : d.type == D3DPT_POINTLIST  ? k
                                          : std::max<int64_t>(k - 2, 0);
    }
    return n;
}

// Runs one frame with every draw recorded.
template <class Frame>
std::vector<CapturedDraw> CaptureFrame(Frame frame, bool draw = true) {
    IDirect3DDevice7* real = g_device;
    CaptureDevice capture(real);
    capture.draw = draw;
    g_device = &capture;
    frame();
    g_device = real;
    return std::move(capture.draws);
}

#ifdef ZENTROVA_HAVE_OSMESA
struct GlReplayVertex {
    float x, y, z, w;
    uint8_t colour[4], specular[4];
    float u, v, s, t;
};

// One draw made ready for GL: vertices in homogeneous form (perspective-correct u, v),
// primitives with a non-finite vertex left out as the device drops them.
struct GlDraw {
    const CapturedDraw* from;
    GLenum mode;
    std::vector<GlReplayVertex> vertices;
    std::vector<GLuint> indices;
};

GLenum GlCompare(DWORD f) { return f >= 1 && f <= 8 ? GLenum(GL_NEVER + f - 1) : GL_LESS; }
GLenum GlBlend(DWORD b) {
    switch (b) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        default: return GL_ONE;
    }
}

class GlReplay {
public:
    static GlReplay* Get() {
        static GlReplay* r = [] {
            auto* g = new GlReplay;
            if (!g->ok_) {
                delete g;
                return static_cast<GlReplay*>(nullptr);
            }
            return g;
        }();
        // Other rows make their own contexts current.
        if (r && !OSMesaMakeCurrent(r->ctx_, r->colour_.data(), GL_UNSIGNED_BYTE, kW, kH)) return nullptr;
        return r;
    }

    void Load(const std::vector<CapturedDraw>& draws) {
        draws_.clear();
        for (const CapturedDraw& d : draws) {
            GlDraw g{&d, GL_TRIANGLES, {}, {}};
            const bool tex2 = d.fvf == D3DFVF_TLVERTEX2, tex1 = tex2 || d.fvf == D3DFVF_TLVERTEX;
            const int stride = tex2 ? 40 : tex1 ? 32 : 24;
            std::vector<bool> finite(d.vertexCount);
            for (DWORD i = 0; i < d.vertexCount; ++i) {
                float f[10] = {};
                std::memcpy(f, d.vertices.data() + size_t(stride) * i, stride);
                uint32_t diffuse, specular;
                std::memcpy(&diffuse, &f[4], 4);
                std::memcpy(&specular, &f[5], 4);
                const float w = 1 / f[3];
                finite[i] = std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]) && std::isfinite(w);
                GlReplayVertex v{f[0] * w, f[1] * w, (2 * f[2] - 1) * w, w, {}, {}, f[6], f[7], f[8], f[9]};
                for (int k = 0; k < 4; ++k) {
                    const int shift = k == 3 ? 24 : 16 - 8 * k;  // RGBA from 0xAARRGGBB
                    v.colour[k] = uint8_t(diffuse >> shift);
                    v.specular[k] = uint8_t(specular >> shift);
                }
                if (!d.blend) v.colour[3] = 255;
                g.vertices.push_back(v);
            }
            auto at = [&](size_t k) -> GLuint { return d.indices.empty() ? GLuint(k) : GLuint(d.indices[k]); };
            const size_t n = d.indices.empty() ? d.vertexCount : d.indices.size();
            auto keep = [&](std::initializer_list<GLuint> p) {
                for (GLuint i : p)
                    if (i >= d.vertexCount || !finite[i]) return;
                g.indices.insert(g.indices.end(), p);
            };
            switch (d.type) {
                case D3DPT_POINTLIST:
                    g.mode = GL_POINTS;
                    for (size_t k = 0; k < n; ++k) keep({at(k)});
                    break;
                case D3DPT_LINELIST:
                    g.mode = GL_LINES;
                    for (size_t k = 0; k + 1 < n; k += 2) keep({at(k), at(k + 1)});
                    break;
                case D3DPT_TRIANGLELIST:
                    for (size_t k = 0; k + 2 < n; k += 3) keep({at(k), at(k + 1), at(k + 2)});
                    break;
                case D3DPT_TRIANGLESTRIP:
                    for (size_t k = 0; k + 2 < n; ++k)
                        k % 2 ? keep({at(k + 1), at(k), at(k + 2)}) : keep({at(k), at(k + 1), at(k + 2)});
                    break;
                case D3DPT_TRIANGLEFAN:
                    for (size_t k = 1; k + 1 < n; ++k) keep({at(0), at(k), at(k + 1)});
                    break;
                default:
                    break;
            }
            if (!g.indices.empty()) draws_.push_back(std::move(g));
        }
    }

    // Draws the loaded frame and waits for the pixels.
    void Frame() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const GlDraw& g : draws_) Draw(g);
        glFinish();
    }

    // The share of pixels the last frame drew (the clear colour elsewhere).
    double Covered() const {
        size_t n = 0;
        for (uint32_t p : colour_) n += (p & 0xFFFFFF) != 0x283C5Au;
        return double(n) / double(colour_.size());
    }

private:
    OSMesaContext ctx_ = nullptr;
    std::vector<uint32_t> colour_ = std::vector<uint32_t>(size_t(kW) * kH);
    GLuint textures_[2] = {0, 0};
    bool ok_ = false;
    std::vector<GlDraw> draws_;

    GlReplay() {
        ctx_ = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
        if (!ctx_ || !OSMesaMakeCurrent(ctx_, colour_.data(), GL_UNSIGNED_BYTE, kW, kH)) return;
        std::vector<uint32_t> tex(256 * 256);
        std::mt19937 rng(3);
        for (auto& t : tex) t = rng() | 0xFF000000u;
        glGenTextures(2, textures_);
        for (int k = 0; k < 2; ++k) {
            glActiveTexture(k ? GL_TEXTURE1 : GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, textures_[k]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, tex.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        ScreenProjection();
        glClearColor(0x28 / 255.0f, 0x3C / 255.0f, 0x5A / 255.0f, 1);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        ok_ = true;
    }

    // A texture stage as the device's: MODULATE or MODULATE2X of texture and colour.
    static void Stage(GLenum unit, bool on, DWORD op, DWORD address, const float* coords) {
        glActiveTexture(unit);
        glClientActiveTexture(unit);
        if (!on) {
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            return;
        }
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(GlReplayVertex), coords);
        const GLint wrap = address == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT
                           : address == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE
                                                          : GL_REPEAT;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, op == D3DTOP_SELECTARG1 ? GL_REPLACE : GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PREVIOUS);
        glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, op == D3DTOP_MODULATE2X ? 2 : 1);
    }

    void Draw(const GlDraw& g) {
        const CapturedDraw& d = *g.from;
        const GlReplayVertex* v = g.vertices.data();
        glVertexPointer(4, GL_FLOAT, sizeof(GlReplayVertex), &v->x);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GlReplayVertex), v->colour);
        glSecondaryColorPointer(3, GL_UNSIGNED_BYTE, sizeof(GlReplayVertex), v->specular);
        const bool tex1 = d.fvf == D3DFVF_TLVERTEX || d.fvf == D3DFVF_TLVERTEX2;
        const bool stage0 = tex1 && d.texture[0] && d.colorOp[0] != D3DTOP_DISABLE;
        Stage(GL_TEXTURE0, stage0, d.colorOp[0], d.address0, &v->u);
        const bool stage1 = stage0 && d.fvf == D3DFVF_TLVERTEX2 && d.texture[1] && d.colorOp[1] != D3DTOP_DISABLE;
        Stage(GL_TEXTURE1, stage1, d.colorOp[1], D3DTADDRESS_MIRROR, &v->s);
        d.specular ? glEnable(GL_COLOR_SUM) : glDisable(GL_COLOR_SUM);
        d.zEnable ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glDepthFunc(GlCompare(d.zFunc));
        glDepthMask(d.zWrite ? GL_TRUE : GL_FALSE);
        if (d.cull == D3DCULL_CW || d.cull == D3DCULL_CCW) {
            glEnable(GL_CULL_FACE);
            glCullFace(d.cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        if (d.blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GlBlend(d.srcBlend), GlBlend(d.dstBlend));
        } else {
            glDisable(GL_BLEND);
        }
        if (d.alphaTest) {
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GlCompare(d.alphaFunc), float(d.alphaRef & 0xFF) / 255);
        } else {
            glDisable(GL_ALPHA_TEST);
        }
        glDrawElements(g.mode, GLsizei(g.indices.size()), GL_UNSIGNED_INT, g.indices.data());
    }
};
#endif

// The row's counters against llvmpipe drawing one of its frames' primitives: the median frame
// times of both ("ms", "llvmpipe ms"), timed in alternating blocks, and "x llvmpipe",
// llvmpipe's time over ours.
template <class Frame>
void CompareWithLlvmpipe(benchmark::State& state, Frame frame) {
    const std::vector<CapturedDraw> draws = CaptureFrame(frame);
    state.counters["prims"] = double(CapturedPrimitives(draws));
#ifdef ZENTROVA_HAVE_OSMESA
    GlReplay* gl = GlReplay::Get();
    if (!gl) return;
    gl->Load(draws);
    const bench::AlternatingMedians m = bench::TimeAlternating(frame, [gl] { gl->Frame(); });
    state.counters["ms"] = m.row * 1e3;
    state.counters["llvmpipe ms"] = m.reference * 1e3;
    state.counters["llvmpipe covered"] = gl->Covered();
    if (m.row > 0) state.counters["x llvmpipe"] = m.reference / m.row;
#endif
}

// Wall times of a row's timed frames.
class FrameTimes {
public:
    template <class F>
    void Run(benchmark::State& state, F&& frame) {
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            frame();
            seconds_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    double Total() const {
        double sum = 0;
        for (double t : seconds_) sum += t;
        return sum;
    }
    double Mean() const { return seconds_.empty() ? 0 : Total() / double(seconds_.size()); }

private:
    std::vector<double> seconds_;
};

void BM_Bracket(benchmark::State& state) {
    const PixelFormat format = state.range(0) ? PixelFormat::R5G6B5 : PixelFormat::X8R8G8B8;
    const D3DRasterOptions options = D3DGetRasterOptions();
    D3DSetRasterOptions({options.threads, state.range(1) == 0});
    Surface target(kW, kH, format, 1), depth(kW, kH, PixelFormat::Z16, 2);
    target.mem.zbuffer = &depth.mem;
    Scene scene(&target.mem);
    const uint64_t busy0 = D3DBusyNanoseconds();
    FrameTimes times;
    times.Run(state, [&] { scene.Frame(); });
    const double wall = times.Total() * 1e9;
    state.counters["tris/s"] = benchmark::Counter(double(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["device share"] = wall > 0 ? double(D3DBusyNanoseconds() - busy0) / wall : 0;
    state.counters["covered"] = Covered(target.mem);
    CompareWithLlvmpipe(state, [&] { scene.Frame(); });
    D3DSetRasterOptions(options);
}
// generic:1 draws with the device's generic pixel loop only, for comparison.
BENCHMARK(BM_Bracket)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"16bit", "generic"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The engine side of BM_Bracket alone: the sheet walked, transformed, projected, lit and
// fogged into the batches, whose draws reach no device.
void BM_BracketEngineSide(benchmark::State& state) {
    Surface target(kW, kH, PixelFormat::X8R8G8B8, 1), depth(kW, kH, PixelFormat::Z16, 2);
    target.mem.zbuffer = &depth.mem;
    Scene scene(&target.mem);
    CaptureDevice none(scene.dev);
    none.draw = none.record = false;
    g_device = &none;
    for (auto _ : state) {
        Batch3dSetShading(1, 0.5f);
        Mesh3dDrawNode(&scene.record, 0, kPose, MESH_LEVEL_TEST);
        Batch3dFlush(&g_batchLines);
        Batch3dFlush(&g_batchTris);
    }
    g_device = scene.dev;
    state.counters["tris/s"] = benchmark::Counter(double(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BracketEngineSide)->Unit(benchmark::kMillisecond)->UseRealTime();

// One bumpy patch of side 160 with the bicubic coefficients written out: z = 12 (sin-like
// bumps) from u^3 and v^3 terms, so that it curves in both directions.
std::vector<uint8_t> PatchObject() {
    ContainerFile f;
    const uint32_t root = ContainerReserve(&f.image, MeshNode::kSize);
    const uint32_t set = ContainerReserve(&f.image, PatchSet::kSize);
    const uint32_t p = ContainerReserve(&f.image, PatchSet::kRecordSize);
    ContainerPutF32(&f.image, p + 4 * (12 + 2), 160);  // x = 160 u - 80
    ContainerPutF32(&f.image, p + 4 * (12 + 3), -80);
    ContainerPutF32(&f.image, p + 64 + 4 * (8 + 3), 160);  // y = 160 v - 80
    ContainerPutF32(&f.image, p + 64 + 4 * (12 + 3), -80);
    // z = 60 (u^3 - 1.5 u^2 + 0.5 u) + 60 (v^3 - 1.5 v^2 + 0.5 v)
    const float cu[4] = {60, -90, 30, 0};
    ContainerPutFloats(&f.image, p + 128 + 4 * 12, cu, 4);
    ContainerPutF32(&f.image, p + 128 + 4 * 3, 60);
    ContainerPutF32(&f.image, p + 128 + 4 * (4 + 3), -90);
    ContainerPutF32(&f.image, p + 128 + 4 * (8 + 3), 30);
    ContainerPutF32(&f.image, p + 0xD8, 120);
    ContainerPutF32(&f.image, p + 0xDC, 1.5f);
    ContainerPutF32(&f.image, p + 0xE0, 1.5f);
    const float st[8] = {0, 4, 0, 0, 0, 0, 4, 0};
    ContainerPutFloats(&f.image, p + 0xE4, st, 8);
    ContainerPutU32(&f.image, set + PatchSet::kCount, 1);
    ContainerPutRef(&f.image, set + PatchSet::kPatches, p);
    ContainerPutF32(&f.image, set + PatchSet::kRadius, 120);
    ContainerNode node;
    node.radius = 120;
    node.patchSet = set;
    node.fineRatio = 0;
    ContainerPutNode(&f.image, root, node);
    return ContainerBuild(f);
}

// Loads the patch object, with the grids' overhang the patch rows draw with.
bool LoadPatch(benchmark::State& state, Obj3dRecord& patch) {
    const std::vector<uint8_t> bytes = PatchObject();
    if (!Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &patch)) {
        state.SkipWithError("the patch object does not load");
        return false;
    }
    g_gridOverhang = 3.5f;
    return true;
}

void BM_TessellatedPatch(benchmark::State& state) {
    Surface target(kW, kH, PixelFormat::X8R8G8B8, 1), depth(kW, kH, PixelFormat::Z16, 2);
    target.mem.zbuffer = &depth.mem;
    Scene scene(&target.mem);
    Obj3dRecord patch{};
    if (!LoadPatch(state, patch)) return;
    const int32_t pieces0 = g_tess3dPieces;
    auto frame = [&] { scene.Frame([&] { Mesh3dDrawNode(&patch, 0, kPose, MESH_LEVEL_TEST); }); };
    FrameTimes times;
    times.Run(state, frame);
    const double frames = double(state.iterations());
    state.counters["pieces"] = frames > 0 ? double(g_tess3dPieces - pieces0) / frames : 0;
    state.counters["covered"] = Covered(target.mem);
    CompareWithLlvmpipe(state, frame);
    Obj3dFree(&patch);
}
BENCHMARK(BM_TessellatedPatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine side of BM_TessellatedPatch alone: the patch cut into pieces, sampled and
// projected into the batches, whose draws reach no device.
void BM_TessellatedPatchEngineSide(benchmark::State& state) {
    Surface target(kW, kH, PixelFormat::X8R8G8B8, 1), depth(kW, kH, PixelFormat::Z16, 2);
    target.mem.zbuffer = &depth.mem;
    Scene scene(&target.mem);
    Obj3dRecord patch{};
    if (!LoadPatch(state, patch)) return;
    CaptureDevice none(scene.dev);
    none.draw = none.record = false;
    g_device = &none;
    for (auto _ : state) {
        Batch3dSetShading(1, 0.5f);
        Mesh3dDrawNode(&patch, 0, kPose, MESH_LEVEL_TEST);
        Batch3dFlush(&g_batchLines);
        Batch3dFlush(&g_batchTris);
    }
    g_device = scene.dev;
    Obj3dFree(&patch);
}
BENCHMARK(BM_TessellatedPatchEngineSide)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A trefoil knot of 48 cubic segments (x, y, z and the texture coordinate), drawn as ribbons.
std::vector<float> Trefoil(int n) {
    std::vector<float> segs;
    auto at = [](float t, float* p) {
        const float a = 6.2831853f * t;
        p[0] = 30 * (std::sin(a) + 2 * std::sin(2 * a));
        p[1] = 30 * (std::cos(a) - 2 * std::cos(2 * a));
        p[2] = -30 * std::sin(3 * a);
    };
    for (int i = 0; i < n; ++i) {
        float p0[3], p1[3], q0[3], q1[3];
        const float h = 1e-3f, t0 = float(i) / n, t1 = float(i + 1) / n;
        at(t0, p0), at(t1, p1), at(t0 + h, q0), at(t1 + h, q1);
        for (int c = 0; c < 3; ++c) {
            const float d0 = (q0[c] - p0[c]) / h / n, d1 = (q1[c] - p1[c]) / h / n;
            segs.insert(segs.end(), {2 * p0[c] - 2 * p1[c] + d0 + d1, -3 * p0[c] + 3 * p1[c] - 2 * d0 - d1, d0, p0[c]});
        }
        segs.insert(segs.end(), {1, float(i), 0, 0});
    }
    return segs;
}

void BM_RibbonCurve(benchmark::State& state) {
    Surface target(kW, kH, PixelFormat::X8R8G8B8, 1), depth(kW, kH, PixelFormat::Z16, 2);
    target.mem.zbuffer = &depth.mem;
    Scene scene(&target.mem);
    constexpr int kSegments = 48;
    const std::vector<float> segs = Trefoil(kSegments);
    Curve3dContext c{};
    c.scale = 1;
    c.colour = 0xFFC040;
    c.lightMode = 2;
    c.curveMode = 3;
    c.widthFactor = 4;
    c.su = 0.5f, c.sv = 1, c.vOffset = 0.5f;
    const Xform pose = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 160}};
    auto frame = [&] {
        scene.Frame([&] { Curve3dDrawFile(reinterpret_cast<const uint8_t*>(segs.data()), 3, kSegments, pose, c); }, 16);
    };
    FrameTimes times;
    times.Run(state, frame);
    state.counters["covered"] = Covered(target.mem);
    CompareWithLlvmpipe(state, frame);
}
BENCHMARK(BM_RibbonCurve)->Unit(benchmark::kMillisecond)->UseRealTime();

// A unit sphere of 12 x 8 quads, the leaf of the IFS tree.
std::vector<uint8_t> BallObject() {
    constexpr int kAround = 12, kUp = 8;
    ContainerMesh m;
    for (int j = 0; j <= kUp; ++j)
        for (int i = 0; i <= kAround; ++i) {
            const float a = 6.2831853f * i / kAround, b = 3.1415927f * j / kUp;
            const float p[3] = {std::sin(b) * std::cos(a), std::sin(b) * std::sin(a), std::cos(b)};
            m.positions.insert(m.positions.end(), p, p + 3);
            m.normals.insert(m.normals.end(), p, p + 3);
            m.texCoords.insert(m.texCoords.end(), {float(i) / kAround, float(j) / kUp});
        }
    for (int j = 0; j < kUp; ++j)
        for (int i = 0; i < kAround; ++i) {
            const uint16_t a = uint16_t(j * (kAround + 1) + i);
            m.quads.insert(m.quads.end(), {a, uint16_t(a + 1), uint16_t(a + kAround + 1), uint16_t(a + kAround + 2)});
        }
    ContainerFile f;
    const uint32_t root = ContainerReserve(&f.image, MeshNode::kSize);
    ContainerNode node;
    node.radius = 1;
    node.finePart = ContainerAddPartGroups(&f.image, {m});
    ContainerPutNode(&f.image, root, node);
    return ContainerBuild(f);
}

// The tree of "~3D_IFS PARAM" at its parameter defaults (scale 0.6, offset (0, 0, 1), the
// small turns of branches 1..3, "Max szint" 3) with all four branches, size 20.
void BM_IfsTree(benchmark::State& state) {
    Surface target(kW, kH, PixelFormat::X8R8G8B8, 1), depth(kW, kH, PixelFormat::Z16, 2);
    target.mem.zbuffer = &depth.mem;
    Scene scene(&target.mem);
    Obj3dRecord ball{};
    const std::vector<uint8_t> bytes = BallObject();
    if (!Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kObj3dKindObjects, 4, &ball)) {
        state.SkipWithError("the ball object does not load");
        return;
    }
    Ifs3dDefaults();
    Ifs3dState& s = g_ifs3d;
    s.branchCount = 4;
    s.minSize = std::exp(-4.0f);
    s.maxSum = 125;
    s.maxLevel = 3;
    for (int k = 0; k < IFS_BRANCHES; ++k)
        s.branch[k] = Ifs3dBranchMap{0.6f, k == 0 ? RotVec{0, 0, 0} : RotVec{0.03f * k, 0.1f * k, 0}, {0, 0, 1}};
    s.leaf = Obj3dRoot{&ball, 0};
    s.renderSize = 20;
    Xform pose = kPose;
    for (float& m : pose.rot.m) m *= s.renderSize;
    pose.t[1] = 0, pose.t[2] = 80;
    g_obj3dHandOn = 0;
    int nodes = 0;
    auto frame = [&] {
        scene.Frame([&] {
            Fx3dIfsDraw(3, pose, 1, FALSE);
            nodes = s.nodeCount;
        });
    };
    FrameTimes times;
    times.Run(state, frame);
    state.counters["nodes"] = nodes;
    state.counters["covered"] = Covered(target.mem);
    CompareWithLlvmpipe(state, frame);
    Obj3dFree(&ball);
}
BENCHMARK(BM_IfsTree)->Unit(benchmark::kMillisecond)->UseRealTime();

// The galaxy at 10,000 additive sprites: every point is near enough to be brighter than 1.
void BM_GalaxySprites(benchmark::State& state) {
    Surface target(kW, kH, PixelFormat::X8R8G8B8, 1), depth(kW, kH, PixelFormat::Z16, 2);
    target.mem.zbuffer = &depth.mem;
    Scene scene(&target.mem);
    constexpr int kPoints = 10000;
    std::vector<float> points(3 * kPoints);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-60, 60);
    for (int i = 0; i < kPoints; ++i) points[3 * i] = d(rng), points[3 * i + 1] = d(rng) * 0.6f, points[3 * i + 2] = d(rng);
    const float colours[1][3] = {{1, 0.8f, 0.6f}}, weights[1] = {1};
    const Xform camera = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 140}};
    const auto* p = reinterpret_cast<const float(*)[3]>(points.data());
    auto frame = [&] {
        scene.Frame([&] {
            Galaxy3dDraw(p, kPoints, camera, colours, 1, weights, 1, 1.0f);
            Batch3dFlush(&g_batchTrisTl1);
            Batch3dFlush(&g_batchPoints);
        });
    };
    FrameTimes times;
    times.Run(state, frame);
    state.counters["sprites/s"] = benchmark::Counter(double(kPoints), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["covered"] = Covered(target.mem);
    CompareWithLlvmpipe(state, frame);
}
BENCHMARK(BM_GalaxySprites)->Unit(benchmark::kMillisecond)->UseRealTime();

// The symmetry's 22 seeded copies of the 20,000-triangle sheet, handed on by an object.
void BM_Symmetry22(benchmark::State& state) {
    Surface target(kW, kH, PixelFormat::X8R8G8B8, 1), depth(kW, kH, PixelFormat::Z16, 2);
    target.mem.zbuffer = &depth.mem;
    Scene scene(&target.mem);
    Obj3dContext& c = g_obj3dContext;
    c = Obj3dContext{};
    c.node = {&scene.record, 0};
    c.cameraPose = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 220}};
    c.scale = 0.5f;
    c.texture = -1;
    c.shadingMode = 1;
    const Xform inner = {{{0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f}}, {0, 0, 0}};
    auto frame = [&] {
        scene.Frame([&] {
            g_obj3dHandOn = 1;
            Sym3dDrawCopies(inner, 1.0f, 22, 1);
            g_obj3dHandOn = 0;
        });
    };
    FrameTimes times;
    times.Run(state, frame);
    state.counters["tris/s"] = benchmark::Counter(22.0 * kTriangles, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["covered"] = Covered(target.mem);
    CompareWithLlvmpipe(state, frame);
}
BENCHMARK(BM_Symmetry22)->Unit(benchmark::kMillisecond)->UseRealTime();

// The hills view ("~DOMBVIL") at 128 strips over the ripple tank, on the module as the
// player runs it (1024 x 768, 32 bits): a picture of the pool through the displaced,
// per-vertex-rhw strips into the back buffer. Run last: it starts the module.
void BM_HillsView(benchmark::State& state) {
    static const bool up = [] {
        VisModule* mod = bench::ModuleForBench("bench_3d").mod;  // its settings stay until exit
        if (!mod) return false;
        PlatformSetHostOption("demo", "sources");
        if (mod->Init(mod) != 0) return false;
        mod->Render(mod);  // one frame: the pool's pictures are made
        return g_pairA[0] >= 0;
    }();
    if (!up) return state.SkipWithError("the module did not start");
    int index = -1;
    if (!EffectNew(EFFECT_TYPE_HILLS_VIEW, &index)) return state.SkipWithError("no instance");
    EffectReset(index);
    EffectInstance& e = g_effects[index];
    const struct {
        int param;
        float v[3];
    } settings[] = {{HILLS_VMOD, {1}},     {HILLS_STRENGTH, {0.7f}}, {HILLS_AMPLITUDE, {0.5f}},
                    {HILLS_ROTATION, {0.1f}}, {HILLS_ZOOM, {0.2f}},   {HILLS_RHW, {0.2f, 0.1f, 0.5f}}};
    for (const auto& s : settings)
        for (int k = 0; k < 3; k++) e.params[s.param]->base[k] = s.v[k];
    // The tank rippling: rings round two drops.
    float* h = g_tankHeights[g_tankIndex & 1];
    for (int y = 0; y < TANK_CELLS; ++y)
        for (int x = 0; x < TANK_CELLS; ++x) {
            const float a = std::hypot(x - 40.0f, y - 50.0f), b = std::hypot(x - 90.0f, y - 80.0f);
            h[y * TANK_CELLS + x] =
                0.5f * std::sin(a * 0.4f) / (1 + 0.05f * a) + 0.4f * std::sin(b * 0.5f) / (1 + 0.05f * b);
        }
    g_nextInstance = nullptr;
    auto frame = [&] {
        e.inputs[0] = g_pairA[0];
        e.output = SURF_BACK;
        g_stateNext = g_stateDefault;
        EffectRefreshParams(index);
        g_effectTypes[EFFECT_TYPE_HILLS_VIEW].renderFn(MODE_RUN, &e);
    };
    const uint64_t busy0 = D3DBusyNanoseconds();
    FrameTimes times;
    times.Run(state, frame);
    const double perFrame = times.Mean();
    state.counters["device share"] =
        perFrame > 0 ? double(D3DBusyNanoseconds() - busy0) / 1e9 / (perFrame * double(state.iterations())) : 0;
    state.counters["strips"] = g_hillsStrips;
    CompareWithLlvmpipe(state, frame);
    EffectDelete(index);
}

#ifdef ZENTROVA_HAVE_OSMESA
// Screen-space vertices for GL: position in homogeneous form, colour, u, v.
struct GlVertex {
    float x, y, z, w;
    uint32_t colour;
    float u, v;
};

void BM_Llvmpipe(benchmark::State& state) {
    std::vector<uint32_t> colour(size_t(kW) * kH);
    OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    if (!ctx || !OSMesaMakeCurrent(ctx, colour.data(), GL_UNSIGNED_BYTE, kW, kH)) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    // The same sheet, projected by our camera into screen space (x F / z + c, log depth, rhw).
    Cam3dDefaults(&g_camera, kW, kH);
    g_camera.farZ = 250;
    g_camera.focalDen = 0.4f / kW;
    Cam3dSetup(&g_camera);
    std::vector<GlVertex> v;
    std::vector<GLuint> idx;
    for (int j = 0; j <= kRows; ++j)
        for (int i = 0; i <= kCols; ++i) {
            const float p[3] = {(i - kCols / 2.0f) * 1.2f, (j - kRows / 2.0f) * 1.2f, Height(i, j)};
            float c[3], s[3];
            XformApply(c, kPose, p);
            const float rhw = Cam3dProjectFog(s, c);
            const float w = 1 / rhw;  // homogeneous: GL interpolates u, v perspective-correctly
            v.push_back({s[0] * w, s[1] * w, (2 * s[2] - 1) * w, w, 0xFFC0B0A0u, i / 16.0f, j / 16.0f});
        }
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i) {
            const GLuint a = GLuint(j * (kCols + 1) + i);
            idx.insert(idx.end(), {a, a + 1, a + kCols + 1, a + 1, a + kCols + 1, a + kCols + 2});
        }
    std::vector<uint32_t> tex(256 * 256);
    std::mt19937 rng(3);
    for (auto& t : tex) t = rng() | 0xFF000000u;
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, tex.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    ScreenProjection();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(4, GL_FLOAT, sizeof(GlVertex), &v[0].x);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(GlVertex), &v[0].colour);
    glTexCoordPointer(2, GL_FLOAT, sizeof(GlVertex), &v[0].u);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, GLsizei(idx.size()), GL_UNSIGNED_INT, idx.data());
        glFinish();
    }
    size_t n = 0;
    for (uint32_t p : colour) n += (p & 0xFFFFFF) != 0;
    state.counters["covered"] = double(n) / double(colour.size());
    state.counters["tris/s"] = benchmark::Counter(double(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
    glDeleteTextures(1, &t);
    OSMesaDestroyContext(ctx);
}
BENCHMARK(BM_Llvmpipe)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(BM_HillsView)->Unit(benchmark::kMillisecond)->UseRealTime();

// The allocator's thresholds fixed before any row runs: by default glibc serves blocks of a
// few hundred kilobytes and more from fresh pages and moves that limit as blocks are freed,
// so llvmpipe's per-frame buffers cost page faults or not depending on which rows ran before
// (its Symmetry22 frame read 40 or 88 ms in the same build). Large blocks then come from the
// heap, which keeps them, on both sides.
const bool g_allocatorFixed = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
