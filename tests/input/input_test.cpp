// The input devices: scan codes, buffered events and their overflow, acquisition,
// joystick formats and the normaliser, and the headless script.
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <set>

#include "device/display.h"
#include "device/input.h"
#include "platform/backend/backend.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/scancodes.h"
#include "runtime/settings.h"
#include "runtime/vis.h"
#include "tests/input/input_window_fixture.h"

namespace {

TEST(ScanCodes, KeysTheSystemUses) {
    const struct {
        int sdl, dik;
    } cases[] = {
        {SDL_SCANCODE_1, 2},           {SDL_SCANCODE_2, 3},         {SDL_SCANCODE_Q, 16},        {SDL_SCANCODE_I, 23},
        {SDL_SCANCODE_K, 37},          {SDL_SCANCODE_LSHIFT, 42},   {SDL_SCANCODE_Z, 44},        {SDL_SCANCODE_COMMA, 51},
        {SDL_SCANCODE_PERIOD, 52},     {SDL_SCANCODE_RSHIFT, 54},   {SDL_SCANCODE_KP_MULTIPLY, 55},
        {SDL_SCANCODE_LALT, 56},       {SDL_SCANCODE_CAPSLOCK, 58}, {SDL_SCANCODE_SCROLLLOCK, 70},
        {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_RALT, 184},
        {SDL_SCANCODE_PAUSE, 197},     {SDL_SCANCODE_KP_7, 71},     {SDL_SCANCODE_KP_8, 72},     {SDL_SCANCODE_KP_9, 73},
        {SDL_SCANCODE_KP_MINUS, 74},   {SDL_SCANCODE_KP_4, 75},     {SDL_SCANCODE_KP_5, 76},     {SDL_SCANCODE_KP_6, 77},
        {SDL_SCANCODE_KP_PLUS, 78},    {SDL_SCANCODE_KP_1, 79},     {SDL_SCANCODE_KP_2, 80},     {SDL_SCANCODE_KP_3, 81},
        {SDL_SCANCODE_KP_0, 82},       {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_ESCAPE, 1},   {SDL_SCANCODE_RETURN, 28},
        {SDL_SCANCODE_KP_ENTER, 156},  {SDL_SCANCODE_RCTRL, 157},   {SDL_SCANCODE_F11, 87},      {SDL_SCANCODE_UP, 200},
        {SDL_SCANCODE_DELETE, 211},    {SDL_SCANCODE_APPLICATION, 221}, {SDL_SCANCODE_NONUSBACKSLASH, 86},
        {SDL_SCANCODE_INTERNATIONAL3, 125},
    };
    for (auto& c : cases) EXPECT_EQ(dinput::DikFromSdlScancode(c.sdl), c.dik) << "SDL scan code " << c.sdl;
    EXPECT_EQ(dinput::DikFromSdlScancode(0), 0);
    EXPECT_EQ(dinput::DikFromSdlScancode(-5), 0);
    EXPECT_EQ(dinput::DikFromSdlScancode(100000), 0);
}

TEST(ScanCodes, WholeKeyboardIsDistinctAndNamed) {
    std::set<int> seen;
    for (int sdl = SDL_SCANCODE_A; sdl <= SDL_SCANCODE_KP_PERIOD; ++sdl) {
        int dik = dinput::DikFromSdlScancode(sdl);
        ASSERT_NE(dik, 0) << "SDL scan code " << sdl;
        if (sdl == SDL_SCANCODE_NONUSHASH) continue;  // shares the backslash key
        EXPECT_TRUE(seen.insert(dik).second) << "two keys give " << dik;
        const char* name = dinput::DikName(static_cast<uint8_t>(dik));
        ASSERT_NE(name, nullptr) << dik;
        EXPECT_EQ(dinput::DikFromName(name), dik) << name;
    }
    EXPECT_EQ(dinput::DikFromName("kp*"), 55);
    EXPECT_EQ(dinput::DikFromName("#183"), 183);
    EXPECT_EQ(dinput::DikFromName("1"), 2);  // the key "1", not code 1
    EXPECT_EQ(dinput::DikFromName("nosuchkey"), 0);
    EXPECT_EQ(dinput::DikFromName("#300"), 0);
}

TEST(JoyNormaliser, Steps) {
    const float k01 = 1.0f - 0.1f * 0.003f;  // one frame at dt 0.1
    struct {
        float v, lo, hi, gain, k;
        float out, newLo, newHi;
    } cases[] = {
        {0, 0, 0, 1, 1, -1, 0, 0.1f},               // the first sample: a zero-width range
        {0, 0, 0, -1, 1, 1, 0, 0.1f},               // gains flip the sign
        {100, -100, 100, 1, 1, 1, -100, 100},       // at the edge
        {50, -100, 100, 2, 1, 1, -100, 100},        // half way, gain 2
        {0, -100, 100, 1, k01, 0, -100 * k01, 100 * k01},
        {150, -100, 100, 1, k01, 2 * 125 / (250 * k01), 25 - 125 * k01, 25 + 125 * k01},  // widened, then shrunk
    };
    for (auto& c : cases) {
        float lo = c.lo, hi = c.hi;
        EXPECT_NEAR(JoyNormalise(c.v, &lo, &hi, c.gain, c.k), c.out, 1e-4f) << c.v << " in " << c.lo << ".." << c.hi;
        EXPECT_NEAR(lo, c.newLo, 1e-3f);
        EXPECT_NEAR(hi, c.newHi, 1e-3f);
    }
    // an axis left alone shrinks toward its middle by 0.3 % per second
    float lo = -100, hi = 100;
    for (int i = 0; i < 100; ++i) JoyNormalise(0, &lo, &hi, 1, k01);
    EXPECT_NEAR(hi, 100 * std::pow(k01, 100.0f), 1e-2f);
}

class InputTest : public InputWindowTest {
protected:
    void SetUp() override {
        InputWindowTest::SetUp();
        g_frameDt = 0.1f;
        for (int i = 0; i < 4; ++i) g_joyMin[i] = g_joyMax[i] = g_joyGain[i] = 0;
    }
    void TearDown() override {
        EXPECT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);
        dinput::VirtualJoysticksClear();
        PlatformSetHostOption("input", "");
        InputWindowTest::TearDown();
    }
};

TEST_F(InputTest, KeyboardEventsAndOverflow) {
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    ASSERT_EQ(KeyReadEvents(), TRUE);
    EXPECT_EQ(g_keyEventCount, 0);

    dinput::FeedKey(30, true);
    dinput::FeedKey(30, false);
    dinput::FeedKey(183, true);
    ASSERT_EQ(KeyReadEvents(), TRUE);
    ASSERT_EQ(g_keyEventCount, 3);
    EXPECT_EQ(g_keyEvents[0].dwOfs, 30u);
    EXPECT_EQ(g_keyEvents[0].dwData, 0x80u);
    EXPECT_EQ(g_keyEvents[1].dwData, 0u);
    EXPECT_EQ(g_keyEvents[2].dwOfs, 183u);
    EXPECT_LT(g_keyEvents[0].dwSequence, g_keyEvents[1].dwSequence);

    // More than 32 between two reads: that read is dropped, the buffer read again
    for (int i = 0; i < 40; ++i) dinput::FeedKey(static_cast<uint8_t>(2 + i % 10), i % 2 == 0);
    ASSERT_EQ(KeyReadEvents(), TRUE);
    EXPECT_EQ(g_keyEventCount, 0);
    // reported once: the next events come through
    dinput::FeedKey(44, true);
    ASSERT_EQ(KeyReadEvents(), TRUE);
    ASSERT_EQ(g_keyEventCount, 1);
    EXPECT_EQ(g_keyEvents[0].dwOfs, 44u);
}

TEST_F(InputTest, LostDevicesAreAcquiredAgain) {
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    dinput::FeedKey(30, true);
    dinput::FeedForeground(false);  // another window in front: lost, and cannot be acquired
    EXPECT_EQ(KeyReadEvents(), FALSE);
    EXPECT_EQ(g_keyEventCount, 0);
    dinput::FeedKey(31, true);  // not ours while in the back
    dinput::FeedForeground(true);
    EXPECT_EQ(KeyReadEvents(), TRUE);  // newly acquired: nothing this time
    EXPECT_EQ(g_keyEventCount, 0);
    dinput::FeedKey(32, true);
    EXPECT_EQ(KeyReadEvents(), TRUE);
    ASSERT_EQ(g_keyEventCount, 1);
    EXPECT_EQ(g_keyEvents[0].dwOfs, 32u);
}

TEST_F(InputTest, MouseEvents) {
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    EXPECT_EQ(g_mouseAcquired, 0);  // windowed: acquired by the first read
    dinput::FeedMouseMove(3, 3);
    EXPECT_EQ(MouseReadEvents(), TRUE);
    EXPECT_EQ(g_mouseEventCount, 0);
    dinput::FeedMouseMove(5, -3);
    dinput::FeedMouseMove(1, 0);  // joins the X motion
    dinput::FeedMouseButton(0, true);
    dinput::FeedMouseButton(1, true);
    dinput::FeedMouseButton(0, false);
    ASSERT_EQ(MouseReadEvents(), TRUE);
    ASSERT_EQ(g_mouseEventCount, 5);
    EXPECT_EQ(g_mouseEvents[0].dwOfs, 0u);
    EXPECT_EQ(static_cast<int32_t>(g_mouseEvents[0].dwData), 6);
    EXPECT_EQ(g_mouseEvents[1].dwOfs, 4u);
    EXPECT_EQ(static_cast<int32_t>(g_mouseEvents[1].dwData), -3);
    EXPECT_EQ(g_mouseEvents[2].dwOfs, 12u);
    EXPECT_EQ(g_mouseEvents[2].dwData, 0x80u);
    EXPECT_EQ(g_mouseEvents[3].dwOfs, 13u);
    EXPECT_EQ(g_mouseEvents[4].dwData, 0u);

    EXPECT_EQ(MouseUnacquire(), TRUE);
    EXPECT_EQ(MouseAcquire(), TRUE);
    EXPECT_EQ(g_mouseAcquired, 1);
    // full screen: acquired at start-up, and start-up fails when it cannot be
    ASSERT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);
    g_fullscreen = 1;
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    EXPECT_EQ(g_mouseAcquired, 1);
    ASSERT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);
    dinput::FeedForeground(false);
    EXPECT_EQ(DirectInput(MODE_INIT), FALSE);
    dinput::FeedForeground(true);
    g_fullscreen = 0;
}

// A device whose buffer keeps overflowing (or failing) while it says it is acquired is
// read again at most three times in one call, then the call gives up.
TEST_F(InputTest, ReadRetriesAreCapped) {
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    ASSERT_EQ(MouseAcquire(), TRUE);
    struct Device {
        const char* name;
        BOOL (*read)();
        const int* count;
        void (*feed)();
    } devices[] = {
        {"keyboard", KeyReadEvents, &g_keyEventCount, [] { dinput::FeedKey(30, true); }},
        {"mouse", MouseReadEvents, &g_mouseEventCount, [] { dinput::FeedMouseButton(0, true); }},
    };
    struct Case {
        HRESULT result;
        int failures;
        BOOL ok;
        int reads;  // buffered reads the call made
    } cases[] = {
        {dinput::DI_BUFFEROVERFLOW, 1, TRUE, 2},     {dinput::DI_BUFFEROVERFLOW, 2, TRUE, 3},
        {dinput::DI_BUFFEROVERFLOW, 3, FALSE, 3},    {dinput::DI_BUFFEROVERFLOW, 1000, FALSE, 3},
        {dinput::DIERR_INPUTLOST, 1000, FALSE, 3},
    };
    for (const Device& d : devices)
        for (const Case& c : cases) {
            d.feed();
            dinput::InjectReadResults(c.failures, c.result);
            EXPECT_EQ(d.read(), c.ok) << d.name << " " << c.failures;
            int consumed = c.failures - dinput::InjectedReadsLeft();
            dinput::InjectReadResults(0, dinput::DI_OK);
            EXPECT_EQ(consumed + (c.ok ? 1 : 0), c.reads) << d.name << " " << c.failures;
            EXPECT_EQ(*d.count, c.ok ? 1 : 0) << d.name << " " << c.failures;
            d.read();  // whatever is left
        }
}

TEST_F(InputTest, UnacquireAndReacquire) {
    EXPECT_EQ(InputReacquire(), FALSE);  // nothing started
    dinput::VirtualJoystickAdd(3, 2, 0);
    int second = dinput::VirtualJoystickAdd(2, 5, 0);
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    ASSERT_EQ(g_joyCount, 2);
    ASSERT_EQ(MouseAcquire(), TRUE);

    EXPECT_EQ(InputUnacquire(), TRUE);
    EXPECT_EQ(g_mouseAcquired, 1);  // kept: the mouse is taken again below
    dinput::VirtualJoystickSetAxis(0, 0, 32767);
    ASSERT_EQ(DirectInput(MODE_RUN), TRUE);
    EXPECT_EQ(g_joyState[0].axes[0], 0);  // not acquired: the last state stays

    // Still in the back: nothing can be acquired, and nothing is given up.
    dinput::FeedForeground(false);
    EXPECT_EQ(InputReacquire(), FALSE);
    EXPECT_EQ(g_joyCount, 2);
    dinput::FeedForeground(true);
    EXPECT_EQ(InputReacquire(), TRUE);
    ASSERT_EQ(DirectInput(MODE_RUN), TRUE);
    EXPECT_EQ(g_joyState[0].axes[0], 127);
    dinput::FeedKey(30, true);
    dinput::FeedMouseMove(1, 0);
    ASSERT_EQ(KeyReadEvents(), TRUE);
    EXPECT_EQ(g_keyEventCount, 1);  // acquired already: the key comes through
    ASSERT_EQ(MouseReadEvents(), TRUE);
    EXPECT_EQ(g_mouseEventCount, 1);

    // A joystick unplugged cannot be acquired: the devices are made again without it.
    dinput::VirtualJoystickSetAttached(0, false);
    EXPECT_EQ(InputReacquire(), TRUE);
    ASSERT_EQ(g_joyCount, 1);
    EXPECT_EQ(g_joyButtonCount[0], 5);
    dinput::VirtualJoystickSetAxis(second, 1, -32768);
    ASSERT_EQ(DirectInput(MODE_RUN), TRUE);
    EXPECT_EQ(g_joyState[0].axes[1], -127);
    dinput::FeedKey(31, true);
    ASSERT_EQ(KeyReadEvents(), TRUE);
    EXPECT_EQ(g_keyEventCount, 1);
    EXPECT_NE(g_displaySwitchSteps.mouse, nullptr);

    ASSERT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);
    EXPECT_EQ(InputReacquire(), FALSE);  // shut down stays down
    EXPECT_EQ(KeyReadEvents(), FALSE);
}

TEST_F(InputTest, ImmediateStates) {
    PlatformClockManual(true);
    PlatformClockSet(50000);
    g_renderWidth = 640, g_renderHeight = 480;
    g_mouseState = {};
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    EXPECT_EQ(MouseReadState(), FALSE);  // windowed and not acquired yet
    dinput::FeedKey(30, true);
    dinput::FeedKey(183, true);
    ASSERT_EQ(InputReadState(), TRUE);
    EXPECT_EQ(g_keyState[30], 0x80);
    EXPECT_EQ(g_keyState[183], 0x80);
    EXPECT_EQ(g_keyState[31], 0);
    dinput::FeedForeground(false);  // lost, and cannot be taken in the back: the state stays
    EXPECT_EQ(InputReadState(), FALSE);
    EXPECT_EQ(g_keyState[30], 0x80);
    dinput::FeedForeground(true);
    ASSERT_EQ(InputReadState(), TRUE);  // taken again; the keys were let go in the back
    EXPECT_EQ(g_keyState[30], 0);

    ASSERT_EQ(MouseAcquire(), TRUE);
    // motion clamped to the render size, the wheel summed, double clicks by time
    struct Step {
        int dx, dy, dz;
        int button;  // -1 none; else pressed (b) or released (b + 10)
        uint32_t afterMs;
        int x, y, wheel;
        uint8_t held0, double0;
    } steps[] = {
        {100, 50, 120, -1, 0, 100, 50, 120, 0, 0},
        {-500, 1000, 120, -1, 0, 0, 479, 240, 0, 0},
        {700, -2000, -360, -1, 0, 639, 0, -120, 0, 0},
        {0, 0, 0, 0, 0, 639, 0, -120, 1, 0},      // a press
        {0, 0, 0, 10, 100, 639, 0, -120, 0, 0},   // released
        {0, 0, 0, 0, 200, 639, 0, -120, 1, 1},    // pressed 300 ms after the first: a double click
        {0, 0, 0, 10, 100, 639, 0, -120, 0, 0},   // the double-click bit goes with the release
        {0, 0, 0, 0, 100, 639, 0, -120, 1, 0},    // a third press starts a new pair
        {0, 0, 0, 10, 100, 639, 0, -120, 0, 0},
        {0, 0, 0, 0, 600, 639, 0, -120, 1, 0},    // 700 ms after the press before: too slow
    };
    for (const Step& s : steps) {
        PlatformClockAdvance(s.afterMs);
        if (s.dx || s.dy) dinput::FeedMouseMove(s.dx, s.dy);
        if (s.dz) dinput::FeedMouseWheel(s.dz);
        if (s.button >= 0) dinput::FeedMouseButton(s.button % 10, s.button < 10);
        ASSERT_EQ(MouseReadState(), TRUE);
        EXPECT_EQ(g_mouseState.x, s.x);
        EXPECT_EQ(g_mouseState.y, s.y);
        EXPECT_EQ(g_mouseState.wheel, s.wheel);
        EXPECT_EQ(g_mouseState.held[0], s.held0);
        EXPECT_EQ(g_mouseState.doubleClick[0], s.double0);
        EXPECT_EQ(g_mouseState.held[1], 0);
    }
    dinput::FeedMouseButton(0, false);
    PlatformClockManual(false);
}

TEST_F(InputTest, CaptureFindsTheFirstActiveInput) {
    int j = dinput::VirtualJoystickAdd(3, 4, 1);
    dinput::VirtualJoystickSetAxis(j, 2, -32768);  // a throttle resting at its end
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    ASSERT_EQ(MouseAcquire(), TRUE);
    char text[64];
    EXPECT_EQ(InputCapture(), INPUT_CODE_NONE);
    InputCaptureText(InputCapture(), text, sizeof text);
    EXPECT_STREQ(text, "No input available.");
    dinput::VirtualJoystickSetAxis(j, 1, 20000);  // about 78: not far enough
    EXPECT_EQ(InputCapture(), INPUT_CODE_NONE);

    // each step adds an input that comes before the ones already active
    struct Step {
        void (*act)(int j);
        int code;
        const char* text;
    } steps[] = {
        {[](int) { dinput::FeedMouseButton(1, true); }, INPUT_CODE_MOUSE | 1, "Mouse button:1"},
        {[](int j) { dinput::VirtualJoystickSetHat(j, 0, 12); }, INPUT_CODE_JOY_POV | 3, "Joynum:0 Povnum:0 Axis:3"},
        {[](int j) { dinput::VirtualJoystickSetButton(j, 3, true); }, INPUT_CODE_JOY_BUTTON | 3, "Joynum:0 Button:3"},
        {[](int j) { dinput::VirtualJoystickSetAxis(j, 1, -30000); }, INPUT_CODE_JOY_AXIS | 1, "Joynum:0 Axis:1"},
        {[](int) { dinput::FeedKey(44, true); }, 44, "Pressed key:Z"},
        {[](int) { dinput::FeedKey(30, true); }, 30, "Pressed key:A"},
    };
    for (const Step& s : steps) {
        s.act(j);
        int code = InputCapture();
        EXPECT_EQ(code, s.code) << s.text;
        InputCaptureText(code, text, sizeof text);
        EXPECT_STREQ(text, s.text);
    }
    // Only what can be read now counts: in the back, nothing is active.
    dinput::FeedForeground(false);
    EXPECT_EQ(InputCapture(), INPUT_CODE_NONE);
    dinput::FeedForeground(true);
    dinput::FeedMouseButton(1, false);

    struct Text {
        int code;
        const char* text;
    } texts[] = {
        {INPUT_CODE_JOY_POV | 1 << 8 | 2, "Joynum:1 Povnum:0 Axis:2"},
        {INPUT_CODE_JOY_AXIS | 1 << 8 | 5, "Joynum:1 Axis:5"},
        {183, "Pressed key:SYSRQ"},
        {255, "Pressed key:#255"},
        {0, "No input available."},
        {0x500, "No input available."},
        {-7, "No input available."},
    };
    for (const Text& t : texts) {
        InputCaptureText(t.code, text, sizeof text);
        EXPECT_STREQ(text, t.text) << t.code;
    }
    char small[6];
    InputCaptureText(30, small, sizeof small);
    EXPECT_STREQ(small, "Press");
}

TEST_F(InputTest, ShutdownIsHarmlessAndRestartWorks) {
    EXPECT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);
    EXPECT_EQ(KeyReadEvents(), FALSE);
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    ASSERT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    dinput::FeedKey(2, true);
    ASSERT_EQ(KeyReadEvents(), TRUE);
    EXPECT_EQ(g_keyEventCount, 1);
    EXPECT_EQ(DirectInput(7), TRUE);
}

TEST_F(InputTest, JoystickFormatLimits) {
    int big = dinput::VirtualJoystickAdd(8, 40, 2);
    dinput::VirtualJoystickAdd(2, 4, 0);
    dinput::VirtualJoystickAdd(3, 3, 1);  // a third: never opened
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    ASSERT_EQ(g_joyCount, 2);
    EXPECT_EQ(g_joyAxisCount[0], 6);
    EXPECT_EQ(g_joyButtonCount[0], 32);
    EXPECT_EQ(g_joyPovCount[0], 1);
    EXPECT_EQ(g_joyAxisCount[1], 2);
    EXPECT_EQ(g_joyButtonCount[1], 4);
    EXPECT_EQ(g_joyPovCount[1], 0);

    dinput::VirtualJoystickSetAxis(big, 0, 32767);
    dinput::VirtualJoystickSetAxis(big, 1, -32768);
    dinput::VirtualJoystickSetAxis(big, 5, 16384);
    dinput::VirtualJoystickSetAxis(big, 7, 32767);
    dinput::VirtualJoystickSetButton(big, 31, true);
    dinput::VirtualJoystickSetButton(big, 39, true);
    dinput::VirtualJoystickSetHat(big, 0, 2);  // east
    ASSERT_EQ(DirectInput(MODE_RUN), TRUE);
    const JoyState& s = g_joyState[0];
    EXPECT_EQ(s.axes[0], 127);
    EXPECT_EQ(s.axes[1], -127);
    EXPECT_EQ(s.axes[2], 0);
    EXPECT_EQ(s.axes[5], 64);
    EXPECT_EQ(s.buttons[31], 0x80);
    EXPECT_EQ(s.buttons[0], 0);
    EXPECT_EQ(s.pov, 9000u);
    dinput::VirtualJoystickSetHat(big, 0, 0);
    ASSERT_EQ(DirectInput(MODE_RUN), TRUE);
    EXPECT_EQ(g_joyState[0].pov, 0xFFFFFFFFu);
}

TEST_F(InputTest, JoystickAxesFromTheFrame) {
    // No joystick: every output is 0, whatever the gains
    for (float& g : g_joyGain) g = 1;
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    ASSERT_EQ(DirectInput(MODE_RUN), TRUE);
    for (float a : g_joyAxes) EXPECT_EQ(a, 0.0f);
    ASSERT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);

    // Two axes and a hat: Z reads 0; a centred hat reads 0 and stays out of the range
    int j = dinput::VirtualJoystickAdd(2, 2, 1);
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    g_joyGain[0] = 1, g_joyGain[1] = -1, g_joyGain[2] = -1, g_joyGain[3] = 1;
    struct {
        int x, y, hat;
        float ax, ay, pov;
    } frames[] = {
        {32767, 0, 0, 1.0f, 1.0f, 0.0f},        // x at its (new) top; y a zero-width range: -gain
        {-32768, 0, 1, -1.0f, 1.0f, -1.0f},     // the hat north: first POV sample
        {0, 0, 2, 0.0f, 1.0f, 1.0f},            // east: the POV range 0..90
        {0, 0, 0, 0.0f, 1.0f, 0.0f},            // centred again
        {0, 0, 8, 0.0f, 1.0f, 1.0f},            // west: 270 is the new top, not lost in 4.3e7
    };
    for (auto& f : frames) {
        dinput::VirtualJoystickSetAxis(j, 0, f.x);
        dinput::VirtualJoystickSetAxis(j, 1, f.y);
        dinput::VirtualJoystickSetHat(j, 0, f.hat);
        ASSERT_EQ(DirectInput(MODE_RUN), TRUE);
        EXPECT_NEAR(g_joyAxes[JOY_X], f.ax, 2e-3f) << f.x;
        EXPECT_NEAR(g_joyAxes[JOY_Y], f.ay, 2e-3f);
        EXPECT_EQ(g_joyAxes[JOY_Z], 0.0f);
        EXPECT_NEAR(g_joyAxes[JOY_POV], f.pov, 2e-3f) << "hat " << f.hat;
    }
    EXPECT_LT(g_joyMax[JOY_POV], 271.0f);
}

TEST_F(InputTest, HeadlessScript) {
    WriteFile("input.txt",
              "# a test script\n"
              "joystick 3 4 1\n"
              "frame 0 key down A\n"
              "frame 1 key up A\n"
              "frame 1 mouse move 4 -5\n"
              "frame 2 mouse click left\n"
              "frame 2 key tap #183   # the screenshot key\n"
              "frame 3 joy 0 axis 0 32767\n"
              "frame 3 joy 0 button 2 down\n"
              "frame 3 joy 0 hat 0 sw\n"
              "ms 1000 key down KP*\n"
              "frame x key down A\n"
              "frame 4 key down NOSUCHKEY\n");
    PlatformSetHostOption("input", Path("input.txt").c_str());
    PlatformClockManual(true);
    uint32_t t0 = GetTickCount();
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    ASSERT_EQ(g_joyCount, 1);
    EXPECT_EQ(g_joyAxisCount[0], 3);
    struct Seen {
        int keys, mouse;
    } seen[6];
    for (int f = 0; f < 6; ++f) {
        PlatformClockSet(t0 + static_cast<uint32_t>(f) * 300);
        ASSERT_EQ(DirectInput(MODE_RUN), TRUE);
        MouseReadEvents();
        KeyReadEvents();
        seen[f] = {g_keyEventCount, g_mouseEventCount};
        if (f == 0) {
            EXPECT_EQ(g_keyEvents[0].dwOfs, 30u);
        }
        if (f == 2) {
            EXPECT_EQ(g_keyEvents[0].dwOfs, 183u);
        }
        if (f == 3) {
            EXPECT_EQ(g_keyEvents[0].dwOfs, 183u);
            EXPECT_EQ(g_keyEvents[0].dwData, 0u);
            EXPECT_EQ(g_joyState[0].axes[0], 127);
            EXPECT_EQ(g_joyState[0].buttons[2], 0x80);
            EXPECT_EQ(g_joyState[0].pov, 22500u);
        }
        if (f == 4) {
            EXPECT_EQ(g_keyEvents[0].dwOfs, 55u);  // 1200 ms >= 1000 ms
        }
    }
    PlatformClockManual(false);
    EXPECT_EQ(seen[0].keys, 1);
    EXPECT_EQ(seen[1].keys, 1);
    EXPECT_EQ(seen[0].mouse, 0);  // the first mouse read acquires it
    EXPECT_EQ(seen[1].mouse, 2);  // x and y
    EXPECT_EQ(seen[2].mouse, 1);  // the click
    EXPECT_EQ(seen[2].keys, 1);
    EXPECT_EQ(seen[3].mouse, 1);  // the click's release
    EXPECT_EQ(seen[3].keys, 1);   // the tap's release
    EXPECT_EQ(seen[4].keys, 1);
    EXPECT_EQ(seen[5].keys, 0);
}

// A NUL byte spoils only its own line; line numbers stay right. Files that are not a
// regular script within the cap load nothing and say why, without waiting.
TEST_F(InputTest, HeadlessScriptDamagedLinesAndFiles) {
    WriteFile("nul.txt", std::string("frame 0 key down A\nframe 0 key\0 down B\nframe 1 key down C\n"
                                     "frame 1 key nonsense\n", 79));
    PlatformSetHostOption("input", Path("nul.txt").c_str());
    testing::internal::CaptureStderr();
    ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nul.txt:2: a NUL byte"), std::string::npos) << err;
    EXPECT_NE(err.find("nul.txt:4: not understood"), std::string::npos) << err;
    EXPECT_EQ(err.find(":3:"), std::string::npos) << err;
    int keys[2] = {};
    for (int f = 0; f < 2; ++f) {
        ASSERT_EQ(DirectInput(MODE_RUN), TRUE);
        KeyReadEvents();
        ASSERT_EQ(g_keyEventCount, 1) << f;
        keys[f] = static_cast<int>(g_keyEvents[0].dwOfs);
    }
    EXPECT_EQ(keys[0], 30);  // A
    EXPECT_EQ(keys[1], 46);  // C, the line after the damaged one
    ASSERT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);

    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    WriteFile("big.txt", "frame 0 key down A\n");
    ASSERT_EQ(truncate(Path("big.txt").c_str(), (4 << 20) + 1), 0);  // sparse: one byte over the cap
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {dir(), "is a folder"},
        {Path("fifo"), "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {Path("big.txt"), "is larger than 4 MiB"},
        {Path("missing.txt"), "cannot open"},
    };
    for (const auto& c : cases) {
        PlatformSetHostOption("input", c.path.c_str());
        testing::internal::CaptureStderr();
        ASSERT_EQ(DirectInput(MODE_INIT), TRUE) << c.path;
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.path << ": " << err;
        ASSERT_EQ(DirectInput(MODE_RUN), TRUE);
        KeyReadEvents();
        EXPECT_EQ(g_keyEventCount, 0) << c.path;
        ASSERT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);
    }
}

}  // namespace
