// "~FÉNYEK_GPU".
#include "effects2d/light_spots.h"

#include <cmath>

#include "device/d3d_device.h"
#include "device/display.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "effects2d/fx_params.h"
#include "effects2d/fx_pass.h"
#include "engine/render_targets.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

int g_lightsDrawn = 0;

namespace {

constexpr float QUAD_Z = 0.8f, QUAD_RHW = 1.25f;
constexpr float SIZE_FACTOR = 0.6f;
constexpr float SPEED_FACTOR = 5.0f;
constexpr float FULL_TURN = 6.2831853f;

uint32_t Channel(float v) { return static_cast<uint32_t>(SatTruncClamp(v * 255.0f, 0, 255)); }
uint32_t Rgb(float e, const float* c) { return Channel(e * c[0]) << 16 | Channel(e * c[1]) << 8 | Channel(e * c[2]); }
uint32_t Grey(float v) { return Channel(v) * 0x010101u; }

// One light, inside the lights' scene.
BOOL Spot(int dst, uint32_t colour, float cx, float cy, float s, float W, float H) {
    if (!FxLightsDrawQuad(g_texSpot, dst, colour, 0, SatTrunc((cx - s) * W), SatTrunc((cy - s) * H),
                          SatTrunc((cx + s) * W), SatTrunc((cy + s) * H)))
        return FALSE;
    g_lightsDrawn++;
    return TRUE;
}

}  // namespace

BOOL FxLightsDrawQuad(int texture, int dst, uint32_t diffuse, uint32_t specular, int x1, int y1, int x2, int y2) {
    if (!D3DSetTarget(dst)) return FALSE;
    const float W = g_targetWidth, H = g_targetHeight > 0 ? g_targetHeight : 1.0f;
    const float q = TexIsLive(texture) && g_tex[texture].aspect > 0 ? g_tex[texture].aspect : 1.0f;
    const float k = q * W / H, yOff = (H - W) / 2 + (1 - q) * W / 2;
    constexpr float ux[4] = {0, 1, 0, 1}, uy[4] = {0, 0, 1, 1};
    TlVertex v[4];
    for (int i = 0; i < 4; i++) {
        const float x = static_cast<float>(x1) + static_cast<float>(x2 - x1) * ux[i];
        const float y = (static_cast<float>(y1) + static_cast<float>(y2 - y1) * uy[i]) * k + yOff;
        v[i] = TlVertex{x, y, QUAD_Z, QUAD_RHW, diffuse, specular, ux[i], uy[i]};
    }
    if (!D3DSetTexture(texture)) return FALSE;
    return D3DDraw(D3DPT_TRIANGLESTRIP, v, 4);
}

int FxLights(int mode, EffectInstance* e) {
    g_fxInstance = e;
    if (mode != MODE_RUN || !e) return TRUE;
    g_lightsDrawn = 0;

    // The three circling lights: centres from the angles before this frame's step.
    const float* radius = FxParamVec(e, LIGHTS_RADIUS);
    const float* speed = FxParamVec(e, LIGHTS_SPEED);
    float cx[3], cy[3];
    for (int k = 0; k < 3; k++) {
        float& a = e->state[k].f;
        if (!std::isfinite(a)) a = 0;
        cx[k] = (std::cos(a) * radius[k] + 1) / 2;
        cy[k] = (std::sin(a) * radius[k] + 1) / 2;
        // Kept within one turn either way, so that hours of running lose no precision.
        a = std::remainder(a + g_frameDt * FxFinite(speed[k]) * SPEED_FACTOR, FULL_TURN);
    }

    const int out = e->output;
    float W, H;
    if (out == SURF_BACK) {
        W = static_cast<float>(g_renderWidth), H = static_cast<float>(g_renderHeight);
    } else {
        if (!TexIsLive(out)) return FALSE;
        W = static_cast<float>(g_tex[out].width), H = static_cast<float>(g_tex[out].height);
        g_tex[out].aspect = 1.0f;
    }
    const float strength = FxParam(e, LIGHTS_STRENGTH);
    if (strength == 0.0f) {
        // A white light map with nothing added: the multiply would give the input itself, so
        // it is drawn as it is (the same pixels without the blended passes).
        g_stateQuad = g_stateDefault;
        StateBlockApply(&g_stateQuad);
        if (!D3DSetTarget(out) || !D3DBeginScene()) return FALSE;
        if (!FxLightsDrawQuad(e->inputs[0], out, 0x00FFFFFF, 0, 0, 0, SatTrunc(W), SatTrunc(H))) return FALSE;
        return D3DEndScene();
    }
    // The whole light map and the multiply in one scene; the lights' quads (one state) make
    // one batch, drawn band by band.
    if (!D3DSetTarget(out) || !D3DBeginScene()) return FALSE;
    D3DClear(fxc::CLEAR_TARGET, Grey(1 - strength));

    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::ALPHABLEND] = 1;
    g_stateQuad.words[sbw::SRCBLEND] = fxc::BLEND_ONE;
    g_stateQuad.words[sbw::DESTBLEND] = fxc::BLEND_ONE;
    StateBlockApply(&g_stateQuad);

    const float* size = FxParamVec(e, LIGHTS_SIZE);
    for (int k = 0; k < 3; k++)
        if (!Spot(out, Rgb(strength, FxParamVec(e, LIGHTS_COLOUR1 + k)), cx[k], cy[k], size[k] * SIZE_FACTOR, W, H))
            return FALSE;

    // One more light per element of the pipe that drives "plusz poz".
    if (const PipeInstance* pipe = FxParamPipe(e, LIGHTS_EXTRA_POS)) {
        ParamRecord* pos = e->params[LIGHTS_EXTRA_POS];
        ParamRecord* rad = e->params[LIGHTS_EXTRA_SIZE];
        ParamRecord* col = e->params[LIGHTS_EXTRA_COLOUR];
        const int32_t saved = g_paramElement;
        BOOL ok = TRUE;
        for (int i = 0; i < pipe->count && ok; i++) {
            g_paramElement = i;
            ParamUpdate(pos), ParamUpdate(rad), ParamUpdate(col);
            const float* p = FxParamVec(e, LIGHTS_EXTRA_POS);
            ok = Spot(out, Rgb(strength, FxParamVec(e, LIGHTS_EXTRA_COLOUR)), p[0] + 0.5f, p[1] + 0.5f,
                      FxParam(e, LIGHTS_EXTRA_SIZE) * SIZE_FACTOR, W, H);
        }
        g_paramElement = 0;
        ParamUpdate(pos), ParamUpdate(rad), ParamUpdate(col);
        g_paramElement = saved;
        if (!ok) return FALSE;
    }

    // The input multiplied in, with the grey "ero2" x e added to it first.
    g_stateQuad.words[sbw::SRCBLEND] = fxc::BLEND_DESTCOLOR;
    g_stateQuad.words[sbw::DESTBLEND] = fxc::BLEND_ZERO;
    StateBlockApply(&g_stateQuad);
    if (!FxLightsDrawQuad(e->inputs[0], out, 0x00FFFFFF, Grey(FxParam(e, LIGHTS_GREY) * strength), 0, 0, SatTrunc(W),
                          SatTrunc(H)))
        return FALSE;
    return D3DEndScene();
}
