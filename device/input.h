// The DirectInput devices: keyboard, mouse and up to two joysticks.
#pragma once

#include "runtime/types.h"

BOOL DirectInput(int mode);
