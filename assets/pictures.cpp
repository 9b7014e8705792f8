// The palettes, the spot and perforation images, the logo, the skin atlas and the
// texture bank, all drawn in code.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

#include "assets/asset_writer.h"
#include "assets/raster.h"
#include "gui/skin.h"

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

// A skin region in whole texels of the 256 x 256 atlas.
struct TexelRect {
    int x0, y0, x1, y1;
    int w() const { return x1 - x0; }
    int h() const { return y1 - y0; }
};
TexelRect Texels(const GuiSkinRegion& r) {
    const auto t = [](float f) { return int(std::lround(f * skin::ATLAS_SIZE)); };
    return {t(r.u1), t(r.v1), t(r.u2), t(r.v2)};
}

// A border two texels deep: a dark outer ring, then light at the top and left, shadow at
// the bottom and right. Sprites are stretched with nearest sampling and lose single texel
// columns when drawn small; one of the two rings always shows.
void Bevel(Picture& p, const TexelRect& r, Rgb outer, Rgb light, Rgb shadow) {
    p.Frame(r.x0, r.y0, r.x1, r.y1, outer, outer);
    p.Frame(r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1, light, shadow);
}

// The pointer, 12 x 16 texels drawn 24 x 24 units: its tip is the top-left texel. 'o' is
// the outline, 'w' the fill; the rest stays black (the atlas has no transparency).
constexpr const char* POINTER_ROWS[] = {
    "o...........", "oo..........", "owo.........", "owwo........", "owwwo.......", "owwwwo......",
    "owwwwwo.....", "owwwwwwo....", "owwwwwwwo...", "owwwwoooo...", "owwoowo.....", "owo.owwo....",
    "oo..owwo....", "o....owwo...", ".....owwo...", "......oo....",
};

// The skin atlas: a dark panel look with light controls. Everything outside the regions
// stays black, the thumbnail cells included (the show-file reader writes them).
Picture Skin() {
    Picture p(skin::ATLAS_SIZE, skin::ATLAS_SIZE);
    const Rgb white{255, 255, 255}, black{0, 0, 0}, outline{16, 18, 24};

    // Fader knob: a light cap with a dark grip line at the value.
    const TexelRect knob = Texels(skin::FADER_KNOB);
    p.FillRect(knob.x0, knob.y0, knob.x1, knob.y1, {222, 224, 230});
    Bevel(p, knob, outline, white, {128, 132, 144});
    p.FillRect(knob.x0 + 7, knob.y0 + 3, knob.x0 + 9, knob.y1 - 3, {40, 44, 56});

    // Fader background: a slate body with a dark groove; the GUI tints it grey at the
    // default value, so it is bright enough for the tint to show.
    const TexelRect fader = Texels(skin::FADER_BACKGROUND);
    p.FillRect(fader.x0, fader.y0, fader.x1, fader.y1, {104, 114, 134});
    Bevel(p, fader, outline, {160, 170, 190}, {58, 64, 78});
    p.FillRect(fader.x0 + 3, fader.y0 + 6, fader.x1 - 3, fader.y0 + 10, {20, 22, 30});

    // Tick: drawn only two units wide, so every texel is lit.
    const TexelRect tick = Texels(skin::FADER_TICK);
    p.FillRect(tick.x0, tick.y0, tick.x1, tick.y1, {214, 218, 226});

    // Button frame: a light face, so the captions (white boxes with black letters) sit on it.
    const TexelRect button = Texels(skin::BUTTON_FRAME);
    p.FillRect(button.x0, button.y0, button.x1, button.y1, {196, 200, 210});
    Bevel(p, button, outline, white, {112, 116, 128});

    // Pointer.
    const TexelRect pointer = Texels(skin::POINTER);
    for (int y = 0; y < pointer.h(); ++y)
        for (int x = 0; x < pointer.w(); ++x) {
            const char c = POINTER_ROWS[y][x];
            p.at(pointer.x0 + x, pointer.y0 + y) = c == 'w' ? white : c == 'o' ? Rgb{150, 156, 170} : black;
        }

    // Level bar: an amber marker over a dark trough.
    const TexelRect marker = Texels(skin::BAR_MARKER);
    p.FillRect(marker.x0, marker.y0, marker.x1, marker.y1, {255, 196, 40});
    Bevel(p, marker, {120, 70, 0}, {255, 236, 150}, {200, 120, 10});
    const TexelRect bar = Texels(skin::BAR_BACKGROUND);
    p.FillRect(bar.x0, bar.y0, bar.x1, bar.y1, {30, 34, 44});
    Bevel(p, bar, outline, {78, 86, 104}, {50, 56, 70});

    // Pad frame: the pad draws its four edge strips and its point with this sprite, so it
    // is a plain light bar that reads both stretched long and as a small square.
    const TexelRect pad = Texels(skin::PAD_FRAME);
    p.FillRect(pad.x0, pad.y0, pad.x1, pad.y1, {178, 188, 208});
    Bevel(p, pad, outline, {226, 232, 244}, {120, 128, 146});

    // Trackball dot: a shaded blue ball lit from the top left.
    const TexelRect dot = Texels(skin::TRACKBALL_DOT);
    const double cx = dot.x0 + dot.w() / 2.0 - 0.5, cy = dot.y0 + dot.h() / 2.0 - 0.5, radius = dot.w() / 2.0 - 0.5;
    for (int y = dot.y0; y < dot.y1; ++y)
        for (int x = dot.x0; x < dot.x1; ++x) {
            const double dx = x - cx, dy = y - cy;
            if (std::hypot(dx, dy) > radius) continue;
            const double shade = std::clamp(1.0 - std::hypot(dx + radius / 3, dy + radius / 3) / (radius * 1.6), 0.0, 1.0);
            p.at(x, y) = Mix({24, 60, 150}, {225, 240, 255}, shade);
        }

    // List arrows: a light triangle on a dark row, pointing up or down.
    for (const auto& [region, up] : {std::pair{skin::LIST_UP_ARROW, true}, std::pair{skin::LIST_DOWN_ARROW, false}}) {
        const TexelRect r = Texels(region);
        p.FillRect(r.x0, r.y0, r.x1, r.y1, {40, 44, 56});
        Bevel(p, r, outline, {92, 100, 118}, {28, 30, 38});
        const int mid = r.x0 + r.w() / 2;
        for (int i = 0; i < 8; ++i) {
            const int y = up ? r.y0 + 4 + i : r.y1 - 5 - i;
            p.FillRect(mid - 1 - i, y, mid + 1 + i, y + 1, {228, 232, 240});
        }
    }

    // The 2 x 2 checker that the system panel's texel-alignment preview magnifies.
    p.at(0, 64) = white, p.at(1, 64) = black, p.at(0, 65) = black, p.at(1, 65) = white;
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
