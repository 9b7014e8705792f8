/*
 * Draws into RGB rasters held in memory, turns them into BMP or JPEG bytes, and renders font
 * glyphs to coverage maps. Both encoders read the same pixel rows, but the BMP one walks them from
 * the last up. Glyph drawing needs a successful Open before Render, and the library and face
 * handles stay in the renderer between calls.
 */
#include "assets/raster.h"

#include <cmath>
#include <cstdio>

#include <jpeglib.h>
#include <ft2build.h>
#include FT_FREETYPE_H

void Picture::FillRect(int x0, int y0, int x1, int y1, Rgb c) {
    // Goes through Set, so parts outside the picture are dropped; an empty or reversed range draws
    // nothing.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) Set(x, y, c);
}

void Picture::Frame(int x0, int y0, int x1, int y1, Rgb light, Rgb dark) {
    for (int x = x0; x < x1; ++x) Set(x, y0, light), Set(x, y1 - 1, dark);
    // The columns come after the rows and win the shared corners: top right ends dark, bottom left
    // light.
    for (int y = y0; y < y1; ++y) Set(x0, y, light), Set(x1 - 1, y, dark);
}

// Clamping first keeps lround inside the byte range; 127.5 becomes 128.
uint8_t ToByte(double v) { return uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : std::lround(v)); }

Rgb Mix(Rgb a, Rgb b, double t) {
    return {ToByte(a.r + (b.r - a.r) * t), ToByte(a.g + (b.g - a.g) * t), ToByte(a.b + (b.b - a.b) * t)};
}

namespace {
void Put16(std::vector<uint8_t>& o, uint32_t v) { o.push_back(uint8_t(v)), o.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& o, uint32_t v) { Put16(o, v & 0xFFFF), Put16(o, v >> 16); }
}  // namespace

std::vector<uint8_t> BmpEncode(const Picture& p) {
    // Rows are padded to a multiple of four bytes: width 5 gives 15 colour bytes, (15 + 3) & ~3 =
    // 16, so one zero is added.
    const uint32_t row = (uint32_t(p.width) * 3 + 3) & ~3u, image = row * uint32_t(p.height);
    std::vector<uint8_t> o;
    o.reserve(54 + image);
    o.push_back('B'), o.push_back('M');
    Put32(o, 54 + image), Put32(o, 0), Put32(o, 54);        // file size, reserved, pixel offset
    // A positive height declares bottom-up rows, which the loop below must match.
    Put32(o, 40), Put32(o, uint32_t(p.width)), Put32(o, uint32_t(p.height));
    Put16(o, 1), Put16(o, 24), Put32(o, 0), Put32(o, image);  // planes, bits, BI_RGB, image size
    Put32(o, 2835), Put32(o, 2835), Put32(o, 0), Put32(o, 0);  // 72 dpi, no palette
    for (int y = p.height - 1; y >= 0; --y) {
        for (int x = 0; x < p.width; ++x) {
            const Rgb c = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
            o.push_back(c.b), o.push_back(c.g), o.push_back(c.r);
        }
        for (uint32_t i = uint32_t(p.width) * 3; i < row; ++i) o.push_back(0);
    }
    return o;
}

std::vector<uint8_t> JpegEncode(const Picture& p, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);  // errors end the generator: it has no bad input
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one itself and leaves the caller to free it.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // Has to follow jpeg_set_defaults, which would put halved chroma sampling back.
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(p.width) * 3);
    while (c.next_scanline < c.image_height) {
        const Rgb* s = &p.pixels[size_t(c.next_scanline) * size_t(p.width)];
        for (int x = 0; x < p.width; ++x) row[size_t(x) * 3] = s[x].r, row[size_t(x) * 3 + 1] = s[x].g, row[size_t(x) * 3 + 2] = s[x].b;
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // mem and size are final only after jpeg_finish_compress has flushed the output.
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

FontRenderer::~FontRenderer() {
    // The face goes first, since closing the library would already destroy it.
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool FontRenderer::Open(const std::string& path, int pixelWidth, int pixelHeight) {
    FT_Library lib;
    if (!library_) {
        if (FT_Init_FreeType(&lib)) return error_ = "FreeType does not start", false;
        library_ = lib;
    }
    lib = static_cast<FT_Library>(library_);
    // Cleared at once, so a failed FT_New_Face leaves no stale handle to be released twice.
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_)), face_ = nullptr;
    FT_Face face;
    if (FT_New_Face(lib, path.c_str(), 0, &face)) return error_ = "cannot open the font " + path, false;
    face_ = face;
    if (FT_Set_Pixel_Sizes(face, FT_UInt(pixelWidth), FT_UInt(pixelHeight))) return error_ = "font size refused", false;
    return true;
}

bool FontRenderer::Render(uint32_t codepoint, Glyph* g) {
    FT_Face face = static_cast<FT_Face>(face_);
    const FT_UInt index = FT_Get_Char_Index(face, codepoint);
    if (!index || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
        return false;
    const FT_Bitmap& b = face->glyph->bitmap;
    g->width = int(b.width), g->height = int(b.rows);
    g->left = face->glyph->bitmap_left, g->top = face->glyph->bitmap_top;
    // The advance is in 1/64 pixel: 640 becomes 10, and a fraction is dropped.
    g->advance = int(face->glyph->advance.x >> 6);
    g->coverage.assign(size_t(g->width) * size_t(g->height), 0);
    // Source rows are pitch bytes apart, which can exceed the width; the copy is packed and
    // outlives the next glyph load.
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x) g->coverage[size_t(y) * g->width + x] = b.buffer[y * b.pitch + x];
    return true;
}
