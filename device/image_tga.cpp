// TGA decoder: colour-mapped (1, 9) and true-colour (2, 10) images, raw or run-length.
#include <cstring>

#include "device/image.h"
#include "device/image_pixels.h"
#include "runtime/files.h"

// Turns a TGA file held in memory into tightly packed 5-5-5, 5-6-5 or BGR pixels, top row first.
// TgaDecode has TgaHeaderCheck vet the header, converts any colour map to the output layout,
// expands the pixel data and finally flips images stored bottom row first. Each read is preceded
// by a check of the bytes left, so truncated input ends in a result of 0. The globals belong to a
// separate path: TgaReadHeader fills them from a file's first bytes, and the decoder neither reads
// nor writes them.
uint16_t g_tgaWidth, g_tgaHeight;
uint8_t g_tgaDepth;
uint8_t g_tgaHeader[20];

namespace {

constexpr size_t TGA_HEADER = 18;

struct TgaHeader {
    uint8_t idLength, mapType, imageType;
    uint16_t mapFirst, mapLength;
    uint8_t mapBits;
    int width, height;
    uint8_t depth, descriptor;
};

// Reads the fields by byte offset instead of overlaying a struct, so padding and host byte order
// do not matter. The caller must have made sure of TGA_HEADER bytes.
TgaHeader TgaParse(const uint8_t* h) {
    TgaHeader t;
    t.idLength = h[0];
    t.mapType = h[1];
    t.imageType = h[2];
    t.mapFirst = ImageLoad16(h + 3);
    t.mapLength = ImageLoad16(h + 5);
    t.mapBits = h[7];
    t.width = ImageLoad16(h + 12);
    t.height = ImageLoad16(h + 14);
    t.depth = h[16];
    t.descriptor = h[17];
    return t;
}

// Doubles as the test for a supported depth: 0 means the depth is refused, and TgaHeaderCheck
// relies on that to keep zero divisors out of TgaDecode.
int TgaEntryBytes(int bits) {
    switch (bits) {
        case 15:
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

// One source pixel of `bytes` (2, 3 or 4) into the output layout.
void TgaPutTrueColour(uint8_t* d, int layout, const uint8_t* s, int bytes) {
    // Two-byte pixels lose their top bit in ImagePut555; with four bytes, s[3] is not read, so
    // alpha is dropped.
    if (bytes == 2) ImagePut555(d, layout, ImageLoad16(s));
    else ImagePutBgr(d, layout, s[0], s[1], s[2]);
}

}  // namespace

BOOL TgaHeaderCheck(const uint8_t* file, size_t fileSize, int* width, int* height) {
    if (!file || fileSize < TGA_HEADER) return FALSE;
    TgaHeader t = TgaParse(file);
    if (t.width < 1 || t.height < 1 || t.width > IMAGE_MAX_SIDE || t.height > IMAGE_MAX_SIDE) return FALSE;
    switch (t.imageType) {
        case 1:
        case 9:
            if (t.mapType != 1 || t.depth != 8) return FALSE;
            break;
        case 2:
        case 10:
            if (!TgaEntryBytes(t.depth)) return FALSE;
            break;
        default: return FALSE;
    }
    // Checked for true-colour images too, because TgaDecode converts a colour map whenever one is
    // present. The limit keeps mapFirst + i inside the 256-entry palette: first 16 with length 240
    // just fits.
    if (t.mapType == 1 && (!TgaEntryBytes(t.mapBits) || t.mapFirst + t.mapLength > 256)) return FALSE;
    if (width) *width = t.width;
    if (height) *height = t.height;
    return TRUE;
}

// Returns the number of bytes written, or 0 on failure. A run-length file that breaks off midway
// leaves the pixels decoded so far in dst, while width and height are set only on success.
size_t TgaDecode(const uint8_t* file, size_t fileSize, uint8_t* dst, size_t dstSize, int layout, int* width,
                 int* height) {
    if (layout != IMAGE_555 && layout != IMAGE_565 && layout != IMAGE_BGR) return 0;
    int w, h;
    if (!dst || !TgaHeaderCheck(file, fileSize, &w, &h)) return 0;
    const TgaHeader t = TgaParse(file);
    const int outBytes = ImageLayoutBytes(layout);
    const size_t pixels = size_t(w) * size_t(h), total = pixels * size_t(outBytes);
    if (dstSize < total) return 0;

    size_t pos = TGA_HEADER + t.idLength;
    // Entries are stored already converted, three bytes being the largest output pixel. Indexes
    // the map does not cover stay zero and come out black.
    uint8_t palette[256][3] = {};
    if (t.mapType == 1) {
        const int eb = TgaEntryBytes(t.mapBits);
        const size_t mapBytes = size_t(t.mapLength) * size_t(eb);
        if (pos > fileSize || fileSize - pos < mapBytes) return 0;
        for (int i = 0; i < t.mapLength; ++i) TgaPutTrueColour(palette[t.mapFirst + i], layout, file + pos + size_t(i) * eb, eb);
        pos += mapBytes;
    }
    if (pos > fileSize) return 0;

    const bool mapped = t.imageType == 1 || t.imageType == 9;
    const bool rle = t.imageType == 9 || t.imageType == 10;
    const int inBytes = mapped ? 1 : TgaEntryBytes(t.depth);
    auto put = [&](uint8_t* d, const uint8_t* s) {
        if (mapped) memcpy(d, palette[*s], size_t(outBytes));
        else TgaPutTrueColour(d, layout, s, inBytes);
    };

    const uint8_t* in = file + pos;
    size_t left = fileSize - pos;
    uint8_t* out = dst;
    if (!rle) {
        // Dividing the bytes left, rather than multiplying the pixel count, keeps the comparison
        // free of overflow.
        if (left / size_t(inBytes) < pixels) return 0;
        for (size_t i = 0; i < pixels; ++i, in += inBytes, out += outBytes) put(out, in);
    } else {
        size_t done = 0;
        while (done < pixels) {
            if (left < 1) return 0;
            const uint8_t header = *in++;
            --left;
            // The low seven bits hold the count less one: 0x83 is a run of 4 equal pixels, 0x03 is
            // 4 literal pixels.
            size_t count = size_t(header & 0x7F) + 1;
            if (count > pixels - done) count = pixels - done;  // a packet never writes past the last pixel
            if (header & 0x80) {
                if (left < size_t(inBytes)) return 0;
                put(out, in);
                // The source pixel is converted once, and the rest of the run copies the finished
                // output.
                for (size_t i = 1; i < count; ++i) memcpy(out + i * outBytes, out, size_t(outBytes));
                in += inBytes, left -= size_t(inBytes);
            } else {
                if (left / size_t(inBytes) < count) return 0;
                for (size_t i = 0; i < count; ++i, in += inBytes) put(out + i * outBytes, in);
                left -= count * size_t(inBytes);
            }
            out += count * outBytes;
            done += count;
        }
    }

    if (!(t.descriptor & 0x20)) {  // bottom row first in the file
        const size_t row = size_t(w) * size_t(outBytes);
        // One row fits because the header check limits the width to IMAGE_MAX_SIDE and no layout
        // exceeds three bytes.
        uint8_t tmp[IMAGE_MAX_SIDE * 3];
        // Rows are swapped in pairs; with h = 5, rows 0 and 4 then 1 and 3 change places and row 2
        // stays.
        for (int y = 0; y < h / 2; ++y) {
            uint8_t* a = dst + size_t(y) * row;
            uint8_t* b = dst + size_t(h - 1 - y) * row;
            memcpy(tmp, a, row);
            memcpy(a, b, row);
            memcpy(b, tmp, row);
        }
    }
    if (width) *width = w;
    if (height) *height = h;
    return total;
}

void TgaHeaderDims(const uint8_t* header) {
    g_tgaWidth = ImageLoad16(header + 12);
    g_tgaHeight = ImageLoad16(header + 14);
    g_tgaDepth = header[16];
}

BOOL TgaReadHeader(const char* path) {
    uint8_t header[sizeof g_tgaHeader];
    // Read into a local first, so a failed read leaves the previous header and dimensions in the
    // globals.
    if (!FileReadAll(path, header, sizeof header)) return FALSE;
    memcpy(g_tgaHeader, header, sizeof header);
    TgaHeaderDims(g_tgaHeader);
    return TRUE;
}
