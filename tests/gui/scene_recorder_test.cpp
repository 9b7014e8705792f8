// The scene recorder on a started module: recording fader moves, replay in order, a full
// buffer, pause at the header and hostile replay indices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/scene_buffer.h"
#include "gui/controls.h"
#include "gui/pages.h"
#include "gui/scene_recorder.h"
#include "gui/sys_panel.h"
#include "tests/render/render_fixture.h"

namespace {

class SceneRecorderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Start();
        SceneRecorderReset();
        // The system panel's "ALPHA": a page fader below the panel base, so page switches keep it.
        ASSERT_TRUE(GuiSetPage(7));
        fader_ = g_sysPanel.alphaFader;
        ASSERT_NE(GuiFaderAt(fader_), nullptr);
        ASSERT_EQ(g_guiFaders[fader_].value, &g_alpha);
    }
    void TearDown() override {
        SceneRecorderReset();
        RenderTest::TearDown();
    }
    // Writes a finished recording of raw event words after the header.
    void Recording(std::initializer_list<float> events) {
        SceneRecorderReset();
        g_scene.cursor = 0;
        for (float w : {static_cast<float>(g_guiCurrentPage), 0.0f, 0.0f}) ScenePush(w);
        for (float w : events) ScenePush(w);
        ScenePushEnd(1.0f);
        g_scene.recordedEnd = g_scene.cursor;
        g_scene.cursor = 0;
        g_sceneRec.length = 1.0f;
    }
    int fader_ = -1;
};

TEST_F(SceneRecorderTest, RecordsFaderMovesAndReplaysThemInOrder) {
    ASSERT_TRUE(SceneRecordCb(1));
    EXPECT_EQ(g_guiButtons[g_sceneRec.saveButton].active, 0);
    EXPECT_TRUE(ScenePlayCb(1));  // ignored while recording
    EXPECT_EQ(g_sceneRec.playing, 0);
    const float values[3] = {0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 3; ++i) {
        g_sceneTime = 0.1f * static_cast<float>(i);
        SceneFaderSet(fader_, values[i]);
    }
    EXPECT_EQ(g_scene.cursor, 3 + 3 * 5);
    EXPECT_EQ(g_scene.words[3 + 5 + 3], static_cast<float>(fader_));
    EXPECT_EQ(g_scene.words[3 + 5 + 4], 0.5f);
    ASSERT_TRUE(SceneRecordCb(0));
    EXPECT_EQ(g_scene.words[18], SCENE_END);
    EXPECT_STREQ(g_sceneRec.lengthText, "0.200");
    EXPECT_EQ(g_guiButtons[g_sceneRec.saveButton].active, 1);

    g_alpha = 0;
    ASSERT_TRUE(SceneTimeSet(0.05f));
    EXPECT_EQ(g_sceneRec.playing, 1);
    EXPECT_EQ(g_alpha, 0.25f);  // only the first stamp has passed
    ASSERT_TRUE(SceneTimeSet(0.15f));
    EXPECT_EQ(g_alpha, 0.5f);
    ASSERT_TRUE(SceneTimeSet(5));
    EXPECT_EQ(g_alpha, 0.75f);
    EXPECT_EQ(g_sceneRec.playing, 0);  // the terminator stops the player
}

TEST_F(SceneRecorderTest, AFullBufferHoldsWholeEventsAndItsTerminator) {
    ASSERT_TRUE(SceneRecordCb(1));
    for (int i = 0; i < 14000; ++i) SceneFaderSet(fader_, 0.5f);
    // Room for the terminator is kept: 13,105 whole events.
    EXPECT_EQ(g_scene.cursor, 3 + 13105 * 5);
    ASSERT_TRUE(SceneRecordCb(0));
    EXPECT_EQ(g_scene.recordedEnd, 3 + 13105 * 5 + 2);
    EXPECT_LE(g_scene.recordedEnd, SCENE_WORDS);
    EXPECT_EQ(g_scene.words[g_scene.recordedEnd - 2], SCENE_END);
}

TEST_F(SceneRecorderTest, PauseRightAfterTheHeaderStaysInside) {
    ASSERT_TRUE(SceneRecordCb(1));
    ASSERT_TRUE(SceneRecordCb(2));
    EXPECT_EQ(g_scene.cursor, 3);
    EXPECT_EQ(g_sceneRec.paused, 1);
    SceneFaderSet(fader_, 0.5f);  // paused: nothing is recorded
    EXPECT_EQ(g_scene.cursor, 3);
    ASSERT_TRUE(SceneRecordCb(2));
    SceneFaderSet(fader_, 0.5f);
    EXPECT_EQ(g_scene.cursor, 8);
    ASSERT_TRUE(SceneRecordCb(0));
    EXPECT_EQ(g_scene.words[8], SCENE_END);
}

TEST_F(SceneRecorderTest, HostileReplayIndicesAreSkipped) {
    const float page = static_cast<float>(g_guiPage);
    const float f = static_cast<float>(fader_);
    Recording({
        0, page, 1, 1e9f, 0.9f,            // fader past the table
        0, page, 1, -1, 0.9f,              // negative
        0, page, 1, f + 0.5f, 0.9f,        // not an index
        0, 9, 1, f, 0.9f,                  // the fader is not on that page
        0, page, 1, f, NAN,                // no value
        0, page, 5, 100000, 0,             // button past the table
        0, page, 6, 999,                   // tab
        0, page, 7, 99999, 70, 0,          // list
        0, page, 76, 77777, 0, 0,          // file selector (empty text)
        0, page, 1, f, 0.125f,             // a good one still plays
    });
    g_alpha = 0.5f;
    ASSERT_TRUE(SceneTimeSet(0.5f));
    EXPECT_EQ(g_alpha, 0.125f) << g_scene.cursor << " of " << g_scene.recordedEnd;
    EXPECT_EQ(g_sceneRec.playing, 0);

    // An unknown opcode ends the replay instead of reading on into its arguments.
    Recording({0, page, 42, f, 0.3f, 0, page, 1, f, 0.3f});
    g_alpha = 0.5f;
    ASSERT_TRUE(SceneTimeSet(1));
    EXPECT_EQ(g_alpha, 0.5f);
    EXPECT_EQ(g_sceneRec.playing, 0);

    // A recording cut short in an event reads nothing past its end.
    Recording({0, page, 1});
    ASSERT_TRUE(SceneTimeSet(1));
    EXPECT_EQ(g_sceneRec.playing, 0);
}

}  // namespace
