// The older full-screen display set-up and its 256-colour path: a DirectDraw object of its
// own on the chosen driver, exclusive mode at 8 bits per pixel, a primary flip chain with a
// z-buffer, a grey-to-colour ramp palette, restoring lost surfaces, and the present as a
// fast copy of the back buffer followed by a flip. Nothing of the plug-in uses it; the
// stand-alone program shows it with --legacy-display.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "runtime/types.h"

constexpr int LEGACY_BPP = 8;
extern IDirectDraw7* g_legacyDD;
extern IDirectDrawSurface7* g_legacyFront;
extern IDirectDrawSurface7* g_legacyBack;
extern IDirectDrawSurface7* g_legacyZ;
extern IDirectDrawPalette* g_legacyPalette;
extern PALETTEENTRY g_legacyPaletteEntries[256];

// MODE_INIT: the display at the render size, 8 bits, with its palette; FALSE (g_ddResult
// holds why) leaves nothing behind. MODE_SHUTDOWN: everything released, the desktop back;
// always TRUE.
BOOL DisplayInitLegacy(int mode);
// The 256 entries: k gives red k, green 4 x (k / 3), blue 1.2 k (each at most 255), flag 1;
// then the palette object, set on the front and the back buffer.
BOOL LegacyPaletteBuild();
// Restores the front and back buffer when lost and sets a new palette on them.
BOOL LegacySurfacesRestore();
// The back buffer to the front, then the flip; a lost surface is restored and the flip
// tried again, as is a flip refused while the previous copy is still drawing.
BOOL LegacyFlip();
