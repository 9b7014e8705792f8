// Fader pages over a started engine: adding by reference, limits and free-slot reuse, the
// column layout, refusals, the page's controls, removal and pick-up.
#include <gtest/gtest.h>

#include <cstring>

#include "device/display.h"
#include "engine/gui_hooks.h"
#include "engine/param.h"
#include "engine/param_ref.h"
#include "gui/controls.h"
#include "gui/fader_pages.h"
#include "gui/pages.h"
#include "tests/engine/engine_fixture.h"

namespace {

BOOL NoteCb(uint32_t) { return TRUE; }

class FaderPagesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        GuiControlsReset();
        GuiFaderPagesReset();
        g_renderHeight = 768;
        g_curLineIndex = 0;
        g_panelMode = 11;
        int index;
        ASSERT_EQ(EffectNew(0, &index), TRUE);  // "~_SOURCE" in LINE 1 at entry 0
        EffectReset(index);
        g_lineSlots[0][0] = effect_ = index;
    }
    void TearDown() override {
        g_faderTemplate = nullptr;
        GuiFaderPagesReset();
        GuiControlsReset();
        EngineTest::TearDown();
    }
    // The template as an editor's fader would be, with pointer words of its own.
    void Template(uint32_t ref, float* value = &junk_, float* mirror = &junk_, GuiCallback cb = NoteCb) {
        tmpl_ = GuiFader{0, 0, 0, 100, 10, value, 0.5f, 0, mirror, cb, 0, 0, 0, ref};
        g_faderTemplate = &tmpl_;
    }
    static int Live(int line) {
        int n = 0;
        for (const FaderEntry& e : g_faderPages[line].entries) n += e.value ? 1 : 0;
        return n;
    }
    int effect_ = -1;
    GuiFader tmpl_{};
    static inline float junk_ = 0;
};

TEST_F(FaderPagesTest, AddsByReferenceReusesFreeSlotsAndStopsAt127) {
    const uint32_t ref = ParamRefEffect(1, 0, 0, 2, 0);  // "Color" x
    float* color = &g_effects[effect_].params[2]->base[0];
    Template(ref);
    for (int i = 0; i < 3; i++) FaderAdd(1);
    FaderPage& p = g_faderPages[0];
    ASSERT_EQ(p.count, 3);
    for (int s = 0; s < 3; s++) {
        // Pointer words come from the reference, never from the template.
        EXPECT_EQ(p.entries[s].value, color);
        EXPECT_EQ(p.entries[s].mirror, nullptr);
        EXPECT_EQ(p.entries[s].callback, nullptr);
    }
    EXPECT_EQ(p.entries[1].y1, 45);
    EXPECT_EQ(std::strncmp(p.labels[0], g_effects[effect_].name, 5), 0);
    EXPECT_EQ(p.labels[0][std::strlen(p.labels[0]) - 1], '1');
    // The second removed: the next add takes its slot, between the other two.
    FaderEntryClear(0, 1);
    EXPECT_EQ(p.count, 2);
    FaderAdd(1);
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.entries[1].value, color);
    EXPECT_EQ(p.entries[1].y1, 85);  // laid out at the cursor
    // 127 entries at most.
    for (int i = 0; i < 200; i++) FaderAdd(1);
    EXPECT_EQ(p.count, FADER_PAGE_LIVE_MAX);
    EXPECT_EQ(Live(0), FADER_PAGE_LIVE_MAX);
    EXPECT_EQ(p.entries[127].value, nullptr);
}

TEST_F(FaderPagesTest, ColumnsOfTheDisplayHeight) {
    Template(ParamRefEffect(1, 0, 0, 2, 0));
    for (int i = 0; i < 39; i++) FaderAdd(1);
    const FaderPage& p = g_faderPages[0];
    for (int i = 0; i < 38; i++) {
        EXPECT_EQ(p.entries[i].x1, 197);
        EXPECT_EQ(p.entries[i].y1, 25 + 20 * i);
    }
    EXPECT_EQ(p.entries[37].y1, 765);
    EXPECT_EQ(p.entries[38].x1, 407);
    EXPECT_EQ(p.entries[38].y1, 25);
}

TEST_F(FaderPagesTest, RefusedAndUnresolvedEntries) {
    struct Case {
        uint32_t ref;
        uint32_t place;
        bool advances;
    } cases[] = {
        {PARAMREF_NONE, 1, false},
        {ParamRefEffect(0, 0, 0, 2, 0), 1, false},  // the crossfader itself
        {ParamRefEffect(1, 0, 5, 2, 0), 1, true},   // no effect at entry 5
        {ParamRefEffect(1, 0, 0, 30, 0), 1, true},  // no parameter in slot 30
        {ParamRefPipe(0, 7, 0, 0), 1, true},        // no pipe there
        {ParamRefEffect(0, 3, 0, 2, 0), 0, true},   // group bits only, from a show file
    };
    for (const Case& c : cases) {
        GuiFaderPagesReset();
        Template(c.ref);
        FaderAdd(c.place);
        EXPECT_EQ(g_faderPages[0].count, 0) << std::hex << c.ref;
        EXPECT_EQ(Live(0), 0) << std::hex << c.ref;
        EXPECT_EQ(g_faderPages[0].nextY, c.advances ? 45 : 25) << std::hex << c.ref;
    }
    // Only the live editor's own pointer makes a "Static" entry.
    GuiFaderPagesReset();
    float global = 0.25f;
    Template(ParamRefEffect(0, 3, 0, 2, 0), &global);
    FaderAdd(1);
    EXPECT_EQ(g_faderPages[0].entries[0].value, &global);
    EXPECT_STREQ(g_faderPages[0].labels[0], "Static");
}

TEST_F(FaderPagesTest, PageControlsDeleteAndPickUp) {
    // A two-component parameter's field 1 becomes field 10 with a "2" button: an effect of
    // the first type that has one, at entry 1.
    int type2 = -1, slot2 = -1;
    for (int type = 0; type < EFFECT_TYPE_MAX && slot2 < 0; type++) {
        const EffectType* t = EffectTypeGet(type);
        for (int s = 0; t && t->renderFn && s < SLOT_MAP_SIZE && slot2 < 0; s++) {
            const int pos = g_effectSlotPos[type][s];
            if (pos >= 0 && pos < t->paramCount && t->params[pos] && t->params[pos]->dims == 2) type2 = type, slot2 = s;
        }
    }
    ASSERT_GE(slot2, 0);
    int index;
    ASSERT_EQ(EffectNew(type2, &index), TRUE);
    EffectReset(index);
    g_lineSlots[0][1] = index;
    Template(ParamRefEffect(1, 0, 0, 2, 0));
    FaderAdd(1);
    Template(ParamRefEffect(1, 0, 1, slot2, 1));
    FaderAdd(1);
    EXPECT_EQ(g_faderPages[0].entries[1].ref & 15, 10u);
    EXPECT_EQ(g_faderPages[0].entries[1].value, &g_effects[index].params[g_effectSlotPos[type2][slot2]]->base[1]);
    Template(ParamRefEffect(1, 0, 0, 2, 2));
    FaderAdd(1);
    ASSERT_EQ(g_faderPages[0].count, 3);
    ASSERT_EQ(FaderPageBuild(0), TRUE);
    EXPECT_EQ(g_guiCount.faders, 3);
    EXPECT_EQ(g_guiCount.edits, 3);
    int twos = 0;
    for (int b = 0; b < g_guiCount.buttons; b++) twos += std::strcmp(g_guiButtons[b].caption, "2") == 0;
    EXPECT_EQ(twos, 1);
    EXPECT_FLOAT_EQ(g_guiEdits[0].x1, 197 - 20 * g_charW - 5);
    EXPECT_EQ(g_guiEdits[0].buffer, g_faderPages[0].labels[0]);

    // "Remove" on the page's second fader frees the second live entry and rebuilds.
    g_faderTemplate = &g_guiFaders[g_faderPageFirstFader + 1];
    ASSERT_EQ(FaderDelete(0), TRUE);
    EXPECT_EQ(g_faderPages[0].count, 2);
    EXPECT_EQ(g_faderPages[0].entries[1].value, nullptr);
    EXPECT_EQ(g_guiCount.faders, 2);
    // "Move" picks the last; a click on the master page drops it at the pointer.
    g_faderTemplate = &g_guiFaders[g_faderPageFirstFader + 1];
    ASSERT_EQ(FaderPickUp(0), TRUE);
    EXPECT_EQ(g_pickedUpFader, 2);
    EXPECT_EQ(g_faderPages[0].count, 1);
    g_mouseX = 500, g_mouseY = 300;
    ASSERT_EQ(PickedUpFaderDrop(), TRUE);
    EXPECT_EQ(g_pickedUpFader, -1);
    EXPECT_EQ(g_faderPages[0].count, 2);
    EXPECT_FLOAT_EQ(g_faderPages[0].entries[2].x1, 500 + 20 * g_charW + 5);
    EXPECT_EQ(g_faderPages[0].entries[2].y1, 300);
    EXPECT_EQ(g_faderPages[0].entries[2].x2 - g_faderPages[0].entries[2].x1, 200);
    // Dropped on another page it goes back where it was.
    g_faderTemplate = &g_guiFaders[g_faderPageFirstFader + 1];
    FaderPickUp(0);
    g_panelMode = 3;
    PickedUpFaderDrop();
    EXPECT_EQ(g_faderPages[0].count, 2);
    EXPECT_EQ(g_faderPages[0].entries[2].y1, 300);
}

TEST_F(FaderPagesTest, RemovalByReference) {
    Template(ParamRefEffect(1, 0, 0, 2, 0));
    FaderAdd(1);
    Template(ParamRefEffect(1, 0, 0, 2, 1));
    FaderAdd(1);
    g_curLineIndex = 1;
    Template(ParamRefEffect(1, 0, 0, 2, 2));
    FaderAdd(1);
    g_curLineIndex = 0;
    // Same object, other field and slot: the mask ignores both.
    FaderRemoveByRef(ParamRefEffect(1, 0, 0, 7, 0), 0xFFFFFFFFu);
    EXPECT_EQ(g_faderPages[0].count, 2);
    FaderRemoveByRef(ParamRefEffect(1, 0, 0, 2, 1), 0xFFFFFFFFu);
    EXPECT_EQ(g_faderPages[0].count, 1);
    FaderRemoveByRefAllPages(ParamRefEffect(1, 0, 0, 9, 3));
    EXPECT_EQ(g_faderPages[0].count, 0);
    EXPECT_EQ(g_faderPages[1].count, 0);
}

}  // namespace
