// AVI clips: one clip slot per texture source, a play position advanced by the frame
// time, and the frame at that position uploaded into a texture when it changes.
#pragma once

#include <cstdint>

#include "platform/avifile/avifile.h"
#include "runtime/types.h"

constexpr int AVI_CLIP_COUNT = 10;  // one per texture source (slot index = source index)

struct AviClip {
    const char* name;        // the clip's file name, set by the texture source before opening
    PAVIFILE file;           // null = closed
    AVIFILEINFOA info;       // width, height, scale, rate and length (frames) are used
    PAVISTREAM video, audio; // the audio stream is found but not used
    int32_t bitCount;        // of the frames the reader delivers (16 or 24)
    float duration;          // whole seconds: scale x length / rate
    int32_t lastFrame;       // last fetched frame, -1 after opening
    PGETFRAME frames;        // the frame reader of the video stream
    DWORD openTick;          // GetTickCount at opening
};
extern AviClip g_aviClips[AVI_CLIP_COUNT];

// MODE_INIT: AVIFileInit; MODE_SHUTDOWN: every clip closed, AVIFileExit. Always TRUE.
BOOL AVI(int mode);
// TRUE (also when already open), FALSE when the file has no video stream, -1 when it
// cannot be opened (or the slot is out of range).
int AviOpen(int slot);
BOOL AviClose(int slot);
// Advances *positionBase by the frame time and uploads the frame at positionCurrent into
// the texture (not into the back buffer, -3) when the frame changed. The play values are
// the first current components of the source's position, speed, unit and loop parameters;
// the two words after the texture are not read. A closed slot fetches nothing.
BOOL AviUpdate(int slot, int x0, int y0, int x1, int y1, int texture, int, int, float* positionBase,
               float positionCurrent, float speed, float unit, float loop);
// Copies a bottom-row-first 16-bit picture into a surface of the same size (pitch w x 2),
// 5-5-5 to 5-6-5 for format 2, copied for formats 1 and 4.
BOOL AviCopyFrame(const uint8_t* source, uint8_t* destination, int width, int height, int format);

// The position arithmetic. Rounding of the play values is truncation after adding 0.5.
int AviRound(float v);
// loop 1 clamps into [0, 1]; otherwise a position other than exactly 1.0 wraps into [0, 1].
float AviWrap(float p, float loop);
float AviAdvance(float base, float dt, float speed, float unit, float loop, float duration);
// The frame for a wrapped position: truncate(length x t), kept inside 0..length-1.
int32_t AviFrameAt(float t, uint32_t length);
