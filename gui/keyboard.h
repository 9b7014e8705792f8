// The keyboard of the panel GUI: the buffered key events into Shift, Alt, Caps Lock and
// Scroll Lock, the key-down table, the key label that "~ACTION" triggers wait for, key
// repeat, text entry into the active edit and the hot keys. Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

// Key codes the keyboard reads by name.
enum : int {
    KEY_ESCAPE = 1, KEY_1 = 2, KEY_2 = 3, KEY_BACKSPACE = 14, KEY_Q = 16, KEY_I = 23, KEY_ENTER = 28,
    KEY_K = 37, KEY_L_SHIFT = 42, KEY_Z = 44, KEY_COMMA = 51, KEY_PERIOD = 52, KEY_R_SHIFT = 54,
    KEY_STAR = 55, KEY_L_ALT = 56, KEY_SPACE = 57, KEY_CAPS = 58, KEY_SCROLL = 70, KEY_NUM_ENTER = 156,
    KEY_SLASH_PAD = 181, KEY_SYSRQ = 183, KEY_R_ALT = 184, KEY_PAUSE = 197, KEY_HOME = 199, KEY_UP = 200,
    KEY_LEFT = 203, KEY_RIGHT = 205, KEY_END = 207, KEY_DOWN = 208, KEY_DELETE = 211,
};

constexpr uint32_t KEY_REPEAT_FIRST_MS = 300, KEY_REPEAT_NEXT_MS = 50;

struct GuiKeyState {
    int shift, alt, capsLock, scrollLock;
    int zHeld;            // "z" is held: with Alt the pointer moves finely
    int repeatCode;       // the key that repeats, 0 none
    uint32_t repeatStart, repeatDelay;  // ms of the tick counter
};
extern GuiKeyState g_keys;
extern char g_keyLabel[3];  // "A" or blank, the key's character, 0
extern int g_keyEvent;      // 3 while the trigger search runs for a key press, 1 after Scroll Lock on

// The key-name text of a code (0..221); a blank text for the codes above the table.
const char* KeyName(int code);
// The key's character for the label: position (Caps Lock xor Shift) of its text; a blank
// for a code without a text.
char KeyChar(int code, int shift, int capsLock);
// The character a key types into an edit (Windows-1250), 0 for a key that types nothing.
char KeyTypedChar(int code, int shift, int capsLock);
void GuiKeyLabelBuild(int code);

// One frame: reads the key events, processes them, repeats the held key. FALSE when the
// keyboard cannot be read.
BOOL GuiKeyboardFrame();
// The same on the events already read into g_keyEvents: process them, then the repeat.
void GuiKeyboardEvents();
// The buffered key events of the frame (g_keyEvents).
void GuiKeyboardRead();
// The hot key of a pressed key code.
void GuiHotKey(int code);
void GuiKeyUp(int code);
// Back to the start-up state (no keys held, no repeat).
void GuiKeyboardReset();

// Text entry: TRUE when the code went to the active edit (a key that edits text while one
// is active); an edit is active while the active control is an edit with its cursor set.
BOOL GuiTextEntryKey(int code);
bool GuiTextEntryActive();
void GuiTextEntryReset();
