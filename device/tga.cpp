// Run-length TGA encoding: packets run on across row ends, runs and literal packets hold
// at most 128 pixels.
#include "device/tga.h"

#include <cstring>
#include <new>

namespace {

// Encodes a picture as a run-length TGA in a buffer supplied by the caller. TgaWrite checks the
// parameters, writes the 18-byte header and the optional colour map, then hands over to
// TgaEncodePixels, which brings the source rows into file order and the pixels into one common
// 32-bit value. TgaPackets compares those values to choose runs or literals and emits them through
// TgaWritePixel. The output pointer is passed along and returned by each stage, and no stage
// checks for space, so the buffer must hold TgaWriteBound bytes beforehand.
int TgaSourceBytes(int bits) {
    switch (bits) {
        case 8: return 1;
        case 15:
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

// Depths of 8 or fewer store a one-byte index; above that the sizes match the source depths, with
// 0 for an unsupported one.
int TgaOutputBytes(int bits) { return bits <= 8 ? 1 : TgaSourceBytes(bits); }

void Put16(uint8_t* d, uint16_t v) { d[0] = uint8_t(v), d[1] = uint8_t(v >> 8); }

}  // namespace

uint32_t TgaReadPixel(const uint8_t* p, int bits) {
    switch (bits) {
        case 8: return p[0];
        case 15: {
            const uint32_t v = uint32_t(p[0] | p[1] << 8);
            // Each 5-bit channel moves to the top of its own byte, leaving the low three bits 0:
            // 0x7FFF becomes 0xF8F8F8.
            return (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19;
        }
        case 16: {
            const uint32_t v = uint32_t(p[0] | p[1] << 8);
            // Green has six bits here, so it shifts by 10 rather than 11: 0xFFFF becomes 0xF8FCF8.
            return (v & 0x1F) << 3 | ((v >> 5) & 0x3F) << 10 | ((v >> 11) & 0x1F) << 19;
        }
        case 24: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        case 32: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        default: return 0;
    }
}

uint8_t* TgaWritePixel(uint8_t* out, uint32_t v, int bits) {
    if (bits <= 8) {
        *out = uint8_t(v);
        return out + 1;
    }
    const uint8_t b = uint8_t(v), g = uint8_t(v >> 8), r = uint8_t(v >> 16);
    switch (bits) {
        case 15:
        // Both depths are stored as 5-5-5, so the sixth green bit of a 5-6-5 source is dropped:
        // 0xF8FCF8 becomes 0x7FFF.
        case 16: Put16(out, uint16_t((r >> 3) << 10 | (g >> 3) << 5 | b >> 3)); return out + 2;
        case 24: out[0] = b, out[1] = g, out[2] = r; return out + 3;
        default: out[0] = b, out[1] = g, out[2] = r, out[3] = 0xFF; return out + 4;
    }
}

size_t TgaWriteBound(const TgaWriteParams& p) {
    const size_t pixels = size_t(p.width > 0 ? p.width : 0) * size_t(p.height > 0 ? p.height : 0);
    const size_t map = p.outputBits <= 8 ? size_t(p.colorMapLength) * (p.colorMapBits == 32 ? 4 : 3) : 0;
    // The worst case gives every pixel its own header byte: 2 x 2 pixels at 24 bits need at most
    // 18 + 4 x (3 + 1) = 34 bytes.
    return 18 + map + pixels * size_t(TgaOutputBytes(p.outputBits) + 1);
}

namespace {

// Greedy packets over pixels 0..total-1 in file order: a run wherever two or more equal
// pixels follow each other, literals up to the next such pair.
template <class Pixel>
uint8_t* TgaPackets(const Pixel& pixel, size_t total, int outputBits, uint8_t* out) {
    size_t n = 0;
    while (n < total) {
        const uint32_t first = pixel(n);
        size_t run = 1;
        while (run < 128 && n + run < total && pixel(n + run) == first) ++run;
        // A run header is 127 + run, so 2 gives 129 and 128 gives 255; the pixel follows once. A
        // literal header is count - 1, 0 to 127, with the high bit clear.
        if (run >= 2) {
            *out++ = uint8_t(127 + run);
            out = TgaWritePixel(out, first, outputBits);
            n += run;
            continue;
        }
        size_t count = 1;
        while (count < 128 && n + count < total) {
            // A literal stops before the next equal pair so that the pair can start a run: A B B C
            // becomes literal A, run of two B, literal C. The first test keeps the look-ahead
            // inside the picture.
            if (n + count + 1 < total && pixel(n + count) == pixel(n + count + 1)) break;
            ++count;
        }
        *out++ = uint8_t(count - 1);
        for (size_t i = 0; i < count; ++i) out = TgaWritePixel(out, pixel(n + i), outputBits);
        n += count;
    }
    return out;
}

}  // namespace

uint8_t* TgaEncodePixels(const TgaWriteParams* p, uint8_t* out) {
    const int sb = TgaSourceBytes(p->sourceBits);
    // Rows are reversed when exactly one of the two flags is 0; when both or neither are 0, source
    // order is already file order.
    const bool upwards = (p->direction == 0) != (p->origin == 0);
    const size_t pitch = size_t(p->rowLength) * size_t(sb);
    const size_t width = size_t(p->width), height = size_t(p->height), total = width * height;
    const uint32_t alpha = p->outputBits == 32 ? 0xFF000000u : 0;  // alpha is written as 0xFF: compare what is stored
    auto read = [&](size_t n) {
        const size_t row = n / width, col = n % width;
        const size_t srcRow = upwards ? height - 1 - row : row;
        return TgaReadPixel(p->pixels + srcRow * pitch + col * size_t(sb), p->sourceBits) | alpha;
    };
    // The common values in file order, when there is memory for them; else read in place.
    uint32_t* values = new (std::nothrow) uint32_t[total];
    // The fallback gives the same bytes but converts a pixel again at every comparison.
    if (!values) return TgaPackets(read, total, p->outputBits, out);
    for (size_t row = 0; row < height; ++row) {
        const uint8_t* s = p->pixels + (upwards ? height - 1 - row : row) * pitch;
        uint32_t* v = values + row * width;
        for (size_t col = 0; col < width; ++col, s += sb) v[col] = TgaReadPixel(s, p->sourceBits) | alpha;
    }
    out = TgaPackets([values](size_t n) { return values[n]; }, total, p->outputBits, out);
    delete[] values;
    return out;
}

size_t TgaWrite(TgaWriteParams* p) {
    // Sizes must fit the header's 16-bit fields, and a row shorter than the width would read into
    // the next one. Nothing is written before these tests pass.
    if (p->rle != 1 || !p->out || !p->pixels || p->width < 1 || p->height < 1 || p->width > 0xFFFF ||
        p->height > 0xFFFF || p->rowLength < p->width || !TgaSourceBytes(p->sourceBits))
        return 0;
    const bool mapped = p->outputBits <= 8;
    if (!mapped && !TgaSourceBytes(p->outputBits)) return 0;
    uint8_t* o = p->out;
    memset(o, 0, 18);
    o[1] = mapped ? 1 : 0;
    // Image types 9 and 10 are the run-length forms of colour-mapped and true-colour pictures.
    o[2] = mapped ? 9 : 10;
    if (mapped) {
        Put16(o + 3, uint16_t(p->colorMapFirst));
        Put16(o + 5, uint16_t(p->colorMapLength));
        o[7] = uint8_t(p->colorMapBits);
    }
    Put16(o + 12, uint16_t(p->width));
    Put16(o + 14, uint16_t(p->height));
    o[16] = uint8_t(p->outputBits);
    // Bit 0x20 marks the top row as first; the low four bits give the number of alpha bits.
    o[17] = uint8_t((p->origin == 0 ? 0x20 : 0) | (p->outputBits == 15 ? 1 : p->outputBits == 32 ? 8 : 0));
    o += 18;
    if (mapped && p->colorMap) {
        const int eb = p->colorMapBits == 32 ? 4 : 3;
        for (int i = 0; i < p->colorMapLength; ++i) {
            // The first and third bytes swap places because TGA stores map entries blue first; a
            // fourth byte stays last.
            const uint8_t* e = p->colorMap + size_t(i) * eb;
            *o++ = e[2], *o++ = e[1], *o++ = e[0];
            if (eb == 4) *o++ = e[3];
        }
    }
    o = TgaEncodePixels(p, o);
    return size_t(o - p->out);
}
