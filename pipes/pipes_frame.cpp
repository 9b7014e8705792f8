// The pass over the evaluation order and the frame shared by every pipe case.
#include "pipes/pipes_frame.h"

#include <cstring>

#include "engine/param.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "pipes/pipe_cases.h"
#include "pipes/pipe_geometry.h"
#include "pipes/vehicle.h"
#include "pipes/action.h"
#include "pipes/pipe_inputs.h"
#include "pipes/pipe_math.h"
#include "platform/win32/win32.h"
#include "runtime/settings.h"

float g_lineTimeFactor[3] = {1.0f, 1.0f, 1.0f};
int32_t g_pipePassPos = 0;
uint32_t g_pipeFrameTick = 0;
void* g_pipeObjectSlots[PIPE_OBJECT_SLOTS] = {};

namespace {

struct CaseRow {
    int type;
    PipeEvalFn fn;
};

const CaseRow CASES[] = {
    {0, PipeCaseSinus},       {1, PipeCaseFilter},     {2, PipeCaseSum},        {3, PipeCaseFader},
    {4, PipeCaseSwitch},      {5, PipeCaseProduct},    {7, PipeCaseAdder},      {16, PipeCaseDelayline},
    {20, PipeCaseNone},       {21, PipeCaseBeatPhase}, {22, PipeCaseBeatOption}, {23, PipeCaseSoundWave},
    {24, PipeCaseVolume},     {25, PipeCaseNarrowBand}, {26, PipeCaseWideBand}, {27, PipeCaseHwInput},
    {29, PipeCaseTimer},      {30, PipeCaseFunction},  {31, PipeCaseStep},      {32, PipeCase2Fader},
    {6, PipeCaseCurve},       {8, PipeCaseArrayConn},  {9, PipeCaseDimConnect}, {10, PipeCaseDimSplit},
    {11, PipeCaseMatrixsum},  {12, PipeCaseRotate},    {13, PipeCaseFollow3d},  {14, PipeCaseObjectSpace},
    {15, PipeCaseWaveSpool},  {17, PipeCaseArrayRead}, {18, PipeCaseEroter},     {19, PipeCaseMozgas},
    {28, PipeCaseAction},     {33, PipeCaseNone},
};

int g_passDepth = 0;  // 1 in a pass, 2 in a pass nested inside it

ParamRecord g_zeroParam = {-1, 0, 0, 1, 1, nullptr, {}, {}, 0.0f, nullptr};

}  // namespace

ParamRecord* PipeUpdate(PipeInstance* p, int i) {
    ParamRecord* r = PipeParam(p, i);
    if (!r) {
        g_zeroParam = {-1, 0, 0, 1, 1, nullptr, {}, {}, 0.0f, nullptr};
        return &g_zeroParam;
    }
    ParamUpdate(r);
    return r;
}

void PipeSettingsToCurrent(PipeInstance* p, std::initializer_list<int> params) {
    for (int i : params)
        if (ParamRecord* r = PipeParam(p, i)) memcpy(r->current, r->base, sizeof r->current);
}

void PipeCasesInstall() {
    for (const CaseRow& c : CASES)
        if (const PipeType* t = PipeTypeGet(c.type); t && (!t->evaluate || t->evaluate == PipeEvalNotBuilt))
            PipeTypeSetEvaluate(c.type, c.fn);
}

int PipeEvaluate(PipeInstance* pipe) {
    if (!pipe || pipe->type < 0) return FALSE;
    // The raw step is -1 before the first frame and may be long after a pause; the decay
    // factor stays within [0, 1].
    float dtRaw = g_frameDtRaw > 0.0f ? g_frameDtRaw : 0.0f;
    float decay = 1.0f - 0.3f * dtRaw;
    g_activityFloor = pipe->activity * 0.9f;
    pipe->activity *= decay > 0.0f ? decay : 0.0f;
    g_paramElement = 0;
    const PipeType* t = PipeTypeGet(pipe->type);
    if (t && t->evaluate) {
        int r = t->evaluate(pipe);
        if (r == PIPE_EVAL_STOPPED) return r;  // a nested pass ran inside the case
    }
    g_activityFloor = 1.0f;
    return TRUE;
}

int PipeEvaluateKeepingContext(PipeInstance* pipe) {
    int32_t element = g_paramElement;
    float floor = g_activityFloor;
    int r = PipeEvaluate(pipe);
    g_paramElement = element;
    g_activityFloor = floor;
    return r;
}

BOOL PipesFrame(int mode) {
    if (mode != MODE_RUN) return TRUE;
    PipeCasesInstall();
    const float saved = g_frameDt;
    memset(g_pipeObjectSlots, 0, sizeof g_pipeObjectSlots);
    g_pipeFrameTick = GetTickCount();
    // A nested pass (a line loaded during the pass) belongs to the same frame: the taps
    // advance once.
    if (g_passDepth == 0) BeatTapsAdvance(g_frameDtRaw);
    g_passDepth++;
    for (g_pipePassPos = 0; g_pipePassPos >= 0 && g_pipePassPos < g_pipeCount + 1; g_pipePassPos++) {
        const int index = g_pipePassPos == g_pipeCount ? PIPE_CLIPBOARD : g_pipeOrder[g_pipePassPos];
        if (index < 0 || index >= PIPE_TABLE_SIZE) continue;
        PipeInstance* p = &g_pipes[index];
        // Only a pipe with a line sets the step; one without keeps the step the pipe before
        // it ran with.
        if (p->lineFactor >= 0 && p->lineFactor < 3) g_frameDt = saved * g_lineTimeFactor[p->lineFactor];
        if (p->type != -1) PipeEvaluate(p);
    }
    g_passDepth--;
    memset(g_pipeObjectSlots, 0, sizeof g_pipeObjectSlots);
    g_frameDt = saved;
    return TRUE;
}
