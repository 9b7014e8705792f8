// Pixel reads and writes of every surface format through 0xAARRGGBB, for the blits and for
// GDI text. Formats without alpha read alpha 0xFF; X8R8G8B8 writes 0xFF into its top byte
// (so saved pictures are opaque), X1R5G5B5 writes its top bit clear. Each 5- or 6-bit field widens by repeating its top bits.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/ddraw/surface_memory.h"

inline uint32_t PixelLoadRaw(const uint8_t* p, int bytes) {
    if (bytes == 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline void PixelStoreRaw(uint8_t* p, int bytes, uint32_t v) {
    if (bytes == 2) {
        uint16_t s = static_cast<uint16_t>(v);
        memcpy(p, &s, 2);
    } else {
        memcpy(p, &v, 4);
    }
}

inline uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Widen4(uint32_t v) { return (v << 4) | v; }

// Raw pixel value -> 0xAARRGGBB.
inline uint32_t PixelToArgb(PixelFormat f, uint32_t v) {
    switch (f) {
        case PixelFormat::R5G6B5:
            return 0xFF000000u | Widen5((v >> 11) & 31) << 16 | Widen6((v >> 5) & 63) << 8 | Widen5(v & 31);
        case PixelFormat::X1R5G5B5:
        case PixelFormat::A1R5G5B5: {
            uint32_t a = (f == PixelFormat::X1R5G5B5 || (v & 0x8000)) ? 0xFF000000u : 0;
            return a | Widen5((v >> 10) & 31) << 16 | Widen5((v >> 5) & 31) << 8 | Widen5(v & 31);
        }
        case PixelFormat::A4R4G4B4:
            return Widen4((v >> 12) & 15) << 24 | Widen4((v >> 8) & 15) << 16 | Widen4((v >> 4) & 15) << 8 |
                   Widen4(v & 15);
        case PixelFormat::A8R8G8B8: return v;
        case PixelFormat::X8R8G8B8: return v | 0xFF000000u;
        default: return v;
    }
}

// 0xAARRGGBB -> raw pixel value (truncating).
inline uint32_t PixelFromArgb(PixelFormat f, uint32_t c) {
    uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    switch (f) {
        case PixelFormat::R5G6B5: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        case PixelFormat::X1R5G5B5: return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        case PixelFormat::A1R5G5B5: return (a >= 128 ? 0x8000u : 0) | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        case PixelFormat::A4R4G4B4: return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
        case PixelFormat::A8R8G8B8: return c;
        case PixelFormat::X8R8G8B8: return c | 0xFF000000u;
        default: return c;
    }
}
