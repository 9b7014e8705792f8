// The analysis-library bridge against the test library built with the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/backend/backend.h"
#include "platform/win32/sync.h"
#include "runtime/analyse_dll.h"
#include "runtime/vis.h"

namespace {

// Exercises the bridge to the analysis library from both ends: what its functions return, and what
// the loaded test library logged of the calls that reached it. The name-mapping test needs no
// bridge state, so it runs without the fixture. The others share the bridge, the recorded message
// boxes and the library directory variable, which must be set before AnalyseDllInit(MODE_INIT).
// TearDown shuts the bridge down even after a failed assertion, then removes the variable.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override { PlatformClearMessageBoxes(); }
    void TearDown() override {
        AnalyseDllInit(MODE_SHUTDOWN);
        unsetenv("ZENTROVA_LIBRARY_DIR");
    }
};

}  // namespace

TEST(LibraryNames, WindowsNamesMapToOurSharedObjects) {
    char buf[64];
    // The directory and the .dll ending are dropped, and the rest is lower-cased and put between
    // "lib" and ".so".
    EXPECT_STREQ(LibraryFileName("Tonmeter.dll", buf, sizeof buf), "libtonmeter.so");
    EXPECT_STREQ(LibraryFileName("C:\\Windows\\DSOUND.DLL", buf, sizeof buf), "libdsound.so");
    EXPECT_STREQ(LibraryFileName("plain", buf, sizeof buf), "libplain.so");
    EXPECT_EQ(LoadLibrary(""), nullptr);
    HMODULE ds = LoadLibrary("dsound.dll");  // the platform library itself
    ASSERT_NE(ds, nullptr);
    EXPECT_NE(GetProcAddress(ds, "DirectSoundCaptureCreate"), nullptr);
    EXPECT_EQ(GetProcAddress(ds, "NoSuchEntry"), nullptr);
    EXPECT_TRUE(FreeLibrary(ds));
}

TEST_F(BridgeTest, TheFiveEntriesAreCalled) {
    setenv("ZENTROVA_LIBRARY_DIR", ZENTROVA_TONMETER_DIR, 1);
    ASSERT_TRUE(AnalyseDllInit(MODE_INIT));
    // This second load reaches the same instance the bridge uses, so its log holds the bridge's
    // calls. The extra reference also keeps log callable after MODE_SHUTDOWN, which is why
    // FreeLibrary comes after the last read.
    HMODULE lib = LoadLibrary("Tonmeter.dll");
    ASSERT_NE(lib, nullptr);
    auto log = reinterpret_cast<const char* (*)()>(GetProcAddress(lib, "TonmeterCallLog"));
    ASSERT_NE(log, nullptr);

    AnalyseStop();  // not started: the library is not called
    EXPECT_TRUE(AnalyseStart());
    EXPECT_EQ(AnalyseMonitorToggle(), 11);
    EXPECT_EQ(AnalyseMonitorToggle(), 12);
    EXPECT_EQ(AnalyseMixer(), 7);
    AnalyseStop();
    // A repeated stop must not reach the library: the log below has a single "stop;".
    AnalyseStop();
    EXPECT_EQ(std::string(log()), "start 1024 none;show;hide;mixer;stop;");
    EXPECT_TRUE(AnalyseStart());
    EXPECT_TRUE(AnalyseDllInit(MODE_SHUTDOWN));  // stops the running analysis
    EXPECT_EQ(std::string(log()), "start 1024 none;show;hide;mixer;stop;start 1024 none;stop;");
    FreeLibrary(lib);
    EXPECT_TRUE(PlatformMessageBoxes().empty());
    EXPECT_TRUE(AnalyseMode(MODE_INIT));
    EXPECT_TRUE(AnalyseMode(MODE_SHUTDOWN));
    EXPECT_FALSE(AnalyseMode(MODE_RUN));
    EXPECT_FALSE(AnalyseDllInit(MODE_RUN));
}

TEST_F(BridgeTest, AMissingLibraryGivesTheMessageAndFalse) {
    setenv("ZENTROVA_LIBRARY_DIR", "/nonexistent", 1);
    EXPECT_FALSE(AnalyseDllInit(MODE_INIT));
    ASSERT_EQ(PlatformMessageBoxes().size(), 1u);
    EXPECT_EQ(PlatformMessageBoxes()[0].caption, "UNRECOVERABLE ERROR");
    EXPECT_EQ(PlatformMessageBoxes()[0].text, "Couldn't find TONMETER.DLL file. Program execution aborted.");
    // Without the library every call is refused and nothing is called through a null entry.
    EXPECT_FALSE(AnalyseStart());
    EXPECT_EQ(AnalyseMixer(), 0);
    EXPECT_EQ(AnalyseMonitorToggle(), 0);
    AnalyseStop();
}
