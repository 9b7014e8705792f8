// The GUI's keyboard and pointer on hand-filled event queues and a hand-driven clock: key
// labels, hot keys, key repeat, text entry, button repeat, clicks and fader drags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "device/display.h"
#include "device/input.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "gui/controls.h"
#include "gui/keyboard.h"
#include "gui/pages.h"
#include "gui/pointer.h"
#include "pipes/pipe_inputs.h"
#include "platform/backend/backend.h"
#include "platform/dinput/dinput.h"
#include "platform/win32/win32.h"
#include "runtime/settings.h"
#include "runtime/vis.h"
#include "tests/input/input_window_fixture.h"
#include "tests/support/test_env.h"

namespace {

int g_calls = 0;
uint32_t g_lastUser = 0;
BOOL CountCb(uint32_t user) {
    g_calls++;
    g_lastUser = user;
    return TRUE;
}

class GuiInputTest : public testing::Test {
protected:
    void SetUp() override {
        GuiControlsReset();
        g_valueEditor = GuiValueEditor{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, {}, 0};
        GuiPointerReset();
        GuiKeyboardReset();
        BeatTapsReset();
        PlatformClockManual(true);
        PlatformClockSet(100000);
        g_frameDtRaw = -1;  // no gain: motion in units as given
        g_calls = 0;
        g_guiPage = 0;
    }
    void TearDown() override {
        g_mouseEventCount = g_keyEventCount = 0;
        GuiKeyboardReset();
        GuiPointerReset();
        GuiControlsReset();
        g_showFps = 0;
        g_frozen = 0;
        g_fadeOut = 0;
        g_crossfade = 0;
        g_screenshotRequest = 0;
        PlatformClockManual(false);
    }
    static void Mouse(std::initializer_list<std::pair<uint32_t, int32_t>> events) {
        g_mouseEventCount = 0;
        for (const auto& [ofs, data] : events) {
            InputEvent e{};
            e.dwOfs = ofs;
            e.dwData = static_cast<DWORD>(data);
            g_mouseEvents[g_mouseEventCount++] = e;
        }
        ASSERT_EQ(GuiInputEvents(), TRUE);
        g_mouseEventCount = 0;
    }
    // One keyboard frame with these (code, down) events.
    static void Keys(std::initializer_list<std::pair<int, bool>> events) {
        g_keyEventCount = 0;
        for (const auto& [code, down] : events) {
            InputEvent e{};
            e.dwOfs = static_cast<DWORD>(code);
            e.dwData = down ? 0x80 : 0;
            g_keyEvents[g_keyEventCount++] = e;
        }
        GuiKeyboardEvents();
        g_keyEventCount = 0;
    }
    static void Tap(int code) { Keys({{code, true}, {code, false}}); }
    static void At(float x, float y) { g_mouseX = x, g_mouseY = y; }
};

TEST_F(GuiInputTest, KeyNamesAndLabels) {
    struct Case {
        int code;
        int shift, caps;
        char label;
    } cases[] = {
        {2, 0, 0, '1'},   {2, 1, 0, '!'},   {16, 0, 1, 'Q'},   {16, 1, 1, 'q'}, {11, 1, 0, ')'},
        {57, 0, 0, ' '},  {1, 0, 0, 'e'},   {1, 1, 0, 's'},    {145, 1, 0, '@'}, {40, 1, 0, '"'},
        {84, 0, 0, 'u'},  {221, 0, 0, 'a'}, {222, 0, 0, ' '},  {255, 1, 1, ' '},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyChar(c.code, c.shift, c.caps), c.label) << c.code;
    EXPECT_STREQ(KeyName(11), "0)\xF6\xD6");
    EXPECT_STREQ(KeyName(43), "\\|\xFB\xDB");
    EXPECT_STREQ(KeyName(183), "sysrq");
    EXPECT_STREQ(KeyName(252), "  ");
    // Typed characters: Caps Lock shifts letters only.
    EXPECT_EQ(KeyTypedChar(16, 0, 1), 'Q');
    EXPECT_EQ(KeyTypedChar(2, 0, 1), '1');
    EXPECT_EQ(KeyTypedChar(57, 0, 0), ' ');
    EXPECT_EQ(KeyTypedChar(59, 0, 0), 0);  // f1 types nothing

    // The label from the events: Alt, Shift and Caps Lock as they stand at the press.
    Keys({{KEY_L_ALT, true}, {30, true}});
    EXPECT_STREQ(g_keyLabel, "Aa");
    EXPECT_EQ(g_keyDown[30], 1);
    Keys({{30, false}, {KEY_L_ALT, false}, {KEY_CAPS, true}, {KEY_CAPS, false}, {KEY_R_SHIFT, true}, {30, true}});
    EXPECT_STREQ(g_keyLabel, " a");  // Shift xor Caps Lock
    EXPECT_EQ(g_keyDown[30], 1);
    Keys({{30, false}, {KEY_R_SHIFT, false}});
    EXPECT_EQ(g_keyDown[30], 0);
    EXPECT_EQ(g_keyEvent, 0);
    Keys({{KEY_SCROLL, true}});
    EXPECT_EQ(g_keyEvent, 1);  // Scroll Lock on
    Keys({{KEY_SCROLL, false}});
    g_keyEvent = 0;
}

TEST_F(GuiInputTest, HotKeys) {
    float mirror = 5;
    ASSERT_TRUE(GuiAddFader(100, 100, 300, 115, &g_crossfade, 0, -1, &mirror, nullptr, 0, GUI_NO_REF));
    struct Case {
        int code, alt;
        float crossfade, fadeOut;
        int fps, frozen, shot;
    } cases[] = {
        {KEY_Q, 1, -1, 0, 0, 0, 0},  // 0 counts as >= 0
        {KEY_Q, 1, 1, 0, 0, 0, 0},
        {KEY_Q, 0, 1, 0, 0, 0, 0},   // Q alone does nothing
        {KEY_I, 1, 1, 0, 1, 0, 0},
        {KEY_K, 1, 1, 1, 1, 0, 0},
        {KEY_K, 1, 1, 0, 1, 0, 0},
        {KEY_PAUSE, 0, 1, 0, 1, 1, 0},
        {KEY_PAUSE, 1, 1, 0, 1, 1, 0},  // Alt+Pause is no hot key
        {KEY_SYSRQ, 0, 1, 0, 1, 1, 1},
        {KEY_I, 0, 1, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        if (c.alt) Keys({{KEY_L_ALT, true}});
        Tap(c.code);
        if (c.alt) Keys({{KEY_L_ALT, false}});
        EXPECT_EQ(g_crossfade, c.crossfade) << c.code << " alt " << c.alt;
        EXPECT_EQ(mirror, c.crossfade) << c.code;
        EXPECT_EQ(g_fadeOut, c.fadeOut) << c.code;
        EXPECT_EQ(g_showFps, c.fps) << c.code;
        EXPECT_EQ(g_frozen, c.frozen) << c.code;
        EXPECT_EQ(g_screenshotRequest, c.shot) << c.code;
    }
    // With the key-event word set (a trigger search running) no hot key acts.
    g_keyEvent = 3;
    GuiHotKey(KEY_PAUSE);
    EXPECT_EQ(g_frozen, 1);
    g_keyEvent = 0;
    // Alt with "num *" taps nothing.
    Keys({{KEY_L_ALT, true}, {KEY_STAR, true}, {KEY_STAR, false}, {KEY_L_ALT, false}});
    EXPECT_EQ(g_beatTaps[BEAT_TAP_A].lastTick, 0u);
}

TEST_F(GuiInputTest, HeldKeypadTapRepeatsItsHotKeyOnly) {
    Keys({{KEY_STAR, true}});
    const uint32_t t0 = GetTickCount();
    EXPECT_EQ(g_beatTaps[BEAT_TAP_A].lastTick, t0);
    EXPECT_STREQ(g_keyLabel, " n");
    // Frames every 10 ms: repeats after 300 ms, then every 50 ms.
    uint32_t taps[8];
    int n = 0;
    for (int ms = 10; ms <= 420 && n < 8; ms += 10) {
        PlatformClockAdvance(10);
        const uint32_t before = g_beatTaps[BEAT_TAP_A].lastTick;
        Keys({});
        if (g_beatTaps[BEAT_TAP_A].lastTick != before) taps[n++] = g_beatTaps[BEAT_TAP_A].lastTick - t0;
    }
    ASSERT_EQ(n, 2);
    EXPECT_EQ(taps[0], 310u);
    EXPECT_EQ(taps[1], 370u);
    // Taps 469 ms apart (128 a minute) give 2 / 0.469 per second; two in one millisecond keep
    // the rate instead of dividing by zero.
    Keys({{KEY_STAR, false}});
    BeatTapsReset();
    Tap(KEY_SLASH_PAD);
    PlatformClockAdvance(469);
    Tap(KEY_SLASH_PAD);
    EXPECT_NEAR(g_beatTaps[BEAT_TAP_B].rate, 2 / 0.469f, 1e-3f);
    EXPECT_EQ(g_beatTaps[BEAT_TAP_B].phase, -1.0f);
    Tap(KEY_SLASH_PAD);
    EXPECT_TRUE(std::isfinite(g_beatTaps[BEAT_TAP_B].rate));
}

TEST_F(GuiInputTest, AltWithZHeldMovesThePointerFinely) {
    Keys({{KEY_L_ALT, true}, {KEY_Z, true}});
    GuiFinePointer();
    EXPECT_EQ(g_mouseFine, 1);
    At(500, 300);
    Mouse({{MOUSE_OFS_X, 50}, {MOUSE_OFS_Y, -20}});
    EXPECT_FLOAT_EQ(g_mouseX, 505);
    EXPECT_FLOAT_EQ(g_mouseY, 298);
    Keys({{KEY_Z, false}});
    GuiFinePointer();
    EXPECT_EQ(g_mouseFine, 0);
    Keys({{KEY_L_ALT, false}});
}

TEST_F(GuiInputTest, TypingIntoAnEdit) {
    char text[6] = "ab";
    ASSERT_TRUE(GuiAddEdit(100, 100, text, sizeof text, 10, 1, CountCb, 7, 0));
    At(110, 105);
    Mouse({{MOUSE_OFS_LEFT, 0x80}, {MOUSE_OFS_LEFT, 0}});
    ASSERT_TRUE(GuiTextEntryActive());
    // "c", Shift+"d", then a full buffer refuses "e"; Backspace, Left, Delete.
    Keys({{46, true}, {46, false}, {KEY_L_SHIFT, true}, {32, true}, {32, false}, {KEY_L_SHIFT, false}});
    EXPECT_STREQ(text, "abcD");
    Tap(18);
    Tap(19);
    EXPECT_STREQ(text, "abcDe");
    Tap(KEY_BACKSPACE);
    Tap(KEY_LEFT);
    Tap(KEY_LEFT);
    Tap(KEY_DELETE);
    EXPECT_STREQ(text, "abD");
    // "q" types, Alt+I stays the hot key, "num *" stays the tap.
    Tap(KEY_Q);
    Keys({{KEY_L_ALT, true}, {KEY_I, true}, {KEY_I, false}, {KEY_L_ALT, false}});
    Tap(KEY_STAR);
    EXPECT_STREQ(text, "abqD");
    EXPECT_EQ(g_showFps, 1);
    EXPECT_NE(g_beatTaps[BEAT_TAP_A].lastTick, 0u);
    EXPECT_EQ(g_calls, 0);
    Tap(KEY_ENTER);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_lastUser, 7u);
    EXPECT_FALSE(GuiTextEntryActive());
    // Not active: "p" is no text, Pause is the hot key.
    Tap(25);
    EXPECT_STREQ(text, "abqD");

    // Escape puts the text back as it was when typing began.
    Mouse({{MOUSE_OFS_LEFT, 0x80}, {MOUSE_OFS_LEFT, 0}});
    ASSERT_TRUE(GuiTextEntryActive());
    Tap(KEY_BACKSPACE);
    Tap(KEY_BACKSPACE);
    EXPECT_STREQ(text, "ab");
    Tap(KEY_ESCAPE);
    EXPECT_STREQ(text, "abqD");
    EXPECT_EQ(g_calls, 1);
    EXPECT_FALSE(GuiTextEntryActive());
    // Typing, a click elsewhere, typing again: Escape goes back to the second start only.
    ASSERT_TRUE(GuiAddButton(300, 300, 350, 330, "B", nullptr, 0, GUI_NO_REF));
    Mouse({{MOUSE_OFS_LEFT, 0x80}, {MOUSE_OFS_LEFT, 0}});
    Tap(KEY_BACKSPACE);
    At(320, 310);
    Mouse({{MOUSE_OFS_LEFT, 0x80}, {MOUSE_OFS_LEFT, 0}});
    EXPECT_FALSE(GuiTextEntryActive());
    At(110, 105);
    Mouse({{MOUSE_OFS_LEFT, 0x80}, {MOUSE_OFS_LEFT, 0}});
    Tap(KEY_BACKSPACE);
    Tap(KEY_ESCAPE);
    EXPECT_STREQ(text, "abq");
}

TEST_F(GuiInputTest, HeldListArrowScrollsAtThePressThenAfter200ThenEvery50Ms) {
    ASSERT_TRUE(GuiAddList(100, 100, 150, 8, LIST_INDEX_SELECT, nullptr, nullptr, 0));
    for (int i = 0; i < 20; i++) ASSERT_TRUE(GuiListAdd(0, "item", 0));
    At(120, 105);
    Mouse({{MOUSE_OFS_LEFT, 0x80}, {MOUSE_OFS_LEFT, 0}});
    ASSERT_EQ(g_guiLists[0].open, 1);
    At(120, g_guiLists[0].y1 + 7 * (g_charH + 0.01f) + 4);  // the down arrow, the last shown row
    Mouse({{MOUSE_OFS_LEFT, 0x80}});
    EXPECT_EQ(g_guiLists[0].scroll, 1);
    int scrolls[6], n = 0, last = 1;
    for (int ms = 10; ms <= 360; ms += 10) {
        PlatformClockAdvance(10);
        Mouse({});
        if (g_guiLists[0].scroll != last) scrolls[n++] = ms, last = g_guiLists[0].scroll;
    }
    ASSERT_EQ(n, 3);
    EXPECT_EQ(scrolls[0], 210);
    EXPECT_EQ(scrolls[1], 270);
    EXPECT_EQ(scrolls[2], 330);
    Mouse({{MOUSE_OFS_LEFT, 0}});
    PlatformClockAdvance(500);
    Mouse({});
    EXPECT_EQ(g_guiLists[0].scroll, 4);  // released: no more repeats
    EXPECT_EQ(g_pointer.repeatButton, 0u);
}

TEST_F(GuiInputTest, RightPressWithLeftHeldClicksNothingButTakesTheRepeat) {
    ASSERT_TRUE(GuiAddButton(100, 100, 200, 130, "B", CountCb, 1, GUI_NO_REF));
    At(150, 110);
    Mouse({{MOUSE_OFS_LEFT, 0x80}});
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_pointer.repeatButton, MOUSE_OFS_LEFT);
    Mouse({{MOUSE_OFS_RIGHT, 0x80}});
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_pointer.repeatButton, MOUSE_OFS_RIGHT);
    EXPECT_EQ(g_mouseButtons, 3);
    Mouse({{MOUSE_OFS_LEFT, 0}});  // the left release leaves the right's repeat
    EXPECT_EQ(g_pointer.repeatButton, MOUSE_OFS_RIGHT);
    Mouse({{MOUSE_OFS_RIGHT, 0}});
    EXPECT_EQ(g_pointer.repeatButton, 0u);
    EXPECT_EQ(g_mouseButtons, 0);
}

TEST_F(GuiInputTest, DraggingFaders) {
    float a = 0, mirror = -1, b = 0, wrap = 0.9f;
    ASSERT_TRUE(GuiAddFader(100, 100, 300, 115, &a, 0, 0, &mirror, CountCb, 3, GUI_NO_REF));
    ASSERT_TRUE(GuiAddFader(100, 200, 300, 215, &b, 0, 4, nullptr, nullptr, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiAddFader(100, 300, 300, 315, nullptr, 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    ASSERT_TRUE(GuiAddFader(100, 400, 300, 415, &wrap, 0, -1, nullptr, nullptr, 0, 13));
    // Press at a quarter, drag to a half and past the end: value, mirror and callback follow.
    At(150, 105);
    Mouse({{MOUSE_OFS_LEFT, 0x80}});
    EXPECT_FLOAT_EQ(a, 0.25f);
    EXPECT_FLOAT_EQ(mirror, 0.25f);
    EXPECT_EQ(g_calls, 1);
    Mouse({{MOUSE_OFS_X, 50}});
    EXPECT_FLOAT_EQ(a, 0.5f);
    Mouse({{MOUSE_OFS_X, 400}});
    EXPECT_FLOAT_EQ(a, 1.0f);
    EXPECT_EQ(g_calls, 3);
    Mouse({{MOUSE_OFS_LEFT, 0}, {MOUSE_OFS_X, -600}});
    EXPECT_FLOAT_EQ(a, 1.0f);  // released: the fader stays
    EXPECT_EQ(g_guiDrag.fader, -1);
    // Steps: whole numbers. A press and release within one read moves nothing: the drag
    // runs after the events while the button is held.
    At(160, 205);
    Mouse({{MOUSE_OFS_LEFT, 0x80}, {MOUSE_OFS_LEFT, 0}});
    EXPECT_FLOAT_EQ(b, 0.0f);
    Mouse({{MOUSE_OFS_LEFT, 0x80}});
    Mouse({{MOUSE_OFS_LEFT, 0}});
    EXPECT_FLOAT_EQ(b, 1.0f);
    // A fader without a value pointer is dragged without a write.
    At(200, 305);
    Mouse({{MOUSE_OFS_LEFT, 0x80}, {MOUSE_OFS_X, 10}, {MOUSE_OFS_LEFT, 0}});
    // A wrapping field moves by the drag and wraps within -1..1.
    At(200, 405);
    Mouse({{MOUSE_OFS_LEFT, 0x80}});
    EXPECT_FLOAT_EQ(wrap, 0.9f);  // the press moves nothing
    Mouse({{MOUSE_OFS_X, 100}});
    EXPECT_NEAR(wrap, -0.1f, 1e-5f);
    EXPECT_EQ(g_pointer.axis, 0);
    Mouse({{MOUSE_OFS_LEFT, 0}});
}

}  // namespace

namespace {

// The keyboard through the real devices, and slot files in a temporary folder.
class GuiDeviceTest : public InputWindowTest {
protected:
    void SetUp() override {
        InputWindowTest::SetUp();
        ASSERT_EQ(DirectInput(MODE_INIT), TRUE);
        GuiControlsReset();
        GuiKeyboardReset();
        BeatTapsReset();
    }
    void TearDown() override {
        GuiKeyboardReset();
        EXPECT_EQ(DirectInput(MODE_SHUTDOWN), TRUE);
        InputWindowTest::TearDown();
    }
};

TEST_F(GuiDeviceTest, OverflowDropsTheReadAndALostKeyboardLetsGo) {
    dinput::FeedKey(KEY_L_SHIFT, true);
    ASSERT_EQ(GuiKeyboardFrame(), TRUE);
    ASSERT_EQ(g_keys.shift, 1);
    dinput::FeedKey(KEY_SLASH_PAD, true);
    dinput::FeedKey(KEY_SLASH_PAD, false);
    ASSERT_EQ(GuiKeyboardFrame(), TRUE);
    ASSERT_EQ(g_beatTaps[BEAT_TAP_B].direction, -1.0f);  // one tap
    // 40 events between two frames overflow the 32-event buffer: the read is dropped.
    for (int i = 0; i < 20; i++) {
        dinput::FeedKey(KEY_SLASH_PAD, true);
        dinput::FeedKey(KEY_SLASH_PAD, false);
    }
    EXPECT_EQ(GuiKeyboardFrame(), TRUE);
    EXPECT_EQ(g_beatTaps[BEAT_TAP_B].direction, -1.0f);  // no more taps
    EXPECT_EQ(g_keys.shift, 1);
    // The window loses the focus: no key stays held.
    dinput::FeedForeground(false);
    EXPECT_EQ(GuiKeyboardFrame(), FALSE);
    EXPECT_EQ(g_keys.shift, 0);
    EXPECT_EQ(g_keyDown[KEY_L_SHIFT], 0);
}

TEST_F(GuiDeviceTest, AltCommaAndPeriodStepThroughExistingSlotFiles) {
    for (const char* f : {"03.lin", "07.lin", "12.mix"}) WriteFile(f, "x");
    // Folder 0 of each line is the temporary folder.
    for (int s = 0; s < LOADER_SLOTS; s++) {
        std::snprintf(g_loaderSlots[s].path, PATH_SIZE, "%s", WinPath("x").c_str());
        std::snprintf(g_zpaths[10 * s], sizeof g_zpaths[0], "%s", WinPath("").c_str());
        g_loaderSlots[s].folder = 0;
    }
    g_keys.alt = 1;
    g_mouseX = 100;  // LINE 1's slot
    g_loaderSlots[0].tens = 0, g_loaderSlots[0].units = 5;
    auto slot = [](int s) { return static_cast<int>(g_loaderSlots[s].tens * 10 + g_loaderSlots[s].units); };
    const struct {
        int code, expected;
    } steps[] = {{KEY_PERIOD, 7}, {KEY_PERIOD, 99}, {KEY_PERIOD, 99}, {KEY_COMMA, 7},
                 {KEY_COMMA, 3},  {KEY_COMMA, 0},   {KEY_COMMA, 0}};
    for (const auto& s : steps) {
        GuiHotKey(s.code);
        EXPECT_EQ(slot(0), s.expected) << s.code;
    }
    // The mix line in the middle looks for ".mix".
    g_mouseX = 500;
    GuiHotKey(KEY_PERIOD);
    EXPECT_EQ(slot(2), 12);
    EXPECT_EQ(slot(0), 0);
    g_keys.alt = 0;
    for (int s = 0; s < LOADER_SLOTS; s++) g_zpaths[10 * s][0] = 0;
}

}  // namespace
