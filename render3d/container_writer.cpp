/*
 * Builds a container file in memory in two stages. First, blocks are appended to an image and
 * values, groups, nodes and references are written into them by offset; offsets stay valid while
 * the byte vector grows, where pointers would not. References go through ContainerPutRef, so the
 * image bytes and the relocation list grow together. Then ContainerBuild lays out header, prefix,
 * image and relocations in sequence, and adds the mask spans and key floats when there are keys. A
 * block has to be reserved before anything is put into it, and the root node has to be the first
 * block.
 */
#include "render3d/container_writer.h"

#include <algorithm>
#include <cstring>

#include "render3d/mesh_layout.h"

// The size is rounded up to a multiple of 4, so 6 bytes take 8 and the next block starts aligned
// again. This holds as long as the image grows through this function alone. Resizing may move the
// storage, so keep the returned offset and no pointer into bytes.
uint32_t ContainerReserve(ContainerImage* image, uint32_t bytes) {
    const auto at = uint32_t(image->bytes.size());
    image->bytes.resize(at + ((bytes + 3u) & ~3u), 0);
    return at;
}

// The put functions overwrite bytes inside the image and never extend it, so the caller must have
// reserved the range first. Copying with memcpy avoids any alignment demand on the byte vector.
void ContainerPutU32(ContainerImage* image, uint32_t at, uint32_t value) { std::memcpy(&image->bytes[at], &value, 4); }
void ContainerPutU16(ContainerImage* image, uint32_t at, uint16_t value) { std::memcpy(&image->bytes[at], &value, 2); }
void ContainerPutF32(ContainerImage* image, uint32_t at, float value) { std::memcpy(&image->bytes[at], &value, 4); }
void ContainerPutFloats(ContainerImage* image, uint32_t at, const float* values, size_t count) {
    // With no floats, the offset may equal the image size and the source may be null, so neither
    // is touched.
    if (count > 0) std::memcpy(&image->bytes[at], values, 4 * count);
}
// Each call appends an entry, so a slot should be set once; setting it again would list it twice.
// Entries stay in call order and are not sorted.
void ContainerPutRef(ContainerImage* image, uint32_t slot, uint32_t target) {
    ContainerPutU32(image, slot, target);
    image->relocs.push_back(slot);
}

// The runs are first turned into one long pair list and then cut into spans. Runs must ascend
// without overlap, because the gap is an unsigned difference that would wrap. A run at byte 600
// with 300 floats gives (255,0), (255,0), (90,255), (0,45), and the next gap is measured from byte
// 1800.
std::vector<ContainerSpan> ContainerSpansFor(const std::vector<Obj3dMaskRun>& runs) {
    ContainerSpan span;
    uint32_t pos = 0;
    for (const Obj3dMaskRun& run : runs) {
        uint32_t skip = run.offset - pos, left = run.count;
        // A skip has one byte, so a longer gap is spread over pairs that copy nothing.
        while (skip > 255) {
            span.pairs.push_back({255, 0});
            skip -= 255;
        }
        while (left > 0) {
            const uint32_t copy = std::min(left, 255u);
            span.pairs.push_back({uint8_t(skip), uint8_t(copy)});
            // Only the first pair of a run carries the rest of the gap; the following ones
            // continue directly behind it.
            skip = 0;
            left -= copy;
        }
        pos = run.offset + 4 * run.count;
    }
    std::vector<ContainerSpan> spans;
    // A span holds at most 65535 pairs.
    for (size_t i = 0; i < span.pairs.size(); i += 65535) {
        ContainerSpan part;
        part.pairs.assign(span.pairs.begin() + i, span.pairs.begin() + std::min(span.pairs.size(), i + 65535));
        spans.push_back(std::move(part));
    }
    return spans;
}

namespace {
void Append32(std::vector<uint8_t>* out, uint32_t v) {
    const size_t at = out->size();
    out->resize(at + 4);
    std::memcpy(out->data() + at, &v, 4);
}
void AppendBytes(std::vector<uint8_t>* out, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + bytes);
}
}  // namespace

// Without keys the file ends after the relocation entries, and the caller's keyCount is written.
// With keys the count is derived instead, one more than the stored keys, since key 0 is not among
// them.
std::vector<uint8_t> ContainerBuild(const ContainerFile& file) {
    const bool morph = !file.keys.empty();
    const uint32_t keyCount = morph ? uint32_t(file.keys.size() + 1) : file.keyCount;
    std::vector<uint8_t> out;
    AppendBytes(&out, file.tag, 4);
    // The five words up to the prefix size make 20 bytes, so the prefix starts at file byte 20.
    Append32(&out, 0);
    Append32(&out, keyCount);
    Append32(&out, file.valueCount);
    Append32(&out, uint32_t(file.prefix.size()));
    AppendBytes(&out, file.prefix.data(), file.prefix.size());
    Append32(&out, uint32_t(file.image.bytes.size()));
    AppendBytes(&out, file.image.bytes.data(), file.image.bytes.size());
    Append32(&out, uint32_t(file.image.relocs.size()));
    for (uint32_t e : file.image.relocs) Append32(&out, e);
    if (!morph) return out;

    std::vector<uint8_t> spans;
    for (const ContainerSpan& s : file.spans) {
        // The pair count is a 16-bit field, which is why ContainerSpansFor cuts its list at 65535
        // pairs.
        const uint16_t head[2] = {s.repeat, uint16_t(s.pairs.size())};
        AppendBytes(&spans, head, 4);
        for (auto [skip, copy] : s.pairs) {
            spans.push_back(skip);
            spans.push_back(copy);
        }
    }
    spans.resize((spans.size() + 3) & ~size_t(3), 0);
    // Three header floats for each key, plus the values of the stored keys. Two stored keys of 10
    // values make keyCount 3 and 3 * 3 + 2 * 10 = 29 floats.
    const uint32_t keyFloats = 3 * keyCount + uint32_t(file.keys.size()) * file.valueCount;
    // The size counts the span count word behind it as well, hence the 4 extra bytes.
    Append32(&out, uint32_t(spans.size() + 4));
    Append32(&out, uint32_t(file.spans.size()));
    AppendBytes(&out, spans.data(), spans.size());
    Append32(&out, keyFloats);
    out.resize(out.size() + 12 * keyCount, 0);  // key headers, unread
    for (const std::vector<float>& key : file.keys) {
        std::vector<float> k = key;
        // Each key is padded with zeros or cut to valueCount, so that the block matches the
        // keyFloats written above.
        k.resize(file.valueCount, 0.0f);
        AppendBytes(&out, k.data(), 4 * k.size());
    }
    return out;
}

uint32_t ContainerAddPart(ContainerImage* image, const ContainerMesh& mesh) {
    return ContainerAddPartGroups(image, {mesh});
}

// The groups' vertices and primitives are merged into shared arrays, and the table tells how many
// belong to each group. The counts are 16-bit, so a group must stay below 65536 triangles, quads
// and vertices. The group count is stored negated: two groups give -2.
uint32_t ContainerAddPartGroups(ContainerImage* image, const std::vector<ContainerMesh>& groups) {
    using namespace MeshPart;
    const uint32_t part = ContainerReserve(image, kSize);
    ContainerPutU32(image, part + kMinusGroups, uint32_t(-int32_t(groups.size())));
    const uint32_t table = ContainerReserve(image, uint32_t(kGroupSize * groups.size()));
    ContainerMesh all;
    for (size_t g = 0; g < groups.size(); ++g) {
        const ContainerMesh& m = groups[g];
        const size_t verts = m.positions.size() / 3;
        ContainerPutU16(image, uint32_t(table + kGroupSize * g), uint16_t(m.triangles.size() / 3));
        ContainerPutU16(image, uint32_t(table + kGroupSize * g + 2), uint16_t(m.quads.size() / 4));
        ContainerPutU16(image, uint32_t(table + kGroupSize * g + 4), uint16_t(verts));
        all.positions.insert(all.positions.end(), m.positions.begin(), m.positions.begin() + 3 * verts);
        std::vector<float> n = m.normals, t = m.texCoords;
        // Missing normals and texture coordinates become zeros, which keeps the three arrays
        // parallel; a short array in one group would otherwise shift the data of all later groups.
        n.resize(3 * verts, 0.0f);
        t.resize(2 * verts, 0.0f);
        all.normals.insert(all.normals.end(), n.begin(), n.end());
        all.texCoords.insert(all.texCoords.end(), t.begin(), t.end());
        // An incomplete last triangle or quad is dropped, so the merged list agrees with the
        // counts in the table.
        all.triangles.insert(all.triangles.end(), m.triangles.begin(), m.triangles.begin() + 3 * (m.triangles.size() / 3));
        all.quads.insert(all.quads.end(), m.quads.begin(), m.quads.begin() + 4 * (m.quads.size() / 4));
    }
    ContainerPutRef(image, part + kGroups, table);
    auto floats = [&](uint32_t slot, const std::vector<float>& v) {
        // An empty array leaves its slot zero and without a relocation.
        if (v.empty()) return;
        const uint32_t at = ContainerReserve(image, uint32_t(4 * v.size()));
        ContainerPutFloats(image, at, v.data(), v.size());
        ContainerPutRef(image, part + slot, at);
    };
    floats(kPositions, all.positions);
    floats(kNormals, all.normals);
    floats(kTexCoords, all.texCoords);
    auto prims = [&](uint32_t slot, const std::vector<uint16_t>& idx, int per) {
        const size_t count = idx.size() / per;
        if (count == 0) return;
        const uint32_t at = ContainerReserve(image, uint32_t(count * kPrimSize));
        // Triangles and quads use the same record size; the indices fill the front of the record
        // and the rest stays zero.
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < per; ++c) ContainerPutU16(image, uint32_t(at + i * kPrimSize + 2 * c), idx[i * per + c]);
        ContainerPutRef(image, part + slot, at);
    };
    prims(kTriangles, all.triangles, 3);
    prims(kQuads, all.quads, 4);
    return part;
}

// The child fields are not written here, so ContainerPutChildren may run before or after.
// boundCount is stored as given and is not derived from the number of points.
void ContainerPutNode(ContainerImage* image, uint32_t at, const ContainerNode& node) {
    using namespace MeshNode;
    ContainerPutU32(image, at + kBoundCount, uint32_t(node.boundCount));
    if (!node.boundPoints.empty()) {
        const uint32_t pts = ContainerReserve(image, uint32_t(4 * node.boundPoints.size()));
        ContainerPutFloats(image, pts, node.boundPoints.data(), node.boundPoints.size());
        ContainerPutRef(image, at + kBoundPoints, pts);
    }
    const std::pair<uint32_t, int64_t> refs[] = {
        {kCoarsePart, node.coarsePart}, {kFinePart, node.finePart}, {kCurveSet, node.curveSet}, {kPatchSet, node.patchSet}};
    // An absent target is told by kObj3dNull; its slot keeps the zero from the reservation and
    // gets no relocation.
    for (auto [slot, target] : refs)
        if (target != kObj3dNull) ContainerPutRef(image, at + slot, uint32_t(target));
    ContainerPutF32(image, at + kRadius, node.radius);
    ContainerPutF32(image, at + kCentreOffset, node.centreOffset);
    ContainerPutF32(image, at + kMinRatio, node.minRatio);
    ContainerPutF32(image, at + kCoarseRatio, node.coarseRatio);
    ContainerPutF32(image, at + kDetailRatio, node.detailRatio);
    ContainerPutF32(image, at + kFineRatio, node.fineRatio);
}

void ContainerPutChildren(ContainerImage* image, uint32_t node, uint32_t firstChild, int32_t count, uint32_t xforms) {
    using namespace MeshNode;
    ContainerPutU32(image, node + kChildCount, uint32_t(count));
    ContainerPutRef(image, node + kChildren, firstChild);
    ContainerPutRef(image, node + kChildXforms, xforms);
}

ContainerFile ContainerMeshObject(const ContainerMesh& mesh, float radius) {
    ContainerFile file;
    // The root is reserved before the part so that it lies at offset 0, but it is filled in last,
    // when the offset of the part is known.
    const uint32_t root = ContainerReserve(&file.image, MeshNode::kSize);
    ContainerNode node;
    node.radius = radius;
    node.finePart = ContainerAddPart(&file.image, mesh);
    ContainerPutNode(&file.image, root, node);
    return file;
}
