// The effect manager: renders and mixes the show every frame, with the overlays (fade,
// curtains, logo), the screenshot request and the GUI pass. Render thread only.
#pragma once

#include "runtime/types.h"

// Start-up step: MODE_INIT marks the manager started (the main initialisation runs at the
// end of the 2D start-up); MODE_RUN renders one frame; MODE_SHUTDOWN takes it down.
BOOL EffectManager(int mode);
// MODE_INIT: the pool, the GUI space, the permanent panels, the edit-template and clipboard
// effects, an empty show (and the demo show named by the host's "demo" option). MODE_RUN:
// one frame; FALSE from any step ends it without presenting. MODE_SHUTDOWN: frees the
// playlists' pixels.
BOOL EffectManagerMain(int mode);
BOOL OverlayFade(float level);
BOOL OverlayCurtains(float amount);
BOOL OverlayClearBlack();
BOOL OverlayLogo();

// The automatic loading's clock (seconds) and interval; tests read and reset them.
struct AutoLoadClock {
    float sinceStart;
    float sinceLoad;
    float interval;
};
extern AutoLoadClock g_autoLoad;
void AutoLoadReset();
void AutoLoadStep(float rawDt);
