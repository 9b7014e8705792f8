// Steps of the panels built in their own files (parameter editor, value pop-up, fader pages,
// pipe editor, line slots, texture sources, and the page panels of the scene recorder, the
// script, the pipes and arrays, the system and the sources), declared in one place for the
// frame, the pointer and the control callbacks.
#pragma once

#include <cstdint>

#include "gui/controls.h"
#include "runtime/types.h"

BOOL ParmPanelRelease();
BOOL ParmPanelRebuild();
BOOL ParmPanelEnterValueCb(uint32_t user);
BOOL ParmPanelRotateCb(uint32_t user);
BOOL ParmPanelRotateCb2(uint32_t user);
BOOL ParmPanelRotateCb3(uint32_t user);
BOOL VersionCopyValueToAll(uint32_t user);
BOOL GuiValueCopyPasteCb(uint32_t which);
BOOL PipePanelReset();
BOOL SourceRefillTselPipeLists();
BOOL SourceRefillParamPipeLists();
// Line slot files: the name listed under a slot (0..2 the line loader slots, 3 .eff,
// 4 .grp, 5 .lines), the loader slots' callbacks and the save-name pop-up; the show's slot
// front-ends fill them (show/show_front_ends.cpp).
BOOL ShowSlotListName(int slot);
BOOL ShowSlotLineFolderSelect(uint32_t slot);
BOOL ShowSlotSaveLine(uint32_t slot);
BOOL ShowSlotSaveLineAsCb(uint32_t slot);
BOOL ShowSlotLoadLineCb(uint32_t slot);
BOOL ShowSlotListLineName(uint32_t slot);
BOOL SaveNamePopupCloseCb(uint32_t ok);
BOOL ShowSlotSelectCb(uint32_t line);  // LINE 1 (0), LINE 2 (1) or the MIXLINE (2) becomes the current line
// The group slot of the groups page: its two digits (0 tens, 1 units), save and load of the
// current group, and the copies of the current line or group item into the clipboard effect.
float* ShowSlotGroupDigit(int which);
BOOL ShowSlotSaveGroup(uint32_t unused);
BOOL ShowSlotLoadGroup();
BOOL Copy2ClipLineItem(uint32_t unused);
BOOL Copy2ClipGroupItem(uint32_t unused);
// The pad and the trackball opened over a fader of a fader page.
BOOL GuiPadOpenFader(uint32_t user);
BOOL GuiTrackballOpenFader(uint32_t user);
// The "~ACTION" triggers waiting for a key label, and the script waiting at "WT" for a key.
void ActionTriggerByKey(const char* label);
void ScriptWaitRelease();
// The page panels drawn by panel mode.
BOOL PanelSceneRecorder(int mode);
BOOL PanelScript(int mode);
BOOL PanelPipesArrays(int mode);
BOOL PanelSystem(int mode);
BOOL PanelSources(int mode);

// The pop-ups drawn by the GUI pass while open: the save-name pop-up (the slot front-ends)
// and those of later panels.
extern int g_saveNameOpen;    // the save-name pop-up
extern int g_padOpen, g_trackballOpen;
BOOL ValueEditDrawButtons();
BOOL ValueEditDrawFader();
BOOL SaveNamePopupDraw();
BOOL PadDraw();
BOOL TrackballDraw();
