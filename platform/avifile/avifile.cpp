// The AVIFile stand-in on libavformat, libavcodec and libswscale.
#include "platform/avifile/avifile.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/win32/paths.h"

// Opens clip files with FFmpeg and serves single video frames as bottom-up DIBs. A file object
// owns the format context and the stream records, which point back to it; a frame reader adds its
// own decoder, scaler and buffers. A request for a frame either decodes on from where the reader
// stands or seeks to a key frame and decodes forward, then converts the picture into the DIB.
// Readers of one file share its format context and with it the read position, and they use the
// file until they are closed, so the file must be released last.
struct AviStreamObject {
    AviFileObject* file;
    int index;  // in the format context
    DWORD type;
};

struct AviFileObject {
    AVFormatContext* format = nullptr;
    // AVIFileGetStream hands out addresses of these elements, so the vector must not grow once
    // AVIFileOpenA has returned.
    std::vector<AviStreamObject> streams;  // video and audio streams, in file order
};

struct AviFrameReader {
    AviStreamObject* stream;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;
    // Serves as a time base: a time stamp rescaled to it is a frame index. At 25 frames per second
    // it is 1/25, and 2 seconds become index 50.
    AVRational frameTime;        // the duration of one frame
    int width = 0, height = 0, bits = 24;
    int64_t decoded = -1;        // index of the frame in `frame`, -1 none
    // Holds the position asked for, which is lower than `decoded` when the time stamps skip that
    // position.
    int64_t shown = -1;          // index of the picture in `dib`, -1 none
    LONG seeks = 0;
    bool drained = false;        // the end of the file was reached; the decoder is draining
    std::vector<uint8_t> dib;    // BITMAPINFOHEADER + bottom-up rows
    // One block from av_image_alloc, owned through temp[0]. Its rows are aligned to 32 bytes, so
    // tempPitch can exceed the tight row of the DIB.
    uint8_t* temp[4] = {};       // top-down conversion output
    int tempPitch[4] = {};
};

namespace {

// Container formats a clip may be in.
const char kClipFormats[] = "avi,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpeg,mpegts,flv,ogg,asf,mjpeg";

// Cover art also appears as a video stream but is a single still, so attached pictures are left
// out. The reader sizes its buffers from width and height, hence both must be positive.
bool IsVideo(const AVStream* s) {
    return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
           s->codecpar->width > 0 && s->codecpar->height > 0;
}

// Falls back from FFmpeg's guess to the inverse of the time base and then to 25. Both parts of the
// result are positive, so callers can invert it.
AVRational FrameRate(AVFormatContext* f, AVStream* s) {
    AVRational r = av_guess_frame_rate(f, s, nullptr);
    if (r.num <= 0 || r.den <= 0) r = av_inv_q(s->time_base);
    if (r.num <= 0 || r.den <= 0) r = AVRational{25, 1};
    return r;
}

// Uses the container's own count if there is one, else the duration of the stream, else that of
// the file, divided by the frame time: 10 seconds at 25 frames per second give 250. A result of 0
// means the length is unknown, and AVIStreamGetFrame then sets no upper limit.
int64_t FrameCount(AVFormatContext* f, AVStream* s) {
    if (s->nb_frames > 0) return s->nb_frames;
    const AVRational rate = FrameRate(f, s);
    if (s->duration > 0) return av_rescale_q(s->duration, s->time_base, av_inv_q(rate));
    if (f->duration > 0) return av_rescale_q(f->duration, AVRational{1, AV_TIME_BASE}, av_inv_q(rate));
    return 0;
}

int BitCount(const AVStream* s) {
    const int b = s->codecpar->bits_per_coded_sample;
    return b == 15 || b == 16 ? 16 : 24;
}

// Keeps a count within the positive LONG range, since AVIStreamLength returns it as a LONG.
DWORD Clamp32(int64_t v) { return v < 0 ? 0 : v > 0x7FFFFFFF ? 0x7FFFFFFF : DWORD(v); }

// Decodes the next frame of the stream into r->frame; false at the end or on an error.
// Packets that do not decode are skipped.
bool DecodeNext(AviFrameReader* r) {
    AVFormatContext* f = r->stream->file->format;
    const AVStream* s = f->streams[r->stream->index];
    for (;;) {
        // Ask for a frame before feeding more data: one packet can leave several frames waiting in
        // the decoder.
        int e = avcodec_receive_frame(r->codec, r->frame);
        if (e == 0) {
            int64_t ts = r->frame->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE) {
                r->decoded = r->decoded + 1;
            } else {
                // Clips may start at a time other than 0; SeekTo adds the same offset back. With a
                // time base of 1/1000, a start of 80 and 25 frames per second, stamp 120 becomes
                // 40 ms and so index 1.
                if (s->start_time != AV_NOPTS_VALUE) ts -= s->start_time;
                r->decoded = av_rescale_q(ts, s->time_base, r->frameTime);
            }
            return true;
        }
        // EAGAIN means the decoder wants input. While it drains it accepts no more packets, so
        // there is nothing left to try.
        if (e != AVERROR(EAGAIN) || r->drained) return false;
        e = av_read_frame(f, r->packet);
        if (e < 0) {
            avcodec_send_packet(r->codec, nullptr);  // the end: drain the decoder
            r->drained = true;
            continue;
        }
        // Packets of the other streams come interleaved and are dropped. Each packet read must be
        // unreferenced, whether it was sent or not.
        if (r->packet->stream_index == r->stream->index) avcodec_send_packet(r->codec, r->packet);
        av_packet_unref(r->packet);
    }
}

// Restarts decoding at the key frame at or before `index`.
void SeekTo(AviFrameReader* r, int64_t index) {
    AVFormatContext* f = r->stream->file->format;
    const AVStream* s = f->streams[r->stream->index];
    int64_t ts = av_rescale_q(index, r->frameTime, s->time_base);
    if (s->start_time != AV_NOPTS_VALUE) ts += s->start_time;
    // If no key frame can be found that way, go to the start of the stream and accept a frame of
    // any kind.
    if (av_seek_frame(f, r->stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(f, r->stream->index, s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time,
                      AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    // Drops frames buffered from the old position and ends draining, so the decoder takes packets
    // again.
    avcodec_flush_buffers(r->codec);
    ++r->seeks;
    r->decoded = -1;  // unknown until a frame carries a time stamp
    r->drained = false;
}

// The decoded frame into the DIB (bottom-up, tight rows).
bool Convert(AviFrameReader* r) {
    const AVPixelFormat out = r->bits == 16 ? AV_PIX_FMT_RGB555LE : AV_PIX_FMT_BGR24;
    // The DIB and temp buffers have the size given at open, so a frame of another size cannot be
    // converted.
    if (r->frame->width != r->width || r->frame->height != r->height) return false;
    // The context is reused from frame to frame and rebuilt only when the decoder's pixel format
    // changes.
    r->scale = sws_getCachedContext(r->scale, r->width, r->height, AVPixelFormat(r->frame->format), r->width,
                                    r->height, out, SWS_POINT, nullptr, nullptr, nullptr);
    if (!r->scale) return false;
    if (sws_scale(r->scale, r->frame->data, r->frame->linesize, 0, r->height, r->temp, r->tempPitch) != r->height)
        return false;
    const size_t row = size_t(r->width) * size_t(r->bits / 8);
    uint8_t* pixels = r->dib.data() + sizeof(BITMAPINFOHEADER);
    // Flips the picture and removes the row padding: with a height of 240, source row 0 lands in
    // DIB row 239. A 24-bit row of 5 pixels takes 15 bytes here but 32 in temp.
    for (int y = 0; y < r->height; ++y)
        memcpy(pixels + size_t(r->height - 1 - y) * row, r->temp[0] + size_t(y) * size_t(r->tempPitch[0]), row);
    return true;
}

}  // namespace

void AVIFileInit() {}
void AVIFileExit() {}

HRESULT AVIFileOpenA(PAVIFILE* file, const char* path, UINT, void*) {
    if (!file) return AVIERR_BADPARAM;
    *file = nullptr;
    if (!path) return AVIERR_FILEOPEN;
    // Clip names come from show files: they name local files and nothing else. Only the
    // file protocol and container formats are allowed (no URLs, playlists or concat lists).
    const std::string url = "file:" + PathToNative(path);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kClipFormats, 0);
    AVFormatContext* f = nullptr;
    const int opened = avformat_open_input(&f, url.c_str(), nullptr, &options);
    // avformat_open_input leaves the entries it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    // On failure avformat_open_input has already freed the context.
    if (opened < 0) return AVIERR_FILEOPEN;
    if (avformat_find_stream_info(f, nullptr) < 0) {
        avformat_close_input(&f);
        return AVIERR_FILEOPEN;
    }
    AviFileObject* o = new (std::nothrow) AviFileObject;
    if (!o) {
        avformat_close_input(&f);
        return AVIERR_MEMORY;
    }
    // From here the object owns the context, and AVIFileRelease frees both.
    o->format = f;
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVStream* s = f->streams[i];
        // The index in the format context is stored because skipped streams make it differ from
        // the position in this vector.
        if (IsVideo(s)) o->streams.push_back({o, int(i), streamtypeVIDEO});
        else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) o->streams.push_back({o, int(i), streamtypeAUDIO});
    }
    if (o->streams.empty()) {  // nothing in it is a clip
        AVIFileRelease(o);
        return AVIERR_FILEOPEN;
    }
    *file = o;
    return AVIERR_OK;
}

HRESULT AVIFileInfoA(PAVIFILE file, AVIFILEINFOA* info, LONG size) {
    if (!file || !info || size < LONG(sizeof(AVIFILEINFOA))) return AVIERR_BADPARAM;
    memset(info, 0, sizeof *info);
    AVFormatContext* f = file->format;
    info->dwStreams = DWORD(file->streams.size());
    snprintf(info->szFileType, sizeof info->szFileType, "%s", f->iformat ? f->iformat->name : "");
    // The first video stream describes the file; with audio alone these fields stay 0.
    for (const AviStreamObject& s : file->streams) {
        if (s.type != streamtypeVIDEO) continue;
        AVStream* st = f->streams[s.index];
        const AVRational rate = FrameRate(f, st);
        info->dwWidth = DWORD(st->codecpar->width);
        info->dwHeight = DWORD(st->codecpar->height);
        info->dwScale = DWORD(rate.den);
        info->dwRate = DWORD(rate.num);
        info->dwLength = Clamp32(FrameCount(f, st));
        // Three bytes per pixel also cover 16-bit frames: 320 x 240 gives 230400.
        info->dwSuggestedBufferSize = info->dwWidth * info->dwHeight * 3;
        break;
    }
    return AVIERR_OK;
}

HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD type, LONG n) {
    if (!stream) return AVIERR_BADPARAM;
    *stream = nullptr;
    if (!file || n < 0) return AVIERR_NODATA;
    // n counts down only on streams of the right type. In a file with video, audio, video, asking
    // for video 1 gives the third stream.
    for (AviStreamObject& s : file->streams)
        if (s.type == type && n-- == 0) {
            *stream = &s;
            return AVIERR_OK;
        }
    return AVIERR_NODATA;
}

HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG, void* format, LONG* size) {
    if (!stream || !size) return AVIERR_BADPARAM;
    if (stream->type != streamtypeVIDEO) return AVIERR_BADFORMAT;
    // A null format asks for the size needed.
    if (!format) {
        *size = LONG(sizeof(BITMAPINFOHEADER));
        return AVIERR_OK;
    }
    if (*size < LONG(sizeof(BITMAPINFOHEADER))) return AVIERR_BUFFERTOOSMALL;
    const AVStream* st = stream->file->format->streams[stream->index];
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof h;
    h.biWidth = st->codecpar->width;
    h.biHeight = st->codecpar->height;
    h.biPlanes = 1;
    h.biBitCount = WORD(BitCount(st));
    h.biSizeImage = DWORD(h.biWidth) * DWORD(h.biHeight) * (h.biBitCount / 8);
    memcpy(format, &h, sizeof h);
    *size = LONG(sizeof h);
    return AVIERR_OK;
}

LONG AVIStreamLength(PAVISTREAM stream) {
    if (!stream) return 0;
    AVFormatContext* f = stream->file->format;
    return LONG(Clamp32(FrameCount(f, f->streams[stream->index])));
}

// Stream records live inside the file object, so there is nothing to free here.
ULONG AVIStreamRelease(PAVISTREAM) { return 0; }

PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM stream, const BITMAPINFOHEADER* wanted) {
    if (!stream || wanted || stream->type != streamtypeVIDEO) return nullptr;
    AVFormatContext* f = stream->file->format;
    AVStream* st = f->streams[stream->index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return nullptr;
    AviFrameReader* r = new (std::nothrow) AviFrameReader;
    if (!r) return nullptr;
    r->stream = stream;
    r->width = st->codecpar->width;
    r->height = st->codecpar->height;
    r->bits = BitCount(st);
    r->frameTime = av_inv_q(FrameRate(f, st));
    r->codec = avcodec_alloc_context3(codec);
    r->frame = av_frame_alloc();
    r->packet = av_packet_alloc();
    // A failure here or below falls through to the common cleanup, as AVIStreamGetFrameClose copes
    // with a partly built reader.
    bool ok = r->codec && r->frame && r->packet && avcodec_parameters_to_context(r->codec, st->codecpar) >= 0;
    if (ok) {
        r->codec->thread_count = 1;
        ok = avcodec_open2(r->codec, codec, nullptr) >= 0;
    }
    if (ok) {
        ok = av_image_alloc(r->temp, r->tempPitch, r->width, r->height,
                            r->bits == 16 ? AV_PIX_FMT_RGB555LE : AV_PIX_FMT_BGR24, 32) >= 0;
    }
    if (ok) {
        const size_t row = size_t(r->width) * size_t(r->bits / 8);
        // The header is written once; Convert replaces only the pixels behind it.
        r->dib.assign(sizeof(BITMAPINFOHEADER) + row * size_t(r->height), 0);
        BITMAPINFOHEADER h = {};
        h.biSize = sizeof h;
        h.biWidth = r->width;
        h.biHeight = r->height;
        h.biPlanes = 1;
        h.biBitCount = WORD(r->bits);
        h.biSizeImage = DWORD(row * size_t(r->height));
        memcpy(r->dib.data(), &h, sizeof h);
        // Start from the beginning, whatever an earlier reader left.
        av_seek_frame(f, stream->index, st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time, AVSEEK_FLAG_BACKWARD);
    }
    if (!ok) {
        AVIStreamGetFrameClose(r);
        return nullptr;
    }
    return r;
}

void* AVIStreamGetFrame(PGETFRAME r, LONG position) {
    if (!r) return nullptr;
    AVFormatContext* f = r->stream->file->format;
    const int64_t length = FrameCount(f, f->streams[r->stream->index]);
    if (position < 0 || (length > 0 && position >= length)) return nullptr;
    // A repeated request returns the finished picture without decoding.
    if (position == r->shown) return r->dib.data();
    // Playing on decodes forward; a jump (or going back) seeks to a key frame first.
    constexpr int64_t FORWARD_GAP = 32;
    // With frame 10 decoded, a request for 42 decodes on and one for 43 seeks. A draining decoder
    // takes no new packets, so it needs the seek as well.
    const bool onward = r->decoded >= 0 && position > r->decoded && position - r->decoded <= FORWARD_GAP && !r->drained;
    // No seek either if the wanted frame is already decoded but not shown, as when a request for 5
    // was answered with 7 and 7 is asked for next.
    if (!onward && !(position == r->decoded && r->shown != r->decoded)) SeekTo(r, position);
    // The data pointer is tested too, because a failed receive empties the frame while `decoded`
    // keeps its value.
    if (!(r->decoded == position && r->frame->data[0])) {
        bool got = false;
        while (DecodeNext(r)) {
            // Decoding from the key frame passes over earlier frames. The first one at or after
            // the position is taken, so a gap in the time stamps shows the next picture.
            if (r->decoded >= position) {
                got = true;
                break;
            }
        }
        if (!got) {
            r->shown = -1;
            return nullptr;
        }
    }
    if (!Convert(r)) {
        r->shown = -1;
        return nullptr;
    }
    r->shown = position;
    return r->dib.data();
}

LONG AVIStreamGetFrameSeeks(PGETFRAME r) { return r ? r->seeks : 0; }

// The FFmpeg calls here accept null members, which lets AVIStreamGetFrameOpen use this after a
// partial failure.
HRESULT AVIStreamGetFrameClose(PGETFRAME r) {
    if (!r) return AVIERR_BADPARAM;
    avcodec_free_context(&r->codec);
    av_frame_free(&r->frame);
    av_packet_free(&r->packet);
    sws_freeContext(r->scale);
    av_freep(&r->temp[0]);
    delete r;
    return AVIERR_OK;
}

// The stream records go with the file, so PAVISTREAM pointers taken from it are invalid
// afterwards.
ULONG AVIFileRelease(PAVIFILE file) {
    if (!file) return 0;
    avformat_close_input(&file->format);
    delete file;
    return 0;
}
