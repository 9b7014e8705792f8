// Text on the picture: "~SZOVEGPARAM" publishes per-letter, per-word and per-line controls
// for the next "~SZOVEGRENDER", which writes its text with the GDI stand-in into a glyph
// sheet (the free plain texture of the CPU pair) and draws every character as its own quad.
// Render thread only.
#pragma once

#include "engine/effect_store.h"
#include "runtime/types.h"

struct EffectInstance;

constexpr int EFFECT_TYPE_TEXT_PARAMS = 25;
// EFFECT_TYPE_TEXT (26) lives with the instance store, which owns the text buffers.

enum : int {
    TEXT_SIZE = 0, TEXT_POS = 1, TEXT_ROT = 2, TEXT_COLOUR = 3, TEXT_BACK = 4, TEXT_TRANSPARENT = 5,
    TEXT_RIBBON = 6, TEXT_ALIGN = 7, TEXT_FINENESS = 8, TEXT_FILTER = 9, TEXT_BOX = 10, TEXT_NO_COPY = 11,
    TEXT_FONT = 12, TEXT_CH_POS = 13, TEXT_CH_NUM = 14,
};
// Groups of five in the parameter effect: letter 0, word 5, line 10.
enum : int { TP_SIZE = 0, TP_POS = 1, TP_ROT = 2, TP_COLOUR = 3, TP_BACK = 4 };
constexpr int TEXT_TABLE_SIZE = 512;  // words and lines measured per text; the rest is cut

extern EffectInstance* g_textParams;  // the published parameter effect, null when none

int FxTextParams(int mode, EffectInstance* instance);
int FxText(int mode, EffectInstance* instance);

// What the last text render drew (tests and benchmarks): quads, and their left x per quad.
extern int g_textQuadsDrawn;
extern float g_textQuadX[1024];
// Forgets the glyph sheets kept from earlier renders: the next render draws its glyphs again.
void TextSheetsForget();
