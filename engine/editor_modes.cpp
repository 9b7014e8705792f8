// The editor modes' rendering, line flattening and the line compositor.
#include "engine/editor_modes.h"

#include <algorithm>

#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "effects2d/fx_pass.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/render_targets.h"
#include "engine/show_hooks.h"
#include "pipes/pipes_frame.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

int g_mixEmpty = 1;
float g_composeAlign = 0;
const int g_lineFirstSlot[3] = {0, 6, 4};
EditorPanelControls g_editorPanelControls = {};

namespace {

float Visibility() { return std::clamp((g_crossfade + 1.0f) / 2.0f, 0.0f, 1.0f); }

int SlotTexture(int slot) { return slot >= 0 && slot < 10 ? g_slotTextures[slot] : -1; }

// Puts a reset point on both sides of the group, so its effects start from the default state and
// leave none of theirs to what follows. An empty group adds one point at most, since equal ones
// are merged. False means a bad group number only; overflow clears ok, which is never set back
// here.
bool AddGroup(int g, bool* ok) {
    if (g < 0 || g >= GROUP_COUNT) return false;
    if (!FxListResetPoint()) *ok = false;
    const EffectGroup& group = g_groups[g];
    const int count = std::clamp<int>(group.count, 0, GROUP_ITEMS);
    for (int k = 0; k < count; k++) {
        const int32_t v = group.items[k];
        if (v >= 0 && !FxListAppend(v)) *ok = false;
    }
    if (!FxListResetPoint()) *ok = false;
    return true;
}

// The carried block and the device get the same defaults, just as at a reset point inside a list.
BOOL ResetState() {
    g_stateCarry = g_stateDefault;
    return StateBlockApply(&g_stateDefault);
}

BOOL Controls(BOOL (*fn)(int), int mode) { return fn ? fn(mode) : TRUE; }

}  // namespace

BOOL LineFlatten(int u) {
    // Cleared before the range check, so a bad line number leaves an empty list and not the
    // previous line's effects.
    FxListClear();
    if (u < 0 || u >= LINE_COUNT) return FALSE;
    bool ok = true;
    const EffectLine& line = g_lines[u];
    const int count = std::clamp<int>(line.count, 0, LINE_ITEMS);
    for (int k = 0; k < count; k++) {
        const int32_t v = line.items[k];
        if (v == ITEM_EMPTY) continue;
        if (v >= 0) {
            if (!EffectIsLive(v)) continue;
            if (g_effects[v].type == EFFECT_TYPE_GROUP) {
                EffectRefreshParams(v);
                GroupEffectLabel(v);
                const float num = g_effects[v].params[0] ? g_effects[v].params[0]->current[0] : 0;
                const int n = SatTrunc(num + 0.5f);
                if (n >= 1 && n <= GROUPS_PER_LINE) AddGroup(GROUPS_PER_LINE * u + n - 1, &ok);
                continue;
            }
            // Each effect placed directly on the MIXLINE starts from the default state; on the
            // other lines no point is put between neighbouring effects.
            if (u == LINE_MIX && !FxListResetPoint()) ok = false;
            if (!FxListAppend(v)) ok = false;
        } else {
            // Negative items hold the complement of a group number: -6 stands for group 5.
            AddGroup(~v, &ok);
        }
    }
    return ok ? TRUE : FALSE;
}

BOOL LineCompose(int src, int dst) {
    if (!FxBeginPass(src, dst, 1)) return FALSE;
    g_stateQuad = g_stateDefault;
    if (g_renderLine == 1 && g_mixEmpty) {
        g_stateQuad.words[sbw::TEXTUREFACTOR] = static_cast<uint32_t>(SatTruncClamp(Visibility() * 255.0f, 0, 255))
                                                << 24;
        g_stateQuad.words[sbw::ALPHABLEND] = 1;
        g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG1;
        g_stateQuad.words[sbw::S0_ALPHAOP] = fxc::TOP_SELECTARG2;
        g_stateQuad.words[sbw::SRCBLEND] = fxc::BLEND_SRCALPHA;
        g_stateQuad.words[sbw::DESTBLEND] = fxc::BLEND_INVSRCALPHA;
    }
    if (!StateBlockApply(&g_stateQuad)) return FALSE;
    const float a = g_passAspect * g_passInvExtent;
    // Centres a band of height a in the texture: with a = 0.75, f is 0.125 and v runs from 0.125
    // to 0.875. g_composeAlign shifts u and v alike.
    const float f = 0.5f - a / 2;
    const float cx[4] = {0, 1, 0, 1}, cy[4] = {0, 0, 1, 1};
    TlVertex v[4];
    for (int i = 0; i < 4; i++)
        v[i] = TlVertex{g_targetWidth * cx[i], g_targetHeight * cy[i], 0.8f, 1.25f, g_stateNext.words[sbw::DIFFUSE],
                        g_stateNext.words[sbw::SPECULAR], g_composeAlign + cx[i],
                        (1 - 2 * f) * cy[i] + g_composeAlign + f};
    if (!D3DBeginScene() || !FxDevDrawStrip(v, 4)) return FALSE;
    return D3DEndScene();
}

BOOL PanelLines(int mode) {
    if (mode != MODE_RUN) return Controls(g_editorPanelControls.lines, mode);
    g_lastOutput = 0;
    g_mixEmpty = g_lines[LINE_MIX].count > 0 ? 0 : 1;
    const bool mix = !g_mixEmpty;
    const float x = Visibility();
    // At either end of the fader only the visible line is rendered; in between, both are.
    const int from = x == 1.0f ? 1 : 0;
    const int to = x == 0.0f ? 0 : 1;
    const float s = g_frameDt;
    for (int u = from; u <= to; u++) {
        g_frameDt = s * g_lineTimeFactor[u];
        g_renderLine = u;
        g_listTarget = SURF_BACK;
        if (x > 0 && x < 1) {
            if (u == 1) g_listTarget = g_lineOutputs[1];
            else if (mix) g_listTarget = g_lineOutputs[0];
        }
        if (g_lines[u].count <= 0) {
            // An empty line counts as a black picture, so the compositing below still has
            // something to show or mix.
            g_lastOutput = g_fxScratch[0];
            if (!D3DSetTarget(g_fxScratch[0]) || !D3DClear(fxc::CLEAR_TARGET, 0)) return FALSE;
        } else {
            LineFlatten(u);
            if (!ResetState()) return FALSE;
            // A failure inside a line leaves its picture as far as it got.
            EffectListRender(SlotTexture(g_lineFirstSlot[u]), g_listTarget);
        }
        if (mix) {
            if (g_lastOutput != g_listTarget && !LineCompose(g_lastOutput, g_listTarget)) return FALSE;
        } else if (u == 0) {
            if (g_lastOutput != g_listTarget && !LineCompose(g_lastOutput, SURF_BACK)) return FALSE;
        } else {
            if (g_lastOutput != SURF_BACK && !LineCompose(g_lastOutput, SURF_BACK)) return FALSE;
        }
    }
    if (mix && PanelMaster(MODE_RUN) != TRUE) return FALSE;
    return TRUE;
}

BOOL PanelMaster(int mode) {
    if (mode != MODE_RUN) return Controls(g_editorPanelControls.master, mode);
    g_renderLine = LINE_MIX;
    FxListClear();
    g_listTarget = SURF_BACK;
    const float x = Visibility();
    // With the fader at an end the MIXLINE's effects are skipped and the one visible line's result
    // goes on as it is.
    if (x > 0 && x < 1) {
        LineFlatten(LINE_MIX);
        if (!ResetState()) return FALSE;
        if (EffectListRender(SlotTexture(g_lineFirstSlot[LINE_MIX]), SURF_BACK) != TRUE) return FALSE;
    }
    if (g_lastOutput != SURF_BACK && !LineCompose(g_lastOutput, SURF_BACK)) return FALSE;
    return TRUE;
}

BOOL PanelEffectEdit(int mode) {
    if (mode != MODE_RUN) return Controls(g_editorPanelControls.effectEdit, mode);
    g_bracket3d.target = SURF_NONE;
    g_renderLine = 0;
    g_listTarget = SURF_BACK;
    EffectInstance& edit = g_effects[EFFECT_EDIT_TEMPLATE];
    if (edit.type < 0) return FALSE;
    EffectRefreshParams(EFFECT_EDIT_TEMPLATE);
    if (edit.type == FX_TYPE_SOURCE && edit.params[0]) {
        // The parameter counts from 1: 3 previews slot 2, and 0 or less gives slot 0. The modulo
        // keeps larger values within the ten slots, so 14 gives slot 3.
        const int k = std::max(SatTrunc(edit.params[0]->base[0]) - 1, 0);
        g_previewSource = k % 10;
    }
    // At 0 only the edited effect is shown, at 1 the show is drawn and the effect goes to a
    // texture, at 2 only the show is drawn. The show runs first because it refills the same effect
    // list.
    if (panelviewmod > 0 && PanelLines(MODE_RUN) != TRUE) return FALSE;
    if (panelviewmod < 2) {
        if (edit.versions) VersionUpdate(EFFECT_EDIT_TEMPLATE);
        FxListClear();
        FxListAppend(EFFECT_EDIT_TEMPLATE);
        const int target = panelviewmod == 1.0f ? g_pairA[0] : SURF_BACK;
        if (EffectListRender(SlotTexture(g_previewSource), target) != TRUE) return FALSE;
        if (panelviewmod == 0) {
            if (g_lastOutput != SURF_BACK) LineCompose(g_lastOutput, SURF_BACK);
            else if (edit.type == FX_TYPE_3D_END) TexDrawQuad(SlotTexture(g_previewSource), SURF_BACK, 0xFFFFFFFF, 0);
        }
    }
    return TRUE;
}

BOOL PanelGroups(int mode) {
    if (mode != MODE_RUN) return Controls(g_editorPanelControls.groups, mode);
    g_renderLine = std::clamp<int>(g_curLineIndex, 0, LINE_COUNT - 1);
    g_listTarget = SURF_BACK;
    // The group's list is built without reset points, so g_stateNext is given the defaults here
    // for its first effect.
    g_stateNext = g_stateDefault;
    if (panelviewmod == 0) {
        g_lastOutput = 0;
        FxListClear();
        if (g_curGroup) {
            const int count = std::clamp<int>(g_curGroup->count, 0, GROUP_ITEMS);
            for (int k = 0; k < count; k++)
                if (g_curGroup->items[k] >= 0) FxListAppend(g_curGroup->items[k]);
        }
        if (EffectListRender(SlotTexture(g_previewSource), SURF_BACK) != TRUE) return FALSE;
        if (g_lastOutput != SURF_BACK) TexDrawQuad(g_lastOutput, SURF_BACK, 0xFFFFFFFF, 0);
        return TRUE;
    }
    return PanelLines(MODE_RUN) == TRUE ? TRUE : FALSE;
}
