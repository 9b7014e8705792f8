// The pixels of one surface, as the DirectDraw stand-in keeps them and the Direct3D
// device draws into and samples from them. System memory, tightly packed rows (pitch =
// width x bytes per pixel), no alpha in surfaces unless the format has it.
// Owner: platform/ddraw (it allocates and frees `bits`); platform/d3d only reads and writes
// the pixels of surfaces it is given.
#pragma once

#include <atomic>
#include <cstdint>

enum class PixelFormat : uint8_t {
    Unknown = 0,
    X1R5G5B5,
    R5G6B5,
    A1R5G5B5,
    A4R4G4B4,
    A8R8G8B8,
    X8R8G8B8,
    Z16,  // 16-bit depth
    Z32,  // 32-bit depth
    P8,   // 8-bit palette indices (the older 256-colour display modes)
};

constexpr int PixelFormatBytes(PixelFormat f) {
    switch (f) {
        case PixelFormat::X1R5G5B5:
        case PixelFormat::R5G6B5:
        case PixelFormat::A1R5G5B5:
        case PixelFormat::A4R4G4B4:
        case PixelFormat::Z16: return 2;
        case PixelFormat::P8: return 1;
        case PixelFormat::A8R8G8B8:
        case PixelFormat::X8R8G8B8:
        case PixelFormat::Z32: return 4;
        default: return 0;
    }
}

// A number no other surface of this process has had, so that a cache keyed on a surface
// never mistakes a new one made at a freed one's address for it.
inline uint64_t SurfaceMemoryNextId() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

struct SurfaceMemory {
    uint8_t* bits = nullptr;  // row 0 first
    int width = 0, height = 0;
    int pitch = 0;            // bytes per row
    PixelFormat format = PixelFormat::Unknown;
    // Source colour key, in the surface's own pixel format (low..high inclusive).
    bool hasColorKey = false;
    uint32_t colorKeyLow = 0, colorKeyHigh = 0;
    SurfaceMemory* zbuffer = nullptr;  // the attached depth surface, if any
    uint32_t serial = 0;               // bumped whenever the pixels change (caches may key on it)
    uint64_t id = SurfaceMemoryNextId();  // this surface's own number
    // The format's alpha bits hold alpha. Off (the default, and how the system creates its
    // surfaces): the Direct3D device reads alpha as 1 and writes an opaque top.
    bool alphaPixels = false;
    // P8: the colours of the attached palette (0x00RRGGBB per index), null without one.
    const uint32_t* palette = nullptr;
};
