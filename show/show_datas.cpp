#include "show/show_datas.h"

#include <cstring>

#include "engine/param.h"
#include "runtime/files.h"

BOOL ShowDatasName(const char* path, char* out, size_t capacity) {
    const char* bare = path ? path : "";
    for (const char* c = bare; *c; ++c)
        if (*c == '\\' || *c == '/') bare = c + 1;
    bool ok = *bare != 0 && std::strcmp(bare, ".") != 0 && std::strcmp(bare, "..") != 0 &&
              std::strlen(bare) < capacity;
    for (const char* c = bare; ok && *c; ++c)
        if (*c == ':' || static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) ok = false;
    StrCopy(out, ok ? bare : FILE_EMPTY_MARK, capacity);
    return ok ? TRUE : FALSE;
}
