// GPU pass set-up and the multi-pass routines.
#include "effects2d/fx_pass.h"

#include <algorithm>
#include <utility>

#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "engine/effect_list.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

// Draws textures into other textures with quads that cover the target, alone or in series. Most
// routines start from a fresh copy of g_stateDefault in g_stateQuad, bind their textures, apply
// the block and draw inside a scene; FxBeginPass only prepares target, texture and g_stateNext and
// leaves the draw to its caller. TexPassOffset2 works on g_stateAux2 itself, whose diffuse and
// specular words must be set beforehand. The repeating routines alternate between targets, as a
// pass reads in a texture stage what the pass before it wrote. The tables and offsets in the
// globals below must be filled before the routine that reads them is called.
EffectInstance* g_fxInstance = nullptr;
float g_targetAspect = 1, g_passAspect = 1, g_passInvExtent = 1;
bool g_passMerge = true;
int g_passQuads = 0;
int g_pass2Complement = 0;
FxUv g_pass2Offset0 = {0, 0}, g_pass2Offset1 = {0, 0};
// Three textures that TexPassFilter draws into and reorders by swapping; after a call the same ids
// may stand in other places.
int g_filterTargets[3] = {-1, -1, -1};
const uint32_t* g_filterOps = nullptr;
const FxUv* g_filterOffsets = nullptr;
const uint32_t* g_filterColours = nullptr;
uint32_t g_chainOps[CHAIN_TAPS][2];
FxUv g_chainOffsets[CHAIN_TAPS];
uint32_t g_chainColours[CHAIN_TAPS * 4];
// TexPassChain reads through these pointers only, so a caller can fill the arrays above or point
// to tables of its own with up to CHAIN_TAPS entries.
const uint32_t (*g_chainOpsUsed)[2] = g_chainOps;
const FxUv* g_chainOffsetsUsed = g_chainOffsets;
const uint32_t* g_chainColoursUsed = g_chainColours;

namespace {

// Corners in triangle strip order: top left, top right, bottom left, bottom right. Positions and
// texture coordinates both follow it.
constexpr float kCx[4] = {0, 1, 0, 1}, kCy[4] = {0, 0, 1, 1};

// A missing texture or a zero width counts as 1, which keeps the division in Align defined.
float WidthOf(int id) { return TexIsLive(id) && g_tex[id].width ? static_cast<float>(g_tex[id].width) : 1.0f; }
float HeightOf(int id) { return TexIsLive(id) ? static_cast<float>(g_tex[id].height) : 1.0f; }
float AspectOf(int id) { return TexIsLive(id) && g_tex[id].aspect > 0 ? g_tex[id].aspect : 1.0f; }
// Turns g_texalign, a distance in texels, into texture coordinates: 0.5 over a width of 256 gives
// about 0.00195. Callers add the same shift to u and v, so the width sets both.
float Align(int src) { return g_texalign / WidthOf(src); }

// A quad of the two-texture layout over w x h with both coordinate sets the unit corners
// shifted by o.
void Quad2(TlVertex2* v, float w, float h, float z, float rhw, float o) {
    for (int i = 0; i < 4; i++) {
        v[i] = TlVertex2{w * kCx[i], h * kCy[i], z, rhw, 0, 0, kCx[i] + o, kCy[i] + o, kCx[i] + o, kCy[i] + o};
    }
}
void Colours(TlVertex2* v, const uint32_t* c) {
    // One colour for each corner; a null pointer gives opaque white.
    for (int i = 0; i < 4; i++) v[i].diffuse = c ? c[i] : 0xFFFFFFFF;
}
// The weight goes into all four bytes, so it serves as a colour and as a blend alpha alike. It is
// truncated, not rounded: 0.5 gives 127.5, hence 0x7F7F7F7F.
uint32_t Grey4(float weight) {
    const uint32_t c = static_cast<uint32_t>(SatTruncClamp(weight * 255.0f, 0, 255));
    return c * 0x01010101u;
}
// The passes' quads, counted.
BOOL Strip(const TlVertex* v) {
    // Counted before the draw, so a refused draw is in the count too.
    g_passQuads++;
    return FxDevDrawStrip(v, 4);
}
BOOL Strip2(const TlVertex2* v) {
    g_passQuads++;
    return FxDevDrawStrip2(v, 4);
}
// Textures and state block must be applied before the call, since this only selects the target and
// draws. The quad keeps the size its caller gave it, whatever the target measures.
BOOL Pass(int target, const TlVertex2* v) {
    return D3DSetTarget(target) && D3DBeginScene() && Strip2(v) && D3DEndScene();
}
// A texture of 8 bits a channel: what a pass stores there reads back exactly, so passes that
// build on each other can be merged where their arithmetic allows.
bool Holds8Bits(int id) { return TexIsLive(id) && g_tex[id].format == TEXFMT_A8R8G8B8; }
// Stage 1 samples as stage 0 does.
void SampleStage1AsStage0(RenderStateBlock& b) {
    // In the merged draw B is sampled in stage 1, and has to be filtered and addressed as it would
    // be in a draw of its own from stage 0.
    b.words[sbw::S1_MAGFILTER] = b.words[sbw::S0_MAGFILTER];
    b.words[sbw::S1_MINFILTER] = b.words[sbw::S0_MINFILTER];
    b.words[sbw::S1_MIPFILTER] = b.words[sbw::S0_MIPFILTER];
    b.words[sbw::S1_ADDRESS] = b.words[sbw::S0_ADDRESS];
}

}  // namespace

BOOL FxBeginPass(int src, int dst, int keepScale) {
    if (src == -1 || dst == -1) return FALSE;
    // The replacement comes before the target is set, so that the aspect values below describe the
    // target really drawn to.
    if (g_stateNext.words[sbw::FORCE_TARGET]) dst = g_listTarget;
    if (!D3DSetTarget(dst)) return FALSE;
    // A target of 640 x 480 gives 0.75. A width of zero falls back to a square.
    g_passAspect = g_targetAspect = g_targetWidth > 0 ? g_targetHeight / g_targetWidth : 1.0f;
    // With keepScale the target is marked as having aspect 1, and the source's own aspect is
    // handed on inverted for the caller to apply to v. Otherwise a texture target takes over the
    // source's aspect, and for the back buffer the v span is divided by it: 0.75 / 0.75 = 1 shows
    // the whole height of the source. g_passInvExtent is written in the first case only and is
    // stale in the others.
    if (keepScale) {
        if (dst != SURF_BACK && TexIsLive(dst)) g_tex[dst].aspect = 1.0f;
        g_passInvExtent = 1.0f / AspectOf(src);
    } else if (dst != SURF_BACK) {
        if (TexIsLive(dst)) g_tex[dst].aspect = AspectOf(src);
    } else {
        g_passAspect /= AspectOf(src);
    }
    // Stage 1 is emptied so that a texture bound by an earlier pass does not stay there.
    if (!FxDevSetTexture(0, src) || !FxDevSetTexture(1, -1)) return FALSE;
    g_stateNext.words[sbw::S0_COLOROP] = fxc::TOP_MODULATE;
    StateBlockApply(&g_stateNext);
    return TRUE;
}

// Mixes two layers by weight: A is drawn first, then B is blended over it. A layer that already is
// the target is not drawn but used where it lies.
BOOL TexPassMulti(int texA, float weightA, int texB, float weightB, int dst, int useSpan, float vSpan) {
    if (!D3DSetTarget(dst) || !D3DBeginScene()) return FALSE;
    // If B is the target, the roles are exchanged, so that the content already there becomes the
    // bottom layer and the other texture is blended onto it. Drawing A first would overwrite B
    // before it was read.
    if (texB == dst && texA != dst) {
        std::swap(texA, texB);
        std::swap(weightA, weightB);
    }
    // A full pair has weights that sum to 1 within rounding: 0.3 and 0.7 give 255.5, truncated to
    // 255. Two weights of 1 give 510 and are not full.
    const bool full = SatTrunc((weightA + weightB) * 255.0f + 0.5f) == 255;
    const uint32_t cA = Grey4(weightA), cB = Grey4(weightB);
    const float o = Align(texA);
    // Half the v span, centred on 0.5. A target of 640 x 480 gives 0.375, so v runs from 0.125 to
    // 0.875 and the picture keeps its proportions.
    const float h = useSpan ? vSpan / 2 : (g_targetWidth > 0 ? g_targetHeight / g_targetWidth : 1.0f) / 2;
    TlVertex v[4];
    for (int i = 0; i < 4; i++)
        v[i] = TlVertex{g_targetWidth * kCx[i], g_targetHeight * kCy[i], 0.8f, 1.25f, cA, 0, kCx[i] + o,
                        0.5f - h + 2 * h * kCy[i] + o};
    if (!FxDevSetTexture(1, -1)) return FALSE;
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::TEXTUREFACTOR] = cA;
    g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG1;
    // Two whole layers summed into a target of 8 bits a channel: A is stored as it is and B
    // added with saturation, which one draw of two stages gives byte for byte. (A 16-bit
    // target rounds A before the sum.)
    if (g_passMerge && !full && cA == 0xFFFFFFFFu && cB == 0xFFFFFFFFu && texA != dst && texB != dst &&
        Holds8Bits(dst)) {
        TlVertex2 w[4];
        for (int i = 0; i < 4; i++) w[i] = TlVertex2{v[i].x, v[i].y, v[i].z, v[i].rhw, cA, 0, v[i].u, v[i].v, v[i].u, v[i].v};
        g_stateQuad.words[sbw::S1_COLOROP] = fxc::TOP_ADD;
        g_stateQuad.words[sbw::S1_COLORARG1] = fxc::TA_TEXTURE;
        g_stateQuad.words[sbw::S1_COLORARG2] = fxc::TA_CURRENT;
        SampleStage1AsStage0(g_stateQuad);
        if (!FxDevSetTexture(0, texA) || !FxDevSetTexture(1, texB) || !StateBlockApply(&g_stateQuad) ||
            !Strip2(w) || !FxDevSetTexture(1, -1))
            return FALSE;
        return D3DEndScene();
    }
    // A layer B that covers all (weight 1 of a full pair) leaves nothing of A; one of weight
    // 0 leaves what A drew as it is.
    const bool drawA = texA != dst && !(g_passMerge && full && cB == 0xFFFFFFFFu);
    const bool drawB = !(g_passMerge && full && cB == 0 && texA != dst);
    if (drawA) {
        if (!FxDevSetTexture(0, texA)) return FALSE;
        // Without a full pair B is added later and cannot scale A down, so A is multiplied by its
        // own weight here. A full pair stores A as it is, because B's blend takes its share away.
        if (!full) {
            g_stateQuad.words[sbw::ALPHABLEND] = 1;
            g_stateQuad.words[sbw::SRCBLEND] = fxc::BLEND_SRCALPHA;
            g_stateQuad.words[sbw::S0_ALPHAOP] = fxc::TOP_SELECTARG2;
        }
        if (!StateBlockApply(&g_stateQuad) || !Strip(v)) return FALSE;
    }
    if (!drawB) return D3DEndScene();
    g_stateQuad.words[sbw::TEXTUREFACTOR] = cB;
    g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG1;
    g_stateQuad.words[sbw::S0_ALPHAOP] = fxc::TOP_SELECTARG2;
    g_stateQuad.words[sbw::ALPHABLEND] = 1;
    g_stateQuad.words[sbw::SRCBLEND] = fxc::BLEND_SRCALPHA;
    // For a full pair the inverse of B's alpha is A's weight: with 0.25 and 0.75, cB holds 191, so
    // A keeps 64/255 and B brings 191/255. Otherwise B is added on top of what is there.
    g_stateQuad.words[sbw::DESTBLEND] = full ? fxc::BLEND_INVSRCALPHA : fxc::BLEND_ONE;
    for (TlVertex& x : v) x.diffuse = cB;
    if (!StateBlockApply(&g_stateQuad) || !FxDevSetTexture(0, texB) || !Strip(v)) return FALSE;
    return D3DEndScene();
}

// Builds src times amount by adding src to itself, a pass for each whole step beyond the first.
// The quad is measured on dst but is also drawn into scratch, so both need the same size, and src
// must be neither of them.
BOOL TexPassRepeat(int src, float amount, int dst, int scratch) {
    if (src == -1 || dst == -1 || scratch == -1) return FALSE;
    const int n = SatTrunc(amount);
    // The fraction left over travels in the diffuse colour: an amount of 2.5 gives n = 2 and f =
    // 127.
    const int f = SatTruncClamp((amount - static_cast<float>(n)) * 255.0f, 0, 255);
    const uint32_t diffuse = static_cast<uint32_t>(f) * 0x010101u;
    TlVertex2 v[4];
    Quad2(v, WidthOf(dst), HeightOf(dst), 0.9f, 1.0f / 0.9f, Align(src));
    for (TlVertex2& x : v) x.diffuse = diffuse;
    const int T[2] = {scratch, dst};
    // The start is chosen so that the last pass ends in dst. For n = 2 one more pass follows, so
    // the first goes to scratch; for n = 3 two follow and it starts in dst. Below 2 there is a
    // single pass, which has to go to dst even when n is 0.
    int target = amount < 2 ? T[1] : T[n & 1];
    if (!FxDevSetTexture(0, src) || !FxDevSetTexture(1, src)) return FALSE;
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::S0_MINFILTER] = g_stateQuad.words[sbw::S1_MINFILTER] = fxc::FILTER_POINT;
    // From 1 upwards the first pass adds one whole src to the fraction, so 2.5 stands at 1.5 after
    // it.
    if (amount >= 1) g_stateQuad.words[sbw::S1_COLOROP] = fxc::TOP_ADD;
    if (!StateBlockApply(&g_stateQuad) || !Pass(target, v)) return FALSE;
    if (amount >= 2) {
        // The fraction is in the sum already, so later passes take the previous result unscaled
        // and add src, still bound to stage 1: 1.5 becomes 2.5.
        g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG1;
        g_stateQuad.words[sbw::S1_COLOROP] = fxc::TOP_ADD;
        if (!StateBlockApply(&g_stateQuad)) return FALSE;
        // The upper bound keeps an enormous amount from holding up the render thread.
        for (int k = 1; k < n && k < 4096; k++) {
            const int previous = target;
            target = previous == T[0] ? T[1] : T[0];
            if (!FxDevSetTexture(0, previous) || !Pass(target, v)) return FALSE;
        }
    }
    return TRUE;
}

// Combines two textures in one draw, each with its own offset and its own v span centred on 0.5: a
// span of 0.5 reads v from 0.25 to 0.75. The alignment shift of tex0 serves both.
BOOL TexPassOffset2(int tex0, int tex1, int dst, uint32_t op0, uint32_t op1, float vSpan0, float vSpan1) {
    if (!D3DSetTarget(dst)) return FALSE;
    const float o = Align(tex0);
    TlVertex2 v[4];
    for (int i = 0; i < 4; i++) {
        v[i] = TlVertex2{g_targetWidth * kCx[i], g_targetHeight * kCy[i], 0.8f, 1.25f,
                         g_stateAux2.words[sbw::DIFFUSE], g_stateAux2.words[sbw::SPECULAR],
                         g_pass2Offset0.u + kCx[i] + o, g_pass2Offset0.v + (1 - vSpan0) / 2 + vSpan0 * kCy[i] + o,
                         g_pass2Offset1.u + kCx[i] + o, g_pass2Offset1.v + (1 - vSpan1) / 2 + vSpan1 * kCy[i] + o};
    }
    if (!D3DBeginScene() || !FxDevSetTexture(0, tex0) || !FxDevSetTexture(1, tex1)) return FALSE;
    if (!FxDevRenderState(fxc::RS_ZENABLE, 0) || !FxDevRenderState(fxc::RS_TEXTUREPERSPECTIVE, 0)) return FALSE;
    // A reference, not a copy: the words set here remain in g_stateAux2 after the call.
    RenderStateBlock& b = g_stateAux2;
    b.words[sbw::S0_COLOROP] = op0;
    b.words[sbw::DITHER] = 1;
    // The complement flag makes a stage use 1 - x in place of x, so a value of 2 inverts the
    // texture while the current colour stays as it is.
    b.words[sbw::S1_COLORARG1] = fxc::TA_CURRENT | (g_pass2Complement & 1 ? uint32_t(fxc::TA_COMPLEMENT) : 0u);
    b.words[sbw::S1_COLORARG2] = fxc::TA_TEXTURE | (g_pass2Complement & 2 ? uint32_t(fxc::TA_COMPLEMENT) : 0u);
    b.words[sbw::S1_COLOROP] = op1;
    if (!StateBlockApply(&b) || !Strip2(v) || !D3DEndScene()) return FALSE;
    // The complement holds for one successful call; after a refused device call it is still set.
    g_pass2Complement = 0;
    return TRUE;
}

// Each tap draws src shifted by its own offset in stage 0, with the running result in stage 1.
// Taps whose first colour has no alpha are gathered first, those with alpha in a second series.
// The tables need passCount + 1 entries, as entry 0 is the opening pass.
BOOL TexPassFilter(int src, int* resultId, int passCount, uint32_t finalOp, uint32_t specular) {
    if (!resultId || !g_filterOps || !g_filterOffsets || !g_filterColours || src == -1) return FALSE;
    passCount = std::clamp(passCount, 0, 64);
    int* T = g_filterTargets;
    const float o = Align(src);
    TlVertex2 v[4];
    // The size comes from the texture that *resultId names on entry, so it must be set before the
    // call and match the three targets.
    Quad2(v, WidthOf(*resultId), HeightOf(*resultId), 0.9f, 1.0f / 0.9f, o);
    auto shift = [&](int pass) {
        for (int i = 0; i < 4; i++) {
            v[i].u0 = kCx[i] + g_filterOffsets[pass].u + o;
            v[i].v0 = kCy[i] + g_filterOffsets[pass].v + o;
        }
    };
    if (!FxDevSetTexture(0, src) || !FxDevSetTexture(1, src)) return FALSE;
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::S0_ADDRESS] = g_stateQuad.words[sbw::S1_ADDRESS] = fxc::ADDRESS_CLAMP;
    g_stateQuad.words[sbw::DITHER] = 1;
    g_stateQuad.words[sbw::S1_COLORARG1] = fxc::TA_CURRENT;
    g_stateQuad.words[sbw::S1_COLORARG2] = fxc::TA_TEXTURE;
    g_stateQuad.words[sbw::S0_COLOROP] = g_filterOps[0];
    g_stateQuad.words[sbw::S1_COLOROP] = g_filterOps[1];
    shift(0);
    Colours(v, g_filterColours);
    for (TlVertex2& x : v) x.specular = specular;
    if (!StateBlockApply(&g_stateQuad) || !Pass(T[0], v)) return FALSE;
    // Specular is given to the opening pass only; left in place, it would go into the later ones
    // too.
    for (TlVertex2& x : v) x.specular = 0;
    int t = 0;
    // The taps with alpha sum up from black: rather than added to a cleared target, the
    // first of them is drawn alone where it adds (x + 0 is x).
    int firstAlpha = 0;
    // Counting down leaves the lowest index with alpha in firstAlpha, or 0 when there is none.
    for (int i = passCount; i >= 1; i--)
        if ((g_filterColours[4 * i] >> 24) != 0) firstAlpha = i;
    const bool fromBlack = g_passMerge && firstAlpha > 0 && g_filterOps[2 * firstAlpha + 1] == fxc::TOP_ADD;
    // Runs the taps of one kind in table order. T[t] holds the newest result and T[1 - t] receives
    // the next, so no pass reads the texture it draws into.
    auto group = [&](bool withAlpha) {
        for (int i = 1; i <= passCount; i++) {
            const bool alpha = (g_filterColours[4 * i] >> 24) != 0;
            if (alpha != withAlpha) continue;
            if (!FxDevSetTexture(1, T[t])) return FALSE;
            g_stateQuad.words[sbw::S0_COLOROP] = g_filterOps[2 * i];
            g_stateQuad.words[sbw::S1_COLOROP] = g_filterOps[2 * i + 1];
            // (Stage 1 passes stage 0 on, CURRENT, and reads no texture.)
            const bool alone = fromBlack && i == firstAlpha;
            if (alone) g_stateQuad.words[sbw::S1_COLOROP] = fxc::TOP_SELECTARG1;
            g_stateQuad.words[sbw::S1_COLORARG2] = alone ? fxc::TA_CURRENT : fxc::TA_TEXTURE;
            shift(i);
            Colours(v, g_filterColours + 4 * i);
            if (!StateBlockApply(&g_stateQuad) || !Pass(T[1 - t], v)) return FALSE;
            t = 1 - t;
        }
        return TRUE;
    };
    if (!group(false)) return FALSE;
    // Puts the first series' result aside in T[2], where the second cannot overwrite it, and frees
    // the old third target for that series.
    std::swap(T[2], T[t]);
    if (!fromBlack && (!D3DSetTarget(T[t]) || !D3DClear(fxc::CLEAR_TARGET, 0))) return FALSE;
    if (!group(true)) return FALSE;
    *resultId = T[1 - t];
    if (!FxDevSetTexture(0, T[2]) || !FxDevSetTexture(1, T[t])) return FALSE;
    g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG1;
    g_stateQuad.words[sbw::S1_COLOROP] = finalOp;
    g_stateQuad.words[sbw::S0_MINFILTER] = g_stateQuad.words[sbw::S1_MINFILTER] = fxc::FILTER_POINT;
    Quad2(v, WidthOf(*resultId), HeightOf(*resultId), 0.9f, 1.0f / 0.9f, 0);
    return StateBlockApply(&g_stateQuad) && Pass(T[1 - t], v);
}

// Runs passCount + 1 passes, each putting a shifted tap of src in stage 0 and the previous result
// in stage 1. Both targets share a quad measured on dst, so scratch needs the same size.
BOOL TexPassChain(int src, int dst, int scratch, int passCount) {
    if (src == -1 || dst == -1 || scratch == -1) return FALSE;
    passCount = std::clamp(passCount, 0, CHAIN_TAPS - 1);
    const float o = Align(src);
    TlVertex2 v[4];
    Quad2(v, WidthOf(dst), HeightOf(dst), 0.9f, 1.0f / 0.9f, o);
    // Only the first coordinate set moves. The second keeps the plain corners, so the accumulated
    // picture does not drift from pass to pass.
    auto tap = [&](int i) {
        for (int k = 0; k < 4; k++) {
            v[k].u0 = kCx[k] + g_chainOffsetsUsed[i].u + o;
            v[k].v0 = kCy[k] + g_chainOffsetsUsed[i].v + o;
        }
        Colours(v, g_chainColoursUsed + 4 * i);
        g_stateQuad.words[sbw::S0_COLOROP] = g_chainOpsUsed[i][0];
        g_stateQuad.words[sbw::S1_COLOROP] = g_chainOpsUsed[i][1];
    };
    const int T[2] = {dst, scratch};
    // An even count starts in dst and an odd one in scratch, so the last pass always lands in dst:
    // a count of 3 goes scratch, dst, scratch, dst.
    int target = T[passCount & 1];
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::S0_ADDRESS] = g_stateQuad.words[sbw::S1_ADDRESS] = fxc::ADDRESS_CLAMP;
    g_stateQuad.words[sbw::DITHER] = 1;
    g_stateQuad.words[sbw::S1_COLORARG1] = fxc::TA_CURRENT;
    g_stateQuad.words[sbw::S1_COLORARG2] = fxc::TA_TEXTURE;
    // There is no earlier result for the first tap, so its stage 1 operation has to do without a
    // texture.
    if (!FxDevSetTexture(0, src) || !FxDevSetTexture(1, -1)) return FALSE;
    tap(0);
    if (!StateBlockApply(&g_stateQuad) || !Pass(target, v)) return FALSE;
    for (int i = 1; i <= passCount; i++) {
        const int previous = target;
        target = previous == T[0] ? T[1] : T[0];
        if (!FxDevSetTexture(1, previous)) return FALSE;
        tap(i);
        if (!StateBlockApply(&g_stateQuad) || !Pass(target, v)) return FALSE;
    }
    return TRUE;
}
