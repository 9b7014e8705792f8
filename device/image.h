// Image files (TGA, BMP, JPEG) decoded into pixel buffers, and the 10-bit fixed-point
// resampler that scales such a buffer onto a texture while converting its format.
// Single-threaded: the decoders publish their results in the g_image* values below.
//
// Pixel layouts (rows top first, no padding):
//   IMAGE_555  2 bytes  red bits 10-14, green 5-9, blue 0-4
//   IMAGE_565  2 bytes  red bits 11-15, green 5-10, blue 0-4
//   IMAGE_BGRX 4 bytes  blue, green, red, 0   (JPEG decoder only)
//   IMAGE_BGR  3 bytes  blue, green, red
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/types.h"

enum ImageLayout : int32_t { IMAGE_555 = 1, IMAGE_565 = 2, IMAGE_BGRX = 16, IMAGE_BGR = 32 };

// Texture formats of the texture store, as far as the resampler writes them.
enum ImageTexFormat : int32_t {
    IMAGE_TEX_X1R5G5B5 = 1,
    IMAGE_TEX_R5G6B5 = 2,
    IMAGE_TEX_A1R5G5B5 = 4,
    IMAGE_TEX_A4R4G4B4 = 8,
    IMAGE_TEX_A8R8G8B8 = 16,
};

// Largest side the TGA and BMP decoders accept; JPEG takes 1..4095.
constexpr int IMAGE_MAX_SIDE = 4096;
constexpr int JPEG_MAX_SIDE = 4095;

// Results of the last ImageLoadFile. g_imageBuffer belongs to the caller once published
// (free it with MemFree); it is null, and the size 0 x 0, after a failed decode.
extern uint8_t* g_imageBuffer;
extern uint16_t g_imageWidth, g_imageHeight;
extern int32_t g_imageFormat;  // ImageLayout of g_imageBuffer
extern int32_t g_jpegSizeOnly;  // JpegDecode reads the header only and publishes the size

// Bytes per pixel of a layout (0 for an unknown one) and the layout for a texture format
// (A1R5G5B5 -> 555, R5G6B5 -> 565, A8R8G8B8 -> BGR; 0 for the others).
int ImageLayoutBytes(int layout);
int ImageLayoutForTexFormat(int texFormat);

// Decoders. file/fileSize is the whole file in memory; dst/dstSize the output buffer. Each
// returns width x height x bytes per pixel of the layout, or 0 for an unsupported,
// damaged or truncated file or an output that is too small (nothing is written past
// dstSize and nothing is read past fileSize).
size_t TgaDecode(const uint8_t* file, size_t fileSize, uint8_t* dst, size_t dstSize, int layout, int* width,
                 int* height);
size_t BmpDecode(const uint8_t* file, size_t fileSize, uint8_t* dst, size_t dstSize, int layout);
size_t JpegDecode(const uint8_t* file, size_t fileSize, uint8_t* dst, size_t dstSize, int layout);

// Header checks shared by ImageLoadFile and the decoders: TRUE with the picture's size
// when the header is one the decoder accepts.
BOOL TgaHeaderCheck(const uint8_t* file, size_t fileSize, int* width, int* height);
BOOL BmpHeaderCheck(const uint8_t* file, size_t fileSize, int* width, int* height);

// The last TGA header looked at: width, height and pixel depth, and its first 20 bytes.
extern uint16_t g_tgaWidth, g_tgaHeight;
extern uint8_t g_tgaDepth;
extern uint8_t g_tgaHeader[20];
void TgaHeaderDims(const uint8_t* header);  // header: at least 18 bytes
BOOL TgaReadHeader(const char* path);

// Reads and decodes a file (by its extension) into g_imageBuffer in the layout for the
// texture format. FALSE without a buffer for an unknown extension, a missing file or no
// memory; FALSE with module error 3 and without a buffer when the file does not decode.
BOOL ImageLoadFile(const char* path, int texFormat);

// The resampler: scales the source rectangle (x0, y0)-(x1, y1) of a srcWidth x srcHeight
// picture in `layout` over a whole dstWidth x dstHeight surface of `texFormat` at dstPitch
// bytes per row. A rectangle given bottom to top (y0 > y1) flips the picture. colorKey is
// the 5-5-5 value that turns transparent in A1R5G5B5 targets. FALSE when there is nothing
// to read or write; formats without a conversion write nothing and return TRUE.
BOOL ImageResample(const void* src, int layout, int x0, int y0, int x1, int y1, int srcWidth, int srcHeight,
                   void* dst, int dstPitch, int dstWidth, int dstHeight, int texFormat, uint16_t colorKey);

// On texture slots of the texture store.
BOOL TexUploadPixels(int slot, const void* src, int layout, int x0, int y0, int x1, int y1, int srcWidth,
                     int srcHeight);
BOOL TexLoadImage(const char* path, int slot);
