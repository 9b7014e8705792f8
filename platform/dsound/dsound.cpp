// The capture buffer is a byte ring written by a source (a WAV feeder thread or an SDL2
// capture callback); each write that passes a notification offset sets that event.
#include "platform/dsound/dsound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/sync.h"

const GUID IID_IDirectSoundNotify = {0xB0210783u, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};

namespace {

std::mutex g_sourceLock;
std::string g_wavPath;
double g_wavSpeed = 1.0;

// Device GUIDs of ours: the WAV device, and the SDL capture devices by index.
constexpr uint32_t kWavDevice = 0x5A570001u;
constexpr uint32_t kSdlDeviceBase = 0x5A571000u;
GUID DeviceGuid(uint32_t id) { return GUID{id, 0x5A54, 0x0001, {0, 0, 0, 0, 0, 0, 0, 0}}; }
bool IsOurGuid(const GUID& g) { return g.data2 == 0x5A54 && g.data3 == 0x0001; }

std::atomic<bool> g_useSdl{true};

bool SdlAudioUp() { return SDL_WasInit(SDL_INIT_AUDIO) != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

int SdlCaptureCount() { return g_useSdl && SdlAudioUp() ? std::max(0, SDL_GetNumAudioDevices(1)) : 0; }

std::string WavPath() {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    return g_wavPath;
}

// The WAV file in the buffer's format, or empty when it cannot be read or converted.
std::vector<uint8_t> LoadWavAs(const std::string& path, const WAVEFORMATEX& fmt) {
    SDL_AudioSpec spec;
    Uint8* buf = nullptr;
    Uint32 len = 0;
    if (!SDL_LoadWAV(path.c_str(), &spec, &buf, &len)) return {};
    const SDL_AudioFormat target = fmt.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    SDL_AudioCVT cvt;
    std::vector<uint8_t> out;
    if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, target, static_cast<Uint8>(fmt.nChannels),
                          static_cast<int>(fmt.nSamplesPerSec)) >= 0) {
        std::vector<uint8_t> work(static_cast<size_t>(len) * std::max(1, cvt.len_mult));
        std::memcpy(work.data(), buf, len);
        cvt.buf = work.data();
        cvt.len = static_cast<int>(len);
        if (cvt.needed == 0 || SDL_ConvertAudio(&cvt) == 0) {
            const size_t n = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : len;
            out.assign(work.begin(), work.begin() + static_cast<long>(n - n % fmt.nBlockAlign));
        }
    }
    SDL_FreeWAV(buf);
    return out;
}

class CaptureBuffer;

class Notify final : public IDirectSoundNotify {
public:
    explicit Notify(CaptureBuffer* owner);
    ULONG Release() override;
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override;
private:
    CaptureBuffer* owner_;
};

class CaptureBuffer final : public IDirectSoundCaptureBuffer {
public:
    CaptureBuffer(const WAVEFORMATEX& fmt, DWORD bytes, int sdlIndex, std::vector<uint8_t> wav, double speed)
        : fmt_(fmt), data_(bytes), sdlIndex_(sdlIndex), wav_(std::move(wav)), speed_(speed) {}

    void AddRef() { ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            Stop();
            delete this;
        }
        return left;
    }

    HRESULT QueryInterface(const GUID& iid, void** out) override {
        if (!out) return DSERR_INVALIDPARAM;
        if (std::memcmp(&iid, &IID_IDirectSoundNotify, sizeof(GUID)) != 0) {
            *out = nullptr;
            return DSERR_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<IDirectSoundNotify*>(new Notify(this));
        return DS_OK;
    }

    HRESULT Start(DWORD flags) override {
        std::lock_guard<std::mutex> control(control_);
        if (running_) return DS_OK;
        {
            std::lock_guard<std::mutex> lock(lock_);
            looping_ = (flags & DSCBSTART_LOOPING) != 0;
        }
        if (sdlIndex_ != -1) {
            if (!StartSdl()) return DSERR_NODRIVER;
        } else {
            std::lock_guard<std::mutex> lock(lock_);
            quit_ = false;
            feeder_ = std::thread([this] { Feed(); });
        }
        running_ = true;
        return DS_OK;
    }

    HRESULT Stop() override {
        std::lock_guard<std::mutex> control(control_);
        if (!running_) return DS_OK;
        if (feeder_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(lock_);
                quit_ = true;
            }
            wake_.notify_all();
            feeder_.join();
        }
        if (sdl_ != 0) {
            SDL_CloseAudioDevice(sdl_);  // waits for a running callback
            sdl_ = 0;
        }
        running_ = false;
        SignalStop();
        return DS_OK;
    }

    HRESULT GetCurrentPosition(DWORD* capture, DWORD* read) override {
        std::lock_guard<std::mutex> lock(lock_);
        if (capture) *capture = write_;
        if (read) *read = write_;
        return DS_OK;
    }

    HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second, DWORD* secondBytes,
                 DWORD) override {
        const DWORD size = static_cast<DWORD>(data_.size());
        if (!first || !firstBytes || offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        const DWORD one = std::min(bytes, size - offset);
        *first = data_.data() + offset;
        *firstBytes = one;
        if (second) *second = one < bytes ? data_.data() : nullptr;
        if (secondBytes) *secondBytes = bytes - one;
        return DS_OK;
    }

    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DS_OK; }

    HRESULT SetPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
        if (count > 0 && !positions) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> control(control_);
        if (running_) return DSERR_INVALIDCALL;
        std::vector<DSBPOSITIONNOTIFY> table;
        for (DWORD i = 0; i < count; ++i) {
            if (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= data_.size())
                return DSERR_INVALIDPARAM;
            table.push_back(positions[i]);
        }
        std::lock_guard<std::mutex> lock(lock_);
        notify_ = std::move(table);
        return DS_OK;
    }

private:
    // Copies captured bytes in and sets the events of the offsets passed.
    void Write(const uint8_t* src, size_t n) {
        std::vector<HANDLE> fire;
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(lock_);
            const DWORD size = static_cast<DWORD>(data_.size());
            while (n > 0 && !ended) {
                const DWORD take = static_cast<DWORD>(std::min<size_t>(n, size - write_));
                std::memcpy(data_.data() + write_, src, take);
                const DWORD from = write_, to = write_ + take;  // bytes [from, to) written
                for (const DSBPOSITIONNOTIFY& p : notify_)
                    if (p.dwOffset != DSBPN_OFFSETSTOP && p.dwOffset >= from && p.dwOffset < to)
                        fire.push_back(p.hEventNotify);
                write_ = to == size ? 0 : to;
                src += take;
                n -= take;
                if (write_ == 0 && !looping_) ended = true;
            }
        }
        for (HANDLE e : fire) SetEvent(e);
        if (ended) {
            std::lock_guard<std::mutex> lock(lock_);
            quit_ = true;  // a one-shot buffer stops at its end
        }
    }

    void SignalStop() {
        std::vector<HANDLE> fire;
        {
            std::lock_guard<std::mutex> lock(lock_);
            for (const DSBPOSITIONNOTIFY& p : notify_)
                if (p.dwOffset == DSBPN_OFFSETSTOP) fire.push_back(p.hEventNotify);
        }
        for (HANDLE e : fire) SetEvent(e);
    }

    // The headless device: 10 ms of the WAV file at a time, looped, at the chosen speed.
    void Feed() {
        const size_t chunk = std::max<size_t>(fmt_.nBlockAlign, fmt_.nAvgBytesPerSec / 100 / fmt_.nBlockAlign * fmt_.nBlockAlign);
        const auto step = std::chrono::duration<double, std::milli>(10.0 / std::max(0.01, speed_));
        auto next = std::chrono::steady_clock::now();
        size_t pos = 0;
        std::vector<uint8_t> block(chunk);
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(lock_);
                if (wake_.wait_until(lock, next, [this] { return quit_; })) return;
            }
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
            for (size_t i = 0; i < chunk; ++i) {
                block[i] = wav_[pos];
                pos = pos + 1 == wav_.size() ? 0 : pos + 1;
            }
            Write(block.data(), chunk);
        }
    }

    static void SdlCallback(void* self, Uint8* stream, int len) {
        static_cast<CaptureBuffer*>(self)->Write(stream, static_cast<size_t>(len));
    }

    bool StartSdl() {
        if (!SdlAudioUp()) return false;
        SDL_AudioSpec want{}, have{};
        want.freq = static_cast<int>(fmt_.nSamplesPerSec);
        want.format = fmt_.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(fmt_.nChannels);
        want.samples = 512;
        want.callback = &CaptureBuffer::SdlCallback;
        want.userdata = this;
        const char* name = sdlIndex_ >= 0 ? SDL_GetAudioDeviceName(sdlIndex_, 1) : nullptr;
        sdl_ = SDL_OpenAudioDevice(name, 1, &want, &have, 0);  // SDL converts to the asked format
        if (sdl_ == 0) return false;
        SDL_PauseAudioDevice(sdl_, 0);
        return true;
    }

    WAVEFORMATEX fmt_;
    std::vector<uint8_t> data_;
    int sdlIndex_;  // an SDL capture device, -2 the SDL default, -1 the WAV device
    std::vector<uint8_t> wav_;
    double speed_;
    std::atomic<ULONG> refs_{1};

    std::mutex control_;  // start / stop / notification changes
    bool running_ = false;
    std::thread feeder_;
    SDL_AudioDeviceID sdl_ = 0;

    std::mutex lock_;  // write position, notification table, feeder quit
    std::condition_variable wake_;
    bool quit_ = false;
    bool looping_ = false;
    DWORD write_ = 0;
    std::vector<DSBPOSITIONNOTIFY> notify_;
};

Notify::Notify(CaptureBuffer* owner) : owner_(owner) {}
ULONG Notify::Release() {
    owner_->Release();
    delete this;
    return 0;
}
HRESULT Notify::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
    return owner_->SetPositions(count, positions);
}

class Capture final : public IDirectSoundCapture {
public:
    Capture(int sdlIndex, std::string wav, double speed) : sdlIndex_(sdlIndex), wav_(std::move(wav)), speed_(speed) {}
    ULONG Release() override {
        delete this;
        return 0;
    }
    HRESULT CreateCaptureBuffer(const DSCBUFFERDESC* desc, IDirectSoundCaptureBuffer** out, void*) override {
        if (!out) return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (!desc || !desc->lpwfxFormat || desc->dwBufferBytes == 0) return DSERR_INVALIDPARAM;
        const WAVEFORMATEX& f = *desc->lpwfxFormat;
        const bool ok = f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
                        (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= 4000 &&
                        f.nSamplesPerSec <= 192000 && f.nBlockAlign == f.wBitsPerSample / 8 * f.nChannels &&
                        f.nAvgBytesPerSec == f.nBlockAlign * f.nSamplesPerSec;
        if (!ok || desc->dwBufferBytes % f.nBlockAlign != 0 || desc->dwBufferBytes > (1u << 24)) return DSERR_BADFORMAT;
        std::vector<uint8_t> wav;
        if (sdlIndex_ == -1) {
            wav = LoadWavAs(wav_, f);
            if (wav.empty()) return DSERR_NODRIVER;
        }
        *out = new CaptureBuffer(f, desc->dwBufferBytes, sdlIndex_, std::move(wav), speed_);
        return DS_OK;
    }
private:
    int sdlIndex_;
    std::string wav_;
    double speed_;
};

}  // namespace

void CaptureSourceUseWav(const char* path, double speed) {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    g_wavPath = path ? path : "";
    g_wavSpeed = speed > 0.0 ? speed : 1.0;
}

void CaptureSourceUseSdl(bool on) {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    g_useSdl = on;
}

extern "C" HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA callback, void* context) {
    if (!callback) return DSERR_INVALIDPARAM;
    const std::string wav = WavPath();
    const int sdl = SdlCaptureCount();
    if (wav.empty() && sdl == 0) return DS_OK;
    // The default device comes last, so that a list that puts new devices in front
    // starts with it.
    for (int i = sdl - 1; i >= 0; --i) {
        GUID g = DeviceGuid(kSdlDeviceBase + static_cast<uint32_t>(i));
        const char* name = SDL_GetAudioDeviceName(i, 1);
        if (!callback(&g, name ? name : "Capture device", "", context)) return DS_OK;
    }
    if (!wav.empty()) {
        GUID g = DeviceGuid(kWavDevice);
        const std::string text = "WAV file " + wav.substr(wav.find_last_of('/') + 1);
        if (!callback(&g, text.c_str(), "", context)) return DS_OK;
    }
    callback(nullptr, wav.empty() ? "Primary Sound Capture Driver" : "Primary Sound Capture Driver (WAV file)", "",
             context);
    return DS_OK;
}

extern "C" HRESULT DirectSoundCaptureCreate(const GUID* device, IDirectSoundCapture** out, void*) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    static const GUID zero{};
    std::string wav;
    double speed;
    {
        std::lock_guard<std::mutex> lock(g_sourceLock);
        wav = g_wavPath;
        speed = g_wavSpeed;
    }
    int index;
    if (!device || std::memcmp(device, &zero, sizeof(GUID)) == 0) {
        if (!wav.empty()) index = -1;
        else if (SdlCaptureCount() > 0) index = -2;
        else return DSERR_NODRIVER;
    } else if (IsOurGuid(*device) && device->data1 == kWavDevice && !wav.empty()) {
        index = -1;
    } else if (IsOurGuid(*device) && device->data1 >= kSdlDeviceBase &&
               static_cast<int>(device->data1 - kSdlDeviceBase) < SdlCaptureCount()) {
        index = static_cast<int>(device->data1 - kSdlDeviceBase);
    } else {
        return DSERR_NODRIVER;
    }
    *out = new Capture(index, wav, speed);
    return DS_OK;
}
