// The effect manager's initialisation and frame, and the overlays.
#include "engine/effect_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "device/display.h"
#include "device/screenshot.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "engine/demo_show.h"
#include "engine/editor_modes.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "engine/render_targets.h"
#include "engine/show_hooks.h"
#include "pipes/pipes_frame.h"
#include "engine/texture_sources.h"
#include "platform/backend/backend.h"
#include "platform/diag/trace.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

// Starts the effect system, runs its frame and draws the full-screen overlays. A frame is refused
// until the main initialisation has succeeded. Each frame first moves the time-driven values on,
// then renders the current editor mode, then lays fade, curtains and logo over the back buffer,
// with the GUI last. Overlays that need a state block share g_stateQuad and rebuild it from the
// defaults each time. The autoload clock runs on the raw frame step and loads a random slot
// whenever its interval has passed.
AutoLoadClock g_autoLoad = {0, 0, 1};

namespace {

bool g_managerStarted = false;
// Set only when MainInit got through to its end; running frames and freeing the playlists depend
// on it.
bool g_mainUp = false;

constexpr float kCx[4] = {0, 1, 0, 1}, kCy[4] = {0, 0, 1, 1};

// The corners run top left, top right, bottom left, bottom right, and diffuse gives one colour for
// each in that order. The caller opens and closes the scene.
BOOL Strip(float x0, float y0, float x1, float y1, float z, const uint32_t diffuse[4], float u0, float v0, float u1,
           float v1) {
    TlVertex v[4];
    for (int i = 0; i < 4; i++)
        v[i] = TlVertex{x0 + (x1 - x0) * kCx[i], y0 + (y1 - y0) * kCy[i], z, 1.25f, diffuse[i], 0,
                        u0 + (u1 - u0) * kCx[i], v0 + (v1 - v0) * kCy[i]};
    return FxDevDrawStrip(v, 4);
}

// The blend multiplies what is drawn with what is on the screen: white leaves a pixel as it is,
// black makes it black. Alpha plays no part in it, so callers can leave it at 0.
BOOL MultiplyState() {
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::ALPHABLEND] = 1;
    g_stateQuad.words[sbw::SRCBLEND] = fxc::BLEND_DESTCOLOR;
    g_stateQuad.words[sbw::DESTBLEND] = fxc::BLEND_ZERO;
    return StateBlockApply(&g_stateQuad) && FxDevSetTexture(0, g_texSpot) && FxDevSetTexture(1, -1);
}

BOOL MainInit() {
    if (!TexPoolInit(MODE_INIT)) return FALSE;
    // The block every effect starts from holds the defaults before any line resets it:
    // the single-effect and group editors render without a reset of their own.
    g_stateCarry = g_stateDefault;
    if (!GuiSpaceInit(g_texGuiAtlas)) return FALSE;
    if (!GuiPermanentPanelsInit() || !PanelMaster(MODE_INIT)) return FALSE;
    g_editEffect = EFFECT_EDIT_TEMPLATE;
    // Both the edited effect and the clipboard start as sources with reset parameters. One still
    // in use from before is freed first.
    for (int index : {EFFECT_EDIT_TEMPLATE, EFFECT_CLIPBOARD}) {
        if (g_effects[index].type >= 0) EffectFree(index);
        if (!EffectInit(FX_TYPE_SOURCE, index)) return FALSE;
        EffectReset(index);
    }
    g_editScope = g_newPipeScope = 674;
    g_newPipeLine = -1;
    if (!GuiParamPanelBuild(FX_TYPE_SOURCE)) return FALSE;
    if (!PipeInit(0, 255, 1, 1)) return FALSE;
    if (!GuiFaderPagesReset()) return FALSE;
    if (!ShowReset()) return FALSE;
    SourceFrame();
    if (!GuiCallbacksAppend()) return FALSE;
    AutoLoadReset();
    // Built after ShowReset, so that the reset doesn't undo it. A missing or empty option builds
    // nothing; an unknown name fails the initialisation.
    const char* demo = PlatformHostOption("demo");
    if (demo && demo[0] && !EngineDemoBuild(demo)) {
        fprintf(stderr, "zentrova: no demo show named \"%s\"\n", demo);
        return FALSE;
    }
    return GuiOpenFirstPage();
}

BOOL Frame() {
    // The control is symmetric around normal speed: -1 gives a quarter, 0 gives 1 and 1 gives four
    // times. The MIXLINE keeps normal speed.
    for (int k = 0; k < 2; k++) g_lineTimeFactor[k] = std::pow(4.0f, std::clamp(g_timescale[k], -1.0f, 1.0f));
    g_lineTimeFactor[2] = 1.0f;
    if (ScriptPlaying()) ScriptTick();
    RampStep();
    GuiSliderStep();
    SourceFrame();
    GuiActionStatus();
    GuiFinePointer();
    // Turns a shift in texels into texture coordinates: 0.5 on a target 1024 wide gives about
    // 0.0005.
    g_composeAlign = TexIsLive(g_pairA[0]) ? g_texalign / static_cast<float>(g_tex[g_pairA[0]].width) : 0.0f;
    // Gets the raw step, which the lines' time factors don't touch.
    AutoLoadStep(g_frameDtRaw);
    if (Nav3dArmed()) Nav3dKeys();
    g_mixEmpty = g_lines[LINE_MIX].count > 0 ? 0 : 1;
    Trace("    editor mode %d", g_editorMode);
    BOOL ok = TRUE;
    // Another mode renders no picture but still gets the overlays and the GUI below.
    switch (g_editorMode) {
        case 1: ok = PanelEffectEdit(MODE_RUN); break;
        case 2: ok = PanelGroups(MODE_RUN); break;
        case 3: ok = PanelLines(MODE_RUN); break;
        default: break;
    }
    if (ok != TRUE) return FALSE;
    GuiKeyboard();
    if (GuiPointer(512, 384) != TRUE) return FALSE;
    // The limits lie 1/512 from either end, about half an 8-bit step. Nearer to 1 the screen is
    // simply cleared; nearer to 0 the fade is skipped, as it would hardly show.
    if (g_fadeOut > 0.998046875f) {
        if (!OverlayClearBlack()) return FALSE;
    } else if (g_fadeOut > 0.001953125f) {
        if (!OverlayFade(1.0f - g_fadeOut)) return FALSE;
    }
    if (g_curtainAmount > 0 && !OverlayCurtains(g_curtainAmount)) return FALSE;
    Trace("    overlays");
    if (!D3DSetTarget(SURF_BACK)) return FALSE;
    if (!OverlayLogo()) return FALSE;
    // Taken after the overlays and the logo but before the GUI, so the GUI's panels stay out of
    // the picture. The request is dropped whether or not saving worked.
    if (g_screenshotRequest) {
        ScreenshotSave(SURF_BACK);
        g_screenshotRequest = 0;
    }
    GuiRender();
    GuiPanelTextureReload();
    GuiSaveErrorBanner();
    return TRUE;
}

}  // namespace

void AutoLoadReset() { g_autoLoad = {0, 0, 1}; }

void AutoLoadStep(float rawDt) {
    // The negated test also turns away NaN, which would otherwise stay in the sums for good.
    if (!(rawDt > 0) || !std::isfinite(rawDt)) return;
    // Counts even while autoload is off, so switching it on late doesn't start the wait of 300
    // again. sinceLoad grows only once both conditions hold, and with the first interval at 1 the
    // first load follows soon after.
    g_autoLoad.sinceStart += rawDt;
    if (g_autoload != 1.0f || g_autoLoad.sinceStart <= 300.0f) return;
    g_autoLoad.sinceLoad += rawDt;
    if (g_autoLoad.sinceLoad <= g_autoLoad.interval) return;
    g_autoLoad.sinceLoad = 0;
    // The draw is used as an exponent: with g_autoloadszorzo at 1, a draw of 0 gives an interval
    // of 20 and a draw of log(18) gives 360.
    g_autoLoad.interval = 20.0f * g_autoloadszorzo * std::exp(RandF(std::log(18.0f)));
    // The clamp holds the slot in 0..99, and its two digits become the arguments: 37 asks for 3
    // and 7.
    const int slot = std::clamp(SatTrunc(RandF(99.9f)), 0, 99);
    ShowSlotLoadLine(slot / 10, slot % 10);
}

BOOL OverlayFade(float level) {
    if (!D3DSetTarget(SURF_BACK) || !MultiplyState()) return FALSE;
    // The multiplication repeats one byte in red, green and blue: a level of 0.5 gives 127 and so
    // 0x7F7F7F.
    const uint32_t g = static_cast<uint32_t>(SatTruncClamp(level * 255.0f, 0, 255)) * 0x010101u;
    const uint32_t c[4] = {g, g, g, g};
    if (!D3DBeginScene() || !Strip(0, 0, g_targetWidth, g_targetHeight, 0.8f, c, 0.5f, 0.5f, 0.5f, 0.5f)) return FALSE;
    return D3DEndScene();
}

BOOL OverlayCurtains(float amount) {
    if (!D3DSetTarget(SURF_BACK) || !MultiplyState()) return FALSE;
    // Each curtain is black at the screen's edge and white at its inner edge, where it fades out.
    // An amount of 0.25 covers a quarter of the width on each side; above 0.5 the two overlap and
    // both darken the middle.
    const float w = std::clamp(amount, 0.0f, 1.0f) * g_targetWidth;
    const uint32_t left[4] = {0, 0xFFFFFF, 0, 0xFFFFFF};
    const uint32_t right[4] = {0xFFFFFF, 0, 0xFFFFFF, 0};
    if (!D3DBeginScene() || !Strip(0, 0, w, g_targetHeight, 0.8f, left, 0.5f, 0.5f, 0.5f, 0.5f) ||
        !Strip(g_targetWidth - w, 0, g_targetWidth, g_targetHeight, 0.8f, right, 0.5f, 0.5f, 0.5f, 0.5f))
        return FALSE;
    return D3DEndScene();
}

BOOL OverlayClearBlack() {
    if (!D3DSetTarget(SURF_BACK) || !D3DBeginScene() || !D3DClear(fxc::CLEAR_TARGET, 0)) return FALSE;
    return D3DEndScene();
}

BOOL OverlayLogo() {
    // Having no logo texture counts as success, so the frame goes on.
    if (!TexIsLive(g_texLogo)) return TRUE;
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG1;
    g_stateQuad.words[sbw::S0_COLORARG1] = fxc::TA_TEXTURE;
    g_stateQuad.words[sbw::S0_COLORARG2] = fxc::TA_DIFFUSE;
    g_stateQuad.words[sbw::S0_MAGFILTER] = g_stateQuad.words[sbw::S0_MINFILTER] = fxc::FILTER_LINEAR;
    if (!StateBlockApply(&g_stateQuad) || !FxDevSetTexture(0, g_texLogo) || !FxDevSetTexture(1, -1)) return FALSE;
    // The key drops black texels, which leaves the picture visible around the logo. It is set
    // outside the state block and switched off at the end, or later draws would lose their black
    // too.
    if (!FxDevRenderState(fxc::RS_COLORKEYENABLE, 1) || !FxDevColorKey(g_texLogo, 0, 0)) return FALSE;
    const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // The logo takes the top right 256 by 128 of a layout 1024 wide. One factor scales both axes,
    // which keeps its shape: at 2 it covers x 1536 to 2048 and y 0 to 256.
    const float s = g_guiScaleX;
    if (!D3DBeginScene() || !Strip(768 * s, 0, 1024 * s, 128 * s, 0.7f, white, 0, 0, 1, 1) || !D3DEndScene())
        return FALSE;
    return FxDevRenderState(fxc::RS_COLORKEYENABLE, 0);
}

BOOL EffectManagerMain(int mode) {
    if (mode == MODE_INIT) {
        g_mainUp = MainInit() == TRUE;
        return g_mainUp ? TRUE : FALSE;
    }
    // A second shutdown, or one after a failed initialisation, frees nothing and still succeeds.
    if (mode == MODE_SHUTDOWN) {
        if (g_mainUp) SourcePlaylistsFree();
        g_mainUp = false;
        return TRUE;
    }
    if (!g_mainUp) return FALSE;
    return Frame();
}

// MODE_INIT here only marks the manager as started and picks the current line. MainInit runs
// through EffectManagerMain(MODE_INIT), which must have succeeded before a frame can run.
BOOL EffectManager(int mode) {
    if (mode == MODE_INIT) {
        g_managerStarted = true;
        g_curLine = &g_lines[std::clamp<int>(g_curLineIndex, 0, LINE_COUNT - 1)];
        return TRUE;
    }
    if (mode == MODE_SHUTDOWN) {
        if (g_managerStarted) EffectManagerMain(MODE_SHUTDOWN);
        g_managerStarted = false;
        return TRUE;
    }
    // Taken anew each frame, so a changed index takes effect; the clamp keeps the pointer inside
    // g_lines.
    g_curLine = &g_lines[std::clamp<int>(g_curLineIndex, 0, LINE_COUNT - 1)];
    return EffectManagerMain(MODE_RUN);
}
