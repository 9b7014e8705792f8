// The system panel's demonstration script end to end: the player switches the skin, dims
// the panel, saves the settings and resets the show onto the master page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/test_env.h"

namespace {

class SysPanelDemo : public TempDirTest {};

TEST_F(SysPanelDemo, SkinAlphaSaveAndReset) {
    std::string out;
    const std::string cmd = std::string(ZENTROVA_PLAYER_BIN) + " --player-dir " + ZENTROVA_PLAYER_DIR +
                            " --headless --trace --frames 130 --every 10 --out " + Path("frames") + " --input " +
                            ZENTROVA_EXAMPLES_DIR + "/system_panel.txt";
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out.substr(0, 4000);
    // ALPHA was dragged down, and "SaveSysPrmS" stored the dragged value (raw float bits).
    const size_t drag = out.find("dragged to 0.");
    ASSERT_NE(drag, std::string::npos);
    const std::string registry = ReadFile("registry");
    const size_t at = registry.find("g_alpha=dword:");
    ASSERT_NE(at, std::string::npos) << registry;
    const uint32_t bits = static_cast<uint32_t>(std::strtoul(registry.substr(at + 14, 8).c_str(), nullptr, 16));
    float alpha;
    static_assert(sizeof alpha == sizeof bits);
    std::memcpy(&alpha, &bits, sizeof alpha);
    EXPECT_GT(alpha, 0.0f);
    EXPECT_LT(alpha, 0.5f);
    // RESET shows the master page; the frames before and after the skin switch differ.
    EXPECT_NE(out.find("GUI page 11"), std::string::npos);
    const std::string before = ReadFile("frames/frame_00010.png"), after = ReadFile("frames/frame_00040.png");
    ASSERT_FALSE(before.empty());
    EXPECT_NE(before, after);
}

}  // namespace
