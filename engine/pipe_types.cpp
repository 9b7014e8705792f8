// The pipe-type registry: registration calls and the four automatic panels.
#include "engine/pipe_types.h"

#include <cstring>

#include "engine/engine_alloc.h"
#include "runtime/files.h"

PipeType g_pipeTypes[PIPE_TYPE_MAX];
int32_t g_pipeTypeCount = 0;
int32_t g_pipeSlotMap[PIPE_TYPE_MAX][SLOT_MAP_SIZE];
int32_t g_pipeSlotPos[PIPE_TYPE_MAX][SLOT_MAP_SIZE];
int32_t g_pipeMenuOrder[PIPE_MENU_SIZE];
int32_t g_pipeMenuPos[PIPE_MENU_SIZE];
// The type under construction: PipeTypeRegister sets it, and the Add calls and PipeTypeClose work
// on it, so the registrations of two types cannot be interleaved.
PipeType* g_curPipeType = nullptr;

// Opens a type. The index must equal the number of earlier calls, so types are registered in the
// order 0, 1, 2 and so on. The name pointer is kept, not copied, and must outlive the registry.
BOOL PipeTypeRegister(uint32_t dimMask, int index, const char* name) {
    int expected = g_pipeTypeCount++;
    if (index != expected || index < 0 || index >= PIPE_TYPE_MAX) return FALSE;
    PipeType* t = &g_pipeTypes[index];
    memset(t, 0, sizeof *t);
    g_curPipeType = t;
    t->index = index;
    t->name = name;
    t->instanceCounter = 0;
    t->paramCount = 0;
    t->dimMask = dimMask;
    // Filled with -1 because 0 is a valid slot and a valid position.
    for (int i = 0; i < SLOT_MAP_SIZE; i++) g_pipeSlotMap[index][i] = g_pipeSlotPos[index][i] = -1;
    for (auto& o : t->optionList) o = -1;
    for (auto& s : t->sixIndex) s = -1;
    g_pendingOptionList = -1;
    return TRUE;
}

namespace {

// Makes a template record. A dims of 0 and a count of 1 are kept as they are; PipeInit turns them
// into real sizes for each pipe.
ParamRecord* NewRecord(int range, int dims, int count) {
    auto* p = static_cast<ParamRecord*>(EngineAlloc(sizeof(ParamRecord)));
    if (!p) return nullptr;
    memset(p, 0, sizeof *p);
    p->sourcePipe = -1;
    p->range = range;
    p->dims = dims;
    p->count = count;
    p->scale = 1.0f;
    return p;
}

// Hands the record over to the type. The callers have already checked that there is room. A
// pending option list applies to this one parameter and is then used up.
void ParamAppend(PipeType* t, const char* name, int slot, ParamRecord* p) {
    int i = t->paramCount++;
    g_pipeSlotMap[t->index][i] = slot;
    t->params[i] = p;
    t->paramNames[i] = name;
    t->optionList[i] = g_pendingOptionList;
    g_pendingOptionList = -1;
    if (p->dims == 6) {
        // Counts the earlier 6-component parameters: dims 3, 6, 1, 6 give -1, 0, -1, 1. One that
        // follows the pipe's dims still holds 0 here and keeps -1.
        int six = 0;
        for (int j = 0; j < i; j++)
            if (t->params[j]->dims == 6) six++;
        t->sixIndex[i] = six;
    }
    g_curParam = p;
}

}  // namespace

BOOL PipeTypeAddParam(const char* name, int slot, int range, int dims, int count, float def, uint32_t flags) {
    PipeType* t = g_curPipeType;
    // Outputs are registered after the parameters and share the slot map behind them.
    if (!t || t->paramCount >= PIPE_TYPE_PARAM_MAX || t->outputCount > 0) return FALSE;
    if (dims < 0 || dims > PARAM_DIMS_MAX) return FALSE;
    ParamRecord* p = NewRecord(range, dims, count);
    if (!p) return FALSE;
    p->flags = flags;
    // Components 3..5 are the extra vector. With range -1 and default 1 the base is 1, 1, 1, 0, 0,
    // 0; with another range all six are 1.
    for (int i = 0; i < 3; i++) {
        p->base[i] = def;
        p->base[i + 3] = range == -1 ? 0.0f : def;
    }
    memcpy(p->current, p->base, sizeof p->current);
    ParamAppend(t, name, slot, p);
    return TRUE;
}

BOOL PipeTypeAddFileParam(const char* name, int slot, uint32_t selectorRows, const char* folder,
                          uint32_t selectorFlag, uint32_t extensionSet, int /*reserved*/, int tagRow,
                          uint32_t tagCount) {
    PipeType* t = g_curPipeType;
    if (!t || t->paramCount >= PIPE_TYPE_PARAM_MAX || t->outputCount > 0) return FALSE;
    // One component and count 1, which PipeInit reads as one value per element. The flags stay 0,
    // so PipeInit chooses none and the panels give it the pipe-list and scale rows.
    ParamRecord* p = NewRecord(0, 1, 1);
    if (!p) return FALSE;
    p->fileSlots = FileSlotBlockAlloc();
    if (!p->fileSlots) {
        // The record does not belong to the type yet, so it has to be freed here.
        MemFree(&p);
        return FALSE;
    }
    FileSlotBlockInit(p->fileSlots, folder, selectorFlag, extensionSet, selectorRows, tagRow, tagCount);
    ParamAppend(t, name, slot, p);
    return TRUE;
}

BOOL PipeTypeAddOutput(int slot, int range, int dims, int count) {
    PipeType* t = g_curPipeType;
    if (!t || t->outputCount >= PIPE_TYPE_OUTPUT_MAX) return FALSE;
    if (dims < 0 || dims > PARAM_DIMS_MAX) return FALSE;
    ParamRecord* p = NewRecord(range, dims, count);
    if (!p) return FALSE;
    // Outputs are numbered behind the parameters: with 3 parameters the first output has position
    // 3. A parameter added later would shift them, which is why the Add calls for parameters
    // refuse once an output exists.
    int pos = t->paramCount + t->outputCount;
    if (pos < SLOT_MAP_SIZE) g_pipeSlotMap[t->index][pos] = slot;
    t->outputs[t->outputCount++] = p;
    return TRUE;
}

BOOL PipeTypeAddWidget(PanelRowHandler handler, const char* label, int kind, int x, int y, int width, int height,
                       int index) {
    return EffectTypeAddWidget(handler, label, kind, x, y, width, height, index);
}

namespace {

void Row(PanelRowHandler h, const char* label, int kind, int x, int y, int w, int hgt, int index, int flag1 = 0) {
    // Marks the row just appended, and only if the append succeeded; otherwise the last row would
    // be an earlier one.
    if (PipeTypeAddWidget(h, label, kind, x, y, w, hgt, index) && flag1)
        g_curPanel->rows[g_curPanel->rowCount - 1].flag1 = 1;
}

}  // namespace

// Finishes a type after its parameters and outputs are in: inverts the slot map, then lays out the
// same parameters once for each panel width.
BOOL PipeTypeClose() {
    PipeType* t = g_curPipeType;
    if (!t) return FALSE;
    int* pos = g_pipeSlotPos[t->index];
    for (int s = 0; s < SLOT_MAP_SIZE; s++) pos[s] = -1;
    const int positions = t->paramCount + t->outputCount;
    for (int i = 0; i < positions && i < SLOT_MAP_SIZE; i++) {
        int s = g_pipeSlotMap[t->index][i];
        if (s >= 0 && s < SLOT_MAP_SIZE) pos[s] = i;  // the later registration wins
    }
    // Components shown by each panel, so panel 4 is the one for 6.
    static const int COLUMNS[PIPE_PANELS] = {0, 1, 2, 3, 6};
    for (int k = 1; k < PIPE_PANELS; k++) {
        const int n = COLUMNS[k];
        Panel* panel = &t->panels[k];
        g_curPanel = panel;
        panel->rowCount = 0;
        memset(panel->header, 0, sizeof panel->header);
        panel->header[2] = panel->header[3] = panel->header[4] = 2;
        g_curParam = nullptr;
        for (int i = 0; i < n; i++) Row(nullptr, "", ROW_FADER, 0, 10 * i, 80, 10, i + 1, 1);
        // Leaves a gap of 15 under the faders: with 3 components they end at 30 and the parameters
        // start at 45.
        int y = n * 10 + 15;
        t->headerRows[k] = panel->rowCount;
        for (int i = 0; i < t->paramCount; i++) {
            ParamRecord* p = t->params[i];
            g_curParam = p;
            const int before = panel->rowCount;
            // PIPE_FLAGS_AUTO has all bits set and would pass the PARAM_FIXED test, so it is ruled
            // out first.
            const bool fixed = p->flags != PIPE_FLAGS_AUTO && (p->flags & PARAM_FIXED);
            const char* name = t->paramNames[i];
            if (p->fileSlots) {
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
            } else {
                // A parameter that follows the pipe's dims gets as many rows as the panel has
                // components: 1 in the first panel, 6 in the last.
                const int d = p->dims == 0 ? n : p->dims;
                const int k2 = p->range >= 1 ? ROW_BAR : ROW_FADER;
                const int y0 = y;
                Row(PanelCbName, name, ROW_NAME, 0, y0, 95, 15, 0);
                if (!fixed) Row(PanelCbPipe, "", ROW_PIPE_LIST, 95, y0, 95, 15, 0);
                for (int j = 0; j < d; j++) Row(PanelCbMain, "M", k2, 204, y0 + 15 * j, 100, 15, j + 1);
                for (int j = 0; j < d; j++) Row(PanelCbShow, "S", k2, 0, y0 + 15 + 10 * j, 80, 10, j + 1, 1);
                if (!fixed) Row(PanelCbScale, "V", ROW_FADER, 95, y0 + 15, 95, 15, 0);
                // Bottoms of the left, right and middle columns; the lowest one sets the next
                // start. Not fixed, 1 component gives 25, 25, 30, so y moves by 30; 3 components
                // give 45, 55, 30, so it moves by 55.
                int a = y0 + 15 + 10 * d, b = y0 + 10 + 15 * d, e = fixed ? y0 + 10 : y0 + 30;
                y = a > b ? a : b;
                if (e > y) y = e;
            }
            // Together with headerRows this tells which rows belong to which parameter. A plain
            // 3-component parameter that is not fixed takes 9 rows: name, pipe list, 3 main, 3
            // show and scale.
            t->rowsPerParam[k][i] = panel->rowCount - before;
        }
    }
    return TRUE;
}

// Frees the templates, then clears the shared pointers that led into them or into the panels.
// Pipes own copies of the records but still need their type to be freed properly, so they must be
// gone by now.
void PipeTypesRelease() {
    for (int i = 0; i < PIPE_TYPE_MAX; i++) {
        PipeType& t = g_pipeTypes[i];
        for (auto& p : t.params) ParamRecordFree(&p);
        for (auto& o : t.outputs) ParamRecordFree(&o);
        memset(&t, 0, sizeof t);
    }
    g_pipeTypeCount = 0;
    g_curPipeType = nullptr;
    g_curParam = nullptr;
    g_curPanel = nullptr;
    g_pendingOptionList = -1;
}

const PipeType* PipeTypeGet(int type) {
    if (type < 0 || type >= PIPE_TYPE_MAX || type >= g_pipeTypeCount) return nullptr;
    const PipeType* t = &g_pipeTypes[type];
    // The type count also advances when a registration is refused, which leaves that entry without
    // a name; this test keeps such an entry from being used.
    return t->name ? t : nullptr;
}

void PipeTypeSetEvaluate(int type, PipeEvalFn fn) {
    if (PipeTypeGet(type)) g_pipeTypes[type].evaluate = fn;
}

// The lookup table is filled by PipeTypeClose; until then a registered type answers -1 for its
// slots.
int PipeSlotPosition(int type, int slot) {
    if (!PipeTypeGet(type) || slot < 0 || slot >= SLOT_MAP_SIZE) return -1;
    return g_pipeSlotPos[type][slot];
}
