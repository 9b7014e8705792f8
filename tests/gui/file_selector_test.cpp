// File selectors over a temporary folder tree: the listing and its order, walking folders
// and drives, choosing a file, the double click, and paths that do not fit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/input.h"
#include "gui/controls.h"
#include "gui/file_selector.h"
#include "gui/pages.h"
#include "gui/pointer.h"
#include "platform/backend/backend.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "tests/support/test_env.h"

namespace {

// The tests lay out a small folder tree on disk, put a selector over one of its folders and read
// the resulting list back: its texts, selection and open flag. A choice shows up in two places,
// the path written to the test's buffer and the count kept by the callback. Clicks go straight to
// GuiFileSelClick, or arrive as mouse events through GuiInputEvents when their timing matters.
// Controls, pointer state and the clock are global, so the fixture resets them around each test.
int g_chosen = 0;
BOOL ChosenCb(uint32_t) {
    g_chosen++;
    return TRUE;
}

class GuiFileSelTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        GuiControlsReset();
        g_valueEditor = GuiValueEditor{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, {}, 0};
        GuiPointerReset();
        // With the clock held by hand, the gap between two presses is exactly what a test
        // advances, however slowly the test runs.
        PlatformClockManual(true);
        PlatformClockSet(50000);
        g_frameDtRaw = -1;
        g_chosen = 0;
        selected_[0] = 0;
        for (const char* d : {"b", "A", "A/B", "c.d"}) std::filesystem::create_directories(Path(d));
        for (const char* f : {"y.tga", "X.JPG", "z.bmp", "A/B/k.tga"}) WriteFile(f, "x");
    }
    void TearDown() override {
        GuiControlsReset();
        GuiPointerReset();
        PlatformClockManual(false);
        TempDirTest::TearDown();
    }
    // A selector over a folder of the tree at (100, 100), ten rows, scanned.
    int Add(const std::string& folder, const char* ext = " .tga .jpg", int count = 2) {
        // The new selector takes the index equal to the count before the add, so it must be read
        // first.
        const int sel = g_guiCount.fileSels;
        EXPECT_TRUE(GuiAddFileSel(100, 100, 150, 10, WinPath(folder).c_str(), count, ext, selected_, ChosenCb, 0, 0));
        EXPECT_TRUE(GuiFileSelScan(sel));
        return sel;
    }
    static std::vector<std::string> Items(int sel) {
        std::vector<std::string> out;
        const GuiList& l = *g_guiFileSels[sel].list;
        for (int i = 0; i < l.count; i++) out.push_back(l.text[i]);
        return out;
    }
    // The match is exact, so callers must give names as the list shows them: folders in upper
    // case, files in lower case.
    static int Find(int sel, const std::string& text) {
        const auto items = Items(sel);
        for (size_t i = 0; i < items.size(); i++)
            if (items[i] == text) return static_cast<int>(i);
        return -1;
    }
    // Press and release arrive in one batch. The count is zeroed afterwards so that a later
    // GuiInputEvents call does not replay them.
    static void Press(float x, float y) {
        g_mouseX = x, g_mouseY = y;
        g_mouseEventCount = 2;
        g_mouseEvents[0] = InputEvent{MOUSE_OFS_LEFT, 0x80, 0, 0};
        g_mouseEvents[1] = InputEvent{MOUSE_OFS_LEFT, 0, 0, 0};
        ASSERT_EQ(GuiInputEvents(), TRUE);
        g_mouseEventCount = 0;
    }
    // The 100 is the y that Add passes, and the 5 lands inside the row. This holds only while the
    // list is not scrolled.
    static float ItemY(int item) { return 100 + static_cast<float>(item) * (g_charH + 0.01f) + 5; }
    char selected_[PATH_SIZE];
};

TEST_F(GuiFileSelTest, ListsFoldersThenMarkerThenFilesOfAllExtensionsInOneOrder) {
    const int sel = Add("");
    EXPECT_STREQ(g_guiFileSels[sel].extensions[0], ".jpg");
    EXPECT_STREQ(g_guiFileSels[sel].extensions[1], ".tga");
    // The two fixed entries, two folders and the marker fill indices 0 to 4, which puts the first
    // file at 5. "z.bmp" matches neither extension.
    const std::vector<std::string> expected = {"\\", "..", "A", "B", "~--MRUs--", "x.jpg", "y.tga"};
    EXPECT_EQ(Items(sel), expected);  // "c.d" has a dot: no folder for "*."
    EXPECT_EQ(g_guiFileSels[sel].firstFile, 5);
    EXPECT_EQ(g_guiFileSels[sel].list->selection, 5.0f);

    // Choosing the case-folded name opens the real file.
    EXPECT_EQ(GuiFileSelClick(0, 5, FALSE), TRUE);
    EXPECT_EQ(std::string(selected_), WinPath("x.jpg"));
    EXPECT_EQ(g_chosen, 1);
    FileHandle h;
    ASSERT_TRUE(FileOpenRead(selected_, &h, TRUE));
    FileClose(h);
    // Selecting by path.
    GuiFileSelSelect(sel, WinPath("y.tga").c_str());
    EXPECT_EQ(g_guiFileSels[sel].list->selection, 6.0f);
    // A path that is not in the list clears the selection instead of keeping the old one.
    GuiFileSelSelect(sel, WinPath("none.tga").c_str());
    EXPECT_EQ(g_guiFileSels[sel].list->selection, -1.0f);
}

TEST_F(GuiFileSelTest, ExtensionWordsAndWildcards) {
    // Words are stored from the end of the text backwards, so a count of 2 keeps ".avi" and ".tga"
    // and drops the first two. A word is cut to seven characters, the dot included.
    struct Split {
        const char* text;
        int count;
        std::vector<std::string> slots;
    } splits[] = {
        {" .jpg .bmp .tga .avi", 4, {".avi", ".tga", ".bmp", ".jpg"}},
        {" .jpg .bmp .tga .avi", 2, {".avi", ".tga"}},
        {".gui*", 3, {".gui*"}},  // fewer words than the count
        {" .toolongext", 1, {".toolon"}},
    };
    for (const Split& c : splits) {
        GuiControlsReset();
        ASSERT_TRUE(GuiAddFileSel(0, 30, 100, 5, "x\\", c.count, c.text, nullptr, nullptr, 0, 0));
        const GuiFileSel& s = g_guiFileSels[0];
        ASSERT_EQ(s.extensionCount, static_cast<int>(c.slots.size())) << c.text;
        for (size_t k = 0; k < c.slots.size(); k++) EXPECT_EQ(s.extensions[k], c.slots[k]) << c.text;
    }
    // The search's wildcards: '?' one character, '*' any, without case.
    GuiControlsReset();
    for (const char* f : {"w/skin.gui.bmp", "w/x.cmd", "w/x.cd", "w/a.tga.bak", "w/P.TGA"}) WriteFile(f, "");
    const int sel = Add("w/", " .gui* .c?d .tga", 3);
    // "x.cd" fails because '?' needs a character, and "a.tga.bak" because the pattern must reach
    // the end of the name. "skin.gui.bmp" before "x.cmd" shows one sort over all files, not one
    // per extension.
    EXPECT_EQ(Items(sel), (std::vector<std::string>{"\\", "..", "~--MRUs--", "p.tga", "skin.gui.bmp", "x.cmd"}));
}

TEST_F(GuiFileSelTest, WalkingFoldersAndDrives) {
    const int sel = Add("A/B/");
    GuiFileSel& s = g_guiFileSels[sel];
    GuiFileSelClick(0, Find(sel, ".."), FALSE);
    EXPECT_EQ(std::string(s.folder), WinPath("A/"));
    EXPECT_EQ(g_guiLists[0].open, 1);  // walking keeps the list open
    GuiFileSelClick(0, Find(sel, "B"), FALSE);
    EXPECT_EQ(std::string(s.folder), WinPath("A/B/"));
    EXPECT_EQ(Find(sel, "k.tga"), 3);
    // Walking through folders must not run the callback; only a choice does.
    EXPECT_EQ(g_chosen, 0);
    // The drive entry: to the root, then to the (empty) drive list.
    GuiFileSelClick(0, 0, FALSE);
    EXPECT_STREQ(s.folder, "\\");
    GuiFileSelClick(0, 0, FALSE);
    EXPECT_EQ(s.driveList, 1);
    EXPECT_EQ(g_guiLists[0].count, 0);
}

TEST_F(GuiFileSelTest, DoubleClickPicksTheFolderShown) {
    Add("A/B/");
    GuiFileSel& s = g_guiFileSels[0];
    Press(120, 105);  // opens the list
    ASSERT_EQ(g_guiLists[0].open, 1);
    // The wait keeps the opening press from pairing with the next one as a double click.
    PlatformClockAdvance(500);
    Press(120, ItemY(3));  // k.tga
    EXPECT_EQ(std::string(selected_), WinPath("A/B/k.tga"));
    PlatformClockAdvance(150);
    Press(600, 600);  // the second press, anywhere
    // The double click replaces the file just chosen with its folder, without a trailing
    // separator. The selector then moves up to the parent and selects that folder there.
    EXPECT_EQ(std::string(selected_), WinPath("A/B"));
    EXPECT_EQ(std::string(s.folder), WinPath("A/"));
    EXPECT_EQ(g_guiLists[0].selection, static_cast<float>(Find(0, "B")));
    EXPECT_EQ(g_guiLists[0].open, 0);
    // Slower presses are two clicks.
    PlatformClockAdvance(500);
    const std::string before = selected_;
    Press(600, 600);
    EXPECT_EQ(std::string(selected_), before);
}

TEST_F(GuiFileSelTest, PathsThatDoNotFitAndFullLists) {
    // A folder that fills the 256-byte buffer leaves no room for a pattern.
    std::string longFolder(PATH_SIZE - 2, 'f');
    longFolder += "\\";
    ASSERT_TRUE(GuiAddFileSel(0, 30, 100, 5, longFolder.c_str(), 1, ".tga", nullptr, nullptr, 0, 0));
    EXPECT_FALSE(GuiFileSelScan(0));
    EXPECT_EQ(Items(0), (std::vector<std::string>{"\\", "~--MRUs--"}));
    std::string tooLong(PATH_SIZE, 'f');
    EXPECT_FALSE(GuiAddFileSel(0, 30, 100, 5, tooLong.c_str(), 1, ".tga", nullptr, nullptr, 0, 0));
    EXPECT_EQ(g_guiCount.fileSels, 1);
    // 300 files: the list stops at 255 entries; names are cut to 63 characters.
    for (int i = 0; i < 300; i++) WriteFile("many/f" + std::to_string(1000 + i) + ".tga", "");
    WriteFile("many/" + std::string(80, 'n') + ".tga", "");
    const int sel = Add("many/", ".tga", 1);
    // The fixed entries and the marker count towards the limit too. A full list is no failure,
    // since Add expects the scan to succeed.
    EXPECT_EQ(g_guiFileSels[sel].list->count, GUI_LIST_ITEMS);
    for (const std::string& item : Items(sel)) EXPECT_LE(item.size(), 63u);
}

}  // namespace
