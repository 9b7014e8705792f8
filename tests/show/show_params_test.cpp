// Parameter records and version heads: their stored sizes and values, round trips, and
// hostile counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "show/show_header.h"
#include "show/show_params.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Parameter records and version heads are written to g_showOut, taken out as bytes, sometimes
// altered, and read back through g_showIn. Record builds parameters with known values, Written
// hands over the output and empties it so that the next record starts at offset 0, and Reading
// opens bytes as the input. Targets are filled with values unlike the stored ones before a read,
// so the tests can tell a value that was read from one left untouched.
ParamRecord Record(int dims, int count, float first) {
    ParamRecord p;
    std::memset(&p, 0, sizeof p);
    ParamInit(&p, 0.0f, 0, dims, count, 0, 0.5f);
    for (int i = 0; i < 6; ++i) {
        p.base[i] = first + i;
        p.current[i] = first + 10 + i;
    }
    p.sourcePipe = 4;
    return p;
}

Bytes Written() {
    Bytes b = g_showOut.Bytes();
    g_showOut.Clear();
    return b;
}

void Reading(const Bytes& b) { g_showIn.OpenBytes(b.data(), b.size()); }

TEST(ShowParams, StoredSizesAndRoundTrips) {
    // Each size is 12 bytes plus four per stored float: three components give 12 + 12 = 24, and
    // two components by eight elements give 12 + 64 = 76.
    const struct { int dims, count, role, bytes; } rows[] = {
        {1, 1, SHOW_PARAM_VALUE, 16},  {3, 1, SHOW_PARAM_INPUT, 24}, {6, 1, SHOW_PARAM_OUTPUT, 36},
        {2, 8, SHOW_PARAM_OUTPUT, 12 + 16 * 4},  // shift 3
        {1, 6, SHOW_PARAM_OUTPUT, 12 + 8 * 4},   // six elements stored as 2^3
    };
    for (const auto& r : rows) {
        std::vector<float> array(size_t(r.count * r.dims));
        for (size_t i = 0; i < array.size(); ++i) array[i] = float(i) * 0.25f;
        ParamRecord p = Record(r.dims, r.count, 1.0f);
        if (r.count > 1) p.data = array.data();
        g_showOut.Clear();
        ASSERT_TRUE(ShowFileWriteParam(&p, r.role));
        const Bytes b = Written();
        ASSERT_EQ(int(b.size()), r.bytes) << r.dims << "x" << r.count;
        EXPECT_EQ(b[4], r.dims);
        EXPECT_EQ(b[5], ShowArrayShift(r.count));

        // Read back into a record of the same shape (the array of 2^shift elements).
        const int elements = r.count > 1 ? 1 << ShowArrayShift(r.count) : 1;
        std::vector<float> back(size_t(elements * r.dims), -1.0f);
        ParamRecord q = Record(r.dims, elements, 50.0f);
        if (r.count > 1) q.data = back.data();
        q.sourcePipe = -1;
        Reading(b);
        ASSERT_TRUE(ShowFileReadParam(&q, r.role));
        EXPECT_EQ(g_showIn.Left(), 0u);
        EXPECT_EQ(q.sourcePipe, 4);
        EXPECT_EQ(q.scale, 0.5f);
        // The role decides which values travel: base for values and inputs, current for a single
        // output, and the data array for an output with several elements. Record sets current to
        // first + 10 + i, hence 11 for the first component.
        if (r.role != SHOW_PARAM_OUTPUT) {
            for (int i = 0; i < r.dims; ++i) EXPECT_EQ(q.base[i], 1.0f + i);
        } else if (r.count == 1) {
            for (int i = 0; i < r.dims; ++i) EXPECT_EQ(q.current[i], 11.0f + i);
        } else {
            // For six elements, entries 6 and 7 must read as 0. The target began at -1, so the
            // padding has to be really written.
            for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i], i < array.size() ? array[i] : 0.0f);
        }
    }
}

TEST(ShowParams, HostileRecordsFailOrAreSteppedOver) {
    ParamRecord p = Record(2, 8, 1.0f);
    std::vector<float> array(16, 3.0f);
    p.data = array.data();
    ShowFileWriteParam(&p, SHOW_PARAM_OUTPUT);
    const Bytes good = Written();
    // Component counts and shifts past their tables fail before any value is read.
    for (auto [at, value] : {std::pair{4, 0}, {4, 7}, {4, 255}, {5, 9}, {5, 200}}) {
        Bytes b = good;
        b[size_t(at)] = uint8_t(value);
        // The padding keeps short input from hiding the range check. Shift 9 with two components
        // would take 512 * 2 * 4 = 4096 bytes, which the extra 6144 cover, so that case must fail
        // on the shift itself.
        b.resize(b.size() + 256 * 4 * 6, 0);
        ParamRecord q = Record(2, 8, 9.0f);
        std::vector<float> into(16, 7.0f);
        q.data = into.data();
        Reading(b);
        EXPECT_FALSE(ShowFileReadParam(&q, SHOW_PARAM_OUTPUT)) << at << "=" << value;
        EXPECT_EQ(into, std::vector<float>(16, 7.0f));
    }
    // An array of another size is stepped over; the record keeps its values.
    ParamRecord q = Record(2, 4, 9.0f);
    std::vector<float> into(8, 7.0f);
    q.data = into.data();
    Reading(good);
    EXPECT_TRUE(ShowFileReadParam(&q, SHOW_PARAM_OUTPUT));
    EXPECT_EQ(g_showIn.Left(), 0u);
    EXPECT_EQ(into, std::vector<float>(8, 7.0f));
    // Every cut fails.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Reading(Bytes(good.begin(), good.begin() + long(cut)));
        ParamRecord c = Record(2, 8, 0.0f);
        std::vector<float> d(16);
        c.data = d.data();
        EXPECT_FALSE(ShowFileReadParam(&c, SHOW_PARAM_OUTPUT)) << cut;
    }
    // Non-finite values and scales are read as 0.
    ParamRecord n = Record(1, 1, 0.0f);
    n.base[0] = std::numeric_limits<float>::quiet_NaN();
    n.scale = std::numeric_limits<float>::infinity();
    ShowFileWriteParam(&n, SHOW_PARAM_VALUE);
    Reading(Written());
    // The target starts with base 5 and scale 0.5, so the zeros below come from the read and not
    // from the setup.
    ParamRecord m = Record(1, 1, 5.0f);
    ASSERT_TRUE(ShowFileReadParam(&m, SHOW_PARAM_VALUE));
    EXPECT_EQ(m.base[0], 0.0f);
    EXPECT_EQ(m.scale, 0.0f);
}

TEST(ShowParams, VersionHeadKeepsNoPointers) {
    FileVersionBlock head;
    FileVersionHeadInit(&head);
    head.mode = 3;
    head.count = 5;
    head.selector.base[3] = 2;
    head.selector.sourcePipe = 9;
    int marker;
    head.selector.data = &marker;  // a live address in memory must not reach the file
    ShowFileWriteVersionHead(&head);
    const Bytes good = Written();
    ASSERT_EQ(good.size(), sizeof(FileVersionBlockFile));
    // The selector starts at word 2, so its pointer words are 7 and 21 of the head. The low three
    // bytes of each must be zero.
    for (size_t word : {2 + 5, 2 + 19}) EXPECT_EQ(good[word * 4] | good[word * 4 + 1] | good[word * 4 + 2], 0);

    // Each row replaces one word of a good head. Word 22 accepts 16 but refuses 17 and -1, and the
    // selector's word 3 refuses 0 and 7.
    const struct { size_t word; int32_t value; bool ok; } rows[] = {
        {1, 0, true}, {22, 16, true}, {22, 17, false}, {22, -1, false}, {2 + 3, 7, false}, {2 + 3, 0, false},
        {2 + 4, 2, false},  // the selector is never an array
        {2 + 5, 0x1234, true}, {2 + 19, -1, true},  // pointer words are ignored
    };
    for (const auto& r : rows) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[r.word * 4 + size_t(i)] = uint8_t(uint32_t(r.value) >> (8 * i));
        FileVersionBlock back;
        FileVersionHeadInit(&back);
        // The stored count is 5, so a count still at 1 after a refused head shows that the target
        // was not partly overwritten.
        back.count = 1;
        Reading(b);
        EXPECT_EQ(ShowFileReadVersionHead(&back), r.ok ? TRUE : FALSE) << r.word << "=" << r.value;
        // The pointers must be null after accepted and refused heads alike, even when the file
        // holds 0x1234 or -1 in their words.
        EXPECT_EQ(back.selector.data, nullptr);
        EXPECT_EQ(back.selector.fileSlots, nullptr);
        if (r.ok) {
            EXPECT_EQ(back.mode, 3.0f);
            EXPECT_EQ(back.selector.base[3], 2.0f);
            EXPECT_EQ(back.selector.sourcePipe, 9);
        } else {
            EXPECT_EQ(back.count, 1);
        }
    }
}

}  // namespace
