// Packed parameter references: the 32-bit address of one float field of a parameter of an
// effect in a line or group (by its slot-table entry) or of a pipe (by its scope-list
// entry). Faders, fader pages, recordings and show files keep them, so every reference is
// untrusted: ParamRefResolve checks every field and resolves a bad one to nothing.
#pragma once

#include <cstdint>

#include "runtime/types.h"

using ParamRef = uint32_t;

constexpr ParamRef PARAMREF_NONE = 0xC0000000u;
constexpr uint32_t PARAMREF_PIPE = 1u << 29;
constexpr uint32_t PARAMREF_VERSION = 1u << 30;
constexpr uint32_t PARAMREF_FILE_VERSION = 1u << 31;
constexpr uint32_t PARAMREF_FADER_MASK = 0x3FFFFE00u;  // what fader removal compares

// Field values.
enum : uint32_t {
    REF_FIELD_SCALE = 6,
    REF_FIELD_VOLUME = 7,
    REF_FIELD_SELECTED = 8,
    REF_FIELD_MODE = 9,
    REF_FIELD_COMPONENT2 = 10,
    REF_FIELD_EXTRA = 13,  // 13..15: the extra vector of a 6-component parameter
};

struct ParamRefFields {
    uint32_t field;   // 0..15
    uint32_t slot;    // 0..31
    uint32_t object;  // 0..1023
    uint32_t line;    // 0..3
    uint32_t group;   // 0..7
    bool pipe, version, fileVersion;
};

ParamRef ParamRefPack(const ParamRefFields& f);
ParamRefFields ParamRefUnpack(ParamRef r);
// An effect parameter: line 1..3, group 0 (the line's items) or 1..6, object = slot-table entry.
ParamRef ParamRefEffect(int line, int group, int entry, int slot, int field);
// A pipe parameter: row = scope-list row 0..31, object = entry in it.
ParamRef ParamRefPipe(int row, int entry, int slot, int field);

extern int32_t g_refValid;  // 1 when the last resolution succeeded
extern int32_t g_refLine;   // the line bits of the last reference resolved

float* ParamRefResolve(ParamRef r, int wantSecond);
struct PipeInstance;
void ParamRefRescope(ParamRef* r, const PipeInstance* pipe);
