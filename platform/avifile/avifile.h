// Clip files through the shape of the Video for Windows AVIFile interface, decoded with
// FFmpeg. A file holds its streams; a frame reader decodes one video stream and hands out
// frames as packed DIBs: a 40-byte BITMAPINFOHEADER, then bottom-up rows without padding,
// 16-bit 5-5-5 (for 15/16-bit streams) or 24-bit blue, green, red (all others).
// Single-threaded; paths are Windows paths (PathToNative).
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

struct AviFileObject;
struct AviStreamObject;
struct AviFrameReader;
using PAVIFILE = AviFileObject*;
using PAVISTREAM = AviStreamObject*;
using PGETFRAME = AviFrameReader*;

struct AVIFILEINFOA {
    DWORD dwMaxBytesPerSec, dwFlags, dwCaps, dwStreams, dwSuggestedBufferSize;
    DWORD dwWidth, dwHeight;
    DWORD dwScale, dwRate;  // frames per second = rate / scale
    DWORD dwLength;         // frames
    DWORD dwEditCount;
    char szFileType[64];
};
static_assert(sizeof(AVIFILEINFOA) == 108);

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth, biHeight;
    WORD biPlanes, biBitCount;
    DWORD biCompression, biSizeImage;
    LONG biXPelsPerMeter, biYPelsPerMeter;
    DWORD biClrUsed, biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

constexpr DWORD AviFourCC(char a, char b, char c, char d) {
    return DWORD(uint8_t(a)) | DWORD(uint8_t(b)) << 8 | DWORD(uint8_t(c)) << 16 | DWORD(uint8_t(d)) << 24;
}
constexpr DWORD streamtypeVIDEO = AviFourCC('v', 'i', 'd', 's');
constexpr DWORD streamtypeAUDIO = AviFourCC('a', 'u', 'd', 's');
constexpr UINT OF_READ = 0;

constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_BADFORMAT = HRESULT(0x80044066u);
constexpr HRESULT AVIERR_MEMORY = HRESULT(0x80044067u);
constexpr HRESULT AVIERR_BADPARAM = HRESULT(0x8004406Au);
constexpr HRESULT AVIERR_FILEOPEN = HRESULT(0x8004406Cu);
constexpr HRESULT AVIERR_NODATA = HRESULT(0x8004406Fu);
constexpr HRESULT AVIERR_BUFFERTOOSMALL = HRESULT(0x80044070u);

void AVIFileInit();
void AVIFileExit();
// AVIERR_FILEOPEN when the file cannot be opened or holds no streams FFmpeg can read.
HRESULT AVIFileOpenA(PAVIFILE* file, const char* path, UINT mode, void* handler);
HRESULT AVIFileInfoA(PAVIFILE file, AVIFILEINFOA* info, LONG size);
// The n-th stream (from 0) of the type; AVIERR_NODATA when there is none. The stream
// belongs to the file (AVIStreamRelease is harmless).
HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD type, LONG n);
// Video streams: the BITMAPINFOHEADER of the frames the reader delivers (*size in/out).
HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG position, void* format, LONG* size);
LONG AVIStreamLength(PAVISTREAM stream);
ULONG AVIStreamRelease(PAVISTREAM stream);
// The frame reader of a video stream; `wanted` must be null (the default format).
PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM stream, const BITMAPINFOHEADER* wanted);
// The packed DIB of frame `position`, valid until the next call on the reader; null for a
// position outside the clip or a frame that does not decode. The next frame decodes on;
// other positions seek to a key frame and decode forward.
void* AVIStreamGetFrame(PGETFRAME reader, LONG position);
HRESULT AVIStreamGetFrameClose(PGETFRAME reader);
// Diagnostics: how often the reader has sought so far.
LONG AVIStreamGetFrameSeeks(PGETFRAME reader);
// Frees the file and its streams (frame readers must be closed first).
ULONG AVIFileRelease(PAVIFILE file);
