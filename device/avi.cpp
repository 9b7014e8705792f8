// AVI clips through the AVIFile interface.
#include "device/avi.h"

#include <cmath>
#include <cstring>

#include "device/image.h"
#include "runtime/settings.h"

// Keeps one AVIFile clip per slot and turns a play position into a texture upload. AviOpen fills a
// slot's file, streams, frame reader and duration; AviUpdate then moves the caller's position
// through AviAdvance, maps the current position to a frame with AviWrap and AviFrameAt, and
// uploads it if it differs from lastFrame. AVI(MODE_INIT) has to run before the first AviOpen,
// because it starts the library the other calls use.
AviClip g_aviClips[AVI_CLIP_COUNT];

namespace {

constexpr int BACK_BUFFER = -3;
constexpr int STREAMS_PROBED = 4;

bool SlotValid(int slot) { return slot >= 0 && slot < AVI_CLIP_COUNT; }

}  // namespace

// The sum is range-checked as a double before the cast, since converting an out-of-range value to
// int is undefined. Truncation makes negatives round upwards: 1.5 gives 2, -1.7 gives -1.
int AviRound(float v) {
    const double r = double(v) + 0.5;
    if (!(r > -2147483648.0)) return r != r ? 0 : INT32_MIN;  // NaN reads as 0
    if (r >= 2147483647.0) return INT32_MAX;
    return int(r);  // truncation towards zero
}

float AviWrap(float p, float loop) {
    if (p != p) return 0.0f;
    if (AviRound(loop) == 1) return p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p;
    if (p == 1.0f) return p;
    const float w = std::remainder(p - 0.5f, 1.0f) + 0.5f;
    return w != w ? 0.0f : w;  // an infinite position reads as 0
}

// With unit 0 the speed counts in clip seconds: a step of 0.02 s at speed 1 moves a 10-second clip
// by 0.002. Other units, or a duration of 0, leave the speed as clip lengths per second.
float AviAdvance(float base, float dt, float speed, float unit, float loop, float duration) {
    float k = 1.0f;
    if (AviRound(unit) == 0 && duration > 0.0f) k = 1.0f / duration;
    return AviWrap(base + dt * speed * k, loop);
}

// Negative and NaN positions give frame 0. With 100 frames, 0.255 gives frame 25.
int32_t AviFrameAt(float t, uint32_t length) {
    if (length == 0) return 0;
    const double f = std::floor(double(length) * double(t < 0.0f || t != t ? 0.0f : t));
    // A position of exactly 1.0 asks for the last frame, not one past it.
    return f >= double(length) ? int32_t(length - 1) : int32_t(f);
}

BOOL AVI(int mode) {
    if (mode == MODE_INIT) {
        AVIFileInit();
    } else if (mode == MODE_SHUTDOWN) {
        // Clips close first, while the library that owns their handles is still up.
        for (int i = 0; i < AVI_CLIP_COUNT; ++i) AviClose(i);
        AVIFileExit();
    }
    return TRUE;
}

// Compare the result with TRUE: the failure value -1 also counts as true in a plain condition.
int AviOpen(int slot) {
    if (!SlotValid(slot)) return -1;
    AviClip& c = g_aviClips[slot];
    if (c.file) return TRUE;
    c.openTick = GetTickCount();
    c.video = c.audio = nullptr;
    if (AVIFileOpenA(&c.file, c.name, OF_READ, nullptr) != AVIERR_OK) {
        c.file = nullptr;
        return -1;
    }
    AVIFileInfoA(c.file, &c.info, sizeof c.info);
    // Here n counts streams of one type, and the first one found is kept.
    for (int n = 0; n < STREAMS_PROBED; ++n) {
        if (!c.video && AVIFileGetStream(c.file, &c.video, streamtypeVIDEO, n) != AVIERR_OK) c.video = nullptr;
        if (!c.audio && AVIFileGetStream(c.file, &c.audio, streamtypeAUDIO, n) != AVIERR_OK) c.audio = nullptr;
    }
    BITMAPINFOHEADER format = {};
    LONG size = sizeof format;
    if (c.video && AVIStreamReadFormat(c.video, 0, &format, &size) == AVIERR_OK) c.frames = AVIStreamGetFrameOpen(c.video, nullptr);
    if (!c.video || !c.frames) {  // nothing to show: the slot stays closed
        AVIFileRelease(c.file);
        c.file = nullptr;
        c.video = c.audio = nullptr;
        return FALSE;
    }
    c.bitCount = format.biBitCount;
    // The product needs 64 bits to avoid overflow, and the integer division drops the fraction:
    // scale 1, rate 25, length 260 gives 10 s. A clip shorter than a second gets 0.
    c.duration = c.info.dwRate ? float(uint32_t(uint64_t(c.info.dwScale) * c.info.dwLength / c.info.dwRate)) : 0.0f;
    // No frame has index -1, so the first AviUpdate fetches.
    c.lastFrame = -1;
    return TRUE;
}

BOOL AviClose(int slot) {
    if (!SlotValid(slot)) return TRUE;
    AviClip& c = g_aviClips[slot];
    if (c.file) {
        // The frame reader works on the file's video stream, so it goes before the file.
        if (c.frames) AVIStreamGetFrameClose(c.frames);
        AVIFileRelease(c.file);
        c.file = nullptr;
        c.frames = nullptr;
        c.video = c.audio = nullptr;
    }
    return TRUE;
}

// The position base advances even when the slot is closed, so playback time keeps running. The
// frame shown comes from positionCurrent, not from the base just advanced.
BOOL AviUpdate(int slot, int x0, int y0, int x1, int y1, int texture, int, int, float* positionBase,
               float positionCurrent, float speed, float unit, float loop) {
    if (!SlotValid(slot) || !positionBase) return TRUE;
    AviClip& c = g_aviClips[slot];
    *positionBase = AviAdvance(*positionBase, g_frameDt, speed, unit, loop, c.duration);
    if (!c.file || !c.frames) return TRUE;
    const int32_t frame = AviFrameAt(AviWrap(positionCurrent, loop), c.info.dwLength);
    if (frame == c.lastFrame) return TRUE;
    const uint8_t* picture = static_cast<const uint8_t*>(AVIStreamGetFrame(c.frames, frame));
    if (picture && texture != BACK_BUFFER) {
        // AVIStreamGetFrame returns a packed DIB: the header first, then the pixels.
        const uint8_t* pixels = picture + sizeof(BITMAPINFOHEADER);
        const int w = int(c.info.dwWidth), h = int(c.info.dwHeight);
        if (c.bitCount == 16) TexUploadPixels(texture, pixels, IMAGE_555, x0, y0, x1, y1, w, h);
        else if (c.bitCount == 24) TexUploadPixels(texture, pixels, IMAGE_BGR, x0, y0, x1, y1, w, h);
    }
    c.lastFrame = frame;  // whether or not the fetch succeeded
    return TRUE;
}

BOOL AviCopyFrame(const uint8_t* source, uint8_t* destination, int width, int height, int format) {
    if (!source || !destination || width < 1 || height < 1) return FALSE;
    if (format != 1 && format != 2 && format != 4) return FALSE;
    const size_t row = size_t(width) * 2;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = source + size_t(height - 1 - y) * row;
        uint8_t* d = destination + size_t(y) * row;
        if (format != 2) {
            memcpy(d, s, row);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const uint16_t v = uint16_t(s[x * 2] | s[x * 2 + 1] << 8);
            // Red and green move up one bit and blue stays, leaving the lowest green bit 0: 0x7FFF
            // becomes 0xFFDF.
            const uint16_t o = uint16_t((v & 0x7C00) << 1 | (v & 0x03E0) << 1 | (v & 0x1F));
            d[x * 2] = uint8_t(o), d[x * 2 + 1] = uint8_t(o >> 8);
        }
    }
    return TRUE;
}
