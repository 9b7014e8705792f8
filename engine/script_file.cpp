// The ".scr" file: a header (its length, the version text, the sub-version), the count, the
// line texts and the next script's last two path parts. Strings are a u16 count including
// the terminating zero, then the bytes. Durations are measured after a load, never stored.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/script.h"
#include "platform/win32/win32.h"
#include "runtime/errors.h"
#include "runtime/files.h"

namespace {

constexpr uint16_t SCRIPT_HEADER_LENGTH = 15;
constexpr const char* SCRIPT_VERSION = "010806";
constexpr const char* SCRIPT_VERSION_OLD = "010508";
constexpr int32_t SCRIPT_SUB_VERSION = -1;

struct Writer {
    std::vector<uint8_t> bytes;
    void U16(uint16_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void I32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        bytes.insert(bytes.end(), {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
    }
    void String(const char* text) {
        const size_t n = strnlen(text, PATH_SIZE - 1);
        U16(static_cast<uint16_t>(n + 1));
        bytes.insert(bytes.end(), text, text + n);
        bytes.push_back(0);
    }
};

struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
    bool Has(size_t n) const { return n <= bytes.size() - pos; }
    bool U16(uint16_t* v) {
        if (!Has(2)) return false;
        *v = static_cast<uint16_t>(bytes[pos] | bytes[pos + 1] << 8);
        pos += 2;
        return true;
    }
    bool I32(int32_t* v) {
        if (!Has(4)) return false;
        uint32_t u = 0;
        for (int i = 3; i >= 0; i--) u = u << 8 | bytes[pos + i];
        *v = static_cast<int32_t>(u);
        pos += 4;
        return true;
    }
    // A string that fits capacity - 1 bytes; a longer one fails (too long: *tooLong).
    bool String(char* out, size_t capacity, bool* tooLong = nullptr) {
        uint16_t n = 0;
        if (!U16(&n) || n == 0 || !Has(n)) return false;
        size_t length = strnlen(reinterpret_cast<const char*>(bytes.data() + pos), n);
        if (length >= capacity) {
            if (tooLong) *tooLong = true;
            return false;
        }
        memcpy(out, bytes.data() + pos, length);
        out[length] = 0;
        pos += n;
        return true;
    }
};

// The part after the second-last backslash ("folder\file"), or the whole path.
const char* LastTwoParts(const char* path) {
    const char* last = strrchr(path, '\\');
    if (!last) return path;
    for (const char* p = last; p > path;)
        if (*--p == '\\') return p + 1;
    return path;
}

bool ReadWhole(const char* path, std::vector<uint8_t>* bytes) {
    FileHandle h;
    if (!FileOpenRead(path, &h, FALSE)) return false;
    uint32_t size = 0;
    bool ok = FileSizeWithin(h, FILE_KIND_SHOW, &size) == TRUE;
    if (ok) {
        bytes->resize(size);
        ok = size == 0 || FileRead(h, bytes->data(), size) == TRUE;
    }
    FileClose(h);
    return ok;
}

}  // namespace

BOOL ScriptFileWrite(const ScriptRecord* r, const char* path) {
    if (r->count < 0 || r->count > SCRIPT_LINES_MAX) return FALSE;
    Writer w;
    w.U16(0);  // the header length, patched below
    w.String(SCRIPT_VERSION);
    w.I32(SCRIPT_SUB_VERSION);
    const size_t header = w.bytes.size();
    w.bytes[0] = static_cast<uint8_t>(header), w.bytes[1] = static_cast<uint8_t>(header >> 8);
    w.I32(r->count);
    for (int i = 0; i < r->count; i++) w.String(r->lines[i].text);
    w.String(LastTwoParts(r->next));

    // A temporary file renamed over the old one: a failed save keeps the previous script.
    char tmp[PATH_SIZE + 8];
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FileHandle h;
    if (!FileCreate(tmp, &h)) return FALSE;
    const BOOL written = FileWrite(h, w.bytes.data(), static_cast<uint32_t>(w.bytes.size()));
    const BOOL closed = FileClose(h);
    if (!written || !closed || !MoveFileEx(tmp, path, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFile(tmp);
        if (!g_sysError) g_sysError = FILEWRITE;
        return FALSE;
    }
    return TRUE;
}

int ScriptFileRead(ScriptRecord* record, const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadWhole(path, &bytes)) return FALSE;
    Reader in{bytes};
    uint16_t header = 0;
    char version[12];
    int32_t sub = 0;
    if (!in.U16(&header) || !in.String(version, sizeof version)) return FALSE;
    if (strcmp(version, SCRIPT_VERSION) != 0 && strcmp(version, SCRIPT_VERSION_OLD) != 0) return SCRIPT_BAD_VERSION;
    if (!in.I32(&sub)) return FALSE;
    if (sub != SCRIPT_SUB_VERSION) return SCRIPT_BAD_VERSION;
    if (header < in.pos || header > bytes.size()) return FALSE;
    in.pos = header;

    // Everything goes into a staging record; the record changes only when the whole file read.
    static ScriptRecord staging;
    staging = *record;
    int32_t count = 0;
    if (!in.I32(&count) || count < 0 || count > SCRIPT_LINES_MAX) return FALSE;
    for (int i = 0; i < count; i++) {
        staging.lines[i] = ScriptLine{};
        if (!in.String(staging.lines[i].text, SCRIPT_TEXT_SIZE)) return FALSE;
    }
    for (int i = count; i < SCRIPT_LINES_MAX; i++) staging.lines[i] = ScriptLine{};
    char stored[PATH_SIZE];
    if (!in.String(stored, sizeof stored)) return FALSE;

    StrCopy(staging.file, path, sizeof staging.file);
    StrCopy(staging.folder, path, sizeof staging.folder);
    char* cut = strrchr(staging.folder, '\\');
    if (cut) *cut = 0;
    else staging.folder[0] = 0;
    // The next script is found beside the folder: its parent, then "folder\file".
    char parent[PATH_SIZE];
    StrCopy(parent, staging.folder, sizeof parent);
    char* up = strrchr(parent, '\\');
    if (up) up[1] = 0;
    else parent[0] = 0;
    if (stored[0]) {
        if (strlen(parent) + strlen(stored) >= sizeof staging.next) return FALSE;
        snprintf(staging.next, sizeof staging.next, "%s%s", parent, stored);
    } else {
        staging.next[0] = 0;
    }
    staging.count = count;
    staging.selection = staging.nextLine = 0;
    staging.time = 0;
    *record = staging;
    return TRUE;
}
