// The panel GUI as the effect manager sees it: the GUI space, the permanent panels, the
// per-frame GUI pass and the input dispatch, and the master panel's values that the frame
// reads. Render thread only.
#pragma once

#include "runtime/types.h"

extern float g_guiScaleX, g_guiScaleY;  // render size / 1024 and / 768
extern int g_editorMode;                // 1 single effect, 2 groups, 3 lines; others render nothing
extern float g_fadeOut;                 // the master panel's "FadeOut" (0..1)
extern float g_curtainAmount;           // the system panel's curtains (0 none)
extern int g_screenshotRequest;         // set by the SysRq key
extern float g_timescale[2];            // "Timescale1", "Timescale2" (-1..1)
extern int g_previewSource;             // 0..9: where the single-effect and group editors show
extern int g_guiWindowOn;               // the separate GUI window (never on here)

BOOL GuiLoadSkin(int atlas, const char* path);  // the ".gui" skin into the atlas texture
// The GUI space of the effect manager's initialisation (character size, pointer rest,
// output size and scales, drawing target and atlas).
BOOL GuiSpaceInit(int atlas);
BOOL GuiPermanentPanelsInit();   // the main panel and the playback panel
BOOL GuiParamPanelBuild(int type);
BOOL GuiFaderPagesReset();
BOOL GuiCallbacksAppend();       // the version and parameter-panel callbacks
BOOL GuiOpenFirstPage();         // enters the page the GUI opens on, after the start-up show
BOOL GuiSliderStep();            // the jog wheels onto the crossfader and the value editor
BOOL GuiActionStatus();          // the "~ACTION" pipe's status texts
BOOL GuiFinePointer();
BOOL GuiKeyboard();
BOOL GuiPointer(int restX, int restY);
BOOL GuiRender();
BOOL GuiPanelTextureReload();
BOOL GuiSaveErrorBanner();
