// "_FILMES", "KARCOK", "FUTÁS", "SZELLEMKÉP", "STROBOSZKÓP" and "UVEGES_DARA".
#include "effects2d/film_looks.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <vector>

#include "device/blits.h"
#include "device/d3d_device.h"
#include "device/display.h"
#include "device/quad_draw.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "effects2d/fx_params.h"
#include "effects2d/fx_pass.h"
#include "engine/effect_store.h"
#include "engine/param.h"
#include "engine/render_targets.h"
#include "platform/crt/crt.h"
#include "platform/d3d/pool.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

int g_glassTilesDrawn = 0;
bool g_glassTilesOneByOne = false;

namespace {

// The glass look's grain (two draws of the generator per tile) and its triangle list.
std::vector<int> g_glassGrain;
std::vector<TlVertex> g_glassList;
// A column's (or row's) first side on the target and its tiles' texel centre before the grain.
struct GlassLine {
    float side, texel;
};
std::vector<GlassLine> g_glassColumns, g_glassRows;

constexpr uint32_t ADDRESS_WRAP = 1;
const float kUx[4] = {0, 1, 0, 1};
const float kUy[4] = {0, 0, 1, 1};

float WidthOf(int id) { return TexIsLive(id) && g_tex[id].width ? static_cast<float>(g_tex[id].width) : 1.0f; }
uint32_t Byte(float v) { return static_cast<uint32_t>(SatTruncClamp(v, 0, 255)); }
uint32_t Grey(float v) { return Byte(v) * 0x010101u; }

ParamRecord* Rec(EffectInstance* e, int i) { return e->params[i]; }

// Advances a phase's base by rate x the frame time, kept in [0, 1].
void AdvanceBase(EffectInstance* e, int phase, float rate) {
    if (ParamRecord* p = Rec(e, phase)) p->base[0] = Wrap01(FxFinite(p->base[0] + g_frameDt * rate));
}

// A rectangle of a texture onto a rectangle of the target (strip order of the unit corners).
void Rect(TlVertex* v, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float z,
          uint32_t diffuse, uint32_t specular) {
    for (int i = 0; i < 4; i++)
        v[i] = TlVertex{x0 + (x1 - x0) * kUx[i], y0 + (y1 - y0) * kUy[i], z, 1.0f / z, diffuse, specular,
                        u0 + (u1 - u0) * kUx[i], v0 + (v1 - v0) * kUy[i]};
}

// A tile's four corners as lanes (x, y, u, v), worked out as Rect works them out (first
// corner plus the sides' lengths times the corner's unit offsets), and its two triangles
// written with them in the order a four-corner strip hands them to the device: the
// vertices of Rect, without building each corner field by field and copying it twice.
// zRhw: (z, 1 / z, -, -); colours: (diffuse, specular, -, -) as bits.
using Lanes4 = float __attribute__((vector_size(16)));
void TileTriangles(Lanes4 first, Lanes4 last, Lanes4 zRhw, Lanes4 colours, TlVertex* t) {
    const Lanes4 length = last - first;
    Lanes4 corner[4];
    for (int i = 0; i < 4; i++) corner[i] = first + length * Lanes4{kUx[i], kUy[i], kUx[i], kUy[i]};
    static_assert(offsetof(TlVertex, z) == 8 && offsetof(TlVertex, diffuse) == 16 && offsetof(TlVertex, u) == 24);
    auto put = [&](TlVertex& v, Lanes4 c) {
        const Lanes4 front = __builtin_shufflevector(c, zRhw, 0, 1, 4, 5);
        const Lanes4 back = __builtin_shufflevector(colours, c, 0, 1, 6, 7);
        std::memcpy(&v.x, &front, sizeof front);
        std::memcpy(&v.diffuse, &back, sizeof back);
    };
    put(t[0], corner[0]), put(t[1], corner[1]), put(t[2], corner[2]);
    put(t[3], corner[2]), put(t[4], corner[1]), put(t[5], corner[3]);
}

}  // namespace

float Wrap01(float x) { return std::remainder(FxFinite(x) - 0.5f, 1.0f) + 0.5f; }

BOOL FxFilmDraw(int src, int dst, float w, float pos, uint32_t colour, int pic) {
    if (FxBeginPass(src, dst, 1) != TRUE || D3DBeginScene() != TRUE) return FALSE;
    const float W = g_targetWidth, H = g_targetHeight;
    w = std::clamp(FxFinite(w), 0.0f, 8.0f);
    const float B = W * w / 16, bw = w / 16, r = g_passInvExtent * g_passAspect, vTop = 0.5f - r / 2;
    const float o = g_texalign / WidthOf(src);
    pos = FxFinite(pos);
    const uint32_t diffuse = g_stateNext.words[sbw::DIFFUSE], specular = g_stateNext.words[sbw::SPECULAR];
    g_stateQuad = g_stateNext;
    g_stateQuad.words[sbw::S0_ADDRESS] = ADDRESS_WRAP;
    TlVertex v[4];
    if (pic) {
        Rect(v, B, 0, W - B, H, bw + o, vTop + o + pos, 1 - bw + o, vTop + r + o + pos, 0.8f, diffuse, specular);
        if (FxDevSetTexture(0, src) != TRUE || FxDevSetTexture(1, -1) != TRUE) return FALSE;
        if (StateBlockApply(&g_stateQuad) != TRUE || FxDevDrawStrip(v, 4) != TRUE) return FALSE;
    }
    if (FxDevSetTexture(0, g_texPerforation) != TRUE || StateBlockApply(&g_stateQuad) != TRUE) return FALSE;
    for (float x0 : {0.0f, W - B}) {
        Rect(v, x0, 0, x0 + B, H, 0, 8 * pos, 1, 8 * (g_passAspect + pos), 0.8f, colour, specular);
        if (FxDevDrawStrip(v, 4) != TRUE) return FALSE;
    }
    return D3DEndScene();
}

int FxFilm(int mode, EffectInstance* e) {
    g_fxInstance = e;
    if (mode != MODE_RUN || !e) return TRUE;
    // The worker sees the phase evaluated before this frame's step.
    const float pos = FxParam(e, FILM_POS);
    AdvanceBase(e, FILM_POS, 24 * FxParam(e, FILM_SPEED));
    const float* c = FxParamVec(e, FILM_COLOR);
    const uint32_t colour = Byte(255 * c[0]) << 16 | Byte(255 * c[1]) << 8 | Byte(255 * c[2]);
    return FxFilmDraw(e->inputs[0], e->output, FxParam(e, FILM_WIDTH), pos, colour, SatTrunc(FxParam(e, FILM_PICTURE)));
}

BOOL FxScratchesDraw(int dst, int count, int len) {
    if (!TexIsLive(dst) || SurfaceLock(dst) != TRUE) return FALSE;
    const int64_t W = g_tex[dst].width, H = g_tex[dst].height;
    const int format = g_tex[dst].format;
    if ((format == TEXFMT_A8R8G8B8 || format == TEXFMT_R5G6B5) && W > 0 && H > 0) {
        count = std::min(count, SCRATCHES_MAX);
        len = std::clamp(len, 0, static_cast<int>(H));
        for (int k = 0; k < count; k++) {
            // The column and the run are kept inside the surface, whatever drives the length.
            const int64_t x = std::min<int64_t>(crt::rand() * W / crt::RAND_TOP, W - 1);
            const int64_t y0 = crt::rand() * (H - len - 40) / crt::RAND_TOP;
            const int64_t l = crt::rand() * (len + 40) / crt::RAND_TOP;
            const int64_t end = std::min(y0 + l, H);
            for (int64_t y = std::max<int64_t>(y0, 0); y < end; y++) {
                uint8_t* row = g_lockBits + y * g_lockPitch;
                if (format == TEXFMT_A8R8G8B8) {
                    const uint32_t white = 0xFFFFFF;
                    memcpy(row + 4 * x, &white, 4);
                } else {
                    const uint16_t white = 0xFFFF;
                    memcpy(row + 2 * x, &white, 2);
                }
            }
        }
    }
    return SurfaceUnlock(dst);
}

int FxScratches(int mode, EffectInstance* e) {
    g_fxInstance = e;
    if (mode != MODE_RUN || !e) return TRUE;
    const int src = e->inputs[0], dst = e->output;
    if (!TexIsLive(src) || !TexIsLive(dst)) return FALSE;
    if (src != dst && TexBltFast(src, dst, 0, 0, g_tex[src].width, g_tex[src].height) != TRUE) return FALSE;
    FxScratchesDraw(dst, SatTrunc(10 * FxParam(e, SCRATCH_COUNT)), SatTrunc(40 * FxParam(e, SCRATCH_LENGTH)));
    g_tex[dst].aspect = g_tex[src].aspect;
    return TRUE;
}

BOOL FxScrollDraw(int src, int dst, float t) {
    if (FxBeginPass(src, dst, 1) != TRUE) return FALSE;
    g_stateNext.words[sbw::S0_ADDRESS] = ADDRESS_WRAP;
    if (StateBlockApply(&g_stateNext) != TRUE || D3DBeginScene() != TRUE) return FALSE;
    const float r = g_passInvExtent * g_passAspect, o = g_texalign / WidthOf(src), shift = 2 * FxFinite(t);
    TlVertex v[4];
    Rect(v, 0, 0, g_targetWidth, g_targetHeight, o, (1 - r) / 2 + o + shift, 1 + o, (1 + r) / 2 + o + shift, 0.8f,
         g_stateNext.words[sbw::DIFFUSE], g_stateNext.words[sbw::SPECULAR]);
    if (FxDevDrawStrip(v, 4) != TRUE) return FALSE;
    return D3DEndScene();
}

int FxScroll(int mode, EffectInstance* e) {
    g_fxInstance = e;
    if (mode != MODE_RUN || !e) return TRUE;
    ParamAdvancePhase(e, SCROLL_POS, SCROLL_SPEED);
    // The base, so that a pipe on the phase does not move the picture.
    const ParamRecord* p = Rec(e, SCROLL_POS);
    return FxScrollDraw(e->inputs[0], e->output, (p ? p->base[0] : 0.5f) - 0.5f);
}

BOOL FxGhostDraw(int src, int dst, int scratch, float h, float tx, float ty) {
    // Blur at 1 or more has no defined weights (0/0): kept just below.
    h = std::clamp(FxFinite(h), 0.0f, GHOST_BLUR_MAX);
    tx = FxFinite(tx);
    ty = FxFinite(ty);
    const float norm = 1 - std::pow(h, 5.0f);
    for (int k = 0; k < CHAIN_TAPS; k++) {
        g_chainOps[k][0] = fxc::TOP_MODULATE;
        g_chainOps[k][1] = k == 0 ? fxc::TOP_DISABLE : fxc::TOP_ADD;
        g_chainOffsets[k] = FxUv{0.2f * k * tx, 0.2f * k * ty};
        const uint32_t grey = Grey(255 * (1 - h) * std::pow(h, static_cast<float>(k)) / norm);
        for (int c = 0; c < 4; c++) g_chainColours[4 * k + c] = grey;
    }
    g_chainOpsUsed = g_chainOps;
    g_chainOffsetsUsed = g_chainOffsets;
    g_chainColoursUsed = g_chainColours;
    TexPassChain(src, dst, scratch, CHAIN_TAPS - 1);
    return TRUE;
}

int FxGhost(int mode, EffectInstance* e) {
    g_fxInstance = e;
    if (mode != MODE_RUN || !e) return TRUE;
    return FxGhostDraw(e->inputs[0], e->output, g_fxScratch[0], 0.99f * FxParam(e, GHOST_BLUR),
                       FxParam(e, GHOST_SHIFT, 0), FxParam(e, GHOST_SHIFT, 1));
}

BOOL FxStrobeDraw(int src, int dst, float e, float t, float phase, int mode) {
    const uint32_t a = Grey(255 * FxFinite(e)), b = Grey(255 * (1 - FxFinite(e)));
    const bool bright = phase > t;
    const uint32_t diffuse = 0xFF000000u | (bright ? 0xFFFFFFu : b), specular = bright ? a : 0;
    switch (mode) {
        case 1: TexDrawQuad(src, dst, diffuse, 0); break;
        case 2: TexDrawQuad(src, dst, 0xFFFFFFFFu, specular); break;
        default: TexDrawQuad(src, dst, diffuse, specular); break;
    }
    return TRUE;
}

int FxStrobe(int mode, EffectInstance* e) {
    g_fxInstance = e;
    if (mode != MODE_RUN || !e) return TRUE;
    const float phase = FxParam(e, STROBE_POS);
    AdvanceBase(e, STROBE_POS, 10 * FxParam(e, STROBE_SPEED));
    return FxStrobeDraw(e->inputs[0], e->output, FxParam(e, STROBE_STRENGTH), FxParam(e, STROBE_LIMIT), phase,
                        SatTrunc(FxParam(e, STROBE_MODE)));
}

int FxGlassGrain(int mode, EffectInstance* e) {
    g_fxInstance = e;
    if (mode != MODE_RUN || !e) return TRUE;
    g_glassTilesDrawn = 0;
    const int src = e->inputs[0];
    if (FxBeginPass(src, e->output, 0) != TRUE) return FALSE;
    const float s = FxFinite(FxParam(e, GLASS_STRENGTH));
    const float z = std::exp(2 * std::clamp(FxFinite(FxParam(e, GLASS_ZOOM)), -20.0f, 20.0f));
    const float zz = s * z + (1 - s), A = g_passAspect;
    // Tile counts stay drawable whatever drives the resolution: 2..128 across, and rows
    // from the target's shape.
    const int nx = std::clamp(SatTrunc(2 * std::exp2(6 * FxFinite(FxParam(e, GLASS_RESOLUTION)))), GLASS_TILES_MIN,
                              GLASS_TILES_MAX);
    const int ny = std::clamp(SatTrunc(nx * A + 0.5f), 1, 4 * GLASS_TILES_MAX);
    const float Nx = static_cast<float>(nx), Ny = static_cast<float>(ny);
    const float* grid = FxParamVec(e, GLASS_GRID_POS);
    const float gx = Wrap01(-grid[0]) / Nx, gy = Wrap01(-grid[1]) / Ny;
    const float W = g_targetWidth, H = g_targetHeight, px = W * gx, py = H * gy;
    const float* amp = FxParamVec(e, GLASS_GRAIN_AMP);
    const float ax = s * FxFinite(amp[0]) * z / (crt::RAND_TOP * Nx), ay = s * FxFinite(amp[1]) * z / (crt::RAND_TOP * Nx);
    crt::srand(static_cast<unsigned>(SatTrunc(crt::RAND_TOP * FxParam(e, GLASS_SEED))));
    const float o = g_texalign / WidthOf(src), hu = zz / (2 * Nx), hv = zz * A / (2 * Ny);
    const uint32_t diffuse = g_stateNext.words[sbw::DIFFUSE], specular = g_stateNext.words[sbw::SPECULAR];
    if (D3DBeginScene() != TRUE) return FALSE;
    // What a tile's place shares with its column (x, and u before the grain) or its row (y,
    // v): worked out once, in the same float arithmetic, as tile i's left side is tile
    // i - 1's right one.
    const int across = nx + 1, down = ny + 1;
    g_glassColumns.resize(static_cast<size_t>(across) + 1);
    g_glassRows.resize(static_cast<size_t>(down) + 1);
    for (int i = 0; i <= across; i++) g_glassColumns[i] = GlassLine{i * W / Nx - px, (i + 0.5f) / Nx - gx + o};
    for (int j = 0; j <= down; j++)
        g_glassRows[j] = GlassLine{j * H / Ny - py, (1 - A) / 2 + (j + 0.5f) * A / Ny - A * gy + o};
    auto place = [&](int i, int j, int randU, int randV, TlVertex* v) {
        const GlassLine &column = g_glassColumns[i], &row = g_glassRows[j];
        const float U = column.texel + (randU - 16383) * ax;
        const float V = row.texel + (randV - 16383) * ay;
        Rect(v, column.side, row.side, g_glassColumns[i + 1].side, g_glassRows[j + 1].side, U - hu, V - hv, U + hu,
             V + hv, 0.75f, diffuse, specular);
    };
    if (g_glassTilesOneByOne) {
        for (int j = 0; j <= ny; j++) {
            for (int i = 0; i <= nx; i++) {
                const int randU = crt::rand(), randV = crt::rand();
                TlVertex v[4];
                place(i, j, randU, randV, v);
                if (FxDevDrawStrip(v, 4) != TRUE) return FALSE;
                g_glassTilesDrawn++;
            }
        }
        return D3DEndScene();
    }
    // The grain in drawing order on this thread (the generator's sequence), then every tile's
    // two triangles on every thread, with their corners in the order a four-corner strip
    // hands them to the device, all of them as one quad-list draw: the pixels are those of
    // drawing the tiles one by one.
    const int tiles = across * down;
    g_glassGrain.resize(2 * static_cast<size_t>(tiles));
    for (int& r : g_glassGrain) r = crt::rand();
    g_glassList.resize(6 * static_cast<size_t>(tiles));
    // place's tiles, by TileTriangles.
    struct Rows {
        int across;
        float ax, ay, hu, hv;
        Lanes4 zRhw, colours;
    } rows{across, ax, ay, hu, hv, Lanes4{0.75f, 1.0f / 0.75f, 0, 0}, Lanes4{}};
    std::memcpy(&rows.colours[0], &diffuse, sizeof diffuse);
    std::memcpy(&rows.colours[1], &specular, sizeof specular);
    d3dsoft::PoolRun(down, [](void* context, int j) {
        const Rows& r = *static_cast<const Rows*>(context);
        const GlassLine &row = g_glassRows[j], &next = g_glassRows[j + 1];
        const GlassLine* column = g_glassColumns.data();
        for (int i = 0; i < r.across; i++) {
            const size_t k = static_cast<size_t>(j) * r.across + i;
            const float U = column[i].texel + (g_glassGrain[2 * k] - 16383) * r.ax;
            const float V = row.texel + (g_glassGrain[2 * k + 1] - 16383) * r.ay;
            TileTriangles(Lanes4{column[i].side, row.side, U - r.hu, V - r.hv},
                          Lanes4{column[i + 1].side, next.side, U + r.hu, V + r.hv}, r.zRhw, r.colours,
                          &g_glassList[6 * k]);
        }
    }, &rows);
    g_glassTilesDrawn += tiles;
    // The device reads the list where it lies until the scene ends (its workers bound and
    // draw the tiles there), so the scene ends before this returns, whatever happens.
    const BOOL drawn = D3DDrawQuads(g_glassList.data(), 6 * tiles);
    return D3DEndScene() == TRUE && drawn == TRUE ? TRUE : FALSE;
}
