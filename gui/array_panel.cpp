#include "gui/array_panel.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "pipes/pipe_network.h"

namespace {
// Gives -1 unless the order position is in range and the pipe there is live, so a result of 0 or
// more can index g_pipes.
int CurrentPipe() {
    if (!g_pipeEditor.hasPipes || g_pipeOrderPos < 0 || g_pipeOrderPos >= g_pipeCount) return -1;
    const int index = g_pipeOrder[g_pipeOrderPos];
    return PipeIsLive(index) ? index : -1;
}
}  // namespace

void ArrayPanelButtons() {
    GuiAddButton(529, 210, 596, 230, "setREC", ArraySetRecCb, 0, GUI_NO_REF);
    GuiAddButton(780, 0, 880, 20, "-reset-", ArrayResetCb, 0, GUI_NO_REF);
    GuiAddButton(910, 0, 940, 24, "1", ArrayLineCb, 0, GUI_NO_REF);
    GuiAddButton(945, 0, 975, 24, "2", ArrayLineCb, 1, GUI_NO_REF);
    GuiAddButton(980, 0, 1010, 24, "MIX", ArrayLineCb, 2, GUI_NO_REF);
}

BOOL ArraySetRecCb(uint32_t) {
    const int pipe = CurrentPipe();
    if (pipe < 0 || g_pipes[pipe].type != PIPE_TYPE_ACTION) return TRUE;
    g_actionRecordPipe = &g_pipes[pipe];
    return PipeInstListFill(0);
}

BOOL ArrayResetCb(uint32_t) {
    const int pipe = CurrentPipe();
    if (pipe < 0) return TRUE;
    PipeInstance& p = g_pipes[pipe];
    const PipeType* t = PipeTypeGet(p.type);
    for (float& v : p.out) v = 0;
    for (float& v : p.out2) v = 0;
    if (!t) return TRUE;
    for (int k = 0; k < PIPE_OUTPUT_MAX && k < PIPE_TYPE_OUTPUT_MAX; ++k) {
        ParamRecord* out = p.outputs[k];
        const ParamRecord* tmpl = t->outputs[k];
        if (!out || !tmpl) continue;
        // Copying the template overwrites the whole record, so the pipe's own buffer and slot
        // pointers are saved here and put back afterwards.
        void* data = out->data;
        FileSlotBlock* slots = out->fileSlots;
        *out = *tmpl;
        out->data = data;
        out->fileSlots = slots;
        if (tmpl->dims == 0) out->dims = p.dims;
        out->dims = std::clamp(out->dims, 1, PARAM_DIMS_MAX);
        // An array pipe clears its buffer instead of the inline values: a count of 8 with 3 dims
        // zeroes 24 floats.
        if (tmpl->count == 1 && p.count > 1) {
            out->count = p.count;
            if (!out->data) return FALSE;
            std::memset(out->data, 0, sizeof(float) * static_cast<size_t>(p.count) * static_cast<size_t>(out->dims));
        } else {
            out->count = 1;
            std::fill(std::begin(out->current), std::end(out->current), 0.0f);
            std::fill(std::begin(out->base), std::end(out->base), 0.0f);
        }
    }
    g_redrawAll = 1;
    return TRUE;
}

BOOL ArrayLineCb(uint32_t line) {
    if (line <= 1) return ShowSlotSelectCb(line);
    if (line != 2) return TRUE;
    g_curLineIndex = 2;
    g_curLine = &g_lines[2];
    g_redrawAll = 1;
    return TRUE;
}
