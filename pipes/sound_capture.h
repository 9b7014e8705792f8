// Sound capture: 22,050 Hz mono 16-bit audio from a DirectSound capture device into a
// looping buffer of 16 parts; a worker thread hands every finished part to the consumer.
// Nothing in the module opens it: the analyser follows the host's waveform. The stand-alone
// program uses it as its sound source, with the analyser's queued consumer below.
#pragma once

#include "platform/dsound/dsound.h"

// Receives each finished part (data, bytes, 0) on the capture's worker thread.
class CaptureConsumer {
public:
    virtual ~CaptureConsumer() = default;
    virtual HRESULT Consume(const void* data, DWORD bytes, DWORD unused) = 0;
};

struct CaptureDevice {
    GUID guid;  // all zero for the default device
    char* description;
    CaptureDevice* next;
};

constexpr int CAPTURE_PARTS = 16;
constexpr int CAPTURE_EVENTS = 18;  // 16 parts, the buffer's stop, the worker's quit
constexpr int CAPTURE_FORMAT_CODE = 22116;

// "rate / channels / bits" from a decimal code: 22116 = 22,050 Hz, 1 channel, 16 bits.
void WaveFormatFromCode(int code, WAVEFORMATEX* format);
// 2,048 bytes, rounded down to whole blocks.
DWORD CapturePartSize(const WAVEFORMATEX& format);

BOOL CaptureInit();             // events, worker thread, device list
int CaptureEnumDevices();       // returns the device count
BOOL CaptureOpen(int formatCode, BOOL reopen);
BOOL CaptureStart();            // notifications set, capturing flag on
BOOL CaptureBufferStart();      // the buffer runs, looping
void CaptureStop();
void CaptureClearNotify();
void CapturePause();            // stop, a two-second wait, notifications cleared
void CaptureShutdown();         // everything released, the worker joined

// The consumer is owned by the capture from here on (CaptureShutdown deletes it).
void CaptureSetConsumer(CaptureConsumer* consumer);
const CaptureDevice* CaptureDevices();
int CaptureDeviceCount();
void CaptureChooseDevice(const CaptureDevice* device);  // null: the first of the list
BOOL CaptureIsCapturing();

// The analyser's consumer: parts wait in a locked queue until the frame thread takes them
// with SoundCaptureDrain, so the analysis never runs on the worker thread.
CaptureConsumer* SoundCaptureConsumerCreate();
// Hands the queued parts to SoundConsume in arrival order; returns how many.
int SoundCaptureDrain();
// The analyser's pointer-checking entry: 0, or 0x80004003 for a null pointer.
HRESULT SoundConsumeCheck(const void* pointer);
// For a front end that feeds the analyser like the host does: takes the queued parts and
// writes the newest `count` samples (up to 576, older ones first, silence before any came)
// into out; returns how many new samples arrived.
int SoundCaptureLatest(int16_t* out, int count);

// The capture-device choice in a dialog: combo box 1009 lists the devices, each row
// carrying its node. CaptureDlgProc runs a dialog of its own (CaptureChooseDialog): OK
// keeps the chosen device and ends with 1, Cancel ends with 0.
constexpr int IDD_CAPTURE_DEVICE = 163;
constexpr int IDC_CAPTURE_DEVICES = 1009;
void CaptureFillCombo(HWND dlg);
// The node of the combo's selected row, or null (no row chosen, or not one of the list's).
const CaptureDevice* CaptureDeviceFromDlg(HWND dlg);
intptr_t CaptureDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the dialog; returns its result (1 chosen, 0 cancelled, -1 not shown).
intptr_t CaptureChooseDialog(HWND owner);
const CaptureDevice* CaptureChosenDevice();  // the device CaptureOpen will use (null: the first)
