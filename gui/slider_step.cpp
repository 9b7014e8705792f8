/*
 * Turns a jog fader held off its centre into a steady movement of another fader and, while
 * recording, reports that movement as events. GuiSliderStep drives the crossfader first and then
 * the value editor's fader if the editor is open. SliderApplyDelta adds a step scaled by the raw
 * frame time, records it, clears the jog and clamps the target. It has to run once per frame,
 * because the step covers exactly one frame's time.
 */
#include "gui/slider_step.h"

#include <cmath>

#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/script.h"
#include "gui/controls.h"
#include "gui/line_panels.h"
#include "gui/pages.h"
#include "platform/diag/trace.h"
#include "runtime/settings.h"


namespace {
float s_recordClock = 0, s_lastRecorded = 0;
bool s_recordedFirst = false;

// The first step after recording starts is sent at once, later ones at least 0.1 s of g_frameDt
// apart. The clock advances only on calls, so it stands still while the jog rests.
void RecordStep(const GuiFader& f) {
    if (!g_guiRecording) {
        s_recordedFirst = false;
        return;
    }
    if (!g_guiHooks.recordEvent || f.ref == GUI_NO_REF || !f.value) return;
    if (!s_recordedFirst) {
        s_recordedFirst = true;
        s_recordClock = s_lastRecorded = 0;
        g_guiHooks.recordEvent(EVENT_JOG_STEP, f.ref, *f.value);
        return;
    }
    s_recordClock += g_frameDt;
    if (s_recordClock - s_lastRecorded < 0.1f) return;
    s_lastRecorded = s_recordClock;
    g_guiHooks.recordEvent(EVENT_JOG_STEP, f.ref, *f.value);
}
}  // namespace

void SliderApplyDelta(float* jog, int fader) {
    GuiFader* fp = GuiFaderAt(fader);
    if (!jog || !fp || !fp->value || *jog == 0 || g_frozen || !std::isfinite(*jog)) return;
    GuiFader& f = *fp;
    const float j = std::fmin(std::fabs(*jog), 1.0f);
    const float s = *jog > 0 ? 1.0f : -1.0f;
    const float dt = g_frameDtRaw > 0 ? g_frameDtRaw : 0.0f;
    // The speed is exponential in the deflection: full jog gives exp(0) * 4 = 4 units per second,
    // half jog exp(-2) * 4, about 0.54.
    float step = std::exp(4.0f * (j - 1.0f)) * s * dt * 4.0f;
    if (f.steps > 0) step *= static_cast<float>(f.steps);
    *f.value += step;
    // The mirror takes the value before the clamp, so it may lie up to a step beyond the range.
    if (f.mirror) *f.mirror = *f.value;
    RecordStep(f);
    *jog = 0;
    // The range follows steps: -1 means -1..1, a positive n means 0..n, and other values mean
    // 0..1.
    const float lo = f.steps == -1 ? -1.0f : 0.0f;
    const float hi = f.steps > 0 ? static_cast<float>(f.steps) : 1.0f;
    const bool crossfader = f.value == &g_crossfade;
    if (*f.value <= lo) {
        *f.value = lo;
        if (crossfader) g_activeLine = 0;
    } else if (*f.value >= hi) {
        *f.value = hi;
        if (crossfader) g_activeLine = 1;
    }
    g_redrawAll = 1;
}

BOOL GuiSliderStep() {
    Trace("    SliderApplyDelta");
    SliderApplyDelta(&g_linePanels.jogValue, g_linePanels.built ? g_linePanels.crossfader : -1);
    if (g_valueEditor.open) SliderApplyDelta(&g_valueEditor.jogValue, g_valueEditor.fader);
    return TRUE;
}
