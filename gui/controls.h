// The control table of the panel GUI: one row table that the pointer hits, eight record
// tables (one per control kind), the adders that panel builders append with, the list
// operations, the per-kind drawing and click handlers, and the panel ranges and panel base
// that panels are cut back to. All geometry is in virtual units of the 1024 x 768 GUI space.
// Tables are plain globals; every index that reaches a table is checked. Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

// Virtual space and the font cell.
constexpr float GUI_WIDTH = 1024.0f, GUI_HEIGHT = 768.0f;
constexpr float g_charW = 9.6f;  // 6 x 1.6
constexpr float g_charH = 16.0f;  // 10 x 1.6

// Control kinds (the row's kind; bars have no row).
enum : int32_t {
    GUI_NEVER = -1,  // a row that is never dispatched
    GUI_AREA = 0,
    GUI_FADER = 1,
    GUI_BAR = 2,
    GUI_LABEL = 3,
    GUI_EDIT = 4,
    GUI_BUTTON = 5,
    GUI_TAB = 6,
    GUI_LIST = 7,
};

// Table limits.
constexpr int GUI_CONTROL_MAX = 1024;
constexpr int GUI_FADER_MAX = 512;
constexpr int GUI_BAR_MAX = 512;
constexpr int GUI_LABEL_MAX = 128;
constexpr int GUI_EDIT_MAX = 96;
constexpr int GUI_BUTTON_MAX = 256;
constexpr int GUI_TAB_MAX = 16;
constexpr int GUI_LIST_MAX = 96;
constexpr int GUI_FILESEL_MAX = 32;
constexpr int GUI_LIST_ITEMS = 255;  // items a list holds (arrays have one spare entry)
constexpr int GUI_CAPTION_SIZE = 32;
constexpr int GUI_PANEL_SLOTS = 12;

constexpr uint32_t GUI_NO_REF = 0xC0000000u;  // a reference word naming nothing
constexpr uint32_t GUI_WHITE = 0xFFFFFF;

// Callbacks take the control's user data (or a tab's argument) and return TRUE to go on.
using GuiCallback = BOOL (*)(uint32_t user);

struct GuiControl {
    float x1, y1, x2, y2;  // hit rectangle, inclusive on all four edges
    int32_t kind;          // GUI_* kind, GUI_NEVER for a row never dispatched
    int32_t index;         // the record's index in its kind's table
    int32_t reserved;      // always 0
    int32_t page;          // g_guiPage when added; 0 = every page
    int32_t visible;       // 1 shown and hit-testable
};

struct GuiFader {
    int32_t control;
    float x1, y1, x2, y2;
    float* value;  // may be null: then nothing is drawn or written
    float def;
    int32_t steps;   // -1 bipolar -1..1, 0 continuous 0..1, n > 0 the integers 0..n
    float* mirror;   // null, or a float that receives every value the fader writes
    GuiCallback callback;
    float lastDrawn;
    uint32_t user;
    uint32_t spare;  // never read; show files store it with the record
    uint32_t ref;    // ParamRef of the edited field, or GUI_NO_REF
};

// A display-only level meter: no row, never hit.
struct GuiBar {
    float x1, y1, x2, y2;
    float* value;
    int32_t steps;
    float lastDrawn;
};

struct GuiLabel {
    int32_t control;
    float x1, y1, x2, y2;
    const char* text;  // shown live, never copied
    float scaleX, scaleY;
};

struct GuiEdit {
    int32_t control;
    float x1, y1, x2, y2;
    int32_t maxLength;  // bytes of the buffer
    int32_t columns, rows;
    uint32_t user;
    char* buffer;
    GuiCallback callback;  // called when typed text is confirmed
    int32_t ownCopy;       // 1: buffer is a MemAlloc block this edit owns
};

struct GuiButton {
    int32_t control;
    float x1, y1, x2, y2;
    char caption[GUI_CAPTION_SIZE];
    int32_t active;  // 0 shows "INAKTIV" and ignores the left click
    GuiCallback callback;
    uint32_t user;
    uint32_t ref;  // ParamRef for event recording, or GUI_NO_REF
};

struct GuiTab {
    int32_t control;
    float x1, y1, x2, y2;
    char caption[GUI_CAPTION_SIZE];
    GuiCallback callback;
    uint32_t argument;
};

// List roles: what a left click on an item does beyond selecting it.
enum GuiListRole : int32_t {
    LIST_PIPE_TYPES = 70,
    LIST_PIPE_INSTANCES = 71,
    LIST_EFFECT_TYPES = 72,
    LIST_LINE_GROUPS = 73,
    LIST_LINE_ITEMS = 74,
    LIST_PIPE_SELECT = 75,
    LIST_FILE_SELECTOR = 76,
    LIST_INDEX_SELECT = 77,
    LIST_LINES = 78,
    LIST_GROUP_EFFECTS = 79,
    LIST_FILE_SLOTS = 80,
    LIST_SCRIPT_LINES = 81,
};
constexpr int GUI_LIST_ROLE_FIRST = 70, GUI_LIST_ROLE_LAST = 81;

struct GuiList {
    int32_t control;
    float x1, y1, x2, y2;  // y2 grows as items are added
    int32_t count;         // at most GUI_LIST_ITEMS
    float selection;       // -1 none
    int32_t scroll;        // first shown item
    float width;           // units
    int32_t rows;          // visible rows
    int32_t open;          // a drop-down currently shown open
    int32_t expanded;      // always shown in full
    int32_t role;          // GuiListRole
    void* bound;  // where the selection goes: int32_t*, or float* for LIST_FILE_SLOTS
    const char* text[GUI_LIST_ITEMS + 1];
    uint32_t data[GUI_LIST_ITEMS + 1];
    uint32_t colour[GUI_LIST_ITEMS + 1];  // 0xRRGGBB
    GuiCallback callback;
    uint32_t user;
    int32_t shift;      // how far the list is moved up now
    int32_t lastShift;  // the largest shift since it was opened
    int32_t fileSel;    // its file selector, -1 none
};

// A file selector owns one list; its operations live with the file browser.
constexpr int GUI_FILESEL_EXTENSIONS = 8;
struct GuiFileSel {
    int32_t control;  // the control row of its list
    GuiList* list;
    char folder[PATH_SIZE];  // ends in a backslash
    int32_t extensionCount;
    char extensions[GUI_FILESEL_EXTENSIONS][8];
    int32_t firstFile;  // index of the first file item
    int32_t driveList;
    char* selectedPath;  // the caller's buffer
    uint32_t flags;
};

// The nine counts: control rows and the eight record tables.
struct GuiCounts {
    int32_t rows, faders, bars, labels, edits, buttons, tabs, lists, fileSels;
};
struct GuiPanelRange {
    GuiCounts begin, end;
};

extern GuiControl g_guiControls[GUI_CONTROL_MAX];
extern GuiFader g_guiFaders[GUI_FADER_MAX];
extern GuiBar g_guiBars[GUI_BAR_MAX];
extern GuiLabel g_guiLabels[GUI_LABEL_MAX];
extern GuiEdit g_guiEdits[GUI_EDIT_MAX];
extern GuiButton g_guiButtons[GUI_BUTTON_MAX];
extern GuiTab g_guiTabs[GUI_TAB_MAX];
extern GuiList g_guiLists[GUI_LIST_MAX];
extern GuiFileSel g_guiFileSels[GUI_FILESEL_MAX];
extern GuiCounts g_guiCount;  // how many of each table are in use

// Slots: 0 main panel, 1 effect editor, 2 groups, 3 lines, 4/8/9 scene recorder, 5 script,
// 6 pipes and arrays, 7 system, 10 sources, 11 master.
extern GuiPanelRange g_guiPanelRange[GUI_PANEL_SLOTS];
extern GuiCounts g_guiPanelBase;  // what page panels are cut back to

// Shared state of the GUI.
extern int32_t g_guiPage;      // page tag new rows take (0 = all pages)
extern int32_t g_activeControl;  // row index, -1 none
extern GuiControl* g_activeRow;  // its row, null none
extern int32_t g_hoverControl;   // row under the pointer, -1 none
extern float g_mouseX, g_mouseY;  // pointer in units
extern int g_mouseButtons;        // bit 0 left held, bit 1 right held
extern uint32_t g_listNextColour;  // colour of the next list item (white after every add)
extern int32_t g_guiRecording;     // event recording is on
extern float g_lastSetValue;       // the last value a fader "X" set (button events record it)
extern float* g_recordCurrentValue;  // the recorder's current-value pointer, or null

// The text-edit cursor of the active edit: pointers into its buffer, and where the cursor
// stands within the view.
struct GuiEditCursor {
    char* start;   // view start (first visible line)
    char* end;     // text end
    char* cursor;
    int32_t firstLine, firstColumn;
    int32_t line, column;  // within the view
};
extern GuiEditCursor g_editCursor;

// What a press started, for the drag of the pointer code.
struct GuiDragState {
    int32_t fader;     // the dragged fader, -1 none
    float grabOffset;  // knob centre - pointer x at the press (units)
    float dragStart;   // the pointer's value at the press, for wrapping fields 13 and above
    const char* text;  // a label's or list item's text being dragged, null none
    float textY;       // pointer y at its press
    int32_t list;      // the list the text came from, -1 none
};
extern GuiDragState g_guiDrag;

// Hooks the higher GUI pieces fill; null does nothing more.
struct GuiHooks {
    // Record a button event (kind 5) with a reference and value.
    void (*recordEvent)(int kind, uint32_t ref, float value);
    // The role action of a list after *bound was written (roles with more to do: 70, 71,
    // 72, 73, 74, 78, 79), the right click of roles 72, 74, 75 and 81, and a file selector's
    // click, rescan and close.
    void (*listRoleAction)(int list, int item);
    BOOL (*listRightClick)(int list, int item);
    BOOL (*fileSelClick)(int list, int item, BOOL right);
    void (*fileSelRescan)(int fileSel);
    void (*fileSelClose)(int fileSel);
    void (*fileSelClear)(int fileSel);  // a selector above the panel base being cut away
    // A right click on a fader opens the value editor; on anything else it closes it.
    void (*valueEditorOpen)(int fader);
    void (*valueEditorClose)();
    // The own faders of the pad and the trackball take their click themselves (TRUE).
    BOOL (*padFaderClick)(int fader, float t);
};
extern GuiHooks g_guiHooks;

// Empties every table and resets the shared state (start-up and tests).
void GuiControlsReset();

// Adders: TRUE, or FALSE when a table is full or an argument is bad; a refused add changes
// nothing. Every row takes g_guiPage as its page.
BOOL GuiAddArea(float x1, float y1, float x2, float y2);
BOOL GuiAddFader(float x1, float y1, float x2, float y2, float* value, float def, int steps, float* mirror,
                 GuiCallback callback, uint32_t user, uint32_t ref);
BOOL GuiAddBar(float x1, float y1, float x2, float y2, float* value, int steps);
// x2 = -1: as wide as the text; y2 = -1: one character high.
BOOL GuiAddLabel(float x1, float y1, float x2, float y2, const char* text, float scaleX, float scaleY);
// ownCopy: the edit gets its own zero-filled block of maxLength bytes holding a copy of text.
BOOL GuiAddEdit(float x, float y, char* buffer, int maxLength, int columns, int rows, GuiCallback callback,
                uint32_t user, int ownCopy);
BOOL GuiAddButton(float x1, float y1, float x2, float y2, const char* caption, GuiCallback callback,
                  uint32_t user, uint32_t ref);
// Tabs are created hidden.
BOOL GuiAddTab(float x1, float y1, float x2, float y2, const char* caption, GuiCallback callback,
               uint32_t argument);
BOOL GuiAddList(float x, float y, float width, int rows, int role, void* bound, GuiCallback callback, uint32_t user);

// The record of an index, or null when the index is outside the table's live part.
GuiFader* GuiFaderAt(int index);
GuiList* GuiListAt(int index);
GuiControl* GuiRowAt(int index);

// List items and shape.
BOOL GuiListAdd(int list, const char* text, uint32_t data);  // FALSE at GUI_LIST_ITEMS
BOOL GuiListExpand(int list);
BOOL GuiListClear(int list);
BOOL GuiListShiftUp(int list);
BOOL GuiListShiftDown(int list);
BOOL GuiListClose();  // closes the active list
struct PipeSelectList;
// Refills a list from a pipe-select list: texts are copied into the list's own store, the
// data words are the pipe indices (-1 "Manual"), the selection is the parameter's row.
BOOL GuiListFillPipes(int list, const PipeSelectList& source);

// Clears one kind's table (panels cut back through the panel base instead).
void GuiClearFaders();
void GuiClearBars();
void GuiClearLabels();
void GuiClearEdits();
void GuiClearButtons();
void GuiClearTabs();
void GuiClearLists();
void GuiClearFileSels();

// Moves a record (fader, label, edit, button, tab or list) and its row to (x, y) keeping
// its size; oneRow: the row becomes one character high.
BOOL GuiMoveControl(int kind, int index, float x, float y, int oneRow);

// The row under the pointer from row start upwards, -1 none (see controls.cpp for the
// precedence of an open list).
int GuiHitTest(int start);

// Draws one record of a kind (GUI_FADER..GUI_LIST); FALSE when a primitive fails. force 1
// redraws unchanged controls; the active open drop-down is drawn only with
// GUI_FORCE_ON_TOP, by the end-of-frame pass that puts it over everything.
constexpr BOOL GUI_FORCE_ON_TOP = 2;
BOOL GuiDrawControl(int kind, int index, BOOL force);
// Draws kinds 1..7 of the records in a panel slot's range.
BOOL GuiDrawPanel(int slot, BOOL force);

// Counts and panels.
GuiCounts GuiCountsNow();
BOOL GuiPanelBegin(int slot);  // stores the begin counts of a slot
BOOL GuiPanelEnd(int slot);    // stores its end counts
void GuiPanelBaseSave();        // the panel base := the counts now
// Cuts every table back to the panel base: file selectors above it are cleared, edit blocks
// above it are freed, rows above it are gone. The page code's release adds its own hiding.
BOOL GuiPanelCutBack();

// Clicks, called by the pointer dispatcher with the row under the pointer. fresh: the first
// event of a press. right: the right button. FALSE aborts the dispatch.
BOOL GuiClickControl(int row, BOOL right, BOOL fresh);
// The fader's position under pointer x, 0..1; FALSE (and nothing written) for a fader
// without width, which keeps its value.
BOOL GuiFaderPointerT(int fader, float x, float* t);
// The knob centre of a value, in units from the fader's left edge.
float GuiFaderKnobCentre(const GuiFader& f, float value);

// Edit cursor mapping of the active edit.
BOOL GuiEditViewFromCursor(int edit);
BOOL GuiEditCursorFromView(int edit);
BOOL GuiEditFree(int edit);  // frees an own-copy buffer

// Standard callbacks.
BOOL GuiFaderResetCb(uint32_t fader);
BOOL GuiFaderZero3Cb(uint32_t fader);
BOOL GuiParamFreezeCb(uint32_t param);
BOOL GuiPipeParamFreezeCb(uint32_t param);
BOOL GuiPipeTypeParamFreezeCb(uint32_t param);

// A parameter's widget group (label, six bars, six faders, its pipe-select list, its scale
// fader) as the panels build it.
struct GuiParamWidgets {
    int32_t label;
    int32_t bars[6];
    int32_t faders[6];
    int32_t list;
    int32_t scaleFader;
};
struct ParamRecord;
// Sets the steps of the component bars and faders to the record's range, then refills the
// record's pipe-select list.
void ParamApplyRange(ParamRecord* record, GuiParamWidgets* widgets);
