// The DirectInput devices: the system keyboard and mouse with 32 buffered events each,
// and up to two joysticks, joystick 0 turned into four self-calibrating controller values
// (g_joyAxes) every frame for the "HW input" pipe.
#pragma once

#include <cstdint>

#include "platform/dinput/dinput.h"
#include "runtime/types.h"

constexpr int INPUT_EVENT_MAX = 32;
constexpr int JOY_COUNT_MAX = 2;
constexpr int JOY_AXES_MAX = 6, JOY_BUTTONS_MAX = 32, JOY_POVS_MAX = 1;

// A joystick's state in the format built at start-up.
struct JoyState {
    int32_t axes[JOY_AXES_MAX];       // offset 0: -127..127, in the order the device lists them
    uint8_t buttons[JOY_BUTTONS_MAX];  // offset 24: bit 7 = pressed
    uint32_t pov;                      // offset 56: hundredths of degrees from north, all ones centred
};
static_assert(sizeof(JoyState) == 60);

using InputEvent = dinput::DIDEVICEOBJECTDATA;

extern InputEvent g_keyEvents[INPUT_EVENT_MAX];
extern int g_keyEventCount;
extern InputEvent g_mouseEvents[INPUT_EVENT_MAX];
extern int g_mouseEventCount;
extern int g_mouseAcquired;

extern int g_joyCount;
extern JoyState g_joyState[JOY_COUNT_MAX];
extern int g_joyAxisCount[JOY_COUNT_MAX], g_joyButtonCount[JOY_COUNT_MAX], g_joyPovCount[JOY_COUNT_MAX];

// The normaliser of joystick 0: X, Y, Z (axes 0..2) and the hat in degrees.
enum : int { JOY_X = 0, JOY_Y = 1, JOY_Z = 2, JOY_POV = 3 };
extern float g_joyAxes[4];  // outputs, about -gain..gain
extern float g_joyGain[4];  // written by the "HW input" pipe; 0 at load
extern float g_joyMin[4], g_joyMax[4];

// MODE_INIT creates the devices, MODE_RUN reads the joysticks (first step of a frame),
// MODE_SHUTDOWN releases everything.
BOOL DirectInput(int mode);
// Up to 32 buffered events into g_keyEvents / g_mouseEvents (the count is 0 when the
// device had to be acquired again: those events are lost). FALSE when it cannot be.
BOOL KeyReadEvents();
BOOL MouseReadEvents();
BOOL MouseAcquire();
BOOL MouseUnacquire();

// Operations for a window of the module's own (no frame step calls them).
// Acquires the keyboard, each joystick and, when it was acquired, the mouse again (the
// window came to the front). A device that cannot be acquired although the window is in
// front is made again by a full restart of the devices; FALSE when that fails, or when the
// window is still in the back (the devices are kept for the next try).
BOOL InputReacquire();
// Releases all devices (the window lost the focus); g_mouseAcquired is kept so that
// InputReacquire knows whether to take the mouse again. Always TRUE.
BOOL InputUnacquire();

// The immediate state of the keyboard (bit 7 = held, by scan code), read by InputReadState.
extern uint8_t g_keyState[256];
// The keyboard into g_keyState and each joystick into g_joyState; a device that cannot be
// read keeps its previous state, and the result is FALSE.
BOOL InputReadState();

// The mouse as MouseReadState accumulates it from the immediate state.
constexpr int MOUSE_BUTTON_MAX = 4;
constexpr uint32_t MOUSE_DOUBLE_CLICK_MS = 500;  // the desktop's double-click time
struct MouseState {
    int x, y;                                 // pixels, clamped to the render size
    int wheel;                                // sum of the wheel motion
    uint8_t held[MOUSE_BUTTON_MAX];           // 1 while the button is down
    uint8_t doubleClick[MOUSE_BUTTON_MAX];    // 1 while down after a press that came within
                                              // the double-click time of the one before
    uint8_t pressSeen[MOUSE_BUTTON_MAX];      // a press that may start a double click
    uint32_t lastPress[MOUSE_BUTTON_MAX];     // its tick
};
extern MouseState g_mouseState;
// Adds the motion since the last read to g_mouseState; FALSE when the mouse cannot be read
// (not acquired), and then nothing changes.
BOOL MouseReadState();

// What InputCapture finds: a scan code 1..255, or a kind with its numbers, or none.
enum : int {
    INPUT_CODE_NONE = -1,
    INPUT_CODE_JOY_AXIS = 0x10000,    // | joystick << 8 | axis
    INPUT_CODE_JOY_BUTTON = 0x20000,  // | joystick << 8 | button
    INPUT_CODE_JOY_POV = 0x30000,     // | joystick << 8 | hat << 4 | direction (0 N, 1 E, 2 S, 3 W)
    INPUT_CODE_MOUSE = 0x40000,       // | button
    INPUT_CODE_KIND = 0x70000,
};
// An axis counts as moved beyond this (of -127..127).
constexpr int INPUT_CAPTURE_AXIS = 100;
// The first active input, for assigning a control by touching it: a held key (lowest scan
// code first), then per joystick an axis beyond +-100 (only the axes that were not already
// there at start-up, such as a throttle at rest), a button, a hat off centre, then a mouse
// button. INPUT_CODE_NONE when nothing is active.
int InputCapture();
// That code as text: "Pressed key:A", "Joynum:0 Axis:1", "Joynum:0 Button:3",
// "Joynum:0 Povnum:0 Axis:2", "Mouse button:1" or "No input available.". At most size-1
// characters.
void InputCaptureText(int code, char* out, int size);

// One step of the normaliser: widen [lo, hi] to v, shrink it toward its middle by k, and
// give v's place in it, times gain.
float JoyNormalise(float v, float* lo, float* hi, float gain, float k);
