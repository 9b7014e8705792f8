// The demonstration show "effects".
#include "effects2d/effects_demo.h"

#include <initializer_list>

#include "device/image.h"
#include "effects2d/color_matrix.h"
#include "effects2d/filters.h"
#include "effects2d/grid_warps.h"
#include "effects2d/kaleidoscope_demo.h"
#include "engine/effect_store.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/render_targets.h"
#include "platform/diag/trace.h"
#include "runtime/files.h"

namespace {

constexpr int LINE_1 = 0;
constexpr int EFFECT_TYPE_SOURCE = 0;  // "~_SOURCE"
constexpr int PIPE_TYPE_SINUS = 0;     // "Sinus"
enum : int { SINUS_FREQ = 2 };

}  // namespace

// The steps depend on each other: the appends and the new pipe give the indices through which the
// parameters are then reached. TRUE comes only once everything is set.
BOOL DemoBuildEffects() {
    // A negative slot has no texture to load into. The load's result is not looked at, so the show
    // is built either way.
    if (g_slotTextures[0] >= 0) {
        char path[PATH_SIZE];
        PathJoin(path, g_datasPath, "t0.jpg");
        TexLoadImage(path, g_slotTextures[0]);
    }
    LineClear(LINE_1);
    int source = -1, blur = -1, swirl = -1, colour = -1;
    // The first append that fails ends the build, so the -1 starting values are not used as
    // indices into g_effects below.
    if (!DemoLineAppend(LINE_1, EFFECT_TYPE_SOURCE, &source) || !DemoLineAppend(LINE_1, EFFECT_TYPE_BLUR, &blur) ||
        !DemoLineAppend(LINE_1, EFFECT_TYPE_SWIRL, &swirl) ||
        !DemoLineAppend(LINE_1, EFFECT_TYPE_LINEARCOLOR, &colour))
        return FALSE;

    // A slow sine of LINE 1: a quarter of a period a second.
    int pipe = -1;
    if (DemoLinePipeNew(LINE_1, PIPE_TYPE_SINUS, "Sinus0", &pipe) != TRUE) return FALSE;
    DemoSetBase(g_pipes[pipe].params[SINUS_FREQ], {0.25f});

    EffectInstance& b = g_effects[blur];
    DemoSetBase(b.params[BLUR_STRENGTH], {0.2f});
    DemoSetBase(b.params[BLUR_EXTRA], {0.25f});
    DemoSetBase(b.params[BLUR_STAGES], {2});

    EffectInstance& s = g_effects[swirl];
    DemoSetBase(s.params[SWIRL_STRENGTH], {0.8f});
    DemoSetBase(s.params[SWIRL_SIN_AMP], {0.3f, 0.2f});
    DemoSetBase(s.params[SWIRL_SIN_FREQ], {0.3f, 0.3f});
    DemoSetBase(s.params[SWIRL_SIN_SPEED], {0.2f, -0.15f});
    ParamRecord* rot = s.params[SWIRL_ROT_POS];
    // The record is written to directly here, so a missing one ends the build.
    if (!rot) return FALSE;
    rot->sourcePipe = pipe;  // the turn swings with the sine
    rot->scale = 0.2f;

    EffectInstance& c = g_effects[colour];
    DemoSetBase(c.params[LINCOL_SATURATION], {0.6f});
    DemoSetBase(c.params[LINCOL_HUE], {0.35f});
    // The base set above stays; the pipe is attached to the same record.
    ParamRecord* hue = c.params[LINCOL_HUE];
    if (!hue) return FALSE;
    hue->sourcePipe = pipe;  // the colours drift with the same sine
    hue->scale = 0.3f;
    // Set last, so a build that fails earlier leaves the crossfade as it was.
    g_crossfade = -1.0f;  // LINE 1 alone
    Trace("demo effects: LINE 1 holds effects %d, %d, %d and %d, the swirl follows pipe %d (Sinus)", source, blur,
          swirl, colour, pipe);
    return TRUE;
}
