/*
 * Produces 16-bit stereo music, from a formula or from a file, and cuts 576-sample windows out of
 * it. MusicLoad opens the file itself and feeds FFmpeg through ReadPacket and SeekInput; packets
 * become frames in the decoder, and the drain lambda resamples these onto the end of the sample
 * vector. Once FFmpeg has opened the input, failures set the error text and break out of a
 * single-pass loop, so that success and failure share one cleanup.
 */
#include "host/music.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

void Music::Waveform(int64_t at, unsigned char out[2][576]) const {
    int64_t n = frames();
    for (int i = 0; i < 576; ++i) {
        int64_t f = at + i;
        int16_t l = 0, r = 0;
        if (n > 0) {
            if (loop) f %= n;
            // A negative position stays negative after the modulo, so it gives silence even for
            // looped music.
            if (f >= 0 && f < n) {
                l = samples[static_cast<size_t>(2 * f)];
                r = samples[static_cast<size_t>(2 * f + 1)];
            }
        }
        // Keeps the high byte: 16384 becomes 64, and -256 becomes -1, stored as 255.
        out[0][i] = static_cast<unsigned char>(static_cast<int8_t>(l >> 8));
        out[1][i] = static_cast<unsigned char>(static_cast<int8_t>(r >> 8));
    }
}

void MusicSynthBeat(Music* music, double bpm) {
    const int rate = Music::kRate;
    const double seconds = 8.0;
    // 352800 frames. At 120 beats a minute they hold exactly 16 beats, so the loop's seam falls on
    // a beat.
    const int64_t total = static_cast<int64_t>(seconds * rate);
    music->samples.assign(static_cast<size_t>(2 * total), 0);
    music->title = "Synthetic beat";
    music->loop = true;
    const double beat = 60.0 / bpm;
    // The fixed seed makes the beat identical from run to run.
    uint32_t noise = 12345;
    for (int64_t i = 0; i < total; ++i) {
        double t = static_cast<double>(i) / rate;
        // Restarts at 0 on each beat. The kick's phase below is the integral of the frequency 50 +
        // 60 * exp(-30 t), so its pitch slides from 110 Hz towards 50 Hz without a jump in the
        // wave.
        double inBeat = std::fmod(t, beat);
        // Kick: a falling sine with a fast decay.
        double kick = std::sin(2 * M_PI * (50.0 * inBeat + 60.0 * (1 - std::exp(-inBeat * 30)) / 30)) *
                      std::exp(-inBeat * 9.0);
        // Hat on the off-beat: short noise burst.
        double off = std::fmod(t + beat / 2, beat);
        noise = noise * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^23, less 1, give noise from -1 to just under 1. `off` is
        // 0 halfway between two beats, where the burst is loudest.
        double hat = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * std::exp(-off * 60.0) * 0.3;
        double v = std::clamp(kick * 0.9 + hat, -1.0, 1.0);
        int16_t s = static_cast<int16_t>(v * 32000);
        music->samples[static_cast<size_t>(2 * i)] = s;
        music->samples[static_cast<size_t>(2 * i + 1)] = s;
    }
}

namespace {

// What the player plays: rates and channel counts of real music, and at most half an hour,
// decoded whole (16-bit stereo at 44.1 kHz: about 318 MB).
constexpr int kMinRate = 4000, kMaxRate = 384000;
constexpr int kMaxChannels = 8;
constexpr int64_t kMaxSeconds = 30 * 60;
// 79,380,000 sample frames, counted after conversion to 44100 Hz.
constexpr int64_t kMaxFrames = kMaxSeconds * Music::kRate;

// Asked twice: about the stream's header, and again in convertFrom about what the decoder really
// delivers.
bool Playable(int rate, int channels, std::string* error) {
    if (rate >= kMinRate && rate <= kMaxRate && channels >= 1 && channels <= kMaxChannels) return true;
    *error = "the music file's sound cannot be played: " + std::to_string(rate) + " Hz, " + std::to_string(channels) +
             " channels (the player takes 4000 to 384000 Hz and 1 to 8 channels)";
    return false;
}

// The file is opened here, never by the library: only a regular file, and without waiting
// on a FIFO.
struct FileInput {
    int fd = -1;
    int64_t size = 0;
};

int ReadPacket(void* opaque, uint8_t* buf, int size) {
    auto* in = static_cast<FileInput*>(opaque);
    for (;;) {
        ssize_t n = read(in->fd, buf, static_cast<size_t>(size));
        // A signal can interrupt the read before data arrives; that is no error of the file, so it
        // is tried again. End of file has to be reported as AVERROR_EOF, not as 0.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        return n == 0 ? AVERROR_EOF : static_cast<int>(n);
    }
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<FileInput*>(opaque);
    // With this flag FFmpeg asks for the file's length, not for a move. The force flag is masked
    // off below because lseek does not know it.
    if (whence & AVSEEK_SIZE) return in->size;
    off_t r = lseek(in->fd, offset, whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : r;
}

}  // namespace

bool MusicLoad(const char* path, Music* music, std::string* error) {
    FileInput in;
    in.fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    // The tests look at the open descriptor, not the path, so the file that is checked is the one
    // that is read. Non-blocking mode was needed just for the open and is switched off again here.
    if (in.fd < 0 || fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(in.fd, F_SETFL, fcntl(in.fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        *error = std::string(in.fd < 0 ? "cannot open the music file " : "the music file is not a regular file: ") + path;
        if (in.fd >= 0) close(in.fd);
        return false;
    }
    in.size = st.st_size;
    constexpr int kBuffer = 1 << 16;
    // Allocated with av_malloc because FFmpeg may free this buffer and put another in its place.
    // That is also why the cleanup frees io->buffer and not this pointer.
    uint8_t* ioBuffer = static_cast<uint8_t*>(av_malloc(kBuffer));
    AVIOContext* io = ioBuffer ? avio_alloc_context(ioBuffer, kBuffer, 0, &in, ReadPacket, nullptr, SeekInput) : nullptr;
    AVFormatContext* fmt = io ? avformat_alloc_context() : nullptr;
    if (fmt) fmt->pb = io;
    if (!fmt || avformat_open_input(&fmt, path, nullptr, nullptr) < 0) {  // frees fmt on failure
        *error = std::string("cannot open the music file ") + path;
        if (io) av_freep(&io->buffer);
        else av_free(ioBuffer);
        avio_context_free(&io);
        close(in.fd);
        return false;
    }
    bool ok = false;
    AVCodecContext* dec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVChannelLayout inLayout = {};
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
        const AVCodecParameters* par = fmt->streams[stream]->codecpar;
        if (!Playable(par->sample_rate, par->ch_layout.nb_channels, error)) break;
        // An early refusal for files that state their length. The stated length can be absent or
        // wrong, so drain counts the real frames too.
        if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > kMaxSeconds * AV_TIME_BASE) {
            *error = "the music is longer than 30 minutes";
            break;
        }
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec || !(dec = avcodec_alloc_context3(codec)) ||
            avcodec_parameters_to_context(dec, par) < 0 || avcodec_open2(dec, codec, nullptr) < 0) {
            *error = "the music file's audio cannot be decoded";
            break;
        }
        // The converter follows the decoded frames: a decoder may settle its rate or layout
        // only once it decodes, or change it midway.
        int inRate = 0, inFormat = -1;
        // Builds a converter for one input rate, format and layout, replacing the previous one.
        // inLayout keeps its own copy, which drain compares with later frames; rate and format are
        // noted after the converter has started.
        auto convertFrom = [&](int rate, int format, const AVChannelLayout* layout) {
            swr_free(&swr);
            av_channel_layout_uninit(&inLayout);
            AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
            if (!Playable(rate, layout->nb_channels, error)) return false;
            if (av_channel_layout_copy(&inLayout, layout) < 0 ||
                swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, Music::kRate, &inLayout,
                                    static_cast<AVSampleFormat>(format), rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0) {
                *error = "the music file's audio cannot be converted";
                return false;
            }
            inRate = rate, inFormat = format;
            return true;
        };
        music->samples.clear();
        // Once this is set, drain ignores further frames, the read loop stops and the partial
        // music is dropped.
        bool refused = !convertFrom(dec->sample_rate, dec->sample_fmt, &dec->ch_layout);
        // Appends one decoded frame to the samples; a null frame fetches what the resampler still
        // holds.
        auto drain = [&](AVFrame* f) {
            if (refused) return;
            if (f && (f->sample_rate != inRate || f->format != inFormat ||
                      av_channel_layout_compare(&f->ch_layout, &inLayout) != 0) &&
                !convertFrom(f->sample_rate, f->format, &f->ch_layout)) {
                refused = true;
                return;
            }
            // An upper bound, not the exact count. The vector grows by it, the conversion writes,
            // and the vector is then cut to what came out: 1024 frames at 48000 Hz give about 941.
            // A failed conversion counts as 0.
            int maxOut = swr_get_out_samples(swr, f ? f->nb_samples : 0);
            if (maxOut <= 0) return;
            if (music->frames() + maxOut > kMaxFrames) {
                refused = true;
                *error = "the music is longer than 30 minutes";
                return;
            }
            size_t at = music->samples.size();
            music->samples.resize(at + static_cast<size_t>(2 * maxOut));
            uint8_t* outPtr = reinterpret_cast<uint8_t*>(music->samples.data() + at);
            int got = swr_convert(swr, &outPtr, maxOut, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                  f ? f->nb_samples : 0);
            music->samples.resize(at + static_cast<size_t>(2 * std::max(got, 0)));
        };
        try {
            while (!refused && av_read_frame(fmt, pkt) >= 0) {
                // Packets of other streams, such as cover art, and packets the decoder refuses are
                // skipped without ending the load.
                if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0) {
                    while (avcodec_receive_frame(dec, frame) >= 0) drain(frame);
                }
                av_packet_unref(pkt);
            }
            if (!refused) {
                // The null packet makes the decoder release delayed frames. They must pass through
                // the resampler before the null frame empties it, or the end of the music would be
                // lost.
                avcodec_send_packet(dec, nullptr);
                while (avcodec_receive_frame(dec, frame) >= 0) drain(frame);
                drain(nullptr);
            }
        } catch (const std::bad_alloc&) {
            av_packet_unref(pkt);
            refused = true;
            *error = "not enough memory to hold the music";
        }
        if (refused) {
            music->samples = {};
            break;
        }
        const char* base = strrchr(path, '/');
        music->title = base ? base + 1 : path;
        music->loop = false;
        // A file can decode without an error and still yield nothing; that counts as a failure.
        ok = !music->samples.empty();
        if (!ok) *error = "the music file holds no sound";
    } while (false);
    av_channel_layout_uninit(&inLayout);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    swr_free(&swr);
    avcodec_free_context(&dec);
    // The demuxer reads through io, and io through the descriptor, so they are closed in that
    // order. FFmpeg leaves a caller's own io context to the caller.
    avformat_close_input(&fmt);
    av_freep(&io->buffer);
    avio_context_free(&io);
    close(in.fd);
    return ok;
}
