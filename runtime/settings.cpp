// Settings in the registry under HKEY_CURRENT_USER "SOFTWARE\ZENTROVA".
#include "runtime/settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/registry.h"
#include "runtime/files.h"

// Keeps the program's settings in globals and mirrors them to registry values. Loading treats the
// globals as defaults: a value that is missing or unusable is written from what the global holds,
// so defaults and PLAYERdir must be set before a load. SettingsLoad and SettingsSave handle the
// start-up group under one opened key, while the GUI group opens the key anew for each value. Both
// paths meet in ReadOrWrite and Write, which settle how each type is stored. Loading creates the
// key if needed; saving only opens it and fails without it.
DWORD Resolution = 0;
DWORD ActDevice = 0;
GUID Guid = {};
DWORD iAnalyse = 0;
DWORD i32 = 0;
DWORD TextureResolution = 0;
DWORD inotOFFSC = 0;
char linesdir[SETTINGS_DIR_SIZE] = "";
char shotsdir[SETTINGS_DIR_SIZE] = "";

float g_alpha = 1.0f;
float panelviewmod = 0.0f;
float g_texalign = 0.0f;
float g_offsc = 1.0f;
float g_autoload = 0.0f;
float g_autoloadszorzo = 0.5f;
float g_texsize = 0.0f;
char g_zpaths[ZPATH_COUNT][256] = {};
float g_dirsel[3] = {};

namespace {

const char kKey[] = "SOFTWARE\\ZENTROVA";

// The stored form of a value: truncated floats become unsigned integers.
DWORD TruncFloat(float f) {
    if (!(f > 0.0f)) return 0;  // negatives and NaN truncate to 0
    // As a float this constant is 2^32, one past the DWORD range, where the cast would be
    // undefined. The next float below, 4294967040, still fits.
    if (f >= 4294967295.0f) return 0xFFFFFFFFu;
    return static_cast<DWORD>(f);
}

LONG Write(HKEY key, const char* name, const void* data, DWORD type, DWORD size) {
    // REG_FLOAT_TRUNC is a marker used in this code, not a type that gets stored: data must point
    // to a float, and a DWORD is written whatever size says.
    if (type == REG_FLOAT_TRUNC) {
        DWORD v = TruncFloat(*static_cast<const float*>(data));
        return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    }
    return RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size);
}

// Reads a value into data; a missing value, or one of the wrong type or size, is
// written from the current content of data.
void ReadOrWrite(HKEY key, const char* name, void* data, DWORD type, DWORD size) {
    DWORD storedType = 0;
    if (type == REG_FLOAT_TRUNC) {
        // The fraction does not survive a round trip: 2.7 is stored as 2 and read back as 2.0.
        // When the value is missing, data keeps its fraction until the next load.
        DWORD v = 0, n = 4;
        if (RegQueryValueEx(key, name, nullptr, &storedType, reinterpret_cast<BYTE*>(&v), &n) == ERROR_SUCCESS &&
            storedType == REG_DWORD && n == 4) {
            *static_cast<float*>(data) = static_cast<float>(v);
            return;
        }
        Write(key, name, data, type, size);
        return;
    }
    if (type == REG_SZ) {
        // A stored text may be longer than the buffer or lack its terminator (the file
        // can be edited by hand): read it whole, then cut and terminate it.
        DWORD n = 0;
        // The first query asks only for the length. A text above 65536 bytes is treated as missing
        // and overwritten, which also bounds the allocation.
        if (RegQueryValueEx(key, name, nullptr, &storedType, nullptr, &n) == ERROR_SUCCESS && storedType == REG_SZ &&
            n <= 65536) {
            // The extra zero byte guarantees a terminator even if the stored text has none.
            std::vector<char> buf(n + 1, 0);
            if (RegQueryValueEx(key, name, nullptr, &storedType, reinterpret_cast<BYTE*>(buf.data()), &n) == ERROR_SUCCESS) {
                StrCopy(static_cast<char*>(data), buf.data(), size);
                return;
            }
        }
        // Here data must already be terminated text, since its length decides how much is written.
        Write(key, name, data, REG_SZ, static_cast<DWORD>(strlen(static_cast<char*>(data)) + 1));
        return;
    }
    // Read into a scratch buffer so that a value of the wrong type or size leaves data untouched,
    // ready to be written back as the default.
    BYTE buf[64];
    DWORD n = sizeof buf;
    if (size <= sizeof buf && RegQueryValueEx(key, name, nullptr, &storedType, buf, &n) == ERROR_SUCCESS &&
        storedType == type && n == size) {
        memcpy(data, buf, size);
        return;
    }
    Write(key, name, data, type, size);
}

// size means the buffer's capacity when a row is read and the number of bytes to store when it is
// written; for text those differ.
struct SettingRow {
    const char* name;
    void* data;
    DWORD type;
    DWORD size;
};

DWORD TextSize(const char* s) { return static_cast<DWORD>(strlen(s) + 1); }

// Whether a stored text, up to its terminator, fits a buffer of `size` uncut (a missing
// value or one of another type counts as fitting: it is rewritten anyway).
bool StoredTextFits(HKEY key, const char* name, size_t size) {
    DWORD type = 0, n = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &n) != ERROR_SUCCESS || type != REG_SZ) return true;
    // Short enough whatever it contains. Otherwise the text itself decides, because the stored
    // size may count bytes past the terminator: 300 bytes with a terminator after 10 characters
    // still fit.
    if (n < size) return true;
    std::vector<char> buf(size_t(n) + 1, 0);
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &n) != ERROR_SUCCESS) return true;
    return strlen(buf.data()) < size;
}

}  // namespace

// Restores the values the globals start with. PLAYERdir and g_shotsPath are not touched, nor is
// the registry.
void SettingsResetDefaults() {
    Resolution = ActDevice = iAnalyse = i32 = TextureResolution = inotOFFSC = 0;
    Guid = GUID{};
    linesdir[0] = shotsdir[0] = 0;
    g_alpha = 1.0f;
    panelviewmod = 0.0f;
    g_texalign = 0.0f;
    g_offsc = 1.0f;
    g_autoload = 0.0f;
    g_autoloadszorzo = 0.5f;
    g_texsize = 0.0f;
    memset(g_zpaths, 0, sizeof g_zpaths);
    memset(g_dirsel, 0, sizeof g_dirsel);
}

BOOL RegReadOrCreate(const char* name, void* data, DWORD type, DWORD size) {
    HKEY key;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return FALSE;
    ReadOrWrite(key, name, data, type, size);
    RegCloseKey(key);
    return TRUE;
}

// TRUE means that the key was opened and the write attempted; the result of the write itself is
// not passed on.
BOOL RegWrite(const char* name, const void* data, DWORD type, DWORD size) {
    HKEY key;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return FALSE;
    Write(key, name, data, type, size);
    RegCloseKey(key);
    return TRUE;
}

int SettingsLoad() {
    HKEY key;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return 0;
    const SettingRow words[] = {
        {"Resolution", &Resolution, REG_DWORD, 4}, {"ActDevice", &ActDevice, REG_DWORD, 4},
        {"Guid", &Guid, REG_BINARY, 16},           {"iAnalyse", &iAnalyse, REG_DWORD, 4},
        {"i32", &i32, REG_DWORD, 4},               {"TextureResolution", &TextureResolution, REG_DWORD, 4},
        {"inotOFFSC", &inotOFFSC, REG_DWORD, 4},
    };
    for (const SettingRow& r : words) ReadOrWrite(key, r.name, r.data, r.type, r.size);
    // Every path is joined onto the player folder: a stored one too long for the buffer
    // would be cut into the name of some other folder, so the folder already known stays.
    if (!StoredTextFits(key, "PLAYERdir", PATH_SIZE)) Write(key, "PLAYERdir", PLAYERdir, REG_SZ, TextSize(PLAYERdir));
    // ReadOrWrite replaces PLAYERdir in place, so the known folder is kept here for the comparison
    // and for going back to it.
    char current[PATH_SIZE];
    StrCopy(current, PLAYERdir, PATH_SIZE);
    ReadOrWrite(key, "PLAYERdir", PLAYERdir, REG_SZ, PATH_SIZE);
    // Another stored folder is used only when it is there and leaves room for its subfolders.
    if (strcmp(PLAYERdir, current) != 0 &&
        (strlen(PLAYERdir) > size_t(PLAYER_DIR_MAX) + 1 || GetFileAttributes(PLAYERdir) != FILE_ATTRIBUTE_DIRECTORY)) {
        // Both the global and the registry return to the known folder, so the refused one is not
        // met again at the next load. The length limit is 229 characters with the backslash; 26
        // more for the longest name and the terminator make exactly 256.
        StrCopy(PLAYERdir, current, PATH_SIZE);
        Write(key, "PLAYERdir", PLAYERdir, REG_SZ, TextSize(PLAYERdir));
    }
    // These defaults derive from PLAYERdir, so they must follow the final choice of folder. It
    // ends in a backslash, hence no separator: "C:\Player\" gives "C:\Player\Lines\Zentrova".
    // Folders already stored replace them just below.
    snprintf(linesdir, sizeof linesdir, "%sLines\\Zentrova", PLAYERdir);
    snprintf(shotsdir, sizeof shotsdir, "%sShots", PLAYERdir);
    ReadOrWrite(key, "linesdir", linesdir, REG_SZ, SETTINGS_DIR_SIZE);
    ReadOrWrite(key, "shotsdir", shotsdir, REG_SZ, SETTINGS_DIR_SIZE);
    StrCopy(g_shotsPath, shotsdir, PATH_SIZE);
    RegCloseKey(key);
    return 1;
}

int SettingsSave() {
    HKEY key;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 0;
    // Built on each call because the text sizes depend on the current contents.
    const SettingRow rows[] = {
        {"Resolution", &Resolution, REG_DWORD, 4},
        {"ActDevice", &ActDevice, REG_DWORD, 4},
        {"Guid", &Guid, REG_BINARY, 16},
        {"iAnalyse", &iAnalyse, REG_DWORD, 4},
        {"i32", &i32, REG_DWORD, 4},
        {"PLAYERdir", PLAYERdir, REG_SZ, TextSize(PLAYERdir)},
        {"TextureResolution", &TextureResolution, REG_DWORD, 4},
        {"inotOFFSC", &inotOFFSC, REG_DWORD, 4},
        {"linesdir", linesdir, REG_SZ, TextSize(linesdir)},
        {"shotsdir", shotsdir, REG_SZ, TextSize(shotsdir)},
    };
    for (const SettingRow& r : rows) Write(key, r.name, r.data, r.type, r.size);
    RegCloseKey(key);
    return 1;
}

namespace {

// Passes each GUI setting to op and stops at the first failure; settings handled before that stay
// read or written.
template <class Op>
BOOL ForEachGuiSetting(Op op) {
    // The REG_DWORD rows store the float's raw bits, so g_autoloadszorzo keeps its 0.5
    // (0x3F000000), which truncation would turn into 0. The REG_FLOAT_TRUNC rows store whole
    // numbers.
    const SettingRow rows[] = {
        {"g_alpha", &g_alpha, REG_DWORD, 4},         {"panelviewmod", &panelviewmod, REG_FLOAT_TRUNC, 4},
        {"g_texalign", &g_texalign, REG_DWORD, 4},   {"g_offsc", &g_offsc, REG_FLOAT_TRUNC, 4},
        {"g_autoload", &g_autoload, REG_FLOAT_TRUNC, 4}, {"g_autoloadszorzo", &g_autoloadszorzo, REG_DWORD, 4},
        {"g_texsize", &g_texsize, REG_FLOAT_TRUNC, 4},
    };
    for (const SettingRow& r : rows)
        if (!op(r)) return FALSE;
    for (int i = 0; i < ZPATH_COUNT; ++i) {
        // The row points at this local buffer, so op may use the name only during the call.
        char name[16];
        snprintf(name, sizeof name, "Zpaths%02d", i);
        // Both saving and loading may take the text's length, so a terminator inside the buffer is
        // forced first.
        g_zpaths[i][255] = 0;
        if (!op(SettingRow{name, g_zpaths[i], REG_SZ, 256})) return FALSE;
    }
    for (int i = 0; i < 3; ++i) {
        char name[16];
        snprintf(name, sizeof name, "dirsel%d", i);
        if (!op(SettingRow{name, &g_dirsel[i], REG_FLOAT_TRUNC, 4})) return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL SettingsGuiSave() {
    return ForEachGuiSetting([](const SettingRow& r) {
        // Text is stored at its own length with the terminator, not as the whole 256-byte buffer
        // that the row describes.
        DWORD size = r.type == REG_SZ ? TextSize(static_cast<const char*>(r.data)) : r.size;
        return RegWrite(r.name, r.data, r.type, size) == TRUE;
    });
}

BOOL SettingsGuiLoad() {
    // Here the row's size goes through unchanged, as the capacity to which a stored text is cut.
    return ForEachGuiSetting([](const SettingRow& r) { return RegReadOrCreate(r.name, r.data, r.type, r.size) == TRUE; });
}
