// The ripple tank and the hills view drawn through it.
#include "effects2d/ripple_tank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/display.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "effects2d/fx_params.h"
#include "effects2d/fx_pass.h"
#include "engine/effect_list.h"
#include "engine/texture_sources.h"
#include "pipes/pipe_geometry.h"
#include "platform/crt/crt.h"
#include "render3d/tessellate.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

// Simulates one shared 128 x 128 height grid as a damped wave and draws a textured mesh whose
// texture coordinates and rhw follow those heights. A FxRippleTank run sets the step coefficients,
// adds drops and pushes to the velocities, steps the wave twice, then injects the brightness of an
// input texture. RippleTankStep swaps the two height buffers through g_tankIndex, and the newest
// one is what FxHillsWorld passes to FxHillsWorldDraw. Velocities and inputs carry over from frame
// to frame, so whatever is injected after the steps moves the water in the next run.
float g_tankHeights[2][TANK_AREA];
// One buffer is enough here, unlike the heights: a cell's new velocity depends on its own old
// velocity and on heights, never on a neighbour's velocity.
float g_tankVelocity[TANK_AREA];
// Names the buffer holding the newest heights; the other one is overwritten by the next step.
int32_t g_tankIndex = 0;
// The fraction of a drop left over from earlier frames, so a rate below one drop per frame still
// produces drops.
float g_tankDropCarry = 0;
float g_tankKd = 1, g_tankKs = 0, g_tankKt = 0, g_tankSum = 0;
int g_hillsStrips = 0, g_hillsStripLength = 0;

namespace {

// The simulation step is 0.35 of the frame time, capped at 0.06, a cap reached when g_frameDt is
// about 0.17. Without it a long frame would raise the product kt * ks, and an explicit wave step
// diverges when that grows too large.
constexpr float TANK_DT_FACTOR = 0.35f, TANK_DT_MAX = 0.06f;
constexpr float TANK_DISPLACEMENT_SCALE = 5.0f;
constexpr int TANK_DROPS_MAX = TANK_AREA;
constexpr int HILLS_MAX = 128;
constexpr float HILLS_Z = 0.5f;
constexpr uint32_t HILLS_DIFFUSE = 0x00FFFFFF;

// Two mesh rows of up to 129 vertices, interleaved as one triangle strip. It is shared static
// storage, so each draw overwrites the last one.
TlVertex g_hillsStrip[2 * (HILLS_MAX + 1)];

// Brightness on a common scale of about 0..760; -1 for a format the tank does not read.
int Brightness(const uint8_t* row, int x, int format) {
    switch (format) {
        case TEXFMT_R5G6B5: {
            uint16_t p;
            std::memcpy(&p, row + 2 * x, 2);
            // Red and blue are doubled to match green's six bits, and the factor 4 brings the sum
            // to the 8-bit scale: white gives 4 * (62 + 63 + 62) = 748.
            return 4 * (2 * ((p >> 11) & 31) + ((p >> 5) & 63) + 2 * (p & 31));
        }
        case TEXFMT_A1R5G5B5: {
            uint16_t p;
            std::memcpy(&p, row + 2 * x, 2);
            // A set top bit makes the pixel count as black whatever its colour; otherwise white
            // reaches 8 * 93 = 744.
            if (p & 0x8000) return 0;
            return 8 * (((p >> 10) & 31) + ((p >> 5) & 31) + (p & 31));
        }
        case TEXFMT_A8R8G8B8: {
            const uint8_t* q = row + 4 * x;
            // The fourth byte, alpha, is left out; white gives 765.
            return q[0] + q[1] + q[2];
        }
        default: return -1;
    }
}

}  // namespace

// Advances one row: the velocity is updated first and the height then moves by the new velocity.
// next must not overlap cur, above or below, because neighbouring cells still need the old
// heights. For example a lone height of 1 on flat water has lap -4; with velocity 0, ks 0.5 and kt
// 0.05 its velocity becomes -2 and its height 0.9.
void RippleTankRow(const float* cur, float* velocity, float* next, const float* above, const float* below, int width) {
    const float kd = g_tankKd, ks = g_tankKs, kt = g_tankKt;
    float sum = 0;
    for (int x = 0; x < width; x++) {
        // The row's ends are neighbours of each other, so a wave leaving on one side enters on the
        // other.
        const float left = cur[x == 0 ? width - 1 : x - 1], right = cur[x == width - 1 ? 0 : x + 1];
        const float lap = left + right + above[x] + below[x] - 4 * cur[x];
        const float v = kd * velocity[x] + ks * lap;
        velocity[x] = v;
        next[x] = cur[x] + kt * v;
        sum += next[x];
    }
    // Adds to the running total instead of replacing it, which is why RippleTankStep clears
    // g_tankSum before its first row.
    g_tankSum += sum;
}

// Advances the whole grid once and makes the result current. Rows are packed n floats apart, not
// TANK_CELLS, so a narrower width uses another layout than the drops, pushes and hills view, which
// index with TANK_CELLS.
void RippleTankStep(int width, int height) {
    const int n = std::clamp(width, 1, TANK_CELLS), m = std::clamp(height, 1, TANK_CELLS);
    const int index = g_tankIndex & 1;
    const float* cur = g_tankHeights[index];
    float* next = g_tankHeights[1 - index];
    g_tankSum = 0;
    for (int y = 0; y < m; y++) {
        // Adding m before the remainder keeps row 0 from going negative: its upper neighbour is
        // row m - 1.
        const int up = (y + m - 1) % m, down = (y + 1) % m;
        RippleTankRow(cur + y * n, g_tankVelocity + y * n, next + y * n, cur + up * n, cur + down * n, n);
    }
    g_tankIndex = 1 - index;
    g_tankCurrent = g_tankHeights[g_tankIndex];
    // The landscape reads the heights about their mean.
    g_tess3dHeightAmplitude = TANK_DISPLACEMENT_SCALE;
    // The negated mean: heights summing to 16384 over 128 x 128 cells give a base of -1.
    g_tess3dHeightBase = -g_tankSum / static_cast<float>(n * m);
}

// Samples the texture at w x h points and applies each point brighter than threshold to the grid
// cell of the same index, packed w to a row. The first two modes add to velocities;
// TANK_INJECT_SET overwrites heights. FALSE means the texture was unusable or a lock or unlock
// failed.
BOOL RippleTankInject(int texture, float* velocities, float* heights, int w, int h, int threshold, float gain,
                      int mode) {
    if (!TexIsLive(texture) || w <= 0 || h <= 0) return FALSE;
    const TextureSlot& t = g_tex[texture];
    if (t.width == 0 || t.height == 0) return FALSE;
    if (!SurfaceLock(texture)) return FALSE;
    const uint8_t* bits = g_lockBits;
    const int pitch = g_lockPitch;
    const float xs = static_cast<float>(t.width) / w, ys = static_cast<float>(t.height) / h;
    // Brightness differences run into the hundreds, so they are scaled down: 500 above the
    // threshold amounts to one whole gain. TANK_INJECT_ALL adds the unscaled gain.
    if (mode == TANK_INJECT_BRIGHTNESS || mode == TANK_INJECT_SET) gain *= 0.002f;
    const int format = t.format;
    const bool known = format == TEXFMT_R5G6B5 || format == TEXFMT_A1R5G5B5 || format == TEXFMT_A8R8G8B8;
    // An unread format skips the loop but still reaches the unlock below. The test also matters
    // for a threshold under -1, which Brightness's -1 would pass.
    if (known && bits) {
        const int maxCol = static_cast<int>(t.width) - 1, maxRow = static_cast<int>(t.height) - 1;
        for (int j = 0; j < h; j++) {
            const int sy = std::min(static_cast<int>(j * ys), maxRow);
            const uint8_t* row = bits + static_cast<size_t>(sy) * pitch;
            for (int i = 0; i < w; i++) {
                // Rounding can reach the width on a texture narrower than the grid.
                const int sx = std::min(static_cast<int>(std::nearbyint(i * xs)), maxCol);
                const int L = Brightness(row, sx, format);
                if (L <= threshold) continue;
                const int k = j * w + i;
                switch (mode) {
                    case TANK_INJECT_ALL: velocities[k] += gain; break;
                    case TANK_INJECT_BRIGHTNESS: velocities[k] += gain * static_cast<float>(L - threshold); break;
                    case TANK_INJECT_SET: heights[k] = gain * static_cast<float>(L - threshold); break;
                    default: break;
                }
            }
        }
    }
    return SurfaceUnlock(texture) ? TRUE : FALSE;
}

// Runs one frame of the tank. Coefficients must be set before the steps, and injection comes after
// them because it needs the index of the newest buffer.
int FxRippleTank(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode == MODE_INIT) {
        g_tankIndex = 0;
        return TRUE;
    }
    if (mode != MODE_RUN || !instance) return TRUE;
    const float dt = std::min(FxFinite(g_frameDt) * TANK_DT_FACTOR, TANK_DT_MAX);
    if (!(dt > 0)) return TRUE;  // a frozen clock freezes the tank
    const float spring = FxFinite(FxParam(instance, TANK_SPRING));
    g_tankKt = dt;
    // The fixed 0.62 damps the waves even when the damping parameter is 0: at the largest dt,
    // 0.06, each step then keeps about 0.963 of the velocity.
    g_tankKd = 1 - (FxFinite(FxParam(instance, TANK_DAMPING)) + 0.62f) * dt;
    g_tankKs = spring * 100 * dt;
    const float gain = FxFinite(FxParam(instance, TANK_GAIN)) * 0.001f * spring * 100;
    const int s = SatTrunc(FxParam(instance, TANK_MODE_COLOUR)), g = SatTrunc(FxParam(instance, TANK_MODE_SET));
    // Any colour mode other than 1, and any set mode other than 0 or 1, ends up as
    // TANK_INJECT_ALL.
    const int injectMode = s == 1 ? (g == 0 ? TANK_INJECT_BRIGHTNESS : g == 1 ? TANK_INJECT_SET : 0) : 0;

    // Drops: a four-cell splat on even rows and columns, so it never wraps.
    g_tankDropCarry += g_frameDt * FxFinite(FxParam(instance, TANK_DROP_COUNT)) * 10;
    // A pipe can drive the count far past its range: a frame never takes more than a grid's
    // worth of drops.
    if (!std::isfinite(g_tankDropCarry) || g_tankDropCarry < 0) g_tankDropCarry = 0;
    g_tankDropCarry = std::min(g_tankDropCarry, static_cast<float>(TANK_DROPS_MAX));
    const int drops = static_cast<int>(g_tankDropCarry);
    const float force = FxFinite(FxParam(instance, TANK_DROP_FORCE));
    for (int d = 0; d < drops; d++) {
        // The mask 126 clears the lowest bit, so row and column are even and at most 126; the
        // splat's second row and column reach 127 at most.
        const int row = (crt::rand() >> 8) & 126;
        const int col = (crt::rand() >> 8) & 126;
        float* v = g_tankVelocity + row * TANK_CELLS + col;
        v[0] += force, v[1] += force, v[TANK_CELLS] += force, v[TANK_CELLS + 1] += force;
    }
    // Only whole drops are paid for: a carry of 2.7 makes two drops and leaves 0.7.
    g_tankDropCarry -= static_cast<float>(drops);

    // Pushes: one per element of the pipe that drives the position.
    const PipeInstance* P = FxParamPipe(instance, TANK_PUSH_POS);
    const int count = P && P->count > 0 ? P->count : 1;
    ParamRecord* pos = instance->params[TANK_PUSH_POS];
    ParamRecord* strength = instance->params[TANK_PUSH_FORCE];
    const int32_t saved = g_paramElement;
    for (int k = 0; k < count; k++) {
        // The element must be selected before ParamUpdate, so that both parameters are evaluated
        // for this push.
        g_paramElement = k;
        if (pos) ParamUpdate(pos);
        if (strength) ParamUpdate(strength);
        // Component 1 gives the row and component 0 the column. Position 0 is the centre, cell 64,
        // and the mask wraps positions beyond the edge: 0.5 gives 128, which becomes cell 0.
        const int row = SatTrunc((FxFinite(FxParam(instance, TANK_PUSH_POS, 1)) + 0.5f) * TANK_CELLS) & 127;
        const int col = SatTrunc((FxFinite(FxParam(instance, TANK_PUSH_POS, 0)) + 0.5f) * TANK_CELLS) & 127;
        g_tankVelocity[row * TANK_CELLS + col] += g_frameDt * FxFinite(FxParam(instance, TANK_PUSH_FORCE)) * 16;
    }
    // The panel and later readers see element 0 again, as outside any array evaluation.
    if (count > 1) {
        g_paramElement = 0;
        if (pos) ParamUpdate(pos);
        if (strength) ParamUpdate(strength);
    }
    g_paramElement = saved;

    const int n = SatTrunc(FxParam(instance, TANK_INPUT) + 0.5f);
    // 0 takes the effect's own input; other numbers wrap into sources 1 to 10, so 11 gives 1 and
    // -1 gives 9. The second + 10 is needed because a C++ remainder can be negative.
    const int input = n == 0 ? instance->inputs[0] : SourceResolve(((n - 1) % 10 + 10) % 10 + 1, -1);
    const int threshold = SatTrunc(FxParam(instance, TANK_THRESHOLD) * 760);

    g_tankIndex &= 1;
    // Set before stepping yet still right afterwards: two steps flip the index twice, so the
    // newest heights land in this same buffer. An odd number of steps would leave the pointer on
    // the older one.
    g_tess3dHeights = g_tankHeights[g_tankIndex];
    RippleTankStep(TANK_CELLS, TANK_CELLS);
    RippleTankStep(TANK_CELLS, TANK_CELLS);
    RippleTankInject(input, g_tankVelocity, g_tankHeights[g_tankIndex], TANK_CELLS, TANK_CELLS, threshold, gain,
                     injectMode);
    return TRUE;
}

// Draws an n x n mesh over the whole target. Vertices stay on a flat, regular grid; the heights
// change only texture coordinates and rhw. heights must be a full 128 x 128 grid, since lookups
// use that stride and wrap whatever w and h are.
BOOL FxHillsWorldDraw(int src, int dst, EffectInstance* instance, const float* heights, int w, int h,
                      float amplitude, int vmod) {
    if (!heights) return FALSE;
    // An odd vmod asks for 128 divisions, an even one for 64. Limiting n to w and h keeps both
    // steps below at 1 or more.
    const int n = std::min({(vmod & 1) ? HILLS_MAX : 64, w, h});
    if (n <= 0) return FALSE;
    const int rowStep = h / n, colStep = w / n;
    const float e = FxFinite(FxParam(instance, HILLS_STRENGTH));
    const float ta = TexIsLive(src) && g_tex[src].width ? g_texalign / static_cast<float>(g_tex[src].width) : 0.0f;
    const float zoom = std::exp(3 * e * FxFinite(FxParam(instance, HILLS_ZOOM)));
    const float theta = FxFinite(FxParam(instance, HILLS_ROTATION)) * 6.283f;
    // The rotation is blended with the identity by strength e. At e = 0 this leaves m0 = 1 and m1
    // = 0, and the shift vanishes too.
    const float m0 = (std::cos(theta) * e + 1 - e) * zoom, m1 = std::sin(theta) * e * zoom;
    const float ox = e * FxFinite(FxParam(instance, HILLS_SHIFT, 0)) + ta + 0.5f;
    const float oy = e * FxFinite(FxParam(instance, HILLS_SHIFT, 1)) + ta + 0.5f;
    const float ra = FxFinite(FxParam(instance, HILLS_RHW, 0)) + 0.1f, rb = FxFinite(FxParam(instance, HILLS_RHW, 1));
    const float rc = FxFinite(FxParam(instance, HILLS_RHW, 2));
    amplitude = FxFinite(amplitude);

    if (!D3DSetTarget(dst) || !D3DBeginScene() || !FxDevSetTexture(0, src)) return FALSE;
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG1;
    const float address = FxParam(instance, HILLS_ADDRESS);
    // A NaN fails both comparisons and selects 3.
    g_stateQuad.words[sbw::S0_ADDRESS] = address <= 0.5f ? 1u : address <= 1.5f ? 2u : 3u;
    StateBlockApply(&g_stateQuad);
    if (dst != SURF_BACK && TexIsLive(dst)) g_tex[dst].aspect = 1.0f;

    const float W = g_targetWidth, H = g_targetHeight;
    const float srcAspect = TexIsLive(src) && g_tex[src].aspect > 0 ? g_tex[src].aspect : 1.0f;
    // The v range is centred and A long, so with a source aspect of 1 a pixel step means the same
    // distance in u and v and rotation does not skew the picture. A 1024 x 768 target gives A =
    // 0.75.
    const float A = (W > 0 ? H / W : 1.0f) / srcAspect;
    const float N = static_cast<float>(n), dx = W / N, dy = H / N, du = 1 / N, dv = A / N;
    const bool reflect = vmod < 2;
    // With vmod below 2 the height differences bend the coordinates, scaled by strength; from 2 up
    // the height itself shifts them, scaled by amplitude alone.
    const float s = reflect ? e * amplitude : amplitude * 0.08f;
    auto at = [&](int row, int col) { return heights[(row & 127) * TANK_CELLS + (col & 127)]; };
    g_hillsStrips = 0;
    g_hillsStripLength = 2 * n + 2;
    for (int r = 0; r <= n; r++) {
        const int R = (r * rowStep) & 127;
        const float vr = -A / 2 + r * dv;
        for (int k = 0; k <= n; k++) {
            const int c = ((k + 1) * colStep) & 127;
            const float hc = at(R, c);
            const float rhw = (ra * hc + rb) * hc + rc;
            float u = -0.5f + k * du, v = vr;
            if (reflect) {
                // The differences are between adjacent grid cells even when the mesh skips cells,
                // so both mesh densities bend by the same local slope.
                u += s * (at(R, c - 1) - hc);
                v += s * (hc - at(R + 1, c));
            } else {
                u += s * hc;
                v += s * hc;
            }
            // Even rows fill the even slots and odd rows the odd ones, so each new row replaces
            // the older of the two and the previous row is reused. The winding therefore
            // alternates between strips, and back-face culling would drop every second one.
            g_hillsStrip[2 * k + (r & 1)] = TlVertex{k * dx, r * dy, HILLS_Z, rhw, HILLS_DIFFUSE, 0,
                                                     m0 * u - m1 * v + ox, m1 * u + m0 * v + oy};
        }
        if (r == 0) continue;
        if (!FxDevDrawStrip(g_hillsStrip, 2 * n + 2)) return FALSE;
        g_hillsStrips++;
    }
    return D3DEndScene();
}

// Draws the newest tank heights without stepping them. The result of the draw is not passed on:
// the effect returns TRUE even when nothing could be drawn.
int FxHillsWorld(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode == MODE_INIT) {
        g_tankIndex = 0;
        return TRUE;
    }
    if (mode != MODE_RUN || !instance) return TRUE;
    const float amplitude = FxParam(instance, HILLS_AMPLITUDE) * 100;
    // A forced target is the list's own (the back buffer when the list draws on screen).
    const int dst = g_stateNext.words[sbw::FORCE_TARGET] ? g_listTarget : instance->output;
    FxHillsWorldDraw(instance->inputs[0], dst, instance, g_tankHeights[g_tankIndex & 1], TANK_CELLS, TANK_CELLS,
                     amplitude, SatTrunc(FxParam(instance, HILLS_VMOD)));
    return TRUE;
}
