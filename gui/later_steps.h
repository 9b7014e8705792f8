// Steps of the panels that later work builds (parameter editor, value pop-up, fader pages,
// pipe editor, file selectors, line slots, texture sources, and the page panels of the
// scene recorder, the script, the pipes and arrays, the system and the sources). Until
// then each is a stand-in that reports itself through TraceNotBuilt and does nothing.
#pragma once

#include <cstdint>

#include "runtime/types.h"

BOOL ParmPanelRelease();
BOOL ParmPanelRebuild();
int ParmPanelEnterValueCb(int user);
int ParmPanelRotateCb(int user);
int ParmPanelRotateCb2(int user);
int ParmPanelRotateCb3(int user);
int VersionCopyValueToAll(int user);
BOOL ValueEditHide();
int GuiValueCopyPasteCb(int which);
int FaderAdd(int place);
int FaderDelete(int user);
int FaderPickUp(int user);
BOOL FaderPageBuild(int line);
BOOL PipePanelReset();
BOOL SourceRefillTselPipeLists();
BOOL SourceRefillParamPipeLists();
// Line slot files: the name listed under a slot (0..2 the line loader slots, 3 .eff,
// 4 .grp, 5 .lines) and the loader slots' callbacks.
BOOL ShowSlotListName(int slot);
int ShowSlotLineFolderSelect(int slot);
int ShowSlotSaveLine(int slot);
int ShowSlotSaveLineAsCb(int slot);
int ShowSlotLoadLineCb(int slot);
int ShowSlotListLineName(int slot);
int SaveNamePopupCloseCb(int ok);
// A file selector: its list (role 76) at (x, y), width units wide, rows high, over folder,
// keeping the chosen path in selected. FALSE when a table is full.
BOOL GuiAddFileSel(float x, float y, float width, int rows, const char* folder, char* selected, int (*cb)(int),
                   int user);
// The page panels drawn by panel mode.
BOOL PanelSceneRecorder(int mode);
BOOL PanelScript(int mode);
BOOL PanelPipesArrays(int mode);
BOOL PanelSystem(int mode);
BOOL PanelSources(int mode);

// The pop-ups of later panels, drawn by the GUI pass while open; none opens yet.
extern int g_pickedUpFader;   // a fader entry picked up on the fader page, -1 none
extern int g_valueEditOpen;   // the value pop-up
extern int g_saveNameOpen;    // the save-name pop-up
extern int g_padOpen, g_trackballOpen;
BOOL PickedUpFaderDraw();
BOOL ValueEditDrawButtons();
BOOL ValueEditDrawFader();
BOOL SaveNamePopupDraw();
BOOL PadDraw();
BOOL TrackballDraw();
