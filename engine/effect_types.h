// The effect-type registry: every kind of effect a line can hold, with its render function,
// texture counts and masks, parameter templates, automatic panel layout and option lists.
// Filled once by EffectTypesRegister (WinGui's start-up) and emptied by EffectTypesRelease;
// only the instance counters change in between. Render functions are reached through the
// registry only, so a test may replace one.
#pragma once

#include <cstdint>

#include "engine/param.h"
#include "runtime/types.h"

struct EffectInstance;
// Every effect type's render function: MODE_RUN per frame, MODE_INIT once at registration
// (instance null), MODE_SHUTDOWN when an instance is deleted. TRUE or FALSE.
using EffectRenderFn = int (*)(int mode, EffectInstance* instance);
using PanelRowHandler = BOOL (*)();

// Row kinds of the automatic panels.
enum : int32_t {
    ROW_FADER = 1,
    ROW_BAR = 2,
    ROW_NAME = 3,
    ROW_PIPE_LIST = 5,
    ROW_SLOT_LIST = 6,
    ROW_FILE_SELECTOR = 7,
};

struct PanelRow {
    int32_t x, y, width, height;
    const char* label;  // the parameter's name, or "M", "S", "V", ""
    PanelRowHandler handler;
    int32_t kind;
    int32_t flag1, flag2;
    ParamRecord* param;  // the template the row edits
    int32_t index;       // component 1..6 on "M" and "S" rows
};

constexpr int PANEL_ROW_MAX = 128;
struct Panel {
    int32_t rowCount;
    int32_t header[9];
    PanelRow rows[PANEL_ROW_MAX];
};

constexpr int EFFECT_TYPE_MAX = 46;
constexpr int EFFECT_TYPE_GROUP = 44;
constexpr int EFFECT_TYPE_CLIPBOARD = 45;
constexpr int EFFECT_TYPE_PARAM_MAX = 20;
constexpr int SLOT_MAP_SIZE = 32;
constexpr int EFFECT_MENU_SIZE = 128;
constexpr int EFFECT_MENU_POS_SIZE = 64;

struct EffectType {
    int32_t index;
    EffectRenderFn renderFn;  // null for "CLIPBOARD"
    const char* name;         // Windows-1250
    int32_t reserved;
    int32_t instanceCounter;
    uint32_t inputCount, outputCount, auxCount;
    uint32_t inputMask[4];
    uint32_t outputMask;
    uint32_t auxMask[6];
    int32_t inputDefault[4];
    int32_t outputDefault;
    int32_t auxDefault[6];
    Panel panel;
    int32_t paramCount;
    ParamRecord* params[EFFECT_TYPE_PARAM_MAX];
    const char* paramNames[EFFECT_TYPE_PARAM_MAX];
    int32_t sixIndex[EFFECT_TYPE_PARAM_MAX];
    int32_t rowsPerParam[EFFECT_TYPE_PARAM_MAX];
    int32_t valueOffset[EFFECT_TYPE_PARAM_MAX];
    int32_t optionList[EFFECT_TYPE_PARAM_MAX];
    int32_t valueCount;
    int32_t stateWords;
};

// Texture-kind mask bits that the list renderer reads.
constexpr uint32_t TEXMASK_RENDER_TARGET = 0x200;  // input may be / output is drawn into a render target
constexpr uint32_t TEXMASK_DIRECT = 0x400;         // output may go straight to the list's target

extern EffectType g_effectTypes[EFFECT_TYPE_MAX];
extern int32_t g_effectTypeCount;
extern int32_t g_effectSlotMap[EFFECT_TYPE_MAX][SLOT_MAP_SIZE];  // position -> slot
extern int32_t g_effectSlotPos[EFFECT_TYPE_MAX][SLOT_MAP_SIZE];  // slot -> position
extern int32_t g_effectMenuOrder[EFFECT_MENU_SIZE];               // menu position -> type
extern int32_t g_effectMenuPos[EFFECT_MENU_POS_SIZE];             // type -> menu position

// Registration state, shared with the pipe-type registry.
extern EffectType* g_curEffectType;
extern ParamRecord* g_curParam;
extern Panel* g_curPanel;
extern float g_stageBase[3];
extern float g_stageSecond[3];
extern int32_t g_pendingOptionList;

BOOL EffectTypesRegister();
void EffectTypesRelease();  // frees the templates; the registry is empty again
BOOL EffectTypeRegister(int index, const char* name, EffectRenderFn renderFn, int reserved, uint32_t inputs,
                        uint32_t outputs, uint32_t aux, uint32_t inMask, uint32_t outMask, uint32_t auxMask,
                        int inDefault, int outDefault, int auxDefault, int stateWords);
BOOL EffectTypeAddParam(const char* name, int slot, int range, int dims, int count, uint32_t flags);
BOOL EffectTypeAddFileParam(const char* name, int slot, uint32_t selectorRows, const char* folder,
                            uint32_t selectorFlag, uint32_t extensionSet, int reserved2, int tagRow, uint32_t tagCount);
// Appends a row to g_curPanel; FALSE (nothing added) when the panel is full.
BOOL EffectTypeAddWidget(PanelRowHandler handler, const char* label, int kind, int x, int y, int width, int height,
                         int index);
BOOL EffectTypeClose();

// The registry's record of a type, or null for an index outside the registered types.
const EffectType* EffectTypeGet(int type);
// Replaces a type's render function (the render path installs the built ones; tests fakes).
void EffectTypeSetRender(int type, EffectRenderFn fn);
// True when the type's render function is still the not-yet-built stand-in.
bool EffectTypeIsStub(int type);
// The registration position of a slot of a type, or -1.
int EffectSlotPosition(int type, int slot);

// The no-op callbacks that the automatic layout stores.
BOOL PanelCbName();
BOOL PanelCbMain();
BOOL PanelCbShow();
BOOL PanelCbScale();
BOOL PanelCbPipe();

// Option lists: 190 rows of 15 blank-padded characters and a zero. A row outside the
// table reads as the blank row.
constexpr int OPTION_ROWS = 190;
constexpr int OPTION_ROW_SIZE = 16;
const char* OptionListRow(int row);
// The text of value v of a discrete parameter with option list id (trailing blanks kept).
const char* OptionListText(int list, int value);

// The types' render functions before the render path installs them (effect_type_table.cpp).
BOOL EffectTypeTableRegister();
// The render function of "Group": draws nothing.
int FxGroup(int mode, EffectInstance* instance);
