// The demonstration show "music".
#include "effects2d/music_demo.h"

#include <initializer_list>

#include "device/image.h"
#include "effects2d/complex_warp.h"
#include "effects2d/kaleidoscope_demo.h"
#include "effects2d/light_spots.h"
#include "effects2d/sound_view.h"
#include "engine/effect_store.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/render_targets.h"
#include "platform/diag/trace.h"
#include "runtime/files.h"

namespace {

constexpr int LINE_1 = 0, LINE_2 = 1;
constexpr int EFFECT_TYPE_SOURCE = 0;     // "~_SOURCE"
constexpr int PIPE_TYPE_SINUS = 0;        // "Sinus"
constexpr int PIPE_TYPE_BEAT_PHASE = 21;  // "Ritmfazis"
constexpr int PIPE_TYPE_SOUND_WAVE = 23;  // "SOUND WAVE"
enum : int { SINUS_FREQ = 2, SOUND_WAVE_VOLUME = 2 };
constexpr int WAVE_SPOTS = 8;

// The base value is left alone, so a caller can set it as an offset to which the scaled pipe value
// is added. A missing record gives FALSE, which ends the build.
BOOL Link(ParamRecord* p, int pipe, float scale) {
    if (!p) return FALSE;
    p->sourcePipe = pipe;
    p->scale = scale;
    return TRUE;
}

}  // namespace

BOOL DemoBuildMusic() {
    DemoLoadPicture(0, "t0.jpg");
    DemoLoadPicture(6, "t1.jpg");
    for (int line : {LINE_1, LINE_2, LINE_MIX}) LineClear(line);
    int source1 = -1, lights = -1, view = -1, source2 = -1, complex = -1;
    if (!DemoLineAppend(LINE_1, EFFECT_TYPE_SOURCE, &source1) || !DemoLineAppend(LINE_1, EFFECT_TYPE_LIGHTS, &lights) ||
        !DemoLineAppend(LINE_1, EFFECT_TYPE_SOUND_VIEW, &view) ||
        !DemoLineAppend(LINE_2, EFFECT_TYPE_SOURCE, &source2) || !DemoLineAppend(LINE_2, EFFECT_TYPE_COMPLEX, &complex))
        return FALSE;

    int beat = -1, wave = -1, swing = -1;
    if (!DemoLinePipeNew(LINE_1, PIPE_TYPE_BEAT_PHASE, "Ritmfazis0", &beat) ||
        !DemoLineArrayPipeNew(LINE_1, PIPE_TYPE_SOUND_WAVE, "SOUND WAVE0", WAVE_SPOTS, 2, &wave) ||
        !DemoLinePipeNew(LINE_2, PIPE_TYPE_SINUS, "Sinus0", &swing))
        return FALSE;
    DemoSetBase(g_pipes[wave].params[SOUND_WAVE_VOLUME], {0.4f});
    DemoSetBase(g_pipes[swing].params[SINUS_FREQ], {0.15f});

    // The spots: full strength on the beat, none just before the next one (1 - phase).
    EffectInstance& l = g_effects[lights];
    DemoSetBase(l.params[LIGHTS_STRENGTH], {1});
    DemoSetBase(l.params[LIGHTS_GREY], {0.25f});
    // FxLights multiplies these by 5 and by the frame time, so 0.08 advances the angle by 0.4
    // radians per time unit. The negative speed sends the second light round the other way.
    DemoSetBase(l.params[LIGHTS_SPEED], {0.08f, -0.11f, 0.14f});
    // A radius of 0.5 keeps a centre between 0.25 and 0.75 of the target, as the path is (cos x
    // radius + 1) / 2.
    DemoSetBase(l.params[LIGHTS_RADIUS], {0.5f, 0.6f, 0.35f});
    DemoSetBase(l.params[LIGHTS_SIZE], {0.3f, 0.25f, 0.2f});
    // The wave's elements run from x = -0.5 in steps of 1/8: centred by the base.
    DemoSetBase(l.params[LIGHTS_EXTRA_POS], {0.5f / WAVE_SPOTS, 0});
    // Times 0.6 this is a half-width of 0.03, so spots 0.06 wide stand 0.125 apart and do not
    // touch.
    DemoSetBase(l.params[LIGHTS_EXTRA_SIZE], {0.05f});
    DemoSetBase(l.params[LIGHTS_EXTRA_COLOUR], {1, 0.85f, 0.5f});
    // With base 1 and scale -1 a phase of 0.25 gives strength 0.75.
    if (!Link(l.params[LIGHTS_STRENGTH], beat, -1.0f) || !Link(l.params[LIGHTS_EXTRA_POS], wave, 1.0f)) return FALSE;

    EffectInstance& v = g_effects[view];
    DemoSetBase(v.params[SOUNDVIEW_PATTERN], {1});
    DemoSetBase(v.params[SOUNDVIEW_EQ], {1});
    DemoSetBase(v.params[SOUNDVIEW_CIRCLE], {1});
    DemoSetBase(v.params[SOUNDVIEW_PIXELS], {2});
    DemoSetBase(v.params[SOUNDVIEW_YZOOM], {0.5f});

    EffectInstance& c = g_effects[complex];
    DemoSetBase(c.params[COMPLEX_STRENGTH], {0.6f});
    DemoSetBase(c.params[COMPLEX_COUNT], {2});
    DemoSetBase(c.params[COMPLEX_CENTRE], {0.3f, 0});
    DemoSetBase(c.params[COMPLEX_TEX_ZOOM], {-0.3f});
    DemoSetBase(c.params[COMPLEX_SIN1_AMP], {0.05f, 0});
    DemoSetBase(c.params[COMPLEX_SIN2_AMP], {0, 0.05f});
    DemoSetBase(c.params[COMPLEX_PHASE_SPEED], {0.1f, -0.07f});
    if (!Link(c.params[COMPLEX_TEX_ROT], swing, 0.1f)) return FALSE;

    g_crossfade = -0.4f;  // both lines, LINE 1 the stronger
    Trace("demo music: LINE 1 holds effects %d, %d (light spots on pipe %d, Ritmfazis) and %d (analyser view), "
          "LINE 2 effects %d and %d (COMPLEX)",
          source1, lights, beat, view, source2, complex);
    return TRUE;
}
