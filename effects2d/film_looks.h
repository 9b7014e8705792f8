// Film and glass looks: a film strip with perforated borders, white scratches drawn in
// memory, a vertical roll, a five-tap ghost trail, a strobe, and a mosaic of glass tiles with
// a seeded grain. The scratches and the grain use the process-wide generator of crt::rand,
// so a seeded grain is the same on every machine and reseeding changes what later effects
// draw from it. No look keeps state between frames beyond its phase parameters.
// Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

struct EffectInstance;

constexpr int EFFECT_TYPE_GLASS_GRAIN = 12;
constexpr int EFFECT_TYPE_FILM = 20;
constexpr int EFFECT_TYPE_SCRATCHES = 21;
constexpr int EFFECT_TYPE_SCROLL = 22;
constexpr int EFFECT_TYPE_GHOST = 23;
constexpr int EFFECT_TYPE_STROBE = 24;

enum : int { FILM_WIDTH = 0, FILM_POS = 1, FILM_SPEED = 2, FILM_COLOR = 3, FILM_PICTURE = 4 };
enum : int { SCRATCH_COUNT = 0, SCRATCH_LENGTH = 1 };
enum : int { SCROLL_POS = 0, SCROLL_SPEED = 1 };
enum : int { GHOST_BLUR = 0, GHOST_SHIFT = 1 };
enum : int { STROBE_STRENGTH = 0, STROBE_LIMIT = 1, STROBE_POS = 2, STROBE_SPEED = 3, STROBE_MODE = 4 };
enum : int {
    GLASS_STRENGTH = 0, GLASS_ZOOM = 1, GLASS_RESOLUTION = 2, GLASS_GRID_POS = 3, GLASS_GRAIN_AMP = 4,
    GLASS_SEED = 5,
};

// Limits that keep pipe-driven values drawable: tiles across the glass, the ghost's blur
// (below 1, where the tap weights stop being defined), scratches per frame.
constexpr int GLASS_TILES_MIN = 2, GLASS_TILES_MAX = 128;
constexpr float GHOST_BLUR_MAX = 0.99f;
constexpr int SCRATCHES_MAX = 1000;

// x - 0.5 reduced by 1 (IEEE remainder) plus 0.5: a phase in [0, 1].
float Wrap01(float x);

int FxFilm(int mode, EffectInstance* instance);
int FxScratches(int mode, EffectInstance* instance);
int FxScroll(int mode, EffectInstance* instance);
int FxGhost(int mode, EffectInstance* instance);
int FxStrobe(int mode, EffectInstance* instance);
int FxGlassGrain(int mode, EffectInstance* instance);

// The workers. w: border width in target widths x 16; pos: the film's phase; colour: the
// borders' 0xRRGGBB; pic: draw the picture too.
BOOL FxFilmDraw(int src, int dst, float w, float pos, uint32_t colour, int pic);
// count scratches up to len + 40 pixels long into a locked 32- or 16-bit texture; every
// scratch stays inside the surface.
BOOL FxScratchesDraw(int dst, int count, int len);
BOOL FxScrollDraw(int src, int dst, float t);
BOOL FxGhostDraw(int src, int dst, int scratch, float h, float tx, float ty);
BOOL FxStrobeDraw(int src, int dst, float e, float t, float phase, int mode);

// Tiles the last glass call drew (for tests and benchmarks).
extern int g_glassTilesDrawn;
// Tests: draw each glass tile with a call of its own (the reference for the batched rows).
extern bool g_glassTilesOneByOne;
