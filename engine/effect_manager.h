// The effect manager: renders and mixes the show every frame.
#pragma once

#include "runtime/types.h"

BOOL EffectManager(int mode);
