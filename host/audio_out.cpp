/*
 * Plays one Music through an SDL callback. AudioStart stores the music and zeroes the position
 * before it opens the device; from then on the callback copies frames on SDL's audio thread and
 * advances the atomic counter that AudioPosition reads. The Music must outlive the playback,
 * because just its pointer is kept.
 */
#include "host/audio_out.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>

namespace {

const Music* g_music = nullptr;
std::atomic<int64_t> g_pos{0};
SDL_AudioDeviceID g_device = 0;

void Fill(void*, Uint8* stream, int len) {
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    int frames = len / 4;
    int64_t pos = g_pos.load();
    int64_t n = g_music->frames();
    for (int i = 0; i < frames; ++i) {
        int64_t f = pos + i;
        // With 1000 looped frames, position 2500 reads frame 500; n > 0 keeps the modulo from
        // dividing by zero. Unlooped frames past the end become silence.
        if (g_music->loop && n > 0) f %= n;
        bool in = f < n;
        out[2 * i] = in ? g_music->samples[static_cast<size_t>(2 * f)] : 0;
        out[2 * i + 1] = in ? g_music->samples[static_cast<size_t>(2 * f + 1)] : 0;
    }
    g_pos = pos + frames;
}

}  // namespace

bool AudioStart(const Music* music) {
    g_music = music;
    g_pos = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = Music::kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Fill;
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!g_device) return false;
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

int64_t AudioPosition() { return g_pos.load(); }

void AudioStop() {
    if (g_device) SDL_CloseAudioDevice(g_device);
    g_device = 0;
}
