// The player end to end: headless, with the trace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "tests/support/test_env.h"

namespace {

class PlayerTest : public TempDirTest {
protected:
    // A PCM WAV: 8-bit, one channel, `bytes` of sound at `rate`; the file holds `stored`
    // of them (fewer than announced makes a file that claims a length it lacks).
    void WriteWav(const std::string& name, uint32_t rate, uint32_t bytes, uint32_t stored) const {
        WriteFile(name, WavBytes(rate, 8, std::string(stored, char(0x80)), bytes));
    }
    std::string Player() const { return std::string("timeout 60 ") + ZENTROVA_PLAYER_BIN + " --player-dir " + ZENTROVA_PLAYER_DIR; }
};

TEST_F(PlayerTest, HeadlessRunTracesStartupAndFrames) {
    std::string out;
    std::string cmd = std::string(ZENTROVA_PLAYER_BIN) + " --player-dir " + ZENTROVA_PLAYER_DIR +
                      " --headless --trace --frames 3 --out " + Path("frames");
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
    size_t settings = out.find("init SettingsLoad"), windows = out.find("init WindowsInit");
    size_t save = out.find("init SettingsSave"), f0 = out.find("frame 0"), f2 = out.find("frame 2");
    ASSERT_NE(settings, std::string::npos) << out;
    EXPECT_LT(settings, windows);
    EXPECT_LT(windows, save);
    EXPECT_LT(save, f0);
    EXPECT_LT(f0, f2);
    EXPECT_EQ(out.find("frame 3"), std::string::npos);
    size_t effects = out.find("EffectManager", f0), present = out.find("DisplayPresent", f0);
    EXPECT_LT(effects, present);
    EXPECT_FALSE(ReadFile("frames/frame_00002.png").empty());
}

// The example input script moves the pointer onto the "Mix" tab and clicks it: the second
// frame written shows the master page.
TEST_F(PlayerTest, ClickOnATabSwitchesThePage) {
    std::string root = __FILE__;
    root = root.substr(0, root.rfind("/tests/"));
    std::string out;
    std::string cmd = std::string(ZENTROVA_PLAYER_BIN) + " --player-dir " + ZENTROVA_PLAYER_DIR +
                      " --headless --demo sources --frames 60 --every 30 --trace --out " + Path("frames") +
                      " --input " + root + "/tools/examples/tabs.txt";
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
    const size_t f11 = out.find("frame 11"), page = out.find("GUI page 11"), f30 = out.find("frame 30");
    ASSERT_NE(page, std::string::npos) << out;
    EXPECT_LT(f11, page);
    EXPECT_LT(page, f30);
    EXPECT_EQ(out.find("GUI page", page + 1), std::string::npos);  // one click, one page
    EXPECT_FALSE(ReadFile("frames/frame_00000.png").empty());
    EXPECT_FALSE(ReadFile("frames/frame_00030.png").empty());
}

TEST_F(PlayerTest, BadCommandLinesExitWithTwo) {
    std::string out;
    for (const char* args : {"--frames", "--fps 0", "--nonsense", "--music /no/such/file.wav --headless", "--frames 1e300",
                             "--frames inf", "--frames nan", "--every inf", "--every 1e10", "--demo bogus"}) {
        EXPECT_EQ(RunCommand(std::string(ZENTROVA_PLAYER_BIN) + " " + args, &out), 2) << args << "\n" << out;
    }
}

// Music and scripts the player cannot take end the run at once, with a message and code 2.
TEST_F(PlayerTest, UnplayableMusicAndScriptsAreRefused) {
    WriteWav("slow.wav", 1, 8000, 8000);  // resampled whole it would fill gigabytes
    WriteWav("long.wav", 8000, 8000u * 60 * 31, 0);
    ASSERT_EQ(truncate(Path("long.wav").c_str(), 44 + 8000 * 60 * 31), 0);  // sparse: 31 minutes of sound
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    const struct {
        std::string args, message;
    } cases[] = {
        {"--music " + Path("slow.wav"), "1 Hz"},
        {"--music " + Path("long.wav"), "longer than 30 minutes"},
        {"--music " + Path("fifo"), "not a regular file"},
        {"--music " + dir(), "not a regular file"},
        {"--input " + Path("fifo"), "not a readable file"},
        {"--input " + dir(), "not a readable file"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(RunCommand(Player() + " --headless --frames 1 " + c.args, &out), 2) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    }
}

// Relative paths are from the folder the player was started in, not the player folder.
TEST_F(PlayerTest, RelativePathsAreFromTheStartingFolder) {
    WriteWav("music.wav", 8000, 8000, 8000);
    WriteFile("keys.txt", "frame 0 key tap A\n");
    std::string out;
    ASSERT_EQ(RunCommand("cd " + dir() + " && " + Player() +
                             " --headless --frames 2 --music music.wav --input keys.txt --out frames",
                         &out),
              0)
        << out;
    EXPECT_FALSE(ReadFile("frames/frame_00001.png").empty()) << out;
}

// A folder stored by another run (the settings file is per user) does not replace the one
// given on the command line.
TEST_F(PlayerTest, PlayerDirWinsOverTheStoredFolder) {
    WriteFile("other/PROG/x", "");
    WriteFile("registry", "[SOFTWARE\\ZENTROVA]\nPLAYERdir=sz:" + dir() + "/other\\x5C\\x00\n");
    std::string out;
    ASSERT_EQ(RunCommand(Player() + " --headless --frames 1", &out), 0) << out;
    EXPECT_EQ(ReadFile("other/errorlog.txt"), "");
    struct stat st;
    EXPECT_NE(stat(Path("other/errorlog.txt").c_str(), &st), 0);
    EXPECT_NE(ReadFile("registry").find(std::string("PLAYERdir=sz:") + ZENTROVA_PLAYER_DIR + "\\x5C"), std::string::npos)
        << ReadFile("registry");
}

// A settings file that is no file (here a link to an endless device) ends the run with its
// name, at once.
TEST_F(PlayerTest, SettingsFileThatCannotBeWrittenEndsTheRun) {
    ASSERT_EQ(symlink("/dev/zero", Path("zero").c_str()), 0);
    std::string out;
    EXPECT_EQ(RunCommand("ZENTROVA_REGISTRY=" + Path("zero") + " " + Player() + " --headless --frames 1", &out), 2) << out;
    EXPECT_NE(out.find("cannot write the settings file " + Path("zero")), std::string::npos) << out;
}

}  // namespace
