// The key-name table: for each key code a text, four characters for the keys that type
// (unshifted and shifted US, then unshifted and shifted Hungarian, Windows-1250), a name
// for the others. The key label takes its character from it.
#include <cstring>

#include "gui/keyboard.h"

namespace {

constexpr int KEY_NAMES = 222;

// Hungarian letters in Windows-1250.
#define O_UML "\xF6"
#define O_UML_C "\xD6"
#define U_UML "\xFC"
#define U_UML_C "\xDC"
#define O_ACU "\xF3"
#define O_ACU_C "\xD3"
#define O_DBL "\xF5"
#define O_DBL_C "\xD5"
#define U_ACU "\xFA"
#define U_ACU_C "\xDA"
#define E_ACU "\xE9"
#define E_ACU_C "\xC9"
#define A_ACU "\xE1"
#define A_ACU_C "\xC1"
#define I_ACU "\xED"
#define I_ACU_C "\xCD"
#define U_DBL "\xFB"
#define U_DBL_C "\xDB"

struct Named {
    int code;
    const char* text;
};

constexpr Named kNames[] = {
    {0, "null"}, {1, "escape"}, {2, "1!1!"}, {3, "2@2@"}, {4, "3#3#"}, {5, "4$4$"}, {6, "5%5%"}, {7, "6^6^"},
    {8, "7&7&"}, {9, "8*8*"}, {10, "9(9("}, {11, "0)" O_UML O_UML_C}, {12, "-_" U_UML U_UML_C},
    {13, "=+" O_ACU O_ACU_C}, {14, "backspace"}, {15, "tab"}, {16, "qQqQ"}, {17, "wWwW"}, {18, "eEeE"},
    {19, "rRrR"}, {20, "tTtT"}, {21, "yYyY"}, {22, "uUuU"}, {23, "iIiI"}, {24, "oOoO"}, {25, "pPpP"},
    {26, "[{" O_DBL O_DBL_C}, {27, "]}" U_ACU U_ACU_C}, {28, "enter"}, {29, "l-ctrl"}, {30, "aAaA"},
    {31, "sSsS"}, {32, "dDdD"}, {33, "fFfF"}, {34, "gGgG"}, {35, "hHhH"}, {36, "jJjJ"}, {37, "kKkK"},
    {38, "lLlL"}, {39, ";:" E_ACU E_ACU_C}, {40, "'\"" A_ACU A_ACU_C}, {41, "`~" I_ACU I_ACU_C},
    {42, "l-shift"}, {43, "\\|" U_DBL U_DBL_C}, {44, "zZzZ"}, {45, "xXxX"}, {46, "cCcC"}, {47, "vVvV"},
    {48, "bBbB"}, {49, "nNnN"}, {50, "mMmM"}, {51, ",<,<"}, {52, ".>.>"}, {53, "/?/?"}, {54, "r-shift"},
    {55, "num *"}, {56, "l-alt"}, {57, "    space"}, {58, "caps-lock"}, {59, "f1"}, {60, "f2"}, {61, "f3"},
    {62, "f4"}, {63, "f5"}, {64, "f6"}, {65, "f7"}, {66, "f8"}, {67, "f9"}, {68, "f10"}, {69, "num-lock"},
    {70, "scroll-lock"}, {71, "num 7"}, {72, "num 8"}, {73, "num 9"}, {74, "num -"}, {75, "num 4"},
    {76, "num 5"}, {77, "num 6"}, {78, "num +"}, {79, "num 1"}, {80, "num 2"}, {81, "num 3"}, {82, "num 0"},
    {83, "num ."}, {87, "f11"}, {88, "f12"}, {100, "f13"}, {101, "f14"}, {102, "f15"}, {112, "kana"},
    {121, "convert"}, {123, "no-convert"}, {125, "yen"}, {141, "num ="}, {144, "circumflex"}, {145, "@"},
    {146, "colon"}, {147, "_"}, {148, "kanji"}, {149, "stop"}, {150, "ax"}, {151, "unlabeled"},
    {156, "num enter"}, {157, "r-ctrl"}, {179, "num ,"}, {181, "num /"}, {183, "sysrq"}, {184, "r-alt"},
    {199, "home"}, {200, "up"}, {201, "pgup"}, {203, "left"}, {205, "right"}, {207, "end"}, {208, "down"},
    {209, "pgdn"}, {210, "insert"}, {211, "delete"}, {219, "l-win"}, {220, "r-win"}, {221, "appmenu"},
};

struct Table {
    const char* text[KEY_NAMES];
    Table() {
        for (const char*& t : text) t = "unk";
        for (const Named& n : kNames) text[n.code] = n.text;
    }
};

const Table& Names() {
    static const Table table;
    return table;
}

// A key that types: a four-character text whose first character is not a blank.
bool Types(const char* t) { return std::strlen(t) == 4 && t[0] != ' '; }

}  // namespace

const char* KeyName(int code) {
    // Codes above the table have no text: they give a blank rather than a read past it.
    if (code < 0 || code >= KEY_NAMES) return "  ";
    return Names().text[code];
}

char KeyChar(int code, int shift, int capsLock) {
    const char* t = KeyName(code);
    const int i = (shift ? 1 : 0) ^ (capsLock ? 1 : 0);
    return t[0] == 0 ? ' ' : (t[i] ? t[i] : t[0]);
}

char KeyTypedChar(int code, int shift, int capsLock) {
    if (code == KEY_SPACE) return ' ';
    const char* t = KeyName(code);
    if (!Types(t)) return 0;
    const bool letter = (t[0] >= 'a' && t[0] <= 'z');
    // Caps Lock shifts letters only; the digits and signs follow Shift alone.
    const int i = (shift ? 1 : 0) ^ (letter && capsLock ? 1 : 0);
    return t[i];
}

void GuiKeyLabelBuild(int code) {
    g_keyLabel[0] = g_keys.alt ? 'A' : ' ';
    g_keyLabel[1] = KeyChar(code, g_keys.shift, g_keys.capsLock);
    g_keyLabel[2] = 0;
}
