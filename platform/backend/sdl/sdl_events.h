// Listeners of the SDL back end's events (the input stand-in reads keys, the mouse and
// joysticks from here). Called on the host's thread from PeekMessage's pump.
#pragma once

#include <SDL2/SDL.h>

#include "platform/win32/win32.h"

using SdlEventListener = void (*)(const SDL_Event& event);
void SdlAddEventListener(SdlEventListener listener);
// The window record of an SDL window id (nullptr when it is not one of ours).
HWND SdlWindowOf(uint32_t sdlWindowId);
