// The effect record: an effect instance with its own pipes, parameters, file slots, text and
// stored versions. Every effect read is created anew (or loaded into the edit template); its
// saved scope slot is handed back so that the group or line reader can place it.
#pragma once

#include <cstdint>

#include "runtime/types.h"

// The 348-byte version block as stored: the head, 16 x 3 panel positions and 16 words where
// the value arrays sit in memory, written as 0 and never read back.
struct VersionBlockFile {
    uint8_t head[92];
    float positions[16][3];
    uint32_t arrayWords[16];
};
static_assert(sizeof(VersionBlockFile) == 348);

// The stored effect type code of an effect type and back (-1: no type).
int ShowEffectTypeCode(int type);
int ShowEffectCodeType(int code);

// Writes effect `index` with the pipes it owns and the scope slot the caller computed (673
// for the edit template).
BOOL ShowFileWriteEffect(int index, int32_t scopeSlot);
// Reads an effect record into a new instance, or into the edit template. TRUE with the
// index and the saved scope slot; SHOW_SKIPPED when the type is unknown (the record is
// stepped over); FALSE when the record is damaged: then neither the effect nor any pipe of
// it stays.
BOOL ShowFileReadEffect(BOOL intoTemplate, int* outIndex, int32_t* outScopeSlot);
