// Shows built in code.
#include "engine/demo_show.h"

#include <cstring>

#include "device/image.h"
#include "effects2d/effects_demo.h"
#include "effects2d/kaleidoscope_demo.h"
#include "effects2d/looks_demo.h"
#include "engine/effect_store.h"
#include "engine/lines.h"
#include "engine/render_targets.h"
#include "platform/diag/trace.h"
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

// The empty show with two of the bank's pictures in the first source slots of the lines.
BOOL Pictures() {
    ShowPicture(0, "t0.jpg");
    ShowPicture(6, "t1.jpg");
    return TRUE;
}

}  // namespace

BOOL EngineDemoBuild(const char* name) {
    if (!name) return FALSE;
    Trace("demo show %s", name);
    if (strcmp(name, "sources") == 0) return Sources();
    if (strcmp(name, "pictures") == 0) return Pictures();
    if (strcmp(name, "beat") == 0) return DemoBuildBeat();
    if (strcmp(name, "effects") == 0) return DemoBuildEffects();
    if (strcmp(name, "looks") == 0) return DemoBuildLooks();
    return FALSE;
}
