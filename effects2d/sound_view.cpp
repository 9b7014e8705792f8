// "_ZENETESZT".
#include "effects2d/sound_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/blits.h"
#include "device/display.h"
#include "device/texture_store.h"
#include "effects2d/fx_params.h"
#include "effects2d/fx_pass.h"
#include "pipes/sound.h"
#include "runtime/saturate.h"

namespace {

// Copies the input texture to the output and paints sound analyser data over it with the CPU.
// FxSoundTest hands its textures to FxSoundTestDraw, which locks the output, wraps the locked
// memory in a Canvas and calls the painters. They only read g_sound and write pixels, and later
// ones cover earlier ones, so the waveform lies on top. A Canvas is usable only until the unlock.
constexpr int HISTORY_X = 26;          // the newest row's column; older rows lie to its right
constexpr int HISTORY_ROWS = 200;      // rows a band shows side by side
constexpr float RAMP_SCALE = 20000.0f;
constexpr float ANGLE_STEP = 0.02454296875f;  // 6.283 / 256

// Pixels of the 256 x 256 space on one locked surface.
struct Canvas {
    uint8_t* bits;
    int pitch, width, height;
    bool wide;  // A8R8G8B8, else R5G6B5

    // Coordinates must lie in 0..255, which always maps inside the texture. On a 512-wide texture
    // 255 becomes column 510, so points leave gaps there; on a 128-wide one two neighbours share a
    // pixel.
    void Put(int x, int y, uint32_t pixel) const {
        const int px = x * width / 256, py = y * height / 256;
        PutPixel(px, py, pixel);
    }
    void PutPixel(int px, int py, uint32_t pixel) const {
        uint8_t* p = bits + static_cast<size_t>(py) * pitch;
        if (wide) {
            memcpy(p + 4 * static_cast<size_t>(px), &pixel, 4);
        } else {
            const uint16_t v = static_cast<uint16_t>(pixel);
            memcpy(p + 2 * static_cast<size_t>(px), &v, 2);
        }
    }
    // The top five bits of each channel (green's lowest bit 0 in R5G6B5, alpha 0).
    uint32_t Colour(uint32_t rgb) const {
        const uint32_t r = (rgb >> 16 & 0xFF) >> 3, g = (rgb >> 8 & 0xFF) >> 3, b = (rgb & 0xFF) >> 3;
        return wide ? r << 19 | g << 11 | b << 3 : r << 11 | g << 6 | b;
    }
    uint32_t White() const { return wide ? 0x00FFFFFFu : 0xFFFFu; }
};

int Clamp255(int v) { return std::clamp(v, 0, 255); }

// Walks back 400 rows from the newest. The first 200 fill one strip and the next 200 the strip
// below, so i = 200 starts again at x = 26 with base 72. Rises take y 51..72 and levels the same
// layout 32 lower, with band 0 at the bottom of each strip.
void History(const Canvas& c, float yzoom) {
    for (int i = 0; i < 2 * HISTORY_ROWS; i++) {
        const int x = i % HISTORY_ROWS + HISTORY_X, base = i < HISTORY_ROWS ? 60 : 72;
        // The double remainder keeps the index valid when it goes back past row 0: display row 0
        // with i = 1 reads the ring's last row.
        const int row = ((g_sound.displayRow - i) % SOUND_RING_ROWS + SOUND_RING_ROWS) % SOUND_RING_ROWS;
        for (int j = 0; j < 10; j++) {
            c.Put(x, base - j, c.Colour(FxSoundRamp(SatTrunc(g_sound.fluxRing[row][j] * yzoom * RAMP_SCALE))));
            c.Put(x, base + 32 - j, c.Colour(FxSoundRamp(SatTrunc(g_sound.levelRing[row][j] * yzoom * RAMP_SCALE))));
        }
    }
}

void OnsetBars(const Canvas& c, float yzoom) {
    for (int i = 0; i < HISTORY_ROWS; i++) {
        const int row = ((g_sound.displayRow - i) % SOUND_RING_ROWS + SOUND_RING_ROWS) % SOUND_RING_ROWS;
        // The cap of 50 keeps the bars between y = 50 and y = 1, just above the history. An onset
        // of 0.25 at zoom 1 gives 25 pixels; a negative value draws nothing.
        const int n = std::min(SatTrunc(yzoom * g_sound.fluxRing[row][SOUND_FLUX_ONSET] * 100), 50);
        for (int k = 0; k < n; k++) c.Put(i + HISTORY_X, 50 - k, c.White());
    }
}

void Equaliser(const Canvas& c, float yzoom) {
    const int row = std::clamp(static_cast<int>(g_sound.displayRow), 0, SOUND_RING_ROWS - 1);
    for (int j = 0; j < 10; j++) {
        const float level = g_sound.levelRing[row][j];
        // The inner truncation rounds the height to tenths of a pixel. A level of 0.0625 at zoom 1
        // gives 625, then 62.5, and so y = 137.
        const int y = Clamp255(SatTrunc(200 - static_cast<float>(SatTrunc(yzoom * level * 10000)) * 0.1f));
        // Each band gets a flat line eight pixels wide at its level, not a filled bar; the ten
        // lines adjoin from x = 88 to 167.
        for (int x = 88 + 8 * j; x <= 95 + 8 * j; x++) c.Put(x, y, c.White());
    }
}

void Waveform(const Canvas& c, const EffectInstance* e) {
    const int count = std::min(static_cast<int>(g_sound.sampleCount), SOUND_SAMPLES);
    if (count <= 0) return;  // no frame analysed yet
    const float xzoom = FxFinite(FxParam(e, SOUNDVIEW_XZOOM)), yzoom = FxFinite(FxParam(e, SOUNDVIEW_YZOOM));
    const float radius = FxFinite(FxParam(e, SOUNDVIEW_RADIUS));
    const bool circle = SatTrunc(FxParam(e, SOUNDVIEW_CIRCLE)) != 0;
    const int pixels = SatTrunc(FxParam(e, SOUNDVIEW_PIXELS));
    const float gain = FxFinite(g_sound.gain, 1.0f);
    // These colours carry full alpha in the 32-bit format, unlike Canvas::White, whose alpha is 0.
    const uint32_t white = c.wide ? 0xFFFFFFFFu : 0xFFFFu, black = c.wide ? 0xFF000000u : 0u;
    for (int i = 0; i < 256; i++) {
        // The sum is 64-bit because a saturated step plus the read position could overflow an int.
        // At zoom 1 the 256 points span 1020 samples, and the next line wraps the position into
        // the buffer, also for a negative zoom.
        const int64_t at = static_cast<int64_t>(SatTrunc(static_cast<float>(i) * 4 * xzoom)) + g_sound.sampleRead;
        const int k = static_cast<int>((at % count + count) % count);
        // Silence lies at y = 128; a sample of 10000 with zoom and gain 1 gives 168.
        const int y = SatTrunc(static_cast<float>(g_sound.samples[k]) * yzoom * gain * 0.004f + 128);
        int px = i, py = y;
        if (circle) {
            // The wave's offset from 128 is added to the circle's radius: radius 0.5 and y = 168
            // give r = 90. The limit of 127 keeps the points within 1..255, and a negative r
            // crosses to the opposite side.
            const int r = std::clamp(SatTrunc(100 * radius - 128 + static_cast<float>(y)), -127, 127);
            const float a = static_cast<float>(i) * ANGLE_STEP;
            px = SatTrunc(std::sin(a) * static_cast<float>(r) + 128);
            py = SatTrunc(std::cos(a) * static_cast<float>(r) + 128);
        }
        px = Clamp255(px), py = Clamp255(py);
        if (pixels == 1 || pixels == 2) {
            c.Put(px, py, black);
            if (pixels == 2) {
                // The white pixel goes one texture row lower, not one step of the 256 space, so it
                // touches the black one at any scale. At the bottom edge there may be no such row,
                // hence the check.
                const int below = py * c.height / 256 + 1;
                if (below < c.height) c.PutPixel(px * c.width / 256, below, white);
            }
        } else {
            c.Put(px, py, white);
        }
    }
}

}  // namespace

// From 768 on, red falls from 255 to 0 under full green and blue, so the colour runs from white to
// cyan and jumps back to white every 256: 1000 gives 0x17FFFF, 1024 white again.
uint32_t FxSoundRamp(int32_t v) {
    if (v < 0) return 0;
    if (v < 256) return static_cast<uint32_t>(v) << 16;
    if (v < 512) return 0xFF0000u | static_cast<uint32_t>(v - 256) << 8;
    if (v < 768) return 0xFFFF00u | static_cast<uint32_t>(v - 512);
    return static_cast<uint32_t>(255 - v % 256) << 16 | 0x00FFFFu;
}

// Past the lock every path leads to the single unlock at the end, so an unsupported format or a
// switched-off analyser just leaves the copy. When src and dst are the same texture, the copy is
// skipped and the drawing goes straight onto it.
BOOL FxSoundTestDraw(int src, int dst, const EffectInstance* e) {
    if (!TexIsLive(src) || !TexIsLive(dst)) return FALSE;
    const TextureSlot &s = g_tex[src], &d = g_tex[dst];
    if (s.width != d.width || s.height != d.height || s.format != d.format) return FALSE;
    g_tex[dst].aspect = s.aspect;
    if (src != dst && TexBltFast(src, dst, 0, 0, static_cast<int>(s.width), static_cast<int>(s.height)) != TRUE)
        return FALSE;
    if (SurfaceLock(dst) != TRUE) return FALSE;
    const int format = d.format;
    if ((format == TEXFMT_R5G6B5 || format == TEXFMT_A8R8G8B8) && d.width > 0 && d.height > 0 && g_sound.analyserOn) {
        const Canvas c{g_lockBits, g_lockPitch, static_cast<int>(d.width), static_cast<int>(d.height),
                       format == TEXFMT_A8R8G8B8};
        const float yzoom = FxFinite(FxParam(e, SOUNDVIEW_YZOOM));
        if (SatTrunc(FxParam(e, SOUNDVIEW_PATTERN)) != 0) {
            History(c, yzoom);
            OnsetBars(c, yzoom);
        }
        if (SatTrunc(FxParam(e, SOUNDVIEW_EQ)) != 0) Equaliser(c, yzoom);
        Waveform(c, e);
    }
    return SurfaceUnlock(dst);
}

// Returns TRUE even when the drawing was refused or failed.
int FxSoundTest(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    FxSoundTestDraw(instance->inputs[0], instance->output, instance);
    return TRUE;
}
