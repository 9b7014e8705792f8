// The effect and pipe registries against their tables, the automatic layouts and the
// refusals of the registration calls.
#include <cstring>
#include <string>

#include "engine/effect_list.h"
#include "engine_fixture.h"
#include "platform/win32/codepage.h"

namespace {

// Registered names are held in code page 1250 while the expected names in this file are UTF-8, so
// a name with accents has to be converted before it is compared. The "Ó" of "KALEIDOSZKÓP" is one
// byte in the first and two in the second; a plain ASCII name is the same in both.
std::string Utf8(const char* s) { return Cp1250ToUtf8(s); }

// Reads the global registries already filled when a test body starts; SecondRegistrationIsRefused
// depends on that too. These tests leave the registries as they found them, so they can run in any
// order.
class RegistryTest : public EngineTest {};

TEST_F(RegistryTest, EffectTypesMatchTheirTable) {
    // One expected type. The fields from name to params are compared with the registered entry in
    // the same order, and type is both the index looked up and the index the entry must report.
    struct Row {
        int type;
        const char* name;  // UTF-8
        uint32_t in, out, aux, inMask, outMask, auxMask;
        int state, params;
    };
    // A sample of 21 of the 46 types; the loop after it covers them all. Names are compared whole,
    // so the leading "~" or "_" and the two trailing spaces of "~CONTOUR  " count.
    const Row rows[] = {
        {0, "~_SOURCE", 1, 1, 0, 0x31F, 0x31F, 0, 0, 6},
        {1, "LinearColor", 1, 1, 0, 0x11F, 0x11F, 0, 3, 7},
        {5, "PALETTA", 1, 1, 0, 0x11F, 0x11F, 0, 0, 12},
        {7, "~CONTOUR  ", 1, 1, 2, 0x31F, 0x21F, 0x21F, 0, 2},
        {9, "~FIND_EDGES", 1, 1, 0, 0x31F, 0x21F, 0, 0, 6},
        {15, "KALEIDOSZKÓP", 1, 1, 2, 0x31F, 0x61F, 0x21F, 0, 9},
        {17, "~_HULLÁMKÁD", 1, 0, 0, 0x11F, 0x1F, 0, 0, 14},
        {18, "~FÉNYEK_GPU", 1, 1, 0, 0x21F, 0x61F, 0, 0, 11},
        {22, "FUTÁS", 1, 1, 0, 0x31F, 0x61F, 0, 0, 2},
        {23, "SZELLEMKÉP", 1, 1, 1, 0x31F, 0x21F, 0x21F, 0, 2},
        {24, "STROBOSZKÓP", 1, 1, 0, 0x31F, 0x61F, 0, 0, 5},
        {26, "~SZOVEGRENDER", 1, 1, 0, 0x31F, 0x61F, 0, 0, 15},
        {27, "_REMEMBER", 1, 0, 0, 0x31F, 0x1F, 0, 0, 1},
        {30, "MTTB_HALADO", 1, 1, 0, 0x31F, 0x61F, 0, 0, 16},
        {31, "~RENDER_OPS", 0, 0, 0, 0x31F, 0x61F, 0, 0, 16},
        {33, "~3D START", 1, 0, 0, 0x31F, 0x61F, 0, 3, 14},
        {38, "~3D_IFS PARAM", 1, 0, 0, 0x31F, 0x61F, 0, 12, 15},
        {39, "~3D_IFS_RENDER", 1, 0, 0, 0x31F, 0x61F, 0, 6, 16},
        {43, "~3D END", 1, 1, 0, 0x31F, 0x61F, 0, 0, 12},
        {44, "Group", 0, 0, 0, 0, 0, 0, 0, 1},
        {45, "CLIPBOARD", 1, 1, 0, 0x31F, 0x61F, 0, 0, 0},
    };
    // The indexes therefore run from 0 to 45. The loops in this file repeat 46 as a literal, so a
    // new type means changing them as well.
    EXPECT_EQ(g_effectTypeCount, 46);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const EffectType* t = EffectTypeGet(r.type);
        // Stops the test here, because the lines below read through the pointer.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->index, r.type);
        EXPECT_EQ(Utf8(t->name), r.name);
        EXPECT_EQ(t->inputCount, r.in);
        EXPECT_EQ(t->outputCount, r.out);
        EXPECT_EQ(t->auxCount, r.aux);
        // No row has more than one input, yet entry 3 must hold the mask as well: registration
        // fills entries past inputCount. auxMask[5] checks the same for the auxiliary buffers, of
        // which no row has more than two.
        EXPECT_EQ(t->inputMask[3], r.inMask);
        EXPECT_EQ(t->outputMask, r.outMask);
        EXPECT_EQ(t->auxMask[5], r.auxMask);
        EXPECT_EQ(t->stateWords, r.state);
        EXPECT_EQ(t->paramCount, r.params);
        // "Group" is the one exception with 0; the other rows expect -1.
        EXPECT_EQ(t->outputDefault, r.type == 44 ? 0 : -1);
    }
    // The 6-component parameters keep their extra vectors in the state words.
    for (int type = 0; type < 46; type++) {
        const EffectType* t = EffectTypeGet(type);
        int six = 0;
        for (int i = 0; i < t->paramCount; i++) six += t->params[i]->dims == 6;
        // A 6-component parameter needs 3 state words for its second vector. Type 38 has 12 state
        // words, so four of its parameters must have 6 components; a type without such parameters
        // must have none.
        EXPECT_EQ(3 * six, t->stateWords) << type;
    }
    // The clipboard entry has no function to call although it counts as a type, so a null renderFn
    // is legal in the table.
    EXPECT_EQ(g_effectTypes[45].renderFn, nullptr);
    EXPECT_EQ(g_effectTypes[44].renderFn, &FxGroup);
    EXPECT_FALSE(EffectTypeIsStub(10));  // "_SWIRL" is built
    EXPECT_FALSE(EffectTypeIsStub(17));  // so is "~_HULLÁMKÁD"
    // "~_SOURCE" is built: registered with its own function, before any manager runs.
    EXPECT_EQ(g_effectTypes[0].renderFn, &FxSource);
    EXPECT_FALSE(EffectTypeIsStub(0));
}

TEST_F(RegistryTest, ParameterTemplatesKeepSlotsDefaultsAndLists) {
    // pos is the place of a parameter in params, and slot is the number it was registered under.
    // They often differ: in type 3 "ERO" is at place 0 with slot 4, and "Lépcső" is at place 1
    // with slot 0.
    struct Row {
        int type, pos, slot, range, dims;
        float b0, b1, b2;
        uint32_t flags;
        int list;
        const char* name;
    };
    const Row rows[] = {
        {0, 0, 0, 14, 1, 1, 0, 0, PARAM_CLAMP, 0, "Source"},
        {1, 0, 0, -1, 6, 0, 0, 0, PARAM_RELATIVE, -1, "Brightness"},
        {3, 0, 4, -1, 3, 0, 0, 0, PARAM_CLAMP, -1, "ERO"},
        {3, 1, 0, 0, 3, 0, 0, 0, PARAM_CLAMP, -1, "Lépcső"},
        {4, 1, 1, 0, 3, 0.2f, 0.2f, 0.2f, 0, -1, "RGB Sűrűség"},
        {5, 2, 5, 0, 3, 0.125f, 0.125f, 0.125f, 0, -1, "Suruseg"},
        {5, 10, 11, 0, 2, 0, 0, 0, 0, -1, "Inverse"},
        {16, 4, 6, 3, 1, 0, 0, 0, 0, 70, "Wrap Mod"},
        {16, 9, 11, 1, 1, 1, 0, 0, 0, -1, "to_BB"},
        {17, 0, 0, -1, 1, 0.3f, 0, 0, 0, -1, "Szívóerő"},
        {20, 0, 2, 0, 1, 0, 0, 0, 0, -1, "Ero(W)"},
        {30, 10, 10, 0, 3, 0.7f, 0.3f, 1, PARAM_CLAMP, -1, "Factor"},
        {31, 8, 8, 10, 2, 1, 0, 0, 0, 20, "Sou/des alfa"},
        {33, 1, 1, -1, 6, 0, -1, 0, PARAM_RELATIVE, -1, "Kamera poz"},
        {33, 9, 9, 0, 1, 0.866f, 0, 0, 0, -1, "z_átf.(1-10^6)"},
        {36, 9, 9, 15, 1, 15, 0, 0, 0, 0, "Textura"},
        {44, 0, 0, 6, 1, 0, 0, 0, 0, -1, "GroupNum"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const EffectType* t = EffectTypeGet(r.type);
        const ParamRecord* p = t->params[r.pos];
        EXPECT_EQ(Utf8(t->paramNames[r.pos]), r.name);
        // The two maps must be inverses of each other. For "Wrap Mod" of type 16, place 4 gives
        // slot 6 and slot 6 gives back place 4.
        EXPECT_EQ(g_effectSlotMap[r.type][r.pos], r.slot);
        EXPECT_EQ(g_effectSlotPos[r.type][r.slot], r.pos);
        EXPECT_EQ(p->range, r.range);
        EXPECT_EQ(p->dims, r.dims);
        EXPECT_FLOAT_EQ(p->base[0], r.b0);
        EXPECT_FLOAT_EQ(p->base[1], r.b1);
        EXPECT_FLOAT_EQ(p->base[2], r.b2);
        // The current value starts equal to the base, so a parameter can be read before its first
        // update.
        EXPECT_FLOAT_EQ(p->current[0], r.b0);
        EXPECT_EQ(p->flags, r.flags);
        EXPECT_EQ(t->optionList[r.pos], r.list);
        EXPECT_EQ(p->sourcePipe, -1);
        // Parameters with 6 components start with gain 1 and the others with 0. With gain 0 a link
        // leaves the base unchanged, unless PARAM_RELATIVE forces the gain to 1.
        EXPECT_FLOAT_EQ(p->scale, r.dims == 6 ? 1.0f : 0.0f);
    }
    // The second default vector of a 6-component parameter.
    EXPECT_FLOAT_EQ(g_effectTypes[38].params[10]->base[3], 0.03f);
    EXPECT_FLOAT_EQ(g_effectTypes[38].params[10]->base[4], 0.1f);
    // File lists.
    const ParamRecord* font = g_effectTypes[26].params[12];
    ASSERT_NE(font->fileSlots, nullptr);
    // Range 7 goes with the eight file slots, 0 to 7. The last slot is looked at below to show
    // that the placeholder name reaches the end of the block.
    EXPECT_EQ(font->range, 7);
    EXPECT_EQ(font->fileSlots->extensionSet, 2u);
    EXPECT_EQ(font->fileSlots->tagRow, -1);
    EXPECT_NE(strstr(font->fileSlots->fileNames[7], "--empty--."), nullptr);
    ASSERT_NE(font->fileSlots->versionHead, nullptr);
    EXPECT_FLOAT_EQ(font->fileSlots->versionHead->selector.base[0], 1.0f);
    const ParamRecord* curve = g_effectTypes[36].params[0];
    EXPECT_EQ(curve->fileSlots->selectorRows, 16u);
    EXPECT_EQ(curve->fileSlots->tagRow, 0);
    EXPECT_EQ(curve->fileSlots->tagCount, 4u);
    // The lists of types 36 and 37 follow each other in the tag table: the first starts at 0 and
    // counts 4, so the second starts at 4.
    EXPECT_EQ(g_effectTypes[37].params[0]->fileSlots->tagRow, 4);
}

TEST_F(RegistryTest, MenuOrderAndOptionLists) {
    for (int t = 0; t < 46; t++) {
        // The position table and the order table must agree in both directions. The clipboard type
        // has no menu place and is marked -1, so it must be skipped before its position is used as
        // an index.
        int pos = g_effectMenuPos[t];
        if (t == 45) {
            EXPECT_EQ(pos, -1);
            continue;
        }
        // An assertion that ends the test, since a negative position would index before the start
        // of g_effectMenuOrder.
        ASSERT_GE(pos, 0) << t;
        EXPECT_EQ(g_effectMenuOrder[pos], t);
    }
    // Position and type number are independent here. Type 36 sits at 44, and position 36 itself is
    // a gap holding -1, so code walking the menu has to skip such entries.
    EXPECT_EQ(g_effectMenuPos[36], 44);
    EXPECT_EQ(g_effectMenuPos[44], 45);
    EXPECT_EQ(g_effectMenuOrder[36], -1);

    // The texts are padded with blanks to 15 characters and the padding is compared too. The
    // argument is the option's value, not its caption: value 3 of list 85 shows "4".
    EXPECT_STREQ(OptionListText(85, 3), "4              ");
    EXPECT_STREQ(OptionListText(37, 23), "DotProduct3    ");
    EXPECT_STREQ(OptionListText(140, 10), "fprem(x,y)   ! ");
    EXPECT_STREQ(OptionListText(180, 10), "               ");  // value 10 is past the table: blank
    EXPECT_EQ(strlen(OptionListRow(189)), 15u);
}

TEST_F(RegistryTest, PanelLayouts) {
    // Five rows per one-component parameter: name, pipe list, "M", "S", "V".
    EXPECT_EQ(g_effectTypes[25].panel.rowCount, 111);
    // Each one-component parameter takes two value words, one for the value and one for the scale.
    // Parameters 0 and 1 use words 0 to 3, so parameter 2 starts at word 4.
    const EffectType& blur = g_effectTypes[6];
    EXPECT_EQ(blur.rowsPerParam[0], 5);
    EXPECT_EQ(blur.valueOffset[2], 4);
    EXPECT_EQ(blur.valueCount, 6);
    // Row 4 is the fifth and last row of the first parameter. Its fader is handled by the scale
    // callback and points at the parameter record, which ties the row to the right data.
    const PanelRow& v = blur.panel.rows[4];
    EXPECT_STREQ(v.label, "V");
    EXPECT_EQ(v.kind, ROW_FADER);
    EXPECT_EQ(v.handler, &PanelCbScale);
    EXPECT_EQ(v.param, blur.params[0]);
    // A file block: 2 value words, 7 rows.
    const EffectType& pal = g_effectTypes[5];
    EXPECT_EQ(pal.rowsPerParam[7], 7);
    EXPECT_EQ(pal.valueOffset[8] - pal.valueOffset[7], 2);
    // No type's layout reaches the 128-row bound (a layout that did would have lost rows).
    for (int t = 0; t < 46; t++) EXPECT_LT(g_effectTypes[t].panel.rowCount, PANEL_ROW_MAX) << t;
    EXPECT_EQ(g_effectTypes[45].valueCount, 0);
}

TEST_F(RegistryTest, PanelRefusesTheRowPastItsTable) {
    static Panel scratch;  // large; not on the stack
    // A static object keeps its contents when the test is repeated in one process, so it is
    // emptied explicitly.
    scratch = {};
    // EffectTypeAddWidget appends to whatever g_curPanel points at. The pointer is put back
    // afterwards so that later calls do not write into the scratch panel.
    Panel* saved = g_curPanel;
    g_curPanel = &scratch;
    // The row number is passed as x, so each row carries its own index. The refused call uses 999,
    // which would show up in the last row if it had been written there.
    for (int i = 0; i < PANEL_ROW_MAX; i++) ASSERT_TRUE(EffectTypeAddWidget(&PanelCbName, "", ROW_NAME, i, 0, 1, 1, i));
    EXPECT_FALSE(EffectTypeAddWidget(&PanelCbName, "", ROW_NAME, 999, 0, 1, 1, 999));
    g_curPanel = saved;
    EXPECT_EQ(scratch.rowCount, PANEL_ROW_MAX);
    EXPECT_EQ(scratch.rows[PANEL_ROW_MAX - 1].x, PANEL_ROW_MAX - 1);  // the last row kept, not overwritten
}

TEST_F(RegistryTest, PipeTypesMatchTheirTable) {
    // One expected pipe type. menu is its place in the pipe menu, which need not follow the type
    // number: type 24 "volume" is at 22 while type 22 "BeatOption" is at 25.
    struct Row {
        int type;
        const char* name;
        uint32_t mask;
        int params, outputs, menu;
    };
    const Row rows[] = {
        {0, "Sinus", 15, 7, 0, 0},        {1, "RC/CR-filter", 7, 5, 1, 1}, {6, "Curve", 15, 10, 1, 6},
        {11, "Matrixsum", 8, 4, 1, 11},   {12, "Rotate", 8, 6, 1, 12},     {14, "ObjectSpace", 8, 4, 2, 14},
        {18, "Eroter", 4, 11, 0, 18},     {19, "Mozgas", 8, 6, 2, 19},     {22, "BeatOption", 15, 3, 0, 25},
        {23, "SOUND WAVE", 15, 3, 1, 26}, {24, "volume", 15, 3, 1, 22},    {26, "wide band", 15, 5, 2, 24},
        {27, "HW input", 15, 3, 0, 29},   {28, "~ACTION", 1, 4, 1, 30},    {32, "2fader", 1, 2, 0, 34},
        {33, "CLIPBOARD", 15, 0, 0, -1},
    };
    EXPECT_EQ(g_pipeTypeCount, 34);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const PipeType* t = PipeTypeGet(r.type);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, r.name);
        EXPECT_EQ(t->dimMask, r.mask);
        EXPECT_EQ(t->paramCount, r.params);
        EXPECT_EQ(t->outputCount, r.outputs);
        EXPECT_EQ(g_pipeMenuPos[r.type], r.menu);
        // Unlike the effect registry, where the clipboard type has no function, each pipe type
        // sampled here has one, the clipboard included.
        EXPECT_NE(t->evaluate, nullptr);
    }
    // The tab belongs to the stored name, so a lookup by name has to include it.
    EXPECT_STREQ(g_pipeTypes[1].paramNames[1], "Tau\t");
    EXPECT_STREQ(g_pipeTypes[12].paramNames[2], "tengely\t");
    // The two slot clashes: the later registration wins.
    EXPECT_EQ(PipeSlotPosition(32, 0), 1);                           // "Activate"
    // Outputs are numbered after the parameters. Type 28 has 4 parameters at places 0 to 3, so its
    // output is place 4, and slot 2 leads there instead of to a parameter.
    EXPECT_EQ(PipeSlotPosition(28, 2), g_pipeTypes[28].paramCount);  // the output
    EXPECT_EQ(PipeSlotPosition(6, 8), 5);                            // "Replaymode"
    // Defaults: the second vector is zero for range -1.
    const ParamRecord* product = g_pipeTypes[5].params[0];
    EXPECT_FLOAT_EQ(product->base[0], 1.0f);
    EXPECT_FLOAT_EQ(product->base[3], 0.0f);
    const ParamRecord* erosseg = g_pipeTypes[26].params[4];
    EXPECT_FLOAT_EQ(erosseg->base[5], 0.5f);
    EXPECT_EQ(g_pipeTypes[30].optionList[2], 140);
    EXPECT_EQ(g_pipeTypes[11].sixIndex[1], 1);
    const ParamRecord* curveLoad = g_pipeTypes[6].params[0];
    ASSERT_NE(curveLoad->fileSlots, nullptr);
    EXPECT_STREQ(curveLoad->fileSlots->folder, "\\Zentrova\\Datas\\");
    EXPECT_EQ(curveLoad->fileSlots->selectorRows, 10u);
    EXPECT_EQ(curveLoad->fileSlots->tagCount, 4u);
    // A parameter that follows the pipe's dims shows 1, 2, 3 or 6 value rows.
    const PipeType& sinus = g_pipeTypes[0];
    EXPECT_EQ(sinus.headerRows[4], 6);
    for (int k = 1; k <= 4; k++) {
        // k is a layout number, not a component count; the table turns 1, 2, 3, 4 into 1, 2, 3, 6
        // components. Three rows are fixed and each component adds two, so k = 1 gives 5 rows and
        // k = 4 gives 15.
        const int n = (int[]){0, 1, 2, 3, 6}[k];
        EXPECT_EQ(sinus.rowsPerParam[k][0], 3 + 2 * n) << k;
    }
}

TEST_F(RegistryTest, SecondRegistrationIsRefused) {
    // The refusal must come before anything is added, which the unchanged counts below show.
    // Registering again is possible only after a release, as in RegistrationCallsTest.
    EXPECT_EQ(EffectTypesRegister(), FALSE);
    EXPECT_EQ(PipeTypesRegister(), FALSE);
    EXPECT_EQ(g_effectTypeCount, 46);
    EXPECT_EQ(g_pipeTypeCount, 34);
}

// An effect function that fails only its initialisation call, to show that registration makes that
// call and heeds its result.
int RefuseInit(int mode, EffectInstance*) { return mode == MODE_INIT ? FALSE : TRUE; }

// Registrations on an emptied registry.
class RegistrationCallsTest : public EngineTest {
protected:
    // The base set-up runs first and the registries are emptied after it, so the tests start from
    // count 0 and their first valid type index is 0.
    void SetUp() override {
        EngineTest::SetUp();
        EffectTypesRelease();
        PipeTypesRelease();
    }
};

TEST_F(RegistrationCallsTest, RefusalsPoisonLaterRegistrations) {
    // The index must equal the current count, which is 0, so index 1 is refused. The refused call
    // still takes an entry, which is why the same index is accepted on the next line.
    EXPECT_EQ(EffectTypeRegister(1, "x", nullptr, 0, 1, 1, 0, 0, 0, 0, -1, -1, -1, 0), FALSE);
    EXPECT_EQ(EffectTypeRegister(1, "y", nullptr, 0, 1, 1, 0, 0, 0, 0, -1, -1, -1, 0), TRUE);  // count is 1 now
    // Index 2 matches the count by now, so only the failed initialisation can cause this refusal.
    // In the same way index 3 is right below, and only the 5 inputs are wrong.
    EXPECT_EQ(EffectTypeRegister(2, "z", RefuseInit, 0, 1, 1, 0, 0, 0, 0, -1, -1, -1, 0), FALSE);
    EXPECT_EQ(EffectTypeRegister(3, "w", nullptr, 0, 5, 1, 0, 0, 0, 0, -1, -1, -1, 0), FALSE);  // 5 inputs
}

TEST_F(RegistrationCallsTest, LimitsAndColumnBreak) {
    // The last argument reserves extra value words, here 2, which come back in the value count
    // below.
    ASSERT_EQ(EffectTypeRegister(0, "t", nullptr, 0, 1, 1, 0, 0, 0, 0, -1, -1, -1, 2), TRUE);
    for (int i = 0; i < 20; i++) ASSERT_EQ(EffectTypeAddParam("p", i, 0, 6, 1, 0), TRUE);
    // Twenty parameters fill the type. This one is smaller than those before it, so it is refused
    // for the number of parameters and not for its size.
    EXPECT_EQ(EffectTypeAddParam("p21", 20, 0, 1, 1, 0), FALSE);
    EXPECT_EQ(EffectTypeClose(), TRUE);
    // Each 6-component parameter takes 6 values and a scale; the panel moves to x 320 once
    // a parameter would pass y 675.
    const EffectType& t = g_effectTypes[0];
    // 20 parameters of 7 words and the 2 reserved words make 142.
    EXPECT_EQ(t.valueCount, 20 * 7 + 2);
    // Stays -1 when no row lies in the right column. The check that it is above 0 therefore
    // rejects both a panel that never broke and one that began on the right.
    int firstRight = -1;
    for (int i = 0; i < t.panel.rowCount && firstRight < 0; i++)
        if (t.panel.rows[i].x >= 320) firstRight = i;
    ASSERT_GT(firstRight, 0);
    EXPECT_EQ(t.panel.rows[firstRight].y, 0);

    ASSERT_EQ(EffectTypeRegister(1, "empty", nullptr, 0, 1, 1, 0, 0, 0, 0, -1, -1, -1, 3), TRUE);
    EXPECT_EQ(EffectTypeClose(), TRUE);
    // Without parameters only the 3 reserved words remain, and there is nothing to show on the
    // panel.
    EXPECT_EQ(g_effectTypes[1].valueCount, 3);
    EXPECT_EQ(g_effectTypes[1].panel.rowCount, 0);

    ASSERT_EQ(PipeTypeRegister(15, 0, "pipe"), TRUE);
    for (int i = 0; i < 16; i++) ASSERT_EQ(PipeTypeAddParam("p", i, -1, 0, 0, 0.5f, 0), TRUE);
    EXPECT_EQ(PipeTypeAddParam("p17", 16, 0, 0, 0, 0, 0), FALSE);
    // Outputs take slots from the same numbering as parameters, so they start at 16, behind the
    // parameters' 0 to 15. Four fit and the fifth is refused.
    for (int i = 0; i < 4; i++) ASSERT_EQ(PipeTypeAddOutput(16 + i, 0, 0, 0), TRUE);
    EXPECT_EQ(PipeTypeAddOutput(20, 0, 0, 0), FALSE);
    const ParamRecord* p = g_pipeTypes[0].params[0];
    const float expected[6] = {0.5f, 0.5f, 0.5f, 0, 0, 0};
    for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(p->base[i], expected[i]);
}

}  // namespace
