// "~_BLUR", "~CONTOUR  ", "~GLOWING_EDGES", "~FIND_EDGES".
#include "effects2d/filters.h"

#include <algorithm>
#include <cmath>

#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "effects2d/fx_params.h"
#include "effects2d/fx_pass.h"
#include "engine/render_targets.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

namespace {

// Draws four picture filters. An entry function reads its parameters from the effect instance and
// its work surfaces from g_fxScratch, then calls a draw function with plain numbers. The blur
// plans its radius first and draws its own quads; the contour and the edge finder hand tap tables
// to a shared filter pass through globals, and the glowing edges combine shifted differences. Each
// draw function refuses a dead source, a negative scratch id or an output of -1 before it touches
// a surface.
constexpr float PI_ROUGH = 3.1415f;
// Corners in strip order: top left, top right, bottom left, bottom right. The two triangles share
// the middle pair, so another order would fold the quad.
constexpr float kCx[4] = {0, 1, 0, 1}, kCy[4] = {0, 0, 1, 1};
constexpr uint32_t WHITE = 0x00FFFFFF;
constexpr uint32_t TOP_SUBTRACT = 10;
constexpr int BLUR_STAGES_MAX = 4;

float WidthOf(int id) { return TexIsLive(id) && g_tex[id].width ? static_cast<float>(g_tex[id].width) : 1.0f; }
float Align(int src) { return g_texalign / WidthOf(src); }
// The clamp comes before the multiplication, which copies one byte into three channels: 51 becomes
// 0x333333, while 256 would spill into the alpha byte that callers set themselves.
uint32_t Grey(float v) { return static_cast<uint32_t>(SatTruncClamp(v, 0, 255)) * 0x010101u; }

void HandOnAspect(int src, int dst) {
    if (dst != SURF_BACK && TexIsLive(dst) && TexIsLive(src)) g_tex[dst].aspect = g_tex[src].aspect;
}

// A quad over the current target whose texture corners are (a + b ux, c + d uy).
BOOL DrawQuad(float a, float b, float c, float d, float x0, float x1, float y0, float y1) {
    TlVertex v[4];
    for (int i = 0; i < 4; i++)
        v[i] = TlVertex{x0 + (x1 - x0) * kCx[i], y0 + (y1 - y0) * kCy[i], 0.8f, 1.25f, WHITE, 0,
                        a + b * kCx[i], c + d * kCy[i]};
    return FxDevDrawStrip(v, 4);
}

// The blur's device state: stage 0 selects the (linearly filtered) texture.
BOOL BlurState(int texture) {
    if (!FxDevSetTexture(0, texture) || !FxDevSetTexture(1, -1)) return FALSE;
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::LASTPIXEL] = 0;
    g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG1;
    return StateBlockApply(&g_stateQuad);
}

// One blur pass: src shifted by +h texels into tmp, tmp shifted back into dst.
BOOL FxBlurPass(int src, int tmp, int dst, float r) {
    // Each step takes half the radius, so the opposite shifts cancel and the picture softens
    // without moving. At r = 1 each shift is half a texel, and a larger r needs more passes.
    const float h = std::min(r, 1.0f) / 2;
    for (int step = 0; step < 2; step++) {
        // tmp is written and then read, so it must differ from src and dst; src and dst may be the
        // same surface, as FxBlurDraw uses s1.
        const int from = step ? tmp : src, to = step ? dst : tmp;
        const float sign = step ? -1.0f : 1.0f;
        if (!D3DSetTarget(to) || !D3DBeginScene() || !BlurState(from)) return FALSE;
        const float o = Align(from);
        const float w = g_targetWidth, hh = g_targetHeight;
        if (!DrawQuad(sign * h / w + o, 1, sign * h / hh + o, 1, 0, w, 0, hh) || !D3DEndScene()) return FALSE;
    }
    return TRUE;
}

// The device back to its defaults, keeping the block the next effect gets.
void ResetDevice() {
    const RenderStateBlock keep = g_stateAux1;
    StateBlockDefaults();
    g_stateAux1 = keep;
}

}  // namespace

BlurPlan FxBlurPlan(float srcWidth, float e, float x, int n) {
    BlurPlan p;
    // More stages than the slider offers would let the radius run to hundreds of passes.
    n = std::clamp(n, 0, BLUR_STAGES_MAX);
    float r = FxFinite(srcWidth * e * x / 16.0f);
    // A radius beyond the picture's width blurs no further; it only starves the reduction.
    r = std::clamp(r, 0.0f, std::max(srcWidth, 1.0f));
    p.shrink = false;
    p.f = 1.0f;
    // Width 256, e = 1 and x = 0.5 give r = 8; with n = 4 the picture is halved (f = 0.5) and
    // blurred with r = 4, which spans 8 texels once expanded. With r = 3 it stays at full size.
    if (r > n) {
        p.shrink = true;
        // Without stages the picture is reduced by the radius; a radius below one texel would
        // enlarge it instead and lose all but its middle, so it is kept at its size.
        p.f = n > 0 ? n / r : r > 1.0f ? 1.0f / r : 1.0f;
        r = static_cast<float>(std::max(n, 0));
    }
    p.r = r;
    p.passes = 1;
    // Counts the way FxBlurDraw's loop runs: r = 2.5 leaves 1.5, then 0.5, so passes is 3.
    for (float remaining = r; remaining > 1.0f; remaining -= 1.0f) p.passes++;
    return p;
}

BOOL FxBlurDraw(int src, int dst, int s0, int s1, float e, float x, int n) {
    if (!TexIsLive(src) || s0 < 0 || s1 < 0 || dst == -1) return FALSE;
    HandOnAspect(src, dst);
    const BlurPlan plan = FxBlurPlan(WidthOf(src), e, x, n);
    int cur = src, target = dst;
    if (plan.shrink) {
        if (!D3DSetTarget(s1) || !D3DBeginScene() || !BlurState(src)) return FALSE;
        const float W = std::trunc(g_targetWidth), H = std::trunc(g_targetHeight), f = plan.f;
        // g widens the quad by one target pixel on each side, so filtering at the picture's rim
        // meets drawn pixels: with W = 256 and f = 0.5 the picture spans 64 to 192 and the quad 63
        // to 193.
        const float g = 1.0f + 2.0f / (W * f);
        const float o = Align(src);
        // Corners at ux = 0 and 1: x = (f (ux - 0.5) g + 0.5) W, u = (ux - 0.5) g + 0.5 + o.
        if (!DrawQuad(0.5f - 0.5f * g + o, g, 0.5f - 0.5f * g + o, g, (0.5f - 0.5f * f * g) * W,
                      (0.5f + 0.5f * f * g) * W, (0.5f - 0.5f * f * g) * H, (0.5f + 0.5f * f * g) * H) ||
            !D3DEndScene())
            return FALSE;
        cur = target = s1;
    }
    // A radius of 0 still takes this pass, because it is what carries the picture into target.
    if (plan.r <= 1.0f) {
        FxBlurPass(cur, s0, target, plan.r);
    } else {
        float remaining = plan.r;
        // The first round reads cur and later ones s1, so src is not overwritten; the remainder,
        // above 0 and at most 1, is left for the pass that writes target.
        while (remaining > 1.0f) {
            FxBlurPass(cur, s0, s1, 1.0f);
            cur = s1;
            remaining -= 1.0f;
        }
        FxBlurPass(s1, s0, target, remaining);
    }
    if (!plan.shrink) return TRUE;
    if (!D3DSetTarget(dst) || !D3DBeginScene() || !BlurState(s1)) return FALSE;
    // Takes back just the middle share that holds the reduced picture: f = 0.5 reads u from 0.25
    // to 0.75, plus the alignment.
    const float o = Align(s1), f = plan.f;
    if (!DrawQuad((1 - f) / 2 + o, f, (1 - f) / 2 + o, f, 0, g_targetWidth, 0, g_targetHeight)) return FALSE;
    return D3DEndScene();
}

BOOL FxContourDraw(int src, int dst, int s0, int s1, float k, float w) {
    if (!TexIsLive(src) || s0 < 0 || s1 < 0 || dst == -1) return FALSE;
    HandOnAspect(src, dst);
    // 1 / (1 - 4k) renormalises; past k = 0.25 it would be infinite or negative.
    k = std::clamp(FxFinite(k), 0.0f, CONTOUR_K_MAX);
    const float d = FxFinite(w) / 256.0f;
    static const uint32_t ops[10] = {fxc::TOP_MODULATE, fxc::TOP_DISABLE, fxc::TOP_MODULATE, fxc::TOP_ADD,
                                     fxc::TOP_MODULATE, fxc::TOP_ADD,     fxc::TOP_MODULATE, fxc::TOP_ADD,
                                     fxc::TOP_MODULATE, fxc::TOP_ADD};
    const FxUv offsets[5] = {{0, 0}, {0, d}, {-d, 0}, {0, -d}, {d, 0}};
    uint32_t colours[20];
    for (int i = 0; i < 4; i++) colours[i] = WHITE;
    // The four neighbours share one weight. At k = 0.2 they get 0xFF333333, and the closing gain
    // is 1 / (1 - 0.8) = 5.
    for (int i = 4; i < 20; i++) colours[i] = 0xFF000000u | Grey(255.0f * k);
    g_filterTargets[0] = dst, g_filterTargets[1] = s0, g_filterTargets[2] = s1;
    g_filterOps = ops, g_filterOffsets = offsets, g_filterColours = colours;
    ResetDevice();
    int result = s0;
    TexPassFilter(src, &result, 4, TOP_SUBTRACT, 0);
    TexPassRepeat(result, 1.0f / (1.0f - 4.0f * k), dst, s1);
    g_filterOps = nullptr, g_filterOffsets = nullptr, g_filterColours = nullptr;  // tables of this call only
    return TRUE;
}

BOOL FxGlowingEdgesDraw(int src, int dst, float e, float t, int s0, int s1) {
    if (!TexIsLive(src) || s0 < 0 || s1 < 0 || dst == -1) return FALSE;
    HandOnAspect(src, dst);
    const float d = FxFinite(t) / WidthOf(dst);
    auto diff = [&](int to, FxUv a, FxUv b) {
        g_pass2Offset0 = a, g_pass2Offset1 = b, g_pass2Complement = 0;
        TexPassOffset2(src, src, to, fxc::TOP_SELECTARG1, TOP_SUBTRACT, 1.0f, 1.0f);
    };
    // The subtraction stops at zero, so each axis is differenced in both orders and the results
    // are added, which gives the absolute difference: neighbours of 200 and 50 yield 150 one way
    // and 0 the other.
    diff(dst, {-d, 0}, {d, 0});
    diff(s0, {d, 0}, {-d, 0});
    FxDevSetTexture(1, -1);
    // The running sum goes to s1, then s0, then s1 again, so each addition reads surfaces other
    // than its target and dst is free for the next difference.
    TexPassMulti(dst, 1, s0, 1, s1, 0, 1.0f);
    diff(dst, {0, -d}, {0, d});
    TexPassMulti(s1, 1, dst, 1, s0, 0, 1.0f);
    diff(dst, {0, d}, {0, -d});
    g_pass2Offset0 = g_pass2Offset1 = {0, 0};
    TexPassMulti(s0, 1, dst, 1, s1, 0, 1.0f);
    TexPassMulti(src, 1 - e, s1, e, dst, 0, 1.0f);
    return TRUE;
}

BOOL FxFindEdgesDraw(int src, int dst, int s0, int s1, float e, float angle, float b, float t, float m) {
    if (!TexIsLive(src) || s0 < 0 || s1 < 0 || dst == -1) return FALSE;
    HandOnAspect(src, dst);
    m = std::clamp(FxFinite(m, 1.0f), 0.0f, FIND_GAIN_MAX);
    angle = FxFinite(angle), b = FxFinite(b);
    // |cos| + |sin| is at most the square root of 2, so dividing by it keeps the two weights
    // together within 255 (1 - b), leaving room for the bias. At 45 degrees and b = 0 each is 127.
    const float amp = 255.0f * (1 - b) / std::sqrt(2.0f);
    const float cs = std::cos(angle), sn = std::sin(angle);
    const uint32_t cx = Grey(std::fabs(cs * amp)), cy = Grey(std::fabs(sn * amp));
    const float d = 0.01f * FxFinite(t) + Align(src);
    static const uint32_t ops[10] = {fxc::TOP_MODULATE, fxc::TOP_DISABLE, fxc::TOP_MODULATE, fxc::TOP_ADD,
                                     fxc::TOP_MODULATE, fxc::TOP_ADD,     fxc::TOP_MODULATE, fxc::TOP_ADD,
                                     fxc::TOP_MODULATE, fxc::TOP_ADD};
    const FxUv offsets[5] = {{0, 0}, {0, d}, {-d, 0}, {0, -d}, {d, 0}};
    const uint32_t A = 0xFF000000u;
    uint32_t colours[20] = {};
    // Opposite taps carry the same grey but opposite alpha; the cosine weighs the vertical pair
    // and the sine the horizontal one. The centre tap's colours stay 0, unlike the contour's
    // white.
    const uint32_t tap[4] = {cx | (cs < 0 ? A : 0), cy | (sn < 0 ? A : 0), cx | (cs >= 0 ? A : 0),
                             cy | (sn >= 0 ? A : 0)};
    for (int i = 0; i < 4; i++)
        for (int v = 0; v < 4; v++) colours[4 * (i + 1) + v] = tap[i];
    g_filterTargets[0] = s0, g_filterTargets[1] = dst, g_filterTargets[2] = s1;
    g_filterOps = ops, g_filterOffsets = offsets, g_filterColours = colours;
    ResetDevice();
    int result = dst;
    // The bias is divided by m because the next pass multiplies by m: b = 0.5 with m = 2 goes in
    // as grey 63. The test avoids dividing by a zero gain.
    TexPassFilter(src, &result, 4, TOP_SUBTRACT, Grey(255.0f * (m > 0 ? b / m : b)));
    g_filterOps = nullptr, g_filterOffsets = nullptr, g_filterColours = nullptr;
    TexPassRepeat(result, m, s1, s0);
    TexPassMulti(src, 1 - e, s1, e, dst, 0, 1.0f);
    return TRUE;
}

// Like the other three entries, this sets g_fxInstance in every mode, even to null, and returns
// TRUE without drawing unless the mode is MODE_RUN.
int FxBlur(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    return FxBlurDraw(instance->inputs[0], instance->output, g_fxScratch[0], g_fxScratch[1],
                      FxParam(instance, BLUR_STRENGTH), FxParam(instance, BLUR_EXTRA),
                      SatTrunc(FxParam(instance, BLUR_STAGES)));
}

int FxContour(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    return FxContourDraw(instance->inputs[0], instance->output, g_fxScratch[0], g_fxScratch[1],
                         0.2f * FxParam(instance, CONTOUR_STRENGTH), 2.0f * (FxParam(instance, CONTOUR_WIDTH) + 0.5f));
}

int FxGlowingEdges(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    return FxGlowingEdgesDraw(instance->inputs[0], instance->output, FxParam(instance, GLOW_STRENGTH),
                              20.0f * FxParam(instance, GLOW_SHIFT), g_fxScratch[0], g_fxScratch[1]);
}

int FxFindEdges(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    // Runs before FIND_ROT_POS is read for the angle. Phases from 0 to 1 map to about pi to three
    // pi, one full turn.
    ParamAdvancePhase(instance, FIND_ROT_POS, FIND_ROT_SPEED);
    FxFindEdgesDraw(instance->inputs[0], instance->output, g_fxScratch[0], g_fxScratch[1],
                    FxParam(instance, FIND_STRENGTH), (2.0f * FxParam(instance, FIND_ROT_POS) + 1.0f) * PI_ROUGH,
                    FxParam(instance, FIND_BIAS), FxParam(instance, FIND_SHIFT),
                    2.0f * FxParam(instance, FIND_GAIN) + 1.0f);
    return TRUE;
}
