// The empty show: "RESET" on the system panel and the start-up. Every pipe, line and group
// goes, the hidden crossfader pipe is made again, counters start from 0; with reload the
// texture bank is read again and LINE 1's slot loaded onto the master page.
#include <cstring>

#include "device/texture_store.h"
#include "engine/effect_types.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "engine/render_targets.h"
#include "engine/show_hooks.h"
#include "engine/texture_sources.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "show/show_lines.h"

namespace {

void ScopeTablesClear() {
    for (auto& row : g_lineSlots)
        for (int32_t& e : row) e = -1;
    for (auto& row : g_groupSlots)
        for (int32_t& e : row) e = -1;
    for (auto& row : g_pipeScopeLists)
        for (int32_t& e : row) e = -1;
}

void AspectOne(int id) {
    if (TexIsLive(id)) g_tex[id].aspect = 1.0f;
}

}  // namespace

BOOL ShowReset(int reload) {
    AspectOne(g_poolTable[2]);
    AspectOne(g_poolTable[3]);
    AspectOne(g_pairA[0]);
    AspectOne(g_pairA[1]);
    ShowMasterFaderUnbind();
    PipeDeleteAll();
    for (int n = 0; n < LINE_COUNT; ++n) LineFree(n);
    g_curLineIndex = 0;
    g_curLine = &g_lines[0];
    g_curGroupIndex = 0;
    g_curGroup = &g_groups[0];
    ScopeTablesClear();
    // RESET starts from LINE 1; the start-up keeps the crossfader where the built-in shows
    // expect it.
    if (reload) g_crossfade = -1.0f;
    if (!ShowMasterFaderBind()) return FALSE;
    for (int t = 0; t < g_pipeTypeCount && t < PIPE_TYPE_MAX; ++t) g_pipeTypes[t].instanceCounter = 0;
    for (int t = 0; t < g_effectTypeCount && t < EFFECT_TYPE_MAX; ++t) g_effectTypes[t].instanceCounter = 0;
    g_curSourceSlot = 0;
    g_editorMode = 3;  // the lines editor, as an empty show opens
    if (!reload) return TRUE;
    g_editEffect = -1;
    if (g_lineGui.editPanelChanged) g_lineGui.editPanelChanged();
    for (int p = 0; p < SOURCE_PLAYLISTS; ++p) SourceListFree(p);
    if (!TextureBankLoad(1)) return FALSE;
    ShowSlotLoadLineCb(0);
    GuiSetPage(11);
    return TRUE;
}
