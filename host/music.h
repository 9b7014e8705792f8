// The music the player plays: a file decoded with FFmpeg, or a built-in synthetic beat.
// Samples are kept as 16-bit stereo at 44100 Hz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Music {
    static constexpr int kRate = 44100;
    std::vector<int16_t> samples;  // interleaved left, right
    std::string title;             // the playlist entry's title
    bool loop = false;             // the synthetic beat repeats

    int64_t frames() const { return static_cast<int64_t>(samples.size() / 2); }
    // The host's waveform for the sample frame `at`: 576 signed 8-bit samples per channel
    // stored as unsigned bytes (silence 0).
    void Waveform(int64_t at, unsigned char out[2][576]) const;
};

bool MusicLoad(const char* path, Music* music, std::string* error);
// 120 beats a minute: a kick on every beat, a hat between, for 8 seconds (looped).
void MusicSynthBeat(Music* music, double bpm = 120.0);
