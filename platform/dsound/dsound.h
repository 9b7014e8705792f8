// Our stand-in for DirectSound capture: a capture object per device, a looping capture
// buffer with position notifications, and the two entry points that the DirectSound
// library exports (found by name through LoadLibrary("dsound.dll") / GetProcAddress).
//
// The devices: a WAV file chosen with CaptureSourceUseWav (the headless device, for tests
// and for the stand-alone program), then SDL2's capture devices. The default device (no
// GUID) is the first of these.
#pragma once

#include "platform/win32/win32.h"

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
constexpr WORD WAVE_FORMAT_PCM = 1;

struct DSCBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
};

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;
    HANDLE hEventNotify;
};
constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFFu;
constexpr DWORD DSCBSTART_LOOPING = 1;

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_NOINTERFACE = static_cast<HRESULT>(0x800001AEu);

extern const GUID IID_IDirectSoundNotify;

class IDirectSoundNotify {
public:
    virtual ULONG Release() = 0;
    // Up to 64 positions, each an offset inside the buffer (or DSBPN_OFFSETSTOP) and an
    // event that is set when capture passes it; 0 positions clear the table. Refused while
    // the buffer runs.
    virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;
protected:
    virtual ~IDirectSoundNotify() = default;
};

class IDirectSoundCaptureBuffer {
public:
    virtual ULONG Release() = 0;
    virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual HRESULT Start(DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetCurrentPosition(DWORD* capture, DWORD* read) = 0;
    // The region [offset, offset + bytes) of the buffer, in one or two pieces when it wraps.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                         DWORD* secondBytes, DWORD flags) = 0;
    virtual HRESULT Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) = 0;
protected:
    virtual ~IDirectSoundCaptureBuffer() = default;
};

class IDirectSoundCapture {
public:
    virtual ULONG Release() = 0;
    // PCM, 1 or 2 channels, 8 or 16 bits; the buffer a whole number of blocks.
    virtual HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** out, void* outer) = 0;
protected:
    virtual ~IDirectSoundCapture() = default;
};

using LPDSENUMCALLBACKA = BOOL (*)(GUID* guid, const char* description, const char* module, void* context);

extern "C" {
// The library's exports, fetched by name.
HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA callback, void* context);
HRESULT DirectSoundCaptureCreate(const GUID* device, IDirectSoundCapture** out, void* outer);
}

// The headless device: the WAV file (any PCM format SDL reads; converted to the buffer's
// format) is played into the capture buffer in a loop, `speed` times real time. An empty
// path removes the device.
void CaptureSourceUseWav(const char* path, double speed = 1.0);
// Whether SDL2's capture devices are offered (on by default; tests turn them off).
void CaptureSourceUseSdl(bool on);
