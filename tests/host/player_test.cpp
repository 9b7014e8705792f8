// The player end to end: headless, with the trace.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_env.h"

namespace {

class PlayerTest : public TempDirTest {};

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
    for (const char* args : {"--frames", "--fps 0", "--nonsense", "--music /no/such/file.wav --headless"}) {
        EXPECT_EQ(RunCommand(std::string(ZENTROVA_PLAYER_BIN) + " " + args, &out), 2) << args << "\n" << out;
    }
}

}  // namespace
