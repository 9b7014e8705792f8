// The demonstration show "effects" end to end: the player builds LINE 1 from the source, the
// blur, the swirl on its sine and the colour matrix, none of them a stand-in, and frames a
// second apart differ.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_env.h"

namespace {

class EffectsDemoTest : public TempDirTest {};

TEST_F(EffectsDemoTest, LineOneChainsTheEffectsAndMoves) {
    std::string out;
    const std::string cmd = std::string(ZENTROVA_PLAYER_BIN) + " --player-dir " + ZENTROVA_PLAYER_DIR +
                            " --headless --trace --demo effects --frames 91 --every 30 --out " + Path("frames");
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
    EXPECT_NE(out.find("demo effects: LINE 1 holds effects"), std::string::npos) << out;
    for (const char* name : {"effect LinearColor", "effect ~_BLUR", "effect _SWIRL"})
        EXPECT_EQ(out.find(name), std::string::npos) << name << " is still a stand-in";
    std::string previous;
    for (const char* name : {"frames/frame_00000.png", "frames/frame_00030.png", "frames/frame_00060.png",
                             "frames/frame_00090.png"}) {
        SCOPED_TRACE(name);
        const std::string png = ReadFile(name);
        ASSERT_FALSE(png.empty());
        if (!previous.empty()) {
            EXPECT_NE(png, previous);
        }
        previous = png;
    }
}

// "looks": the film strip and ghost trail in LINE 2 and the blend of the two line ends in the
// mix line are built effects, with a rolling text in LINE 2, and the picture moves.
TEST_F(EffectsDemoTest, LooksFilmLineTwoAndBlendTheLineEnds) {
    std::string out;
    const std::string cmd = std::string(ZENTROVA_PLAYER_BIN) + " --player-dir " + ZENTROVA_PLAYER_DIR +
                            " --headless --trace --demo looks --frames 31 --every 30 --out " + Path("frames");
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
    EXPECT_NE(out.find("demo looks: LINE 2 holds effects"), std::string::npos) << out;
    for (const char* name :
         {"effect _FILMES", "effect SZELLEMK", "effect ~SZOVEGRENDER", "effect BLENDES_FADE"})
        EXPECT_EQ(out.find(name), std::string::npos) << name << " is still a stand-in";
    const std::string a = ReadFile("frames/frame_00000.png"), b = ReadFile("frames/frame_00030.png");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
}

}  // namespace
