// The file layer's codes and position rules, the heap, paths and index lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/paths.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "tests/support/test_env.h"

namespace {

// Runs the file calls, the heap, the path and text helpers and the index lists against real files
// and small arrays. The fixture gives each test a temporary folder and clears the shared error
// code, since the file calls leave their outcome in globals: the last error, the file position and
// the last file name. File tests write a file, call the layer through a Windows-style path and
// then check those globals or read the file back. The heap, path, text and list tests need no
// folder and use plain TEST.
class FileLayerTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g_sysError = 0;
    }
};

TEST_F(FileLayerTest, QuietMissingOpenLeavesTheChannel) {
    FileHandle h;
    std::string name = WinPath("missing.bin");
    // A value no open would leave, so the zero checked below must have been written by the failed
    // open itself.
    g_filePos = 77;
    EXPECT_FALSE(FileOpenRead(name.c_str(), &h, TRUE));
    EXPECT_EQ(g_sysError, 0);
    EXPECT_STREQ(g_lastFileName, name.c_str());
    EXPECT_EQ(g_filePos, 0);
    EXPECT_FALSE(FileOpenRead(name.c_str(), &h, FALSE));
    EXPECT_EQ(g_sysError, FILEOPEN);
}

TEST_F(FileLayerTest, CreateTruncatesAndPositionFollowsEveryCall) {
    // The old content is longer than the new: if creation kept it, the file would read back as
    // hello followed by 95 x.
    WriteFile("a.bin", std::string(100, 'x'));
    FileHandle h;
    ASSERT_TRUE(FileCreate(WinPath("a.bin").c_str(), &h));
    EXPECT_NE(h, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(g_filePos, 0);
    ASSERT_TRUE(FileWrite(h, "hello", 5));
    EXPECT_EQ(g_filePos, 5);
    ASSERT_TRUE(FileClose(h));
    EXPECT_EQ(g_filePos, -1);
    EXPECT_EQ(ReadFile("a.bin"), "hello");
}

TEST_F(FileLayerTest, ShortReadFailsAndKeepsThePosition) {
    WriteFile("b.bin", std::string(140, 'y'));
    FileHandle h;
    ASSERT_TRUE(FileOpenRead(WinPath("b.bin").c_str(), &h, FALSE));
    uint32_t size = 0;
    ASSERT_TRUE(FileSize(h, &size));
    EXPECT_EQ(size, 140u);
    ASSERT_TRUE(FileSeek(h, 100));
    EXPECT_EQ(g_filePos, 100);
    // Only 40 of the 100 bytes asked for remain after position 100. A partial read counts as a
    // failure, and the position stays at 100 instead of moving to 140.
    char buf[100];
    EXPECT_FALSE(FileRead(h, buf, 100));
    EXPECT_EQ(g_sysError, FILEREAD);
    EXPECT_EQ(g_filePos, 100);
    EXPECT_TRUE(FileClose(h));
}

TEST_F(FileLayerTest, FailuresOnBadHandlesRecordTheirCodes) {
    FileHandle bad = INVALID_HANDLE_VALUE;
    char buf[4];
    uint32_t size;
    struct Row {
        bool (*call)(FileHandle, char*, uint32_t*);
        int32_t code;
    } rows[] = {
        {[](FileHandle h, char* b, uint32_t*) { return FileRead(h, b, 4) == TRUE; }, FILEREAD},
        {[](FileHandle h, char* b, uint32_t*) { return FileWrite(h, b, 4) == TRUE; }, FILEWRITE},
        {[](FileHandle h, char*, uint32_t*) { return FileSeek(h, 3) == TRUE; }, FILESEEK},
        {[](FileHandle h, char*, uint32_t*) { return FileClose(h) == TRUE; }, FILECLOSE},
        {[](FileHandle h, char*, uint32_t* s) { return FileSize(h, s) == TRUE; }, FILESIZE},
    };
    for (const Row& r : rows) {
        // Cleared for each row, or the previous row's code could hide a call that sets none.
        g_sysError = 0;
        EXPECT_FALSE(r.call(bad, buf, &size));
        EXPECT_EQ(g_sysError, r.code);
    }
    FileHandle h;
    EXPECT_FALSE(FileCreate(WinPath("no\\such\\folder\\x.bin").c_str(), &h));
    EXPECT_EQ(g_sysError, FILEOPEN);  // creation failures are FILEOPEN, never FILECREATE
}

TEST_F(FileLayerTest, WindowsPathsResolveWithoutRegardToCase) {
    WriteFile("Prog/Pal/Paletta0.PAL", "pal");
    std::string native = PathToNative(WinPath("PROG\\pal\\paletta0.pal").c_str());
    EXPECT_EQ(native, Path("Prog/Pal/Paletta0.PAL"));
    uint32_t size = 0;
    EXPECT_TRUE(FileSizeOf(WinPath("prog\\PAL\\PALETTA0.pal").c_str(), &size));
    EXPECT_EQ(size, 3u);
    // A name that does not exist keeps its spelling, below the folders that do.
    EXPECT_EQ(PathToNative(WinPath("PROG\\new.bin").c_str()), Path("Prog/new.bin"));
}

TEST(Heap, FreeNullsThePointerAndIsHarmlessTwice) {
    char* p = static_cast<char*>(MemAlloc(16));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(MemFree(&p));
    EXPECT_EQ(p, nullptr);
    // The first call nulled p, so this one gets a null pointer and still reports success.
    EXPECT_TRUE(MemFree(&p));
}

TEST(Paths, JoinCutsAndMayAliasEitherSource) {
    char d[PATH_SIZE];
    PathJoin(d, "C:\\a\\", "b.txt");
    EXPECT_STREQ(d, "C:\\a\\b.txt");
    PathJoin(d, d, "x");  // append
    EXPECT_STREQ(d, "C:\\a\\b.txtx");
    PathJoin(d, "pre\\", d);  // second aliases the destination
    EXPECT_STREQ(d, "pre\\C:\\a\\b.txtx");
    std::string longText(300, 'z');
    // 4 characters and 300 make 304, of which 255 are kept, plus the terminator.
    PathJoin(d, "dir\\", longText.c_str());
    EXPECT_EQ(strlen(d), 255u);
    EXPECT_STREQ(PathFilePart("a\\b\\c.lin"), "c.lin");
    EXPECT_STREQ(PathFilePart("plain.lin"), "plain.lin");
}

TEST(Strings, CaseMappingTouchesAsciiOnly) {
    char s[] = "abc\xE1\xC1xyZ";  // Windows-1250 accented letters stay
    StrUpper(s);
    EXPECT_STREQ(s, "ABC\xE1\xC1XYZ");
    StrLower(s);
    EXPECT_STREQ(s, "abc\xE1\xC1xyz");
}

TEST(IndexLists, EndAndFindLookAtEntriesZeroToN) {
    const int32_t a[] = {5, 7, -1, 9};
    const int32_t none[] = {-1, 3};
    const int32_t full[] = {5, 7, 9, 4};
    EXPECT_EQ(IdxListEnd(a, 3), 2);
    EXPECT_EQ(IdxListEnd(none, 1), 0);
    // Zero has two meanings here: the -1 stands at entry 0, as in none, or entries 0 to 3 hold no
    // -1 at all, as in full.
    EXPECT_EQ(IdxListEnd(full, 3), 0);
    EXPECT_EQ(IdxListFind(a, 7, 3), 1);
    // A hit at entry 0 returns the same 0 as a miss, so the result alone cannot tell them apart.
    EXPECT_EQ(IdxListFind(a, 5, 3), 0);
    EXPECT_EQ(IdxListFind(a, 9, 2), 0);  // entry 3 is past n
    EXPECT_EQ(IdxListFind(a, 9, 3), 3);
    EXPECT_EQ(IdxListFind(nullptr, 9, 3), 0);
}

}  // namespace
