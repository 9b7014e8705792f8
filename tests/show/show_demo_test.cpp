// The player end to end: LINE 1 saved through the save-name pop-up by scripted input and
// loaded back into LINE 2 reads the same in the trace; the generated shows load through the
// loader slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace {

class ShowDemo : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::filesystem::copy(ZENTROVA_PLAYER_DIR, Path("player"), std::filesystem::copy_options::recursive);
        std::filesystem::remove(Path("player/Lines/Zentrova/99.lin"));  // the pop-up saves a new file
    }
    std::string Run(const std::string& args, const char* input) {
        std::string out;
        const std::string cmd = std::string(ZENTROVA_PLAYER_BIN) + " --player-dir " + Path("player") +
                                " --headless --trace " + args + " --input " + ZENTROVA_EXAMPLES_DIR + "/" + input;
        EXPECT_EQ(RunCommand(cmd, &out), 0) << out;
        return out;
    }
    // The dump the trace prints under each "line N saved to / loaded from PATH:" heading.
    static std::map<std::string, std::vector<std::string>> Dumps(const std::string& trace) {
        std::map<std::string, std::vector<std::string>> dumps;
        std::vector<std::string>* current = nullptr;
        size_t start = 0;
        while (start < trace.size()) {
            size_t end = trace.find('\n', start);
            if (end == std::string::npos) end = trace.size();
            const std::string line = trace.substr(start, end - start);
            start = end + 1;
            const size_t at = line.find("    line ");
            if (at != std::string::npos && line.back() == ':' &&
                (line.find(" saved to ") != std::string::npos || line.find(" loaded from ") != std::string::npos)) {
                current = &dumps[line.substr(at + 4)];
                current->clear();
            } else if (current && line.rfind("trace:       ", 0) == 0) {
                current->push_back(line.substr(13));
            } else {
                current = nullptr;
            }
        }
        return dumps;
    }
};

TEST_F(ShowDemo, LineOneSavedThroughThePopUpReloadsIntoLineTwo) {
    const std::string trace = Run("--demo effects --frames 45", "save_reload.txt");
    const auto dumps = Dumps(trace);
    const std::vector<std::string>* saved = nullptr;
    const std::vector<std::string>* loaded = nullptr;
    for (const auto& [heading, dump] : dumps) {
        if (heading.find("99.lin") == std::string::npos) continue;
        if (heading.rfind("line 1 saved to", 0) == 0) saved = &dump;
        if (heading.rfind("line 2 loaded from", 0) == 0) loaded = &dump;
    }
    ASSERT_NE(saved, nullptr) << trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_GT(saved->size(), 10u);
    EXPECT_EQ(*loaded, *saved);
    EXPECT_TRUE(std::filesystem::exists(Path("player/Lines/Zentrova/99.lin")));
}

TEST_F(ShowDemo, GeneratedShowsLoadThroughTheLoaderSlots) {
    for (const char* f : {"00.lin", "01.lin", "02.lin", "00.mix", "00.lines"})
        EXPECT_TRUE(std::filesystem::exists(Path(std::string("player/Lines/Zentrova/") + f))) << f;
    const std::string trace = Run("--frames 30", "load_show.txt");
    const auto dumps = Dumps(trace);
    int loads = 0;
    for (const auto& [heading, dump] : dumps)
        if (heading.find(" loaded from ") != std::string::npos) {
            ++loads;
            EXPECT_GT(dump.size(), 3u) << heading;  // effects came back
        }
    EXPECT_EQ(loads, 4);
    EXPECT_EQ(trace.find("ShowSlotLoadLine [not yet built]"), std::string::npos);
}

}  // namespace
