// Small image files built by the tests themselves.
#pragma once

#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// A TGA header; the caller appends ID, colour map and pixels.
inline Bytes TgaHeader(int type, int width, int height, int depth, bool topFirst, int mapType = 0, int mapFirst = 0,
                       int mapLength = 0, int mapBits = 0, int idLength = 0) {
    Bytes b = {uint8_t(idLength), uint8_t(mapType), uint8_t(type)};
    Put16(b, uint32_t(mapFirst)), Put16(b, uint32_t(mapLength)), b.push_back(uint8_t(mapBits));
    Put16(b, 0), Put16(b, 0), Put16(b, uint32_t(width)), Put16(b, uint32_t(height));
    b.push_back(uint8_t(depth)), b.push_back(topFirst ? 0x20 : 0);
    return b;
}

// A BMP: 24-bit rows (bottom first, padded) or 8-bit indices with a palette of `colors`
// entries; infoSize 40 or larger (extra header bytes are zero); compression as given with
// `data` as the pixel bytes already encoded.
inline Bytes BmpFile(int width, int height, int bits, uint32_t compression, const Bytes& palette, const Bytes& data,
                     uint32_t infoSize = 40, uint32_t gap = 0) {
    Bytes b = {'B', 'M'};
    const uint32_t offset = 14 + infoSize + uint32_t(palette.size()) + gap;
    Put32(b, offset + uint32_t(data.size())), Put32(b, 0), Put32(b, offset);
    Put32(b, infoSize), Put32(b, uint32_t(width)), Put32(b, uint32_t(height)), Put16(b, 1), Put16(b, uint32_t(bits));
    Put32(b, compression), Put32(b, uint32_t(data.size())), Put32(b, 0), Put32(b, 0);
    Put32(b, uint32_t(palette.size() / 4)), Put32(b, 0);
    b.resize(14 + infoSize, 0);
    b.insert(b.end(), palette.begin(), palette.end());
    b.resize(b.size() + gap, 0xEE);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// RGB (3 bytes a pixel, top row first), grey (1 byte) or CMYK (4 bytes) into a baseline JPEG.
inline Bytes JpegEncodeTest(const Bytes& pixels, int width, int height, int components, int quality = 95,
                            bool progressive = false) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(width), c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t(c.next_scanline) * size_t(width) * size_t(components)]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

inline std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }
