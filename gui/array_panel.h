// The array panel's own buttons around the pipe editor: "setREC", "-reset-" and the line
// buttons; built by the pipe editor with its lists.
#pragma once

#include <cstdint>

#include "runtime/types.h"

void ArrayPanelButtons();
BOOL ArraySetRecCb(uint32_t);
BOOL ArrayResetCb(uint32_t);
BOOL ArrayLineCb(uint32_t line);
