// The controller network's demonstration, on top of the "3d" show: a curve steers a walking
// camera vehicle ("Curve" into "Mozgas" into the camera pose of the 3D bracket), and the key
// T starts an "~ACTION" recording that sweeps the crossfader to LINE 2 and loads slot 02
// into LINE 2.
#pragma once

#include "render3d/container_writer.h"
#include "runtime/types.h"

BOOL DemoBuildPipes();

// The first live "~3D START" of the effect table, or -1.
int DemoBracketStart();
// Wires the demonstration's steering: the curve pipe `curve` (its file already loaded) runs
// its two segments cyclic in 16 seconds into the controls of the walker `walker`, whose walk
// adds to the camera pose of the bracket `start`. FALSE when a pipe or the camera lacks the
// parameter it needs.
BOOL DemoSteerCamera(int curve, int walker, int start);
// The demonstration's "~ACTION" recording: the crossfader from LINE 1 to LINE 2 in two
// seconds, then slot 02 loaded into LINE 2; a buffer for the pipe's first parameter, or null.
uint8_t* DemoActionRecording();

// The steering curve of the demonstration, as a curve container: six channels, two segments
// of length 1, walking forward (channel 3 at -1) turning right (channel 4 from 0 to 0.8 and
// back), then forward turning left. The generated action show writes it to a file.
ContainerFile DemoSteeringCurve();
