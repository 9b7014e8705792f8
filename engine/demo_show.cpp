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
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "engine/render_targets.h"
#include "engine/texture_sources.h"
#include "pipes/pipes_demo.h"
#include "platform/backend/backend.h"
#include "platform/diag/trace.h"
#include "render3d/effects3d.h"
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

// "3d": LINE 1 is a 3D bracket around the built-in torus, turned by a sine pipe, the patch
// pillow and the curve-set globe (tessellated near the camera), and the trefoil curve file as
// a ribbon, with a short fog range, the background filled with the
// fog colour.
enum : int { START_FOG_COLOUR = 3, START_FOG_MIN = 6, START_FAR_EXP = 10 };
enum : int { OBJECT_SELECT = 1, OBJECT_POS = 2, OBJECT_POSE = 3, OBJECT_SIZE = 5, OBJECT_SHADING = 6, OBJECT_STRENGTH = 11 };
enum : int { CURVE_FILE = 0, CURVE_POS = 1, CURVE_POSE = 2, CURVE_COLOUR = 5, CURVE_WIDTH = 6, CURVE_LIGHT = 7 };
constexpr int PIPE_TYPE_SINUS = 0;
constexpr int SINUS_FREQ = 2;

// Loads a file of DATAS into file slot 0 of a file-list parameter.
BOOL LoadFileSlot(ParamRecord* p, const char* name) {
    if (!p || !p->fileSlots) return FALSE;
    FileSlotBlock* b = p->fileSlots;
    PathJoin(b->fileNames[0], g_datasPath, name);
    if (g_fileSlotLoad) return g_fileSlotLoad(b, 0);
    return Obj3dLoad(b->fileNames[0], b->tagRow, int32_t(b->tagCount), &b->files[0]);
}

BOOL Scene3d() {
    Playlists(false, false);
    for (int line : {0, 1, LINE_MIX}) LineClear(line);
    int start = -1, object = -1, pillow = -1, globe = -1, curve = -1, end = -1, swing = -1;
    if (!DemoLineAppend(0, FX_TYPE_3D_START, &start) || !DemoLineAppend(0, FX_TYPE_3D_OBJECT, &object) ||
        !DemoLineAppend(0, FX_TYPE_3D_OBJECT, &pillow) || !DemoLineAppend(0, FX_TYPE_3D_OBJECT, &globe) ||
        !DemoLineAppend(0, FX_TYPE_3D_CURVE, &curve) || !DemoLineAppend(0, FX_TYPE_3D_END, &end) ||
        !DemoLinePipeNew(0, PIPE_TYPE_SINUS, "Sinus0", &swing))
        return FALSE;
    EffectInstance& s = g_effects[start];
    DemoSetBase(s.params[START_FOG_COLOUR], {0.12f, 0.16f, 0.26f});
    DemoSetBase(s.params[START_FOG_MIN], {0.2f});  // the fade begins at a fifth of the far distance
    DemoSetBase(s.params[START_FAR_EXP], {0.4f});  // far at 10^2.4, about 250
    DemoSetBase(g_pipes[swing].params[SINUS_FREQ], {0.1f});

    EffectInstance& o = g_effects[object];
    DemoSetBase(o.params[OBJECT_SELECT], {2});  // the torus
    DemoSetBase(o.params[OBJECT_POS], {-4, 19, 0});
    DemoSetBase(o.params[OBJECT_SHADING], {1});
    DemoSetBase(o.params[OBJECT_STRENGTH], {0.6f});
    ParamRecord* pose = o.params[OBJECT_POSE];
    if (!pose) return FALSE;
    DemoSetBase(pose, {0, 0, 0, 0.12f, 0, 0.05f});  // tilted toward the camera
    pose->sourcePipe = swing;
    pose->scale = 0.3f;

    // Slot 5, the patch pillow, and slot 6, the curve-set globe, at half size.
    for (const int index : {pillow, globe}) {
        EffectInstance& x = g_effects[index];
        const bool isPillow = index == pillow;
        DemoSetBase(x.params[OBJECT_SELECT], {isPillow ? 5.0f : 6.0f});
        DemoSetBase(x.params[OBJECT_POS], {isPillow ? 3.0f : -3.0f, isPillow ? 10.0f : 9.0f, isPillow ? -1.0f : 1.2f});
        DemoSetBase(x.params[OBJECT_SIZE], {-0.1f});
        DemoSetBase(x.params[OBJECT_SHADING], {1});
        DemoSetBase(x.params[OBJECT_STRENGTH], {0.5f});
        if (ParamRecord* p = x.params[OBJECT_POSE]) {
            DemoSetBase(p, {0, 0, 0, 0.2f, 0.1f, 0});
            p->sourcePipe = swing;
            p->scale = isPillow ? 0.4f : -0.4f;
        }
    }

    EffectInstance& c = g_effects[curve];
    DemoSetBase(c.params[CURVE_POS], {6, 17, 2});
    DemoSetBase(c.params[CURVE_COLOUR], {1, 0.8f, 0.3f});
    DemoSetBase(c.params[CURVE_WIDTH], {0.1f});  // 2 units wide
    DemoSetBase(c.params[CURVE_LIGHT], {2});      // ribbons where wide on screen, lines elsewhere
    if (c.params[CURVE_POSE]) {
        c.params[CURVE_POSE]->sourcePipe = swing;
        c.params[CURVE_POSE]->scale = -0.2f;
    }
    if (!LoadFileSlot(c.params[CURVE_FILE], "trefoil.c3d")) Trace("demo 3d: the trefoil curve does not load");
    g_crossfade = -1.0f;  // LINE 1
    Trace("demo 3d: LINE 1 holds the bracket %d, the torus %d, the curve %d and the end %d", start, object, curve, end);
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
