/*
 * Records sound into a looping DirectSound buffer and passes the finished parts from a worker
 * thread to one consumer object. The calls go in the order CaptureInit, CaptureOpen, CaptureStart,
 * CaptureBufferStart, and CaptureShutdown undoes them. The end of a part sets an event,
 * CaptureThread wakes, and OnNotify locks that stretch of the buffer for the consumer. The
 * consumer defined here copies the bytes into g_queue, which SoundCaptureDrain or
 * SoundCaptureLatest empties. The critical section in g_capture guards the buffer, the notify
 * table and the consumer; g_queueLock guards the queue alone.
 */
#include "pipes/sound_capture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "pipes/sound.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/sync.h"

namespace {

constexpr const char* kFailed = "Function failed to return correctly!";
constexpr UINT kBoxStyle = MB_ICONSTOP | MB_SETFOREGROUND | 0x2000;  // task-modal

struct CaptureState {
    HMODULE library = nullptr;
    CaptureDevice* devices = nullptr;
    int deviceCount = 0;
    const CaptureDevice* chosen = nullptr;
    WAVEFORMATEX* format = nullptr;
    int formatCode = 0;
    // Written by CaptureOpen without the lock, but only while buffer is null; OnNotify tests
    // buffer first, so the worker does not read a half-made setup.
    DWORD partSize = 0;
    IDirectSoundCapture* capture = nullptr;
    IDirectSoundCaptureBuffer* buffer = nullptr;
    // Slots 0..15 belong to the parts, 16 to the buffer's stop and 17 to the worker's quit.
    HANDLE events[CAPTURE_EVENTS] = {};
    // Each part's entry holds the offset of its last byte, so OnNotify can work out where the next
    // part begins.
    DSBPOSITIONNOTIFY notify[CAPTURE_PARTS + 1] = {};
    HANDLE thread = nullptr;
    CRITICAL_SECTION lock = {};
    bool lockReady = false;
    volatile LONG capturing = 0;
    CaptureConsumer* consumer = nullptr;
};
CaptureState g_capture;

void FailBox(const char* title) { MessageBox(nullptr, kFailed, title, kBoxStyle); }

// CaptureInit calls this before the worker exists, so the worker finds the lock ready.
// CaptureShutdown deletes the lock and clears the flag, and a later start makes a new one.
void EnsureLock() {
    if (!g_capture.lockReady) {
        InitializeCriticalSection(&g_capture.lock);
        g_capture.lockReady = true;
    }
}

HMODULE Library() {
    if (!g_capture.library) g_capture.library = LoadLibrary("dsound.dll");
    return g_capture.library;
}

// Enumeration callback; a null GUID is stored as all zeros. A GUID already listed is passed over,
// so a second enumeration keeps the old nodes and the pointers to them. New nodes go to the head:
// devices reported as A, B, C are listed as C, B, A.
BOOL AddDevice(GUID* guid, const char* description, const char*, void*) {
    GUID id{};
    if (guid) id = *guid;
    for (CaptureDevice* d = g_capture.devices; d; d = d->next)
        if (std::memcmp(&d->guid, &id, sizeof id) == 0) return TRUE;
    auto* node = static_cast<CaptureDevice*>(std::malloc(sizeof(CaptureDevice)));
    if (!node) return TRUE;  // skipped; the enumeration goes on
    node->guid = id;
    node->description = strdup(description ? description : "");
    node->next = g_capture.devices;
    g_capture.devices = node;
    return TRUE;
}

// Moves the head on before freeing a node, and drops the chosen device because it points into this
// list.
void FreeDevices() {
    while (CaptureDevice* d = g_capture.devices) {
        g_capture.devices = d->next;
        std::free(d->description);
        std::free(d);
    }
    g_capture.deviceCount = 0;
    g_capture.chosen = nullptr;
}

// Releases the buffer before the object that created it. It takes no lock itself: CaptureOpen
// calls it with the lock held, CaptureShutdown after the worker has ended.
void ReleaseBuffer() {
    if (g_capture.buffer) {
        g_capture.buffer->Stop();
        g_capture.buffer->Release();
        g_capture.buffer = nullptr;
    }
    if (g_capture.capture) {
        g_capture.capture->Release();
        g_capture.capture = nullptr;
    }
}

// Runs on the worker. A part reaches from the byte after the previous part's end to its own
// offset: with 2048-byte parts, index 3 covers bytes 6144 to 8191. The stop event, index 16, gets
// past no test here and does nothing.
void OnNotify(int index) {
    EnterCriticalSection(&g_capture.lock);
    if (g_capture.buffer && index < CAPTURE_PARTS) {
        const DWORD start = index == 0 ? 0 : g_capture.notify[index - 1].dwOffset + 1;
        const DWORD end = g_capture.notify[index].dwOffset;
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0, secondBytes = 0;
        // A cleared table (offsets 0) gives no part: only whole parts reach the consumer.
        if (end >= start && end - start + 1 == g_capture.partSize &&
            g_capture.buffer->Lock(start, end - start + 1, &first, &firstBytes, &second, &secondBytes, 0) == DS_OK) {
            // A part lies wholly inside the buffer, so the lock does not wrap and the first
            // pointer covers it all. Consume runs with the lock held, so a slow consumer holds up
            // the calls that open, start or clear the capture.
            if (g_capture.consumer && first) g_capture.consumer->Consume(first, firstBytes, 0);
            g_capture.buffer->Unlock(first, firstBytes, second, secondBytes);
        }
    }
    LeaveCriticalSection(&g_capture.lock);
}

DWORD CaptureThread(void*) {
    for (;;) {
        const DWORD r = WaitForMultipleObjects(CAPTURE_EVENTS, g_capture.events, FALSE, INFINITE);
        // Only the quit event, index 17, or a failed wait ends the thread; index 16 goes on to
        // OnNotify, which ignores it.
        if (r == WAIT_FAILED || r - WAIT_OBJECT_0 >= CAPTURE_EVENTS - 1) return 0;
        OnNotify(static_cast<int>(r - WAIT_OBJECT_0));
    }
}

void CloseEvents() {
    for (HANDLE& e : g_capture.events) {
        if (e) CloseHandle(e);
        e = nullptr;
    }
}

// The analyser's queue of parts, filled on the worker thread, drained on the frame thread.
std::mutex g_queueLock;
std::deque<std::vector<uint8_t>> g_queue;
// A 2048-byte part is 1024 samples, so 64 parts are 65,536 samples, or 2.97 seconds at 22,050 Hz.
constexpr size_t kQueueLimit = 64;  // about three seconds; older parts give way

// Copies each part, because the memory it is given belongs to the locked buffer and is unlocked as
// soon as Consume returns. At the limit the oldest part is dropped first, so the queue holds at
// most 64.
class SoundCaptureConsumer final : public CaptureConsumer {
public:
    HRESULT Consume(const void* data, DWORD bytes, DWORD) override {
        if (!data) return SOUND_E_POINTER;
        const auto* p = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> lock(g_queueLock);
        if (g_queue.size() >= kQueueLimit) g_queue.pop_front();
        g_queue.emplace_back(p, p + bytes);
        return 0;
    }
};

}  // namespace

// Splits the code by its decimal digits: 44216 gives 44216 / 11000 = 4, so 4 x 11025 = 44,100 Hz,
// then 2 channels and 16 bits, a block of 4 bytes and 176,400 bytes a second. 8000 Hz has its own
// case since it is no multiple of 11025.
void WaveFormatFromCode(int code, WAVEFORMATEX* f) {
    if (!f) return;
    f->wFormatTag = WAVE_FORMAT_PCM;
    f->nSamplesPerSec = code / 1000 == 8 ? 8000u : static_cast<DWORD>(code / 11000) * 11025u;
    f->nChannels = static_cast<WORD>(code % 1000 / 100);
    f->wBitsPerSample = static_cast<WORD>(code % 100);
    f->nBlockAlign = static_cast<WORD>(f->wBitsPerSample / 8 * f->nChannels);
    f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
    f->cbSize = 0;
}

// Dividing first drops the remainder: a 6-byte block gives 341 x 6 = 2046 bytes. A zero block size
// gives 0 instead of a division by zero.
DWORD CapturePartSize(const WAVEFORMATEX& f) { return f.nBlockAlign ? 2048u / f.nBlockAlign * f.nBlockAlign : 0; }

// A second call finds the thread and returns at once. The events come before the thread, which
// waits on all of them from its start; on failure the ones already made are closed. An empty
// device list is no failure here, and CaptureOpen reports it.
BOOL CaptureInit() {
    EnsureLock();
    if (g_capture.thread) return TRUE;
    for (HANDLE& e : g_capture.events) {
        // Auto-reset events: the wait that returns for a part also clears its event, ready for the
        // next time round the buffer.
        e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        if (!e) {
            CloseEvents();
            return FALSE;
        }
    }
    g_capture.thread = CreateThread(nullptr, 0, &CaptureThread, nullptr, 0, nullptr);
    if (!g_capture.thread) {
        CloseEvents();
        return FALSE;
    }
    CaptureEnumDevices();
    return TRUE;
}

// Looks the function up at run time, so a library without it leads to a message box and not to a
// failed program start. The count is taken from the list, which keeps the nodes of earlier
// enumerations.
int CaptureEnumDevices() {
    using Enumerate = HRESULT (*)(LPDSENUMCALLBACKA, void*);
    auto enumerate = Library() ? reinterpret_cast<Enumerate>(GetProcAddress(Library(), "DirectSoundCaptureEnumerateA"))
                               : nullptr;
    if (!enumerate) {
        FailBox("DSOUND.DLL does not implement DirectSoundCaptureEnumerate(). This application requires DirectX 5 or later.");
    } else {
        enumerate(&AddDevice, nullptr);
    }
    int n = 0;
    for (CaptureDevice* d = g_capture.devices; d; d = d->next) ++n;
    g_capture.deviceCount = n;
    return n;
}

// Replaces whatever is open, then creates the capture object and its buffer. A failure on the way
// leaves both pointers null, so CaptureStart then returns FALSE.
BOOL CaptureOpen(int formatCode, BOOL reopen) {
    EnsureLock();
    if (!g_capture.format) g_capture.format = new WAVEFORMATEX{};
    if (!g_capture.devices) {
        FailBox("No DirectSoundCapture devices are available!");
        return FALSE;
    }
    // CaptureClearNotify also sets capturing to 0. Without that, CaptureStart would return early
    // and the new buffer would have no notifications.
    if (reopen || g_capture.buffer || g_capture.capture) {
        CaptureStop();
        CaptureClearNotify();
        EnterCriticalSection(&g_capture.lock);  // the worker reads no part of a buffer going away
        ReleaseBuffer();
        LeaveCriticalSection(&g_capture.lock);
    }
    using Create = HRESULT (*)(const GUID*, IDirectSoundCapture**, void*);
    auto create = Library() ? reinterpret_cast<Create>(GetProcAddress(Library(), "DirectSoundCaptureCreate")) : nullptr;
    if (!create) {
        FailBox("DSOUND.DLL does not implement DirectSoundCaptureCreate(). This application requires DirectX 5 or later.");
        return FALSE;
    }
    const CaptureDevice* device = g_capture.chosen ? g_capture.chosen : g_capture.devices;
    if (create(&device->guid, &g_capture.capture, nullptr) < 0 || !g_capture.capture) {
        g_capture.capture = nullptr;
        return FALSE;
    }
    // The format is always the analyser's own (the code asked for is not used).
    (void)formatCode;
    WaveFormatFromCode(CAPTURE_FORMAT_CODE, g_capture.format);
    g_capture.partSize = CapturePartSize(*g_capture.format);
    DSCBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    // Exactly 16 parts, 32,768 bytes or about 0.74 seconds, so the last part ends on the buffer's
    // last byte.
    desc.dwBufferBytes = CAPTURE_PARTS * g_capture.partSize;
    desc.lpwfxFormat = g_capture.format;
    IDirectSoundCaptureBuffer* buffer = nullptr;
    if (g_capture.capture->CreateCaptureBuffer(&desc, &buffer, nullptr) < 0 || !buffer) {
        g_capture.capture->Release();
        g_capture.capture = nullptr;
        return FALSE;
    }
    // The buffer becomes visible to the worker only now, complete and under the lock.
    EnterCriticalSection(&g_capture.lock);
    g_capture.buffer = buffer;
    LeaveCriticalSection(&g_capture.lock);
    g_capture.formatCode = CAPTURE_FORMAT_CODE;
    return TRUE;
}

// Must run before CaptureBufferStart, as DirectSound takes notification positions only while the
// buffer is stopped. The capturing flag is set only when they were accepted.
BOOL CaptureStart() {
    if (g_capture.capturing) return TRUE;
    if (!g_capture.buffer) return FALSE;
    EnterCriticalSection(&g_capture.lock);
    // Part ends with 2048-byte parts: 2047, 4095 and so on up to 32,767.
    for (int i = 0; i < CAPTURE_PARTS; ++i)
        g_capture.notify[i] = {static_cast<DWORD>(i + 1) * g_capture.partSize - 1, g_capture.events[i]};
    g_capture.notify[CAPTURE_PARTS] = {DSBPN_OFFSETSTOP, g_capture.events[CAPTURE_PARTS]};
    IDirectSoundNotify* notify = nullptr;
    HRESULT hr = g_capture.buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    if (hr == DS_OK) {
        hr = notify->SetNotificationPositions(CAPTURE_PARTS + 1, g_capture.notify);
        notify->Release();
    }
    LeaveCriticalSection(&g_capture.lock);
    if (hr != DS_OK) return FALSE;
    InterlockedExchange(&g_capture.capturing, 1);
    return TRUE;
}

BOOL CaptureBufferStart() { return g_capture.buffer && g_capture.buffer->Start(DSCBSTART_LOOPING) == DS_OK; }

void CaptureStop() {
    if (g_capture.buffer) g_capture.buffer->Stop();
}

// With the table zeroed, an event still pending finds no whole part: index 0 gives a length of 1,
// the later ones an end before their start. The lockReady tests let this run before any lock
// exists.
void CaptureClearNotify() {
    if (g_capture.lockReady) EnterCriticalSection(&g_capture.lock);
    std::memset(g_capture.notify, 0, sizeof g_capture.notify);
    if (g_capture.buffer) {
        IDirectSoundNotify* notify = nullptr;
        if (g_capture.buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)) == DS_OK) {
            notify->SetNotificationPositions(0, nullptr);
            notify->Release();
        }
    }
    if (g_capture.lockReady) LeaveCriticalSection(&g_capture.lock);
    InterlockedExchange(&g_capture.capturing, 0);
}

// Blocks the caller for two seconds. The table is cleared only after the wait, so the worker can
// still deliver the last parts during it.
void CapturePause() {
    CaptureStop();
    // The unsigned difference stays right when the tick count wraps past zero.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 2000) Sleep(10);
    CaptureClearNotify();
}

// Each step tests what it releases and nulls it, so this also works after a partial start, and
// CaptureInit may follow again.
void CaptureShutdown() {
    // The buffer stops first, then the worker quits and is joined, so that it never reads
    // from a buffer being released nor hands a part to a consumer being deleted.
    CaptureStop();
    if (g_capture.thread) {
        SetEvent(g_capture.events[CAPTURE_EVENTS - 1]);
        WaitForSingleObject(g_capture.thread, INFINITE);
        CloseHandle(g_capture.thread);
        g_capture.thread = nullptr;
    }
    ReleaseBuffer();
    delete g_capture.consumer;
    g_capture.consumer = nullptr;
    FreeDevices();
    CloseEvents();
    std::memset(g_capture.notify, 0, sizeof g_capture.notify);
    InterlockedExchange(&g_capture.capturing, 0);
    if (g_capture.lockReady) {
        DeleteCriticalSection(&g_capture.lock);
        g_capture.lockReady = false;
    }
    if (g_capture.library) {
        FreeLibrary(g_capture.library);
        g_capture.library = nullptr;
    }
    delete g_capture.format;
    g_capture.format = nullptr;
    g_capture.formatCode = 0;
    // Parts left in the queue would otherwise reach the analyser in the next run.
    std::lock_guard<std::mutex> lock(g_queueLock);
    g_queue.clear();
}

// Swaps under the lock and deletes afterwards. OnNotify holds the lock throughout Consume, so
// after the swap the worker can no longer be inside the old consumer. Setting the same pointer
// again deletes nothing; null makes the worker drop its parts.
void CaptureSetConsumer(CaptureConsumer* consumer) {
    EnsureLock();
    EnterCriticalSection(&g_capture.lock);
    CaptureConsumer* old = g_capture.consumer;
    g_capture.consumer = consumer;
    LeaveCriticalSection(&g_capture.lock);
    if (old != consumer) delete old;
}

const CaptureDevice* CaptureDevices() { return g_capture.devices; }
int CaptureDeviceCount() { return g_capture.deviceCount; }
// Keeps the pointer itself, so it must be a node of the list. It takes effect at the next
// CaptureOpen.
void CaptureChooseDevice(const CaptureDevice* device) { g_capture.chosen = device; }
BOOL CaptureIsCapturing() { return g_capture.capturing != 0 ? TRUE : FALSE; }

CaptureConsumer* SoundCaptureConsumerCreate() { return new SoundCaptureConsumer; }

// Takes the whole queue in one swap, so the worker can go on queueing while the analysis runs.
// SoundCaptureLatest empties the same queue, and a part taken by one is lost to the other.
int SoundCaptureDrain() {
    std::deque<std::vector<uint8_t>> parts;
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        parts.swap(g_queue);
    }
    for (const std::vector<uint8_t>& p : parts) SoundConsume(p.data(), static_cast<DWORD>(p.size()), 0);
    return static_cast<int>(parts.size());
}

HRESULT SoundConsumeCheck(const void* pointer) { return pointer ? 0 : SOUND_E_POINTER; }

// Slides a window of 576 samples that lasts between calls, so a call without new parts repeats the
// old samples. The return value counts every sample that came in and may exceed 576.
int SoundCaptureLatest(int16_t* out, int count) {
    static int16_t window[SOUND_SAMPLES] = {};
    std::deque<std::vector<uint8_t>> parts;
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        parts.swap(g_queue);
    }
    int fresh = 0;
    for (const std::vector<uint8_t>& p : parts) {
        const int n = static_cast<int>(p.size() / 2);
        fresh += n;
        const int keep = std::min(n, SOUND_SAMPLES);
        // A 100-sample part moves the last 476 samples to the front and fills the final 100. A
        // 1024-sample part replaces the window with its own last 576, starting at byte 896.
        std::memmove(window, window + keep, (SOUND_SAMPLES - keep) * sizeof(int16_t));
        std::memcpy(window + SOUND_SAMPLES - keep, p.data() + (n - keep) * 2, keep * sizeof(int16_t));
    }
    count = std::clamp(count, 0, SOUND_SAMPLES);
    if (out) std::memcpy(out, window + SOUND_SAMPLES - count, count * sizeof(int16_t));
    return fresh;
}

// --- the device choice ------------------------------------------------------------------

namespace {

const DialogControl kCaptureControls[] = {
    {-1, DialogControlKind::Static, "Sound input device:", 12, 14, 296, 20, 0, 0, nullptr, nullptr},
    {IDC_CAPTURE_DEVICES, DialogControlKind::ComboList, "", 12, 38, 296, 24, DLG_GROUP, 0, "device", nullptr},
    {IDOK, DialogControlKind::DefPushButton, "OK", 128, 76, 86, 26, DLG_GROUP, 0, "ok", nullptr},
    {IDCANCEL, DialogControlKind::PushButton, "Cancel", 222, 76, 86, 26, 0, 0, "cancel", nullptr},
};
const DialogTemplate kCaptureTemplate = {IDD_CAPTURE_DEVICE, "Sound input", 320, 114, kCaptureControls,
                                         static_cast<int>(sizeof kCaptureControls / sizeof kCaptureControls[0])};

// Compares addresses and never reads through node, so a pointer to a freed node can be tested too.
bool InDeviceList(const CaptureDevice* node) {
    for (const CaptureDevice* d = g_capture.devices; d; d = d->next)
        if (d == node) return true;
    return false;
}

}  // namespace

// Stores each node under the row number the combo returned, which need not be the order of adding.
// A row that could not be added is skipped.
void CaptureFillCombo(HWND dlg) {
    for (const CaptureDevice* d = g_capture.devices; d; d = d->next) {
        const LRESULT row =
            SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d->description));
        if (row >= 0)
            SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_SETITEMDATA, static_cast<WPARAM>(row),
                               reinterpret_cast<LPARAM>(d));
    }
    SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_SETCURSEL, 0, 0);
}

const CaptureDevice* CaptureDeviceFromDlg(HWND dlg) {
    const LRESULT row = SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_GETCURSEL, 0, 0);
    if (row < 0) return nullptr;
    const LRESULT data = SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_GETITEMDATA, static_cast<WPARAM>(row), 0);
    // The row's data is a node pointer only while the node is still in the list.
    const auto* node = reinterpret_cast<const CaptureDevice*>(data);
    return data != CB_ERR && InDeviceList(node) ? node : nullptr;
}

// OK without a usable row keeps the earlier choice and still ends with 1. A new choice does not
// touch an open buffer.
intptr_t CaptureDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            CaptureFillCombo(dlg);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                if (const CaptureDevice* d = CaptureDeviceFromDlg(dlg)) g_capture.chosen = d;
                EndDialog(dlg, 1);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dlg, 0);
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            EndDialog(dlg, 0);
            return TRUE;
        default: return FALSE;
    }
}

intptr_t CaptureChooseDialog(HWND owner) {
    DialogTemplateRegister(&kCaptureTemplate);
    return DialogBox(nullptr, IDD_CAPTURE_DEVICE, owner, CaptureDlgProc);
}

const CaptureDevice* CaptureChosenDevice() { return g_capture.chosen; }
