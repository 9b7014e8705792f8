// The demonstration show "looks".
#include "effects2d/looks_demo.h"

#include <cstring>
#include <initializer_list>

#include "device/image.h"
#include "effects2d/blends.h"
#include "effects2d/film_looks.h"
#include "effects2d/kaleidoscope_demo.h"
#include "effects2d/text_effects.h"
#include "engine/effect_store.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/render_targets.h"
#include "platform/diag/trace.h"
#include "runtime/files.h"

namespace {

constexpr int LINE_1 = 0, LINE_2 = 1;
constexpr int EFFECT_TYPE_SOURCE = 0;  // "~_SOURCE"
constexpr int PIPE_TYPE_SINUS = 0;     // "Sinus"
enum : int { SINUS_FREQ = 2 };
constexpr float SOURCE_LINE1_END = 13, SOURCE_LINE2_END = 14;

}  // namespace

BOOL DemoBuildLooks() {
    DemoLoadPicture(0, "t0.jpg");
    DemoLoadPicture(6, "t1.jpg");
    // Emptied before anything is appended, since DemoLineAppend refuses a line that is already
    // full.
    for (int line : {LINE_1, LINE_2, LINE_MIX}) LineClear(line);
    int source1 = -1, source2 = -1, film = -1, ghost = -1, text = -1, blend = -1;
    if (!DemoLineAppend(LINE_1, EFFECT_TYPE_SOURCE, &source1) || !DemoLineAppend(LINE_2, EFFECT_TYPE_SOURCE, &source2) ||
        !DemoLineAppend(LINE_2, EFFECT_TYPE_FILM, &film) || !DemoLineAppend(LINE_2, EFFECT_TYPE_GHOST, &ghost) ||
        !DemoLineAppend(LINE_2, EFFECT_TYPE_TEXT, &text) ||
        !DemoLineAppend(LINE_MIX, EFFECT_TYPE_BLEND_FADE, &blend))
        return FALSE;

    EffectInstance& f = g_effects[film];
    DemoSetBase(f.params[FILM_WIDTH], {1});
    DemoSetBase(f.params[FILM_SPEED], {0.05f});
    DemoSetBase(f.params[FILM_COLOR], {0.9f, 0.8f, 0.6f});
    EffectInstance& g = g_effects[ghost];
    DemoSetBase(g.params[GHOST_BLUR], {0.6f});
    DemoSetBase(g.params[GHOST_SHIFT], {0.02f, 0.01f});

    // A text in the third buffer (which wraps across the picture's sides) rolling with a sine.
    EffectInstance& t = g_effects[text];
    // The text is written straight into this parameter's data, so both pointers must exist.
    // TEXT_POS is tested here as well because its record is used further down without another
    // check.
    if (!t.params[2] || !t.params[2]->data || !t.params[TEXT_POS]) return FALSE;
    const char kText[] = "Zentrova \xC1\xC9\xD5\xDB";  // Windows-1250 bytes
    // sizeof counts the closing zero: 13 characters and the terminator make 14 bytes, which the
    // buffer must hold.
    memcpy(t.params[2]->data, kText, sizeof kText);
    // Buffers count from 0, so 2 selects the third one, filled just above.
    DemoSetBase(t.params[TEXT_BOX], {2});
    DemoSetBase(t.params[TEXT_SIZE], {0.8f, 0.3f});
    DemoSetBase(t.params[TEXT_POS], {0.5f, 0.8f});
    DemoSetBase(t.params[TEXT_COLOUR], {1, 0.9f, 0.3f});
    DemoSetBase(t.params[TEXT_TRANSPARENT], {1});
    int roll = -1;
    if (DemoLinePipeNew(LINE_2, PIPE_TYPE_SINUS, "Sinus1", &roll) != TRUE) return FALSE;
    DemoSetBase(g_pipes[roll].params[SINUS_FREQ], {0.1f});
    t.params[TEXT_POS]->sourcePipe = roll;
    t.params[TEXT_POS]->scale = 1.0f;

    // The mix line: LINE 1's end as the base, LINE 2's end as a half-size square that turns
    // with a slow sine.
    int pipe = -1;
    if (DemoLinePipeNew(LINE_MIX, PIPE_TYPE_SINUS, "Sinus0", &pipe) != TRUE) return FALSE;
    DemoSetBase(g_pipes[pipe].params[SINUS_FREQ], {0.2f});
    EffectInstance& b = g_effects[blend];
    DemoSetBase(b.params[BLEND_TEX0], {SOURCE_LINE1_END});
    DemoSetBase(b.params[BLEND_TEX1], {SOURCE_LINE2_END});
    DemoSetBase(b.params[FADE_POS], {0, 0, -0.3f});
    DemoSetBase(b.params[FADE_FADE], {0.85f});
    ParamRecord* rot = b.params[FADE_POS + 1];
    if (!rot) return FALSE;
    rot->sourcePipe = pipe;
    // The parameter after FADE_POS takes a quarter of the pipe's value: a pipe value of 1 adds
    // 0.25 to the base.
    rot->scale = 0.25f;
    Trace("demo looks: LINE 2 holds effects %d, %d, %d and the text %d, the mix line blends the line ends in effect %d",
          source2, film, ghost, text, blend);
    return TRUE;
}
