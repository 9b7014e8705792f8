// The GUI-window back end (see gui_draw_soft.h).
#include "gui/gui_draw_soft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/display.h"
#include "device/sw_draw.h"
#include "device/texture_store.h"
#include "engine/gui_hooks.h"
#include "gui/controls.h"

int g_guiSurfaceLost = 0;

namespace {

constexpr int kCursorSide = 16;

struct SoftPass {
    bool surfaceLocked = false;
    int bound = -1;        // the texture locked as the copies' source
    bool boundUsable = false;
    uint8_t* target = nullptr;
    int pitch = 0;         // bytes per row of the GUI surface
    int bytes = 2;         // bytes per pixel of the GUI surface
};
SoftPass g_pass;

struct SavedCursor {
    bool valid = false;
    int x = 0, y = 0, w = 0, h = 0;
    uint8_t pixels[kCursorSide * kCursorSide * 4];
};
SavedCursor g_cursor;

uint32_t To565(DWORD c) { return ((c >> 16 & 0xFF) >> 3) << 11 | ((c >> 8 & 0xFF) >> 2) << 5 | (c & 0xFF) >> 3; }

// Points the software drawing at the GUI surface (a texture lock in between moved the
// published lock pointer elsewhere).
void TargetGuiSurface() {
    g_swTarget = g_pass.target;
    g_swTargetPitch = g_pass.bytes == 4 ? g_pass.pitch / 2 : g_pass.pitch;
    g_swClipWidth = GUI_WINDOW_WIDTH;
    g_swClipHeight = GUI_WINDOW_HEIGHT;
    g_guiBpp = g_pass.bytes * 8;
}

void UnbindTexture() {
    if (g_pass.bound >= 0) SurfaceUnlock(g_pass.bound);
    g_pass.bound = -1;
    g_pass.boundUsable = false;
    g_guiBoundTexture = -1;
}

// Locks the texture as the copies' source and notes what the copy needs: its pixels, row
// length as a power of two, height and pixel class (2 for 5-6-5, else 32-bit).
BOOL BindTexture(int slot) {
    if (slot == g_pass.bound) return TRUE;
    UnbindTexture();
    if (!SurfaceLock(slot)) return FALSE;
    g_pass.bound = slot;
    g_guiBoundTexture = slot;
    const TextureSlot& t = g_tex[slot];
    const int width = static_cast<int>(t.width);
    const int shift = width > 0 ? static_cast<int>(std::lround(std::log2(static_cast<double>(width)))) : -1;
    const int cls = t.format == 2 ? 2 : 16;
    // The copy reads rows of 1 << shift pixels of 2 (class 2) or 4 bytes: a texture laid out
    // otherwise is not read at all.
    g_pass.boundUsable = width > 0 && (1 << shift) == width && g_lockPitch == width * (cls == 2 ? 2 : 4);
    g_swSource = g_lockBits;
    g_swSourceShift = shift;
    g_swSourceWidth = width;
    g_swSourceHeight = static_cast<int>(t.height);
    g_swSourceFormat = cls;
    return TRUE;
}

BOOL SoftBegin() {
    UnbindTexture();
    if (g_pass.surfaceLocked) {
        SurfaceUnlock(-7);
        g_pass.surfaceLocked = false;
    }
    if (!SurfaceLock(-7)) {
        g_guiSurfaceLost = 1;
        return FALSE;
    }
    g_guiSurfaceLost = 0;
    g_pass.surfaceLocked = true;
    g_pass.target = g_lockBits;
    g_pass.pitch = g_lockPitch;
    g_pass.bytes = g_lockPitch >= GUI_WINDOW_WIDTH * 4 ? 4 : 2;
    TargetGuiSurface();
    GuiCursorRestore();
    return TRUE;
}

BOOL SoftQuad(const GuiQuad& q) {
    if (!g_pass.surfaceLocked) return FALSE;
    const int x1 = static_cast<int>(q.x1), y1 = static_cast<int>(q.y1);
    const int x2 = static_cast<int>(q.x2), y2 = static_cast<int>(q.y2);
    if (q.texture < 0) {
        TargetGuiSurface();
        SwRect(x1, y1, x2, y2, g_pass.bytes == 2 ? To565(q.colour) : q.colour & 0xFFFFFFu);
        return TRUE;
    }
    if (!BindTexture(q.texture)) return FALSE;
    TargetGuiSurface();
    if (!g_pass.boundUsable) return TRUE;
    const float w = static_cast<float>(g_swSourceWidth), h = static_cast<float>(g_swSourceHeight);
    const int sx = static_cast<int>(q.u1 * w), sy = static_cast<int>(q.v1 * h);
    const int sw = static_cast<int>((q.u2 - q.u1) * w), sh = static_cast<int>((q.v2 - q.v1) * h);
    if (!q.inverted) {
        SwBlitScaled(sx, sy, sw, sh, x1, y1, x2 - x1, y2 - y1, q.colour & 0xFFFFFFu);
        return TRUE;
    }
    // An inverted glyph: the complemented texture, tinted.
    SwBlitScaled(sx, sy, sw, sh, x1, y1, x2 - x1, y2 - y1, 0xFFFFFFu);
    const uint32_t tint = g_pass.bytes == 2 ? To565(q.colour) : q.colour & 0xFFFFFFu;
    for (int y = std::max(y1, 0); y < std::min(y2, GUI_WINDOW_HEIGHT); ++y) {
        uint8_t* row = g_pass.target + static_cast<ptrdiff_t>(y) * g_pass.pitch;
        for (int x = std::max(x1, 0); x < std::min(x2, GUI_WINDOW_WIDTH); ++x) {
            if (g_pass.bytes == 2) {
                uint16_t p;
                std::memcpy(&p, row + x * 2, 2);
                p = static_cast<uint16_t>(~p & tint);
                std::memcpy(row + x * 2, &p, 2);
            } else {
                uint32_t p;
                std::memcpy(&p, row + x * 4, 4);
                p = ~p & tint;
                std::memcpy(row + x * 4, &p, 4);
            }
        }
    }
    return TRUE;
}

BOOL SoftEnd() {
    UnbindTexture();
    BOOL ok = TRUE;
    if (g_pass.surfaceLocked) ok = SurfaceUnlock(-7);
    g_pass.surfaceLocked = false;
    g_swTarget = nullptr;
    g_swSource = nullptr;
    return ok;
}

const GuiDrawBackend kSoftware = {SoftBegin, SoftQuad, nullptr, SoftEnd};

// The pointer's 16 x 16 pixel square on the GUI surface, clipped to it.
void CursorSquare(int* x, int* y, int* w, int* h) {
    *x = static_cast<int>(g_mouseX * g_guiScaleX);
    *y = static_cast<int>(g_mouseY * g_guiScaleY);
    const int x2 = std::min(*x + kCursorSide, GUI_WINDOW_WIDTH), y2 = std::min(*y + kCursorSide, GUI_WINDOW_HEIGHT);
    *x = std::max(*x, 0);
    *y = std::max(*y, 0);
    *w = std::max(x2 - *x, 0);
    *h = std::max(y2 - *y, 0);
}

}  // namespace

const GuiDrawBackend& GuiSoftwareBackend() { return kSoftware; }

void GuiCursorSave() {
    g_cursor.valid = false;
    if (!g_pass.surfaceLocked) return;
    CursorSquare(&g_cursor.x, &g_cursor.y, &g_cursor.w, &g_cursor.h);
    const int row = g_cursor.w * g_pass.bytes;
    for (int r = 0; r < g_cursor.h; ++r)
        std::memcpy(g_cursor.pixels + r * kCursorSide * 4,
                    g_pass.target + static_cast<ptrdiff_t>(g_cursor.y + r) * g_pass.pitch + g_cursor.x * g_pass.bytes,
                    static_cast<size_t>(row));
    g_cursor.valid = true;
}

void GuiCursorRestore() {
    if (!g_cursor.valid || !g_pass.surfaceLocked) return;
    const int row = g_cursor.w * g_pass.bytes;
    for (int r = 0; r < g_cursor.h; ++r)
        std::memcpy(g_pass.target + static_cast<ptrdiff_t>(g_cursor.y + r) * g_pass.pitch + g_cursor.x * g_pass.bytes,
                    g_cursor.pixels + r * kCursorSide * 4, static_cast<size_t>(row));
    g_cursor.valid = false;
}
