/*
 * Checks and builds paths purely as text, without asking the file system. The check for parent
 * components runs on the path as given, before a leading backslash is replaced by the player
 * folder. The functions that build a path write into the caller's buffer and cut or refuse what
 * doesn't fit.
 */
#include "show/show_paths.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/files.h"

bool ShowPathClimbs(const char* in) {
    const std::string path = in ? in : "";
    size_t start = 0;
    // The <= admits an empty last component, as after a trailing separator; start then becomes
    // size + 1 and the loop ends. "a/..\b" is caught at its second component, while "a..b" is one
    // component and passes.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

BOOL ShowPathInsidePlayer(const char* in, char* out, size_t capacity) {
    std::string path = in ? in : "";
    if (ShowPathClimbs(in)) {
        if (capacity) out[0] = 0;
        return FALSE;
    }
    // Two leading backslashes mark a network path and are left alone. No separator is added after
    // PLAYERdir, so it has to end in its own.
    if (!path.empty() && path[0] == '\\' && (path.size() < 2 || path[1] != '\\')) path = PLAYERdir + path.substr(1);
    // Equal length is refused too, because the terminator needs one more byte.
    if (path.size() >= capacity) {
        if (capacity) out[0] = 0;
        return FALSE;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return TRUE;
}

bool ShowNameIsOneComponent(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    // The cast matters where char is signed: bytes above 0x7F would be negative and count as
    // control characters.
    for (const char* c = name; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':' || static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) return false;
    return true;
}

int ShowSlotDigit(float v) {
    if (!std::isfinite(v)) return 0;
    // The range is tested while still a float, since converting a value too large for int is
    // undefined. 9.7 gives 9 and -3 gives 0.
    const float t = std::trunc(v);
    return t < 0 ? 0 : t > 9 ? 9 : static_cast<int>(t);
}

void ShowSlotPathOf(const char* folder, float tens, float units, const char* extension, char* out, size_t capacity) {
    const size_t n = std::strlen(folder);
    // An empty folder names the current folder (the player folder), never the drive root.
    const char* sep = n == 0 || folder[n - 1] == '\\' ? "" : "\\";
    std::snprintf(out, capacity, "%s%s%c%c%s", folder, sep, '0' + ShowSlotDigit(tens), '0' + ShowSlotDigit(units),
                  extension);
}

void ShowFolderOf(const char* path, char* out, size_t capacity) {
    const char* cut = std::strrchr(path, '\\');
    const size_t n = cut ? static_cast<size_t>(cut - path) : 0;
    // capacity must be at least 1, or capacity - 1 wraps around. Only a backslash counts as the
    // cut, not a forward slash.
    const size_t k = n < capacity - 1 ? n : capacity - 1;
    std::memcpy(out, path, k);
    out[k] = 0;
}
