#include "host/music.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

void Music::Waveform(int64_t at, unsigned char out[2][576]) const {
    int64_t n = frames();
    for (int i = 0; i < 576; ++i) {
        int64_t f = at + i;
        int16_t l = 0, r = 0;
        if (n > 0) {
            if (loop) f %= n;
            if (f >= 0 && f < n) {
                l = samples[static_cast<size_t>(2 * f)];
                r = samples[static_cast<size_t>(2 * f + 1)];
            }
        }
        out[0][i] = static_cast<unsigned char>(static_cast<int8_t>(l >> 8));
        out[1][i] = static_cast<unsigned char>(static_cast<int8_t>(r >> 8));
    }
}

void MusicSynthBeat(Music* music, double bpm) {
    const int rate = Music::kRate;
    const double seconds = 8.0;
    const int64_t total = static_cast<int64_t>(seconds * rate);
    music->samples.assign(static_cast<size_t>(2 * total), 0);
    music->title = "Synthetic beat";
    music->loop = true;
    const double beat = 60.0 / bpm;
    uint32_t noise = 12345;
    for (int64_t i = 0; i < total; ++i) {
        double t = static_cast<double>(i) / rate;
        double inBeat = std::fmod(t, beat);
        // Kick: a falling sine with a fast decay.
        double kick = std::sin(2 * M_PI * (50.0 * inBeat + 60.0 * (1 - std::exp(-inBeat * 30)) / 30)) *
                      std::exp(-inBeat * 9.0);
        // Hat on the off-beat: short noise burst.
        double off = std::fmod(t + beat / 2, beat);
        noise = noise * 1664525u + 1013904223u;
        double hat = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * std::exp(-off * 60.0) * 0.3;
        double v = std::clamp(kick * 0.9 + hat, -1.0, 1.0);
        int16_t s = static_cast<int16_t>(v * 32000);
        music->samples[static_cast<size_t>(2 * i)] = s;
        music->samples[static_cast<size_t>(2 * i + 1)] = s;
    }
}

bool MusicLoad(const char* path, Music* music, std::string* error) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0) {
        *error = std::string("cannot open the music file ") + path;
        return false;
    }
    bool ok = false;
    AVCodecContext* dec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    do {
        if (avformat_find_stream_info(fmt, nullptr) < 0) {
            *error = "no stream information in the music file";
            break;
        }
        int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream < 0) {
            *error = "the music file has no audio stream";
            break;
        }
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
        if (!codec || !(dec = avcodec_alloc_context3(codec)) ||
            avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) < 0 || avcodec_open2(dec, codec, nullptr) < 0) {
            *error = "the music file's audio cannot be decoded";
            break;
        }
        AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, Music::kRate, &dec->ch_layout, dec->sample_fmt,
                                dec->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr) < 0) {
            *error = "the music file's audio cannot be converted";
            break;
        }
        music->samples.clear();
        auto drain = [&](AVFrame* f) {
            int maxOut = swr_get_out_samples(swr, f ? f->nb_samples : 0);
            if (maxOut <= 0) return;
            size_t at = music->samples.size();
            music->samples.resize(at + static_cast<size_t>(2 * maxOut));
            uint8_t* outPtr = reinterpret_cast<uint8_t*>(music->samples.data() + at);
            int got = swr_convert(swr, &outPtr, maxOut, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                  f ? f->nb_samples : 0);
            music->samples.resize(at + static_cast<size_t>(2 * std::max(got, 0)));
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0) {
                while (avcodec_receive_frame(dec, frame) >= 0) drain(frame);
            }
            av_packet_unref(pkt);
        }
        avcodec_send_packet(dec, nullptr);
        while (avcodec_receive_frame(dec, frame) >= 0) drain(frame);
        drain(nullptr);
        const char* base = strrchr(path, '/');
        music->title = base ? base + 1 : path;
        music->loop = false;
        ok = !music->samples.empty();
        if (!ok) *error = "the music file holds no sound";
    } while (false);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    swr_free(&swr);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return ok;
}
