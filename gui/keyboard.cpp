// The keyboard frame: the buffered key events into the modifier state, the key-down
// table, the key label and trigger search, text entry, hot keys and key repeat.
#include "gui/keyboard.h"

#include <algorithm>
#include <cstring>

#include "device/input.h"
#include "engine/effect_manager.h"
#include "engine/gui_hooks.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "gui/pointer.h"
#include "pipes/pipe_inputs.h"
#include "platform/diag/trace.h"
#include "platform/win32/win32.h"

GuiKeyState g_keys = {};
char g_keyLabel[3] = {' ', ' ', 0};
int g_keyEvent = 0;

void GuiKeyboardReset() {
    g_keys = GuiKeyState{};
    g_keyLabel[0] = g_keyLabel[1] = ' ';
    g_keyLabel[2] = 0;
    g_keyEvent = 0;
    std::memset(g_keyDown, 0, sizeof g_keyDown);
    GuiTextEntryReset();
}

namespace {

// Keys that stay hot keys while an edit takes the typing.
bool StaysHot(int code) {
    return g_keys.alt || code == KEY_STAR || code == KEY_SLASH_PAD || code == KEY_SYSRQ || code == KEY_PAUSE;
}

// A pressed or repeated key: into the active edit, or its hot key.
void KeyAction(int code) {
    if (!StaysHot(code) && GuiTextEntryKey(code)) {
        ScriptWaitRelease();  // any key releases a script waiting for one
        return;
    }
    GuiHotKey(code);
}

void KeyDown(int code) {
    g_autoLoad.sinceStart = 0;  // the user is there: automatic loading waits
    if (!StaysHot(code) && GuiTextEntryKey(code)) {
        // Typing is no trigger: the label and the trigger search keep to the other keys.
        ScriptWaitRelease();
    } else {
        g_keyEvent = 3;
        GuiKeyLabelBuild(code);
        ActionTriggerByKey(g_keyLabel);
        g_keyEvent = 0;
        GuiHotKey(code);
    }
    g_keys.repeatCode = code;
    g_keys.repeatStart = GetTickCount();
    g_keys.repeatDelay = KEY_REPEAT_FIRST_MS;
}

}  // namespace

void GuiKeyUp(int code) {
    if (code == KEY_Z) g_keys.zHeld = 0;
    if (code == g_keys.repeatCode) g_keys.repeatCode = 0;
}

void GuiKeyboardRead() {
    const int count = std::clamp(g_keyEventCount, 0, INPUT_EVENT_MAX);
    for (int i = 0; i < count; i++) {
        const int code = static_cast<int>(g_keyEvents[i].dwOfs & 0xFF);
        const bool down = (g_keyEvents[i].dwData & 0x80) != 0;
        switch (code) {
            case KEY_L_SHIFT:
            case KEY_R_SHIFT: g_keys.shift = down; break;
            case KEY_L_ALT:
            case KEY_R_ALT: g_keys.alt = down; break;
            case KEY_CAPS:
                if (down) g_keys.capsLock ^= 1;
                break;
            case KEY_SCROLL:
                if (down) {
                    g_keys.scrollLock ^= 1;
                    if (g_keys.scrollLock) g_keyEvent = 1;
                }
                break;
            default:
                if (down) {
                    // "z" held, with Alt, moves the pointer finely.
                    if (code == KEY_Z) g_keys.zHeld = 1;
                    KeyDown(code);
                } else {
                    GuiKeyUp(code);
                }
                break;
        }
        g_keyDown[code] = down ? 1 : 0;
    }
}

BOOL GuiKeyboardFrame() {
    if (!KeyReadEvents()) {
        // The keyboard is gone (the window lost the focus): no key stays held or repeats.
        g_keys.shift = g_keys.alt = g_keys.zHeld = 0;
        g_keys.repeatCode = 0;
        std::memset(g_keyDown, 0, sizeof g_keyDown);
        return FALSE;
    }
    GuiKeyboardEvents();
    return TRUE;
}

void GuiKeyboardEvents() {
    g_saveError = 0;
    GuiKeyboardRead();
    if (g_keys.repeatCode) {
        const uint32_t now = GetTickCount();
        if (now - g_keys.repeatStart > g_keys.repeatDelay) {
            KeyAction(g_keys.repeatCode);
            g_keys.repeatDelay = KEY_REPEAT_NEXT_MS;
            g_keys.repeatStart = now;
        }
    }
}

BOOL GuiKeyboard() {
    Trace("    keyboard input");
    return GuiKeyboardFrame();
}

BOOL GuiFinePointer() {
    Trace("    fine pointer");
    g_mouseFine = g_keys.alt && g_keys.zHeld ? 1 : 0;
    return TRUE;
}
