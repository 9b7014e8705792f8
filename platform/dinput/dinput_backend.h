// What a back end gives the input stand-in: where events come from (it calls the Feed*
// functions of dinput.h), the mouse capture of an exclusive mouse, and its joysticks.
// One table per back end, picked when the first DirectInput object is created.
#pragma once

#include "platform/dinput/dinput.h"

namespace dinput {

struct InputBackend {
    const char* name;
    void (*attach)();                  // the first DirectInput object was created
    void (*detach)();                  // the last one was released
    void (*frame)(uint32_t index);     // the module's frame number index begins
    void (*mouseCapture)(bool on);     // an exclusive mouse was acquired (on) or released
    int (*joystickCount)();
    // The name and the counts of axes, buttons and hats of joystick i (no values).
    bool (*joystickInfo)(int i, char* name, int nameSize, JoystickRaw* counts);
    void* (*joystickOpen)(int i);
    bool (*joystickRead)(void* handle, JoystickRaw* out);
    void (*joystickClose)(void* handle);
};

extern const InputBackend g_sdlInputBackend;
extern const InputBackend g_headlessInputBackend;

}  // namespace dinput
