// File-slot players: loading a slot's file sets its version head from the file's keys.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/param.h"
#include "engine/versions.h"
#include "gui/editors.h"
#include "render3d/container.h"
#include "render3d/container_writer.h"
#include "render3d/mesh_layout.h"
#include "runtime/files.h"
#include "tests/support/test_env.h"

namespace {

class FileSlotTest : public TempDirTest {
protected:
    FileSlotBlock* block_ = nullptr;
    void SetUp() override {
        TempDirTest::SetUp();
        block_ = FileSlotBlockAlloc();
        ASSERT_NE(block_, nullptr);
        FileSlotBlockInit(block_, "DATAS\\", 0, 0, 8, kObj3dKindObjects, 4);
    }
    void TearDown() override {
        FileSlotBlockClearFiles(block_);
        MemFree(&block_->versionHead);
        MemFree(&block_);
        TempDirTest::TearDown();
    }
    // An object file with n morph keys over its first float.
    std::string Write(const char* name, int keys) {
        ContainerFile f = ContainerMeshObject(ContainerMesh{{-1, -1, 0, 1, -1, 0, 1, 1, 0}, {}, {}, {0, 1, 2}, {}}, 1.0f);
        // The mask covers the first position float.
        uint32_t part, positions;
        std::memcpy(&part, f.image.bytes.data() + MeshNode::kFinePart, 4);
        std::memcpy(&positions, f.image.bytes.data() + part + MeshPart::kPositions, 4);
        f.valueCount = 1;
        f.spans = ContainerSpansFor({Obj3dMaskRun{positions, 1}});
        for (int k = 1; k < keys; k++) f.keys.push_back({static_cast<float>(k)});
        const std::string path = Path(name);
        EXPECT_TRUE(ContainerWriteFile(path.c_str(), f));
        return path;
    }
};

TEST_F(FileSlotTest, LoadedKeysSetTheVersionCountAndTheSelectorRange) {
    FileVersionBlock* head = block_->versionHead;
    ASSERT_NE(head, nullptr);
    head->selector.range = 1;
    head->selector.base[0] = 7;
    head->selector.base[3] = 2;
    std::strcpy(block_->fileNames[0], Write("four.c3d", 4).c_str());
    ASSERT_EQ(ParamFileSlotLoad(block_, 0), TRUE);
    ASSERT_NE(block_->files[0].root, nullptr);
    EXPECT_EQ(head->count, 4);
    EXPECT_EQ(head->selector.range, 3);
    EXPECT_EQ(head->selector.base[0], 3.0f);  // lowered to the last version
    EXPECT_EQ(head->selector.base[3], 0.0f);
    // A damaged file loads nothing and leaves the slot empty.
    WriteFile("bad.c3d", "not a container");
    std::strcpy(block_->fileNames[1], Path("bad.c3d").c_str());
    EXPECT_EQ(ParamFileSlotLoad(block_, 1), FALSE);
    EXPECT_EQ(block_->files[1].root, nullptr);
    // The empty mark loads nothing and is no failure.
    EXPECT_NE(std::strstr(block_->fileNames[2], FILE_EMPTY_MARK), nullptr);
    EXPECT_EQ(ParamFileSlotLoad(block_, 2), TRUE);
    EXPECT_EQ(ParamFileSlotLoad(block_, 8), FALSE);
}

TEST_F(FileSlotTest, KeyBlendPlaysTheLoadedVersions) {
    std::strcpy(block_->fileNames[0], Write("three.c3d", 3).c_str());
    ASSERT_EQ(ParamFileSlotLoad(block_, 0), TRUE);
    ParamRecord p = {};
    p.fileSlots = block_;
    FileVersionBlock* head = block_->versionHead;
    head->mode = 1;  // cyclic: 0.5 of three keys is halfway between keys 1 and 2
    head->selector.current[0] = 0.5f;
    VersionKeyBlend(&p, 0);
    const Obj3dRecord& r = block_->files[0];
    EXPECT_NEAR(Obj3dF32(r.root + r.mask[0].offset), 1.5f, 1e-5);
    head->mode = 0;
    head->selector.base[3] = 9;  // past the keys: the last one
    VersionKeyBlend(&p, 0);
    EXPECT_NEAR(Obj3dF32(r.root + r.mask[0].offset), 2.0f, 1e-5);
}

}  // namespace
