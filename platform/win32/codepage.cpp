/*
 * Converts texts between Windows-1250 and UTF-8 with iconv, through a 256-byte buffer, writing '?'
 * for each input byte it has to skip; a null text gives an empty string.
 */
#include "platform/win32/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace {

std::string Convert(const char* text, const char* from, const char* to) {
    if (!text) return {};
    iconv_t cd = iconv_open(to, from);
    // Without a converter the text goes back unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    size_t inLeft = strlen(text);
    char* in = const_cast<char*>(text);
    char buf[256];
    while (inLeft > 0) {
        char* o = buf;
        size_t outLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        // E2BIG only means buf is full; in and inLeft have advanced, so the next pass carries on.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // An invalid or unmappable sequence: replace one byte and go on.
            out.push_back('?');
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Cp1250ToUtf8(const char* text) { return Convert(text, "CP1250", "UTF-8"); }
std::string Utf8ToCp1250(const char* text) { return Convert(text, "UTF-8", "CP1250"); }
