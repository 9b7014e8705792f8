// PC set-1 scan codes (the DIK_* codes of the keyboard device) for SDL's scan codes, and
// their short names for scripts ("A", "F1", "LSHIFT", "KP7", "KP*", "SYSRQ", ...).
#pragma once

#include <cstdint>

namespace dinput {

// 0 when the key has no PC scan code.
uint8_t DikFromSdlScancode(int sdlScancode);
// The scan code of a name (case-insensitive) or of a number 1..255; 0 when unknown.
uint8_t DikFromName(const char* name);
// The short name of a scan code, nullptr when it has none.
const char* DikName(uint8_t dik);

}  // namespace dinput
