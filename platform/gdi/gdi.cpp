// GDI text into surfaces: FreeType glyphs (DejaVu Sans Mono) or the built-in 5 x 7 font.
#include "platform/gdi/gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ddraw/pixel_convert.h"
#include "platform/win32/codepage.h"
#include "platform/win32/paths.h"
#include "platform/win32/window_internal.h"

namespace {

constexpr int kDefaultCell = 16;  // the default font's cell height in pixels
const char* const kMonoFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                  "/usr/share/fonts/dejavu/DejaVuSansMono.ttf"};
const char* const kMonoBoldFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                                      "/usr/share/fonts/dejavu/DejaVuSansMono-Bold.ttf"};
const char* const kSansFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  "/usr/share/fonts/dejavu/DejaVuSans.ttf"};
const char* const kSansBoldFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                      "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf"};

// The classic 5 x 7 font, ASCII 32..126: five columns a glyph, bit 0 the top row.
const uint8_t kFont5x7[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x00, 0x08, 0x14, 0x22, 0x41}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x41, 0x22, 0x14, 0x08, 0x00}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x01, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x32}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x04, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x7F, 0x20, 0x18, 0x20, 0x7F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x00, 0x7F, 0x41, 0x41},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x41, 0x41, 0x7F, 0x00, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x08, 0x14, 0x54, 0x54, 0x3C},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x00, 0x7F, 0x10, 0x28, 0x44}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x08, 0x08, 0x2A, 0x1C, 0x08},
};

// One rendered glyph: coverage 0..255, placed relative to the pen and the cell's top.
struct Glyph {
    bool ready = false;
    int advance = 0, left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> coverage;
};

FT_Library g_ft = nullptr;
bool g_ftTried = false;
bool g_forceBuiltin = false;

FT_Library Library() {
    if (!g_ftTried) {
        g_ftTried = true;
        if (FT_Init_FreeType(&g_ft) != 0) g_ft = nullptr;
    }
    return g_ft;
}

std::string g_fontFolder;  // where named faces are looked for (a Windows path)

// A DejaVu file: from ZENTROVA_FONT_DIR when it is set, else the packaged places.
FT_Face OpenFace(const char* const* files, int count) {
    if (g_forceBuiltin || !Library()) return nullptr;
    if (const char* dir = getenv("ZENTROVA_FONT_DIR"); dir && *dir) {
        const char* base = strrchr(files[0], '/');
        std::string path = std::string(dir) + base;
        FT_Face face = nullptr;
        if (FT_New_Face(g_ft, path.c_str(), 0, &face) == 0) return face;
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Face(g_ft, files[i], 0, &face) == 0) return face;
    }
    return nullptr;
}

// The face's own ".ttf" in the font folder. A name that could leave the folder is not looked up.
FT_Face OpenNamedFace(const std::string& name) {
    if (g_forceBuiltin || name.empty() || !Library()) return nullptr;
    if (name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos) return nullptr;
    std::string folder = g_fontFolder;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    const std::string path = PathToNative((folder + name + ".ttf").c_str());
    FT_Face face = nullptr;
    if (FT_New_Face(g_ft, path.c_str(), 0, &face) == 0) return face;
    return nullptr;
}

}  // namespace

struct GdiFont {
    int cell = kDefaultCell;  // cell height in pixels
    bool bold = false, mono = true;
    bool stock = false;       // the default font: never deleted
    FT_Face face = nullptr;   // null: the built-in font
    bool faceTried = false;
    std::string name;         // the face asked for; its file is tried before DejaVu
    int ascent = 0;
    Glyph glyphs[256];

    ~GdiFont() {
        if (face) FT_Done_Face(face);
    }

    void Open() {
        if (faceTried) return;
        faceTried = true;
        face = OpenNamedFace(name);
        if (!face && mono) face = bold ? OpenFace(kMonoBoldFiles, 2) : OpenFace(kMonoFiles, 2);
        if (!face && !mono) face = bold ? OpenFace(kSansBoldFiles, 2) : OpenFace(kSansFiles, 2);
        if (!face && !mono) face = OpenFace(kMonoFiles, 2);
        if (!face) return;
        // The cell holds ascender + descender; choose the pixel size that fills it.
        double units = static_cast<double>(face->ascender - face->descender);
        int px = std::max(1, static_cast<int>(std::floor(cell * face->units_per_EM / (units > 0 ? units : 1.0))));
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
        ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    }

    int Scale() const { return std::max(1, cell / 8); }

    const Glyph& Get(unsigned char c) {
        Open();
        Glyph& g = glyphs[c];
        if (g.ready) return g;
        g.ready = true;
        if (face) {
            char in[2] = {static_cast<char>(c), 0};
            std::string utf8 = Cp1250ToUtf8(in);
            uint32_t cp = c;
            const auto* u = reinterpret_cast<const unsigned char*>(utf8.c_str());
            if (u[0] >= 0xE0 && u[1] && u[2]) cp = (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
            else if (u[0] >= 0xC0 && u[1]) cp = (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu);
            else if (u[0]) cp = u[0];
            if (FT_Load_Char(face, cp, FT_LOAD_RENDER) == 0) {
                FT_GlyphSlot s = face->glyph;
                g.advance = static_cast<int>((s->advance.x + 32) >> 6);
                g.left = s->bitmap_left;
                g.top = ascent - s->bitmap_top;
                g.width = static_cast<int>(s->bitmap.width);
                g.height = static_cast<int>(s->bitmap.rows);
                g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
                for (int y = 0; y < g.height; ++y)
                    memcpy(&g.coverage[static_cast<size_t>(y) * g.width], s->bitmap.buffer + y * s->bitmap.pitch,
                           static_cast<size_t>(g.width));
            }
            return g;
        }
        int k = Scale();
        g.advance = 6 * k;
        g.left = 0;
        g.top = (cell - 8 * k) / 2;
        g.width = 5 * k;
        g.height = 7 * k;
        g.coverage.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.height), 0);
        unsigned char ch = c >= 32 && c < 127 ? c : '?';
        for (int col = 0; col < 5; ++col)
            for (int row = 0; row < 7; ++row)
                if (kFont5x7[ch - 32][col] >> row & 1)
                    for (int dy = 0; dy < k; ++dy)
                        for (int dx = 0; dx < k; ++dx)
                            g.coverage[static_cast<size_t>(row * k + dy) * g.width + col * k + dx] = 255;
        return g;
    }
};

namespace {

GdiFont& StockFont() {
    static GdiFont font;
    font.stock = true;
    return font;
}

// A surface's device context: the platform record plus the drawing state.
struct SurfaceDC : PlatformDC {
    COLORREF text = 0x000000, back = 0xFFFFFF;
    int mode = OPAQUE;
    GdiFont* font = nullptr;
};

SurfaceDC* Dc(HDC dc) {
    if (!dc || !dc->surface) return nullptr;
    return static_cast<SurfaceDC*>(dc);
}

uint32_t ColorRefToArgb(COLORREF c) { return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

uint32_t Mix(uint32_t a, uint32_t b, uint32_t t) {  // a..b by t/255
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t ca = a >> shift & 255, cb = b >> shift & 255;
        out |= ((ca * (255 - t) + cb * t + 127) / 255) << shift;
    }
    return out;
}

int TextWidth(GdiFont& f, const char* text, int length) {
    int w = 0;
    for (int i = 0; i < length; ++i) w += f.Get(static_cast<unsigned char>(text[i])).advance;
    return w;
}

}  // namespace

HDC GdiCreateSurfaceDC(SurfaceMemory* memory) {
    if (!memory || !memory->bits || PixelFormatBytes(memory->format) == 0) return nullptr;
    auto* dc = new SurfaceDC;
    dc->surface = memory;
    dc->font = &StockFont();
    return dc;
}

void GdiDeleteSurfaceDC(HDC dc) { delete Dc(dc); }

bool GdiUsingFreeType() {
    StockFont().Open();
    return StockFont().face != nullptr;
}

void GdiForceBuiltinFont(bool on) {
    g_forceBuiltin = on;
    GdiFont& f = StockFont();
    if (f.face) FT_Done_Face(f.face);
    f.face = nullptr;
    f.faceTried = false;
    for (Glyph& g : f.glyphs) g = Glyph{};
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    SurfaceDC* d = Dc(dc);
    if (!d) return CLR_INVALID;
    COLORREF old = d->text;
    d->text = color & 0xFFFFFF;
    return old;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    SurfaceDC* d = Dc(dc);
    if (!d) return CLR_INVALID;
    COLORREF old = d->back;
    d->back = color & 0xFFFFFF;
    return old;
}

int SetBkMode(HDC dc, int mode) {
    SurfaceDC* d = Dc(dc);
    if (!d || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    int old = d->mode;
    d->mode = mode;
    return old;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size) {
    SurfaceDC* d = Dc(dc);
    if (!d || !size || length < 0 || (!text && length > 0)) return FALSE;
    size->cx = TextWidth(*d->font, text, length);
    size->cy = d->font->cell;
    return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, const char* text, int length) {
    SurfaceDC* d = Dc(dc);
    if (!d || length < 0 || (!text && length > 0)) return FALSE;
    SurfaceMemory& m = *static_cast<SurfaceMemory*>(d->surface);
    GdiFont& f = *d->font;
    int bpp = PixelFormatBytes(m.format);
    uint32_t fg = ColorRefToArgb(d->text), bg = ColorRefToArgb(d->back);
    auto at = [&](int px, int py) { return m.bits + static_cast<ptrdiff_t>(py) * m.pitch + static_cast<ptrdiff_t>(px) * bpp; };
    // 32-bit pixels hold the colour as it is (the stored alpha is always opaque): no conversion.
    const bool wide = m.format == PixelFormat::A8R8G8B8 || m.format == PixelFormat::X8R8G8B8;
    if (d->mode == OPAQUE) {
        int64_t x1 = std::max<int64_t>(0, x), y1 = std::max<int64_t>(0, y);
        int64_t x2 = std::min<int64_t>(m.width, static_cast<int64_t>(x) + TextWidth(f, text, length));
        int64_t y2 = std::min<int64_t>(m.height, static_cast<int64_t>(y) + f.cell);
        uint32_t raw = PixelFromArgb(m.format, bg);
        for (int64_t py = y1; py < y2; ++py) {
            if (wide && x1 < x2) {
                auto* row = reinterpret_cast<uint32_t*>(at(static_cast<int>(x1), static_cast<int>(py)));
                std::fill(row, row + (x2 - x1), raw);
                continue;
            }
            for (int64_t px = x1; px < x2; ++px) PixelStoreRaw(at(static_cast<int>(px), static_cast<int>(py)), bpp, raw);
        }
    }
    int64_t pen = x;
    for (int i = 0; i < length; ++i) {
        const Glyph& g = f.Get(static_cast<unsigned char>(text[i]));
        // The glyph's columns inside the surface.
        const int64_t left = pen + g.left;
        const int gx0 = static_cast<int>(std::clamp<int64_t>(-left, 0, g.width));
        const int gx1 = static_cast<int>(std::clamp<int64_t>(m.width - left, 0, g.width));
        for (int gy = 0; gy < g.height; ++gy) {
            int64_t py = static_cast<int64_t>(y) + g.top + gy;
            if (py < 0 || py >= m.height) continue;
            const uint8_t* cover = g.coverage.data() + static_cast<size_t>(gy) * g.width;
            for (int gx = gx0; gx < gx1; ++gx) {
                uint32_t cov = cover[gx];
                if (cov == 0) continue;
                uint8_t* p = at(static_cast<int>(left + gx), static_cast<int>(py));
                if (wide) {
                    uint32_t under;
                    memcpy(&under, p, 4);
                    const uint32_t out = cov == 255 ? fg : Mix(under, fg, cov);
                    memcpy(p, &out, 4);
                    continue;
                }
                uint32_t under = PixelToArgb(m.format, PixelLoadRaw(p, bpp));
                PixelStoreRaw(p, bpp, PixelFromArgb(m.format, cov == 255 ? fg : Mix(under, fg, cov)));
            }
        }
        pen += g.advance;
    }
    ++m.serial;
    return TRUE;
}

HFONT CreateFontA(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  const char* face) {
    auto* f = new GdiFont;
    int h = height < 0 ? -height * 8 / 7 : height;  // a character height asks for a slightly taller cell
    f->cell = h == 0 ? kDefaultCell : std::clamp(h, 4, 512);
    f->bold = weight >= 700;
    std::string name = face ? face : "";
    f->name = name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    f->mono = name.empty() || name.find("mono") != std::string::npos || name.find("courier") != std::string::npos ||
              name.find("fixed") != std::string::npos || name.find("terminal") != std::string::npos;
    return f;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    SurfaceDC* d = Dc(dc);
    if (!d || !object) return nullptr;
    GdiFont* old = d->font;
    d->font = static_cast<GdiFont*>(object);
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto* f = static_cast<GdiFont*>(object);
    if (!f || f->stock) return f != nullptr;
    delete f;
    return TRUE;
}

void GdiSetFontFolder(const char* folder) { g_fontFolder = folder ? folder : ""; }
