// The option-list texts: the documented meaning of the values of discrete parameters.
// Option-list id n names row n; value v of such a parameter shows row n + v.
#include <cstring>

#include "engine/effect_types.h"

namespace {

// Turns the literal text blocks into one table of fixed-width, space-padded rows and answers
// lookups by row number, or by list id plus value. The table is built on the first lookup and is
// never changed afterwards, so the returned pointers stay usable while the program runs. A lookup
// outside the table gives a row of spaces instead of null, so callers can print the result without
// a test.
struct OptionBlock {
    int first;
    const char* texts[24];  // null ends a block
};

// Rows not listed are blank.
const OptionBlock BLOCKS[] = {
    {0, {"InTex", "ThisLine Sour1", "ThisLine Sour2", "ThisLine Sour3", "ThisLine Sour4", "MixLine Sour1",
         "MixLine Sour2", "OtherLine Sour1", "OtherLine Sour2", "OtherLine Sour3", "OtherLine Sour4", "Remember 1",
         "Remember 2", "1st Line End", "2nd Line End"}},
    {20, {"Zero", "One", "SrcColor", "InvSrcColor", "SrcAlpha", "InvSrcAlpha", "DestAlpha", "InvDestAlpha",
          "DestColor", "InvDestColor", "SrcAlphaSaturat", "BothSrcAlpha", "BothInvSrcAlpha"}},
    {33, {"Diffuse", "Current", "Texture", "TFactor"}},
    {37, {"Disable", "Select  arg 1", "Select arg 2", "Modulate", "Modulate 2*", "Modulate 4*", "Add", "Add Signed",
          "Add Signed 2*", "Substract", "Add Smoothly", "BlendDiffuseAlf", "Blend Text Alfa", "BlendFactorAlfa",
          "Bl.Text.Alfa PM", "Bl. CurrentAlfa", "PreModulate", "Mod.Alfa AddCol", "Mod Col AddAlfa",
          "M.InvAlf AddCol", "M.InvCol AddAlf", "BumpENVMAP", "BumpEnvMapLumin", "DotProduct3"}},
    {61, {"Never", "Less", "Equal", "LessEqual", "Greater", "NotEqual", "Greater Equal", "Always"}},
    {69, {"NONE", "WRAP", "MIRROR", "CLAMP", "BORDER"}},
    {74, {"X->X,Y->Y", "X->Y,Y->X", "X->X,Y->Y,SATU", "X->Y,Y->X,SATU"}},
    {80, {"Logarithmic", "Reciprocal", "Julia-Set"}},
    {85, {"3", "6", "8", "4"}},
    {90, {"64 reflect", "128 reflect", "64 iso-height", "128 iso-height"}},
    {95, {"Black/Image", "Image/White", "Black/White"}},
    {100, {"None", "Complement Arg1", "Complement Arg2", "Complement Both"}},
    {104, {"Fog Only", "Fog+Gouraud", "Fog+Sphere Env", "Fog+Palette-Env", "Hair Only", "Hair+Gouraud",
           "Hair+SphereEnv", "Hair+Pal. -End"}},
    {114, {"No Limit", "0,1 Cyclic", "Stop at 0,1", "-1,1 Cyclic"}},
    {120, {"/8", "/4", "/2", "*1", "*2", "*4", "*8"}},
    {130, {"/1000", "/100", "/10", "*1", "*10", "*100", "*1000"}},
    {140, {"sqrt(x)", "exp(x)", "ln(x)", "abs(x)", "inverse(X^-1)", "Pseudo Random", "Animation_dt"}},
    {150, {"fprem(x,y)   ! ", "x-fprem(x,y) ! ", "x scalar * y  !", "x vectorial * y", "saturate upper!",
           "saturate lower!", "exp(x,a)", "ln(x,a)"}},
    {160, {"NONE", "RGB -> YUV", "YUV -> RGB", "RGB<>CMY"}},
    {165, {"RGB->B&W->PAL", "RPAL,GPAL,BPAL", "TRI-PAL"}},
    {170, {"1.SLIDER ONLY", "ALL SLIDER WORK"}},
    {172, {"Built-in pal.-s", "texture input", "file pal.-s"}},
    {180, {"NUM / +-1", "NUM * +-1", "NUM / BEAT", "NUM * BEAT", "NUM PAD DRIVE", "JOYSTICK", "MIDI takt"}},
};

struct OptionTable {
    char rows[OPTION_ROWS][OPTION_ROW_SIZE];
    char blank[OPTION_ROW_SIZE];
    OptionTable() {
        // Spaces come first, so unlisted rows show as blank and a text shorter than its row needs
        // no padding of its own.
        memset(rows, ' ', sizeof rows);
        memset(blank, ' ', sizeof blank);
        blank[OPTION_ROW_SIZE - 1] = 0;
        for (auto& r : rows) r[OPTION_ROW_SIZE - 1] = 0;
        // A block ends at its first null text or after 24 texts. The block at row 37 fills all 24
        // places and has no null, so the bound on i is what stops it, at row 60.
        for (const OptionBlock& b : BLOCKS)
            for (int i = 0; i < 24 && b.texts[i]; i++) {
                size_t n = strlen(b.texts[i]);
                // The copy leaves out the terminator and stops at 15 characters. "Zero" therefore
                // keeps the spaces behind it, and the row ends at the 0 already stored in its last
                // byte.
                memcpy(rows[b.first + i], b.texts[i], n < 15 ? n : 15);
            }
    }
};

const OptionTable& Table() {
    static const OptionTable table;
    return table;
}

}  // namespace

const char* OptionListRow(int row) {
    const OptionTable& t = Table();
    return row >= 0 && row < OPTION_ROWS ? t.rows[row] : t.blank;
}

const char* OptionListText(int list, int value) {
    // Both parts are tested before they are added: list 20 with value -1 would otherwise give row
    // 19, which is outside that list. A good pair such as list 61, value 2 gives row 63, "Equal".
    if (list < 0 || value < 0) return Table().blank;
    return OptionListRow(list + value);
}
