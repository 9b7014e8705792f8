// The demonstration show "music": the picture follows the music.
#pragma once

#include "runtime/types.h"

// LINE 1: a "~_SOURCE", light spots and the sound analyser view. The spots' strength
// follows a "Ritmfazis" pipe (full at each beat, fading to nothing before the next, so the
// spots flash on the beat over a picture that brightens between beats), eight extra spots
// ride the waveform of a "SOUND WAVE" pipe, and the analyser view shows the level and rise
// history with the onset bars, the equaliser and the waveform as a circle.
// LINE 2: a "~_SOURCE" through a "COMPLEX" warp around three centres whose texture turn
// swings with a slow "Sinus" pipe. The crossfader stands left of the middle: both lines show, LINE 1 the stronger.
// Needs the registries and the lines (WinGui) up.
BOOL DemoBuildMusic();
