// DATAS\clip.avi: a short looping clip for the texture sources, drawn frame by frame and
// encoded as MPEG-4 in AVI with FFmpeg's encoder (one thread, fixed quality, so the
// file is the same on every build).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "assets/asset_writer.h"

namespace {

constexpr int CLIP_W = 320, CLIP_H = 240, CLIP_FRAMES = 100, CLIP_FPS = 25;

struct Rgb {
    double r, g, b;
};

// Frame i of the loop: colour bands drifting over a gradient, a bright disc circling the
// centre and a bar along the bottom that fills as the clip plays, so the frame in view is
// easy to tell apart.
Rgb Pixel(int i, int x, int y) {
    const double t = double(i) / CLIP_FRAMES;  // 0..1 over the loop
    const double u = double(x) / CLIP_W, v = double(y) / CLIP_H;
    const double pi2 = 6.283185307179586;
    Rgb c{0.5 + 0.5 * std::sin(pi2 * (u * 2 + t)), 0.5 + 0.5 * std::sin(pi2 * (v * 1.5 - t) + 2.0),
          0.5 + 0.5 * std::sin(pi2 * (u + v + 2 * t) + 4.0)};
    const double cx = 0.5 + 0.3 * std::cos(pi2 * t), cy = 0.5 + 0.3 * std::sin(pi2 * t);
    const double dx = (u - cx) * CLIP_W / CLIP_H, dy = v - cy;
    if (dx * dx + dy * dy < 0.012) c = Rgb{1, 1, 1};
    if (v > 0.92 && u < t + 1.0 / CLIP_FRAMES) c = Rgb{1, 0.2, 0.1};
    return c;
}

uint8_t Byte(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

// Limited-range BT.601.
void DrawFrame(AVFrame* f, int i) {
    for (int y = 0; y < CLIP_H; ++y)
        for (int x = 0; x < CLIP_W; ++x) {
            const Rgb c = Pixel(i, x, y);
            f->data[0][y * f->linesize[0] + x] = Byte(16 + 219 * (0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
        }
    for (int y = 0; y < CLIP_H / 2; ++y)
        for (int x = 0; x < CLIP_W / 2; ++x) {
            const Rgb c = Pixel(i, 2 * x, 2 * y);
            f->data[1][y * f->linesize[1] + x] = Byte(128 + 224 * (-0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b));
            f->data[2][y * f->linesize[2] + x] = Byte(128 + 224 * (0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b));
        }
}

bool Encode(const std::string& path) {
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "avi", path.c_str()) < 0) return false;
    oc->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* st = codec ? avformat_new_stream(oc, nullptr) : nullptr;
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = st && c;
    if (ok) {
        c->width = CLIP_W, c->height = CLIP_H, c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = {1, CLIP_FPS};
        c->thread_count = 1;
        c->gop_size = 10;  // a jump back to the start decodes at most ten frames
        c->max_b_frames = 0;
        c->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
        c->global_quality = FF_QP2LAMBDA * 3;
        st->time_base = c->time_base;
        ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0 &&
             avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
    }
    AVPacket* pkt = av_packet_alloc();
    auto drain = [&]() {
        while (avcodec_receive_packet(c, pkt) == 0) {
            av_packet_rescale_ts(pkt, c->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
        }
    };
    AVFrame* f = av_frame_alloc();
    if (ok && f) {
        f->format = AV_PIX_FMT_YUV420P, f->width = CLIP_W, f->height = CLIP_H;
        ok = av_frame_get_buffer(f, 0) >= 0;
    }
    for (int i = 0; ok && i < CLIP_FRAMES; ++i) {
        ok = av_frame_make_writable(f) >= 0;
        if (!ok) break;
        DrawFrame(f, i);
        f->pts = i;
        ok = avcodec_send_frame(c, f) >= 0;
        drain();
    }
    if (c && ok) {
        avcodec_send_frame(c, nullptr);
        drain();
        ok = av_write_trailer(oc) >= 0;
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    if (oc->pb) avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

}  // namespace

bool AssetsWriteClip(AssetWriter& w) {
    const std::string scratch = w.root() + "/DATAS/clip.avi.encoding";
    bool ok = Encode(scratch);
    std::vector<uint8_t> bytes;
    if (ok) {
        std::ifstream in(scratch, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ok = !bytes.empty();
    }
    std::remove(scratch.c_str());
    if (!ok) {
        std::fprintf(stderr, "zentrova-assets: the clip DATAS/clip.avi could not be encoded\n");
        return false;
    }
    return w.File("DATAS/clip.avi", bytes);
}
