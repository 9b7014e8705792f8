// The older display set-up and the 8-bit palette path (see display_legacy.h).
#include "device/display_legacy.h"

#include <algorithm>

#include "device/display.h"
#include "runtime/app.h"
#include "runtime/errors.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

// Runs exclusive 8-bit full-screen output through DirectDraw. DisplayInitLegacy drives the life
// cycle through Start and ReleaseAll, and the objects live in the globals below, which the flip
// and restore calls test for null before use. A surface loss met in LegacyFlip goes through
// LegacySurfacesRestore and on to LegacyPaletteBuild, which is also the last step of the set-up.
IDirectDraw7* g_legacyDD = nullptr;
IDirectDrawSurface7* g_legacyFront = nullptr;
IDirectDrawSurface7* g_legacyBack = nullptr;
IDirectDrawSurface7* g_legacyZ = nullptr;
IDirectDrawPalette* g_legacyPalette = nullptr;
PALETTEENTRY g_legacyPaletteEntries[256];

namespace {

constexpr int kFlipTries = 1000;  // flips refused as "still drawing" or lost before giving up

// Records the result on success as well, so g_ddResult describes the latest checked call. A
// success code other than DD_OK counts as a failure.
BOOL Ok(HRESULT r) {
    g_ddResult = r;
    return r == DD_OK;
}

template <typename T>
void ReleaseAndClear(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Works from the dependent objects back to the DirectDraw object, which is still needed to restore
// the desktop mode and the normal cooperative level. Null pointers are skipped, so this also
// cleans up after a Start that stopped halfway.
void ReleaseAll() {
    ReleaseAndClear(g_legacyPalette);
    ReleaseAndClear(g_legacyZ);
    g_legacyBack = nullptr;  // part of the front's flip chain
    ReleaseAndClear(g_legacyFront);
    if (g_legacyDD) {
        g_legacyDD->RestoreDisplayMode();
        g_legacyDD->SetCooperativeLevel(g_outputWindow, DDSCL_NORMAL);
    }
    ReleaseAndClear(g_legacyDD);
}

BOOL Start() {
    IDirectDraw* dd = nullptr;
    if (!Ok(DirectDrawCreate(&Guid, &dd, nullptr))) return FALSE;
    g_legacyDD = dd;
    if (!Ok(g_legacyDD->SetCooperativeLevel(g_outputWindow, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN))) return FALSE;
    if (!Ok(g_legacyDD->SetDisplayMode(static_cast<DWORD>(g_renderWidth), static_cast<DWORD>(g_renderHeight), LEGACY_BPP,
                                       0, 0)))
        return FALSE;
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.dwBackBufferCount = 1;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    if (!Ok(g_legacyDD->CreateSurface(&d, &g_legacyFront, nullptr))) return FALSE;
    DDSCAPS2 back{DDSCAPS_BACKBUFFER, 0, 0, 0};
    if (!Ok(g_legacyFront->GetAttachedSurface(&back, &g_legacyBack))) return FALSE;
    g_legacyBack->Release();  // the chain holds it; keep no reference of our own
    DDSURFACEDESC2 z{};
    z.dwSize = sizeof z;
    z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    z.dwWidth = static_cast<DWORD>(g_renderWidth);
    z.dwHeight = static_cast<DWORD>(g_renderHeight);
    z.ddpfPixelFormat = DDrawPixelFormatOf(PixelFormat::Z16);
    z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
    if (!Ok(g_legacyDD->CreateSurface(&z, &g_legacyZ, nullptr))) return FALSE;
    if (!Ok(g_legacyBack->AddAttachedSurface(g_legacyZ))) return FALSE;
    return LegacyPaletteBuild();
}

}  // namespace

BOOL DisplayInitLegacy(int mode) {
    if (mode == MODE_INIT) {
        ReleaseAll();
        if (Start()) return TRUE;
        // Start's failure code is put back after the clean-up, so the caller sees the first cause
        // whatever the releases do.
        const int32_t why = g_ddResult;
        ReleaseAll();
        g_ddResult = why;
        return FALSE;
    }
    if (mode == MODE_SHUTDOWN) ReleaseAll();
    return TRUE;
}

BOOL LegacyPaletteBuild() {
    for (int k = 0; k < 256; ++k) {
        // The ramp's green and blue climb faster than red; they stay at full strength
        // once there instead of wrapping back to dark.
        PALETTEENTRY& e = g_legacyPaletteEntries[k];
        // For k = 100 this gives red 100, green 4 x 33 = 132 and blue 120. Green reaches 255 at k
        // = 192, blue at k = 213.
        e.peRed = static_cast<BYTE>(k);
        e.peGreen = static_cast<BYTE>(std::min(4 * (k / 3), 255));
        e.peBlue = static_cast<BYTE>(std::min(static_cast<int>(1.2 * k), 255));
        e.peFlags = 1;
    }
    if (!g_legacyDD) return FALSE;
    // The old palette goes first: CreatePalette overwrites the pointer, and the reference held in
    // it would be lost.
    ReleaseAndClear(g_legacyPalette);
    if (!Ok(g_legacyDD->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, g_legacyPaletteEntries, &g_legacyPalette,
                                      nullptr)))
        return FALSE;
    for (IDirectDrawSurface7* s : {g_legacyFront, g_legacyBack})
        if (s && !Ok(s->SetPalette(g_legacyPalette))) return FALSE;
    return TRUE;
}

BOOL LegacySurfacesRestore() {
    if (!g_legacyFront || !g_legacyBack) return FALSE;
    for (IDirectDrawSurface7* s : {g_legacyFront, g_legacyBack})
        if (s->IsLost() == DDERR_SURFACELOST && !Ok(s->Restore())) return FALSE;
    return LegacyPaletteBuild();
}

BOOL LegacyFlip() {
    if (!g_legacyFront || !g_legacyBack) return FALSE;
    // Copying before flipping leaves the same frame in both buffers, so the back buffer still
    // holds the last picture afterwards.
    HRESULT r = g_legacyFront->BltFast(0, 0, g_legacyBack, nullptr, DDBLTFAST_WAIT);
    if (r == DDERR_SURFACELOST) {
        if (!LegacySurfacesRestore()) return FALSE;
        r = g_legacyFront->BltFast(0, 0, g_legacyBack, nullptr, DDBLTFAST_WAIT);
    }
    if (!Ok(r)) return FALSE;
    // Both retry cases go round at once without a pause; the limit stops a display that stays busy
    // or keeps losing its surfaces from holding the caller forever.
    for (int attempt = 0; attempt < kFlipTries; ++attempt) {
        r = g_legacyFront->Flip(nullptr, 0);
        g_ddResult = r;
        if (r == DD_OK) return TRUE;
        if (r == DDERR_SURFACELOST) {
            if (!LegacySurfacesRestore()) return FALSE;
        } else if (r != DDERR_WASSTILLDRAWING) {
            return FALSE;
        }
    }
    return FALSE;
}
