// The three blends ("BLENDES_FADE", "MULTITTBLEND", "MTTB_HALADO"), the render options
// ("~RENDER_OPS"), remember ("_REMEMBER") and the renderer ("RENDERER").
#include "effects2d/blends.h"

#include <algorithm>
#include <cmath>

#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "effects2d/fx_params.h"
#include "effects2d/fx_pass.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/param.h"
#include "engine/texture_sources.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

// Draws textured quads into a render target, one per copy that an array parameter asks for, and
// sets up the render state they use. FxRenderOps rebuilds g_stateNext from its options, and
// FxBlend and FxRenderer read that block, so it has to run before the draw it is meant to affect.
// FxBlend first lays down a base picture from one or two textures and then blends the copies over
// it; FxRenderer draws its copies directly. Both step g_paramElement through the copies, stop once
// the estimated fill reaches FX_COPY_BUDGET, and count the finished draws here.
int g_fxCopiesDrawn = 0;

namespace {

constexpr float QUAD_Z = 0.8f;
// This is 1 / 0.8. All corners share it, so texture coordinates interpolate without perspective.
constexpr float QUAD_RHW = 1.25f;
// Angles are 3.1415 x the "rot" value, as stored shows have always looked.
constexpr float ANGLE_FACTOR = 3.1415f;
constexpr uint32_t ADDRESS_WRAP = 1, ADDRESS_MIRROR = 2, ADDRESS_CLAMP = 3;

// Option list lengths less one.
constexpr int OPS_LAST = 23, ARGS_LAST = 4, BLENDS_LAST = 10, COMPARE_LAST = 7, ADDRESS_LAST = 3;

// Corners run top left, top right, bottom left, bottom right, the order a four-vertex triangle
// strip needs.
const float kUx[4] = {0, 1, 0, 1};
const float kUy[4] = {0, 0, 1, 1};

// Callers divide by this and by AspectOf, so a dead slot, a zero width or a non-positive aspect
// yields 1 instead.
float WidthOf(int id) { return TexIsLive(id) && g_tex[id].width ? static_cast<float>(g_tex[id].width) : 1.0f; }
float AspectOf(int id) { return TexIsLive(id) && g_tex[id].aspect > 0 ? g_tex[id].aspect : 1.0f; }

uint32_t Byte(float v) { return static_cast<uint32_t>(SatTruncClamp(255.0f * v, 0, 255)); }
uint32_t Rgb(const float* p) { return Byte(p[0]) << 16 | Byte(p[1]) << 8 | Byte(p[2]); }
// The alpha goes in the top byte: alpha 1 with pure red gives 0xFFFF0000.
uint32_t FactorWord(float alpha, const float* p) { return Byte(alpha) << 24 | Rgb(p); }
float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

void Update(EffectInstance* e, int i) {
    if (e->params[i]) ParamUpdate(e->params[i]);
}

// Copies an array pipe asks for: its element count, or 1 when the parameter is unlinked.
int CopyCount(const EffectInstance* e, int i) {
    const PipeInstance* p = FxParamPipe(e, i);
    // A count below 1 also gives 1, so the copy loops have at least one element to visit.
    return p && p->count > 1 ? p->count : 1;
}

// Placement of a copy: centre, half size and angle, in target widths.
struct Placement {
    // c and s are the cosine and sine of the angle. Both axes are scaled by W, so a copy stays
    // square on a target that is not.
    float cx, cy, h, c, s, W, H;
    // Texture unit square to target pixels.
    void Forward(float ux, float uy, float* X, float* Y) const {
        // The unit square becomes -1..1 around the centre before scaling and rotation. The (H - W)
        // / 2 term centres the square vertically: on 640 x 480, cy 0.5 lands at 320 - 80 = 240.
        const float x = 2 * ux - 1, y = 2 * uy - 1;
        *X = W * (cx + h * (x * c - y * s));
        *Y = W * (cy + h * (x * s + y * c)) + (H - W) / 2;
    }
    void Inverse(float X, float Y, float* ux, float* uy) const {
        // Undoes Forward step by step, rotating by the opposite angle. h must not be 0; FxBlend
        // clamps it to at least 1e-6.
        const float dx = X / W - cx, dy = (Y - (H - W) / 2) / W - cy;
        const float a = (dx * c + dy * s) / h, b = (-dx * s + dy * c) / h;
        *ux = (a + 1) / 2;
        *uy = (b + 1) / 2;
    }
};

// The base picture of "BLENDES_FADE": A over the whole target, keeping its content aspect.
BOOL FadeBase(int A, int dst) {
    if (D3DSetTarget(dst) != TRUE || D3DBeginScene() != TRUE) return FALSE;
    // s is the share of the picture's height that fits the target when the full width is shown. A
    // 640 x 480 target with a picture of aspect 1 gives s 0.75 and vTop 0.125, so v runs from
    // 0.125 to 0.875. An s above 1 reaches past the picture's edges.
    const float s = (g_targetHeight / g_targetWidth) / AspectOf(A), vTop = 0.5f - s / 2, o = g_texalign / WidthOf(A);
    TlVertex v[4];
    for (int i = 0; i < 4; i++)
        v[i] = TlVertex{g_targetWidth * kUx[i], g_targetHeight * kUy[i], QUAD_Z, QUAD_RHW, 0xFFFFFF, 0,
                        kUx[i] + o, vTop + s * kUy[i] + o};
    if (FxDevSetTexture(0, A) != TRUE || FxDevSetTexture(1, -1) != TRUE) return FALSE;
    // The words from S0_COLOROP through S1_ADDRESS return to their defaults, while the rest keep
    // what g_stateNext holds. This relies on the order of the words in the block.
    g_stateQuad = g_stateNext;
    std::copy(g_stateDefault.words + sbw::S0_COLOROP, g_stateDefault.words + sbw::S1_ADDRESS + 1,
              g_stateQuad.words + sbw::S0_COLOROP);
    if (StateBlockApply(&g_stateQuad) != TRUE || FxDevDrawStrip(v, 4) != TRUE) return FALSE;
    return D3DEndScene();
}

}  // namespace

// Option lists count from 0 and device codes from 1. With last 23, index 0 gives 1, and index 99
// is held to 23 and gives 24.
uint32_t FxOptionCode(int index, int last) { return static_cast<uint32_t>(std::clamp(index, 0, last) + 1); }

int FxBlend(int mode, EffectInstance* e) {
    g_fxInstance = e;
    // Modes other than MODE_RUN only record the instance.
    if (mode != MODE_RUN || !e) return TRUE;
    // m is 0 for the fade, 2 for the stage blend and 1 for any other type; it selects the
    // parameter layout and the blending below.
    const int m = e->type == EFFECT_TYPE_BLEND_FADE ? 0 : e->type == EFFECT_TYPE_STAGE_BLEND ? 2 : 1;
    const int in = e->inputs[0];
    int dst = g_stateNext.words[sbw::FORCE_TARGET] ? SURF_BACK : e->output;
    g_fxCopiesDrawn = 0;

    const int A = SourceResolve(SatRound(FxParam(e, BLEND_TEX0)), in);
    if (D3DSetTarget(dst) != TRUE) return FALSE;
    // A texture that has been drawn to counts as a square picture from here on, whatever was
    // loaded into it before.
    if (dst != SURF_BACK && TexIsLive(dst)) g_tex[dst].aspect = 1.0f;
    const float W = g_targetWidth > 0 ? g_targetWidth : 1.0f, H = g_targetHeight;
    const float r = H / W;

    // base is the index of the first per-copy parameter: texture at base, position and zoom at
    // base + 1, rotation at base + 2. It is 1, 4 or 12 for m 0, 1 or 2.
    int base = 1, B = -1, autoComp = 0;
    uint32_t op1 = 0;
    if (m == 0) {
        if (FadeBase(A, dst) != TRUE) return FALSE;
    } else {
        B = SourceResolve(SatRound(FxParam(e, BLEND_TEX1)), in);
        // The options are edited in a working copy, so g_stateNext stays as it was for later
        // effects.
        g_stateAux2 = g_stateNext;
        RenderStateBlock& b = g_stateAux2;
        if (m == 2) {
            b.words[sbw::S0_COLOROP] = FxOptionCode(SatRound(FxParam(e, 2)), OPS_LAST);
            // Bit 1 complements the first argument and bit 2 the second, so 3 complements both.
            const int c0 = SatRound(FxParam(e, 4));
            b.words[sbw::S0_COLORARG1] =
                FxOptionCode(SatRound(FxParam(e, 3, 0)), ARGS_LAST) | (c0 & 1 ? uint32_t(fxc::TA_COMPLEMENT) : 0u);
            b.words[sbw::S0_COLORARG2] =
                FxOptionCode(SatRound(FxParam(e, 3, 1)), ARGS_LAST) | (c0 & 2 ? uint32_t(fxc::TA_COMPLEMENT) : 0u);
            b.words[sbw::DIFFUSE] = Rgb(FxParamVec(e, 8));
            b.words[sbw::SPECULAR] = Rgb(FxParamVec(e, 9));
            b.words[sbw::TEXTUREFACTOR] = FactorWord(FxParam(e, 11), FxParamVec(e, 10));
            op1 = FxOptionCode(SatRound(FxParam(e, 5)), OPS_LAST);
            g_pass2Complement = SatRound(FxParam(e, 6)) & 3;
            autoComp = SatTrunc(FxParam(e, 7));
            base = 12;
        } else {
            b.words[sbw::S0_COLOROP] = fxc::TOP_MODULATE;
            op1 = FxOptionCode(SatRound(FxParam(e, 2)), OPS_LAST);
            g_pass2Complement = SatRound(FxParam(e, 3)) & 3;
            base = 4;
        }
        // The base picture is drawn without texture offsets. The two ratios passed below are the
        // visible height shares, worked out as s is in FadeBase.
        g_pass2Offset0 = g_pass2Offset1 = FxUv{0, 0};
        // The base picture's own failure is not the blend's: the copies still draw.
        TexPassOffset2(A, B, dst, b.words[sbw::S0_COLOROP], op1, r / AspectOf(A), r / AspectOf(B));
        g_stateQuad = g_stateAux2;
        // g_stateQuad has taken the block because the m 2 copies continue from it. The shared
        // block and the complement bits then go back to neutral so that they do not reach the next
        // pass.
        g_stateAux2 = g_stateDefault;
        g_pass2Complement = 0;
    }

    // The copies.
    if (D3DSetTarget(dst) != TRUE) return FALSE;
    // The wrap option follows the per-copy values, so it sits at index 6, 9 or 15 for m 0, 1 or 2.
    const int wrap = SatRound(FxParam(e, m < 2 ? base + 5 : base + 3));
    const int n = CopyCount(e, base + 1);
    if (D3DBeginScene() != TRUE) return FALSE;
    const float o = g_texalign / WidthOf(in);
    float acc = 0.0f;
    // The budget is tested before a copy is drawn, so the one that crosses it still appears in
    // full.
    for (int k = 0; k < n && acc < FX_COPY_BUDGET; k++) {
        // The element is chosen before the Update calls, and goes back to 0 after the loop so that
        // later parameter reads do not stay on the last copy.
        g_paramElement = k;
        for (int i = base; i <= base + 2; i++) Update(e, i);
        if (m < 2) Update(e, base + 3);
        if (m == 0) Update(e, base + 4);

        const int Q = SourceResolve(SatRound(FxParam(e, base)), in);
        const float aQ = AspectOf(Q);
        const float* pz = FxParamVec(e, base + 1);
        const float theta = ANGLE_FACTOR * FxFinite(FxParam(e, base + 2));
        // Position 0 is the centre of the target. The half size is 0.5 x 4^z: z 0 gives 0.5, a
        // copy as wide as the target, and z -0.5 gives 0.25, half as wide. The clamp also catches
        // a power that overflows or reaches 0.
        Placement P{FxFinite(pz[0]) + 0.5f, FxFinite(pz[1]) + 0.5f,
                    std::clamp(0.5f * std::pow(4.0f, FxFinite(pz[2])), 1e-6f, 1e6f), std::cos(theta), std::sin(theta),
                    W, H};

        float a1, a2;
        if (m == 0) {
            // f divides the gain g between the copy and the picture beneath it. With f 0.25 and a
            // gain parameter of 0.5, g is 1, the copy gets 0.25 and the target keeps 0.75.
            const float f = FxParam(e, base + 3), g = 2 * FxParam(e, base + 4);
            a1 = g * f;
            a2 = g * (1 - f);
        } else {
            a1 = FxParam(e, base + 3);
            a2 = FxParam(e, base + 4);
        }
        a1 = Unit(a1);
        a2 = Unit(a2);
        // Multiplying by 0x010101 repeats the byte in red, green and blue: 0x80 becomes 0x808080.
        // For m 2 the diffuse is plain white.
        const uint32_t diffuse = m == 2 ? 0xFFFFFFu : Byte(a1) * 0x010101u;
        // Fill is estimated as h squared, at most 1. A wrapped copy covers the whole target and
        // costs 1 whatever its size; h 0.5 without wrapping costs 0.25.
        acc += wrap != 0 || P.h * P.h > 1.0f ? 1.0f : P.h * P.h;

        TlVertex2 v[4];
        for (int i = 0; i < 4; i++) {
            float X, Y, u, w;
            // Without wrapping, the quad itself is placed and stays square, and w is stretched to
            // keep the picture's shape. At aspect 0.75 w runs from about -0.167 to 1.167; on a 640
            // x 480 target a full-width quad covers Y -80 to 560, so w 0..1 falls on the visible
            // rows.
            if (wrap == 0) {
                P.Forward(kUx[i], kUy[i], &X, &Y);
                u = kUx[i];
                w = 0.5f + (kUy[i] - 0.5f) / aQ;
            } else {
                // With wrapping, the quad is the whole target and its corners are mapped back into
                // the texture. At h 0.25, centred and unrotated, u runs from -0.5 to 1.5, so two
                // pictures fit across.
                X = W * kUx[i];
                Y = W * kUy[i];
                P.Inverse(X, W / 2 + (Y - W / 2) / aQ, &u, &w);
            }
            v[i] = TlVertex2{X, Y, QUAD_Z, QUAD_RHW, diffuse, 0, u + o, w + o, u + o, w + o};
        }

        if (FxDevSetTexture(0, Q) != TRUE) return FALSE;
        // b refers to g_stateQuad itself. For m 0 and 1 it is reset for every copy; for m 2 it
        // keeps its words from copy to copy, which the alternating complement depends on.
        RenderStateBlock& b = g_stateQuad;
        if (m < 2) {
            if (FxDevSetTexture(1, -1) != TRUE) return FALSE;
            b = g_stateDefault;
            // The output alpha comes from the texture factor alone and scales the target: the
            // result is the copy's colour plus the target times a2.
            b.words[sbw::S0_ALPHAOP] = fxc::TOP_SELECTARG2;
            b.words[sbw::S0_ALPHAARG2] = fxc::TA_TFACTOR;
            b.words[sbw::DESTBLEND] = fxc::BLEND_SRCALPHA;
            b.words[sbw::TEXTUREFACTOR] = Byte(a2) << 24;
        } else {
            if (FxDevSetTexture(1, B) != TRUE) return FALSE;
            b.words[sbw::S1_COLOROP] = op1;
            // For m 2 both blend factors are one, so copies add to the target.
            b.words[sbw::DESTBLEND] = fxc::BLEND_ONE;
            b.words[sbw::TEXTUREFACTOR] = 0xFF000000u;
            // Alternating complement: the block carries over, so the bit flips every copy.
            if (autoComp) b.words[sbw::S1_COLORARG2] ^= fxc::TA_COMPLEMENT;
        }
        b.words[sbw::SRCBLEND] = fxc::BLEND_ONE;
        b.words[sbw::ALPHABLEND] = 1;
        // Values other than 1 and 3 select mirroring, including 0, whose w may leave 0..1 as well.
        b.words[sbw::S0_ADDRESS] = wrap == 1 ? ADDRESS_WRAP : wrap == 3 ? ADDRESS_CLAMP : ADDRESS_MIRROR;
        if (StateBlockApply(&b) != TRUE || FxDevDrawStrip2(v, 4) != TRUE) return FALSE;
        g_fxCopiesDrawn++;
    }
    g_paramElement = 0;
    return D3DEndScene();
}

int FxRenderOps(int mode, EffectInstance* e) {
    g_fxInstance = e;
    if (mode != MODE_RUN || !e) return TRUE;
    RenderStateBlock& b = g_stateNext;
    // Starting from the defaults keeps options of an earlier run from lingering.
    b = g_stateDefault;
    auto code = [&](int i, int c, int last) { return FxOptionCode(SatTrunc(FxParam(e, i, c)), last); };
    // A value that truncates to 0 counts as off.
    auto on = [&](int i, int c = 0) { return SatTrunc(FxParam(e, i, c)) != 0 ? 1u : 0u; };

    b.words[sbw::S0_ADDRESS] = b.words[sbw::S1_ADDRESS] = code(ROPS_ADDRESS, 0, ADDRESS_LAST);
    b.words[sbw::DIFFUSE] = Rgb(FxParamVec(e, ROPS_COLOR));
    b.words[sbw::SPECULAR] = Rgb(FxParamVec(e, ROPS_SPECULAR));
    b.words[sbw::SPECULARENABLE] = on(ROPS_SPECULAR_ENABLE);
    b.words[sbw::TEXTUREFACTOR] = FactorWord(FxParam(e, ROPS_FACTOR_ALPHA), FxParamVec(e, ROPS_FACTOR));

    b.words[sbw::ALPHABLEND] = on(ROPS_ALPHA_ENABLE);
    // Blended drawing leaves the depth buffer unwritten; opaque drawing writes it.
    b.words[sbw::ZWRITE] = b.words[sbw::ALPHABLEND] ? 0u : 1u;
    b.words[sbw::SRCBLEND] = code(ROPS_BLEND, 0, BLENDS_LAST);
    b.words[sbw::DESTBLEND] = code(ROPS_BLEND, 1, BLENDS_LAST);

    b.words[sbw::ALPHATEST] = on(ROPS_ALPHATEST);
    b.words[sbw::ALPHAFUNC] = code(ROPS_ALPHAFUNC, 0, COMPARE_LAST);
    // Only the low byte is the reference value; the upper bits keep their defaults.
    b.words[sbw::ALPHAREF] = (b.words[sbw::ALPHAREF] & ~0xFFu) | Byte(FxParam(e, ROPS_ALPHAREF));

    b.words[sbw::S0_COLOROP] = code(ROPS_STAGE0_OP, 0, OPS_LAST);
    b.words[sbw::S0_ALPHAOP] = code(ROPS_STAGE0_OP, 1, OPS_LAST);
    // In each value bit 1 complements the first argument and bit 2 the second, on top of the
    // default arguments.
    const int ci = SatTrunc(FxParam(e, ROPS_STAGE0_INV, 0)), ai = SatTrunc(FxParam(e, ROPS_STAGE0_INV, 1));
    if (ci & 1) b.words[sbw::S0_COLORARG1] |= fxc::TA_COMPLEMENT;
    if (ci & 2) b.words[sbw::S0_COLORARG2] |= fxc::TA_COMPLEMENT;
    if (ai & 1) b.words[sbw::S0_ALPHAARG1] |= fxc::TA_COMPLEMENT;
    if (ai & 2) b.words[sbw::S0_ALPHAARG2] |= fxc::TA_COMPLEMENT;

    // Magnification: point, linear, anisotropic (whose code is 5, not 3).
    uint32_t mag = code(ROPS_FILTER, 0, 2);
    if (mag == 3) mag = 5;
    const uint32_t min = code(ROPS_FILTER, 1, 2), mip = code(ROPS_FILTER, 2, 2);
    // Both stages get the same filters. The minification and mip words must directly follow the
    // magnification word in the block.
    for (int s : {sbw::S0_MAGFILTER, sbw::S1_MAGFILTER}) {
        b.words[s] = mag;
        b.words[s + 1] = min;
        b.words[s + 2] = mip;
    }
    b.words[sbw::FORCE_TARGET] = on(ROPS_FORCE_BB);
    // This comes last because it copies the finished block; with the option off, the defaults are
    // carried instead.
    g_stateCarry = on(ROPS_LIFE) ? g_stateNext : g_stateDefault;
    return TRUE;
}

// The list renderer routes the output of the effect before this one into the remember
// target its "Slot" selects; nothing is drawn here.
int FxRemember(int /*mode*/, EffectInstance* e) {
    g_fxInstance = e;
    return TRUE;
}

int FxRenderer(int mode, EffectInstance* e) {
    g_fxInstance = e;
    if (mode != MODE_RUN || !e) return TRUE;
    g_fxCopiesDrawn = 0;
    // Only a value of exactly 1 selects g_listTarget.
    const int dst = FxParam(e, RND_TO_BB) == 1.0f ? g_listTarget : e->output;
    const int T = SourceResolve(SatTrunc(FxParam(e, RND_TEX)), e->inputs[0]);
    if (D3DSetTarget(dst) != TRUE) return FALSE;
    const float W = g_targetWidth, H = g_targetHeight;
    const float iA = 1.0f / AspectOf(T), o = g_texalign / WidthOf(T);
    const int n = CopyCount(e, RND_POS);
    // Colours are read once, before the loop, so all copies share them.
    const uint32_t diffuse = Rgb(FxParamVec(e, RND_COLOR)), specular = Rgb(FxParamVec(e, RND_SPECULAR));
    if (D3DBeginScene() != TRUE) return FALSE;
    float acc = 0.0f;
    for (int k = 0; k < n && acc < FX_COPY_BUDGET; k++) {
        g_paramElement = k;
        for (int i : {RND_POS, RND_ZOOM, RND_ROT, RND_WRAP, RND_TEX_POS, RND_TEX_ZOOM}) Update(e, i);
        const float* pos = FxParamVec(e, RND_POS);
        const float* zoom = FxParamVec(e, RND_ZOOM);
        const float* tpos = FxParamVec(e, RND_TEX_POS);
        const float* tzoom = FxParamVec(e, RND_TEX_ZOOM);
        // Half size is (z + 1) squared over 2: z 0 gives 0.5, the full target width, z 1 gives 2
        // and z -1 gives 0. The square keeps it from turning negative, so z -2 looks like z 0.
        auto sq = [](float z) { return (FxFinite(z) + 1) * (FxFinite(z) + 1) / 2; };
        const float cx = FxFinite(pos[0]) + 0.5f, cy = FxFinite(pos[1]) + 0.5f;
        const float zx = sq(zoom[0]), zy = sq(zoom[1]);
        const float theta = ANGLE_FACTOR * FxFinite(FxParam(e, RND_ROT));
        const float c = std::cos(theta), s = std::sin(theta);
        // Dividing the vertical texture extent by the picture's aspect keeps its proportions on a
        // square quad.
        const float tzx = sq(tzoom[0]), tzy = sq(tzoom[1]) * iA;
        const float tu = FxFinite(tpos[0]) + 0.5f, tv = iA * FxFinite(tpos[1]) + 0.5f;
        // Only the horizontal zoom enters the fill estimate.
        acc += std::min(zx * zx, 1.0f);

        TlVertex v[4];
        for (int i = 0; i < 4; i++) {
            const float sx = kUx[i] ? 1.0f : -1.0f, sy = kUy[i] ? 1.0f : -1.0f;
            const float x = sx * zx, y = sy * zy;
            // Each axis is scaled before the rotation, so a stretched copy turns as a rigid
            // rectangle. The texture coordinates are not rotated and turn with the quad.
            const float X = W * (cx + x * c - y * s), Y = W * (cy + x * s + y * c) + (H - W) / 2;
            v[i] = TlVertex{X, Y, QUAD_Z, QUAD_RHW, diffuse, specular, tu + sx * tzx + o, tv + sy * tzy + o};
        }
        if (FxDevSetTexture(0, T) != TRUE || FxDevSetTexture(1, -1) != TRUE) return FALSE;
        const int wrap = SatRound(FxParam(e, RND_WRAP));
        // A wrap value of 0 to 3 overrides the address mode in g_stateNext itself, so it also
        // holds for later draws that use the block. Outside that range the mode already there
        // stays.
        if (wrap >= 0 && wrap <= ADDRESS_LAST) g_stateNext.words[sbw::S0_ADDRESS] = FxOptionCode(wrap, ADDRESS_LAST);
        if (StateBlockApply(&g_stateNext) != TRUE || FxDevDrawStrip(v, 4) != TRUE) return FALSE;
        g_fxCopiesDrawn++;
    }
    g_paramElement = 0;
    return D3DEndScene();
}
