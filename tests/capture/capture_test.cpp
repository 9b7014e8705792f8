// Sound capture from the WAV-fed headless device: whole parts in order to the consumer,
// the analyser's queue, and start / pause / shutdown from the calling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "pipes/sound.h"
#include "pipes/sound_capture.h"
#include "platform/backend/backend.h"
#include "platform/win32/sync.h"
#include "tests/support/test_env.h"

namespace {

// 22,050 Hz mono 16-bit WAV bytes whose sample i holds i (a ramp that shows order and gaps).
std::string RampWav(int samples) {
    std::vector<int16_t> data(samples);
    for (int i = 0; i < samples; ++i) data[i] = static_cast<int16_t>(i);
    return WavBytes(22050, 16, Pcm16(data));
}

// Keeps a copy of each delivered part for the test to examine. Consume is called by the capture
// worker while the test thread reads, so both sides take the mutex. Tests create it with new and
// never delete it, because CaptureShutdown deletes the consumer; rec must not be used after that
// call.
struct Recorder : CaptureConsumer {
    std::mutex m;
    std::vector<std::vector<int16_t>> parts;
    HRESULT Consume(const void* data, DWORD bytes, DWORD unused) override {
        EXPECT_EQ(unused, 0u);
        const auto* s = static_cast<const int16_t*>(data);
        std::lock_guard<std::mutex> lock(m);
        parts.emplace_back(s, s + bytes / 2);
        // An odd byte count leaves a trailing -1, a value the ramp of 0 to 32767 never holds, so
        // the order check would fail on it.
        if (bytes % 2) parts.back().push_back(-1);  // never a half sample
        return 0;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m);
        return parts.size();
    }
};

// Polls done every 5 ms and gives false once ms have passed. The condition is tested before the
// clock, so one that already holds succeeds whatever the limit. It is called once a pass, which
// lets a caller do work in it, as the analyser test does by draining the queue.
bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class CaptureTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // 32,768 samples are exactly 32 parts of 1,024 and the most a non-negative int16_t can
        // number without repeating, so a part's first sample identifies its place in the file.
        WriteFile("ramp.wav", RampWav(32768));
        CaptureSourceUseWav(Path("ramp.wav").c_str(), 2.0);
        CaptureSourceUseSdl(false);  // only the WAV device, on any machine
        PlatformClearMessageBoxes();
    }
    // Capture ends before its source settings are put back and before the base class tears down.
    // The settings outlive a test, so the next one would otherwise inherit them.
    void TearDown() override {
        CaptureShutdown();
        CaptureSourceUseWav("");
        CaptureSourceUseSdl(true);
        TempDirTest::TearDown();
    }
    // The order matters: list the devices, open one, start capture, then start the buffer. The
    // first failure skips the remaining calls. Tests set their consumer beforehand so that the
    // first part is not missed.
    bool OpenAndRun() {
        return CaptureInit() && CaptureOpen(CAPTURE_FORMAT_CODE, FALSE) && CaptureStart() && CaptureBufferStart();
    }
};

}  // namespace

TEST(CaptureFormat, CodesAndPartSize) {
    struct Case { int code; DWORD rate; WORD channels, bits, block; DWORD part; };
    // A code reads as kHz, one digit of channels and two of bits: 44216 is 44, 2, 16, giving
    // 44,100 Hz and blocks of 2 * 16 / 8 = 4 bytes.
    const Case cases[] = {{22116, 22050, 1, 16, 2, 2048}, {44216, 44100, 2, 16, 4, 2048},
                          {8108, 8000, 1, 8, 1, 2048}, {11208, 11025, 2, 8, 2, 2048}};
    for (const Case& c : cases) {
        WAVEFORMATEX f{};
        WaveFormatFromCode(c.code, &f);
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM) << c.code;
        EXPECT_EQ(f.nSamplesPerSec, c.rate) << c.code;
        EXPECT_EQ(f.nChannels, c.channels) << c.code;
        EXPECT_EQ(f.wBitsPerSample, c.bits) << c.code;
        EXPECT_EQ(f.nBlockAlign, c.block) << c.code;
        EXPECT_EQ(f.nAvgBytesPerSec, c.block * c.rate) << c.code;
        EXPECT_EQ(CapturePartSize(f), c.part) << c.code;
    }
    WAVEFORMATEX odd{};
    WaveFormatFromCode(22324, &odd);  // 3 channels of 24 bits: 9-byte blocks
    // A part is cut down to whole blocks: 2,048 / 9 is 227 blocks, and 227 * 9 = 2,043 bytes.
    EXPECT_EQ(CapturePartSize(odd), 2043u);
}

TEST(CaptureEvents, WaitTakesTheLowestSignalledAndResetsIt) {
    HANDLE e[3];
    // Auto-reset events, initially unsignalled: a successful wait consumes the signal of the one
    // event it reports.
    for (HANDLE& h : e) h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);
    // The higher index is signalled first, so getting 1 before 2 below shows that index decides,
    // not the order of signalling.
    SetEvent(e[2]);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 10), WAIT_TIMEOUT);
    std::thread later([&] { SetEvent(e[0]); });
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, INFINITE), WAIT_OBJECT_0);
    later.join();
    for (HANDLE h : e) EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(SetEvent(e[0]));  // closed
}

TEST_F(CaptureTest, TheWavDeviceDeliversWholePartsInOrder) {
    auto* rec = new Recorder;
    CaptureSetConsumer(rec);
    ASSERT_TRUE(OpenAndRun());
    EXPECT_GE(CaptureDeviceCount(), 1);
    EXPECT_TRUE(CaptureIsCapturing());
    ASSERT_TRUE(WaitFor([&] { return rec->Count() >= 8; }, 20000));
    // Capture is stopped before the mutex is held for the whole check, since Consume needs the
    // same mutex.
    CaptureStop();
    std::lock_guard<std::mutex> lock(rec->m);
    int previous = -1;
    for (const auto& part : rec->parts) {
        ASSERT_EQ(part.size(), 1024u);
        // Each part is a piece of the ramp starting on a part boundary, after the previous one.
        EXPECT_EQ(part[0] % 1024, 0);
        for (size_t i = 1; i < part.size(); ++i) ASSERT_EQ(part[i], part[0] + static_cast<int>(i));
        // The part's place in the file, 0 to 31: a first sample of 3072 gives 3.
        const int index = (part[0] & 0x7FFF) / 1024;
        // Only an immediate repeat fails. A skipped part is allowed, and so is going from 31 back
        // to 0.
        if (previous >= 0) { EXPECT_NE(index, previous); }
        previous = index;
    }
    EXPECT_EQ(rec->parts[0][0], 0);
    EXPECT_TRUE(PlatformMessageBoxes().empty());
}

TEST_F(CaptureTest, TheAnalyserTakesQueuedPartsOnTheFrameThread) {
    // The analyser's state is global, so it is reset here and again at the end of the test.
    SoundReset();
    SoundInit();
    CaptureSetConsumer(SoundCaptureConsumerCreate());
    ASSERT_TRUE(OpenAndRun());
    int parts = 0;
    // The drain runs on this thread and returns how many parts it took, perhaps none, so the
    // counts are added up over the polls.
    ASSERT_TRUE(WaitFor([&] { parts += SoundCaptureDrain(); return parts >= 4; }, 20000));
    // Four parts of 1,024 samples fill four rows of 884 samples.
    EXPECT_GE(g_sound.writeRow, 4);
    EXPECT_EQ(g_sound.sampleCount, SOUND_SAMPLES);
    EXPECT_EQ(SoundConsumeCheck(nullptr), SOUND_E_POINTER);
    EXPECT_EQ(SoundConsumeCheck(&parts), 0);
    SoundReset();
}

TEST_F(CaptureTest, StartAndShutdownRepeatedlyLeaveNoWorkerBehind) {
    // The two remainders give every mix of waiting or not and reopening or not, each twice in 12
    // rounds: round 0 does both, 1 neither, 2 only reopens, 3 only waits.
    for (int round = 0; round < 12; ++round) {
        auto* rec = new Recorder;
        CaptureSetConsumer(rec);
        ASSERT_TRUE(OpenAndRun()) << round;
        // The result is ignored on purpose: the wait just lets some rounds shut down after a
        // delivery and others right after starting.
        if (round % 3 == 0) WaitFor([&] { return rec->Count() >= 1; }, 5000);
        if (round % 2 == 0) { ASSERT_TRUE(CaptureOpen(CAPTURE_FORMAT_CODE, TRUE)) << round; }  // reopen while running
        CaptureShutdown();  // joins the worker, deletes the consumer
        EXPECT_FALSE(CaptureIsCapturing());
    }
}

TEST_F(CaptureTest, PauseStopsTheFlowUntilStartedAgain) {
    auto* rec = new Recorder;
    CaptureSetConsumer(rec);
    ASSERT_TRUE(OpenAndRun());
    ASSERT_TRUE(WaitFor([&] { return rec->Count() >= 1; }, 20000));
    CapturePause();
    EXPECT_FALSE(CaptureIsCapturing());
    // Counted after the pause has returned, so a part arriving during the sleep would show as a
    // difference.
    const size_t paused = rec->Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rec->Count(), paused);
    // Resuming takes both starts but no new open, and the same consumer goes on receiving.
    ASSERT_TRUE(CaptureStart());
    ASSERT_TRUE(CaptureBufferStart());
    EXPECT_TRUE(WaitFor([&] { return rec->Count() > paused; }, 20000));
}

TEST_F(CaptureTest, NoDeviceGivesTheMessageAndNoOpen) {
    // SetUp had already chosen the ramp file. With SDL off as well, clearing it leaves an empty
    // device list; CaptureInit still succeeds and the failure appears at the open.
    CaptureSourceUseWav("");
    ASSERT_TRUE(CaptureInit());
    EXPECT_EQ(CaptureDeviceCount(), 0);
    EXPECT_FALSE(CaptureOpen(CAPTURE_FORMAT_CODE, FALSE));
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    EXPECT_EQ(PlatformMessageBoxes()[0].caption, "No DirectSoundCapture devices are available!");
    EXPECT_EQ(PlatformMessageBoxes()[0].text, "Function failed to return correctly!");
    EXPECT_FALSE(CaptureStart());
}

TEST_F(CaptureTest, AnUnreadableWavFailsTheOpen) {
    // The device is listed although the contents are no valid WAV, so the error comes from
    // CaptureOpen, and CaptureStart then refuses too.
    WriteFile("bad.wav", "RIFF....not a wave");
    CaptureSourceUseWav(Path("bad.wav").c_str());
    ASSERT_TRUE(CaptureInit());
    ASSERT_GE(CaptureDeviceCount(), 1);
    EXPECT_FALSE(CaptureOpen(CAPTURE_FORMAT_CODE, FALSE));
    EXPECT_FALSE(CaptureStart());
}
