// Two dialogs beside the start-up one: the older start-up dialog (display mode, GUI window,
// sound analysis) and the interactive panel (106) with its switch to full screen.
#include <iterator>

#include "device/display.h"
#include "runtime/app.h"
#include "runtime/dialogs.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

// Describes two dialogs as static control tables and handles their messages. The start-up dialog
// is modal: it shows the current display and analysis globals, and writes them back only when
// Start is pressed. The panel is modeless and kept in g_panelDialog; closing it merely hides it,
// so the next PanelDialogShow can bring the same window back. Both templates must be registered
// before a dialog is created by its id, which the two entry functions see to.
HWND g_panelDialog = nullptr;

namespace {

using K = DialogControlKind;

// The four mode buttons stand in the row order that DisplayModeRow and StartupOldAccept use, 0 to
// 3. Both add the row to IDC_MODE_WINDOWED, so the four ids must stay consecutive and in this
// order.
const DialogControl kStartupOldControls[] = {
    {-1, K::GroupBox, "Display mode", 12, 4, 300, 124, 0, 0, nullptr, nullptr},
    {IDC_MODE_WINDOWED, K::RadioButton, "&Windowed", 24, 28, 280, 20, DLG_GROUP, 0, "mode", "windowed|0"},
    {IDC_MODE_WINDOWED_VSYNC, K::RadioButton, "Windowed, wait for the &vertical sync", 24, 50, 280, 20, 0, 0, "mode",
     "vsync|1"},
    {IDC_MODE_FULL16, K::RadioButton, "Full screen &16-bit", 24, 72, 280, 20, 0, 0, "mode", "full16|2"},
    {IDC_MODE_FULL32, K::RadioButton, "Full screen &32-bit", 24, 94, 280, 20, 0, 0, "mode", "full32|3"},
    {IDC_GUI_WINDOW, K::CheckBox, "Separate &GUI window", 12, 138, 300, 20, DLG_GROUP, 0, "guiwindow", "on|yes|1"},
    {IDC_ANALYSIS, K::CheckBox, "Sound &analysis", 12, 160, 300, 20, DLG_GROUP, 0, "analysis", "on|yes|1"},
    {IDC_START, K::DefPushButton, "&Start", 12, 192, 92, 28, DLG_GROUP, 0, "ok|start", nullptr},
    {IDC_EXIT, K::PushButton, "E&xit", 220, 192, 92, 28, 0, 0, "exit|cancel", nullptr},
};
const DialogTemplate kStartupOldTemplate = {IDD_STARTUP_OLD, "Zentrova Plugin Startup", 324, 232,
                                            kStartupOldControls, static_cast<int>(std::size(kStartupOldControls))};

const DialogControl kPanelControls[] = {
    {IDC_PANEL_FULLSCREEN, K::PushButton, "Switch2FullScreen", 12, 12, 150, 28, DLG_GROUP, 0, "fullscreen", nullptr},
    {IDC_PANEL_CLOSE, K::DefPushButton, "Close", 170, 12, 90, 28, 0, 0, "close|cancel|ok", nullptr},
};
const DialogTemplate kPanelTemplate = {IDD_PANEL, "Zentrova Plugin V1.1 Interactive Panel", 272, 52, kPanelControls,
                                       static_cast<int>(std::size(kPanelControls))};

void CentreOnDesktop(HWND dlg) {
    RECT r{};
    GetWindowRect(dlg, &r);
    // Uses the outer size, frame included. A window 400 wide on a screen 1920 wide lands at x =
    // 760; one larger than the screen gets a negative position.
    int w = r.right - r.left, h = r.bottom - r.top;
    MoveWindow(dlg, (g_screenWidth - w) / 2, (g_screenHeight - h) / 2, w, h, FALSE);
}

// Maps the display globals to a radio row. i32 matters only in full screen and g_vsyncWait only in
// a window.
int DisplayModeRow() {
    if (!g_fullscreen) return g_vsyncWait ? 1 : 0;
    return i32 ? 3 : 2;
}

void StartupOldAccept(HWND dlg) {
    // The controls are still read after this call, which relies on EndDialog only marking the
    // dialog to close while its procedure is running.
    EndDialog(dlg, 0);
    int row = -1;
    for (int i = 0; i < 4; ++i)
        if (IsDlgButtonChecked(dlg, IDC_MODE_WINDOWED + i) == BST_CHECKED) row = i;
    if (row >= 0) {  // a group with no checked radio keeps the mode
        g_fullscreen = row >= 2 ? 1 : 0;
        g_vsyncWait = row == 1 ? 1 : 0;
        // A windowed choice leaves i32 alone, so the colour depth chosen for full screen is kept.
        if (row >= 2) i32 = row == 3 ? 1 : 0;
    }
    iAnalyse = IsDlgButtonChecked(dlg, IDC_ANALYSIS) == BST_CHECKED ? 1 : 0;
}

}  // namespace

INT_PTR StartupOldDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        CentreOnDesktop(dlg);
        CheckRadioButton(dlg, IDC_MODE_WINDOWED, IDC_MODE_FULL32, IDC_MODE_WINDOWED + DisplayModeRow());
        // This system has no separate GUI window, and a display asked for one cannot
        // start, so the choice is shown off and cannot be taken.
        CheckDlgButton(dlg, IDC_GUI_WINDOW, BST_UNCHECKED);
        EnableWindow(GetDlgItem(dlg, IDC_GUI_WINDOW), FALSE);
        CheckDlgButton(dlg, IDC_ANALYSIS, iAnalyse ? BST_CHECKED : BST_UNCHECKED);
        return 1;
    }
    if (msg != WM_COMMAND) return 0;
    switch (LOWORD(wParam)) {
        case IDC_START:
            StartupOldAccept(dlg);
            return 1;
        case IDC_EXIT:
            // Start and Exit both end the dialog with result 0, so this flag is what tells the
            // caller that the user chose to leave.
            g_dialogExit = 1;
            EndDialog(dlg, 0);
            return 1;
        default:
            return 0;
    }
}

// The templates are registered by address, so they have to be objects of static lifetime. Both
// entry functions call this, whichever dialog they are about to open.
void PanelDialogTemplatesRegister() {
    DialogTemplateRegister(&kStartupOldTemplate);
    DialogTemplateRegister(&kPanelTemplate);
}

INT_PTR StartupOldDialogRun() {
    PanelDialogTemplatesRegister();
    return DialogBox(g_hInstance, IDD_STARTUP_OLD, g_outputWindow, StartupOldDlgProc);
}

INT_PTR PanelDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) return 1;
    if (msg == WM_DESTROY) {
        if (dlg == g_panelDialog) g_panelDialog = nullptr;  // a later window may reuse the handle
        return 0;
    }
    if (msg == WM_CLOSE) {
        // Hiding keeps the window and its handle alive for the next PanelDialogShow.
        ShowWindow(dlg, SW_HIDE);
        return 1;
    }
    // Buttons can send other notifications through WM_COMMAND too; only a real click may act.
    if (msg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return 0;
    switch (LOWORD(wParam)) {
        case IDC_PANEL_CLOSE:
            ShowWindow(dlg, SW_HIDE);
            return 1;
        case IDC_PANEL_FULLSCREEN:
            // Taken before the toggle, which can change the output window's place and size.
            GetWindowRect(g_outputWindow, &g_windowRect);
            ShowWindow(dlg, SW_HIDE);
            // the switch toggles: already full screen stays so
            if (!g_fullscreen) DisplayToggleFullscreen();
            return 1;
        default:
            return 0;
    }
}

HWND PanelDialogShow() {
    // Covers both a panel never created and one destroyed since, so at most one panel exists at a
    // time.
    if (!IsWindow(g_panelDialog)) {
        PanelDialogTemplatesRegister();
        g_panelDialog = CreateDialog(g_hInstance, IDD_PANEL, g_outputWindow, PanelDlgProc);
        if (!g_panelDialog) return nullptr;
    }
    // Runs on every call, so a panel the user has moved returns to the middle when shown again.
    CentreOnDesktop(g_panelDialog);
    ShowWindow(g_panelDialog, SW_SHOWNORMAL);
    DialogServe(g_panelDialog);
    return g_panelDialog;
}
