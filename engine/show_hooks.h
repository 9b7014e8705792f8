// The show-side steps of the effect manager's frame that live elsewhere: the empty show,
// scripts and value ramps, automatic line loading and the 3D keyboard navigation.
#pragma once

#include "runtime/types.h"

BOOL ShowReset(int reload = 0);  // the empty show; reload: texture bank, LINE 1's slot, master page
bool ScriptPlaying();
BOOL ScriptTick();
BOOL RampStep();
BOOL ShowSlotLoadLine(int tens, int units);  // the current line from its two slot digits
BOOL VersionUpdate(int effect);  // an effect's versions blended into its parameters
bool Nav3dArmed();
BOOL Nav3dKeys();
