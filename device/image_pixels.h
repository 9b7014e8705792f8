// Pixel stores shared by the decoders: one pixel written in an output layout from a 5-5-5
// value or from 8-bit blue, green, red. Internal to device/image*.
#pragma once

#include <cstdint>

#include "device/image.h"

inline uint16_t ImageBgrTo555(uint8_t b, uint8_t g, uint8_t r) {
    return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
}
inline uint16_t ImageBgrTo565(uint8_t b, uint8_t g, uint8_t r) {
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

inline void ImageStore16(uint8_t* d, uint16_t v) {
    d[0] = uint8_t(v);
    d[1] = uint8_t(v >> 8);
}

// Layouts 555, 565 and BGR only (the TGA and BMP outputs).
inline void ImagePutBgr(uint8_t* d, int layout, uint8_t b, uint8_t g, uint8_t r) {
    if (layout == IMAGE_BGR) {
        d[0] = b, d[1] = g, d[2] = r;
    } else {
        ImageStore16(d, layout == IMAGE_555 ? ImageBgrTo555(b, g, r) : ImageBgrTo565(b, g, r));
    }
}

inline void ImagePut555(uint8_t* d, int layout, uint16_t v) {
    v &= 0x7FFF;  // the top bit is not a colour bit
    if (layout == IMAGE_555) {
        ImageStore16(d, v);
    } else if (layout == IMAGE_565) {
        ImageStore16(d, uint16_t((v & 0x7C00) << 1 | (v & 0x03E0) << 1 | (v & 0x1F)));
    } else {
        d[0] = uint8_t((v & 0x1F) << 3);
        d[1] = uint8_t(((v >> 5) & 0x1F) << 3);
        d[2] = uint8_t(((v >> 10) & 0x1F) << 3);
    }
}

inline uint16_t ImageLoad16(const uint8_t* s) { return uint16_t(s[0] | s[1] << 8); }
inline uint32_t ImageLoad32(const uint8_t* s) { return uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24; }
