// Texture sources until the playlists are built: ids resolve to the pool's textures, and the
// slot textures keep what was put into them.
#include "engine/effect_list.h"
#include "engine/render_targets.h"
#include "engine/texture_sources.h"
#include "platform/diag/trace.h"

int SourceResolve(int id, int def) {
    if (id == 0) return def;
    if (id >= 1 && id <= 10) {
        const int k = id - 1;
        int slot = k;
        if (g_renderLine == 1) slot = k <= 3 ? k + 6 : k <= 5 ? k : k - 6;
        return g_slotTextures[slot];
    }
    const int line = g_renderLine >= 0 && g_renderLine <= 2 ? g_renderLine : 0;
    if (id == 11 || id == 12) return g_rememberTargets[id - 11 + 2 * line];
    if (id >= 13 && id <= 16) return g_poolTable[id - 13];
    return def;
}

BOOL SourceFrame() {
    TraceNotBuilt("SourceFrame");
    return TRUE;
}
void SourceSlotMarkStale(int) {}
BOOL TextureBankLoad(int) {
    TraceNotBuilt("TextureBankLoad");
    return TRUE;
}
void SourcePlaylistsFree() {}
