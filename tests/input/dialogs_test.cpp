// The start-up and configure dialogs driven through the headless presenter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "device/display.h"
#include "platform/backend/backend.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/paths.h"
#include "platform/win32/window_internal.h"
#include "runtime/app.h"
#include "runtime/dialogs.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "runtime/vis.h"
#include "tests/support/test_env.h"

namespace {

// Drives the program's dialogs without a user: a test puts a comma-separated answer string in the
// "dialog" host option, opens a dialog, then checks the settings globals it left behind. Watcher
// procedures wrap the real dialog procedures and copy what the controls hold into globals such as
// g_shown during WM_INITDIALOG, since a modal dialog is gone once DialogBox returns. The fixture's
// Reset puts most of the shared settings back, so table tests call it before every row that reads
// them. Later tests use a small probe template to pin down the dialog manager itself, and two
// plain tests cover path display and text conversion.
std::vector<std::string> g_opened;
// Appends each target in the order it was opened, so a test can check both what was opened and the
// sequence. Reset empties the list.
bool CaptureOpen(const char* file) {
    g_opened.emplace_back(file);
    return true;
}

// What the start-up dialog showed once WM_INITDIALOG was done.
struct Shown {
    RECT rect;
    std::vector<std::string> folders, drivers;
    // Selected row of each list, or CB_ERR (-1) when nothing is selected.
    int folderRow, driverRow;
    // shotsText is filled by the start-up watcher and info by the configure one. WatchStartup
    // clears the whole struct, so it also wipes info.
    std::string shotsText, info;
    bool focusOnReadme;
    // Position 0 to 2 inside a group of three radio buttons, or -1 when none is checked.
    int checkedRes, checkedTex;
    bool notOffscreen;
};
Shown g_shown;

// Depends on the group's three control ids being consecutive, starting at first. If more than one
// were checked, the lowest would be returned.
int CheckedOf(HWND dlg, int first) {
    for (int i = 0; i < 3; ++i)
        if (IsDlgButtonChecked(dlg, first + i) == BST_CHECKED) return i;
    return -1;
}

std::vector<std::string> Rows(HWND dlg, int id) {
    std::vector<std::string> rows;
    // A failed query gives CB_ERR, which is -1, so the loop below runs zero times and the result
    // is an empty vector.
    LRESULT n = SendDlgItemMessage(dlg, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        // CB_GETLBTEXT is given no buffer size, so the buffer has to hold the longest item text
        // plus its terminator.
        char buf[DIALOG_ITEM_TEXT_MAX + 1];
        SendDlgItemMessage(dlg, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        rows.emplace_back(buf);
    }
    return rows;
}

// Lets the real procedure handle the message first, because the lists and buttons are filled in
// while it handles WM_INITDIALOG; reading them earlier would find them empty. The procedure's own
// result is passed back unchanged, so the dialog runs as it would unwatched.
INT_PTR WatchStartup(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    INT_PTR r = StartupDlgProc(dlg, msg, wp, lp);
    if (msg == WM_INITDIALOG) {
        // Dropping the previous run's values keeps a stale snapshot from satisfying a later check.
        g_shown = {};
        GetWindowRect(dlg, &g_shown.rect);
        g_shown.folders = Rows(dlg, IDC_LINES);
        g_shown.drivers = Rows(dlg, IDC_DRIVERS);
        g_shown.folderRow = static_cast<int>(SendDlgItemMessage(dlg, IDC_LINES, CB_GETCURSEL, 0, 0));
        g_shown.driverRow = static_cast<int>(SendDlgItemMessage(dlg, IDC_DRIVERS, CB_GETCURSEL, 0, 0));
        char text[600];
        GetDlgItemText(dlg, IDC_SHOTS_TEXT, text, sizeof text);
        g_shown.shotsText = text;
        // Sampled before r goes back to the dialog manager, so this is the focus as the procedure
        // left it.
        g_shown.focusOnReadme = GetFocus() == GetDlgItem(dlg, IDC_README);
        g_shown.checkedRes = CheckedOf(dlg, IDC_RES_640);
        g_shown.checkedTex = CheckedOf(dlg, IDC_TEX_LOW);
        g_shown.notOffscreen = IsDlgButtonChecked(dlg, IDC_NOT_OFFSCREEN) == BST_CHECKED;
    }
    return r;
}

// Same wrapping as WatchStartup, but only info is overwritten; the other fields of g_shown keep
// what an earlier run put there.
INT_PTR WatchConfig(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    INT_PTR r = VisAboutDlgProc(dlg, msg, wp, lp);
    if (msg == WM_INITDIALOG) {
        char text[1024];
        GetDlgItemText(dlg, IDC_CONFIG_INFO, text, sizeof text);
        g_shown.info = text;
    }
    return r;
}

class DialogTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The names separate a caseless sort from a byte-wise one: 'Z' (0x5A) is below 'b' (0x62),
        // so beta.v2 comes before Zentrova only when case is ignored. The creation order differs
        // from the sorted order too.
        for (const char* d : {"Lines/Zentrova", "Lines/Alpha", "Lines/beta.v2", "Info"})
            std::filesystem::create_directories(Path(d));
        // A plain file among the folders, which must not turn up as a row in the folder list.
        WriteFile("Lines/README", "not a folder");
        Reset();
        PlatformSetShellOpenHook(CaptureOpen);
        DialogResourcesRegister();
    }
    // The stored settings and the driver table every case starts from.
    void Reset() {
        // PLAYERdir ends in a backslash while linesdir and shotsdir do not; the start-up dialog
        // adds theirs when it builds g_linesPath and g_shotsPath.
        StrCopy(PLAYERdir, (dir() + "\\").c_str(), PATH_SIZE);
        Resolution = TextureResolution = inotOFFSC = i32 = ActDevice = 0;
        // Starts at 1 so that the clearing done by Start can be seen.
        iAnalyse = 1;
        StrCopy(linesdir, (dir() + "\\Lines\\Zentrova").c_str(), sizeof linesdir);
        StrCopy(shotsdir, (dir() + "\\Shots").c_str(), sizeof shotsdir);
        g_driverCount = 3;
        for (int i = 0; i < 3; ++i) {
            snprintf(g_drivers[i].description, sizeof g_drivers[i].description, "Driver %d", i);
            // The first GUID field carries the row number, so a test can tell which driver was
            // taken: Driver 2 has 0x102.
            g_drivers[i].guid = GUID{static_cast<uint32_t>(0x100 + i), 0, 0, {0}};
        }
        g_fullscreen = g_fullscreenOnly = 0;
        g_dialogExit = 0;
        // A fixed desktop size gives the centring checks known numbers.
        g_screenWidth = 1920;
        g_screenHeight = 1080;
        g_opened.clear();
    }
    // The hook and the answers are process-wide, so they are taken back here; otherwise the next
    // test would inherit them.
    void TearDown() override {
        PlatformSetShellOpenHook(nullptr);
        PlatformSetHostOption("dialog", "");
        TempDirTest::TearDown();
    }
    // Start and Exit both make this return 0, so a caller has to look at g_dialogExit to tell them
    // apart.
    INT_PTR RunStartup(const char* answers) {
        PlatformSetHostOption("dialog", answers);
        return DialogBox(nullptr, IDD_STARTUP, nullptr, WatchStartup);
    }
    // Joins with backslashes, the form in which the dialog stores its folders. Path() is used
    // instead where the disk itself is touched.
    std::string Lines(const std::string& name) const { return dir() + "\\Lines\\" + name; }
};

TEST_F(DialogTest, StartupShowsTheStoredChoices) {
    Resolution = 2;
    TextureResolution = 1;
    inotOFFSC = 1;
    EXPECT_EQ(RunStartup("ok"), 0);
    // centred on the desktop: 524 x 428 client, frame 3, caption 19
    EXPECT_EQ(g_shown.rect.left, (1920 - 530) / 2);
    // The height is 428 + 2 * 3 + 19 = 453, and integer division drops the half pixel: 627 / 2 =
    // 313. The width is 524 + 2 * 3 = 530, which gives a left edge of 695.
    EXPECT_EQ(g_shown.rect.top, (1080 - 453) / 2);
    EXPECT_TRUE(g_shown.focusOnReadme);
    // folders only (a dotted one too), by name; the stored one selected
    EXPECT_EQ(g_shown.folders, (std::vector<std::string>{"Alpha", "beta.v2", "Zentrova"}));
    // Zentrova was created first but sorts last, so its row is 2.
    EXPECT_EQ(g_shown.folderRow, 2);
    EXPECT_EQ(g_shown.drivers, (std::vector<std::string>{"Driver 0", "Driver 1", "Driver 2"}));
    EXPECT_EQ(g_shown.driverRow, 0);
    // the folder is shown with the native separator; inside it keeps the system's own
    EXPECT_EQ(g_shown.shotsText,
              "You can capture screenshots during animation time by pressing the PRINTSCREEN key. Screenshot "
              "directory:  " + dir() + "/Shots");
    // The button's position in its group equals the stored value: Resolution 2 checks the third
    // button.
    EXPECT_EQ(g_shown.checkedRes, 2);
    EXPECT_EQ(g_shown.checkedTex, 1);
    EXPECT_TRUE(g_shown.notOffscreen);
    // Start keeps them, clears iAnalyse, builds the two paths
    EXPECT_EQ(Resolution, 2u);
    EXPECT_EQ(TextureResolution, 1u);
    EXPECT_EQ(inotOFFSC, 1u);
    EXPECT_EQ(iAnalyse, 0u);
    EXPECT_EQ(std::string(linesdir), Lines("Zentrova"));
    EXPECT_EQ(std::string(g_linesPath), Lines("Zentrova") + "\\");
    EXPECT_EQ(std::string(g_shotsPath), dir() + "\\Shots\\");
    EXPECT_EQ(g_dialogExit, 0);
    EXPECT_EQ(g_fullscreen, 0);
}

// Each row starts from the Reset state, stores its own folder, runs the dialog and compares every
// setting Start writes. An answer can name a choice, such as resolution=800x600, or press a
// control by number, such as #1044.
TEST_F(DialogTest, StartupChoices) {
    struct Case {
        const char* answers;
        const char* storedLines;  // linesdir before, below Lines
        // Values expected after Start. notOff runs opposite to its answer: offscreen=off expects 1
        // and offscreen=on expects 0.
        DWORD res, tex, notOff, device;
        // Checked against both g_fullscreen and g_fullscreenOnly. In these rows it is 1 exactly
        // when a driver other than row 0 is chosen.
        int fullscreen;
        const char* lines;
    } cases[] = {
        {"resolution=800x600,texture=high,offscreen=off,ok", "Zentrova", 1, 2, 1, 0, 0, "Zentrova"},
        {"#1044,#1046,offscreen=on,#1137", "Zentrova", 2, 1, 0, 0, 0, "Zentrova"},
        {"driver=1,ok", "Zentrova", 0, 0, 0, 1, 1, "Zentrova"},         // another driver: full screen only
        {"driver=Driver 2,ok", "Zentrova", 0, 0, 0, 2, 1, "Zentrova"},  // by its text
        {"lines=Alpha,ok", "Zentrova", 0, 0, 0, 0, 0, "Alpha"},
        {"ok", "Gone", 0, 0, 0, 0, 0, "Alpha"},          // no longer there: the first folder
        {"ok", "zentrova", 0, 0, 0, 0, 0, "Alpha"},      // the match is case-sensitive
        {"lines=New Set,ok", "Zentrova", 0, 0, 0, 0, 0, "New Set"},  // a typed name is taken as it is
        {"lines=..\\..\\etc,ok", "Zentrova", 0, 0, 0, 0, 0, "Alpha"},  // but never one outside Lines
        {"lines=/etc,ok", "Zentrova", 0, 0, 0, 0, 0, "Alpha"},
    };
    for (const Case& c : cases) {
        Reset();
        // Has to follow Reset, which would put Zentrova back.
        StrCopy(linesdir, Lines(c.storedLines).c_str(), sizeof linesdir);
        EXPECT_EQ(RunStartup(c.answers), 0) << c.answers;
        EXPECT_EQ(Resolution, c.res) << c.answers;
        EXPECT_EQ(TextureResolution, c.tex) << c.answers;
        EXPECT_EQ(inotOFFSC, c.notOff) << c.answers;
        EXPECT_EQ(ActDevice, c.device) << c.answers;
        // Shows that the GUID was taken from the same row as ActDevice: device 1 expects 0x101.
        EXPECT_EQ(Guid.data1, 0x100u + c.device) << c.answers;
        EXPECT_EQ(g_fullscreen, c.fullscreen) << c.answers;
        EXPECT_EQ(g_fullscreenOnly, c.fullscreen) << c.answers;
        EXPECT_EQ(std::string(linesdir), Lines(c.lines)) << c.answers;
        EXPECT_EQ(g_dialogExit, 0);
    }
}

TEST_F(DialogTest, DefaultSettingsKeepDriverAndFolder) {
    // All four settings that "default" returns to 0 start out non-zero, so that each change can be
    // seen.
    Resolution = 2;
    TextureResolution = 2;
    inotOFFSC = 1;
    i32 = 1;
    // "default" is pressed after the driver and folder answers; pressed before them, it could not
    // show that it leaves those two alone.
    EXPECT_EQ(RunStartup("driver=2,lines=Alpha,default,ok"), 0);
    EXPECT_EQ(Resolution, 0u);
    EXPECT_EQ(TextureResolution, 0u);
    EXPECT_EQ(inotOFFSC, 0u);
    EXPECT_EQ(i32, 0u);
    EXPECT_EQ(ActDevice, 2u);
    EXPECT_EQ(std::string(linesdir), Lines("Alpha"));
}

// The answers change four choices before "exit" is pressed, and none of them may reach the
// globals. The dialog writes settings on Start, not as the controls change.
TEST_F(DialogTest, ExitLeavesEverySetting) {
    Resolution = 1;
    EXPECT_EQ(RunStartup("resolution=1024x768,texture=high,driver=2,lines=Alpha,exit"), 0);
    EXPECT_EQ(g_dialogExit, 1);
    EXPECT_EQ(Resolution, 1u);
    EXPECT_EQ(TextureResolution, 0u);
    EXPECT_EQ(ActDevice, 0u);
    EXPECT_EQ(g_fullscreen, 0);
    EXPECT_EQ(std::string(linesdir), Lines("Zentrova"));
}

TEST_F(DialogTest, LongTypedFolderFitsThePaths) {
    std::string name(300, 'x');
    EXPECT_EQ(RunStartup(("lines=" + name + ",ok").c_str()), 0);
    // PATH_SIZE - 2 leaves room for the trailing backslash and the terminator that g_linesPath
    // needs.
    EXPECT_LE(strlen(linesdir), static_cast<size_t>(PATH_SIZE - 2));
    // rfind with position 0 can match only at the very start, so this is a prefix test: the name
    // may be cut short but must still lie below Lines.
    EXPECT_EQ(std::string(linesdir).rfind(Lines("xxx"), 0), 0u);
    std::string path = g_linesPath;
    EXPECT_EQ(path.back(), '\\');
    // Exactly one character longer than linesdir, so nothing was lost when the backslash was
    // added.
    EXPECT_EQ(path.size(), strlen(linesdir) + 1);
}

TEST_F(DialogTest, NoLinesFolderGivesAnEmptyList) {
    // With the folder gone the list has no rows, so there is no first folder to fall back on.
    // Start then stores Lines with an empty name after it, and not the old Zentrova.
    std::filesystem::remove_all(Path("Lines"));
    EXPECT_EQ(RunStartup("ok"), 0);
    EXPECT_TRUE(g_shown.folders.empty());
    EXPECT_EQ(g_shown.folderRow, -1);
    EXPECT_EQ(std::string(linesdir), Lines(""));
}

TEST_F(DialogTest, HelpAndHomePageOpenWithoutClosing) {
    EXPECT_EQ(RunStartup("readme,connect,resolution=800x600,ok"), 0);
    // An ASSERT, because the next lines index the vector.
    ASSERT_EQ(g_opened.size(), 2u);
    EXPECT_EQ(g_opened[0], dir() + "\\Info\\index.htm");
    EXPECT_EQ(g_opened[1], g_homePage);
    EXPECT_EQ(Resolution, 1u);  // the dialog stayed open for the answers after them
}

TEST_F(DialogTest, ConfigureDialog) {
    PlatformSetHostOption("dialog", "");
    EXPECT_EQ(DialogBox(nullptr, IDD_CONFIG, nullptr, WatchConfig), 1);  // the default: Cancel
    EXPECT_TRUE(g_opened.empty());
    EXPECT_EQ(g_shown.info, std::string("Version Information: Zentrova Winamp plugin v1.0\tHomepage: ") + g_homePage +
                                "\tBug report: " + g_bugReport + "\t");
    // "connect" opens the page but does not end the dialog. The answers then run out and the
    // default button closes it, so the result is again 1.
    PlatformSetHostOption("dialog", "connect");
    EXPECT_EQ(DialogBox(nullptr, IDD_CONFIG, nullptr, WatchConfig), 1);
    ASSERT_EQ(g_opened.size(), 1u);
    EXPECT_EQ(g_opened[0], g_homePage);
    // notifications other than a click are ignored
    EXPECT_EQ(VisAboutDlgProc(nullptr, WM_COMMAND, MAKEWPARAM(IDC_CONFIG_CANCEL, 1), 0), 0);
}

TEST_F(DialogTest, DialogManagerCalls) {
    // Failure to open is -1, which stays distinct from the 0 that a finished start-up dialog
    // returns.
    EXPECT_EQ(DialogBox(nullptr, 9999, nullptr, WatchStartup), -1);  // no such template
    EXPECT_EQ(DialogBox(nullptr, IDD_STARTUP, nullptr, nullptr), -1);
    EXPECT_EQ(GetDlgItem(nullptr, IDC_START), nullptr);
    EXPECT_EQ(IsDlgButtonChecked(nullptr, IDC_RES_640), BST_UNCHECKED);
    // unknown answers are reported and skipped; the default button still starts
    EXPECT_EQ(RunStartup("nosuch=1,#4242,resolution=99x99,driver=7"), 0);
    // Nothing moved from the Reset values: driver=7 is outside the three rows and 99x99 is not
    // among the resolutions, so both settings remain 0.
    EXPECT_EQ(g_dialogExit, 0);
    EXPECT_EQ(Resolution, 0u);
    EXPECT_EQ(ActDevice, 0u);
}

// The whole start-up: Exit ends it with EXIT, silently, and the choices are not saved.
TEST_F(DialogTest, ExitThroughStartUp) {
    // The working directory belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir().c_str()), 0);
    // A real start needs the program folder's pictures and palettes.
    std::filesystem::copy(ZENTROVA_PLAYER_DIR "/PROG", Path("PROG"), std::filesystem::copy_options::recursive);
    VisModule* mod = VisGetModule(0);
    PlatformSetHostOption("dialog", "resolution=1024x768,exit");
    VisInit(mod);
    // Exit is reported through g_sysError as a code of its own, and no message box may go with it.
    EXPECT_EQ(g_sysError, EXIT);
    EXPECT_TRUE(PlatformMessageBoxes().empty());
    std::string reg = ReadFile("registry");
    // 1024x768 is stored as 2, so this text would be in the registry file if Exit had saved the
    // choice.
    EXPECT_EQ(reg.find("Resolution=dword:00000002"), std::string::npos) << reg;

    // The same choice again, now ended with "ok". It proves that the text searched for does appear
    // when settings are saved, which gives the absence above its meaning, and that VisInit can run
    // again after an Exit.
    PlatformSetHostOption("dialog", "resolution=1024x768,ok");
    VisInit(mod);
    EXPECT_EQ(g_dialogExit, 0);
    reg = ReadFile("registry");
    EXPECT_NE(reg.find("Resolution=dword:00000002"), std::string::npos) << reg;
    VisQuit(mod);
    AppInit(MODE_SHUTDOWN);
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace

namespace {

// A small dialog of its own for the manager's control behaviour.
const DialogControl kProbeControls[] = {
    {10, DialogControlKind::RadioButton, "&A", 0, 0, 10, 10, DLG_GROUP, 0, "first", "a"},
    {11, DialogControlKind::RadioButton, "&B", 0, 0, 10, 10, 0, 0, "first", "b"},
    {20, DialogControlKind::RadioButton, "&C", 0, 0, 10, 10, DLG_GROUP, 0, "second", "c"},
    {21, DialogControlKind::RadioButton, "&D", 0, 0, 10, 10, 0, 0, "second", "d"},
    {30, DialogControlKind::ComboList, "", 0, 0, 10, 10, DLG_GROUP, 0, "list", nullptr},
    {IDCANCEL, DialogControlKind::PushButton, "Cancel", 0, 0, 10, 10, 0, 0, "cancel", nullptr},
};
// 777 is the id the tests below open it by. std::size keeps the count in step when a control is
// added to the array.
const DialogTemplate kProbe = {777, "Probe", 100, 100, kProbeControls, static_cast<int>(std::size(kProbeControls))};

// Filled by ProbeProc by appending, so it has to be cleared before each run that is checked.
struct ProbeSeen {
    std::vector<UINT> checked;  // 10, 11, 20, 21 at the cancel
    // Raw WM_COMMAND parameters in order of arrival. At the cancel one more entry follows that is
    // no command: the first letter of the list's text.
    std::vector<WPARAM> commands;
    LRESULT badSel, find, count;
} g_probe;

INT_PTR ProbeProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        CheckRadioButton(dlg, 10, 11, 10);
        // The groups start with A and D checked, so a click on B that wrongly cleared the second
        // group would show up as D unchecked.
        CheckRadioButton(dlg, 20, 21, 21);
        for (const char* s : {"one", "two", "three"})
            SendDlgItemMessage(dlg, 30, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        // Row 5 does not exist among three, so this must fail with CB_ERR.
        g_probe.badSel = SendDlgItemMessage(dlg, 30, CB_SETCURSEL, 5, 0);
        // A start of -1 searches from the first row. "TWO" has to find "two" in row 1, which shows
        // that the exact match ignores case.
        g_probe.find = SendDlgItemMessage(dlg, 30, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>("TWO"));
        g_probe.count = SendDlgItemMessage(dlg, 30, CB_GETCOUNT, 0, 0);
        return 1;
    }
    if (msg == WM_COMMAND) {
        // Recorded before the command is acted on, so the cancel itself is in the list as well.
        g_probe.commands.push_back(wp);
        if (LOWORD(wp) == IDCANCEL) {
            // The buttons have to be read before EndDialog, while the controls still exist.
            for (int id : {10, 11, 20, 21}) g_probe.checked.push_back(IsDlgButtonChecked(dlg, id));
            char text[32];
            GetDlgItemText(dlg, 30, text, sizeof text);
            g_probe.commands.push_back(static_cast<WPARAM>(text[0]));
            // An arbitrary result, different from IDCANCEL and from -1, so DialogBox can return it
            // only if it passes this value through.
            EndDialog(dlg, 42);
        }
        return 1;
    }
    return 0;
}

TEST_F(DialogTest, ControlsBehaveLikeTheSystems) {
    DialogTemplateRegister(&kProbe);
    g_probe = {};
    // a radio click clears only its own group; the list takes a row; no final word: the
    // dialog has no default button, so it is closed, which means Cancel
    PlatformSetHostOption("dialog", "first=b,list=2");
    EXPECT_EQ(DialogBox(nullptr, 777, nullptr, ProbeProc), 42);
    EXPECT_EQ(g_probe.badSel, CB_ERR);
    EXPECT_EQ(g_probe.find, 1);
    EXPECT_EQ(g_probe.count, 3);
    // B took the check from A, and D kept its own.
    EXPECT_EQ(g_probe.checked, (std::vector<UINT>{BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED, BST_CHECKED}));
    ASSERT_EQ(g_probe.commands.size(), 4u);
    // The low word is the control's id and the high word the notification code, so B's click
    // arrives as id 11 with BN_CLICKED.
    EXPECT_EQ(g_probe.commands[0], MAKEWPARAM(11, BN_CLICKED));
    EXPECT_EQ(g_probe.commands[1], MAKEWPARAM(30, CBN_SELCHANGE));
    EXPECT_EQ(g_probe.commands[2], MAKEWPARAM(IDCANCEL, BN_CLICKED));
    EXPECT_EQ(g_probe.commands[3], static_cast<WPARAM>('t'));  // "three"
}

}  // namespace

namespace {

// Backslashes come out as slashes, a doubled separator becomes a single one, and a null path reads
// as an empty string.
TEST(PathDisplay, SeparatorsAsAUserReadsThem) {
    struct {
        const char* path;
        const char* shown;
    } cases[] = {
        {"/tmp/player\\SHOTS\\", "/tmp/player/SHOTS/"},
        {"PROG\\\\Pal\\paletta0.pal", "PROG/Pal/paletta0.pal"},  // a doubled separator from a join
        {"plain name", "plain name"},
        {"", ""},
        {nullptr, ""},
    };
    for (auto& c : cases) EXPECT_EQ(PathForDisplay(c.path), c.shown) << (c.path ? c.path : "null");
}

// The host may open the configure dialog before Init; it comes from the module's instance.
HINSTANCE g_configInstance = nullptr;
// Runs as the shell-open hook while the "connect" answer is being handled. The configure dialog is
// still open at that point, so its window can be found by class and title and its instance copied.
bool CaptureConfigInstance(const char*) {
    for (const auto& w : PlatformWindows())
        if (w->className == "ZentrovaDialog" && w->title == "Configure Zentrova Plugin...") g_configInstance = w->instance;
    return true;
}

TEST_F(DialogTest, ConfigureDialogComesFromTheModulesInstance) {
    // Only its address matters: it serves as an instance handle that no other module can have.
    int token = 0;
    VisModule* mod = VisGetModule(0);
    HINSTANCE before = mod->hDllInstance;
    mod->hDllInstance = &token;
    // Cleared so that a dialog made from this global, and not from the module's own instance,
    // would fail the check.
    g_hInstance = nullptr;
    PlatformSetShellOpenHook(CaptureConfigInstance);
    PlatformSetHostOption("dialog", "connect");
    mod->Config(mod);
    EXPECT_EQ(g_configInstance, static_cast<HINSTANCE>(&token));
    // The module object outlives this test, so its instance handle is put back.
    mod->hDllInstance = before;
}

// The older start-up dialog, watched: the disabler may run at its start.
bool g_disableChoices = false;
// Starts true, so the check for a disabled control can pass only after the watcher has run.
bool g_guiWindowEnabled = true;
INT_PTR WatchStartupOld(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    INT_PTR r = StartupOldDlgProc(dlg, msg, wp, lp);
    if (msg == WM_INITDIALOG) {
        // Sampled before the disabler can run, so the value reflects what the procedure itself did
        // to the control.
        g_guiWindowEnabled = IsWindowEnabled(GetDlgItem(dlg, IDC_GUI_WINDOW));
        if (g_disableChoices) DialogDisableChoices(dlg);
    }
    return r;
}

TEST_F(DialogTest, OlderStartupDialog) {
    // One mode answer settles several globals together. For mode=full16 starting from g_vsyncWait
    // 1 and i32 1, the row expects g_fullscreen 1, g_vsyncWait 0 and i32 0.
    struct Case {
        const char* answers;
        int fullscreen, vsync;
        DWORD i32, analyse;  // before
        int expFullscreen, expVsync;
        DWORD expI32, expAnalyse;
        int exit;
    } cases[] = {
        {"mode=vsync,ok", 0, 0, 0, 1, 0, 1, 0, 1, 0},
        {"mode=full32,analysis=off,ok", 0, 0, 0, 1, 1, 0, 1, 0, 0},
        {"mode=full16,ok", 0, 1, 1, 0, 1, 0, 0, 0, 0},
        {"mode=windowed,analysis=on,ok", 1, 0, 1, 0, 0, 0, 1, 1, 0},  // windowed keeps the depth
        {"ok", 1, 0, 1, 1, 1, 0, 1, 1, 0},                            // the shown mode is kept
        {"guiwindow=on,ok", 0, 0, 0, 0, 0, 0, 0, 0, 0},               // no GUI window to choose
        {"mode=full32,exit", 0, 0, 0, 1, 0, 0, 0, 1, 1},              // Exit keeps everything
    };
    for (const Case& c : cases) {
        Reset();
        // Set after Reset, which would overwrite three of the four. Reset does not touch
        // g_vsyncWait, so each row has to give it a value.
        g_fullscreen = c.fullscreen, g_vsyncWait = c.vsync, i32 = c.i32, iAnalyse = c.analyse;
        PlatformSetHostOption("dialog", c.answers);
        EXPECT_EQ(DialogBox(nullptr, IDD_STARTUP_OLD, nullptr, WatchStartupOld), 0) << c.answers;
        EXPECT_EQ(g_fullscreen, c.expFullscreen) << c.answers;
        EXPECT_EQ(g_vsyncWait, c.expVsync) << c.answers;
        EXPECT_EQ(i32, c.expI32) << c.answers;
        EXPECT_EQ(iAnalyse, c.expAnalyse) << c.answers;
        EXPECT_EQ(g_guiWindowMode, 0) << c.answers;
        EXPECT_EQ(g_dialogExit, c.exit) << c.answers;
        EXPECT_FALSE(g_guiWindowEnabled);
    }
    // Reset leaves this one alone, so it is cleared by hand for the tests that follow.
    g_vsyncWait = 0;
    // the run routine registers its template and runs the same procedure
    Reset();
    // No closing word: the default button ends the dialog and still applies the chosen mode.
    PlatformSetHostOption("dialog", "mode=full16");
    EXPECT_EQ(StartupOldDialogRun(), 0);
    EXPECT_EQ(g_fullscreen, 1);
    g_fullscreen = 0;
}

TEST_F(DialogTest, DisablerLeavesOnlyStartAndExit) {
    g_disableChoices = true;
    iAnalyse = 1;
    // Tries the disabled choices by name and also one by its number, #1068, before pressing Start.
    PlatformSetHostOption("dialog", "mode=full32,analysis=off,#1068,ok");
    EXPECT_EQ(DialogBox(nullptr, IDD_STARTUP_OLD, nullptr, WatchStartupOld), 0);
    // Cleared straight after the run, because the flag is global and would disable the choices in
    // other tests that use this watcher.
    g_disableChoices = false;
    // the choices took no input; Start (outside 1068..1082) still worked
    EXPECT_EQ(g_fullscreen, 0);
    EXPECT_EQ(i32, 0u);
    EXPECT_EQ(iAnalyse, 1u);
    EXPECT_EQ(g_dialogExit, 0);
}

// Both conversions return the number of characters without the terminator, while the size passed
// in includes it. The round trip can lose data: byte 0x81 has no character, becomes '?' and comes
// back as '?'.
TEST(DialogText, EightAndSixteenBitThroughTheCodePage) {
    struct {
        const char* in;
        std::vector<uint16_t> wide;
        const char* back;
    } cases[] = {
        {"Abc 09", {'A', 'b', 'c', ' ', '0', '9'}, "Abc 09"},
        {"\xE9\x8A\xD5\x80", {0x00E9, 0x0160, 0x0150, 0x20AC}, "\xE9\x8A\xD5\x80"},  // é Š Ő €
        {"a\x81z", {'a', '?', 'z'}, "a?z"},  // a byte the code page leaves empty
        {"", {}, ""},
    };
    for (auto& c : cases) {
        uint16_t wide[16];
        ASSERT_EQ(TextTo16(wide, c.in, 16), static_cast<int>(c.wide.size())) << c.in;
        EXPECT_EQ(std::vector<uint16_t>(wide, wide + c.wide.size()), c.wide) << c.in;
        // The terminator sits right after the counted characters; the empty string gives a count
        // of 0 and a 0 in the first place.
        EXPECT_EQ(wide[c.wide.size()], 0);
        char narrow[16];
        EXPECT_EQ(TextTo8(narrow, wide, 16), static_cast<int>(c.wide.size()));
        EXPECT_STREQ(narrow, c.back);
    }
    // a character without a code, and cutting to the buffer
    const uint16_t han[] = {'x', 0x4E2D, 'y', 'z', 0};
    // Filled with '#' so that the terminator checked below must have been written by the call.
    char out[4] = {'#', '#', '#', '#'};
    // A size of 4 leaves room for three characters: 'x', '?' for the one without a code, and 'y'.
    // The 'z' is cut off.
    EXPECT_EQ(TextTo8(out, han, 4), 3);
    EXPECT_STREQ(out, "x?y");
    uint16_t w[3];
    EXPECT_EQ(TextTo16(w, "abcd", 3), 2);
    EXPECT_EQ(w[2], 0);
    // With a size of 0 there is no room even for a terminator, so the count is 0; a null
    // destination in the next call also gives 0.
    EXPECT_EQ(TextTo16(w, "abcd", 0), 0);
    EXPECT_EQ(TextTo8(nullptr, han, 4), 0);
}

TEST_F(DialogTest, FolderBrowser) {
    std::filesystem::create_directories(Path("Lines/Alpha/Deep"));
    std::filesystem::create_directories(Path("Lines/" + std::string(250, 'L')));  // too long to hand back
    // Text placed in the output buffer beforehand, so that a call which must not write to it can
    // be recognised.
    const std::string keep = "untouched";
    struct Case {
        const char* answers;
        const char* preselect;  // below Lines, or null
        BOOL result;
        const char* chosen;  // below Lines, or null: the buffer keeps its text
    } cases[] = {
        {"ok", "Zentrova", TRUE, "Zentrova"},                 // the given folder is preselected
        {"ok", "Gone", TRUE, "Alpha"},                        // else the first
        {"ok", nullptr, TRUE, "Alpha"},
        {"folder=Alpha/Deep,ok", "Zentrova", TRUE, "Alpha\\Deep"},  // nested, shown with "/"
        {"folder=beta.v2,cancel", "Zentrova", FALSE, nullptr},
        {"folder=" "LLLLLLLLLL", "Zentrova", TRUE, "Zentrova"},  // not offered: the answer finds nothing
    };
    for (const Case& c : cases) {
        char out[MAX_PATH];
        StrCopy(out, keep.c_str(), sizeof out);
        // Named so that the string outlives the call that receives its c_str(). A row without a
        // preselection passes null, not this empty string.
        std::string pre = c.preselect ? Lines(c.preselect) : std::string();
        PlatformSetHostOption("dialog", c.answers);
        EXPECT_EQ(LinesFolderBrowse(nullptr, c.preselect ? pre.c_str() : nullptr, out), c.result) << c.answers;
        EXPECT_EQ(std::string(out), c.chosen ? Lines(c.chosen) : keep) << c.answers;
    }
    // With no folder left to offer, the call must return FALSE and leave the buffer as it was.
    std::filesystem::remove_all(Path("Lines"));
    char out[MAX_PATH] = "kept";
    EXPECT_EQ(LinesFolderBrowse(nullptr, nullptr, out), FALSE);  // nothing to choose: no dialog
    EXPECT_STREQ(out, "kept");
}

LRESULT OutputProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(wnd, msg, wp, lp); }

TEST_F(DialogTest, PanelHidesAndShowsAgain) {
    WNDCLASS wc{};
    wc.lpfnWndProc = OutputProc;
    wc.lpszClassName = "PanelTestOutput";
    RegisterClass(&wc);
    // The output window is a shared global; the old handle is kept and put back at the end.
    HWND before = g_outputWindow;
    g_outputWindow = CreateWindowEx(0, "PanelTestOutput", "out", 0, 40, 30, 640, 480, nullptr, nullptr, nullptr, nullptr);
    // Zeroed, so that the rectangle found in it later must have been stored by the full-screen
    // switch.
    g_windowRect = {};

    PlatformSetHostOption("dialog", "close");
    HWND panel = PanelDialogShow();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(IsWindowVisible(panel));  // Close hides it; it stays made
    RECT r{};
    GetWindowRect(panel, &r);
    // Centred on the screen by the panel's own outer size, whatever that is.
    EXPECT_EQ(r.left, (g_screenWidth - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, (g_screenHeight - (r.bottom - r.top)) / 2);

    // already full screen: the switch keeps the window's rectangle and hides, nothing toggles
    g_fullscreen = g_fullscreenOnly = 1;
    PlatformSetHostOption("dialog", "fullscreen");
    EXPECT_EQ(PanelDialogShow(), panel);  // the same panel, shown again
    EXPECT_FALSE(IsWindowVisible(panel));
    EXPECT_EQ(g_fullscreen, 1);
    RECT out{};
    GetWindowRect(g_outputWindow, &out);
    EXPECT_EQ(g_windowRect.left, out.left);
    EXPECT_EQ(g_windowRect.right, out.right);

    // no answers: Enter presses the default button, Close
    PlatformSetHostOption("dialog", "");
    PanelDialogShow();
    EXPECT_FALSE(IsWindowVisible(panel));
    // Only a real destroy ends the panel. Afterwards its handle finds no controls, and
    // g_panelDialog must be null again rather than point at a dead window.
    DestroyWindow(panel);
    EXPECT_EQ(GetDlgItem(panel, IDC_PANEL_CLOSE), nullptr);
    EXPECT_EQ(g_panelDialog, nullptr);
    // The window goes first, because a window class cannot be unregistered while one of its
    // windows exists.
    DestroyWindow(g_outputWindow);
    UnregisterClass("PanelTestOutput", nullptr);
    g_outputWindow = before;
    g_fullscreen = g_fullscreenOnly = 0;
}

// A modeless dialog that destroys itself while the user's input is being taken.
INT_PTR SelfDestroying(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
        // DestroyWindow and not EndDialog, since a modeless dialog has no DialogBox call waiting
        // for a result.
        DestroyWindow(dlg);
        return 1;
    }
    return msg == WM_INITDIALOG;
}

TEST_F(DialogTest, ModelessDialogDestroyedWhileServed) {
    // An unknown template gives a null window here, where DialogBox gives -1.
    EXPECT_EQ(CreateDialog(nullptr, 9999, nullptr, SelfDestroying), nullptr);
    DialogTemplateRegister(&kProbe);
    HWND dlg = CreateDialog(nullptr, 777, nullptr, SelfDestroying);  // the probe's template
    ASSERT_NE(dlg, nullptr);
    // The probe's dialog is created hidden, so it has to be shown before DialogServe has anything
    // to do.
    EXPECT_FALSE(IsWindowVisible(dlg));
    HWND list = GetDlgItem(dlg, 30);
    EXPECT_TRUE(IsWindowEnabled(list));
    // EnableWindow returns whether the window was disabled before the call, hence FALSE the first
    // time and TRUE the second.
    EXPECT_EQ(EnableWindow(list, FALSE), FALSE);
    EXPECT_EQ(EnableWindow(list, FALSE), TRUE);
    EXPECT_FALSE(IsWindowEnabled(list));
    DialogServe(dlg);  // hidden: nothing to serve
    ShowWindow(dlg, SW_SHOWNORMAL);
    PlatformSetHostOption("dialog", "list=1,cancel");
    // The cancel answer makes the procedure destroy the dialog in the middle of this call, which
    // has to return without using the dead window.
    DialogServe(dlg);
    // The list is a child and goes with its dialog. Looking up a control through the old handle
    // gives null.
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_FALSE(IsWindow(list));
    EXPECT_EQ(GetDlgItem(dlg, 30), nullptr);
}

}  // namespace
