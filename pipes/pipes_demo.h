// The controller network's demonstration, on top of the "3d" show: a curve steers a walking
// camera vehicle ("Curve" into "Mozgas" into the camera pose of the 3D bracket), and the key
// T starts an "~ACTION" recording that sweeps the crossfader to LINE 2 and loads slot 02
// into LINE 2.
#pragma once

#include "render3d/container_writer.h"
#include "runtime/types.h"

BOOL DemoBuildPipes();

// The steering curve of the demonstration, as a curve container: six channels, two segments
// of length 1, walking forward (channel 3 at -1) turning right (channel 4 from 0 to 0.8 and
// back), then forward turning left. The generated action show writes it to a file.
ContainerFile DemoSteeringCurve();
