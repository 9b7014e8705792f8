// Screenshots of the back buffer as run-length TGA files, the 64 x 48 thumbnails that show
// files store, and their copy back into the GUI skin texture.
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr int SCREENSHOT_MAX = 1000;  // ZentrovaShot0000.tga .. ZentrovaShot0999.tga
constexpr int THUMB_MAX_WIDTH = 64;

// Writes the next free "ZentrovaShot%04lu.tga" in g_shotsPath from a surface (the back
// buffer, -3). Nothing is written when memory, the lock or the names run out.
void ScreenshotSave(int surfaceId);
// The encoding and the file of a screenshot from rows of 15 (X1R5G5B5), 16 (R5G6B5) or 32
// (X8R8G8B8) bits at `pitch` bytes; creates the folder when missing. Returns the number
// used, or -1.
int ScreenshotWrite(const void* pixels, int width, int height, int pitch, int bits);

// A box-averaged, letterboxed R5G6B5 picture of a surface, tw (at most 64) x th pixels,
// rows top first.
void SurfaceThumbnail(int surfaceId, int tw, int th, uint16_t* buffer);
// The same from pixels in memory: bytesPerPixel 2 (R5G6B5) or 4 (X8R8G8B8).
void ThumbnailMake(const void* pixels, int width, int height, int pitch, int bytesPerPixel, int tw, int th,
                   uint16_t* buffer);

// The skin atlas slot (set by the GUI when it makes the atlas; -1 none).
extern int g_guiSkinTexture;
// Copies a w x h block of 16-bit pixels into the GUI skin texture at texel (x, y), clipped
// to the texture; TRUE when the final unlock succeeds.
BOOL GuiTextureBlit(const uint16_t* pixels, int w, int h, int x, int y);
// The clipped copy into a packed 16-bit surface; FALSE when dstPitch is not dstWidth x 2
// or the surface has no rows.
BOOL ThumbnailBlit(uint8_t* dst, int dstWidth, int dstHeight, int dstPitch, const uint16_t* pixels, int w, int h,
                   int x, int y);
