// The sound analyser and beat tracker.
#pragma once

#include "runtime/types.h"

BOOL SoundCreate();
BOOL SoundInit();
void SoundFrame();
