// Shows built in code.
#include "engine/demo_show.h"

#include <cstring>
#include <initializer_list>

#include "device/image.h"
#include "effects2d/effects_demo.h"
#include "effects2d/kaleidoscope_demo.h"
#include "effects2d/looks_demo.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/render_targets.h"
#include "platform/diag/trace.h"
#include "render3d/mesh_demo.h"
#include "runtime/files.h"

namespace {

// One of the texture bank's pictures into a source slot's texture (the playlists would).
void ShowPicture(int slot, const char* name) {
    if (slot < 0 || slot >= 10 || g_slotTextures[slot] < 0) return;
    char path[PATH_SIZE];
    PathJoin(path, g_datasPath, name);
    TexLoadImage(path, g_slotTextures[slot]);
}

BOOL AddToLine(int line) {
    const int keepIndex = g_curLineIndex;
    g_curLineIndex = line;
    g_curLine = &g_lines[line];
    const BOOL ok = LineAddEffect();
    g_curLineIndex = keepIndex;
    g_curLine = &g_lines[keepIndex];
    return ok;
}

BOOL Sources() {
    ShowPicture(0, "t0.jpg");
    ShowPicture(6, "t1.jpg");
    // The edit template is a "~_SOURCE" that hands its source on (Source 1, Render0/1 0).
    if (!AddToLine(0) || !AddToLine(1)) return FALSE;
    g_crossfade = 0.0f;
    return TRUE;
}

// "3d": LINE 1 is a 3D bracket around the demonstration torus ("~3D_OBJECT" draws it
// while the object effect is not built), with a short fog range that the torus moves
// through, the background filled with the fog colour.
constexpr int FX_TYPE_3D_OBJECT = 37;
enum : int { START_FOG_COLOUR = 3, START_FOG_MIN = 6, START_FAR_EXP = 10 };

void SetBase(ParamRecord* p, float a, float b = 0, float c = 0) {
    if (!p) return;
    p->base[0] = a, p->base[1] = b, p->base[2] = c;
}

BOOL Scene3d() {
    ShowPicture(0, "t0.jpg");
    if (EffectTypeIsStub(FX_TYPE_3D_OBJECT)) EffectTypeSetRender(FX_TYPE_3D_OBJECT, Fx3dDemoMesh);
    for (int line : {0, 1, LINE_MIX}) LineClear(line);
    int start = -1, object = -1, end = -1;
    if (!DemoLineAppend(0, FX_TYPE_3D_START, &start) || !DemoLineAppend(0, FX_TYPE_3D_OBJECT, &object) ||
        !DemoLineAppend(0, FX_TYPE_3D_END, &end))
        return FALSE;
    EffectInstance& s = g_effects[start];
    SetBase(s.params[START_FOG_COLOUR], 0.12f, 0.16f, 0.26f);
    SetBase(s.params[START_FOG_MIN], 0.2f);   // the fade begins at a fifth of the far distance
    SetBase(s.params[START_FAR_EXP], 0.4f);   // far at 10^2.4, about 250
    g_crossfade = -1.0f;  // LINE 1
    Trace("demo 3d: LINE 1 holds the bracket %d, the torus %d and the end %d", start, object, end);
    return TRUE;
}

}  // namespace

BOOL EngineDemoBuild(const char* name) {
    if (!name) return FALSE;
    Trace("demo show %s", name);
    if (strcmp(name, "sources") == 0) return Sources();
    if (strcmp(name, "beat") == 0) return DemoBuildBeat();
    if (strcmp(name, "effects") == 0) return DemoBuildEffects();
    if (strcmp(name, "looks") == 0) return DemoBuildLooks();
    if (strcmp(name, "3d") == 0) return Scene3d();
    return FALSE;
}
