// The generated scene line: the ripple tank stirred by drops, a 3D bracket with a rebuilt
// spiral galaxy and a fractal tree repeated by the symmetry generator, turning on the beat,
// and the hills view drawing the bracket's picture through the tank's waves. Saved through
// the generator's own line save.
#pragma once

// Builds the line in LINE 1 (the other lines are cleared), runs a few frames and saves it
// into slot 91 of the lines folder.
bool WriteShowScene(bool (*saveLine)(int line, int slot, const char* name), void (*frames)(int n));
