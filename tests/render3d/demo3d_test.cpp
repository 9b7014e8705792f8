// The demonstration show "3d" end to end: the player folder holds the generator's torus,
// LINE 1 is a "~3D START" / torus / "~3D END" bracket that loads it, and the turning torus
// changes the picture from frame to frame.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_env.h"

namespace {

class Demo3dTest : public TempDirTest {};

TEST_F(Demo3dTest, LineOneDrawsTheTurningTorus) {
    std::string out;
    const std::string cmd = std::string(ZENTROVA_PLAYER_BIN) + " --player-dir " + ZENTROVA_PLAYER_DIR +
                            " --headless --trace --demo 3d --frames 31 --every 15 --out " + Path("frames");
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
    EXPECT_NE(out.find("demo 3d: LINE 1 holds the bracket"), std::string::npos) << out;
    EXPECT_EQ(out.find("does not load"), std::string::npos) << out;
    const std::string a = ReadFile("frames/frame_00000.png"), b = ReadFile("frames/frame_00015.png"),
                      c = ReadFile("frames/frame_00030.png");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
}

}  // namespace
