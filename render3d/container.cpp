// The container loader: reads a file whole, checks it (container_check.cpp), and only then
// moves it into the record, so a bad file leaves the record as it was.
#include "render3d/container.h"

#include <cstring>
#include <vector>

#include "render3d/container_check.h"
#include "runtime/files.h"

// Loads container files into records and blends morph keys into their images. Obj3dLoad reads the
// bytes and passes them to Obj3dLoadBytes, which stores them raw or copies the checked body into
// one owned buffer and points the record's fields into it; a second owned block holds the mask
// runs and relocation bits. Obj3dRef reads pointer fields through those bits. The two blend
// functions take sources, weights and count from the shared morph globals, which must be set
// before a call.
const char kContainerTags[kContainerTagRows][5] = {"VQK1", "VQK2", "VQK3", "VQK6", "VQKF", "VQKT", "VQKG", "VQKO"};

float g_morphWeights[kMorphMaxSources];
const float* g_morphSources[kMorphMaxSources];
int32_t g_morphSourceCount;
uint32_t g_morphRunOffset;

namespace {

// The growth rule: a buffer below need or more than eight times too big is replaced by one
// of twice the need.
BOOL ReserveBuffer(Obj3dRecord* record, uint64_t need) {
    // An empty request is refused, so a raw load of a zero-byte file fails here.
    if (need == 0) return FALSE;
    // A need of 100 allocates 200 bytes, which later loads keep for any need from 25 to 200.
    if (record->buffer != nullptr && record->capacity >= need && record->capacity <= 8 * need) return TRUE;
    // Allocating before freeing keeps the old buffer when memory runs out; the old contents are
    // not carried over.
    auto* fresh = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(2 * need)));
    if (fresh == nullptr) return FALSE;
    MemFree(&record->buffer);
    record->buffer = fresh;
    record->capacity = 2 * need;
    return TRUE;
}

}  // namespace

// Zeroing the record also drops the pointers that borrow from the two blocks, such as root, spans
// and mask.
void Obj3dFree(Obj3dRecord* record) {
    MemFree(&record->buffer);
    MemFree(&record->meta);
    std::memset(record, 0, sizeof *record);
}

namespace {

// The relocation bitmap and the mask runs of a checked file, in one owned block.
BOOL StoreMeta(Obj3dRecord* record, const ContainerLayout& layout) {
    const size_t bits = layout.relocated.size(), runs = layout.mask.size() * sizeof(Obj3dMaskRun);
    // Runs go first because they need 4-byte alignment, which the bitmap bytes after them do not;
    // the extra byte keeps the request above zero when both tables are empty.
    auto* meta = static_cast<uint8_t*>(MemAlloc(runs + bits + 1));
    if (meta == nullptr) return FALSE;
    if (runs > 0) std::memcpy(meta, layout.mask.data(), runs);
    if (bits > 0) std::memcpy(meta + runs, layout.relocated.data(), bits);
    MemFree(&record->meta);
    record->meta = meta;
    record->mask = reinterpret_cast<const Obj3dMaskRun*>(meta);
    record->maskRuns = uint32_t(layout.mask.size());
    record->relocated = meta + runs;
    return TRUE;
}

}  // namespace

BOOL Obj3dLoadBytes(const uint8_t* file, uint32_t fileSize, int32_t kind, int32_t count, Obj3dRecord* record) {
    if (kind == kObj3dKindRaw) {
        // The source bytes must not lie in the record's own buffer, which may be released here
        // before the copy.
        if (!ReserveBuffer(record, fileSize)) return FALSE;
        std::memcpy(record->buffer, file, fileSize);
        record->fileSize = fileSize;
        record->body = record->buffer;
        record->root = nullptr;
        record->dataSize = record->relocCount = record->maskSize = record->spanCount = record->keyFloats = 0;
        record->keyCount = record->valueCount = 0;
        record->relocEntries = record->spans = record->keyBlock = nullptr;
        record->key1 = nullptr;
        record->key0 = nullptr;
        MemFree(&record->meta);
        record->relocated = nullptr;
        record->mask = nullptr;
        record->maskRuns = 0;
        return TRUE;
    }
    ContainerLayout layout;
    if (!ContainerCheck(file, fileSize, kind, count, &layout)) return FALSE;

    const uint64_t bodySize = fileSize - kContainerHeaderSize;
    // An animated file gets room for key 0 behind its body, 4 bytes for each covered value.
    const uint64_t need = bodySize + (layout.keyCount > 1 ? 4ull * layout.valueCount : 0);
    if (layout.keyCount <= 1) layout.mask.clear();
    if (!ReserveBuffer(record, need) || !StoreMeta(record, layout)) return FALSE;
    uint8_t* body = record->buffer;
    std::memcpy(body, file + kContainerHeaderSize, bodySize);

    record->fileSize = fileSize;
    record->tag = Obj3dU32(file);
    record->unread = Obj3dU32(file + 4);
    record->keyCount = layout.keyCount;
    record->valueCount = layout.valueCount;
    record->dataOffset = layout.dataOffset;
    record->body = body;
    record->dataSize = layout.dataSize;
    record->root = body + layout.imageOffset;
    record->relocCount = layout.relocCount;
    record->relocEntries = body + layout.relocOffset;
    if (layout.keyCount > 1) {
        record->maskSize = layout.maskSize;
        record->spanCount = layout.spanCount;
        record->spans = body + layout.spansOffset;
        record->keyFloats = layout.keyFloats;
        record->keyBlock = body + layout.keyBlockOffset;
        record->key1 = reinterpret_cast<const float*>(body + layout.keyBlockOffset + 12ull * layout.keyCount);
        // Key 0 starts where the file's key block ends. That end lies within the body, so the
        // extra 4 x valueCount bytes are enough to hold it.
        record->key0 = reinterpret_cast<float*>(body + layout.keyBlockOffset + 4ull * layout.keyFloats);
        // Key 0 is the image's own values along the mask: the rest pose.
        float* out = record->key0;
        // The runs add up to valueCount floats, as WalkMask demands, so the gathered pose fills
        // key 0 exactly.
        for (uint32_t k = 0; k < record->maskRuns; ++k) {
            const Obj3dMaskRun& run = record->mask[k];
            std::memcpy(out, record->root + run.offset, 4ull * run.count);
            out += run.count;
        }
    } else {
        record->maskSize = record->spanCount = record->keyFloats = 0;
        record->spans = record->keyBlock = nullptr;
        record->key1 = nullptr;
        record->key0 = nullptr;
    }
    return TRUE;
}

BOOL Obj3dLoad(const char* path, int32_t kind, int32_t count, Obj3dRecord* record) {
    FileHandle h;
    if (!FileOpenRead(path, &h, TRUE)) return FALSE;
    uint32_t size = 0;
    if (!FileSizeWithin(h, FILE_KIND_CONTAINER, &size)) {
        FileClose(h);
        return FALSE;
    }
    std::vector<uint8_t> bytes(size);
    if (size > 0 && !FileRead(h, bytes.data(), size)) {
        FileClose(h);
        return FALSE;
    }
    FileClose(h);
    return Obj3dLoadBytes(bytes.data(), size, kind, count, record);
}

int64_t Obj3dRef(const Obj3dRecord* record, uint32_t slot) {
    if (record->root == nullptr || slot % 4 != 0 || uint64_t{slot} + 4 > record->dataSize) return kObj3dNull;
    // Slot 40 is word 10, tested as bit 2 of byte 1.
    const uint32_t word = slot / 4;
    if ((record->relocated[word / 8] & (1u << (word % 8))) == 0) return kObj3dNull;
    return Obj3dU32(record->root + slot);
}

// Walks the mask while i counts covered floats across all runs, so each source is a packed array
// of at least valueCount floats, not an image. Sources 2 and 4 with weights 0.25 and 0.75 give
// 3.5; with no sources every covered float becomes 0.
void MorphBlend(Obj3dRecord* record, uint8_t* destination) {
    if (destination == nullptr) destination = record->root;
    if (destination == nullptr) return;
    const int n = g_morphSourceCount < 0 ? 0 : g_morphSourceCount > kMorphMaxSources ? kMorphMaxSources : g_morphSourceCount;
    uint32_t i = 0;
    for (uint32_t r = 0; r < record->maskRuns; ++r) {
        const Obj3dMaskRun& run = record->mask[r];
        for (uint32_t j = 0; j < run.count; ++j, ++i) {
            double sum = 0;
            for (int k = 0; k < n; ++k) sum += double(g_morphSources[k][i]) * g_morphWeights[k];
            const float value = static_cast<float>(sum);
            std::memcpy(destination + run.offset + 4ull * j, &value, 4);
        }
    }
}

// Packs its results one after another instead of scattering them along the mask. With a running
// offset of 40 and n = 3 it reads source floats 10 to 12 and leaves the offset at 52; the caller
// sets the offset before the first run.
void MorphBlendRun(float* destination, int32_t n) {
    const int count =
        g_morphSourceCount < 0 ? 0 : g_morphSourceCount > kMorphMaxSources ? kMorphMaxSources : g_morphSourceCount;
    const uint32_t base = g_morphRunOffset / 4;
    for (int32_t j = 0; j < n; ++j) {
        double sum = 0;
        for (int k = 0; k < count; ++k) sum += double(g_morphSources[k][base + j]) * g_morphWeights[k];
        destination[j] = static_cast<float>(sum);
    }
    if (n > 0) g_morphRunOffset += 4u * static_cast<uint32_t>(n);
}
