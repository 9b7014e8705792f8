// The version panel: the blend mode, interpolation and selected version of an effect's
// versions ("EffectVerzio") or of a file parameter's loaded versions ("ToltottVerzio"), and
// the position and selector controls of the chosen mode.
#include <algorithm>

#include "engine/effect_store.h"
#include "engine/lines.h"
#include "engine/param_ref.h"
#include "engine/versions.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "pipes/pipe_network.h"
#include "runtime/saturate.h"

namespace {

// Lays out labelled controls that are bound directly to the fields of one version head, either the
// effect's own or a file parameter's loaded one, with the lower part depending on the blend mode.
// The refs of those controls come from the panel's base ref: its low four bits and both version
// flags are cleared first, because OR-ing onto old bits would mix two fields. A base without a ref
// stays without one.
uint32_t HeadRef(uint32_t base, uint32_t flag, uint32_t field) {
    if (base == GUI_NO_REF) return GUI_NO_REF;
    return (base & ~(15u | PARAMREF_VERSION | PARAMREF_FILE_VERSION)) | flag | field;
}

}  // namespace

// A null head selects the effect's own versions. Returns TRUE also when there is no valid effect
// or it has no versions, and then adds nothing.
BOOL VersionPanelBuild(FileVersionBlock* head, float x, float y, uint32_t refBase, int param) {
    const bool own = head == nullptr;
    const int effect = g_parmPanel.effect >= 0 ? g_parmPanel.effect : g_editEffect;
    if (effect < 0 || effect >= EFFECT_TABLE_SIZE || g_effects[effect].type < 0) return TRUE;
    EffectInstance& e = g_effects[effect];
    if (own) {
        if (!e.versions) return TRUE;
        head = &e.versions->head;
    }
    const uint32_t flag = own ? PARAMREF_VERSION : PARAMREF_FILE_VERSION;
    const uint32_t user = own ? 0 : static_cast<uint32_t>(param);
    const int n = VersionCount(*head);
    ParamRecord& sel = head->selector;
    GuiAddLabel(x, y, -1, -1, own ? "EffectVerzio" : "ToltottVerzio", 1, 1);
    // The literal is split because d is a hex digit and would otherwise be read as part of the
    // \xF3 escape.
    GuiAddLabel(x, y + 20, -1, -1, "Verzio M\xF3" "d", 1, 1);
    GuiAddFader(x + 100, y + 20, x + 200, y + 35, &head->mode, 0, 7, nullptr, own ? VersionModeCb : VersionModeLoadedCb,
                user, HeadRef(refBase, flag, REF_FIELD_MODE));
    GuiAddLabel(x, y + 40, -1, -1, "Interpol", 1, 1);
    GuiAddFader(x + 100, y + 40, x + 200, y + 55, &head->interpolate, 0, 1, nullptr, nullptr, 0, GUI_NO_REF);
    GuiAddLabel(x, y + 60, -1, -1, "Selector", 1, 1);
    // The last index is n - 1, but the range is kept at 1 or more: five versions give 4, one
    // version gives 1.
    GuiAddFader(x + 100, y + 60, x + 200, y + 75, &sel.base[3], 0, std::max(n - 1, 1), nullptr,
                own ? VersionSelectorCb : VersionSelectorLoadedCb, user, HeadRef(refBase, flag, REF_FIELD_SELECTED));
    const int mode = SatTrunc(head->mode);
    if (mode >= 1 && mode <= 5) {
        GuiAddLabel(x, y + 80, -1, -1, "VerzioPoz", 1, 1);
        const int v = VersionSelected(*head);
        // Positions are editable only for the effect's own versions, and only with one selected; v
        // indexes the positions array, so a negative v must not get through.
        if (own && v >= 0)
            for (int c = 0; c < 3; c++)
                GuiAddFader(x + 100, y + 80 + 15 * c, x + 200, y + 94 + 15 * c, &e.versions->positions[v][c], 0, -1,
                            nullptr, nullptr, 0, GUI_NO_REF);
        const int dims = std::clamp(sel.dims, 1, 3);
        for (int c = 0; c < dims; c++) {
            GuiAddFader(x + 210, y + 80 + 15 * c, x + 310, y + 94 + 15 * c, &sel.base[c], 0, sel.range, nullptr,
                        nullptr, 0, HeadRef(refBase, flag, static_cast<uint32_t>(c)));
            // The fader sets the base value, while the one-pixel bar under it shows the current
            // one.
            GuiAddBar(x + 210, y + 94 + 15 * c, x + 310, y + 95 + 15 * c, &sel.current[c], sel.range);
        }
    } else if (mode == 6 || mode == 7) {
        GuiAddLabel(x, y + 80, -1, -1, "TombosPipe", 1, 1);
    }
    if (mode >= 1 && mode <= 7) {
        // The count is read before the add, since it is then the index of the list about to be
        // added, which GuiListFillPipes needs.
        const int list = g_guiCount.lists;
        if (GuiAddList(x, y + 130, 95, 8, LIST_PIPE_SELECT, &sel.sourcePipe, nullptr, 0)) {
            PipeListFill(&sel.sourcePipe, nullptr);
            GuiListFillPipes(list, g_pipeSelectList);
        }
    }
    return TRUE;
}
