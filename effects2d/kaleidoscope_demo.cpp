// The demonstration show "beat".
#include "effects2d/kaleidoscope_demo.h"

#include <cstdio>
#include <iterator>
#include <cstring>

#include "device/image.h"
#include "effects2d/kaleidoscope.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/render_targets.h"
#include "platform/diag/trace.h"
#include "runtime/files.h"

namespace {

// Assembles a running show in code: a picture goes into a source texture, effects are appended to
// a line, and pipes are made and tied to parameters. The helpers here also serve the other
// demonstration shows. The beat show clears its line, appends the effects, makes the pipe and then
// joins the two by storing the pipe's index in the rotation parameter. A step that fails returns
// FALSE and leaves what was built before it in place.
constexpr int LINE_1 = 0;
constexpr int EFFECT_TYPE_SOURCE = 0;  // "~_SOURCE"
constexpr int PIPE_TYPE_BEAT_PHASE = 21;  // "Ritmfazis"

}  // namespace

// Components past the end of the list keep their values; the list must fit the record's base
// array, as the length is not checked here.
void DemoSetBase(ParamRecord* p, std::initializer_list<float> v) {
    if (!p) return;
    int i = 0;
    for (float f : v) p->base[i++] = f;
}

void DemoLoadPicture(int slot, const char* name) {
    if (slot < 0 || slot >= static_cast<int>(std::size(g_slotTextures)) || g_slotTextures[slot] < 0) return;
    char path[PATH_SIZE];
    PathJoin(path, g_datasPath, name);
    TexLoadImage(path, g_slotTextures[slot]);
}

// A line is held in two tables: items is dense and ordered, while g_lineSlots may have gaps and is
// searched for its first negative entry. Both are checked for room before EffectNew, so a full
// line fails without creating an effect.
BOOL DemoLineAppend(int line, int type, int* outIndex) {
    EffectLine& l = g_lines[line];
    if (l.count >= LINE_ITEMS) return FALSE;
    int entry = 0;
    while (entry < LINE_ITEMS && g_lineSlots[line][entry] >= 0) entry++;
    if (entry == LINE_ITEMS) return FALSE;
    int index = -1;
    if (EffectNew(type, &index) != TRUE) return FALSE;
    EffectReset(index);
    EffectType& t = g_effectTypes[type];
    // The first "~_SOURCE" with its counter at 0 is named "_SOURCE0", the next "_SOURCE1".
    snprintf(g_effects[index].name, EFFECT_NAME_SIZE, "%s%i", t.name[0] == '~' ? t.name + 1 : t.name,
             t.instanceCounter++);
    l.items[l.count] = index;
    l.current = l.count++;
    g_lineSlots[line][entry] = index;
    *outIndex = index;
    return TRUE;
}

BOOL DemoLinePipeNew(int line, int type, const char* name, int* outIndex) {
    return DemoLineArrayPipeNew(line, type, name, 1, 1, outIndex);
}

BOOL DemoLineArrayPipeNew(int line, int type, const char* name, int count, int dims, int* outIndex) {
    const uint32_t scope = g_newPipeScope;
    const int32_t lineFactor = g_newPipeLine;
    // PipeNew takes just a type, so owner, shape and name travel in the g_newPipe globals. Scope
    // and line are put back before the result is tested, so a failure restores them too.
    g_newPipeScope = ScopeLine(line);
    g_newPipeLine = line;
    const int32_t keepDims = g_newPipeDims, keepCount = g_newPipeCount;
    g_newPipeDims = dims;
    g_newPipeCount = count;
    StrCopy(g_newPipeName, name, PIPE_NAME_SIZE);
    const BOOL made = PipeNew(type, outIndex);
    g_newPipeScope = scope;
    g_newPipeLine = lineFactor;
    // An 8 x 2 request gives the former shape back; a 1 x 1 request leaves both globals at 1.
    if (count != 1 || dims != 1) g_newPipeDims = keepDims, g_newPipeCount = keepCount;
    if (made != TRUE) return FALSE;
    PipeOrderInsert(g_pipeCount - 1, *outIndex);
    return TRUE;
}

BOOL DemoBuildBeat() {
    // The source: LINE 1's first picture (texture source slot 0) from the texture bank.
    if (g_slotTextures[0] >= 0) {
        char path[PATH_SIZE];
        PathJoin(path, g_datasPath, "t0.jpg");
        TexLoadImage(path, g_slotTextures[0]);
    }
    LineClear(LINE_1);
    int source = -1, kaleido = -1;
    if (DemoLineAppend(LINE_1, EFFECT_TYPE_SOURCE, &source) != TRUE) return FALSE;
    if (DemoLineAppend(LINE_1, EFFECT_TYPE_KALEIDOSCOPE, &kaleido) != TRUE) return FALSE;

    // The beat phase, owned by LINE 1 and running on its time factor.
    int pipe = -1;
    if (DemoLinePipeNew(LINE_1, PIPE_TYPE_BEAT_PHASE, "Ritmfazis0", &pipe) != TRUE) return FALSE;

    EffectInstance& e = g_effects[kaleido];
    DemoSetBase(e.params[KALEIDO_STRENGTH], {1.0f});
    DemoSetBase(e.params[KALEIDO_MODE], {KALEIDO_MODE_6});
    DemoSetBase(e.params[KALEIDO_ROT_SPEED], {0.05f});      // a turn in 20 s beside the beat's
    DemoSetBase(e.params[KALEIDO_TEX_ROT_SPEED], {0.03f});  // the source region turns slowly
    // Mode 6 scales a triangle of side 1 by this, so the tiled piece has a side of 0.3 texture
    // units.
    DemoSetBase(e.params[KALEIDO_TEX_ZOOM], {0.3f});
    ParamRecord* rot = e.params[KALEIDO_ROT_POS];
    if (!rot) return FALSE;
    rot->sourcePipe = pipe;
    // At scale 1 a phase going from 0 to 1 adds 2 x 3.1415 to the view angle, one full turn.
    rot->scale = 1.0f;
    g_crossfade = -1.0f;  // LINE 1 alone
    Trace("demo beat: LINE 1 holds effects %d and %d, Rot.poz follows pipe %d (Ritmfazis)", source, kaleido, pipe);
    return TRUE;
}
