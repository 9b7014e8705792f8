// Modal dialogs: templates held by resource id, dialog procedures with the messages they
// expect (WM_INITDIALOG, WM_COMMAND with the control id in the low word and the
// notification in the high word, WM_CLOSE), and the control calls of the real system.
//
// A dialog and each of its controls are windows of the window table (IsWindow, SetFocus,
// GetWindowRect and MoveWindow work on them); a control's text is its window text.
// Two presenters run the modal loop: a real window for a person (SDL, drawn with Dear
// ImGui) and, headless, the answers given by the host's "dialog" option (see
// platform/backend/headless/headless_dialogs.cpp for the little language).
// Texts are Windows-1250 bytes; '&' marks a control's mnemonic ("&&" is a plain '&').
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

enum : UINT { WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_GETTEXTLENGTH = 0x000E };
enum : UINT { BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_CLICK = 0x00F5 };
enum : UINT {
    CB_LIMITTEXT = 0x0141, CB_ADDSTRING = 0x0143, CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146,
    CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149, CB_RESETCONTENT = 0x014B,
    CB_SETCURSEL = 0x014E, CB_FINDSTRINGEXACT = 0x0158, CB_GETITEMDATA = 0x0150, CB_SETITEMDATA = 0x0151,
};
constexpr LRESULT CB_ERR = -1;
enum : UINT { BST_UNCHECKED = 0, BST_CHECKED = 1 };
// Notification codes (the high word of WM_COMMAND's wParam).
enum : WORD { BN_CLICKED = 0, CBN_SELCHANGE = 1, CBN_EDITCHANGE = 5 };
enum : DWORD { WS_CHILD = 0x40000000u };

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16); }

enum class DialogControlKind {
    Static,         // text, wrapped to its rectangle
    Picture,        // a bitmap resource
    GroupBox,       // a frame with a title
    PushButton,
    DefPushButton,  // the button that Enter presses
    RadioButton,    // automatic: a click checks it and clears the others of its group
    CheckBox,       // automatic: a click toggles it
    ComboList,      // a drop-down list
    ComboEdit,      // a drop-down list with an editable text
};

enum : DWORD { DLG_GROUP = 1 };  // this control starts a new group (radio buttons)

struct DialogControl {
    int id;  // -1 for decorations the procedure never addresses
    DialogControlKind kind;
    const char* text;
    int x, y, width, height;  // pixels in the dialog's client area
    DWORD flags;
    int bitmap;  // pictures: the bitmap resource
    // Headless answers: the key that sets this control, or the word that presses this
    // button ("ok|start": alternatives); radios and check boxes: the value that selects
    // or checks them.
    const char* answerKey;
    const char* answerValue;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int width, height;  // the client area, pixels
    const DialogControl* controls;
    int controlCount;
};

// Resources: a template or a bitmap (X8R8G8B8 rows, copied) under its id. Registering an
// id again replaces it.
void DialogTemplateRegister(const DialogTemplate* tpl);
void BitmapResourceRegister(int id, int width, int height, const uint32_t* pixels);

// Runs the dialog modally and returns the EndDialog result; -1 when the template or the
// procedure is missing. The owner keeps its place; the focus returns to it afterwards.
INT_PTR DialogBox(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc);
INT_PTR DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM initParam);
BOOL EndDialog(HWND dlg, INT_PTR result);

// Modeless: the dialog is made and sent WM_INITDIALOG, hidden, and lives until
// DestroyWindow. Null when the template or the procedure is missing. There is no message
// loop here that serves dialogs beside the output window, so DialogServe takes the user's
// input for a shown modeless dialog (through the presenters, as DialogBox does) and
// returns once it is hidden or destroyed; a dialog still up when the presenter has no
// more input is hidden.
HWND CreateDialog(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc);
void DialogServe(HWND dlg);

// Dialog controls only: a disabled control takes no clicks, choices or typing (the
// presenters show it grey). EnableWindow returns whether it was disabled before.
BOOL EnableWindow(HWND control, BOOL enable);
BOOL IsWindowEnabled(HWND wnd);

HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND control);
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND dlg, int id, const char* text);
UINT GetDlgItemText(HWND dlg, int id, char* text, int size);  // cut to size - 1, always terminated
BOOL CheckRadioButton(HWND dlg, int firstId, int lastId, int checkId);
BOOL CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);

// Combo box items are kept to this many bytes (CB_GETLBTEXT's buffer must hold one more).
constexpr int DIALOG_ITEM_TEXT_MAX = 255;
