// The hot keys: line selection, the crossfader toggle, the frame-rate text, the fade out,
// stepping the line under the pointer through its slot files, the two beat taps, the
// screenshot and the pause.
#include <cmath>
#include <cstdio>

#include "device/display.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "gui/controls.h"
#include "gui/keyboard.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "pipes/pipe_inputs.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "platform/diag/trace.h"
#include "platform/win32/win32.h"
#include "render3d/navigation.h"

namespace {

// The loader slot of the line whose slot lies under the pointer: LINE 1 on the left, the
// mix line in the middle, LINE 2 on the right.
int SlotUnderPointer() {
    if (g_mouseX < 410) return 0;
    if (g_mouseX <= 830) return 2;
    return 1;
}

int Digit(float v) {
    const int d = static_cast<int>(std::lround(v));
    return d < 0 ? 0 : (d > 9 ? 9 : d);
}

// The slot file of number s exists: "<folder><tens><units>.lin" (".mix" for the mix line).
bool SlotFileExists(int slot, int s) {
    const GuiLoaderSlot& ls = g_loaderSlots[slot];
    char name[PATH_SIZE + 16];
    const char* cut = nullptr;
    for (const char* p = ls.path; *p; p++)
        if (*p == '\\') cut = p;
    const int folder = cut ? static_cast<int>(cut - ls.path + 1) : 0;
    const int n = std::snprintf(name, sizeof name, "%.*s%i%i%s", folder, ls.path, s / 10, s % 10,
                                slot == 2 ? ".mix" : ".lin");
    if (n < 0 || n >= PATH_SIZE) return false;  // a name that does not fit names no file
    FileHandle h;
    if (!FileOpenRead(name, &h, TRUE)) return false;
    FileClose(h);
    return true;
}

// Alt+, (step -1) and Alt+. (step +1): the nearest existing slot file of the line under the
// pointer, or the end of the range when there is none.
void StepSlotFile(int step) {
    const int slot = SlotUnderPointer();
    GuiLoaderSlot& ls = g_loaderSlots[slot];
    int s = Digit(ls.tens) * 10 + Digit(ls.units);
    do {
        s += step;
    } while (s > 0 && s < 99 && !SlotFileExists(slot, s));
    s = s < 0 ? 0 : (s > 99 ? 99 : s);
    ls.tens = static_cast<float>(s / 10);
    ls.units = static_cast<float>(s % 10);
    ShowSlotListLineName(static_cast<uint32_t>(slot));
    if (g_keys.shift) ShowSlotLoadLineCb(static_cast<uint32_t>(slot));
}

void Tap(int tap) {
    BeatTapPress(tap, GetTickCount());
    const BeatTap& t = g_beatTaps[tap];
    // Steady tapping moves the phase by one a beat: the rate is beats a second.
    Trace("    beat tap %c: phase %.2f, rate %.3f a second (%.1f a minute)", tap == BEAT_TAP_A ? 'A' : 'B',
          t.phase, t.rate, t.rate * 60);
}

void CrossfadeToggle() {
    g_crossfade = g_crossfade >= 0 ? -1.0f : 1.0f;
    // The crossfader's fader writes its mirror too (the "!FADER!" pipe's base value).
    for (int i = 0; i < g_guiCount.faders; i++) {
        const GuiFader& f = g_guiFaders[i];
        if (f.value == &g_crossfade && f.mirror) *f.mirror = g_crossfade;
    }
}

}  // namespace

void GuiHotKey(int code) {
    ScriptWaitRelease();
    if (g_keyEvent != 0) return;
    if (g_keys.alt) {
        switch (code) {
            case KEY_1: ShowSlotSelectCb(0); break;
            case KEY_2: ShowSlotSelectCb(1); break;
            case KEY_Q: CrossfadeToggle(); break;
            case KEY_I:
                g_showFps = g_showFps ? 0 : 1;
                Trace("    hot key Alt+I: frame-rate text %s", g_showFps ? "on" : "off");
                break;
            case KEY_K:
                g_fadeOut = g_fadeOut <= 0.5f ? 1.0f : 0.0f;
                g_redrawAll = 1;
                Trace("    hot key Alt+K: FadeOut %.0f", g_fadeOut);
                break;
            case KEY_COMMA: StepSlotFile(-1); break;
            case KEY_PERIOD: StepSlotFile(+1); break;
            default: break;
        }
        return;
    }
    if (Nav3dTakesKey(code)) return;  // Shift+* and Shift+/ scale the navigation's overview
    switch (code) {
        case KEY_STAR: Tap(BEAT_TAP_A); break;
        case KEY_SLASH_PAD: Tap(BEAT_TAP_B); break;
        case KEY_SYSRQ: g_screenshotRequest = 1; break;
        case KEY_PAUSE:
            g_frozen = g_frozen ? 0 : 1;
            g_redrawAll = 1;
            break;
        default: break;
    }
}
