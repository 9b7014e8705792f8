// Input for the DirectInput stand-in from SDL: keys by scan code, mouse motion, buttons
// and wheel, the focus of our windows, and SDL's joysticks. An exclusive mouse puts SDL
// into relative mode (the pointer is hidden and held by the window).
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>

#include "platform/backend/sdl/sdl_events.h"
#include "platform/dinput/dinput_backend.h"
#include "platform/dinput/scancodes.h"

namespace dinput {
namespace {

// Set once the listener is registered, so that attaching again does not add it twice and deliver
// events double. Detach leaves it registered and clears g_attached, which makes it ignore events.
bool g_listening = false;
bool g_attached = false;

void Listener(const SDL_Event& e) {
    if (!g_attached) return;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Auto-repeat is dropped, so a held key is fed as one press and one release.
            if (e.key.repeat) break;
            FeedKey(DikFromSdlScancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
            break;
        case SDL_MOUSEMOTION:
            FeedMouseMove(e.motion.xrel, e.motion.yrel);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // SDL numbers the middle button before the right one; here left, right, middle and X1
            // become 0 to 3. Others give -1 and are ignored.
            int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                    : e.button.button == SDL_BUTTON_MIDDLE ? 2 : e.button.button == SDL_BUTTON_X1 ? 3 : -1;
            if (b >= 0) FeedMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_MOUSEWHEEL:
            // One wheel notch counts 120 as on Windows, so two notches towards the user give -240.
            FeedMouseWheel(e.wheel.y * 120);
            break;
        case SDL_WINDOWEVENT:
            if (!SdlWindowOf(e.window.windowID)) break;
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) FeedForeground(true);
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) FeedForeground(false);
            break;
        default:
            break;
    }
}

void Attach() {
    if (!g_listening) SdlAddEventListener(Listener);
    g_listening = true;
    g_attached = true;
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_InitSubSystem(SDL_INIT_JOYSTICK);
}

void Detach() {
    g_attached = false;
    // Frees the pointer even if the mouse was still captured.
    SDL_SetRelativeMouseMode(SDL_FALSE);
}

void MouseCapture(bool on) { SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE); }

// SDL reports an error as a negative number, which counts as no joysticks.
int JoyCount() { return SDL_WasInit(SDL_INIT_JOYSTICK) ? std::max(0, SDL_NumJoysticks()) : 0; }

void Counts(SDL_Joystick* j, JoystickRaw* out) {
    // The clamps turn SDL's negative error results into 0 and keep the loops in JoyRead inside
    // JoystickRaw's arrays.
    out->axes = std::clamp(SDL_JoystickNumAxes(j), 0, JOY_MAX_AXES);
    out->buttons = std::clamp(SDL_JoystickNumButtons(j), 0, JOY_MAX_BUTTONS);
    out->hats = std::clamp(SDL_JoystickNumHats(j), 0, JOY_MAX_HATS);
}

bool JoyInfo(int i, char* name, int size, JoystickRaw* counts) {
    // SDL counts the opens of a device, so the close below does not end one that JoyOpen still
    // holds.
    SDL_Joystick* j = SDL_JoystickOpen(i);
    if (!j) return false;
    const char* n = SDL_JoystickName(j);
    snprintf(name, static_cast<size_t>(size), "%s", n ? n : "Joystick");
    *counts = {};
    Counts(j, counts);
    SDL_JoystickClose(j);
    return true;
}

void* JoyOpen(int i) { return SDL_JoystickOpen(i); }

bool JoyRead(void* handle, JoystickRaw* out) {
    auto* j = static_cast<SDL_Joystick*>(handle);
    // False tells the caller that the joystick has been unplugged.
    if (!SDL_JoystickGetAttached(j)) return false;
    // Fetches the current state now, without waiting for the event pump.
    SDL_JoystickUpdate();
    *out = {};
    Counts(j, out);
    for (int a = 0; a < out->axes; ++a) out->axis[a] = SDL_JoystickGetAxis(j, a);
    for (int b = 0; b < out->buttons; ++b) out->button[b] = SDL_JoystickGetButton(j, b) ? 1 : 0;
    // The four low bits are SDL's up 1, right 2, down 4 and left 8, so up and right together read
    // 3.
    for (int h = 0; h < out->hats; ++h) out->hat[h] = SDL_JoystickGetHat(j, h) & 15;
    return true;
}

void JoyClose(void* handle) { SDL_JoystickClose(static_cast<SDL_Joystick*>(handle)); }

}  // namespace

extern const InputBackend g_sdlInputBackend = {
    "sdl", Attach, Detach, nullptr, MouseCapture, JoyCount, JoyInfo, JoyOpen, JoyRead, JoyClose,
};

}  // namespace dinput
