// The editors on a started module: the parameter editor built from an effect's panel rows,
// the effect-type list, the value pop-up, the pad and the trackball, and the pipe editor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/effect_list.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "engine/versions.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "gui/gui_draw.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "gui/pointer.h"
#include "pipes/pipe_network.h"
#include "runtime/math.h"
#include "tests/gui/started_gui_fixture.h"

namespace {

class EditorsTest : public StartedGuiTest {
protected:
    // The menu position of an effect type in the page-1 list.
    int TypeItem(const char* name) {
        GuiList* l = GuiListAt(g_parmPanel.typeList);
        if (!l) return -1;
        for (int i = 0; i < l->count; i++)
            if (l->text[i] && std::strcmp(l->text[i], name) == 0) return i;
        return -1;
    }
    // Editor controls above the panel base.
    int CountButtons(const char* caption) {
        int n = 0;
        for (int b = g_guiPanelBase.buttons; b < g_guiCount.buttons; b++)
            if (std::strcmp(g_guiButtons[b].caption, caption) == 0) n++;
        return n;
    }
    bool HasLabel(const char* text) {
        for (int i = g_guiPanelBase.labels; i < g_guiCount.labels; i++)
            if (g_guiLabels[i].text && std::strcmp(g_guiLabels[i].text, text) == 0) return true;
        return false;
    }
    // The editor fader bound to a value.
    GuiFader* FaderOn(const float* value) {
        for (int f = g_guiPanelBase.faders; f < g_guiCount.faders; f++)
            if (g_guiFaders[f].value == value) return &g_guiFaders[f];
        return nullptr;
    }
    // The effect type index of a name.
    static int TypeIndex(const char* name) {
        for (int t = 0; t < g_effectTypeCount; t++)
            if (g_effectTypes[t].name && std::strcmp(g_effectTypes[t].name, name) == 0) return t;
        return -1;
    }
    static int PipeTypeIndex(const char* name) {
        for (int t = 0; t < g_pipeTypeCount; t++)
            if (g_pipeTypes[t].name && std::strcmp(g_pipeTypes[t].name, name) == 0) return t;
        return -1;
    }
    // Adds an effect type to the current line through the page-1 list.
    void AddToLine(const char* name) {
        ASSERT_TRUE(GuiSetPage(1));
        const int item = TypeItem(name);
        ASSERT_GE(item, 0) << name;
        GuiList& l = g_guiLists[g_parmPanel.typeList];
        Click(l.x1 + 20, ItemY(l, item), true);
    }
};

const char* const kKaleido = "KALEIDOSZK\xD3" "P";

TEST_F(EditorsTest, TypeListRightClickAddsToTheLineAndTheLinePageEditsIt) {
    ASSERT_TRUE(GuiSetPage(1));
    ASSERT_GE(g_parmPanel.typeList, 0);
    EXPECT_EQ(g_guiLists[g_parmPanel.typeList].x1, PARM_TYPE_LIST_X);
    AddToLine("~_SOURCE");
    AddToLine(kKaleido);
    ASSERT_EQ(g_lines[0].count, 2);
    EXPECT_EQ(g_effects[g_lines[0].items[0]].type, FX_TYPE_SOURCE);
    EXPECT_EQ(g_effects[g_lines[0].items[1]].type, TypeIndex(kKaleido));
    // The template took the type with a left-click's type change.
    EXPECT_EQ(g_effects[EFFECT_EDIT_TEMPLATE].type, TypeIndex(kKaleido));
    ASSERT_TRUE(GuiSetPage(3));
    EXPECT_EQ(g_parmPanel.effect, g_lines[0].items[1]);
    EXPECT_TRUE(HasLabel("Rot.poz"));
}

}  // namespace

namespace {

TEST_F(EditorsTest, LinePipePageCreatesASinusAndLinksItToTheRotation) {
    AddToLine("~_SOURCE");
    AddToLine(kKaleido);
    ASSERT_TRUE(GuiSetPage(-4));
    EXPECT_EQ(g_panelMode, 6);
    EXPECT_EQ(g_pipeEditor.hasPipes, 0);  // an empty scope shows the chooser
    const int sinus = PipeTypeIndex("Sinus");
    GuiList& types = g_guiLists[g_pipePanel.typeList];
    int item = -1;
    for (int i = 0; i < types.count; i++)
        if (static_cast<int>(types.data[i]) == sinus) item = i;
    ASSERT_GE(item, 0);
    Click(types.x1 + 10, ItemY(types, item));
    EXPECT_EQ(g_pipeEditor.type, sinus);
    Click(560, 160);  // "<< ADD"
    ASSERT_EQ(g_pipeCount, 2);  // beside the mix line's hidden "!FADER!"
    const int pipe = g_pipeOrder[g_pipeOrderPos];
    EXPECT_EQ(g_pipes[pipe].type, sinus);
    EXPECT_EQ(g_pipes[pipe].scope, ScopeLine(0));
    EXPECT_EQ(g_pipeEditor.hasPipes, 1);
    EXPECT_EQ(g_pipePanel.current, pipe);
    EXPECT_EQ(g_pipePanel.panelIndex, 1);  // one dimension: layout 1
    // The kaleidoscope's "Rot.poz" list: open it, pick the pipe.
    const int kaleido = g_lines[0].items[1];
    ParamRecord* rot = g_effects[kaleido].params[2];
    int list = -1;
    for (int l = g_guiPanelBase.lists; l < g_guiCount.lists; l++)
        if (g_guiLists[l].bound == &rot->sourcePipe) list = l;
    ASSERT_GE(list, 0);
    Click(g_guiLists[list].x1 + 10, g_guiLists[list].y1 + 5);
    ASSERT_TRUE(g_guiLists[list].open);
    int sinusRow = -1;
    for (int i = 0; i < g_guiLists[list].count; i++)
        if (static_cast<int>(static_cast<int32_t>(g_guiLists[list].data[i])) == pipe) sinusRow = i;
    ASSERT_GT(sinusRow, 0);
    Click(g_guiLists[list].x1 + 10, ItemY(g_guiLists[list], sinusRow));
    EXPECT_EQ(rot->sourcePipe, pipe);
    EXPECT_EQ(g_effects[kaleido].params[3]->sourcePipe, -1);
    // Rebuilt on the lines page, the list shows the pipe and the next one "Manual".
    ASSERT_TRUE(GuiSetPage(3));
    for (int l = g_guiPanelBase.lists; l < g_guiCount.lists; l++) {
        const GuiList& gl = g_guiLists[l];
        const int sel = static_cast<int>(gl.selection);
        if (gl.bound == &rot->sourcePipe) {
            EXPECT_STREQ(gl.text[sel], g_pipes[pipe].name);
        } else if (gl.bound == &g_effects[kaleido].params[3]->sourcePipe) {
            EXPECT_STREQ(gl.text[sel], "Manual");
        }
    }
    // With a frequency and a gain the sine moves the rotation from frame to frame.
    g_pipes[pipe].params[2]->base[0] = 0.5f;
    rot->scale = 1;
    float seen[2];
    for (float& v : seen) {
        for (int f = 0; f < 20; f++) VisRender(mod_);
        v = rot->current[0];
    }
    EXPECT_NE(seen[0], seen[1]);
}

}  // namespace

namespace {

TEST_F(EditorsTest, EditorBuildsFromThePanelRows) {
    // Page 1 edits the template, which is in no line: nothing carries a reference.
    ASSERT_TRUE(ParmPanelSelectType(TypeIndex(kKaleido)));
    ASSERT_TRUE(GuiSetPage(1));
    ASSERT_EQ(g_parmPanel.effect, EFFECT_EDIT_TEMPLATE);
    EXPECT_EQ(g_parmPanel.refBase, GUI_NO_REF);
    ASSERT_GT(g_guiCount.faders, g_guiPanelBase.faders);
    for (int f = g_guiPanelBase.faders; f < g_guiCount.faders; f++) EXPECT_EQ(g_guiFaders[f].ref, GUI_NO_REF) << f;
    for (int b = g_guiPanelBase.buttons; b < g_guiCount.buttons; b++) EXPECT_EQ(g_guiButtons[b].ref, GUI_NO_REF) << b;
    // "TexKoords" has two components: one "2" button, an "X" beside each of its faders.
    EXPECT_EQ(CountButtons("2"), 1);
    ParamRecord* coords = g_effects[EFFECT_EDIT_TEMPLATE].params[7];
    GuiFader* c0 = FaderOn(&coords->base[0]);
    GuiFader* c1 = FaderOn(&coords->base[1]);
    ASSERT_TRUE(c0 && c1);
    int xs = 0;
    for (int b = g_guiPanelBase.buttons; b < g_guiCount.buttons; b++) {
        const GuiButton& btn = g_guiButtons[b];
        if (std::strcmp(btn.caption, "X") != 0) continue;
        if (&g_guiFaders[btn.user] == c0 || &g_guiFaders[btn.user] == c1) xs++;
    }
    EXPECT_EQ(xs, 2);
    // In a line the same editor refers to the item's parameters.
    AddToLine(kKaleido);
    ASSERT_TRUE(GuiSetPage(3));
    const int item = g_lines[0].items[g_lines[0].current];
    ASSERT_EQ(g_parmPanel.effect, item);
    GuiFader* zoom = FaderOn(&g_effects[item].params[1]->base[0]);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->ref, ParamRefEffect(1, 0, 0, g_effectSlotMap[TypeIndex(kKaleido)][1], 0));
    EXPECT_EQ(ParamRefResolve(zoom->ref, 0), zoom->value);
}

TEST_F(EditorsTest, ReleaseLeavesNoPointerIntoTheEditedRecords) {
    AddToLine(kKaleido);
    ASSERT_TRUE(GuiSetPage(3));
    const int item = g_lines[0].items[0];
    GuiFader* zoom = FaderOn(&g_effects[item].params[1]->base[0]);
    ASSERT_NE(zoom, nullptr);
    ValueEditShow(static_cast<int>(zoom - g_guiFaders));
    ASSERT_TRUE(g_valueEditor.open);
    LineDeleteItem();  // the effect is freed; the panel is rebuilt without it
    EXPECT_EQ(g_lines[0].count, 0);
    EXPECT_FALSE(g_valueEditor.open);
    EXPECT_EQ(GuiFaderAt(g_valueEditor.fader)->value, nullptr);
    EXPECT_EQ(g_guiCount.faders, g_guiPanelBase.faders);
    // A line cleared under the editor (a reset, a show file) takes the editor with it.
    AddToLine(kKaleido);
    ASSERT_TRUE(GuiSetPage(3));
    ASSERT_GT(g_guiCount.faders, g_guiPanelBase.faders);
    LineClear(0);
    EXPECT_EQ(g_guiCount.faders, g_guiPanelBase.faders);
    EXPECT_EQ(GuiRender(), TRUE);
    // The same for the pipe shown by the pipe editor.
    AddToLine(kKaleido);
    ASSERT_TRUE(GuiSetPage(-4));
    g_pipeEditor.type = PipeTypeIndex("Sinus");
    ASSERT_EQ(PipeCreateOrPaste(), 1);
    ASSERT_GE(g_pipePanel.current, 0);
    PipeFree(g_pipePanel.current);
    EXPECT_EQ(g_guiCount.faders, g_guiPanelBase.faders);
    EXPECT_EQ(GuiRender(), TRUE);
}

// A wrapping field of a rotation component, under the value editor.
TEST_F(EditorsTest, TypedValueOfARotationComponentIsADelta) {
    static float value = 0.8f;
    static float mirror[3] = {0, 0, 0};
    const int fader = g_guiCount.faders;
    ASSERT_TRUE(GuiAddFader(300, 300, 400, 315, &value, 0, -1, mirror, ParmPanelRotateCb2, 0,
                            ParamRefEffect(1, 0, 0, 4, 13)));
    ValueEditShow(fader);
    ASSERT_TRUE(g_valueEditor.open);
    std::strcpy(g_valueEditor.text, "0.5");
    EXPECT_TRUE(ParmPanelEnterValueCb(0));
    EXPECT_NEAR(value, -0.7f, 1e-6);
    // The rotation callback turned the mirror vector by half a turn about x.
    EXPECT_NEAR(std::fabs(mirror[0]), 0.5f, 1e-5);
    EXPECT_NEAR(mirror[1], 0.0f, 1e-5);
    // A plain field takes the value.
    static float plain = 0.1f;
    const int other = g_guiCount.faders;
    ASSERT_TRUE(GuiAddFader(300, 340, 400, 355, &plain, 0, 0, nullptr, nullptr, 0, GUI_NO_REF));
    ValueEditShow(other);  // closes
    ValueEditShow(other);
    std::strcpy(g_valueEditor.text, "0.25");
    EXPECT_TRUE(ParmPanelEnterValueCb(0));
    EXPECT_FLOAT_EQ(plain, 0.25f);
}

TEST_F(EditorsTest, ValuePopupPlacementCopyPasteAndAddToMix) {
    static float low = 0.3f, high = 0.6f;
    const int bottom = g_guiCount.faders;
    ASSERT_TRUE(GuiAddFader(100, 740, 300, 755, &low, 0, 0, nullptr, nullptr, 0, ParamRefEffect(1, 0, 0, 0, 0)));
    const int top = g_guiCount.faders;
    ASSERT_TRUE(GuiAddFader(100, 100, 300, 115, &high, 0, 0, nullptr, nullptr, 0, ParamRefEffect(1, 0, 0, 1, 0)));
    GuiFader* editor = GuiFaderAt(g_valueEditor.fader);
    ValueEditShow(bottom);
    EXPECT_FLOAT_EQ(editor->y1, 740 - 44 - g_charH);  // near the bottom: above the fader
    EXPECT_STREQ(g_valueEditor.text, "0.3000000");
    ValueEditShow(bottom);
    EXPECT_FALSE(g_valueEditor.open);  // the second right click closes it
    ValueEditShow(top);
    EXPECT_FLOAT_EQ(editor->y1, 117);
    EXPECT_EQ(editor->value, &high);
    EXPECT_EQ(g_guiEdits[g_valueEditor.edit].buffer, g_valueEditor.text);  // the edit shows the value
    EXPECT_GT(g_guiEdits[g_valueEditor.edit].y1, editor->y2);
    // "PAS" with nothing copied writes 0; "CPY" then "PAS" carries a value.
    g_mouseButtons = 1;
    EXPECT_TRUE(GuiValueCopyPasteCb(1));
    EXPECT_EQ(high, 0.0f);
    high = 0.6f;
    EXPECT_TRUE(GuiValueCopyPasteCb(0));
    high = 0.1f;
    EXPECT_TRUE(GuiValueCopyPasteCb(1));
    EXPECT_FLOAT_EQ(high, 0.6f);
    g_mouseButtons = 0;
    auto addToMixShown = [] {
        const GuiControl* r = GuiRowAt(g_guiButtons[g_valueEditor.addToMix].control);
        return r && r->visible;
    };
    EXPECT_TRUE(addToMixShown());
    ValueEditHide();
    g_panelMode = 11;
    ValueEditShow(top);
    EXPECT_FALSE(addToMixShown());  // never on the master page
}

TEST_F(EditorsTest, PadFollowsThePointerAndTheRightButtonZeroes) {
    AddToLine(kKaleido);
    ASSERT_TRUE(GuiSetPage(3));
    const int item = g_lines[0].items[0];
    ParamRecord* coords = g_effects[item].params[7];
    int two = -1;
    for (int b = g_guiPanelBase.buttons; b < g_guiCount.buttons; b++)
        if (std::strcmp(g_guiButtons[b].caption, "2") == 0) two = b;
    ASSERT_GE(two, 0);
    EXPECT_TRUE(g_guiButtons[two].callback(g_guiButtons[two].user));
    ASSERT_TRUE(g_padOpen);
    EXPECT_EQ(g_pad.target, coords->base);
    EXPECT_EQ(g_pad.ref, g_guiButtons[two].ref);
    const struct {
        float x, y;
        int buttons;
        float vx, vy;
    } cases[] = {{500, 340, 1, 0, 0}, {800, 640, 1, 1, 1}, {200, 40, 1, -1, -1}, {50, 700, 1, -1, 1},
                 {650, 190, 1, 0.5f, -0.5f}, {650, 190, 3, 0, 0}};
    for (const auto& c : cases) {
        g_mouseX = c.x, g_mouseY = c.y, g_mouseButtons = c.buttons;
        GuiPadTrackballDrag(g_valueEditor.padFader, 0);
        EXPECT_NEAR(coords->base[0], c.vx, 1e-5) << c.x << "," << c.y;
        EXPECT_NEAR(coords->base[1], c.vy, 1e-5) << c.x << "," << c.y;
    }
    g_mouseButtons = 0;
    // A right click on its own area closes it.
    ValueEditShow(g_valueEditor.padFader);
    EXPECT_FALSE(g_padOpen);
}

TEST_F(EditorsTest, TrackballTurnsTheStateVectorAsTheArcball) {
    AddToLine(kKaleido);
    ASSERT_TRUE(GuiSetPage(3));
    const int item = g_lines[0].items[0];
    ASSERT_TRUE(GuiTrackballOpenEffectParam(1));
    ASSERT_TRUE(g_trackballOpen);
    float* target = TrackballTarget();
    ASSERT_EQ(target, &g_effects[item].state[3].f);
    g_mouseButtons = 1;
    g_mouseX = 524, g_mouseY = 384;
    GuiPadTrackballDrag(g_valueEditor.trackballFader, 1);  // the press: the start point only
    EXPECT_EQ(target[0], 0.0f);
    g_mouseX = 600, g_mouseY = 420;
    GuiPadTrackballDrag(g_valueEditor.trackballFader, 0);
    RotVec expect{0, 0, 0};
    const float p0[2] = {0, 0};
    float p1[2];
    const float pointer[2] = {600, 420};
    GuiArcballMap(pointer, p1);
    const EffectType* t = EffectTypeGet(g_effects[item].type);
    const int words = t->stateWords;
    const RotVec none{0, 0, 0};
    const RotVec* orientation = words >= 3 ? reinterpret_cast<const RotVec*>(&g_effects[item].state[words - 3].f) : &none;
    GuiArcballRotate(&expect, p0, p1, FALSE, orientation);
    EXPECT_NEAR(target[0], expect.x, 1e-6);
    EXPECT_NEAR(target[1], expect.y, 1e-6);
    EXPECT_NEAR(target[2], expect.z, 1e-6);
    EXPECT_GT(std::fabs(target[0]) + std::fabs(target[1]) + std::fabs(target[2]), 0.01f);
    g_mouseButtons = 3;  // the right button puts it back
    GuiPadTrackballDrag(g_valueEditor.trackballFader, 0);
    EXPECT_EQ(target[0], 0.0f);
    EXPECT_EQ(target[1], 0.0f);
    EXPECT_EQ(target[2], 0.0f);
    g_mouseButtons = 0;
}

TEST_F(EditorsTest, PipeEditorLayoutByDimensionActionTextsAndActivityGrey) {
    AddToLine(kKaleido);
    ASSERT_TRUE(GuiSetPage(-4));
    // The chooser of "Sinus" follows the chosen dimension.
    g_pipeEditor.type = PipeTypeIndex("Sinus");
    g_pipeEditor.hasPipes = 0;
    ASSERT_TRUE(PipePanelShow());
    GuiList& dims = g_guiLists[g_pipePanel.dimList];
    ASSERT_EQ(dims.count, 4);
    g_pipePanel.dimChoice = 2;  // "3D"
    EXPECT_STREQ(dims.text[2], "3D");
    ASSERT_TRUE(PipeDimSelectNotify(0));
    EXPECT_EQ(g_pipePanel.panelIndex, 3);
    EXPECT_EQ(g_pipeEditor.dims, 3);
    g_pipePanel.dimChoice = 0;
    ASSERT_TRUE(PipeDimSelectNotify(0));
    EXPECT_EQ(g_pipePanel.panelIndex, 1);
    ASSERT_EQ(PipeCreateOrPaste(), 1);
    EXPECT_EQ(g_pipePanel.panelIndex, 1);  // a one-dimensional pipe: layout 1
    EXPECT_TRUE(HasLabel("1D"));
    // "~ACTION": its texts and the three-character key label.
    g_pipeEditor.type = PIPE_TYPE_ACTION;
    g_pipeEditor.dims = 1;
    ASSERT_EQ(PipeCreateOrPaste(), 1);
    const int action = g_pipeOrder[g_pipeOrderPos];
    ASSERT_EQ(g_pipes[action].type, PIPE_TYPE_ACTION);
    for (const char* label : {"LENGTH:", "TIME:", "MAXTIME:", "HKEY:"}) EXPECT_TRUE(HasLabel(label)) << label;
    bool keyEdit = false;
    for (int e = g_guiPanelBase.edits; e < g_guiCount.edits; e++)
        if (g_guiEdits[e].buffer == reinterpret_cast<char*>(&g_pipes[action].outputs[0]->current[2]))
            keyEdit = g_guiEdits[e].maxLength == 4;
    EXPECT_TRUE(keyEdit);
    // The instance list greys a pipe by its activity.
    EXPECT_EQ(PipeActivityColour(1), 0xFFFFFFu);
    EXPECT_EQ(PipeActivityColour(-1), 0x010101u);
    g_pipes[action].activity = -1;
    ASSERT_TRUE(PipePanelShow());
    const GuiList& inst = g_guiLists[g_pipePanel.instList];
    ASSERT_EQ(inst.count, 2);
    EXPECT_EQ(inst.colour[0], 0xFFFFFFu);
    EXPECT_EQ(inst.colour[1], 0x010101u);
    // A click on the first pipe makes it the one the editor shows.
    const int first = static_cast<int>(inst.data[0]);
    Click(inst.x1 + 10, ItemY(inst, 0));
    EXPECT_EQ(g_pipePanel.current, first);
    EXPECT_EQ(g_pipes[first].type, PipeTypeIndex("Sinus"));
    // "REMOVE>>" twice leaves the chooser.
    ASSERT_EQ(PipeDelete(), 1);
    ASSERT_EQ(PipeDelete(), 1);
    ASSERT_TRUE(PipePanelShow());
    EXPECT_EQ(g_pipeEditor.hasPipes, 0);
    EXPECT_EQ(g_pipePanel.current, -1);
}

}  // namespace

namespace {

TEST_F(EditorsTest, VersionsBindTheEditorToTheSelectedVersion) {
    AddToLine(kKaleido);
    ASSERT_TRUE(GuiSetPage(3));
    const int item = g_lines[0].items[0];
    int add = -1;
    for (int b = 0; b < g_guiCount.buttons; b++)  // the lines page's own button
        if (std::strcmp(g_guiButtons[b].caption, "AddVersion") == 0 && GuiRowAt(g_guiButtons[b].control)->page == 3)
            add = b;
    ASSERT_GE(add, 0);
    EXPECT_TRUE(g_guiButtons[add].callback(g_guiButtons[add].user));
    VersionBlock* vb = g_effects[item].versions;
    ASSERT_NE(vb, nullptr);
    EXPECT_TRUE(HasLabel("EffectVerzio"));
    // The zoom fader edits the selected version's word, and its reference resolves to it.
    const EffectType* t = EffectTypeGet(g_effects[item].type);
    float* word = &vb->arrays[VersionSelected(vb->head)][t->valueOffset[1]];
    GuiFader* zoom = FaderOn(word);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(ParamRefResolve(zoom->ref, 0), word);
    EXPECT_EQ(FaderOn(&g_effects[item].params[1]->base[0]), nullptr);
    // A selector beyond the versions still binds a version that exists.
    vb->head.selector.base[3] = 9;
    ASSERT_TRUE(ParmPanelRebuild());
    EXPECT_NE(FaderOn(&vb->arrays[1][t->valueOffset[1]]), nullptr);
}

}  // namespace

namespace {

TEST_F(EditorsTest, RotationComponentsOfASixComponentParameterWrap) {
    AddToLine("LinearColor");
    ASSERT_TRUE(GuiSetPage(3));
    const int item = g_lines[0].items[0];
    ParamRecord* bright = g_effects[item].params[0];
    ASSERT_EQ(bright->dims, 6);
    EXPECT_EQ(CountButtons("6"), 1);
    for (int c = 0; c < 6; c++) {
        GuiFader* f = FaderOn(&bright->base[c]);
        ASSERT_NE(f, nullptr) << c;
        if (c < 3) {
            EXPECT_EQ(f->ref & 15, static_cast<uint32_t>(c));
            EXPECT_EQ(f->mirror, nullptr);
        } else {
            EXPECT_EQ(f->ref & 15, static_cast<uint32_t>(c + 10));  // fields 13, 14, 15
            EXPECT_EQ(f->mirror, &g_effects[item].state[0].f);
            EXPECT_EQ(f->callback, ParmPanelRotateCb2);
        }
    }
    // "X" beside the first three, the zeroing one beside the fourth, none beside the others.
    int reset = 0, zero3 = 0;
    for (int b = g_guiPanelBase.buttons; b < g_guiCount.buttons; b++) {
        const GuiButton& btn = g_guiButtons[b];
        const GuiFader* f = GuiFaderAt(static_cast<int>(btn.user));
        if (std::strcmp(btn.caption, "X") != 0 || !f || f->value < bright->base || f->value >= bright->base + 6) continue;
        if (btn.callback == GuiFaderResetCb) reset++;
        if (btn.callback == GuiFaderZero3Cb) zero3++;
    }
    EXPECT_EQ(reset, 3);
    EXPECT_EQ(zero3, 1);
}

}  // namespace

namespace {

int RefuseShutdown(int mode, EffectInstance*) { return mode == MODE_SHUTDOWN ? FALSE : TRUE; }

TEST_F(EditorsTest, TypeChangePastesTheClipboardAndStopsOnARefusedShutdown) {
    const int kaleido = TypeIndex(kKaleido);
    ASSERT_EQ(EffectFree(EFFECT_CLIPBOARD), TRUE);
    ASSERT_EQ(EffectInit(kaleido, EFFECT_CLIPBOARD), TRUE);
    EffectReset(EFFECT_CLIPBOARD);
    g_effects[EFFECT_CLIPBOARD].params[1]->base[0] = 0.77f;
    ASSERT_TRUE(GuiSetPage(1));
    ASSERT_EQ(ParmPanelSelectType(EFFECT_TYPE_CLIPBOARD), TRUE);
    EXPECT_EQ(g_effects[EFFECT_EDIT_TEMPLATE].type, kaleido);
    EXPECT_FLOAT_EQ(g_effects[EFFECT_EDIT_TEMPLATE].params[1]->base[0], 0.77f);
    EXPECT_EQ(g_guiLists[g_parmPanel.typeList].text[g_parmPanel.typeChoice], std::string(kKaleido));
    // The old type refuses to shut down: the template stays as it is.
    const EffectType* t = EffectTypeGet(kaleido);
    const EffectRenderFn keep = t->renderFn;
    EffectTypeSetRender(kaleido, RefuseShutdown);
    EXPECT_EQ(ParmPanelSelectType(FX_TYPE_SOURCE), FALSE);
    EffectTypeSetRender(kaleido, keep);
    EXPECT_EQ(g_effects[EFFECT_EDIT_TEMPLATE].type, kaleido);
    EXPECT_EQ(ParmPanelSelectType(FX_TYPE_SOURCE), TRUE);
    EXPECT_EQ(g_effects[EFFECT_EDIT_TEMPLATE].type, FX_TYPE_SOURCE);
}

}  // namespace
