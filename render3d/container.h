// Container files: 3D objects, curve files and animated (morphing) objects, and the raw
// loads of fonts and palettes. A file is a 20-byte header, a data section whose image is
// used in place after loading, a relocation table, and for animated files a span mask and
// a block of morph keys.
//
// Files are untrusted. Obj3dLoad checks every size, offset, relocation entry, span and key
// against the file, then walks the object tree from its root (bounded depth, finite floats,
// every pointer inside the image); any failure gives FALSE and leaves the record as it was.
//
// Pointers stay offsets: a relocated slot keeps the offset from the root that the file
// stores, and the record remembers which slots were relocated. Obj3dRef reads a pointer
// field: a relocated slot gives its target offset (0 is the root), an unrelocated 0 gives
// kObj3dNull. Images are read through the memcpy accessors below (no alignment assumed).
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/types.h"

constexpr int kContainerHeaderSize = 20;
constexpr int kContainerTagRows = 8;
constexpr int kMorphMaxSources = 16;
constexpr int kObj3dKindRaw = -1;
constexpr int kObj3dKindCurves = 0;   // rows "VQK1", "VQK2", "VQK3", "VQK6"
constexpr int kObj3dKindObjects = 4;  // rows "VQKF", "VQKT", "VQKG", "VQKO"
constexpr int64_t kObj3dNull = -1;

// The tag table, in row order.
extern const char kContainerTags[kContainerTagRows][5];

// One run of covered floats of the mask: `count` floats from byte `offset` of the image.
struct Obj3dMaskRun {
    uint32_t offset;
    uint32_t count;
};

struct Obj3dRecord {
    uint32_t fileSize;
    uint32_t tag, unread, keyCount, valueCount, dataOffset;  // copy of the header
    uint8_t* body;       // file byte 20 is here
    uint32_t dataSize;   // bytes of the image
    uint8_t* root;       // the image; null after a raw load
    uint32_t relocCount;
    const uint8_t* relocEntries;
    uint32_t maskSize, spanCount;
    const uint8_t* spans;   // the first span
    uint32_t keyFloats;
    const uint8_t* keyBlock;  // the key headers
    const float* key1;        // keys 1..keyCount-1 follow, valueCount floats apart
    float* key0;              // the rest pose gathered from the image along the mask
    uint8_t* buffer;          // owned (MemAlloc)
    uint64_t capacity;        // bytes of the buffer
    uint8_t* relocated;       // one bit per 4-byte word of the image (in meta)
    const Obj3dMaskRun* mask; // the covered floats, in walk order (in meta)
    uint32_t maskRuns;
    void* meta;               // owned (MemAlloc): the two tables above
};
// A record is plain data: zero-initialised it is empty; Obj3dFree releases what it owns.

// kind -1 reads the whole file raw (root stays null); otherwise the accepted tags are rows
// kind .. kind + count - 1 of the tag table. FALSE for a missing, unreadable, oversized,
// foreign or damaged file; the record is then unchanged.
BOOL Obj3dLoad(const char* path, int32_t kind, int32_t count, Obj3dRecord* record);
// The same checks on bytes already in memory (the whole file, header included).
BOOL Obj3dLoadBytes(const uint8_t* file, uint32_t fileSize, int32_t kind, int32_t count, Obj3dRecord* record);
void Obj3dFree(Obj3dRecord* record);

// A pointer field at byte `slot` of the image: the target's offset, or kObj3dNull.
int64_t Obj3dRef(const Obj3dRecord* record, uint32_t slot);

inline uint32_t Obj3dU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int32_t Obj3dI32(const uint8_t* p) { return static_cast<int32_t>(Obj3dU32(p)); }
inline float Obj3dF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t Obj3dU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Morph sources, filled by the caller: weights, float arrays, their count (clamped to 16)
// and the running byte offset of MorphBlendRun.
extern float g_morphWeights[kMorphMaxSources];
extern const float* g_morphSources[kMorphMaxSources];
extern int32_t g_morphSourceCount;
extern uint32_t g_morphRunOffset;

// Writes sum_k source_k[i] x weight_k (accumulated in double) for the i-th covered float of
// the record's mask into the destination image (null: the record's own image).
void MorphBlend(Obj3dRecord* record, uint8_t* destination);
// destination[j] = the blend of the sources at the running offset + 4 j, j < n; the running
// offset advances by 4 n.
void MorphBlendRun(float* destination, int32_t n);
