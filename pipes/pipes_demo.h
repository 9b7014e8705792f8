// The controller network's demonstration, on top of the "3d" show: a curve steers a walking
// camera vehicle ("Curve" into "Mozgas" into the camera pose of the 3D bracket), and the key
// T starts an "~ACTION" recording that sweeps the crossfader to LINE 2 and loads slot 02
// into LINE 2.
#pragma once

#include "runtime/types.h"

BOOL DemoBuildPipes();
