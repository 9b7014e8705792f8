// Windowed playback of the music through SDL audio; the play position drives the waveform.
#pragma once

#include <cstdint>

#include "host/music.h"

bool AudioStart(const Music* music);
int64_t AudioPosition();  // sample frames played so far
void AudioStop();
