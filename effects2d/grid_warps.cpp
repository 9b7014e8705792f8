// "_SWIRL", "SAV" and "RIPPLE".
#include "effects2d/grid_warps.h"

#include <algorithm>
#include <cmath>

#include "device/d3d_device.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "effects2d/fx_params.h"
#include "effects2d/fx_pass.h"
#include "effects2d/grid_handover.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

// Redraws a texture through a grid of triangle strips whose texture coordinates are displaced by
// waves, turns and zoom. The entry functions scale an instance's parameters and call a draw
// function, which starts the pass. For the first two warps that function then builds the waveform
// and gives DrawGrid a formula for one vertex; workers compute the rows while the calling thread
// draws the finished strips. The ripple fills its strips on the calling thread. The waveform and
// strip buffers are shared, so only one warp can run at a time, and the waveform must be complete
// before the workers start.
int g_gridStrips = 0, g_gridStripLength = 0;

namespace {

// Slightly below pi and 2 pi. Phases are scaled by the same TURN_ROUGH that the waveform table
// divides by, so a phase of 1 is exactly 256 entries, one whole turn of the table.
constexpr float PI_ROUGH = 3.1415f, TURN_ROUGH = 6.283f;
constexpr float GRID_Z = 0.75f;
constexpr int RIPPLE_MAX = 64;

FxWaveform g_wave;

float Align(int src) {
    return TexIsLive(src) && g_tex[src].width ? g_texalign / static_cast<float>(g_tex[src].width) : 0.0f;
}

TlVertex Vertex(float x, float y, float z, float u, float v) {
    // Runs on the workers and reads g_stateNext, which therefore must not change while a grid is
    // being computed.
    return TlVertex{x, y, z, 1.0f / z, g_stateNext.words[sbw::DIFFUSE], g_stateNext.words[sbw::SPECULAR], u, v};
}

// The grid's vertices, (n + 1) a row, computed row by row on the device's workers (the warp's
// maths is the costly part) and written straight into the strips the device reads: strip
// r - 1 joins rows r - 1 and r, each row in the even or odd places of its parity.
TlVertex g_strips[GRID_MAX][2 * (GRID_MAX + 1)];

// The formula is called from several threads at once, with rows in no fixed order, so it may only
// read shared data.
template <typename VertexAt>
BOOL DrawGrid(int n, VertexAt at) {
    g_gridStrips = 0;
    g_gridStripLength = 2 * n + 2;
    struct Rows {
        VertexAt* at;
        int n;
    } rows{&at, n};
    // Opened before the workers start, so a refused scene returns with no job running.
    if (!D3DBeginScene()) return FALSE;
    // The first strips go to the device while the workers compute the later rows.
    FxGridHandover grid(n + 1, [](void* context, int r) {
        const Rows& g = *static_cast<const Rows*>(context);
        // Row 3 goes to the odd places of strips 2 and 3, row 4 to the even places of strips 3 and
        // 4. No two jobs write the same vertex, so no lock is needed. Neighbouring strips wind in
        // opposite senses, which matters if culling is on.
        TlVertex* below = r < g.n ? g_strips[r] + (r & 1) : nullptr;    // the strip this row starts
        TlVertex* above = r > 0 ? g_strips[r - 1] + (r & 1) : nullptr;  // the strip it ends
        for (int c = 0; c <= g.n; c++) {
            const TlVertex v = (*g.at)(r, c);
            if (below) below[2 * c] = v;
            if (above) above[2 * c] = v;
        }
    }, &rows);
    for (int r = 0; r < n; r++) {
        grid.Wait(r), grid.Wait(r + 1);  // strip r joins rows r and r + 1
        // An early return is sound here: the destructor of grid waits for the workers, and rows
        // and the formula, which they still use, outlive it.
        if (!D3DDraw(D3DPT_TRIANGLESTRIP, g_strips[r], 2 * n + 2)) return FALSE;
        g_gridStrips++;
    }
    grid.Finish();
    return D3DEndScene();
}

}  // namespace

int FxGridSize(float resolution) {
    // 0.5 gives 33 cells. A value that is not finite counts as 1 and gives the finest grid, 64.
    return SatTruncClamp(2.0f + 62.0f * FxFinite(resolution, 1.0f), GRID_MIN, GRID_MAX);
}

float FxWaveform::operator()(float phi) const {
    if (!table) return std::sin(phi);
    // A non-finite angle reads the table at 0 instead of spoiling the index.
    const float s = FxFinite(phi) * 256.0f / TURN_ROUGH;
    const float j = std::floor(s);
    const float f = s - j;
    const int64_t k = static_cast<int64_t>(SatTrunc(j));
    // The remainder of a negative number is negative in C++, hence the second step. For phi =
    // -0.1, s is about -4.07, j is -5 and f about 0.93, so entries 251 and 252 are mixed. Entry
    // 255 is mixed with entry 0, which closes the wave.
    const int a = static_cast<int>(((k % 256) + 256) % 256), b = (a + 1) % 256;
    return values[a] + (values[b] - values[a]) * f;
}

void FxWaveformBuild(FxWaveform* w, const EffectInstance* instance, int waveParam) {
    // Cleared first, so that each early return leaves the sine in force rather than a table from
    // another instance.
    w->table = false;
    const PipeInstance* P = FxParamPipe(instance, waveParam);
    if (!P || P->count <= 1 || !P->values || P->dims < 1) return;
    const int n = P->count, d = P->dims;
    // Takes the first component of an element and wraps the index at both ends, so element -1 is
    // the last one and the curve closes on itself.
    auto at = [&](int e) { return P->values[static_cast<size_t>(((e % n) + n) % n) * d]; };
    for (int i = 0; i < 256; i++) {
        const float x = static_cast<float>(i) * n / 256.0f;
        const int k = static_cast<int>(x);
        const float t = x - k;
        const float p0 = at(k - 1), p1 = at(k), p2 = at(k + 1), p3 = at(k + 2);
        // A cubic through the elements with slopes taken from their neighbours: it gives p1 at t =
        // 0 and p2 at t = 1, with no kink between segments. With 4 elements, entry 96 lies at x =
        // 1.5, halfway between elements 1 and 2.
        const float m1 = (p2 - p0) / 2, m2 = (p3 - p1) / 2, D = p2 - p1;
        const float a = m1 + m2 - 2 * D, b = 3 * D - 2 * m1 - m2;
        w->values[i] = ((a * t + b) * t + m1) * t + p1;
    }
    w->table = true;
}

BOOL FxSwirlDraw(int src, int dst, float cx, float cy, float zoom, float tcx, float tcy, float theta, int nx, int ny) {
    if (!FxBeginPass(src, dst, 1)) return FALSE;
    const int n = std::clamp(nx, GRID_MIN, GRID_MAX);
    (void)ny;  // square grids: the rows follow the columns
    const EffectInstance* e = g_fxInstance;
    const float ero = FxParam(e, SWIRL_STRENGTH);
    if (g_fxInstance) ParamAdvancePhase(g_fxInstance, SWIRL_SIN_PHASE, SWIRL_SIN_SPEED);
    const float f1 = std::exp(4 * FxParam(e, SWIRL_SIN_FREQ, 0)), f2 = std::exp(4 * FxParam(e, SWIRL_SIN_FREQ, 1));
    const float p1 = TURN_ROUGH * FxParam(e, SWIRL_SIN_PHASE, 0), p2 = TURN_ROUGH * FxParam(e, SWIRL_SIN_PHASE, 1);
    // Dividing by the frequency keeps the steepest slope of the wave the same when the frequency
    // rises; finer waves get smaller instead of harsher.
    const float a1 = FxParam(e, SWIRL_SIN_AMP, 0) / f1 * ero * 6, a2 = FxParam(e, SWIRL_SIN_AMP, 1) / f2 * ero * 10;
    FxWaveformBuild(&g_wave, e, SWIRL_WAVE);
    // The turn is mixed with the identity by strength: 0 leaves the picture unturned and 1 turns
    // it fully. In between it also shrinks the coordinates: strength 0.5 at half a turn gives rc
    // of about 0.
    const float rc = ero * std::cos(theta) + 1 - ero, rs = ero * std::sin(theta);
    const bool falloff = SatTrunc(FxParam(e, SWIRL_MODE) + 0.5f) == 1;
    const float A = g_passAspect, W = g_targetWidth, H = g_targetHeight, N = static_cast<float>(n);
    const float o = Align(src), inv = g_passInvExtent;
    return DrawGrid(n, [&](int r, int c) {
        // Rows span A around 0.5, so X and Y have the same unit and circles stay round on a target
        // that is not square.
        const float X = c / N - cx, Y = 0.5f - A / 2 + r * A / N - cy;
        // The tiny addend keeps the falloff below from dividing by zero at a vertex exactly on the
        // centre.
        const float rho = std::sqrt(X * X + Y * Y) + 1e-20f;
        float phi = a1 * g_wave(rho * f1 + p1), s = a2 * g_wave(rho * f2 + p2);
        if (falloff) phi /= rho, s /= rho;
        const float k = zoom * (1 + s), cp = std::cos(phi), sp = std::sin(phi);
        // Row vectors: (X, Y) R(phi) = (X cos + ... ) as the turn of the picture about the centre.
        const float x1 = k * (X * cp - Y * sp) + (cx - tcx), y1 = k * (X * sp + Y * cp) + (cy - tcy);
        // Turns about (tcx, tcy), then stretches v about the middle to fit the source's content:
        // with aspect 0.75, y2 = 0.125 becomes 0.5 - 0.375 / 0.75 = 0.
        const float x2 = rc * x1 - rs * y1 + tcx, y2 = rs * x1 + rc * y1 + tcy;
        return Vertex(c * W / N, r * H / N, GRID_Z, x2 + o, 0.5f + (y2 - 0.5f) * inv + o);
    });
}

// Modes 0 and 1 displace the whole picture, 2 and 3 fade the displacement towards the edges. In 1
// and 3 each axis is moved by a wave running along the other. Other modes draw without
// displacement.
BOOL FxWaveBandDraw(int src, int dst, float cx, float cy, float wx, float wy, float ax, float ay, float px, float py,
                    int nx, int ny, int mode) {
    if (!FxBeginPass(src, dst, 0)) return FALSE;
    const int n = std::clamp(nx, GRID_MIN, GRID_MAX);
    (void)ny;
    FxWaveformBuild(&g_wave, g_fxInstance, WAVE_WAVE);
    const float A = g_passAspect, W = g_targetWidth, H = g_targetHeight, N = static_cast<float>(n);
    const float o = Align(src);
    return DrawGrid(n, [&](int r, int c) {
        const float X = c / N, Y = (1 - A) / 2 + r * A / N;
        const bool swap = mode == 1 || mode == 3;
        float du = 0, dv = 0;
        if (mode >= 0 && mode <= 3) {
            du = ax * g_wave(((swap ? Y : X) - cx) * wx + px);
            dv = ay * g_wave(((swap ? X : Y) - cy) * wy + py);
        }
        if (mode >= 2) {
            // The window vanishes on the picture's edges, which therefore stay put.
            const float g = (A / 2 - std::fabs(Y - 0.5f)) * (0.5f - std::fabs(X - 0.5f));
            // At the centre the factor is 8 x A / 2 x 0.5, or 2A: 1.5 for an A of 0.75.
            du *= 8 * g, dv *= 8 * g;
        }
        return Vertex(c * W / N, r * H / N, GRID_Z, X + du + o, Y + dv + o);
    });
}

BOOL FxRippleDraw(int src, int dst, int nx, int ny, float q) {
    if (src == -1 || dst == -1) return FALSE;
    if (!FxBeginPass(src, dst, 0)) return FALSE;
    // The upper limit protects the strip buffer below, the lower one the divisions by nx and ny.
    nx = std::clamp(nx, 1, RIPPLE_MAX), ny = std::clamp(ny, 1, RIPPLE_MAX);
    TlVertex v[2 * (RIPPLE_MAX + 1)];
    const float W = g_targetWidth, H = g_targetHeight;
    if (!D3DBeginScene()) return FALSE;
    g_gridStrips = 0;
    g_gridStripLength = 2 * (nx + 1);
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i <= nx; i++)
            for (int k = 0; k < 2; k++) {
                const int row = j + k;
                const float s = static_cast<float>(i) / nx, t = static_cast<float>(row) / ny;
                // u sways with the row and v with the column. The column wave is sampled only at
                // the vertices: with nx = 8, column 1 has 3.375 half turns, a sine of about -0.92
                // and a v shift of about -0.021.
                v[2 * i + k] = Vertex(i * W / nx, row * H / ny, 1.0f, s + 0.02f * std::sin(PI_ROUGH * t * q),
                                      t + 0.023f * std::sin(PI_ROUGH * 27 * s));
            }
        if (!D3DDraw(D3DPT_TRIANGLESTRIP, v, 2 * (nx + 1))) return FALSE;
        g_gridStrips++;
    }
    return D3DEndScene();
}

int FxSwirl(int mode, EffectInstance* instance) {
    // Set before the draw function runs, because that reads the remaining parameters through
    // g_fxInstance.
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    ParamAdvancePhase(instance, SWIRL_ROT_POS, SWIRL_ROT_SPEED);
    const float* centre = FxParamVec(instance, SWIRL_CENTRE);
    const float* zoom = FxParamVec(instance, SWIRL_ZOOM);
    const int n = FxGridSize(FxParam(instance, SWIRL_RESOLUTION));
    // A centre of -1..1 becomes 0..1, and a zoom of zero gives exp(0) = 1. Rotation positions from
    // -0.5 to 0.5 cover one turn, with 0 at half a turn.
    return FxSwirlDraw(instance->inputs[0], instance->output, (centre[0] + 1) / 2, (centre[1] + 1) / 2,
                       std::exp(2 * zoom[1] + 0.1f * zoom[0]), 0.5f, 0.5f,
                       (2 * FxParam(instance, SWIRL_ROT_POS) + 1) * PI_ROUGH, n, n);
}

int FxWaveBand(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    const float* centre = FxParamVec(instance, WAVE_CENTRE);
    const float* omega = FxParamVec(instance, WAVE_OMEGA);
    const float* amp = FxParamVec(instance, WAVE_AMPLITUDE);
    const float* speed = FxParamVec(instance, WAVE_SPEED);
    // Copied, not pointed to, so the step below cannot alter what this frame draws.
    const float phase[2] = {FxParam(instance, WAVE_PHASE, 0), FxParam(instance, WAVE_PHASE, 1)};
    // The phase moves on in the base only; this frame draws with the value evaluated before.
    if (ParamRecord* p = instance->params[WAVE_PHASE]) {
        for (int i = 0; i < 2; i++) {
            const float b = p->base[i] + 2 * g_frameDt * speed[i];
            // Keeps the stored phase within 0..1, so it does not lose precision as it grows: 1.3
            // gives remainder(0.8, 1) = -0.2, then 0.3. A non-finite sum restarts at 0, or it
            // would stay non-finite for good.
            p->base[i] = std::isfinite(b) ? std::remainder(b - 0.5f, 1.0f) + 0.5f : 0.0f;
        }
    }
    const int n = FxGridSize(FxParam(instance, WAVE_RESOLUTION));
    return FxWaveBandDraw(instance->inputs[0], instance->output, (centre[0] + 1) / 2, (centre[1] + 1) / 2,
                          16 * omega[0], 16 * omega[1], 0.1f * amp[0], 0.1f * amp[1], TURN_ROUGH * phase[0],
                          TURN_ROUGH * phase[1], n, n, SatTrunc(FxParam(instance, WAVE_MODE)));
}

int FxRipple(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    // Grid and strength are fixed, no parameter is read, and the result of the draw is not passed
    // on.
    FxRippleDraw(instance->inputs[0], instance->output, 8, 8, 0.2f);
    return TRUE;
}
