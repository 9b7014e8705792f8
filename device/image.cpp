// Whole-file image loading and the 10-bit fixed-point resampler.
#include "device/image.h"

#include <cstring>
#include <initializer_list>

#include "device/image_pixels.h"
#include "runtime/errors.h"
#include "runtime/files.h"

// Turns a picture file into a pixel buffer and scales such buffers onto texture surfaces.
// ImageLoadFile takes the type from the extension, reads the whole file, learns the picture's
// size, allocates the output and decodes into it; the globals below carry the result.
// ImageResample clips the source rectangle, packs the job into a ResampleJob and picks the row
// loop compiled for that pair of formats. Each load overwrites the globals without freeing the
// earlier buffer, so the caller must have taken it over before the next load.
uint8_t* g_imageBuffer;
uint16_t g_imageWidth, g_imageHeight;
int32_t g_imageFormat;

namespace {

constexpr uint32_t FILE_SLACK = 1040;  // bytes allocated past the end of the file image

enum ImageType { IMAGE_NONE = 0, IMAGE_TGA = 1, IMAGE_BMP = 2, IMAGE_JPEG = 3 };

// By substrings of the extension, in this order; a later match wins.
int ImageTypeOf(const char* path) {
    const char* name = PathFilePart(path);
    const char* dot = strrchr(name, '.');
    if (!dot) return IMAGE_NONE;
    const char* ext = dot + 1;
    int type = IMAGE_NONE;
    // The match is on substrings and on these spellings only: "tga2" counts as TGA, while "Tga"
    // matches nothing and ends as IMAGE_NONE.
    for (const char* s : {"tga", "TGA"})
        if (strstr(ext, s)) type = IMAGE_TGA;
    for (const char* s : {"bmp", "BMP"})
        if (strstr(ext, s)) type = IMAGE_BMP;
    for (const char* s : {"jpeg", "JPEG", "jpg", "JPG", "jfif", "JFIF"})
        if (strstr(ext, s)) type = IMAGE_JPEG;
    return type;
}

// The whole file into a new buffer (with slack); FALSE leaves *data null. A file larger
// than any picture the decoders accept is refused before the buffer is made.
BOOL ImageReadFile(const char* path, uint8_t** data, uint32_t* size) {
    *data = nullptr;
    FileHandle h;
    if (!FileOpenRead(path, &h, TRUE)) return FALSE;
    BOOL ok = FileSizeWithin(h, FILE_KIND_PICTURE, size);
    if (ok) ok = (*data = static_cast<uint8_t*>(MemAlloc(size_t(*size) + FILE_SLACK))) != nullptr;
    // An empty file skips the read and still succeeds with size 0; refusing it is left to the
    // header step in ImageLoadFile.
    if (ok) ok = *size == 0 || FileRead(h, *data, *size);
    FileClose(h);
    if (!ok) MemFree(data);
    return ok;
}

uint16_t Load16(const uint8_t* s) {
    uint16_t v;
    memcpy(&v, s, 2);
    return v;
}
void Store16(uint8_t* d, uint16_t v) { memcpy(d, &v, 2); }
void Store32(uint8_t* d, uint32_t v) { memcpy(d, &v, 4); }

// One pixel of source layout L into target format F.
template <int L, int F>
inline void ConvertPixel(const uint8_t* s, uint8_t* d, uint16_t key) {
    if constexpr (L == IMAGE_555) {
        // Bit 15 is dropped before the comparison, so the key matches on colour alone. With key
        // 0x7C1F, a source pixel 0xFC1F is stored as 0x7C1F (transparent), while 0x001F becomes
        // 0x801F (opaque).
        const uint16_t v = Load16(s) & 0x7FFF;
        if constexpr (F == IMAGE_TEX_A1R5G5B5) Store16(d, uint16_t(v | (v == key ? 0 : 0x8000)));
        // Green gains a sixth bit that stays 0, so white 0x7FFF becomes 0xFFDF.
        if constexpr (F == IMAGE_TEX_R5G6B5) Store16(d, uint16_t((v & 0x7C00) << 1 | (v & 0x03E0) << 1 | (v & 0x1F)));
        if constexpr (F == IMAGE_TEX_A8R8G8B8)
            d[0] = uint8_t((v & 0x1F) << 3), d[1] = uint8_t((v >> 5 & 0x1F) << 3), d[2] = uint8_t((v >> 10) << 3), d[3] = 0;
    } else if constexpr (L == IMAGE_565) {
        const uint16_t v = Load16(s);
        if constexpr (F == IMAGE_TEX_A1R5G5B5) Store16(d, uint16_t((v >> 11) << 10 | (v >> 6 & 0x1F) << 5 | (v & 0x1F)));
        if constexpr (F == IMAGE_TEX_R5G6B5) Store16(d, v);
        if constexpr (F == IMAGE_TEX_A8R8G8B8)
            d[0] = uint8_t((v & 0x1F) << 3), d[1] = uint8_t((v >> 5 & 0x3F) << 2), d[2] = uint8_t((v >> 11) << 3), d[3] = 0;
    } else {
        if constexpr (F == IMAGE_TEX_A1R5G5B5) Store16(d, ImageBgrTo555(s[0], s[1], s[2]));
        if constexpr (F == IMAGE_TEX_R5G6B5) Store16(d, ImageBgrTo565(s[0], s[1], s[2]));
        if constexpr (F == IMAGE_TEX_A8R8G8B8) Store32(d, uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16);
    }
}

// The steps are source pixels per destination pixel times 1024, negative for a mirrored axis.
// srcWidth is the width of the whole picture, not of the rectangle, because the source row length
// is computed from it.
struct ResampleJob {
    const uint8_t* src;
    int x0, y0, srcWidth, srcHeight;
    int64_t stepX, stepY;
    uint8_t* dst;
    int dstPitch, dstWidth, dstHeight;
    uint16_t key;
};

// Nearest-neighbour scaling. The source column offsets are worked out once per band and reused for
// its rows, which leaves one table lookup per pixel. A destination wider than 1024 is done in
// vertical strips; each starts at band x stepX, so the strips join without a seam.
template <int L, int F>
void ResampleRows(const ResampleJob& j) {
    constexpr int SB = L == IMAGE_BGR ? 3 : 2;
    constexpr int DB = F == IMAGE_TEX_A8R8G8B8 ? 4 : 2;
    // Source byte offsets of the destination columns, in bands of COLUMN_BAND.
    constexpr int COLUMN_BAND = 1024;
    uint32_t cols[COLUMN_BAND];
    for (int band = 0; band < j.dstWidth; band += COLUMN_BAND) {
        const int n = j.dstWidth - band < COLUMN_BAND ? j.dstWidth - band : COLUMN_BAND;
        int64_t kx = int64_t(band) * j.stepX;
        for (int k = 0; k < n; ++k, kx += j.stepX) {
            // Enlarging 4 columns to 8 gives stepX 512, so the source columns are 0, 0, 1, 1, 2,
            // 2, 3, 3.
            int64_t sx = j.x0 + (kx >> 10);
            sx = sx < 0 ? 0 : sx >= j.srcWidth ? j.srcWidth - 1 : sx;
            cols[k] = uint32_t(sx) * SB;
        }
        // Restarted for each band, so previousRow points into the same strip. The -1 matches no
        // clamped row, which forces the first row to be converted.
        int64_t acc = int64_t(j.y0) * 1024, previous = -1;
        const uint8_t* previousRow = nullptr;
        for (int row = 0; row < j.dstHeight; ++row, acc += j.stepY) {
            int64_t sy = acc >> 10;
            sy = sy < 0 ? 0 : sy >= j.srcHeight ? j.srcHeight - 1 : sy;
            uint8_t* d = j.dst + size_t(row) * size_t(j.dstPitch) + size_t(band) * DB;
            if (sy == previous) {  // the same source row again (enlarging): copy the row just made
                memcpy(d, previousRow, size_t(n) * DB);
                continue;
            }
            previous = sy, previousRow = d;
            const uint8_t* s = j.src + size_t(sy) * size_t(j.srcWidth) * SB;
            for (int k = 0; k < n; ++k, d += DB) ConvertPixel<L, F>(s + cols[k], d, j.key);
        }
    }
}

// Turns the run-time format into a template argument, so the pixel loop carries no format tests.
template <int L>
bool ResampleTo(int texFormat, const ResampleJob& j) {
    switch (texFormat) {
        case IMAGE_TEX_A1R5G5B5: ResampleRows<L, IMAGE_TEX_A1R5G5B5>(j); return true;
        case IMAGE_TEX_R5G6B5: ResampleRows<L, IMAGE_TEX_R5G6B5>(j); return true;
        case IMAGE_TEX_A8R8G8B8: ResampleRows<L, IMAGE_TEX_A8R8G8B8>(j); return true;
        default: return false;  // X1R5G5B5, A4R4G4B4 and others get nothing written
    }
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

int ImageLayoutBytes(int layout) {
    switch (layout) {
        case IMAGE_555:
        case IMAGE_565: return 2;
        case IMAGE_BGRX: return 4;
        case IMAGE_BGR: return 3;
        default: return 0;
    }
}

int ImageLayoutForTexFormat(int texFormat) {
    switch (texFormat) {
        case IMAGE_TEX_A1R5G5B5: return IMAGE_555;
        case IMAGE_TEX_R5G6B5: return IMAGE_565;
        case IMAGE_TEX_A8R8G8B8: return IMAGE_BGR;
        default: return 0;
    }
}

BOOL ImageLoadFile(const char* path, int texFormat) {
    g_imageBuffer = nullptr;
    const int type = ImageTypeOf(path);
    const int layout = ImageLayoutForTexFormat(texFormat);
    if (type == IMAGE_NONE || layout == 0) return FALSE;

    uint8_t* file;
    uint32_t size;
    if (!ImageReadFile(path, &file, &size)) return FALSE;

    // One set of dimensions sizes the buffer and drives the decoder.
    int w = 0, h = 0;
    bool known = false;
    if (type == IMAGE_TGA) {
        known = TgaHeaderCheck(file, size, &w, &h);
    } else if (type == IMAGE_BMP) {
        known = BmpHeaderCheck(file, size, &w, &h);
    } else {
        // JPEG has no separate header check: a size-only run of the decoder reports the size
        // through these globals. They are zeroed first so that a failed run leaves 0 x 0 and is
        // refused below. The flag must be cleared again, or the real decode would return without
        // writing pixels.
        g_imageWidth = g_imageHeight = 0;
        g_jpegSizeOnly = 1;
        JpegDecode(file, size, nullptr, 0, IMAGE_555);
        g_jpegSizeOnly = 0;
        w = g_imageWidth, h = g_imageHeight;
        known = w >= 1 && h >= 1 && w <= JPEG_MAX_SIDE && h <= JPEG_MAX_SIDE;
    }
    if (!known) {
        MemFree(&file);
        g_imageWidth = g_imageHeight = 0;
        g_moduleError = MODERR_IMAGESIZE;
        return FALSE;
    }
    g_imageWidth = uint16_t(w);
    g_imageHeight = uint16_t(h);
    g_imageFormat = layout;

    const size_t expected = size_t(w) * size_t(h) * size_t(ImageLayoutBytes(layout));
    uint8_t* pixels = static_cast<uint8_t*>(MemAlloc(expected + 8));
    if (!pixels) {
        MemFree(&file);
        return FALSE;
    }
    size_t got = 0;
    if (type == IMAGE_TGA) got = TgaDecode(file, size, pixels, expected, layout, nullptr, nullptr);
    else if (type == IMAGE_BMP) got = BmpDecode(file, size, pixels, expected, layout);
    else got = JpegDecode(file, size, pixels, expected, layout);
    MemFree(&file);

    if (got != expected) {  // nothing half-decoded is published
        MemFree(&pixels);
        g_imageWidth = g_imageHeight = 0;
        g_moduleError = MODERR_IMAGESIZE;
        return FALSE;
    }
    g_imageBuffer = pixels;
    return TRUE;
}

BOOL ImageResample(const void* src, int layout, int x0, int y0, int x1, int y1, int srcWidth, int srcHeight,
                   void* dst, int dstPitch, int dstWidth, int dstHeight, int texFormat, uint16_t colorKey) {
    if (!src || !dst || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return FALSE;
    const int dstBytes = texFormat == IMAGE_TEX_A8R8G8B8 ? 4 : 2;
    if (dstPitch < dstWidth * dstBytes) return FALSE;
    // Clipping comes before the steps are computed, so the clipped rectangle is stretched over the
    // whole destination: x1 = 300 on a 256-wide picture acts as 256.
    x0 = Clamp(x0, 0, srcWidth), x1 = Clamp(x1, 0, srcWidth);
    y0 = Clamp(y0, 0, srcHeight), y1 = Clamp(y1, 0, srcHeight);
    // A rectangle wholly past the right edge collapses to the last column, with step 0.
    if (x0 == srcWidth && x1 == srcWidth) x0 = x1 = srcWidth - 1;
    if (y0 == srcHeight && y1 == srcHeight) y0 = y1 = srcHeight - 1;

    ResampleJob j;
    j.src = static_cast<const uint8_t*>(src);
    j.x0 = x0, j.y0 = y0, j.srcWidth = srcWidth, j.srcHeight = srcHeight;
    // With y0 = 256, y1 = 0 and 128 destination rows the step is -2048, two source rows upwards
    // each time. The first position, row 256, is clamped to 255 in ResampleRows.
    j.stepY = int64_t(y1 - y0) * 1024 / dstHeight;  // signed division, towards zero
    j.stepX = int64_t(x1 - x0) * 1024 / dstWidth;
    j.dst = static_cast<uint8_t*>(dst);
    j.dstPitch = dstPitch, j.dstWidth = dstWidth, j.dstHeight = dstHeight;
    j.key = colorKey;
    switch (layout) {
        case IMAGE_555: ResampleTo<IMAGE_555>(texFormat, j); break;
        case IMAGE_565: ResampleTo<IMAGE_565>(texFormat, j); break;
        case IMAGE_BGR: ResampleTo<IMAGE_BGR>(texFormat, j); break;
        default: break;  // other layouts write nothing
    }
    return TRUE;
}
