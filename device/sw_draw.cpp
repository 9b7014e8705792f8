// Software drawing into locked surfaces.
#include "device/sw_draw.h"

#include <algorithm>
#include <cstring>

#include "runtime/app.h"

// Draws fills, lines, outlines and scaled copies pixel by pixel into memory the caller has locked.
// Target, clip size, source and depths are globals to be set before a call. The rectangle and line
// routines funnel through Fill, which clips; SwBlitClipped trims its rectangles before handing
// them to SwBlitScaled, which checks each pixel again. Fill colours are raw pixel values in the
// target's format, whereas the blit mask is 0x00RRGGBB and is converted for a 16-bit target.
uint8_t* g_swTarget = nullptr;
int g_swTargetPitch = 0;
int g_swClipWidth = 0, g_swClipHeight = 0;
const uint8_t* g_swSource = nullptr;
int g_swSourceShift = 0;
int g_swSourceWidth = 0, g_swSourceHeight = 0;
int g_swSourceFormat = 2;
int g_guiBpp = 16;

namespace {

// Does no clipping, so callers must check x and y first. The pitch is that of a 16-bit row: with
// pitch 1280 on a 32-bit target, pixel (5, 3) lies at 3 x 2 x 1280 + 20 = 7700 bytes.
void Put(int x, int y, uint32_t color, bool wide) {
    if (wide) {
        uint8_t* p = g_swTarget + static_cast<ptrdiff_t>(y) * 2 * g_swTargetPitch + static_cast<ptrdiff_t>(x) * 4;
        memcpy(p, &color, 4);
    } else {
        uint16_t c = static_cast<uint16_t>(color);
        uint8_t* p = g_swTarget + static_cast<ptrdiff_t>(y) * g_swTargetPitch + static_cast<ptrdiff_t>(x) * 2;
        memcpy(p, &c, 2);
    }
}

// Fills [x1, x2) x [y1, y2) after clipping it to the clip rectangle.
void Fill(int x1, int y1, int x2, int y2, uint32_t color, bool wide) {
    if (!g_swTarget) return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, g_swClipWidth);
    y2 = std::min(y2, g_swClipHeight);
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) Put(x, y, color, wide);
}

// Keeps the top 5, 6 and 5 bits: 0x00FF8040 gives 31, 32 and 8, packed as 0xFC08.
uint32_t To565(uint32_t c) { return ((c >> 16 & 0xFF) >> 3) << 11 | ((c >> 8 & 0xFF) >> 2) << 5 | (c & 0xFF) >> 3; }
// The low bits of each channel are left zero, so white 0xFFFF widens to 0x00F8FCF8.
uint32_t Widen565(uint32_t p) { return ((p >> 11) & 31) << 19 | ((p >> 5) & 63) << 10 | (p & 31) << 3; }

}  // namespace

BOOL SwFillRect(int x1, int y1, int x2, int y2, uint32_t color) {
    if (y2 <= y1 || x2 <= x1) return TRUE;
    Fill(x1, y1, x2, y2, color, g_displayBpp == 32);
    return TRUE;
}

void SwVLine(int x, int y1, int y2, uint32_t color) {
    // An empty or reversed span still draws one pixel.
    if (y2 <= y1) y2 = y1 + 1;
    Fill(x, y1, x + 1, y2, color, g_guiBpp == 32);
}

void SwHLine(int x1, int x2, int y, uint32_t color) {
    if (x2 <= x1) x2 = x1 + 1;
    Fill(x1, y, x2, y + 1, color, g_guiBpp == 32);
}

void SwRect(int x1, int y1, int x2, int y2, uint32_t color) {
    // An outline that reaches outside the clip rectangle is dropped whole, not clipped.
    if (x1 < 0 || y1 < 0 || x2 >= g_swClipWidth || y2 >= g_swClipHeight) return;
    SwHLine(x1, x2, y1, color);
    SwHLine(x1, x2, y2, color);
    SwVLine(x1, y1, y2, color);
    SwVLine(x2, y1, y2, color);
}

void SwBlitClipped(int sx, int sy, int sw, int sh, int tx, int ty, int tw, int th, uint32_t mask) {
    if (static_cast<unsigned>(tx) >= static_cast<unsigned>(g_swClipWidth) ||
        static_cast<unsigned>(ty) >= static_cast<unsigned>(g_swClipHeight))
        return;
    int o = tx + tw - g_swClipWidth;
    if (o >= 1) {
        // f is the visible share in 1/1024ths and shrinks source and target alike, keeping the
        // scale roughly the same. With tx = 600, tw = 100 and a clip width of 640, o = 60 and f =
        // 410, so tw becomes 40 and a 64-pixel sw becomes 25.
        int64_t f = 1024 - (static_cast<int64_t>(o) << 10) / tw;
        tw = static_cast<int>((f * tw) >> 10);
        sw = static_cast<int>((f * sw) >> 10);
    }
    o = ty + th - g_swClipHeight;
    if (o >= 1) {
        int64_t f = 1024 - (static_cast<int64_t>(o) << 10) / th;
        th = static_cast<int>((f * th) >> 10);
        sh = static_cast<int>((f * sh) >> 10);
    }
    SwBlitScaled(sx, sy, sw, sh, tx, ty, tw, th, mask);
}

void SwBlitScaled(int sx, int sy, int sw, int sh, int tx, int ty, int tw, int th, uint32_t mask) {
    // Every read is bounded by the source's size: without a known size (height 0, or a row
    // shift no texture has) nothing is read and nothing drawn.
    if (tw < 1 || th < 1 || !g_swTarget || !g_swSource || g_swSourceHeight <= 0 || g_swSourceShift < 0 ||
        g_swSourceShift > 15)
        return;
    bool wide = g_guiBpp == 32;
    bool src565 = g_swSourceFormat == 2;
    // Source steps are in 1/1024 pixel: 32 source pixels over 64 target ones step by 512, so each
    // is drawn twice.
    int64_t stepX = (static_cast<int64_t>(sw) << 10) / tw, stepY = (static_cast<int64_t>(sh) << 10) / th;
    uint32_t mask16 = To565(mask);
    const int64_t sourcePixels = static_cast<int64_t>(g_swSourceHeight) << g_swSourceShift;
    int64_t accY = static_cast<int64_t>(sy) << 10;
    for (int row = 0; row < th; ++row, accY += stepY) {
        int y = ty + row;
        int64_t srcRow = accY >> 10;
        // Skipped rows still advance accY in the loop header, so clipping the top does not shift
        // the picture.
        if (y < 0 || y >= g_swClipHeight) continue;
        int64_t accX = (sx + (srcRow << g_swSourceShift)) << 10;
        for (int col = 0; col < tw; ++col, accX += stepX) {
            int x = tx + col;
            if (x < 0 || x >= g_swClipWidth) continue;
            int64_t index = accX >> 10;
            if (index < 0 || index >= sourcePixels) continue;
            uint32_t p;
            if (src565) {
                uint16_t s;
                memcpy(&s, g_swSource + index * 2, 2);
                p = s;
            } else {
                memcpy(&p, g_swSource + index * 4, 4);
            }
            if (wide) Put(x, y, (src565 ? Widen565(p) : p) & mask, true);
            else Put(x, y, (src565 ? p : To565(p)) & mask16, false);
        }
    }
}
