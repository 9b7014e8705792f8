// The conventions every part shares: the mode argument of entry functions and the
// TRUE / FALSE results that callers compare against.
#pragma once

#include "platform/win32/win32.h"

enum : int { MODE_RUN = 0, MODE_INIT = 1, MODE_SHUTDOWN = 2 };

// Tables and texts of fixed size.
constexpr int PATH_SIZE = 256;  // every folder path buffer of the system
