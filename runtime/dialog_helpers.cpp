// Small dialog helpers: the choice disabler, 8-bit / 16-bit text and the folder browser of
// the effect lines.
#include <algorithm>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/paths.h"
#include "runtime/dialogs.h"
#include "runtime/files.h"
#include "runtime/vis.h"

// Greys out a range of dialog controls, converts text between Windows-1250 bytes and 16-bit
// characters, and lets the user pick a folder below PLAYERdir + "Lines". Both text directions read
// one table, built on first use. The folder choice runs through g_browse: LinesFolderBrowse resets
// it and has Collect fill the list, BrowseDlgProc shows the list and stores the chosen row, and
// LinesFolderBrowse turns that row back into a full path once the modal dialog has ended.
void DialogDisableChoices(HWND dlg) {
    for (int id = IDC_DISABLE_FIRST; id <= IDC_DISABLE_LAST; ++id)
        if (HWND c = GetDlgItem(dlg, id)) EnableWindow(c, FALSE);
}

namespace {

// The 16-bit character of each Windows-1250 byte from 0x80 up; '?' for the five bytes
// the code page leaves without a character.
struct HighCodes {
    uint16_t of[128];
    HighCodes() {
        for (int b = 0x80; b <= 0xFF; ++b) {
            char in[2] = {static_cast<char>(b), 0};
            std::string u = Cp1250ToUtf8(in);
            auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(u[i])); };
            uint16_t c = '?';
            // The UTF-8 bytes are unpacked by hand: byte 0x8A comes back as C5 A0, so 5 << 6 |
            // 0x20 gives 0x0160. The euro sign at 0x80 takes the three-byte branch and gives
            // 0x20AC.
            if (u.size() == 2 && (byte(0) & 0xE0) == 0xC0) c = static_cast<uint16_t>((byte(0) & 0x1F) << 6 | (byte(1) & 0x3F));
            else if (u.size() == 3 && (byte(0) & 0xF0) == 0xE0)
                c = static_cast<uint16_t>((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F));
            of[b - 0x80] = c;
        }
    }
};

const HighCodes& High() {
    static const HighCodes table;
    return table;
}

}  // namespace

int TextTo16(uint16_t* out, const char* text, int size) {
    if (!out || size <= 0) return 0;
    int n = 0;
    // The size counts 16-bit units with the terminator, so longer text is cut after size - 1
    // characters. Null text is taken as empty.
    for (const char* p = text ? text : ""; *p && n < size - 1; ++p) {
        auto b = static_cast<unsigned char>(*p);
        out[n++] = b < 0x80 ? b : High().of[b - 0x80];
    }
    out[n] = 0;
    return n;
}

int TextTo8(char* out, const uint16_t* text, int size) {
    if (!out || size <= 0) return 0;
    int n = 0;
    for (const uint16_t* p = text; p && *p && n < size - 1; ++p) {
        char c = '?';
        if (*p < 0x80) {
            c = static_cast<char>(*p);
        } else {
            // The table is searched backwards: 0x0160 sits at index 10 and becomes byte 0x8A. The
            // '?' entries cannot match here, since '?' itself is below 0x80.
            const uint16_t* row = std::find(High().of, High().of + 128, *p);
            if (row != High().of + 128) c = static_cast<char>(0x80 + (row - High().of));
        }
        out[n++] = c;
    }
    out[n] = 0;
    return n;
}

namespace {

using K = DialogControlKind;

const DialogControl kBrowseControls[] = {
    {IDC_BROWSE_TITLE, K::Static, "", 12, 10, 396, 36, 0, 0, nullptr, nullptr},
    {IDC_BROWSE_FOLDERS, K::ComboList, "", 12, 52, 396, 24, DLG_GROUP, 0, "folder", nullptr},
    {IDOK, K::DefPushButton, "OK", 222, 92, 90, 28, DLG_GROUP, 0, "ok", nullptr},
    {IDCANCEL, K::PushButton, "Cancel", 318, 92, 90, 28, 0, 0, "cancel|exit", nullptr},
};
const DialogTemplate kBrowseTemplate = {IDD_BROWSE_LINES, "Browse for Folder", 420, 132, kBrowseControls,
                                        static_cast<int>(std::size(kBrowseControls))};

// Caps both the names read from one folder and the whole list.
constexpr int kBrowseMaxFolders = 1024;
// Depth is 0 for the folders directly below the base, so names down to the eighth level are
// listed.
constexpr int kBrowseMaxDepth = 8;

// The folders below `base` + "\" + `rel`, depth first and by name, as paths relative to
// the base ("Set\Sub"); only those whose full path fits MAX_PATH.
void Collect(const std::string& base, const std::string& rel, int depth, std::vector<std::string>* out) {
    std::string dir = rel.empty() ? base : base + "\\" + rel;
    std::vector<std::string> names;
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile((dir + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (strcmp(fd.cFileName, ".") == 0 || strcmp(fd.cFileName, "..") == 0) continue;
        names.emplace_back(fd.cFileName);
    } while (FindNextFile(h, &fd) && names.size() < static_cast<size_t>(kBrowseMaxFolders));
    // Closed before the recursion, so nested calls do not keep a search handle open per level.
    FindClose(h);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (out->size() >= static_cast<size_t>(kBrowseMaxFolders)) return;
        std::string path = rel.empty() ? name : rel + "\\" + name;
        // The 1 is the separator, and the strict limit leaves room for the terminating zero. A
        // folder skipped here is not entered either, as its children's paths would be longer
        // still.
        if (base.size() + 1 + path.size() >= static_cast<size_t>(MAX_PATH)) continue;
        out->push_back(path);
        if (depth + 1 < kBrowseMaxDepth) Collect(base, path, depth + 1, out);
    }
}

// The browser is modal and runs one at a time.
struct BrowseState {
    std::string root;
    const char* preselect;
    std::vector<std::string> folders;  // relative to the root
    int chosen = -1;
} g_browse;

INT_PTR BrowseDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        std::string title = "Folder of effect lines below " + PathForDisplay(g_browse.root.c_str()) + ":";
        SetDlgItemText(dlg, IDC_BROWSE_TITLE, title.c_str());
        int row = 0;
        // Rows are added in vector order because the chosen row number is later used as an index
        // into folders; a list that sorted itself would break that.
        for (size_t i = 0; i < g_browse.folders.size(); ++i) {
            const std::string& rel = g_browse.folders[i];
            SendDlgItemMessage(dlg, IDC_BROWSE_FOLDERS, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(PathForDisplay(rel.c_str()).c_str()));
            if (g_browse.preselect && g_browse.root + "\\" + rel == g_browse.preselect) row = static_cast<int>(i);
        }
        SendDlgItemMessage(dlg, IDC_BROWSE_FOLDERS, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
        return 1;
    }
    if (msg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return 0;
    switch (LOWORD(wParam)) {
        case IDOK:
            g_browse.chosen = static_cast<int>(SendDlgItemMessage(dlg, IDC_BROWSE_FOLDERS, CB_GETCURSEL, 0, 0));
            EndDialog(dlg, 1);
            return 1;
        case IDCANCEL:
            EndDialog(dlg, 0);
            return 1;
        default:
            return 0;
    }
}

}  // namespace

void BrowseTemplateRegister() { DialogTemplateRegister(&kBrowseTemplate); }

BOOL LinesFolderBrowse(HWND owner, const char* preselect, char* out) {
    if (!out) return FALSE;
    g_browse = {};
    g_browse.root = std::string(PLAYERdir) + "Lines";
    g_browse.preselect = preselect;
    Collect(g_browse.root, "", 0, &g_browse.folders);
    if (g_browse.folders.empty()) return FALSE;
    BrowseTemplateRegister();
    INT_PTR r = DialogBox(g_hInstance, IDD_BROWSE_LINES, owner, BrowseDlgProc);
    int row = g_browse.chosen;
    // Cancel, a dialog that could not open and an empty selection (-1) all end here, with the
    // caller's buffer untouched.
    if (r != 1 || row < 0 || row >= static_cast<int>(g_browse.folders.size())) return FALSE;
    // The caller's buffer must have room for MAX_PATH characters.
    StrCopy(out, (g_browse.root + "\\" + g_browse.folders[static_cast<size_t>(row)]).c_str(), MAX_PATH);
    return TRUE;
}
