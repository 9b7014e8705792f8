// "~SZOVEGPARAM" and "~SZOVEGRENDER".
#include "effects2d/text_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "device/texture_store.h"
#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/surface_memory.h"
#include "effects2d/fx_device.h"
#include "effects2d/fx_params.h"
#include "effects2d/fx_pass.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/param.h"
#include "engine/render_targets.h"
#include "platform/gdi/gdi.h"
#include "runtime/files.h"
#include "runtime/settings.h"

EffectInstance* g_textParams = nullptr;
int g_textQuadsDrawn = 0;
float g_textQuadX[1024];

namespace {

HFONT g_textFont = nullptr;
// What g_textFont was made from: a new font (its face file opened, its glyphs drawn again)
// only when the height, the face or the font folder changes, not every frame.
struct FontKey {
    int height = -1;
    char face[FILE_NAME_SIZE] = "";
    char folder[PATH_SIZE] = "";
    bool operator==(const FontKey&) const = default;
};
FontKey g_textFontKey;
uint32_t g_textFontGeneration = 0;  // of g_textFont: every font made gets a new one
// The fonts made last, so that a pipe moving between a few sizes or faces does not open the
// face file and draw its glyphs again every frame.
struct KeptFont {
    FontKey key;
    HFONT font = nullptr;
    uint32_t generation = 0;
    uint64_t used = 0;
};
constexpr int KEPT_FONTS = 8;
KeptFont g_keptFonts[KEPT_FONTS];
uint64_t g_fontUses = 0;
uint32_t g_fontsMade = 0;

// The font made from key: a kept one, or a new one in place of the one unused longest.
const KeptFont& FontFor(const FontKey& key, int height) {
    KeptFont* slot = &g_keptFonts[0];
    for (KeptFont& k : g_keptFonts) {
        if (k.font && k.key == key) {
            k.used = ++g_fontUses;
            return k;
        }
        if (!k.font || (slot->font && k.used < slot->used)) slot = &k;
    }
    if (slot->font) DeleteObject(slot->font);
    if (key.folder[0]) GdiSetFontFolder(key.folder);
    slot->font = CreateFontA(height, height, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, key.face);
    slot->key = key;
    slot->generation = ++g_fontsMade;
    slot->used = ++g_fontUses;
    return *slot;
}

// The glyph sheets of the last text render, one per fill of the sheet texture: the
// characters with their cells and colours, and a copy of the sheet's rows they cover. A
// fill that asks for the same sheet copies it back instead of drawing every glyph again, or
// does nothing when the texture still holds it.
struct SheetGlyph {
    int x, y;
    unsigned char c;
    COLORREF text, back;
    bool operator==(const SheetGlyph&) const = default;
};
struct SheetCache {
    std::vector<SheetGlyph> glyphs;
    uint32_t fontGeneration = 0;
    bool filled = false;
    // The texture and its shape when the copy was made.
    uint64_t surface = 0;
    const uint8_t* bits = nullptr;
    int width = 0, height = 0, pitch = 0;
    PixelFormat format = PixelFormat::Unknown;
    int rows = 0;  // rows of the copy, from the top
    std::vector<uint8_t> copy;
    // The whole sheet as a texture of its own, which the quads of this fill read while the
    // sheet texture is left alone, so that a frame whose sheets are all kept neither waits
    // for the device nor copies a sheet back. Its bits are copy (every row of the texture).
    bool own = false;
    SurfaceMemory memory;
};
constexpr int SHEET_CACHE_FILLS = 16;  // fills of one text kept; a longer text draws the rest again
SheetCache g_sheets[SHEET_CACHE_FILLS];
// The fill whose sheet the texture held when the last text render ended, and the texture's
// change count then.
struct SheetHeld {
    int fill = -1;
    uint64_t surface = 0;
    uint32_t serial = 0;
};
SheetHeld g_sheetHeld;

bool SameShape(const SheetCache& c, const SurfaceMemory& m) {
    return c.surface == m.id && c.bits == m.bits && c.width == m.width && c.height == m.height && c.pitch == m.pitch &&
           c.format == m.format;
}

bool DrawGlyphs(HDC dc, const std::vector<SheetGlyph>& glyphs) {
    for (const SheetGlyph& g : glyphs) {
        SetTextColor(dc, g.text);
        SetBkColor(dc, g.back);
        const char ch = static_cast<char>(g.c);
        if (TextOutA(dc, g.x, g.y, &ch, 1) != TRUE) return false;
    }
    return true;
}

// Puts the sheet of glyphs into the texture memory m: from the copy when it is the same
// sheet, else drawn with dc and copied. held: m still holds the copy. Returns false when
// the glyphs could not be drawn.
// The sheet texture's surface, with a DC on it while the glyphs are drawn; taking the DC
// waits for the device to finish with the texture, so it is taken only when needed.
struct SheetDc {
    IDirectDrawSurface7* surface = nullptr;
    HFONT font = nullptr;
    HDC dc = nullptr;
    bool Take() {
        if (dc) return true;
        if (surface->GetDC(&dc) != DD_OK) {
            dc = nullptr;
            return false;
        }
        SelectObject(dc, font);
        SetBkMode(dc, OPAQUE);
        return true;
    }
    void Release() {
        if (dc) surface->ReleaseDC(dc);
        dc = nullptr;
    }
    ~SheetDc() { Release(); }
};

bool KeptSheet(const SheetCache& c, const SurfaceMemory& m, int rows, const std::vector<SheetGlyph>& glyphs) {
    return c.filled && c.fontGeneration == g_textFontGeneration && SameShape(c, m) && c.rows == rows &&
           c.glyphs == glyphs;
}

// Puts the sheet of glyphs where the quads of this fill read it: read is set to the fill's
// own texture (own: the quads may read one; it holds the whole sheet texture as the glyphs
// left it), or null for the sheet texture m, which then holds the sheet. Returns false when
// the glyphs could not be drawn.
bool FillSheet(SheetDc& dc, SurfaceMemory& m, int fill, const std::vector<SheetGlyph>& glyphs, int rows, bool& held,
               bool own, SurfaceMemory*& read) {
    rows = std::clamp(rows, 0, m.height);
    read = nullptr;
    if (fill >= SHEET_CACHE_FILLS) {
        held = false;
        return dc.Take() && DrawGlyphs(dc.dc, glyphs);
    }
    SheetCache& c = g_sheets[fill];
    if (own && c.own && KeptSheet(c, m, rows, glyphs)) {
        read = &c.memory;
        return true;
    }
    const size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(m.pitch);
    if (!own && KeptSheet(c, m, rows, glyphs)) {
        if (!held && bytes) {
            if (!dc.Take()) return false;
            memcpy(m.bits, c.copy.data(), bytes);
            ++m.serial;
        }
        held = true;
        return true;
    }
    c.filled = false;
    if (!dc.Take() || !DrawGlyphs(dc.dc, glyphs)) return false;
    c.own = own;
    if (own) {
        // The device has finished with the old bits: taking the DC waited for it.
        c.copy.assign(m.bits, m.bits + static_cast<size_t>(m.height) * static_cast<size_t>(m.pitch));
        c.memory.bits = c.copy.data();
        c.memory.width = m.width, c.memory.height = m.height, c.memory.pitch = m.pitch;
        c.memory.format = m.format;
        c.memory.alphaPixels = m.alphaPixels;
        ++c.memory.serial;
        read = &c.memory;
    } else {
        c.copy.assign(m.bits, m.bits + bytes);
    }
    c.glyphs = glyphs;
    c.fontGeneration = g_textFontGeneration;
    c.surface = m.id;
    c.bits = m.bits;
    c.width = m.width, c.height = m.height, c.pitch = m.pitch;
    c.format = m.format;
    c.rows = rows;
    c.filled = true;
    held = true;
    return true;
}
float g_wordWidth[TEXT_TABLE_SIZE], g_lineWidth[TEXT_TABLE_SIZE];
struct Cell { float w, h; };
Cell g_cells[1026];

constexpr float PI = 3.1415f;
constexpr int MIN_FONT = 1;  // a fineness below 1/128 still asks for a one-pixel font

uint32_t Byte(float v) { return static_cast<uint32_t>(std::clamp(FxFinite(v), 0.0f, 255.0f)); }

struct Rgb { uint32_t r, g, b; };
COLORREF Ref(Rgb c) { return RGB(int(c.r), int(c.g), int(c.b)); }
Rgb Add(Rgb c, const float* v) { return {Byte(c.r + 255 * v[0]), Byte(c.g + 255 * v[1]), Byte(c.b + 255 * v[2])}; }

// The group parameter of the published effect at element i modulo its pipe's length.
const float* At(int p, int i, const int* cnt) {
    ParamRecord* r = g_textParams->params[p];
    if (r && cnt[p] > 0) {
        g_paramElement = i % cnt[p];
        ParamUpdate(r);
    }
    return FxParamVec(g_textParams, p);
}

struct P2 { float x, y; };
P2 Turn(P2 p, float a, P2 t) {
    const float c = std::cos(a), s = std::sin(a);
    return {c * p.x - s * p.y + t.x, s * p.x + c * p.y + t.y};
}

// Sets colour keying off again on every way out once it has been switched on.
struct KeyGuard {
    bool on = false;
    ~KeyGuard() {
        if (on) FxDevRenderState(fxc::RS_COLORKEYENABLE, 0);
    }
};

// Puts the sheet texture back in stage 0 on every way out once a fill's own copy was set.
struct SheetTexture {
    int sheet = -1;
    bool own = false;
    ~SheetTexture() {
        if (own) FxDevSetTexture(0, sheet);
    }
};

// A DC for measuring text, on a pixel of its own.
struct MeasureDc {
    uint32_t pixel = 0;
    SurfaceMemory memory;
    HDC dc = nullptr;
    MeasureDc() {
        memory.bits = reinterpret_cast<uint8_t*>(&pixel);
        memory.width = memory.height = 1;
        memory.pitch = 4;
        memory.format = PixelFormat::X8R8G8B8;
        dc = GdiCreateSurfaceDC(&memory);
    }
    ~MeasureDc() {
        if (dc) GdiDeleteSurfaceDC(dc);
    }
};

// Restores the byte the visible window cut off.
struct CutGuard {
    char* at = nullptr;
    char saved = 0;
    ~CutGuard() {
        if (at) *at = saved;
    }
};

// The face name of a font file name: after its last backslash or slash, up to its first dot.
void FaceOf(const char* file, char* face, size_t size) {
    const char* s = file;
    for (const char* p = file; *p; ++p)
        if (*p == '\\' || *p == '/') s = p + 1;
    size_t n = 0;
    while (s[n] && s[n] != '.' && n + 1 < size) n++;
    memcpy(face, s, n);
    face[n] = 0;
}

}  // namespace

void TextSheetsForget() {
    for (SheetCache& c : g_sheets) c.filled = false;
    g_sheetHeld = SheetHeld{};
}

int FxTextParams(int mode, EffectInstance* e) {
    g_fxInstance = e;
    if (mode == MODE_RUN) {
        if (e) e->output = e->inputs[0];
        g_textParams = e;
    } else if (mode == MODE_SHUTDOWN) {
        if (g_textParams == e || !e) g_textParams = nullptr;
    }
    return TRUE;
}

int FxText(int mode, EffectInstance* e) {
    g_fxInstance = e;
    if (mode != MODE_RUN || !e) return TRUE;
    g_textQuadsDrawn = 0;
    const int src = e->inputs[0];
    int dst = e->output;
    if (FxBeginPass(src, dst, 0) != TRUE) return FALSE;
    if (g_stateNext.words[sbw::FORCE_TARGET]) dst = g_listTarget;
    if (static_cast<int>(FxParam(e, TEXT_NO_COPY)) == 0 && TexDrawQuad(src, dst, 0xFFFFFF, 0) != TRUE) return FALSE;

    const int G = g_pairB[1 - g_pingPong];
    if (!TexIsLive(G) || !g_tex[G].surface) return FALSE;
    const float Wg = static_cast<float>(g_tex[G].width), Hg = static_cast<float>(g_tex[G].height);

    // The visible window of the chosen text.
    const int box = std::clamp(static_cast<int>(FxFinite(FxParam(e, TEXT_BOX))), 0, 2);
    ParamRecord* textRec = e->params[box];
    if (!textRec || !textRec->data) return TRUE;
    char* t = static_cast<char*>(textRec->data);
    const int L = static_cast<int>(strnlen(t, TEXT_BUFFER_SIZES[box] - 1));
    int start = 0, n = 0;
    if (L > 0) {
        const float fs = std::floor(L * FxFinite(FxParam(e, TEXT_CH_POS)));
        start = std::clamp(static_cast<int>(std::remainder(fs - L / 2.0f, float(L)) + L / 2.0f), 0, L);
        // A negative count shows nothing rather than cutting before the text.
        n = std::clamp(static_cast<int>(L * FxFinite(FxParam(e, TEXT_CH_NUM))), 0, L);
    }
    CutGuard cut;
    if (start + n < L) {
        cut.at = t + start + n;
        cut.saved = *cut.at;
        *cut.at = 0;
    }
    const char* text = t + start;

    // The font: height 128 x fineness, face from the "Font" slot's file name.
    const int F = std::clamp(static_cast<int>(128 * FxFinite(FxParam(e, TEXT_FINENESS))), MIN_FONT, 512);
    FontKey font;
    font.height = F;
    if (ParamRecord* fr = e->params[TEXT_FONT]; fr && fr->fileSlots) {
        const int slot = std::clamp(static_cast<int>(FxFinite(fr->current[0])), 0, FILE_SLOT_COUNT - 1);
        FaceOf(fr->fileSlots->fileNames[slot], font.face, sizeof font.face);
        StrCopy(font.folder, fr->fileSlots->folder, PATH_SIZE);
    }
    if (!g_textFont || !(font == g_textFontKey)) {
        const KeptFont& kept = FontFor(font, F);
        g_textFont = kept.font;
        g_textFontKey = font;
        g_textFontGeneration = kept.generation;
    }

    const float W = g_targetWidth, H = g_targetHeight;
    const float k = (W / 1024.0f) * (32.0f / F);
    float sx0 = 4 * k * FxParam(e, TEXT_SIZE, 0), sy0 = 20 * k * FxParam(e, TEXT_SIZE, 1);
    if (D3DSetTarget(dst) != TRUE) return FALSE;
    const float posX = W * FxParam(e, TEXT_POS, 0);
    const float posY = (FxParam(e, TEXT_POS, 1) - 0.5f) * H / g_targetAspect + H / 2;
    const float blockAngle = PI * FxParam(e, TEXT_ROT);
    const int align = static_cast<int>(FxFinite(FxParam(e, TEXT_ALIGN)));
    const bool ribbon = static_cast<int>(FxFinite(FxParam(e, TEXT_RIBBON))) != 0;

    g_stateQuad = g_stateNext;
    const uint32_t filter = FxParam(e, TEXT_FILTER) != 0 ? fxc::FILTER_LINEAR : fxc::FILTER_POINT;
    g_stateQuad.words[sbw::S0_MAGFILTER] = g_stateQuad.words[sbw::S0_MINFILTER] = filter;
    g_stateQuad.words[sbw::S0_COLORARG1] = fxc::TA_TEXTURE;
    g_stateQuad.words[sbw::S0_COLORARG2] = fxc::TA_DIFFUSE;
    g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_MODULATE;
    if (StateBlockApply(&g_stateQuad) != TRUE) return FALSE;
    if (FxDevSetTexture(0, G) != TRUE || FxDevSetTexture(1, -1) != TRUE) return FALSE;
    const float o = g_texalign / Wg;

    // The sheet texture still holds the last sheet when nothing changed its pixels since the
    // last text render ended.
    SurfaceMemory* sheetMemory = DDrawSurfaceMemory(g_tex[G].surface);
    if (!sheetMemory) return FALSE;
    int heldFill = g_sheetHeld.surface == sheetMemory->id && g_sheetHeld.serial == sheetMemory->serial ? g_sheetHeld.fill : -1;
    g_sheetHeld = SheetHeld{};
    int fill = 0;
    // The quads read each fill's own copy of the sheet, unless they draw onto the sheet.
    const bool ownSheets = dst != G;
    SheetTexture texture{G};
    std::vector<SheetGlyph> sheetGlyphs;
    sheetGlyphs.reserve(256);

    // Cell colours. The colour that must survive the black key is the smallest non-black
    // blue of the sheet's format (one step of its blue bits).
    const uint32_t minBlue = g_tex[G].format == TEXFMT_A8R8G8B8 ? 1 : g_tex[G].format == TEXFMT_A4R4G4B4 ? 16 : 8;
    Rgb T{Byte(255 * FxParam(e, TEXT_COLOUR, 0)), Byte(255 * FxParam(e, TEXT_COLOUR, 1)),
          Byte(255 * FxParam(e, TEXT_COLOUR, 2))};
    Rgb B{Byte(255 * FxParam(e, TEXT_BACK, 0)), Byte(255 * FxParam(e, TEXT_BACK, 1)),
          Byte(255 * FxParam(e, TEXT_BACK, 2))};
    int colourMode = 0;
    const float transparent = FxFinite(FxParam(e, TEXT_TRANSPARENT));
    auto black = [minBlue](Rgb c) { return c.r == 0 && c.g == 0 && c.b < minBlue; };  // black in the sheet
    KeyGuard key;
    if (transparent == 1.0f) {
        B = {0, 0, 0};
        if (black(T)) T = {0, 0, minBlue};
        colourMode = 2;
    } else if (transparent != 0.0f) {
        T = {0, 0, 0};
        if (black(B)) B = {0, 0, minBlue};
        colourMode = 1;
    }
    if (transparent != 0.0f) {
        key.on = true;
        if (FxDevRenderState(fxc::RS_COLORKEYENABLE, 1) != TRUE || FxDevColorKey(G, 0, 0) != TRUE) return FALSE;
    } else if (FxDevRenderState(fxc::RS_COLORKEYENABLE, 0) != TRUE) {
        return FALSE;
    }
    if (ribbon) {
        colourMode = 3;
        T = {255, 255, 255};
    }

    // Measuring words and lines, on a DC of its own: the extents are the font's, and the
    // sheet texture's DC would wait for the device.
    MeasureDc measure;
    if (!measure.dc) return FALSE;
    HDC dc = measure.dc;
    SelectObject(dc, g_textFont);
    SIZE ref{};
    GetTextExtentPoint32A(dc, "w", 1, &ref);
    int words = 0, lines = 0;
    float maxW = 0, totalH = 0;
    int lineChars[TEXT_TABLE_SIZE] = {};
    {
        const char* ws = text;
        const char* ls = text;
        for (const char* p = text;; ++p) {
            const char c = *p;
            if (c == ' ' || c == 13 || c == 0) {
                SIZE s{};
                GetTextExtentPoint32A(dc, ws, int(p - ws), &s);
                if (words < TEXT_TABLE_SIZE) g_wordWidth[words++] = float(s.cx);
                ws = p + 1;
            }
            if (c == 13 || c == 0) {
                SIZE s{};
                GetTextExtentPoint32A(dc, ls, int(p - ls), &s);
                if (lines < TEXT_TABLE_SIZE) {
                    lineChars[lines] = int(p - ls);
                    g_lineWidth[lines++] = float(s.cx);
                }
                maxW = std::max(maxW, float(s.cx));
                totalH += float(s.cy ? s.cy : ref.cy);
                ls = p + 1;
            }
            if (c == 0) break;
        }
    }
    if (words == 0) words = 1;
    if (lines == 0) lines = 1;

    int cnt[15] = {};
    if (g_textParams) {
        for (int p = 0; p < 15; p++)
            if (const PipeInstance* pipe = FxParamPipe(g_textParams, p)) cnt[p] = std::max(0, int(pipe->count));
        for (int g = 0; g < 3; g++) {
            sx0 *= 2 * FxParam(g_textParams, 5 * g + TP_SIZE, 0);
            sy0 *= 2 * FxParam(g_textParams, 5 * g + TP_SIZE, 1);
        }
    }

    // Line starts and justify spacing.
    auto lineStart = [&](int line, float& x, float& spacing) {
        const float lw = g_lineWidth[std::min(line, lines - 1)];
        spacing = 0;
        switch (align) {
            case 1: x = -lw * sx0 / 2; break;
            case 2: x = (maxW / 2 - lw) * sx0; break;
            default: x = -maxW * sx0 / 2; break;
        }
        const int chars = lineChars[std::min(line, lines - 1)];
        if (align == 3 && chars > 1 && (line > 0 || lines > 1)) spacing = (maxW - lw) / float(chars - 1) * sx0;
    };
    float x = 0, spacing = 0, y = -totalH * sy0 / 2;
    lineStart(0, x, spacing);

    int letter = 0, word = 0, line = 0, lastWord = -1, lastLine = -1;
    int drawLetter = 0, drawWord = 0, drawLine = 0;
    float wx = 0, lx = 0, wox = 0, woy = 0, lox = 0, loy = 0, aw = 0, aL = 0, prevSx = sx0;
    float wsx = 0.5f, wsy = 0.5f, nsx = 0.5f, nsy = 0.5f;
    bool firstOfLine = true, firstOfText = true;
    TlVertex prev[4] = {};
    const char* fillPos = text;
    const char* drawPos = text;
    while (*fillPos) {
        // Fill the sheet with as many characters as fit.
        COLORREF textColour = Ref(T), backColour = Ref(B);
        sheetGlyphs.clear();
        int cells = 0, cx = 0, cy = 0, rowH = 0;
        SIZE first{};
        GetTextExtentPoint32A(dc, "w", 1, &first);
        rowH = first.cy;
        const char* batchStart = fillPos;
        while (*fillPos && cells < 1024) {
            const char c = *fillPos;
            if (c == 13) {
                line++;
                fillPos++;
                continue;
            }
            SIZE s{};
            GetTextExtentPoint32A(dc, fillPos, 1, &s);
            if (s.cx >= Wg || s.cy >= Hg) {  // too big for the sheet: skipped
                g_cells[cells++] = {-1, -1};
                fillPos++;
                continue;
            }
            if (cx + s.cx >= Wg) {
                cx = 0;
                cy += rowH;
            }
            if (cy + rowH >= Hg) break;
            if (g_textParams && !(colourMode & 1)) {
                Rgb c2 = Add(Add(Add(T, At(TP_COLOUR, letter, cnt)), At(5 + TP_COLOUR, word, cnt)),
                             At(10 + TP_COLOUR, line, cnt));
                textColour = Ref(c2);
            }
            if (g_textParams && !(colourMode & 2)) {
                Rgb c2 = Add(Add(Add(B, At(TP_BACK, letter, cnt)), At(5 + TP_BACK, word, cnt)),
                             At(10 + TP_BACK, line, cnt));
                backColour = Ref(c2);
            }
            letter++;
            sheetGlyphs.push_back({cx, cy, static_cast<unsigned char>(c), textColour, backColour});
            g_cells[cells++] = {float(s.cx), float(s.cy)};
            cx += s.cx;
            if (c == ' ') word++;
            fillPos++;
        }
        // The rows the quads read: the cells, and the row below, which a bilinear sample at
        // the cells' lower edge may touch.
        const int sheetRows = sheetGlyphs.empty() ? 0 : cy + rowH + 1;
        bool held = fill == heldFill;
        SurfaceMemory* read = nullptr;
        SheetDc sheetDc{g_tex[G].surface, g_textFont};
        const bool filled = FillSheet(sheetDc, *sheetMemory, fill, sheetGlyphs, sheetRows, held, ownSheets, read);
        sheetDc.Release();
        heldFill = held ? fill : -1;
        fill++;
        if (!filled) return FALSE;
        if (read) {
            read->hasColorKey = sheetMemory->hasColorKey;
            read->colorKeyLow = sheetMemory->colorKeyLow, read->colorKeyHigh = sheetMemory->colorKeyHigh;
            if (FxDevSetTextureMemory(0, read) != TRUE) return FALSE;
            texture.own = true;
        } else if (texture.own) {
            if (FxDevSetTexture(0, G) != TRUE) return FALSE;
            texture.own = false;
        }
        g_cells[cells] = {0, 0};
        if (cells == 0 && fillPos == batchStart) break;  // nothing fits the sheet

        if (D3DBeginScene() != TRUE) return FALSE;
        const float cellV = (rowH - 1) / Hg;
        float su = 0, sv = 0;
        int row = 0, ci = 0;
        for (; drawPos < fillPos; ++drawPos) {
            const char c = *drawPos;
            if (c == 13) {
                drawLine++;
                drawWord++;
                y += sy0 * rowH;
                lineStart(drawLine, x, spacing);
                firstOfLine = true;
                continue;
            }
            if (ci >= cells) continue;
            if (g_cells[ci].w < 0) {  // a character the sheet cannot hold
                ci++;
                continue;
            }
            const float cw = g_cells[ci].w, ch = g_cells[ci].h;
            const float cellU = (cw - 1) / Wg;
            float sx = sx0, sy = sy0;
            TlVertex v[4];
            const uint32_t white = 0xFFFFFF;
            if (!g_textParams) {
                const P2 q[4] = {{x, y}, {x + sx * cw, y}, {x, y + sy * ch}, {x + sx * cw, y + sy * ch}};
                for (int i = 0; i < 4; i++) {
                    P2 p = Turn(q[i], blockAngle, {posX, posY});
                    v[i] = {p.x, p.y, 0.8f, 1.25f, white, 0, 0, 0};
                }
                x += sx * cw + spacing;
            } else {
                const float* lsz = At(TP_SIZE, drawLetter, cnt);
                const float lszx = lsz[0], lszy = lsz[1];
                const float* lp = At(TP_POS, drawLetter, cnt);
                const float lpx = lp[0], lpy = lp[1];
                const float al = PI * At(TP_ROT, drawLetter, cnt)[0];
                if (drawWord > lastWord) {
                    lastWord = drawWord;
                    const float* ws = At(5 + TP_SIZE, drawWord, cnt);
                    wsx = ws[0];
                    wsy = ws[1];
                    const float* wp = At(5 + TP_POS, drawWord, cnt);
                    const float wpx = wp[0], wpy = wp[1];
                    aw = PI * At(5 + TP_ROT, drawWord, cnt)[0];
                    wx = -g_wordWidth[std::min(drawWord, words - 1)] / 2;
                    wox = wx * wpx;
                    woy = wpy * ch;
                }
                if (drawLine > lastLine || firstOfLine) {
                    lastLine = drawLine;
                    const float* ns = At(10 + TP_SIZE, drawLine, cnt);
                    nsx = ns[0];
                    nsy = ns[1];
                    const float* lnp = At(10 + TP_POS, drawLine, cnt);
                    const float lnx = lnp[0], lny = lnp[1];
                    aL = PI * At(10 + TP_ROT, drawLine, cnt)[0];
                    lx = -g_lineWidth[std::min(drawLine, lines - 1)] / 2;
                    lox = lx * lnx;
                    loy = lny * ch;
                    x += prevSx * cw / 2;
                }
                sx = sx0 * 2 * lszx * 2 * wsx * 2 * nsx;
                sy = sy0 * 2 * lszy * 2 * wsy * 2 * nsy;
                const float hw = sx * cw / 2, hh = sy * ch / 2;
                const float ox = ref.cx * lpx * sx / 2, oy = ref.cy * lpy * sy / 2;
                if (firstOfText) y += hh;
                P2 q[4] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
                uint32_t diffuse = white;
                if (ribbon) {
                    const Rgb rc = Add(Add(Add(Rgb{0, 0, 0}, At(TP_COLOUR, drawLetter, cnt)),
                                           At(5 + TP_COLOUR, drawWord, cnt)),
                                       At(10 + TP_COLOUR, drawLine, cnt));
                    diffuse = rc.r << 16 | rc.g << 8 | rc.b;
                }
                for (int i = 0; i < 4; i++) {
                    P2 p = Turn(q[i], al, {wx * sx + ox + hw, oy});
                    p = Turn(p, aw, {wox * sx - wx * sx + lx * sx, woy * sy});
                    p = Turn(p, aL, {lox * sx - hw - lx * sx + x, loy + y});
                    p = Turn(p, blockAngle, {posX, posY});
                    v[i] = {p.x, p.y, 0.8f, 1.25f, diffuse, 0, 0, 0};
                }
                if (ribbon && !firstOfLine) {
                    v[0] = prev[1];
                    v[2] = prev[3];
                }
                const float next = ci + 1 < cells && g_cells[ci + 1].w > 0 ? g_cells[ci + 1].w : cw;
                x += sx * (cw + next) / 2 + spacing;
                wx += cw;
                lx += cw;
                prevSx = sx;
                drawLetter++;
            }
            firstOfLine = false;
            firstOfText = false;
            if (box == 2) {
                if (v[0].x > W)
                    for (auto& q : v) q.x -= W;
                else if (v[1].x < 0)
                    for (auto& q : v) q.x += W;
            }
            const float us[4] = {su + o, su + cellU + o, su + o, su + cellU + o};
            const float vs[4] = {sv + o, sv + o, sv + cellV + o, sv + cellV + o};
            for (int i = 0; i < 4; i++) {
                v[i].u = us[i];
                v[i].v = vs[i];
            }
            memcpy(prev, v, sizeof v);
            if (FxDevDrawStrip(v, 4) != TRUE) return FALSE;
            if (g_textQuadsDrawn < 1024) g_textQuadX[g_textQuadsDrawn] = std::min(v[0].x, v[2].x);
            g_textQuadsDrawn++;
            su += cw / Wg;
            ci++;
            const float nextW = ci < cells ? std::max(0.0f, g_cells[ci].w) : 0;
            if (su + nextW / Wg >= 1) {
                su = 0;
                row++;
                sv = row * rowH / Hg;
            }
            if (drawPos[1] == ' ') drawWord++;
        }
        if (D3DEndScene() != TRUE) return FALSE;
    }
    if (key.on) {
        key.on = false;
        if (FxDevRenderState(fxc::RS_COLORKEYENABLE, 0) != TRUE) return FALSE;
    }
    // A text drawn onto its own sheet leaves no sheet to reuse.
    if (dst != G) g_sheetHeld = SheetHeld{heldFill, sheetMemory->id, sheetMemory->serial};
    g_textParams = nullptr;
    return TRUE;
}
