// The page model of the panel GUI: the twelve pages of the tab bar, which panel each draws
// and which editor it runs, entering a page, the main panel, the yes/no question, the
// save-error banner, the three line loader slots and the per-frame GUI pass.
// Render thread only.
#pragma once

#include <cstdint>

#include "gui/controls.h"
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
extern int g_pipeEditorContext;    // 1 effect editor, 2 group, 3 line, 6 global
extern int g_saveError;        // "Error,save elsewhere!" until the next click or key frame
extern int g_guiFirstPageRow;  // the first row after the main panel's pop-ups
extern int g_guiHidden;        // the GUI pass draws nothing (the baseline of the frame benchmark)

BOOL GuiSetPage(int page);     // always TRUE
BOOL GuiMainPanel(int mode);   // MODE_INIT builds, 7 draws
BOOL GuiDrawSaveError();
BOOL GuiMarkCurrentLine(int panel);
void GuiHoverUpdate();          // hover := the hit test from the first page row
void GuiHoverUpdateFromTop();   // hover := the hit test from row 0
void GuiActivateFirst();
BOOL GuiDrawOpenListOnTop();    // the active open drop-down, over everything

// The main panel's value editor (the value pop-up) and the controls it keeps.
struct GuiValueEditor {
    int fader, edit, jog;           // kind indices
    int cpy, pas, addToMix, remove, move;  // button indices
    int padFader, trackballFader;   // the own faders of the pad and the trackball
    int open;
    char text[12];
    float jogValue;
};
extern GuiValueEditor g_valueEditor;
BOOL ValueEditHide();
// The yes/no dialog's label and buttons, the save-name pop-up's first and last rows, the
// text-effect edits.
struct GuiMainHandles {
    int yesNoLabel, yes, no;        // label and button indices
    int popupFirstRow, popupLastRow, popupArea;
    int textEdits[3];               // edit indices
};
extern GuiMainHandles g_mainHandles;
extern char g_saveNameFolder[PATH_SIZE];
extern char g_saveName[32];
extern char g_textEffectBuffer[1024];

// The tab bar: the tab under a point of the GUI space (-1 none), a click on it, and its
// captions drawn along the top.
int GuiTabAt(float x, float y);
BOOL GuiTabClick(int tab);
BOOL GuiDrawTabBar();

// The yes/no question: a continuation with its argument, asked at (x, y).
struct GuiYesNo {
    GuiCallback fn;  // null: no question open
    uint32_t arg;
    float x, y;
    int idle;
};
extern GuiYesNo g_yesNo;
void GuiYesNoAsk(GuiCallback fn, uint32_t arg, float x, float y);
BOOL GuiYesNoAnswerCb(uint32_t answer);
BOOL GuiYesNoDraw();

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
// Moves a row and its record by (dx, dy); a list keeps one row of height.
BOOL GuiMoveRowBy(int row, float dx, float dy);

// Callbacks that show files can store by index + 1 (0 none).
constexpr int GUI_CALLBACKS_MAX = 8;
extern GuiCallback g_guiCallbackTable[GUI_CALLBACKS_MAX];
extern int g_guiCallbackCount;
uint32_t GuiCallbackIndexOf(GuiCallback fn);      // the stored word
GuiCallback GuiCallbackFromIndex(uint32_t word);  // null for 0 or a word past the table
