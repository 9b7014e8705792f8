// The frame clock and the settings in the registry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/backend/backend.h"
#include "platform/win32/registry.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "tests/support/test_env.h"

namespace {

// Checks how a frame's step is worked out from millisecond ticks, and how the settings travel
// between the program's globals and the registry. The clock cases set the ticks by hand and run
// two frames, the first giving zero and the second the measured step. The settings tests load,
// change or damage what is stored, load again, and compare the globals with the raw registry
// values. Loading needs PLAYERdir set beforehand, because the folder defaults are built on it, and
// saving needs the key that a load creates.
struct ClockCase {
    const char* what;
    uint32_t start, next;
    int frozen;
    float raw, dt;
};

class FrameClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(FrameClockTest, StepFromTicks) {
    const ClockCase& c = GetParam();
    // Ticks now come only from PlatformClockSet, so the steps are exact; the last line hands the
    // clock back for later tests.
    PlatformClockManual(true);
    FrameClockReset();
    g_frozen = 0;
    PlatformClockSet(c.start);
    FrameClock();
    EXPECT_EQ(g_frameDt, 0.0f) << "first frame";
    EXPECT_EQ(g_frameDtRaw, 0.0f);
    g_frozen = c.frozen;
    PlatformClockSet(c.next);
    FrameClock();
    EXPECT_NEAR(g_frameDtRaw, c.raw, 1e-6) << c.what;
    EXPECT_NEAR(g_frameDt, c.dt, 1e-6) << c.what;
    g_frozen = 0;
    PlatformClockManual(false);
}

// Unsigned subtraction explains two rows: 0 - 0xFFFFFFF0 is 16, a normal step across the wrap,
// while 4500 - 5000 becomes 4294966796, far over the 3600000 still accepted, and gives zero. The
// cap of 0.2 touches only the dt value, so a 500 ms frame keeps 0.5 as its raw step.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameClockTest,
    ::testing::Values(ClockCase{"16 ms", 1000, 1016, 0, 0.016f, 0.016f},
                      ClockCase{"a slow frame is capped", 1000, 1500, 0, 0.5f, 0.2f},
                      ClockCase{"frozen: raw still measured", 1000, 1100, 1, 0.1f, 0.0f},
                      ClockCase{"a counter that went back", 5000, 4500, 0, 0.0f, 0.0f},
                      ClockCase{"more than an hour", 1000, 1000 + 3600001, 0, 0.0f, 0.0f},
                      ClockCase{"exactly an hour stays", 1000, 1000 + 3600000, 0, 3600.0f, 0.2f},
                      // After 12 days a float of seconds has 1/8 s steps; the step stays exact.
                      ClockCase{"long uptime", 1000000000u, 1000000016u, 0, 0.016f, 0.016f},
                      ClockCase{"the counter's wrap", 0xFFFFFFF0u, 0x00000000u, 0, 0.016f, 0.016f}),
    [](const ::testing::TestParamInfo<ClockCase>& i) { return std::to_string(i.index); });

class SettingsTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        SettingsResetDefaults();
        StrCopy(PLAYERdir, "/players/one\\", PATH_SIZE);
    }
    // The raw value stored under the system's key, or "" when missing.
    std::string Stored(const char* name, DWORD* type = nullptr) {
        // A missing value sets type to 0, but a missing key returns before type is written. The
        // bytes come back as stored, terminator included, which is why text comparisons go through
        // c_str().
        HKEY key;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\ZENTROVA", 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
        BYTE buf[512];
        DWORD size = sizeof buf, t = 0;
        LONG r = RegQueryValueEx(key, name, nullptr, &t, buf, &size);
        RegCloseKey(key);
        if (type) *type = t;
        return r == ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(buf), size) : "";
    }
    static DWORD AsDword(const std::string& s) {
        DWORD v = 0;
        // Short data fills the first bytes and leaves the rest zero, so an empty string reads as
        // 0.
        memcpy(&v, s.data(), s.size() < 4 ? s.size() : 4);
        return v;
    }
};

TEST_F(SettingsTest, FirstRunWritesTheDefaults) {
    ASSERT_EQ(SettingsLoad(), 1);
    for (const char* name : {"Resolution", "ActDevice", "iAnalyse", "i32", "TextureResolution", "inotOFFSC"}) {
        DWORD type = 0;
        std::string v = Stored(name, &type);
        // A missing value would also read as 0 through AsDword; only the type shows that the
        // default was really stored.
        EXPECT_EQ(type, REG_DWORD) << name;
        EXPECT_EQ(AsDword(v), 0u) << name;
    }
    EXPECT_EQ(Stored("Guid").size(), 16u);
    EXPECT_EQ(std::string(Stored("PLAYERdir").c_str()), "/players/one\\");
    EXPECT_STREQ(linesdir, "/players/one\\Lines\\Zentrova");
    EXPECT_STREQ(shotsdir, "/players/one\\Shots");
    EXPECT_EQ(std::string(Stored("linesdir").c_str()), linesdir);
    EXPECT_STREQ(g_shotsPath, shotsdir);
}

TEST_F(SettingsTest, StoredValuesWinAndSaveWritesChoices) {
    ASSERT_EQ(SettingsLoad(), 1);
    Resolution = 2;
    TextureResolution = 1;
    ASSERT_EQ(SettingsSave(), 1);
    // Puts the defaults back in memory, so the 2 and the 1 can only come from the registry.
    SettingsResetDefaults();
    ASSERT_EQ(SettingsLoad(), 1);
    EXPECT_EQ(Resolution, 2u);
    EXPECT_EQ(TextureResolution, 1u);
}

TEST_F(SettingsTest, SaveNeedsTheKey) { EXPECT_EQ(SettingsSave(), 0); }

TEST_F(SettingsTest, DamagedFileReadsAsEmpty) {
    const char damaged[] = "\x01\x02[garbage\n[SOFTWARE\\ZENTROVA]\nResolution=dword:zz\nshotsdir=sz:\\x4";
    WriteFile("registry", std::string(damaged, sizeof damaged - 1));
    // The file was written directly, so the registry must read it again before the load can see
    // it.
    RegistryReload();
    ASSERT_EQ(SettingsLoad(), 1);
    EXPECT_EQ(Resolution, 0u);
    EXPECT_EQ(AsDword(Stored("Resolution")), 0u);  // rewritten from the default
    EXPECT_STREQ(shotsdir, "/players/one\\Shots");
}

TEST_F(SettingsTest, EmptyStoredTextReadsAsEmpty) {
    WriteFile("registry", "[SOFTWARE\\ZENTROVA]\nPLAYERdir=sz:\nshotsdir=sz:\n");
    RegistryReload();
    ASSERT_EQ(SettingsLoad(), 1);
    EXPECT_STREQ(PLAYERdir, "/players/one\\");  // no folder: the current one stays
    EXPECT_STREQ(shotsdir, "");
    EXPECT_STREQ(linesdir, "/players/one\\Lines\\Zentrova");
}

// A registry file named without a folder is a file in the current folder.
TEST_F(SettingsTest, RegistryFileWithoutAFolderPart) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir().c_str()), 0);
    setenv("ZENTROVA_REGISTRY", "bare-registry", 1);
    RegistryReload();
    const int loaded = SettingsLoad();
    struct stat st = {};
    // Everything is measured before the folder changes back, since the bare name resolves only
    // from here.
    const bool isFile = stat("bare-registry", &st) == 0 && S_ISREG(st.st_mode);
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(isFile);
}

TEST_F(SettingsTest, OverlongStoredTextsAreCutAndTerminated) {
    ASSERT_EQ(SettingsLoad(), 1);
    std::string longDir(400, 'd');
    HKEY key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\ZENTROVA", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // 260 bytes with no zero among them: the load has to end the text itself, which leaves 259
    // characters.
    RegSetValueEx(key, "linesdir", 0, REG_SZ, reinterpret_cast<const BYTE*>(longDir.data()), 260);  // no terminator
    RegSetValueEx(key, "shotsdir", 0, REG_SZ, reinterpret_cast<const BYTE*>(longDir.data()), 400);
    RegCloseKey(key);
    SettingsResetDefaults();
    ASSERT_EQ(SettingsLoad(), 1);
    EXPECT_EQ(strlen(linesdir), 259u);
    EXPECT_EQ(strlen(g_shotsPath), 255u);
}

// Every path of the system is joined onto the player folder: a stored one that does not fit
// would be cut into the name of some other folder (the error log would be made there).
TEST_F(SettingsTest, OverlongStoredPlayerFolderIsNotUsed) {
    ASSERT_EQ(SettingsLoad(), 1);
    const std::string longDir = "/players/" + std::string(300, 'p') + "\\";
    HKEY key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\ZENTROVA", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegSetValueEx(key, "PLAYERdir", 0, REG_SZ, reinterpret_cast<const BYTE*>(longDir.c_str()), DWORD(longDir.size() + 1));
    RegCloseKey(key);
    ASSERT_EQ(SettingsLoad(), 1);
    EXPECT_STREQ(PLAYERdir, "/players/one\\");
    EXPECT_STREQ(linesdir, "/players/one\\Lines\\Zentrova");
    EXPECT_EQ(std::string(Stored("PLAYERdir").c_str()), "/players/one\\");  // rewritten
}

// Another stored folder is taken only when it is a folder that is there and leaves room for
// the subfolders; otherwise the current one stays and is stored.
TEST_F(SettingsTest, StoredPlayerFolderMustExistAndLeaveRoom) {
    WriteFile("there/x", "");
    // Adds components of 51 characters with their slash while more than 60 are missing, then one
    // that fills the rest: 130 missing go to 79, then 28, and the last is a slash and 27 letters.
    // The length must exceed the temporary folder's own, as the subtraction is unsigned.
    auto folderOf = [&](size_t length) {  // a folder whose path has exactly `length` characters
        std::string path = dir();
        while (length - path.size() > 60) path += "/" + std::string(50, 'd');
        path += "/" + std::string(length - path.size() - 1, 'e');
        // Writing a file inside makes the folder exist; the substr drops the temporary folder and
        // its slash, because WriteFile takes names relative to it.
        WriteFile(path.substr(dir().size() + 1) + "/x", "");
        return path;
    };
    const struct {
        std::string stored;
        bool used;
    } cases[] = {
        {dir() + "/there\\", true},
        {folderOf(PLAYER_DIR_MAX) + "\\", true},
        {dir() + "/missing\\", false},
        {dir() + "/there/x\\", false},  // a file, not a folder
        {folderOf(PLAYER_DIR_MAX + 1) + "\\", false},  // there, but its subfolders would not fit
    };
    for (const auto& c : cases) {
        // A row that is accepted leaves its folder in PLAYERdir, so the current folder is set
        // again for each.
        StrCopy(PLAYERdir, "/players/one\\", PATH_SIZE);
        HKEY key;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\ZENTROVA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueEx(key, "PLAYERdir", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.stored.c_str()), DWORD(c.stored.size() + 1));
        RegCloseKey(key);
        ASSERT_EQ(SettingsLoad(), 1);
        const std::string expected = c.used ? c.stored : "/players/one\\";
        EXPECT_EQ(PLAYERdir, expected) << c.stored;
        // A refused folder must also be gone from the registry, replaced by the one in use.
        EXPECT_EQ(std::string(Stored("PLAYERdir").c_str()), expected) << c.stored;
    }
}

TEST_F(SettingsTest, GuiSettingsKeepRawBitsOrTruncate) {
    ASSERT_EQ(SettingsLoad(), 1);
    g_alpha = 0.7f;
    panelviewmod = 0.7f;
    g_texsize = 2.9f;
    StrCopy(g_zpaths[29], "C:\\lines\\", 256);
    // g_alpha is stored as the four bytes of the float, while panelviewmod and g_texsize lose
    // their fraction: 0.7 becomes 0 and 2.9 becomes 2.
    ASSERT_TRUE(SettingsGuiSave());
    float raw;
    std::string alpha = Stored("g_alpha");
    ASSERT_EQ(alpha.size(), 4u);
    memcpy(&raw, alpha.data(), 4);
    EXPECT_EQ(raw, 0.7f);
    EXPECT_EQ(AsDword(Stored("panelviewmod")), 0u);
    EXPECT_EQ(AsDword(Stored("g_texsize")), 2u);
    EXPECT_EQ(std::string(Stored("Zpaths29").c_str()), "C:\\lines\\");
    EXPECT_FALSE(Stored("Zpaths00").empty());
    EXPECT_FALSE(Stored("dirsel2").empty());
    // Zero first, so the 2.0 below is the stored 2 and not the 2.9 still in memory.
    g_texsize = 0;
    ASSERT_TRUE(SettingsGuiLoad());
    EXPECT_EQ(g_texsize, 2.0f);
}

}  // namespace
