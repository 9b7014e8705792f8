// Our stand-in for the GDI text calls the system makes on surface device contexts
// (IDirectDrawSurface7::GetDC): text colour, background colour and mode, TextOut, text
// extents, and fonts. Glyphs are rendered with FreeType from DejaVu Sans Mono (Debian's
// fonts-dejavu-core); when that file is missing a built-in 5 x 7 bitmap font stands in.
// The default font of a device context is about 16 pixels high (cells of 8 x 16 with
// the bitmap font). Texts are Windows-1250 bytes. Single-threaded.
#pragma once

#include <cstdint>

#include "platform/ddraw/surface_memory.h"
#include "platform/win32/win32.h"

using COLORREF = DWORD;  // 0x00BBGGRR
constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 255) | (g & 255) << 8 | (b & 255) << 16);
}
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

struct SIZE { LONG cx, cy; };
struct GdiFont;
using HFONT = GdiFont*;
using HGDIOBJ = void*;

COLORREF SetTextColor(HDC dc, COLORREF color);  // returns the previous colour
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);                 // returns the previous mode
// Draws text with its top-left corner at (x, y); OPAQUE mode fills the text's cell
// rectangle with the background colour first. Clipped to the surface.
BOOL TextOutA(HDC dc, int x, int y, const char* text, int length);
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size);
// A font of the given cell height in pixels (negative: character height; 0: the default);
// the other arguments are accepted as the real call takes them, only the height, the
// weight (>= 700 bold) and a face name containing "Mono"/"Courier" or not matter.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* face);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // returns the previously selected font
BOOL DeleteObject(HGDIOBJ object);

// The stand-in's own: a device context drawing into a surface's pixels, and its end.
HDC GdiCreateSurfaceDC(SurfaceMemory* memory);
void GdiDeleteSurfaceDC(HDC dc);
// The folder (a Windows path) where a font's face name is looked for as "<face>.ttf"; a
// face with no such file, or none, is drawn with DejaVu (from ZENTROVA_FONT_DIR when set).
void GdiSetFontFolder(const char* folder);
// Whether the FreeType font file was found (false: the built-in bitmap font is used).
bool GdiUsingFreeType();
// Tests: force the built-in font (true) or look for the font file again (false).
void GdiForceBuiltinFont(bool on);
