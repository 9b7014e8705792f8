// BMP decoder: 24-bit, and 8-bit with a palette (uncompressed, RLE8, RLE4), bottom row
// first. The pixel-data offset, the header size and the palette size of the file are
// honoured.
#include <cstring>
#include <new>

#include "device/image.h"
#include "device/image_pixels.h"

namespace {

constexpr size_t BMP_FILE_HEADER = 14;
constexpr uint32_t BMP_INFO_HEADER = 40;

struct BmpHeader {
    uint32_t dataOffset, infoSize;
    int64_t width, height;
    uint16_t planes, bits;
    uint32_t compression, imageSize, colorsUsed;
};

BmpHeader BmpParse(const uint8_t* f) {
    BmpHeader b;
    b.dataOffset = ImageLoad32(f + 10);
    b.infoSize = ImageLoad32(f + 14);
    b.width = int32_t(ImageLoad32(f + 18));
    b.height = int32_t(ImageLoad32(f + 22));
    b.planes = ImageLoad16(f + 26);
    b.bits = ImageLoad16(f + 28);
    b.compression = ImageLoad32(f + 30);
    b.imageSize = ImageLoad32(f + 34);
    b.colorsUsed = ImageLoad32(f + 46);
    return b;
}

bool BmpSupported(const BmpHeader& b) {
    if (b.bits == 24) return true;  // read as uncompressed
    if (b.bits == 8) return b.compression <= 2;
    if (b.bits == 4) return b.compression == 0 || b.compression == 2;
    return false;
}

// Run-length data (RLE8 when nibbles is false, RLE4 otherwise) into palette indices,
// bottom row first like the file; `index` starts as all zeros. FALSE for data that ends
// before the end-of-picture escape.
bool BmpUnpackRle(const uint8_t* in, size_t size, bool nibbles, uint8_t* index, int w, int h) {
    size_t p = 0;
    int64_t x = 0, y = 0;
    auto store = [&](uint8_t v) {
        if (x < w && y < h) index[size_t(y) * size_t(w) + size_t(x)] = v;
        ++x;
    };
    while (p + 2 <= size) {
        const uint8_t count = in[p], value = in[p + 1];
        p += 2;
        if (count) {
            for (int i = 0; i < count; ++i) store(nibbles ? uint8_t(i & 1 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value) {
            case 0: x = 0, ++y; break;  // end of row
            case 1: return true;        // end of picture
            case 2:
                if (p + 2 > size) return false;
                x += in[p], y += in[p + 1];
                p += 2;
                break;
            default: {
                const size_t bytes = nibbles ? (size_t(value) + 1) / 2 : value;
                if (p + bytes > size) return false;
                for (int i = 0; i < value; ++i)
                    store(nibbles ? uint8_t(i & 1 ? in[p + i / 2] & 0x0F : in[p + i / 2] >> 4) : in[p + i]);
                p += (bytes + 1) & ~size_t(1);  // padded to an even byte count
                break;
            }
        }
        if (y >= h) return true;  // nothing can be written past the top row
    }
    return false;
}

}  // namespace

BOOL BmpHeaderCheck(const uint8_t* file, size_t fileSize, int* width, int* height) {
    if (!file || fileSize < BMP_FILE_HEADER + BMP_INFO_HEADER || file[0] != 'B' || file[1] != 'M') return FALSE;
    const BmpHeader b = BmpParse(file);
    if (b.infoSize < BMP_INFO_HEADER || b.infoSize > fileSize - BMP_FILE_HEADER) return FALSE;
    if (b.planes != 1 || !BmpSupported(b)) return FALSE;
    // A negative height (top row first) is not supported.
    if (b.width < 1 || b.height < 1 || b.width > IMAGE_MAX_SIDE || b.height > IMAGE_MAX_SIDE) return FALSE;
    if (b.bits <= 8 && b.colorsUsed > (1u << b.bits)) return FALSE;
    if (width) *width = int(b.width);
    if (height) *height = int(b.height);
    return TRUE;
}

size_t BmpDecode(const uint8_t* file, size_t fileSize, uint8_t* dst, size_t dstSize, int layout) {
    if (layout != IMAGE_555 && layout != IMAGE_565 && layout != IMAGE_BGR) return 0;
    int w, h;
    if (!dst || !BmpHeaderCheck(file, fileSize, &w, &h)) return 0;
    const BmpHeader b = BmpParse(file);
    const int outBytes = ImageLayoutBytes(layout);
    const size_t outRow = size_t(w) * size_t(outBytes), total = outRow * size_t(h);
    if (dstSize < total) return 0;

    // The palette follows the info header; its size is the colours-used field (0: all).
    uint8_t palette[256][3] = {};
    const size_t paletteStart = BMP_FILE_HEADER + b.infoSize;
    size_t paletteEnd = paletteStart;
    if (b.bits <= 8) {
        const size_t entries = b.colorsUsed ? b.colorsUsed : (size_t(1) << b.bits);
        if (fileSize - paletteStart < entries * 4) return 0;
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = file + paletteStart + i * 4;
            ImagePutBgr(palette[i], layout, e[0], e[1], e[2]);
        }
        paletteEnd += entries * 4;
    }
    // Pixels start at the file's data offset (0 in some old writers: right after the palette).
    const size_t dataStart = b.dataOffset ? b.dataOffset : paletteEnd;
    if (dataStart < paletteEnd || dataStart > fileSize) return 0;
    const uint8_t* data = file + dataStart;
    const size_t dataSize = fileSize - dataStart;

    if (b.bits == 24 || b.compression == 0) {
        const size_t fileRow = ((size_t(w) * b.bits + 7) / 8 + 3) & ~size_t(3);
        if (dataSize / fileRow < size_t(h)) return 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = data + size_t(h - 1 - y) * fileRow;
            uint8_t* d = dst + size_t(y) * outRow;
            for (int x = 0; x < w; ++x, d += outBytes) {
                if (b.bits == 24) {
                    ImagePutBgr(d, layout, s[x * 3], s[x * 3 + 1], s[x * 3 + 2]);
                } else {
                    const uint8_t i = b.bits == 8 ? s[x] : uint8_t(x & 1 ? s[x / 2] & 0x0F : s[x / 2] >> 4);
                    memcpy(d, palette[i], size_t(outBytes));
                }
            }
        }
        return total;
    }

    // Run-length: the compressed data is the image-size field's number of bytes.
    const size_t rleSize = b.imageSize && b.imageSize <= dataSize ? b.imageSize : dataSize;
    uint8_t* index = static_cast<uint8_t*>(::operator new(size_t(w) * size_t(h), std::nothrow));
    if (!index) return 0;
    memset(index, 0, size_t(w) * size_t(h));
    const bool ok = BmpUnpackRle(data, rleSize, b.compression == 2, index, w, h);
    if (ok) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = index + size_t(h - 1 - y) * size_t(w);
            uint8_t* d = dst + size_t(y) * outRow;
            for (int x = 0; x < w; ++x, d += outBytes) memcpy(d, palette[s[x]], size_t(outBytes));
        }
    }
    ::operator delete(index);
    return ok ? total : 0;
}
