// AVI clips.
#pragma once

#include "runtime/types.h"

BOOL AVI(int mode);
