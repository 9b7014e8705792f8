// "~ACTION" playback over recordings written byte by byte: events at and between their
// times, key triggers, line loads, copies, and hostile recordings.
#include <cstring>
#include <string>
#include <vector>

#include "engine/param_ref.h"
#include "pipes/action.h"
#include "pipes_fixture.h"
#include "runtime/files.h"

namespace {

// Recordings are built in memory as bytes, handed to a playing "~ACTION" pipe, and checked after
// single frames through what the playback changes: the crossfade, the play position, the Play
// parameter or a recorded line load. A frame first plays the events due at the current position
// and then advances it, so the tests move the position by hand and evaluate once. Line loads go
// through a hook that the fixture replaces, so no line file is needed. Recordings are also passed
// straight to the validity check, which must refuse sizes that do not fit the bytes.
constexpr int ACTION = PIPE_TYPE_ACTION;
constexpr uint32_t DRAG = ACTION_DRAG_BIT;

// A recording as the show files store it.
struct Recording {
    // Twelve header bytes stay zero until Close fills them, so events start at offset 12.
    std::vector<uint8_t> b = std::vector<uint8_t>(12, 0);
    // Appends the four bytes in the machine's own order through memcpy, since an event after a
    // path can start at an unaligned offset. Returning the recording lets calls be chained.
    Recording& U32(uint32_t v) {
        const size_t at = b.size();
        b.resize(at + 4);
        memcpy(b.data() + at, &v, 4);
        return *this;
    }
    // The float's bits go through U32 unchanged; a numeric conversion would turn 0.5 into 0.
    Recording& F32(float v) {
        uint32_t u;
        memcpy(&u, &v, 4);
        return U32(u);
    }
    // A fader event takes 16 bytes: time, type 1 with the optional drag bit, parameter reference,
    // value.
    Recording& Fader(float t, ParamRef r, float v, bool drag = true) { return F32(t).U32(1 | (drag ? DRAG : 0)).U32(r).F32(v); }
    Recording& LineLoad(float t, uint32_t line, const std::string& path) {
        // The stored length counts the closing NUL, so "abc" is written as length 4 followed by
        // four bytes.
        F32(t).U32(5).U32(line).U32(static_cast<uint32_t>(path.size() + 1));
        for (char c : path) b.push_back(static_cast<uint8_t>(c));
        b.push_back(0);
        return *this;
    }
    // Total and duration into the header, read cursor at the first event.
    std::vector<uint8_t> Close(float duration) {
        // Works on a copy, so the builder itself keeps its empty header. The total includes the
        // header: one fader event gives 12 + 16 = 28.
        std::vector<uint8_t> out = b;
        const uint32_t total = static_cast<uint32_t>(out.size()), cursor = 12;
        memcpy(out.data(), &total, 4);
        memcpy(out.data() + 4, &duration, 4);
        memcpy(out.data() + 8, &cursor, 4);
        return out;
    }
};

std::vector<std::pair<int, std::string>> g_loads;
// Stands in for the line loader: it notes the request and reports success without touching a file.
BOOL RecordLoad(int line, const char* name) {
    g_loads.emplace_back(line, name);
    return TRUE;
}

class ActionTest : public PipesTest {
protected:
    void SetUp() override {
        PipesTest::SetUp();
        g_actionInterpol = 1.0f;
        g_loads.clear();
        // The real loader is kept here for TearDown, so that the replacement does not leak into
        // later tests.
        savedLoad = g_actionLineLoad;
        g_actionLineLoad = RecordLoad;
    }
    void TearDown() override {
        g_actionLineLoad = savedLoad;
        g_actionInterpol = 1.0f;
        PipesTest::TearDown();
    }
    // A playing "~ACTION" pipe with one recording in slot 0.
    int Player(const std::vector<uint8_t>& rec, uint32_t scope = SCOPE_GLOBAL, int line = -1) {
        const int p = Make(ACTION, 1, 1, scope, line);
        Give(p, 0, rec);
        Set(p, 1, 1.0f);  // Play
        Set(p, 2, 0.0f);  // ReplayMod: stop at the end
        Set(p, 3, 0.0f);  // PlaySeb: real time
        return p;
    }
    void Give(int p, int slot, const std::vector<uint8_t>& rec) {
        // The pipe gets its own heap buffer, with 2048 bytes to spare behind the recording. A
        // failed assertion here leaves only this helper, not the calling test.
        uint8_t* buf = static_cast<uint8_t*>(MemAlloc(2048 + rec.size()));
        ASSERT_NE(buf, nullptr);
        memcpy(buf, rec.data(), rec.size());
        // The slot is declared as a parameter pointer but holds the address of raw bytes, hence
        // the cast to a reference to a byte pointer.
        reinterpret_cast<uint8_t*&>(P(p).params[ACTION_FIRST_PARAM + slot]) = buf;
    }
    // Returned by reference, so a test can both read the position and jump to another time.
    float& Pos(int p) { return P(p).outputs[0]->current[ACTION_OUT_POSITION]; }
    BOOL (*savedLoad)(int, const char*) = nullptr;
};

TEST_F(ActionTest, PlaysAtAndBetweenEvents) {
    const auto rec = Recording().Fader(0, 0, 0.0f).Fader(2, 0, 1.0f).Close(3);
    for (float interpol : {1.0f, 0.0f}) {
        g_actionInterpol = interpol;
        // A start value that no event writes, so the 0 expected next proves that the event at 0 s
        // was played.
        g_crossfade = -1.0f;
        const int p = Player(rec);
        Eval(p);
        EXPECT_EQ(g_crossfade, 0.0f) << "the event at 0 s";
        EXPECT_FLOAT_EQ(Pos(p), 0.04f);
        // One second into the two-second span from 0 to 1 gives 0.5 with interpolation; without it
        // the value of the last event, 0, holds.
        Pos(p) = 1.0f;
        Eval(p);
        EXPECT_FLOAT_EQ(g_crossfade, interpol != 0.0f ? 0.5f : 0.0f) << "halfway between, interpolation " << interpol;
        Pos(p) = 2.0f;
        Eval(p);
        EXPECT_EQ(g_crossfade, 1.0f);
    }
}

TEST_F(ActionTest, PlayOffSameTimeStampsSpeedAndEnd) {
    const auto rec = Recording().Fader(0.5f, 0, 0.25f, false).Fader(0.5f, 0, 0.75f, false).Close(1);
    g_crossfade = -1.0f;
    const int p = Player(rec);
    Set(p, 1, 0.0f);
    // With Play off a frame must rewind this to 0, not just pause there.
    Pos(p) = 0.7f;
    Eval(p);
    EXPECT_EQ(Pos(p), 0.0f);
    EXPECT_EQ(g_crossfade, -1.0f) << "nothing played with Play at 0";
    Set(p, 1, 1.0f);
    Set(p, 3, 1.0f);  // 4 x real time
    Eval(p);
    // The frame of 0.04 s counts four times: 0.04 x 4 = 0.16.
    EXPECT_FLOAT_EQ(Pos(p), 0.16f);
    Pos(p) = 0.5f;
    Eval(p);
    EXPECT_EQ(g_crossfade, 0.75f) << "both events of one time stamp, in buffer order";
    // The position is now equal to the duration, which already counts as the end.
    Pos(p) = 1.0f;
    Eval(p);
    EXPECT_EQ(Par(p, 1).base[0], 0.0f) << "ReplayMod 0 stops at the end";
    Set(p, 1, 1.0f);
    Set(p, 2, 1.0f);
    Pos(p) = 1.0f;
    Eval(p);
    EXPECT_EQ(Par(p, 1).base[0], 1.0f) << "ReplayMod 1 loops";
    EXPECT_FLOAT_EQ(Pos(p), 0.16f) << "rewound, then advanced";
}

TEST_F(ActionTest, KeyLabelStartsMatchingPipesInScope) {
    const auto rec = Recording().Fader(0, 0, 0.5f).Close(1);
    const int show = Player(rec), line2 = Player(rec, ScopeLine(1), 1), other = Player(rec);
    // Player starts its pipes, so Play is cleared to make a start by the label visible.
    for (int p : {show, line2, other}) Set(p, 1, 0.0f);
    // A label of three characters with no NUL is compared on its three.
    memcpy(&P(show).outputs[0]->current[ACTION_OUT_LABEL], "A1xy", 4);
    // The label lives in the bytes of a float output and is copied in as text; here the fourth
    // byte is the NUL.
    memcpy(&P(line2).outputs[0]->current[ACTION_OUT_LABEL], "A1x", 4);
    memcpy(&P(other).outputs[0]->current[ACTION_OUT_LABEL], "B2", 3);
    Pos(show) = 0.5f;
    ActionTriggerByLabel("A1x", 1);  // LINE 1 only
    EXPECT_EQ(Par(show, 1).base[0], 1.0f);
    EXPECT_EQ(Pos(show), 0.0f) << "rewound";
    EXPECT_EQ(Par(line2, 1).base[0], 0.0f) << "a LINE 2 pipe is outside the mask";
    EXPECT_EQ(Par(other, 1).base[0], 0.0f);
    ActionTriggerByLabel("A1x", 3);
    EXPECT_EQ(Par(line2, 1).base[0], 1.0f);
}

TEST_F(ActionTest, LineLoadsPlainFileNamesIntoTheDestinationLine) {
    struct Row {
        uint32_t scope;
        int line;
        float trigger;
        uint32_t recorded;
        const char* path;
        int wantLine;
        const char* wantName;  // null: refused
    } rows[] = {
        {SCOPE_GLOBAL, -1, 0, 0, "C:\\Zentrova\\Lines\\line07.zsl", 0, "line07.zsl"},
        {ScopeLine(1), 1, 1, 0, "C:\\x\\a12*.zsl", 1, "a12*.zsl"},  // copied into LINE 2: the other line
        {ScopeLine(1), 1, 2, 0, "C:\\x\\b.zsl", 0, "b.zsl"},        // its own trigger line
        {ScopeLine(1), 1, 1, 2, "C:\\x\\m.zsl", 2, "m.zsl"},        // the MIXLINE stays
        {SCOPE_GLOBAL, -1, 0, 0, "C:\\x\\..", 0, nullptr},
        {SCOPE_GLOBAL, -1, 0, 0, "../../etc/passwd", 0, nullptr},
        {SCOPE_GLOBAL, -1, 0, 0, "", 0, nullptr},
    };
    for (const Row& r : rows) {
        g_loads.clear();
        const int p = Player(Recording().LineLoad(0, r.recorded, r.path).Close(1), r.scope, r.line);
        P(p).outputs[0]->current[ACTION_OUT_TRIGGER_LINE] = r.trigger;
        const int result = Eval(p);
        if (r.wantName) {
            // A load that goes through ends the evaluation with its own result code, while a
            // refused name lets the frame finish with TRUE.
            EXPECT_EQ(result, PIPE_EVAL_STOPPED) << r.path;
            ASSERT_EQ(g_loads.size(), 1u) << r.path;
            EXPECT_EQ(g_loads[0].first, r.wantLine) << r.path;
            EXPECT_EQ(g_loads[0].second, r.wantName);
        } else {
            EXPECT_TRUE(g_loads.empty()) << r.path;
            EXPECT_EQ(result, TRUE);
        }
    }
}

TEST_F(ActionTest, HostileRecordingsAreRefusedAndPlayStopsAtDamage) {
    const auto good = Recording().Fader(0, 0, 0.5f).LineLoad(0.5f, 0, "C:\\a\\b.zsl").Close(1);
    EXPECT_TRUE(ActionRecordingValid(good.data(), static_cast<uint32_t>(good.size())));

    auto shortTotal = good;
    // The header claims four bytes more than the buffer holds.
    const uint32_t big = static_cast<uint32_t>(good.size() + 4);
    memcpy(shortTotal.data(), &big, 4);
    EXPECT_FALSE(ActionRecordingValid(shortTotal.data(), static_cast<uint32_t>(shortTotal.size())));

    auto pastEnd = Recording().Fader(0, 0, 0.5f).Close(1);
    pastEnd.resize(pastEnd.size() - 2);
    // The total is corrected to the shortened size, 28 - 2 = 26, so the check has to notice that
    // the event itself does not fit.
    const uint32_t cut = static_cast<uint32_t>(pastEnd.size());
    memcpy(pastEnd.data(), &cut, 4);
    EXPECT_FALSE(ActionRecordingValid(pastEnd.data(), cut)) << "an event cut short";

    auto unterminated = Recording().LineLoad(0, 0, "abc").Close(1);
    // Overwrites the closing NUL; the length still fits, so only the missing terminator is wrong.
    unterminated.back() = 'd';
    EXPECT_FALSE(ActionRecordingValid(unterminated.data(), static_cast<uint32_t>(unterminated.size())));

    auto longPath = Recording().F32(0).U32(5).U32(0).U32(100000).Close(1);
    EXPECT_FALSE(ActionRecordingValid(longPath.data(), static_cast<uint32_t>(longPath.size())));

    // Played anyway (a buffer that bypassed the reader): the damaged event ends the slot.
    g_crossfade = -1.0f;
    // The second event promises 60 path bytes, but the recording ends right after the length. The
    // fader before it must still take effect.
    auto damaged = Recording().Fader(0, 0, 0.25f).F32(0).U32(5).U32(0).U32(60).Close(1);
    const int p = Player(damaged);
    Eval(p);
    EXPECT_EQ(g_crossfade, 0.25f);
    EXPECT_TRUE(g_loads.empty());
}

TEST_F(ActionTest, CopiesOwnTheirRecordings) {
    const int p = Player(Recording().Fader(0, 0, 0.5f).Close(1));
    // The copy needs a buffer of its own: with a shared pointer, releasing the original would
    // leave the copy playing freed memory.
    int copy = -1;
    ASSERT_EQ(PipeInstantiate(p, SCOPE_GLOBAL, &copy), 1);
    ASSERT_NE(P(copy).params[ACTION_FIRST_PARAM], nullptr);
    EXPECT_NE(P(copy).params[ACTION_FIRST_PARAM], P(p).params[ACTION_FIRST_PARAM]);
    PipeRelease(p);  // the copy's recording survives the original
    g_crossfade = -1.0f;
    Set(copy, 1, 1.0f);
    Eval(copy);
    EXPECT_EQ(g_crossfade, 0.5f);
}

TEST_F(ActionTest, CrossfaderPlaysMirroredInTheOtherLine) {
    const auto rec = Recording().Fader(0, 0, 0.5f).Close(1);
    const int p = Player(rec, ScopeLine(1), 1);
    P(p).outputs[0]->current[ACTION_OUT_TRIGGER_LINE] = 1.0f;  // recorded in LINE 1
    Eval(p);
    EXPECT_EQ(g_crossfade, -0.5f);
}

}  // namespace
