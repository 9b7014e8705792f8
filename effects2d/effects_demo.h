// The demonstration show "effects": LINE 1 chains a "~_SOURCE", a "~_BLUR", a "_SWIRL"
// whose turn follows a "Sinus" pipe of LINE 1 (it swings back and forth every four seconds)
// and a "LinearColor" whose hue shift drifts with the same pipe. Needs the registries and the lines (WinGui) up.
#pragma once

#include "runtime/types.h"

BOOL DemoBuildEffects();
