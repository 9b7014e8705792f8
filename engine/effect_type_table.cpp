// The 46 effect types in registration order, with their parameter lists. Texts are
// Windows-1250 bytes; every hex escape ends its literal so that it cannot swallow the
// letter after it.
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "device/quad_draw.h"
#include "device/texture_store.h"
#include "effects2d/blends.h"
#include "effects2d/color_matrix.h"
#include "effects2d/complex_warp.h"
#include "effects2d/curves.h"
#include "effects2d/filters.h"
#include "effects2d/film_looks.h"
#include "effects2d/text_effects.h"
#include "effects2d/grid_warps.h"
#include "effects2d/kaleidoscope.h"
#include "effects2d/light_spots.h"
#include "effects2d/ripple_tank.h"
#include "effects2d/sound_view.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/render_targets.h"
#include "platform/diag/trace.h"
#include "platform/win32/codepage.h"
#include "render3d/bracket.h"
#include "render3d/effects3d.h"
#include "render3d/generators.h"
#include "render3d/ifs.h"
#include "runtime/files.h"

namespace {

// DEF marks a row that carries defaults, and AddParam acts on it by staging them. CLAMP is not
// examined here, only passed on to EffectTypeAddParam. They are separate bits, so DEF | CLAMP is
// 9.
enum : uint32_t { DEF = 1, CLAMP = 8 };
// ParamDesc falls back to NOT_FILE, so only the rows made with File() take the file branch of
// AddParam.
enum FileKind { NOT_FILE, FILE_PAL, FILE_FONT, FILE_CURVE, FILE_OBJECT };

// One parameter row. Members with an initialiser may be left off the end: {"Render0/1", 1, 1, 1}
// means slot 1, range 1, one dimension, zero defaults, no flags and list -1. To set a later member
// the ones before it must be written out, which is why some rows carry an empty {} or a 0 in the
// middle.
struct ParamDesc {
    const char* name;
    // Written out because it need not follow the position in the row: POSTERIZE lists slot 4
    // first, and RENDERER goes from 3 to 6.
    int slot;
    int range;
    int dims;
    float def[3] = {};
    uint32_t flags = 0;  // DEF is added for any non-zero default
    // Start of the option list, or -1 when the row names none; 0 cannot mean that, because the
    // texture sources start there.
    int list = -1;
    // Second triple of defaults. The rows that fill it have six dimensions, such as Irany1 with 0,
    // 0, 1 in def and 0.03, 0.1, 0 here.
    float second[3] = {};
    FileKind file = NOT_FILE;
};

// Of this row only name, slot and file reach the registry, since AddParam returns from its file
// branch before it reads flags, defaults or list. The 7 and the 1 just fill the positions ahead of
// kind.
ParamDesc File(const char* name, int slot, FileKind kind) { return {name, slot, 7, 1, {}, 0, -1, {}, kind}; }

// One effect type: three surface counts, the three masks in the same order, the state value, then
// the parameters. LinearColor thus has one input, one output, no aux, the masks 0x11F, 0x11F and
// 0, and state 3. The row does not hold its type number; its position in TYPES is the number.
struct TypeDesc {
    const char* name;
    uint32_t in, out, aux, inMask, outMask, auxMask;
    int state;
    // An initializer_list only points at its elements. Those of TYPES live as long as the table,
    // which is static; a TypeDesc built from braces inside a function and returned would point at
    // dead ones.
    std::initializer_list<ParamDesc> params;
};

// Keeps the rows short. Being non-zero, it also switches on DEF in a row whose defaults use it.
constexpr float H = 0.5f;

// Lists: 0 texture sources, 20 blend factors, 33 arguments, 37 texture operations,
// 61 compare functions, 69 blend address modes, 70 address modes.
const TypeDesc TYPES[] = {
    {"~_SOURCE", 1, 1, 0, 0x31F, 0x31F, 0, 0,
     {{"Source", 0, 14, 1, {1}, CLAMP, 0}, {"Render0/1", 1, 1, 1}, {"Color", 2, 0, 3, {1, 1, 1}}, {"Specular", 3, 0, 3},
      {"ClearTARGET", 4, 1, 1}, {"ClearMANTEX", 5, 1, 1}}},
    {"LinearColor", 1, 1, 0, 0x11F, 0x11F, 0, 3,
     {{"Brightness", 0, -1, 6}, {"Contrast", 1, -1, 3, {0.25f, 0.25f, 0.25f}}, {"HUE", 2, -1, 1},
      {"Saturation", 3, -1, 1}, {"RGB<>YUV", 4, 3, 1, {}, 0, 160}, {"3D params", 5, 1, 1, {}, 0, 170},
      {"realBW", 6, 1, 1}}},
    {"INVERT", 1, 1, 0, 0x11F, 0x11F, 0, 0,
     {{"Er\xF5", 0, 0, 3, {}, CLAMP}, {"pozicio", 1, 0, 3, {H, 0, 0}}, {"normal-e", 2, 1, 1, {1}},
      {"tukrosgorbe", 3, 1, 1}, {"d0", 4, -1, 3}, {"d1", 5, -1, 3}, {"3D params", 6, 1, 1, {}, 0, 170}}},
    {"POSTERIZE", 1, 1, 0, 0x11F, 0x11F, 0, 0,
     {{"ERO", 4, -1, 3, {}, CLAMP}, {"L\xE9" "pcs\xF5", 0, 0, 3, {}, CLAMP}, {"poz", 1, -1, 3}, {"tolas", 2, -1, 3},
      {"bias", 3, -1, 3}, {"3D params", 5, 1, 1, {}, 0, 170}}},
    {"ADJUST_CURVES", 1, 1, 0, 0x11F, 0x11F, 0, 0,
     {{"RGB Er\xF5" "ss\xE9" "g", 0, 0, 3}, {"RGB S\xFB" "r\xFB" "s\xE9" "g", 1, 0, 3, {0.2f, 0.2f, 0.2f}},
      {"RGB Rot.poz", 2, 0, 3, {H, H, H}}, {"RGB Rot.seb", 3, -1, 3}}},
    {"PALETTA", 1, 1, 0, 0x11F, 0x11F, 0, 0,
     {{"Ero", 0, 0, 3}, {"Paletta", 1, 0, 3}, {"Suruseg", 5, 0, 3, {0.125f, 0.125f, 0.125f}}, {"Rot.poz", 2, 0, 3},
      {"Rot.seb", 3, -1, 3}, {"Tombos Color", 4, 0, 3, {}, CLAMP}, {"Textura Sel", 6, 14, 1},
      File("FILE(*.pal)", 7, FILE_PAL), {"MOD(BW,1D,3D)", 8, 2, 1, {}, 0, 165}, {"MOD2", 9, 2, 1, {}, 0, 172},
      {"Inverse", 11, 0, 2}, {"3D params", 10, 1, 1, {}, 0, 170}}},
    {"~_BLUR", 1, 1, 1, 0x31F, 0x21F, 0x21F, 0,
     {{"Er\xF5", 0, 0, 1}, {"extra", 1, 0, 1, {0.0625f}}, {"stagenum", 2, 4, 1, {1}}}},
    {"~CONTOUR  ", 1, 1, 2, 0x31F, 0x21F, 0x21F, 0, {{"Er\xF5", 0, 0, 1}, {"Sz\xE9" "less\xE9" "g", 1, 0, 1}}},
    {"~GLOWING_EDGES", 1, 1, 0, 0x31F, 0x21F, 0x21F, 0, {{"Ero", 0, 0, 1}, {"Eltol\xE1" "s", 1, 0, 1, {0.05f}}}},
    {"~FIND_EDGES", 1, 1, 0, 0x31F, 0x21F, 0, 0,
     {{"EffektEro", 0, 0, 1}, {"Bias", 1, 0, 1, {0.2f}}, {"Tol\xE1" "s", 2, -1, 1, {0.2f}},
      {"Szorz\xF3", 3, 0, 1, {0.2f}}, {"Rot.poz", 4, 0, 1, {H}}, {"Rot.seb", 5, -1, 1}}},
    {"_SWIRL", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"Ero", 0, 0, 1, {}, CLAMP}, {"Center", 1, -1, 2}, {"Zoom f/c", 2, -1, 2}, {"Rot.poz", 3, 0, 1, {H}},
      {"Rot.seb", 4, -1, 1}, {"Resolution", 5, 0, 1, {1}}, {"M\xF3" "d", 6, 1, 1}, {"sin mat", 7, -1, 2},
      {"sin frekik", 8, 0, 2}, {"sin fazisok", 9, 0, 2, {H, H}}, {"fazistolas", 10, -1, 2}, {"Gyures", 11, -1, 2}}},
    {"SAV", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"Center", 0, -1, 2}, {"Omega", 1, 0, 2}, {"Amplitudo", 2, -1, 2}, {"Fazis", 3, 0, 2}, {"FazisTol", 4, -1, 2},
      {"Resolution", 5, 0, 1, {1}}, {"M\xF3" "d", 6, 3, 1, {}, 0, 74}, {"Gyures", 7, -1, 2}}},
    {"UVEGES_DARA", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"EffektEro", 0, 0, 1}, {"UvegZoom", 1, -1, 1, {H}}, {"Resolution", 2, 0, 1, {H}}, {"Racs poz", 3, -1, 2},
      {"Dara Ampl", 4, 0, 2}, {"Dara SEED", 5, 0, 1}, {"Dara POZ", 6, -1, 2}, {"Zu-Da Dir", 7, -1, 2},
      {"Zu-Da freq", 8, -1, 2}}},
    {"RIPPLE", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"EffektEro", 0, 0, 1}, {"Amplitudo", 1, -1, 2}, {"Fazis", 2, 0, 2}, {"FazisTol", 3, -1, 2},
      {"Gyures", 4, -1, 2}}},
    {"COMPLEX", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"Ero", 0, 0, 1, {}, CLAMP}, {"KepSz", 1, -1, 1}, {"KepTol", 2, -1, 2}, {"TexZoom", 3, -1, 1},
      {"Texforg", 4, -1, 1}, {"TextTol", 5, -1, 2}, {"TAddres", 6, 3, 1, {}, 0, 70}, {"Resolution", 7, 4, 1, {2}},
      {"sin1 mat", 8, -1, 2}, {"sin2 mat", 9, -1, 2}, {"sin frekik", 10, 0, 2, {0.4f, 0.4f}},
      {"sin fazisok", 11, 0, 2}, {"fazis tolas", 12, -1, 2}, {"Mod", 13, 2, 1, {}, 0, 80}, {"Db", 14, 5, 1},
      {"Centerpoz", 15, -1, 2}, {"Gyures", 16, -1, 2}}},
    {"KALEIDOSZK\xD3" "P", 1, 1, 2, 0x31F, 0x61F, 0x21F, 0,
     {{"EffektEro", 0, 0, 1}, {"Zoom", 1, 0, 1, {0.2f}}, {"Rot.poz", 2, 0, 1, {H}}, {"Rot.seb", 3, -1, 1},
      {"TexZoom", 4, 0, 1, {0.2f}}, {"TexRot.poz", 5, 0, 1, {H}}, {"TexRot.seb", 6, -1, 1},
      {"TexKoords", 7, -1, 2, {H, 0}}, {"M\xF3" "d", 8, 3, 1, {}, 0, 85}}},
    {"RENDERER", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"Tex", 0, 14, 1, {}, 0, 0}, {"poz", 1, -1, 2}, {"zoom", 2, -1, 2}, {"rot", 3, -1, 1, {}, DEF},
      {"Wrap Mod", 6, 3, 1, {}, 0, 70}, {"Color", 7, 0, 3, {1, 1, 1}, DEF | CLAMP}, {"Specular", 8, 0, 3, {}, CLAMP},
      {"TEXpoz", 9, -1, 2}, {"TEXzoom", 10, -1, 2}, {"to_BB", 11, 1, 1, {1}, DEF}}},
    {"~_HULL\xC1" "MK\xC1" "D", 1, 0, 0, 0x11F, 0x1F, 0, 0,
     {{"Sz\xED" "v\xF3" "er\xF5", 0, -1, 1, {0.3f}}, {"Csillap\xED" "t\xE1" "s", 1, 0, 1, {H}},
      {"Rug\xF3" "er\xF5", 2, 0, 1, {H}}, {"K\xFC" "sz\xF6" "bszint", 3, 0, 1, {H}}, {"le/fel/both", 4, 2, 1},
      {"Ero:All/szin", 5, 1, 1}, {"Ero:All/gumis", 6, 1, 1}, {"hullam/zero", 7, 1, 1}, {"cseppek szama", 8, 0, 1},
      {"cseppek ereje", 9, -1, 1, {0.2f}}, {"mozgatas poz", 10, 0, 2}, {"mozgatas ero", 11, -1, 1},
      {"Bemenet", 12, 14, 1, {}, 0, 0}, {"Melyik kad", 13, 1, 1}}},
    {"~F\xC9" "NYEK_GPU", 1, 1, 0, 0x21F, 0x61F, 0, 0,
     {{"ero", 0, 0, 1, {}, CLAMP}, {"ero2", 1, 0, 1, {H}, CLAMP}, {"mozg.seb.", 2, -1, 3}, {"mozg.rad", 3, -1, 3},
      {"Fenyero", 4, 0, 3, {0.24f, 0.15f, 0.08f}}, {"col1", 5, 0, 3, {1, 0, 0}, CLAMP},
      {"col2", 6, 0, 3, {0, 1, 0}, CLAMP}, {"col3", 7, 0, 3, {0, 0, 1}, CLAMP}, {"plusz poz", 8, -1, 2},
      {"plusz rad", 9, 0, 1, {0.1f}}, {"plusz col", 10, 0, 3, {1, 1, 1}, CLAMP}}},
    {"~DOMBVIL", 1, 1, 0, 0x21F, 0x61F, 0, 0,
     {{"ero", 0, 0, 1}, {"kiemeles", 1, 0, 1, {0.3f}}, {"Kepzoom", 2, -1, 1}, {"Keprot", 3, -1, 1},
      {"Keptolas", 4, -1, 2}, {"Vmod", 5, 3, 1, {}, 0, 90}, {"TexAddress", 6, 2, 1, {}, 0, 70},
      {"RHW params", 7, -1, 3}, {"Melyik domb", 8, 1, 1}}},
    {"_FILMES", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"Ero(W)", 2, 0, 1}, {"Fut\xE1" "sPoz", 0, 0, 1}, {"Fut\xE1" "sSeb", 1, -1, 1}, {"Color", 3, 0, 3},
      {"RenderPic", 4, 1, 1, {1}}}},
    {"KARCOK", 1, 1, 0, 0x11F, 0x11F, 0, 0, {{"KarcSzam", 0, 0, 1}, {"KarcHossz", 1, 0, 1}}},
    {"FUT\xC1" "S", 1, 1, 0, 0x31F, 0x61F, 0, 0, {{"Rot.poz", 0, 0, 1, {H}}, {"Rot.seb", 1, -1, 1}}},
    {"SZELLEMK\xC9" "P", 1, 1, 1, 0x31F, 0x21F, 0x21F, 0, {{"Hom\xE1" "ly", 0, 0, 1}, {"Tol\xE1" "s", 1, -1, 2}}},
    {"STROBOSZK\xD3" "P", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"Er\xF5", 0, 0, 1}, {"Hat\xE1" "r", 1, 0, 1}, {"Rot.poz", 2, 0, 1}, {"Rot.seb", 3, -1, 1},
      {"M\xF3" "d", 4, 2, 1, {}, 0, 95}}},
    {"~SZOVEGPARAM", 1, 0, 0, 0x31F, 0x61F, 0, 0,
     {{"BETUMeret", 0, 0, 2, {H, H}}, {"Poz", 1, -1, 2}, {"Rot", 2, -1, 1}, {"Szin", 3, 0, 3}, {"HSzin", 4, 0, 3},
      {"SZOMeret", 5, 0, 2, {H, H}}, {"Poz", 6, -1, 2}, {"Rot", 7, -1, 1}, {"Szin", 8, 0, 3}, {"HSzin", 9, 0, 3},
      {"SORMeret", 10, 0, 2, {H, H}}, {"Poz", 11, -1, 2}, {"Rot", 12, -1, 1}, {"Szin", 13, 0, 3},
      {"HSzin", 14, 0, 3}}},
    {"~SZOVEGRENDER", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"Meret", 0, 0, 2, {H, H}, DEF}, {"Poz", 1, 0, 2, {H, H}, DEF}, {"Rot", 2, -1, 1},
      {"BetuSzin", 3, 0, 3, {1, 1, 1}, DEF}, {"HatterSzin", 4, 0, 3}, {"Atlatszo", 5, 2, 1}, {"AtHuz", 6, 1, 1},
      {"Align", 7, 3, 1}, {"Finomsag", 8, 0, 1, {0.63f}, DEF}, {"POINT/LIN", 9, 1, 1}, {"BoxSelect", 10, 2, 1},
      {"noRender", 11, 1, 1}, File("Font", 12, FILE_FONT), {"CH.pos", 13, 0, 1}, {"CH.num", 14, 0, 1, {1}, DEF}}},
    {"_REMEMBER", 1, 0, 0, 0x31F, 0x1F, 0, 0, {{"Slot", 0, 1, 1}}},
    {"BLENDES_FADE", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"Tex0", 0, 14, 1, {}, 0, 0}, {"Tex1", 1, 14, 1, {}, 0, 0}, {"poz+zoom", 2, -1, 3}, {"rot", 3, -1, 1, {}, DEF},
      {"Fade", 4, 0, 1}, {"Modulate2X", 5, 0, 1, {H}, DEF}, {"Wrap Mod", 6, 3, 1, {}, 0, 69}}},
    {"MULTITTBLEND", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"Tex0", 0, 14, 1, {}, 0, 0}, {"Tex1", 1, 14, 1, {}, 0, 0}, {"TexOp", 2, 23, 1, {}, 0, 37},
      {"Complement", 3, 3, 1}, {"AlfaTex", 4, 14, 1, {}, 0, 0}, {"poz+zoom", 5, -1, 3}, {"rot", 6, -1, 1, {}, DEF},
      {"SOUalpha", 7, 0, 1}, {"DESalpha", 8, 0, 1, {1}, DEF}, {"Wrap Mod", 9, 3, 1, {}, 0, 69}}},
    {"MTTB_HALADO", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"Tex-A", 0, 14, 1, {}, 0, 0}, {"Tex_mix", 1, 14, 1, {1}, DEF, 0}, {"TexOp_0stg", 2, 23, 1, {3}, DEF, 37},
      {"TexArgS_0stg", 3, 4, 2, {1, 0}, DEF, 33}, {"Complement_0", 4, 3, 1},
      {"TexOp_1stg", 5, 23, 1, {3}, DEF, 37}, {"Complement_1", 6, 3, 1}, {"AutoComp.", 7, 1, 1},
      {"Color", 8, 0, 3, {1, 1, 1}, DEF | CLAMP}, {"Specular", 9, 0, 3, {}, CLAMP},
      {"Factor", 10, 0, 3, {0.7f, 0.3f, 1}, DEF | CLAMP}, {"FactorAlfa", 11, 0, 1, {H}, DEF | CLAMP},
      {"Tex_B", 12, 14, 1, {2}, DEF, 0}, {"poz+zoom", 13, -1, 3, {0, 0, -1}, DEF}, {"rot", 14, -1, 1, {}, DEF},
      {"Wrap Mod", 15, 3, 1, {}, 0, 69}}},
    {"~RENDER_OPS", 0, 0, 0, 0x31F, 0x61F, 0, 0,
     {{"life: next/all", 0, 1, 1}, {"Wrap/Mirror", 1, 3, 1, {1}, DEF, 70},
      {"Color", 2, 0, 3, {1, 1, 1}, DEF | CLAMP}, {"Specular", 3, 0, 3, {}, CLAMP},
      {"Specular enable", 4, 1, 1, {1}, DEF}, {"Factor", 5, 0, 3, {H, H, H}, DEF | CLAMP},
      {"Factor alfa", 6, 0, 1, {H}, DEF | CLAMP}, {"Alfa enable", 7, 1, 1},
      {"Sou/des alfa", 8, 10, 2, {1, 0}, DEF, 20}, {"AlfaTest enable", 9, 1, 1},
      {"Alfa compfunc", 10, 7, 1, {4}, DEF, 61}, {"Alfa ref", 11, 0, 1, {H}, DEF | CLAMP},
      {"St.0 C/A op", 12, 23, 2, {3, 0}, DEF, 37}, {"St.0 C/A arg,inv", 13, 3, 2},
      {"MagMinMip filt.", 14, 2, 3, {1, 1, 1}, DEF | CLAMP}, {"ForceBB,MV", 15, 1, 2}}},
    {"_ZENETESZT", 1, 1, 0, 0x11F, 0x11F, 0, 0,
     {{"rajz mod", 0, 2, 1}, {"vonal/kor", 1, 1, 1}, {"xzoom", 2, 0, 1, {0.25f}}, {"yzoom", 3, 0, 1, {0.25f}},
      {"rad", 4, 0, 1, {H}}, {"pattern", 5, 1, 1}, {"EQ", 6, 1, 1}}},
    {"~3D START", 1, 0, 0, 0x31F, 0x61F, 0, 3,
     {{"Kamera poz", 0, -1, 3}, {"Kamera poz", 1, -1, 6, {0, -1, 0}}, {"Poz exponens", 2, 6, 1, {4}},
      {"Kod color", 3, 0, 3, {}, CLAMP}, {"Feny szin", 4, 0, 3, {1, 1, 1}, CLAMP}, {"Feny param", 5, 0, 1, {0.2f}},
      {"Kod min", 6, 0, 1, {H}}, {"Feny irany", 7, -1, 3, {-0.4f, 0.2f, 0.2f}}, {"Kepatlo 0-2m", 8, 0, 1, {0.2f}},
      {"z_\xE1" "tf.(1-10^6)", 9, 0, 1, {0.866f}}, {"z max(1->10^6)", 10, 0, 1, {H}},
      {"RenderEnvmap", 11, 0, 3, {0, 0.3f, 0.3f}}, {"EnvTextIn", 12, 14, 1, {}, 0, 0}, {"ClearBB", 13, 1, 1, {1}}}},
    {"~3D_SZOROS", 1, 0, 0, 0x31F, 0x61F, 0, 3,
     {{"SzorTargy", 0, 9, 1}, {"Bpoz", 1, -1, 3}, {"Bpoz", 2, -1, 6}, {"Bpoz exp", 3, 6, 1, {2}},
      {"Bmeret", 4, -1, 1}, {"arnyek mod", 5, 7, 1, {1}, 0, 104}, {"Textura sel", 6, 14, 1, {}, 0, 0},
      {"UW zoom", 7, 0, 2, {0.125f, 0.125f}}, {"UW poz", 8, -1, 2}, {"Wrap<>Mirror", 9, 1, 1},
      {"csillogas", 10, 0, 1}, {"elosztas", 11, 0, 2, {1, 1}}, {"szabalyossag", 12, 0, 2},
      {"rajz/tova,focus", 13, 1, 2}}},
    {"~3D_LANDSCAPE", 1, 0, 0, 0x31F, 0x61F, 0, 0,
     {{"Korbeer", 0, 1, 1}, {"Textura", 1, 9, 1, {}, 0, 0}, {"UW zoom", 2, 0, 1, {0.125f}}, {"UW poz", 3, -1, 2},
      {"ero exp", 4, 0, 1}, {"ero +/-", 5, -1, 1, {1}}, {"Landfeloszto", 6, 0, 1, {0.1f}}, {"Lecsenges", 7, 1, 1},
      {"feloszt korlat", 8, 0, 2}}},
    {"~3D_GORBE", 1, 0, 0, 0x31F, 0x61F, 0, 3,
     {File("Curve", 0, FILE_CURVE), {"Targy poz", 1, -1, 3}, {"Targy poz", 2, -1, 6}, {"Poz exp", 3, 6, 1, {4}},
      {"Meret", 4, -1, 1}, {"szin", 5, 0, 3, {0.6f, 0.6f, 0.6f}, CLAMP}, {"Fenyero", 6, -1, 1, {-0.6f}},
      {"fenymod", 7, 3, 1, {1}}, {"kanyarmod", 8, 4, 1, {1}}, {"Textura", 9, 15, 1, {15}, 0, 0},
      {"UW zoom", 10, 0, 2, {0.125f, 0}}, {"UW poz", 11, -1, 2}, {"Taddr", 12, 1, 1}, {"rajz/tova", 13, 1, 1},
      {"Shape", 14, -1, 3}}},
    {"~3D_OBJECT", 1, 0, 0, 0x31F, 0x61F, 0, 3,
     {File("CurveObj", 0, FILE_OBJECT), {"Targy szelekt", 1, 12, 1}, {"Targy poz", 2, -1, 3},
      {"Targy poz", 3, -1, 6}, {"Poz exp", 4, 6, 1, {4}}, {"Meret", 5, -1, 1}, {"arnyek mod", 6, 7, 1, {1}, 0, 104},
      {"Textura", 7, 14, 1, {}, 0, 0}, {"UW zoom", 8, 0, 2, {0.125f, 0.125f}}, {"UW poz", 9, -1, 2},
      {"Wrap<>Mirror", 10, 1, 1}, {"csillogas", 11, 0, 1, {H}}, {"rajz/tova,focus", 12, 1, 2}}},
    {"~3D_IFS PARAM", 1, 0, 0, 0x31F, 0x61F, 0, 12,
     {{"Agak szama", 0, 3, 1}, {"Min size", 1, 0, 1, {H}}, {"Max_sum_size", 2, 0, 1, {H}}, {"Min area", 3, 0, 1, {H}},
      {"Max_sum_area", 4, 0, 1, {H}}, {"Max szint", 5, 10, 1, {3}}, {"Rand val&kezd", 6, 0, 3},
      {"scale0", 7, 0, 1, {0.6f}}, {"Irany0", 8, -1, 6, {0, 0, 1}}, {"scale1", 9, 0, 1, {0.6f}},
      {"Irany1", 10, -1, 6, {0, 0, 1}, 0, -1, {0.03f, 0.1f, 0}}, {"scale2", 11, 0, 1, {0.6f}},
      {"Irany2", 12, -1, 6, {0, 0, 1}, 0, -1, {0.03f, 0.1f, 0}}, {"scale3", 13, 0, 1, {0.6f}},
      {"Irany3", 14, -1, 6, {0, 0, 1}, 0, -1, {0.03f, 0.1f, 0}}}},
    {"~3D_IFS_RENDER", 1, 0, 0, 0x31F, 0x61F, 0, 6,
     {File("CurveObj", 0, FILE_OBJECT), {"Targy", 1, 12, 1}, {"poz", 2, -1, 3}, {"poz", 3, -1, 6},
      {"Poz exp", 4, 6, 1, {4}}, {"Meret", 5, -1, 1}, {"Textura", 6, 14, 1, {}, 0, 0},
      {"UW zoom", 7, 0, 2, {0.125f, 0.125f}}, {"UW poz", 8, -1, 2}, {"Taddr", 9, 1, 1},
      {"arnyek mod", 10, 7, 1, {1}, 0, 104}, {"csillogas", 11, 0, 1, {H}}, {"belsopoz", 12, -1, 3},
      {"belsopoz", 13, -1, 6}, {"belsomeret", 14, -1, 1}, {"rajz/tova,focus", 15, 1, 2}}},
    {"~3D_SZIMMETRIA", 1, 0, 0, 0x31F, 0x61F, 0, 3,
     {{"belso poz", 0, -1, 3}, {"belso poz", 1, -1, 6}, {"Bpoz exp", 2, 6, 1, {4}}, {"Bmeret", 3, -1, 1},
      {"szimmetria szama", 4, 20, 1}, {"tengely/geo/fiz", 5, 2, 1}, {"rajzol/tovabb", 6, 1, 1}}},
    {"~3D_ISMETLES", 1, 0, 0, 0x31F, 0x61F, 0, 3,
     {{"elosztas", 0, 0, 3, {1, 1, 1}}, {"osztas exp.", 1, 6, 1, {3}}, {"hatar:no/fel/1", 2, 2, 3},
      {"hatar", 3, 0, 3}, {"szabalyossag", 4, 0, 3}, {"1d/2d/3d", 5, 2, 1, {1}}, {"poz*16", 6, -1, 3},
      {"poz*16", 7, -1, 6}, {"poz exp", 8, 6, 1, {1}}}},
    {"~3D_GALAXIS", 1, 0, 0, 0x31F, 0x61F, 0, 3,
     {{"poz", 0, -1, 3}, {"poz", 1, -1, 6}, {"Poz exp", 2, 6, 1, {4}}, {"Meret", 3, -1, 1}, {"Feny tipus", 4, 1, 1},
      {"szin", 5, 0, 3, {1, 1, 1}}, {"feny ero", 6, 0, 1, {0.3f}}, {"max pont", 7, 0, 1, {0.1f}},
      {"RT generalas", 8, 4, 1}, {"poz ", 9, -1, 3}, {"tulmeret", 10, 0, 1, {0.2f}}}},
    {"~3D END", 1, 1, 0, 0x31F, 0x61F, 0, 0,
     {{"tullogas", 0, -1, 1, {0.1f}}, {"norm/UWtl", 1, 1, 1}, {"UWTsz(0..5)", 2, 0, 1, {0.2f}},
      {"felbontasSz", 3, -1, 1}, {"screenSZ", 4, -1, 1}, {"testgombteszt", 5, 1, 1}, {"ifsgombteszt", 6, 1, 1},
      {"ifstestteszt", 7, 1, 1}, {"3szogteszt", 8, 1, 1}, {"3d/2d felosz", 9, -1, 1}, {"feloszt korlat", 10, 0, 2},
      {"feloszt korlat", 11, 0, 1}}},
    {"Group", 0, 0, 0, 0, 0, 0, 0, {{"GroupNum", 0, 6, 1}}},
    {"CLIPBOARD", 1, 1, 0, 0x31F, 0x61F, 0, 0, {}},
};
// This checks the number of rows, not their order. BuiltRender picks the function by number while
// name and parameters come from the row, so each row must stand at the index its type constant
// names. ~SZOVEGRENDER, for instance, has to be row 26, the value of EFFECT_TYPE_TEXT; two swapped
// rows would still compile.
static_assert(sizeof TYPES / sizeof TYPES[0] == EFFECT_TYPE_MAX, "one row per type, in index order");

// Stand-ins for the render functions that are not built yet: the picture is handed on
// unchanged. Each says so once, when its type is first registered.
bool g_stubAnnounced[EFFECT_TYPE_MAX];

// Copies the input into the output the list renderer chose: a device type draws it (onto a
// render target, or the list's target when it is last), a CPU type copies the plain
// texture. Types without an output leave the picture to the renderer, which passes it on.
BOOL HandOn(int type, const EffectInstance& e) {
    const EffectType* t = EffectTypeGet(type);
    if (!t || t->outputCount == 0) return TRUE;
    const int in = e.inputs[0], out = e.output;
    // There is nothing to copy when both name the same surface, and nothing to copy from when the
    // input is not live. Both answer TRUE, so a missing picture does not count as a failure;
    // below, the answer is that of the copy itself.
    if (in == out || !TexIsLive(in)) return TRUE;
    // The choice follows the type's registered output mask, so a change of outMask in a row also
    // changes how its stub copies.
    if (t->outputMask & TEXMASK_RENDER_TARGET) return TexDrawQuad(in, out, 0xFFFFFFFF, 0);
    return PoolCopyToPlain(in, out);
}

// A render function receives only a mode and an instance, so the type number is fixed as the
// template argument and each type gets a function that knows its own name and flag. Modes other
// than MODE_RUN answer TRUE, which matters on deletion: EffectDelete stops when MODE_SHUTDOWN gets
// any other answer.
template <int T>
int FxNotBuilt(int mode, EffectInstance* instance) {
    // Nothing here clears the flag, so registering the table a second time stays quiet.
    if (mode == MODE_INIT && !g_stubAnnounced[T]) {
        g_stubAnnounced[T] = true;
        // Names in the table are Windows-1250 and are converted to UTF-8 for the trace: the single
        // byte 0xC9 (É) becomes 0xC3 0x89. The text is kept in a named string so that the pointer
        // from c_str stays valid during the call.
        std::string name = "effect " + Cp1250ToUtf8(TYPES[T].name);
        TraceNotBuilt(name.c_str());
    }
    if (mode == MODE_RUN && instance) return HandOn(T, *instance);
    return TRUE;
}

// Expands the indices 0 to N - 1 into N function pointers, element i being FxNotBuilt<i>. For N =
// 3 that is &FxNotBuilt<0>, &FxNotBuilt<1>, &FxNotBuilt<2>.
template <size_t... I>
constexpr auto StubTable(std::index_sequence<I...>) {
    return std::array<EffectRenderFn, sizeof...(I)>{&FxNotBuilt<static_cast<int>(I)>...};
}
// Holds an entry for every type, also for those with a function of their own: BuiltRender falls
// back on it and EffectTypeIsStub compares against it. Its size follows EFFECT_TYPE_MAX, so a new
// type gets its entry without a change here.
const auto STUBS = StubTable(std::make_index_sequence<EFFECT_TYPE_MAX>());

// Chooses the function that EffectTypeTableRegister stores for a type. The number must lie in 0 to
// EFFECT_TYPE_MAX - 1, because the default branch indexes STUBS without a check.
EffectRenderFn BuiltRender(int type) {
    if (type == FX_TYPE_SOURCE) return FxSource;
    if (type == EFFECT_TYPE_GROUP) return FxGroup;
    // This type has no render function, not even a stub, so a caller has to test renderFn before
    // using it, as EffectDelete and EffectStoreShutdown do.
    if (type == EFFECT_TYPE_CLIPBOARD) return nullptr;
    switch (type) {
        case EFFECT_TYPE_LINEARCOLOR: return FxLinearColor;
        case EFFECT_TYPE_INVERT: return FxInvert;
        case EFFECT_TYPE_POSTERIZE: return FxPosterize;
        case EFFECT_TYPE_ADJUST_CURVES: return FxAdjustCurves;
        case EFFECT_TYPE_PALETTA: return FxPalette;
        case EFFECT_TYPE_BLUR: return FxBlur;
        case EFFECT_TYPE_CONTOUR: return FxContour;
        case EFFECT_TYPE_GLOWING_EDGES: return FxGlowingEdges;
        case EFFECT_TYPE_FIND_EDGES: return FxFindEdges;
        case EFFECT_TYPE_SWIRL: return FxSwirl;
        case EFFECT_TYPE_WAVE_BAND: return FxWaveBand;
        case EFFECT_TYPE_RIPPLE: return FxRipple;
        case EFFECT_TYPE_RIPPLE_TANK: return FxRippleTank;
        case EFFECT_TYPE_HILLS_VIEW: return FxHillsWorld;
        case EFFECT_TYPE_COMPLEX: return FxComplex;
        case EFFECT_TYPE_LIGHTS: return FxLights;
        case EFFECT_TYPE_SOUND_VIEW: return FxSoundTest;
        case EFFECT_TYPE_KALEIDOSCOPE: return FxKaleidoscope;
        case FX_TYPE_3D_START: return Fx3dStart;
        case FX_TYPE_3D_END: return Fx3dEnd;
        case FX_TYPE_3D_CURVE: return Fx3dCurve;
        case FX_TYPE_3D_OBJECT: return Fx3dObject;
        case FX_TYPE_3D_MULTIPLY: return Fx3dMultiply;
        case FX_TYPE_3D_LANDSCAPE: return Fx3dLandscape;
        case FX_TYPE_3D_SYMMETRY: return Fx3dSymmetry;
        case FX_TYPE_3D_REPEAT: return Fx3dRepeat;
        case FX_TYPE_3D_GALAXY: return Fx3dGalaxy;
        case FX_TYPE_3D_IFS_PARAM: return Fx3dIfsParam;
        case FX_TYPE_3D_IFS_RENDER: return Fx3dIfsRender;
        case EFFECT_TYPE_RENDERER: return FxRenderer;
        case EFFECT_TYPE_REMEMBER: return FxRemember;
        // Three types share one function. The choice made here does not tell it which of them it
        // serves; the instance it is called with carries that in its type.
        case EFFECT_TYPE_BLEND_FADE:
        case EFFECT_TYPE_MULTI_BLEND:
        case EFFECT_TYPE_STAGE_BLEND: return FxBlend;
        case EFFECT_TYPE_RENDER_OPS: return FxRenderOps;
        case EFFECT_TYPE_GLASS_GRAIN: return FxGlassGrain;
        case EFFECT_TYPE_FILM: return FxFilm;
        case EFFECT_TYPE_SCRATCHES: return FxScratches;
        case EFFECT_TYPE_SCROLL: return FxScroll;
        case EFFECT_TYPE_GHOST: return FxGhost;
        case EFFECT_TYPE_STROBE: return FxStrobe;
        case EFFECT_TYPE_TEXT_PARAMS: return FxTextParams;
        case EFFECT_TYPE_TEXT: return FxText;
        // A type without a case still registers and runs, because its stub hands the picture on.
        // Adding a case above replaces the stub, and after registration EffectTypeIsStub answers
        // false for that type.
        default: return STUBS[type];
    }
}

// Takes one of two routes. A file row needs just its name, its slot and the fixed arguments of its
// kind. An ordinary row sends its defaults and option list through globals, since the call has no
// arguments for them, so these must be set before EffectTypeAddParam runs.
BOOL AddParam(const ParamDesc& s) {
    if (s.file != NOT_FILE) {
        char folder[PATH_SIZE];
        switch (s.file) {
            case FILE_PAL:
                // Palettes get a Pal folder below the program's own, the other kinds g_datasPath
                // itself. The path is joined during registration, so g_progPath has to be set by
                // then.
                PathJoin(folder, g_progPath, "Pal\\");
                return EffectTypeAddFileParam(s.name, s.slot, 12, folder, 1, 3, 0, -1, 0);
            case FILE_FONT:
                return EffectTypeAddFileParam(s.name, s.slot, 12, g_datasPath, 1, 2, 0, -1, 0);
            case FILE_CURVE:
                return EffectTypeAddFileParam(s.name, s.slot, 16, g_datasPath, 1, 0, 0, 0, 4);
            // Serves FILE_OBJECT. A kind added to the enum without a case of its own would also
            // land here and be registered as an object file.
            default:
                return EffectTypeAddFileParam(s.name, s.slot, 16, g_datasPath, 1, 1, 0, 4, 4);
        }
    }
    uint32_t flags = s.flags;
    bool nonZero = false;
    // Tests all six values, whatever dims says. Contrast in LinearColor has 0.25 three times and
    // no flags, so it gains DEF; Source in ~_SOURCE goes from CLAMP, 8, to 9. All-zero defaults
    // count only when the row sets DEF itself, as rot in BLENDES_FADE does.
    for (int i = 0; i < 3; i++) nonZero |= s.def[i] != 0.0f || s.second[i] != 0.0f;
    if (nonZero) flags |= DEF;
    // The stage arrays are refilled only for rows with DEF and otherwise keep what an earlier row
    // put there, so the flag must go along only when they were filled for this row. Both triples
    // are copied even if one is all zero, or old values would remain in it.
    if (flags & DEF) {
        memcpy(g_stageBase, s.def, sizeof g_stageBase);
        memcpy(g_stageSecond, s.second, sizeof g_stageSecond);
    }
    // Assigned for each ordinary row, with -1 too, so that an earlier row's list does not carry
    // over: in PALETTA, MOD2 sets 172 and Inverse, the next row, sets -1 again.
    g_pendingOptionList = s.list;
    return EffectTypeAddParam(s.name, s.slot, s.range, s.dims, 1, flags);
}

}  // namespace

// Reads neither argument, so a null instance is fine, and answers TRUE in every mode, so a group's
// render function does not hold up EffectDelete.
int FxGroup(int /*mode*/, EffectInstance* /*instance*/) { return TRUE; }

// Looks at the function actually registered, not at what BuiltRender would choose, so the answer
// has meaning only after EffectTypeTableRegister. A number out of range is turned away before
// either table is indexed.
bool EffectTypeIsStub(int type) {
    if (type < 0 || type >= EFFECT_TYPE_MAX) return false;
    EffectRenderFn fn = g_effectTypes[type].renderFn;
    // A null function, as CLIPBOARD has, is not a stub, and Group is not reported as one although
    // its function does nothing.
    return fn && type != EFFECT_TYPE_GROUP && fn == STUBS[type];
}

// Each type goes through three steps: register, add its parameters, close. AddParam is not told
// the type, so the steps of two types must not be mixed. The first step that does not answer TRUE
// ends the run with FALSE, and the types registered before it are not taken back here.
BOOL EffectTypeTableRegister() {
    for (int t = 0; t < EFFECT_TYPE_MAX; t++) {
        const TypeDesc& s = TYPES[t];
        const bool group = t == EFFECT_TYPE_GROUP;
        // Fills three arguments of the call below. Group alone gets 0, and the type decides this,
        // not the surface counts: ~RENDER_OPS has no surfaces either and still gets -1.
        const int def = group ? 0 : -1;
        if (EffectTypeRegister(t, s.name, BuiltRender(t), 0, s.in, s.out, s.aux, s.inMask, s.outMask, s.auxMask, def,
                               def, def, s.state) != TRUE)
            return FALSE;
        // Parameters are registered in row order, with the slot as a separate argument: _FILMES
        // sends slots 2, 0, 1, 3, 4. Moving an entry within a row therefore changes its place
        // among the effect's params even if its slot stays the same. In the text type this matters
        // most for the first three, whose records receive the text buffers in EffectInit.
        for (const ParamDesc& p : s.params)
            if (AddParam(p) != TRUE) return FALSE;
        // CLIPBOARD is left without the closing step. It has no parameters and is the last row, so
        // no other type is registered after it here.
        if (t != EFFECT_TYPE_CLIPBOARD && EffectTypeClose() != TRUE) return FALSE;
    }
    return TRUE;
}
