// The generated action show end to end: loaded into LINE 1 through its loader slot, its
// "~ACTION" waits for the key T, then sweeps the crossfader and loads 02.lin into LINE 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/test_env.h"

namespace {

class ActionShow : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::filesystem::copy(ZENTROVA_PLAYER_DIR, Path("player"), std::filesystem::copy_options::recursive);
    }
    std::string Run(const std::string& input) {
        std::string out;
        const std::string cmd = std::string(ZENTROVA_PLAYER_BIN) + " --player-dir " + Path("player") +
                                " --headless --trace --fps 25 --frames 110 --input " + input;
        EXPECT_EQ(RunCommand(cmd, &out), 0) << out;
        return out;
    }
};

}  // namespace

TEST_F(ActionShow, TheKeyStartsTheRecordingOfTheLoadedShow) {
    // The line names its steering curve by the file slot of its "Curve" pipe.
    std::ifstream line(Path("player/Lines/Zentrova/92.lin"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(line)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("DATAS\\walk.c3d"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Path("player/DATAS/walk.c3d")));

    const std::string trace = Run(std::string(ZENTROVA_EXAMPLES_DIR) + "/action_show.txt");
    const size_t loaded = trace.find("line 1 loaded from ");
    const size_t show = trace.find("92.lin:", loaded);
    const size_t started = trace.find("~ACTION key \" t\" starts ~ACTION0");
    const size_t lineLoad = trace.find("~ACTION loads line 1 from 02.lin");
    ASSERT_NE(show, std::string::npos) << trace.substr(trace.size() > 3000 ? trace.size() - 3000 : 0);
    ASSERT_NE(started, std::string::npos);
    ASSERT_NE(lineLoad, std::string::npos);
    EXPECT_LT(show, started);
    EXPECT_LT(started, lineLoad);
    EXPECT_EQ(trace.find("~ACTION key", started + 1), std::string::npos) << "one key, one start";

    // Without the key the recording waits.
    const std::string script = Path("no_key.txt");
    {
        std::ifstream in(std::string(ZENTROVA_EXAMPLES_DIR) + "/action_show.txt");
        std::ofstream out(script);
        for (std::string l; std::getline(in, l);)
            if (l.find("key tap T") == std::string::npos) out << l << "\n";
    }
    const std::string quiet = Run(script);
    EXPECT_NE(quiet.find("92.lin:"), std::string::npos);
    EXPECT_EQ(quiet.find("~ACTION key"), std::string::npos);
    EXPECT_EQ(quiet.find("~ACTION loads"), std::string::npos);
}
