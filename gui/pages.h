// The page model of the panel GUI: the twelve pages of the tab bar, which panel each draws
// and which editor it runs, entering a page, the main panel, the yes/no question, the
// save-error banner, the three line loader slots and the per-frame GUI pass.
// Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

struct GuiPageTab {
    const char* caption;
    int page;  // the argument of GuiSetPage
    float x1, y1, x2, y2;
};
constexpr int GUI_PAGE_COUNT = 12;
extern const GuiPageTab g_guiPageTabs[GUI_PAGE_COUNT];  // in tab-bar order

extern int g_panelMode;        // which page panel the GUI draws
extern int g_guiCurrentPage;   // the page last passed to GuiSetPage
extern int g_pipePageCode;     // 7 effect, 8 group, 9 line, 10 global pipes
extern uint32_t g_pipePanelOwner;  // whose pipes the pipe editor's select lists offer
extern int g_pipeEditorContext;    // 1 effect editor, 2 group, 3 line, 6 global
extern int g_saveError;        // "Error,save elsewhere!" until the next click or key frame
extern int g_guiFirstPageRow;  // the first row after the main panel's pop-ups

BOOL GuiSetPage(int page);     // always TRUE
BOOL GuiMainPanel(int mode);   // MODE_INIT builds, 7 draws
BOOL GuiDrawSaveError();
BOOL GuiMarkCurrentLine(int panel);
void GuiHoverUpdate();
void GuiActivateFirst();

// The tab bar: the tab under a point of the GUI space (-1 none), a click on it, and its
// captions drawn along the top.
int GuiTabAt(float x, float y);
BOOL GuiTabClick(int tab);
BOOL GuiDrawTabBar();

// The yes/no question: a continuation with its argument, asked at (x, y).
struct GuiYesNo {
    int (*fn)(int);
    int arg;
    float x, y;
    int idle;
};
extern GuiYesNo g_yesNo;
void GuiYesNoAsk(int (*fn)(int), int arg, float x, float y);
int GuiYesNoAnswerCb(int answer);

// The three line loader slots (nine controls each).
constexpr int LOADER_SLOTS = 3;
struct GuiLoaderSlot {
    int folderFader, save, saveAs, load, pathLabel, fileSel, tensFader, unitsFader, noteEdit;  // kind indices
    int rows[9];          // their control rows, in the same order
    float folder;         // the folder selector 0..9
    float savedFolder;    // kept while the script page points the slot at its folder
    float tens, units;    // the slot digits
    char path[256];       // the slot's file path
    char note[128];
    int loadedTens, loadedUnits;  // the slot number loaded last (-1 none)
};
extern GuiLoaderSlot g_loaderSlots[LOADER_SLOTS];
BOOL GuiLoaderSlotBuild(int slot, float x, float y);
void GuiLoaderSlotPlace(int slot, float x, float y);
void GuiLoaderSlotsHide(int slot);  // -1 all
void GuiLoaderSlotsShow(int slot);  // -1 all
void GuiLoaderSlotsStack();
void GuiLoaderSlotsSpread();

// Callbacks that show files can store by index + 1 (0 none).
constexpr int GUI_CALLBACKS_MAX = 8;
extern int (*g_guiCallbackTable[GUI_CALLBACKS_MAX])(int);
extern int g_guiCallbackCount;
uint32_t GuiCallbackIndexOf(int (*fn)(int));  // the stored word
int (*GuiCallbackFromIndex(uint32_t word))(int);
