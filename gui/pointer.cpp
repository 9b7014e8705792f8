// The pointer (see pointer.h). Clicks reach the tab bar; the rest of the click dispatch,
// the auto-repeat and the fader drags come with the input of the next panels.
#include "gui/pointer.h"

#include <algorithm>
#include <cmath>

#include "device/input.h"
#include "engine/effect_manager.h"
#include "engine/gui_hooks.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "platform/diag/trace.h"
#include "runtime/math.h"
#include "runtime/settings.h"

int g_mouseMoved = 0;
int g_mouseLeftDown = 0, g_mouseRightDown = 0;
int g_mouseFreshPress = 0;
float g_mouseDeltaX = 0, g_mouseDeltaY = 0;
int g_mouseFine = 0;

namespace {
constexpr DWORD kAxisX = 0, kAxisY = 4, kLeft = 12, kRight = 13;
}  // namespace

float GuiPointerGain(float d, float dt) {
    if (!(dt > 0)) return d;
    const float speed = std::fabs(d) / dt;
    return d * (1.0f + 2.0f * MathSigmoid((speed - 1000.0f) * 0.003f));
}

BOOL GuiMouseRead() {
    float dx = 0, dy = 0;
    const int count = std::clamp(g_mouseEventCount, 0, INPUT_EVENT_MAX);
    for (int i = 0; i < count; i++) {
        const InputEvent& e = g_mouseEvents[i];
        const bool down = (e.dwData & 0x80) != 0;
        switch (e.dwOfs) {
            case kAxisX:
                g_mouseMoved = 1;
                dx += static_cast<float>(static_cast<int32_t>(e.dwData));
                break;
            case kAxisY:
                g_mouseMoved = 1;
                dy += static_cast<float>(static_cast<int32_t>(e.dwData));
                break;
            case kLeft:
                if (down) {
                    g_mouseButtons |= 1;
                    g_mouseLeftDown = 1;
                    g_mouseFreshPress = 1;
                    const BOOL ok = GuiOnClick(-1, -1);
                    g_mouseFreshPress = 0;
                    if (ok != TRUE) return FALSE;
                } else {
                    g_mouseButtons &= 2;
                    g_mouseLeftDown = 0;
                }
                break;
            case kRight:
                g_autoLoad.sinceStart = 0;  // the user is there: automatic loading waits
                if (down) {
                    g_mouseButtons |= 2;
                    g_mouseRightDown = 1;
                } else {
                    g_mouseButtons &= 1;
                    g_mouseRightDown = 0;
                }
                break;
            default: break;
        }
    }
    if (g_mouseFine) {
        dx *= 0.1f;
        dy *= 0.1f;
    } else if (g_frameDtRaw > 0 && !g_valueEditor.open && !g_padOpen && !g_trackballOpen) {
        dx = GuiPointerGain(dx, g_frameDtRaw);
        dy = GuiPointerGain(dy, g_frameDtRaw);
    }
    g_mouseX = std::clamp(g_mouseX + dx, 0.0f, 1024.0f);
    g_mouseY = std::clamp(g_mouseY + dy, 0.0f, 768.0f);
    return TRUE;
}

BOOL GuiOnClick(float x, float y) {
    const bool moved = x != -1 || y != -1;
    const float keepX = g_mouseX, keepY = g_mouseY;
    if (moved) g_mouseX = x, g_mouseY = y;
    g_saveError = 0;
    BOOL ok = TRUE;
    const int tab = GuiTabAt(g_mouseX, g_mouseY);
    if (tab >= 0) {
        if (g_mouseLeftDown && g_mouseFreshPress) ok = GuiTabClick(tab);
    } else {
        // The rest of the dispatch (value editor, lists, drags, recording) comes with the
        // pointer input of the panels.
        TraceNotBuilt("click dispatch");
        const int row = GuiHitTest(0);
        if (row >= 0 && g_guiControls[row].visible)
            ok = GuiClickControl(row, g_mouseLeftDown ? FALSE : TRUE, g_mouseFreshPress ? TRUE : FALSE);
    }
    if (moved) g_mouseX = keepX, g_mouseY = keepY;
    return ok;
}

BOOL GuiInputFrame() {
    if (!MouseReadEvents()) return TRUE;  // a lost mouse is acquired again on the next read
    if (g_mouseEventCount > 0 && GuiMouseRead() != TRUE) return FALSE;
    return TRUE;
}

BOOL GuiPointer(int, int) {
    Trace("    pointer input");
    g_mouseMoved = 0;
    const float x = g_mouseX, y = g_mouseY;
    if (GuiInputFrame() != TRUE) return FALSE;
    g_mouseDeltaX = g_mouseX - x;
    g_mouseDeltaY = g_mouseY - y;
    return TRUE;
}
