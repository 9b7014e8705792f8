// Our stand-in for DirectInput 7: the system keyboard, the system mouse and joysticks,
// with buffered events (32 by default, overflow reported once), acquisition in the
// foreground, immediate states and custom joystick data formats.
//
// Everything sits in namespace dinput, since the module's own start-up part is called
// DirectInput. The numeric codes (results, flags, offsets, scan codes) are those of the
// real interface. Devices are fed by the back ends (SDL events and joysticks, the headless
// script) through the Feed* functions at the end; everything runs on the host's thread.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

namespace dinput {

// Results.
constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;        // already acquired / nothing to do
constexpr HRESULT DI_BUFFEROVERFLOW = 1;  // data read, but some were lost since the last read
constexpr HRESULT DI_PROPNOEFFECT = 1;
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
constexpr HRESULT DIERR_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = static_cast<HRESULT>(0x8007047Eu);
inline bool Succeeded(HRESULT r) { return r >= 0; }

constexpr DWORD DIRECTINPUT_VERSION = 0x0700;

// Cooperative levels.
enum : DWORD { DISCL_EXCLUSIVE = 1, DISCL_NONEXCLUSIVE = 2, DISCL_FOREGROUND = 4, DISCL_BACKGROUND = 8 };
// Object types for data formats and enumeration.
enum : DWORD {
    DIDFT_ALL = 0, DIDFT_RELAXIS = 0x01, DIDFT_ABSAXIS = 0x02, DIDFT_AXIS = 0x03, DIDFT_PSHBUTTON = 0x04,
    DIDFT_TGLBUTTON = 0x08, DIDFT_BUTTON = 0x0C, DIDFT_POV = 0x10, DIDFT_ANYINSTANCE = 0x00FFFF00u,
};
enum : DWORD { DIDF_ABSAXIS = 1, DIDF_RELAXIS = 2 };
enum : BOOL { DIENUM_STOP = 0, DIENUM_CONTINUE = 1 };
enum : DWORD { DIDEVTYPE_DEVICE = 1, DIDEVTYPE_MOUSE = 2, DIDEVTYPE_KEYBOARD = 3, DIDEVTYPE_JOYSTICK = 4 };
enum : DWORD { DIEDFL_ALLDEVICES = 0, DIEDFL_ATTACHEDONLY = 1 };
enum : DWORD { DIGDD_PEEK = 1 };
// Properties and how they address an object.
enum : int { DIPROP_BUFFERSIZE = 1, DIPROP_RANGE = 4 };
enum : DWORD { DIPH_DEVICE = 0, DIPH_BYOFFSET = 1 };

// Mouse offsets in the standard mouse format.
enum : DWORD { DIMOFS_X = 0, DIMOFS_Y = 4, DIMOFS_Z = 8, DIMOFS_BUTTON0 = 12, DIMOFS_BUTTON1 = 13,
               DIMOFS_BUTTON2 = 14, DIMOFS_BUTTON3 = 15 };

// Identifiers (our own values; only compared with each other).
extern const GUID GUID_SysKeyboard, GUID_SysMouse, GUID_XAxis, GUID_YAxis, GUID_ZAxis, GUID_RxAxis, GUID_RyAxis,
    GUID_RzAxis, GUID_Slider, GUID_Button, GUID_POV, IID_IDirectInputDevice2;

// One buffered event: 16 bytes.
struct DIDEVICEOBJECTDATA {
    DWORD dwOfs;        // keyboard: the scan code; mouse: DIMOFS_*
    DWORD dwData;       // keys and buttons: 0x80 pressed; axes: the relative motion (signed)
    DWORD dwTimeStamp;  // GetTickCount at the event
    DWORD dwSequence;   // increasing over all devices
};
static_assert(sizeof(DIDEVICEOBJECTDATA) == 16);

struct DIOBJECTDATAFORMAT {
    const GUID* pguid;  // nullptr: any object of the type
    DWORD dwOfs;
    DWORD dwType;  // DIDFT_* class | DIDFT_ANYINSTANCE or an instance number << 8
    DWORD dwFlags;
};

struct DIDATAFORMAT {
    DWORD dwSize, dwObjSize, dwFlags, dwDataSize, dwNumObjs;
    const DIOBJECTDATAFORMAT* rgodf;
};
// The standard formats: 256 key bytes; DIMOUSESTATE.
extern const DIDATAFORMAT c_dfDIKeyboard, c_dfDIMouse;

struct DIMOUSESTATE {
    LONG lX, lY, lZ;
    BYTE rgbButtons[4];
};
static_assert(sizeof(DIMOUSESTATE) == 16);

struct DIPROPHEADER {
    DWORD dwSize, dwHeaderSize, dwObj, dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin, lMax;
};

struct DIDEVICEINSTANCE {
    DWORD dwSize;
    GUID guidInstance, guidProduct;
    DWORD dwDevType;
    char tszInstanceName[MAX_PATH];
    char tszProductName[MAX_PATH];
};

struct DIDEVICEOBJECTINSTANCE {
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs, dwType, dwFlags;
    char tszName[MAX_PATH];
};

using EnumDevicesCallback = BOOL (*)(const DIDEVICEINSTANCE* instance, void* ref);
using EnumObjectsCallback = BOOL (*)(const DIDEVICEOBJECTINSTANCE* object, void* ref);

struct DeviceState;  // internal

class Device {
public:
    HRESULT SetDataFormat(const DIDATAFORMAT* format);
    HRESULT SetCooperativeLevel(HWND wnd, DWORD flags);
    HRESULT SetProperty(int property, const DIPROPHEADER* header);
    // DI_OK when newly acquired, DI_NOEFFECT when it already was, an error otherwise.
    HRESULT Acquire();
    HRESULT Unacquire();
    HRESULT Poll();
    HRESULT GetDeviceState(DWORD size, void* data);
    // count: in, the room in records; out, the records delivered. DI_BUFFEROVERFLOW once
    // after events were lost; DIERR_NOTACQUIRED / DIERR_INPUTLOST when not acquired.
    HRESULT GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* records, DWORD* count, DWORD flags);
    HRESULT EnumObjects(EnumObjectsCallback callback, void* ref, DWORD flags);
    HRESULT QueryInterface(const GUID& iid, void** out);
    ULONG AddRef();
    ULONG Release();

    DeviceState* state;  // internal
};

class DirectInput7 {
public:
    HRESULT CreateDevice(const GUID& guid, Device** out, void* outer);
    HRESULT EnumDevices(DWORD devType, EnumDevicesCallback callback, void* ref, DWORD flags);
    ULONG AddRef();
    ULONG Release();

    ULONG refs = 1;
};

HRESULT DirectInputCreate(HINSTANCE instance, DWORD version, DirectInput7** out, void* outer);

// ---- Feeding the devices (back ends, the headless script, tests) ----

// Keys by scan code; events reach the acquired keyboards, the held state all of them.
void FeedKey(uint8_t scanCode, bool down);
void FeedMouseMove(int dx, int dy);
void FeedMouseWheel(int dz);
void FeedMouseButton(int button, bool down);  // 0 left, 1 right, 2 middle, 3 extra
// The application's window went to the back (devices with DISCL_FOREGROUND are lost and
// cannot be acquired) or came to the front again.
void FeedForeground(bool front);

// Joysticks as the back ends see them: axes -32768..32767, buttons, hats as SDL's masks
// (1 up, 2 right, 4 down, 8 left, 0 centred).
constexpr int JOY_MAX_AXES = 16, JOY_MAX_BUTTONS = 64, JOY_MAX_HATS = 4;
struct JoystickRaw {
    int axes, buttons, hats;
    int16_t axis[JOY_MAX_AXES];
    uint8_t button[JOY_MAX_BUTTONS];
    uint8_t hat[JOY_MAX_HATS];
};

// Scripted and test joysticks, listed before the back end's real ones. Returns the index
// or -1 when eight are there.
int VirtualJoystickAdd(int axes, int buttons, int hats);
void VirtualJoystickSetAxis(int joystick, int axis, int value);
void VirtualJoystickSetButton(int joystick, int button, bool down);
void VirtualJoystickSetHat(int joystick, int hat, int mask);
// Unplugs (false) or plugs in a scripted joystick: while unplugged it is not listed and its
// devices are lost and cannot be acquired (DIERR_INPUTLOST).
void VirtualJoystickSetAttached(int joystick, bool attached);
void VirtualJoysticksClear();
int VirtualJoystickCount();

// Tests: the next `count` buffered reads of any acquired device answer `result` with no
// records, as a device does whose buffer keeps overflowing. 0 ends it.
void InjectReadResults(int count, HRESULT result);
int InjectedReadsLeft();

// The module's per-frame input step: the headless script plays the events due.
void FrameTick();

// Hundredths of degrees clockwise from north for a hat mask; all ones when centred.
DWORD HatToPov(int mask);
// The scaled value of a raw axis in [lo, hi].
LONG AxisScale(int raw, LONG lo, LONG hi);

}  // namespace dinput
