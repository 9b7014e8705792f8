// Keyboard, mouse and joysticks through the DirectInput stand-in.
#include "device/input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/display.h"
#include "platform/dinput/scancodes.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

using namespace dinput;

// Creates the input devices, keeps them acquired as the window comes and goes, and copies their
// data into globals for the rest of the program. DirectInput is the entry point: start-up builds
// all devices through Init, each frame runs Run, and shutdown releases everything, also after a
// start that failed halfway. Besides that frame path, buffered events, immediate state and control
// capture can be read on request. Joysticks fill slots 0 to g_joyCount - 1, and reads go through
// local copies so that a failure keeps the last good state.
InputEvent g_keyEvents[INPUT_EVENT_MAX];
int g_keyEventCount = 0;
InputEvent g_mouseEvents[INPUT_EVENT_MAX];
int g_mouseEventCount = 0;
int g_mouseAcquired = 0;

int g_joyCount = 0;
JoyState g_joyState[JOY_COUNT_MAX];
int g_joyAxisCount[JOY_COUNT_MAX], g_joyButtonCount[JOY_COUNT_MAX], g_joyPovCount[JOY_COUNT_MAX];

float g_joyAxes[4] = {};
float g_joyGain[4] = {};
float g_joyMin[4] = {}, g_joyMax[4] = {};

uint8_t g_keyState[256] = {};
MouseState g_mouseState = {};

namespace {

// Null means that input is not running. InputReacquire takes it as the sign that an earlier
// restart failed, so Shutdown must reset it.
DirectInput7* g_di = nullptr;
Device* g_keyboard = nullptr;
Device* g_mouse = nullptr;
Device* g_joy[JOY_COUNT_MAX] = {};

// The joystick data format being built for the device in enumeration.
constexpr int JOY_OBJECTS_MAX = JOY_AXES_MAX + JOY_BUTTONS_MAX + JOY_POVS_MAX;
// Scratch space shared by the enumeration callbacks; JoyEnumDevice restarts it for each joystick
// and hands it to SetDataFormat once it is filled.
DIOBJECTDATAFORMAT g_joyObjects[JOY_OBJECTS_MAX];
GUID g_joyObjectGuids[JOY_OBJECTS_MAX];
int g_joyObjectCount = 0;

// Axes already beyond the capture threshold when the devices started (a throttle or pedal
// at rest): InputCapture passes over them.
bool g_joyAxisAtExtreme[JOY_COUNT_MAX][JOY_AXES_MAX] = {};

// Started by DirectInput(MODE_INIT) and not yet shut down by the caller; a failed restart
// of InputReacquire leaves this set, so the next one tries again.
bool g_inputStarted = false;

// A read that keeps failing while the device says it is acquired gives up here instead
// of holding the frame forever.
constexpr int READ_ATTEMPTS = 3;

// Accepts a device that was never created, which lets Shutdown clean up after a partial Init. The
// pointer is cleared so that a second call does nothing.
void ReleaseDevice(Device** d) {
    if (!*d) return;
    (*d)->Unacquire();
    (*d)->Release();
    *d = nullptr;
}

// The GUID is copied because the data format holds a pointer to it, and the enumeration's record
// need not outlive the callback. There is no bounds check here: the per-kind limits in the three
// callbacks keep the total within JOY_OBJECTS_MAX.
void AddObject(const DIDEVICEOBJECTINSTANCE* o, DWORD offset, DWORD type) {
    int n = g_joyObjectCount++;
    g_joyObjectGuids[n] = o->guidType;
    g_joyObjects[n] = {&g_joyObjectGuids[n], offset, type, 0};
}

// The offset comes from the total object count, which equals the axis count only because axes are
// enumerated first; the third axis lands at offset 8. The slot number travels in ref.
BOOL JoyEnumAxis(const DIDEVICEOBJECTINSTANCE* o, void* ref) {
    int j = static_cast<int>(reinterpret_cast<intptr_t>(ref));
    if (g_joyAxisCount[j] >= JOY_AXES_MAX) return DIENUM_STOP;
    AddObject(o, static_cast<DWORD>(4 * g_joyObjectCount), DIDFT_ANYINSTANCE | DIDFT_ABSAXIS);
    return ++g_joyAxisCount[j] < JOY_AXES_MAX ? DIENUM_CONTINUE : DIENUM_STOP;
}

// Buttons take one byte each from offset 24, where JoyState.buttons begins, so button 5 lands at
// 29. Stopping at the limit keeps further buttons from running into the hat at 56.
BOOL JoyEnumButton(const DIDEVICEOBJECTINSTANCE* o, void* ref) {
    int j = static_cast<int>(reinterpret_cast<intptr_t>(ref));
    if (g_joyButtonCount[j] >= JOY_BUTTONS_MAX) return DIENUM_STOP;
    AddObject(o, static_cast<DWORD>(24 + g_joyButtonCount[j]), DIDFT_ANYINSTANCE | DIDFT_BUTTON);
    return ++g_joyButtonCount[j] < JOY_BUTTONS_MAX ? DIENUM_CONTINUE : DIENUM_STOP;
}

BOOL JoyEnumPov(const DIDEVICEOBJECTINSTANCE* o, void* ref) {
    int j = static_cast<int>(reinterpret_cast<intptr_t>(ref));
    if (g_joyPovCount[j] >= JOY_POVS_MAX) return DIENUM_STOP;
    AddObject(o, static_cast<DWORD>(56 + 4 * g_joyPovCount[j]), DIDFT_ANYINSTANCE | DIDFT_POV);
    return ++g_joyPovCount[j] < JOY_POVS_MAX ? DIENUM_CONTINUE : DIENUM_STOP;
}

// Sets up one joystick in the next free slot. Each step runs only if the ones before it succeeded,
// and a failure empties the slot without raising g_joyCount, so the next device found reuses it.
BOOL JoyEnumDevice(const DIDEVICEINSTANCE* instance, void*) {
    int j = g_joyCount;
    if (j >= JOY_COUNT_MAX) return DIENUM_STOP;
    g_joyObjectCount = 0;
    g_joyAxisCount[j] = g_joyButtonCount[j] = g_joyPovCount[j] = 0;
    Device* first = nullptr;
    Device*& dev = g_joy[j];
    bool ok = Succeeded(g_di->CreateDevice(instance->guidInstance, &first, nullptr));
    if (ok) {
        void* second = nullptr;
        // Asks for the newer interface, which has Poll. The first reference is released whether or
        // not this works, leaving dev as the sole owner.
        ok = Succeeded(first->QueryInterface(IID_IDirectInputDevice2, &second));
        dev = static_cast<Device*>(second);
        first->Release();
    }
    void* ref = reinterpret_cast<void*>(static_cast<intptr_t>(j));
    if (ok) {
        // Axes must come first, since JoyEnumAxis derives its offsets from the number of objects
        // added so far.
        dev->EnumObjects(JoyEnumAxis, ref, DIDFT_ABSAXIS);
        dev->EnumObjects(JoyEnumButton, ref, DIDFT_BUTTON);
        dev->EnumObjects(JoyEnumPov, ref, DIDFT_POV);
        ok = g_joyObjectCount > 0;
    }
    if (ok) {
        DIDATAFORMAT format = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, sizeof(JoyState),
                               static_cast<DWORD>(g_joyObjectCount), g_joyObjects};
        ok = Succeeded(dev->SetDataFormat(&format));
    }
    for (int i = 0; ok && i < g_joyAxisCount[j]; ++i) {
        // Addresses axis i by its offset in the data format, so the format has to be set before
        // this. The range is what gives INPUT_CAPTURE_AXIS its meaning.
        DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), static_cast<DWORD>(4 * i), DIPH_BYOFFSET}, -127, 127};
        ok = Succeeded(dev->SetProperty(DIPROP_RANGE, &range.diph));
    }
    // The cooperative level is set before Acquire because DirectInput does not allow it to change
    // on an acquired device.
    if (ok) ok = Succeeded(dev->SetCooperativeLevel(g_outputWindow, DISCL_EXCLUSIVE | DISCL_FOREGROUND));
    if (ok) ok = Succeeded(dev->Acquire());
    if (!ok) {
        ReleaseDevice(&dev);
        g_joyAxisCount[j] = g_joyButtonCount[j] = g_joyPovCount[j] = 0;
    } else {
        ++g_joyCount;
    }
    return g_joyCount < JOY_COUNT_MAX ? DIENUM_CONTINUE : DIENUM_STOP;
}

// Reads through a local, so a failed read leaves g_joyState[j] as it was. The slot must hold a
// device: j has to be below g_joyCount. Poll's result is ignored, as GetDeviceState decides the
// outcome.
bool JoyRead(int j) {
    JoyState s;
    g_joy[j]->Poll();
    if (g_joy[j]->GetDeviceState(sizeof s, &s) != DI_OK) return false;
    g_joyState[j] = s;
    return true;
}

// The display's windowed / full-screen switch takes the mouse for full screen and gives it
// back for a window.
void SwitchMouse(BOOL acquire) {
    if (acquire) MouseAcquire();
    else MouseUnacquire();
}

// On failure this returns at once and leaves what it has created in the globals; Restart then
// calls Shutdown to release it.
BOOL Init() {
    HWND coop = g_outputWindow;
    if (!Succeeded(DirectInputCreate(g_hInstance, DIRECTINPUT_VERSION, &g_di, nullptr))) return FALSE;

    if (!Succeeded(g_di->CreateDevice(GUID_SysKeyboard, &g_keyboard, nullptr))) return FALSE;
    if (!Succeeded(g_keyboard->SetDataFormat(&c_dfDIKeyboard))) return FALSE;
    if (!Succeeded(g_keyboard->SetCooperativeLevel(coop, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) return FALSE;
    // The buffer size has to be set while the device is unacquired, hence before Acquire. The same
    // property block serves the mouse below.
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, INPUT_EVENT_MAX};
    g_keyboard->SetProperty(DIPROP_BUFFERSIZE, &size.diph);
    // A failure is tolerated here, for instance when the window is not in front: ReadEvents and
    // KeyReadState acquire the keyboard again when a read fails.
    g_keyboard->Acquire();

    g_joyCount = 0;
    memset(g_joyState, 0, sizeof g_joyState);
    g_di->EnumDevices(DIDEVTYPE_JOYSTICK, JoyEnumDevice, nullptr, DIEDFL_ATTACHEDONLY);
    for (int j = 0; j < g_joyCount; ++j) {
        // If this read fails, the state is still zero from the memset, so no axis of that joystick
        // is marked as resting at an extreme.
        JoyRead(j);
        for (int a = 0; a < JOY_AXES_MAX; ++a)
            g_joyAxisAtExtreme[j][a] = a < g_joyAxisCount[j] && abs(g_joyState[j].axes[a]) > INPUT_CAPTURE_AXIS;
    }

    if (!Succeeded(g_di->CreateDevice(GUID_SysMouse, &g_mouse, nullptr))) return FALSE;
    if (!Succeeded(g_mouse->SetDataFormat(&c_dfDIMouse))) return FALSE;
    if (!Succeeded(g_mouse->SetCooperativeLevel(coop, DISCL_EXCLUSIVE | DISCL_FOREGROUND))) return FALSE;
    g_mouse->SetProperty(DIPROP_BUFFERSIZE, &size.diph);

    // In a window the mouse is left unacquired here; full screen needs it, and failing to get it
    // fails the whole start.
    if (g_fullscreen && MouseAcquire() != TRUE) return FALSE;
    // Installed last, so a display switch can reach the mouse only after every device has been set
    // up.
    g_displaySwitchSteps.mouse = SwitchMouse;
    return TRUE;
}

BOOL Shutdown() {
    // Removed before the early return below, and only if the hook is still this file's own.
    if (g_displaySwitchSteps.mouse == SwitchMouse) g_displaySwitchSteps.mouse = nullptr;
    if (!g_di) return TRUE;
    if (g_mouse) {
        if (g_mouseAcquired) MouseUnacquire();
        ReleaseDevice(&g_mouse);
    }
    // Walks every slot instead of g_joyCount; unused ones are null and are passed over. The
    // devices go before g_di, which created them.
    for (Device*& j : g_joy) ReleaseDevice(&j);
    g_joyCount = 0;
    memset(g_joyAxisAtExtreme, 0, sizeof g_joyAxisAtExtreme);
    ReleaseDevice(&g_keyboard);
    g_di->Release();
    g_di = nullptr;
    g_mouseAcquired = 0;
    g_keyEventCount = g_mouseEventCount = 0;
    return TRUE;
}

BOOL Run() {
    if (g_di) FrameTick();
    // Results are ignored: a joystick that cannot be read keeps its last state, and the normaliser
    // goes on working with that.
    for (int j = 0; j < g_joyCount; ++j) JoyRead(j);
    // The share of the range kept this frame. Longer frames shrink it more, so the calibration
    // narrows at a rate tied to time: a g_frameDt of 10 gives 0.97.
    float k = 1.0f - g_frameDt * 0.003f;
    if (g_joyCount == 0) {
        // Nothing attached: no phantom deflection (the range would read raw 0 as -gain).
        for (float& a : g_joyAxes) a = 0.0f;
        return TRUE;
    }
    const JoyState& s = g_joyState[0];
    for (int i = 0; i < 3; ++i) {
        if (i < g_joyAxisCount[0])
            g_joyAxes[i] = JoyNormalise(static_cast<float>(s.axes[i]), &g_joyMin[i], &g_joyMax[i], g_joyGain[i], k);
        else
            g_joyAxes[i] = 0.0f;
    }
    // A centred hat reads all ones (about 4.3e7 after scaling); kept out of the range, it
    // would leave no room for the directions. No hat or a centred one gives 0.
    if (g_joyPovCount[0] > 0 && s.pov != 0xFFFFFFFFu)
        g_joyAxes[JOY_POV] = JoyNormalise(static_cast<float>(s.pov) * 0.01f, &g_joyMin[JOY_POV], &g_joyMax[JOY_POV],
                                          g_joyGain[JOY_POV], k);
    else
        g_joyAxes[JOY_POV] = 0.0f;
    return TRUE;
}

// A bounded read of a buffered device: a lost or overflowed buffer is re-acquired and
// read again; a device that has just been acquired gives no events this time.
BOOL ReadEvents(Device* dev, InputEvent* events, int* count) {
    *count = 0;
    // The count is cleared before this test, so a missing device also leaves no stale events
    // behind.
    if (!dev) return FALSE;
    for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
        // Reset on each attempt, because GetDeviceData replaces the capacity with the number of
        // events it returned.
        DWORD n = INPUT_EVENT_MAX;
        HRESULT r = dev->GetDeviceData(sizeof(InputEvent), events, &n, 0);
        if (r == DI_OK) {
            *count = static_cast<int>(n);
            return TRUE;
        }
        *count = 0;
        r = dev->Acquire();
        // Acquire succeeds with a code other than DI_OK when the device was already acquired; in
        // that case the loop reads again.
        if (!Succeeded(r)) return FALSE;
        if (r == DI_OK) return TRUE;  // newly acquired: this call's events are lost
    }
    return FALSE;
}

// Shutting down first lets this run whatever state the devices are in. The second Shutdown
// releases what a failed Init left and returns g_di to null.
BOOL Restart() {
    Shutdown();
    if (Init() == TRUE) return TRUE;
    Shutdown();
    return FALSE;
}

// The compass direction of a hat: the nearest of the four, a diagonal counting as the one
// clockwise from it.
int PovDirection(uint32_t pov) { return static_cast<int>(((pov % 36000u) + 4500u) / 9000u % 4u); }

// Only the low 16 bits are tested, so 0xFFFF counts as centred as well as all ones. No heading can
// collide with it, since hundredths of degrees stay below 36000.
bool PovCentred(uint32_t pov) { return (pov & 0xFFFFu) == 0xFFFFu; }

}  // namespace

// From an empty range at 0, v = 100 with k = 0.95 widens to 0..100, shrinks to 2.5..97.5 and gives
// 2 * 50 / 95, about 1.05 times gain. The result can therefore slightly exceed gain when v sets a
// new extreme.
float JoyNormalise(float v, float* lo, float* hi, float gain, float k) {
    if (v < *lo) *lo = v;
    if (v > *hi) *hi = v;
    float mid = (*lo + *hi) / 2.0f;
    *hi = mid + (*hi - mid) * k;
    *lo = mid + (*lo - mid) * k;
    // Prevents a division by zero when the range has no width. With v still at *lo the result is
    // then -gain, not 0.
    if (*hi == *lo) *hi = *lo + 0.1f;
    return 2.0f * (v - (*lo + *hi) / 2.0f) / (*hi - *lo) * gain;
}

BOOL DirectInput(int mode) {
    if (mode == MODE_INIT) {
        // a second start-up without a shutdown starts clean
        g_inputStarted = Restart() == TRUE;
        return g_inputStarted ? TRUE : FALSE;
    }
    if (mode == MODE_RUN) return Run();
    if (mode == MODE_SHUTDOWN) {
        // Cleared so that a later InputReacquire refuses instead of bringing the devices back.
        g_inputStarted = false;
        return Shutdown();
    }
    return TRUE;
}

BOOL KeyReadEvents() { return ReadEvents(g_keyboard, g_keyEvents, &g_keyEventCount); }
BOOL MouseReadEvents() { return ReadEvents(g_mouse, g_mouseEvents, &g_mouseEventCount); }

// The flag changes only after Acquire succeeds. It records that the mouse is wanted, which
// InputReacquire and Shutdown go by.
BOOL MouseAcquire() {
    if (g_mouse && !Succeeded(g_mouse->Acquire())) return FALSE;
    g_mouseAcquired = 1;
    return TRUE;
}

BOOL MouseUnacquire() {
    if (g_mouse) g_mouse->Unacquire();
    g_mouseAcquired = 0;
    return TRUE;
}

BOOL InputReacquire() {
    if (!g_inputStarted) return FALSE;
    if (!g_di) return Restart();  // an earlier restart failed
    // All devices are tried before deciding, because another application's priority on one of them
    // outweighs a fault on another: a restart at that point would lose the joysticks.
    bool inBack = false, broken = false;
    auto acquire = [&](Device* d) {
        // A device that does not exist gives an error and so counts as broken, which leads to a
        // restart.
        HRESULT r = d ? d->Acquire() : DIERR_NOTINITIALIZED;
        if (Succeeded(r)) return;
        if (r == DIERR_OTHERAPPHASPRIO) inBack = true;
        else broken = true;
    };
    acquire(g_keyboard);
    for (int j = 0; j < g_joyCount; ++j) acquire(g_joy[j]);
    if (g_mouseAcquired) acquire(g_mouse);
    // Made again in the back, the joysticks could not be acquired and would be dropped.
    if (inBack) return FALSE;
    if (broken) return Restart();
    return TRUE;
}

// Calls the mouse device directly, since MouseUnacquire would clear g_mouseAcquired.
BOOL InputUnacquire() {
    if (g_keyboard) g_keyboard->Unacquire();
    for (int j = 0; j < g_joyCount; ++j) g_joy[j]->Unacquire();
    if (g_mouse) g_mouse->Unacquire();
    return TRUE;
}

namespace {

bool KeyReadState() {
    uint8_t keys[256];
    HRESULT r = g_keyboard ? g_keyboard->GetDeviceState(sizeof keys, keys) : DIERR_NOTINITIALIZED;
    // One retry after acquiring the keyboard again, so a lost device can recover within the same
    // call. If that fails too, g_keyState keeps its old contents.
    if (r != DI_OK && g_keyboard && Succeeded(g_keyboard->Acquire())) r = g_keyboard->GetDeviceState(sizeof keys, keys);
    if (r != DI_OK) return false;
    memcpy(g_keyState, keys, sizeof keys);
    return true;
}

}  // namespace

// A failure does not end the loop; the remaining joysticks are still read, and FALSE only says
// that at least one device kept old data.
BOOL InputReadState() {
    BOOL ok = KeyReadState() ? TRUE : FALSE;
    for (int j = 0; j < g_joyCount; ++j)
        if (!JoyRead(j)) ok = FALSE;
    return ok;
}

BOOL MouseReadState() {
    DIMOUSESTATE s;
    if (!g_mouse || g_mouse->GetDeviceState(sizeof s, &s) != DI_OK) return FALSE;
    MouseState& m = g_mouseState;
    // Adds in 64 bits so that the sum cannot overflow before it is clamped. At x = 630 with a
    // width of 640, a motion of 20 gives 639; a render size of 0 gives 0.
    auto clampAdd = [](int v, LONG d, int hi) {
        return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(v) + d, 0, std::max(hi, 1) - 1));
    };
    m.x = clampAdd(m.x, s.lX, g_renderWidth);
    m.y = clampAdd(m.y, s.lY, g_renderHeight);
    m.wheel = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(m.wheel) + s.lZ, INT32_MIN, INT32_MAX));
    uint32_t now = GetTickCount();
    for (int b = 0; b < MOUSE_BUTTON_MAX; ++b) {
        bool down = (s.rgbButtons[b] & 0x80) != 0;
        // Only the change from up to down counts as a press, so m.held must be updated after this
        // test, at the end of the loop body.
        if (down && !m.held[b]) {
            // The unsigned difference stays right when the tick counter wraps: a press at
            // 0xFFFFFFF0 and one at 0x10 are 32 ms apart.
            bool dbl = m.pressSeen[b] && now - m.lastPress[b] <= MOUSE_DOUBLE_CLICK_MS;
            m.doubleClick[b] = dbl ? 1 : 0;
            // A double click ends the pair: a third press starts a new one.
            m.pressSeen[b] = dbl ? 0 : 1;
            m.lastPress[b] = now;
        } else if (!down) {
            m.doubleClick[b] = 0;
        }
        m.held[b] = down ? 1 : 0;
    }
    return TRUE;
}

// Has side effects: the states it reads are stored in the globals, and reaching the mouse step
// adds its pending motion to g_mouseState. Joystick codes pack their numbers, so axis 2 of
// joystick 1 is 0x10102.
int InputCapture() {
    // Only what can be read now counts: a device's last state may be long gone.
    if (KeyReadState())
        for (int k = 1; k < 256; ++k)
            if (g_keyState[k] & 0x80) return k;
    for (int j = 0; j < g_joyCount; ++j) {
        if (!JoyRead(j)) continue;
        const JoyState& s = g_joyState[j];
        for (int a = 0; a < g_joyAxisCount[j]; ++a)
            if (!g_joyAxisAtExtreme[j][a] && abs(s.axes[a]) > INPUT_CAPTURE_AXIS) return INPUT_CODE_JOY_AXIS | j << 8 | a;
        for (int b = 0; b < g_joyButtonCount[j]; ++b)
            if (s.buttons[b] & 0x80) return INPUT_CODE_JOY_BUTTON | j << 8 | b;
        // The hat number stays 0 because only one hat is read per joystick. A heading of 9000 is
        // direction 1, so joystick 1 gives 0x30101.
        if (g_joyPovCount[j] > 0 && !PovCentred(s.pov)) return INPUT_CODE_JOY_POV | j << 8 | PovDirection(s.pov);
    }
    if (MouseReadState())
        for (int b = 0; b < MOUSE_BUTTON_MAX; ++b)
            if (g_mouseState.held[b]) return INPUT_CODE_MOUSE | b;
    return INPUT_CODE_NONE;
}

void InputCaptureText(int code, char* out, int size) {
    if (!out || size <= 0) return;
    size_t n = static_cast<size_t>(size);
    // Splits the packed numbers: 0x10102 gives joystick 1 and low 2. For a mouse code, low is the
    // button.
    unsigned long joy = static_cast<unsigned long>(code >> 8 & 0xFF), low = static_cast<unsigned long>(code & 0xFF);
    if (code > 0 && code < 256) {
        const char* name = dinput::DikName(static_cast<uint8_t>(code));
        if (name) snprintf(out, n, "Pressed key:%s", name);
        else snprintf(out, n, "Pressed key:#%d", code);
        return;
    }
    // Negative codes, INPUT_CODE_NONE among them, become 0 first, so their high bits cannot be
    // mistaken for a kind; they end in the default text.
    switch (code < 0 ? 0 : code & INPUT_CODE_KIND) {
        case INPUT_CODE_JOY_AXIS: snprintf(out, n, "Joynum:%lu Axis:%lu", joy, low); return;
        case INPUT_CODE_JOY_BUTTON: snprintf(out, n, "Joynum:%lu Button:%lu", joy, low); return;
        // The low byte holds two numbers here: 0x13 would read as hat 1, direction 3.
        case INPUT_CODE_JOY_POV: snprintf(out, n, "Joynum:%lu Povnum:%lu Axis:%lu", joy, low >> 4, low & 15); return;
        case INPUT_CODE_MOUSE: snprintf(out, n, "Mouse button:%lu", low); return;
        default: snprintf(out, n, "No input available."); return;
    }
}
