// Images onto texture slots of the texture store.
#include "device/display.h"
#include "device/image.h"
#include "device/texture_store.h"
#include "runtime/errors.h"
#include "runtime/files.h"

BOOL TexUploadPixels(int slot, const void* src, int layout, int x0, int y0, int x1, int y1, int srcWidth,
                     int srcHeight) {
    if (!SurfaceLock(slot)) return FALSE;  // a bad slot id is reported by the lock
    const TextureSlot& t = g_tex[slot];
    if (!g_lockBits || !g_lockPitch || !src || t.height == 0) {
        SurfaceUnlock(slot);
        g_moduleError = MODERR_NOPIXELS;
        return FALSE;
    }
    ImageResample(src, layout, x0, y0, x1, y1, srcWidth, srcHeight, g_lockBits, g_lockPitch, int(t.width),
                  int(t.height), t.format, COLOR_KEY);
    SurfaceUnlock(slot);
    return TRUE;
}

BOOL TexLoadImage(const char* path, int slot) {
    if (slot < 0 || slot >= g_texCount) {
        g_moduleError = MODERR_TEXINDEX;
        return FALSE;
    }
    TextureSlot& t = g_tex[slot];
    MemFree(&t.pixelCopy);
    if (!ImageLoadFile(path, t.format) || !g_imageBuffer) return TRUE;  // the slot keeps its picture
    uint8_t* pixels = g_imageBuffer;
    g_imageBuffer = nullptr;
    const int w = g_imageWidth, h = g_imageHeight;
    TexUploadPixels(slot, pixels, g_imageFormat, 0, 0, w, h, w, h);
    t.aspect = float(h) / float(w);
    // The buffer is kept as the slot's copy only when it is the copy the slot describes
    // (width x height 16-bit pixels); anything else would be read past its end.
    if (uint32_t(w) == t.width && uint32_t(h) == t.height && ImageLayoutBytes(g_imageFormat) == 2) t.pixelCopy = pixels;
    else MemFree(&pixels);
    return TRUE;
}
