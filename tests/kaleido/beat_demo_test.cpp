// The road of one beat end to end: the player's synthetic beat drives a "Ritmfazis" pipe,
// whose phase turns the kaleidoscope of LINE 1 from frame to frame.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_env.h"

namespace {

class BeatDemoTest : public TempDirTest {};

TEST_F(BeatDemoTest, KaleidoscopeTurnsWithTheBeat) {
    std::string out;
    const std::string cmd = std::string(ZENTROVA_PLAYER_BIN) + " --player-dir " + ZENTROVA_PLAYER_DIR +
                            " --headless --trace --demo beat --frames 120 --every 30 --out " + Path("frames");
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
    EXPECT_NE(out.find("beat counter"), std::string::npos) << out;
    EXPECT_EQ(out.find("effect KALEIDOSZK"), std::string::npos) << "the kaleidoscope is still the stand-in";
    std::string previous;
    for (const char* name : {"frames/frame_00000.png", "frames/frame_00030.png", "frames/frame_00060.png",
                             "frames/frame_00090.png"}) {
        SCOPED_TRACE(name);
        std::string png = ReadFile(name);
        ASSERT_FALSE(png.empty());
        if (!previous.empty()) EXPECT_NE(png, previous);
        previous = png;
    }
}

}  // namespace
