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
// Runs the configure dialog, owned by the host's window.
void ConfigDialogRun(HWND owner);

INT_PTR StartupDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
void StartupDlgRefresh(HWND dlg);
INT_PTR VisAboutDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
// The two templates and the two pictures, registered once.
void DialogResourcesRegister();
