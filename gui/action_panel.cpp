// The pipe editor's "~ACTION" extras: the frame-updated texts, the "new" button, the key
// triggers and the trackball playback of recorded drags.
#include <cstdio>
#include <cstring>

#include "engine/gui_hooks.h"
#include "engine/pipe_store.h"
#include "gui/editors.h"
#include "gui/gui_draw.h"
#include "gui/later_steps.h"
#include "pipes/action.h"
#include "runtime/saturate.h"

namespace {

void ArcballPlay(float* target, const float p0[2], const float p1[2]) {
    GuiArcballRotate(reinterpret_cast<RotVec*>(target), p0, p1, FALSE, nullptr);
}

const bool g_arcballInstalled = (g_actionArcball = ArcballPlay, true);

}  // namespace

void ActionTriggerByKey(const char* label) { ActionTriggerByLabel(label, 3); }

// LENGTH: the selected slot's duration, TIME: the play position, MAXTIME: the longest slot.
BOOL GuiActionStatus() {
    PipePanelState& s = g_pipePanel;
    if (s.current < 0 || s.current >= PIPE_TABLE_SIZE) return TRUE;
    PipeInstance& p = g_pipes[s.current];
    if (p.type != PIPE_TYPE_ACTION || !p.outputs[0]) return TRUE;
    const float* o = p.outputs[0]->current;
    const int slot = p.params[0] ? SatTruncClamp(p.params[0]->base[0], 0, ACTION_SLOTS - 1) : 0;
    float length = 0.0f;
    if (const auto* rec = reinterpret_cast<const uint8_t*>(p.params[ACTION_FIRST_PARAM + slot]))
        std::memcpy(&length, rec + 4, 4);
    std::snprintf(s.lengthText, sizeof s.lengthText, "%0.2f", length);
    std::snprintf(s.timeText, sizeof s.timeText, "%0.2f", o[ACTION_OUT_POSITION]);
    std::snprintf(s.maxTimeText, sizeof s.maxTimeText, "%0.2f", o[ACTION_OUT_DURATION]);
    return TRUE;
}
