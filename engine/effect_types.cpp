// The effect-type registry: registration calls, the automatic panel layout, the menu order.
#include "engine/effect_types.h"

#include <cstring>

#include "engine/engine_alloc.h"
#include "runtime/files.h"

// The registry itself, indexed by type number. An entry stays zeroed until EffectTypeRegister
// fills it, and a null name marks it as unfilled.
EffectType g_effectTypes[EFFECT_TYPE_MAX];
int32_t g_effectTypeCount = 0;
int32_t g_effectSlotMap[EFFECT_TYPE_MAX][SLOT_MAP_SIZE];
int32_t g_effectSlotPos[EFFECT_TYPE_MAX][SLOT_MAP_SIZE];
int32_t g_effectMenuOrder[EFFECT_MENU_SIZE];
int32_t g_effectMenuPos[EFFECT_MENU_POS_SIZE];

// The registration cursor: EffectTypeRegister sets the type and panel, TemplateAppend sets the
// parameter, and the later calls act on whatever these point at.
EffectType* g_curEffectType = nullptr;
ParamRecord* g_curParam = nullptr;
Panel* g_curPanel = nullptr;
float g_stageBase[3] = {};
float g_stageSecond[3] = {};
// Option list for the next parameter only: TemplateAppend stores it with that parameter and sets
// it back to -1.
int32_t g_pendingOptionList = -1;

BOOL PanelCbName() { return TRUE; }
BOOL PanelCbMain() { return TRUE; }
BOOL PanelCbShow() { return TRUE; }
BOOL PanelCbScale() { return TRUE; }
BOOL PanelCbPipe() { return TRUE; }

namespace {

// Menu position -> type: 0..35 types 0..35, 36 empty, 37..43 types 37..43, 44 type 36,
// 45 type 44 ("Group"), the rest empty.
void MenuOrderBuild() {
    for (int p = 0; p < EFFECT_MENU_SIZE; p++) g_effectMenuOrder[p] = -1;
    // Type 36 is left to position 36 here and cleared of it by nothing else, so the loop ends at
    // 35; position 36 keeps the -1 from the fill above.
    for (int p = 0; p <= 35; p++) g_effectMenuOrder[p] = p;
    for (int p = 37; p <= 43; p++) g_effectMenuOrder[p] = p;
    g_effectMenuOrder[44] = 36;
    g_effectMenuOrder[45] = EFFECT_TYPE_GROUP;
    for (int& t : g_effectMenuPos) t = -1;
    for (int p = 0; p < EFFECT_MENU_SIZE; p++) {
        int t = g_effectMenuOrder[p];
        // Builds the inverse map. A type that appears at no menu position, such as 45, keeps -1.
        if (t >= 0 && t < EFFECT_MENU_POS_SIZE) g_effectMenuPos[t] = p;
    }
}

void Row(PanelRowHandler h, const char* label, int kind, int x, int y, int w, int hgt, int index, int flag1 = 0) {
    // The flag goes to the last row, so it is set only when the add succeeded; on a full panel it
    // would land on another parameter's row.
    if (EffectTypeAddWidget(h, label, kind, x, y, w, hgt, index) && flag1) g_curPanel->rows[g_curPanel->rowCount - 1].flag1 = 1;
}

void PanelHeaderReset(Panel* panel) {
    panel->rowCount = 0;
    memset(panel->header, 0, sizeof panel->header);
    panel->header[2] = panel->header[3] = panel->header[4] = 2;
}

}  // namespace

// Opens a type. The parameter calls follow, then EffectTypeClose, all working on the type made
// current here. Indexes must arrive in order without gaps, starting at 0.
BOOL EffectTypeRegister(int index, const char* name, EffectRenderFn renderFn, int reserved, uint32_t inputs,
                        uint32_t outputs, uint32_t aux, uint32_t inMask, uint32_t outMask, uint32_t auxMask,
                        int inDefault, int outDefault, int auxDefault, int stateWords) {
    if (inputs > 4 || outputs > 1 || aux > 6) return FALSE;
    // The count moves before the index is checked, so a call refused from here on still uses up
    // its number: after a refusal at 5 the next call must pass 6.
    int expected = g_effectTypeCount++;
    if (index != expected || index < 0 || index >= EFFECT_TYPE_MAX) return FALSE;
    if (stateWords < 0 || stateWords > 16) return FALSE;
    EffectType* t = &g_effectTypes[index];
    memset(t, 0, sizeof *t);
    g_curEffectType = t;
    g_curPanel = &t->panel;
    t->index = index;
    t->name = name;
    t->renderFn = renderFn;
    // Registration is also the render function's one-time set-up, with no instance; any answer but
    // TRUE refuses the type.
    if (renderFn && renderFn(MODE_INIT, nullptr) != TRUE) return FALSE;
    t->reserved = reserved;
    t->inputCount = inputs;
    t->outputCount = outputs;
    t->auxCount = aux;
    for (auto& m : t->inputMask) m = inMask;
    t->outputMask = outMask;
    for (auto& m : t->auxMask) m = auxMask;
    for (auto& d : t->inputDefault) d = inDefault;
    t->outputDefault = outDefault;
    for (auto& d : t->auxDefault) d = auxDefault;
    t->instanceCounter = 0;
    t->paramCount = 0;
    t->stateWords = stateWords;
    t->valueCount = stateWords;
    // Zero is a valid slot and a valid position, so the memset above is not enough and unused
    // entries need -1.
    for (int i = 0; i < SLOT_MAP_SIZE; i++) g_effectSlotMap[index][i] = g_effectSlotPos[index][i] = -1;
    for (auto& o : t->optionList) o = -1;
    for (auto& s : t->sixIndex) s = -1;
    g_pendingOptionList = -1;
    return TRUE;
}

namespace {

// The common head of both parameter adders: the limit, the slot map and the record.
ParamRecord* NewTemplate(const char* name, int slot) {
    EffectType* t = g_curEffectType;
    if (!t || t->paramCount >= EFFECT_TYPE_PARAM_MAX) return nullptr;
    auto* p = static_cast<ParamRecord*>(EngineAlloc(sizeof(ParamRecord)));
    if (!p) return nullptr;
    memset(p, 0, sizeof *p);
    // Zero would name a pipe, so "no source" has to be written after the memset.
    p->sourcePipe = -1;
    g_effectSlotMap[t->index][t->paramCount] = slot;
    t->paramNames[t->paramCount] = name;
    return p;
}

void TemplateAppend(ParamRecord* p) {
    EffectType* t = g_curEffectType;
    int i = t->paramCount++;
    t->params[i] = p;
    t->optionList[i] = g_pendingOptionList;
    g_pendingOptionList = -1;
    // Numbers the six-component parameters among themselves: dims 1, 6, 3, 6 give sixIndex -1, 0,
    // -1, 1.
    if (p->dims == 6) {
        int six = 0;
        for (int j = 0; j < i; j++)
            if (t->params[j]->dims == 6) six++;
        t->sixIndex[i] = six;
    }
    g_curParam = p;
}

}  // namespace

BOOL EffectTypeAddParam(const char* name, int slot, int range, int dims, int count, uint32_t flags) {
    if (dims < 1 || dims > PARAM_DIMS_MAX) return FALSE;
    ParamRecord* p = NewTemplate(name, slot);
    if (!p) return FALSE;
    p->range = range;
    // These assignments replace each other instead of combining, so the order sets the priority:
    // fixed beats relative, which beats clamp. Flags 12 with dims 6 end as PARAM_FIXED alone.
    p->flags = (flags & 8) ? static_cast<uint32_t>(PARAM_CLAMP) : 0u;
    if (dims == 6) p->flags = PARAM_RELATIVE;
    if (flags & 4) p->flags = PARAM_FIXED;
    p->dims = dims;
    p->count = count;
    p->scale = dims == 6 ? 1.0f : 0.0f;
    // Bit 1 takes the staged start values, three from each array, as the six base components. The
    // stage must be filled before this call and lasts until EffectTypeClose.
    if (count <= 1 && (flags & 1)) {
        for (int i = 0; i < 3; i++) {
            p->base[i] = g_stageBase[i];
            p->base[i + 3] = g_stageSecond[i];
        }
        memcpy(p->current, p->base, sizeof p->current);
    }
    TemplateAppend(p);
    return TRUE;
}

BOOL EffectTypeAddFileParam(const char* name, int slot, uint32_t selectorRows, const char* folder,
                            uint32_t selectorFlag, uint32_t extensionSet, int /*reserved2*/, int tagRow,
                            uint32_t tagCount) {
    ParamRecord* p = NewTemplate(name, slot);
    if (!p) return FALSE;
    p->fileSlots = FileSlotBlockAlloc();
    if (!p->fileSlots) {
        // The record is not yet in the type, so it is released here and the parameter count stays
        // as it was.
        MemFree(&p);
        return FALSE;
    }
    p->range = 7;
    p->dims = 1;
    p->count = 1;
    p->scale = 1.0f;
    FileSlotBlockInit(p->fileSlots, folder, selectorFlag, extensionSet, selectorRows, tagRow, tagCount);
    TemplateAppend(p);
    return TRUE;
}

BOOL EffectTypeAddWidget(PanelRowHandler handler, const char* label, int kind, int x, int y, int width, int height,
                         int index) {
    Panel* panel = g_curPanel;
    if (!panel || panel->rowCount >= PANEL_ROW_MAX) return FALSE;
    PanelRow& r = panel->rows[panel->rowCount++];
    // The row is tied to g_curParam, which is why the layout sets that before it adds a
    // parameter's rows.
    r = PanelRow{x, y, width, height, label, handler, kind, 0, 0, g_curParam, index};
    return TRUE;
}

// Finishes the current type once its parameters are added: inverts the slot map, lays out the
// panel and numbers the values. Calling it again rebuilds the same results from the templates.
BOOL EffectTypeClose() {
    EffectType* t = g_curEffectType;
    if (!t) return FALSE;
    int* pos = g_effectSlotPos[t->index];
    for (int s = 0; s < SLOT_MAP_SIZE; s++) pos[s] = -1;
    for (int i = 0; i < t->paramCount; i++) {
        int s = g_effectSlotMap[t->index][i];
        // If two parameters name the same slot, the later one wins; a slot outside the map gets no
        // position.
        if (s >= 0 && s < SLOT_MAP_SIZE) pos[s] = i;
    }
    // Clears the stage so that the next type does not start from this type's values.
    memset(g_stageBase, 0, sizeof g_stageBase);
    memset(g_stageSecond, 0, sizeof g_stageSecond);

    // Automatic layout: names and lists 95 wide, rows 15 high, values at +204, "S" rows
    // 80 x 10; a second column at x 320 once a parameter would pass y 750.
    g_curPanel = &t->panel;
    // Rows added before this point are dropped; the panel holds only what the loop below produces.
    PanelHeaderReset(g_curPanel);
    int y = 0, colx = 0, values = 0;
    for (int i = 0; i < t->paramCount; i++) {
        ParamRecord* p = t->params[i];
        g_curParam = p;
        int before = g_curPanel->rowCount;
        // The offset is the running total before this parameter. A fixed 3-component parameter
        // followed by a non-fixed 1-component one gets offsets 0 and 3, and the total is 5.
        t->valueOffset[i] = values;
        const bool fixed = p->flags & PARAM_FIXED;
        const char* name = t->paramNames[i];
        if (p->fileSlots) {
            values += 2;
            Row(PanelCbName, name, ROW_NAME, 0, y, 95, 15, 0);
            Row(nullptr, "", ROW_SLOT_LIST, 95, y, 95, 15, 0);
            Row(nullptr, "", ROW_FILE_SELECTOR, 204, y, 95, 15, 0);
            y += 15;
            Row(PanelCbShow, "", ROW_FADER, 0, y, 80, 10, 1, 1);
            if (!fixed) Row(nullptr, "", ROW_PIPE_LIST, 95, y, 95, 15, 0);
            Row(PanelCbMain, "V", ROW_BAR, 204, y, 100, 15, 1);
            y += 15;
            if (!fixed) {
                Row(PanelCbScale, "V", ROW_FADER, 95, y, 95, 15, 0);
                y += 15;
            }
            y += 15;
        } else if (p->count < 2) {
            const int d = p->dims, c = d < 3 ? d : 3;
            values += d;
            int y0 = y;
            // The whole block must fit: with three components the limit is 720, so a block at 720
            // stays and one at 735 moves to the top of the second column.
            if (750 - (d - 1) * 15 < y) {
                y0 = y = 0;
                colx = 320;
            }
            const int k = p->range >= 1 ? ROW_BAR : ROW_FADER;
            Row(PanelCbName, name, ROW_NAME, colx, y0, 95, 15, 0);
            if (!fixed) Row(PanelCbPipe, "", ROW_PIPE_LIST, colx + 95, y0, 95, 15, 0);
            for (int j = 0; j < d; j++) Row(PanelCbMain, "M", k, colx + 204, y0 + 15 * j, 100, 15, j + 1);
            for (int j = 0; j < c; j++) Row(PanelCbShow, "S", k, colx, y0 + 15 + 10 * j, 80, 10, j + 1, 1);
            if (!fixed) {
                // The extra value goes with the scale row, which a fixed parameter lacks.
                values += 1;
                Row(PanelCbScale, "V", ROW_FADER, colx + 95, y0 + 15, 95, 15, 0);
            }
            // The next block starts below the longest of three columns: "S" rows, "M" rows, and
            // the pipe list with its scale. Non-fixed with d = 1 gives 25, 25 and 30, so y0 + 30;
            // d = 3 gives 45, 55 and 30, so y0 + 55.
            int a = y0 + 15 + 10 * c, b = y0 + 10 + 15 * d, e = fixed ? y0 + 10 : y0 + 30;
            y = a > b ? a : b;
            if (e > y) y = e;
        } else {
            values += 1;
            if (y > 750) {
                y = 0;
                colx = 320;
            }
            Row(PanelCbName, name, ROW_NAME, colx, y, 95, 15, 0);
            if (!fixed) {
                Row(PanelCbPipe, "", ROW_PIPE_LIST, colx + 95, y, 95, 15, 0);
                y += 15;
                Row(PanelCbScale, "V", ROW_FADER, colx + 95, y, 95, 15, 0);
                y += 25;
            }
            y += 25;
        }
        // Counts the rows really stored, which is fewer than laid out if the panel filled up.
        t->rowsPerParam[i] = g_curPanel->rowCount - before;
    }
    // State words come on top of the parameter values: 5 values and 2 state words make 7.
    // EffectCopy sizes its version arrays by this number.
    t->valueCount = values + t->stateWords;
    return TRUE;
}

// Registers once; a second call returns FALSE until EffectTypesRelease has set the count back to
// 0.
BOOL EffectTypesRegister() {
    MenuOrderBuild();
    if (g_effectTypeCount != 0) return FALSE;
    return EffectTypeTableRegister();
}

void EffectTypesRelease() {
    // Walks the whole table, not just the counted types, so a registration that stopped halfway is
    // released too.
    for (int i = 0; i < EFFECT_TYPE_MAX; i++) {
        EffectType& t = g_effectTypes[i];
        for (int j = 0; j < EFFECT_TYPE_PARAM_MAX; j++) ParamRecordFree(&t.params[j]);
        memset(&t, 0, sizeof t);
    }
    g_effectTypeCount = 0;
    g_curEffectType = nullptr;
    g_curParam = nullptr;
    g_curPanel = nullptr;
    g_pendingOptionList = -1;
}

const EffectType* EffectTypeGet(int type) {
    if (type < 0 || type >= EFFECT_TYPE_MAX || type >= g_effectTypeCount) return nullptr;
    const EffectType* t = &g_effectTypes[type];
    // The name test catches numbers that were counted although the registration was refused before
    // the entry was filled.
    return t->name ? t : nullptr;
}

void EffectTypeSetRender(int type, EffectRenderFn fn) {
    if (EffectTypeGet(type)) g_effectTypes[type].renderFn = fn;
}

int EffectSlotPosition(int type, int slot) {
    // The type check comes first because the slot maps keep their old contents after a release.
    if (!EffectTypeGet(type) || slot < 0 || slot >= SLOT_MAP_SIZE) return -1;
    return g_effectSlotPos[type][slot];
}
