/*
 * Creates folders and writes files below root_; File makes its parent folders through Folder, and
 * a failure in either returns false with its message left in error_.
 */
#include "assets/asset_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool AssetWriter::Fail(const std::string& what) {
    error_ = what + ": " + strerror(errno);
    return false;
}

bool AssetWriter::Folder(const std::string& relative) {
    std::string path = root_ + "/" + relative;
    // Each prefix ends at a slash or the path's end: "out/DATAS" tries "out", then "out/DATAS".
    // Starting at 1 skips an absolute path's leading slash.
    for (size_t p = 1; p <= path.size(); ++p) {
        if (p != path.size() && path[p] != '/') continue;
        std::string part = path.substr(0, p);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return Fail("cannot create " + part);
    }
    return true;
}

bool AssetWriter::File(const std::string& relative, const void* data, size_t size) {
    size_t slash = relative.find_last_of('/');
    if (!Folder(slash == std::string::npos ? "" : relative.substr(0, slash))) return false;
    std::string path = root_ + "/" + relative, tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return Fail("cannot write " + tmp);
    bool ok = fwrite(data, 1, size, f) == size;
    // fclose comes first in the expression so it runs even after a short write; its flush can fail
    // too.
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        remove(tmp.c_str());
        return Fail("cannot write " + path);
    }
    return true;
}
