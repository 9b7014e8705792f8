// Screenshots, thumbnails and the thumbnail copy into the skin.
#include "device/screenshot.h"

#include "platform/crt/crt.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "device/tga.h"
#include "runtime/files.h"

// Turns rows of pixels into screenshot files and small 5-6-5 thumbnails, and copies a thumbnail
// into a larger 16-bit surface. It works on plain memory, so surface locks belong to the callers.
// ScreenshotWrite packs the rows, encodes them as TGA in memory and then looks for the first
// unused file number. ThumbnailMake averages a source into a letterboxed picture whose unpadded
// rows, top first, are the layout ThumbnailBlit reads.
int ScreenshotWrite(const void* pixels, int width, int height, int pitch, int bits) {
    if (!pixels || width < 1 || height < 1 || (bits != 15 && bits != 16 && bits != 32)) return -1;
    const int bpp = bits == 32 ? 4 : 2;
    if (pitch < width * bpp) return -1;
    uint8_t* copy = static_cast<uint8_t*>(MemAlloc(size_t(width) * size_t(height) * size_t(bpp)));
    if (!copy) return -1;
    // The surface's pitch may exceed the visible row, so the padding is dropped here: the encoder
    // is given a row length of exactly width pixels.
    for (int y = 0; y < height; ++y)
        memcpy(copy + size_t(y) * size_t(width) * bpp, static_cast<const uint8_t*>(pixels) + size_t(y) * size_t(pitch),
               size_t(width) * bpp);

    TgaWriteParams p = {};
    p.pixels = copy;
    p.width = width, p.height = height;
    p.sourceBits = bits, p.rowLength = width, p.direction = 0;
    p.rle = 1, p.outputBits = bits == 32 ? 32 : 16, p.origin = 1;
    // Sized for the worst case of the encoding (noise makes one-pixel packets).
    uint8_t* out = static_cast<uint8_t*>(MemAlloc(TgaWriteBound(p)));
    if (!out) {
        MemFree(&copy);
        return -1;
    }
    p.out = out;
    const size_t bytes = TgaWrite(&p);
    MemFree(&copy);

    int used = -1;
    if (bytes) {
        crt::mkdir(g_shotsPath);  // the folder may be missing; an existing one is fine
        // Numbers run from 0 and CREATE_NEW fails on an existing file, so an earlier screenshot is
        // never overwritten and a gap left by a deleted one is filled first. With all names taken
        // the result stays -1.
        for (unsigned long n = 0; n < SCREENSHOT_MAX && used < 0; ++n) {
            char name[32], path[PATH_SIZE];
            snprintf(name, sizeof name, "ZentrovaShot%04lu.tga", n);
            PathJoin(path, g_shotsPath, name);
            HANDLE f = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            if (f == INVALID_HANDLE_VALUE) continue;
            DWORD done = 0;
            const bool ok = WriteFile(f, out, DWORD(bytes), &done, nullptr) && done == bytes;
            CloseHandle(f);
            if (!ok) {
                DeleteFile(path);  // no half-written screenshot
                break;
            }
            used = int(n);
        }
    }
    MemFree(&out);
    return used;
}

// Source rows are read in order, so target rows come in ascending order too and one row of
// accumulators is enough; flush writes it out whenever the target row changes. A bad source still
// leaves a black picture, because the buffer is cleared before the source is checked.
void ThumbnailMake(const void* pixels, int width, int height, int pitch, int bytesPerPixel, int tw, int th,
                   uint16_t* buffer) {
    if (!buffer || tw < 1 || th < 1) return;
    if (tw > THUMB_MAX_WIDTH) tw = THUMB_MAX_WIDTH;
    memset(buffer, 0, size_t(tw) * size_t(th) * 2);
    if (!pixels || width < 1 || height < 1 || (bytesPerPixel != 2 && bytesPerPixel != 4)) return;

    // Aspect ratios in thousandths decide where the bars go. A 1280 x 720 source for 64 x 48 gives
    // a = 1777 and b = 1333, so the height shrinks to 36 rows with top = 6; 640 x 480 gives 1333
    // twice and fills the picture.
    const int64_t a = int64_t(width) * 1000 / height, b = int64_t(tw) * 1000 / th;
    int uw = tw, uh = th, left = 0, top = 0;
    if (b > a) {
        uw = int(double(width) / double(height) * th);
        left = (tw - uw) / 2;
    } else if (b < a) {
        uh = int(double(height) / double(width) * tw);
        top = (th - uh) / 2;
    }
    if (uw < 1 || uh < 1) return;
    const double fx = double(uw) / width, fy = double(uh) / height;

    struct Cell { uint32_t count, r, g, b; };
    Cell cells[THUMB_MAX_WIDTH];
    int cellRow = -1;
    auto flush = [&]() {
        if (cellRow < 0) return;
        uint16_t* out = buffer + size_t(top + cellRow) * size_t(tw) + left;
        for (int cx = 0; cx < uw; ++cx) {
            const Cell& c = cells[cx];
            // A cell that no source pixel fell into, as happens when the source is smaller than
            // the picture, stays black and avoids a division by zero.
            if (!c.count) continue;
            unsigned r, g, bl;
            if (bytesPerPixel == 2) {
                r = c.r / c.count, g = (c.g / c.count) & 63, bl = (c.b / c.count) & 31;
            } else {
                r = unsigned(double(c.r) / c.count * 31.0 / 255.0);
                g = unsigned(double(c.g) / c.count * 63.0 / 255.0);
                bl = unsigned(double(c.b) / c.count * 31.0 / 255.0);
            }
            out[cx] = uint16_t(r << 11 | g << 5 | bl);
        }
    };
    for (int y = 0; y < height; ++y) {
        int cy = int(y * fy);
        if (cy >= uh) cy = uh - 1;
        if (cy != cellRow) {
            flush();
            memset(cells, 0, sizeof cells);
            cellRow = cy;
        }
        const uint8_t* s = static_cast<const uint8_t*>(pixels) + size_t(y) * size_t(pitch);
        for (int x = 0; x < width; ++x) {
            int cx = int(x * fx);
            if (cx >= uw) cx = uw - 1;
            Cell& c = cells[cx];
            ++c.count;
            if (bytesPerPixel == 2) {
                const uint16_t v = uint16_t(s[x * 2] | s[x * 2 + 1] << 8);
                c.r += v >> 11, c.g += (v >> 5) & 63, c.b += v & 31;
            } else {
                c.b += s[x * 4], c.g += s[x * 4 + 1], c.r += s[x * 4 + 2];
            }
        }
    }
    // The loop flushes on a change of row, so the last row is still pending here.
    flush();
}

BOOL ThumbnailBlit(uint8_t* dst, int dstWidth, int dstHeight, int dstPitch, const uint16_t* pixels, int w, int h,
                   int x, int y) {
    if (!dst || dstHeight < 1 || dstWidth < 1 || dstPitch != dstWidth * 2) return FALSE;
    if (!pixels || w < 1 || h < 1) return TRUE;
    // Negative positions cut the source instead: with x = -3 the copy starts at target column 0
    // and source column 3.
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + w > dstWidth ? dstWidth : x + w, y1 = y + h > dstHeight ? dstHeight : y + h;
    for (int ty = y0; ty < y1; ++ty)
        if (x1 > x0)
            memcpy(dst + size_t(ty) * size_t(dstPitch) + size_t(x0) * 2, pixels + size_t(ty - y) * size_t(w) + (x0 - x),
                   size_t(x1 - x0) * 2);
    return TRUE;
}
