// Files that are not what they seem: FIFOs, folders, devices and links, met by the file
// layer's open and create and by the settings file. Nothing may block, nothing outside the
// player folder may be written, and nothing that is not a regular file may be replaced.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/registry.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "tests/support/test_env.h"

namespace {

// A player folder (the current folder during the test) beside a folder outside it.
class SpecialFilesTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        char real[PATH_MAX];
        ASSERT_NE(realpath(dir().c_str(), real), nullptr);
        root_ = real;
        WriteFile("outside/target.txt", "keep");
        WriteFile("player/plain.txt", "old");
        WriteFile("player/PROG/in.txt", "old");
        ASSERT_EQ(mkfifo(Path("player/fifo").c_str(), 0600), 0);
        ASSERT_EQ(mkdir(Path("player/dir").c_str(), 0700), 0);
        ASSERT_EQ(symlink("/dev/null", Path("player/device").c_str()), 0);
        ASSERT_EQ(symlink((root_ + "/outside/target.txt").c_str(), Path("player/out").c_str()), 0);
        ASSERT_EQ(symlink((root_ + "/outside/new.txt").c_str(), Path("player/dangling").c_str()), 0);
        ASSERT_EQ(symlink((root_ + "/outside").c_str(), Path("player/linked").c_str()), 0);
        ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
        ASSERT_EQ(chdir(Path("player").c_str()), 0);
        g_sysError = 0;
    }
    void TearDown() override {
        EXPECT_EQ(chdir(oldCwd_), 0);
        TempDirTest::TearDown();
    }
    // The name as the system builds it: the player folder, a backslash, the name.
    std::string Sys(const std::string& name) const { return root_ + "/player\\" + name; }
    bool Exists(const std::string& relative) const {
        struct stat st;
        return lstat(Path(relative).c_str(), &st) == 0;
    }

    std::string root_;
    char oldCwd_[PATH_MAX];
};

TEST_F(SpecialFilesTest, OpenAndCreateTakeRegularFilesInsideTheFolderOnly) {
    const struct {
        const char* name;
        bool readable;  // a link to a regular file may be read wherever it points
    } cases[] = {
        {"fifo", false}, {"dir", false}, {"device", false}, {"out", true}, {"dangling", false},
        {"linked\\new.txt", false}, {"PROG\\..\\..\\outside\\up.txt", false},
    };
    for (const auto& c : cases) {
        FileHandle h;
        g_sysError = 0;
        BOOL opened = FileOpenRead(Sys(c.name).c_str(), &h, FALSE);
        EXPECT_EQ(opened, c.readable ? TRUE : FALSE) << c.name;
        EXPECT_EQ(g_sysError, c.readable ? 0 : FILEOPEN) << c.name;
        if (opened) FileClose(h);
        g_sysError = 0;
        EXPECT_FALSE(FileCreate(Sys(c.name).c_str(), &h)) << c.name;
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(g_sysError, FILEOPEN) << c.name;
        EXPECT_FALSE(FileOpenWrite(Sys(c.name).c_str(), &h)) << c.name;
    }
    EXPECT_EQ(ReadFile("outside/target.txt"), "keep");
    EXPECT_FALSE(Exists("outside/new.txt"));
    EXPECT_FALSE(Exists("outside/up.txt"));
    struct stat st;
    ASSERT_EQ(lstat(Path("player/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // Regular files inside the folder, at its top and below it, are made as before.
    for (const char* name : {"plain.txt", "PROG\\in.txt", "fresh.txt"}) {
        EXPECT_TRUE(FileCreateAll(Sys(name).c_str(), "new", 3)) << name;
    }
    EXPECT_EQ(ReadFile("player/plain.txt"), "new");
    EXPECT_EQ(ReadFile("player/PROG/in.txt"), "new");
    EXPECT_EQ(ReadFile("player/fresh.txt"), "new");
}

// The error log is made at start-up in the player folder; a link in its place is refused,
// and what the link names stays untouched.
TEST_F(SpecialFilesTest, ErrorLogIsNotMadeThroughALink) {
    for (const char* target : {"/outside/target.txt", "/outside/log.txt"}) {
        unlink(Path("player/errorlog.txt").c_str());
        ASSERT_EQ(symlink((root_ + target).c_str(), Path("player/errorlog.txt").c_str()), 0);
        FileHandle log;
        EXPECT_FALSE(FileCreate(Sys("errorlog.txt").c_str(), &log)) << target;
    }
    EXPECT_EQ(ReadFile("outside/target.txt"), "keep");
    EXPECT_FALSE(Exists("outside/log.txt"));
}

// The settings file: anything but a regular file (or none) reads as empty, is never
// replaced, and every change to it is refused.
TEST_F(SpecialFilesTest, SettingsFileIsReplacedOnlyWhenRegular) {
    WriteFile("big", "[SOFTWARE\\ZENTROVA]\n");
    ASSERT_EQ(truncate(Path("big").c_str(), (1 << 20) + 1), 0);  // sparse: one byte over the cap
    ASSERT_EQ(symlink("/dev/zero", Path("zero").c_str()), 0);
    const char* cases[] = {"player/fifo", "player/dir", "player/device", "zero", "big", "player/dangling"};
    for (const char* name : cases) {
        struct stat before;
        ASSERT_EQ(lstat(Path(name).c_str(), &before), 0) << name;
        setenv("ZENTROVA_REGISTRY", Path(name).c_str(), 1);
        RegistryReload();
        HKEY key;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\ZENTROVA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr),
                  ERROR_ACCESS_DENIED)
            << name;
        struct stat after;
        ASSERT_EQ(lstat(Path(name).c_str(), &after), 0) << name;
        EXPECT_EQ(after.st_ino, before.st_ino) << name;
        EXPECT_EQ(after.st_mode, before.st_mode) << name;
        EXPECT_EQ(after.st_size, before.st_size) << name;
        EXPECT_FALSE(Exists(std::string(name) + ".tmp")) << name;
    }
    EXPECT_FALSE(Exists("outside/new.txt"));

    // A link to a regular file is written through; the link stays a link.
    ASSERT_EQ(symlink((root_ + "/outside/target.txt").c_str(), Path("linked-settings").c_str()), 0);
    setenv("ZENTROVA_REGISTRY", Path("linked-settings").c_str(), 1);
    RegistryReload();
    HKEY key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\ZENTROVA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    struct stat st;
    ASSERT_EQ(lstat(Path("linked-settings").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(ReadFile("outside/target.txt").find("[SOFTWARE\\ZENTROVA]"), std::string::npos);
}

// A value that would take the file past what is read back is refused, and nothing of it
// stays: the file goes on loading.
TEST_F(SpecialFilesTest, SettingsFileStaysWithinItsCap) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\ZENTROVA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD small = 7;
    ASSERT_EQ(RegSetValueEx(key, "kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&small), 4), ERROR_SUCCESS);
    const std::string huge(1 << 19, 'h');  // escaped and written as text it passes 1 MiB
    const std::vector<BYTE> bytes(huge.begin(), huge.end());
    EXPECT_EQ(RegSetValueEx(key, "huge", 0, REG_BINARY, bytes.data(), DWORD(bytes.size())), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueEx(key, "kept", 0, REG_BINARY, bytes.data(), DWORD(bytes.size())), ERROR_ACCESS_DENIED);
    DWORD size = 0, type = 0, value = 0;
    EXPECT_EQ(RegQueryValueEx(key, "huge", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    RegistryReload();
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\ZENTROVA", 0, KEY_READ, &key), ERROR_SUCCESS);
    size = 4;
    ASSERT_EQ(RegQueryValueEx(key, "kept", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(value, small);
    RegCloseKey(key);
}

}  // namespace
