// The colour and curve tables the colour effects build, checked entry by entry.
#include <cmath>

#include "effects2d/color_matrix.h"
#include "effects2d/curves.h"
#include "engine/pipe_store.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

using TablesTest = FxTest;

// Output channel k of the mix tables for the input (r, g, b).
int MixOut(int k, int r, int g, int b) {
    // The first index is the input channel, the second the output channel. Entries are in
    // quarters, so the three parts are added before the shift and lose no fraction one by one: a
    // sum of 800 gives 200. A negative sum is clamped to 0.
    const int s = g_mixTables[0][k][r] + g_mixTables[1][k][g] + g_mixTables[2][k][b];
    return std::clamp(s >> 2, 0, 255);
}

TEST_F(TablesTest, LinearColorTransformsColours) {
    struct Case {
        const char* what;
        float saturation, contrast;
        // A space of 0 or more is set and tested as it is; -1 selects the branch that chains two
        // conversions.
        int space;
        int (*expect)(int k, int r, int g, int b);  // -1 leaves a channel unchecked
    } cases[] = {
        {"colours kept", 0.5f, 0.25f, 0, [](int k, int r, int g, int b) { return k == 0 ? r : k == 1 ? g : b; }},
        {"RGB<>CMY inverts", 0.5f, 0.25f, 3,
         [](int k, int r, int g, int b) { return 255 - (k == 0 ? r : k == 1 ? g : b); }},
        {"saturation 0 is grey", 0.0f, 0.25f, 0, [](int, int r, int g, int b) { return (r + g + b) / 3; }},
        {"contrast 0.5 doubles", 0.5f, 0.5f, 0,
         [](int k, int r, int g, int b) { return std::min(255, 2 * (k == 0 ? r : k == 1 ? g : b)); }},
        {"to YUV and back", 0.5f, 0.25f, -1, [](int k, int r, int g, int b) { return k == 0 ? r : k == 1 ? g : b; }},
    };
    const int e = Instance(EFFECT_TYPE_LINEARCOLOR, -1, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(e, LINCOL_SATURATION, {c.saturation});
        Set(e, LINCOL_CONTRAST, {c.contrast, c.contrast, c.contrast});
        if (c.space >= 0) {
            Set(e, LINCOL_SPACE, {static_cast<float>(c.space)});
            // The transform is built from refreshed parameters, so each change by Set is followed
            // by a refresh before FxLinearColorXform is called.
            EffectRefreshParams(e);
            FxMixTablesFromXform(FxLinearColorXform(&g_effects[e]));
        } else {
            // YUV -> RGB after RGB -> YUV: the one is the other's inverse.
            Set(e, LINCOL_SPACE, {1});
            EffectRefreshParams(e);
            const ColorXform to = FxLinearColorXform(&g_effects[e]);
            Set(e, LINCOL_SPACE, {2});
            EffectRefreshParams(e);
            const ColorXform back = FxLinearColorXform(&g_effects[e]);
            ColorXform both = {};
            for (int i = 0; i < 3; i++)
                for (int k = 0; k < 3; k++) {
                    // Colours are row vectors here, out[k] = sum of in[i] x m[i][k] + t[k], so the
                    // conversion applied first stands on the left of the product.
                    for (int j = 0; j < 3; j++) both.m[i][k] += to.m[i][j] * back.m[j][k];
                    both.t[k] = 0;
                }
            for (int k = 0; k < 3; k++) {
                // The first offset passes through the second matrix before the second offset is
                // added. Adding the two offsets directly would shift the colours.
                both.t[k] = back.t[k];
                for (int j = 0; j < 3; j++) both.t[k] += to.t[j] * back.m[j][k];
            }
            FxMixTablesFromXform(both);
        }
        const int colours[][3] = {{0, 0, 0}, {255, 255, 255}, {200, 40, 90}, {13, 250, 128}, {64, 64, 192}};
        // The tolerance of one level allows for rounding in the tables. For 200, 40, 90 the grey
        // case expects 110 in each channel, and the doubled contrast expects 255, 80 and 180.
        for (const auto& rgb : colours)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(MixOut(k, rgb[0], rgb[1], rgb[2]), c.expect(k, rgb[0], rgb[1], rgb[2]), 1)
                    << "channel " << k << " of " << rgb[0] << "," << rgb[1] << "," << rgb[2];
    }
}

TEST_F(TablesTest, PaletteBlendsShiftsInvertsAndReadsOnlyWholeFiles) {
    // Palette 9 white, palette 0 black: blended half and half at "Paletta" 0.95.
    memset(g_palettes[9], 200, PALETTE_BYTES);
    memset(g_palettes[0], 0, PALETTE_BYTES);
    const int e = Instance(EFFECT_TYPE_PALETTA, -1, -1);
    Set(e, PAL_STRENGTH, {1});
    // 0.95 lies halfway between palette 9 and the one after it, which wraps round to palette 0.
    // Entries of 200 and 0 therefore blend to 100.
    Set(e, PAL_CHOICE, {0.95f});
    Set(e, PAL_DENSITY, {0.125f});  // one palette entry per level
    EffectRefreshParams(e);
    static PaletteTables t;
    FxPaletteTables(&g_effects[e], nullptr, 0, 0, &t);
    for (int j : {0, 77, 255}) EXPECT_NEAR(t.out[1][1][j], 100, 0.01) << j;

    // "Inverse" (0.5, 0) inverts every entry; (0, 0.25) those of inputs 128..255.
    Set(e, PAL_INVERSE, {0.5f, 0});
    EffectRefreshParams(e);
    FxPaletteTables(&g_effects[e], nullptr, 0, 0, &t);
    // Inverting takes the blended value from 255, so 100 becomes 155.
    EXPECT_NEAR(t.out[0][0][10], 155, 0.01);
    Set(e, PAL_INVERSE, {0, 0.25f});
    EffectRefreshParams(e);
    FxPaletteTables(&g_effects[e], nullptr, 0, 0, &t);
    // 127 and 128 are the two sides of the boundary, so a range that is off by one entry fails
    // here.
    EXPECT_NEAR(t.out[0][0][127], 100, 0.01);
    EXPECT_NEAR(t.out[0][0][128], 155, 0.01);
    Set(e, PAL_INVERSE, {0, 0});

    // File slots: slot 0 holds a whole palette, slot 1 a file too short to be one, which
    // counts as the ramp; "Paletta" 0.85 blends them half and half.
    FileSlotBlock* slots = Par(e, PAL_FILES).fileSlots;
    // Fatal, because the lines below write through this pointer.
    ASSERT_NE(slots, nullptr);
    // The short file is one byte under the full size and filled with 250. If it were read after
    // all, entry 100 would come out as 145 and not as 70.
    std::vector<uint8_t> whole(PALETTE_BYTES, 40), shortFile(PALETTE_BYTES - 1, 250);
    slots->files[0].buffer = whole.data();
    slots->files[0].fileSize = PALETTE_BYTES;
    slots->files[1].buffer = shortFile.data();
    slots->files[1].fileSize = PALETTE_BYTES - 1;
    Set(e, PAL_SOURCE, {PAL_SOURCE_FILES});
    Set(e, PAL_CHOICE, {0.85f});
    EffectRefreshParams(e);
    FxPaletteTables(&g_effects[e], nullptr, 0, 0, &t);
    for (int j : {0, 100, 255}) {
        EXPECT_NEAR(t.out[0][0][j], 0.5 * 40 + 0.5 * j, 0.01) << j;  // own channel: the ramp
        EXPECT_NEAR(t.out[0][1][j], 0.5 * 40, 0.01) << j;            // other channels: black
    }
    // The slots point into the two local vectors, so they are emptied before the vectors go out of
    // scope and leave the pointers dangling.
    slots->files[0] = {};
    slots->files[1] = {};

    // "Rot.poz" shifts the index by 256 x value.
    Set(e, PAL_SOURCE, {PAL_SOURCE_BUILTIN});
    Set(e, PAL_CHOICE, {0});
    Set(e, PAL_ROT_POS, {0.25f});
    // Each entry now holds its own index, so the value read back shows which entry was used.
    for (int j = 0; j < 256; j++) g_palettes[0][j] = static_cast<uint8_t>(j);
    EffectRefreshParams(e);
    FxPaletteTables(&g_effects[e], nullptr, 0, 0, &t);
    // A quarter turn is 64 entries: level 10 reads entry 74, and level 200 reads 264, which wraps
    // to 8.
    EXPECT_NEAR(t.out[0][0][10], 74, 0.01);
    EXPECT_NEAR(t.out[0][0][200], 8, 0.01);

    // Texture input: a 16-bit row widened to 8 bits; levels past a narrow row repeat its
    // last pixel.
    const uint16_t texels[2] = {0xF800, 0x07E0};
    const uint8_t* row = reinterpret_cast<const uint8_t*>(texels);
    // All three row pointers share one row of two pixels, the first pure red and the second pure
    // green.
    const uint8_t* const texRows[3] = {row, row, row};
    Set(e, PAL_SOURCE, {PAL_SOURCE_TEXTURE});
    Set(e, PAL_ROT_POS, {0});
    EffectRefreshParams(e);
    FxPaletteTables(&g_effects[e], texRows, TEXFMT_R5G6B5, 2, &t);
    // Widening shifts the bits up without filling the low ones, so full red, 31, becomes 248 and
    // full green, 63, becomes 252. Level 1 has no red because it reads the green pixel.
    EXPECT_NEAR(t.out[0][0][0], 248, 0.01);
    EXPECT_NEAR(t.out[0][0][1], 0, 0.01);
    EXPECT_NEAR(t.out[1][1][1], 252, 0.01);
    EXPECT_NEAR(t.out[1][1][200], 252, 0.01);
    Set(e, PAL_SOURCE, {PAL_SOURCE_BUILTIN});

    // A "Tombos Color" pipe array gives the colours: red, then blue, blended along the levels.
    PipeInstance& P = g_pipes[PIPE_TABLE_SIZE - 1];
    // P refers to a slot of the global pipe table, so its content is kept aside and put back at
    // the end of the test.
    const PipeInstance saved = P;
    float colours[6] = {1, 0, 0, 0, 0, 1};
    // Two elements of three floats each. The pipe only points to the local array, so it must not
    // outlive this test in that state.
    P.type = 0, P.dims = 3, P.count = 2, P.values = colours;
    Par(e, PAL_COLOURS).sourcePipe = PIPE_TABLE_SIZE - 1;
    Par(e, PAL_COLOURS).scale = 1;
    Set(e, PAL_ROT_POS, {0});
    EffectRefreshParams(e);
    FxPaletteTables(&g_effects[e], nullptr, 0, 0, &t);
    // The two colours share the 256 levels and the last blends back into the first: red at 0, half
    // and half at 64, blue at 128, and half and half again at 192 on the way back to red.
    const float red[] = {255, 127.5f, 0, 127.5f}, blue[] = {0, 127.5f, 255, 127.5f};
    for (int q = 0; q < 4; q++) {
        EXPECT_NEAR(t.out[0][0][64 * q], red[q], 0.01) << 64 * q;
        EXPECT_NEAR(t.out[0][2][64 * q], blue[q], 0.01) << 64 * q;
    }
    // This global element index has to be 0 again once the tables are built.
    EXPECT_EQ(g_paramElement, 0);
    // The effect is taken off the pipe before the slot gets its old content back.
    Par(e, PAL_COLOURS).sourcePipe = -1;
    P = saved;
}

TEST_F(TablesTest, CurvesGiveTheirTransferTables) {
    struct Case {
        const char* what;
        int type;
        struct Setting {
            int param;
            // Components that a case leaves out are 0, so {1} means 1, 0, 0.
            float v[3];
        };
        std::vector<Setting> params;
        // The posterize case works from 128 in steps of 32 and expects the middle of each step:
        // 0..31 gives 16 and 200 gives 208. Adding 4096, a multiple of 32, keeps the division from
        // rounding towards zero below 128. A result of -1 leaves the entry unchecked.
        int (*expect)(int i);
    } cases[] = {
        {"INVERT strength 0", EFFECT_TYPE_INVERT, {}, [](int i) { return i; }},
        {"INVERT strength 1, position 1", EFFECT_TYPE_INVERT,
         {{INVERT_STRENGTH, {1, 1, 1}}, {INVERT_POSITION, {1, 1, 1}}, {INVERT_NORMALISE, {0}}},
         [](int i) { return std::min(255, 256 - i); }},
        {"INVERT mirrored keeps the identity", EFFECT_TYPE_INVERT, {{INVERT_MIRROR, {1}}}, [](int i) { return i; }},
        {"POSTERIZE strength 0", EFFECT_TYPE_POSTERIZE, {{POSTER_STEP, {0.5f}}}, [](int i) { return i; }},
        {"POSTERIZE 32-level steps", EFFECT_TYPE_POSTERIZE, {{POSTER_STRENGTH, {1}}, {POSTER_STEP, {5.0f / 9}}},
         // Levels on a step's edge may go either way (the wrap is a remainder): not checked.
         [](int i) { return (i - 128) % 32 == 0 ? -1 : std::min(255, (i - 128 + 4096) / 32 * 32 - 4096 + 128 + 16); }},
        {"ADJUST_CURVES strength 0", EFFECT_TYPE_ADJUST_CURVES, {}, [](int i) { return i; }},
        {"ADJUST_CURVES flat channel", EFFECT_TYPE_ADJUST_CURVES,
         {{CURVES_STRENGTH, {1, 1, 1}}, {CURVES_DENSITY, {0, 0, 0}}, {CURVES_PHASE, {0.05f, 0.05f, 0.05f}}},
         [](int) { return static_cast<int>(127 * (1 + std::sin(31.415f * 0.05f))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh instance for each case, so settings a case does not list keep their defaults and
        // nothing carries over from the case before.
        const int e = Instance(c.type, -1, -1);
        for (const auto& p : c.params) Set(e, p.param, {p.v[0], p.v[1], p.v[2]});
        EffectRefreshParams(e);
        if (c.type == EFFECT_TYPE_INVERT) FxInvertTable(&g_effects[e]);
        if (c.type == EFFECT_TYPE_POSTERIZE) FxPosterizeTable(&g_effects[e]);
        if (c.type == EFFECT_TYPE_ADJUST_CURVES) FxAdjustCurvesTable(&g_effects[e]);
        // All three planes must follow the same curve, since each case gives its three channels
        // equal settings or leaves them at their defaults.
        for (int p = 0; p < 3; p++)
            for (int i = 0; i < 256; i += 5)
                if (c.expect(i) >= 0) {
                    ASSERT_NEAR(g_colorLut[p][i], c.expect(i), 1) << "plane " << p << " entry " << i;
                }
        EffectDelete(e);
    }
    // Stretching leaves a constant table alone and spans a partial one to 0..255.
    memset(g_colorLut, 90, sizeof g_colorLut);
    // Plane 1 runs from 50 to 177 while the other two stay at 90, which shows that each plane is
    // stretched by its own range. A constant plane has a range of 0 that could not be divided by.
    for (int i = 0; i < 256; i++) g_colorLut[1][i] = static_cast<uint8_t>(50 + i / 2);
    FxLutNormalize();
    EXPECT_EQ(g_colorLut[0][0], 90);
    EXPECT_EQ(g_colorLut[0][255], 90);
    EXPECT_EQ(g_colorLut[1][0], 0);
    EXPECT_EQ(g_colorLut[1][255], 255);
}

}  // namespace
