// A draw back end that keeps every quad the GUI primitives hand on, at a scale of one
// pixel per unit, and reads them back as sprites, rectangles and runs of text.
#pragma once

#include <string>
#include <vector>

#include "engine/gui_hooks.h"
#include "gui/controls.h"
#include "gui/gui_draw.h"
#include "gui/skin.h"
#include "runtime/settings.h"

// Installs itself as the GUI's draw back end for its lifetime and stores each accepted quad in
// drawing order; the readers then sort the quads by texture slot. The draw callbacks are plain
// functions without an object, so they reach the recorder through static members, and only one
// recorder may exist at a time. The constructor saves the global scale, alpha and texture slots,
// and the destructor puts them back.
class RecordingBackend {
public:
    // These must differ from each other and from -1, the untextured slot, because the texture
    // alone tells sprites, glyphs and rectangles apart.
    static constexpr int ATLAS = 7, FONT = 9;

    struct Text {
        float x, y;
        std::string text;
        DWORD colour;
        BOOL inverted;
        float cellW;  // units per character
    };

    RecordingBackend() {
        keepScaleX_ = g_guiScaleX, keepScaleY_ = g_guiScaleY, keepAlpha_ = g_alpha;
        keepAtlas_ = g_guiAtlasSlot, keepFont_ = g_guiFontSlot;
        g_guiScaleX = g_guiScaleY = 1;
        g_alpha = 1;
        g_guiAtlasSlot = ATLAS, g_guiFontSlot = FONT;
        s_quads = &quads;
        s_fail = false;
        // Static because the GUI is handed its address and uses it after the constructor returns.
        static const GuiDrawBackend table = {Begin, Quad};
        GuiSetDrawBackend(&table);
        GuiBeginSprites();
    }
    ~RecordingBackend() {
        // Detached before the pointer is cleared, so no quad is sent to a vector about to be
        // destroyed.
        GuiSetDrawBackend(nullptr);
        s_quads = nullptr;
        g_guiScaleX = keepScaleX_, g_guiScaleY = keepScaleY_, g_alpha = keepAlpha_;
        g_guiAtlasSlot = keepAtlas_, g_guiFontSlot = keepFont_;
    }
    // Later quads are refused and not recorded; Clear does not undo this, only a new recorder
    // does.
    void FailFromNow() { s_fail = true; }
    void Clear() { quads.clear(); }

    std::vector<GuiQuad> Sprites() const { return Of(ATLAS); }
    std::vector<GuiQuad> Rects() const { return Of(-1); }
    // Glyph quads joined into runs: a run ends where the next glyph does not follow on.
    std::vector<Text> Texts() const {
        std::vector<Text> runs;
        float lastX2 = 0, lastY = 0;
        for (const GuiQuad& q : quads) {
            if (q.texture != FONT) {
                // No glyph starts this far left, so a sprite or rectangle between two glyphs
                // splits the run.
                lastX2 = -1e9f;
                continue;
            }
            // Turns texture coordinates back into a font cell; adding 0.5 rounds away float error.
            // Column 3 of row 2 gives 3 + 2 * FONT_PER_ROW.
            int cell = int(q.u1 / skin::FONT_CELL_U + 0.5f) + skin::FONT_PER_ROW * int(q.v1 / skin::FONT_CELL_V + 0.5f);
            char c = char(cell + skin::FONT_FIRST);
            // Exact comparison: a glyph continues the run only if it starts precisely where the
            // last one ended.
            bool follows = !runs.empty() && q.x1 == lastX2 && q.y1 == lastY && q.colour == runs.back().colour &&
                           q.inverted == runs.back().inverted;
            if (follows) runs.back().text += c;
            else runs.push_back(Text{q.x1, q.y1, std::string(1, c), q.colour, q.inverted, q.x2 - q.x1});
            lastX2 = q.x2, lastY = q.y1;
        }
        return runs;
    }

    std::vector<GuiQuad> quads;

private:
    std::vector<GuiQuad> Of(int texture) const {
        std::vector<GuiQuad> out;
        for (const GuiQuad& q : quads)
            if (q.texture == texture) out.push_back(q);
        return out;
    }
    static BOOL Begin() { return TRUE; }
    static BOOL Quad(const GuiQuad& q) {
        if (s_fail) return FALSE;
        if (s_quads) s_quads->push_back(q);
        return TRUE;
    }
    static inline std::vector<GuiQuad>* s_quads = nullptr;
    static inline bool s_fail = false;
    float keepScaleX_, keepScaleY_, keepAlpha_;
    int keepAtlas_, keepFont_;
};

// Compares exactly, so a mirrored or partly cropped region does not match.
inline bool SameRegion(const GuiQuad& q, const GuiSkinRegion& r) {
    return q.u1 == r.u1 && q.v1 == r.v1 && q.u2 == r.u2 && q.v2 == r.v2;
}
