// Screenshots and thumbnails of surfaces, and the thumbnail copy into the skin.
#include "device/display.h"
#include "device/screenshot.h"
#include "device/texture_store.h"

// Connects the pixel routines to surfaces: the shape is looked up first, then SurfaceLock supplies
// g_lockBits and g_lockPitch, which are used before SurfaceUnlock. Ids are texture slots, or -3
// for the back buffer. While g_guiSkinTexture is -1, GuiTextureBlit returns FALSE without locking.
int g_guiSkinTexture = -1;

namespace {

constexpr int BACK_BUFFER = -3;

// Size and bits per pixel of a surface as its pixels are read back.
bool SurfaceShape(int id, int* w, int* h, int* bits) {
    if (id == BACK_BUFFER) {
        *w = g_renderWidth, *h = g_renderHeight;
        // A 16-bit back buffer may hold 5-5-5 pixels; reporting 15 for it tells the encoder which
        // layout to read.
        const int depth = int(g_backDesc.ddpfPixelFormat.dwRGBBitCount);
        *bits = depth == 16 ? (g_rgb565 ? 16 : 15) : depth;
        return true;
    }
    if (!TexIsLive(id)) return false;
    *w = int(g_tex[id].width), *h = int(g_tex[id].height);
    *bits = g_tex[id].format == TEXFMT_A8R8G8B8 ? 32 : 16;
    return true;
}

}  // namespace

void ScreenshotSave(int id) {
    int w, h, bits;
    // Depths the encoder cannot take, such as 24, are turned away before the surface is locked.
    if (!SurfaceShape(id, &w, &h, &bits) || (bits != 15 && bits != 16 && bits != 32)) return;
    if (!SurfaceLock(id)) return;
    ScreenshotWrite(g_lockBits, w, h, g_lockPitch, bits);
    SurfaceUnlock(id);
}

void SurfaceThumbnail(int id, int tw, int th, uint16_t* buffer) {
    int w, h, bits;
    if (!SurfaceShape(id, &w, &h, &bits) || !SurfaceLock(id)) return;
    ThumbnailMake(g_lockBits, w, h, g_lockPitch, bits == 32 ? 4 : 2, tw, th, buffer);
    SurfaceUnlock(id);
}

BOOL GuiTextureBlit(const uint16_t* pixels, int w, int h, int x, int y) {
    const int id = g_guiSkinTexture;
    if (!TexIsLive(id) || !SurfaceLock(id)) return FALSE;
    ThumbnailBlit(g_lockBits, int(g_tex[id].width), int(g_tex[id].height), g_lockPitch, pixels, w, h, x, y);
    return SurfaceUnlock(id);
}
