// The player end to end: LINE 1 saved through the save-name pop-up by scripted input and
// loaded back into LINE 2 reads the same in the trace; the generated shows load through the
// loader slots and the script with their pictures; the line built through the editors is
// saved and loaded into LINE 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
    // The dumps of the saved and the loaded line of one file, null when missing.
    static std::pair<const std::vector<std::string>*, const std::vector<std::string>*> SavedAndLoaded(
        const std::map<std::string, std::vector<std::string>>& dumps, const char* file, const char* saved,
        const char* loaded) {
        std::pair<const std::vector<std::string>*, const std::vector<std::string>*> found{nullptr, nullptr};
        for (const auto& [heading, dump] : dumps) {
            if (heading.find(file) == std::string::npos) continue;
            if (heading.rfind(saved, 0) == 0) found.first = &dump;
            if (heading.rfind(loaded, 0) == 0) found.second = &dump;
        }
        return found;
    }
    // The playlist line of a dump ("playlist N: names"), empty when there is none.
    static std::string Playlist(const std::vector<std::string>& dump) {
        for (const std::string& line : dump)
            if (line.find("playlist ") != std::string::npos) return line.substr(line.find("playlist "));
        return {};
    }
    static std::string Tail(const std::string& trace) { return trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0); }
};

TEST_F(ShowDemo, LineOneSavedThroughThePopUpReloadsIntoLineTwo) {
    const std::string trace = Run("--demo effects --frames 45", "save_reload.txt");
    const auto dumps = Dumps(trace);
    const auto [saved, loaded] = SavedAndLoaded(dumps, "99.lin", "line 1 saved to", "line 2 loaded from");
    ASSERT_NE(saved, nullptr) << Tail(trace);
    ASSERT_NE(loaded, nullptr);
    EXPECT_GT(saved->size(), 10u);
    EXPECT_EQ(*loaded, *saved);
    EXPECT_TRUE(std::filesystem::exists(Path("player/Lines/Zentrova/99.lin")));
}

TEST_F(ShowDemo, GeneratedShowsLoadThroughTheLoaderSlots) {
    for (const char* f : {"00.lin", "01.lin", "02.lin", "90.lin", "00.mix", "00.lines"})
        EXPECT_TRUE(std::filesystem::exists(Path(std::string("player/Lines/Zentrova/") + f))) << f;
    const std::string trace = Run("--frames 30", "load_show.txt");
    const auto dumps = Dumps(trace);
    // Each file brings its pictures back: stills of the data folder, and the clip in 00.lin.
    const std::map<std::string, std::string> playlists = {
        {"00.lin", "playlist 4: clip.avi t0.jpg t2.jpg t4.jpg"},
        {"01.lin", "playlist 4: t3.jpg t0.jpg t2.jpg t4.jpg"},
        {"02.lin", "playlist 4: t1.jpg t5.jpg t6.jpg t7.jpg"},
        {"90.lin", "playlist 4: t0.jpg t2.jpg t3.jpg t4.jpg"},
        {"00.mix", "playlist 2: t8.jpg t9.jpg"}};
    int loads = 0;
    for (const auto& [heading, dump] : dumps)
        if (heading.find(" loaded from ") != std::string::npos) {
            ++loads;
            EXPECT_GT(dump.size(), 3u) << heading;  // effects came back
            const std::string file = heading.substr(heading.size() - 7, 6);
            ASSERT_EQ(playlists.count(file), 1u) << heading;
            EXPECT_EQ(Playlist(dump), playlists.at(file)) << heading;
        }
    EXPECT_EQ(loads, 5);
    EXPECT_EQ(trace.find("ShowSlotLoadLine [not yet built]"), std::string::npos);
}

// The scene script steps LINE 1's slot to the scene show, which comes back with its tank,
// its 3D bracket of generators and its hills view.
TEST_F(ShowDemo, SceneScriptLoadsTheSceneShowIntoLineOne) {
    const std::string trace = Run("--frames 30", "scene_show.txt");
    const auto dumps = Dumps(trace);
    const auto [unused, scene] = SavedAndLoaded(dumps, "91.lin", "-", "line 1 loaded from");
    ASSERT_NE(scene, nullptr) << Tail(trace);
    std::string text;
    for (const std::string& line : *scene) text += line + "\n";
    for (const char* effect : {"effect \"3D_GALAXIS", "effect \"3D_IFS PARAM", "effect \"3D_SZIMMETRIA", "DOMBVIL"})
        EXPECT_NE(text.find(effect), std::string::npos) << effect << "\n" << text;
}

// The script loads the generated lines with their playlists into the lines it names.
TEST_F(ShowDemo, GeneratedScriptLoadsTheLinesWithTheirPictures) {
    const std::string trace = Run("--frames 40", "../../scripts/demo/play-script.txt");
    const auto dumps = Dumps(trace);
    const auto [unused1, first] = SavedAndLoaded(dumps, "00.lin", "-", "line 1 loaded from");
    const auto [unused2, second] = SavedAndLoaded(dumps, "01.lin", "-", "line 2 loaded from");
    ASSERT_NE(first, nullptr) << Tail(trace);
    ASSERT_NE(second, nullptr) << Tail(trace);
    EXPECT_EQ(Playlist(*first), "playlist 4: clip.avi t0.jpg t2.jpg t4.jpg");
    EXPECT_EQ(Playlist(*second), "playlist 4: t3.jpg t0.jpg t2.jpg t4.jpg");
}

// The line built through the editors is saved through the pop-up into slot 99 and loaded
// into LINE 2, where it reads as it did in LINE 1: the kaleidoscope on the sine and the
// pictures of its playlist.
TEST_F(ShowDemo, EditorsDemoSavesTheLineAndLoadsItIntoLineTwo) {
    const std::string trace = Run("--demo pictures --frames 250", "editors_demo.txt");
    const auto dumps = Dumps(trace);
    const auto [saved, loaded] = SavedAndLoaded(dumps, "99.lin", "line 1 saved to", "line 2 loaded from");
    ASSERT_NE(saved, nullptr) << Tail(trace);
    ASSERT_NE(loaded, nullptr) << Tail(trace);
    EXPECT_EQ(*loaded, *saved);
    const std::string text = [&] {
        std::string t;
        for (const std::string& line : *saved) t += line + "\n";
        return t;
    }();
    EXPECT_NE(text.find("effect \"KALEIDOSZK"), std::string::npos) << text;
    EXPECT_NE(text.find("<- Sinus0#0"), std::string::npos) << text;
    EXPECT_EQ(Playlist(*saved), "playlist 4: t0.jpg t2.jpg t3.jpg t4.jpg");
    // The generated shows keep their slots.
    for (const char* f : {"00.lin", "01.lin", "02.lin"})
        EXPECT_EQ(std::filesystem::file_size(Path(std::string("player/Lines/Zentrova/") + f)),
                  std::filesystem::file_size(std::string(ZENTROVA_PLAYER_DIR) + "/Lines/Zentrova/" + f))
            << f;
}

// The generated shows name their files inside the player folder, never by the full path of
// the folder they were built in, so a copied or moved player folder still finds them.
TEST_F(ShowDemo, GeneratedShowsKeepNoPathOfTheBuildFolder) {
    const std::string built = std::filesystem::canonical(ZENTROVA_PLAYER_DIR).string();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZENTROVA_PLAYER_DIR) + "/Lines/Zentrova")) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || (name.find(".lin") == std::string::npos && name.find(".mix") == std::string::npos &&
                                name.find(".lines") == std::string::npos))
            continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(built), std::string::npos) << name;
    }
    EXPECT_GE(files, 7);
    // Copied elsewhere, the 3D line finds its pictures and its ribbon's curve file.
    const std::string trace = Run("--frames 30", "load_show.txt");
    std::ifstream log(Path("player/errorlog.txt"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(built), std::string::npos) << text;
    EXPECT_NE(trace.find("file 0 trefoil.c3d"), std::string::npos);
}

}  // namespace
