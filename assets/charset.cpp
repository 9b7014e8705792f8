// The GUI character set "K_charset.bmp": characters 32..255 of Windows-1250, 21 to a row,
// in 24 x 40 cells of a 512 x 512 picture, white on black. The GUI texture takes every
// fourth pixel (128 x 128, nearest sampling), so each glyph is a 5 x 9 bitmap on the
// cell's 6 x 10 texel grid, blown up into 4 x 4 blocks; the sixth column and the tenth
// row stay blank because the glyph quad shows a sliver of them.
//
// Glyph rows, top to bottom: 0 accents, 1..7 capitals (lower case 3..7), 8 descenders.
#include <array>
#include <cstdint>
#include <string>

#include "assets/asset_writer.h"
#include "assets/raster.h"
#include "gui/skin.h"

namespace {

constexpr int CELL_W = 24, CELL_H = 40, SCALE = 4, INK_W = 5, INK_H = 9;
static_assert(CELL_W == 6 * SCALE && CELL_H == 10 * SCALE, "a cell is 6 x 10 texels");

using GlyphRows = std::array<uint8_t, INK_H>;  // bit 4 is the leftmost column

// Characters 32..127, sixteen to a band of nine lines; '#' is ink.
constexpr const char* ASCII_SHEET[] = {
    // ' '   !     "     #     $     %     &     '     (     )     *     +     ,     -     .     /
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    "..... ..#.. .#.#. .#.#. ..#.. ##... .##.. ..#.. ...#. .#... ..... ..... ..... ..... ..... ....#",
    "..... ..#.. .#.#. .#.#. .#### ##..# #..#. ..#.. ..#.. ..#.. ..#.. ..#.. ..... ..... ..... ....#",
    "..... ..#.. ..... ##### #.#.. ...#. #.#.. ..... .#... ...#. #.#.# ..#.. ..... ..... ..... ...#.",
    "..... ..#.. ..... .#.#. .###. ..#.. .#... ..... .#... ...#. .###. ##### ..... .###. ..... ..#..",
    "..... ..#.. ..... ##### ..#.# .#... #.#.# ..... .#... ...#. #.#.# ..#.. ..... ..... ..... .#...",
    "..... ..... ..... .#.#. ####. #..## #..#. ..... ..#.. ..#.. ..#.. ..#.. .##.. ..... .##.. #....",
    "..... ..#.. ..... .#.#. ..#.. ...## .##.# ..... ...#. .#... ..... ..... ..#.. ..... .##.. #....",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .#... ..... ..... .....",
    // 0     1     2     3     4     5     6     7     8     9     :     ;     <     =     >     ?
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    ".###. ..#.. .###. ##### ...#. ##### ..##. ##### .###. .###. ..... ..... ...#. ..... .#... .###.",
    "#...# .##.. #...# ...#. ..##. #.... .#... ....# #...# #...# .##.. .##.. ..#.. ..... ..#.. #...#",
    "#..## ..#.. ....# ..#.. .#.#. ####. #.... ...#. #...# #...# .##.. .##.. .#... ##### ...#. ....#",
    "#.#.# ..#.. ...#. ...#. #..#. ....# ####. ..#.. .###. .#### ..... ..... #.... ..... ....# ...#.",
    "##..# ..#.. ..#.. ....# ##### ....# #...# .#... #...# ....# ..... ..... .#... ##### ...#. ..#..",
    "#...# ..#.. .#... #...# ...#. #...# #...# .#... #...# ...#. .##.. .##.. ..#.. ..... ..#.. .....",
    ".###. .###. ##### .###. ...#. .###. .###. .#... .###. .##.. .##.. ..#.. ...#. ..... .#... ..#..",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .#... ..... ..... ..... .....",
    // @     A     B     C     D     E     F     G     H     I     J     K     L     M     N     O
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    ".###. .###. ####. .###. ####. ##### ##### .###. #...# .###. ..### #...# #.... #...# #...# .###.",
    "#...# #...# #...# #...# #...# #.... #.... #...# #...# ..#.. ...#. #..#. #.... ##.## #...# #...#",
    "#.### #...# #...# #.... #...# #.... #.... #.... #...# ..#.. ...#. #.#.. #.... #.#.# ##..# #...#",
    "#.#.# ##### ####. #.... #...# ####. ####. #.### ##### ..#.. ...#. ##... #.... #.#.# #.#.# #...#",
    "#.### #...# #...# #.... #...# #.... #.... #...# #...# ..#.. ...#. #.#.. #.... #...# #..## #...#",
    "#.... #...# #...# #...# #...# #.... #.... #...# #...# ..#.. #..#. #..#. #.... #...# #...# #...#",
    ".#### #...# ####. .###. ####. ##### #.... .#### #...# .###. .##.. #...# ##### #...# #...# .###.",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    // P     Q     R     S     T     U     V     W     X     Y     Z     [     backslash ]  ^     _
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    "####. .###. ####. .#### ##### #...# #...# #...# #...# #...# ##### .###. #.... .###. ..#.. .....",
    "#...# #...# #...# #.... ..#.. #...# #...# #...# #...# #...# ....# .#... #.... ...#. .#.#. .....",
    "#...# #...# #...# #.... ..#.. #...# #...# #...# .#.#. .#.#. ...#. .#... .#... ...#. #...# .....",
    "####. #...# ####. .###. ..#.. #...# #...# #.#.# ..#.. ..#.. ..#.. .#... ..#.. ...#. ..... .....",
    "#.... #.#.# #.#.. ....# ..#.. #...# #...# #.#.# .#.#. ..#.. .#... .#... ...#. ...#. ..... .....",
    "#.... #..#. #..#. ....# ..#.. #...# .#.#. #.#.# #...# ..#.. #.... .#... ....# ...#. ..... .....",
    "#.... .##.# #...# ####. ..#.. .###. ..#.. .#.#. #...# ..#.. ##### .###. ....# .###. ..... .....",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... #####",
    // `     a     b     c     d     e     f     g     h     i     j     k     l     m     n     o
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    ".#... ..... #.... ..... ....# ..... ..##. ..... #.... ..#.. ...#. #.... .##.. ..... ..... .....",
    "..#.. ..... #.... ..... ....# ..... .#..# ..... #.... ..... ..... #.... ..#.. ..... ..... .....",
    "..... .###. ####. .###. .#### .###. .#... .#### #.##. .##.. ..##. #..#. ..#.. ##.#. #.##. .###.",
    "..... ....# #...# #.... #...# #...# ###.. #...# ##..# ..#.. ...#. #.#.. ..#.. #.#.# ##..# #...#",
    "..... .#### #...# #.... #...# ##### .#... #...# #...# ..#.. ...#. ##... ..#.. #.#.# #...# #...#",
    "..... #...# #...# #...# #...# #.... .#... .#### #...# ..#.. ...#. #.#.. ..#.. #.#.# #...# #...#",
    "..... .#### ####. .###. .#### .###. .#... ....# #...# .###. #..#. #..#. .###. #.#.# #...# .###.",
    "..... ..... ..... ..... ..... ..... ..... .###. ..... ..... .##.. ..... ..... ..... ..... .....",
    // p     q     r     s     t     u     v     w     x     y     z     {     |     }     ~     DEL
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    "..... ..... ..... ..... .#... ..... ..... ..... ..... ..... ..... ...#. ..#.. .#... ..... #####",
    "..... ..... ..... ..... .#... ..... ..... ..... ..... ..... ..... ..#.. ..#.. ..#.. ..... #...#",
    "####. .#### #.##. .#### ####. #...# #...# #...# #...# #...# ##### ..#.. ..#.. ..#.. .##.# #...#",
    "#...# #...# ##..# #.... .#... #...# #...# #...# .#.#. #...# ...#. .#... ..#.. ...#. #..#. #...#",
    "#...# #...# #.... .###. .#... #...# #...# #.#.# ..#.. #...# ..#.. ..#.. ..#.. ..#.. ..... #...#",
    "####. .#### #.... ....# .#..# #..## .#.#. #.#.# .#.#. .#### .#... ..#.. ..#.. ..#.. ..... #...#",
    "#.... ....# #.... ####. ..##. .##.# ..#.. .#.#. #...# ....# ##### ...#. ..#.. .#... ..... #####",
    "#.... ....# ..... ..... ..... ..... ..... ..... ..... .###. ..... ..... ..#.. ..... ..... .....",
};
static_assert(std::size(ASCII_SHEET) == 6 * INK_H, "six bands of sixteen characters");

constexpr bool SheetLinesWhole() {
    for (const char* line : ASCII_SHEET)
        if (std::char_traits<char>::length(line) != 16 * (INK_W + 1) - 1) return false;
    return true;
}
static_assert(SheetLinesWhole(), "every line holds sixteen five-column rows");

enum Mark { NO_MARK, ACUTE, CIRCUMFLEX, BREVE, DIAERESIS, CARON, DOUBLE_ACUTE, RING, DOT_ABOVE, OGONEK, CEDILLA };

// Accents above, two rows each, as they stand over a lower-case letter; below-marks take row 8.
constexpr const char* MARK_ROWS[] = {
    "..... .....", "...#. ..#..", "..#.. .#.#.", "#...# .###.", "..... .#.#.", ".#.#. ..#..",
    "..#.# .#.#.", ".###. .#.#.", "..... ..#..", "...##", ".##..",
};

// Characters 128..255: a letter with a mark, or a picture of its own (nine rows).
struct HighGlyph {
    uint8_t code;
    char base;
    Mark mark;
    const char* rows;
};

constexpr const char* BOX = "..... ##### #...# #...# #...# #...# #...# ##### .....";  // no character here

constexpr HighGlyph HIGH_GLYPHS[] = {
    {0x80, 0, NO_MARK, "..... ..### .#... ####. .#... ####. .#... ..### ....."},  // euro
    {0x81, 0, NO_MARK, BOX},
    {0x82, 0, NO_MARK, "..... ..... ..... ..... ..... ..... .##.. ..#.. .#..."},  // low single quote
    {0x83, 0, NO_MARK, BOX},
    {0x84, 0, NO_MARK, "..... ..... ..... ..... ..... ..... ##.## .#..# #..#."},  // low double quote
    {0x85, 0, NO_MARK, "..... ..... ..... ..... ..... ..... ..... #.#.# ....."},  // ellipsis
    {0x86, 0, NO_MARK, "..... ..#.. ##### ..#.. ..#.. ..#.. ..#.. ..... ....."},  // dagger
    {0x87, 0, NO_MARK, "..... ..#.. ##### ..#.. ..#.. ##### ..#.. ..... ....."},  // double dagger
    {0x88, 0, NO_MARK, BOX},
    {0x89, 0, NO_MARK, "..... ##..# ##.#. ..#.. .#... #.... ..#.# ..#.# ....."},  // per mille
    {0x8A, 'S', CARON, nullptr},
    {0x8B, 0, NO_MARK, "..... ..... ..... ...#. ..#.. .#... ..#.. ...#. ....."},  // single angle quote
    {0x8C, 'S', ACUTE, nullptr},
    {0x8D, 'T', CARON, nullptr},
    {0x8E, 'Z', CARON, nullptr},
    {0x8F, 'Z', ACUTE, nullptr},
    {0x90, 0, NO_MARK, BOX},
    {0x91, 0, NO_MARK, "..... ..#.. .#... .##.. ..... ..... ..... ..... ....."},  // left single quote
    {0x92, 0, NO_MARK, "..... .##.. ..#.. .#... ..... ..... ..... ..... ....."},  // right single quote
    {0x93, 0, NO_MARK, "..... .#..# #..#. ##.## ..... ..... ..... ..... ....."},  // left double quote
    {0x94, 0, NO_MARK, "..... ##.## .#..# #..#. ..... ..... ..... ..... ....."},  // right double quote
    {0x95, 0, NO_MARK, "..... ..... ..... .###. .###. .###. ..... ..... ....."},  // bullet
    {0x96, 0, NO_MARK, "..... ..... ..... ..... ####. ..... ..... ..... ....."},  // en dash
    {0x97, 0, NO_MARK, "..... ..... ..... ..... ##### ..... ..... ..... ....."},  // em dash
    {0x98, 0, NO_MARK, BOX},
    {0x99, 0, NO_MARK, "..... ###.. .#... .#... ..... ##.## #.#.# #...# ....."},  // trade mark
    {0x9A, 's', CARON, nullptr},
    {0x9B, 0, NO_MARK, "..... ..... ..... .#... ..#.. ...#. ..#.. .#... ....."},  // single angle quote
    {0x9C, 's', ACUTE, nullptr},
    {0x9D, 0, NO_MARK, "....# .#..# .#... ####. .#... .#... .#..# ..##. ....."},  // t with caron
    {0x9E, 'z', CARON, nullptr},
    {0x9F, 'z', ACUTE, nullptr},
    {0xA0, 0, NO_MARK, "..... ..... ..... ..... ..... ..... ..... ..... ....."},  // no-break space
    {0xA1, 0, NO_MARK, "..... .#.#. ..#.. ..... ..... ..... ..... ..... ....."},  // caron
    {0xA2, 0, NO_MARK, "..... #...# .###. ..... ..... ..... ..... ..... ....."},  // breve
    {0xA3, 0, NO_MARK, "..... .#... .#... .##.. ##... .#... .#... .#### ....."},  // L with stroke
    {0xA4, 0, NO_MARK, "..... ..... #...# .###. .#.#. .###. #...# ..... ....."},  // currency
    {0xA5, 'A', OGONEK, nullptr},
    {0xA6, 0, NO_MARK, "..... ..#.. ..#.. ..#.. ..... ..#.. ..#.. ..#.. ....."},  // broken bar
    {0xA7, 0, NO_MARK, "..... .###. #.... .##.. #..#. .#..# ..##. ....# .###."},  // section
    {0xA8, 0, NO_MARK, "..... .#.#. ..... ..... ..... ..... ..... ..... ....."},  // diaeresis
    {0xA9, 0, NO_MARK, "..... .###. #...# #.### ##..# #.### #...# .###. ....."},  // copyright
    {0xAA, 'S', CEDILLA, nullptr},
    {0xAB, 0, NO_MARK, "..... ..... ..... ..#.# .#.#. #.#.. .#.#. ..#.# ....."},  // left guillemet
    {0xAC, 0, NO_MARK, "..... ..... ..... ..... ##### ....# ....# ..... ....."},  // not
    {0xAD, 0, NO_MARK, "..... ..... ..... ..... .###. ..... ..... ..... ....."},  // soft hyphen
    {0xAE, 0, NO_MARK, "..... .###. #...# ###.# ##.## ###.# ##.## .###. ....."},  // registered
    {0xAF, 'Z', DOT_ABOVE, nullptr},
    {0xB0, 0, NO_MARK, "..... .##.. #..#. .##.. ..... ..... ..... ..... ....."},  // degree
    {0xB1, 0, NO_MARK, "..... ..#.. ..#.. ##### ..#.. ..#.. ..... ##### ....."},  // plus-minus
    {0xB2, 0, NO_MARK, "..... ..... ..... ..... ..... ..... ..... ..#.. ...##"},  // ogonek
    {0xB3, 0, NO_MARK, "..... .##.. ..#.. ..##. .##.. ..#.. ..#.. .###. ....."},  // l with stroke
    {0xB4, 0, NO_MARK, "..... ...#. ..#.. ..... ..... ..... ..... ..... ....."},  // acute
    {0xB5, 0, NO_MARK, "..... ..... ..... #...# #...# #...# #...# ####. #...."},  // micro
    {0xB6, 0, NO_MARK, "..... .#### ###.# ###.# .##.# ..#.# ..#.# ..#.# ....."},  // pilcrow
    {0xB7, 0, NO_MARK, "..... ..... ..... ..... ..#.. ..... ..... ..... ....."},  // middle dot
    {0xB8, 0, NO_MARK, "..... ..... ..... ..... ..... ..... ..... ..#.. .##.."},  // cedilla
    {0xB9, 'a', OGONEK, nullptr},
    {0xBA, 's', CEDILLA, nullptr},
    {0xBB, 0, NO_MARK, "..... ..... ..... #.#.. .#.#. ..#.# .#.#. #.#.. ....."},  // right guillemet
    {0xBC, 0, NO_MARK, "..... #..#. #..#. #.... #.... #.... #.... ##### ....."},  // L with caron
    {0xBD, 0, NO_MARK, "..... ..#.# .#.#. ..... ..... ..... ..... ..... ....."},  // double acute
    {0xBE, 0, NO_MARK, "..... ##..# .#..# .#... .#... .#... .#... ###.. ....."},  // l with caron
    {0xBF, 'z', DOT_ABOVE, nullptr},
    {0xC0, 'R', ACUTE, nullptr},
    {0xC1, 'A', ACUTE, nullptr},
    {0xC2, 'A', CIRCUMFLEX, nullptr},
    {0xC3, 'A', BREVE, nullptr},
    {0xC4, 'A', DIAERESIS, nullptr},
    {0xC5, 'L', ACUTE, nullptr},
    {0xC6, 'C', ACUTE, nullptr},
    {0xC7, 'C', CEDILLA, nullptr},
    {0xC8, 'C', CARON, nullptr},
    {0xC9, 'E', ACUTE, nullptr},
    {0xCA, 'E', OGONEK, nullptr},
    {0xCB, 'E', DIAERESIS, nullptr},
    {0xCC, 'E', CARON, nullptr},
    {0xCD, 'I', ACUTE, nullptr},
    {0xCE, 'I', CIRCUMFLEX, nullptr},
    {0xCF, 'D', CARON, nullptr},
    {0xD0, 0, NO_MARK, "..... ####. .#..# .#..# ###.# .#..# .#..# ####. ....."},  // D with stroke
    {0xD1, 'N', ACUTE, nullptr},
    {0xD2, 'N', CARON, nullptr},
    {0xD3, 'O', ACUTE, nullptr},
    {0xD4, 'O', CIRCUMFLEX, nullptr},
    {0xD5, 'O', DOUBLE_ACUTE, nullptr},
    {0xD6, 'O', DIAERESIS, nullptr},
    {0xD7, 0, NO_MARK, "..... ..... #...# .#.#. ..#.. .#.#. #...# ..... ....."},  // multiplication
    {0xD8, 'R', CARON, nullptr},
    {0xD9, 'U', RING, nullptr},
    {0xDA, 'U', ACUTE, nullptr},
    {0xDB, 'U', DOUBLE_ACUTE, nullptr},
    {0xDC, 'U', DIAERESIS, nullptr},
    {0xDD, 'Y', ACUTE, nullptr},
    {0xDE, 'T', CEDILLA, nullptr},
    {0xDF, 0, NO_MARK, "..... .###. #...# #..#. #.#.. #..#. #...# #.##. ....."},  // sharp s
    {0xE0, 'r', ACUTE, nullptr},
    {0xE1, 'a', ACUTE, nullptr},
    {0xE2, 'a', CIRCUMFLEX, nullptr},
    {0xE3, 'a', BREVE, nullptr},
    {0xE4, 'a', DIAERESIS, nullptr},
    {0xE5, 0, NO_MARK, "....# ##.#. .#... .#... .#... .#... .#... ###.. ....."},  // l with acute
    {0xE6, 'c', ACUTE, nullptr},
    {0xE7, 'c', CEDILLA, nullptr},
    {0xE8, 'c', CARON, nullptr},
    {0xE9, 'e', ACUTE, nullptr},
    {0xEA, 'e', OGONEK, nullptr},
    {0xEB, 'e', DIAERESIS, nullptr},
    {0xEC, 'e', CARON, nullptr},
    {0xED, 'i', ACUTE, nullptr},
    {0xEE, 'i', CIRCUMFLEX, nullptr},
    {0xEF, 0, NO_MARK, "....# ...## ...#. .###. #..#. #..#. #..#. .###. ....."},  // d with caron
    {0xF0, 0, NO_MARK, "..... ....# ..### .#### #...# #...# #...# .#### ....."},  // d with stroke
    {0xF1, 'n', ACUTE, nullptr},
    {0xF2, 'n', CARON, nullptr},
    {0xF3, 'o', ACUTE, nullptr},
    {0xF4, 'o', CIRCUMFLEX, nullptr},
    {0xF5, 'o', DOUBLE_ACUTE, nullptr},
    {0xF6, 'o', DIAERESIS, nullptr},
    {0xF7, 0, NO_MARK, "..... ..... ..#.. ..... ##### ..... ..#.. ..... ....."},  // division
    {0xF8, 'r', CARON, nullptr},
    {0xF9, 'u', RING, nullptr},
    {0xFA, 'u', ACUTE, nullptr},
    {0xFB, 'u', DOUBLE_ACUTE, nullptr},
    {0xFC, 'u', DIAERESIS, nullptr},
    {0xFD, 'y', ACUTE, nullptr},
    {0xFE, 't', CEDILLA, nullptr},
    {0xFF, 0, NO_MARK, "..... ..#.. ..... ..... ..... ..... ..... ..... ....."},  // dot above
};
static_assert(std::size(HIGH_GLYPHS) == 128, "one entry for every byte 128..255");

constexpr bool HighGlyphsInOrder() {
    for (int i = 0; i < 128; ++i) {
        const HighGlyph& h = HIGH_GLYPHS[i];
        if (h.code != 128 + i || (h.base == 0) != (h.rows != nullptr)) return false;
        if (h.rows && std::char_traits<char>::length(h.rows) != INK_H * (INK_W + 1) - 1) return false;
    }
    return true;
}
static_assert(HighGlyphsInOrder(), "entries in code order, each a composed letter or nine rows");

// Reads `count` five-column rows, separated by single spaces, into out.
void ParseRows(const char* text, int count, uint8_t* out) {
    for (int r = 0; r < count; ++r) {
        uint8_t bits = 0;
        for (int x = 0; x < INK_W; ++x) bits = uint8_t(bits << 1 | (text[r * (INK_W + 1) + x] == '#'));
        out[r] = bits;
    }
}

GlyphRows AsciiGlyph(int c) {
    GlyphRows g{};
    const int band = (c - 32) / 16, column = (c - 32) % 16;
    for (int r = 0; r < INK_H; ++r) ParseRows(ASCII_SHEET[band * INK_H + r] + column * (INK_W + 1), 1, &g[size_t(r)]);
    return g;
}

// A letter with a mark. A capital under an accent gives up one of its seven rows (the
// first that repeats the row below it, else its second row) so the accent fits above it
// with the capital still six rows high.
GlyphRows Compose(char base, Mark mark) {
    GlyphRows g = AsciiGlyph(uint8_t(base));
    if (mark == OGONEK || mark == CEDILLA) {
        ParseRows(MARK_ROWS[mark], 1, &g[8]);
        return g;
    }
    uint8_t accent[2];
    ParseRows(MARK_ROWS[mark], 2, accent);
    if (base >= 'A' && base <= 'Z') {
        int drop = 2;
        for (int r = 1; r < 7; ++r)
            if (g[size_t(r)] == g[size_t(r) + 1]) {
                drop = r;
                break;
            }
        GlyphRows squeezed{};
        for (int r = 1, to = 2; r <= 7; ++r)
            if (r != drop) squeezed[size_t(to++)] = g[size_t(r)];
        g = squeezed;
        if (!accent[0]) accent[0] = accent[1], accent[1] = 0;  // a one-row accent keeps a gap
    } else {
        g[0] = g[1] = g[2] = 0;  // the dot of i makes way
    }
    g[0] = accent[0], g[1] = accent[1];
    return g;
}

// The 5 x 9 bitmap of character c (32..255).
GlyphRows CharsetGlyph(int c) {
    if (c < 128) return AsciiGlyph(c);
    const HighGlyph& h = HIGH_GLYPHS[c - 128];
    if (h.base) return Compose(h.base, h.mark);
    GlyphRows g{};
    ParseRows(h.rows, INK_H, g.data());
    return g;
}

}  // namespace

bool AssetsWriteCharset(AssetWriter& w) {
    Picture p(512, 512);
    const Rgb ink{255, 255, 255};
    for (int c = skin::FONT_FIRST; c < 256; ++c) {
        const GlyphRows g = CharsetGlyph(c);
        const int cellX = (c - skin::FONT_FIRST) % skin::FONT_PER_ROW * CELL_W;
        const int cellY = (c - skin::FONT_FIRST) / skin::FONT_PER_ROW * CELL_H;
        for (int r = 0; r < INK_H; ++r)
            for (int x = 0; x < INK_W; ++x)
                if (g[size_t(r)] >> (INK_W - 1 - x) & 1)
                    p.FillRect(cellX + x * SCALE, cellY + r * SCALE, cellX + (x + 1) * SCALE, cellY + (r + 1) * SCALE, ink);
    }
    return w.File("PROG/K_charset.bmp", BmpEncode(p));
}
