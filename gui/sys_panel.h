// The system panel (page "Sys"): the GUI and rendering settings, the skin, the show-wide
// buttons, the whole-show slot and the line folders; and the dormant helpers that sit with
// it. Render thread only.
#pragma once

#include <cstdint>

#include "gui/controls.h"
#include "runtime/types.h"

struct SysPanelState {
    int built;
    int shownLine;         // whose ten folders the selectors show (0 LINE 1, 1 LINE 2, 2 mix)
    int skinSel;           // file selector indices
    int linesSel;
    int folderSels[10];
    int lineButtons[3];    // "1", "2", "MIX"
    int saveButton;        // "SaveSysPrmS"
    int resetButton;       // "RESET"
    int alphaFader;
};
extern SysPanelState g_sysPanel;
extern float g_volumeLevelShown;      // the bar over the sound's volume level

BOOL SysOffscreenTexCb(uint32_t);
BOOL SysReloadTexturesCb(uint32_t);
BOOL SysFolderListShow(uint32_t line);
BOOL SysFoldersCopyCb(uint32_t);
BOOL SysSkinChosenCb(uint32_t);
BOOL LineResetCb(uint32_t);
BOOL GuiFaderRecordResetCb(uint32_t fader);
BOOL GuiPadOpenFaderIndex(uint32_t fader);
// Never called by any step or control.
BOOL GuiColorKeyStripDraw(int slot);
BOOL GuiTrueStub(uint32_t);

// The labelled list-and-fader group of a parameter: nothing when the parameter has a file
// block. handles (15 words: label, 6 bars, 6 faders, list, scale fader) may be null.
struct ParamRecord;
BOOL PanelListGroupBuild(ParamRecord* param, float x, float y, GuiCallback callback, uint32_t user,
                         int32_t* handles, const char* label, float def);

// The whole-show slot of the panel, kept by the show layer (show/show_sys_slot.cpp).
struct SysLinesSlot {
    float* tens;
    float* units;
    char* folder;  // the selector's folder, ending in a backslash
    char* path;    // the slot's file path
    char* note;    // the show's name row
    int noteSize;
};
SysLinesSlot SysLinesSlotGet();
BOOL SysLinesSaveCb(uint32_t);
BOOL SysLinesSaveAsCb(uint32_t);
BOOL SysLinesLoadCb(uint32_t);
BOOL SysLinesListNameCb(uint32_t);
