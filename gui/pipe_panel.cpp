// The pipe editor of the four pipe pages: the pipe-type and pipe-instance lists with the
// create, delete and copy buttons and the dimension and array-size choices around it, and
// either the editor of the current pipe (output bars, parameters, the "~ACTION" texts) or
// the chooser of the type to create. Everything sits above the panel base beside the
// effect editor and is built again on every change.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/effect_store.h"
#include "engine/lines.h"
#include "engine/param_ref.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "gui/array_panel.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "pipes/action.h"
#include "pipes/pipe_network.h"
#include "platform/diag/trace.h"
#include "runtime/saturate.h"

// Builds the controls of the pipe editor and keeps its lists in step with the pipe store.
// PipePanelReset maps the page code to a context, lets PipeInstListSelect find the first pipe of
// the scope and calls PipePanelShow. That rebuilds the panel, adds the lists and buttons through
// ArrayControls, then runs Edit for a valid current pipe or Chooser for a type to create. The
// current pipe is a position in g_pipeOrder, not a pipe index. Control indices are kept in
// g_pipePanel and belong to one build, with -1 for a list or edit that could not be added.
PipePanelState g_pipePanel = {0, -1, 0, -1, -1, -1, -1, -1, 0, 0, 0, -1, "", "", "", "", ""};

namespace {

constexpr float ORIGIN_X = 700, ORIGIN_Y = 150;
// ParamRows treats six-component parameters of these two types as rotating: their later faders are
// dragged relatively and they get a trackball button.
constexpr int PIPE_TYPE_MATRIXSUM = 11, PIPE_TYPE_OBJECTSPACE = 14;
// The position in this table is both the bit in a type's dimMask and the data stored in the
// dimension list. Adding one gives the panel layout, so 6 sits at bit 3 and uses layout 4.
const int kDims[4] = {1, 2, 3, 6};
const char* const kDimNames[4] = {"1D", "2D", "3D", "6D"};
// Row r stands for 1 << r elements, so row 3 is "8". ArrayControls stores that number as the
// entry's data.
const char* const kCountNames[PIPE_COUNT_ROWS] = {"1", "2", "4", "8", "16", "32", "64", "128", "256"};
// Text of the name edit while no pipe is being edited. It has static storage because the edit and
// the label are handed its address.
char s_nameBuffer[PIPE_NAME_SIZE] = "";

// Gives the index into PipeType::panels. Zero means there is no single-pipe layout, and Edit then
// stops after the heading labels.
int LayoutOfDims(int dims) {
    switch (dims) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 3;
        case 6: return 4;
        default: return 0;
    }
}

// Takes a position in g_pipeOrder. The range test comes first because it guards the table lookups
// after it.
bool InScope(int pos) {
    return pos >= 0 && pos < g_pipeCount && PipeIsLive(g_pipeOrder[pos]) &&
           g_pipes[g_pipeOrder[pos]].scope == g_newPipeScope;
}

// Turns the order position into a pipe index, or -1 if the position is stale or the pipe is no
// longer live. It does not test the scope; PipePanelShow adds InScope for that.
int CurrentPipe() {
    if (g_pipeOrderPos < 0 || g_pipeOrderPos >= g_pipeCount) return -1;
    const int index = g_pipeOrder[g_pipeOrderPos];
    return PipeIsLive(index) ? index : -1;
}

BOOL AddCb(uint32_t) { return PipeCreateOrPaste() ? TRUE : FALSE; }
// The panel is rebuilt whether or not the delete succeeded, while the result reports the delete
// alone.
BOOL RemoveCb(uint32_t) {
    const int r = PipeDelete();
    PipePanelShow();
    return r ? TRUE : FALSE;
}
// "COPYTO>>": the current pipe into the clipboard pipe, which the type list's "CLIPBOARD" pastes.
BOOL CopyToCb(uint32_t) {
    const int src = CurrentPipe();
    // Having nothing to copy counts as success; only a failed init or copy returns FALSE.
    if (src < 0 || !g_pipeEditor.hasPipes) return TRUE;
    // The clipboard slot is released before it is set up with the source's type, count and
    // dimensions, so if PipeInit fails the former clipboard pipe is already gone.
    PipeFree(PIPE_CLIPBOARD);
    const PipeInstance& p = g_pipes[src];
    if (PipeInit(p.type, PIPE_CLIPBOARD, p.count, p.dims) != TRUE) return FALSE;
    return PipeCopy(src, PIPE_CLIPBOARD, true) ? TRUE : FALSE;
}
// "F": the frozen parameter's list shows "Manual" once the panel is built again.
BOOL PipeFreezeCb(uint32_t param) {
    GuiPipeParamFreezeCb(param);
    return PipePanelShow();
}
BOOL PipeTypeFreezeCb(uint32_t param) {
    GuiPipeTypeParamFreezeCb(param);
    return PipePanelShow();
}

BOOL ActionNewCb(uint32_t mode) {
    ActionSlotClear(static_cast<int>(mode));
    return TRUE;
}

void PipeSelectList(float x, float y, int rows, ParamRecord* p) {
    // The count before the add is the index the new list will get. It has to be read first, and
    // the same pattern is used for the other lists, edits and faders here.
    const int list = g_guiCount.lists;
    if (!GuiAddList(x, y, 95, rows, LIST_PIPE_SELECT, &p->sourcePipe, nullptr, 0)) return;
    PipeListFillForPanel(&p->sourcePipe);
    GuiListFillPipes(list, g_pipeEditorList);
}

// The array panel's lists and buttons.
void ArrayControls() {
    PipePanelState& s = g_pipePanel;
    // The index is taken before the add and replaced by -1 on failure, so later code can look the
    // list up through GuiListAt and skip it.
    s.typeList = g_guiCount.lists;
    if (GuiAddList(600, 150, 12 * g_charW, std::max(g_pipeTypeCount, 1), LIST_PIPE_TYPES, &s.typeChoice, nullptr, 0)) {
        s.typeChoice = 0;
        for (int m = 0; m < PIPE_MENU_SIZE && m < g_pipeTypeCount; m++) {
            const PipeType* t = PipeTypeGet(g_pipeMenuOrder[m]);
            // Types without a name are skipped, so list rows and menu positions can differ. The
            // choice is therefore taken from the row count just before the add: with position 1
            // skipped, the type at position 2 becomes row 1.
            if (!t || !t->name) continue;
            if (t->index == g_pipeEditor.type) s.typeChoice = g_guiLists[s.typeList].count;
            GuiListAdd(s.typeList, t->name, static_cast<uint32_t>(t->index));
        }
        g_guiLists[s.typeList].selection = static_cast<float>(s.typeChoice);
        GuiListExpand(s.typeList);
    } else {
        s.typeList = -1;
    }
    s.instList = g_guiCount.lists;
    if (GuiAddList(430, 150, 12 * g_charW, 24, LIST_PIPE_INSTANCES, &s.instChoice, nullptr, 0)) {
        // The value -1 asks for the selection to follow g_pipeOrderPos instead of the row selected
        // before, which a freshly added list does not have.
        PipeInstListFill(-1);
    } else {
        s.instList = -1;
    }
    GuiAddButton(529, 150, 596, 170, "<< ADD", AddCb, 0, GUI_NO_REF);
    GuiAddButton(529, 180, 596, 200, "REMOVE>>", RemoveCb, 0, GUI_NO_REF);
    GuiAddButton(529, 240, 596, 260, "COPYTO>>", CopyToCb, 0, GUI_NO_REF);
    GuiAddLabel(510, 25, -1, -1, "Dim.Select", 1, 1);
    s.dimList = g_guiCount.lists;
    if (!GuiAddList(510, 25 + g_charH, 4 * g_charW, 4, LIST_INDEX_SELECT, &s.dimChoice, PipeDimSelectNotify, 0))
        s.dimList = -1;
    GuiAddLabel(630, 25, -1, -1, "ArraySelect", 1, 1);
    s.countList = g_guiCount.lists;
    if (GuiAddList(630, 25 + g_charH, 4 * g_charW, 5, LIST_INDEX_SELECT, &g_pipeEditor.countRow, PipeDimSelectNotify,
                   0)) {
        for (int r = 0; r < PIPE_COUNT_ROWS; r++) GuiListAdd(s.countList, kCountNames[r], 1u << r);
        // The clamp affects only the highlighted row; countRow itself stays as it was.
        g_guiLists[s.countList].selection = static_cast<float>(std::clamp(g_pipeEditor.countRow, 0, PIPE_COUNT_ROWS - 1));
    } else {
        s.countList = -1;
    }
    const int pipe = CurrentPipe();
    // With a pipe being edited, the edit works directly on the name stored in the pipe, so no
    // separate commit step copies it back.
    char* name = pipe >= 0 && g_pipeEditor.hasPipes ? g_pipes[pipe].name : s_nameBuffer;
    s.nameEdit = g_guiCount.edits;
    if (!GuiAddEdit(430, 130, name, 11, 12, 1, nullptr, 0, 0)) s.nameEdit = -1;
    GuiAddLabel(800, 130, -1, -1, name, 1, 1);
    ArrayPanelButtons();
    // Must run before Chooser, because it sets panelIndex and may change g_pipeEditor.dims to a
    // size the type offers.
    PipeDimListFill();
}

// The reference base of the current pipe, GUI_NO_REF in the single-effect editor.
uint32_t PipeRefBase(int pipe) {
    if (g_pipeEditorContext == PIPE_KIND_EFFECT) return GUI_NO_REF;
    const int row = PipeScopeListOfKind(g_pipeEditor.scopeKind);
    if (row < 0) return GUI_NO_REF;
    for (int k = 0; k < PIPE_TABLE_SIZE; k++)
        if (g_pipeScopeLists[row][k] == pipe) return ParamRefPipe(row, k, 0, 0);
    return GUI_NO_REF;
}

// The parameter rows of a pipe (pipe >= 0) or of the chosen type's defaults (pipe -1).
void ParamRows(const PipeType& t, int layout, int pipe, uint32_t refBase) {
    const Panel& panel = t.panels[layout];
    const bool rotating = pipe >= 0 && (t.index == PIPE_TYPE_MATRIXSUM || t.index == PIPE_TYPE_OBJECTSPACE);
    int six = 0;
    for (int i = 0; i < t.paramCount && i < PIPE_PARAM_MAX; i++) {
        const ParamRecord* tp = t.params[i];
        ParamRecord* p = pipe >= 0 ? g_pipes[pipe].params[i] : t.params[i];
        if (!tp || !p) continue;
        // Bits 4 to 8 of a reference hold the parameter slot and bits 0 to 3 the field. The slot
        // comes from g_pipeSlotMap, not from i: slot 5 adds 0x50, and field 3 then makes the low
        // part 0x53.
        const uint32_t pref = refBase == GUI_NO_REF ? GUI_NO_REF
                                                    : (refBase & ~(31u << 4)) |
                                                          (static_cast<uint32_t>(g_pipeSlotMap[t.index][i]) & 31u) << 4;
        auto ref = [&](uint32_t field) { return pref == GUI_NO_REF ? GUI_NO_REF : (pref & ~15u) | field; };
        const bool sixParam = p->dims == 6;
        // Counts the "M" faders of this parameter in panel order and gives their field numbers. It
        // is separate from c, the component taken from the one-based row index.
        int k = 0;
        int slotList = -1;
        for (int r = 0; r < panel.rowCount && r < PANEL_ROW_MAX; r++) {
            const PanelRow& row = panel.rows[r];
            if (row.param != tp) continue;
            const float x = static_cast<float>(row.x) + ORIGIN_X, y = static_cast<float>(row.y) + ORIGIN_Y;
            const float x2 = x + static_cast<float>(row.width), y2 = y + static_cast<float>(row.height);
            const char* label = row.label ? row.label : "";
            const int c = std::clamp(row.index, 1, PARAM_DIMS_MAX) - 1;
            const bool fileParam = p->fileSlots != nullptr;
            // A file parameter turns the usual roles round: its bar row becomes the fader that
            // picks a slot, and a fader row not labelled "V" becomes a bar of the current value.
            if (fileParam && (row.kind == ROW_FADER || row.kind == ROW_BAR)) {
                if (std::strcmp(label, "V") == 0 && row.kind == ROW_FADER) {
                    GuiAddFader(x, y, x2, y2, &p->scale, tp->scale, 0, nullptr, nullptr, 0, ref(REF_FIELD_SCALE));
                } else if (row.kind == ROW_BAR) {
                    // The slot list is found only if its row came earlier in the panel. Without it
                    // the fader is still added, just with no list selection to move along.
                    GuiList* l = GuiListAt(slotList);
                    GuiAddFader(x, y, x2, y2, &p->base[0], tp->base[0], 7, l ? &l->selection : nullptr, nullptr, 0,
                                ref(0));
                    // Ties the list to the same float as the fader, the counterpart of the mirror
                    // passed above.
                    if (l) l->bound = &p->base[0];
                } else {
                    GuiAddBar(x, y, x2, y2, &p->current[0], 7);
                }
            } else if ((row.kind == ROW_FADER || row.kind == ROW_BAR) && std::strcmp(label, "M") == 0) {
                // In the chooser the first three components edit the default's current values and
                // later ones its base; an existing pipe is edited through base throughout.
                float* value = pipe < 0 && c < 3 ? &p->current[c] : &p->base[c];
                const bool wrap = rotating && k >= 3;
                uint32_t field = static_cast<uint32_t>(k);
                float* mirror = nullptr;
                GuiCallback cb = nullptr;
                uint32_t user = 0;
                // Fields 13 to 15 mark the rotation faders k = 3, 4 and 5, which GuiFaderDrag
                // turns into axes 0, 1 and 2. The mirror starts at output component 0 for the
                // first six-component parameter and 3 for the second; the limit on six stops
                // further ones from reaching beyond that. Without an output the fader keeps its
                // plain field k and has no callback.
                if (wrap && g_pipes[pipe].outputs[0] && six < 2) {
                    field = static_cast<uint32_t>(k) + 10;
                    mirror = &g_pipes[pipe].outputs[0]->current[3 * six];
                    cb = ParmPanelRotateCb3;
                    user = static_cast<uint32_t>(six);
                }
                const uint32_t fref = pref == GUI_NO_REF ? GUI_NO_REF : ref(field);
                const int fader = g_guiCount.faders;
                if (GuiAddFader(x, y, x2, y2, value, tp->base[c], p->range, mirror, cb, user, fref)) {
                    // Ordinary faders each get their own reset button. Of the rotating ones only
                    // the first, k == 3, gets a button, and only when there is a reference.
                    if (!wrap)
                        GuiAddButton(x2 + 2, y, x2 + 14, y2, "X", GuiFaderResetCb, static_cast<uint32_t>(fader), fref);
                    else if (k == 3 && pref != GUI_NO_REF)
                        GuiAddButton(x2 + 2, y, x2 + 14, y2, "X", GuiFaderZero3Cb, static_cast<uint32_t>(fader), fref);
                }
                // Counted even when the fader could not be added, so the field numbers of the
                // following rows do not shift.
                k++;
            } else if ((row.kind == ROW_FADER || row.kind == ROW_BAR) && std::strcmp(label, "S") == 0) {
                GuiAddBar(x, y, x2, y2, &p->current[c], p->range);
            } else if ((row.kind == ROW_FADER || row.kind == ROW_BAR) && std::strcmp(label, "V") == 0) {
                GuiAddFader(x, y, x2, y2, &p->scale, tp->scale, 0, nullptr, nullptr, 0, ref(REF_FIELD_SCALE));
            } else if (row.kind == ROW_NAME) {
                GuiAddLabel(x, y, -1, -1, t.paramNames[i], 1, 1);
            } else if (row.kind == ROW_SLOT_LIST && fileParam) {
                slotList = g_guiCount.lists;
                if (GuiAddList(x, y, 95, 8, LIST_FILE_SLOTS, nullptr, nullptr, 0)) {
                    for (int f = 0; f < FILE_SLOT_COUNT; f++) {
                        const char* n = p->fileSlots->fileNames[f];
                        // Shows the name without its folders: "a\b\c.bmp" is listed as "c.bmp",
                        // and a name with no backslash is shown whole.
                        const char* cut = std::strrchr(n, '\\');
                        GuiListAdd(slotList, cut ? cut + 1 : n, static_cast<uint32_t>(f));
                    }
                    // The base value is a float that need not match a slot, so it is truncated and
                    // clamped to a valid row.
                    g_guiLists[slotList].selection =
                        static_cast<float>(std::clamp(SatTrunc(p->base[0]), 0, FILE_SLOT_COUNT - 1));
                } else {
                    slotList = -1;
                }
            } else if (row.kind == ROW_FILE_SELECTOR) {
                GuiAddLabel(x, y, -1, -1, "Loadable", 1, 1);
            } else if (row.kind == ROW_PIPE_LIST) {
                PipeSelectList(x, y, pipe >= 0 ? 10 : 8, p);
                // Index of the "F" button about to be added; the button after it therefore has
                // index bi + 1. The user value packs that with the parameter number: i = 3 and bi
                // = 20 give 2103, which is button 21, parameter 3. The trackball button packs the
                // ordinal six instead of i.
                const uint32_t bi = static_cast<uint32_t>(g_guiCount.buttons);
                GuiAddButton(x + 97, y, x + 107, y + 15, "F",
                             pipe >= 0 ? PipeFreezeCb : PipeTypeFreezeCb, static_cast<uint32_t>(i),
                             GUI_NO_REF);
                if (p->dims == 2)
                    GuiAddButton(x + 97, y + 16, x + 107, y + 31, "2",
                                 pipe >= 0 ? GuiPadOpenPipeParam : GuiPadOpenPipeTypeParam,
                                 static_cast<uint32_t>(i) + 100 * (bi + 1), ref(0));
                else if (sixParam && rotating)
                    GuiAddButton(x + 97, y + 32, x + 107, y + 47, "6", GuiTrackballOpenPipeParam,
                                 static_cast<uint32_t>(six) + 100 * (bi + 1), ref(REF_FIELD_EXTRA));
            }
        }
        // Raised after all rows of the parameter, so its faders and its trackball button see the
        // same ordinal.
        if (sixParam) six++;
    }
}

// Draws the header rows at the top of the layout as bars over a float vector. Row indices are
// one-based; a row outside the given component count is skipped, which keeps reads within the
// vector.
void OutputBars(const PipeType& t, int layout, float* vector, int components) {
    const Panel& panel = t.panels[layout];
    for (int r = 0; r < t.headerRows[layout] && r < panel.rowCount; r++) {
        const PanelRow& row = panel.rows[r];
        const int c = row.index - 1;
        if (!vector || c < 0 || c >= components) continue;
        const float x = static_cast<float>(row.x) + ORIGIN_X, y = static_cast<float>(row.y) + ORIGIN_Y;
        GuiAddBar(x, y, x + static_cast<float>(row.width), y + static_cast<float>(row.height), &vector[c], -1);
    }
}

void Edit(int pipe) {
    PipeInstance& p = g_pipes[pipe];
    const PipeType* t = PipeTypeGet(p.type);
    if (!t) return;
    const int layout = LayoutOfDims(p.dims);
    g_pipePanel.panelIndex = layout;
    g_pipePanel.current = pipe;
    // The text is written into g_pipePanel, not a local buffer, so the pointer given to the label
    // stays valid after Edit returns.
    std::snprintf(g_pipePanel.dimText, sizeof g_pipePanel.dimText, "%dD", p.dims);
    GuiAddLabel(ORIGIN_X, ORIGIN_Y - 20, -1, -1, g_pipePanel.dimText, 1, 1);
    if (p.count > 1) {
        std::snprintf(g_pipePanel.arrayText, sizeof g_pipePanel.arrayText, " %d Array", p.count);
        GuiAddLabel(ORIGIN_X + 50, ORIGIN_Y - 20, -1, -1, g_pipePanel.arrayText, 1, 1);
    }
    if (layout == 0) return;
    // An array pipe shows the first p.dims floats of its values, a single pipe its output vector
    // with up to six components. If an array has no values yet, the output vector stands in, still
    // limited to p.dims.
    OutputBars(*t, layout, p.count >= 2 && p.values ? p.values : p.out, p.count >= 2 ? p.dims : 6);
    // The action texts are handed over as pointers into g_pipePanel, which outlive the local table
    // of rows.
    if (p.type == PIPE_TYPE_ACTION) {
        const struct {
            const char* label;
            const char* text;
            float dy;
        } rows[] = {{"LENGTH:", g_pipePanel.lengthText, 150}, {"TIME:", g_pipePanel.timeText, 170},
                    {"MAXTIME:", g_pipePanel.maxTimeText, 190}};
        for (const auto& r : rows) {
            GuiAddLabel(ORIGIN_X, ORIGIN_Y + r.dy, -1, -1, r.label, 1, 1);
            GuiAddLabel(ORIGIN_X + 100, ORIGIN_Y + r.dy, ORIGIN_X + 200, -1, r.text, 1, 1);
        }
        GuiAddLabel(ORIGIN_X, ORIGIN_Y + 220, -1, -1, "HKEY:", 1, 1);
        // The edit works on the raw bytes of the third output component as characters, so that
        // float holds text and not a number.
        if (p.outputs[0])
            GuiAddEdit(ORIGIN_X + 60, ORIGIN_Y + 220, reinterpret_cast<char*>(&p.outputs[0]->current[2]), 4, 4, 1,
                       nullptr, 0, 0);
        GuiAddButton(ORIGIN_X, ORIGIN_Y + 270, ORIGIN_X + 100, ORIGIN_Y + 290, "new", ActionNewCb, 1, GUI_NO_REF);
    }
    if (t->paramCount == 0) {
        g_pipeEditor.hasPipes = 1;
        return;
    }
    ParamRows(*t, layout, pipe, PipeRefBase(pipe));
}

void Chooser() {
    g_pipePanel.current = -1;
    const PipeType* t = PipeTypeGet(g_pipeEditor.type);
    if (!t) return;
    g_curPipeType = &g_pipeTypes[t->index];
    // PipeDimListFill has set this just before. It is 0 when an array size is chosen or the type
    // offers no dimension, and then no defaults are drawn.
    const int layout = g_pipePanel.panelIndex;
    if (layout <= 0 || layout >= PIPE_PANELS) return;
    OutputBars(*t, layout, t->outputCount > 0 && t->outputs[0] ? t->outputs[0]->current : nullptr, 6);
    if (t->paramCount == 0) {
        g_pipeEditor.hasPipes = 0;
        // Hides only the row of the name edit; the lists and buttons stay, so another type can
        // still be picked.
        if (GuiControl* r = GuiRowAt(g_pipePanel.nameEdit >= 0 ? g_guiEdits[g_pipePanel.nameEdit].control : -1))
            r->visible = 0;
        return;
    }
    ParamRows(*t, layout, -1, GUI_NO_REF);
}

// Set while PipePanelShow builds. PipeDimSelectNotify can call PipePanelShow, and without this
// flag such a call would add a second set of controls halfway through the first.
bool s_showing = false;

}  // namespace

// An index not found in the order leaves the position unchanged.
void PipePanelSelectPipe(int pipe) {
    for (int k = 0; k < g_pipeCount; k++)
        if (g_pipeOrder[k] == pipe) g_pipeOrderPos = k;
}

// Maps activity to a grey by a * 127 + 128, with NaN taken as 0. So 0 gives 0x808080, 1 gives
// 0xFFFFFF and -1 gives 0x010101. Only the low byte is kept, so beyond that range the grey wraps:
// 1.5 gives 318, which becomes 62.
uint32_t PipeActivityColour(float activity) {
    const float a = activity != activity ? 0.0f : std::clamp(activity, -2.0f, 2.0f);
    const uint32_t c = static_cast<uint32_t>(SatTrunc(a * 127 + 128)) & 255u;
    return c * 0x010101u;
}

BOOL PipePanelReset() {
    GuiLoaderSlotsHide(-1);
    g_panelMode = 6;
    g_guiPage = 6;
    switch (g_pipePageCode) {
        case 7: g_pipeEditorContext = PIPE_KIND_EFFECT; break;
        case 8: g_pipeEditorContext = PIPE_KIND_GROUP; break;
        case 9: g_pipeEditorContext = PIPE_KIND_LINE; break;
        default: g_pipeEditorContext = PIPE_KIND_GLOBAL; break;
    }
    g_pipeEditor.scopeKind = g_pipeEditorContext;
    // Must come before PipePanelShow, which reads hasPipes and g_pipeOrderPos to decide between
    // editor and chooser.
    PipeInstListSelect();
    return PipePanelShow();
}

BOOL PipePanelShow() {
    if (s_showing) return TRUE;  // a notification inside a build changes nothing more
    s_showing = true;
    g_redrawAll = 1;
    ParmPanelRebuild();
    // Comes before Edit and Chooser because Chooser needs the panelIndex and nameEdit it sets.
    ArrayControls();
    const int pipe = CurrentPipe();
    if (g_pipeEditor.hasPipes && g_pipeCount > 0 && pipe >= 0 && InScope(g_pipeOrderPos)) Edit(pipe);
    else Chooser();
    s_showing = false;
    return TRUE;
}

BOOL PipePanelRefreshCb(uint32_t) {
    PipePanelReset();
    // Replaces the scope's entries that the reset has just listed with all live pipes.
    PipeInstListRefill();
    return TRUE;
}

// Makes the first live pipe of the scope current. With none, hasPipes becomes 0, which sends
// PipePanelShow to the chooser.
BOOL PipeInstListSelect() {
    int found = -1;
    for (int i = 0; i < g_pipeCount && found < 0; i++)
        if (InScope(i)) found = i;
    if (found < 0) {
        g_pipeEditor.hasPipes = 0;
        g_pipeOrderPos = 0;
    } else {
        g_pipeEditor.hasPipes = 1;
        g_pipeOrderPos = found;
    }
    return TRUE;
}

// Refills the list with the pipes in scope. With keep -1 the selected row follows the current
// pipe; otherwise row and scroll stay put and the current pipe follows the row.
BOOL PipeInstListFill(int keep) {
    PipePanelState& s = g_pipePanel;
    GuiList* l = GuiListAt(s.instList);
    if (!l) return TRUE;
    // Saved before the list is cleared, since both are put back at the end.
    const float oldSel = l->selection;
    const int oldScroll = l->scroll;
    GuiListClear(s.instList);
    s.recordRow = -1;
    for (int i = 0; i < g_pipeCount; i++) {
        if (!InScope(i)) continue;
        const PipeInstance& p = g_pipes[g_pipeOrder[i]];
        // The count before the add is the row this pipe will take; after the add, below, the same
        // row is count - 1.
        if (&p == g_actionRecordPipe) s.recordRow = l->count;
        g_listNextColour = PipeActivityColour(p.activity);
        GuiListAdd(s.instList, p.name, static_cast<uint32_t>(g_pipeOrder[i]));
        if (keep == -1 && i == g_pipeOrderPos) s.instChoice = l->count - 1;
    }
    // The colour is a global used for list entries, so it is put back to white or later lists
    // would take the last pipe's grey.
    g_listNextColour = GUI_WHITE;
    if (keep == -1) {
        l->selection = g_pipeEditor.hasPipes && l->count > 0 ? static_cast<float>(s.instChoice) : -1.0f;
    } else {
        const int row = SatTrunc(oldSel);
        // The same row may now hold another pipe: if the pipe at row 1 is gone, row 2 shows the
        // one that was at row 3, and that becomes current. A row past the end leaves the current
        // pipe alone.
        if (row >= 0 && row < l->count) PipePanelSelectPipe(static_cast<int>(l->data[row]));
        l->selection = oldSel;
        l->scroll = oldScroll;
    }
    GuiListExpand(s.instList);
    return TRUE;
}

// Lists live pipes of every scope and leaves selection, scroll and colours alone, unlike
// PipeInstListFill.
BOOL PipeInstListRefill() {
    PipePanelState& s = g_pipePanel;
    GuiList* l = GuiListAt(s.instList);
    if (!l) return TRUE;
    GuiListClear(s.instList);
    for (int i = 0; i < g_pipeCount; i++)
        if (PipeIsLive(g_pipeOrder[i]))
            GuiListAdd(s.instList, g_pipes[g_pipeOrder[i]].name, static_cast<uint32_t>(g_pipeOrder[i]));
    GuiListExpand(s.instList);
    return TRUE;
}

// Offers the sizes in the type's dimMask. With bits 1 and 3 set the rows are "2D" and "6D"; dims 6
// selects row 1 and layout 4, while dims 3 is not offered, so the first row is taken and dims
// becomes 2.
BOOL PipeDimListFill() {
    PipePanelState& s = g_pipePanel;
    const PipeType* t = PipeTypeGet(g_pipeEditor.type);
    GuiList* l = GuiListAt(s.dimList);
    if (!l) return TRUE;
    GuiListClear(s.dimList);
    int chosen = -1, first = -1;
    for (int b = 0; b < 4; b++) {
        if (!t || !(t->dimMask & (1u << b))) continue;
        if (first < 0) first = l->count;
        if (kDims[b] == g_pipeEditor.dims) chosen = l->count;
        GuiListAdd(s.dimList, kDimNames[b], static_cast<uint32_t>(b));
    }
    if (chosen < 0) chosen = first;
    s.dimChoice = chosen < 0 ? 0 : chosen;
    // A type with no size, or no type at all, leaves the list empty with nothing selected.
    l->selection = chosen < 0 ? -1.0f : static_cast<float>(chosen);
    if (chosen >= 0) g_pipeEditor.dims = kDims[l->data[chosen] & 3];
    // The layout the chooser shows.
    s.panelIndex = g_pipeEditor.countRow > 0 || chosen < 0 ? 0 : static_cast<int>(l->data[chosen] & 3) + 1;
    return TRUE;
}

// Serves both the dimension and the array-size list. It rebuilds only when the layout changes and
// the chooser is showing: going from 2 to 4 elements keeps layout 0, so nothing is rebuilt.
BOOL PipeDimSelectNotify(uint32_t) {
    PipePanelState& s = g_pipePanel;
    const int old = s.panelIndex;
    GuiList* l = GuiListAt(s.dimList);
    if (l && s.dimChoice >= 0 && s.dimChoice < l->count) g_pipeEditor.dims = kDims[l->data[s.dimChoice] & 3];
    const int bit = l && s.dimChoice >= 0 && s.dimChoice < l->count ? static_cast<int>(l->data[s.dimChoice] & 3) : 0;
    s.panelIndex = g_pipeEditor.countRow > 0 ? 0 : bit + 1;
    if (s.panelIndex != old && !g_pipeEditor.hasPipes) PipePanelShow();
    return TRUE;
}

BOOL PanelPipesArrays(int mode) {
    if (mode == 7) return GuiMarkCurrentLine(6);
    return TRUE;
}
