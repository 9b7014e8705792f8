// The DirectDraw display: drivers, surfaces, locks, presentation, frame-rate text and the
// windowed / full-screen switch.
#include "device/display.h"

#include <cstdio>
#include <cstring>

#include "device/texture_store.h"
#include "platform/gdi/gdi.h"
#include "runtime/app.h"
#include "runtime/errors.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

// Owns the DirectDraw objects and carries a frame from locked pixels to the screen.
// DDrawQueryDevice and DisplaySetResolution should run before DisplayInit, since surface creation
// takes its z format and its size from what they leave behind. After that, callers lock a surface
// by id, write through g_lockBits, unlock and present, by blit in a window or by flip in full
// screen. The full-screen switch tears the objects down and builds them again, so surface pointers
// do not outlive it. DirectDraw outcomes are shared through g_ddResult, which later calls
// overwrite.
int g_renderWidth = 0, g_renderHeight = 0;
int g_fullscreen = 0, g_fullscreenOnly = 0;
int g_displayBusy = 0;
int g_showFps = 0;
int g_vsyncWait = 0;
int g_guiWindowMode = 0;
int g_rgb565 = 0;
uint8_t* g_lockBits = nullptr;
// Holds the back buffer's pitch after start-up or a switch, then the pitch of whichever surface
// was locked last, so read it again after each SurfaceLock.
int g_lockPitch = 0;
float g_halfWidth = 0, g_halfHeight = 0, g_negHalfWidth = 0, g_negHalfHeight = 0;

IDirectDraw7* g_dd = nullptr;
IDirectDrawSurface7* g_primary = nullptr;
IDirectDrawSurface7* g_backBuffer = nullptr;
IDirectDrawSurface7* g_zBuffer = nullptr;
// Kept between calls because SurfaceLock passes these same structures to Lock, which needs the
// dwSize they already carry and fills in the pixel pointer and pitch.
DDSURFACEDESC2 g_primaryDesc, g_backDesc, g_zDesc;

HWND g_guiWindow = nullptr;
IDirectDraw7* g_guiDD = nullptr;
IDirectDrawSurface7* g_guiPrimary = nullptr;
IDirectDrawSurface7* g_guiSurface = nullptr;
DDSURFACEDESC2 g_guiPrimaryDesc, g_guiSurfaceDesc;

int g_zFormatCount = 0;
DDPIXELFORMAT g_zFormats[ZFORMAT_MAX];
int g_zRow = 1;

int g_driverCount = 0;
DriverInfo g_drivers[DRIVER_MAX];

// Zeroed, so a step is null until its owner installs it; callers test each pointer before the
// call.
DisplaySwitchSteps g_displaySwitchSteps = {};

namespace {

// Bounds of the waits that the display makes.
constexpr int kLockTries = 8;         // lock attempts, each after a successful restore
constexpr int kFlipStatusPolls = 200; // GetFlipStatus polls at shutdown
// A bound on polling, not a time: if the wanted scan line is never seen, the present goes ahead
// anyway.
constexpr int kScanLinePolls = 100000;
constexpr uint32_t kSwitchDebounceMs = 3000;

bool g_primaryGamma = false;
DDGAMMARAMP g_savedGamma;
uint32_t g_lastSwitchTick = 0;
// Tells "no switch yet" apart from a tick value of 0, so that the first switch is not held back by
// the debounce.
bool g_switchedOnce = false;
// Screen position of the window, taken just before it goes full screen and used by BuildMode to
// put it back.
RECT g_savedWindowRect = {};

// Tick at which the current counting window began; 0 means that none has begun.
uint32_t g_fpsStart = 0;
uint32_t g_fpsFrames = 0;
char g_fpsText[64] = "Counting....";
int g_guiBand = 0;  // the band of the GUI surface GuiWindowPresent copies next

template <typename T>
void ReleaseAndClear(T*& p) {
    // Clearing the pointer makes a second release a no-op, which the overlapping teardown paths
    // rely on.
    if (p) {
        p->Release();
        p = nullptr;
    }
}

DDSURFACEDESC2 EmptyDesc() {
    DDSURFACEDESC2 d{};
    // DirectDraw checks dwSize to tell which structure version it was given and rejects a
    // description that leaves it at 0.
    d.dwSize = sizeof d;
    return d;
}

// Records the result; TRUE when it is DD_OK.
BOOL Ok(HRESULT r) {
    // Success is stored as well, so an earlier error is lost at the next call;
    // DisplayToggleFullscreen copies the error out before its fallback for this reason.
    g_ddResult = r;
    return r == DD_OK;
}

}  // namespace

// Opens the driver briefly to read its capabilities and identity, then releases both interfaces,
// so only the table row remains. A driver that cannot be opened or queried ends the listing, but
// rows already stored stay valid. One without 3D support is passed over and the listing goes on.
BOOL DDrawEnumCallback(GUID* guid, char* description, char*, void*, void*) {
    IDirectDraw* first = nullptr;
    HRESULT r = DirectDrawCreate(guid, &first, nullptr);
    if (r != DD_OK) {
        g_ddResult = r;
        return DDENUMRET_CANCEL;
    }
    void* obj = nullptr;
    r = first->QueryInterface(IID_IDirectDraw4, &obj);
    if (r != DD_OK) {
        g_ddResult = r;
        first->Release();
        return DDENUMRET_CANCEL;
    }
    auto* dd = static_cast<IDirectDraw4*>(obj);
    BOOL result = DDENUMRET_OK;
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    r = dd->GetCaps(&caps, nullptr);
    if (r != DD_OK) {
        g_ddResult = r;
        result = DDENUMRET_CANCEL;
    } else if (caps.dwCaps & DDCAPS_3D) {
        // Checked before the row is touched: with 16 rows filled, index 16 would lie past the end
        // of the table.
        if (g_driverCount >= DRIVER_MAX) {
            result = DDENUMRET_CANCEL;
        } else {
            DriverInfo& row = g_drivers[g_driverCount];
            row = DriverInfo{};
            dd->GetDeviceIdentifier(&row.identifier, 0);
            // The driver's own description is preferred, then the text passed by the listing, then
            // an empty string; snprintf cuts it to fit and terminates it.
            snprintf(row.description, sizeof row.description, "%s",
                     row.identifier.szDescription[0] ? row.identifier.szDescription : description ? description : "");
            // The listing passes a null guid for the primary display driver, whose row keeps the
            // zero guid set by the reset above.
            if (guid) row.guid = *guid;
            ++g_driverCount;
        }
    }
    dd->Release();
    first->Release();
    return result;
}

BOOL DDrawEnumCallbackOld(GUID* guid, char* description, char* name, void* context) {
    return DDrawEnumCallback(guid, description, name, context, nullptr);
}

namespace {

HRESULT ZBufferCallback(DDPIXELFORMAT* pf, void*) {
    // The flags must equal DDPF_ZBUFFER exactly, so a format that also carries a stencil flag is
    // skipped. Rows keep the order in which the driver reports them, and g_zRow indexes that
    // order.
    if (!pf || pf->dwFlags != DDPF_ZBUFFER) return DDENUMRET_OK;
    if (g_zFormatCount >= ZFORMAT_MAX) return DDENUMRET_CANCEL;
    g_zFormats[g_zFormatCount++] = *pf;
    return DDENUMRET_OK;
}

void ReleaseSurfaces() {
    // The attached z-buffer goes first and the primary last. In full screen the back buffer
    // belongs to the primary's flip chain, but GetAttachedSurface added a reference that must be
    // given back separately.
    ReleaseAndClear(g_zBuffer);
    ReleaseAndClear(g_backBuffer);
    ReleaseAndClear(g_primary);
}

void ReleaseGuiWindowSurfaces() {
    ReleaseAndClear(g_guiSurface);
    ReleaseAndClear(g_guiPrimary);
    // The cooperative level is reset while the object still exists, and before the pointer is
    // cleared.
    if (g_guiDD) g_guiDD->SetCooperativeLevel(g_guiWindow, DDSCL_NORMAL);
    ReleaseAndClear(g_guiDD);
}

// Leaves exclusive mode and lets the objects go.
void ReleaseAll() {
    if (g_dd) g_dd->SetCooperativeLevel(g_outputWindow, DDSCL_NORMAL);
    // The device renders into the back buffer, so it is let go before the surfaces it refers to.
    if (g_displaySwitchSteps.releaseDevice) g_displaySwitchSteps.releaseDevice();
    ReleaseSurfaces();
    ReleaseAndClear(g_dd);
    ReleaseGuiWindowSurfaces();
}

BOOL CreateObject() {
    void* obj = nullptr;
    if (!Ok(DirectDrawCreateEx(&Guid, &obj, IID_IDirectDraw7, nullptr))) return FALSE;
    g_dd = static_cast<IDirectDraw7*>(obj);
    return TRUE;
}

BOOL ReadDescriptions() {
    g_primaryDesc = EmptyDesc();
    g_backDesc = EmptyDesc();
    g_zDesc = EmptyDesc();
    if (!Ok(g_primary->GetSurfaceDesc(&g_primaryDesc))) return FALSE;
    if (!Ok(g_backBuffer->GetSurfaceDesc(&g_backDesc))) return FALSE;
    if (!Ok(g_zBuffer->GetSurfaceDesc(&g_zDesc))) return FALSE;
    // Only the green mask is tested: 0x7E0 covers six bits, 5 to 10, which marks 5-6-5. A 5-5-5
    // primary has 0x3E0 and gives 0.
    g_rgb565 = g_primaryDesc.ddpfPixelFormat.dwGBitMask == 0x7E0 ? 1 : 0;
    return TRUE;
}

// Repeats a lock or unlock up to kLockTries times, restoring the surfaces after each failure of
// any kind. It gives up early when a restore fails, since another try would meet the same lost
// surface. g_ddResult keeps the result of the last attempt, and desc is unused when unlocking.
BOOL LockTry(IDirectDrawSurface7* s, DDSURFACEDESC2* desc, bool unlock) {
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        HRESULT r = unlock ? s->Unlock(nullptr) : s->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
        g_ddResult = r;
        if (r == DD_OK) return TRUE;
        if (!SurfaceRestoreAll()) return FALSE;
    }
    return FALSE;
}

// Must cover the same negative ids as DisplaySurface, because SurfaceLock needs both a surface and
// a description for them.
DDSURFACEDESC2* KeptDesc(int id) {
    switch (id) {
        case -2: return &g_primaryDesc;
        case -3: return &g_backDesc;
        case -6: return &g_guiPrimaryDesc;
        case -7: return &g_guiSurfaceDesc;
        default: return nullptr;
    }
}

// The GUI window's own DirectDraw object: normal cooperative level on that window, its
// primary with a clipper, and the 640 x 480 system-memory surface the GUI draws into.
BOOL CreateGuiWindowSurfaces() {
    // The window has to exist first, since the cooperative level and the clipper are both tied to
    // its handle.
    if (!IsWindow(g_guiWindow)) return FALSE;
    void* obj = nullptr;
    if (!Ok(DirectDrawCreateEx(&Guid, &obj, IID_IDirectDraw7, nullptr))) return FALSE;
    g_guiDD = static_cast<IDirectDraw7*>(obj);
    if (!Ok(g_guiDD->SetCooperativeLevel(g_guiWindow, DDSCL_NORMAL))) return FALSE;
    DDSURFACEDESC2 d = EmptyDesc();
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (!Ok(g_guiDD->CreateSurface(&d, &g_guiPrimary, nullptr))) return FALSE;
    d = EmptyDesc();
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = GUI_WINDOW_WIDTH;
    d.dwHeight = GUI_WINDOW_HEIGHT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_3DDEVICE;
    if (!Ok(g_guiDD->CreateSurface(&d, &g_guiSurface, nullptr))) return FALSE;
    IDirectDrawClipper* clipper = nullptr;
    if (!Ok(g_guiDD->CreateClipper(0, &clipper, nullptr))) return FALSE;
    HRESULT r = clipper->SetHWnd(0, g_guiWindow);
    if (r == DD_OK) r = g_guiPrimary->SetClipper(clipper);
    // SetClipper makes the surface hold its own reference, so the local one is dropped whether or
    // not the attachment worked.
    clipper->Release();
    if (!Ok(r)) return FALSE;
    g_guiPrimaryDesc = EmptyDesc();
    g_guiSurfaceDesc = EmptyDesc();
    if (!Ok(g_guiPrimary->GetSurfaceDesc(&g_guiPrimaryDesc))) return FALSE;
    if (!Ok(g_guiSurface->GetSurfaceDesc(&g_guiSurfaceDesc))) return FALSE;
    // A new surface starts again with its top half.
    g_guiBand = 0;
    return TRUE;
}

// The steps of a switch after the objects were released: a new object, the surfaces of the
// current mode, the device and the textures.
BOOL BuildMode() {
    // A failure at any step returns with the earlier objects still in place; the caller must tear
    // them down before it builds again.
    if (!CreateObject()) return FALSE;
    if (!g_fullscreen) {
        // Back to the window's place, shown, not topmost.
        MoveWindow(g_outputWindow, g_savedWindowRect.left, g_savedWindowRect.top,
                   g_savedWindowRect.right - g_savedWindowRect.left, g_savedWindowRect.bottom - g_savedWindowRect.top, TRUE);
        ShowWindow(g_outputWindow, SW_SHOW);
    }
    if (!DisplayCreateSurfaces(g_fullscreen)) return FALSE;
    if (!ReadDescriptions()) return FALSE;
    // The new back buffer may have another row pitch than the old one, so the published value is
    // refreshed before anything draws.
    g_lockPitch = g_backDesc.lPitch;
    // The order matters: the device needs the new surfaces, and the target and textures need the
    // device. A null step is skipped and counts as success.
    if (g_displaySwitchSteps.createDevice && g_displaySwitchSteps.createDevice() != TRUE) return FALSE;
    if (g_displaySwitchSteps.targetAndClear) g_displaySwitchSteps.targetAndClear();
    if (g_displaySwitchSteps.rebuildTextures && g_displaySwitchSteps.rebuildTextures() != TRUE) return FALSE;
    return TRUE;
}

void TearDownForSwitch() {
    // Textures are freed while the device and DirectDraw object still exist; the object itself
    // goes last, after its surfaces.
    TexFreeAll();
    DisplayReleaseForSwitch(g_outputWindow);
    ReleaseAndClear(g_dd);
}

}  // namespace

// --- drivers ------------------------------------------------------------------------------

BOOL DDrawCheck(int mode) {
    // Mode 0 only probes for the newer interface and mode 1 fills the driver table; any other
    // value succeeds without doing anything.
    if (mode == 0) return DDrawProbeDX7();
    if (mode == 1) return DDrawEnumDrivers();
    return TRUE;
}

BOOL DDrawProbeDX7() {
    void* obj = nullptr;
    if (!Ok(DirectDrawCreateEx(nullptr, &obj, IID_IDirectDraw7, nullptr))) return FALSE;
    // Creation alone answers the question, so the object is released at once and no global pointer
    // changes.
    static_cast<IDirectDraw7*>(obj)->Release();
    return TRUE;
}

BOOL DDrawProbeDX6() {
    IDirectDraw* first = nullptr;
    if (!Ok(DirectDrawCreate(nullptr, &first, nullptr))) return FALSE;
    void* dd4 = nullptr;
    BOOL ok = Ok(first->QueryInterface(IID_IDirectDraw4, &dd4));
    // QueryInterface added a reference of its own, so the newer interface is released here and the
    // first one below, on both outcomes.
    if (ok) static_cast<IDirectDraw4*>(dd4)->Release();
    first->Release();
    return ok;
}

BOOL DDrawEnumDrivers() {
    // The callback appends at this count, so it must be 0 before each listing or old rows would
    // remain in front.
    g_driverCount = 0;
    ActDevice = 0;
    HINSTANCE library = DDrawGetModuleHandle("DDRAW");
    if (!library) return FALSE;
    auto enumerateEx = reinterpret_cast<HRESULT (*)(LPDDENUMCALLBACKEXA, void*, DWORD)>(
        DDrawGetProcAddress(library, "DirectDrawEnumerateExA"));
    HRESULT r;
    if (enumerateEx)
        r = enumerateEx(DDrawEnumCallback, nullptr,
                        DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES);
    else
        r = DirectDrawEnumerateA(DDrawEnumCallbackOld, nullptr);
    if (r != DD_OK) g_ddResult = r;
    // Success depends on the rows, not on the listing's result: a listing that ended early still
    // counts if it stored at least one driver.
    return g_driverCount > 0 ? TRUE : FALSE;
}

BOOL DDrawQueryDevice() {
    IDirectDraw* first = nullptr;
    if (!Ok(DirectDrawCreate(&Guid, &first, nullptr))) return FALSE;
    void* obj = nullptr;
    HRESULT r = first->QueryInterface(IID_IDirectDraw4, &obj);
    // The newer interface holds its own reference, so the first can go before the result is
    // checked, which also covers the failure path.
    first->Release();
    if (!Ok(r)) return FALSE;
    auto* dd = static_cast<IDirectDraw4*>(obj);
    if (!Ok(dd->QueryInterface(IID_IDirect3D3, &obj))) {
        dd->Release();
        return FALSE;
    }
    auto* d3d = static_cast<IDirect3D3*>(obj);
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    // Reset because the callback appends. If GetCaps fails, the formats are not listed and the
    // count stays 0, which leaves the z-buffer with an empty format.
    g_zFormatCount = 0;
    BOOL ok = Ok(dd->GetCaps(&caps, nullptr)) && Ok(d3d->EnumZBufferFormats(IID_IDirect3DHALDevice, ZBufferCallback, nullptr));
    d3d->Release();
    dd->Release();
    return ok;
}

// --- start-up and shutdown ----------------------------------------------------------------

void DisplaySetResolution() {
    static const int sizes[3][2] = {{640, 480}, {800, 600}, {1024, 768}};
    if (Resolution <= 2) {
        g_renderWidth = sizes[Resolution][0];
        g_renderHeight = sizes[Resolution][1];
    } else if (g_renderWidth <= 0 || g_renderHeight <= 0) {
        // Another value (a hand-edited settings file) keeps the size in use; with none
        // yet, the first size, rather than a window of no size that no display can make.
        g_renderWidth = sizes[0][0];
        g_renderHeight = sizes[0][1];
    }
    g_halfWidth = static_cast<float>(g_renderWidth) * 0.5f;
    g_halfHeight = static_cast<float>(g_renderHeight) * 0.5f;
    g_negHalfWidth = -g_halfWidth;
    g_negHalfHeight = -g_halfHeight;
}

BOOL DisplayGetCaps() {
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    if (!Ok(g_dd->GetCaps(&caps, nullptr))) return FALSE;
    // Recorded here and read by DisplayInit, which is why the gamma code there runs after the
    // surfaces have been created.
    g_primaryGamma = (caps.dwCaps2 & DDCAPS2_PRIMARYGAMMA) != 0;
    // A driver without hardware blits counts as a failure and stops surface creation.
    return (caps.dwCaps & DDCAPS_BLT) ? TRUE : FALSE;
}

// Builds the primary, back buffer and z-buffer for one mode. On failure it leaves whatever it had
// created in the globals, so the caller has to release them before trying again.
BOOL DisplayCreateSurfaces(int fullscreen) {
    if (!g_dd) return FALSE;
    if (!fullscreen) {
        if (!Ok(g_dd->SetCooperativeLevel(g_outputWindow, DDSCL_NORMAL))) return FALSE;
        if (!DisplayGetCaps()) return FALSE;
        DDSURFACEDESC2 d = EmptyDesc();
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE;
        if (!Ok(g_dd->CreateSurface(&d, &g_primary, nullptr))) return FALSE;
        IDirectDrawClipper* clipper = nullptr;
        if (!Ok(g_dd->CreateClipper(0, &clipper, nullptr))) return FALSE;
        // The primary covers the whole desktop; the clipper keeps blits inside the visible part of
        // the output window.
        HRESULT r = clipper->SetHWnd(0, g_outputWindow);
        if (r == DD_OK) r = g_primary->SetClipper(clipper);
        clipper->Release();
        if (!Ok(r)) return FALSE;
        d = EmptyDesc();
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.dwWidth = static_cast<DWORD>(g_renderWidth);
        d.dwHeight = static_cast<DWORD>(g_renderHeight);
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
        // A window has no flip chain, so the back buffer is a separate surface of the render size
        // that DisplayPresent copies from.
        if (!Ok(g_dd->CreateSurface(&d, &g_backBuffer, nullptr))) return FALSE;
    } else {
        // Exclusive access comes before the mode change and the flip chain, because DirectDraw
        // allows flipping surfaces only at that level.
        if (!Ok(g_dd->SetCooperativeLevel(g_outputWindow, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN))) return FALSE;
        if (!Ok(g_dd->SetDisplayMode(static_cast<DWORD>(g_renderWidth), static_cast<DWORD>(g_renderHeight),
                                     static_cast<DWORD>(g_displayBpp), 0, 0)))
            return FALSE;
        if (!DisplayGetCaps()) return FALSE;
        DDSURFACEDESC2 d = EmptyDesc();
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = 1;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE |
                           DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        if (!Ok(g_dd->CreateSurface(&d, &g_primary, nullptr))) return FALSE;
        DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
        // The back buffer was created together with the primary, so it is fetched from the chain
        // here instead of being created.
        if (!Ok(g_primary->GetAttachedSurface(&caps, &g_backBuffer))) return FALSE;
    }
    DDSURFACEDESC2 z = EmptyDesc();
    z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    // The z-buffer takes the same size as the back buffer it is attached to below.
    z.dwWidth = static_cast<DWORD>(g_renderWidth);
    z.dwHeight = static_cast<DWORD>(g_renderHeight);
    if (g_zRow >= 0 && g_zRow < g_zFormatCount) z.ddpfPixelFormat = g_zFormats[g_zRow];  // else an empty format
    z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    if (!Ok(g_dd->CreateSurface(&z, &g_zBuffer, nullptr))) return FALSE;
    return Ok(g_backBuffer->AddAttachedSurface(g_zBuffer));
}

BOOL DisplayInit(int mode) {
    if (mode == MODE_INIT) {
        ReleaseAll();  // a display left from an earlier start-up
        g_zRow = 1;
        // Full screen sets its own depth from i32, while a window keeps the g_displayBpp already
        // in force. A depth of 16 then selects z row 0, and other depths keep row 1.
        if (g_fullscreen) g_displayBpp = i32 == 1 ? 32 : 16;
        int modeDepth = g_displayBpp;
        if (modeDepth == 16) g_zRow = 0;
        if (!CreateObject()) return FALSE;
        if (!DisplayCreateSurfaces(g_fullscreen)) return FALSE;
        if (!ReadDescriptions()) return FALSE;
        if (g_primaryGamma) {
            void* gamma = nullptr;
            // The gamma interface is requested only when the caps reported it; its reference is
            // dropped as soon as the ramp has been read.
            if (!Ok(g_primary->QueryInterface(IID_IDirectDrawGammaControl, &gamma))) return FALSE;
            auto* g = static_cast<IDirectDrawGammaControl*>(gamma);
            HRESULT r = g->GetGammaRamp(0, &g_savedGamma);
            g->Release();
            if (!Ok(r)) return FALSE;
        }
        g_lockPitch = g_backDesc.lPitch;
        if (g_guiWindowMode && !CreateGuiWindowSurfaces()) return FALSE;
        DisplayFpsReset();
        return TRUE;
    }
    if (mode == MODE_SHUTDOWN) {
        if (g_primary && !g_quit && g_backBuffer) {
            // Waits for a pending flip to finish before the surfaces go. The wait ends at 200
            // polls with a 1 ms sleep each, so a driver that never reports ready cannot hang the
            // exit; a lost surface ends it at once.
            for (int poll = 0; poll < kFlipStatusPolls; ++poll) {
                HRESULT r = g_backBuffer->GetFlipStatus(DDGFS_CANFLIP);
                if (r == DD_OK || r == DDERR_SURFACELOST) break;
                Sleep(1);
            }
        }
        TexFreeAll();
        if (g_dd) g_dd->SetCooperativeLevel(g_outputWindow, DDSCL_NORMAL);
        ReleaseSurfaces();
        ReleaseAndClear(g_dd);
        ReleaseGuiWindowSurfaces();
        g_displayBusy = 0;
        return TRUE;
    }
    return TRUE;
}

// Keeps g_dd alive, unlike the full shutdown; TearDownForSwitch releases it afterwards.
BOOL DisplayReleaseForSwitch(HWND wnd) {
    if (g_dd) g_dd->SetCooperativeLevel(wnd, DDSCL_NORMAL);
    if (g_displaySwitchSteps.releaseDevice) g_displaySwitchSteps.releaseDevice();
    ReleaseSurfaces();
    return TRUE;
}

BOOL DisplayDebugFill(int on) {
    if (!g_backBuffer) return FALSE;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // A raw pixel value, so the colour seen depends on the pixel format of the back buffer.
    fx.dwFillColor = on ? 0xFF0000u : 0xFF00u;
    return Ok(g_backBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx));
}

// --- locks --------------------------------------------------------------------------------

IDirectDrawSurface7* DisplaySurface(int id) {
    switch (id) {
        case -2: return g_primary;
        case -3: return g_backBuffer;
        case -6: return g_guiPrimary;  // GUI-window mode only
        case -7: return g_guiSurface;
        // A texture slot that is not live gives null, and so do the fixed ids while their surface
        // does not exist; callers must test the result.
        default: return TexIsLive(id) ? g_tex[id].surface : nullptr;
    }
}

// Goes on after a failure so that each existing surface gets its chance, and reports FALSE if one
// failed. Restoring brings back the memory but not the pixels, so the contents must be drawn
// again.
BOOL SurfaceRestoreAll() {
    BOOL ok = TRUE;
    if (g_primary && g_primary->Restore() != DD_OK) ok = FALSE;
    if (g_backBuffer && g_backBuffer->Restore() != DD_OK) ok = FALSE;
    if (g_guiPrimary && g_guiPrimary->Restore() != DD_OK) ok = FALSE;
    if (g_guiSurface && g_guiSurface->Restore() != DD_OK) ok = FALSE;
    return ok;
}

BOOL SurfaceLock(int id) {
    if (id == -2 || id == -3 || id == -6 || id == -7) {
        IDirectDrawSurface7* s = DisplaySurface(id);
        DDSURFACEDESC2* desc = KeptDesc(id);
        if (!s || !desc) return FALSE;
        if (!LockTry(s, desc, false)) return FALSE;
        // Lock has just written these fields. The pointer is valid only until the matching
        // SurfaceUnlock.
        g_lockBits = static_cast<uint8_t*>(desc->lpSurface);
        g_lockPitch = desc->lPitch;
        return TRUE;
    }
    if (id < 0 || id >= g_texCount) {
        // An index outside the table is a caller error, so it is reported through g_moduleError
        // and leaves g_ddResult alone.
        g_moduleError = MODERR_TEXINDEX;
        return FALSE;
    }
    if (!TexLockSurface(g_tex[id].surface)) return FALSE;
    g_lockBits = g_texLockBits;
    g_lockPitch = g_texLockPitch;
    return TRUE;
}

BOOL SurfaceUnlock(int id) {
    if (id == -2 || id == -3 || id == -6 || id == -7) {
        IDirectDrawSurface7* s = DisplaySurface(id);
        if (!s) return FALSE;
        // Goes through the same restore loop as the lock, so an unlock that fails on a lost
        // surface is tried again.
        return LockTry(s, nullptr, true);
    }
    if (id < 0 || id >= g_texCount) {
        g_moduleError = MODERR_TEXINDEX;
        return FALSE;
    }
    return TexUnlockSurface(g_tex[id].surface);
}

uint8_t* DisplayLockScreen(int which) {
    // Maps 1 to the primary and 3 to the GUI window's primary; any other value means the back
    // buffer. DisplayUnlockScreen must use the same mapping, or a different surface would be
    // unlocked.
    int id = which == 1 ? -2 : which == 3 ? -6 : -3;
    return SurfaceLock(id) ? g_lockBits : nullptr;
}

uint8_t* DisplayLockScreenRetry(int which) {
    if (uint8_t* bits = DisplayLockScreen(which)) return bits;
    // The whole display is released and started again, so surface pointers fetched before this
    // call must not be used afterwards.
    DisplayInit(MODE_SHUTDOWN);
    if (DisplayInit(MODE_INIT) != TRUE) return nullptr;
    return DisplayLockScreen(which);
}

BOOL DisplayUnlockScreen(int which) { return SurfaceUnlock(which == 1 ? -2 : which == 3 ? -6 : -3); }

BOOL DisplayFillRect(const RECT& rect, uint32_t color, int which) {
    IDirectDrawSurface7* s = which == 1 ? g_primary : g_backBuffer;
    if (!s) return FALSE;
    // Converts two 16-bit pixels at once. Red and green move down one bit, which drops green's
    // lowest bit, and blue stays. White 0xFFFF gives 0x7FE0 | 0x1F = 0x7FFF. The first mask also
    // removes the bit that the upper pixel's blue shifts into the lower pixel.
    if (!g_rgb565) color = ((color >> 1) & 0x7FE07FE0u) | (color & 0x1F001Fu);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = color;
    RECT r = rect;
    return Ok(s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC | DDBLT_WAIT, &fx));
}

// --- presentation -------------------------------------------------------------------------

int DisplayGetScanLine() {
    if (!g_dd) return 0;
    DWORD line = 0;
    HRESULT r = g_dd->GetScanLine(&line);
    // During the blank there is no line to report; 2000 stands for it and lies beyond the range
    // DisplayPresent waits for on a screen of ordinary height.
    if (r == DDERR_VERTICALBLANKINPROGRESS) return 2000;
    return static_cast<int>(line);
}

BOOL DisplayPresent() {
    // During a switch the surfaces may be half built, so the frame is dropped and still reported
    // as shown.
    if (g_displayBusy || !g_dd) return TRUE;
    // The text goes into the back buffer, so it has to be drawn before the copy or flip.
    if (g_showFps) DisplayDrawFps();
    if (!g_primary || !g_backBuffer) return TRUE;
    HRESULT r;
    if (!g_fullscreen) {
        RECT src{0, 0, g_renderWidth, g_renderHeight};
        RECT dst{};
        GetClientRect(g_outputWindow, &dst);
        POINT p{0, 0};
        ClientToScreen(g_outputWindow, &p);
        // The client rectangle starts at 0,0, but the primary is addressed in desktop coordinates,
        // so the client origin is added to all four sides. The blit stretches if the client area
        // differs from the render size.
        dst.left += p.x, dst.right += p.x, dst.top += p.y, dst.bottom += p.y;
        if (g_vsyncWait) {
            for (int poll = 0; poll < kScanLinePolls; ++poll) {
                int line = DisplayGetScanLine();
                // Starts the copy near the bottom of the screen; on a 768-line screen the accepted
                // lines are 713 to 747.
                if (line >= g_screenHeight - 55 && line < g_screenHeight - 20) break;
            }
        }
        r = g_primary->Blt(&dst, g_backBuffer, &src, DDBLT_WAIT | DDBLT_ASYNC, nullptr);
    } else {
        r = g_primary->Flip(nullptr, DDFLIP_WAIT);
    }
    g_ddResult = r;
    // The lost frame is not repeated; restoring the surfaces lets a later one appear.
    if (r == DDERR_SURFACELOST) SurfaceRestoreAll();
    return TRUE;
}

void GuiWindowPresent() {
    if (!g_guiWindowMode || !g_guiPrimary || !g_guiSurface || !IsWindow(g_guiWindow)) return;
    // Half the surface per call, so a frame pays for one band only.
    constexpr int band = GUI_WINDOW_HEIGHT / 2;
    const int top = g_guiBand * band;
    RECT src{0, top, GUI_WINDOW_WIDTH, top + band};
    RECT client{};
    GetClientRect(g_guiWindow, &client);
    const int h = client.bottom - client.top;
    POINT p{0, 0};
    ClientToScreen(g_guiWindow, &p);
    // Both edges are scaled with the same formula, so the halves meet without a gap even at odd
    // heights. With h = 301 the top half ends at 301 * 240 / 480 = 150, and the bottom half starts
    // at 150 and ends at 301.
    RECT dst{p.x + client.left, p.y + client.top + h * top / GUI_WINDOW_HEIGHT, p.x + client.right,
             p.y + client.top + h * (top + band) / GUI_WINDOW_HEIGHT};
    HRESULT r = g_guiPrimary->Blt(&dst, g_guiSurface, &src, DDBLT_WAIT, nullptr);
    g_ddResult = r;
    if (r == DDERR_SURFACELOST) SurfaceRestoreAll();
    g_guiBand = (g_guiBand + 1) % 2;
}

void DisplayFpsText(uint32_t elapsed, uint32_t frames, char* out, int size) {
    if (!out || size <= 0) return;
    if (frames == 0) {
        snprintf(out, static_cast<size_t>(size), "Counting....");
        return;
    }
    uint32_t whole = elapsed / frames;
    // For 1013 ms and 60 frames, whole is 16 and 1013000 / 60 = 16883, whose remainder by 1000 is
    // 883. The product is 64-bit because 32 bits would overflow once elapsed passes 4294967 ms.
    uint32_t thousandths = static_cast<uint32_t>((static_cast<uint64_t>(elapsed) * 1000u / frames) % 1000u);
    snprintf(out, static_cast<size_t>(size), "%u.%03u ms %u FPS", whole, thousandths, frames);
}

const char* DisplayFpsCurrent() { return g_fpsText; }

void DisplayFpsReset() {
    // With the start at 0, the next DisplayDrawFps opens a new window at its own tick.
    g_fpsStart = 0;
    g_fpsFrames = 0;
    snprintf(g_fpsText, sizeof g_fpsText, "Counting....");
}

void DisplayDrawFps() {
    uint32_t now = GetTickCount();
    if (g_fpsStart == 0) g_fpsStart = now;
    // Unsigned subtraction stays correct when the tick counter wraps past zero.
    uint32_t elapsed = now - g_fpsStart;
    ++g_fpsFrames;
    // The text changes only once more than a second has passed, but is drawn on each call. It must
    // be formatted before the counters are cleared below.
    if (elapsed > 1000) DisplayFpsText(elapsed, g_fpsFrames, g_fpsText, sizeof g_fpsText);
    // 460 is the GUI surface's 480 lines less the same 20 used for the render height.
    DisplayDrawText(0, g_guiWindowMode ? 460 : g_renderHeight - 20, g_fpsText);
    if (elapsed > 1000) {
        g_fpsStart = now;
        g_fpsFrames = 0;
    }
}

BOOL DisplayDrawText(int x, int y, const char* text) {
    IDirectDrawSurface7* s = g_guiWindowMode ? g_guiSurface : g_backBuffer;
    if (!s || !text) return FALSE;
    HDC dc = nullptr;
    // The surface stays locked while the device context is held, so it must be given back before
    // the surface can be blitted or flipped.
    if (!Ok(s->GetDC(&dc))) return FALSE;
    SetBkColor(dc, RGB(0, 0, 0));
    // A COLORREF has red in its lowest byte and green in the next, so these two full bytes mix to
    // yellow.
    SetTextColor(dc, 0x00FFFF);  // yellow
    TextOutA(dc, x, y, text, static_cast<int>(strlen(text)));
    return Ok(s->ReleaseDC(dc));
}

// --- the windowed / full-screen switch ----------------------------------------------------

BOOL DisplayToggleFullscreen() {
    // A request that is refused here or by the debounce still returns TRUE; FALSE is kept for a
    // mode that could not be built.
    if (g_fullscreen && g_fullscreenOnly) return TRUE;
    uint32_t now = GetTickCount();
    if (g_switchedOnce && now - g_lastSwitchTick < kSwitchDebounceMs) return TRUE;
    g_lastSwitchTick = now;
    g_switchedOnce = true;
    g_displayBusy = 1;
    // Taken before the mode changes, while the window still has its normal place.
    if (!g_fullscreen) GetWindowRect(g_outputWindow, &g_savedWindowRect);

    // Flipped before the rebuild because BuildMode reads g_fullscreen to choose what it creates.
    g_fullscreen = g_fullscreen ? 0 : 1;
    TearDownForSwitch();
    if (BuildMode()) {
        if (g_displaySwitchSteps.mouse) g_displaySwitchSteps.mouse(g_fullscreen ? TRUE : FALSE);
        g_displayBusy = 0;
        return TRUE;
    }
    // The new mode could not be built: keep the recorded error, go back to the mode that
    // worked, and present again (a display left half-built would show nothing for good).
    int32_t dd = g_ddResult, d3d = g_d3dResult, module = g_moduleError, sys = g_sysError;
    g_fullscreen = g_fullscreen ? 0 : 1;
    // Clears what the failed attempt left behind; otherwise the second build would overwrite live
    // pointers and leak their objects.
    TearDownForSwitch();
    if (BuildMode() && g_displaySwitchSteps.mouse) g_displaySwitchSteps.mouse(g_fullscreen ? TRUE : FALSE);
    // The fallback's own calls overwrote these, so the caller sees why the requested mode failed
    // and not how the return went.
    g_ddResult = dd, g_d3dResult = d3d, g_moduleError = module, g_sysError = sys;
    g_displayBusy = 0;
    return FALSE;
}
