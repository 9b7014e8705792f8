// GUI page 10, the texture sources: the file browser over the data folder, the three
// playlists with "CHG" / "INS" / "DEL", one row per source slot (thumbnail, item name,
// "-", "+", "<" and its "Tsel" group), the current slot's seven parameter groups and
// "All2Man". Built once at start-up; drawn while page 10 is shown. Render thread only.
#pragma once

#include <cstdint>

#include "gui/controls.h"
#include "runtime/types.h"

constexpr int SOURCES_PAGE = 10;
constexpr float SOURCES_ROW_HEIGHT = 48.0f;
constexpr float SOURCES_PANEL_RIGHT = 670.0f;  // right edge of the slot rows

// The page's own controls (GUI table indices, -1 none).
struct SourcesPanelHandles {
    int32_t browser;   // the file selector
    int32_t lists[3];  // the playlists' boxes, by playlist
    GuiParamWidgets params[7];  // "POZ" .. "replaymod" of the current slot
    int32_t all2man;
};
extern SourcesPanelHandles g_sourcesPanel;

// MODE_INIT builds the page, 7 draws it; other modes do nothing.
BOOL PanelSources(int mode);

// Control callbacks (code = playlist x 65536 + slot).
BOOL SourceSlotPrev(uint32_t code);
BOOL SourceSlotNext(uint32_t code);
BOOL SourceSlotTakeSelection(uint32_t code);
BOOL SourceListClick(uint32_t playlist);
BOOL SourcesAllToManual(uint32_t);

BOOL SourceBindParamWidgets();
// A press at (x, y) on page 10 left of the rows' right edge: the slot whose row reaches below
// the pointer becomes the current slot. TRUE when the current slot changed.
BOOL SourcesPanelPick(float x, float y);
