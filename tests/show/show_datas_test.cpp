// Copies into the data folder are named by one safe path component only.
#include <gtest/gtest.h>

#include <string>

#include "show/show_datas.h"

namespace {

// Runs a table of paths through ShowDatasName, comparing both the result and the name written; a
// refused path must still leave the placeholder in the buffer.
TEST(ShowDatas, NamesAreSinglePathComponents) {
    // A drive colon is harmless when a backslash follows, since it goes with the folders; in
    // "C:evil.ttf" it stays in the last component, so the row is refused.
    const struct { const char* path; const char* name; bool ok; } rows[] = {
        {"C:\\fonts\\Arial.ttf", "Arial.ttf", true},
        {"Datas\\obj 1.c3d", "obj 1.c3d", true},
        {"plain.pal", "plain.pal", true},
        {"x/../../f.ttf", "f.ttf", true},  // only the last component is ever used
        {"C:\\fonts\\..", "--empty--.", false},
        {"a\\.", "--empty--.", false},
        {"a\\", "--empty--.", false},
        {"", "--empty--.", false},
        {"C:evil.ttf", "--empty--.", false},
        {"bad\x01name.ttf", "--empty--.", false},
        {"tab\tname.ttf", "--empty--.", false},
    };
    for (const auto& r : rows) {
        char out[256];
        EXPECT_EQ(ShowDatasName(r.path, out, sizeof out), r.ok ? TRUE : FALSE) << r.path;
        EXPECT_STREQ(out, r.name) << r.path;
    }
    // The name needs 22 bytes with its terminator, so 8 must give a refusal.
    char small[8];
    EXPECT_FALSE(ShowDatasName("longer-than-eight.ttf", small, sizeof small));
    EXPECT_FALSE(ShowDatasName(nullptr, small, sizeof small));
}

}  // namespace
