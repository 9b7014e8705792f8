// The parameter editor: the controls of the effect under edit, built from its type's panel
// rows above the panel base, the typed value of the value pop-up, the rotation callbacks
// of rotation-vector components, release, rebuild, the type change of the edit template
// and the effect-type list of page 1 that feeds it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/param_ref.h"
#include "engine/pipe_store.h"
#include "engine/versions.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "gui/fader_pages.h"
#include "gui/file_selector.h"
#include "gui/keyboard.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "gui/pointer.h"
#include "pipes/pipe_network.h"
#include "render3d/navigation.h"
#include "runtime/math.h"
#include "runtime/saturate.h"

// Builds the controls that edit one effect, and applies what those controls change.
// ParmPanelRebuild is the central path: it releases the old controls, builds new ones from the
// type's panel rows, and points the text edits at the effect's buffers. The controls hold raw
// pointers into the effect's records or into its selected version's array, so replacing either
// calls for a rebuild. Rotation controls work differently: they leave an increment in g_pointer,
// and their callback turns the stored rotation vector by it. File-list callbacks find their
// parameter through g_parmPanel.effect and s_fileUi, both of which are cleared on release.
ParmPanelState g_parmPanel = {-1, GUI_NO_REF, 0, -1, 0, "", 0, 0, 0};

namespace {

// Fields from here up take a typed value as an increment, not as the new value. Rotation axes 0 to
// 2 use fields 13 to 15.
constexpr uint32_t FIELD_WRAP = 11;
constexpr uint32_t FIELD_ROTATE = 13;
constexpr float ROW_Y = 25;  // rows sit this far below their layout position

const char* const kExtensionTexts[4] = {" .c?d", " .cb?", " .ttf", " .pal"};

// The field is the low four bits: 0x125 with field 3 becomes 0x123. GUI_NO_REF passes through
// unchanged, since altering its bits would make it look like a real reference.
uint32_t WithField(uint32_t ref, uint32_t field) { return ref == GUI_NO_REF ? GUI_NO_REF : (ref & ~15u) | field; }
// The slot fills bits 4 to 8, so slot 2 contributes 0x20 and a slot above 31 wraps.
uint32_t WithSlot(uint32_t ref, int slot) {
    return ref == GUI_NO_REF ? GUI_NO_REF : (ref & ~(31u << 4)) | (static_cast<uint32_t>(slot) & 31u) << 4;
}

// Returns the new control's index, or -1 on failure. The count has to be read before the add.
int ButtonAdd(float x1, float y1, float x2, float y2, const char* caption, GuiCallback cb, uint32_t user,
              uint32_t ref) {
    const int index = g_guiCount.buttons;
    return GuiAddButton(x1, y1, x2, y2, caption, cb, user, ref) ? index : -1;
}

int FaderAddAt(float x1, float y1, float x2, float y2, float* value, float def, int steps, float* mirror,
               GuiCallback cb, uint32_t user, uint32_t ref) {
    const int index = g_guiCount.faders;
    return GuiAddFader(x1, y1, x2, y2, value, def, steps, mirror, cb, user, ref) ? index : -1;
}

// The file name part of a slot name (after the last backslash).
const char* FilePart(const char* name) {
    const char* s = std::strrchr(name, '\\');
    return s ? s + 1 : name;
}

// The controls of one file-list parameter, for its callbacks.
struct FileParamUi {
    int list = -1, fileSel = -1;
    float* slotValue = nullptr;
};
// Indexed by parameter. slotValue may point into a version's array, so ParmPanelRelease clears
// these entries.
FileParamUi s_fileUi[EFFECT_PARAM_MAX];

struct Build {
    EffectInstance* e;
    const EffectType* t;
    float* version;  // the selected version's array, null without versions
};

// Chooses where a control writes: the record's own field without versions, else word valueOffset +
// word of the selected array. With offset 8, word 2 means element 10; with a valueCount of 10 that
// is outside and the result is null.
float* ValueWord(const Build& b, int i, int word, float* own) {
    if (!b.version) return own;
    const int index = b.t->valueOffset[i] + word;
    return index >= 0 && index < b.t->valueCount ? &b.version[index] : nullptr;
}

// "F": the frozen parameter's list shows "Manual" once the editor is built again.
BOOL FreezeCb(uint32_t param) {
    GuiParamFreezeCb(param);
    return EditorsRebuild();
}

void BuildPipeList(float x, float y, int rows, ParamRecord* p) {
    const int list = g_guiCount.lists;
    // On failure the index taken above names no list, so nothing may be filled.
    if (!GuiAddList(x, y, 95, rows, LIST_PIPE_SELECT, &p->sourcePipe, nullptr, 0)) return;
    PipeListFill(&p->sourcePipe, nullptr);
    GuiListFillPipes(list, g_pipeSelectList);
}

// Walks the panel rows in table order. A slot fader sees the slot list only if the list's row came
// earlier, which is why the list is finished after the loop.
void BuildFileParam(const Build& b, int i, uint32_t pref) {
    ParamRecord* p = b.e->params[i];
    const ParamRecord* tp = b.t->params[i];
    FileSlotBlock* block = p->fileSlots;
    FileParamUi& ui = s_fileUi[i];
    ui = {};
    for (int r = 0; r < b.t->panel.rowCount && r < PANEL_ROW_MAX; r++) {
        const PanelRow& row = b.t->panel.rows[r];
        // Panel rows point at the type's parameter records, so the match is against tp and not the
        // instance's own p.
        if (row.param != tp) continue;
        const float x = static_cast<float>(row.x), y = static_cast<float>(row.y) + ROW_Y;
        const float x2 = x + static_cast<float>(row.width), y2 = y + static_cast<float>(row.height);
        const bool v = row.label && std::strcmp(row.label, "V") == 0;
        switch (row.kind) {
            case ROW_FADER:
                if (v) {
                    // In a version's array a file parameter keeps its slot number in word 0 and
                    // its scale in word 1.
                    float* value = ValueWord(b, i, 1, &p->scale);
                    FaderAddAt(x, y, x2, y2, value, tp->scale, 0, nullptr, b.version ? VersionCopyValueToAll : nullptr,
                               static_cast<uint32_t>(b.t->valueOffset[i] + 1), WithField(pref, REF_FIELD_SCALE));
                } else {
                    GuiAddBar(x, y, x2, y2, &p->current[0], 7);
                }
                break;
            case ROW_BAR: {
                GuiList* list = GuiListAt(ui.list);
                float* value = ValueWord(b, i, 0, &p->base[0]);
                // The list's selection is the fader's mirror, so moving the fader also moves the
                // highlighted slot.
                FaderAddAt(x, y, x2, y2, value, tp->base[0], 7, list ? &list->selection : nullptr, ParamFileSlotBrowse,
                           static_cast<uint32_t>(i) | static_cast<uint32_t>(ui.fileSel & 0xFF) << 8,
                           WithField(pref, 0));
                ui.slotValue = value;
                if (list) list->bound = value;
                break;
            }
            case ROW_NAME: GuiAddLabel(x, y, -1, -1, b.t->paramNames[i], 1, 1); break;
            case ROW_PIPE_LIST: BuildPipeList(x, y, 8, p); break;
            case ROW_SLOT_LIST: {
                ui.list = g_guiCount.lists;
                if (!GuiAddList(x, y, 95, 8, LIST_FILE_SLOTS, nullptr, ParamFileSlotBrowse, static_cast<uint32_t>(i))) {
                    // Without this the stored index could later name a list that belongs to
                    // something else.
                    ui.list = -1;
                    break;
                }
                // Shows the bare file name, while the entry's data keeps the slot number.
                for (int k = 0; k < FILE_SLOT_COUNT; k++) GuiListAdd(ui.list, FilePart(block->fileNames[k]), k);
                break;
            }
            case ROW_FILE_SELECTOR: {
                ui.fileSel = g_guiCount.fileSels;
                const int rows = std::clamp<int>(static_cast<int>(block->selectorRows), 1, 20);
                // An extension set outside the table falls back to the first text.
                const char* ext = kExtensionTexts[block->extensionSet < 4 ? block->extensionSet : 0];
                // The selectors share g_parmPanel.filePath as their result buffer; the user value
                // tells ParamFileSlotAssign which parameter the path is for.
                if (!GuiAddFileSel(x, y, 100, rows, block->folder, 1, ext, g_parmPanel.filePath, ParamFileSlotAssign,
                                   static_cast<uint32_t>(i), block->selectorFlag)) {
                    ui.fileSel = -1;
                    break;
                }
                GuiFileSelScan(ui.fileSel);
                break;
            }
            default: break;
        }
    }
    // The list's callback needs the selector too.
    if (GuiList* list = GuiListAt(ui.list)) {
        // Parameter index in the low byte, selector index in the next: parameter 3 with selector 2
        // gives 0x0203. A missing selector is stored as 0xFF.
        list->user = static_cast<uint32_t>(i) | static_cast<uint32_t>(ui.fileSel & 0xFF) << 8;
        // The fader's float is truncated, so 2.7 means slot 2. Without a slot fader, slot 0 is
        // shown.
        const int slot = ui.slotValue ? std::clamp(SatTrunc(*ui.slotValue), 0, FILE_SLOT_COUNT - 1) : 0;
        list->selection = static_cast<float>(slot);
        if (ui.fileSel >= 0) GuiFileSelSelect(ui.fileSel, block->fileNames[slot]);
    }
    if (block->versionHead && block->versionHead->count > 1)
        VersionPanelBuild(block->versionHead, 318, 490, pref, i);
}

// Labels choose the role of a fader or bar row: "M" edits a base component, "S" displays the
// current value, "V" edits the scale. six is the number of the rotation vector in the effect's
// state, or -1 when the parameter has none.
void BuildPlainParam(const Build& b, int i, uint32_t pref, int six) {
    ParamRecord* p = b.e->params[i];
    const ParamRecord* tp = b.t->params[i];
    const bool hasRef = pref != GUI_NO_REF;
    int k = 0;
    // Each rotation vector takes three state words: six = 1 uses words 3 to 5. A vector that would
    // run past the state gets no mirror.
    float* mirror = six >= 0 && 3 * six + 3 <= EFFECT_STATE_WORDS ? &b.e->state[3 * six].f : nullptr;
    for (int r = 0; r < b.t->panel.rowCount && r < PANEL_ROW_MAX; r++) {
        const PanelRow& row = b.t->panel.rows[r];
        if (row.param != tp) continue;
        const float x = static_cast<float>(row.x), y = static_cast<float>(row.y) + ROW_Y;
        const float x2 = x + static_cast<float>(row.width), y2 = y + static_cast<float>(row.height);
        const char* label = row.label ? row.label : "";
        // Row indices count from 1; 0 is treated as 1, so both select component 0.
        const int c = std::clamp(row.index, 1, PARAM_DIMS_MAX) - 1;
        if ((row.kind == ROW_FADER || row.kind == ROW_BAR) && std::strcmp(label, "M") == 0) {
            float* value = ValueWord(b, i, c, &p->base[c]);
            // From the fourth "M" fader on, movement counts as a rotation increment, but only with
            // a reference or versions. Otherwise these faders write their base value directly.
            const bool wrap = k >= 3 && (hasRef || b.version);
            uint32_t field = static_cast<uint32_t>(k);
            float* m = nullptr;
            GuiCallback cb = b.version ? VersionCopyValueToAll : nullptr;
            uint32_t user = static_cast<uint32_t>(b.t->valueOffset[i] + c);
            if (wrap) {
                // k = 4 gives field 14, which is axis 1 once FIELD_ROTATE is subtracted.
                field = static_cast<uint32_t>(k) + 10;
                m = mirror;
                // With versions the callback must also store the turned vector in the version
                // arrays, so it is given the vector's offset among the state words.
                cb = b.version ? ParmPanelRotateCb : ParmPanelRotateCb2;
                user = b.version ? static_cast<uint32_t>(3 * std::max(six, 0)) : 0;
            }
            const uint32_t ref = hasRef ? WithField(pref, field) : GUI_NO_REF;
            const int fader = FaderAddAt(x, y, x2, y2, value, tp->base[c], p->range, m, cb, user, ref);
            // The first three faders each get their own reset button. The rotation faders share
            // one, placed at the first of them and present only with a reference.
            if (fader >= 0 && k < 3)
                ButtonAdd(x2 + 2, y, x2 + 14, y2, "X", GuiFaderResetCb, static_cast<uint32_t>(fader), ref);
            else if (fader >= 0 && k == 3 && hasRef)
                ButtonAdd(x2 + 2, y, x2 + 14, y2, "X", GuiFaderZero3Cb, static_cast<uint32_t>(fader), ref);
            // Counted even when the fader could not be added, so later rows keep their field
            // numbers.
            k++;
        } else if ((row.kind == ROW_FADER || row.kind == ROW_BAR) && std::strcmp(label, "S") == 0) {
            GuiAddBar(x, y, x2, y2, &p->current[c], p->range);
        } else if ((row.kind == ROW_FADER || row.kind == ROW_BAR) && std::strcmp(label, "V") == 0) {
            // The scale follows the base components in the array: a three-component parameter
            // keeps it in word 3. Parameters with a count above 1 use word 0.
            const int word = p->count > 1 ? 0 : std::clamp(tp->dims, 0, PARAM_DIMS_MAX);
            float* value = ValueWord(b, i, word, &p->scale);
            FaderAddAt(x, y, x2, y2, value, tp->scale, 0, nullptr, b.version ? VersionCopyValueToAll : nullptr,
                       static_cast<uint32_t>(b.t->valueOffset[i] + word), WithField(pref, REF_FIELD_SCALE));
        } else if (row.kind == ROW_NAME) {
            GuiAddLabel(x, y, -1, -1, b.t->paramNames[i], 1, 1);
        } else if (row.kind == ROW_PIPE_LIST) {
            BuildPipeList(x, y, 10, p);
            ButtonAdd(x + 97, y, x + 107, y + 15, "F", FreezeCb, static_cast<uint32_t>(i), GUI_NO_REF);
            if (tp->dims == 2) {
                // Packs two indices in decimal: parameter 4 and button 37 give 3704. The count
                // read here is the index the new button will get, and the packing needs parameter
                // indices below 100.
                const uint32_t code = static_cast<uint32_t>(i) + 100u * static_cast<uint32_t>(g_guiCount.buttons);
                ButtonAdd(x + 97, y + 16, x + 107, y + 31, "2", GuiPadOpenEffectParam, code, WithField(pref, 0));
            } else if (tp->dims == 6 && six >= 0) {
                // Same packing, but with the rotation vector's number in place of the parameter
                // index.
                const uint32_t code = static_cast<uint32_t>(six) + 100u * static_cast<uint32_t>(g_guiCount.buttons);
                ButtonAdd(x + 97, y + 32, x + 107, y + 47, "6", GuiTrackballOpenEffectParam, code,
                          WithField(pref, FIELD_ROTATE));
            }
        }
    }
}

// Shows the edit template's type as the list's selection, in view.
void TypeListSelectShown() {
    ParmPanelState& s = g_parmPanel;
    GuiList* l = GuiListAt(s.typeList);
    if (!l) return;
    const int shownType = g_effects[EFFECT_EDIT_TEMPLATE].type;
    for (int i = 0; i < l->count; i++)
        if (static_cast<int>(l->data[i]) == shownType) s.typeChoice = i;
    l->selection = static_cast<float>(s.typeChoice);
    // Scrolls only when the choice is outside the view or on its edge row. With 10 rows, choice 30
    // scrolls to 25 so that it sits mid-list, limited by the end of the list.
    if (s.typeChoice < l->scroll + 1 || s.typeChoice >= l->scroll + l->rows - 1)
        l->scroll = std::clamp(s.typeChoice - l->rows / 2, 0, std::max(l->count - l->rows, 0));
}

// Points the three text edits at the first three parameters' buffers of a text effect, and hides
// an edit whose parameter has no buffer. Passing -1 detaches them.
BOOL TextEditsPoint(int effect) {
    const bool text = EffectIsLive(effect) && g_effects[effect].type == EFFECT_TYPE_TEXT;
    for (int i = 0; i < 3; i++) {
        const int idx = g_mainHandles.textEdits[i];
        if (idx < 0 || idx >= g_guiCount.edits) continue;
        GuiEdit& ed = g_guiEdits[idx];
        ParamRecord* p = text ? g_effects[effect].params[i] : nullptr;
        if (p && p->data) {
            // Buffer and length limit change together; a limit left from the other buffer could
            // allow writing past the end.
            ed.buffer = static_cast<char*>(p->data);
            ed.maxLength = TEXT_BUFFER_SIZES[i];
        } else {
            // Back to the panel's own buffer: nothing points into a freed record.
            ed.buffer = g_textEffectBuffer;
            ed.maxLength = i == 2 ? 64 : static_cast<int>(sizeof g_textEffectBuffer);
        }
        if (GuiControl* row = GuiRowAt(ed.control)) row->visible = p && p->data ? 1 : 0;
    }
    return TRUE;
}

// Pop-ups bound to the editor's records close with it.
void ClosePopupsOnEditor() {
    GuiFader* editor = GuiFaderAt(g_valueEditor.fader);
    // Faders at or above the panel base belong to the editor and are about to be cut. A value
    // pop-up opened on a fader below the base stays open.
    if (g_valueEditor.open && g_faderTemplate && g_faderTemplate >= &g_guiFaders[g_guiPanelBase.faders]) {
        ValueEditHide();
        g_faderTemplate = nullptr;
    }
    // The closed pop-up keeps its own fader, so the borrowed pointers are cleared before the
    // records behind them can go away.
    if (editor && !g_valueEditor.open) {
        editor->value = nullptr;
        editor->mirror = nullptr;
        editor->callback = nullptr;
    }
}

}  // namespace

BOOL ParmPanelTypeListBuild() {
    ParmPanelState& s = g_parmPanel;
    const int keepPage = g_guiPage;
    // The list has to belong to page 1 whatever page is current, so g_guiPage is switched for the
    // add and restored before the result is checked.
    g_guiPage = 1;
    s.typeList = g_guiCount.lists;
    const BOOL added = GuiAddList(PARM_TYPE_LIST_X, PARM_TYPE_LIST_Y, 16 * 0.9f * g_charW, PARM_TYPE_LIST_ROWS,
                                  LIST_EFFECT_TYPES, &s.typeChoice, nullptr, 0);
    g_guiPage = keepPage;
    if (!added) {
        s.typeList = -1;
        return FALSE;
    }
    for (int m = 0; m < EFFECT_MENU_SIZE && m < g_effectTypeCount; m++) {
        const EffectType* t = EffectTypeGet(g_effectMenuOrder[m]);
        // Unnamed types are skipped, so a list position can differ from the menu position; the
        // type number is therefore stored as data.
        if (t && t->name) GuiListAdd(s.typeList, t->name, static_cast<uint32_t>(g_effectMenuOrder[m]));
    }
    GuiListExpand(s.typeList);
    TypeListSelectShown();
    return TRUE;
}

// Finds the effect's address by its place in the current line or group. With no match, or in
// template mode, the controls get no reference and their changes are not recorded as events.
uint32_t ParmPanelRefBase(int effect) {
    if (g_editorMode != 2 && g_editorMode != 3) return GUI_NO_REF;
    const int line = std::clamp<int>(g_curLineIndex, 0, LINE_COUNT - 1);
    if (g_editorMode == 3) {
        // Group 0 in the reference means the effect sits directly in the line; lines and groups
        // are otherwise numbered from 1.
        for (int k = 0; k < LINE_ITEMS; k++)
            if (g_lineSlots[line][k] == effect) return ParamRefEffect(line + 1, 0, k, 0, 0);
        return GUI_NO_REF;
    }
    const int g = std::clamp<int>(g_curGroupIndex, 0, GROUP_COUNT - 1);
    for (int k = 0; k < GROUP_ITEMS; k++)
        if (g_groupSlots[g][k] == effect) return ParamRefEffect(g / GROUPS_PER_LINE + 1, g % GROUPS_PER_LINE + 1, k, 0, 0);
    return GUI_NO_REF;
}

// Adds controls on top of whatever is in the tables, so ParmPanelRelease has to run first. An
// effect that cannot be edited yields TRUE with no controls.
BOOL ParmPanelBuild(float, float, int effect) {
    ParmPanelState& s = g_parmPanel;
    s.paramCounter = 0;
    // Stays -1 until the effect and its type have been checked, which makes FileParam turn down
    // callbacks when nothing was built.
    s.effect = -1;
    s.firstFader = g_guiCount.faders, s.firstButton = g_guiCount.buttons, s.firstList = g_guiCount.lists;
    if (!EffectIsLive(effect) && effect != EFFECT_EDIT_TEMPLATE) return TRUE;
    EffectInstance& e = g_effects[effect];
    const EffectType* t = EffectTypeGet(e.type);
    if (!t) return TRUE;
    s.effect = effect;
    s.refBase = ParmPanelRefBase(effect);
    g_paramPanelOwner = g_editScope;
    Build b{&e, t, nullptr};
    // With versions the controls edit the selected array in place. If no version is selected they
    // fall back to the record's own values.
    if (e.versions) {
        const int v = VersionSelected(e.versions->head);
        b.version = v >= 0 ? e.versions->arrays[v] : nullptr;
        VersionPanelBuild(nullptr, 318, 350, s.refBase, -1);
    }
    int six = 0;
    for (int i = 0; i < t->paramCount && i < EFFECT_PARAM_MAX; i++) {
        if (!e.params[i] || !t->params[i]) continue;
        const uint32_t pref = WithSlot(s.refBase, g_effectSlotMap[e.type][i]);
        if (e.params[i]->fileSlots) {
            BuildFileParam(b, i, pref);
        } else {
            // The type's table decides the vector number when it has an entry; otherwise it is the
            // number of six-component parameters met so far, so the second one gets 1.
            const int slot = t->sixIndex[i] >= 0 ? t->sixIndex[i] : six;
            BuildPlainParam(b, i, pref, t->params[i]->dims == 6 ? slot : -1);
            if (t->params[i]->dims == 6) six++;
        }
        s.paramCounter++;
    }
    if (Nav3dSteerable(e.type) && effect != EFFECT_EDIT_TEMPLATE) {
        // Keyboard navigation of this instance: "NAV" steers it with the keypad, "MOUSE" with
        // the mouse too (Escape ends it).
        const bool on = Nav3dSteers(&e);
        // The star is fixed when the button is built, so both navigation callbacks end in a
        // rebuild to update it.
        ButtonAdd(318, 330, 368, 345, on ? "NAV*" : "NAV", ParmPanelNavCb, static_cast<uint32_t>(effect), GUI_NO_REF);
        ButtonAdd(372, 330, 434, 345, on && g_nav3d.mouseSteering ? "MOUSE*" : "MOUSE", ParmPanelNavMouseCb,
                  static_cast<uint32_t>(effect), GUI_NO_REF);
    }
    return TRUE;
}

BOOL ParmPanelNavCb(uint32_t effect) {
    if (Nav3dSteers(&g_effects[effect % EFFECT_TABLE_SIZE])) {
        Nav3dOff();
    } else {
        // Cleared before binding so that "NAV" starts with the keypad alone.
        g_nav3d.mouseSteering = 0;
        Nav3dBind(static_cast<int>(effect));
    }
    return EditorsRebuild();
}

BOOL ParmPanelNavMouseCb(uint32_t effect) {
    // Navigation is bound first if this effect is not being steered yet; if that fails, the mouse
    // setting stays as it is.
    if (!Nav3dSteers(&g_effects[effect % EFFECT_TABLE_SIZE]) && !Nav3dBind(static_cast<int>(effect))) return TRUE;
    g_nav3d.mouseSteering = g_nav3d.mouseSteering ? 0 : 1;
    return EditorsRebuild();
}

// Order matters: pop-ups and the pad let go of their pointers first, then the controls are cut,
// and last the indices and text edits that referred to them are reset.
BOOL ParmPanelRelease() {
    ClosePopupsOnEditor();
    if (g_padOpen || g_trackballOpen) ValueEditShow(g_padOpen ? g_valueEditor.padFader : g_valueEditor.trackballFader);
    g_pad.target = nullptr;
    GuiPanelCutBack();
    g_parmPanel.effect = -1;
    g_pipePanel.current = -1;
    for (FileParamUi& ui : s_fileUi) ui = {};
    TextEditsPoint(-1);
    return TRUE;
}

// The release is unconditional, so when g_editEffect is not editable the panel ends up empty
// instead of showing the previous effect.
BOOL ParmPanelRebuild() {
    ParmPanelRelease();
    const int effect = g_editEffect;
    if (effect >= 0 && (EffectIsLive(effect) || (effect == EFFECT_EDIT_TEMPLATE && g_effects[effect].type >= 0))) {
        ParmPanelBuild(0, 0, effect);
        TextEditsPoint(effect);
    }
    TypeListSelectShown();
    g_redrawAll = 1;
    return TRUE;
}

BOOL ParmPanelSelectType(int type) {
    const EffectType* t = EffectTypeGet(type);
    if (!t) return FALSE;
    // The new effect reuses the same scope number, so pipes left from the old one would attach to
    // it.
    PipeDeleteOwned(ScopeEffect(EFFECT_EDIT_TEMPLATE));
    EffectInstance& e = g_effects[EFFECT_EDIT_TEMPLATE];
    // The last type, when it has no render function, stands for the clipboard entry and is
    // replaced by the type of the effect stored there.
    if (type == g_effectTypeCount - 1 && t->renderFn == nullptr) {
        // "CLIPBOARD": the clipboard effect with its own type.
        if (!EffectIsLive(EFFECT_CLIPBOARD) && g_effects[EFFECT_CLIPBOARD].type < 0) return FALSE;
        const int clipType = g_effects[EFFECT_CLIPBOARD].type;
        if (e.type >= 0) EffectFree(EFFECT_EDIT_TEMPLATE);
        // The copy needs a destination already set up with the clipboard's type, hence init and
        // reset before EffectCopy.
        if (EffectInit(clipType, EFFECT_EDIT_TEMPLATE) != TRUE) return FALSE;
        EffectReset(EFFECT_EDIT_TEMPLATE);
        if (EffectCopy(EFFECT_CLIPBOARD, EFFECT_EDIT_TEMPLATE, 0) != TRUE) return FALSE;
    } else {
        if (e.type >= 0) {
            const EffectType* old = EffectTypeGet(e.type);
            // The old effect is shut down while its record is still intact; if it refuses, it
            // stays in place and the change is abandoned.
            if (old && old->renderFn && old->renderFn(MODE_SHUTDOWN, &e) != TRUE) return FALSE;
            EffectFree(EFFECT_EDIT_TEMPLATE);
        }
        if (EffectInit(type, EFFECT_EDIT_TEMPLATE) != TRUE) return FALSE;
        EffectReset(EFFECT_EDIT_TEMPLATE);
        // The preview source counts from 0 and this parameter from 1: source 0 is stored as 1.
        if (type == 0 && e.params[0]) e.params[0]->base[0] = static_cast<float>(g_previewSource + 1);
    }
    // The old controls still point into the freed template, so they are replaced before returning.
    return ParmPanelRebuild();
}

BOOL ParmPanelEnterValueCb(uint32_t) {
    GuiFader* f = GuiFaderAt(g_valueEditor.fader);
    if (!f || !f->value) return TRUE;
    // strtod gives 0 for text that is no number, so such input enters 0. It also accepts "nan" and
    // "inf", which the next check drops.
    const float v = static_cast<float>(std::strtod(g_valueEditor.text, nullptr));
    if (!std::isfinite(v)) return TRUE;
    const uint32_t field = f->ref == GUI_NO_REF ? 0 : f->ref & 15;
    if (field < FIELD_WRAP) {
        *f->value = v;
        if (f->mirror) *f->mirror = v;
        if (g_guiRecording && f->ref != GUI_NO_REF && g_guiHooks.recordEvent) g_guiHooks.recordEvent(1, f->ref, v);
    } else {
        // For a rotation field the typed number is an increment. The fader itself wraps to the
        // range -1 to 1: 0.9 plus 0.3 becomes -0.8.
        g_pointer.dragDelta = v;
        *f->value = std::remainder(*f->value + v, 2.0f);
        // Fields 11 and 12 give a negative axis, which ParmPanelRotate ignores.
        g_pointer.axis = static_cast<int>(field) - static_cast<int>(FIELD_ROTATE);
        g_pointer.dragMirror = f->mirror;
        g_pointer.dragRef = f->ref;
    }
    // Comes last because the callbacks read the value or the g_pointer fields stored above.
    if (f->callback) f->callback(f->user);
    g_redrawAll = 1;
    return TRUE;
}

// Turns the rotation vector r in place by composing matrices, since turns about different axes
// cannot simply be added. From (0, 0, 0), axis 1 and delta 0.2 give (0, 0.2, 0). A null vector,
// bad axis or non-finite delta leaves r alone.
void ParmPanelRotate(float* r, int axis, float delta) {
    if (!r || axis < 0 || axis > 2 || !std::isfinite(delta)) return;
    Mat3 a, b, ab;
    Mat3FromRotVec(&a, RotVec{r[0], r[1], r[2]});
    // Indexing from d.x relies on x, y and z being consecutive floats.
    RotVec d{0, 0, 0};
    (&d.x)[axis] = delta;
    Mat3FromRotVec(&b, d);
    // Matrix products do not commute: swapping a and b would turn about a different frame.
    Mat3Mul(&ab, a, b);
    RotVec out;
    RotVecFromMat3(&out, ab);
    r[0] = out.x, r[1] = out.y, r[2] = out.z;
}

namespace {
void RotateFromPointer() { ParmPanelRotate(g_pointer.dragMirror, g_pointer.axis, g_pointer.dragDelta); }
// Has to follow RotateFromPointer, because the event takes its value from the vector after the
// turn.
void RecordRotation() {
    if (g_guiRecording && g_pointer.dragMirror && g_pointer.dragRef != GUI_NO_REF && g_guiHooks.recordEvent)
        g_guiHooks.recordEvent(13, g_pointer.dragRef, g_pointer.dragMirror[0]);
}
}  // namespace

// user: the state word of the rotation vector in a version's array (after the parameters).
BOOL ParmPanelRotateCb(uint32_t user) {
    // The effect's state is turned first, even if nothing can be copied to the version arrays
    // afterwards.
    RotateFromPointer();
    const float* r = g_pointer.dragMirror;
    if (!r || !EffectIsLive(g_editEffect) || !g_effects[g_editEffect].versions) return TRUE;
    VersionBlock& vb = *g_effects[g_editEffect].versions;
    const EffectType* t = EffectTypeGet(g_effects[g_editEffect].type);
    // If the parameters take 20 words, user = 3 addresses words 20 + 3 to 25, which must fit
    // within valueCount.
    const int at = VersionValueOffset(g_editEffect, t ? t->paramCount : 0) + static_cast<int>(user);
    if (!t || at < 0 || at + 3 > t->valueCount) return TRUE;
    const int n = VersionCount(vb.head), sel = VersionSelected(vb.head);
    for (int v = 0; v < n; v++) {
        // Only the selected version receives the vector, unless Alt is held, which spreads it to
        // the others too.
        if ((v != sel && !g_keys.alt) || !vb.arrays[v]) continue;
        std::memcpy(&vb.arrays[v][at], r, 3 * sizeof(float));
    }
    return TRUE;
}

// The variant for effects without versions: the turned state vector is the result, so it is
// recorded instead of copied.
BOOL ParmPanelRotateCb2(uint32_t) {
    RotateFromPointer();
    RecordRotation();
    return TRUE;
}

BOOL ParmPanelRotateCb3(uint32_t) {
    RotateFromPointer();
    RecordRotation();
    return TRUE;
}

// The fader has already written the selected version, so there is nothing to do without Alt. With
// Alt, the word at index is copied from the selected array to the others. A negative offset cast
// to unsigned is very large and fails the range check.
BOOL VersionCopyValueToAll(uint32_t index) {
    if (!g_keys.alt || !EffectIsLive(g_editEffect) || !g_effects[g_editEffect].versions) return TRUE;
    const EffectType* t = EffectTypeGet(g_effects[g_editEffect].type);
    VersionBlock& vb = *g_effects[g_editEffect].versions;
    const int sel = VersionSelected(vb.head);
    if (!t || sel < 0 || index >= static_cast<uint32_t>(t->valueCount) || !vb.arrays[sel]) return TRUE;
    for (int v = 0; v < VersionCount(vb.head); v++)
        if (vb.arrays[v]) vb.arrays[v][index] = vb.arrays[sel][index];
    return TRUE;
}

BOOL ParamFileSlotLoad(FileSlotBlock* block, int k) {
    if (!block || k < 0 || k >= FILE_SLOT_COUNT) return FALSE;
    // Freed before anything else, so a failed load or an empty name leaves the slot empty instead
    // of holding the previous file.
    Obj3dFree(&block->files[k]);
    const char* name = block->fileNames[k];
    if (std::strstr(name, FILE_EMPTY_MARK)) return TRUE;  // an empty slot holds nothing
    const int32_t count = static_cast<int32_t>(std::min<uint32_t>(block->tagCount, kContainerTagRows));
    if (Obj3dLoad(name, block->tagRow, count, &block->files[k]) != TRUE) {
        Obj3dFree(&block->files[k]);
        return FALSE;
    }
    FileVersionBlock* head = block->versionHead;
    if (!head) return TRUE;
    head->count = static_cast<int32_t>(std::min<uint32_t>(block->files[k].keyCount, VERSION_MAX));
    // Fits the version selector to the new file: 5 keys give range 4, and a selection of 7 drops
    // to 4.
    if (head->count > 1 && head->selector.range > 0) {
        head->selector.range = head->count - 1;
        head->selector.base[0] = std::min(head->selector.base[0], static_cast<float>(head->count - 1));
        head->selector.base[3] = head->selector.base[4] = head->selector.base[5] = 0;
    }
    return TRUE;
}

namespace {

// The edited effect's file-list parameter of a callback's user data, and its slot.
ParamRecord* FileParam(uint32_t user, int* slot) {
    // Only the low byte is the parameter; the selector index in the next byte is masked off.
    const int i = static_cast<int>(user & 0xFF);
    const int effect = g_parmPanel.effect;
    if (effect < 0 || g_effects[effect].type < 0 || i >= EFFECT_PARAM_MAX) return nullptr;
    ParamRecord* p = g_effects[effect].params[i];
    if (!p || !p->fileSlots) return nullptr;
    // The fader's own float is preferred because with versions it lives in the version's array,
    // not in base[0].
    const float* value = s_fileUi[i].slotValue ? s_fileUi[i].slotValue : &p->base[0];
    *slot = std::clamp(SatTrunc(*value), 0, FILE_SLOT_COUNT - 1);
    return p;
}

}  // namespace

// Runs when a slot is picked: the selector's folder follows that slot's file, the version count
// follows its loaded data, and the rebuild displays both.
BOOL ParamFileSlotBrowse(uint32_t user) {
    int k;
    ParamRecord* p = FileParam(user, &k);
    if (!p) return TRUE;
    FileSlotBlock* block = p->fileSlots;
    const char* name = block->fileNames[k];
    if (const char* cut = std::strrchr(name, '\\')) {
        // The backslash is kept: a name "shows\\a" with a single separator gives n = 6. One more
        // byte is needed for the terminator, hence the strict comparison below.
        const size_t n = static_cast<size_t>(cut - name) + 1;
        if (n < sizeof block->folder) {
            std::memmove(block->folder, name, n);
            block->folder[n] = 0;
        }
    }
    if (FileVersionBlock* head = block->versionHead) {
        const Obj3dRecord& file = block->files[k];
        // A slot with no loaded file counts as one version, which keeps BuildFileParam from adding
        // a version panel.
        head->count = file.root ? static_cast<int32_t>(std::min<uint32_t>(file.keyCount, VERSION_MAX)) : 1;
        if (file.root && head->count > 1 && head->selector.range > 0) {
            head->selector.range = head->count - 1;
            head->selector.base[0] = std::min(head->selector.base[0], static_cast<float>(head->count - 1));
            head->selector.base[3] = head->selector.base[4] = head->selector.base[5] = 0;
        }
    }
    return EditorsRebuild();
}

BOOL ParamFileSlotAssign(uint32_t user) {
    int k;
    ParamRecord* p = FileParam(user, &k);
    if (!p) return TRUE;
    FileSlotBlock* block = p->fileSlots;
    // Equal length is refused too, as the terminator needs a byte; the slot then keeps its old
    // file.
    if (std::strlen(g_parmPanel.filePath) >= sizeof block->fileNames[k]) return TRUE;  // it would not fit
    std::memcpy(block->fileNames[k], g_parmPanel.filePath, std::strlen(g_parmPanel.filePath) + 1);
    // If loading fails, the new name stays in the slot with no file behind it, and the editor is
    // rebuilt either way.
    ParamFileSlotLoad(block, k);
    return EditorsRebuild();
}
