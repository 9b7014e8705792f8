// The start-up dialog (158) and the configure dialog (101).
#pragma once

#include "platform/win32/dialogs.h"
#include "runtime/types.h"

extern int g_dialogExit;  // the user left the start-up dialog with its exit button

// The product's addresses (settings of this build), shown by the configure dialog and
// opened by the Connect buttons.
constexpr int DIALOG_ADDRESS_SIZE = 256;
extern char g_homePage[DIALOG_ADDRESS_SIZE];
extern char g_bugReport[DIALOG_ADDRESS_SIZE];

// Control ids of the start-up dialog.
enum : int {
    IDD_STARTUP = 158, IDD_CONFIG = 101,
    IDB_STARTUP_LOGO = 119, IDB_CONFIG_PICTURE = 121,
    IDC_RES_640 = 1042, IDC_RES_800 = 1043, IDC_RES_1024 = 1044,
    IDC_TEX_LOW = 1045, IDC_TEX_MEDIUM = 1046, IDC_TEX_HIGH = 1047,
    IDC_NOT_OFFSCREEN = 1133, IDC_DRIVERS = 1067, IDC_LINES = 1142, IDC_SHOTS_TEXT = 1065, IDC_LOGO = 1064,
    IDC_START = 1137, IDC_DEFAULTS = 1136, IDC_EXIT = 2, IDC_README = 1143, IDC_CONNECT = 1144,
    IDC_CONFIG_INFO = 1019, IDC_CONFIG_CONNECT = 1, IDC_CONFIG_CANCEL = 2,
};

// Runs the start-up dialog modally, owned by the output window.
void StartupDialogRun();
// Runs the configure dialog from the module's instance, owned by the host's window. The host
// may ask for it before Init, so the instance is the one it filled in, not g_hInstance.
void ConfigDialogRun(HINSTANCE instance, HWND owner);

INT_PTR StartupDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
void StartupDlgRefresh(HWND dlg);
INT_PTR VisAboutDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
// The templates and the two pictures, registered once (the browser's, the older start-up
// dialog's and the panel's too).
void DialogResourcesRegister();
void BrowseTemplateRegister();
void PanelDialogTemplatesRegister();

// Dialog pieces that nothing in start-up or the frame calls; kept for panels and tools.

// Disables the controls 1068 to 1082 of a dialog (the older start-up dialog's choices).
enum : int { IDC_DISABLE_FIRST = 1068, IDC_DISABLE_LAST = 1082 };
void DialogDisableChoices(HWND dlg);

// Text between 8-bit (Windows-1250) and 16-bit characters, through the code page, so a
// letter keeps its meaning both ways; a character without a code becomes '?'. Both cut
// to size - 1 characters, always terminate, and return the characters written.
int TextTo16(uint16_t* out, const char* text, int size);
int TextTo8(char* out, const uint16_t* text, int size);

// The folder browser of the effect lines: the folders below PLAYERdir + "Lines" (nested
// ones too), with `preselect` (a full folder path) chosen when it is one of them. On OK
// the chosen folder's full path goes to `out` (MAX_PATH bytes) and the result is TRUE;
// on Cancel, or with nothing to choose, `out` is left as it was and the result is FALSE.
// Folders whose path would not fit MAX_PATH are not offered.
enum : int { IDD_BROWSE_LINES = 160, IDC_BROWSE_TITLE = 1160, IDC_BROWSE_FOLDERS = 1161 };
BOOL LinesFolderBrowse(HWND owner, const char* preselect, char* out);

// The older start-up dialog: display mode (windowed, windowed waiting for the vertical
// sync, full screen 16-bit, full screen 32-bit), the separate GUI window and the sound
// analysis. Start and Exit as in the start-up dialog.
enum : int {
    IDD_STARTUP_OLD = 157,
    IDC_MODE_WINDOWED = 1068, IDC_MODE_WINDOWED_VSYNC = 1069, IDC_MODE_FULL16 = 1070, IDC_MODE_FULL32 = 1071,
    IDC_GUI_WINDOW = 1072, IDC_ANALYSIS = 1073,
};
INT_PTR StartupOldDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR StartupOldDialogRun();

// Dialog 106, the interactive panel: "Close" hides it; "Switch2FullScreen" keeps the
// output window's rectangle, hides it and switches the display to full screen.
enum : int { IDD_PANEL = 106, IDC_PANEL_CLOSE = 2, IDC_PANEL_FULLSCREEN = 1150 };
INT_PTR PanelDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
// Makes the panel once, centres it on the desktop and shows it; it takes the user's input
// until it is hidden. Returns the panel's window.
HWND PanelDialogShow();
extern HWND g_panelDialog;
