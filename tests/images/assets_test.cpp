// The generated player folder, checked through the real loaders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "device/image.h"
#include "runtime/files.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

std::string Native(const std::string& relative) { return std::string(ZENTROVA_PLAYER_DIR) + "/" + relative; }

std::string Windows(const std::string& relative) {
    std::string p = Native(relative);
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Loads a generated picture; its pixels in the layout of the texture format.
std::vector<uint8_t> Load(const std::string& relative, int texFormat, int width, int height) {
    MemFree(&g_imageBuffer);
    EXPECT_TRUE(ImageLoadFile(Windows(relative).c_str(), texFormat)) << relative;
    EXPECT_EQ(g_imageWidth, width) << relative;
    EXPECT_EQ(g_imageHeight, height) << relative;
    std::vector<uint8_t> px;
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
        const std::string p = Slurp(Native("PROG/Pal/paletta" + std::to_string(i) + ".pal"));
        EXPECT_EQ(p.size(), 768u) << i;
        palettes.insert(p);
    }
    EXPECT_EQ(palettes.size(), 10u);  // all different
}

TEST(Assets, StartUpPictures) {
    // The spot: a pure white centre and a black rim.
    std::vector<uint8_t> spot = Load("PROG/gomb6464.jpg", IMAGE_TEX_A8R8G8B8, 64, 64);
    ASSERT_EQ(spot.size(), 64u * 64 * 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(spot[(32 * 64 + 32) * 3 + c], 255);
        EXPECT_EQ(spot[(31 * 64 + 31) * 3 + c], 255);
        EXPECT_LT(spot[size_t(c)], 8);
    }
    Load("PROG/Perforacio16.jpg", IMAGE_TEX_R5G6B5, 16, 16);
    std::vector<uint8_t> logo = Load("PROG/zlogo.bmp", IMAGE_TEX_R5G6B5, 256, 128);
    ASSERT_EQ(logo.size(), 256u * 128 * 2);
    EXPECT_EQ(logo[0] | logo[1], 0);  // black: the logo's key
    for (int i = 0; i < 10; ++i)
        for (const char* folder : {"PROG", "DATAS"})
            Load(std::string(folder) + "/t" + std::to_string(i) + ".jpg", IMAGE_TEX_R5G6B5, 256, 256);
}

TEST(Assets, SkinLeavesTheThumbnailsFreeAndHasTheChecker) {
    std::vector<uint8_t> skin = Load("PROG/null.gui.bmp", IMAGE_TEX_R5G6B5, 256, 256);
    ASSERT_EQ(skin.size(), 256u * 256 * 2);
    auto at = [&](int x, int y) { return uint16_t(skin[size_t(y * 256 + x) * 2] | skin[size_t(y * 256 + x) * 2 + 1] << 8); };
    for (int y = 80; y < 176; ++y)
        for (int x = 64; x < 192; ++x) ASSERT_EQ(at(x, y), 0) << x << "," << y;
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
    ASSERT_TRUE(ImageResample(big.data(), IMAGE_565, 0, 0, 512, 512, 512, 512, tex.data(), 256, 128, 128,
                              IMAGE_TEX_R5G6B5, 0));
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
    for (int c : {int('A'), int('g'), int('0'), 0xE1 /* a acute */, 0xF5 /* o double acute */, 0xDB /* U double acute */, 0x8A /* S caron */})
        EXPECT_GT(inked(c), 3) << c;
    for (int c = 32; c < 256; ++c)
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(ink(c, 5, i), 0) << c;  // column 5 and row 9 stay blank
            if (i < 6) {
                ASSERT_EQ(ink(c, i, 9), 0) << c;
            }
        }
}

TEST(Assets, GeneratorIsDeterministic) {
    const fs::path tool = fs::path(ZENTROVA_PLAYER_BIN).parent_path() / "zentrova-assets";
    char tmpl[] = "/tmp/zentrova-assets-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string out;
    ASSERT_EQ(RunCommand(tool.string() + " " + tmpl, &out), 0) << out;
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(tmpl)) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), tmpl);
        EXPECT_EQ(Slurp(e.path()), Slurp(fs::path(ZENTROVA_PLAYER_DIR) / rel)) << rel;
        ++files;
    }
    EXPECT_GE(files, 36u);
    fs::remove_all(tmpl);
}

}  // namespace
