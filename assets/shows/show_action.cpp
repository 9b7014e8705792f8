/*
 * Writes a steering curve to disk, builds the 3D demo line and adds three pipes to it: one reads
 * the curve back, one walks the camera along it, one holds a recorded action. The order matters,
 * as the curve file must exist before its slot loads, and the camera is steered after that. Each
 * failed step prints a reason and returns false.
 */
#include "assets/shows/show_action.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effects2d/kaleidoscope_demo.h"
#include "engine/demo_show.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/lines.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "pipes/action.h"
#include "pipes/pipes_demo.h"
#include "render3d/container.h"
#include "render3d/container_writer.h"
#include "runtime/files.h"
#include "runtime/settings.h"

namespace {

constexpr int LINE_1 = 0;
constexpr int PIPE_CURVE = 6, PIPE_MOZGAS = 19;
constexpr int CURVE_FILE = 0;
constexpr int ACTION_PLAY = 1, ACTION_REPLAY = 2, ACTION_SPEED = 3;
constexpr const char* kCurveFile = "walk.c3d";

// A missing record is skipped in silence.
void SetAll(ParamRecord* p, float v) {
    if (p)
        for (float& f : p->base) f = v;
}

bool Fail(const char* what) {
    fprintf(stderr, "zentrova-shows: the action show: %s\n", what);
    return false;
}

}  // namespace

bool WriteShowAction(bool (*saveLine)(int line, int slot, const char* name), void (*frames)(int n)) {
    char curvePath[PATH_SIZE];
    PathJoin(curvePath, g_datasPath, kCurveFile);
    if (ContainerWriteFile(curvePath, DemoSteeringCurve()) != TRUE) return Fail("the curve file cannot be written");
    if (EngineDemoBuild("3d") != TRUE) return Fail("the 3D line cannot be built");
    const int start = DemoBracketStart();
    if (start < 0) return Fail("the 3D line has no camera");

    // The curve reads its file slot, as a loaded show does.
    int curve = -1, walker = -1, action = -1;
    // The first pipe that fails ends the chain, so all three exist below.
    if (DemoLineArrayPipeNew(LINE_1, PIPE_CURVE, "Curve0", 1, 6, &curve) != TRUE ||
        DemoLineArrayPipeNew(LINE_1, PIPE_MOZGAS, "Mozgas0", 1, 6, &walker) != TRUE ||
        DemoLineArrayPipeNew(LINE_1, PIPE_TYPE_ACTION, "~ACTION0", 1, 1, &action) != TRUE)
        return Fail("the pipes cannot be made");
    PipeInstance& c = g_pipes[curve];
    ParamRecord* file = c.params[CURVE_FILE];
    // The loader is a function pointer and is tested along with the slot, as both are used next.
    if (!file || !file->fileSlots || !g_fileSlotLoad) return Fail("the curve pipe has no file slot");
    PathJoin(file->fileSlots->fileNames[0], g_datasPath, kCurveFile);
    if (g_fileSlotLoad(file->fileSlots, 0) != TRUE) return Fail("the curve file does not load");
    if (!DemoSteerCamera(curve, walker, start)) return Fail("the walker cannot steer the camera");

    // The action, as the pipes demonstration records it.
    PipeInstance& a = g_pipes[action];
    uint8_t* buf = DemoActionRecording();
    if (!buf) return Fail("no memory for the recording");
    // This parameter place holds a raw byte buffer instead of a ParamRecord, so it must not be
    // read as a record.
    reinterpret_cast<uint8_t*&>(a.params[ACTION_FIRST_PARAM]) = buf;
    if (!a.outputs[0]) return Fail("the action pipe has no label");
    // Three bytes, the space, the letter and the closing zero, go over the output's value storage.
    memcpy(&a.outputs[0]->current[ACTION_OUT_LABEL], " t", 3);  // the key T
    SetAll(a.params[ACTION_PLAY], 0.0f);    // waits for its key
    SetAll(a.params[ACTION_REPLAY], 0.0f);  // plays once
    SetAll(a.params[ACTION_SPEED], 0.0f);   // in real time
    ActionUpdateDuration(&a);

    frames(8);
    const bool saved = saveLine(LINE_1, 92, "3D walk; key T: the action");
    // Runs whether or not the save worked; the early returns above skip it.
    LineClear(LINE_1);
    return saved ? true : Fail("the line cannot be saved");
}
