// Start-up order, failure texts, the host entry points and the frame sequence.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/win32/registry.h"
#include "runtime/app.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "runtime/vis.h"
#include "tests/support/test_env.h"

namespace {

// Drives the program through the entry points a player host uses: start, render, quit and error
// exit. Start-up and each frame are tables of named steps run in order, so tests swap the function
// pointers for recorders, make one step fail, and check how far the run got, which message box
// appeared and what was stored. The tables are process globals, which the fixture saves and
// restores. It also resets the settings and moves into a temporary folder, since the player folder
// is taken from the current one.
std::vector<std::string> g_ran;
int g_failAt = -1;       // index of the step that fails
int g_failResult = FALSE;
// Makes the failing step also set EXIT as the error, the way a start ends when the user leaves the
// dialog.
bool g_failSetsExit = false;

// A step's run is a plain function pointer and cannot carry an index, so the index is a template
// argument and every step gets its own function.
template <int I>
int RecordStep() {
    g_ran.push_back(g_appSteps[I].name);
    // Unchecked steps return 0 on purpose: a start that still goes on proves their result is
    // ignored.
    if (I != g_failAt) return g_appSteps[I].check == AppStep::UNCHECKED ? 0 : TRUE;
    if (g_failSetsExit) g_sysError = EXIT;
    return g_failResult;
}

template <int... I>
void InstallRecorders(std::integer_sequence<int, I...>) {
    ((g_appSteps[I].run = RecordStep<I>), ...);
}

// Gives -1 for a name not in the table. Several callers index the table with the result at once,
// so the names must match its spelling.
int StepIndex(const char* name) {
    for (int i = 0; i < APP_STEP_COUNT; ++i)
        if (strcmp(g_appSteps[i].name, name) == 0) return i;
    return -1;
}

// Answers like a player: query 125 gives 3, and query 212 gives a title only for 3. A title
// therefore comes back only if the first answer is passed on to the second query.
LRESULT HostProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER && lParam == 125) return 3;
    if (msg == WM_USER && lParam == 212) return wParam == 3 ? reinterpret_cast<LRESULT>("Track three") : 0;
    return DefWindowProc(wnd, msg, wParam, lParam);
}

// A DWORD under the system's key; 0xDEAD when it is missing.
DWORD StoredDword(const char* name) {
    HKEY key;
    DWORD v = 0xDEAD, size = 4;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\ZENTROVA", 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    if (RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS) v = 0xDEAD;
    RegCloseKey(key);
    return v;
}

// Empties the whole queue to find the message, so a second call gives false; the fixture also
// calls it just to clear leftovers.
bool QuitPosted() {
    MSG m;
    bool quit = false;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message == WM_QUIT) quit = true;
    return quit;
}

class StartupTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The tables are process globals that tests overwrite, so TearDown must copy them back or
        // later tests would run recorders.
        memcpy(savedSteps_, g_appSteps, sizeof savedSteps_);
        memcpy(savedFrame_, g_visFrameSteps, sizeof savedFrame_);
        SettingsResetDefaults();
        g_ran.clear();
        g_failAt = -1;
        g_failResult = FALSE;
        g_failSetsExit = false;
        WNDCLASS wc = {};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "TestHost";
        RegisterClass(&wc);
        host_ = CreateWindowEx(0, "TestHost", "host", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        mod_ = winampVisGetHeader()->getModule(0);
        mod_->hwndParent = host_;
        QuitPosted();
        cwd_ = get_current_dir_name();
        // A real start needs the program folder's pictures and palettes.
        std::filesystem::copy(ZENTROVA_PLAYER_DIR "/PROG", Path("PROG"), std::filesystem::copy_options::recursive);
        ASSERT_EQ(chdir(dir().c_str()), 0);
    }
    void TearDown() override {
        // Quits while the host window still exists and the step tables are as the test left them;
        // the temporary folder is left before the base class tears down.
        if (g_started) VisQuit(mod_);
        memcpy(g_appSteps, savedSteps_, sizeof savedSteps_);
        memcpy(g_visFrameSteps, savedFrame_, sizeof savedFrame_);
        DestroyWindow(host_);
        UnregisterClass("TestHost", nullptr);
        QuitPosted();
        ASSERT_EQ(chdir(cwd_), 0);
        free(cwd_);
        TempDirTest::TearDown();
    }
    AppStep savedSteps_[APP_STEP_COUNT];
    VisFrameStep savedFrame_[VIS_FRAME_STEP_COUNT];
    HWND host_ = nullptr;
    VisModule* mod_ = nullptr;
    char* cwd_ = nullptr;
};

struct FailCase {
    const char* step;
    const char* text;  // what the box shows
};

class StartupFailTest : public StartupTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(StartupFailTest, FirstFailureStopsWithItsText) {
    InstallRecorders(std::make_integer_sequence<int, APP_STEP_COUNT>());
    g_failAt = StepIndex(GetParam().step);
    ASSERT_GE(g_failAt, 0);
    EXPECT_NE(VisInit(mod_), 0);  // reported to the host as a failure
    ASSERT_EQ(static_cast<int>(g_ran.size()), g_failAt + 1) << "steps after the failing one never run";
    EXPECT_EQ(g_ran.back(), GetParam().step);
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    EXPECT_EQ(PlatformMessageBoxes()[0].caption, "Vis");
    EXPECT_EQ(PlatformMessageBoxes()[0].text, GetParam().text);
    EXPECT_EQ(g_started, 0);
    // A stray render after the failure runs no frame step.
    for (VisFrameStep& f : g_visFrameSteps) f.run = [] { return ADD_FAILURE() << "a frame step ran", TRUE; };
    // Each frame step now records a test failure when called, so this passes only if the render
    // stops before the first.
    VisRender(mod_);
}

// SettingsSave fails with the same text as EffectManager; steps may share a text, so the recorded
// step name tells them apart.
INSTANTIATE_TEST_SUITE_P(Steps, StartupFailTest,
                         ::testing::Values(FailCase{"SettingsLoad", "Function failed to return correctly!"},
                                           FailCase{"SoundCreate", "Sound Device Error!"},
                                           FailCase{"AVI", "AVI(Init) failed!"},
                                           FailCase{"WinGui", "WinGui(Init) failed!"},
                                           FailCase{"EffectManager", "Ef.Ma. Init Error!"},
                                           FailCase{"SettingsSave", "Ef.Ma. Init Error!"}),
                         [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.step); });

TEST_F(StartupTest, FailureAfterTheWindowDestroysItAndPostsQuit) {
    g_appSteps[StepIndex("AVI")].run = [] { return FALSE; };
    EXPECT_NE(VisInit(mod_), 0);
    EXPECT_EQ(g_outputWindow, nullptr);
    EXPECT_TRUE(QuitPosted());
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    EXPECT_EQ(PlatformMessageBoxes()[0].text, "AVI(Init) failed!");
}

TEST_F(StartupTest, AllStepsRunInOrder) {
    InstallRecorders(std::make_integer_sequence<int, APP_STEP_COUNT>());
    EXPECT_EQ(VisInit(mod_), 0);
    const char* order[] = {"PlayerDir", "SettingsLoad",   "ErrorLogCreate", "SoundCreate", "WindowsInit",
                           "ForceAnalyse", "DDrawQueryDevice", "BuildPaths", "DisplayInit", "Direct3DInit",
                           "Engine",      "AVI",            "DirectInput",    "FilestructInit", "WinGui",
                           "SoundInit",   "EffectManager",  "AppInitContent", "SettingsSave"};
    // Stops on a wrong count, since the loop below indexes order by the number of steps that ran.
    ASSERT_EQ(g_ran.size(), std::size(order));
    for (size_t i = 0; i < g_ran.size(); ++i) EXPECT_EQ(g_ran[i], order[i]);
    // Compares addresses, not samples: the globals must point into the module's own arrays, which
    // the host fills.
    EXPECT_EQ(g_waveform[0], mod_->waveformData[0]);
    EXPECT_EQ(g_waveform[1], mod_->waveformData[1]);
}

// A current folder under the temporary one whose path is exactly `length` characters.
std::string FolderOfLength(const std::string& base, size_t length) {
    std::string path = base;
    while (path.size() < length) {
        // When 201 characters follow the separator, a part of 200 would leave room for a separator
        // alone and an empty name; 199 leaves two, a separator and one letter.
        const size_t left = length - path.size() - 1;  // after the separator
        // Components of at most 200 characters, and never an empty last one.
        const size_t part = left <= 200 ? left : left == 201 ? 199 : 200;
        path += "/" + std::string(part, 'd');
        std::filesystem::create_directory(path);
    }
    return path;
}

TEST_F(StartupTest, PlayerFolderThatDoesNotFitStopsTheStart) {
    InstallRecorders(std::make_integer_sequence<int, APP_STEP_COUNT>());
    // The steps that build the folders run for real.
    for (const char* real : {"PlayerDir", "SettingsLoad", "BuildPaths", "FilestructInit"}) {
        const int i = StepIndex(real);
        // These run as in a real start, so they leave no entry in g_ran; that is the 4 taken off
        // the count below.
        g_appSteps[i].run = savedSteps_[i].run;
    }
    struct Row {
        size_t length;
        bool starts;
    } rows[] = {{size_t(PLAYER_DIR_MAX), true}, {size_t(PLAYER_DIR_MAX) + 1, false}, {255, false}, {300, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.length);
        const std::string folder = FolderOfLength(dir(), r.length);
        ASSERT_EQ(folder.size(), r.length);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        g_ran.clear();
        PlatformClearMessageBoxes();
        // A marker: a refused folder must leave PLAYERdir untouched, not half written.
        StrCopy(PLAYERdir, "kept", PATH_SIZE);
        if (r.starts) {
            EXPECT_EQ(VisInit(mod_), 0);
            EXPECT_EQ(std::string(PLAYERdir), folder + "\\");
            EXPECT_EQ(std::string(g_linesPath), folder + "\\Lines\\Zentrova\\") << "built uncut";
            EXPECT_EQ(std::string(g_datasPath), folder + "\\DATAS\\");
            char shot[PATH_SIZE];
            PathJoin(shot, g_shotsPath, "ZentrovaShot0000.tga");
            EXPECT_EQ(std::string(shot), folder + "\\SHOTS\\ZentrovaShot0000.tga") << "a screenshot's name fits";
            EXPECT_EQ(g_ran.size(), static_cast<size_t>(APP_STEP_COUNT - 4));
            VisQuit(mod_);
        } else {
            EXPECT_NE(VisInit(mod_), 0);
            EXPECT_TRUE(g_ran.empty()) << "no step after the player folder runs: no log, no settings written";
            EXPECT_STREQ(PLAYERdir, "kept");
            ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
            const std::string text = PlatformMessageBoxes()[0].text;
            // From PATH_SIZE - 1 characters on, the folder and its closing backslash cannot fit a
            // path buffer with the terminator, and a fixed text is shown. Shorter ones get a text
            // that goes on to give the length.
            if (r.length >= PATH_SIZE - 1) EXPECT_EQ(text, PLAYER_DIR_TOO_LONG_TEXT);
            else EXPECT_EQ(text.rfind("The player folder's path is too long (", 0), 0u) << text;
        }
    }
}

TEST_F(StartupTest, ExitFromTheDialogIsSilent) {
    InstallRecorders(std::make_integer_sequence<int, APP_STEP_COUNT>());
    g_failAt = StepIndex("WindowsInit");
    g_failSetsExit = true;
    EXPECT_NE(VisInit(mod_), 0);
    EXPECT_TRUE(PlatformMessageBoxes().empty());
    EXPECT_EQ(g_errorQuiet, 1);
    // The next start-up is not taken for a silent exit.
    g_failSetsExit = false;
    g_failAt = StepIndex("AVI");
    EXPECT_NE(VisInit(mod_), 0);
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    EXPECT_EQ(PlatformMessageBoxes()[0].text, "AVI(Init) failed!");
}

TEST_F(StartupTest, RealStartWritesSettingsBackAndRestartsCleanly) {
    ASSERT_EQ(VisInit(mod_), 0);
    EXPECT_EQ(g_started, 1);
    EXPECT_NE(g_outputWindow, nullptr);
    EXPECT_TRUE(PlatformMessageBoxes().empty());
    EXPECT_EQ(ReadFile("errorlog.txt"), "DIALOG\r\n");
    // iAnalyse is forced to 1 and written back only by a successful start.
    EXPECT_EQ(StoredDword("iAnalyse"), 1u);
    char title[8];
    VisGetSongTitle(title, sizeof title);
    EXPECT_STREQ(title, "Track t");  // cut to the caller's buffer
    VisQuit(mod_);
    ASSERT_EQ(VisInit(mod_), 0) << "a second start after quit";
    EXPECT_TRUE(PlatformMessageBoxes().empty());
}

TEST_F(StartupTest, FailedStartKeepsTheStoredChoices) {
    InstallRecorders(std::make_integer_sequence<int, APP_STEP_COUNT>());
    // The real load stores the default 0 for iAnalyse, then the next replaced step sets 1 in
    // memory only. EffectManager comes before SettingsSave, so the 1 never reaches the registry.
    g_appSteps[StepIndex("SettingsLoad")].run = [] { return SettingsLoad(); };
    g_appSteps[StepIndex("ForceAnalyse")].run = [] {
        iAnalyse = 1;
        return TRUE;
    };
    g_failAt = StepIndex("EffectManager");
    EXPECT_NE(VisInit(mod_), 0);
    EXPECT_EQ(StoredDword("iAnalyse"), 0u);
}

// A player folder that fits its buffer but leaves no room for the subfolders stops the
// start with a text that names it (by its end: the box shows 127 characters).
TEST_F(StartupTest, PlayerFolderTooLongForItsSubfoldersStopsTheStart) {
    const struct {
        size_t length;
        bool starts;
    } cases[] = {{size_t(PLAYER_DIR_MAX), true}, {size_t(PLAYER_DIR_MAX) + 1, false}, {254, false}};
    for (const auto& c : cases) {
        std::string path = dir();
        while (c.length - path.size() > 60) path += "/" + std::string(50, 'd');
        // The slash, the letters and the five of -tail add up to what is missing: 28 missing give
        // 1 + 22 + 5. Once the loop has run, at least 10 are left, so at least four letters stand
        // before -tail, as the text check needs.
        path += "/" + std::string(c.length - path.size() - 6, 'e') + "-tail";
        std::filesystem::create_directories(path);
        ASSERT_EQ(chdir(path.c_str()), 0);
        PLAYERdir[0] = 0;
        ErrorReset();
        EXPECT_EQ(g_appSteps[StepIndex("PlayerDir")].run(), c.starts ? TRUE : FALSE) << c.length;
        if (c.starts) {
            EXPECT_EQ(PLAYERdir, path + "\\");
        } else {
            EXPECT_STREQ(PLAYERdir, "");
            EXPECT_NE(std::string(g_errorText).find("too long (" + std::to_string(c.length)), std::string::npos) << g_errorText;
            EXPECT_NE(std::string(g_errorText).find("eeee-tail"), std::string::npos) << g_errorText;
            EXPECT_LT(strlen(g_errorText), 128u);
        }
    }
    ASSERT_EQ(chdir(dir().c_str()), 0);  // its start is seen through in full once
    // A slash and PLAYER_DIR_MAX - dir().size() letters after the folder give PLAYER_DIR_MAX + 1
    // characters, one too many.
    std::string path = dir() + "/" + std::string(PLAYER_DIR_MAX - dir().size(), 'f');
    std::filesystem::create_directories(path);
    ASSERT_EQ(chdir(path.c_str()), 0);
    EXPECT_NE(VisInit(mod_), 0);
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    EXPECT_NE(PlatformMessageBoxes()[0].text.find("The player folder's path is too long"), std::string::npos);
    ASSERT_EQ(chdir(dir().c_str()), 0);
}

// A required start-up picture that is missing, not a file or damaged is named in the text.
TEST_F(StartupTest, BadRequiredPictureIsNamed) {
    const struct {
        const char* name;
        int damage;  // 0 removed, 1 a FIFO in its place, 2 cut short
        const char* text;
    } cases[] = {
        {"gomb6464.jpg", 0, "System Error: FILEOPEN\n"},
        {"Perforacio16.jpg", 1, "System Error: FILEOPEN\n"},
        {"zlogo.bmp", 2, "The image file is damaged: its size does not match its header.\n"},
    };
    for (const auto& c : cases) {
        const std::string file = Path(std::string("PROG/") + c.name), kept = ReadFile(std::string("PROG/") + c.name);
        ASSERT_EQ(unlink(file.c_str()), 0);
        // A FIFO has a name but no content, and a plain open for reading waits until a writer
        // comes, so the start must turn it down without waiting.
        if (c.damage == 1) {
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        }
        // 300 bytes keep the bitmap's file header, so the file opens and is refused only when its
        // size is compared with that header.
        if (c.damage == 2) WriteFile(std::string("PROG/") + c.name, kept.substr(0, 300));
        PlatformClearMessageBoxes();
        EXPECT_NE(VisInit(mod_), 0) << c.name;
        ASSERT_EQ(PlatformMessageBoxes().size(), 1u) << c.name;
        const std::string text = PlatformMessageBoxes()[0].text;
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        EXPECT_NE(text.find(std::string("PROG/") + c.name), std::string::npos) << text;
        // Must come before the rewrite: writing to a FIFO left in place would go into the pipe and
        // not make a file again. For a removed file it fails without harm.
        unlink(file.c_str());
        WriteFile(std::string("PROG/") + c.name, kept);
    }
}

// A settings file that cannot be written stops the start with a text that says so.
TEST_F(StartupTest, SettingsFileThatCannotBeWrittenIsNamed) {
    // A folder under the settings file's name cannot be opened for writing, whatever rights the
    // test runs with.
    ASSERT_EQ(mkdir(Path("settings-folder").c_str(), 0700), 0);
    setenv("ZENTROVA_REGISTRY", Path("settings-folder").c_str(), 1);
    RegistryReload();
    EXPECT_NE(VisInit(mod_), 0);
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    EXPECT_EQ(PlatformMessageBoxes()[0].text, "The settings file cannot be written: " + Path("settings-folder"));
}

TEST_F(StartupTest, ErrorExitShowsTheTextAsItStandsCutTo127) {
    // The percent signs must appear as typed, so the text may not be used as a format. Of its 304
    // characters the first 127 are shown.
    std::string text = "%s%n" + std::string(300, 'q');
    VisErrorExit(mod_, nullptr, 5, text.c_str());
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    EXPECT_EQ(PlatformMessageBoxes()[0].text, text.substr(0, 127));
}

TEST(HostEntry, HeaderAndModule) {
    VisHeader* h = winampVisGetHeader();
    EXPECT_EQ(h->version, 0x100);
    EXPECT_STREQ(h->description, "Zentrova version 1.0");
    VisModule* m = h->getModule(0);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->description, "Zentrova plugin v1.0");
    EXPECT_EQ(m->latencyMs, 15);
    EXPECT_EQ(m->spectrumNch, 0);
    EXPECT_EQ(m->waveformNch, 2);
    EXPECT_EQ(h->getModule(1), nullptr);
    EXPECT_EQ(h->getModule(-1), nullptr);
    // The host writes the samples straight into this struct, so the second channel must start
    // exactly 576 bytes after the first.
    EXPECT_EQ(offsetof(VisModule, waveformData[1]) - offsetof(VisModule, waveformData[0]), 576u);
}

TEST(HostEntry, EscapeQuitsOnRelease) {
    MSG m;
    // Drops a quit message left by an earlier test, which would be taken for the one expected
    // below.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {}
    // A press alone posts nothing, nor does the release of another key; only the release of Escape
    // does.
    VisWndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    VisWndProc(nullptr, WM_KEYUP, 'A', 0);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    VisWndProc(nullptr, WM_KEYUP, VK_ESCAPE, 0);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
}

std::vector<std::string> g_frameRan;
int g_frameFail = -1;
template <int I>
int RecordFrame() {
    g_frameRan.push_back(g_visFrameSteps[I].name);
    return I == g_frameFail ? FALSE : TRUE;
}
template <int... I>
void InstallFrameRecorders(std::integer_sequence<int, I...>) {
    ((g_visFrameSteps[I].run = RecordFrame<I>), ...);
}

TEST_F(StartupTest, FrameOrderAndWhatAFailureSkips) {
    ASSERT_EQ(VisInit(mod_), 0);
    InstallFrameRecorders(std::make_integer_sequence<int, VIS_FRAME_STEP_COUNT>());
    struct Row {
        int fail;
        size_t stepsRun;
    } rows[] = {{-1, 8}, {3, 8}, {4, 5}, {6, 7}};  // pipes' result is ignored; defaults end the frame; no present
    // Failing step 4 stops after steps 0 to 4, so 5 ran; failing step 6 leaves out only step 7,
    // the present. Step 3 may fail and all 8 still run.
    for (const Row& r : rows) {
        g_frameRan.clear();
        g_frameFail = r.fail;
        // The result stays 0 even when a step fails, so one bad frame does not make the host end
        // the plugin.
        EXPECT_EQ(VisRender(mod_), 0);
        EXPECT_EQ(g_frameRan.size(), r.stepsRun) << "failing step " << r.fail;
    }
    g_frameFail = -1;
    g_frameRan.clear();
    VisRender(mod_);
    const char* order[] = {"DirectInput", "FrameClock",     "SoundFrame",    "PipesFrame",
                           "StateBlockDefaults", "StateBlockCopy", "EffectManager", "DisplayPresent"};
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(g_frameRan[i], order[i]);
}

TEST(StartupShaped, UncalledStagesAreReady) {
    for (BOOL (*stage)() : {AppStageReady, AppStageExtra, AppStagesReady}) EXPECT_EQ(stage(), TRUE);
}

TEST(WindowPlacement, PopupWhenTheDesktopIsNoLarger) {
    // With borders of 3 and a caption of 19, an 800 by 600 picture needs 806 by 625 and is centred
    // at 109, 71 on a 1024 by 768 desktop. If either side of the desktop is no larger than the
    // picture, as 700 against 768, the window becomes a popup of the picture's size at 0, 0.
    struct Row {
        int sw, sh, rw, rh;
        WindowPlacement expect;
    } rows[] = {
        {1024, 768, 1024, 768, {0, 0, 1024, 768, true}},
        {1024, 768, 800, 600, {(1024 - 806) / 2, (768 - 625) / 2, 806, 625, false}},
        {1920, 1080, 1024, 768, {(1920 - 1030) / 2, (1080 - 793) / 2, 1030, 793, false}},
        {1920, 700, 1024, 768, {0, 0, 1024, 768, true}},
    };
    for (const Row& r : rows) {
        WindowPlacement p = WindowPlace(r.sw, r.sh, r.rw, r.rh, 3, 3, 19);
        EXPECT_EQ(p.popup, r.expect.popup);
        EXPECT_EQ(p.x, r.expect.x);
        EXPECT_EQ(p.y, r.expect.y);
        EXPECT_EQ(p.width, r.expect.width);
        EXPECT_EQ(p.height, r.expect.height);
    }
}

TEST(Shutdown, RunsOnceAndBlocksLaterStarts) {
    AppStep saved[APP_STEP_COUNT];
    memcpy(saved, g_appSteps, sizeof saved);
    // Both flags outlive a test, so they are cleared here and again at the end; a g_quit left at 1
    // would make later starts run nothing.
    g_quit = g_shutdownDone = 0;
    EXPECT_TRUE(AppInit(MODE_SHUTDOWN));
    EXPECT_EQ(g_quit, 1);
    // Step 0 now reports a test failure if it runs, which covers the second shutdown and the
    // blocked start.
    g_appSteps[0].run = [] { return ADD_FAILURE(), FALSE; };
    EXPECT_TRUE(AppInit(MODE_SHUTDOWN));
    EXPECT_TRUE(AppInit(MODE_INIT));  // nothing runs while quit is set
    memcpy(g_appSteps, saved, sizeof saved);
    g_quit = g_shutdownDone = 0;
}

}  // namespace
