/*
 * Builds a small controller chain in the live pipe tables. DemoBuildPipes finds the 3D bracket,
 * adds a curve pipe and a walker pipe, loads a curve generated in memory into the first, then
 * links curve to walker and walker to camera pose by pipe index. A separate action pipe gets a
 * generated recording and waits for its key. The steps run in that order because the links need
 * existing indices, and the first failure ends the build with FALSE.
 */
#include "pipes/pipes_demo.h"

#include <cstring>
#include <vector>

#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "pipes/action.h"
#include "pipes/action_writer.h"
#include "pipes/pipe_network.h"
#include "platform/diag/trace.h"
#include "render3d/container.h"
#include "render3d/container_writer.h"
#include "runtime/files.h"

namespace {

constexpr int CURVE = 6, MOZGAS = 19;
constexpr int START_CAM_POSE = 1;
constexpr int CURVE_TIME_SCALE = 2, CURVE_STOP = 5;
constexpr int MOZGAS_MODE = 3, MOZGAS_CONTROLS = 4;

// The request goes through the g_newPipe globals, so they are filled before PipeNew. Returns the
// table index, or -1 when no pipe was made.
int AddGlobalPipe(int type, int dims) {
    g_newPipeScope = SCOPE_GLOBAL;
    g_newPipeLine = -1;
    g_newPipeDims = dims;
    g_newPipeCount = 1;
    int index = -1;
    if (PipeNew(type, &index) != TRUE) return -1;
    PipeMakeName(type);
    memcpy(g_pipes[index].name, g_newPipeName, PIPE_NAME_SIZE);
    PipeOrderInsert(g_pipeCount - 1, index);
    PipeScopeListAdd(0, index);
    return index;
}

void SetAll(ParamRecord* p, float v) {
    if (p)
        for (float& b : p->base) b = v;
}

BOOL LoadSteeringCurve(ParamRecord* load) {
    if (!load || !load->fileSlots) return FALSE;
    const ContainerFile f = DemoSteeringCurve();
    const std::vector<uint8_t> bytes = ContainerBuild(f);
    return Obj3dLoadBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), kObj3dKindCurves, 4,
                          &load->fileSlots->files[0]);
}

BOOL AddActionPipe() {
    const int a = AddGlobalPipe(PIPE_TYPE_ACTION, 1);
    if (a < 0) return FALSE;
    PipeInstance& p = g_pipes[a];
    uint8_t* buf = DemoActionRecording();
    if (!buf) return FALSE;
    // This parameter slot holds the raw recording buffer, not a ParamRecord, so it must not be
    // passed to SetAll. It is filled before ActionUpdateDuration, which receives only the pipe.
    reinterpret_cast<uint8_t*&>(p.params[ACTION_FIRST_PARAM]) = buf;
    if (p.outputs[0]) memcpy(&p.outputs[0]->current[ACTION_OUT_LABEL], " t", 3);
    SetAll(p.params[1], 0.0f);  // waits for its key
    SetAll(p.params[2], 0.0f);  // plays once
    SetAll(p.params[3], 0.0f);  // in real time
    ActionUpdateDuration(&p);
    return TRUE;
}

}  // namespace

ContainerFile DemoSteeringCurve() {
    ContainerFile f;
    memcpy(f.tag, "VQK6", 5);
    const uint32_t D = 6, S = 2;
    f.prefix.resize(8);
    memcpy(f.prefix.data(), &D, 4);
    memcpy(f.prefix.data() + 4, &S, 4);
    const float turn[2] = {0.8f, -0.8f};
    // Each segment takes D + 1 = 7 rows of four floats, 112 bytes; the last row holds length and
    // start. Two segments make 224 bytes.
    const uint32_t at = ContainerReserve(&f.image, S * (D + 1) * 16);
    for (uint32_t s = 0; s < S; s++) {
        float q[7][4] = {};
        q[3][3] = -1.0f;                  // walk forward
        // Columns 1 to 3 are the t squared, t and constant terms. For turn 0.8 at t = 0.5: -3.2 *
        // 0.25 + 3.2 * 0.5 = 0.8, and 0 at both ends, so the segments join without a jump.
        q[4][1] = -4.0f * turn[s];        // 4 a t (1 - t): up to `turn` in the middle
        q[4][2] = 4.0f * turn[s];
        q[6][0] = 1.0f;                   // length
        q[6][1] = static_cast<float>(s);  // start
        ContainerPutFloats(&f.image, at + s * (D + 1) * 16, &q[0][0], 28);
    }
    return f;
}

uint8_t* DemoActionRecording() {
    ActionRecordingWriter r;
    r.Crossfader(0.0f, -1.0f);
    r.Crossfader(2.0f, 1.0f);
    r.LineLoad(2.5f, 1, "C:\\Zentrova\\Lines\\02.lin");  // recorded in LINE 2
    return r.Finish(3.0f);
}

int DemoBracketStart() {
    for (int i = 0; i < EFFECT_TABLE_SIZE; i++)
        if (EffectIsLive(i) && g_effects[i].type == FX_TYPE_3D_START) return i;
    return -1;
}

// Both parameters are checked before anything is written, so FALSE leaves the pipes unchanged. The
// three indices must already be valid.
BOOL DemoSteerCamera(int curve, int walker, int start) {
    ParamRecord* controls = g_pipes[walker].params[MOZGAS_CONTROLS];
    ParamRecord* pose = g_effects[start].params[START_CAM_POSE];
    if (!controls || !pose) return FALSE;
    PipeInstance& c = g_pipes[curve];
    SetAll(c.params[CURVE_TIME_SCALE], 0.125f);  // "Idoszorzo": the two segments in 16 seconds
    SetAll(c.params[CURVE_STOP], 0.0f);          // cyclic
    SetAll(g_pipes[walker].params[MOZGAS_MODE], 0.0f);  // walking
    // With the base at zero the curve alone steers; the pose below keeps its base.
    SetAll(controls, 0.0f);
    controls->sourcePipe = curve;
    controls->scale = 1.0f;
    pose->sourcePipe = walker;
    pose->scale = 1.0f;  // the walk adds to the camera's own pose
    return TRUE;
}

BOOL DemoBuildPipes() {
    // Looked up first, so that without a bracket no pipe is added.
    const int start = DemoBracketStart();
    if (start < 0) return FALSE;
    const int curve = AddGlobalPipe(CURVE, 6), walker = AddGlobalPipe(MOZGAS, 6);
    if (curve < 0 || walker < 0) return FALSE;
    PipeInstance& c = g_pipes[curve];
    if (!LoadSteeringCurve(c.params[0])) return FALSE;
    if (!DemoSteerCamera(curve, walker, start)) return FALSE;
    if (!AddActionPipe()) return FALSE;
    Trace("demo pipes: curve %d steers the walker %d on the camera of %d; key T starts the action", curve, walker,
          start);
    return TRUE;
}
