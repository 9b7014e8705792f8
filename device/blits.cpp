// DirectDraw copies and colour fills.
#include "device/blits.h"

#include "device/display.h"
#include "device/texture_store.h"

namespace {

// Wraps Blt and BltFast for copies and fills. Functions taking slot ids resolve them here, where a
// slot that is not live gives null and the caller stops before touching DirectDraw; the rectangle
// functions take surfaces directly. The wait flags make DirectDraw retry while a surface is busy
// instead of returning an error.
IDirectDrawSurface7* SlotSurface(int id) { return TexIsLive(id) ? g_tex[id].surface : nullptr; }

}  // namespace

// BltFast neither scales nor clips, so the rectangle has to lie inside both surfaces.
BOOL TexBltFast(int source, int target, int left, int top, int right, int bottom) {
    IDirectDrawSurface7* s = SlotSurface(source);
    IDirectDrawSurface7* t = SlotSurface(target);
    if (!s || !t) return FALSE;
    RECT r{left, top, right, bottom};
    return t->BltFast(static_cast<DWORD>(left), static_cast<DWORD>(top), s, &r, DDBLTFAST_WAIT) == DD_OK;
}

BOOL TexBltRect(IDirectDrawSurface7* source, IDirectDrawSurface7* target, int sx, int sy, int sw, int sh, int tx, int ty,
                int tw, int th) {
    if (!source || !target) return FALSE;
    // RECT's right and bottom are exclusive: sx 10 with sw 20 covers columns 10 to 29.
    RECT s{sx, sy, sx + sw, sy + sh};
    RECT t{tx, ty, tx + tw, ty + th};
    return target->Blt(&t, source, &s, DDBLT_WAIT | DDBLT_ASYNC, nullptr) == DD_OK;
}

BOOL TexBlt(int a, int b) {
    IDirectDrawSurface7* s = SlotSurface(a);
    IDirectDrawSurface7* t = SlotSurface(b);
    if (!s || !t) return FALSE;
    return t->Blt(nullptr, s, nullptr, DDBLT_WAIT | DDBLT_ASYNC, nullptr) == DD_OK;
}

// The direction is the reverse of TexBlt: here b is the source and a is written. A failure
// part-way leaves the levels already copied with their new contents.
BOOL TexCopyMips(int a, int b) {
    if (!TexIsLive(a) || !TexIsLive(b) || !(g_tex[a].flags & TEXF_MIPMAP)) return FALSE;
    IDirectDrawSurface7* src = g_tex[b].surface;
    int link = g_tex[a].firstLink;
    // The k limit ends the walk even if the links form a loop.
    for (int k = 0; link >= 0 && link < TEX_LINKS && k < TEX_MIP_MAX; ++k) {
        // Each level is its own size (width >> k by height >> k); Blt scales to it.
        TexImageLink* l = TexLinkAt(link);
        if (!l || !l->surface) return FALSE;
        if (l->surface->Blt(nullptr, src, nullptr, DDBLT_WAIT | DDBLT_ASYNC, nullptr) != DD_OK) return FALSE;
        link = l->next;
    }
    return TRUE;
}

BOOL TexFill(int id, uint32_t color) {
    IDirectDrawSurface7* s = id == -3 ? g_backBuffer : id == -7 ? g_guiSurface : SlotSurface(id);
    // A missing surface is skipped quietly, and a failed Blt is not reported either.
    if (!s) return TRUE;
    DDBLTFX fx{};
    // DirectDraw needs dwSize filled in to accept the structure.
    fx.dwSize = sizeof fx;
    fx.dwFillColor = color;
    s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    return TRUE;
}

BOOL TexFillRect(IDirectDrawSurface7* surface, int x, int y, int width, int height, uint32_t color) {
    if (!surface) return FALSE;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = color;
    RECT r{x, y, x + width, y + height};
    return surface->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
}
