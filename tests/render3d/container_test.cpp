// Container files made with the writer: loads, relocations, masks, keys and blends, then
// every check of the loader against damaged and hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "render3d/container.h"
#include "render3d/container_writer.h"
#include "render3d/mesh_layout.h"
#include "runtime/file_caps.h"
#include "tests/support/test_env.h"

namespace {

// A quad of four vertices (two triangles) as the fine part of a one-node object.
ContainerMesh Quad() {
    ContainerMesh m;
    m.positions = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    m.texCoords = {0, 0, 1, 0, 0, 1, 1, 1};
    m.triangles = {0, 1, 2};
    // The corners go row by row and not round the edge: after (1, -1) comes (-1, 1), then (1, 1).
    m.quads = {0, 1, 2, 3};
    return m;
}

uint32_t ImageU32(const ContainerImage& img, uint32_t at) {
    // Copied bytewise, because the image is a byte array with no promise of alignment.
    uint32_t v;
    std::memcpy(&v, &img.bytes[at], 4);
    return v;
}

// Where the quad's positions lie in the image.
uint32_t PositionsAt(const ContainerImage& img) {
    // Until a file is loaded, a pointer in the image is an offset from its start. The root node
    // lies at 0, so its field offsets can be used as they are.
    const uint32_t part = ImageU32(img, MeshNode::kFinePart);
    return ImageU32(img, part + MeshPart::kPositions);
}

// The quad with two extra keys over its twelve position floats.
ContainerFile MorphQuad() {
    ContainerFile f = ContainerMeshObject(Quad(), 1.5f);
    // Four vertices of three floats. The span below covers the same twelve, as the loader demands
    // that the mask and valueCount agree.
    f.valueCount = 12;
    f.spans = ContainerSpansFor({{PositionsAt(f.image), 12}});
    std::vector<float> k1(12), k2(12);
    // The keys differ from each other at every float but the first, so a blend that takes the
    // wrong one shows.
    for (int i = 0; i < 12; ++i) {
        k1[i] = float(i) * 0.5f;
        k2[i] = -float(i);
    }
    f.keys = {k1, k2};
    return f;
}

// The record goes in as well as out: a load may reuse its buffer, so it must be zeroed or hold an
// earlier load.
BOOL Load(const std::vector<uint8_t>& bytes, Obj3dRecord* r, int32_t kind = kObj3dKindObjects, int32_t count = 4) {
    return Obj3dLoadBytes(bytes.data(), uint32_t(bytes.size()), kind, count, r);
}

// The record starts zeroed for its first load and is freed even when an assertion ends the test
// early.
struct RecordTest : ::testing::Test {
    Obj3dRecord r{};
    void TearDown() override { Obj3dFree(&r); }
};

using ContainerFileTest = TempDirTest;

}  // namespace

TEST_F(ContainerFileTest, WrittenObjectLoadsFromDiskAndRawLoadKeepsEveryByte) {
    const std::string path = WinPath("obj\\quad.cbo");
    // Puts a file into the folder so that it exists before the container is written there.
    WriteFile("obj/.keep", "");
    ASSERT_TRUE(ContainerWriteFile(path.c_str(), ContainerMeshObject(Quad(), 2.0f)));
    Obj3dRecord r{};
    ASSERT_TRUE(Obj3dLoad(path.c_str(), kObj3dKindObjects, 4, &r));
    ASSERT_NE(r.root, nullptr);
    EXPECT_EQ(Obj3dF32(r.root + MeshNode::kRadius), 2.0f);
    // A reference comes back as an offset from the root, or kObj3dNull when there is none, and is
    // added to r.root to read through it.
    const int64_t part = Obj3dRef(&r, MeshNode::kFinePart);
    ASSERT_NE(part, kObj3dNull);
    EXPECT_EQ(Obj3dRef(&r, MeshNode::kCoarsePart), kObj3dNull);
    // The group count is stored negated: -1 means one group.
    EXPECT_EQ(Obj3dI32(r.root + part + MeshPart::kMinusGroups), -1);
    const int64_t pos = Obj3dRef(&r, uint32_t(part) + MeshPart::kPositions);
    EXPECT_EQ(Obj3dF32(r.root + pos + 12), 1.0f);  // second vertex x

    const std::string bytes = ReadFile("obj/quad.cbo");
    // A raw load into the same record has no root: the body is the whole file, header included.
    ASSERT_TRUE(Obj3dLoad(path.c_str(), kObj3dKindRaw, 0, &r));
    EXPECT_EQ(r.root, nullptr);
    ASSERT_EQ(r.fileSize, bytes.size());
    EXPECT_EQ(std::memcmp(r.body, bytes.data(), bytes.size()), 0);
    EXPECT_FALSE(Obj3dLoad(WinPath("obj\\missing.cbo").c_str(), kObj3dKindObjects, 4, &r));
    // A file past the cap is refused before anything is allocated for it (sparse, so cheap).
    std::filesystem::resize_file(Path("obj/quad.cbo"), FILE_CAP_CONTAINER + 1ull);
    EXPECT_FALSE(Obj3dLoad(path.c_str(), kObj3dKindRaw, 0, &r));
    // The refused load leaves the size of the earlier raw load in place.
    EXPECT_EQ(r.fileSize, bytes.size());
    // This fixture does not own the record, so the test frees it.
    Obj3dFree(&r);
}

TEST_F(RecordTest, RelocatedZeroSlotIsTheRootAndKeyCountOneReadsNoMask) {
    ContainerFile f = ContainerMeshObject(Quad(), 1.0f);
    ContainerPutRef(&f.image, 0x28, 0);  // an unread node field pointing at the root
    f.keyCount = 1;
    f.valueCount = 7;  // nothing follows the relocations: the mask is not read
    ASSERT_TRUE(Load(ContainerBuild(f), &r));
    // Offset 0 is a valid target, the root itself. What makes a slot null is that no relocation
    // names it, not that it holds 0.
    EXPECT_EQ(Obj3dRef(&r, 0x28), 0);
    EXPECT_EQ(Obj3dRef(&r, 0x34), kObj3dNull);  // unrelocated
    EXPECT_EQ(r.key0, nullptr);
    EXPECT_EQ(r.maskRuns, 0u);
}

TEST_F(RecordTest, SpansSkipRepeatZeroAndApplyRepeatsInARow) {
    ContainerFile f = ContainerMeshObject(Quad(), 1.0f);
    const uint32_t pos = PositionsAt(f.image);
    // Repeat 0: skipped with its pairs. Repeat 3: x of the first three vertices.
    f.spans = {ContainerSpan{0, {{4, 40}}}, ContainerSpan{uint16_t(pos / 4), {{4, 0}}}, ContainerSpan{3, {{0, 1}, {8, 0}}}};
    // The count must equal the floats taken, 3 x 1; the 40 in the skipped span do not count.
    f.valueCount = 3;
    f.keys = {{10, 20, 30}};
    ASSERT_TRUE(Load(ContainerBuild(f), &r));
    // Steps that take no floats leave no run behind.
    ASSERT_EQ(r.maskRuns, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.mask[i].offset, pos + 12 * i);
        EXPECT_EQ(r.mask[i].count, 1u);
    }
    // Key 0 is not in the file's key list: it is gathered through the mask from the image as
    // loaded, here the x values -1, 1 and -1.
    EXPECT_EQ(r.key0[0], -1.0f);
    EXPECT_EQ(r.key0[1], 1.0f);
    EXPECT_EQ(r.key0[2], -1.0f);
    EXPECT_EQ(r.key1[2], 30.0f);
}

TEST_F(RecordTest, BlendOfOneSourceReproducesItAndMixesAccumulateInDouble) {
    ASSERT_TRUE(Load(ContainerBuild(MorphQuad()), &r));
    // The rest pose counts as a key, next to the two stored ones.
    ASSERT_EQ(r.keyCount, 3u);
    const uint32_t pos = uint32_t(Obj3dRef(&r, uint32_t(Obj3dRef(&r, MeshNode::kFinePart)) + MeshPart::kPositions));
    auto position = [&](int i) { return Obj3dF32(r.root + pos + 4 * i); };

    // The stored keys lie back to back from key1 on, valueCount floats each.
    const float* key2 = r.key1 + r.valueCount;
    g_morphSourceCount = 1;
    g_morphSources[0] = key2;
    g_morphWeights[0] = 1.0f;
    // The blend writes into the loaded image itself, at the places the mask names.
    MorphBlend(&r, nullptr);
    // With a single source of weight 1 the result must be exact, so no tolerance is allowed.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(position(i), key2[i]) << i;
    EXPECT_EQ(Obj3dF32(r.root + MeshNode::kRadius), 1.5f);  // outside the mask: untouched

    g_morphSourceCount = 2;
    g_morphSources[0] = r.key0;
    g_morphSources[1] = r.key1;
    g_morphWeights[0] = 0.25f;
    g_morphWeights[1] = 0.75f;
    MorphBlend(&r, nullptr);
    const float rest[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    // The second source is key 1, whose float i is i / 2: for i = 3 that is 0.25 x 1 + 0.75 x 1.5
    // = 1.375.
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(position(i), 0.25f * rest[i] + 0.75f * 0.5f * float(i)) << i;

    // Parameter versions blend plain float runs and advance the running offset.
    const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    g_morphSources[0] = a;
    g_morphSources[1] = b;
    // The offset counts bytes: 4 skips one float, so the run starts at a[1] and b[1], and two
    // floats move it on by 8 to 12.
    g_morphRunOffset = 4;
    float out[2];
    MorphBlendRun(out, 2);
    EXPECT_FLOAT_EQ(out[0], 0.25f * 2 + 0.75f * 6);
    EXPECT_FLOAT_EQ(out[1], 0.25f * 3 + 0.75f * 7);
    EXPECT_EQ(g_morphRunOffset, 12u);
    // The global sources still point at local arrays and at this record; a count of 0 keeps a
    // later blend from reading them.
    g_morphSourceCount = 0;
}

TEST_F(RecordTest, BufferIsReusedWithinTheGrowthRuleAndReplacedWhenFarTooBig) {
    ContainerMesh big = Quad();
    // The extra vertices only add bulk; the triangle and the quad still use the first four.
    big.positions.resize(3 * 2000, 0.5f);
    big.normals.resize(3 * 2000, 0.0f);
    big.texCoords.resize(2 * 2000, 0.0f);
    const std::vector<uint8_t> large = ContainerBuild(ContainerMeshObject(big, 1.0f));
    const std::vector<uint8_t> small = ContainerBuild(ContainerMeshObject(Quad(), 1.0f));
    ASSERT_TRUE(Load(large, &r));
    // The buffer gets twice the size of the file less its 20-byte header, which leaves room for a
    // somewhat larger load.
    EXPECT_EQ(r.capacity, 2 * (large.size() - 20));
    uint8_t* first = r.buffer;
    ASSERT_TRUE(Load(large, &r));
    // The same size fits the buffer, so no new one is allocated.
    EXPECT_EQ(r.buffer, first);
    ASSERT_TRUE(Load(small, &r));
    // The large buffer is given up for a small file, so one big load does not hold its memory for
    // good.
    EXPECT_EQ(r.capacity, 2 * (small.size() - 20));
}

// Every damaged or hostile file gives FALSE and leaves the record holding its last good load.
TEST_F(RecordTest, EveryCheckRefusesTheFileAndKeepsThePreviousLoad) {
    const std::vector<uint8_t> good = ContainerBuild(MorphQuad());
    ASSERT_TRUE(Load(good, &r));
    const Obj3dRecord before = r;
    // The copy of the record above shares its pointers with r, so the bytes need a copy of their
    // own to show a load that wrote into the old buffer before failing.
    const std::vector<uint8_t> image(r.root, r.root + r.dataSize);
    auto unchanged = [&] {
        // The pointer and the sizes are compared first, so memcmp reads only from a buffer that is
        // still the old one.
        return r.root == before.root && r.keyCount == before.keyCount && r.dataSize == before.dataSize &&
               std::memcmp(r.root, image.data(), image.size()) == 0;
    };

    // Truncation at every length.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_FALSE(Load(cut, &r)) << "cut at " << n;
    }
    // Each header word set to values that break it.
    for (int word = 2; word < 5; ++word)
        for (uint32_t v : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x10000u, 17u, 2u}) {
            if (word == 2 && v == 2) continue;  // two of the three keys: still a sound file
            // Each value goes into a fresh copy, so one broken word at a time is tested.
            std::vector<uint8_t> bad = good;
            std::memcpy(&bad[4 * word], &v, 4);
            EXPECT_FALSE(Load(bad, &r)) << "header word " << word << " = " << v;
        }
    EXPECT_TRUE(unchanged());

    // Each case edits the same freshly built file, so these offsets hold for all of them.
    const uint32_t pos = PositionsAt(MorphQuad().image);
    const uint32_t part = ImageU32(MorphQuad().image, MeshNode::kFinePart);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        // The edit changes the description before it is built into bytes, so the writer still lays
        // out the rest of the file properly and the damage stays where it was put.
        std::function<void(ContainerFile&)> edit;
        int32_t kind = kObj3dKindObjects, count = 4;
    };
    const Case cases[] = {
        {"foreign tag", [](ContainerFile& f) { std::memcpy(f.tag, "RIFF", 4); }},
        {"curve tag asked as object", [](ContainerFile& f) { std::memcpy(f.tag, "VQK1", 4); }},
        {"tag rows past the table", [](ContainerFile&) {}, 6, 4},
        {"kind past the table", [](ContainerFile&) {}, 8, 1},
        {"count 0", [](ContainerFile&) {}, 4, 0},
        {"prefix not a multiple of 4", [](ContainerFile& f) { f.prefix = {1, 2}; }},
        {"relocation misaligned", [](ContainerFile& f) { f.image.relocs.push_back(0x29); }},
        {"relocation past the image", [](ContainerFile& f) { f.image.relocs.push_back(uint32_t(f.image.bytes.size())); }},
        {"relocation twice", [](ContainerFile& f) { f.image.relocs.push_back(f.image.relocs[0]); }},
        {"slot value past the image",
         [](ContainerFile& f) { ContainerPutRef(&f.image, 0x28, uint32_t(f.image.bytes.size())); }},
        {"unrelocated pointer", [](ContainerFile& f) { ContainerPutU32(&f.image, MeshNode::kCoarsePart, 4); }},
        {"pointer to a misaligned part", [&](ContainerFile& f) { ContainerPutRef(&f.image, MeshNode::kCoarsePart, part + 2); }},
        {"17 morph keys", [](ContainerFile& f) { f.keys.resize(16, std::vector<float>(12)); }},
        {"non-finite key", [=](ContainerFile& f) { f.keys[1][3] = nan; }},
        {"mask covers too few", [](ContainerFile& f) { f.valueCount = 13; }},
        {"mask covers too many", [](ContainerFile& f) { f.valueCount = 11; }},
        {"mask past the image",
         [=](ContainerFile& f) {
             // Count and span grow together, so they still agree and only the range of 1200 bytes
             // is wrong.
             f.valueCount = 300;
             f.spans = ContainerSpansFor({{pos, 300}});
         }},
        {"mask over a count word", [](ContainerFile& f) { f.spans = {ContainerSpan{1, {{4, 12}}}}; }},
        {"mask over a pointer", [](ContainerFile& f) { f.spans = {ContainerSpan{1, {{MeshNode::kFinePart, 12}}}}; }},
        {"mask misaligned", [=](ContainerFile& f) { f.spans = ContainerSpansFor({{pos + 2, 12}}); }},
        {"repeats that only spin",
         [](ContainerFile& f) { f.spans = {ContainerSpan{65535, std::vector<std::pair<uint8_t, uint8_t>>(60000, {0, 0})}}; }},
        {"bound count 17", [](ContainerFile& f) { ContainerPutU32(&f.image, MeshNode::kBoundCount, 17); }},
        {"bound count -17", [](ContainerFile& f) { ContainerPutU32(&f.image, MeshNode::kBoundCount, uint32_t(-17)); }},
        {"bound points missing", [](ContainerFile& f) { ContainerPutU32(&f.image, MeshNode::kBoundCount, 3); }},
        {"NaN radius", [=](ContainerFile& f) { ContainerPutF32(&f.image, MeshNode::kRadius, nan); }},
        {"infinite ratio",
         [](ContainerFile& f) { ContainerPutF32(&f.image, MeshNode::kFineRatio, std::numeric_limits<float>::infinity()); }},
        {"NaN position", [=](ContainerFile& f) { ContainerPutF32(&f.image, pos + 8, nan); }},
        {"vertex number past its group",
         [=](ContainerFile& f) {
             // The second corner of the first triangle becomes 4, while the group has the vertices
             // 0 to 3.
             const uint32_t tri = ImageU32(f.image, part + MeshPart::kTriangles);
             ContainerPutU16(&f.image, tri + 2, 4);
         }},
        {"more vertices than the arrays hold",
         [=](ContainerFile& f) { ContainerPutU16(&f.image, ImageU32(f.image, part + MeshPart::kGroups) + 4, 60000); }},
        {"groups past the image", [=](ContainerFile& f) { ContainerPutU32(&f.image, part, uint32_t(-100000)); }},
        {"child is the root (cycle)",
         [](ContainerFile& f) {
             // The transform gets real room, 48 bytes for one child, so that the cycle is the only
             // thing wrong.
             const uint32_t xf = ContainerReserve(&f.image, 48);
             ContainerPutChildren(&f.image, 0, 0, 1, xf);
         }},
        {"negative child count", [](ContainerFile& f) { ContainerPutU32(&f.image, MeshNode::kChildCount, uint32_t(-1)); }},
        {"child chain deeper than 32",
         [](ContainerFile& f) {
             uint32_t parent = 0;
             // Each node is the one child of the node before it, 40 levels below the root. Nodes
             // are kept as offsets, which stay right while the image grows.
             for (int i = 0; i < 40; ++i) {
                 const uint32_t child = ContainerReserve(&f.image, MeshNode::kSize);
                 ContainerPutNode(&f.image, child, ContainerNode{});
                 ContainerPutChildren(&f.image, parent, child, 1, ContainerReserve(&f.image, 48));
                 parent = child;
             }
         }},
        {"shared children that expand past the instance cap",
         [](ContainerFile& f) {
             // 20 levels of a pair of nodes whose two nodes both have the next pair as their
             // children: few bytes, 2^20 instances when drawn.
             std::vector<uint32_t> pairs;
             for (int i = 0; i < 20; ++i) {
                 pairs.push_back(ContainerReserve(&f.image, 2 * MeshNode::kSize));
                 ContainerPutNode(&f.image, pairs.back(), ContainerNode{});
                 ContainerPutNode(&f.image, pairs.back() + MeshNode::kSize, ContainerNode{});
             }
             // Two transforms of 48 bytes, shared by every pair.
             const uint32_t xf = ContainerReserve(&f.image, 96);
             ContainerPutChildren(&f.image, 0, pairs[0], 2, xf);
             // The last pair gets no children. At 20 levels the depth limit of 32 is not reached,
             // so the loader has to count instances to refuse this file.
             for (int i = 0; i + 1 < 20; ++i)
                 for (uint32_t n : {pairs[i], pairs[i] + MeshNode::kSize})
                     ContainerPutChildren(&f.image, n, pairs[i + 1], 2, xf);
         }},
        {"patch records past the image",
         [](ContainerFile& f) {
             const uint32_t set = ContainerReserve(&f.image, PatchSet::kSize);
             // The first word is the record count. The pointer below names a valid place, the set
             // itself, so only the length of 1000 records runs past the image.
             ContainerPutU32(&f.image, set, 1000);
             ContainerPutRef(&f.image, set + PatchSet::kPatches, set);
             ContainerPutRef(&f.image, MeshNode::kPatchSet, set);
         }},
        {"curve set with a negative count",
         [](ContainerFile& f) {
             const uint32_t set = ContainerReserve(&f.image, CurveSet::kSize);
             ContainerPutU32(&f.image, set + CurveSet::kCount, uint32_t(-2));
             ContainerPutRef(&f.image, MeshNode::kCurveSet, set);
         }},
    };
    for (const Case& c : cases) {
        // A new file for each case, so that edits do not add up.
        ContainerFile f = MorphQuad();
        c.edit(f);
        EXPECT_FALSE(Load(ContainerBuild(f), &r, c.kind, c.count)) << c.name;
        // Checked after each case, so a load that damages the record is reported under the name of
        // its own case.
        EXPECT_TRUE(unchanged()) << c.name;
    }
}

TEST_F(RecordTest, CurveFilesAreCheckedByTheirChannelAndSegmentCounts) {
    auto curve = [](uint32_t channels, uint32_t segments, uint32_t floats) {
        ContainerFile f;
        std::memcpy(f.tag, "VQK2", 5);
        // A curve file carries two counts, channels and then segments, in front of its image.
        f.prefix.resize(8);
        std::memcpy(&f.prefix[0], &channels, 4);
        std::memcpy(&f.prefix[4], &segments, 4);
        const uint32_t at = ContainerReserve(&f.image, 4 * floats);
        for (uint32_t i = 0; i < floats; ++i) ContainerPutF32(&f.image, at + 4 * i, float(i));
        return f;
    };
    // The sizes here fit 4 x (channels + 1) floats a segment: 3 channels and 2 segments need 2 x
    // 16 = 32, exactly what the image holds.
    EXPECT_TRUE(Load(ContainerBuild(curve(3, 2, 32)), &r, kObj3dKindCurves, 4));
    // The body begins with the prefix, so its first word is the channel count.
    EXPECT_EQ(Obj3dU32(r.body), 3u);
    ContainerFile nan = curve(1, 1, 8);
    // Byte 20 is the sixth of the eight floats, inside the only segment.
    ContainerPutF32(&nan.image, 20, std::numeric_limits<float>::quiet_NaN());
    const struct {
        const char* name;
        ContainerFile file;
    } bad[] = {
        {"no channels", curve(0, 1, 8)},
        {"seven channels", curve(7, 1, 64)},
        {"segments past the image", curve(3, 3, 32)},
        {"segment count overflow", curve(6, 0x40000000, 32)},
        {"NaN in a segment", nan},
    };
    for (const auto& c : bad) EXPECT_FALSE(Load(ContainerBuild(c.file), &r, kObj3dKindCurves, 4)) << c.name;
    // Without the prefix there are no counts to read, so the file is refused even though it claims
    // no segments.
    ContainerFile noPrefix = curve(1, 0, 0);
    noPrefix.prefix.clear();
    EXPECT_FALSE(Load(ContainerBuild(noPrefix), &r, kObj3dKindCurves, 4));
}
