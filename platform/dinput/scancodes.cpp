// One table: SDL scan code, PC set-1 scan code, short name.
#include "platform/dinput/scancodes.h"

#include <SDL2/SDL_scancode.h>
#include <strings.h>

#include <cstdlib>

namespace dinput {
namespace {

struct KeyRow {
    int sdl;
    uint8_t dik;
    const char* name;
};

const KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 1, "ESC"}, {SDL_SCANCODE_1, 2, "1"}, {SDL_SCANCODE_2, 3, "2"}, {SDL_SCANCODE_3, 4, "3"},
    {SDL_SCANCODE_4, 5, "4"}, {SDL_SCANCODE_5, 6, "5"}, {SDL_SCANCODE_6, 7, "6"}, {SDL_SCANCODE_7, 8, "7"},
    {SDL_SCANCODE_8, 9, "8"}, {SDL_SCANCODE_9, 10, "9"}, {SDL_SCANCODE_0, 11, "0"}, {SDL_SCANCODE_MINUS, 12, "MINUS"},
    {SDL_SCANCODE_EQUALS, 13, "EQUALS"}, {SDL_SCANCODE_BACKSPACE, 14, "BACKSPACE"}, {SDL_SCANCODE_TAB, 15, "TAB"},
    {SDL_SCANCODE_Q, 16, "Q"}, {SDL_SCANCODE_W, 17, "W"}, {SDL_SCANCODE_E, 18, "E"}, {SDL_SCANCODE_R, 19, "R"},
    {SDL_SCANCODE_T, 20, "T"}, {SDL_SCANCODE_Y, 21, "Y"}, {SDL_SCANCODE_U, 22, "U"}, {SDL_SCANCODE_I, 23, "I"},
    {SDL_SCANCODE_O, 24, "O"}, {SDL_SCANCODE_P, 25, "P"}, {SDL_SCANCODE_LEFTBRACKET, 26, "LBRACKET"},
    {SDL_SCANCODE_RIGHTBRACKET, 27, "RBRACKET"}, {SDL_SCANCODE_RETURN, 28, "ENTER"}, {SDL_SCANCODE_LCTRL, 29, "LCTRL"},
    {SDL_SCANCODE_A, 30, "A"}, {SDL_SCANCODE_S, 31, "S"}, {SDL_SCANCODE_D, 32, "D"}, {SDL_SCANCODE_F, 33, "F"},
    {SDL_SCANCODE_G, 34, "G"}, {SDL_SCANCODE_H, 35, "H"}, {SDL_SCANCODE_J, 36, "J"}, {SDL_SCANCODE_K, 37, "K"},
    {SDL_SCANCODE_L, 38, "L"}, {SDL_SCANCODE_SEMICOLON, 39, "SEMICOLON"}, {SDL_SCANCODE_APOSTROPHE, 40, "APOSTROPHE"},
    {SDL_SCANCODE_GRAVE, 41, "GRAVE"}, {SDL_SCANCODE_LSHIFT, 42, "LSHIFT"}, {SDL_SCANCODE_BACKSLASH, 43, "BACKSLASH"},
    {SDL_SCANCODE_NONUSHASH, 43, nullptr},  // the ISO key beside Enter sits where the US backslash is
    {SDL_SCANCODE_Z, 44, "Z"}, {SDL_SCANCODE_X, 45, "X"}, {SDL_SCANCODE_C, 46, "C"}, {SDL_SCANCODE_V, 47, "V"},
    {SDL_SCANCODE_B, 48, "B"}, {SDL_SCANCODE_N, 49, "N"}, {SDL_SCANCODE_M, 50, "M"}, {SDL_SCANCODE_COMMA, 51, "COMMA"},
    {SDL_SCANCODE_PERIOD, 52, "PERIOD"}, {SDL_SCANCODE_SLASH, 53, "SLASH"}, {SDL_SCANCODE_RSHIFT, 54, "RSHIFT"},
    {SDL_SCANCODE_KP_MULTIPLY, 55, "KP*"}, {SDL_SCANCODE_LALT, 56, "LALT"}, {SDL_SCANCODE_SPACE, 57, "SPACE"},
    {SDL_SCANCODE_CAPSLOCK, 58, "CAPSLOCK"}, {SDL_SCANCODE_F1, 59, "F1"}, {SDL_SCANCODE_F2, 60, "F2"},
    {SDL_SCANCODE_F3, 61, "F3"}, {SDL_SCANCODE_F4, 62, "F4"}, {SDL_SCANCODE_F5, 63, "F5"}, {SDL_SCANCODE_F6, 64, "F6"},
    {SDL_SCANCODE_F7, 65, "F7"}, {SDL_SCANCODE_F8, 66, "F8"}, {SDL_SCANCODE_F9, 67, "F9"},
    {SDL_SCANCODE_F10, 68, "F10"}, {SDL_SCANCODE_NUMLOCKCLEAR, 69, "NUMLOCK"},
    {SDL_SCANCODE_SCROLLLOCK, 70, "SCROLLLOCK"}, {SDL_SCANCODE_KP_7, 71, "KP7"}, {SDL_SCANCODE_KP_8, 72, "KP8"},
    {SDL_SCANCODE_KP_9, 73, "KP9"}, {SDL_SCANCODE_KP_MINUS, 74, "KP-"}, {SDL_SCANCODE_KP_4, 75, "KP4"},
    {SDL_SCANCODE_KP_5, 76, "KP5"}, {SDL_SCANCODE_KP_6, 77, "KP6"}, {SDL_SCANCODE_KP_PLUS, 78, "KP+"},
    {SDL_SCANCODE_KP_1, 79, "KP1"}, {SDL_SCANCODE_KP_2, 80, "KP2"}, {SDL_SCANCODE_KP_3, 81, "KP3"},
    {SDL_SCANCODE_KP_0, 82, "KP0"}, {SDL_SCANCODE_KP_PERIOD, 83, "KP."},
    {SDL_SCANCODE_NONUSBACKSLASH, 86, "OEM102"}, {SDL_SCANCODE_F11, 87, "F11"}, {SDL_SCANCODE_F12, 88, "F12"},
    {SDL_SCANCODE_F13, 100, "F13"}, {SDL_SCANCODE_F14, 101, "F14"}, {SDL_SCANCODE_F15, 102, "F15"},
    {SDL_SCANCODE_INTERNATIONAL2, 112, "KANA"}, {SDL_SCANCODE_INTERNATIONAL1, 115, "RO"},
    {SDL_SCANCODE_INTERNATIONAL4, 121, "CONVERT"}, {SDL_SCANCODE_INTERNATIONAL5, 123, "NOCONVERT"},
    {SDL_SCANCODE_INTERNATIONAL3, 125, "YEN"}, {SDL_SCANCODE_KP_EQUALS, 141, "KP="},
    {SDL_SCANCODE_AUDIOPREV, 144, "PREVTRACK"}, {SDL_SCANCODE_STOP, 149, "STOP"},
    {SDL_SCANCODE_AUDIONEXT, 153, "NEXTTRACK"}, {SDL_SCANCODE_KP_ENTER, 156, "KPENTER"},
    {SDL_SCANCODE_RCTRL, 157, "RCTRL"}, {SDL_SCANCODE_MUTE, 160, "MUTE"}, {SDL_SCANCODE_AUDIOMUTE, 160, nullptr},
    {SDL_SCANCODE_CALCULATOR, 161, "CALCULATOR"}, {SDL_SCANCODE_AUDIOPLAY, 162, "PLAYPAUSE"},
    {SDL_SCANCODE_AUDIOSTOP, 164, "MEDIASTOP"}, {SDL_SCANCODE_VOLUMEDOWN, 174, "VOLUMEDOWN"},
    {SDL_SCANCODE_VOLUMEUP, 176, "VOLUMEUP"}, {SDL_SCANCODE_AC_HOME, 178, "WEBHOME"},
    {SDL_SCANCODE_KP_COMMA, 179, "KP,"}, {SDL_SCANCODE_KP_DIVIDE, 181, "KP/"},
    {SDL_SCANCODE_PRINTSCREEN, 183, "SYSRQ"}, {SDL_SCANCODE_SYSREQ, 183, nullptr}, {SDL_SCANCODE_RALT, 184, "RALT"},
    {SDL_SCANCODE_PAUSE, 197, "PAUSE"}, {SDL_SCANCODE_HOME, 199, "HOME"}, {SDL_SCANCODE_UP, 200, "UP"},
    {SDL_SCANCODE_PAGEUP, 201, "PGUP"}, {SDL_SCANCODE_LEFT, 203, "LEFT"}, {SDL_SCANCODE_RIGHT, 205, "RIGHT"},
    {SDL_SCANCODE_END, 207, "END"}, {SDL_SCANCODE_DOWN, 208, "DOWN"}, {SDL_SCANCODE_PAGEDOWN, 209, "PGDN"},
    {SDL_SCANCODE_INSERT, 210, "INSERT"}, {SDL_SCANCODE_DELETE, 211, "DELETE"}, {SDL_SCANCODE_LGUI, 219, "LWIN"},
    {SDL_SCANCODE_RGUI, 220, "RWIN"}, {SDL_SCANCODE_APPLICATION, 221, "APPS"}, {SDL_SCANCODE_POWER, 222, "POWER"},
    {SDL_SCANCODE_SLEEP, 223, "SLEEP"}, {SDL_SCANCODE_AC_SEARCH, 229, "WEBSEARCH"},
    {SDL_SCANCODE_AC_BOOKMARKS, 230, "WEBFAVORITES"}, {SDL_SCANCODE_AC_REFRESH, 231, "WEBREFRESH"},
    {SDL_SCANCODE_AC_STOP, 232, "WEBSTOP"}, {SDL_SCANCODE_AC_FORWARD, 233, "WEBFORWARD"},
    {SDL_SCANCODE_AC_BACK, 234, "WEBBACK"}, {SDL_SCANCODE_COMPUTER, 235, "MYCOMPUTER"}, {SDL_SCANCODE_MAIL, 236, "MAIL"},
    {SDL_SCANCODE_MEDIASELECT, 237, "MEDIASELECT"},
};

struct Tables {
    uint8_t fromSdl[SDL_NUM_SCANCODES] = {};
    const char* names[256] = {};
    Tables() {
        for (const KeyRow& k : kKeys) {
            if (k.sdl > 0 && k.sdl < SDL_NUM_SCANCODES) fromSdl[k.sdl] = k.dik;
            if (k.name && !names[k.dik]) names[k.dik] = k.name;
        }
    }
};

const Tables& T() {
    static const Tables t;
    return t;
}

}  // namespace

uint8_t DikFromSdlScancode(int sdl) { return sdl > 0 && sdl < SDL_NUM_SCANCODES ? T().fromSdl[sdl] : 0; }

const char* DikName(uint8_t dik) { return T().names[dik]; }

uint8_t DikFromName(const char* name) {
    if (!name || !name[0]) return 0;
    if (name[0] == '#' || (name[0] >= '0' && name[0] <= '9' && name[1])) {
        char* end = nullptr;
        long v = strtol(name[0] == '#' ? name + 1 : name, &end, 0);
        return *end == 0 && v > 0 && v < 256 ? static_cast<uint8_t>(v) : 0;
    }
    static const struct {
        const char* alias;
        uint8_t dik;
    } aliases[] = {{"ESCAPE", 1}, {"RETURN", 28}, {"PRINTSCREEN", 183}, {"NUM*", 55}, {"NUM/", 181}, {"CAPS", 58}};
    for (auto& a : aliases)
        if (strcasecmp(a.alias, name) == 0) return a.dik;
    for (int i = 1; i < 256; ++i)
        if (T().names[i] && strcasecmp(T().names[i], name) == 0) return static_cast<uint8_t>(i);
    return 0;
}

}  // namespace dinput
