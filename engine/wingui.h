// Registration of the effect and pipe types and the three lines.
#pragma once

#include "runtime/types.h"

BOOL WinGui(int mode);
