// The 2D start-up: the pass tables, the render-state defaults, the built-in palettes, the
// colour tables and the effect manager's main initialisation.
#include <cstdio>

#include "device/state_blocks.h"
#include "effects2d/color_lut.h"
#include "effects2d/fx_pass.h"
#include "effects2d/vemu.h"
#include "engine/effect_manager.h"
#include "runtime/files.h"

BOOL VemuInit() {
    g_chainOpsUsed = g_chainOps;
    g_chainOffsetsUsed = g_chainOffsets;
    g_chainColoursUsed = g_chainColours;
    if (!StateBlockDefaults()) return FALSE;
    for (int i = 0; i < 10; i++) {
        char name[32];
        snprintf(name, sizeof name, "Pal\\paletta%i.pal", i);
        char path[PATH_SIZE];
        PathJoin(path, g_progPath, name);
        if (!PaletteLoad(g_palettes[i], path)) return FALSE;
    }
    FxLutReset();
    return EffectManagerMain(MODE_INIT) == TRUE ? TRUE : FALSE;
}
