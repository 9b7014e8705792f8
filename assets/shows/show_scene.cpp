#include "assets/shows/show_scene.h"

#include <initializer_list>

#include "effects2d/kaleidoscope_demo.h"
#include "effects2d/ripple_tank.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/lines.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "render3d/generators.h"
#include "render3d/ifs.h"

namespace {

constexpr int PIPE_TYPE_BEAT_PHASE = 21;  // "Ritmfazis"

enum : int { START_POS_EXP = 2, START_FOG_COLOUR = 3, START_FOG_MIN = 6, START_FAR_EXP = 10 };
enum : int { GAL_POS = 0, GAL_POSE = 1, GAL_SIZE = 3, GAL_COLOUR = 5, GAL_WEIGHT = 6, GAL_COUNT = 7, GAL_MODE = 8,
             GAL_SHAPE = 9 };
enum : int { IFS_BRANCHES = 0, IFS_MAX_SUM = 2, IFS_MAX_LEVEL = 5, IFS_SEED = 6, IFS_SCALE0 = 7, IFS_DIR0 = 8 };
enum : int { TREE_SELECT = 1, TREE_POS = 2, TREE_SIZE = 5, TREE_SHADING = 10, TREE_STRENGTH = 11, TREE_DRAW = 15 };
enum : int { SYM_POS = 0, SYM_POSE = 1, SYM_POS_EXP = 2, SYM_SIZE = 3, SYM_COUNT = 4, SYM_MODE = 5 };

bool Link(ParamRecord* p, int pipe, float scale) {
    if (!p) return false;
    p->sourcePipe = pipe;
    p->scale = scale;
    return true;
}

bool BuildScene() {
    for (int line : {0, 1, LINE_MIX}) LineClear(line);
    int tank = -1, start = -1, galaxy = -1, ifsParam = -1, tree = -1, symmetry = -1, end = -1, hills = -1, beat = -1;
    if (!DemoLineAppend(0, EFFECT_TYPE_RIPPLE_TANK, &tank) || !DemoLineAppend(0, FX_TYPE_3D_START, &start) ||
        !DemoLineAppend(0, FX_TYPE_3D_GALAXY, &galaxy) || !DemoLineAppend(0, FX_TYPE_3D_IFS_PARAM, &ifsParam) ||
        !DemoLineAppend(0, FX_TYPE_3D_IFS_RENDER, &tree) || !DemoLineAppend(0, FX_TYPE_3D_SYMMETRY, &symmetry) ||
        !DemoLineAppend(0, FX_TYPE_3D_END, &end) || !DemoLineAppend(0, EFFECT_TYPE_HILLS_VIEW, &hills) ||
        !DemoLinePipeNew(0, PIPE_TYPE_BEAT_PHASE, "Ritmfazis0", &beat))
        return false;

    // The tank: a few drops a second, gently damped.
    EffectInstance& t = g_effects[tank];
    DemoSetBase(t.params[TANK_DROP_COUNT], {0.6f});
    DemoSetBase(t.params[TANK_DROP_FORCE], {0.4f});
    DemoSetBase(t.params[TANK_DAMPING], {0.3f});

    // The camera looks along +y from the origin into a deep blue fog, far at 10^3.
    EffectInstance& s = g_effects[start];
    DemoSetBase(s.params[START_FOG_COLOUR], {0.02f, 0.03f, 0.10f});
    DemoSetBase(s.params[START_FOG_MIN], {0.8f});
    DemoSetBase(s.params[START_FAR_EXP], {0.5f});

    // The galaxy: the rebuilt spiral, 4000 stars far behind the tree, its disc tilted.
    EffectInstance& g = g_effects[galaxy];
    DemoSetBase(g.params[GAL_POS], {0, 40, 5});
    DemoSetBase(g.params[GAL_POSE], {0, 0, 0, 0.18f, 0, 0.05f});
    DemoSetBase(g.params[GAL_SIZE], {0.25f});
    DemoSetBase(g.params[GAL_COLOUR], {0.8f, 0.85f, 1.0f});
    DemoSetBase(g.params[GAL_WEIGHT], {1.0f});
    DemoSetBase(g.params[GAL_COUNT], {0.6f});
    DemoSetBase(g.params[GAL_MODE], {1});
    DemoSetBase(g.params[GAL_SHAPE], {0.37f, 0.2f, 1.0f});

    // The tree: three branches of three levels, each a turned copy at 0.55 of its parent, set
    // apart by about twice the leaf's radius (30).
    EffectInstance& f = g_effects[ifsParam];
    DemoSetBase(f.params[IFS_BRANCHES], {2});
    DemoSetBase(f.params[IFS_MAX_SUM], {0.6f});
    DemoSetBase(f.params[IFS_MAX_LEVEL], {3});
    DemoSetBase(f.params[IFS_SEED], {0.1f, 0.2f, 0.5f});
    const float dirs[3][6] = {{0, 0, 55, 0.08f, 0, 0}, {45, 0, 30, 0, 0.1f, 0.05f}, {-45, 0, 30, 0, -0.1f, -0.05f}};
    for (int k = 0; k < 3; ++k) {
        DemoSetBase(f.params[IFS_SCALE0 + 2 * k], {0.55f});
        DemoSetBase(f.params[IFS_DIR0 + 2 * k], {dirs[k][0], dirs[k][1], dirs[k][2], dirs[k][3], dirs[k][4], dirs[k][5]});
    }
    // The tree's leaves are the torus; the tree hands itself on to the symmetry.
    EffectInstance& r = g_effects[tree];
    DemoSetBase(r.params[TREE_SELECT], {3});
    DemoSetBase(r.params[TREE_POS], {0, 22, 0});
    DemoSetBase(r.params[TREE_SIZE], {-0.3f});
    DemoSetBase(r.params[TREE_SHADING], {1});
    DemoSetBase(r.params[TREE_STRENGTH], {0.6f});
    DemoSetBase(r.params[TREE_DRAW], {1, 0});

    // Five copies about the x axis, the ring turning with the beat.
    EffectInstance& y = g_effects[symmetry];
    DemoSetBase(y.params[SYM_POS], {0, 0, 1.0f});
    DemoSetBase(y.params[SYM_POS_EXP], {5});
    DemoSetBase(y.params[SYM_SIZE], {0});
    DemoSetBase(y.params[SYM_COUNT], {3});
    DemoSetBase(y.params[SYM_MODE], {0});
    DemoSetBase(y.params[SYM_POSE], {0, 0, 0, 0.2f, 0, 0});
    if (!Link(y.params[SYM_POSE], beat, 0.2f)) return false;

    // The hills view: the picture seen through the waves.
    EffectInstance& h = g_effects[hills];
    DemoSetBase(h.params[HILLS_STRENGTH], {0.1f});
    DemoSetBase(h.params[HILLS_AMPLITUDE], {0.1f});
    g_crossfade = -1.0f;  // LINE 1 alone
    return true;
}

}  // namespace

bool WriteShowScene(bool (*saveLine)(int line, int slot, const char* name), void (*frames)(int n)) {
    if (!BuildScene()) return false;
    frames(8);
    return saveLine(0, 91, "3D: galaxy, tree ring and hills");
}
