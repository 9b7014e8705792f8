// The palettes, the spot and perforation images, the logo, the skin atlas and the
// texture bank, all drawn in code.
#include <cmath>
#include <cstdio>
#include <functional>

#include "assets/asset_writer.h"
#include "assets/raster.h"

namespace {

constexpr double PI = 3.14159265358979323846;

Rgb Hsv(double h, double s, double v) {
    h = std::fmod(h, 1.0) * 6.0;
    if (h < 0) h += 6.0;
    const int i = int(h);
    const double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r, g, b;
    switch (i % 6) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    return {ToByte(r * 255), ToByte(g * 255), ToByte(b * 255)};
}

// A colour ramp through the given stops (t = 0..1).
Rgb Ramp(std::initializer_list<Rgb> stops, double t) {
    const std::vector<Rgb> s(stops);
    const double x = t * double(s.size() - 1);
    const size_t i = std::min(size_t(x), s.size() - 2);
    return Mix(s[i], s[i + 1], x - double(i));
}

// Ten palettes: 256 red, then 256 green, then 256 blue bytes.
std::vector<uint8_t> Palette(int n) {
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        Rgb c;
        switch (n) {
            case 0: c = {uint8_t(i), uint8_t(i), uint8_t(i)}; break;  // grey
            case 1: c = Ramp({{0, 0, 0}, {160, 0, 0}, {255, 120, 0}, {255, 230, 40}, {255, 255, 255}}, t); break;  // fire
            case 2: c = Ramp({{0, 0, 0}, {0, 20, 120}, {0, 160, 230}, {170, 240, 255}, {255, 255, 255}}, t); break;  // ice
            case 3: c = Hsv(t, 1.0, 1.0); break;  // rainbow
            case 4: c = Ramp({{20, 10, 0}, {112, 66, 20}, {196, 160, 110}, {255, 240, 215}}, t); break;  // sepia
            case 5:  // neon waves
                c = {ToByte(127.5 + 127.5 * std::sin(2 * PI * 3 * t)), ToByte(127.5 + 127.5 * std::sin(2 * PI * 5 * t + 2)),
                     ToByte(127.5 + 127.5 * std::sin(2 * PI * 7 * t + 4))};
                break;
            case 6: c = {uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i)}; break;  // inverted grey
            case 7: c = Hsv((i / 32) / 8.0, 0.8, 0.35 + 0.65 * ((i % 32) / 31.0)); break;  // bands
            case 8: c = Ramp({{0, 60, 0}, {60, 255, 60}, {255, 255, 255}, {200, 40, 255}, {60, 0, 80}}, t); break;
            default: c = Ramp({{30, 0, 60}, {180, 20, 90}, {255, 110, 20}, {255, 220, 80}, {255, 255, 200}}, t); break;  // sunset
        }
        pal[size_t(i)] = c.r, pal[256 + size_t(i)] = c.g, pal[512 + size_t(i)] = c.b;
    }
    return pal;
}

// 64 x 64 soft spot: a pure white plateau in the middle, fading smoothly to black.
Picture Spot() {
    Picture p(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double r = std::hypot(x - 31.5, y - 31.5) / 32.0;
            double v = r < 0.18 ? 1.0 : r >= 1.0 ? 0.0 : 0.5 + 0.5 * std::cos(PI * (r - 0.18) / 0.82);
            const uint8_t g = ToByte(v * 255.0);
            p.at(x, y) = {g, g, g};
        }
    return p;
}

// 16 x 16 film perforation: a dark strip with one bright, rounded hole.
Picture Perforation() {
    Picture p(16, 16, {24, 20, 16});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Rounded rectangle 8 x 10 in the middle, corners of radius 2.
            const double dx = std::max(std::fabs(x - 7.5) - 2.0, 0.0), dy = std::max(std::fabs(y - 7.5) - 3.0, 0.0);
            const double d = std::hypot(dx, dy) - 2.0;
            const double t = d < -0.5 ? 1.0 : d > 0.5 ? 0.0 : 0.5 - d;
            p.at(x, y) = Mix(p.at(x, y), {235, 235, 225}, t);
        }
    return p;
}

// 256 x 128 logo on black (black is its transparent key): the name in a colour sweep over
// a ring.
Picture Logo(const std::string& fontPath, std::string* error) {
    Picture p(256, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            const double d = std::fabs(std::hypot((x - 127.5) / 2.0, y - 63.5) - 52.0);
            if (d < 2.0) p.at(x, y) = Mix({0, 0, 0}, Hsv(x / 256.0, 0.7, 0.8), 1.0 - d / 2.0);
        }
    FontRenderer font;
    if (!font.Open(fontPath, 0, 40)) {
        *error = font.error();
        return p;
    }
    const std::string name = "ZENTROVA";
    std::vector<Glyph> glyphs(name.size());
    int width = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        font.Render(uint32_t(name[i]), &glyphs[i]);
        width += glyphs[i].advance;
    }
    int pen = (256 - width) / 2;
    const int baseline = 78;
    for (const Glyph& g : glyphs) {
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const int px = pen + g.left + x, py = baseline - g.top + y;
                const double a = g.coverage[size_t(y) * g.width + x] / 255.0;
                if (a > 0 && px >= 0 && py >= 0 && px < 256 && py < 128)
                    p.at(px, py) = Mix(p.at(px, py), Hsv(0.55 + px / 512.0, 0.6, 1.0), a);
            }
        pen += g.advance;
    }
    return p;
}

// The skin atlas, 256 x 256, regions in texels (the GUI addresses them as fractions).
Picture Skin() {
    Picture p(256, 256);
    const Rgb white{255, 255, 255}, light{200, 200, 200}, mid{128, 128, 128}, dark{60, 60, 60}, groove{24, 24, 28};
    // Fader knob (0,0)-(16,16): a bright bevelled disc.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const double r = std::hypot(x - 7.5, y - 7.5);
            if (r < 7.5) p.at(x, y) = Mix(white, mid, std::clamp((x + y) / 30.0, 0.0, 1.0) * 0.6);
            else p.at(x, y) = dark;
        }
    // Fader background (16,0)-(48,16): a dark groove.
    p.FillRect(16, 0, 48, 16, dark);
    p.FillRect(16, 6, 48, 10, groove);
    // Fader tick (48,0)-(64,16): a thin vertical mark.
    p.FillRect(55, 2, 57, 14, light);
    // Button frame (64,0)-(96,16): mid grey with a bevel.
    p.FillRect(64, 0, 96, 16, mid);
    p.Frame(64, 0, 96, 16, white, dark);
    p.Frame(65, 1, 95, 15, light, {90, 90, 90});
    // Pointer (96,0)-(108,16): a white arrow with a dark edge on black.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x <= y * 10 / 15 && x < 12; ++x) {
            const bool edge = x == 0 || x == y * 10 / 15 || y == 15;
            p.at(96 + x, y) = edge ? mid : white;
        }
    // Bar marker (0,16)-(16,32) and bar background (16,16)-(48,32).
    p.FillRect(0, 16, 16, 32, dark);
    p.FillRect(6, 16, 10, 32, {255, 220, 60});
    for (int y = 16; y < 32; ++y) p.FillRect(16, y, 48, y + 1, Mix(groove, dark, (y - 16) / 15.0));
    // Pad frame (48,16)-(80,32).
    p.Frame(48, 16, 80, 32, light, mid);
    p.Frame(49, 17, 79, 31, mid, dark);
    // Trackball dot (80,16)-(112,48): a shaded ball.
    for (int y = 16; y < 48; ++y)
        for (int x = 80; x < 112; ++x) {
            const double dx = x - 95.5, dy = y - 31.5, r = std::hypot(dx, dy) / 15.5;
            if (r < 1.0) {
                const double shade = std::clamp(1.0 - std::hypot(dx + 5, dy + 5) / 26.0, 0.0, 1.0);
                p.at(x, y) = Mix({30, 60, 140}, {220, 240, 255}, shade);
            }
        }
    // List arrows (0,32)-(48,48) up and (0,48)-(48,64) down: triangles on dark grey.
    p.FillRect(0, 32, 48, 64, dark);
    p.Frame(0, 32, 48, 48, mid, groove);
    p.Frame(0, 48, 48, 64, mid, groove);
    for (int i = 0; i < 8; ++i) {
        p.FillRect(24 - i, 36 + i, 24 + i, 37 + i, light);  // up
        p.FillRect(24 - i, 59 - i, 24 + i, 60 - i, light);  // down
    }
    // The 2 x 2 checker that the system panel's texel-alignment preview samples.
    p.at(0, 64) = white, p.at(1, 64) = {0, 0, 0}, p.at(0, 65) = {0, 0, 0}, p.at(1, 65) = white;
    // (64..191, 80..175) stays black: the show-file thumbnails are written there.
    return p;
}

// Texture bank picture n, 256 x 256.
Picture Bank(int n) {
    Picture p(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double u = x / 256.0, v = y / 256.0;
            Rgb c;
            switch (n) {
                case 0:  // plasma
                    c = Hsv(0.5 + 0.25 * (std::sin(u * 12) + std::sin(v * 9 + std::sin(u * 5) * 2)), 0.8, 1.0);
                    break;
                case 1: c = Hsv(std::hypot(u - 0.5, v - 0.5) * 3, 0.9, ((int(std::hypot(u - 0.5, v - 0.5) * 24) & 1) ? 1.0 : 0.3)); break;  // rings
                case 2: c = ((x / 32 + y / 32) & 1) ? Rgb{240, 240, 240} : Rgb{20, 20, 20}; break;  // checker
                case 3: c = Mix(Hsv(u, 1, 1), {255, 255, 255}, v); break;  // hue sweep to white
                case 4: c = Hsv(0.6, 0.7, 0.5 + 0.5 * std::sin(2 * PI * (u * 8 + v * 3))); break;  // stripes
                case 5: {  // dots
                    const double d = std::hypot(std::fmod(x, 32.0) - 15.5, std::fmod(y, 32.0) - 15.5);
                    c = d < 10 ? Hsv((x / 32 * 8 + y / 32) / 64.0, 0.9, 1.0) : Rgb{10, 10, 30};
                    break;
                }
                case 6: c = Mix({255, 80, 0}, {0, 40, 160}, 0.5 + 0.5 * std::sin(std::atan2(v - 0.5, u - 0.5) * 6)); break;  // star
                case 7: c = {uint8_t(x ^ y), uint8_t((x * 2) ^ y), uint8_t(x ^ (y * 2))}; break;  // xor
                case 8: c = Ramp({{0, 0, 40}, {0, 120, 200}, {250, 250, 210}, {210, 170, 60}, {40, 120, 30}}, v); break;  // sky to land
                default: {  // marble
                    const double m = std::sin(u * 20 + 4 * std::sin(v * 7) + 2 * std::sin(u * v * 30));
                    c = Mix({40, 30, 30}, {235, 225, 210}, 0.5 + 0.5 * m);
                    break;
                }
            }
            p.at(x, y) = c;
        }
    return p;
}

}  // namespace

bool AssetsWritePalettes(AssetWriter& w) {
    for (int i = 0; i < 10; ++i) {
        char name[64];
        snprintf(name, sizeof name, "PROG/Pal/paletta%d.pal", i);
        if (!w.File(name, Palette(i))) return false;
    }
    return true;
}

bool AssetsWritePictures(AssetWriter& w, const std::string& fontDir) {
    std::string error;
    const Picture logo = Logo(fontDir + "/DejaVuSans-Bold.ttf", &error);
    if (!error.empty()) {
        fprintf(stderr, "zentrova-assets: %s\n", error.c_str());
        return false;
    }
    if (!w.File("PROG/gomb6464.jpg", JpegEncode(Spot(), 100)) ||
        !w.File("PROG/Perforacio16.jpg", JpegEncode(Perforation(), 95)) || !w.File("PROG/zlogo.bmp", BmpEncode(logo)) ||
        !w.File("PROG/null.gui.bmp", BmpEncode(Skin())))
        return false;
    // The texture bank: the program folder and the data folder are both looked in.
    for (int i = 0; i < 10; ++i) {
        const std::vector<uint8_t> jpeg = JpegEncode(Bank(i), 90);
        char name[64];
        for (const char* folder : {"PROG", "DATAS"}) {
            snprintf(name, sizeof name, "%s/t%d.jpg", folder, i);
            if (!w.File(name, jpeg)) return false;
        }
    }
    return true;
}
