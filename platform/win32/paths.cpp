#include "platform/win32/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

bool Exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// The name of an entry of folder dir that equals name without regard to ASCII case, or
// name itself when there is none.
std::string MatchInFolder(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return name;
    std::string found = name;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace

std::string PathForDisplay(const char* windowsPath) {
    // Doubled separators come from joins of "dir\" + "\name".
    std::string clean;
    for (const char* c = windowsPath ? windowsPath : ""; *c; ++c) {
        char ch = *c == '\\' ? '/' : *c;
        if (ch == '/' && !clean.empty() && clean.back() == '/') continue;
        clean.push_back(ch);
    }
    return clean;
}

std::string PathToNative(const char* windowsPath) {
    std::string clean = PathForDisplay(windowsPath);
    if (clean.empty() || Exists(clean)) return clean;

    // Walk the components, matching each one without regard to case.
    bool absolute = clean[0] == '/';
    std::vector<std::string> parts;
    size_t start = absolute ? 1 : 0;
    while (start <= clean.size()) {
        size_t slash = clean.find('/', start);
        if (slash == std::string::npos) slash = clean.size();
        parts.push_back(clean.substr(start, slash - start));
        start = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    std::string dirForScan = absolute ? "/" : ".";
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string name = part;
        if (!part.empty() && part != "." && part != "..") {
            std::string candidate = out + part;
            if (!Exists(candidate)) name = MatchInFolder(dirForScan, part);
        }
        out += name;
        if (i + 1 < parts.size()) out += "/";
        dirForScan = out.empty() ? "." : out;
    }
    return out;
}
