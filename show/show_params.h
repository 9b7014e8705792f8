// Parameter records and the version head of file-list parameters as they are stored in
// show files. Saved pipe indices are kept as read; the record readers re-link them once
// every pipe of the record is known (ShowFileMapPipe).
#pragma once

#include <cstdint>

#include "engine/param.h"
#include "runtime/types.h"

enum ShowParamRole : int {
    SHOW_PARAM_VALUE = 0,  // effect or source parameter: the base vector
    SHOW_PARAM_INPUT = 1,  // pipe input: the base vector
    SHOW_PARAM_OUTPUT = 2, // pipe output: the current vector or the value array
};

constexpr int SHOW_ARRAY_SHIFT_MAX = 8;  // arrays hold 1..256 elements

// The 80-byte parameter as stored inside a version head: 20 words, the two pointer words
// stored as 0 and never read back.
struct ParamRecordFile {
    int32_t sourcePipe, range;
    uint32_t flags;
    int32_t dims, count;
    uint32_t dataWord;  // always 0
    float current[6], base[6];
    float scale;
    uint32_t fileSlotsWord;  // always 0
};
static_assert(sizeof(ParamRecordFile) == 80);

// The 92-byte version head of a file-list parameter.
struct FileVersionBlockFile {
    float mode, interpolate;
    ParamRecordFile selector;
    int32_t count;
};
static_assert(sizeof(FileVersionBlockFile) == 92);

// trunc(log2(count) + 0.5): 0 for a single vector.
int ShowArrayShift(int32_t count);

// The parameter record: i32 source pipe, u8 components, u8 array shift, 2 reserved bytes,
// f32 scale, then the values of the role.
BOOL ShowFileWriteParam(const ParamRecord* p, int role);
// Reads into an existing record; its component count and element count stay. A component
// count outside 1..6 or a shift past 8 fails; an array whose stored size differs from the
// record's is stepped over. Non-finite values are read as 0.
BOOL ShowFileReadParam(ParamRecord* p, int role);

BOOL ShowFileWriteVersionHead(const FileVersionBlock* head);
// A count outside 0..16 or a selector that is not one vector of 1..6 components fails and
// leaves the head as it was.
BOOL ShowFileReadVersionHead(FileVersionBlock* head);
