// The three drawing primitives of the panel GUI (sprite from the skin atlas or the font,
// flat rectangle, bitmap text), the pointer and the thumbnails. Everything takes virtual
// units of the 1024 x 768 GUI space; the primitives scale to pixels and hand one pending
// quad to the current back end. Render thread only.
#pragma once

#include "runtime/math.h"
#include "runtime/types.h"

// One quad as the primitives hand it on: pixel rectangle, texture rectangle, the bound
// texture slot (-1 untextured), diffuse colour 0xRRGGBB, the texture factor word (GUI
// alpha word x the primitive's alpha; 0 draws opaque) and the inverted-glyph flag.
struct GuiQuad {
    float x1, y1, x2, y2;  // pixels
    float u1, v1, u2, v2;  // 0..1
    int texture;           // slot id, -1 for an untextured rectangle
    DWORD colour;          // 0xRRGGBB
    DWORD factor;          // texture factor word; its alpha byte is the opacity
    BOOL inverted;         // glyph drawn with the complemented texture
};

// Where quads go: the Direct3D back end by default; tests install a recording one.
struct GuiDrawBackend {
    BOOL (*begin)();                  // once per GUI pass, after begin-scene
    BOOL (*quad)(const GuiQuad& q);   // one four-vertex strip
    // A run of quads in order, drawn as quad would draw them one by one (null: by quad).
    BOOL (*quads)(const GuiQuad* q, int count) = nullptr;
    BOOL (*end)() = nullptr;  // after the pass's last quad (null: nothing to finish)
};
void GuiSetDrawBackend(const GuiDrawBackend* backend);  // null: the Direct3D back end
const GuiDrawBackend& GuiDirect3DBackend();
// A quad of the primitives (units to pixels, the alpha to a factor), handed to the current
// back end; whether that is the Direct3D one; a quad drawn by it now, past any hold.
GuiQuad GuiQuadOf(int slot, float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2,
                  DWORD colour, float alpha, BOOL inverted);
BOOL GuiEmitQuad(const GuiQuad& q);
bool GuiDirect3DActive();
BOOL GuiDirect3DDrawNow(const GuiQuad& q);

// Thumbnails (gui_thumbs.cpp). The Direct3D back end keeps, outside the texture store, a
// sheet as tall as the target whose pixel (x, y) holds the texel that a thumbnail at screen
// pixel (x, y) reads from its slot texture; a thumbnail is then a texel-exact copy from the
// small sheet instead of a scaled read of a large texture, with the same pixels. A slot
// whose picture changed is copied anew within a few frames (one thumbnail a frame, in
// turn); until then it shows its last picture. GUI_SHEET_TEXTURE names the sheet in a quad.
constexpr int GUI_SHEET_TEXTURE = -2;
extern int g_guiThumbSheet;  // 0: every thumbnail scaled from its slot texture (the reference)
struct SurfaceMemory;
SurfaceMemory* GuiThumbSheet();
void GuiThumbsBeginFrame();  // before a page's thumbnails: picks the one to copy anew
// A slot texture's thumbnail over (x1, y1)-(x2, y2) (units); key: which thumbnail of the
// page (0..15), so that each keeps its own place in the sheet.
BOOL GuiDrawThumbnail(int key, int slot, float x1, float y1, float x2, float y2);

extern DWORD g_guiAlphaWord;  // 0x40000000 + g_alpha x 0xBF400000, set by GuiBeginSprites
extern int g_guiAtlasSlot;    // the skin atlas (256 x 256)
extern int g_guiFontSlot;     // the font (128 x 128)
extern int g_guiBoundTexture;   // the slot last bound for GUI drawing, -1 none
extern int g_guiThumbPresent[4];  // thumbnail cells written by the show-file reader

BOOL GuiBeginSprites();
BOOL GuiEndSprites();  // the back end finishes the pass (the GUI-window one unlocks)
// Between GuiHoldBegin and GuiHoldEnd the Direct3D back end holds its quads back and draws
// them at the end, grouped by state as far as their overlaps allow: the same pixels, with
// far fewer state changes. Code that touches the device itself in between (render states,
// its own draws) calls GuiHoldFlush first, and again before it puts the state back.
// g_guiSortQuads 0 draws every quad at once instead (the reference).
extern int g_guiSortQuads;
// g_guiRectQuads 0 has the device draw every quad as two triangles (the reference).
extern int g_guiRectQuads;
// g_guiGroupQuads 0 has the device draw each group of held quads on its own (to compare);
// 1 hands all of them to its workers together.
extern int g_guiGroupQuads;
void GuiHoldBegin();
BOOL GuiHoldFlush();  // draws the quads held so far
BOOL GuiHoldEnd();    // draws the quads held and stops holding
BOOL GuiDrawSprite(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2,
                   DWORD colour, float alpha);
// A sprite from any slot texture (the font, a thumbnail source, a texture-source preview).
BOOL GuiDrawSpriteFrom(int slot, float x1, float y1, float x2, float y2, float u1, float v1, float u2,
                       float v2, DWORD colour, float alpha, BOOL inverted = FALSE);
BOOL GuiDrawRect(float x1, float y1, float x2, float y2, DWORD colour, float alpha);
BOOL GuiDrawText(float x, float y, const char* text, int maxChars, DWORD colour, float scaleX,
                 float scaleY, BOOL inverted);
BOOL GuiDrawCursor();
BOOL GuiDrawThumb(int cell, float x, float y);

// The trackball: a pointer position (units) onto the unit disc, bent so that the rim maps
// to the unit circle with more resolution near the centre.
void GuiArcballMap(const float point[2], float out[2]);
// Applies the rotation that carries disc point p0 to p1 to target. flip: the edited object
// is a pipe, or a 3D-start effect without keyboard navigation. orientation: the edited
// effect's orientation vector, or null for pipe values (a fixed frame). Points outside the
// disc leave the target as it is. Always TRUE.
BOOL GuiArcballRotate(RotVec* target, const float p0[2], const float p1[2], BOOL flip, const RotVec* orientation);
