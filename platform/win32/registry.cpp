// The registry file. Format, one entry a line:
//   [KEY\PATH]                 a key (path below HKEY_CURRENT_USER)
//   name=dword:0000002A        a REG_DWORD
//   name=sz:text\x00           a REG_SZ, bytes as stored (outside 0x20..0x7E, '\' and
//                              '=' as \xNN)
//   name=hex:00,ff,...         a REG_BINARY
// Lines that do not parse are skipped; a missing file is an empty registry. A file that is
// there but cannot be used (not a regular file, unreadable, larger than the cap) also reads
// as empty, and is then never written over, so whatever it holds is not lost.
// Every change rewrites the whole file through a temporary file and a rename; only a
// regular file (or none) is replaced, and a link to one is written through.
#include "platform/win32/registry.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A small registry is kept in memory as a map of keys, each a map of values, and mirrored in one
// text file. Opening or creating a key calls Load, which parses the file once per path until
// RegistryReload asks for it again; queries then read the maps alone. A change is made in the maps
// first and then written out by Save. A key handle holds just the key's path, so each value call
// looks the key up again and reports it as not found if it has gone. The public calls that touch
// the shared maps and flags hold g_lock, and the helpers rely on that.
struct PlatformRegKey {
    std::string path;
};

namespace {

struct Value {
    DWORD type;
    std::vector<BYTE> data;
};

// Registry names ignore case, so "Sound" and "SOUND" are one entry, and the spelling first stored
// is the one Save writes.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

using Key = std::map<std::string, Value, CaseLess>;
// Keys are held flat under their full path, such as "A\B\C"; creating this one does not create "A"
// or "A\B".
std::map<std::string, Key, CaseLess> g_keys;
// The path that g_keys was read from; Load compares it with FilePath, so a change of the
// environment leads to a fresh read.
std::string g_loadedFrom;
bool g_loaded = false;
std::recursive_mutex g_lock;
std::string g_path;
bool g_unusable = false;  // the file there could not be read: never replaced

// Far above what the system stores (some hundred short values).
constexpr off_t kMaxFileBytes = 1 << 20;

// The whole file, or false (with *missing set when there is none) when it cannot be used.
bool ReadWhole(const std::string& path, std::string* text, bool* missing) {
    *missing = false;
    // O_NONBLOCK keeps the open from waiting when a FIFO lies at this path; the fstat below then
    // turns away what is not a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return false;
    }
    struct stat st;
    // The size is checked before the buffer is made, so a huge file costs no memory.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes;
    if (ok) {
        text->resize(static_cast<size_t>(st.st_size) + 1);  // one more: a file that grew shows it
        size_t got = 0;
        while (got < text->size()) {
            ssize_t n = read(fd, text->data() + got, text->size() - got);
            if (n < 0 && errno == EINTR) continue;
            // 0 is the normal end of the file, while a negative count is a read error and makes
            // the whole file unusable.
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            got += static_cast<size_t>(n);
        }
        ok = ok && got <= static_cast<size_t>(kMaxFileBytes);
        text->resize(got);
    }
    close(fd);
    return ok;
}

// A non-empty ZENTROVA_REGISTRY names the file itself. Otherwise the base folder is
// XDG_CONFIG_HOME, then .config under HOME, then /tmp; a variable that is set but empty counts as
// unset.
std::string FilePath() {
    if (const char* env = getenv("ZENTROVA_REGISTRY"); env && env[0]) return env;
    std::string base;
    if (const char* x = getenv("XDG_CONFIG_HOME"); x && x[0]) base = x;
    else if (const char* h = getenv("HOME"); h && h[0]) base = std::string(h) + "/.config";
    else base = "/tmp";
    return base + "/zentrova/registry";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Escaping keeps an entry on one line and its first '=' as the divider: the name "a=b" is written
// as "a\x3Db", and a newline as "\x0A". Unescape reverses it.
std::string Escape(const BYTE* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        BYTE c = p[i];
        if (c >= 0x20 && c <= 0x7E && c != '\\' && c != '=') s.push_back(static_cast<char>(c));
        else {
            // Five bytes hold the backslash, the x, two digits and the terminator.
            char buf[5];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

bool Unescape(const std::string& s, std::vector<BYTE>& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push_back(static_cast<BYTE>(s[i]));
            continue;
        }
        // An escape takes four characters, so i + 3 must still be inside the text; a cut "\x4"
        // makes the entry fail and Load skips it.
        if (i + 3 >= s.size() || s[i + 1] != 'x') return false;
        int hi = HexDigit(s[i + 2]), lo = HexDigit(s[i + 3]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
        i += 3;
    }
    return true;
}

// The prefix chooses the type. On false, v may be half filled, so the caller must drop it, as Load
// does.
bool ParseValue(const std::string& text, Value& v) {
    if (text.rfind("dword:", 0) == 0) {
        std::string h = text.substr(6);
        // Eight hex digits fill 32 bits, so a longer number is refused before it can overflow.
        // Fewer are accepted: "2A" gives 2 * 16 + 10 = 42.
        if (h.empty() || h.size() > 8) return false;
        uint32_t x = 0;
        for (char c : h) {
            int d = HexDigit(c);
            if (d < 0) return false;
            x = x * 16 + static_cast<uint32_t>(d);
        }
        v.type = REG_DWORD;
        v.data.resize(4);
        // The number is stored in the machine's own byte order, as a caller passes a DWORD; Save
        // copies it back in the same way.
        memcpy(v.data.data(), &x, 4);
        return true;
    }
    if (text.rfind("sz:", 0) == 0) {
        v.type = REG_SZ;
        return Unescape(text.substr(3), v.data);
    }
    if (text.rfind("hex:", 0) == 0) {
        v.type = REG_BINARY;
        v.data.clear();
        std::string h = text.substr(4);
        for (size_t i = 0; i < h.size();) {
            if (i + 1 >= h.size()) return false;
            int hi = HexDigit(h[i]), lo = HexDigit(h[i + 1]);
            if (hi < 0 || lo < 0) return false;
            v.data.push_back(static_cast<BYTE>(hi * 16 + lo));
            i += 2;
            // A comma must stand between two pairs: "00,ff" gives the bytes 0x00 and 0xFF, "00ff"
            // is refused, and nothing after "hex:" is a valid empty value.
            if (i < h.size()) {
                if (h[i] != ',') return false;
                ++i;
            }
        }
        return true;
    }
    return false;
}

void Load() {
    std::string path = FilePath();
    // This return keeps the maps as they are, so repeated opens do not read the file again.
    if (g_loaded && path == g_loadedFrom) return;
    g_keys.clear();
    g_loaded = true;
    g_loadedFrom = path;
    g_path = path;
    g_unusable = false;
    std::string text;
    bool missing = false;
    if (!ReadWhole(path, &text, &missing)) {
        // A missing file leaves saving allowed, so the first change creates it. Any other failure
        // blocks Save until the next load.
        g_unusable = !missing;
        return;
    }
    Key* current = nullptr;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // A carriage return is dropped so that a file edited with Windows line ends still parses.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                // After a bad key line the values below it belong to no key; without this reset
                // they would land in the key before it.
                current = nullptr;
                continue;
            }
            // A key that appears twice is merged, and a later value of the same name replaces the
            // earlier one. Pointers to std::map elements stay valid as more are added, so current
            // can be kept.
            current = &g_keys[line.substr(1, line.size() - 2)];
            continue;
        }
        if (!current) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::vector<BYTE> nameBytes;
        if (!Unescape(line.substr(0, eq), nameBytes)) continue;
        Value v;
        if (!ParseValue(line.substr(eq + 1), v)) continue;
        (*current)[std::string(nameBytes.begin(), nameBytes.end())] = std::move(v);
    }
}

bool Save() {
    if (g_unusable) return false;
    std::string path = FilePath();
    // A link is written through to the file it names; a link to nothing is not made into one.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char real[PATH_MAX];
            // The temporary file and the rename must use the resolved path, since a rename onto
            // the link would replace the link and leave its target unchanged.
            if (!realpath(path.c_str(), real) || lstat(real, &st) != 0) return false;
            path = real;
        }
        if (!S_ISREG(st.st_mode)) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    // The folders are made from the top down. Results of mkdir are ignored because most folders
    // already exist; a real failure shows when the temporary file is opened.
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);  // none: the current folder
    // Create the folders on the way (one level of config folder and ours).
    for (size_t p = 1; p <= dir.size(); ++p)
        if (p == dir.size() || dir[p] == '/') mkdir(dir.substr(0, p).c_str(), 0700);
    std::string out = "# Zentrova settings\n";
    for (auto& [keyName, key] : g_keys) {
        out += "[" + keyName + "]\n";
        for (auto& [name, v] : key) {
            out += Escape(reinterpret_cast<const BYTE*>(name.data()), name.size()) + "=";
            // The dword form needs exactly four bytes. A value that is neither this nor REG_SZ is
            // written as hex, which Load reads as REG_BINARY.
            if (v.type == REG_DWORD && v.data.size() == 4) {
                uint32_t x;
                memcpy(&x, v.data.data(), 4);
                char buf[16];
                snprintf(buf, sizeof buf, "dword:%08X", x);
                out += buf;
            } else if (v.type == REG_SZ) {
                out += "sz:" + Escape(v.data.data(), v.data.size());
            } else {
                out += "hex:";
                for (size_t i = 0; i < v.data.size(); ++i) {
                    char buf[4];
                    snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
                    out += buf;
                }
            }
            out += "\n";
        }
    }
    if (out.size() > static_cast<size_t>(kMaxFileBytes)) return false;  // it could not be read back
    std::string tmp = path + ".tmp";
    // The temporary file lies beside the real one, because rename works only within one file
    // system. O_TRUNC is left out so that nothing is emptied before the type check.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return false;
    struct stat tst;
    if (fstat(fd, &tst) != 0 || !S_ISREG(tst.st_mode)) {  // something else in the temporary's place: left alone
        close(fd);
        return false;
    }
    bool ok = ftruncate(fd, 0) == 0 && write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file. A short write also counts as failure, and the old file then stays in place.
    ok = fsync(fd) == 0 && ok;
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::string JoinKey(HKEY parent, const char* sub) {
    // HKEY_CURRENT_USER is a fixed value without a PlatformRegKey behind it, so it is compared and
    // not dereferenced; it stands for the empty path.
    std::string base = parent == HKEY_CURRENT_USER ? "" : parent->path;
    std::string s = sub ? sub : "";
    while (!s.empty() && s.back() == '\\') s.pop_back();
    // Parent "A\B" with sub "C\" gives "A\B\C"; an empty sub gives the parent's own path, and a
    // top-level key gets no leading separator.
    if (base.empty()) return s;
    if (s.empty()) return base;
    return base + "\\" + s;
}

bool ValidParent(HKEY k) { return k == HKEY_CURRENT_USER || k != nullptr; }

}  // namespace

LONG RegCreateKeyEx(HKEY parent, const char* subKey, DWORD, char*, DWORD, REGSAM, void*, HKEY* result,
                    DWORD* disposition) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!ValidParent(parent) || !result) return ERROR_INVALID_HANDLE;
    Load();
    std::string name = JoinKey(parent, subKey);
    bool existed = g_keys.count(name) != 0;
    if (!existed) {
        g_keys[name];
        // A key that could not be stored is taken out again, so a later open does not find
        // something the file lacks.
        if (!Save()) {
            g_keys.erase(name);
            return ERROR_ACCESS_DENIED;
        }
    }
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = new PlatformRegKey{name};
    return ERROR_SUCCESS;
}

LONG RegOpenKeyEx(HKEY parent, const char* subKey, DWORD, REGSAM, HKEY* result) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!ValidParent(parent) || !result) return ERROR_INVALID_HANDLE;
    Load();
    std::string name = JoinKey(parent, subKey);
    if (!g_keys.count(name)) return ERROR_FILE_NOT_FOUND;
    *result = new PlatformRegKey{name};
    return ERROR_SUCCESS;
}

// With null data just the type and size are reported, so a caller can ask for the length first. A
// buffer that is too small gets ERROR_MORE_DATA with the needed size and no bytes. The stored
// bytes are returned as they are, and no terminator is added to text.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!key || key == HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
    auto k = g_keys.find(key->path);
    if (k == g_keys.end()) return ERROR_FILE_NOT_FOUND;
    auto v = k->second.find(name ? name : "");
    if (v == k->second.end()) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->second.type;
    DWORD need = static_cast<DWORD>(v->second.data.size());
    if (data) {
        if (!size || *size < need) {
            if (size) *size = need;
            return ERROR_MORE_DATA;
        }
        if (need) memcpy(data, v->second.data.data(), need);  // an empty value has no bytes to copy
    }
    if (size) *size = need;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!key || key == HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
    if (size && !data) return ERROR_INVALID_HANDLE;
    auto k = g_keys.find(key->path);
    if (k == g_keys.end()) return ERROR_FILE_NOT_FOUND;
    Value v{type, std::vector<BYTE>(data, data + size)};
    const std::string valueName = name ? name : "";
    auto before = k->second.find(valueName);
    const bool existed = before != k->second.end();
    // The old value is copied before the assignment, as it is needed again if Save fails.
    Value old = existed ? before->second : Value{REG_NONE, {}};
    k->second[valueName] = std::move(v);
    if (Save()) return ERROR_SUCCESS;
    // Not stored: what is read back stays what the file holds.
    if (existed) k->second[valueName] = std::move(old);
    else k->second.erase(valueName);
    return ERROR_ACCESS_DENIED;
}

LONG RegDeleteValue(HKEY key, const char* name) {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!key || key == HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
    auto k = g_keys.find(key->path);
    if (k == g_keys.end() || !k->second.erase(name ? name : "")) return ERROR_FILE_NOT_FOUND;
    return Save() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Frees the handle alone; the key and its values stay. Each handle from RegCreateKeyEx or
// RegOpenKeyEx needs one such call.
LONG RegCloseKey(HKEY key) {
    if (!key || key == HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

// The pointer leads into g_path, so it holds only until the next call here or the next real load
// changes that string.
const char* RegistryFilePath() {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_path = FilePath();
    return g_path.c_str();
}

// Nothing is read yet: the next RegCreateKeyEx or RegOpenKeyEx does it, and until then queries
// still see the old values.
void RegistryReload() {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_loaded = false;
}
