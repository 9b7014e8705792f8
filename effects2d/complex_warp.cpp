// "COMPLEX".
#include "effects2d/complex_warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "device/d3d_device.h"
#include "device/texture_store.h"
#include "effects2d/fx_params.h"
#include "effects2d/fx_pass.h"
#include "effects2d/grid_handover.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

FxComplexCall g_complex;
bool g_complexKeepFunction = true;
TlVertex g_complexStrip[2 * COMPLEX_GRID_MAX + 2];

namespace {

constexpr float TURN_ROUGH = 6.283f;
constexpr float GUARD = 1e-20f;  // keeps the logarithm and the reciprocal finite at a centre
constexpr float VERTEX_Z = 0.5f, VERTEX_RHW = 0.5f;
constexpr uint32_t VERTEX_DIFFUSE = 0x00FFFFFF;

struct Cx {
    float x, y;
};
Cx operator+(Cx a, Cx b) { return {a.x + b.x, a.y + b.y}; }
Cx operator-(Cx a, Cx b) { return {a.x - b.x, a.y - b.y}; }
Cx operator*(Cx a, Cx b) { return {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x}; }
// The angle is taken as atan2(x, y): the look of the warp has always been built on it.
Cx Log(Cx w) { return {0.5f * std::log(w.x * w.x + w.y * w.y + GUARD), std::atan2(w.x, w.y)}; }
Cx Inverse(Cx w) {
    const float d = w.x * w.x + w.y * w.y + GUARD;
    return {w.x / d, -w.y / d};
}

Cx Function(const FxComplexCall& c, Cx z) {
    switch (c.mode) {
        case COMPLEX_RECIPROCAL: {
            Cx F = {0, 0};
            for (int k = 0; k < c.m; k++) F = F + Inverse(z - Cx{c.cx[k], c.cy[k]});
            return F;
        }
        case COMPLEX_JULIA: {
            const Cx c0 = {c.cx[0], c.cy[0]};
            for (int k = 0; k < c.m; k++) z = z * z + c0;
            return Inverse(z + Inverse(z));
        }
        default: {
            Cx F = Log(z - Cx{c.cx[0], c.cy[0]});
            for (int k = 1; k < c.m; k++) {
                const Cx w = z - Cx{c.cx[k], c.cy[k]};
                if (k & 1) {
                    const Cx t = Log({-w.x, w.y});
                    F = F + Cx{-t.x, t.y};
                } else {
                    F = F + Log(w);
                }
            }
            return {-F.x, F.y};
        }
    }
}

void Record(float x) {
    FxComplexCall& c = g_complex;
    if (c.columns < COMPLEX_COLUMN_RECORD) c.columnX[c.columns] = x;
    c.columns++;
}

// The centres: the elements of the array pipe that drives "Centerpoz", or the placement
// turned evenly round the circle of its radius, the first at half a step.
void Centres(EffectInstance* e, FxComplexCall& c) {
    const float* P = FxParamVec(e, COMPLEX_CENTRE);
    const float px = FxFinite(P[0]), py = FxFinite(P[1]);
    const PipeInstance* pipe = FxParamPipe(e, COMPLEX_CENTRE);
    ParamRecord* rec = e ? e->params[COMPLEX_CENTRE] : nullptr;
    const int E = pipe && rec ? pipe->count : 1;
    const int32_t saved = g_paramElement;
    for (int k = 0; k < c.m; k++) {
        if (E > 1) {
            g_paramElement = k;
            ParamUpdate(rec);
            c.cx[k] = FxFinite(rec->current[0]), c.cy[k] = FxFinite(rec->current[1]);
        } else {
            const float a = TURN_ROUGH / static_cast<float>(c.m) * (static_cast<float>(k) + 0.5f);
            const Cx r = Cx{std::cos(a), std::sin(a)} * Cx{px, py};
            c.cx[k] = r.x, c.cy[k] = r.y;
        }
    }
    if (E > 1) {
        g_paramElement = 0;
        ParamUpdate(rec);
        g_paramElement = saved;
    }
}

}  // namespace

int FxComplexGridSize(float resolution) {
    const float r = std::clamp(FxFinite(resolution, 2.0f), 0.0f, 4.0f);
    return std::clamp(static_cast<int>(std::exp2(0.5f * r + 5.0f)), COMPLEX_GRID_MIN, COMPLEX_GRID_MAX);
}

namespace {

// The function's values at every vertex of a grid, column by column, and what they were
// computed from: they do not depend on the waves, the strength or the texture factor, so
// while the grid and the centres stay, a frame computes only the waves. The last few grids
// drawn are kept, so that several "COMPLEX" effects of a frame each keep theirs.
struct FunctionKey {
    int n, mode, m;
    float s, tx, ty, aspect, width;
    float cx[COMPLEX_CENTRES_MAX], cy[COMPLEX_CENTRES_MAX];
};
struct KeptFunction {
    FunctionKey key;
    bool valid = false;  // values holds the function at the vertices of key's grid
    uint64_t used = 0;   // when it was last drawn
    std::vector<Cx> values;
};
constexpr int KEPT_GRIDS = 4;
KeptFunction g_kept[KEPT_GRIDS];
uint64_t g_keptClock = 0;

// The kept grid of `key`; or, made its own and emptied, the one drawn longest ago.
KeptFunction& KeptFor(const FunctionKey& key) {
    KeptFunction* oldest = &g_kept[0];
    for (KeptFunction& k : g_kept) {
        if (k.valid && std::memcmp(&k.key, &key, sizeof key) == 0) {
            oldest = &k;
            break;
        }
        if (k.used < oldest->used) oldest = &k;
    }
    KeptFunction& k = *oldest;
    if (!k.valid || std::memcmp(&k.key, &key, sizeof key) != 0) k.key = key, k.valid = false;
    k.used = ++g_keptClock;
    return k;
}

FunctionKey KeyOf(const FxComplexCall& c, float width) {
    FunctionKey k{};  // zeroed, padding and unused centres too, so that keys compare bytewise
    k.n = c.n, k.mode = c.mode, k.m = c.m;
    k.s = c.s, k.tx = c.tx, k.ty = c.ty, k.aspect = g_passAspect, k.width = width;
    std::copy_n(c.cx, c.m, k.cx);
    std::copy_n(c.cy, c.m, k.cy);
    return k;
}

// The N + 1 vertices of the column at grid u and pixel x, top to bottom, and the function's
// values there: read from `kept` when `reuse`, else computed and written to it. Reads only the
// call's values, so columns can be computed on any thread.
void ColumnVertices(const FxComplexCall& c, float u, float x, Cx* kept, bool reuse, TlVertex* out) {
    float v = -g_passAspect / 2, y = 0;
    for (int j = 0; j <= c.n; j++) {
        Cx F;
        if (reuse) {
            F = kept[j];
        } else {
            const Cx z = {c.s * u + c.tx, c.s * v + c.ty};
            F = Function(c, z);
            // A diverged point (the Julia iteration overflows) takes the function's limit, 0.
            if (!std::isfinite(F.x) || !std::isfinite(F.y)) F = {0, 0};
            kept[j] = F;
        }
        const float Sx = std::sin(F.x * c.f1 + c.ph1), Sy = std::sin(F.y * c.f2 + c.ph2);
        const Cx D = {Sx * c.a1x + Sy * c.a2x, Sx * c.a1y + Sy * c.a2y};
        Cx T = Cx{c.rx, c.ry} * (F + D) + Cx{c.qx, c.qy};
        T = {c.e * T.x, c.e * T.y};
        const float tu = T.x + (1 - c.e) * u + 0.5f + c.ta;
        const float tv = (T.y + (1 - c.e) * v) * g_passInvExtent + 0.5f + c.ta;
        out[j] = TlVertex{x, y, VERTEX_Z, VERTEX_RHW, VERTEX_DIFFUSE, 0, FxFinite(tu, u + 0.5f), FxFinite(tv, 0.5f)};
        y += c.dy;
        v += c.dv;
    }
}

// Columns of the frame in drawing order, and the strips that join each column to the one
// before it, 2n + 2 vertices each: strip i - 1 of the buffer joins columns i - 1 and i, each
// column in the slots of its parity.
struct ColumnPlace {
    float u, x;
};
std::vector<ColumnPlace> g_places;
std::vector<TlVertex> g_strips;

// The function's values of a frame's grid: read from `values` when `reuse`, else written to it.
struct FunctionValues {
    Cx* values;
    bool reuse;
};

// Computes column i and writes it into the strips on either side of it.
void ColumnJob(void* function, int i) {
    const FxComplexCall& c = g_complex;
    const ColumnPlace& p = g_places[static_cast<size_t>(i)];
    const FunctionValues& f = *static_cast<const FunctionValues*>(function);
    TlVertex column[COMPLEX_GRID_MAX + 1];
    ColumnVertices(c, p.u, p.x, f.values + static_cast<size_t>(i) * (c.n + 1), f.reuse, column);
    const size_t stride = 2 * static_cast<size_t>(c.n) + 2, columns = g_places.size();
    for (size_t strip : {static_cast<size_t>(i) - 1, static_cast<size_t>(i)}) {
        if (strip >= columns - 1) continue;  // the first column has none before it, the last none after
        TlVertex* out = &g_strips[strip * stride + (i & 1)];
        for (int j = 0; j <= c.n; j++) out[2 * j] = column[j];
    }
}

}  // namespace

BOOL FxComplexDraw(int src, int dst, EffectInstance* e) {
    FxComplexCall& c = g_complex;
    c.columns = 0;
    c.n = FxComplexGridSize(FxParam(e, COMPLEX_RESOLUTION));
    const float ero = FxParam(e, COMPLEX_STRENGTH);
    c.e = ero * ero * ero;
    c.f1 = std::exp(4 * FxParam(e, COMPLEX_SIN_FREQ, 0) - 0.5f);
    c.f2 = std::exp(4 * FxParam(e, COMPLEX_SIN_FREQ, 1) - 0.5f);

    // The phases move on in the base, wrapped into [0, 1]; this frame draws with the new value.
    if (ParamRecord* p = e ? e->params[COMPLEX_SIN_PHASE] : nullptr) {
        for (int i = 0; i < 2; i++) {
            const float w = p->base[i] + g_frameDt * FxParam(e, COMPLEX_PHASE_SPEED, i) - 0.5f;
            p->base[i] = std::isfinite(w) ? w - std::nearbyint(w) + 0.5f : 0.0f;
        }
        ParamUpdate(p);
    }
    c.ph1 = TURN_ROUGH * FxParam(e, COMPLEX_SIN_PHASE, 0);
    c.ph2 = TURN_ROUGH * FxParam(e, COMPLEX_SIN_PHASE, 1);
    // Dividing by the frequency keeps the waves' slope the same at every frequency.
    c.a1x = 4 * FxParam(e, COMPLEX_SIN1_AMP, 0) / c.f1, c.a1y = 4 * FxParam(e, COMPLEX_SIN1_AMP, 1) / c.f1;
    c.a2x = 4 * FxParam(e, COMPLEX_SIN2_AMP, 0) / c.f2, c.a2y = 4 * FxParam(e, COMPLEX_SIN2_AMP, 1) / c.f2;
    c.mode = std::clamp(SatRound(FxParam(e, COMPLEX_MODE)), 0, 2);
    c.m = std::clamp(SatTrunc(FxParam(e, COMPLEX_COUNT) + 1), 1, COMPLEX_CENTRES_MAX);
    Centres(e, c);
    c.s = std::exp(3 * FxParam(e, COMPLEX_SCALE));
    c.tx = FxParam(e, COMPLEX_SHIFT, 0), c.ty = FxParam(e, COMPLEX_SHIFT, 1);
    const float zoom = std::exp(3 * FxParam(e, COMPLEX_TEX_ZOOM) - 0.3f), turn = TURN_ROUGH * FxParam(e, COMPLEX_TEX_ROT);
    c.rx = zoom * std::cos(turn), c.ry = zoom * std::sin(turn);
    c.qx = FxParam(e, COMPLEX_TEX_SHIFT, 0), c.qy = FxParam(e, COMPLEX_TEX_SHIFT, 1);

    if (!D3DSetTarget(dst)) return FALSE;
    // These edits last for this effect only: the list renderer refills the block after it.
    g_stateNext.words[sbw::ZENABLE] = 0;
    g_stateNext.words[sbw::SPECULARENABLE] = 0;
    g_stateNext.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG1;
    g_stateNext.words[sbw::S0_ADDRESS] = 1 + static_cast<uint32_t>(std::clamp(SatRound(FxParam(e, COMPLEX_ADDRESS)), 0, 3));
    if (!FxBeginPass(src, dst, 1)) return FALSE;
    c.ta = TexIsLive(src) && g_tex[src].width ? g_texalign / static_cast<float>(g_tex[src].width) : 0.0f;
    if (!D3DBeginScene()) return FALSE;

    const float W = g_targetWidth, H = g_targetHeight, N = static_cast<float>(c.n);
    c.dx = W / N, c.dy = H / N, c.du = 1 / N, c.dv = g_passAspect / N;
    for (float& u : c.centreU) u = -1e6f;
    if (c.mode == COMPLEX_LOG)
        for (int k = 0; k < c.m; k++) c.centreU[k] = (c.cx[k] - c.tx) / c.s;

    // Where every column goes, in drawing order; then their vertices, straight into the
    // strips, on the device's workers (the function is the costly part), handed to the device
    // strip by strip, in order.
    g_places.clear();
    c.u = -0.5f, c.x = 0, c.column = 0;
    int extra = 0;
    const float pixel = W > 0 ? 1 / W : 0;
    auto place = [&] {
        g_places.push_back({c.u, c.x});
        Record(c.x);
        c.column++;
    };
    do {
        if (c.mode == COMPLEX_LOG) {
            float uLow = c.u - c.du;
            const float delta = 0.1f * pixel;
            for (int k = 0; k < c.m; k++) {
                const float uk = c.centreU[k];
                if (!(uLow - delta <= uk && uk <= c.u + delta)) continue;
                const float u = c.u, x = c.x;
                for (float side : {-1.0f, 1.0f}) {
                    c.u = uk + side * pixel;
                    c.x = (c.u + 0.5f) * W;
                    place();
                }
                c.u = u, c.x = x;
                extra += 2;
                uLow = uk + pixel;
            }
        }
        place();
        c.x += c.dx;
        c.u += c.du;
    } while (c.column <= c.n + extra);

    const int columns = static_cast<int>(g_places.size()), stride = 2 * c.n + 2;
    g_strips.resize(static_cast<size_t>(columns - 1) * stride);
    KeptFunction& kept = KeptFor(KeyOf(c, W));
    c.kept = g_complexKeepFunction && kept.valid;
    kept.valid = false;  // until every column is in
    kept.values.resize(static_cast<size_t>(columns) * (c.n + 1));
    FunctionValues function{kept.values.data(), c.kept};
    {
        // Strip i joins columns i and i + 1: each strip goes to the device once they are in,
        // while the workers compute the later columns.
        FxGridHandover grid(columns, &ColumnJob, &function);
        for (int i = 0; i + 1 < columns; i++) {
            grid.Wait(i), grid.Wait(i + 1);
            D3DDraw(D3DPT_TRIANGLESTRIP, &g_strips[static_cast<size_t>(i) * stride], stride);
        }
    }
    kept.valid = true;
    // The last strip stays readable, as the tests look at it.
    std::copy_n(&g_strips[static_cast<size_t>(columns - 2) * stride], stride, g_complexStrip);

    if (!D3DEndScene()) return FALSE;
    if (e) e->output = g_targetId;
    return TRUE;
}

int FxComplex(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    FxComplexDraw(instance->inputs[0], instance->output, instance);
    return TRUE;
}
