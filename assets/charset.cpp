// The GUI character set "K_charset.bmp": characters 32..255 of Windows-1250, 21 to a row,
// in 24 x 40 cells of a 512 x 512 picture, white on black. The GUI texture takes every
// fourth pixel (128 x 128), so each glyph is rendered at that resolution (a 6 x 10 texel
// cell, ink in columns 0..4 and rows 0..8) and blown up into 4 x 4 blocks.
#include <iconv.h>

#include <cmath>
#include <cstdio>

#include "assets/asset_writer.h"
#include "assets/raster.h"

namespace {

constexpr int CELL_W = 24, CELL_H = 40, PER_ROW = 21, SCALE = 4;
constexpr int INK_W = 5, INK_H = 9, BASELINE = 7;  // in texels

// The Unicode code point of a Windows-1250 byte, 0 for bytes without a character.
uint32_t Cp1250CodePoint(uint8_t c) {
    if (c < 0x80) return c;
    iconv_t cd = iconv_open("UTF-32LE", "CP1250");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[1] = {char(c)};
    uint8_t out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = 4;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1) || ol != 0) return 0;
    return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
}

}  // namespace

bool AssetsWriteCharset(AssetWriter& w, const std::string& fontDir) {
    FontRenderer font;
    if (!font.Open(fontDir + "/DejaVuSans.ttf", 7, 9)) {
        fprintf(stderr, "zentrova-assets: %s\n", font.error().c_str());
        return false;
    }
    Picture p(512, 512);
    for (int c = 33; c < 256; ++c) {
        const uint32_t cp = Cp1250CodePoint(uint8_t(c));
        Glyph g;
        if (!cp || cp == 0xA0 || !font.Render(cp, &g)) continue;
        const int cellX = (c - 32) % PER_ROW * CELL_W, cellY = (c - 32) / PER_ROW * CELL_H;
        const int offX = g.width < INK_W ? (INK_W - g.width) / 2 : 0;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const int tx = offX + x, ty = BASELINE - g.top + y;
                if (tx < 0 || ty < 0 || tx >= INK_W || ty >= INK_H) continue;
                const uint8_t v = ToByte(255.0 * std::pow(g.coverage[size_t(y) * g.width + x] / 255.0, 0.6));
                p.FillRect(cellX + tx * SCALE, cellY + ty * SCALE, cellX + (tx + 1) * SCALE, cellY + (ty + 1) * SCALE,
                           {v, v, v});
            }
    }
    return w.File("PROG/K_charset.bmp", BmpEncode(p));
}
