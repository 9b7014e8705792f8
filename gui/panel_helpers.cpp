// Helpers shared by the panels: the labelled list-and-fader group of a parameter, and a
// colour-keyed texture strip that no step uses.
#include <cstdint>

#include "device/d3d_device.h"
#include "device/display.h"
#include "engine/param.h"
#include "gui/controls.h"
#include "gui/gui_draw.h"
#include "gui/sys_panel.h"
#include "pipes/pipe_network.h"
#include "platform/d3d/d3d7.h"

// Builds the controls of one plain parameter as a group, and separately draws a full-display
// textured strip with colour keying. The group builder notes the table count before adding a
// control, which becomes that control's index, and binds the bars, list and faders directly to the
// record's fields, so the record must outlive them. It stops at the first failed add, leaving the
// earlier controls in place, and writes the caller's handles only after everything has succeeded.
BOOL PanelListGroupBuild(ParamRecord* p, float x, float y, GuiCallback callback, uint32_t user, int32_t* handles,
                         const char* label, float def) {
    if (!p) return FALSE;
    // A file-list parameter counts as success without controls, and handles is left untouched.
    if (p->fileSlots) return TRUE;
    // Layout: 0 label, 1 to 6 bars, 7 to 12 base faders, 13 pipe list, 14 scale fader. Entries
    // without a control stay -1.
    int32_t h[15];
    for (int32_t& w : h) w = -1;
    const int dims = p->dims < 1 ? 1 : p->dims > PARAM_DIMS_MAX ? PARAM_DIMS_MAX : p->dims;
    if (label) {
        h[0] = g_guiCount.labels;
        if (!GuiAddLabel(x, y, -1, -1, label, 1, 1)) return FALSE;
    }
    for (int i = 0; i < dims; ++i) {
        h[1 + i] = g_guiCount.bars;
        if (!GuiAddBar(x, y + 15 + 10 * i, x + 80, y + 25 + 10 * i, &p->current[i], p->range)) return FALSE;
    }
    h[13] = g_guiCount.lists;
    if (!GuiAddList(x + 80, y, 95, 10, LIST_PIPE_SELECT, &p->sourcePipe, nullptr, 0)) return FALSE;
    PipeListFill(&p->sourcePipe, nullptr);
    GuiListFillPipes(h[13], g_pipeSelectList);
    h[14] = g_guiCount.faders;
    if (!GuiAddFader(x + 80, y + 15, x + 175, y + 30, &p->scale, 1.0f, 0, nullptr, nullptr, 0, GUI_NO_REF))
        return FALSE;
    for (int i = 0; i < dims; ++i) {
        const float y1 = y + 15 * i, y2 = y + 15 * (i + 1);
        h[7 + i] = g_guiCount.faders;
        if (!GuiAddFader(x + 189, y1, x + 289, y2, &p->base[i], def, p->range, nullptr, callback, user, GUI_NO_REF))
            return FALSE;
        if (!GuiAddButton(x + 291, y1, x + 303, y2, "X", GuiFaderResetCb, static_cast<uint32_t>(h[7 + i]), GUI_NO_REF))
            return FALSE;
    }
    const uint32_t first = static_cast<uint32_t>(h[7]);
    // Only the first fader's index is passed; the second is the next index, because the loop adds
    // one fader per pass.
    if (dims == 2 && !GuiAddButton(x + 175, y + 15, x + 189, y + 45, "2", GuiPadOpenFaderIndex, first, GUI_NO_REF))
        return FALSE;
    if (handles)
        for (int k = 0; k < 15; ++k) handles[k] = h[k];
    return TRUE;
}

namespace {
// Screen-space vertices: x and y are already pixels, and the field order is the one Direct3D 7
// expects for transformed, lit vertices.
struct StripVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
// Corners as fractions of the display, with their texture coordinates.
const float kStrip[4][4] = {{0.0f, 0.0f, 0, 0}, {1.0f, 0.0f, 1, 0}, {0.0f, 1.0f, 0, 1}, {1.0f, 1.0f, 1, 1}};
}  // namespace

BOOL GuiColorKeyStripDraw(int slot) {
    if (!g_device || !GuiHoldFlush() || !D3DSetTexture(slot)) return FALSE;
    StripVertex v[4];
    // The fractions scale to pixels: on a 1024 by 768 display the last corner lands at (1024,
    // 768).
    for (int i = 0; i < 4; ++i)
        v[i] = StripVertex{kStrip[i][0] * g_renderWidth, kStrip[i][1] * g_renderHeight, 0.7f, 1.0f, 0xFFFFFFFFu, 0,
                           kStrip[i][2], kStrip[i][3]};
    g_device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 1);
    const BOOL ok = D3DDraw(D3DPT_TRIANGLESTRIP, v, 4);
    // Switched off even when the draw failed, so later draws do not inherit colour keying.
    g_device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 0);
    return ok;
}
