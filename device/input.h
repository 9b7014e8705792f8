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

// One step of the normaliser: widen [lo, hi] to v, shrink it toward its middle by k, and
// give v's place in it, times gain.
float JoyNormalise(float v, float* lo, float* hi, float gain, float k);
