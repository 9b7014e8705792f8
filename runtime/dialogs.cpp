// The start-up dialog: resolution, display driver, texture resolution, off-screen
// texture, folder of effect lines. The configure dialog: version and home page.
#include "runtime/dialogs.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/display.h"
#include "platform/win32/paths.h"
#include "runtime/app.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

// Shows the start-up and configure dialogs from control tables and moves the user's choices into
// the global settings. StartupDialogRun registers the templates and drawn pictures, then runs
// StartupDlgProc modally: StartupInit fills the lists from the drivers and the disk,
// StartupDlgRefresh sets the buttons from the globals, and StartupAccept writes the controls back
// on Start. Results travel through globals, not a return value, and g_dialogExit records that the
// user chose to leave. The configure dialog changes no settings; it shows addresses and can open
// the home page.
int g_dialogExit = 0;
char g_homePage[DIALOG_ADDRESS_SIZE] = "https://www.zentrova.example/";
char g_bugReport[DIALOG_ADDRESS_SIZE] = "bugs@zentrova.example";

namespace {

using K = DialogControlKind;

// Ends in spaces because StartupInit appends the screenshot directory to it.
const char kShotsText[] =
    "You can capture screenshots during animation time by pressing the PRINTSCREEN key. Screenshot directory:  ";

// The three resolution ids and the three texture ids must each stay consecutive and in this order:
// the code computes an id as the first one plus the setting's value, so Resolution 2 is
// IDC_RES_640 + 2, the 1024x768 button. Controls with id -1 are not addressed by the dialog code.
const DialogControl kStartupControls[] = {
    {IDC_LOGO, K::Picture, "", 12, 12, 160, 150, 0, IDB_STARTUP_LOGO, nullptr, nullptr},
    {-1, K::GroupBox, "Resolution", 184, 4, 160, 98, 0, 0, nullptr, nullptr},
    {IDC_RES_640, K::RadioButton, "&640x480", 196, 28, 140, 20, DLG_GROUP, 0, "resolution", "640x480|640|0"},
    {IDC_RES_800, K::RadioButton, "&800x600", 196, 50, 140, 20, 0, 0, "resolution", "800x600|800|1"},
    {IDC_RES_1024, K::RadioButton, "&1024x768", 196, 72, 140, 20, 0, 0, "resolution", "1024x768|1024|2"},
    {-1, K::GroupBox, "Texture resolution", 352, 4, 160, 98, 0, 0, nullptr, nullptr},
    {IDC_TEX_LOW, K::RadioButton, "&Low", 364, 28, 140, 20, DLG_GROUP, 0, "texture", "low|0"},
    {IDC_TEX_MEDIUM, K::RadioButton, "&Medium", 364, 50, 140, 20, 0, 0, "texture", "medium|1"},
    {IDC_TEX_HIGH, K::RadioButton, "Hi&gh (32 MB VGA)", 364, 72, 145, 20, 0, 0, "texture", "high|2"},
    {-1, K::GroupBox, "Preferred D3D device", 184, 108, 328, 58, 0, 0, nullptr, nullptr},
    {IDC_DRIVERS, K::ComboList, "", 196, 132, 304, 24, DLG_GROUP, 0, "driver", nullptr},
    {IDC_NOT_OFFSCREEN, K::CheckBox, "Do not use the Offscreen Texture option", 12, 176, 500, 20, DLG_GROUP, 0,
     "offscreen", "off|no|0"},
    {-1, K::Static,
     "On some systems, the usage of offscreen texture is necessary, otherwise the OS can break down. \n"
     "Other systems can run faster without it. ",
     34, 198, 478, 50, 0, 0, nullptr, nullptr},
    {-1, K::GroupBox, "Directories", 12, 252, 500, 126, 0, 0, nullptr, nullptr},
    {-1, K::Static, "Set directory of effectlines", 24, 274, 300, 18, 0, 0, nullptr, nullptr},
    {IDC_LINES, K::ComboEdit, "", 24, 294, 476, 24, DLG_GROUP, 0, "lines", nullptr},
    {IDC_SHOTS_TEXT, K::Static, kShotsText, 24, 326, 476, 48, 0, 0, nullptr, nullptr},
    {IDC_START, K::DefPushButton, "&Start", 12, 388, 92, 28, DLG_GROUP, 0, "ok|start", nullptr},
    {IDC_DEFAULTS, K::PushButton, "&Default Settings", 112, 388, 132, 28, 0, 0, "default|defaults", nullptr},
    {IDC_README, K::PushButton, "&Read me!", 252, 388, 90, 28, 0, 0, "readme", nullptr},
    {IDC_CONNECT, K::PushButton, "&Connect...", 350, 388, 86, 28, 0, 0, "connect", nullptr},
    {IDC_EXIT, K::PushButton, "E&xit", 444, 388, 68, 28, 0, 0, "exit|cancel", nullptr},
};

const DialogTemplate kStartupTemplate = {IDD_STARTUP, "Zentrova Plugin Startup", 524, 428, kStartupControls,
                                         static_cast<int>(std::size(kStartupControls))};

const DialogControl kConfigControls[] = {
    {-1, K::Picture, "", 12, 14, 96, 96, 0, IDB_CONFIG_PICTURE, nullptr, nullptr},
    {-1, K::GroupBox, "Plugin Information", 120, 4, 328, 120, 0, 0, nullptr, nullptr},
    {IDC_CONFIG_INFO, K::Static, "", 132, 28, 306, 90, 0, 0, nullptr, nullptr},
    {-1, K::GroupBox, "Zentrova", 12, 128, 436, 42, 0, 0, nullptr, nullptr},
    {-1, K::Static, "A real-time visual performance engine for live shows.", 24, 148, 416, 18, 0, 0, nullptr, nullptr},
    {IDC_CONFIG_CONNECT, K::PushButton, "Connect...", 252, 178, 94, 28, DLG_GROUP, 0, "connect", nullptr},
    {IDC_CONFIG_CANCEL, K::DefPushButton, "Cancel", 354, 178, 94, 28, 0, 0, "cancel|ok|exit", nullptr},
};

const DialogTemplate kConfigTemplate = {IDD_CONFIG, "Configure Zentrova Plugin...", 460, 214, kConfigControls,
                                        static_cast<int>(std::size(kConfigControls))};

// A generated logo: a dark field with a kaleidoscopic ring pattern and a bright "Z".
std::vector<uint32_t> DrawLogo(int w, int h, float hueShift) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Distance from a point to a line segment: the point is projected onto the line and the
    // position clamped to the two ends. It divides by the squared length, so the ends must differ.
    auto segDist = [](float px_, float py, float ax, float ay, float bx, float by) {
        float dx = bx - ax, dy = by - ay;
        float t = std::clamp(((px_ - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        float ex = ax + t * dx - px_, ey = ay + t * dy - py;
        return std::sqrt(ex * ex + ey * ey);
    };
    // Distances are scaled by the shorter side, which keeps the rings round and the letter in
    // proportion at both picture sizes.
    float s = static_cast<float>(std::min(w, h));
    float cx = w * 0.5f, cy = h * 0.5f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float dx = (x - cx) / s, dy = (y - cy) / s;
            float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
            // The cosine of six times the angle shifts the rings in and out, which gives the
            // pattern its sixfold symmetry.
            float ring = 0.5f + 0.5f * std::cos(r * 40.0f - 6.0f * std::cos(a * 6.0f));
            float glow = std::exp(-r * 3.0f);
            // hueShift only adds red near the centre; it is 0 for the start-up logo and 1 for the
            // configure picture.
            float cr = 0.10f + 0.55f * ring * glow + 0.25f * hueShift * glow;
            float cg = 0.05f + 0.25f * ring * glow;
            float cb = 0.25f + 0.60f * glow * (1.0f - 0.5f * ring);
            // the letter: top bar, diagonal, bottom bar
            float m = 0.22f * s, x0 = cx - m, x1 = cx + m, y0 = cy - m, y1 = cy + m;
            float d = std::min({segDist(x, y, x0, y0, x1, y0), segDist(x, y, x1, y0, x0, y1), segDist(x, y, x0, y1, x1, y1)});
            // The stroke has a soft edge two pixels wide. With s = 150 the limit is 9, so a pixel
            // up to 7 from a stroke's centre line is fully inked, one at 8 is half inked and one
            // at 9 or more is not.
            float ink = std::clamp((0.06f * s - d) / 2.0f, 0.0f, 1.0f);
            cr += (1.0f - cr) * ink;
            cg += (0.95f - cg) * ink;
            cb += (0.80f - cb) * ink;
            auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
            // Pixels are packed as 0x00RRGGBB, row after row.
            px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                byte(cr) << 16 | byte(cg) << 8 | byte(cb);
        }
    return px;
}

std::string PlayerPath(const char* tail) { return std::string(PLAYERdir) + tail; }

// A typed folder name must stay below the Lines folder: no root, drive or ".." part.
bool StaysBelowLines(const std::string& name) {
    // An empty name stands for the Lines folder itself.
    if (name.empty()) return true;
    if (name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) return false;
    size_t start = 0;
    // The <= lets a name that ends in a separator run one more pass with an empty part, which then
    // ends the loop. Only a part that is exactly ".." is refused: "a\..\b" fails, while "a..b"
    // passes.
    while (start <= name.size()) {
        size_t sep = name.find_first_of("\\/", start);
        std::string part = name.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        if (part == "..") return false;
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    return true;
}

// The sub-folders of PLAYERdir + "Lines\", by name (folders only; "." and ".." left out).
std::vector<std::string> LineFolders() {
    std::vector<std::string> names;
    std::string mask = PlayerPath("Lines\\*");
    WIN32_FIND_DATA fd;
    HANDLE h = FindFirstFile(mask.c_str(), &fd);
    // Without a Lines folder the list is simply empty.
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (strcmp(fd.cFileName, ".") == 0 || strcmp(fd.cFileName, "..") == 0) continue;
        names.emplace_back(fd.cFileName);
    } while (FindNextFile(h, &fd) && names.size() < 4096);
    FindClose(h);
    // Case is ignored first, so "alpha" comes before "Beta"; names that differ only in case fall
    // back to the exact comparison, which keeps their order fixed.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

void StartupInit(HWND dlg) {
    RECT r{};
    GetWindowRect(dlg, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    // Centred on the screen: a window 524 wide on a screen 1024 wide starts at x = 250.
    MoveWindow(dlg, (g_screenWidth - w) / 2, (g_screenHeight - h) / 2, w, h, FALSE);
    SetFocus(GetDlgItem(dlg, IDC_README));

    // Rows follow the order of g_drivers, so StartupAccept can use the selected row as an index
    // into it.
    for (int i = 0; i < g_driverCount && i < DRIVER_MAX; ++i)
        SendDlgItemMessage(dlg, IDC_DRIVERS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g_drivers[i].description));
    SendDlgItemMessage(dlg, IDC_DRIVERS, CB_SETCURSEL, ActDevice, 0);

    char text[512];
    GetDlgItemText(dlg, IDC_SHOTS_TEXT, text, sizeof text);
    // The directory is appended to the text already in the control, so this must run once per
    // dialog; a second run would add it again.
    std::string shots = std::string(text) + PathForDisplay(shotsdir);
    SetDlgItemText(dlg, IDC_SHOTS_TEXT, shots.c_str());

    std::vector<std::string> folders = LineFolders();
    int chosen = -1;
    std::string base = PlayerPath("Lines\\");
    for (size_t i = 0; i < folders.size(); ++i) {
        SendDlgItemMessage(dlg, IDC_LINES, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(folders[i].c_str()));
        // The comparison is exact, including case. When no folder matches linesdir, the first one
        // is selected below.
        if (chosen < 0 && base + folders[i] == linesdir) chosen = static_cast<int>(i);
    }
    if (!folders.empty()) SendDlgItemMessage(dlg, IDC_LINES, CB_SETCURSEL, chosen < 0 ? 0 : chosen, 0);

    StartupDlgRefresh(dlg);
    UpdateWindow(dlg);
}

void StartupAccept(HWND dlg) {
    // EndDialog only marks the dialog as finished; the window lives until the dialog procedure
    // returns, so the controls can still be read below.
    EndDialog(dlg, 0);
    LRESULT row = SendDlgItemMessage(dlg, IDC_DRIVERS, CB_GETCURSEL, 0, 0);
    if (row < 0 || row >= g_driverCount) row = 0;  // nothing selected: the first driver
    ActDevice = static_cast<DWORD>(row);
    // With no drivers listed, row is 0 and Guid keeps its value, since g_drivers has no entry to
    // read.
    if (g_driverCount > 0) Guid = g_drivers[row].guid;
    if (row != 0) {
        g_fullscreen = 1;  // any driver but the first runs full screen only
        g_fullscreenOnly = 1;
    }
    // If no button of the group is checked, the setting keeps its earlier value.
    for (int i = 0; i < 3; ++i)
        if (IsDlgButtonChecked(dlg, IDC_RES_640 + i) == BST_CHECKED) Resolution = static_cast<DWORD>(i);
    // With analysis off, AppFrame leaves out its SoundFrame step.
    iAnalyse = 0;
    inotOFFSC = IsDlgButtonChecked(dlg, IDC_NOT_OFFSCREEN) == BST_CHECKED ? 1 : 0;
    for (int i = 0; i < 3; ++i)
        if (IsDlgButtonChecked(dlg, IDC_TEX_LOW + i) == BST_CHECKED) TextureResolution = static_cast<DWORD>(i);

    char name[256];
    GetDlgItemText(dlg, IDC_LINES, name, sizeof name);
    std::string folder = name;
    if (!StaysBelowLines(folder)) {
        // not a folder of ours: the first listed one instead
        char first[DIALOG_ITEM_TEXT_MAX + 1] = "";
        // With an empty list there is no text to fetch, so the name stays empty and the path
        // becomes the Lines folder.
        if (SendDlgItemMessage(dlg, IDC_LINES, CB_GETLBTEXTLEN, 0, 0) != CB_ERR)
            SendDlgItemMessage(dlg, IDC_LINES, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
        folder = first;
    }
    // linesdir and the "\" that g_linesPath adds must fit the 256-byte path buffers
    std::string path = PlayerPath("Lines\\") + folder;
    // With buffers of 256 bytes the path is cut to 254 characters, which leaves one for the "\"
    // and one for the terminator.
    if (path.size() > static_cast<size_t>(PATH_SIZE - 2)) path.resize(PATH_SIZE - 2);
    StrCopy(linesdir, path.c_str(), sizeof linesdir);
    // g_linesPath is built from linesdir, so it has to be renewed after the copy above.
    PathJoin(g_linesPath, linesdir, "\\");
    PathJoin(g_shotsPath, shotsdir, "\\");
}

}  // namespace

void StartupDlgRefresh(HWND dlg) {
    // A value above 2 passes id 0, which matches no button and leaves the whole group unchecked.
    CheckRadioButton(dlg, IDC_RES_640, IDC_RES_1024, Resolution <= 2 ? IDC_RES_640 + static_cast<int>(Resolution) : 0);
    CheckRadioButton(dlg, IDC_TEX_LOW, IDC_TEX_HIGH,
                     TextureResolution <= 2 ? IDC_TEX_LOW + static_cast<int>(TextureResolution) : 0);
    CheckDlgButton(dlg, IDC_NOT_OFFSCREEN, inotOFFSC ? BST_CHECKED : BST_UNCHECKED);
}

INT_PTR StartupDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        StartupInit(dlg);
        return 0;  // the focus stays on "Read me!"
    }
    if (msg != WM_COMMAND) return 0;
    switch (LOWORD(wParam)) {
        case IDC_START:
            StartupAccept(dlg);
            return 1;
        case IDC_DEFAULTS:
            // The defaults go into the globals at once, before Start is pressed, and leaving by
            // Exit does not bring the old values back. The driver and folder choices are not
            // touched.
            Resolution = TextureResolution = i32 = iAnalyse = inotOFFSC = 0;
            StartupDlgRefresh(dlg);
            return 1;
        case IDC_EXIT:
            // Start and Exit both end the dialog with 0, so this flag is what tells them apart.
            // StartupDialogRun does not clear it.
            g_dialogExit = 1;
            EndDialog(dlg, 0);
            return 1;
        case IDC_README: {
            std::string page = PlayerPath("Info\\index.htm");
            ShellExecute(dlg, "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            return 1;
        }
        case IDC_CONNECT:
            ShellExecute(dlg, "open", g_homePage, nullptr, nullptr, SW_SHOWNORMAL);
            return 1;
        default:
            return 0;
    }
}

INT_PTR VisAboutDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        // Leaves room for both addresses at full size plus the fixed words; snprintf would cut
        // anything longer.
        char text[3 * DIALOG_ADDRESS_SIZE + 128];
        snprintf(text, sizeof text, "Version Information: %s\tHomepage: %s\tBug report: %s\t",
                 "Zentrova Winamp plugin v1.0", g_homePage, g_bugReport);
        SetDlgItemText(dlg, IDC_CONFIG_INFO, text);
        return 1;
    }
    // Only clicks, whose notification code is 0, get through.
    if (msg != WM_COMMAND || HIWORD(wParam) != 0) return 0;
    switch (LOWORD(wParam)) {
        case IDC_CONFIG_CONNECT:
            ShellExecute(dlg, "open", g_homePage, nullptr, nullptr, SW_SHOWNORMAL);
            EndDialog(dlg, 1);
            return 1;
        case IDC_CONFIG_CANCEL:
            EndDialog(dlg, 1);
            return 1;
        default:
            return 0;
    }
}

void DialogResourcesRegister() {
    static bool done = false;
    // Both dialog runners call this, so later calls must do nothing.
    if (done) return;
    DialogTemplateRegister(&kStartupTemplate);
    DialogTemplateRegister(&kConfigTemplate);
    BrowseTemplateRegister();
    PanelDialogTemplatesRegister();
    // The sizes here match the Picture controls in the templates, 160 x 150 and 96 x 96.
    std::vector<uint32_t> logo = DrawLogo(160, 150, 0.0f);
    BitmapResourceRegister(IDB_STARTUP_LOGO, 160, 150, logo.data());
    std::vector<uint32_t> pic = DrawLogo(96, 96, 1.0f);
    BitmapResourceRegister(IDB_CONFIG_PICTURE, 96, 96, pic.data());
    done = true;
}

void StartupDialogRun() {
    DialogResourcesRegister();
    // Returns only when the dialog has closed; the caller finds the outcome in the settings and
    // g_dialogExit.
    DialogBox(g_hInstance, IDD_STARTUP, g_outputWindow, StartupDlgProc);
}

void ConfigDialogRun(HINSTANCE instance, HWND owner) {
    DialogResourcesRegister();
    DialogBox(instance, IDD_CONFIG, owner, VisAboutDlgProc);
}
