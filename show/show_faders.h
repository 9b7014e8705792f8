// The fader page record of a line: each used entry as its 56-byte record and its label. The
// entry's pointers are rebuilt from its parameter reference when it is added on read.
#pragma once

#include <cstdint>

#include "runtime/types.h"

// The 14-word fader record as stored: the value and mirror words are 0, the callback is an
// index into the callback table plus 1 (0 none).
struct FaderEntryFile {
    int32_t control;
    float x1, y1, x2, y2;
    uint32_t valueWord;
    float def;
    int32_t steps;
    uint32_t mirrorWord, callback;
    float lastDrawn;
    uint32_t user, spare, ref;
};
static_assert(sizeof(FaderEntryFile) == 56);

constexpr int32_t FADER_STEPS_MAX = 4096;  // tick marks a fader may draw

BOOL ShowFileWriteFaders(int line);
// Replaces line L's page. References that name a line are moved to line L; entries whose
// reference names nothing in the loaded show are dropped.
BOOL ShowFileReadFaders(int line);
