// Pipe instances in their scopes: naming, creation, paste, copy, deletion, the hidden
// "!FADER!" pipe and the pipe-select lists.
#include "pipes/pipe_network.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/lines.h"
#include "engine/param.h"
#include "engine/param_ref.h"
#include "engine/pipe_types.h"
#include "pipes/action.h"
#include "runtime/files.h"

// Starts on type 0 with 1 dim and count row 0, which is 2^0 = 1 element. Both callbacks start
// null, so Refill and PanelShow do nothing until a panel sets them.
PipeEditorState g_pipeEditor = {0, 1, 0, PIPE_KIND_GLOBAL, 0, nullptr, nullptr};
int32_t g_pipeRenumber[PIPE_TABLE_SIZE];
PipeInstance* g_actionRecordPipe = nullptr;
// Points into the parameter record of the "!FADER!" pipe, not at a copy, so it is usable only
// while that record exists.
float* g_masterFaderMirror = nullptr;
int32_t g_pipeCreateType = 0;
PipeSelectList g_pipeSelectList;
PipeSelectList g_pipeEditorList;
uint32_t g_paramPanelOwner = 0;
uint32_t g_pipePanelOwner = SCOPE_GLOBAL;

namespace {

// Fills the table during static initialisation. Left at its zeros, it would turn every renumbered
// link into a link to pipe 0.
struct RenumberInit {
    RenumberInit() { PipeRenumberReset(); }
} g_renumberInit;

void Refill() {
    if (g_pipeEditor.listRefill) g_pipeEditor.listRefill();
}

void PanelShow() {
    if (g_pipeEditor.panelShow) g_pipeEditor.panelShow();
}

bool DimsAllowed(uint32_t mask, int dims) {
    switch (dims) {
        case 1: return mask & PIPE_DIM1;
        case 2: return mask & PIPE_DIM2;
        case 3: return mask & PIPE_DIM3;
        case 6: return mask & PIPE_DIM6;
        default: return false;
    }
}

// name followed by suffix, bounded to the 16 bytes: the name is shortened so the suffix fits.
void NameWithSuffix(char* dst, const char* name, const char* suffix) {
    char head[PIPE_NAME_SIZE];
    size_t room = PIPE_NAME_SIZE - 1 - strlen(suffix);
    // The unsigned subtraction above wraps for a suffix of 16 or more characters, so room is put
    // back to 0 before it is used. For the suffix "12" room is 15 - 2 = 13, the most characters
    // the name keeps.
    if (strlen(suffix) >= PIPE_NAME_SIZE) room = 0;
    StrCopy(head, name, room + 1 < PIPE_NAME_SIZE ? room + 1 : PIPE_NAME_SIZE);
    snprintf(dst, PIPE_NAME_SIZE, "%s%s", head, suffix);
}

// countBefore is the number of entries before the removal, which is why PipeDelete reads
// g_pipeCount ahead of PipeRelease. The other entries keep their order and the vacated last cell
// is zeroed.
void OrderRemoveAt(int pos, int countBefore) {
    for (int j = pos; j < countBefore - 1; j++) g_pipeOrder[j] = g_pipeOrder[j + 1];
    if (countBefore > 0) g_pipeOrder[countBefore - 1] = 0;
}

// Takes a position in the order, not a pipe index, and asks whether a live pipe there has exactly
// this scope word.
bool ScopeOf(int pos, uint32_t scope) {
    int index = g_pipeOrder[pos];
    return PipeIsLive(index) && g_pipes[index].scope == scope;
}

// The line a scope word belongs to, or -1.
int LineOfScope(uint32_t scope, int fallback) {
    if (scope == SCOPE_GLOBAL) return -1;
    if (int line = static_cast<int>((scope >> 24) & 15); line >= 1 && line <= 3) return line - 1;
    if (int group = static_cast<int>((scope >> 16) & 0xFF); group >= 1 && group <= GROUP_COUNT)
        return (group - 1) / GROUPS_PER_LINE;
    return fallback;
}

// The records of a parameter copied from src; dst keeps its own buffers.
void CopyParam(ParamRecord* d, const ParamRecord* s, bool keepLinks) {
    FileSlotBlock* block = d->fileSlots;
    ParamCopyValues(d, s);
    if (!keepLinks && d->sourcePipe >= 0 && d->sourcePipe < PIPE_TABLE_SIZE)
        d->sourcePipe = g_pipeRenumber[d->sourcePipe];
    if (!block || !s->fileSlots) return;
    FileSlotBlockClearFiles(block);
    FileVersionBlock* head = block->versionHead;
    *block = *s->fileSlots;
    // The struct assignment also brought over the source's file entries and version pointer. The
    // entries are zeroed and the saved pointer restored, so the two blocks do not share them; the
    // files are then loaded again by name.
    memset(block->files, 0, sizeof block->files);
    block->versionHead = head;
    for (int k = 0; k < FILE_SLOT_COUNT; k++) {
        // The terminator goes in before strstr, which could otherwise read on past the name.
        block->fileNames[k][FILE_NAME_SIZE - 1] = 0;
        if (g_fileSlotLoad && !strstr(block->fileNames[k], FILE_EMPTY_MARK)) g_fileSlotLoad(block, k);
    }
    if (head && s->fileSlots->versionHead) *head = *s->fileSlots->versionHead;
}

}  // namespace

void PipeRenumberReset() {
    for (int i = 0; i < PIPE_TABLE_SIZE; i++) g_pipeRenumber[i] = i;
}

void PipeMakeName(int type) {
    const PipeType* t = PipeTypeGet(type);
    char number[16];
    snprintf(number, sizeof number, "%d", t ? t->instanceCounter : 0);
    NameWithSuffix(g_newPipeName, t ? t->name : "", number);
}

// The line number takes bits 24 and 25 and the group number starts at bit 26. Line index 1 with
// group index 2 gives 0x0C000000 | 0x02000000 = 0x0E000000, which PipeScopeListOfKind reads as
// list 14. A negative current index counts as 0, and an unlisted kind is passed through as if it
// were already a packed code.
int32_t PipeScopeFromKind(int kind) {
    const int l = g_curLineIndex < 0 ? 0 : g_curLineIndex % LINE_COUNT;
    const int g = g_curGroupIndex < 0 ? 0 : g_curGroupIndex % GROUPS_PER_LINE;
    switch (kind) {
        case PIPE_KIND_GLOBAL: return 0;
        case PIPE_KIND_LINE: return (l + 1) << 24;
        case PIPE_KIND_GROUP: return ((g + 1) << 26) | ((l + 1) << 24);
        case PIPE_KIND_EFFECT: return -1;
        default: return kind;
    }
}

int PipeScopeListOfKind(int kind) {
    int32_t code = PipeScopeFromKind(kind);
    // The -1 is caught before the mask, as its bits 24..28 would read as list 31.
    return code == -1 ? -1 : static_cast<int>((static_cast<uint32_t>(code) >> 24) & 31);
}

int PipeCreate(int mode) {
    if (g_pipeOrderPos >= g_pipeCount) g_pipeOrderPos = g_pipeCount - 1;
    if (g_pipeCount >= PIPE_LIVE_MAX) return 0;
    const int type = mode == 0 ? g_pipeEditor.type : g_pipeCreateType;
    PipeType* t = const_cast<PipeType*>(PipeTypeGet(type));
    if (!t) return 0;
    const int insert = g_pipeCount > 0 ? g_pipeOrderPos + 1 : 0;
    // Named before the counter goes up: with the counter at 4 this pipe's name ends in 4 and the
    // next one's in 5.
    PipeMakeName(type);
    if (mode == 0) {
        if (t->instanceCounter < INT32_MAX) t->instanceCounter++;  // a show file may have raised it far
        int dims = g_pipeEditor.dims;
        // Falls back to the smallest dims the type allows, assigned inside the loop's condition. A
        // type limited to 6 turns a leftover choice of 1 into 6.
        if (!DimsAllowed(t->dimMask, dims))  // the list only offers the type's dims
            for (int d : {1, 2, 3, 6})
                if (DimsAllowed(t->dimMask, dims = d)) break;
        int row = g_pipeEditor.countRow < 0 ? 0 : g_pipeEditor.countRow >= PIPE_COUNT_ROWS ? PIPE_COUNT_ROWS - 1
                                                                                             : g_pipeEditor.countRow;
        g_newPipeDims = dims;
        g_newPipeCount = 1 << row;
    }
    int index = -1;
    if (PipeNew(type, &index) != TRUE) return 0;
    ActionPlayClear(index);
    PipeInstance& p = g_pipes[index];
    for (int i = 0; i < t->paramCount && i < PIPE_PARAM_MAX; i++) {
        ParamRecord* r = p.params[i];
        const ParamRecord* tp = t->params[i];
        if (!r || !tp) continue;
        for (int c = 0; c < 3; c++) r->base[c] = tp->current[c];
        for (int c = 3; c < 6; c++) r->base[c] = tp->base[c];
        memset(r->current, 0, sizeof r->current);
    }
    p.activity = 1.0f;
    PipeOrderInsert(insert, index);
    // Selects the new pipe. PipeCreateOrPaste finds the pipe it has to fill through this position.
    g_pipeOrderPos = insert;
    Refill();
    if (int list = PipeScopeListOfKind(g_pipeEditor.scopeKind); list >= 0) PipeScopeListAdd(list, index);
    g_pipeEditor.hasPipes = 1;
    // Stores the line bits of the scope as a number, so scope 0x02000000 gives 2.
    if (type == PIPE_TYPE_ACTION && p.outputs[0])
        p.outputs[0]->current[3] = static_cast<float>((p.scope >> 24) & 15);
    PanelShow();
    return 1;
}

// Returns 1 on every path, also when the creation is refused or the clipboard is empty, so the
// result does not tell whether a pipe was made.
int PipeCreateOrPaste() {
    if (g_pipeEditor.type != PIPE_TYPE_CLIPBOARD) {
        PipeCreate(0);
        return 1;
    }
    const PipeInstance& clip = g_pipes[PIPE_CLIPBOARD];
    if (!PipeTypeGet(clip.type) || clip.type == PIPE_TYPE_CLIPBOARD) return 1;  // nothing copied yet
    // Type, dims and count are staged from the clipboard because PipeCopy refuses a destination
    // that differs in one of them.
    g_pipeCreateType = clip.type;
    g_newPipeDims = clip.dims;
    g_newPipeCount = clip.count;
    if (PipeCreate(-1) != 1) return 1;
    const int index = g_pipeOrder[g_pipeOrderPos];
    PipeCopy(PIPE_CLIPBOARD, index, true);
    PipeInstance& p = g_pipes[index];
    // PipeCopy has overwritten the scope with the clipboard's, so the pasted pipe gets the current
    // one back.
    p.scope = g_newPipeScope;
    char name[PIPE_NAME_SIZE];
    StrCopy(name, p.name, PIPE_NAME_SIZE);
    // A name of 15 characters loses its last one to make room for the star.
    NameWithSuffix(p.name, name, "*");
    Refill();
    PanelShow();
    return 1;
}

int PipeCopy(int src, int dst, bool keepLinks) {
    if (src < 0 || src >= PIPE_TABLE_SIZE || dst < 0 || dst >= PIPE_TABLE_SIZE || src == dst) return 0;
    const PipeInstance& s = g_pipes[src];
    PipeInstance& d = g_pipes[dst];
    // dst was made from src's type, dims and count: the arrays have the same shapes.
    if (s.type < 0 || d.type != s.type || d.dims != s.dims || d.count != s.count) return 0;
    const PipeType* t = PipeTypeGet(s.type);
    memcpy(d.name, s.name, PIPE_NAME_SIZE);
    d.name[PIPE_NAME_SIZE - 1] = 0;
    d.scope = s.scope;
    memcpy(d.out, s.out, sizeof d.out);
    memcpy(d.out2, s.out2, sizeof d.out2);
    if (s.count > 1 && s.values && d.values)
        memcpy(d.values, s.values, sizeof(float) * static_cast<size_t>(s.count) * s.dims);
    const int params = t ? (t->paramCount < PIPE_PARAM_MAX ? t->paramCount : PIPE_PARAM_MAX) : 0;
    for (int i = 0; i < params; i++)
        if (d.params[i] && s.params[i]) CopyParam(d.params[i], s.params[i], keepLinks);
    for (int i = 0; i < PIPE_OUTPUT_MAX; i++) {
        ParamRecord* o = d.outputs[i];
        const ParamRecord* so = s.outputs[i];
        if (!o || !so) continue;
        ParamCopyValues(o, so);
        if (o->count > 1 && o->data && so->data)
            memcpy(o->data, so->data, sizeof(float) * static_cast<size_t>(o->count) * (o->dims > 0 ? o->dims : 1));
    }
    // A copy owns its recordings: sharing the buffers would free them twice.
    if (s.type == PIPE_TYPE_ACTION) ActionCopyRecordings(&d, &s);
    return 1;
}

int PipeInstantiate(int src, uint32_t scope, int* outIndex) {
    if (!PipeIsLive(src)) return 0;
    const PipeInstance& s = g_pipes[src];
    g_newPipeDims = s.dims;
    g_newPipeCount = s.count;
    const int32_t savedLine = g_newPipeLine;
    // The line is changed just for the PipeNew call and put back before the result is tested, so a
    // failed creation leaves it unchanged too.
    g_newPipeLine = LineOfScope(scope, g_newPipeLine);
    int index = -1;
    BOOL ok = PipeNew(s.type, &index);
    g_newPipeLine = savedLine;
    if (ok != TRUE) return 0;
    PipeOrderInsert(g_pipeCount - 1, index);
    // Links go through g_pipeRenumber, so a caller copying linked pipes has to fill that table
    // first. The scope is set afterwards because the copy brings the source's.
    PipeCopy(src, index, false);
    g_pipes[index].scope = scope;
    if (outIndex) *outIndex = index;
    return 1;
}

int PipeDelete() {
    if (g_pipeCount <= 0) return 1;
    const uint32_t scope = g_newPipeScope;
    bool any = false;
    for (int i = 0; i < g_pipeCount && !any; i++) any = ScopeOf(i, scope);
    if (!any) return 1;
    int pos = g_pipeOrderPos < 0 ? 0 : g_pipeOrderPos >= g_pipeCount ? g_pipeCount - 1 : g_pipeOrderPos;
    const int index = g_pipeOrder[pos];
    if (!PipeIsLive(index)) return 0;
    // The fader reference packs the slot from bit 9 and the list from bit 24: slot 2 of list 3
    // adds 0x03000400 to PARAMREF_PIPE.
    if (int list = PipeScopeListOfKind(g_pipeEditor.scopeKind); list >= 0)
        for (int k = 0; k < PIPE_TABLE_SIZE; k++)
            if (g_pipeScopeLists[list][k] == index) {
                g_pipeScopeLists[list][k] = -1;
                if (g_lineGui.faderRemove)
                    g_lineGui.faderRemove(PARAMREF_PIPE | (static_cast<uint32_t>(k) << 9) |
                                              (static_cast<uint32_t>(list) << 24),
                                          PARAMREF_FADER_MASK, TRUE);
                break;
            }
    // Dropped before the release, so the recording pointer does not outlive the pipe.
    if (g_actionRecordPipe == &g_pipes[index]) g_actionRecordPipe = nullptr;
    ActionPlayClear(index);
    const int before = g_pipeCount;
    if (PipeRelease(index) != TRUE) return 0;
    OrderRemoveAt(pos, before);
    // The selection moves to the next pipe of the scope, else the nearest one before.
    int next = -1;
    // The entry after the deleted one has moved down to pos, so the search starts there: removing
    // position 1 from 7, 4, 9 leaves 9 at position 1.
    for (int i = pos; i < g_pipeCount && next < 0; i++)
        if (ScopeOf(i, scope)) next = i;
    for (int i = pos - 1; i >= 0 && next < 0; i--)
        if (ScopeOf(i, scope)) next = i;
    if (next < 0) {
        g_pipeOrderPos = 0;
        g_pipeEditor.hasPipes = 0;
    } else {
        g_pipeOrderPos = next;
    }
    Refill();
    PanelShow();
    return 1;
}

// Builds a pipe of type 2, which is "Sum" in the type table, with "Value1" based at 1. It goes to
// the front of the order and into the mix line's scope list, and the mirror is null if the pipe
// has no parameter 0.
int PipeAddMasterFader() {
    g_newPipeDims = 1;
    g_newPipeCount = 1;
    StrCopy(g_newPipeName, "!FADER!", PIPE_NAME_SIZE);
    int index = -1;
    if (PipeNew(2, &index) != TRUE) return 0;
    PipeOrderInsert(0, index);
    PipeInstance& p = g_pipes[index];
    p.scope = SCOPE_MIXLINE;
    StrCopy(p.name, "!FADER!", PIPE_NAME_SIZE);
    if (p.params[0]) p.params[0]->base[0] = 1.0f;
    PipeScopeListAdd(PIPE_MIXLINE_LIST, index);
    g_masterFaderMirror = p.params[0] ? &p.params[0]->base[0] : nullptr;
    return 1;
}

void PipeListFill(int32_t* pipe, PipeSelectList* list) {
    if (!list) list = &g_pipeSelectList;
    const uint32_t W = list == &g_pipeEditorList ? g_pipePanelOwner : g_paramPanelOwner;
    list->count = 0;
    list->selected = -1;
    list->scrollTo = -1;
    auto add = [list](const char* text, int32_t value, bool header) {
        if (list->count >= PIPE_LIST_ROWS) return;
        StrCopy(list->text[list->count], text, PIPE_NAME_SIZE);
        list->header[list->count] = header;
        list->value[list->count++] = value;
    };
    add("Manual", -1, false);
    const uint32_t words[4] = {W & 0xFFFFu, W & 0xFF0000u, W & 0xF000000u, SCOPE_GLOBAL};
    const char* const headers[4] = {"#EffectPipes", "#GroupPipes-", "#-LinePipes-", "#GlobalPipes"};
    for (int k = 0; k < 4; k++) {
        bool header = false;
        for (int i = 0; i < g_pipeCount; i++) {
            const int index = g_pipeOrder[i];
            if (!PipeIsLive(index) || g_pipes[index].scope != words[k]) continue;
            // The header waits for the section's first pipe, so an empty section shows no row.
            if (!header) {
                add(headers[k], 0, true);
                header = true;
            }
            char name[PIPE_NAME_SIZE];
            StrCopy(name, g_pipes[index].name, PIPE_NAME_SIZE);
            add(name, index, false);
        }
    }
    if (!pipe) return;
    // Header rows carry the value 0, which is also a valid pipe index, so they are skipped here. A
    // link of -1 matches the "Manual" row and selects row 0.
    for (int r = 0; r < list->count; r++)
        if (list->value[r] == *pipe && !list->header[r]) {
            list->selected = r;
            list->scrollTo = r;
            return;
        }
    *pipe = -1;
}

void PipeListFillForPanel(int32_t* pipe) { PipeListFill(pipe, &g_pipeEditorList); }
