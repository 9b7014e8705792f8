// Thumbnails from the sheet (see gui_draw.h): which thumbnails the sheet holds, copying one
// anew a frame, and drawing the others from it.
#include <cmath>
#include <vector>

#include "device/d3d_device.h"
#include "device/display.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "engine/gui_hooks.h"
#include "gui/controls.h"
#include "gui/gui_draw.h"
#include "platform/ddraw/ddraw.h"
#include "runtime/errors.h"

int g_guiThumbSheet = 1;

namespace {

constexpr int KEYS = 16;
constexpr float SHEET_UNITS = 64;  // GUI units from the left side the sheet covers

// What a thumbnail's place in the sheet holds: the picture of a slot's surface at one of
// its pixel changes (serial), over one pixel rectangle.
struct Held {
    bool valid = false;
    int slot = -1;
    uint64_t surface = 0;
    uint32_t serial = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct Sheet {
    std::vector<uint8_t> bits;
    SurfaceMemory memory;
    Held held[KEYS];
    bool wants[KEYS] = {};  // not up to date when last drawn
    int turn = -1;          // the thumbnail copied anew this frame, -1 none
    int last = KEYS - 1;    // the one copied last
};
Sheet g_sheet;

// The sheet for the current render size: as wide as the part of the screen it covers, as
// tall as the screen. A new size forgets what it held.
bool SheetReady() {
    const int w = static_cast<int>(std::ceil(SHEET_UNITS * g_guiScaleX)) + 2, h = g_renderHeight;
    if (w <= 2 || h <= 0 || w > 4096 || h > 8192) return false;
    SurfaceMemory& m = g_sheet.memory;
    if (m.width == w && m.height == h && m.bits) return true;
    g_sheet.bits.assign(static_cast<size_t>(w) * h * 4, 0);
    m.bits = g_sheet.bits.data();
    m.width = w, m.height = h, m.pitch = w * 4;
    m.format = PixelFormat::X8R8G8B8;
    ++m.serial;
    for (Held& held : g_sheet.held) held = Held{};
    return true;
}

// The quad's pixels lie inside the sheet (a pixel of margin), its coordinates all numbers.
bool Inside(const GuiQuad& q) {
    const float w = static_cast<float>(g_sheet.memory.width), h = static_cast<float>(g_sheet.memory.height);
    auto in = [](float v, float hi) { return v >= 0 && v <= hi; };
    return in(q.x1, w - 1) && in(q.x2, w - 1) && in(q.y1, h - 1) && in(q.y2, h - 1) && q.x1 < q.x2 && q.y1 < q.y2;
}

// Draws the thumbnail as it is seen (opaque: its texels as they are) into the sheet at its
// own pixels, then puts the back buffer back as the target.
BOOL CopyIntoSheet(const GuiQuad& direct) {
    if (!GuiHoldFlush() || !g_device) return FALSE;
    GuiQuad opaque = direct;
    opaque.factor = 0xFF000000u;
    SurfaceMemory& m = g_sheet.memory;
    const D3DVIEWPORT7 all{0, 0, static_cast<DWORD>(m.width), static_cast<DWORD>(m.height), 0.0f, 1.0f};
    g_targetId = -1;  // the device layer no longer knows the target
    g_d3dResult = g_device->SetRenderTarget(&m, 0);
    BOOL ok = g_d3dResult == D3D_OK ? TRUE : FALSE;
    if (ok) g_d3dResult = g_device->SetViewport(&all), ok = g_d3dResult == D3D_OK ? TRUE : FALSE;
    ok = ok && GuiDirect3DDrawNow(opaque);
    return D3DSetTarget(SURF_BACK) && ok;
}

}  // namespace

SurfaceMemory* GuiThumbSheet() { return g_sheet.memory.bits ? &g_sheet.memory : nullptr; }

void GuiThumbsBeginFrame() {
    // In turn, after the last one copied: the next one that wanted copying.
    g_sheet.turn = -1;
    for (int i = 1; i <= KEYS && g_sheet.turn < 0; ++i) {
        const int k = (g_sheet.last + i) % KEYS;
        if (g_sheet.wants[k]) g_sheet.turn = k;
    }
    for (bool& w : g_sheet.wants) w = false;
}

BOOL GuiDrawThumbnail(int key, int slot, float x1, float y1, float x2, float y2) {
    const GuiQuad direct = GuiQuadOf(slot, x1, y1, x2, y2, 0, 0, 1, 1, GUI_WHITE, 1.0f, FALSE);
    if (!g_guiThumbSheet || !GuiDirect3DActive() || key < 0 || key >= KEYS || !TexIsLive(slot) ||
        !g_tex[slot].surface || !SheetReady() || !Inside(direct))
        return GuiEmitQuad(direct);
    // A keyed texture, with keying on, leaves pixels out, which a copy would not.
    const SurfaceMemory* source = DDrawSurfaceMemory(g_tex[slot].surface);
    DWORD keying = 1;
    if (!source || !g_device || (source->hasColorKey &&
                                 (g_device->GetRenderState(D3DRENDERSTATE_COLORKEYENABLE, &keying) != D3D_OK || keying)))
        return GuiEmitQuad(direct);
    Held& held = g_sheet.held[key];
    const bool same = held.valid && held.slot == slot && held.surface == source->id && held.x1 == direct.x1 &&
                      held.y1 == direct.y1 && held.x2 == direct.x2 && held.y2 == direct.y2;
    bool current = same && held.serial == source->serial;
    if (!current && key == g_sheet.turn) {
        held.valid = false;
        if (!CopyIntoSheet(direct)) return FALSE;
        held = Held{true, slot, source->id, source->serial, direct.x1, direct.y1, direct.x2, direct.y2};
        g_sheet.turn = -1, g_sheet.last = key;
        current = true;
    }
    if (!current) g_sheet.wants[key] = true;
    // Another slot or place: the slot itself until its turn comes.
    if (!current && !same) return GuiEmitQuad(direct);
    // Sheet texel i is pixel i: each pixel centre a quarter texel inside its own texel.
    const float w = static_cast<float>(g_sheet.memory.width), h = static_cast<float>(g_sheet.memory.height);
    GuiQuad q = direct;
    q.texture = GUI_SHEET_TEXTURE;
    q.u1 = (q.x1 + 0.25f) / w, q.u2 = (q.x2 + 0.25f) / w;
    q.v1 = (q.y1 + 0.25f) / h, q.v2 = (q.y2 + 0.25f) / h;
    return GuiEmitQuad(q);
}
