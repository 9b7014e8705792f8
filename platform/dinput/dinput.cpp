// The DirectInput stand-in: devices, their buffers and acquisition, fed by the back ends.
#include "platform/dinput/dinput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/dinput/dinput_backend.h"

namespace dinput {

const GUID GUID_SysKeyboard = {0x5A440001, 0, 0, {0}};
const GUID GUID_SysMouse = {0x5A440002, 0, 0, {0}};
const GUID GUID_XAxis = {0x5A441001, 0, 0, {0}};
const GUID GUID_YAxis = {0x5A441002, 0, 0, {0}};
const GUID GUID_ZAxis = {0x5A441003, 0, 0, {0}};
const GUID GUID_RxAxis = {0x5A441004, 0, 0, {0}};
const GUID GUID_RyAxis = {0x5A441005, 0, 0, {0}};
const GUID GUID_RzAxis = {0x5A441006, 0, 0, {0}};
const GUID GUID_Slider = {0x5A441007, 0, 0, {0}};
const GUID GUID_Button = {0x5A441008, 0, 0, {0}};
const GUID GUID_POV = {0x5A441009, 0, 0, {0}};
const GUID IID_IDirectInputDevice2 = {0x5A442002, 0, 0, {0}};
// A joystick's GUID is this base plus its enumeration index, so index 2 is 0x5A4A0002.
// CreateDevice subtracts the base to get the index back.
constexpr uint32_t kJoystickGuidBase = 0x5A4A0000;

// Neither standard format lists objects: SetDataFormat checks only the data size for keyboard and
// mouse, and GetDeviceState fills their fixed layouts directly.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                  sizeof(DIMOUSESTATE), 0, nullptr};

enum class Kind { Keyboard, Mouse, Joystick };
enum ObjClass { OBJ_AXIS, OBJ_BUTTON, OBJ_POV };

// One entry of a joystick data format: the offset in the caller's block and the axis, button or
// hat that feeds it. SetDataFormat builds the list, SetProperty changes the axis ranges and
// GetDeviceState walks it.
struct Mapping {
    DWORD ofs;
    ObjClass cls;
    int instance;
    LONG lo, hi;  // axes: the range
};

// Everything behind one Device. The face handed to the caller is embedded here, so both live and
// die together when Destroy deletes this.
struct DeviceState {
    Kind kind;
    Device face;
    ULONG refs = 1;
    bool formatSet = false;
    DWORD coop = 0;
    // Set when focus loss or unplugging takes the device away, and cleared by the next successful
    // Acquire. Until then calls answer DIERR_INPUTLOST instead of DIERR_NOTACQUIRED.
    bool acquired = false, lost = false;
    // In records. At 0, the starting value, Push stores nothing and GetDeviceData refuses to read.
    DWORD bufferSize = 0;
    std::deque<DIDEVICEOBJECTDATA> buffer;
    bool overflow = false;
    // mouse: motion since the last state read
    LONG mx = 0, my = 0, mz = 0;
    // joystick
    int joyIndex = -1;        // enumeration index
    // Tells how to read the index above: when set, it is a position in g_virtual; otherwise it
    // still counts the virtual joysticks listed before the back end's own.
    bool virtualJoy = false;  // one of ours, not the back end's
    void* handle = nullptr;
    JoystickRaw raw{};
    std::vector<Mapping> map;
    // Joysticks: the block size SetDataFormat accepted. GetDeviceState demands exactly this size.
    DWORD dataSize = 0;
};

namespace {

// Null before the first DirectInputCreate and after the last object is released, hence the tests
// before each use. Single entries may be null too.
const InputBackend* g_backend = nullptr;
int g_objects = 0;  // live DirectInput objects
std::vector<DeviceState*> g_devices;
// Held keys by scan code, 0x80 when down, shared by all keyboards. Kept up to date even while no
// keyboard is acquired, so a fresh Acquire sees keys already held.
BYTE g_keys[256] = {};
BYTE g_buttons[4] = {};
// Shared by all devices, so that keyboard and mouse records can be put in order of arrival.
DWORD g_sequence = 0;
bool g_front = true;
uint32_t g_frame = 0;
// Scripted and test joysticks; a detached one is not listed and its devices are lost.
struct VirtualJoystick {
    JoystickRaw raw;
    bool attached = true;
};
// Devices refer to these by position, so unplugging clears the flag and leaves the element in
// place.
std::vector<VirtualJoystick> g_virtual;
// Tests: results the next buffered reads give instead of their data.
int g_injectedReads = 0;
HRESULT g_injectedResult = DI_OK;

// The type of each axis by number. Users clamp the number to 7, so every axis from the seventh on
// is a slider.
const GUID* const kAxisGuids[8] = {&GUID_XAxis, &GUID_YAxis, &GUID_ZAxis, &GUID_RxAxis,
                                   &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};

bool SameGuid(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

// An index past the end also counts as detached, which is the case once VirtualJoysticksClear has
// emptied the list.
bool Detached(const DeviceState* d) {
    return d->virtualJoy && (d->joyIndex >= static_cast<int>(g_virtual.size()) ||
                             !g_virtual[static_cast<size_t>(d->joyIndex)].attached);
}

void Push(DeviceState* d, DWORD ofs, DWORD data) {
    if (!d->acquired || d->bufferSize == 0) return;
    // A full buffer keeps its old records and drops the new one. The flag lets GetDeviceData
    // report the loss.
    if (d->buffer.size() >= d->bufferSize) {
        d->overflow = true;
        return;
    }
    d->buffer.push_back({ofs, data, GetTickCount(), ++g_sequence});
}

// Motion of an axis joins the newest record of the same axis when no button came since,
// so that a fast mouse does not crowd the clicks out of the buffer.
void PushMotion(DeviceState* d, DWORD ofs, int delta) {
    if (!d->acquired || d->bufferSize == 0 || delta == 0) return;
    // Search from the newest record back, past other axes, and stop at a button so that motion
    // never moves to the other side of a click. X+3, Y+1, X+2 leaves two records, X 5 and Y 1;
    // with a button before the last motion, X+2 gets its own record.
    for (auto it = d->buffer.rbegin(); it != d->buffer.rend(); ++it) {
        if (it->dwOfs >= DIMOFS_BUTTON0) break;
        if (it->dwOfs == ofs) {
            // The sum is signed although the field is not: -3 is stored as 0xFFFFFFFD, and adding
            // 1 gives 0xFFFFFFFE, which is -2. Merging needs no room, so it works on a full buffer
            // too.
            it->dwData = static_cast<DWORD>(static_cast<int32_t>(it->dwData) + delta);
            it->dwTimeStamp = GetTickCount();
            return;
        }
    }
    Push(d, ofs, static_cast<DWORD>(delta));
}

// Only an exclusive mouse captures the pointer; for other devices this does nothing, so callers
// need not check the kind.
void SetCapture(DeviceState* d, bool on) {
    if (d->kind == Kind::Mouse && (d->coop & DISCL_EXCLUSIVE) && g_backend && g_backend->mouseCapture)
        g_backend->mouseCapture(on);
}

int BackendJoysticks() { return g_backend && g_backend->joystickCount ? g_backend->joystickCount() : 0; }

// Resolves an enumeration index, virtual joysticks first: with two of them, index 3 is the back
// end's number 1. False means that nothing is plugged in there.
bool JoystickCounts(int index, char* name, int nameSize, JoystickRaw* counts) {
    int nv = static_cast<int>(g_virtual.size());
    if (index < 0) return false;
    if (index < nv) {
        if (!g_virtual[static_cast<size_t>(index)].attached) return false;
        *counts = g_virtual[static_cast<size_t>(index)].raw;
        snprintf(name, static_cast<size_t>(nameSize), "Scripted joystick %d", index + 1);
        return true;
    }
    if (!g_backend || !g_backend->joystickInfo) return false;
    return g_backend->joystickInfo(index - nv, name, nameSize, counts);
}

void ReadJoystick(DeviceState* d) {
    if (d->virtualJoy) {
        if (d->joyIndex < static_cast<int>(g_virtual.size())) d->raw = g_virtual[static_cast<size_t>(d->joyIndex)].raw;
    } else if (d->handle && g_backend && g_backend->joystickRead) {
        // Read into a local, so that a failed read leaves the last good values in the device.
        JoystickRaw r{};
        if (g_backend->joystickRead(d->handle, &r)) d->raw = r;
    }
}

void Destroy(DeviceState* d) {
    if (d->acquired) SetCapture(d, false);
    if (d->handle && g_backend && g_backend->joystickClose) g_backend->joystickClose(d->handle);
    // Leave the list before the delete, or the Feed functions would walk over a freed device.
    g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), d), g_devices.end());
    delete d;
}

}  // namespace

DWORD HatToPov(int mask) {
    // Two neighbouring bits make a diagonal: right and down is 2 + 4 = 6, giving 13500. Bits above
    // the low four are ignored.
    switch (mask & 15) {
        case 1: return 0;
        case 3: return 4500;
        case 2: return 9000;
        case 6: return 13500;
        case 4: return 18000;
        case 12: return 22500;
        case 8: return 27000;
        case 9: return 31500;
        default: return 0xFFFFFFFFu;  // centred (or an impossible combination)
    }
}

LONG AxisScale(int raw, LONG lo, LONG hi) {
    // Shift the raw value to 0..65535 so that both ends land exactly on lo and hi. For
    // -1000..1000, raw 0 gives t just above one half, and the result rounds to 0. The span is
    // computed in double because hi - lo can exceed a LONG.
    double t = (static_cast<double>(std::clamp(raw, -32768, 32767)) + 32768.0) / 65535.0;
    return static_cast<LONG>(std::lround(lo + t * (static_cast<double>(hi) - lo)));
}

// ---- DirectInput7 ----

HRESULT DirectInputCreate(HINSTANCE, DWORD version, DirectInput7** out, void* outer) {
    if (!out || outer) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (version < 0x0300 || version > DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    // The first object chooses and attaches the back end; later ones share it.
    if (g_objects++ == 0) {
        g_backend = PlatformIsHeadless() ? &g_headlessInputBackend : &g_sdlInputBackend;
        g_frame = 0;
        if (g_backend->attach) g_backend->attach();
    }
    *out = new DirectInput7;
    return DI_OK;
}

ULONG DirectInput7::AddRef() { return ++refs; }

ULONG DirectInput7::Release() {
    // Kept in a local because the member is gone after delete this.
    ULONG r = --refs;
    if (r == 0) {
        delete this;
        if (--g_objects == 0 && g_backend) {
            // Devices outlive their object in the real interface; here they go with it.
            while (!g_devices.empty()) Destroy(g_devices.back());
            // Detach comes after the loop, since Destroy still needs the back end to free the
            // mouse and close joystick handles.
            if (g_backend->detach) g_backend->detach();
            g_backend = nullptr;
        }
    }
    return r;
}

HRESULT DirectInput7::EnumDevices(DWORD devType, EnumDevicesCallback callback, void* ref, DWORD) {
    if (!callback) return DIERR_INVALIDPARAM;
    // Only joysticks are listed. Another device type succeeds without a callback.
    if (devType != DIDEVTYPE_JOYSTICK && devType != 0) return DI_OK;
    int n = static_cast<int>(g_virtual.size()) + BackendJoysticks();
    for (int i = 0; i < n; ++i) {
        DIDEVICEINSTANCE inst{};
        inst.dwSize = sizeof inst;
        inst.guidInstance = {kJoystickGuidBase + static_cast<uint32_t>(i), 0, 0, {0}};
        inst.guidProduct = inst.guidInstance;
        inst.dwDevType = DIDEVTYPE_JOYSTICK;
        JoystickRaw counts{};
        // An unplugged joystick is skipped but keeps its index, so the GUIDs of those after it do
        // not shift.
        if (!JoystickCounts(i, inst.tszProductName, MAX_PATH, &counts)) continue;
        memcpy(inst.tszInstanceName, inst.tszProductName, MAX_PATH);
        if (callback(&inst, ref) == DIENUM_STOP) break;
    }
    return DI_OK;
}

HRESULT DirectInput7::CreateDevice(const GUID& guid, Device** out, void* outer) {
    if (!out || outer) return DIERR_INVALIDPARAM;
    *out = nullptr;
    auto* d = new DeviceState;
    // The face's methods reach their data through this pointer, so it must be set before the face
    // is handed out.
    d->face.state = d;
    if (SameGuid(guid, GUID_SysKeyboard)) {
        d->kind = Kind::Keyboard;
    } else if (SameGuid(guid, GUID_SysMouse)) {
        d->kind = Kind::Mouse;
    } else if (guid.data1 >= kJoystickGuidBase && guid.data1 < kJoystickGuidBase + 0x100) {
        d->kind = Kind::Joystick;
        int index = static_cast<int>(guid.data1 - kJoystickGuidBase);
        char name[MAX_PATH];
        JoystickRaw counts{};
        if (!JoystickCounts(index, name, MAX_PATH, &counts)) {
            delete d;
            return DIERR_DEVICENOTREG;
        }
        int nv = static_cast<int>(g_virtual.size());
        // The counts are needed from the start: EnumObjects and SetDataFormat use them before the
        // first read.
        d->raw = counts;
        if (index < nv) {
            d->virtualJoy = true;
            d->joyIndex = index;
        } else {
            d->joyIndex = index;
            // The back end numbers its joysticks from 0, so the virtual ones are taken off the
            // index.
            d->handle = g_backend && g_backend->joystickOpen ? g_backend->joystickOpen(index - nv) : nullptr;
            if (!d->handle) {
                delete d;
                return DIERR_DEVICENOTREG;
            }
        }
    } else {
        delete d;
        return DIERR_DEVICENOTREG;
    }
    g_devices.push_back(d);
    *out = &d->face;
    return DI_OK;
}

// ---- Device ----

ULONG Device::AddRef() { return ++state->refs; }

ULONG Device::Release() {
    ULONG r = --state->refs;
    if (r == 0) Destroy(state);
    return r;
}

HRESULT Device::QueryInterface(const GUID& iid, void** out) {
    if (!out) return DIERR_INVALIDPARAM;
    if (!SameGuid(iid, IID_IDirectInputDevice2)) {
        *out = nullptr;
        return DIERR_NOINTERFACE;
    }
    // The same object serves both interfaces, so the caller gets one more reference to release.
    AddRef();
    *out = this;
    return DI_OK;
}

HRESULT Device::EnumObjects(EnumObjectsCallback callback, void* ref, DWORD flags) {
    DeviceState* d = state;
    if (!callback) return DIERR_INVALIDPARAM;
    if (d->kind != Kind::Joystick) return DI_OK;
    // The object class is in the low byte of the flags; 0 asks for every class.
    DWORD cls = flags & 0xFF;
    // Reports one object and returns false when the callback wants to stop, which ends the whole
    // enumeration and not just the current class. The instance number goes into dwType from bit 8
    // up, where SetDataFormat looks for it.
    auto emit = [&](const GUID& type, DWORD ofs, DWORD dwType, const char* what, int i) {
        DIDEVICEOBJECTINSTANCE o{};
        o.dwSize = sizeof o;
        o.guidType = type;
        o.dwOfs = ofs;
        o.dwType = dwType;
        snprintf(o.tszName, sizeof o.tszName, "%s %d", what, i);
        return callback(&o, ref) != DIENUM_STOP;
    };
    if (cls == DIDFT_ALL || (cls & DIDFT_ABSAXIS))
        for (int i = 0; i < d->raw.axes; ++i)
            if (!emit(*kAxisGuids[std::min(i, 7)], static_cast<DWORD>(4 * i), DIDFT_ABSAXIS | (static_cast<DWORD>(i) << 8),
                      "Axis", i))
                return DI_OK;
    if (cls == DIDFT_ALL || (cls & DIDFT_BUTTON))
        for (int i = 0; i < d->raw.buttons; ++i)
            if (!emit(GUID_Button, static_cast<DWORD>(48 + i), DIDFT_PSHBUTTON | (static_cast<DWORD>(i) << 8), "Button", i))
                return DI_OK;
    if (cls == DIDFT_ALL || (cls & DIDFT_POV))
        for (int i = 0; i < d->raw.hats; ++i)
            if (!emit(GUID_POV, static_cast<DWORD>(32 + 4 * i), DIDFT_POV | (static_cast<DWORD>(i) << 8), "Hat", i))
                return DI_OK;
    return DI_OK;
}

HRESULT Device::SetDataFormat(const DIDATAFORMAT* f) {
    DeviceState* d = state;
    if (!f) return DIERR_INVALIDPARAM;
    if (d->acquired) return DIERR_ACQUIRED;
    if (d->kind == Kind::Keyboard) {
        if (f->dwDataSize != 256) return DIERR_INVALIDPARAM;
    } else if (d->kind == Kind::Mouse) {
        if (f->dwDataSize != sizeof(DIMOUSESTATE)) return DIERR_INVALIDPARAM;
    } else {
        if (f->dwDataSize == 0 || f->dwDataSize % 4 || f->dwDataSize > 4096 || (f->dwNumObjs && !f->rgodf))
            return DIERR_INVALIDPARAM;
        // Built aside and moved in only when every entry has been matched, so a refused format
        // leaves the previous one in force.
        std::vector<Mapping> map;
        // Each axis, button or hat can feed only one entry.
        bool used[3][JOY_MAX_BUTTONS] = {};
        const int have[3] = {d->raw.axes, d->raw.buttons, d->raw.hats};
        for (DWORD i = 0; i < f->dwNumObjs; ++i) {
            const DIOBJECTDATAFORMAT& o = f->rgodf[i];
            ObjClass cls = (o.dwType & DIDFT_AXIS) ? OBJ_AXIS : (o.dwType & DIDFT_BUTTON) ? OBJ_BUTTON
                           : (o.dwType & DIDFT_POV) ? OBJ_POV : OBJ_AXIS;
            if (!(o.dwType & (DIDFT_AXIS | DIDFT_BUTTON | DIDFT_POV))) return DIERR_INVALIDPARAM;
            DWORD size = cls == OBJ_BUTTON ? 1 : 4;
            // The offset is checked first so that the unsigned subtraction cannot wrap. In an
            // 80-byte block, offset 78 leaves 2 bytes: enough for a button, too few for an axis.
            if (o.dwOfs > f->dwDataSize || f->dwDataSize - o.dwOfs < size) return DIERR_INVALIDPARAM;
            int inst = -1;
            // Any instance: take the first free object of the class. For axes a given GUID must
            // match as well, so two entries without one get axes 0 and 1.
            if ((o.dwType & DIDFT_ANYINSTANCE) == DIDFT_ANYINSTANCE) {
                for (int k = 0; k < have[cls]; ++k) {
                    if (used[cls][k]) continue;
                    if (o.pguid && cls == OBJ_AXIS && !SameGuid(*o.pguid, *kAxisGuids[std::min(k, 7)])) continue;
                    inst = k;
                    break;
                }
            } else {
                // A fixed instance: a dwType of 0x0302 asks for axis 3, and fails if that axis is
                // missing or taken.
                int k = static_cast<int>((o.dwType >> 8) & 0xFFFF);
                if (k < have[cls] && !used[cls][k]) inst = k;
            }
            if (inst < 0) return DIERR_INVALIDPARAM;
            used[cls][inst] = true;
            // Axes start with the range 0..65535. A new format therefore discards ranges set
            // earlier, and DIPROP_RANGE has to follow SetDataFormat.
            map.push_back({o.dwOfs, cls, inst, 0, 65535});
        }
        d->map = std::move(map);
        d->dataSize = f->dwDataSize;
    }
    d->formatSet = true;
    return DI_OK;
}

HRESULT Device::SetCooperativeLevel(HWND wnd, DWORD flags) {
    DeviceState* d = state;
    if (d->acquired) return DIERR_ACQUIRED;
    bool ex = flags & DISCL_EXCLUSIVE, nonex = flags & DISCL_NONEXCLUSIVE;
    bool fg = flags & DISCL_FOREGROUND, bg = flags & DISCL_BACKGROUND;
    // Exactly one flag of each pair is required; equality catches both the missing and the doubled
    // choice.
    if (ex == nonex || fg == bg) return DIERR_INVALIDPARAM;
    if (fg && !IsWindow(wnd)) return DIERR_INVALIDPARAM;
    d->coop = flags;
    return DI_OK;
}

HRESULT Device::SetProperty(int property, const DIPROPHEADER* h) {
    DeviceState* d = state;
    if (!h || h->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (property == DIPROP_BUFFERSIZE) {
        if (h->dwHow != DIPH_DEVICE || h->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
        if (d->acquired) return DIERR_ACQUIRED;
        // Larger requests are cut to 1024 records. Shrinking below what is queued drops the newest
        // records first.
        d->bufferSize = std::min<DWORD>(reinterpret_cast<const DIPROPDWORD*>(h)->dwData, 1024);
        while (d->buffer.size() > d->bufferSize) d->buffer.pop_back();
        return DI_OK;
    }
    if (property == DIPROP_RANGE) {
        if (d->kind != Kind::Joystick || h->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
        const auto* r = reinterpret_cast<const DIPROPRANGE*>(h);
        if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
        bool found = false;
        for (Mapping& m : d->map) {
            if (m.cls != OBJ_AXIS) continue;
            // Without DIPH_BYOFFSET the range applies to every mapped axis. With it, dwObj is the
            // offset from the data format, and no match is an error.
            if (h->dwHow == DIPH_BYOFFSET && m.ofs != h->dwObj) continue;
            m.lo = r->lMin;
            m.hi = r->lMax;
            found = true;
        }
        return found ? DI_OK : DIERR_INVALIDPARAM;
    }
    return DIERR_INVALIDPARAM;
}

HRESULT Device::Acquire() {
    DeviceState* d = state;
    if (!d->formatSet) return DIERR_INVALIDPARAM;
    // Return before the resets below, so that a repeated Acquire does not throw away queued
    // events.
    if (d->acquired) return DI_NOEFFECT;
    if (Detached(d)) return DIERR_INPUTLOST;
    if ((d->coop & DISCL_FOREGROUND) && !g_front) return DIERR_OTHERAPPHASPRIO;
    d->acquired = true;
    d->lost = false;
    // Events and motion left from an earlier acquisition must not show up in this one.
    d->buffer.clear();
    d->overflow = false;
    d->mx = d->my = d->mz = 0;
    // Gives GetDeviceState current values even before the first Poll.
    if (d->kind == Kind::Joystick) ReadJoystick(d);
    SetCapture(d, true);
    return DI_OK;
}

HRESULT Device::Unacquire() {
    DeviceState* d = state;
    if (!d->acquired) return DI_NOEFFECT;
    // Records still queued stay, but cannot be read any more: GetDeviceData needs an acquired
    // device and Acquire clears them.
    d->acquired = false;
    SetCapture(d, false);
    return DI_OK;
}

HRESULT Device::Poll() {
    DeviceState* d = state;
    if (!d->acquired) return d->lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
    if (d->kind != Kind::Joystick) return DI_NOEFFECT;
    // Joystick values change only here and in Acquire, so a caller that never polls keeps reading
    // the same state.
    ReadJoystick(d);
    return DI_OK;
}

HRESULT Device::GetDeviceState(DWORD size, void* data) {
    DeviceState* d = state;
    if (!data) return DIERR_INVALIDPARAM;
    if (!d->acquired) return d->lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
    switch (d->kind) {
        case Kind::Keyboard:
            if (size != 256) return DIERR_INVALIDPARAM;
            memcpy(data, g_keys, 256);
            return DI_OK;
        case Kind::Mouse: {
            if (size != sizeof(DIMOUSESTATE)) return DIERR_INVALIDPARAM;
            DIMOUSESTATE s{d->mx, d->my, d->mz, {g_buttons[0], g_buttons[1], g_buttons[2], g_buttons[3]}};
            memcpy(data, &s, sizeof s);
            // Mouse motion is relative, so each read starts a new sum. The buffered records are
            // separate and still hold the same motion.
            d->mx = d->my = d->mz = 0;
            return DI_OK;
        }
        case Kind::Joystick: {
            if (size != d->dataSize) return DIERR_INVALIDPARAM;
            auto* out = static_cast<uint8_t*>(data);
            // Bytes that no entry of the format covers read as 0.
            memset(out, 0, size);
            for (const Mapping& m : d->map) {
                if (m.cls == OBJ_AXIS) {
                    // The count is tested again because a read replaces the counts along with the
                    // values; a missing axis reads as centred. The copy below goes through memcpy
                    // because offsets need not be aligned.
                    LONG v = AxisScale(m.instance < d->raw.axes ? d->raw.axis[m.instance] : 0, m.lo, m.hi);
                    memcpy(out + m.ofs, &v, 4);
                } else if (m.cls == OBJ_BUTTON) {
                    out[m.ofs] = m.instance < d->raw.buttons && d->raw.button[m.instance] ? 0x80 : 0;
                } else {
                    DWORD pov = HatToPov(m.instance < d->raw.hats ? d->raw.hat[m.instance] : 0);
                    memcpy(out + m.ofs, &pov, 4);
                }
            }
            return DI_OK;
        }
    }
    return DIERR_INVALIDPARAM;
}

HRESULT Device::GetDeviceData(DWORD recordSize, DIDEVICEOBJECTDATA* records, DWORD* count, DWORD flags) {
    DeviceState* d = state;
    if (!count || recordSize != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
    if (!d->acquired) {
        *count = 0;
        return d->lost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
    }
    if (d->bufferSize == 0) {
        *count = 0;
        return DIERR_INVALIDPARAM;
    }
    // Injected results come before the buffer is touched, so real records stay queued for later
    // reads.
    if (g_injectedReads > 0) {
        --g_injectedReads;
        *count = 0;
        return g_injectedResult;
    }
    // Room for 10 with 3 queued delivers 3. With a null records pointer the same number is counted
    // and, unless peeking, discarded, which is a way to flush the buffer.
    DWORD n = std::min<DWORD>(*count, static_cast<DWORD>(d->buffer.size()));
    if (records)
        for (DWORD i = 0; i < n; ++i) records[i] = d->buffer[i];
    *count = n;
    // A peek removes nothing and leaves the overflow flag for the next real read to report.
    if (flags & DIGDD_PEEK) return d->overflow ? DI_BUFFEROVERFLOW : DI_OK;
    d->buffer.erase(d->buffer.begin(), d->buffer.begin() + n);
    HRESULT r = d->overflow ? DI_BUFFEROVERFLOW : DI_OK;
    d->overflow = false;
    return r;
}

// ---- feeding ----

void FeedKey(uint8_t scan, bool down) {
    // Scan code 0 is ignored and never reaches the state or the buffers.
    if (scan == 0) return;
    g_keys[scan] = down ? 0x80 : 0;
    for (DeviceState* d : g_devices)
        if (d->kind == Kind::Keyboard) Push(d, scan, down ? 0x80 : 0);
}

void FeedMouseMove(int dx, int dy) {
    for (DeviceState* d : g_devices) {
        // Motion counts only while the device is acquired, so none piles up beforehand.
        if (d->kind != Kind::Mouse || !d->acquired) continue;
        d->mx += dx;
        d->my += dy;
        PushMotion(d, DIMOFS_X, dx);
        PushMotion(d, DIMOFS_Y, dy);
    }
}

void FeedMouseWheel(int dz) {
    for (DeviceState* d : g_devices) {
        if (d->kind != Kind::Mouse || !d->acquired) continue;
        d->mz += dz;
        PushMotion(d, DIMOFS_Z, dz);
    }
}

void FeedMouseButton(int button, bool down) {
    if (button < 0 || button > 3) return;
    g_buttons[button] = down ? 0x80 : 0;
    // The button number is added to the first button's offset: middle, 2, gives 14, which is
    // DIMOFS_BUTTON2.
    for (DeviceState* d : g_devices)
        if (d->kind == Kind::Mouse) Push(d, DIMOFS_BUTTON0 + static_cast<DWORD>(button), down ? 0x80 : 0);
}

void FeedForeground(bool front) {
    g_front = front;
    // Coming to the front restores nothing by itself; the owner of a lost device has to call
    // Acquire again.
    if (front) return;
    // Forget what was held when focus goes, so that nothing stays stuck down. No release records
    // are queued for it.
    memset(g_keys, 0, sizeof g_keys);
    memset(g_buttons, 0, sizeof g_buttons);
    for (DeviceState* d : g_devices) {
        // Devices with DISCL_BACKGROUND stay acquired.
        if (!d->acquired || !(d->coop & DISCL_FOREGROUND)) continue;
        d->acquired = false;
        d->lost = true;
        SetCapture(d, false);
    }
}

int VirtualJoystickAdd(int axes, int buttons, int hats) {
    if (g_virtual.size() >= 8) return -1;
    VirtualJoystick v{};
    // Counts are clamped to the arrays in JoystickRaw, and the setters check against these counts.
    // All values start at zero: centred axes and hats, buttons up.
    v.raw.axes = std::clamp(axes, 0, JOY_MAX_AXES);
    v.raw.buttons = std::clamp(buttons, 0, JOY_MAX_BUTTONS);
    v.raw.hats = std::clamp(hats, 0, JOY_MAX_HATS);
    g_virtual.push_back(v);
    return static_cast<int>(g_virtual.size()) - 1;
}

void VirtualJoystickSetAxis(int j, int axis, int value) {
    if (j < 0 || j >= static_cast<int>(g_virtual.size())) return;
    JoystickRaw& r = g_virtual[static_cast<size_t>(j)].raw;
    if (axis >= 0 && axis < r.axes) r.axis[axis] = static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

void VirtualJoystickSetButton(int j, int button, bool down) {
    if (j < 0 || j >= static_cast<int>(g_virtual.size())) return;
    JoystickRaw& r = g_virtual[static_cast<size_t>(j)].raw;
    if (button >= 0 && button < r.buttons) r.button[button] = down ? 1 : 0;
}

void VirtualJoystickSetHat(int j, int hat, int mask) {
    if (j < 0 || j >= static_cast<int>(g_virtual.size())) return;
    JoystickRaw& r = g_virtual[static_cast<size_t>(j)].raw;
    if (hat >= 0 && hat < r.hats) r.hat[hat] = static_cast<uint8_t>(mask & 15);
}

void VirtualJoystickSetAttached(int j, bool attached) {
    if (j < 0 || j >= static_cast<int>(g_virtual.size())) return;
    g_virtual[static_cast<size_t>(j)].attached = attached;
    // Plugging in again only makes Acquire possible; devices lost earlier stay lost until then.
    if (attached) return;
    for (DeviceState* d : g_devices) {
        if (!d->virtualJoy || d->joyIndex != j || !d->acquired) continue;
        d->acquired = false;
        d->lost = true;
    }
}

void VirtualJoysticksClear() { g_virtual.clear(); }

// A negative count acts as 0 and ends the injection.
void InjectReadResults(int count, HRESULT result) {
    g_injectedReads = std::max(count, 0);
    g_injectedResult = result;
}

int InjectedReadsLeft() { return g_injectedReads; }
int VirtualJoystickCount() { return static_cast<int>(g_virtual.size()); }

void FrameTick() {
    // The back end gets the number before it is raised, so the first tick after attaching is frame
    // 0.
    if (g_backend && g_backend->frame) g_backend->frame(g_frame);
    ++g_frame;
}

}  // namespace dinput
