/*
 * Builds the 3D demo, then runs eight frames before saving; a failed build saves nothing.
 */
#include "assets/shows/show_3d.h"

#include "engine/demo_show.h"

bool WriteShow3d(bool (*saveLine)(int line, int slot, const char* name), void (*frames)(int n)) {
    if (EngineDemoBuild("3d") != TRUE) return false;
    frames(8);
    return saveLine(0, 90, "3D: torus and ribbon knot");
}
