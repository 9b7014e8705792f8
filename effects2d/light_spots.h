// "~FÉNYEK_GPU": coloured light spots over the input. The target is cleared to the grey
// (1 - e), three spots circling on their own paths and one spot per element of the array
// pipe that drives "plusz poz" are added with the spot texture, and the input, with the grey
// "ero2" x e added, is multiplied in. The three path angles live in the instance's state
// words 0..2; at strength 0 the input is drawn as it is. Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

struct EffectInstance;

constexpr int EFFECT_TYPE_LIGHTS = 18;
enum : int {
    LIGHTS_STRENGTH = 0,    // "ero": e
    LIGHTS_GREY = 1,        // "ero2": grey added to the input before the multiply
    LIGHTS_SPEED = 2,       // "mozg.seb.": angular speeds of lights 1..3
    LIGHTS_RADIUS = 3,      // "mozg.rad": path radii of lights 1..3
    LIGHTS_SIZE = 4,        // "Fenyero": sizes of lights 1..3
    LIGHTS_COLOUR1 = 5,     // "col1", "col2", "col3"
    LIGHTS_EXTRA_POS = 8,   // "plusz poz": centres of the extra lights (an array pipe makes them)
    LIGHTS_EXTRA_SIZE = 9,  // "plusz rad"
    LIGHTS_EXTRA_COLOUR = 10,  // "plusz col"
};

// Lights drawn by the last call (for the tests).
extern int g_lightsDrawn;

int FxLights(int mode, EffectInstance* instance);
// The texture over the pixel rectangle (x1, y1)-(x2, y2) of dst, its height scaled by its
// content aspect so that a square texture stays round on any target; the caller opens and
// closes the scene.
BOOL FxLightsDrawQuad(int texture, int dst, uint32_t diffuse, uint32_t specular, int x1, int y1, int x2, int y2);
