// The run-length TGA writer (the screenshots use it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/types.h"

struct TgaWriteParams {
    const uint8_t* pixels;     // source pixels
    int width, height;
    int sourceBits;            // 8, 15, 16, 24 or 32
    int rowLength;             // source row length in pixels
    int direction;             // source direction flag
    const uint8_t* colorMap;   // entries of 3 or 4 bytes (8 bits or fewer per output pixel)
    int colorMapBits, colorMapFirst, colorMapLength;
    uint8_t* out;              // at least TgaWriteBound bytes
    int rle;                   // 1 = run-length packets (the only form written)
    int outputBits;            // 15, 16, 24 or 32 (8 or fewer: colour-mapped)
    int origin;                // 0 = the file says top row first
};

// The most bytes TgaWrite can produce for these parameters (every packet a single pixel).
size_t TgaWriteBound(const TgaWriteParams& p);
// Header, colour map and pixel packets at p->out; the bytes written, or 0 when the
// run-length flag is not 1 or the parameters make no picture.
size_t TgaWrite(TgaWriteParams* p);
// The pixels as run-length packets at `out`; returns the end of the output.
uint8_t* TgaEncodePixels(const TgaWriteParams* p, uint8_t* out);
// One source pixel into the common value (blue, green, red, alpha in bytes 0..3, each
// channel in the top bits), and one pixel in the output depth (15/16: 5-5-5; 24: three
// bytes; 32: four bytes with alpha 0xFF, as the descriptor declares 8 alpha bits).
uint32_t TgaReadPixel(const uint8_t* p, int bits);
uint8_t* TgaWritePixel(uint8_t* out, uint32_t value, int bits);
