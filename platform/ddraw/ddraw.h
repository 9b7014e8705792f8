// Our software stand-in for the DirectDraw 7 interfaces the system uses: one driver (the
// software renderer), surfaces in system memory (tightly packed rows, see surface_memory.h),
// Lock/Unlock, Blt (scaled, format-converting copy and colour fill), BltFast, Flip, attached
// z-buffers, clippers, a gamma control, caps, the device identifier and the z-format list,
// the older interfaces and listing that the driver checks use, and the lookup of the
// driver library's entry points by name.
//
// Presentation: the primary surface stands for the screen. A Blt onto a primary that has a
// clipper bound to a window, and a Flip of a full-screen flip chain, hand the picture to the
// back end in use (platform/backend/backend.h), which scales it to the window's client area.
// Full-screen mode is the back end's desktop full screen; no real display mode changes.
// Surfaces are never lost: IsLost and Restore answer DD_OK.
//
// Objects are reference counted (AddRef/Release); methods return DD_OK or a DDERR_* code.
// Single-threaded: everything runs on the host's thread.
#pragma once

#include <cstdint>

#include "platform/ddraw/ddraw_results.h"
#include "platform/ddraw/surface_memory.h"
#include "platform/win32/win32.h"

// Surface description flags (which fields of DDSURFACEDESC2 are valid).
enum : DWORD {
    DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8, DDSD_BACKBUFFERCOUNT = 0x20,
    DDSD_ZBUFFERBITDEPTH = 0x40, DDSD_ALPHABITDEPTH = 0x80, DDSD_LPSURFACE = 0x800, DDSD_PIXELFORMAT = 0x1000,
    DDSD_CKDESTOVERLAY = 0x2000, DDSD_CKDESTBLT = 0x4000, DDSD_CKSRCOVERLAY = 0x8000, DDSD_CKSRCBLT = 0x10000,
    DDSD_MIPMAPCOUNT = 0x20000, DDSD_REFRESHRATE = 0x40000, DDSD_LINEARSIZE = 0x80000, DDSD_TEXTURESTAGE = 0x100000,
};
// Surface capabilities.
enum : DWORD {
    DDSCAPS_BACKBUFFER = 0x4, DDSCAPS_COMPLEX = 0x8, DDSCAPS_FLIP = 0x10, DDSCAPS_FRONTBUFFER = 0x20,
    DDSCAPS_OFFSCREENPLAIN = 0x40, DDSCAPS_PRIMARYSURFACE = 0x200, DDSCAPS_SYSTEMMEMORY = 0x800,
    DDSCAPS_TEXTURE = 0x1000, DDSCAPS_3DDEVICE = 0x2000, DDSCAPS_VIDEOMEMORY = 0x4000, DDSCAPS_ZBUFFER = 0x20000,
    DDSCAPS_MIPMAP = 0x400000, DDSCAPS_LOCALVIDMEM = 0x10000000,
};
enum : DWORD { DDSCAPS2_HINTDYNAMIC = 0x4, DDSCAPS2_TEXTUREMANAGE = 0x10 };
// Pixel format flags.
enum : DWORD { DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_PALETTEINDEXED8 = 0x20, DDPF_RGB = 0x40, DDPF_ZBUFFER = 0x400 };
enum : DWORD { DDPCAPS_8BIT = 0x4, DDPCAPS_ALLOW256 = 0x40 };
// Cooperative levels.
enum : DWORD { DDSCL_FULLSCREEN = 0x1, DDSCL_NORMAL = 0x8, DDSCL_EXCLUSIVE = 0x10 };
// Lock, Blt, BltFast, Flip, GetFlipStatus, SetColorKey flags.
enum : DWORD { DDLOCK_WAIT = 0x1, DDLOCK_READONLY = 0x10, DDLOCK_WRITEONLY = 0x20, DDLOCK_NOSYSLOCK = 0x800 };
enum : DWORD {
    DDBLT_ASYNC = 0x200, DDBLT_COLORFILL = 0x400, DDBLT_KEYSRC = 0x8000, DDBLT_WAIT = 0x1000000,
    DDBLT_DEPTHFILL = 0x2000000,
};
enum : DWORD { DDBLTFAST_NOCOLORKEY = 0x0, DDBLTFAST_SRCCOLORKEY = 0x1, DDBLTFAST_WAIT = 0x10 };
enum : DWORD { DDFLIP_WAIT = 0x1 };
enum : DWORD { DDGFS_CANFLIP = 0x1, DDGFS_ISFLIPDONE = 0x2 };
enum : DWORD { DDCKEY_SRCBLT = 0x8 };
// Driver capabilities.
enum : DWORD {
    DDCAPS_3D = 0x1, DDCAPS_BLT = 0x40, DDCAPS_BLTSTRETCH = 0x200, DDCAPS_COLORKEY = 0x400000,
    DDCAPS_BLTCOLORFILL = 0x4000000,
};
enum : DWORD { DDCAPS2_PRIMARYGAMMA = 0x20000 };
// Driver enumeration flags.
enum : DWORD { DDENUM_ATTACHEDSECONDARYDEVICES = 0x1, DDENUM_DETACHEDSECONDARYDEVICES = 0x2, DDENUM_NONDISPLAYDEVICES = 0x4 };

constexpr HRESULT DDENUMRET_CANCEL = 0;
constexpr HRESULT DDENUMRET_OK = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);

struct DDPIXELFORMAT {
    DWORD dwSize;  // 32
    DWORD dwFlags;
    DWORD dwFourCC;
    union { DWORD dwRGBBitCount; DWORD dwZBufferBitDepth; };
    union { DWORD dwRBitMask; DWORD dwStencilBitDepth; };
    union { DWORD dwGBitMask; DWORD dwZBitMask; };
    union { DWORD dwBBitMask; DWORD dwStencilBitMask; };
    union { DWORD dwRGBAlphaBitMask; DWORD dwRGBZBitMask; };
};
static_assert(sizeof(DDPIXELFORMAT) == 32, "pixel format record");

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue, dwColorSpaceHighValue;
};

struct DDSCAPS2 {
    DWORD dwCaps, dwCaps2, dwCaps3, dwCaps4;
};

struct DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwMipMapCount;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    void* lpSurface;
    DDCOLORKEY ddckCKDestOverlay, ddckCKDestBlt, ddckCKSrcOverlay, ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;
};

// Driver capabilities; dwSize must be 380 (the size the system passes).
struct DDCAPS {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCKeyCaps;
    DWORD dwFXCaps;
    DWORD dwVidMemTotal, dwVidMemFree;
    DWORD dwReserved[88];
};
static_assert(sizeof(DDCAPS) == 380, "the caps record the system passes");

struct DDDEVICEIDENTIFIER2 {
    char szDriver[512];
    char szDescription[512];
    uint64_t liDriverVersion;
    DWORD dwVendorId, dwDeviceId, dwSubSysId, dwRevision;
    GUID guidDeviceIdentifier;
    DWORD dwWHQLLevel;
};

struct DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwFillColor;  // COLORFILL: the raw pixel value
    DWORD dwFillDepth;  // DEPTHFILL: the raw depth value
};

struct DDGAMMARAMP {
    WORD red[256], green[256], blue[256];
};

// Interface identifiers of this stand-in (its own values).
extern const GUID IID_IDirectDraw7;
extern const GUID IID_IDirectDrawSurface7;
extern const GUID IID_IDirectDrawGammaControl;
extern const GUID IID_IDirect3D7;
extern const GUID IID_IDirect3DHALDevice;
// The older interfaces a driver check may ask for.
extern const GUID IID_IDirectDraw4;
extern const GUID IID_IDirect3D3;
bool GuidEqual(const GUID& a, const GUID& b);

class IDirectDrawSurface7;
class IDirectDraw7;

struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};

// A 256-entry palette for 8-bit surfaces; a surface it is set on shows its colours.
class IDirectDrawPalette {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT GetEntries(DWORD flags, DWORD base, DWORD count, PALETTEENTRY* entries);
    HRESULT SetEntries(DWORD flags, DWORD base, DWORD count, const PALETTEENTRY* entries);
    const uint32_t* Colours() const { return rgb_; }

private:
    friend class IDirectDraw7;
    IDirectDrawPalette() = default;
    ULONG refs_ = 1;
    PALETTEENTRY entries_[256] = {};
    uint32_t rgb_[256] = {};
};

class IDirectDrawClipper {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT SetHWnd(DWORD flags, HWND wnd);
    HRESULT GetHWnd(HWND* wnd);

private:
    friend class IDirectDraw7;
    IDirectDrawClipper() = default;
    ULONG refs_ = 1;
    HWND wnd_ = nullptr;
};

class IDirectDrawGammaControl {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT GetGammaRamp(DWORD flags, DDGAMMARAMP* ramp);
    HRESULT SetGammaRamp(DWORD flags, const DDGAMMARAMP* ramp);

private:
    friend class IDirectDrawSurface7;
    explicit IDirectDrawGammaControl(IDirectDrawSurface7* surface);
    ULONG refs_ = 1;
    IDirectDrawSurface7* surface_;
};

class IDirectDrawSurface7 {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT QueryInterface(const GUID& iid, void** out);

    HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc);
    HRESULT Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event);
    HRESULT Unlock(RECT* rect);
    HRESULT IsLost();
    HRESULT Restore();

    // Scaled copy (nearest texel, converting between formats) from src's srcRect into
    // dstRect, or a colour / depth fill of dstRect; null rectangles mean the whole surface.
    HRESULT Blt(RECT* dstRect, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags, DDBLTFX* fx);
    // Unscaled copy of srcRect to (x, y); the part outside this surface is an error.
    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags);
    HRESULT Flip(IDirectDrawSurface7* override, DWORD flags);
    HRESULT GetFlipStatus(DWORD flags);

    HRESULT AddAttachedSurface(IDirectDrawSurface7* surface);
    HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* surface);
    HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out);

    HRESULT SetClipper(IDirectDrawClipper* clipper);
    HRESULT GetClipper(IDirectDrawClipper** out);
    HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key);
    HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key);

    // A device context for GDI text (platform/gdi/gdi.h); the surface counts as locked
    // until ReleaseDC.
    HRESULT GetDC(HDC* dc);
    HRESULT ReleaseDC(HDC dc);

    // 8-bit surfaces: the palette their indices name (holds one reference).
    HRESULT SetPalette(IDirectDrawPalette* palette);
    HRESULT GetPalette(IDirectDrawPalette** out);

    // The stand-in's own: the pixel memory the Direct3D device draws into.
    SurfaceMemory* Memory() { return &mem_; }
    const DDSURFACEDESC2& Desc() const { return desc_; }
    bool Locked() const { return locked_ || dc_ != nullptr; }

private:
    friend class IDirectDraw7;
    IDirectDrawSurface7(IDirectDraw7* owner, const DDSURFACEDESC2& desc, PixelFormat format);
    ~IDirectDrawSurface7();
    void Touch() { ++mem_.serial; }

    ULONG refs_ = 1;
    IDirectDraw7* owner_;
    DDSURFACEDESC2 desc_;
    SurfaceMemory mem_;
    bool locked_ = false;
    void* dc_ = nullptr;                            // the outstanding GDI device context
    IDirectDrawSurface7* attachedZ_ = nullptr;      // holds one reference
    IDirectDrawSurface7* backBuffer_ = nullptr;     // flip chain: the implicit back buffer
    IDirectDrawSurface7* front_ = nullptr;          // flip chain: the primary of a back buffer
    IDirectDrawSurface7* mipNext_ = nullptr;        // mip chain: the next smaller level
    IDirectDrawClipper* clipper_ = nullptr;         // holds one reference
    IDirectDrawPalette* palette_ = nullptr;         // holds one reference
    bool lost_ = false;                             // DDrawLoseSurfaces; cleared by Restore
    friend void DDrawLoseSurfaces();
    DDGAMMARAMP gamma_;
    friend class IDirectDrawGammaControl;
};

class IDirectDraw7 {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT QueryInterface(const GUID& iid, void** out);

    HRESULT SetCooperativeLevel(HWND wnd, DWORD flags);
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bpp, DWORD refresh, DWORD flags);
    HRESULT RestoreDisplayMode();
    HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation);
    HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* id, DWORD flags);
    HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, void* outer);
    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, void* outer);
    HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** out, void* outer);
    HRESULT GetScanLine(DWORD* line);
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event);

    // The window of the cooperative level, and whether exclusive full-screen mode is set.
    HWND CooperativeWindow() const { return wnd_; }
    bool Exclusive() const { return exclusive_; }
    int DisplayBpp() const { return bpp_; }

private:
    friend HRESULT DirectDrawCreateEx(const GUID* driver, void** out, const GUID& iid, void* outer);
    IDirectDraw7() = default;
    ULONG refs_ = 1;
    HWND wnd_ = nullptr;
    bool exclusive_ = false;
    int modeWidth_ = 0, modeHeight_ = 0, bpp_ = 0;
};

// The object's older interfaces are the object itself here: DirectDrawCreate gives it as
// the first interface, and QueryInterface(IID_IDirectDraw4) answers it again (one more
// reference). Only what the driver checks call on them exists: GetCaps and
// GetDeviceIdentifier.
using IDirectDraw = IDirectDraw7;
using IDirectDraw4 = IDirectDraw7;

// The older 3D interface of a DirectDraw object, for listing the depth formats of a device.
// It holds a reference to its object.
class IDirect3D3 {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT EnumZBufferFormats(const GUID& device, HRESULT (*callback)(DDPIXELFORMAT*, void*), void* context);

private:
    friend class IDirectDraw7;
    explicit IDirect3D3(IDirectDraw7* dd);
    ULONG refs_ = 1;
    IDirectDraw7* dd_;
};

// Creates the DirectDraw object on a driver (null or the zero GUID: the one driver).
HRESULT DirectDrawCreateEx(const GUID* driver, void** out, const GUID& iid, void* outer);
// The same object through its first interface.
HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** out, void* outer);

// Lists the drivers: one, the software renderer (without a GUID, as the primary display).
using LPDDENUMCALLBACKEXA = BOOL (*)(GUID* guid, char* description, char* name, void* context, void* monitor);
HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD flags);
// The older listing, without monitors.
using LPDDENUMCALLBACKA = BOOL (*)(GUID* guid, char* description, char* name, void* context);
HRESULT DirectDrawEnumerateA(LPDDENUMCALLBACKA callback, void* context);

// The driver library as the process sees it, for finding entry points by name: the module
// "DDRAW" (any case, ".DLL" optional) is always loaded and exports DirectDrawCreate,
// DirectDrawCreateEx, DirectDrawEnumerateA and DirectDrawEnumerateExA. Null when not found.
using DDrawProc = void (*)();
HINSTANCE DDrawGetModuleHandle(const char* name);
DDrawProc DDrawGetProcAddress(HINSTANCE module, const char* name);
// Tests: hides an export by name, or the whole module with its name ("DDRAW").
void DDrawHideExport(const char* name, bool hidden);

// The depth formats the driver offers (16-bit, then 32-bit), as the 3D interface lists them.
using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT (*)(DDPIXELFORMAT* format, void* context);
HRESULT DDrawEnumZBufferFormats(IDirectDraw7* dd, const GUID& device, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                void* context);

// The pixel memory of a surface (null for null), for the Direct3D device.
SurfaceMemory* DDrawSurfaceMemory(IDirectDrawSurface7* surface);
// The surface whose memory this is (null when none of ours).
IDirectDrawSurface7* DDrawSurfaceOf(SurfaceMemory* memory);

// The Direct3D device installs this to answer QueryInterface for its interfaces
// (IID_IDirect3D7 on the DirectDraw object); without it those answer E_NOINTERFACE.
using DDrawInterfaceHook = HRESULT (*)(IDirectDraw7* dd, const GUID& iid, void** out);
void DDrawSetInterfaceHook(DDrawInterfaceHook hook);

// The Direct3D device installs this to finish the drawing it has handed to its worker
// threads before a surface's pixels are read or written here (Lock, GetDC, Blt, BltFast,
// Flip), so that no copy or lock races a batch still being drawn.
using DDrawAccessHook = void (*)();
void DDrawSetAccessHook(DDrawAccessHook hook);

// The pixel format record of a surface format, and back (Unknown when not one of ours).
DDPIXELFORMAT DDrawPixelFormatOf(PixelFormat format);
PixelFormat DDrawFormatFromPixelFormat(const DDPIXELFORMAT& pf);
// The description CreateSurface takes for a w x h surface of a format with the given caps.
DDSURFACEDESC2 DDrawSurfaceDescOf(int w, int h, PixelFormat format, DWORD caps);

// Live surface and DirectDraw object counts (tests: nothing leaks).
int DDrawLiveSurfaces();
int DDrawLiveObjects();

// Tests: the next `polls` GetFlipStatus calls answer DDERR_WASSTILLDRAWING, as a flip that
// does not complete (-1: every call); and the number of GetFlipStatus calls so far.
void DDrawSetFlipBusy(int polls);
int DDrawFlipStatusCalls();
// Tests: every live surface is lost (Lock, Blt, BltFast and Flip answer DDERR_SURFACELOST
// until the surface is restored), as when another program took the display.
void DDrawLoseSurfaces();
// Tests: the next `flips` Flip calls answer DDERR_WASSTILLDRAWING.
void DDrawSetFlipStillDrawing(int flips);
