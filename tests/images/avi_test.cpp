// Clips: the AVIFile stand-in against clips the test encodes with FFmpeg, and the play
// position arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "device/avi.h"
#include "runtime/settings.h"
#include "tests/support/test_env.h"

namespace {

// The level that encodes frame i: blue (or luma) 20 + 20 i.
int Level(int i) { return 20 + 20 * i; }

// Writes an AVI of `frames` frames; in frame i the top half has level(i), the bottom half
// the level 230, and green (raw formats) runs along x.
bool EncodeClip(const std::string& path, AVCodecID id, AVPixelFormat fmt, int w, int h, int frames, int gop = 1,
                bool audioOnly = false) {
    AVFormatContext* oc = nullptr;
    // The container is named outright, so the file's extension has no say in the format.
    if (avformat_alloc_output_context2(&oc, nullptr, "avi", path.c_str()) < 0) return false;
    // For a sound-only clip the codec, pixel format and size arguments are ignored, so callers may
    // pass NONE and 0.
    const AVCodec* codec = avcodec_find_encoder(audioOnly ? AV_CODEC_ID_PCM_S16LE : id);
    AVStream* st = avformat_new_stream(oc, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (audioOnly) {
        c->sample_fmt = AV_SAMPLE_FMT_S16;
        c->sample_rate = 8000;
        av_channel_layout_default(&c->ch_layout, 1);
        // Time is counted in samples here, which is why the pts below goes up by 800 for each
        // sound frame.
        c->time_base = {1, 8000};
    } else {
        c->width = w, c->height = h, c->pix_fmt = fmt;
        // Ten pictures a second: the tests derive the rate of 10 and the 10.0 seconds of a
        // 100-frame clip from this.
        c->time_base = {1, 10};
        c->gop_size = gop;
        // Without B-frames the packets leave the encoder in display order.
        c->max_b_frames = 0;
        // A fixed, fine quantiser instead of a bit rate, so the grey levels survive lossy codecs
        // closely enough for the tests' tolerance.
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
    }
    st->time_base = c->time_base;
    // The order matters: the stream's parameters come from the opened encoder, and the header
    // needs both them and the open file. The chain stops at the first step that fails.
    bool ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0 &&
              avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    // Writes out the packets that are ready. Times are rescaled because writing the header may
    // have changed the stream's time base. The write takes over the packet's data, so one packet
    // object serves throughout.
    auto drain = [&]() {
        while (avcodec_receive_packet(c, pkt) == 0) {
            av_packet_rescale_ts(pkt, c->time_base, st->time_base);
            pkt->stream_index = st->index;
            av_interleaved_write_frame(oc, pkt);
        }
    };
    for (int i = 0; ok && i < frames; ++i) {
        // A fresh frame each time, since the encoder may still hold a reference to the previous
        // buffer.
        AVFrame* f = av_frame_alloc();
        if (audioOnly) {
            f->format = c->sample_fmt, f->sample_rate = c->sample_rate, f->nb_samples = 800;
            av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
        } else {
            f->format = fmt, f->width = w, f->height = h;
        }
        // The buffer's size follows from the format and dimensions, so those must be set first.
        ok = av_frame_get_buffer(f, 0) >= 0;
        if (ok && audioOnly) memset(f->data[0], 0, size_t(f->nb_samples) * 2);
        for (int y = 0; ok && !audioOnly && y < h; ++y) {
            // The level is stored in one byte. It fits up to frame 11 (240); from frame 12 on it
            // wraps, 260 becoming 4, so longer clips suit only tests that do not look at the
            // pixels.
            const int level = y < h / 2 ? Level(i) : 230;
            uint8_t* row = f->data[0] + y * f->linesize[0];
            for (int x = 0; x < w; ++x) {
                if (fmt == AV_PIX_FMT_BGR24) row[x * 3] = uint8_t(level), row[x * 3 + 1] = uint8_t(x), row[x * 3 + 2] = 7;
                else if (fmt == AV_PIX_FMT_RGB555LE) {
                    // Blue takes bits 0 to 4, green 5 to 9 and red 10 to 14. A level of 20 is
                    // stored as 2, and x fits the five green bits as long as the width is at most
                    // 32.
                    const uint16_t v = uint16_t((level >> 3) | (x & 31) << 5 | 3 << 10);
                    row[x * 2] = uint8_t(v), row[x * 2 + 1] = uint8_t(v >> 8);
                } else row[x] = uint8_t(level);
            }
            // The planar formats have colour planes of half the width and height, so they are
            // filled on even rows only. 128 is neutral: the picture stays grey and its blue
            // follows the luma.
            if (fmt != AV_PIX_FMT_BGR24 && fmt != AV_PIX_FMT_RGB555LE && y % 2 == 0) {
                memset(f->data[1] + (y / 2) * f->linesize[1], 128, size_t((w + 1) / 2));
                memset(f->data[2] + (y / 2) * f->linesize[2], 128, size_t((w + 1) / 2));
            }
        }
        f->pts = audioOnly ? int64_t(i) * 800 : i;
        ok = ok && avcodec_send_frame(c, f) >= 0;
        av_frame_free(&f);
        drain();
    }
    // A null frame tells the encoder that no more will come; the second drain then fetches what it
    // still held back.
    avcodec_send_frame(c, nullptr);
    drain();
    if (ok) ok = av_write_trailer(oc) >= 0;
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

class Clips : public TempDirTest {
protected:
    void TearDown() override {
        // Clips are shut down before the base class tears down and while the names they point to
        // still exist.
        AVI(MODE_SHUTDOWN);
        TempDirTest::TearDown();
    }
    // A clip keeps only a pointer to its name, so the strings live in the fixture, one for each
    // slot, for as long as the clip may use them.
    std::string name_[AVI_CLIP_COUNT];
    int Open(int slot, const std::string& file) {
        // A name with a colon is a URL or a protocol and goes to AviOpen unchanged; other names
        // become Windows paths in the temporary folder.
        name_[slot] = file.find(':') != std::string::npos ? file : WinPath(file);
        g_aviClips[slot].name = name_[slot].c_str();
        return AviOpen(slot);
    }
};

// The blue byte (24-bit) or the 5-bit blue scaled up (16-bit) of a DIB pixel.
int Blue(const uint8_t* dib, int bits, int w, int x, int y) {
    // The pixels follow a 40-byte header with no padding between rows. At 24 bits and a width of
    // 21, row 4 starts at 40 + 4 * 63 = 292.
    const uint8_t* p = dib + 40 + size_t(y) * size_t(w) * size_t(bits / 8) + size_t(x) * size_t(bits / 8);
    return bits == 24 ? p[0] : (p[0] & 0x1F) << 3;
}

TEST_F(Clips, RawClipsFrameByFrameAndByJump) {
    struct Case { AVPixelFormat fmt; int width; int bits; };
    // A 24-bit row of 21 pixels has 63 bytes, which the usual padding to four bytes would stretch
    // to 64.
    for (const Case& k : {Case{AV_PIX_FMT_BGR24, 21, 24}, Case{AV_PIX_FMT_RGB555LE, 22, 16}}) {
        const std::string file = "raw" + std::to_string(k.bits) + ".avi";
        ASSERT_TRUE(EncodeClip(Path(file), AV_CODEC_ID_RAWVIDEO, k.fmt, k.width, 6, 8));
        ASSERT_EQ(Open(0, file), TRUE);
        const AviClip& c = g_aviClips[0];
        EXPECT_EQ(c.info.dwWidth, DWORD(k.width));
        EXPECT_EQ(c.info.dwHeight, 6u);
        EXPECT_EQ(c.info.dwLength, 8u);
        EXPECT_EQ(c.info.dwRate / c.info.dwScale, 10u);
        EXPECT_EQ(c.bitCount, k.bits);
        // Covers playing on, a leap forward (3 to 7) and leaps back (7 to 2, 5 to 0).
        for (int i : {0, 1, 2, 3, 7, 2, 5, 0}) {
            const auto* dib = static_cast<const uint8_t*>(AVIStreamGetFrame(c.frames, i));
            ASSERT_NE(dib, nullptr) << i;
            const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
            EXPECT_EQ(h->biBitCount, k.bits);
            // Bottom-up rows: the DIB's last row is the picture's top.
            EXPECT_EQ(Blue(dib, k.bits, k.width, 0, 5), Level(i) & (k.bits == 16 ? 0xF8 : 0xFF)) << i;
            // Sixteen-bit blue keeps only the upper five bits, so 230 comes back as 224, and the
            // 20 of frame 0 as 16.
            EXPECT_EQ(Blue(dib, k.bits, k.width, k.width - 1, 0), 230 & (k.bits == 16 ? 0xF8 : 0xFF));
            // Tight rows of an odd size: green runs along x in every row.
            const uint8_t* last = dib + 40 + size_t(4) * size_t(k.width) * size_t(k.bits / 8);
            // Green equals x, so the last pixel must give width - 1. Had padding crept in, the
            // rows would have shifted and another value would stand here.
            const int g = k.bits == 24 ? last[(k.width - 1) * 3 + 1] : ((last[(k.width - 1) * 2] | last[(k.width - 1) * 2 + 1] << 8) >> 5) & 31;
            EXPECT_EQ(g, k.width - 1) << i;
        }
        EXPECT_EQ(AVIStreamGetFrame(c.frames, 8), nullptr);
        EXPECT_EQ(AVIStreamGetFrame(c.frames, -1), nullptr);
        // Frees the slot for the next format, since opening a slot that is already open just
        // reports TRUE.
        AviClose(0);
    }
}

TEST_F(Clips, KeyFramesEveryFifthFrame) {
    ASSERT_TRUE(EncodeClip(Path("gop.avi"), AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 32, 16, 10, 5));
    ASSERT_EQ(Open(1, "gop.avi"), TRUE);
    const AviClip& c = g_aviClips[1];
    EXPECT_EQ(c.info.dwLength, 10u);
    EXPECT_EQ(c.bitCount, 24);
    // Playing on (and short jumps forward) decode without seeking; going back seeks.
    const LONG seeks[] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 4};
    int step = 0;
    // The first fetch counts as one seek, and 1, 2, 8, 9 follow without another. Going back to 3
    // makes two; 6, 6 and 7 add none; 4 makes three and 0 makes four.
    for (int i : {0, 1, 2, 8, 9, 3, 6, 6, 7, 4, 0}) {
        const auto* dib = static_cast<const uint8_t*>(AVIStreamGetFrame(c.frames, i));
        EXPECT_EQ(AVIStreamGetFrameSeeks(c.frames), seeks[step++]) << i;
        ASSERT_NE(dib, nullptr) << i;
        // Limited-range luma comes out stretched to 0..255.
        EXPECT_NEAR(Blue(dib, 24, 32, 16, 12), (Level(i) - 16) * 255 / 219, 4) << i;
        // Row 3 from the bottom lies in the lower half, so each frame gives (230 - 16) * 255 / 219
        // = 249. Row 12 lies in the upper half, where frame 0 gives 4.
        EXPECT_NEAR(Blue(dib, 24, 32, 16, 3), (230 - 16) * 255 / 219, 4) << i;
    }
}

TEST_F(Clips, OpenResultsAndTheFrameUpdate) {
    EXPECT_EQ(Open(2, "missing.avi"), -1);
    EXPECT_EQ(g_aviClips[2].file, nullptr);
    WriteFile("junk.avi", "RIFF....AVI junk that is no clip");
    EXPECT_EQ(Open(2, "junk.avi"), -1);
    // Names are local files only: no URLs, no lists that pull in other files.
    ASSERT_TRUE(EncodeClip(Path("inner.avi"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 16, 16, 2));
    // The list names a clip that exists, so the refusal cannot come from a missing target.
    WriteFile("list.avi", "ffconcat version 1.0\nfile '" + Path("inner.avi") + "'\n");
    EXPECT_EQ(Open(2, "list.avi"), -1);
    EXPECT_EQ(Open(2, "concat:" + Path("inner.avi")), -1);
    EXPECT_EQ(Open(2, "http://127.0.0.1:9/clip.avi"), -1);
    ASSERT_TRUE(EncodeClip(Path("sound.avi"), AV_CODEC_ID_NONE, AV_PIX_FMT_NONE, 0, 0, 5, 1, true));
    // A readable file without pictures gives FALSE, unlike the -1 of a file that cannot be opened
    // as a clip; in both cases no file stays attached to the slot.
    EXPECT_EQ(Open(2, "sound.avi"), FALSE);
    EXPECT_EQ(g_aviClips[2].file, nullptr);

    ASSERT_TRUE(EncodeClip(Path("m.avi"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 16, 16, 100));
    ASSERT_EQ(Open(3, "m.avi"), TRUE);
    EXPECT_EQ(Open(3, "m.avi"), TRUE);  // already open
    AviClip& c = g_aviClips[3];
    EXPECT_EQ(c.duration, 10.0f);
    EXPECT_EQ(c.lastFrame, -1);
    float base = 0.0f;
    g_frameDt = 1.0f;
    // Two positions are at work: base advances by one second over ten, to 0.1, while the value
    // after it picks the frame. 1.0 gives the last frame, 99, and the 0.25 of the next call gives
    // frame 25.
    AviUpdate(3, 0, 15, 16, 0, 5, 0, 0, &base, 1.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(base, 0.1f);
    EXPECT_EQ(c.lastFrame, 99);  // exactly 1.0: the last frame
    AviUpdate(3, 0, 15, 16, 0, 5, 0, 0, &base, 0.25f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(c.lastFrame, 25);
    // The frame time is a global that other code reads, so the one-second step is not left
    // standing.
    g_frameDt = 0.0f;
    // A closed slot fetches nothing and only moves the position.
    AviClose(3);
    base = 0.5f;
    EXPECT_TRUE(AviUpdate(3, 0, 0, 1, 1, 5, 0, 0, &base, 0.7f, 1.0f, 0.0f, 0.0f));
}

// Damaged clips open or fail cleanly, and fetching every frame never overruns.
TEST_F(Clips, DamagedClips) {
    ASSERT_TRUE(EncodeClip(Path("ok.avi"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 24, 8, 6));
    const std::string good = ReadFile("ok.avi");
    std::vector<std::string> damaged;
    for (size_t n : {size_t(12), size_t(200), good.size() / 3, good.size() / 2, good.size() - 7}) damaged.push_back(good.substr(0, n));
    // The step is just over a 23rd of the size, so at most 23 copies are made, with the flipped
    // byte spread from start to end.
    for (size_t i = 0; i < good.size(); i += good.size() / 23 + 1) {
        std::string f = good;
        // XOR with a non-zero value always changes the byte, so no copy equals the good file.
        f[i] = char(f[i] ^ 0x5A);
        damaged.push_back(f);
    }
    for (size_t k = 0; k < damaged.size(); ++k) {
        WriteFile("bad.avi", damaged[k]);
        const int r = Open(4, "bad.avi");
        ASSERT_TRUE(r == TRUE || r == FALSE || r == -1) << k;
        if (r != TRUE) continue;
        const AviClip& c = g_aviClips[4];
        // Frame 9 is past the six that were written, and the order jumps both ways. A null frame
        // is accepted; one that does come must have the width the clip announced.
        for (int i : {0, 1, 2, 5, 3, 9, 0}) {
            const auto* dib = static_cast<const uint8_t*>(AVIStreamGetFrame(c.frames, i));
            if (dib) {
                EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(dib)->biWidth, LONG(c.info.dwWidth));
            }
        }
        // The slot must be closed, or the next round would find it open and never read the new
        // file.
        AviClose(4);
    }
}

TEST(AviCopyFrame, BottomRowFirstInto565) {
    const uint16_t src[4] = {0x7C00, 0x03E0, 0x001F, 0x0421};  // two rows of two, bottom first
    uint16_t dst[4] = {};
    ASSERT_TRUE(AviCopyFrame(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(dst), 2, 2, 2));
    EXPECT_EQ(dst[0], 0x001F);
    EXPECT_EQ(dst[1], 0x0841);
    // 0x0421 has a 1 in each colour. In 565 red moves up one bit and green is doubled into its
    // wider field: 0x0800 + 0x0040 + 0x0001.
    EXPECT_EQ(dst[2], 0xF800);
    EXPECT_EQ(dst[3], 0x07C0);
    ASSERT_TRUE(AviCopyFrame(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(dst), 2, 2, 1));
    EXPECT_EQ(dst[0], 0x001F);
    // A fetch that fails yields a null frame, which the copy must turn down.
    EXPECT_FALSE(AviCopyFrame(nullptr, reinterpret_cast<uint8_t*>(dst), 2, 2, 1));
}

TEST(AviPosition, Arithmetic) {
    // With unit 0 the step is dt * speed / duration; with unit 1 the duration plays no part. A
    // loop of 1 stops at the end, 0 wraps round.
    struct Case { float base, dt, speed, unit, loop, duration, expect; };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 10.0f, 0.1f},    // seconds per second: 1 / duration
        {0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 10.0f, 0.5f},    // clip lengths per second
        {0.95f, 1.0f, 1.0f, 0.0f, 1.0f, 10.0f, 1.0f},   // loop 1 stops at the end
        {1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 10.0f, 1.0f},
        {1.0f, 0.25f, 1.0f, 1.0f, 0.0f, 10.0f, 0.25f},  // 1.25 wraps to 0.25
        {0.0f, 0.25f, -1.0f, 1.0f, 0.0f, 10.0f, 0.75f}, // -0.25 wraps to 0.75
        {0.5f, 0.5f, 1.0f, 1.0f, 0.0f, 10.0f, 1.0f},    // exactly 1.0 is kept
        {0.2f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.2f},     // no duration: k = 1, wraps to 0.2
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AviAdvance(c.base, c.dt, c.speed, c.unit, c.loop, c.duration), c.expect, 1e-6) << c.base;
    // The position times the count is cut to a whole number, 99.9 to 99. A position of 1.0 would
    // give 100, one past the end, and is held at 99.
    EXPECT_EQ(AviFrameAt(1.0f, 100), 99);
    EXPECT_EQ(AviFrameAt(0.999f, 100), 99);
    EXPECT_EQ(AviFrameAt(0.5f, 100), 50);
    EXPECT_EQ(AviFrameAt(NAN, 100), 0);
    EXPECT_EQ(AviRound(0.49f), 0);
    EXPECT_EQ(AviRound(-0.6f), 0);  // truncation after adding 0.5
    // The value does not fit an int, and converting it directly would be undefined, so the largest
    // int comes back.
    EXPECT_EQ(AviRound(1e30f), INT32_MAX);
    // Infinity has no fractional part to wrap to, so the position falls back to the start.
    EXPECT_EQ(AviWrap(INFINITY, 0.0f), 0.0f);
}

}  // namespace
