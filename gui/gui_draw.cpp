// The drawing primitives and their Direct3D back end (see gui_draw.h).
#include "gui/gui_draw.h"
#include "gui/gui_draw_soft.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "device/d3d_device.h"
#include "device/display.h"
#include "device/image.h"
#include "device/state_blocks.h"
#include "effects2d/fx_device.h"
#include "engine/gui_hooks.h"
#include "gui/controls.h"
#include "gui/skin.h"
#include "platform/d3d/quad_groups.h"
#include "runtime/errors.h"
#include "runtime/settings.h"

DWORD g_guiAlphaWord = 0xFF400000u;
int g_guiAtlasSlot = -1;
int g_guiFontSlot = -1;
int g_guiBoundTexture = -1;
int g_guiThumbPresent[4] = {0, 0, 0, 0};
int g_guiSortQuads = 1;
int g_guiRectQuads = 1;
int g_guiGroupQuads = 1;

namespace {

// The GUI block, prepared once per pass, and the working copy each quad starts from.
RenderStateBlock g_guiBlock;
RenderStateBlock g_guiQuadBlock;

BOOL D3DBegin() {
    if (!D3DSetTarget(SURF_BACK) || !FxDevSetTexture(1, -1)) return FALSE;
    g_guiBlock = g_stateDefault;
    g_guiBlock.words[sbw::S0_ALPHAOP] = fxc::TOP_SELECTARG2;
    g_guiBlock.words[sbw::S0_ALPHAARG2] = fxc::TA_TFACTOR;
    g_guiBlock.words[sbw::ALPHABLEND] = 1;
    g_guiBlock.words[sbw::SRCBLEND] = fxc::BLEND_SRCALPHA;
    g_guiBlock.words[sbw::DESTBLEND] = fxc::BLEND_INVSRCALPHA;
    g_guiBlock.words[sbw::S0_MAGFILTER] = g_guiBlock.words[sbw::S0_MINFILTER] = fxc::FILTER_POINT;
    g_guiBlock.words[sbw::TEXTUREFACTOR] = g_guiAlphaWord;
    g_guiQuadBlock = g_guiBlock;
    if (!StateBlockApply(&g_guiBlock)) return FALSE;
    g_guiBoundTexture = -1;
    return TRUE;
}

bool Textured(const GuiQuad& q) { return q.texture >= 0 || q.texture == GUI_SHEET_TEXTURE; }

// The thumbnail sheet at stage 0; it is no slot of the store.
BOOL BindSheet() {
    if (!g_device) return D3DSetTexture(-1);  // records the missing device
    g_d3dResult = g_device->SetTexture(0, GuiThumbSheet());
    g_textureSlot = -1;
    return g_d3dResult == D3D_OK ? TRUE : FALSE;
}

// The GUI block with a quad's state applied to the device, its texture bound.
BOOL ApplyQuadState(const GuiQuad& q) {
    const bool textured = Textured(q);
    if (textured && q.texture != g_guiBoundTexture) {
        if (!(q.texture == GUI_SHEET_TEXTURE ? BindSheet() : D3DSetTexture(q.texture))) return FALSE;
        g_guiBoundTexture = q.texture;
    }
    RenderStateBlock& b = g_guiQuadBlock;
    b = g_guiBlock;
    b.words[sbw::SRCBLEND] = fxc::BLEND_SRCALPHA;
    b.words[sbw::DESTBLEND] = fxc::BLEND_INVSRCALPHA;
    if (!textured) b.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG2;
    if (q.inverted) b.words[sbw::S0_COLORARG1] = fxc::TA_TEXTURE | fxc::TA_COMPLEMENT;
    b.words[sbw::TEXTUREFACTOR] = q.factor;
    b.words[sbw::ALPHABLEND] = q.factor != 0 ? 1 : 0;
    const BOOL applied = StateBlockApply(&b);
    b = g_guiBlock;
    return applied;
}

// Quads that apply the same state: the same texture (when textured), inversion and factor.
bool SameState(const GuiQuad& a, const GuiQuad& b) {
    return a.texture == b.texture && (a.inverted != FALSE) == (b.inverted != FALSE) && a.factor == b.factor;
}

// A quad's corners in strip order: top left, top right, bottom left, bottom right.
void Corners(const GuiQuad& q, TlVertex v[4]) {
    const bool textured = Textured(q);
    const float u1 = textured ? q.u1 : 0, u2 = textured ? q.u2 : 0;
    const float v1 = textured ? q.v1 : 0, v2 = textured ? q.v2 : 0;
    v[0] = {q.x1, q.y1, 0.7f, 1.25f, q.colour, 0, u1, v1};
    v[1] = {q.x2, q.y1, 0.7f, 1.25f, q.colour, 0, u2, v1};
    v[2] = {q.x1, q.y2, 0.7f, 1.25f, q.colour, 0, u1, v2};
    v[3] = {q.x2, q.y2, 0.7f, 1.25f, q.colour, 0, u2, v2};
}


// A list of quads, two triangles each, drawn as rectangles by the device where it can (the
// same pixels as the triangles, one span a row instead of two).
BOOL DrawList(const TlVertex* list, int count) {
    if (!g_guiRectQuads) return D3DDraw(D3DPT_TRIANGLELIST, list, count);
    if (!g_device) return D3DDraw(D3DPT_TRIANGLELIST, list, count);  // records the missing device
    g_d3dResult = g_device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, list, static_cast<DWORD>(count),
                                          D3DDP_WAIT | D3DDP_QUADLIST);
    return g_d3dResult == D3D_OK ? TRUE : FALSE;
}

// A quad as the two triangles of its strip (0 1 2, then 2 1 3).
BOOL DrawQuadNow(const GuiQuad& q) {
    if (!ApplyQuadState(q)) return FALSE;
    TlVertex v[4];
    Corners(q, v);
    const TlVertex list[6] = {v[0], v[1], v[2], v[2], v[1], v[3]};
    return DrawList(list, 6);
}

// Consecutive quads of one state as one triangle list: each quad's two triangles are those
// its strip makes (0 1 2, then 2 1 3), in the same order, so the pixels are those of drawing
// the quads one by one, for the cost of one state change and one draw.
BOOL DrawQuadsNow(const GuiQuad* q, int count) {
    constexpr int RUN = 128;  // quads per draw
    TlVertex list[6 * RUN];
    for (int i = 0; i < count;) {
        if (!ApplyQuadState(q[i])) return FALSE;
        int n = 0;
        for (; n < RUN && i + n < count && SameState(q[i], q[i + n]); ++n) {
            TlVertex v[4];
            Corners(q[i + n], v);
            TlVertex* t = list + 6 * n;
            t[0] = v[0], t[1] = v[1], t[2] = v[2], t[3] = v[2], t[4] = v[1], t[5] = v[3];
        }
        if (!DrawList(list, 6 * n)) return FALSE;
        i += n;
    }
    return TRUE;
}

// Held quads. Inside GuiHoldBegin / GuiHoldEnd the Direct3D back end keeps the quads and
// draws them at the end grouped by state, one run per state where the order allows: a quad
// joins the latest run of its state unless a later run touches its pixels. Quads that
// overlap keep their order, so every pixel sees the same quads in the same order and ends
// the same; the device sees a few long runs instead of a state change every few quads.
// Overlaps are found on a grid of tiles, each holding the latest run that touched it.
struct HeldQuads {
    static constexpr int TILE = 8;         // pixels
    static constexpr int CAPACITY = 8192;  // quads held before they are drawn (runs fit a tile)
    bool active = false;
    bool failed = false;           // a draw of the quads held failed
    std::vector<GuiQuad> quads;    // in the order they came
    std::vector<int> runOf;        // the run of each
    int runs = 0;
    std::vector<int> latestRun;    // per distinct state (below), its latest run
    std::vector<int> stateQuad;    // per distinct state, a quad that has it
    std::vector<int16_t> tiles;    // the latest run touching each tile, -1 none
    int cols = 0, rows = 0;        // of the grid
    std::vector<int> start;        // where each run starts in sorted
    std::vector<GuiQuad> sorted;   // the quads by run, each run in the order they came
};
HeldQuads g_held;

void HeldReset() {
    HeldQuads& h = g_held;
    h.quads.clear(), h.runOf.clear(), h.runs = 0, h.latestRun.clear(), h.stateQuad.clear();
    h.failed = false;
    h.cols = std::max(1, (std::max(g_renderWidth, 1) + HeldQuads::TILE - 1) / HeldQuads::TILE);
    h.rows = std::max(1, (std::max(g_renderHeight, 1) + HeldQuads::TILE - 1) / HeldQuads::TILE);
    h.tiles.assign(static_cast<size_t>(h.cols) * h.rows, -1);
}

// The tiles a quad may touch: its pixel bounds a pixel wider, clipped to the grid (what
// lies outside is drawn nowhere); a coordinate that is not a number takes the whole grid.
void HeldTiles(const GuiQuad& q, int& c0, int& r0, int& c1, int& r1) {
    const HeldQuads& h = g_held;
    auto tile = [](float v, int last) {
        const float t = std::floor(v / HeldQuads::TILE);
        return t <= 0 ? 0 : t >= static_cast<float>(last) ? last : static_cast<int>(t);
    };
    c0 = 0, c1 = h.cols - 1, r0 = 0, r1 = h.rows - 1;
    if (!std::isnan(q.x1) && !std::isnan(q.x2))
        c0 = tile(std::fmin(q.x1, q.x2) - 1, h.cols - 1), c1 = tile(std::fmax(q.x1, q.x2) + 1, h.cols - 1);
    if (!std::isnan(q.y1) && !std::isnan(q.y2))
        r0 = tile(std::fmin(q.y1, q.y2) - 1, h.rows - 1), r1 = tile(std::fmax(q.y1, q.y2) + 1, h.rows - 1);
}

BOOL HeldDraw() {
    HeldQuads& h = g_held;
    const int n = static_cast<int>(h.quads.size()), runs = h.runs;
    h.start.assign(static_cast<size_t>(runs) + 1, 0);
    for (int i = 0; i < n; ++i) ++h.start[h.runOf[i] + 1];
    for (int r = 0; r < runs; ++r) h.start[r + 1] += h.start[r];
    h.sorted.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) h.sorted[h.start[h.runOf[i]]++] = h.quads[i];
    // start[r] is now the end of run r.
    // The runs go to the device's workers together: one pass over the pool for all of them.
    const bool together = g_guiGroupQuads && g_guiRectQuads && g_device;
    if (together) d3dsoft::QuadGroupsBegin();
    BOOL ok = TRUE;
    for (int r = 0, from = 0; ok && r < runs; from = h.start[r++])
        ok = DrawQuadsNow(h.sorted.data() + from, h.start[r] - from);
    if (together) d3dsoft::QuadGroupsEnd();
    const bool failed = h.failed || !ok;
    HeldReset();
    h.failed = failed;
    return failed ? FALSE : TRUE;
}

void Hold(const GuiQuad& q) {
    HeldQuads& h = g_held;
    if (static_cast<int>(h.quads.size()) >= HeldQuads::CAPACITY) HeldDraw();
    int c0, r0, c1, r1;
    HeldTiles(q, c0, r0, c1, r1);
    int16_t after = -1;  // the latest run the quad must be drawn after
    for (int r = r0; r <= r1; ++r) {
        const int16_t* row = h.tiles.data() + static_cast<size_t>(r) * h.cols;
        for (int c = c0; c <= c1; ++c) after = row[c] > after ? row[c] : after;
    }
    int state = 0;
    const int states = static_cast<int>(h.stateQuad.size());
    while (state < states && !SameState(h.quads[h.stateQuad[state]], q)) ++state;
    const int index = static_cast<int>(h.quads.size());
    h.quads.push_back(q);
    if (state == states) h.stateQuad.push_back(index), h.latestRun.push_back(-1);
    int run = h.latestRun[state];
    if (run < 0 || run < after) {
        run = h.runs++;
        h.latestRun[state] = run;
    }
    h.runOf.push_back(run);
    for (int r = r0; r <= r1; ++r)
        std::fill_n(h.tiles.data() + static_cast<size_t>(r) * h.cols + c0, c1 - c0 + 1, static_cast<int16_t>(run));
}

BOOL D3DQuad(const GuiQuad& q) {
    if (!g_held.active) return DrawQuadNow(q);
    Hold(q);
    return TRUE;
}

BOOL D3DQuads(const GuiQuad* q, int count) {
    if (!g_held.active) return DrawQuadsNow(q, count);
    for (int i = 0; i < count; ++i) Hold(q[i]);
    return TRUE;
}

// The sheet is not left bound past the pass.
BOOL D3DEnd() { return g_guiBoundTexture == GUI_SHEET_TEXTURE ? D3DSetTexture(-1) : TRUE; }

const GuiDrawBackend kDirect3D = {D3DBegin, D3DQuad, D3DQuads, D3DEnd};
const GuiDrawBackend* g_backend = &kDirect3D;

// The primitive's factor: the GUI word scaled by its alpha, truncated.
DWORD Factor(float alpha) {
    const double f = static_cast<double>(g_guiAlphaWord) * static_cast<double>(alpha);
    if (!(f > 0)) return 0;
    if (f >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<DWORD>(f);
}

GuiQuad MakeQuad(int slot, float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2,
                 DWORD colour, float alpha, BOOL inverted) {
    return GuiQuad{x1 * g_guiScaleX, y1 * g_guiScaleY, x2 * g_guiScaleX, y2 * g_guiScaleY,
                   u1, v1, u2, v2, slot, colour & 0xFFFFFFu, Factor(alpha), inverted ? TRUE : FALSE};
}

}  // namespace

GuiQuad GuiQuadOf(int slot, float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2,
                  DWORD colour, float alpha, BOOL inverted) {
    return MakeQuad(slot, x1, y1, x2, y2, u1, v1, u2, v2, colour, alpha, inverted);
}
BOOL GuiEmitQuad(const GuiQuad& q) { return g_backend->quad(q); }
bool GuiDirect3DActive() { return g_backend == &kDirect3D; }
BOOL GuiDirect3DDrawNow(const GuiQuad& q) { return DrawQuadNow(q); }

namespace {

BOOL Emit(int slot, float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2, DWORD colour,
          float alpha, BOOL inverted) {
    return g_backend->quad(MakeQuad(slot, x1, y1, x2, y2, u1, v1, u2, v2, colour, alpha, inverted));
}

// Hands a run of quads on at once where the back end takes runs.
BOOL EmitRun(const GuiQuad* q, int count) {
    if (count <= 0) return TRUE;
    if (g_backend->quads) return g_backend->quads(q, count);
    for (int i = 0; i < count; ++i)
        if (!g_backend->quad(q[i])) return FALSE;
    return TRUE;
}

}  // namespace

void GuiSetDrawBackend(const GuiDrawBackend* backend) { g_backend = backend ? backend : &kDirect3D; }
const GuiDrawBackend& GuiDirect3DBackend() { return kDirect3D; }

void GuiHoldBegin() {
    if (g_held.active || !g_guiSortQuads) return;
    HeldReset();
    g_held.active = true;
}

BOOL GuiHoldFlush() {
    if (!g_held.active) return TRUE;
    return g_held.quads.empty() ? (g_held.failed ? FALSE : TRUE) : HeldDraw();
}

BOOL GuiHoldEnd() {
    const BOOL drawn = GuiHoldFlush();
    g_held.active = false, g_held.failed = false;
    return drawn;
}

BOOL GuiBeginSprites() {
    const double word = 1073741824.0 + static_cast<double>(g_alpha) * 3208642560.0;  // 0x40000000, 0xBF400000
    g_guiAlphaWord = word <= 0 ? 0 : word >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(word);
    return g_backend->begin();
}

BOOL GuiEndSprites() { return g_backend->end ? g_backend->end() : TRUE; }

BOOL GuiDrawSprite(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2, DWORD colour,
                   float alpha) {
    return Emit(g_guiAtlasSlot, x1, y1, x2, y2, u1, v1, u2, v2, colour, alpha, FALSE);
}

BOOL GuiDrawSpriteFrom(int slot, float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2,
                       DWORD colour, float alpha, BOOL inverted) {
    return Emit(slot, x1, y1, x2, y2, u1, v1, u2, v2, colour, alpha, inverted);
}

BOOL GuiDrawRect(float x1, float y1, float x2, float y2, DWORD colour, float alpha) {
    return Emit(-1, x1, y1, x2, y2, 0, 0, 0, 0, colour, alpha, FALSE);
}

BOOL GuiDrawText(float x, float y, const char* text, int maxChars, DWORD colour, float scaleX, float scaleY,
                 BOOL inverted) {
    if (!text) return FALSE;
    const float w = g_charW * scaleX, h = g_charH * scaleY;
    // The glyphs share one state: they go on in runs, which the Direct3D back end draws
    // with one state change and one draw each.
    constexpr int RUN = 64;
    GuiQuad run[RUN];
    int n = 0;
    for (int i = 0; i < maxChars && text[i]; i++, x += w) {
        const int c = static_cast<unsigned char>(text[i]);
        if (c < skin::FONT_FIRST) continue;  // control characters leave a blank cell
        const float u = static_cast<float>((c - skin::FONT_FIRST) % skin::FONT_PER_ROW) * skin::FONT_CELL_U;
        const float v = static_cast<float>((c - skin::FONT_FIRST) / skin::FONT_PER_ROW) * skin::FONT_CELL_V;
        run[n++] = MakeQuad(g_guiFontSlot, x, y, x + w, y + h, u, v, u + skin::FONT_GLYPH_U, v + skin::FONT_GLYPH_V,
                            colour, 1.0f, inverted);
        if (n == RUN) {
            if (!EmitRun(run, n)) return FALSE;
            n = 0;
        }
    }
    return EmitRun(run, n);
}

BOOL GuiDrawCursor() {
    const GuiSkinRegion& r = skin::POINTER;
    if (g_backend == &GuiSoftwareBackend()) GuiCursorSave();  // drawn in software: keep what it covers
    return GuiDrawSprite(g_mouseX, g_mouseY, g_mouseX + 24, g_mouseY + 24, r.u1, r.v1, r.u2, r.v2, 0xFFFFFF, 1.0f);
}

BOOL GuiDrawThumb(int cell, float x, float y) {
    if (cell < 0 || cell >= 4) return FALSE;
    if (!g_guiThumbPresent[cell]) return TRUE;
    const float s = 1.0f / skin::ATLAS_SIZE;
    const float u = skin::THUMB_CELL[cell][0] * s, v = skin::THUMB_CELL[cell][1] * s;
    return GuiDrawSprite(x, y, x + 100, y + 75, u, v, u + skin::THUMB_W * s, v + skin::THUMB_H * s, 0xFFFFFF, 1.0f);
}

BOOL GuiLoadSkin(int atlas, const char* path) {
    if (path && path[0]) TexLoadImage(path, atlas);  // a skin that will not load keeps the old pixels
    return TRUE;
}
