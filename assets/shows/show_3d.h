// The generated 3D line: a bracket with the built-in torus turned by a sine pipe and the
// trefoil curve file as a ribbon, saved through the generator's own line save.
#pragma once

// Builds the line in LINE 1 (the other lines are cleared), runs a few frames and saves it
// into slot 90 of the lines folder.
bool WriteShow3d(bool (*saveLine)(int line, int slot, const char* name), void (*frames)(int n));
