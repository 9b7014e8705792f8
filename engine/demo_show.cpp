// Shows built in code.
#include "engine/demo_show.h"

#include <cstring>
#include <initializer_list>

#include "device/image.h"
#include "effects2d/effects_demo.h"
#include "effects2d/kaleidoscope_demo.h"
#include "effects2d/looks_demo.h"
#include "effects2d/music_demo.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/render_targets.h"
#include "engine/texture_sources.h"
#include "pipes/pipes_demo.h"
#include "platform/backend/backend.h"
#include "platform/diag/trace.h"
#include "render3d/mesh_demo.h"
#include "runtime/files.h"

namespace {

BOOL AddToLine(int line) {
    const int keepIndex = g_curLineIndex;
    g_curLineIndex = line;
    g_curLine = &g_lines[line];
    const BOOL ok = LineAddEffect();
    g_curLineIndex = keepIndex;
    g_curLine = &g_lines[keepIndex];
    return ok;
}

// Each playlist gets one item per slot from the data folder: LINE 1 t0, t2, t3, t4, LINE 2
// t1, t5, t6, t7, the MIXLINE t8, t9. With clipLine1 / clipLine2 the first item of that
// line's playlist is the generated clip instead, so the line's first slot plays it.
void Playlists(bool clipLine1, bool clipLine2) {
    const char* names[SOURCE_PLAYLISTS][4] = {{"t0.jpg", "t2.jpg", "t3.jpg", "t4.jpg"},
                                              {"t1.jpg", "t5.jpg", "t6.jpg", "t7.jpg"},
                                              {"t8.jpg", "t9.jpg", nullptr, nullptr}};
    if (clipLine1) names[0][0] = "clip.avi";
    if (clipLine2) names[1][0] = "clip.avi";
    for (int p = 0; p < SOURCE_PLAYLISTS; ++p) {
        SourceListFree(p);
        for (int pos = 0; pos < 4 && names[p][pos]; ++pos) {
            char path[PATH_SIZE];
            PathJoin(path, g_datasPath, names[p][pos]);
            SourceListAddItem(p, pos, path);
        }
        SourceListLoadAll(p);
        for (int s = g_sourceRanges[p].first; s < g_sourceRanges[p].end; ++s) SourceSlotInit(p, s);
        SourceListRefill(p);
    }
    SourceFrame();  // every slot shows its item now; stills are not uploaded again
}

// "sources": stills in both lines (the host option "clips" = 1 or 2 plays the clip in
// LINE 1, or in both lines); "clips": the clip in LINE 1 and a still in LINE 2.
BOOL Sources(int clipLines) {
    // The edit template is a "~_SOURCE" that hands its source on (Source 1, Render0/1 0).
    if (!AddToLine(0) || !AddToLine(1)) return FALSE;
    Playlists(clipLines >= 1, clipLines >= 2);
    g_crossfade = 0.0f;
    return TRUE;
}

int ClipLinesOption() {
    const char* v = PlatformHostOption("clips");
    return v && (v[0] == '1' || v[0] == '2') ? v[0] - '0' : 0;
}

// The empty show with the bank's pictures in the source slots of the lines.
BOOL Pictures() {
    Playlists(false, false);
    return TRUE;
}

// "3d": LINE 1 is a 3D bracket around the demonstration torus ("~3D_OBJECT" draws it
// while the object effect is not built), with a short fog range that the torus moves
// through, the background filled with the fog colour.
constexpr int FX_TYPE_3D_OBJECT = 37;
enum : int { START_FOG_COLOUR = 3, START_FOG_MIN = 6, START_FAR_EXP = 10 };

BOOL Scene3d() {
    Playlists(false, false);
    if (EffectTypeIsStub(FX_TYPE_3D_OBJECT)) EffectTypeSetRender(FX_TYPE_3D_OBJECT, Fx3dDemoMesh);
    for (int line : {0, 1, LINE_MIX}) LineClear(line);
    int start = -1, object = -1, end = -1;
    if (!DemoLineAppend(0, FX_TYPE_3D_START, &start) || !DemoLineAppend(0, FX_TYPE_3D_OBJECT, &object) ||
        !DemoLineAppend(0, FX_TYPE_3D_END, &end))
        return FALSE;
    EffectInstance& s = g_effects[start];
    DemoSetBase(s.params[START_FOG_COLOUR], {0.12f, 0.16f, 0.26f});
    DemoSetBase(s.params[START_FOG_MIN], {0.2f});  // the fade begins at a fifth of the far distance
    DemoSetBase(s.params[START_FAR_EXP], {0.4f});  // far at 10^2.4, about 250
    g_crossfade = -1.0f;  // LINE 1
    Trace("demo 3d: LINE 1 holds the bracket %d, the torus %d and the end %d", start, object, end);
    return TRUE;
}

}  // namespace

BOOL EngineDemoBuild(const char* name) {
    if (!name) return FALSE;
    Trace("demo show %s", name);
    if (strcmp(name, "sources") == 0) return Sources(ClipLinesOption());
    if (strcmp(name, "clips") == 0) return Sources(1);
    if (strcmp(name, "pictures") == 0) return Pictures();
    if (strcmp(name, "beat") == 0) return DemoBuildBeat();
    if (strcmp(name, "effects") == 0) return DemoBuildEffects();
    if (strcmp(name, "looks") == 0) return DemoBuildLooks();
    if (strcmp(name, "music") == 0) return DemoBuildMusic();
    if (strcmp(name, "3d") == 0) return Scene3d();
    if (strcmp(name, "pipes") == 0) return Scene3d() && DemoBuildPipes();
    return FALSE;
}
