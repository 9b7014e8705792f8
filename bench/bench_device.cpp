// The software Direct3D device against Mesa's llvmpipe (through OSMesa), the same work on
// both in one run: chains of full-target textured quads that ping-pong between two 32-bit
// textures, and a GUI-like batch of 4,000 small blended quads, one draw call each.
// Both use every hardware thread: our pool sizes itself to the hardware, and LP_NUM_THREADS
// is set to the same count before the GL context is made (unless it is set already).
// Every iteration ends with all pixels written (our draws are synchronous; GL gets glFinish).
// The passes run into 16-bit (R5G6B5) targets and textures too (ours only). After the
// Google Benchmark listing, a table prints milliseconds per pass, the ratio llvmpipe / ours
// (above 1: ours is faster), and our 16-bit time against our 32-bit time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d/d3d7.h"

#ifdef ZENTROVA_HAVE_OSMESA
// Runs the same seeded pictures and vertex data through two renderers and collates the times. main
// registers the passes under names built by PassName, TableReporter stores each time under that
// name, and main looks the names up again to print the rows. Each pass sets its states once and
// then times only the draws. The GL passes share one context, so each must set the states it
// depends on. This define has to come before glext.h, which otherwise leaves out the prototypes of
// the framebuffer functions.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#endif

namespace {

// The values index kCaseNames and reach the passes as benchmark argument 0, so names and
// enumerators must stay in the same order.
enum Case { CASE_COPY, CASE_MODULATE, CASE_ALPHA, CASE_ADD, CASE_COUNT };
const char* const kCaseNames[CASE_COUNT] = {"copy point", "bilinear modulate", "bilinear srcalpha/invsrcalpha",
                                            "bilinear one/one"};
struct Size {
    int w, h;
};
// Benchmark argument 1 is an index into this table. The loops in main run over exactly three
// entries, so a new size needs those bounds changed too.
const Size kSizes[] = {{256, 256}, {512, 512}, {1024, 768}};
constexpr int GUI_QUADS = 4000;

// The field order and the 32-byte size must match D3DFVF_TLVERTEX: position, rhw, diffuse,
// specular, one texture coordinate pair. GlArrays reads the same structure with its size as the
// stride.
struct Quad {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

// A fixed seed gives the same pixels on every run and for both renderers. The OR sets the top
// byte, so 32-bit texels start out opaque.
void RandomPixels(std::vector<uint32_t>& px, size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    px.resize(n);
    for (auto& p : px) p = rng() | 0xFF000000u;
}

// ---- Ours ----
struct Surface {
    std::vector<uint32_t> pixels;
    SurfaceMemory mem;
    // mem points into the storage of pixels, so the vector must not be resized, nor the Surface
    // destroyed, while a device uses mem. A copied Surface would still point at the original's
    // pixels.
    Surface(int w, int h, uint32_t seed, PixelFormat format = PixelFormat::X8R8G8B8) {
        const int bpp = PixelFormatBytes(format);
        // Rounds the byte count up to whole 32-bit words: a 3 x 1 surface at 2 bytes per pixel
        // needs 6 bytes, and (6 + 3) / 4 gives 2 words.
        RandomPixels(pixels, (static_cast<size_t>(w) * h * bpp + 3) / 4, seed);
        mem.bits = reinterpret_cast<uint8_t*>(pixels.data());
        mem.width = w, mem.height = h, mem.pitch = w * bpp, mem.format = format;
    }
};

// The caller releases the device and must keep the target alive until then. With culling and depth
// testing off, neither winding nor z can reject a quad.
IDirect3DDevice7* MakeDevice(SurfaceMemory* target) {
    IDirect3D7* d3d = nullptr;
    Direct3DCreate7(&d3d);
    IDirect3DDevice7* dev = nullptr;
    d3d->CreateDevice(IID_IDirect3DHALDevice, target, &dev);
    d3d->Release();
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, 0);
    return dev;
}

// Writes the same set of states for every case, so nothing depends on what was set before. Copy
// and add take the texel colour alone, while the other two multiply it by the diffuse colour.
// Alpha comes from the diffuse colour, so 0x80 weighs source and destination about evenly in the
// alpha case.
void SetCaseState(IDirect3DDevice7* dev, int c) {
    DWORD filter = c == CASE_COPY ? D3DTFG_POINT : D3DTFG_LINEAR;
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, c == CASE_COPY || c == CASE_ADD ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, c == CASE_ALPHA || c == CASE_ADD);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, c == CASE_ALPHA ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, c == CASE_ALPHA ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
}

// Vertices go top left, top right, bottom left, bottom right, as a triangle strip needs. Direct3D
// 7 has pixel centres at whole coordinates, so the half-texel offset makes pixel x sample at (x +
// 0.5) / w, the middle of texel x. At w = 256, pixel 0 reads u = 0.5 / 256. The constant rhw means
// no perspective correction shows.
void FullQuad(Quad q[4], int w, int h, uint32_t diffuse) {
    const float du = 0.5f / w, dv = 0.5f / h;
    float fw = static_cast<float>(w), fh = static_cast<float>(h);
    q[0] = {0, 0, 0.8f, 1.25f, diffuse, 0, du, dv};
    q[1] = {fw, 0, 0.8f, 1.25f, diffuse, 0, 1 + du, dv};
    q[2] = {0, fh, 0.8f, 1.25f, diffuse, 0, du, 1 + dv};
    q[3] = {fw, fh, 0.8f, 1.25f, diffuse, 0, 1 + du, 1 + dv};
}

void BM_OursPass(benchmark::State& state) {
    int c = static_cast<int>(state.range(0));
    Size sz = kSizes[state.range(1)];
    const PixelFormat format = state.range(2) ? PixelFormat::R5G6B5 : PixelFormat::X8R8G8B8;
    // Seeds 1 and 2 are also the ones BM_MesaPass gives its two textures.
    Surface a(sz.w, sz.h, 1, format), b(sz.w, sz.h, 2, format);
    IDirect3DDevice7* dev = MakeDevice(&a.mem);
    SetCaseState(dev, c);
    Quad q[4];
    FullQuad(q, sz.w, sz.h, 0x80E0D0C0u);
    Surface* src = &a;
    Surface* dst = &b;
    for (auto _ : state) {
        // The target changes on each iteration, and the texture is rebound before the draw, so a
        // surface is never read and written by the same draw. After the swap, the next pass reads
        // what this one wrote.
        dev->SetRenderTarget(&dst->mem, 0);
        D3DVIEWPORT7 vp{0, 0, static_cast<DWORD>(sz.w), static_cast<DWORD>(sz.h), 0, 1};
        dev->SetViewport(&vp);
        dev->SetTexture(0, &src->mem);
        dev->BeginScene();
        dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, q, 4, D3DDP_WAIT);
        dev->EndScene();
        std::swap(src, dst);
    }
    benchmark::DoNotOptimize(a.pixels.data());
    dev->Release();
}

struct GuiBatch {
    std::vector<Quad> quads;  // 4 vertices per quad
    // The fixed seed gives both renderers identical quads. Reordering the rng calls would change
    // the whole batch.
    GuiBatch(int w, int h) {
        std::mt19937 rng(5);
        quads.resize(4 * GUI_QUADS);
        for (int i = 0; i < GUI_QUADS; ++i) {
            // The margins keep every quad inside the target, so none is clipped: at 1024 x 768, x
            // is at most 1007 and the right edge 1017, y at most 743 and the bottom edge 759.
            float x = static_cast<float>(rng() % (w - 16)), y = static_cast<float>(rng() % (h - 24));
            float gw = 10, gh = 16;
            // Steps of 12 and 20 texels in the 256 x 256 atlas. The largest u is 0.9375 + 0.04 and
            // the largest v 0.78125 + 0.07, so no quad wraps round the texture.
            float u = (rng() % 21) * 0.046875f, v = (rng() % 11) * 0.078125f;
            // Alpha 0xC0 is 192 / 255, about 0.75, so each quad really blends with what lies
            // below.
            uint32_t col = 0xC0000000u | (rng() & 0xFFFFFF);
            Quad* q = &quads[4 * i];
            q[0] = {x, y, 0.7f, 1.25f, col, 0, u, v};
            q[1] = {x + gw, y, 0.7f, 1.25f, col, 0, u + 0.04f, v};
            q[2] = {x, y + gh, 0.7f, 1.25f, col, 0, u, v + 0.07f};
            q[3] = {x + gw, y + gh, 0.7f, 1.25f, col, 0, u + 0.04f, v + 0.07f};
        }
    }
};

void BM_OursGui(benchmark::State& state) {
    Surface target(1024, 768, 1), atlas(256, 256, 3);
    IDirect3DDevice7* dev = MakeDevice(&target.mem);
    GuiBatch batch(1024, 768);
    dev->SetTexture(0, &atlas.mem);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_POINT);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The target is not cleared between iterations; each batch blends over the result of the one
    // before.
    for (auto _ : state) {
        dev->BeginScene();
        for (int i = 0; i < GUI_QUADS; ++i)
            dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, &batch.quads[4 * i], 4, D3DDP_WAIT);
        dev->EndScene();
    }
    benchmark::DoNotOptimize(target.pixels.data());
    dev->Release();
}

#ifdef ZENTROVA_HAVE_OSMESA
// ---- llvmpipe ----
struct Gl {
    OSMesaContext ctx = nullptr;
    std::vector<uint32_t> buffer;
    bool ok = false;

    // OSMesa draws framebuffer 0 into buffer, which therefore has to live, unmoved, as long as the
    // context. If no context can be made, ok stays false and the GL benchmarks skip themselves.
    Gl() {
        buffer.assign(1024 * 768, 0);
        ctx = OSMesaCreateContextExt(OSMESA_RGBA, 0, 0, 0, nullptr);
        if (!ctx) return;
        ok = OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, 1024, 768) != 0;
        const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        std::fprintf(stderr, "GL renderer: %s\n", r ? r : "?");
    }
    ~Gl() {
        if (ctx) OSMesaDestroyContext(ctx);
    }
};

// The context is made on the first call, from inside a benchmark, and so after main has set
// LP_NUM_THREADS.
Gl& TheGl() {
    static Gl gl;
    return gl;
}

// GL_BGRA with unsigned bytes matches 0xAARRGGBB words on a little-endian machine. Only level 0 is
// uploaded, so filter must be GL_NEAREST or GL_LINEAR; a mipmap filter would leave the texture
// incomplete.
GLuint MakeTexture(int w, int h, uint32_t seed, GLint filter) {
    std::vector<uint32_t> px;
    RandomPixels(px, static_cast<size_t>(w) * h, seed);
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return t;
}

void GlCaseState(int c) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, c == CASE_COPY || c == CASE_ADD ? GL_REPLACE : GL_MODULATE);
    if (c == CASE_ALPHA || c == CASE_ADD) {
        glEnable(GL_BLEND);
        if (c == CASE_ALPHA)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        else
            glBlendFunc(GL_ONE, GL_ONE);
    } else {
        // Needed because the context is shared: blending switched on by an earlier benchmark would
        // otherwise still be active.
        glDisable(GL_BLEND);
    }
}

void GlOrtho(int w, int h) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Puts y = 0 at the top, so the pixel coordinates in Quad work unchanged: at 1024 x 768, (512,
    // 384) lands in the centre.
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// GL keeps these pointers and reads the vertices at draw time, so q must outlive the draws. Only x
// and y are used as position. On a little-endian machine, diffuse 0x80E0D0C0 lies in memory as C0
// D0 E0 80, which is the GL_BGRA order.
void GlArrays(const Quad* q) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(Quad), &q->x);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Quad), &q->diffuse);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Quad), &q->u);
}

void BM_MesaPass(benchmark::State& state) {
    Gl& gl = TheGl();
    if (!gl.ok) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    int c = static_cast<int>(state.range(0));
    Size sz = kSizes[state.range(1)];
    GLint filter = c == CASE_COPY ? GL_NEAREST : GL_LINEAR;
    GLuint tex[2] = {MakeTexture(sz.w, sz.h, 1, filter), MakeTexture(sz.w, sz.h, 2, filter)};
    GLuint fbo[2];
    glGenFramebuffers(2, fbo);
    for (int i = 0; i < 2; ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo[i]);
        // fbo[i] draws into tex[i]; the timed loop relies on this pairing.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex[i], 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            state.SkipWithError("framebuffer incomplete");
            return;
        }
    }
    GlCaseState(c);
    GlOrtho(sz.w, sz.h);
    Quad q[4];
    FullQuad(q, sz.w, sz.h, 0x80E0D0C0u);
    GlArrays(q);
    int s = 0;
    // Finishes the uploads and other setup, so that the first iteration doesn't pay for them.
    glFinish();
    for (auto _ : state) {
        // Reads tex[s] and writes the other texture: with s = 0, texture 0 goes into texture 1,
        // then s becomes 1 and the direction turns round.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo[s ^ 1]);
        glBindTexture(GL_TEXTURE_2D, tex[s]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
        s ^= 1;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, fbo);
    glDeleteTextures(2, tex);
}

void BM_MesaGui(benchmark::State& state) {
    Gl& gl = TheGl();
    if (!gl.ok) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    GuiBatch batch(1024, 768);
    GLuint atlas = MakeTexture(256, 256, 3, GL_NEAREST);
    // Framebuffer 0 is the 1024 x 768 OSMesa buffer, the same size as the target in BM_OursGui.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, atlas);
    GlCaseState(CASE_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GlOrtho(1024, 768);
    GlArrays(batch.quads.data());
    glFinish();
    for (auto _ : state) {
        // One call per quad, to match the DrawPrimitive calls of BM_OursGui; merging them would no
        // longer compare the cost of a draw call.
        for (int i = 0; i < GUI_QUADS; ++i) glDrawArrays(GL_TRIANGLE_STRIP, 4 * i, 4);
        glFinish();
    }
    glDeleteTextures(1, &atlas);
}
#endif

// Collects the per-iteration real times for the summary table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    // Failed runs and aggregates such as means are left out of the map. With repetitions, the last
    // one overwrites the earlier ones. The key is the registered name without the arguments, which
    // is what main looks up. The base class still prints the normal listing.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                ms[r.run_name.function_name] = r.GetAdjustedRealTime();  // in the run's unit (ms)
        ConsoleReporter::ReportRuns(runs);
    }
};

// PassName("ours", CASE_COPY, 1) gives "ours/copy point/512x512".
std::string PassName(const char* who, int c, int s) {
    return std::string(who) + "/" + kCaseNames[c] + "/" + std::to_string(kSizes[s].w) + "x" +
           std::to_string(kSizes[s].h);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; one thread is then requested.
    std::string lp = std::to_string(threads ? threads : 1);
    setenv("LP_NUM_THREADS", lp.c_str(), 0);
    for (int c = 0; c < CASE_COUNT; ++c)
        for (int s = 0; s < 3; ++s) {
            // Real time is measured because worker threads do part of the drawing, which the
            // calling thread's CPU time would miss.
            benchmark::RegisterBenchmark(PassName("ours", c, s).c_str(), BM_OursPass)
                ->Args({c, s, 0})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(PassName("ours16", c, s).c_str(), BM_OursPass)
                ->Args({c, s, 1})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
#ifdef ZENTROVA_HAVE_OSMESA
            benchmark::RegisterBenchmark(PassName("llvmpipe", c, s).c_str(), BM_MesaPass)
                ->Args({c, s})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
#endif
        }
    benchmark::RegisterBenchmark("ours/gui 4000 quads", BM_OursGui)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef ZENTROVA_HAVE_OSMESA
    benchmark::RegisterBenchmark("llvmpipe/gui 4000 quads", BM_MesaGui)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-40s %10s %12s %8s %10s %9s   (threads: ours %u, LP_NUM_THREADS=%s)\n", "pass", "ours ms",
                "llvmpipe ms", "ratio", "16-bit ms", "16/32", threads, getenv("LP_NUM_THREADS"));
    std::vector<std::string> rows;
    for (int c = 0; c < CASE_COUNT; ++c)
        for (int s = 0; s < 3; ++s) rows.push_back(PassName("", c, s).substr(1));
    // Must match the part after the slash in the two GUI names registered above, or the row
    // disappears from the table.
    rows.push_back("gui 4000 quads");
    for (const std::string& row : rows) {
        auto o = reporter.ms.find("ours/" + row), m = reporter.ms.find("llvmpipe/" + row);
        auto o16 = reporter.ms.find("ours16/" + row);
        // Both ratios divide by this time, so a pass without it, for example one removed by a
        // benchmark filter, gets no row.
        if (o == reporter.ms.end()) continue;
        std::printf("%-40s %10.3f", row.c_str(), o->second);
        // A dash marks a pass with no llvmpipe result, whether it was not built in, was filtered
        // out or was skipped.
        if (m == reporter.ms.end())
            std::printf(" %12s %8s", "-", "-");
        else
            std::printf(" %12.3f %8.2f", m->second, m->second / o->second);
        // 1.5 ms at 16 bits against 2 ms at 32 bits prints 0.75. The GUI batch has no 16-bit run,
        // so its row ends before these columns.
        if (o16 != reporter.ms.end()) std::printf(" %10.3f %9.2f", o16->second, o16->second / o->second);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
