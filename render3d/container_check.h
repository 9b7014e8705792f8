// The checks of a container file before anything of it is loaded. Called by the loader only.
#pragma once

#include <cstdint>
#include <vector>

#include "render3d/container.h"

// Where the parts of a checked file lie; offsets are from file byte 20 (the body).
struct ContainerLayout {
    int32_t tagRow;
    uint32_t keyCount, valueCount, dataOffset, dataSize;
    uint32_t imageOffset, relocOffset, relocCount;  // relocOffset: the entries
    uint32_t maskSize, spanCount, spansOffset, keyFloats, keyBlockOffset;
    std::vector<uint8_t> relocated;   // one bit per image word
    std::vector<Obj3dMaskRun> mask;   // covered floats, merged runs in walk order
};

// TRUE when the whole file is sound: header, sizes, tag row, offsets and alignment,
// relocation entries, mask and key block, and the typed walk of the image (objects from
// their root node, curve files by their counts).
BOOL ContainerCheck(const uint8_t* file, uint32_t fileSize, int32_t kind, int32_t count, ContainerLayout* layout);
