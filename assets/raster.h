// Pictures drawn in code for the player folder, and their file forms: 24-bit BMP with the
// plain 40-byte header (bottom row first), baseline JPEG through libjpeg (4:4:4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    uint8_t r, g, b;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // top row first
    Picture(int w, int h, Rgb fill = {0, 0, 0}) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    Rgb& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    void Set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < width && y < height) at(x, y) = c;
    }
    void FillRect(int x0, int y0, int x1, int y1, Rgb c);  // [x0, x1) x [y0, y1)
    void Frame(int x0, int y0, int x1, int y1, Rgb light, Rgb dark);  // a one-pixel bevel
};

Rgb Mix(Rgb a, Rgb b, double t);  // t = 0 gives a, 1 gives b
uint8_t ToByte(double v);         // rounded and clamped to 0..255

std::vector<uint8_t> BmpEncode(const Picture& p);
std::vector<uint8_t> JpegEncode(const Picture& p, int quality);

// Glyphs through FreeType: one rendered glyph as 8-bit coverage.
struct Glyph {
    int width = 0, height = 0, left = 0, top = 0, advance = 0;  // pixels; top above the baseline
    std::vector<uint8_t> coverage;
};
class FontRenderer {
public:
    ~FontRenderer();
    bool Open(const std::string& path, int pixelWidth, int pixelHeight);
    bool Render(uint32_t codepoint, Glyph* glyph);  // false when the font has no such glyph
    const std::string& error() const { return error_; }

private:
    void* library_ = nullptr;
    void* face_ = nullptr;
    std::string error_;
};
