// The stand-alone main loop in process (frame order, the end on a failed frame, the window
// procedure) and zentrova-standalone run headless on the generated show with its capture
// fed from a WAV file of a beat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "device/display.h"
#include "runtime/app.h"
#include "runtime/app_main_loop.h"
#include "runtime/settings.h"
#include "runtime/vis.h"
#include "tests/support/test_env.h"

namespace {

// Step names in the order the steps ran, across frames and across both loops of a test unless it
// clears the log in between.
std::vector<std::string> g_log;
int g_failFrame = -1;  // the frame whose effect manager fails
// The frame hook raises this before the steps of a frame run, so the first frame is number 1 and
// the default of -1 above matches none.
int g_frames = 0;

// A step's run function takes no argument, so the index of its table entry is fixed at compile
// time, one instance for each entry.
template <int I>
int FrameStep() {
    // Logged before the failure check, so a step that fails still shows up as the last entry.
    g_log.push_back(g_visFrameSteps[I].name);
    if (std::strcmp(g_visFrameSteps[I].name, "EffectManager") == 0 && g_frames == g_failFrame) return FALSE;
    return TRUE;
}
// Writes only the run pointers. The names stay in the table, and FrameStep reads them from there.
template <size_t... I>
void RecordFrameSteps(std::index_sequence<I...>) {
    ((g_visFrameSteps[I].run = FrameStep<I>), ...);
}
int StartStep() { return TRUE; }
int StopStep(int) { return TRUE; }

// Drives the real AppMainLoop over replaced step tables: start and shutdown steps merely succeed,
// frame steps log their names. Tests set g_appFrameHook to limit the frames.
class AppLoopTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The tables are global to the process, so they are saved before the first overwrite and
        // copied back in TearDown for the tests that follow.
        std::memcpy(savedSteps_, g_appSteps, sizeof savedSteps_);
        std::memcpy(savedStops_, g_appShutdownSteps, sizeof savedStops_);
        std::memcpy(savedFrame_, g_visFrameSteps, sizeof savedFrame_);
        for (AppStep& s : g_appSteps) s.run = StartStep;
        for (AppShutdownStep& s : g_appShutdownSteps) s.run = StopStep;
        RecordFrameSteps(std::make_index_sequence<VIS_FRAME_STEP_COUNT>());
        g_log.clear();
        g_frames = 0;
        g_failFrame = -1;
        // With analysis on and time running, a frame has all seven steps. The tests' counts rely
        // on this.
        iAnalyse = 1;
        g_frozen = 0;
    }
    void TearDown() override {
        std::memcpy(g_appSteps, savedSteps_, sizeof savedSteps_);
        std::memcpy(g_appShutdownSteps, savedStops_, sizeof savedStops_);
        std::memcpy(g_visFrameSteps, savedFrame_, sizeof savedFrame_);
        g_appFrameHook = nullptr;
        g_frozen = 0;
        g_quit = 0;
        g_shutdownDone = 0;
        TempDirTest::TearDown();
    }
    AppStep savedSteps_[APP_STEP_COUNT];
    AppShutdownStep savedStops_[APP_SHUTDOWN_COUNT];
    VisFrameStep savedFrame_[VIS_FRAME_STEP_COUNT];
};

// Puts a space after each name, the last one too, so expected strings end in a space. A range past
// the end of the log is cut short.
std::string Joined(size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to && i < g_log.size(); ++i) s += g_log[i] + " ";
    return s;
}

}  // namespace

TEST_F(AppLoopTest, FramesRunInTheHostOrderWithoutTheJoystick) {
    // Calls 1 to 3 return TRUE and the fourth ends the loop: 3 frames of 7 steps make 21 entries.
    g_appFrameHook = [] { return ++g_frames <= 3 ? TRUE : FALSE; };
    EXPECT_EQ(AppMainLoop(nullptr, SW_SHOWNORMAL), 0);
    ASSERT_EQ(g_log.size(), 3u * 7);
    EXPECT_EQ(Joined(0, 7),
              "FrameClock SoundFrame PipesFrame StateBlockDefaults StateBlockCopy EffectManager DisplayPresent ");
    EXPECT_EQ(g_quit, 1);  // the shutdown ran
    // Analysis off and time frozen: neither the analyser nor the controller network.
    g_log.clear();
    // The counter stands at 4 after the first loop. Without the reset the hook would refuse the
    // first frame.
    g_frames = 0;
    iAnalyse = 0;
    g_frozen = 1;
    AppMainLoop(nullptr, SW_SHOWNORMAL);
    EXPECT_EQ(Joined(0, 5), "FrameClock StateBlockDefaults StateBlockCopy EffectManager DisplayPresent ");
}

TEST_F(AppLoopTest, AFailedFrameEndsTheLoop) {
    g_failFrame = 2;
    // The limit of 100 is far beyond the failing frame, so a count of 2 shows that the failure
    // ended the loop.
    g_appFrameHook = [] { return ++g_frames <= 100 ? TRUE : FALSE; };
    AppMainLoop(nullptr, SW_SHOWNORMAL);
    EXPECT_EQ(g_frames, 2);
    // The second frame stopped after its effect manager: nothing presented.
    EXPECT_EQ(g_log.back(), "EffectManager");
    // Seven steps of frame 1, then six of frame 2 up to and including EffectManager.
    EXPECT_EQ(g_log.size(), 7u + 6u);
}

TEST_F(AppLoopTest, AFailedStartRunsNoFrame) {
    g_appSteps[3].run = [] { return FALSE; };
    g_appFrameHook = [] { return ++g_frames <= 3 ? TRUE : FALSE; };
    // A failed start also returns 0, so the empty log and the uncalled hook are what tell it from
    // a normal run.
    EXPECT_EQ(AppMainLoop(nullptr, SW_SHOWNORMAL), 0);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_frames, 0);
}

TEST(AppWndProc, AnalyserValuesScreenSaverAndCursor) {
    g_appAnalyseCount = 0;
    // Value v lands in entry (v - 1) % 10: 11 and 12 overwrite entries 0 and 1, while 10 stays in
    // entry 9.
    for (WPARAM v = 1; v <= 12; ++v) EXPECT_EQ(AppWndProc(nullptr, WM_USER, v, 0), 0);
    EXPECT_EQ(g_appAnalyseValues[0], 11u);
    EXPECT_EQ(g_appAnalyseValues[1], 12u);
    EXPECT_EQ(g_appAnalyseValues[9], 10u);
    EXPECT_EQ(AppWndProc(nullptr, WM_SYSCOMMAND, 0xF140, 0), 1);
    CursorHide();
    // ShowCursor returns the display count after its change. A hidden cursor has a count of -1 or
    // less, so adding one gives at most 0.
    EXPECT_LT(ShowCursor(TRUE), 1);
    CursorShow();
    // This call lowers the count by one. Adding 1 to the result gives the count CursorShow had
    // left, and the CursorShow below makes up for the decrement.
    EXPECT_GE(ShowCursor(FALSE) + 1, 0);
    CursorShow();
}

// ---- the program ----

namespace {

// 22,050 Hz mono 16-bit WAV bytes: a short burst of noise every half second (120 beats a minute).
std::string BeatWav(double seconds) {
    const int n = static_cast<int>(seconds * 22050);
    std::vector<int16_t> s(n, 0);
    // A fixed seed gives the same samples on every run.
    unsigned seed = 1;
    for (int i = 0; i < n; ++i) {
        // 11,025 samples are half a second at 22,050 Hz; the first 1,500 of them, about 68 ms,
        // carry the noise.
        const int inBeat = i % 11025;
        if (inBeat < 1500) {
            seed = seed * 1103515245u + 12345u;
            // The 15 bits kept span 0 to 32767, and subtracting 16384 centres them on zero: -16384
            // to 16383.
            s[i] = static_cast<int16_t>(static_cast<int>((seed >> 16) & 0x7FFF) - 16384);
        }
    }
    return WavBytes(22050, 16, Pcm16(s));
}

// The program started by a test inherits ZENTROVA_REGISTRY from the fixture, so it uses the
// registry in the temporary folder too.
class StandaloneTest : public TempDirTest {};

}  // namespace

TEST_F(StandaloneTest, RunsTheShowHeadlessWithTheBeatFromTheCapture) {
    WriteFile("beat.wav", BeatWav(4.0));
    std::string out;
    // The shell applies the leading assignment to this command alone. SDL's dummy driver needs no
    // sound hardware.
    const std::string cmd = std::string("SDL_AUDIODRIVER=dummy ") + ZENTROVA_STANDALONE_BIN +
                            " --headless --trace --frames 150 --fps 30 --capture-wav " + Path("beat.wav") +
                            " --player-dir " + ZENTROVA_PLAYER_DIR;
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
    EXPECT_NE(out.find("standalone: capturing from"), std::string::npos) << out.substr(0, 2000);
    // The frame order of the host entry, without its joystick step: the step names among
    // the lines of frame 1.
    const size_t f = out.find("trace: frame 1\n");
    ASSERT_NE(f, std::string::npos);
    // The marker with its newline is 15 characters long, so this cuts out just the text between
    // the two frame markers.
    std::istringstream frame(out.substr(f + 15, out.find("trace: frame 2\n") - f - 15));
    std::string step, steps;
    while (std::getline(frame, step))
        for (const VisFrameStep& known : g_visFrameSteps)
            if (step == std::string("trace:   ") + known.name) steps += step.substr(9) + " ";
    EXPECT_EQ(steps, "FrameClock SoundFrame PipesFrame StateBlockDefaults StateBlockCopy EffectManager DisplayPresent ");
    // The analyser's beat counter moves with the beat of the file.
    std::istringstream lines(out);
    std::string line;
    std::vector<double> counters;
    while (std::getline(lines, line)) {
        const size_t at = line.find("standalone: beat counter ");
        // 25 is the length of the text searched for, so atof starts at the number.
        if (at != std::string::npos) counters.push_back(std::atof(line.c_str() + at + 25));
    }
    ASSERT_GE(counters.size(), 100u);
    EXPECT_NE(counters.front(), counters.back());
}

TEST(AppMessagePump, MouseMessagesSetThePointerAndButtons) {
    WNDCLASS wc = {};
    // The default procedure knows nothing of g_appButtons, so the changes checked below come from
    // the pump itself.
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "PumpTest";
    RegisterClass(&wc);
    HWND wnd = CreateWindowEx(0, "PumpTest", "", 0, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    // No fixture restores globals here, so the output window is put back by hand at the end.
    HWND kept = g_outputWindow;
    g_outputWindow = wnd;
    g_appButtons = 0;
    // lParam holds x in its low word and y in its high word: the point (40, 30).
    PostMessage(wnd, WM_MOUSEMOVE, 0, 40 | 30 << 16);
    PostMessage(wnd, WM_LBUTTONDOWN, 0, 40 | 30 << 16);
    PostMessage(wnd, WM_RBUTTONDOWN, 0, 40 | 30 << 16);
    EXPECT_TRUE(AppMessagePump());
    // Left is bit 1 and right is 16; both are held, so the value is 17.
    EXPECT_EQ(g_appButtons, 1 | 16);
    RECT r{};
    GetClientRect(wnd, &r);
    // The pointer is scaled from client to render pixels: in a client area 200 wide with a render
    // width of 800, x 40 becomes 160. An empty client area would divide by zero, hence the
    // condition.
    if (r.right > 0) { EXPECT_EQ(g_appPointer.x, 40 * g_renderWidth / r.right); }
    PostMessage(wnd, WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(AppMessagePump());
    EXPECT_EQ(g_appButtons, 16);
    g_outputWindow = kept;
    DestroyWindow(wnd);
    MSG m;
    // Empties the queue, so no message left over from this window reaches a later test.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST_F(StandaloneTest, TheGuiWindowAndTheOlderDisplayRunHeadless) {
    std::string out;
    std::string cmd = std::string("SDL_AUDIODRIVER=dummy ") + ZENTROVA_STANDALONE_BIN +
                      " --headless --trace --frames 3 --gui-window --player-dir " + ZENTROVA_PLAYER_DIR;
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out.substr(0, 4000);
    const size_t f = out.find("trace: frame 1\n");
    ASSERT_NE(f, std::string::npos);
    // Both searches start at frame 1. If DisplayPresent were absent, present would be npos and the
    // comparison below would fail, so it needs no check of its own.
    const size_t present = out.find("trace:   DisplayPresent\n", f), gui = out.find("trace:   GuiWindowPresent\n", f);
    ASSERT_NE(gui, std::string::npos);
    EXPECT_LT(present, gui);  // the panels' window after the picture

    cmd = std::string(ZENTROVA_STANDALONE_BIN) + " --headless --trace --frames 3 --legacy-display";
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
    EXPECT_NE(out.find("legacy display: frame 2"), std::string::npos) << out;
}
