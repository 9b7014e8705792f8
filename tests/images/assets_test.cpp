// The generated player folder, checked through the real loaders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/image.h"
#include "gui/skin.h"
#include "runtime/files.h"
#include "tests/display/display_fixture.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Joins the compiled-in player folder and a relative name with forward slashes, for code that
// opens files directly. Windows() builds on it for the loaders.
std::string Native(const std::string& relative) { return std::string(ZENTROVA_PLAYER_DIR) + "/" + relative; }

// The picture loaders are given names with backslashes, so the slashes inside the folder's own
// path are turned as well: a name ending in /PROG/zlogo.bmp ends in \PROG\zlogo.bmp.
std::string Windows(const std::string& relative) {
    std::string p = Native(relative);
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

// Reads in binary, so no byte is translated. A file that cannot be opened gives an empty string,
// which the callers notice through their size or content checks.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Loads a generated picture; its pixels in the layout of the texture format.
std::vector<uint8_t> Load(const std::string& relative, int texFormat, int width, int height) {
    // The loader leaves its result in globals. Freeing what an earlier load left there makes the
    // buffer test below speak for this load.
    MemFree(&g_imageBuffer);
    EXPECT_TRUE(ImageLoadFile(Windows(relative).c_str(), texFormat)) << relative;
    EXPECT_EQ(g_imageWidth, width) << relative;
    EXPECT_EQ(g_imageHeight, height) << relative;
    std::vector<uint8_t> px;
    // The checks above are EXPECTs, because an ASSERT cannot leave a function that returns a
    // value. A failed load therefore goes on to here and returns an empty vector, which stops the
    // callers that assert the size.
    if (g_imageBuffer)
        px.assign(g_imageBuffer, g_imageBuffer + size_t(g_imageWidth) * g_imageHeight * ImageLayoutBytes(g_imageFormat));
    MemFree(&g_imageBuffer);
    return px;
}

TEST(Assets, FoldersPalettesAndHelp) {
    for (const char* d : {"PROG", "PROG/Pal", "DATAS", "SHOTS", "Lines/Zentrova", "Info"}) EXPECT_TRUE(fs::is_directory(Native(d))) << d;
    EXPECT_TRUE(fs::is_regular_file(Native("Info/index.htm")));
    std::set<std::string> palettes;
    for (int i = 0; i < 10; ++i) {
        // Equal palettes would collapse into one entry of the set, so ten entries at the end prove
        // that no two files match.
        const std::string p = Slurp(Native("PROG/Pal/paletta" + std::to_string(i) + ".pal"));
        EXPECT_EQ(p.size(), 768u) << i;
        palettes.insert(p);
    }
    EXPECT_EQ(palettes.size(), 10u);  // all different
}

TEST(Assets, StartUpPictures) {
    // The spot: a pure white centre and a black rim.
    std::vector<uint8_t> spot = Load("PROG/gomb6464.jpg", IMAGE_TEX_A8R8G8B8, 64, 64);
    // The picture arrives with three bytes a pixel, although the texture format named in the
    // request has four channels.
    ASSERT_EQ(spot.size(), 64u * 64 * 3);
    for (int c = 0; c < 3; ++c) {
        // A side of 64 has no single middle pixel, so two of the four around the centre are
        // checked. The first starts at byte (32 * 64 + 32) * 3 = 6240.
        EXPECT_EQ(spot[(32 * 64 + 32) * 3 + c], 255);
        EXPECT_EQ(spot[(31 * 64 + 31) * 3 + c], 255);
        // Pixel (0, 0) only has to be nearly black, since JPEG is lossy and may leave a small
        // value there.
        EXPECT_LT(spot[size_t(c)], 8);
    }
    // The result is dropped: the checks inside Load are the whole test for this picture, as for
    // the t0 to t9 pictures below.
    Load("PROG/Perforacio16.jpg", IMAGE_TEX_R5G6B5, 16, 16);
    std::vector<uint8_t> logo = Load("PROG/zlogo.bmp", IMAGE_TEX_R5G6B5, 256, 128);
    ASSERT_EQ(logo.size(), 256u * 128 * 2);
    // A 565 pixel is black only if both of its bytes are zero. BMP keeps values exactly, so no
    // tolerance is needed.
    EXPECT_EQ(logo[0] | logo[1], 0);  // black: the logo's key
    for (int i = 0; i < 10; ++i)
        for (const char* folder : {"PROG", "DATAS"})
            Load(std::string(folder) + "/t" + std::to_string(i) + ".jpg", IMAGE_TEX_R5G6B5, 256, 256);
}

TEST(Assets, SkinLeavesTheThumbnailsFreeAndHasTheChecker) {
    std::vector<uint8_t> skin = Load("PROG/null.gui.bmp", IMAGE_TEX_R5G6B5, 256, 256);
    ASSERT_EQ(skin.size(), 256u * 256 * 2);
    // Puts a texel together from two bytes, the low one first, so that it compares with 565
    // constants such as 0xFFFF.
    auto at = [&](int x, int y) { return uint16_t(skin[size_t(y * 256 + x) * 2] | skin[size_t(y * 256 + x) * 2 + 1] << 8); };
    // The block is 128 by 96 texels. The inner check is an ASSERT, so a filled block gives one
    // message instead of 12,288.
    for (int y = 80; y < 176; ++y)
        for (int x = 64; x < 192; ++x) ASSERT_EQ(at(x, y), 0) << x << "," << y;
    // The checker's diagonal is white and its other two texels are black; swapped rows or columns
    // would turn it round.
    EXPECT_EQ(at(0, 64), 0xFFFF);
    EXPECT_EQ(at(1, 64), 0);
    EXPECT_EQ(at(0, 65), 0);
    EXPECT_EQ(at(1, 65), 0xFFFF);
    EXPECT_NE(at(72, 8), 0);   // button frame
    EXPECT_NE(at(96, 32), 0);  // trackball dot
}

TEST(Assets, CharacterSetCellsAsTheFontTextureSeesThem) {
    std::vector<uint8_t> big = Load("PROG/K_charset.bmp", IMAGE_TEX_R5G6B5, 512, 512);
    ASSERT_EQ(big.size(), 512u * 512 * 2);
    std::vector<uint8_t> tex(128 * 128 * 2);
    // Shrinks 512 pixels to 128 texels, four to one along each axis. The 256 is the length of an
    // output row in bytes: 128 texels of two.
    ASSERT_TRUE(ImageResample(big.data(), IMAGE_565, 0, 0, 512, 512, 512, 512, tex.data(), 256, 128, 128,
                              IMAGE_TEX_R5G6B5, 0));
    // Cells are 6 x 10 texels, 21 to a row, starting with the space (32). For 'A' (65) the index
    // is 33, so column 12 of row 1, with its corner at (72, 10). The result is just zero or
    // non-zero, as the two bytes are joined without their order.
    auto ink = [&](int c, int tx, int ty) {
        const int x = (c - 32) % 21 * 6 + tx, y = (c - 32) / 21 * 10 + ty;
        return tex[size_t(y * 128 + x) * 2] | tex[size_t(y * 128 + x) * 2 + 1];
    };
    auto inked = [&](int c) {
        int n = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 6; ++x) n += ink(c, x, y) != 0;
        return n;
    };
    EXPECT_EQ(inked(' '), 0);
    // The letters are cast to int because the elements of a braced list in a loop must share one
    // type, and the codes above 127 are written as ints.
    for (int c : {int('A'), int('g'), int('0'), 0xE1 /* a acute */, 0xF5 /* o double acute */, 0xDB /* U double acute */, 0x8A /* S caron */})
        EXPECT_GT(inked(c), 3) << c;
    for (int c = 32; c < 256; ++c)
        for (int i = 0; i < 10; ++i) {
            // Cells touch each other, so the blank column and row are what separates neighbouring
            // glyphs. One index serves both: i runs over the ten rows of column 5, and while below
            // 6 also over the columns of row 9.
            ASSERT_EQ(ink(c, 5, i), 0) << c;  // column 5 and row 9 stay blank
            if (i < 6) {
                ASSERT_EQ(ink(c, i, 9), 0) << c;
            }
        }
}

// The skin and the font as the GUI sees them: loaded by the texture store onto R5G6B5
// slots of the GUI's sizes, which scales the pictures to the slot.
class GuiTextures : public DisplayTest {
protected:
    // Makes a square slot, has the texture store fill it and copies the texels out. The vector
    // stays empty if the lock fails, so callers assert its size before they index it.
    std::vector<uint16_t> Upload(const std::string& relative, int side) {
        std::vector<uint16_t> texels;
        EXPECT_TRUE(TexCreate(side, side, TEXFMT_R5G6B5, 0, FALSE));
        // Read straight after the creation, since the global names only the newest texture.
        const int id = g_texLastCreated;
        EXPECT_TRUE(TexLoadImage(Windows(relative).c_str(), id));
        if (!SurfaceLock(id)) return texels;
        texels.resize(size_t(side) * size_t(side));
        // Copied row by row, because the pitch of a locked surface may be larger than the bytes of
        // one row.
        for (int y = 0; y < side; ++y) memcpy(&texels[size_t(y * side)], g_lockBits + size_t(y) * g_lockPitch, size_t(side) * 2);
        SurfaceUnlock(id);
        return texels;
    }
};

// A half-open box: x1 and y1 are the first column and row outside it, so x1 - x0 is the width.
struct TexelBox {
    int x0, y0, x1, y1;
};
TexelBox Texels(const GuiSkinRegion& r) {
    // Rounds instead of truncating: a float product that lands at 64.9999 must give texel 65, not
    // 64.
    const auto t = [](float f) { return int(std::lround(f * skin::ATLAS_SIZE)); };
    return {t(r.u1), t(r.v1), t(r.u2), t(r.v2)};
}

TEST_F(GuiTextures, SkinShowsEveryRegionAndKeepsTheCheckerAndThumbnailCells) {
    const int S = skin::ATLAS_SIZE;
    const std::vector<uint16_t> atlas = Upload("PROG/null.gui.bmp", S);
    ASSERT_EQ(atlas.size(), size_t(S * S));
    auto at = [&](int x, int y) { return atlas[size_t(y * S + x)]; };
    // Sprites are opaque rectangles, so a black texel inside a control reads as a hole;
    // only the pointer and the ball stand on black. The tick is drawn two units wide, so
    // any of its texels may be the one that shows.
    const struct {
        const char* name;
        GuiSkinRegion region;
        // The least share of the region's texels that must not be black; 1.0 allows no hole at
        // all.
        double minLit;
    } regions[] = {
        {"fader knob", skin::FADER_KNOB, 1.0},         {"fader background", skin::FADER_BACKGROUND, 1.0},
        {"fader tick", skin::FADER_TICK, 1.0},         {"button frame", skin::BUTTON_FRAME, 1.0},
        {"pointer", skin::POINTER, 0.25},              {"bar marker", skin::BAR_MARKER, 1.0},
        {"bar background", skin::BAR_BACKGROUND, 1.0}, {"pad frame", skin::PAD_FRAME, 1.0},
        {"trackball dot", skin::TRACKBALL_DOT, 0.6},   {"list up arrow", skin::LIST_UP_ARROW, 1.0},
        {"list down arrow", skin::LIST_DOWN_ARROW, 1.0},
    };
    std::map<std::vector<uint16_t>, const char*> looks;  // each region sampled on an 8 x 8 grid
    for (const auto& r : regions) {
        const TexelBox b = Texels(r.region);
        int lit = 0;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) lit += at(x, y) != 0;
        EXPECT_GE(lit, r.minLit * (b.x1 - b.x0) * (b.y1 - b.y0)) << r.name;
        std::vector<uint16_t> look;
        // Samples at (2i + 1) / 16 of the width and height, the middles of eight equal strips, so
        // regions of different sizes give keys of one length. With a width of 16 the offsets are
        // 1, 3, up to 15; they never reach the far edge. The product comes before the division,
        // which would otherwise yield 0 in whole numbers.
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) look.push_back(at(b.x0 + (b.x1 - b.x0) * (2 * i + 1) / 16, b.y0 + (b.y1 - b.y0) * (2 * j + 1) / 16));
        // emplace keeps the first entry for a look, so on a repeat the iterator gives the name of
        // the earlier region for the message.
        const auto [it, fresh] = looks.emplace(look, r.name);
        EXPECT_TRUE(fresh) << r.name << " looks like " << it->second;
    }
    // The pointer's tip is its top-left texel.
    const TexelBox pointer = Texels(skin::POINTER);
    EXPECT_NE(at(pointer.x0, pointer.y0), 0);
    EXPECT_EQ(at(pointer.x1 - 1, pointer.y0), 0);

    // The alignment preview magnifies texels (0.5..1.5, 64.5..65.5) with linear filtering:
    // the 2 x 2 checker and nothing else.
    const float u1 = 0.001953125f * S, v1 = 0.25195313f * S, u2 = 0.005859375f * S, v2 = 0.25585938f * S;
    ASSERT_EQ(int(std::floor(u1 - 0.5f)), 0);
    ASSERT_EQ(int(std::ceil(u2 - 0.5f)), 1);
    ASSERT_EQ(int(std::floor(v1 - 0.5f)), 64);
    ASSERT_EQ(int(std::ceil(v2 - 0.5f)), 65);
    EXPECT_EQ(at(0, 64), 0xFFFF);
    EXPECT_EQ(at(1, 64), 0);
    EXPECT_EQ(at(0, 65), 0);
    EXPECT_EQ(at(1, 65), 0xFFFF);

    // Each entry holds the left and top texel of a cell 64 wide and 48 high.
    for (const auto& cell : skin::THUMB_CELL)
        for (int y = cell[1]; y < cell[1] + 48; ++y)
            for (int x = cell[0]; x < cell[0] + 64; ++x) ASSERT_EQ(at(x, y), 0) << "thumbnail cell at " << x << "," << y;
}

TEST_F(GuiTextures, EveryGlyphInkLiesInsideTheWindowTheGuiSamples) {
    const int S = 128;
    const std::vector<uint16_t> font = Upload("PROG/K_charset.bmp", S);
    ASSERT_EQ(font.size(), size_t(S * S));
    // Texels of a cell, and the part of it that a glyph quad samples whole.
    const int cellW = int(std::lround(skin::FONT_CELL_U * S)), cellH = int(std::lround(skin::FONT_CELL_V * S));
    const int inkW = int(skin::FONT_GLYPH_U * S), inkH = int(skin::FONT_GLYPH_V * S);
    // Pins the sizes that the row numbers further down depend on: with nine ink rows, row 8 is the
    // last one a quad shows.
    ASSERT_EQ(cellW, 6);
    ASSERT_EQ(cellH, 10);
    ASSERT_EQ(inkW, 5);
    ASSERT_EQ(inkH, 9);
    // Cuts one character out as 60 texels, row by row, so texel (x, y) is at y * 6 + x and the
    // whole cell can serve as a map key.
    auto cell = [&](int c) {
        std::vector<uint16_t> t;
        const int x0 = (c - skin::FONT_FIRST) % skin::FONT_PER_ROW * cellW, y0 = (c - skin::FONT_FIRST) / skin::FONT_PER_ROW * cellH;
        for (int y = 0; y < cellH; ++y)
            for (int x = 0; x < cellW; ++x) t.push_back(font[size_t((y0 + y) * S + x0 + x)]);
        return t;
    };
    std::map<std::vector<uint16_t>, int> seen;
    // The same picture is right for these: no character (DEL and the unassigned bytes),
    // the soft hyphen, the low single quote.
    const std::map<int, int> twins = {{0x81, 0x7F}, {0x83, 0x7F}, {0x88, 0x7F}, {0x90, 0x7F},
                                      {0x98, 0x7F}, {0xAD, '-'},  {0x82, ','}};
    for (int c = skin::FONT_FIRST; c < 256; ++c) {
        const std::vector<uint16_t> t = cell(c);
        int inside = 0, outside = 0;
        for (int y = 0; y < cellH; ++y)
            for (int x = 0; x < cellW; ++x) {
                const uint16_t v = t[size_t(y * cellW + x)];
                // Scaling the font to the slot must not blend ink with its ground; a grey texel
                // fails here.
                ASSERT_TRUE(v == 0 || v == 0xFFFF) << "character " << c << ": white ink on black only";
                (x < inkW && y < inkH ? inside : outside) += v != 0;
            }
        EXPECT_EQ(outside, 0) << "character " << c << " inks the sliver the quad cuts";
        // The space and the no-break space are both blank. Skipping them keeps them out of the
        // map, where they would count as an unexplained pair.
        if (c == ' ' || c == 0xA0) {
            EXPECT_EQ(inside, 0) << c;
            continue;
        }
        // This holds for DEL and the unassigned bytes too: they need a visible picture, not an
        // empty cell.
        EXPECT_GT(inside, 0) << "character " << c << " has no glyph";
        const auto [it, fresh] = seen.emplace(t, c);
        if (!fresh) {
            // Codes rise, so the map holds the lowest code with a given picture, and the twin
            // table must name that one. 0x83 finds 0x7F, already entered; the soft hyphen 0xAD
            // finds '-'.
            const auto twin = twins.find(c);
            EXPECT_TRUE(twin != twins.end() && twin->second == it->second) << "character " << c << " looks like " << it->second;
        }
    }
    // Accented letters: the mark is where it belongs (row 0..1 above, row 8 below).
    const struct {
        int c;
        bool above;
    } marked[] = {{0xC1, true}, {0xE1, true}, {0xD5, true}, {0xF5, true}, {0xDB, true}, {0xFB, true}, {0xD6, true},
                  {0xF6, true}, {0x8A, true}, {0xE8, true}, {0xED, true}, {0xA5, false}, {0xB9, false}, {0xE7, false}};
    for (const auto& m : marked) {
        const std::vector<uint16_t> t = cell(m.c);
        int ink = 0;
        // Counts ink in rows 0 and 1 together for a mark above, t[x] and t[6 + x], or in row 8
        // alone for a mark below, t[48 + x].
        for (int x = 0; x < inkW; ++x)
            ink += m.above ? (t[size_t(x)] != 0) + (t[size_t(cellW + x)] != 0) : t[size_t(8 * cellW + x)] != 0;
        EXPECT_GT(ink, 0) << "character " << m.c;
    }
}

TEST(Assets, GeneratorIsDeterministic) {
    const fs::path tool = fs::path(ZENTROVA_PLAYER_BIN).parent_path() / "zentrova-assets";
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zentrova-assets-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string out;
    ASSERT_EQ(RunCommand(tool.string() + " " + tmpl, &out), 0) << out;
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(tmpl)) {
        if (!e.is_regular_file()) continue;
        // The path below the new folder finds the partner in the player folder. A partner that is
        // missing reads as empty and so differs from a file with content.
        const fs::path rel = fs::relative(e.path(), tmpl);
        EXPECT_EQ(Slurp(e.path()), Slurp(fs::path(ZENTROVA_PLAYER_DIR) / rel)) << rel;
        ++files;
    }
    // Without a lower bound the test would pass when the tool wrote nothing and the loop had
    // nothing to compare.
    EXPECT_GE(files, 36u);
    fs::remove_all(tmpl);
}

}  // namespace
