// Images onto texture slots of the texture store.
#include <cctype>
#include <cstring>
#include <initializer_list>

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

namespace {

// The decoder an extension names, by substrings of its lower-case form: "tga", "bmp",
// then "jpeg", "jpg" or "jfif"; false for none.
bool OldPathKnowsExtension(const char* path) {
    const char* name = PathFilePart(path);
    if (const char* slash = strrchr(name, '/')) name = slash + 1;
    const char* dot = strrchr(name, '.');
    if (!dot) return false;
    char ext[16] = {};
    for (size_t i = 0; i + 1 < sizeof ext && dot[1 + i]; ++i) ext[i] = char(tolower(uint8_t(dot[1 + i])));
    for (const char* name : {"tga", "bmp", "jpeg", "jpg", "jfif"})
        if (strstr(ext, name)) return true;
    return false;
}

constexpr int32_t MODERR_IMAGETYPE = 2;  // the code the old load path gives an unknown extension

}  // namespace

BOOL TexLoadFile(const char* path, int id) {
    if (!TexIsLive(id)) {
        g_moduleError = MODERR_TEXINDEX;
        return FALSE;
    }
    if (!path || !OldPathKnowsExtension(path)) {
        g_moduleError = MODERR_IMAGETYPE;
        return FALSE;
    }
    TextureSlot& t = g_tex[id];
    if (t.flags & TEXF_MIPMAP) return TRUE;
    // Decoded as 5-5-5 (the layout of the A1R5G5B5 format); the old copy stays until the
    // new one is complete and has the slot's size.
    if (!ImageLoadFile(path, TEXFMT_A1R5G5B5) || !g_imageBuffer) {
        g_moduleError = MODERR_IMAGESIZE;
        return FALSE;
    }
    uint8_t* pixels = g_imageBuffer;
    g_imageBuffer = nullptr;
    if (g_imageFormat != IMAGE_555 || uint32_t(g_imageWidth) != t.width || uint32_t(g_imageHeight) != t.height) {
        MemFree(&pixels);
        g_moduleError = MODERR_IMAGESIZE;
        return FALSE;
    }
    MemFree(&t.pixelCopy);
    t.pixelCopy = pixels;
    t.aspect = float(t.height) / float(t.width);
    return TexUpload(id, IMAGE_555);
}

BOOL TexCreateFromFile(const char* path, int width, int height, int format, uint32_t flags) {
    const int previous = g_texLastCreated;
    if (!TexCreate(width, height, format, flags, FALSE)) return FALSE;
    const int id = g_texLastCreated;
    if (TexLoadFile(path, id)) return TRUE;
    const int32_t error = g_moduleError;  // the load's error, not the free's
    TexFree(id);
    g_texLastCreated = previous;
    g_moduleError = error;
    return FALSE;
}
