// The pipe-type registry: every kind of controller with its output dimensions, parameter and
// output templates and its four automatic panels (for 1, 2, 3 and 6 output components).
// Filled once by PipeTypesRegister (pipes/pipe_types.cpp) right after the effect types,
// emptied by PipeTypesRelease. Each type's evaluation is reached through the registry.
#pragma once

#include <cstdint>

#include "engine/effect_types.h"
#include "engine/param.h"
#include "runtime/types.h"

struct PipeInstance;
// Evaluates one pipe for the frame (its result is ignored by the callers).
using PipeEvalFn = int (*)(PipeInstance* pipe);

constexpr int PIPE_TYPE_MAX = 34;
constexpr int PIPE_TYPE_CLIPBOARD = 33;
constexpr int PIPE_TYPE_PARAM_MAX = 16;
constexpr int PIPE_TYPE_OUTPUT_MAX = 4;
constexpr int PIPE_PANELS = 5;
constexpr int PIPE_MENU_SIZE = 64;

// Dimension mask bits.
enum : uint32_t { PIPE_DIM1 = 1, PIPE_DIM2 = 2, PIPE_DIM3 = 4, PIPE_DIM6 = 8, PIPE_DIM_ALL = 15 };
// Template words of PipeTypeAddParam.
constexpr int PIPE_DIMS_FOLLOW = 0;          // the parameter takes the pipe's dims
constexpr int PIPE_PER_ELEMENT = 1;          // one value per element of the pipe
constexpr uint32_t PIPE_FLAGS_AUTO = 0xFFFFFFFFu;  // chosen when a pipe is created

struct PipeType {
    int32_t index;
    int32_t reserved;
    const char* name;
    int32_t instanceCounter;
    uint32_t dimMask;
    Panel panels[PIPE_PANELS];  // 0 stays empty; 1..4 for 1, 2, 3 and 6 output components
    int32_t rowsPerParam[PIPE_PANELS][PIPE_TYPE_PARAM_MAX];
    int32_t headerRows[PIPE_PANELS];
    int32_t paramCount;
    ParamRecord* params[PIPE_TYPE_PARAM_MAX];
    const char* paramNames[PIPE_TYPE_PARAM_MAX];
    int32_t sixIndex[PIPE_TYPE_PARAM_MAX];  // running number of the 6-component parameters, -1 others
    int32_t outputCount;
    ParamRecord* outputs[PIPE_TYPE_OUTPUT_MAX];
    int32_t optionList[PIPE_TYPE_PARAM_MAX];
    PipeEvalFn evaluate;  // the frame's evaluation of a pipe of this type
};

extern PipeType g_pipeTypes[PIPE_TYPE_MAX];
extern int32_t g_pipeTypeCount;
extern int32_t g_pipeSlotMap[PIPE_TYPE_MAX][SLOT_MAP_SIZE];  // position (params, then outputs) -> slot
extern int32_t g_pipeSlotPos[PIPE_TYPE_MAX][SLOT_MAP_SIZE];  // slot -> position
extern int32_t g_pipeMenuOrder[PIPE_MENU_SIZE];              // menu position -> type
extern int32_t g_pipeMenuPos[PIPE_MENU_SIZE];                // type -> menu position
extern PipeType* g_curPipeType;

BOOL PipeTypesRegister();  // pipes/pipe_types.cpp
void PipeTypesRelease();
BOOL PipeTypeRegister(uint32_t dimMask, int index, const char* name);
BOOL PipeTypeAddParam(const char* name, int slot, int range, int dims, int count, float def, uint32_t flags);
BOOL PipeTypeAddFileParam(const char* name, int slot, uint32_t selectorRows, const char* folder,
                          uint32_t selectorFlag, uint32_t extensionSet, int reserved, int tagRow, uint32_t tagCount);
BOOL PipeTypeAddOutput(int slot, int range, int dims, int count);
BOOL PipeTypeAddWidget(PanelRowHandler handler, const char* label, int kind, int x, int y, int width, int height,
                       int index);
BOOL PipeTypeClose();

const PipeType* PipeTypeGet(int type);
void PipeTypeSetEvaluate(int type, PipeEvalFn fn);
// The registration position of a slot (outputs follow the parameters), or -1.
int PipeSlotPosition(int type, int slot);
