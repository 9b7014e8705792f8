// The generated show with a recorded action: the 3D line in LINE 1, its camera walked along a
// steering curve read from DATAS\walk.c3d, and an "~ACTION" pipe that the key T starts: the
// crossfader sweeps to LINE 2, then LINE 2 loads slot 02.
#pragma once

// Writes the curve file, builds the line in LINE 1, runs a few frames and saves it into slot
// 91 of the lines folder; LINE 1 is left empty.
bool WriteShowAction(bool (*saveLine)(int line, int slot, const char* name), void (*frames)(int n));
