// File-slot records: names, settings and version heads, and the copies into the data folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/effect_types.h"
#include "runtime/files.h"
#include "show/show_header.h"
#include "show/show_slots.h"
#include "tests/support/test_env.h"

namespace {

class ShowSlots : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        block_ = FileSlotBlockAlloc();
        ASSERT_NE(block_, nullptr);
        FileSlotBlockInit(block_, "C:\\fonts\\", 0, 2, 3, 1, 2);
        g_curParam = nullptr;
        g_saveCopyNames = g_loadCopyNames = 0;
    }
    void TearDown() override {
        ShowFileClose();
        FreeBlock(&block_);
        g_saveCopyNames = g_loadCopyNames = 0;
        TempDirTest::TearDown();
    }
    static void FreeBlock(FileSlotBlock** b) {
        if (!*b) return;
        FileSlotBlockClearFiles(*b);
        MemFree(&(*b)->versionHead);
        MemFree(b);
    }
    // Writes a line file holding one slot block and reads it back into a fresh block.
    BOOL RoundTrip(const std::string& file, FileSlotBlock* into) {
        if (ShowFileWriteHeader(WinPath(file).c_str(), nullptr, 0, SHOW_KIND_LINE) != TRUE) return FALSE;
        ShowFileWriteSlotBlock(block_);
        if (!ShowFileClose()) return FALSE;
        if (ShowFileReadHeader(WinPath(file).c_str(), SHOW_KIND_LINE, TRUE, -1) != TRUE) return FALSE;
        const BOOL r = ShowFileReadSlotBlock(into);
        ShowFileClose();
        return r;
    }
    FileSlotBlock* block_ = nullptr;
};

TEST_F(ShowSlots, NamesSettingsAndHeadRoundTrip) {
    StrCopy(block_->fileNames[2], "C:\\fonts\\Sans.ttf", FILE_NAME_SIZE);
    block_->versionHead->count = 4;
    block_->versionHead->selector.base[3] = 2.0f;
    FileSlotBlock* back = FileSlotBlockAlloc();
    FileSlotBlockInit(back, "", 0, 0, 0, -1, 0);
    ASSERT_EQ(RoundTrip("a.lin", back), TRUE);
    EXPECT_STREQ(back->folder, "C:\\fonts\\");
    EXPECT_STREQ(back->fileNames[2], "C:\\fonts\\Sans.ttf");
    EXPECT_STREQ(back->fileNames[0], "C:\\fonts\\--empty--.");
    EXPECT_EQ(back->extensionSet, 2u);
    EXPECT_EQ(back->selectorRows, 3u);
    EXPECT_EQ(back->tagRow, 1);
    EXPECT_EQ(back->tagCount, 2u);
    EXPECT_EQ(back->versionHead->count, 4);
    EXPECT_EQ(back->versionHead->selector.base[3], 2.0f);
    FreeBlock(&back);
}

TEST_F(ShowSlots, SettingsAreClampedToTheirTables) {
    const struct { uint32_t ext; int32_t row; uint32_t count; uint32_t ext2; int32_t row2; uint32_t count2; } rows[] = {
        {3, 7, 1, 3, 7, 1}, {4, 0, 8, 0, 0, 8}, {0xFFFFFFFF, 6, 5, 0, 6, 2}, {1, 9, 1, 1, 7, 1},
        {1, -5, 20, 1, -1, 8}, {1, 3, 0xFFFFFFFF, 1, 3, 0},
    };
    for (const auto& r : rows) {
        block_->extensionSet = r.ext;
        block_->tagRow = r.row;
        block_->tagCount = r.count;
        FileSlotBlock* back = FileSlotBlockAlloc();
        FileSlotBlockInit(back, "", 0, 0, 0, -1, 0);
        ASSERT_EQ(RoundTrip("s.lin", back), TRUE);
        EXPECT_EQ(back->extensionSet, r.ext2) << r.ext;
        EXPECT_EQ(back->tagRow, r.row2) << r.row;
        EXPECT_EQ(back->tagCount, r.count2) << r.count;
        FreeBlock(&back);
    }
}

TEST_F(ShowSlots, CopiesTravelInTheDataFolder) {
    WriteFile("fonts/Sans.ttf", "font bytes");
    std::filesystem::create_directory(Path("show"));
    StrCopy(block_->fileNames[0], WinPath("fonts/Sans.ttf").c_str(), FILE_NAME_SIZE);
    StrCopy(block_->fileNames[1], WinPath("fonts/missing.ttf").c_str(), FILE_NAME_SIZE);
    StrCopy(block_->fileNames[2], WinPath("fonts/notloaded.c3d").c_str(), FILE_NAME_SIZE);
    g_saveCopyNames = 1;
    FileSlotBlock* back = FileSlotBlockAlloc();
    FileSlotBlockInit(back, "", 0, 0, 0, -1, 0);
    ASSERT_EQ(RoundTrip("show/a.lin", back), TRUE);
    EXPECT_EQ(ReadFile("show/Datas/Sans.ttf"), "font bytes");
    const std::string datas = WinPath("show/Datas") + "\\";
    EXPECT_STREQ(back->folder, datas.c_str());
    EXPECT_EQ(std::string(back->fileNames[0]), datas + "Sans.ttf");
    EXPECT_EQ(std::string(back->fileNames[1]), datas + "--empty--.");  // the copy failed
    EXPECT_EQ(std::string(back->fileNames[2]), datas + "--empty--.");  // nothing loaded in it
    // Bare names from a file never leave the data folder.
    for (const char* hostile : {"..\\..\\etc\\passwd", "../x.ttf", "..", "a:b"}) {
        StrCopy(back->fileNames[3], hostile, FILE_NAME_SIZE);
        ShowFileFixSlotNames(back);
        EXPECT_EQ(std::string(back->fileNames[3]), datas + "--empty--.") << hostile;
    }
    FreeBlock(&back);
}

// The files a block names are loaded as it is read, with its tag rows; a path at the drive
// root is taken in the player folder, and one that climbs out of its folder is an empty slot.
TEST_F(ShowSlots, SlotFilesLoadOnReadInsideThePlayerFolder) {
    char keep[PATH_SIZE];
    StrCopy(keep, PLAYERdir, sizeof keep);
    const std::string player = dir() + "\\";  // as the start-up makes it
    StrCopy(PLAYERdir, player.c_str(), sizeof PLAYERdir);
    WriteFile("pal/a.pal", std::string(768, '\x11'));
    block_->tagRow = -1;  // read raw, as palettes and fonts are
    block_->tagCount = 0;
    StrCopy(block_->fileNames[0], "\\pal\\a.pal", FILE_NAME_SIZE);
    StrCopy(block_->fileNames[1], (player + "pal\\a.pal").c_str(), FILE_NAME_SIZE);
    StrCopy(block_->fileNames[2], "\\pal\\..\\..\\a.pal", FILE_NAME_SIZE);
    StrCopy(block_->fileNames[3], (player + "pal\\none.pal").c_str(), FILE_NAME_SIZE);
    FileSlotBlock* back = FileSlotBlockAlloc();
    FileSlotBlockInit(back, "", 0, 0, 0, -1, 0);
    ASSERT_EQ(RoundTrip("p.lin", back), TRUE);
    EXPECT_EQ(std::string(back->fileNames[0]), player + "pal\\a.pal");
    EXPECT_EQ(back->files[0].fileSize, 768u);
    EXPECT_EQ(back->files[1].fileSize, 768u);
    EXPECT_STREQ(back->fileNames[2], "--empty--.");
    EXPECT_EQ(back->files[2].fileSize, 0u);
    EXPECT_EQ(back->files[3].fileSize, 0u);  // missing: the slot stays empty, the read goes on
    FreeBlock(&back);
    StrCopy(PLAYERdir, keep, sizeof PLAYERdir);
}

}  // namespace
