// The demonstration show "looks".
#pragma once

#include "runtime/types.h"

// LINE 1 shows source 1; LINE 2 runs its source through a film strip and a ghost trail; the
// mix line blends the two line ends: LINE 1's picture with LINE 2's turning square over it.
// FALSE when an effect or the pipe cannot be made.
BOOL DemoBuildLooks();
