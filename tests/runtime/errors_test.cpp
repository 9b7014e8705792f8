// The composed error text: which channel speaks, and how its text is built.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/d3d/d3d_results.h"
#include "platform/ddraw/ddraw_results.h"
#include "runtime/errors.h"
#include "platform/backend/backend.h"
#include "platform/ddraw/ddraw.h"
#include "runtime/files.h"
#include "tests/support/test_env.h"

namespace {

// Checks how the error globals become text, how message boxes present them, and how surface flag
// masks are named. The parameterised test fills the four error channels and the last file name,
// calls ErrorCompose and compares g_errorText, so its rows fix which channel wins. The report
// tests read the boxes back through PlatformMessageBoxes instead. The error state is global, so
// tests clear it before they start and most clear it again at the end.
struct Channels {
    int32_t module, sys, d3d, dd;
    const char* lastFile;
    const char* expected;  // nullptr: the text is left as it was
};

class ErrorComposeTest : public ::testing::TestWithParam<Channels> {};

TEST_P(ErrorComposeTest, ComposesTheHighestChannel) {
    const Channels& c = GetParam();
    ErrorReset();
    // Has to follow ErrorReset, which puts the initial text back. The marker then shows whether
    // ErrorCompose wrote anything.
    ErrorTextSet("step text");
    g_moduleError = c.module;
    g_sysError = c.sys;
    g_d3dResult = c.d3d;
    g_ddResult = c.dd;
    StrCopy(g_lastFileName, c.lastFile ? c.lastFile : "", sizeof g_lastFileName);
    ErrorCompose();
    EXPECT_EQ(std::string(g_errorText), c.expected ? c.expected : "step text");
    ErrorReset();
}

const char kSurfaceLost[] =
    "DirectDraw Error: DDERR_SURFACELOST\nAccess to this surface is being refused because the surface is gone. The "
    "DIRECTDRAWSURFACE object representing this surface should have Restore called on it.";

// The module error outranks the system error, then come Direct3D and DirectDraw, except that EXIT
// silences even a module error. A found row gives its name, then a line break and its description;
// D3DERR_SCENE_IN_SCENE has none and ends after the name. File names are shown with forward
// slashes. Tests are named by index because the names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Channels, ErrorComposeTest,
    ::testing::Values(
        Channels{0, FILEOPEN, 0, 0, "C:\\shows\\a.lin", "System Error: FILEOPEN\nC:/shows/a.lin"},
        Channels{0, FILESIZE, 0, 0, "x.bin", "System Error: FILESIZE\nx.bin"},
        Channels{0, MEMALLOC, 0, 0, "x.bin", "System Error: MEMALLOC\n"},  // not a file code: no name
        Channels{0, 99, 0, 0, nullptr, "Undocumented System error."},
        Channels{0, 0, 0, DDERR_SURFACELOST, nullptr, kSurfaceLost},
        Channels{0, 0, 0, 0x12345, nullptr, "Undocumented DirectDraw error."},
        Channels{0, 0, DDERR_OUTOFVIDEOMEMORY, 0, nullptr,
                 "Direct3D Error: DDERR_OUTOFVIDEOMEMORY\nThere is not enough display memory for the operation."},
        Channels{0, 0, D3DERR_SCENE_IN_SCENE, DDERR_GENERIC, nullptr, "Direct3D Error: D3DERR_SCENE_IN_SCENE"},
        Channels{0, 0, 0x777, 0, nullptr, "Undocumented Direct3D error."},
        Channels{MODERR_TEXINDEX, FILEREAD, D3DERR_INBEGIN, DDERR_GENERIC, nullptr, "No LINE to load in this directory."},
        Channels{0, EXIT, D3DERR_INBEGIN, 0, nullptr, nullptr},  // EXIT leaves the text alone
        Channels{MODERR_TEXINDEX, EXIT, 0, 0, nullptr, nullptr},
        Channels{MODERR_FILETOOBIG, FILEREAD, 0, 0, "PROG\\big.bmp", "The file is too large to be loaded:\nPROG/big.bmp"},
        Channels{0, 0, 0, 0, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<Channels>& i) { return std::to_string(i.index); });

TEST(ErrorCompose, CutsToTheBufferAndLeavesTheInitialText) {
    ErrorReset();
    EXPECT_STREQ(g_errorText, "Function failed to return correctly!");
    std::string longName(400, 'n');
    g_sysError = FILEREAD;
    // 400 characters are cut to 259 plus the terminator.
    StrCopy(g_lastFileName, longName.c_str(), sizeof g_lastFileName);
    EXPECT_EQ(strlen(g_lastFileName), 259u);
    ErrorCompose();
    // The heading line takes 23 characters, so with the 259 of the name the text would reach 282;
    // it stops at 255 plus the terminator.
    EXPECT_EQ(strlen(g_errorText), 255u);
    EXPECT_EQ(std::string(g_errorText).rfind("System Error: FILEREAD\nnnn", 0), 0u);
    ErrorReset();
}

TEST(ErrorTables, CodesAreUniqueWithinAndAcrossTheTables) {
    EXPECT_EQ(ErrorDDCount(), 110);
    EXPECT_EQ(ErrorD3DCount(), 75);
    // One set serves both tables, so a code listed in each would fail too. insert reports false in
    // second for a code already there.
    std::set<int32_t> codes;
    for (int i = 0; i < ErrorDDCount(); ++i) EXPECT_TRUE(codes.insert(ErrorDDRow(i).code).second) << ErrorDDRow(i).name;
    for (int i = 0; i < ErrorD3DCount(); ++i) EXPECT_TRUE(codes.insert(ErrorD3DRow(i).code).second) << ErrorD3DRow(i).name;
    EXPECT_STREQ(ErrorDDRow(0).name, "DDERR_ALREADYINITIALIZED");
    EXPECT_STREQ(ErrorDDRow(109).name, "DDERR_NOTINITIALIZED");
    // The trailing space here and the tab below are part of the stored names and must be kept.
    EXPECT_STREQ(ErrorFindDD(DDERR_EXPIRED)->name, "DDERR_EXPIRED ");
    EXPECT_STREQ(ErrorFindD3D(D3DERR_DEVICEAGGREGATED)->name, "D3DERR_DEVICEAGGREGATED\t");
    EXPECT_STREQ(ErrorFindDD(DDERR_GENERIC)->description, "Generic failure.");
}

class ErrorReportTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The list and the recorded boxes are global, so each test starts with both empty.
        g_errorListCount = 0;
        PlatformClearMessageBoxes();
    }
    void TearDown() override {
        g_errorListCount = 0;
        TempDirTest::TearDown();
    }
};

TEST_F(ErrorReportTest, ListReportsOneOrSeveralNumbersAndHoldsTen) {
    EXPECT_FALSE(ErrorListReport()) << "an empty list shows nothing";
    EXPECT_TRUE(PlatformMessageBoxes().empty());
    ErrorListPush(-7);
    ASSERT_TRUE(ErrorListReport());
    // Reporting does not empty the list: -7 is still in it, so only 1 to 9 fit beside it, and the
    // second box shows ten numbers with the plural wording.
    for (int i = 1; i <= 12; i++) ErrorListPush(i);  // the last three do not fit
    EXPECT_EQ(g_errorListCount, ERROR_LIST_MAX);
    ASSERT_TRUE(ErrorListReport());
    ASSERT_EQ(PlatformMessageBoxes().size(), 2u);
    EXPECT_EQ(PlatformMessageBoxes()[0].caption, "UNRECOVERABLE ERROR");
    EXPECT_EQ(PlatformMessageBoxes()[0].text,
              "The following error has occured during the program:\n#-7 \nThe program has terminated.");
    EXPECT_EQ(PlatformMessageBoxes()[1].text,
              "The following errors have occured during the program:\n#-7 #1 #2 #3 #4 #5 #6 #7 #8 #9 "
              "\nThe program has terminated.");
}

TEST_F(ErrorReportTest, FatalMessageStopsEverything) {
    // The percent signs would show up as changed text if the message were used as a format string.
    ErrorFatalMessage("100% gone: %s");  // shown as it stands
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    const MessageBoxRecord& box = PlatformMessageBoxes()[0];
    EXPECT_EQ(box.caption, "UNRECOVERABLE ERROR");
    EXPECT_EQ(box.text, "100% gone: %s");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONSTOP | MB_SYSTEMMODAL | MB_SETFOREGROUND));
}

TEST(SurfaceDescFlags, NamesTheFlagsOfAMaskInNameOrder) {
    struct Case {
        uint32_t mask;
        size_t size;
        int count;
        const char* text;
    } cases[] = {
        {0, 64, 0, ""},
        {DDSD_WIDTH | DDSD_CAPS | DDSD_HEIGHT, 64, 3, "DDSD_CAPS DDSD_HEIGHT DDSD_WIDTH"},
        {DDSD_ZBUFFERBITDEPTH | 0x10, 64, 1, "DDSD_ZBUFFERBITDEPTH"},  // a bit without a name
        {DDSD_CAPS | DDSD_HEIGHT, 12, 2, "DDSD_CAPS D"},              // cut to the buffer
        {0x00FFF9EE, 8, 16, "DDSD_AL"},                                 // every flag but DDSD_CAPS
        {0xFFFFFFFF, 0, 17, nullptr},
    };
    // The return value counts the matching names even when the text is cut: 12 bytes hold the 11
    // characters of "DDSD_CAPS D" and the terminator, yet the count is 2. A name matches only if
    // its whole mask is set, or DDSD_ALL would appear in the second row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        char text[64] = "untouched";
        // Size 0 goes with a null buffer and only counts. Otherwise the text starts as
        // "untouched", so the empty mask also proves that a terminator is written.
        EXPECT_EQ(SurfaceDescFlagNames(c.mask, c.size ? text : nullptr, c.size), c.count);
        if (c.text) {
            EXPECT_STREQ(text, c.text);
        }
    }
    char all[512];
    ASSERT_EQ(SurfaceDescFlagNames(0xFFFFFFFF, all, sizeof all), SURFACE_DESC_FLAG_COUNT);
    EXPECT_EQ(std::string(all).rfind("DDSD_ALL DDSD_ALPHABITDEPTH DDSD_BACKBUFFERCOUNT DDSD_CAPS ", 0), 0u);
    // The leading space checks the separator, and the match at the very end rules out a space
    // after the last name.
    const std::string tail = " DDSD_WIDTH DDSD_ZBUFFERBITDEPTH";
    EXPECT_EQ(std::string(all).substr(strlen(all) - tail.size()), tail);
}

TEST(TimerCount, CountsEachCall) {
    // Other code may have counted already, so only the difference of two is checked.
    const uint32_t before = g_timerCount;
    TimerCount(nullptr, 0x113, 1, 0);
    TimerCount(nullptr, 0x113, 1, 0);
    EXPECT_EQ(g_timerCount, before + 2);
}

}  // namespace
