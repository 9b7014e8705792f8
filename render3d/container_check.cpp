// Every check of a container file. All arithmetic on sizes is in 64 bits; every offset is
// checked against what it points into before it is read.
#include "render3d/container_check.h"

#include <cmath>

#include "render3d/mesh_layout.h"
#include "runtime/file_caps.h"

namespace {

// Decides whether a container file may be loaded and records its layout on the way. ContainerCheck
// goes front to back through header, image, relocation table, mask and keys, since each offset is
// derived from the sizes before it. Then either CheckCurveFile or ObjectWalk examines the image
// and yields a bitmap of structural words: the counts, indices and pointers. WalkMask comes last
// because it needs that bitmap and the relocation bits to keep morphing off those words, and it
// builds the run list that loading stores.
bool BitSet(const std::vector<uint8_t>& bits, uint32_t word) { return (bits[word / 8] >> (word % 8)) & 1u; }
// Lowest bit first: word 10 is bit 2 of byte 1, the order in which Obj3dRef reads the stored copy.
void SetBit(std::vector<uint8_t>& bits, uint32_t word) { bits[word / 8] |= uint8_t(1u << (word % 8)); }

// The largest number of node instances an object's tree may expand to (shared children
// count once per use), so that drawing it stays bounded.
constexpr uint64_t kMaxNodeInstances = 1u << 16;

// The typed walk of an object image from its root node.
class ObjectWalk {
public:
    // The relocation bitmap is held by reference and must outlive the walk. The budget grows with
    // the image, 1000 words allowing 9024 units, which puts a ceiling on re-checking data that
    // many structures share.
    ObjectWalk(const uint8_t* image, uint32_t size, const std::vector<uint8_t>& relocated)
        : img_(image), size_(size), relocated_(relocated), structural_((size / 4 + 7) / 8, 0),
          state_(size / 4, 0), instances_(size / 4, 0), budget_(8ull * (size / 4) + 1024) {}

    bool Run() {
        uint64_t n = 0;
        return Node(0, 0, &n);
    }
    const std::vector<uint8_t>& structural() const { return structural_; }

private:
    // Codes are stored at a structure's first word, so a repeat visit of the same kind ends early
    // and one of another kind fails. kNone must stay 0, the vector's fill value.
    enum : uint8_t { kNone, kNodeBusy, kNodeDone, kPartDone, kPatchesDone, kCurvesDone };

    bool Spend(uint64_t units) {
        if (units > budget_) return false;
        budget_ -= units;
        return true;
    }
    bool Range(uint64_t offset, uint64_t bytes) const { return offset % 4 == 0 && offset + bytes <= size_; }
    // Rounds outward to whole words: offset 8 with 6 bytes marks words 2 and 3. Nothing is bounded
    // here, so the range must be checked first.
    void Mark(uint32_t offset, uint64_t bytes) {
        for (uint64_t w = offset / 4; w < (offset + bytes + 3) / 4; ++w) SetBit(structural_, uint32_t(w));
    }
    // A pointer field: relocated (target in *out, already below the image size) or an
    // unrelocated 0 (null, *out = -1). Anything else is a pointer the file made up.
    bool Ref(uint32_t slot, int64_t* out) {
        Mark(slot, 4);
        const uint32_t value = Obj3dU32(img_ + slot);
        if (BitSet(relocated_, slot / 4)) {
            *out = value;
            return true;
        }
        *out = kObj3dNull;
        return value == 0;
    }
    // A non-null pointer to `bytes` bytes (null only when bytes is 0).
    bool Array(uint32_t slot, uint64_t bytes, int64_t* out) {
        if (!Ref(slot, out)) return false;
        if (*out == kObj3dNull) return bytes == 0;
        // The relocation check bounded only where the target starts; this bounds its whole length.
        return Range(uint64_t(*out), bytes);
    }
    // Reads without a range check, so callers validate the span first. Units are charged on every
    // visit, also for arrays that several structures share.
    bool Finite(uint64_t offset, uint64_t floats) {
        if (!Spend(floats)) return false;
        for (uint64_t i = 0; i < floats; ++i)
            if (!std::isfinite(Obj3dF32(img_ + offset + 4 * i))) return false;
        return true;
    }

    // Checks a node and everything below it, and returns in expanded the node itself plus its
    // children's totals. If two nodes share one array of 3 leaves, each counts 4 and a parent of
    // both counts 9, although the leaves are examined in full only once.
    bool Node(uint32_t at, int depth, uint64_t* expanded) {
        using namespace MeshNode;
        if (depth > kMaxDepth || !Range(at, kSize) || !Spend(kSize / 4)) return false;
        uint8_t& state = state_[at / 4];
        if (state == kNodeBusy) return false;  // a cycle
        if (state == kNodeDone) {
            *expanded = instances_[at / 4];
            return true;
        }
        if (state != kNone) return false;  // the same bytes used as another structure
        state = kNodeBusy;
        const uint8_t* n = img_ + at;
        Mark(at + kBoundCount, 4);
        Mark(at + kChildCount, 4);
        const int32_t boundCount = Obj3dI32(n + kBoundCount);
        if (boundCount < -kMaxBoundPoints || boundCount > kMaxBoundPoints) return false;
        const uint64_t points = uint64_t(boundCount < 0 ? -boundCount : boundCount);
        int64_t p;
        if (!Array(at + kBoundPoints, 12 * points, &p) || (points > 0 && !Finite(uint64_t(p), 3 * points))) return false;
        for (uint32_t f = kRadius; f < kSize; f += 4)
            if (!std::isfinite(Obj3dF32(n + f))) return false;
        for (uint32_t slot : {kCoarsePart, kFinePart}) {
            if (!Ref(at + slot, &p)) return false;
            if (p != kObj3dNull && !Part(uint32_t(p))) return false;
        }
        if (!Ref(at + kPatchSet, &p) || (p != kObj3dNull && !Patches(uint32_t(p)))) return false;
        if (!Ref(at + kCurveSet, &p) || (p != kObj3dNull && !Curves(uint32_t(p)))) return false;

        const int32_t childCount = Obj3dI32(n + kChildCount);
        if (childCount < 0) return false;
        int64_t children, xforms;
        if (!Array(at + kChildren, uint64_t(childCount) * kSize, &children) ||
            !Array(at + kChildXforms, uint64_t(childCount) * 48, &xforms))
            return false;
        if (childCount > 0 && !Finite(uint64_t(xforms), 12ull * uint64_t(childCount))) return false;
        uint64_t total = 1;
        for (int32_t i = 0; i < childCount; ++i) {
            uint64_t sub = 0;
            if (!Node(uint32_t(children + int64_t(i) * kSize), depth + 1, &sub)) return false;
            total += sub;
            // Testing after each child keeps the total at 65536 or less, so it fits the 32-bit
            // instances_ entry.
            if (total > kMaxNodeInstances) return false;
        }
        // Set only after all children pass; until then a path back to this node finds it busy and
        // fails.
        state = kNodeDone;
        instances_[at / 4] = uint32_t(total);
        *expanded = total;
        return true;
    }

    bool Part(uint32_t at) {
        using namespace MeshPart;
        if (!Range(at, kSize)) return false;
        if (state_[at / 4] == kPartDone) return true;
        if (state_[at / 4] != kNone) return false;
        const uint8_t* part = img_ + at;
        Mark(at + kMinusGroups, 4);
        const int32_t minus = Obj3dI32(part + kMinusGroups);
        state_[at / 4] = kPartDone;
        if (minus >= 0) return true;  // draws nothing; its other fields are never read
        // Group counts are stored negated: -3 means 3 groups. Widening first lets the lowest
        // 32-bit value be negated.
        const uint64_t groups = uint64_t(-int64_t(minus));
        int64_t g;
        if (!Array(at + kGroups, groups * kGroupSize, &g) || !Spend(groups)) return false;
        Mark(uint32_t(g), groups * kGroupSize);
        uint64_t tris = 0, quads = 0, verts = 0;
        // The arrays are shared by all groups, so their sizes come from the sums: groups of 10 and
        // 6 vertices need 16 positions, or 192 bytes.
        for (uint64_t i = 0; i < groups; ++i) {
            const uint8_t* row = img_ + g + i * kGroupSize;
            tris += Obj3dU16(row);
            quads += Obj3dU16(row + 2);
            verts += Obj3dU16(row + 4);
        }
        int64_t pos, nrm, uv, tri, quad;
        if (!Array(at + kPositions, 12 * verts, &pos) || !Array(at + kNormals, 12 * verts, &nrm) ||
            !Array(at + kTexCoords, 8 * verts, &uv) || !Array(at + kTriangles, kPrimSize * tris, &tri) ||
            !Array(at + kQuads, kPrimSize * quads, &quad))
            return false;
        if (!Finite(uint64_t(pos), 3 * verts) || !Finite(uint64_t(nrm), 3 * verts) || !Finite(uint64_t(uv), 2 * verts))
            return false;
        // Marking the indices keeps morphs from changing them after the test below. The guard
        // matters: a null offset of -1 would become 4294967295, and Mark would round even zero
        // bytes up to one word far outside the bitmap.
        if (tris > 0) Mark(uint32_t(tri), kPrimSize * tris);
        if (quads > 0) Mark(uint32_t(quad), kPrimSize * quads);
        if (!Spend(tris + quads)) return false;
        // Vertex numbers stay inside their own group's vertices.
        uint64_t t = 0, q = 0;
        // t and q run on across groups while vertex numbers restart: with groups of 10 and 6
        // vertices, the second accepts only 0 to 5.
        for (uint64_t i = 0; i < groups; ++i) {
            const uint8_t* row = img_ + g + i * kGroupSize;
            const uint32_t nt = Obj3dU16(row), nq = Obj3dU16(row + 2), nv = Obj3dU16(row + 4);
            for (uint32_t k = 0; k < nt; ++k, ++t)
                for (int c = 0; c < 3; ++c)
                    if (Obj3dU16(img_ + tri + t * kPrimSize + 2 * c) >= nv) return false;
            for (uint32_t k = 0; k < nq; ++k, ++q)
                for (int c = 0; c < 4; ++c)
                    if (Obj3dU16(img_ + quad + q * kPrimSize + 2 * c) >= nv) return false;
        }
        return true;
    }

    // Marks only the count and the pointer; the patch records and the set's own floats are tested
    // for finiteness but left unmarked, so a mask may cover them.
    bool Patches(uint32_t at) {
        using namespace PatchSet;
        if (!Range(at, kSize)) return false;
        if (state_[at / 4] == kPatchesDone) return true;
        if (state_[at / 4] != kNone) return false;
        state_[at / 4] = kPatchesDone;
        Mark(at + kCount, 4);
        const int32_t count = Obj3dI32(img_ + at + kCount);
        int64_t p;
        if (count < 0 || !Array(at + kPatches, uint64_t(count) * kRecordSize, &p)) return false;
        return Finite(at + kCentre, (kSize - kCentre) / 4) &&
               (count == 0 || Finite(uint64_t(p), uint64_t(count) * kRecordSize / 4));
    }

    bool Curves(uint32_t at) {
        using namespace CurveSet;
        if (!Range(at, kSize)) return false;
        if (state_[at / 4] == kCurvesDone) return true;
        if (state_[at / 4] != kNone) return false;
        state_[at / 4] = kCurvesDone;
        Mark(at + kCount, 4);
        Mark(at + kCrossCount, 4);
        // Both lists have the same shape, a count followed directly by its pointer at +4. A
        // negative count must fail before widening turns it into a huge size.
        for (uint32_t list : {kCount, kCrossCount}) {
            const int32_t count = Obj3dI32(img_ + at + list);
            int64_t p;
            if (count < 0 || !Array(at + list + 4, uint64_t(count) * kEntrySize, &p)) return false;
            if (count != 0 && !Finite(uint64_t(p), uint64_t(count) * kEntrySize / 4)) return false;
        }
        return Finite(at + kZOffset, (kSize - kZOffset) / 4);
    }

    const uint8_t* img_;
    uint32_t size_;
    const std::vector<uint8_t>& relocated_;
    std::vector<uint8_t> structural_;
    std::vector<uint8_t> state_;
    std::vector<uint32_t> instances_;
    uint64_t budget_;
};

// Curve files: channel and segment counts in front of the image, and every segment inside it.
bool CheckCurveFile(const uint8_t* body, const ContainerLayout& l, std::vector<uint8_t>* structural) {
    // The counts sit at the start of the body, so the data section must begin behind the prefix.
    if (l.dataOffset < CurveFile::kPrefixSize) return false;
    const uint32_t channels = Obj3dU32(body), segments = Obj3dU32(body + 4);
    if (channels < 1 || channels > CurveFile::kMaxChannels) return false;
    // Every segment takes one quad per channel and one more: 10 segments of 3 channels make 40
    // quads.
    const uint64_t bytes = uint64_t(segments) * (channels + 1) * CurveFile::kQuadSize;
    if (bytes > l.dataSize) return false;
    const uint8_t* img = body + l.imageOffset;
    for (uint64_t i = 0; i < bytes / 4; ++i)
        if (!std::isfinite(Obj3dF32(img + 4 * i))) return false;
    structural->assign((l.dataSize / 4 + 7) / 8, 0);
    return true;
}

// The span walk: every covered float inside the image, 4-aligned, on no count, index or
// pointer word, and exactly valueCount of them. Each pair application costs one unit of a
// budget the file's own size bounds, so repeat counts cannot make it spin.
bool WalkMask(const uint8_t* body, ContainerLayout* l, const std::vector<uint8_t>& structural) {
    // Each span is a repeat count, a pair count and byte pairs: bytes to skip, then floats to
    // copy. Repeat 3 with the pair (4, 2) from position 0 covers bytes 4-11, 16-23 and 28-35 and
    // ends at 36.
    const uint8_t* span = body + l->spansOffset;
    const uint8_t* end = span + l->maskSize - 4;  // the final word is keyFloats
    uint64_t pos = 0, covered = 0;
    uint64_t budget = uint64_t(l->valueCount) + l->dataSize + 1;
    for (uint32_t s = 0; s < l->spanCount; ++s) {
        if (end - span < 4) return false;
        const uint32_t repeat = Obj3dU16(span), pairs = Obj3dU16(span + 2);
        const uint8_t* list = span + 4;
        if (uint64_t(end - list) < 2ull * pairs) return false;
        span = list + 2ull * pairs;
        if (repeat == 0) continue;
        for (uint32_t r = 0; r < repeat; ++r) {
            for (uint32_t i = 0; i < pairs; ++i) {
                if (budget == 0) return false;
                --budget;
                pos += list[2 * i];
                const uint32_t copy = list[2 * i + 1];
                // A pair may only skip, which is how gaps above 255 bytes are built; alignment
                // matters only once floats are covered.
                if (copy == 0) continue;
                if (pos % 4 != 0 || pos + 4ull * copy > l->dataSize || covered + copy > l->valueCount) return false;
                for (uint32_t k = 0; k < copy; ++k) {
                    const uint32_t word = uint32_t(pos / 4) + k;
                    if (BitSet(structural, word) || BitSet(l->relocated, word)) return false;
                }
                // Copies that touch are joined into one run. The position never moves back, so
                // runs are ascending and no float is covered twice.
                if (!l->mask.empty() && l->mask.back().offset + 4ull * l->mask.back().count == pos)
                    l->mask.back().count += copy;
                else
                    l->mask.push_back({uint32_t(pos), copy});
                pos += 4ull * copy;
                covered += copy;
            }
        }
    }
    // A shortfall fails as well, because the key arrays and the rest pose are laid out by
    // valueCount.
    return covered == l->valueCount;
}

}  // namespace

// The layout is filled in as checks pass, so after FALSE it may be half written and must not be
// used.
BOOL ContainerCheck(const uint8_t* file, uint32_t fileSize, int32_t kind, int32_t count, ContainerLayout* l) {
    // Header and the accepted tag rows.
    if (fileSize < uint32_t(kContainerHeaderSize) || fileSize > FILE_CAP_CONTAINER) return FALSE;
    if (kind < 0 || kind >= kContainerTagRows || count < 1 || count > kContainerTagRows - kind) return FALSE;
    l->tagRow = -1;
    for (int row = kind; row < kind + count; ++row)
        if (std::memcmp(file, kContainerTags[row], 4) == 0) l->tagRow = row;
    if (l->tagRow < 0) return FALSE;
    l->keyCount = Obj3dU32(file + 8);
    l->valueCount = Obj3dU32(file + 12);
    l->dataOffset = Obj3dU32(file + 16);
    const uint8_t* body = file + kContainerHeaderSize;
    const uint64_t bodySize = fileSize - kContainerHeaderSize;

    // The image: 4-aligned, inside the body, a whole number of words.
    if (l->dataOffset % 4 != 0 || uint64_t(l->dataOffset) + 4 > bodySize) return FALSE;
    l->dataSize = Obj3dU32(body + l->dataOffset);
    l->imageOffset = l->dataOffset + 4;
    if (l->dataSize % 4 != 0 || l->dataSize > bodySize - l->imageOffset) return FALSE;

    // Relocation entries: each a distinct 4-aligned slot of the image holding an offset inside it.
    const uint64_t relocAt = uint64_t(l->imageOffset) + l->dataSize;
    if (relocAt + 4 > bodySize) return FALSE;
    l->relocCount = Obj3dU32(body + relocAt);
    l->relocOffset = uint32_t(relocAt + 4);
    if (4ull * l->relocCount > bodySize - l->relocOffset) return FALSE;
    const uint8_t* img = body + l->imageOffset;
    l->relocated.assign((l->dataSize / 4 + 7) / 8, 0);
    for (uint32_t i = 0; i < l->relocCount; ++i) {
        const uint32_t e = Obj3dU32(body + l->relocOffset + 4ull * i);
        if (e % 4 != 0 || uint64_t(e) + 4 > l->dataSize || BitSet(l->relocated, e / 4)) return FALSE;
        // Slots keep their file offsets, so this bound is what lets Ref and Obj3dRef return the
        // value without testing it again.
        if (Obj3dU32(img + e) >= l->dataSize) return FALSE;
        SetBit(l->relocated, e / 4);
    }

    // Mask and key block of an animated file.
    const uint64_t afterReloc = uint64_t(l->relocOffset) + 4ull * l->relocCount;
    l->maskSize = l->spanCount = l->spansOffset = l->keyFloats = l->keyBlockOffset = 0;
    // Key counts of 0 and 1 both mean no animation, and the layout's mask and key fields stay 0.
    if (l->keyCount > 1) {
        if (l->keyCount > uint32_t(kMorphMaxSources) || afterReloc + 8 > bodySize) return FALSE;
        l->maskSize = Obj3dU32(body + afterReloc);
        l->spanCount = Obj3dU32(body + afterReloc + 4);
        l->spansOffset = uint32_t(afterReloc + 8);
        if (l->maskSize < 4 || l->maskSize % 4 != 0 || l->maskSize > bodySize - l->spansOffset) return FALSE;
        l->keyFloats = Obj3dU32(body + l->spansOffset + l->maskSize - 4);
        const uint64_t keyBlock = uint64_t(l->spansOffset) + l->maskSize;
        l->keyBlockOffset = uint32_t(keyBlock);
        if (4ull * l->keyFloats > bodySize - keyBlock) return FALSE;
        // Each key has a 3-float header, and every key but the first has values in the file: 3
        // keys of 10 values need 9 + 20 = 29 floats. A larger block is accepted.
        const uint64_t keyed = 3ull * l->keyCount + uint64_t(l->keyCount - 1) * l->valueCount;
        if (l->keyFloats < keyed) return FALSE;
        const uint8_t* keys = body + keyBlock + 12ull * l->keyCount;
        for (uint64_t i = 0; i < uint64_t(l->keyCount - 1) * l->valueCount; ++i)
            if (!std::isfinite(Obj3dF32(keys + 4 * i))) return FALSE;
    }

    // The typed walk: what the renderers will read.
    std::vector<uint8_t> structural;
    // Table order matters: rows below 4 are checked as curves, the others as object trees.
    if (l->tagRow < kObj3dKindObjects) {
        if (!CheckCurveFile(body, *l, &structural)) return FALSE;
    } else {
        ObjectWalk walk(img, l->dataSize, l->relocated);
        if (!walk.Run()) return FALSE;
        structural = walk.structural();
    }
    l->mask.clear();
    if (l->keyCount > 1 && !WalkMask(body, l, structural)) return FALSE;
    return TRUE;
}
